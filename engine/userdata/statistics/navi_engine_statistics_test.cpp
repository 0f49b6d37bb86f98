/*
 * Runs the usage log against real files in a temporary folder and a loopback HTTP server. Records
 * pass through AddLog into the writer's buffer, Flush or an overflow turns that buffer into a
 * packed .dat file, and Upload posts such files and deletes the accepted ones. The fixture writes
 * the configuration before Start, because Create reads it from the path set there. The upload
 * tests put plain text files in the log folder instead of logging records, then compare three
 * views of one run: the requests the server got, the outcomes the manager reported, and the files
 * left on disk.
 */
#include "engine/userdata/statistics/navi_engine_statistics.h"

#include <cJSON.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "engine/guidance/util/NaviText.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace {

using namespace navi_engine_statistics;
namespace fs = std::filesystem;

// The order matters as well as the set: the names worked out by hand below hold only for this
// alphabet and this key, so a change to either means computing them again. The first character is
// n and the last, at index 65, is R.
const char kAlphabet[] = "nPd0TBUbpKxow3l6vW1-EsZXHgILAqyCztQGJr+aSh9iF_5j8DM2N7ukVcOYf~em4R";
const char kKey[] = "Tq7LmZp2Xv9Rk4";

// The arguments go into the JSON text unescaped, so they must hold no quote or backslash. Called
// without arguments it gives a configuration that Parse accepts, with an empty upload address.
std::string ConfigText(const std::string& alphabet = kAlphabet, const std::string& key = kKey,
                       const std::string& upload = "") {
    return "{\"alphabet\":\"" + alphabet + "\",\"key\":\"" + key + "\",\"product\":\"tamornavi\",\"upload\":\"" +
           upload +
           "\",\"fallback\":{\"sv\":\"1.0.0\",\"sw\":480,\"im\":\"000000000000000\",\"sh\":854,\"mb\":\"unknown\","
           "\"ov\":\"1.0.0\"}}";
}

// The document a log file holds.
std::string Inflate(const std::string& path) {
    // A file that does not unpack gives an empty string, which the callers' searches and parses
    // then fail on. The output is limited to 65536 bytes: n goes in as that room and comes back as
    // the real length, and a larger document makes uncompress fail.
    std::vector<unsigned char> packed = tamor_test::ReadFileBytes(path);
    std::vector<unsigned char> out(1 << 16);
    uLongf n = out.size();
    if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK) return "";
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

// With the error code overload a missing folder gives an empty list instead of an exception, so
// this can be called before any log was written. The order is whatever the file system gives;
// callers use the count, or the one file there is.
std::vector<std::string> LogFiles(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".dat") out.push_back(e.path().string());
    return out;
}

// Gives each test its own folder, configuration file and module. A test calls Start itself, so it
// can first change the configuration path or prepare a server.
class UsageLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        tamor_test::WriteFileText(tmp.file("usage_log.json"), ConfigText());
        CNaviEngineStatisticsConfig::SetConfigPath(tmp.file("usage_log.json"));
        logFolder = tmp.path() + "/docs/log/";
    }
    // The configuration path is static and outlives the fixture, so it is set back to the default;
    // otherwise the next test in the process would inherit a path into a deleted folder.
    void TearDown() override {
        CNaviEngineStatisticsIF::Release(module);
        CNaviEngineStatisticsConfig::SetConfigPath("");
    }
    // An empty url leaves the address to the configuration, which is empty too in these tests. The
    // result is kept in module for TearDown to release, and is null when the module could not
    // start.
    CNaviEngineStatistics* Start(const std::string& url = "") {
        _NE_Statistics_InitParam_t p{};
        std::snprintf(p.szUploadUrl, sizeof p.szUploadUrl, "%s", url.c_str());
        navi::NUtf8ToWide((tmp.path() + "/docs").c_str(), p.szDataPath, 200);
        module = static_cast<CNaviEngineStatistics*>(CNaviEngineStatisticsIF::Create(&p));
        return module;
    }
    // The length grows with the digits of n: {"n":2} is 7 bytes, {"n":10} is 8. Tests that compute
    // buffer use take size() for that reason.
    static std::string Record(int n) { return "{\"n\":" + std::to_string(n) + "}"; }

    // Must stay declared before docs: members are built in order, and docs takes its value from
    // tmp.path().
    tamor_test::TempDir tmp;
    // The installation's id file goes into the test's own folder.
    tamor_test::ScopedEnv docs{"TAMOR_DOCUMENTS", tmp.path().c_str()};
    std::string logFolder;
    CNaviEngineStatistics* module = nullptr;
};

// Starts from a text that is accepted, so each later refusal comes from the one thing changed in
// it.
TEST(UsageLogConfigTest, RefusesWhatCannotNameFiles) {
    CNaviEngineStatisticsConfig c;
    std::string why;
    ASSERT_TRUE(CNaviEngineStatisticsConfig::Parse(ConfigText(), &c, &why)) << why;
    EXPECT_EQ(c.alphabet, kAlphabet);
    EXPECT_EQ(c.fallbackWidth, 480);
    // alphabet | key | upload | what is wrong
    const std::string a = kAlphabet;
    // The rows are built to get past the other checks. The third has 1 + 64 + 1 = 66 characters,
    // so only the repeated n is wrong; the fourth has 66 distinct ones, so only the slash is.
    const struct {
        std::string alphabet, key, upload;
    } bad[] = {
        {a.substr(1), kKey, ""},                  // 65 characters
        {a.substr(1) + a[0] + "x", kKey, ""},     // 67
        {"n" + a.substr(1, 64) + "n", kKey, ""},  // a character twice
        {"/" + a.substr(1), kKey, ""},            // not safe in a file name
        {a, "short", ""},                         // key of 5
        {a, kKey, "https://log.example/up"},      // not plain http
    };
    for (const auto& b : bad)
        EXPECT_FALSE(CNaviEngineStatisticsConfig::Parse(ConfigText(b.alphabet, b.key, b.upload), &c, &why))
            << b.alphabet << " " << b.key << " " << b.upload;
    // Valid JSON, but an array where an object is needed.
    EXPECT_FALSE(CNaviEngineStatisticsConfig::Parse("[1]", &c, &why));
    EXPECT_FALSE(CNaviEngineStatisticsConfig::Load("/nonexistent/usage_log.json", &c, &why));
}

// A name has 45 characters: MD5 gives 32 hex digits, their Base64 is 44 characters, and
// alphabet[p] is added at the end. So the first name ends in B, which is alphabet[5], and the
// second in R, which is alphabet[65], the highest position allowed.
TEST(UsageLogFileNameTest, MatchesNamesWorkedOutByHand) {
    // Worked out with hashlib and base64 outside the engine: MD5 of the
    // bytes, Base64 of its hex digits, MD5 of key + alphabet[p], then
    // alphabet[(p + x + k) % 66] per character and alphabet[p] last.
    // bytes | p | name
    const struct {
        std::string bytes;
        int p;
        const char* name;
    } cases[] = {
        {"hello log", 5, "mJ6jD-Piuc_Y5Y3GCAvG9hsUDKXpX+5MLYDp9-AN8sPVB"},
        {std::string("\x78\x9c\x01\x02", 4), 65, "Xtfbhv5d+ypyzQW6KDzjCMP6ukodgCk-N00Ghaxd+nlMR"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNaviEngineLogWriter::MakeFileName(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                                     static_cast<int>(c.bytes.size()), c.p, kAlphabet, kKey),
                  c.name);
    // Position 66 is one past the alphabet's end, and zero bytes have nothing to name; both give
    // an empty name instead of reading out of range.
    const unsigned char b = 1;
    EXPECT_EQ(CNaviEngineLogWriter::MakeFileName(&b, 1, 66, kAlphabet, kKey), "");
    EXPECT_EQ(CNaviEngineLogWriter::MakeFileName(&b, 0, 1, kAlphabet, kKey), "");
}

// Checks the head twice: as raw text, where the log service sees the exact spelling, and as parsed
// JSON, where the values and the order of the keys are compared.
TEST_F(UsageLogTest, HeadWithDefaultChannelAndEscapedTexts) {
    ASSERT_NE(Start(), nullptr);
    ASSERT_EQ(module->AddLog("{\"a\":1}"), 1);
    ASSERT_EQ(module->Flush(), 1);
    std::vector<std::string> files = LogFiles(logFolder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).stem().string().size(), 45u);
    const std::string doc = Inflate(files[0]);
    // Compares raw text, so the space before the head's closing brace counts too, and the single
    // record must be followed by the closing brackets with no comma left over.
    EXPECT_NE(doc.find("\"ver\":\"2\" },\"log\":[{\"a\":1}]}"), std::string::npos) << doc;
    cJSON* root = cJSON_Parse(doc.c_str());
    ASSERT_NE(root, nullptr) << doc;
    const cJSON* head = cJSON_GetObjectItem(root, "head");
    EXPECT_STREQ(cJSON_GetObjectItem(head, "ch")->valuestring, "tamor");
    EXPECT_STREQ(cJSON_GetObjectItem(head, "os")->valuestring, "linux");
    EXPECT_STREQ(cJSON_GetObjectItem(head, "pd")->valuestring, "tamornavi");
    // Keys in their order.
    std::vector<std::string> keys;
    // cJSON links an object's members in the order of the text, so walking the list shows the
    // order in which the head was written.
    for (const cJSON* m = head->child; m; m = m->next) keys.push_back(m->string);
    EXPECT_EQ(keys, (std::vector<std::string>{"sv", "sw", "os", "im", "pd", "ch", "sh", "mb", "ov", "ver"}));
    cJSON_Delete(root);

    // A channel with a quote stays one JSON text.
    ASSERT_EQ(module->SetChannel("a\"b\\c"), 1);
    ASSERT_EQ(module->AddLog("[]"), 1);
    ASSERT_EQ(module->Flush(), 1);
    // Nothing took the list after the first Flush, so it holds both files in the order written;
    // the one with the new channel is at index 1.
    std::vector<std::string> written = module->Writer()->TakeWrittenFiles();
    ASSERT_EQ(written.size(), 2u);
    root = cJSON_Parse(Inflate(written[1]).c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(root, "head"), "ch")->valuestring, "a\"b\\c");
    cJSON_Delete(root);
}

// Follows the byte count at the buffer's edge. Each record costs its own length plus one byte for
// the comma after it, and one more byte must stay free for closing the document.
TEST_F(UsageLogTest, CapacityOverflowAndFlush) {
    ASSERT_NE(Start(), nullptr);
    CNaviEngineLogWriter* w = module->Writer();
    // Flush with only the head writes nothing.
    ASSERT_EQ(module->SetChannel("c1"), 1);
    // Having nothing to save counts as success, not as a refusal.
    EXPECT_EQ(module->Flush(), 1);
    EXPECT_TRUE(LogFiles(logFolder).empty());
    EXPECT_EQ(module->AddLog("not json"), 2);
    EXPECT_EQ(module->AddLog(nullptr), 2);

    // capacity - head - 2 bytes fit into a buffer holding only the head; one more does not.
    const int room = w->Capacity() - w->HeadLength() - 2;
    // Makes a JSON string of exactly the given number of bytes: two are the quotes, the rest are
    // x. For 5 it gives "xxx" with its quotes.
    auto recordOf = [](int bytes) { return "\"" + std::string(static_cast<size_t>(bytes - 2), 'x') + "\""; };
    // Refused although the buffer holds no record yet: saving could not make more room, so a
    // record this long can never fit.
    EXPECT_EQ(module->AddLog(recordOf(room + 1).c_str()), 2);
    EXPECT_EQ(w->RecordCount(), 0);
    ASSERT_EQ(module->AddLog(recordOf(room).c_str()), 1);
    // The head, the record of capacity - head - 2 bytes and its comma add up to capacity - 1.
    EXPECT_EQ(w->UsedLength(), w->Capacity() - 1);
    EXPECT_TRUE(LogFiles(logFolder).empty());

    // The next record overflows: the full buffer is saved, it starts the next.
    ASSERT_EQ(module->AddLog(Record(2).c_str()), 1);
    std::vector<std::string> written = w->TakeWrittenFiles();
    ASSERT_EQ(written.size(), 1u);
    const std::string doc = Inflate(written[0]);
    // On saving, the last comma gives way to the two closing brackets, so capacity - 1 bytes
    // become capacity - 1 - 1 + 2, the full capacity.
    EXPECT_EQ(doc.size(), static_cast<size_t>(w->Capacity()));
    EXPECT_EQ(doc.substr(doc.size() - 5), "xx\"]}");
    cJSON* parsed = cJSON_Parse(doc.c_str());
    EXPECT_NE(parsed, nullptr);
    cJSON_Delete(parsed);
    EXPECT_EQ(w->RecordCount(), 1);
    EXPECT_EQ(w->UsedLength(), w->HeadLength() + static_cast<int>(Record(2).size()) + 1);

    ASSERT_EQ(module->Flush(), 1);
    // TakeWrittenFiles hands over the list and empties it, so only the file of this Flush is here
    // and not the one taken above.
    written = w->TakeWrittenFiles();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(Inflate(written[0]).find("\"log\":[{\"n\":2}]}"), std::string::npos);
    EXPECT_EQ(w->UsedLength(), 0);  // released: the next record starts anew
}

// A save that fails must leave the buffer as it was, so that the records can still be written
// later.
TEST_F(UsageLogTest, FailedSaveKeepsEarlierRecords) {
    ASSERT_NE(Start(), nullptr);
    CNaviEngineLogWriter* w = module->Writer();
    int n = 0;
    // Fill the buffer up to the point where the next record must save it.
    while (w->UsedLength() + static_cast<int>(Record(n).size()) + 2 <= w->Capacity())
        ASSERT_EQ(module->AddLog(Record(n++).c_str()), 1);
    // Equals n here, as the loop counted up once per accepted record. The loop's + 2 is the comma
    // and the byte kept for closing.
    const int kept = w->RecordCount();
    w->FailSavesForTest(true);
    EXPECT_EQ(module->AddLog(Record(n).c_str()), 2);  // refused, nothing lost
    EXPECT_EQ(module->Flush(), 2);
    EXPECT_EQ(w->RecordCount(), kept);
    w->FailSavesForTest(false);
    ASSERT_EQ(module->Flush(), 1);  // a later flush writes them all
    std::vector<std::string> written = w->TakeWrittenFiles();
    ASSERT_EQ(written.size(), 1u);
    cJSON* root = cJSON_Parse(Inflate(written[0]).c_str());
    ASSERT_NE(root, nullptr);
    // The refused record is not among them: the caller was told 2 and would have to add it again.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(root, "log")), kept);
    cJSON_Delete(root);
}

// A configuration that cannot be read stops Create altogether, and the reason is left in the last
// failure.
TEST_F(UsageLogTest, NotStartedWithoutConfiguration) {
    CNaviEngineStatisticsConfig::SetConfigPath(tmp.file("missing.json"));
    EXPECT_EQ(Start(), nullptr);
    EXPECT_STRNE(_tamor_vi::VLastFailure().message, "");
}

// ---- upload ----

class UsageLogUploadTest : public UsageLogTest {
protected:
    // The base SetUp comes first because it sets logFolder. The client needs the socket manager
    // running before a request can start.
    void SetUp() override {
        UsageLogTest::SetUp();
        ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
        fs::create_directories(logFolder);
    }
    // n files with the same change time (one second), in listing order.
    std::vector<std::string> MakeFiles(int n, int from = 0) {
        for (int i = 0; i < n; ++i)
            tamor_test::WriteFileText(logFolder + "f" + std::to_string(from + i) + ".dat", "log " + std::to_string(i));
        // Lists the files with the same call the manager uses, so the order returned is the one it
        // must keep among files of equal time.
        _tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&> names;
        _tamor_vi::CVFile::FindFiles(_tamor_vi::CVString(logFolder.c_str()), _tamor_vi::CVString(".dat"), names);
        std::vector<std::string> out;
        for (int i = 0; i < names.GetSize(); ++i) out.push_back(navi::NWideToUtf8(names[i].GetBuffer()));
        return out;
    }
    // Reads the file names out of the multipart bodies, in the order the requests came. The marker
    // filename=" is 10 characters long, hence the + 10: with it at 0 and the closing quote at 16,
    // the name f0.dat is the 6 characters from 10.
    static std::vector<std::string> SentNames(const tamor_devkit::LoopbackHttpServer& server) {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) {
            const size_t at = r.body.find("filename=\"");
            if (at == std::string::npos) continue;
            const size_t end = r.body.find('"', at + 10);
            out.push_back(r.body.substr(at + 10, end - at - 10));
        }
        return out;
    }
    // Runs one chain to its end and returns its outcomes. The callback fills local variables from
    // the socket thread, so it is taken off before they go out of scope. The manager reports an
    // outcome before it turns idle, so after WaitIdle the list is complete.
    std::vector<CNaviEngineUploadManager::Outcome> RunUpload() {
        std::vector<CNaviEngineUploadManager::Outcome> seen;
        std::mutex m;
        module->UploadManager()->SetOutcomeCallback([&](const CNaviEngineUploadManager::Outcome& o) {
            std::lock_guard<std::mutex> hold(m);
            seen.push_back(o);
        });
        EXPECT_EQ(module->Upload(), 1);
        EXPECT_TRUE(module->UploadManager()->WaitIdle(20000));
        module->UploadManager()->SetOutcomeCallback(nullptr);
        return seen;
    }
    tamor_devkit::LoopbackHttpServer server;
};

// Twelve files at first: mobile sends ten and leaves two; ten more make twelve again, which WiFi
// sends in one chain.
TEST_F(UsageLogUploadTest, MobileSendsTheNewestTenWiFiAll) {
    server.setDefault(tamor_devkit::HttpReply::Ok("ok"));
    ASSERT_NE(Start(server.url("/up")), nullptr);
    std::vector<std::string> older = MakeFiles(11);
    // One file a second later is the newest.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The manager compares times by whole seconds, so the pause of 1100 ms is needed for this file
    // to count as newer.
    tamor_test::WriteFileText(logFolder + "newest.dat", "new");

    tamor_test::ScopedEnv net("TAMOR_NETWORK", "mobile");
    std::vector<CNaviEngineUploadManager::Outcome> seen = RunUpload();
    std::vector<std::string> sent = SentNames(server);
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[0], "newest.dat");
    // Equal times go in listing order.
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()),
              std::vector<std::string>(older.begin(), older.begin() + 9));
    ASSERT_EQ(seen.size(), 10u);
    for (const auto& o : seen) {
        EXPECT_EQ(o.status, 200);
        EXPECT_TRUE(o.deleted);
    }
    EXPECT_EQ(LogFiles(logFolder).size(), 2u);

    // The form of the last request.
    const tamor_devkit::ReceivedRequest last = server.requests().back();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.target, "/up");
    for (const char* field : {"name=\"pd\"", "name=\"os\"", "name=\"ver\"", "name=\"im\"", "name=\"datafile\"",
                              "application/octet-stream", "tamornavi"})
        EXPECT_NE(last.body.find(field), std::string::npos) << field;

    // Numbered from 100 so that they do not overwrite the two files left over, which would make
    // the count 10 instead of 12.
    MakeFiles(10, 100);
    tamor_test::ScopedEnv wifi("TAMOR_NETWORK", "wifi");
    seen = RunUpload();
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_TRUE(LogFiles(logFolder).empty());

    // Nothing left, or no network: nothing is sent.
    EXPECT_EQ(module->Upload(), 2);
    MakeFiles(1);
    tamor_test::ScopedEnv none("TAMOR_NETWORK", "none");
    EXPECT_EQ(module->Upload(), 2);
    // 10 over mobile and 12 over WiFi; the last two calls added none.
    EXPECT_EQ(server.requestCount(), 22u);
}

// The first request gets the queued 200, each later one the default 404. Four files are there, so
// an uploader that went on after the refusal would show up as more than two requests.
TEST_F(UsageLogUploadTest, RejectedFileIsKeptAndEndsTheChain) {
    server.enqueue(tamor_devkit::HttpReply::Ok("ok"));
    server.setDefault(tamor_devkit::HttpReply::Status(404, "no"));
    ASSERT_NE(Start(server.url("/up")), nullptr);
    MakeFiles(4);
    tamor_test::ScopedEnv net("TAMOR_NETWORK", "wifi");
    std::vector<CNaviEngineUploadManager::Outcome> seen = RunUpload();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].deleted);
    EXPECT_EQ(seen[1].status, 404);
    EXPECT_FALSE(seen[1].deleted);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(LogFiles(logFolder).size(), 3u);  // the rejected one and the two after it
}

TEST_F(UsageLogUploadTest, RetriesAreCapped) {
    // A service that only redirects: the request is repeated ten times, then
    // the chain ends with the file kept.
    server.setDefault(tamor_devkit::HttpReply::Status(302, "", {{"Location", "/elsewhere"}}));
    ASSERT_NE(Start(server.url("/up")), nullptr);
    MakeFiles(2);
    tamor_test::ScopedEnv net("TAMOR_NETWORK", "wifi");
    std::vector<CNaviEngineUploadManager::Outcome> seen = RunUpload();
    // The repeats belong to one file and give one outcome; the second file is never tried.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, _tamor_vi::CVHttpClient::kEventRedirect);
    // The first request and ten repeats make 11; the redirect that answers the eleventh ends the
    // chain.
    EXPECT_EQ(server.requestCount(), 1u + CNaviEngineUploadManager::kMaxRetries);
    EXPECT_EQ(LogFiles(logFolder).size(), 2u);
}

// A file is waiting and the network is usable, so only the empty address can be the reason for the
// 2.
TEST_F(UsageLogUploadTest, NoAddressSendsNothing) {
    ASSERT_NE(Start(), nullptr);  // the configuration's address is empty
    MakeFiles(1);
    tamor_test::ScopedEnv net("TAMOR_NETWORK", "wifi");
    EXPECT_EQ(module->Upload(), 2);
}

}  // namespace
