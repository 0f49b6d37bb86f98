// Requests and answers over real loopback connections: what the request
// objects put on the wire is exactly what the server receives, and the
// response parser takes the server's framings, ranges and gzip bodies apart.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "devkit/net/Gzip.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/SocketProbe.h"
#include "vi/com/http/GZipHelper.h"
#include "vi/com/http/VHttpRequest.h"
#include "vi/com/http/VHttpResponse.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {
namespace {

using tamor_devkit::HttpReply;
using tamor_devkit::LoopbackHttpServer;
using tamor_test::SocketProbe;

// Read takes the position as an argument, so the bytes gathered so far serve as the next offset.
// The loop ends on 0 or a negative result; a read that fails halfway shows up as a length that
// differs from GetSize.
std::string WireOf(CVHttpRequestBase& r) {
    std::string out;
    unsigned char buf[5120];
    int n;
    while ((n = r.Read(buf, static_cast<int>(out.size()), sizeof buf)) > 0) out.append(reinterpret_cast<char*>(buf), n);
    EXPECT_EQ(static_cast<int>(out.size()), r.GetSize());
    return out;
}

// Unlike Read above, ReadBody takes no position: the response keeps it, and each call continues
// after the last one.
std::string BodyOf(VHttpResponse& r) {
    std::string out;
    char buf[4096];
    int n;
    while ((n = r.ReadBody(buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

class HttpTransportTest : public tamor_test::SocketManFixture {
protected:
    void SetUp() override {
        SocketManFixture::SetUp();
        CacheName("127.0.0.1", "127.0.0.1");
        StartWorker();
    }
    // One exchange on a new connection; the failure state, or 0.
    int Exchange(const LoopbackHttpServer& server, const std::string& request, VHttpResponse& response) {
        SocketProbe& p = NewProbe();
        p.Connect("127.0.0.1", server.port());
        if (!p.WaitEvent(CVSocket::kConnected)) return -100;
        int fail = 0;
        return p.Exchange(request, response, &fail) ? 0 : fail;
    }
};

TEST_F(HttpTransportTest, ServerReceivesExactlyTheRequestBytes) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("ok"));
    tamor_test::TempDir dir;
    // The explicit length of 15 keeps the zero byte and what follows it, which a plain literal
    // would cut off. The temporary stream closes at the end of the statement, so the file is
    // complete before a request reads it.
    std::ofstream(dir.file("photo.jpg"), std::ios::binary) << std::string("\xff\xd8 jpeg \x00 bytes", 15);
    CVCMMap::LoadCodePageTables();
    const unsigned short zhong[] = {0x4E2D, 0x6587, 0};

    CVHttpGet get;
    get.SetUrl(CVString(server.url("/tile?x=1&y=2").c_str()));
    get.AddHeader(CVString("Connection"), CVString("Keep-Alive"));
    CVHttpPost form;
    form.SetUrl(CVString(server.url("/form").c_str()));
    form.AddParam(CVString("q"), CVString(zhong));
    form.AddParam(CVString("n"), CVString("1 2"));
    CVHttpPost multipart;
    multipart.SetUrl(CVString(server.url("/up").c_str()));
    multipart.AddParam(CVString("title"), CVString(zhong));
    multipart.AddFile(CVString("image"), CVString(dir.file("photo.jpg").c_str()), CVString("image/jpeg"));

    std::vector<CVHttpRequestBase*> requests = {&get, &form, &multipart};
    // The wire form is taken first, then exactly those bytes are sent and compared with what
    // arrived. Each round makes one request, so the newest entry at the server belongs to this
    // round.
    for (CVHttpRequestBase* r : requests) {
        std::string wire = WireOf(*r);
        VHttpResponse response;
        ASSERT_EQ(Exchange(server, wire, response), 0);
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(BodyOf(response), "ok");
        EXPECT_EQ(server.requests().back().raw(), wire);
    }
    auto got = server.requests();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].head.substr(0, got[0].head.find("\r\n")), "GET /tile?x=1&y=2 HTTP/1.1");
    EXPECT_EQ(got[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(got[0].header("Connection"), "Keep-Alive");
    EXPECT_EQ(got[0].body, "");
    // n comes before q although q was added first. The space becomes %20, not a plus sign, and the
    // characters U+4E2D and U+6587 go out as UTF-8, three escaped bytes each.
    EXPECT_EQ(got[1].body, "n=1%202&q=%E4%B8%AD%E6%96%87");
    const std::string boundary = "-----------------------------98684676334";
    // The same two characters are sent here as GBK, two raw bytes each, not as UTF-8. The filename
    // carries only the last part of the path. Each delimiter is the boundary with two more dashes
    // in front; the closing one also has two behind and no line break.
    EXPECT_EQ(got[2].body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n\xD6\xD0\xCE\xC4" +
                               "\r\n--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"photo.jpg\"\r\n"
                               "Content-Type: image/jpeg\r\n\r\n" +
                               std::string("\xff\xd8 jpeg \x00 bytes", 15) + "\r\n--" + boundary + "--");
    EXPECT_EQ(got[2].header("Content-Length"), std::to_string(got[2].body.size()));
}

TEST_F(HttpTransportTest, BodyFramings) {
    LoopbackHttpServer server;
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
    HttpReply length = HttpReply::Ok(text);
    HttpReply chunked = HttpReply::Ok(text);
    chunked.framing = HttpReply::Framing::kChunked;
    // Cuts the 56 characters into eight chunks.
    chunked.chunkSize = 7;
    // Trailer lines follow the zero chunk and must not end up in the body.
    chunked.trailers = {{"X-Trailer", "1"}};
    HttpReply closing = HttpReply::Ok(text);
    // Only the close marks the end here, so the parser must take it as success, while a close
    // inside a counted body is a failure in BrokenAnswersFail.
    closing.framing = HttpReply::Framing::kClose;
    HttpReply drip = chunked;
    // Pieces of 5 bytes do not line up with chunks of 7, so size lines, data and line breaks can
    // be split between receives and the parser must resume anywhere.
    drip.dripBytes = 5;
    drip.dripDelayMs = 1;
    HttpReply closingDrip = closing;
    closingDrip.dripBytes = 9;
    closingDrip.dripDelayMs = 1;
    struct Case {
        const char* what;
        HttpReply reply;
    } cases[] = {{"content length", length},
                 {"chunked", chunked},
                 {"close-delimited", closing},
                 {"chunked slow drip", drip},
                 {"close-delimited slow drip", closingDrip}};
    for (const auto& c : cases) {
        server.enqueue(c.reply);
        VHttpResponse response;
        ASSERT_EQ(Exchange(server, "GET / HTTP/1.1\r\n\r\n", response), 0) << c.what;
        EXPECT_EQ(response.IsComplete(), 1);
        EXPECT_EQ(BodyOf(response), text) << c.what;
    }
}

TEST_F(HttpTransportTest, GzipBodies) {
    LoopbackHttpServer server;
    tamor_devkit::GzipOptions named;
    named.name = "part2.txt";
    named.comment = "second member";
    named.headerCrc = true;
    // Two gzip members back to back form one valid stream; the second also carries the optional
    // name, comment and header checksum, which the unpacker has to step over.
    const std::string members =
        tamor_devkit::GzipMember("first member, ") + tamor_devkit::GzipMember("second member", named);
    HttpReply good = HttpReply::Ok(members, {{"Content-Encoding", "gzip"}});
    good.framing = HttpReply::Framing::kChunked;
    good.chunkSize = 10;
    std::string damaged = members;
    // A member ends with four bytes of CRC and four of length, so size - 6 is the third CRC byte;
    // the compressed data itself stays intact.
    damaged[damaged.size() - 6] ^= 0x01;  // the CRC of the second member
    HttpReply bad = HttpReply::Ok(damaged, {{"Content-Encoding", "gzip"}});

    server.enqueue(good);
    server.enqueue(bad);
    for (int i = 0; i < 2; ++i) {
        VHttpResponse response;
        // Succeeds for the damaged body as well: the response only flags gzip and hands out the
        // compressed bytes, and the checksum is first tested in Ungzip.
        ASSERT_EQ(Exchange(server, "GET / HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n", response), 0);
        EXPECT_EQ(response.gzip, 1);
        std::string raw = BodyOf(response);
        void* out = nullptr;
        unsigned n = 0;
        int rc = GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()),
                                    &out, &n);
        if (i == 0) {
            ASSERT_EQ(rc, 1);
            EXPECT_EQ(std::string(static_cast<char*>(out), n), "first member, second member");
            VFREE(out);
        } else {
            EXPECT_EQ(rc, 0) << "a damaged body is not handed on";
        }
    }
}

TEST_F(HttpTransportTest, RangesAndCheckCode) {
    LoopbackHttpServer server;
    HttpReply ranged = HttpReply::Ok("0123456789");
    ranged.ranges = true;
    ranged.checkCode = "c0ffee";
    server.setDefault(ranged);
    VHttpResponse response;
    ASSERT_EQ(Exchange(server, "GET / HTTP/1.1\r\nRange: bytes=2-5\r\n\r\n", response), 0);
    EXPECT_EQ(response.statusCode, 206);
    EXPECT_EQ(response.rangeFirst, 2);
    EXPECT_EQ(response.rangeLast, 5);
    EXPECT_EQ(response.rangeTotal, 10);
    // Both ends are inclusive: 5 - 2 + 1 = 4 bytes, while rangeTotal gives the full 10.
    EXPECT_EQ(BodyOf(response), "2345");
    CVString name("CheckCode"), value;
    ASSERT_EQ(response.GetHeader(name, value), 1);
    EXPECT_EQ(value.Compare("c0ffee"), 0);
}

TEST_F(HttpTransportTest, BrokenAnswersFail) {
    LoopbackHttpServer server;
    const std::string text(100, 'b');
    HttpReply cut = HttpReply::Ok(text);
    cut.ending = HttpReply::Ending::kClose;
    cut.endAfter = 80;  // inside the body
    HttpReply reset = cut;
    reset.ending = HttpReply::Ending::kReset;
    HttpReply chunkCut = HttpReply::Ok(text);
    chunkCut.framing = HttpReply::Framing::kChunked;
    chunkCut.chunkSize = 10;
    chunkCut.ending = HttpReply::Ending::kClose;
    // Falls before the zero chunk, the only sign that a chunked body is whole.
    chunkCut.endAfter = 90;
    HttpReply hugeLength;
    // 4294967296 is 2^32; cut to 32 bits it would be 0, and the answer would pass as complete with
    // an empty body.
    hugeLength.raw = "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\nabc";
    HttpReply hugeChunk;
    // Chunk sizes are hexadecimal, so this is 2^32 again; cut to 32 bits it would read as the zero
    // chunk that ends the body.
    hugeChunk.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\nabc";
    struct Case {
        const char* what;
        HttpReply reply;
        int failState;
    } cases[] = {
        {"closed inside a body with a length", cut, CVSocket::kReceiveEnded},
        {"reset inside a body with a length", reset, CVSocket::kReceiveEnded},
        {"closed inside a chunked body", chunkCut, CVSocket::kReceiveEnded},
        {"length beyond int", hugeLength, -5},
        {"chunk size beyond int", hugeChunk, -5},
    };
    for (const auto& c : cases) {
        server.enqueue(c.reply);
        VHttpResponse response;
        EXPECT_EQ(Exchange(server, "GET / HTTP/1.1\r\n\r\n", response), c.failState) << c.what;
        EXPECT_EQ(response.IsComplete(), 0) << c.what;
    }
}

}  // namespace
}  // namespace _tamor_vi
