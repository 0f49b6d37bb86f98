#include "vi/com/http/VHttpRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/TempDir.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

const std::string kBoundary = "-----------------------------98684676334";
const char kAgent[] = "Mozilla/4.0 (compatible; MSIE 4.01; Windows CE)";

std::string Bytes(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s[i]));
    return out;
}

// Header lines in the order the header map iterates them, worked out here on
// its own: buckets by ascending (hash * 33 + unit) mod 17, each bucket from
// its newest key. `inserted` lists the keys in the order they were first set.
std::string HeaderLines(const Lines& inserted) {
    std::vector<std::pair<std::pair<unsigned, int>, std::string>> keyed;
    for (size_t i = 0; i < inserted.size(); ++i) {
        unsigned h = 0;
        for (unsigned char c : inserted[i].first) h = h * 33 + c;
        keyed.push_back({{h % 17, -static_cast<int>(i)}, inserted[i].first + ": " + inserted[i].second + "\r\n"});
    }
    std::sort(keyed.begin(), keyed.end());
    std::string out;
    for (const auto& k : keyed) out += k.second;
    return out;
}

Lines StandardHeaders(const std::string& host) {
    return {{"Host", host}, {"Accept", "*/*"}, {"Cache-Control", "no-cache"}, {"User-Agent", kAgent}};
}

// The whole wire form through Read, in pieces of `step` bytes.
std::string Wire(CVHttpRequestBase& r, int step) {
    int size = r.GetSize();
    std::string out;
    std::vector<unsigned char> buf(static_cast<size_t>(step));
    for (;;) {
        int n = r.Read(buf.data(), static_cast<int>(out.size()), step);
        if (n <= 0) {
            EXPECT_EQ(n, 0);
            break;
        }
        out.append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
    }
    EXPECT_EQ(static_cast<int>(out.size()), size);
    return out;
}

TEST(VHttpRequest, UrlParts) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
        const char* hostHeader;
    } cases[] = {
        {"http://www.example.test:8080/a/b.txt?x=1&y=2", "www.example.test", 8080, "/a/b.txt?x=1&y=2",
         "www.example.test:8080"},
        {"http://www.example.test", "www.example.test", 80, "/", "www.example.test"},
        {"http://h-1.test:80/p", "h-1.test", 80, "/p", "h-1.test"},
        {"http://h.test?q=1", "h.test", 80, "/?q=1", "h.test"},
        {"HTTP://H.test:1/", "H.test", 1, "/", "H.test:1"},
        {"http://h.test:65535", "h.test", 65535, "/", "h.test:65535"},
        {"http://h.test:00081/", "h.test", 81, "/", "h.test:81"},
    };
    for (const auto& c : cases) {
        CVHttpGet get;
        EXPECT_EQ(get.SetUrl(CVString(c.url)), 1) << c.url;
        EXPECT_EQ(CVHttpRequestBase::IsHttpUrl(CVString(c.url)), 1) << c.url;
        EXPECT_EQ(Bytes(get.host), c.host) << c.url;
        EXPECT_EQ(get.port, c.port) << c.url;
        EXPECT_EQ(Bytes(get.path), c.path) << c.url;
        CVString value;
        ASSERT_EQ(get.GetHeader(CVString("Host"), value), 1);
        EXPECT_EQ(Bytes(value), c.hostHeader) << c.url;
    }
}

TEST(VHttpRequest, UrlsThatAreNotPlainHttpAreRefused) {
    // Read another way, each of these would reach another host or port, or
    // send in clear what was meant to be encrypted: host and port stay empty.
    const char* urls[] = {
        "",
        "https://h.test/",
        "HTTPS://h.test:443/",
        "ftp://h.test/",
        "h.test:8080/no-scheme",
        "//h.test/no-scheme",
        "http:h.test/",
        "http:/h.test/",
        "http://",
        "http:///path",
        "http://:8080/",
        "http://h.test:/",
        "http://h.test:0/",
        "http://h.test:65536/",
        "http://h.test:99999/p",
        "http://h.test:8080:90/",
        "http://h.test:80x/",
        "http://user:secret@h.test/",
        "http://h_test/",
        "http://[::1]/",
        "http://h.test/a b",
        "http://h.test/a\r\nX-Injected: 1",
        "http://h.test/\t",
    };
    for (const char* url : urls) {
        CVHttpGet get;
        EXPECT_EQ(CVHttpRequestBase::IsHttpUrl(CVString(url)), 0) << url;
        EXPECT_EQ(get.SetUrl(CVString(url)), 0) << url;
        EXPECT_EQ(Bytes(get.host), "") << url;
        EXPECT_EQ(get.port, 0) << url;
        EXPECT_EQ(Bytes(get.path), "/") << url;
        CVString value;
        ASSERT_EQ(get.GetHeader(CVString("Host"), value), 1);
        EXPECT_EQ(Bytes(value), "") << url;
    }
}

TEST(VHttpRequest, HeaderTextWithLineBreaksIsRefused) {
    CVHttpGet get;
    get.SetUrl(CVString("http://h.test/"));
    const std::string before = Wire(get, 5120);
    get.AddHeader(CVString("X-A"), CVString("v\r\nInjected: 1"));
    get.AddHeader(CVString("X-B"), CVString("v\nInjected: 2"));
    get.AddHeader(CVString("X-C"), CVString("v\rInjected: 3"));
    get.AddHeader(CVString("X-D\r\nInjected"), CVString("4"));
    get.AddHeader(CVString("Accept"), CVString("text/plain\r\nInjected: 5"));  // an existing one keeps its value
    EXPECT_EQ(Wire(get, 5120), before);
    CVString value;
    EXPECT_EQ(get.GetHeader(CVString("X-A"), value), 0);
    ASSERT_EQ(get.GetHeader(CVString("Accept"), value), 1);
    EXPECT_EQ(Bytes(value), "*/*");
    EXPECT_EQ(CVHttpRequestBase::IsHeaderText(CVString("tab\tand spaces are fine")), 1);
}

TEST(VHttpRequest, GetHeadIsExact) {
    CVHttpGet get;
    get.SetUrl(CVString("http://map.example.test:8080/tile?x=1"));
    get.AddHeader(CVString("Connection"), CVString("Keep-Alive"));
    get.AddHeader(CVString("Accept"), CVString("text/plain"));  // replaces, keeps its place
    Lines lines = StandardHeaders("map.example.test:8080");
    lines[1].second = "text/plain";
    lines.push_back({"Connection", "Keep-Alive"});
    const std::string expected = "GET /tile?x=1 HTTP/1.1\r\n" + HeaderLines(lines) + "\r\n";
    for (int step : {1, 7, 5120}) EXPECT_EQ(Wire(get, step), expected) << step;

    unsigned char buf[8];
    EXPECT_EQ(get.Read(nullptr, 0, 8), -1);
    EXPECT_EQ(get.Read(buf, -1, 8), -1);
    EXPECT_EQ(get.Read(buf, 0, 0), -1);
    EXPECT_EQ(get.Read(buf, static_cast<int>(expected.size()), 8), 0);
}

TEST(VHttpRequest, RangeInQueryIsAddedOnce) {
    struct Case {
        const char* url;
        const char* target;
    } cases[] = {
        {"http://h.test/data", "/data?Range=bytes%3D0%2D99"},
        {"http://h.test/data?v=1", "/data?v=1&Range=bytes%3D0%2D99"},
    };
    for (const auto& c : cases) {
        CVHttpGet get;
        get.SetUrl(CVString(c.url));
        get.rangeInQuery = 1;
        get.AddHeader(CVString("Range"), CVString("bytes=0-99"));
        std::string first = Wire(get, 64);
        get.AddHeader(CVString("X"), CVString("1"));  // the head is built again
        std::string second = Wire(get, 64);
        for (const std::string& wire : {first, second}) {
            EXPECT_EQ(wire.substr(0, wire.find("\r\n")), std::string("GET ") + c.target + " HTTP/1.1");
            EXPECT_NE(wire.find("\r\nRange: bytes=0-99\r\n"), std::string::npos);
        }
    }
}

TEST(VHttpRequest, FormPost) {
    CVHttpPost post;
    post.SetUrl(CVString("http://h.test/submit"));
    post.AddParam(CVString("name"), CVString("a b"));
    post.AddParam(CVString("x"), CVString("1&2"));
    // Field map order, worked out as for headers: "x" (bucket 1) before "name" (bucket 9).
    const std::string body = "x=1%262&name=a%20b";
    Lines lines = StandardHeaders("h.test");
    lines.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    lines.push_back({"Content-Length", std::to_string(body.size())});
    const std::string expected = "POST /submit HTTP/1.1\r\n" + HeaderLines(lines) + "\r\n" + body;
    EXPECT_EQ(post.GetSize(), static_cast<int>(expected.size()));
    EXPECT_EQ(Wire(post, 3), expected);
    EXPECT_EQ(post.bodyLength, static_cast<int>(body.size()));
}

TEST(VHttpRequest, MultipartBodies) {
    tamor_test::TempDir dir;
    const std::string content = std::string("\x00\x01 file bytes \xff", 15);
    tamor_test::WriteFileText(dir.file("up.bin"), content);
    const CVString path(dir.file("up.bin").c_str());

    // One file part, no fields: no line end before the first boundary.
    CVHttpPost single;
    single.SetUrl(CVString("http://h.test/up"));
    single.AddFile(CVString("file"), path, CVString("application/octet-stream"));
    const std::string singleBody = "--" + kBoundary +
                                   "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"up.bin\"\r\n"
                                   "Content-Type: application/octet-stream\r\n\r\n" +
                                   content + "\r\n--" + kBoundary + "--";
    std::string wire = Wire(single, 4);
    ASSERT_GE(wire.size(), singleBody.size());
    EXPECT_EQ(wire.substr(wire.size() - singleBody.size()), singleBody);
    EXPECT_NE(wire.find("Content-Length: " + std::to_string(singleBody.size()) + "\r\n"), std::string::npos);
    EXPECT_NE(wire.find("Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n"), std::string::npos);

    // Fields first (sent as they are, in GBK), then the part; a backslash
    // path keeps only its file name; non-ASCII text counts in bytes.
    CVCMMap::LoadCodePageTables();
    const unsigned short zhong[] = {0x4E2D, 0};
    CVHttpPost mixed;
    mixed.SetUrl(CVString("http://h.test/up"));
    mixed.AddParam(CVString("x"), CVString(zhong));
    mixed.AddFile(CVString("file"), path, CVString("text/plain"));
    const std::string mixedBody = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n\xD6\xD0" +
                                  "\r\n--" + kBoundary +
                                  "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"up.bin\"\r\n"
                                  "Content-Type: text/plain\r\n\r\n" +
                                  content + "\r\n--" + kBoundary + "--";
    for (int step : {1, 13, 5120}) {
        wire = Wire(mixed, step);
        size_t headEnd = wire.find("\r\n\r\n") + 4;
        EXPECT_EQ(wire.substr(headEnd), mixedBody) << step;
    }
    EXPECT_EQ(mixed.bodyLength, static_cast<int>(mixedBody.size()));
    EXPECT_NE(wire.find("Content-Length: " + std::to_string(mixedBody.size()) + "\r\n"), std::string::npos);

    CVHttpPost windowsPath;
    windowsPath.SetUrl(CVString("http://h.test/up"));
    std::filesystem::create_directory(dir.file("dir"));
    tamor_test::WriteFileText(dir.file("dir/name.txt"), "x");
    windowsPath.AddFile(CVString("f"), CVString(dir.file("dir\\name.txt").c_str()), CVString("text/plain"));
    EXPECT_NE(Wire(windowsPath, 64).find("filename=\"name.txt\""), std::string::npos);
}

TEST(VHttpRequest, FileParts) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("a.txt"), "0123456789");
    CVHttpPost post;
    post.SetUrl(CVString("http://h.test/up"));
    post.AddFile(CVString("f"), CVString(dir.file("missing.txt").c_str()), CVString("text/plain"));
    EXPECT_EQ(post.parts.GetCount(), 0) << "an unreadable file adds nothing";
    CVString type;
    EXPECT_EQ(post.GetHeader(CVString("Content-Type"), type), 0);

    post.AddFile(CVString("f"), CVString(dir.file("a.txt").c_str()), CVString("text/plain"));
    ASSERT_EQ(post.parts.GetCount(), 1);
    int size = post.GetSize();
    std::vector<unsigned char> buf(static_cast<size_t>(size));
    ASSERT_EQ(post.Read(buf.data(), 0, size), size);

    // The file shrank after it was announced: the read fails instead of
    // sending a body shorter than its Content-Length.
    tamor_test::WriteFileText(dir.file("a.txt"), "01234");
    EXPECT_EQ(post.Read(buf.data(), 0, size), -1);
    std::remove(dir.file("a.txt").c_str());
    EXPECT_EQ(post.Read(buf.data(), 0, size), -1);
    EXPECT_EQ(post.Read(buf.data(), 0, 20), 20) << "a read that stays in the head needs no file";
}

TEST(VHttpRequest, CloneCarriesEverythingButTheBuiltText) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("c.txt"), "clone me");
    CVHttpPost post;
    post.SetUrl(CVString("http://h.test:81/c"));
    post.rangeInQuery = 1;
    post.AddHeader(CVString("X-A"), CVString("1"));
    post.AddParam(CVString("k"), CVString("v"));
    post.AddFile(CVString("f"), CVString(dir.file("c.txt").c_str()), CVString("text/plain"));
    std::string original = Wire(post, 100);

    CVHttpRequestBase* copy = post.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->text.IsEmpty());
    EXPECT_EQ(copy->port, 81);
    EXPECT_EQ(copy->rangeInQuery, 1);
    EXPECT_EQ(Wire(*copy, 100), original);
    VDelete(copy);

    CVHttpGet get;
    get.SetUrl(CVString("http://h.test/g"));
    CVHttpRequestBase* getCopy = get.Clone();
    ASSERT_NE(getCopy, nullptr);
    EXPECT_EQ(Wire(*getCopy, 100), Wire(get, 100));
    VDelete(getCopy);
}

}  // namespace
}  // namespace _tamor_vi
