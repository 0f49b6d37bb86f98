#include "engine/userdata/data_manager/src/navi_engine_app_download_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"
#include "engine/userdata/data_manager/src/navi_engine_data_online_test.h"

namespace navi_engine_data_manager {
namespace {

namespace fs = std::filesystem;
using tamor_devkit::DataFault;
using tamor_devkit::HttpReply;
using test::Event;

// The log, the server and the folder come from the base fixture; this one adds the manager under
// test and its package helpers.
class AppDownloadTest : public test::DataServiceTest {
protected:
    void SetUp() override {
        DataServiceTest::SetUp();
        _NE_DM_InitParam_t p{};
        navi::NUtf8ToWide(dir.path().c_str(), p.dataPath, 256);
        p.callback = &test::EventLog::Callback;
        p.context = &events;
        ASSERT_EQ(app.Init(&p), 1);
        // Every network failure reaches the manager at once.
        app.HttpClient().retryLimit = 1;
        ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
    }
    void TearDown() override {
        // The manager lets go of its client before the base is torn down, so its events no longer
        // reach the log. The destructor's own UnInit then returns at once.
        app.UnInit();
        DataServiceTest::TearDown();
    }
    // The package the stand-in announces.
    _NE_DM_New_APK_Info_t Announced() {
        const auto& a = service.packages().app;
        _NE_DM_New_APK_Info_t p{};
        std::snprintf(p.cUrl, sizeof p.cUrl, "%s", (service.FileServerUrl() + a.fileName).c_str());
        std::snprintf(p.cMD5, sizeof p.cMD5, "%s", a.md5.c_str());
        std::snprintf(p.cApkVer, sizeof p.cApkVer, "%s", a.version.c_str());
        p.unApkSize = a.size;
        return p;
    }
    std::string Served() {
        std::string b;
        service.FileBytes(service.packages().app.fileName, &b);
        return b;
    }
    std::string File() const { return dir.file("TamorNavi.apk"); }
    // Waits for one of the three end codes at index from or later, so the end of an earlier case
    // in the same log does not count.
    bool WaitEnd(std::size_t from = 0) {
        return events.WaitFor(
            [](const Event& e) {
                return e.code == DOWNLOAD_NOTIFY_APP_FINISHED || e.code == DOWNLOAD_NOTIFY_APP_FAILED ||
                       e.code == DOWNLOAD_NOTIFY_APP_NET_ERROR;
            },
            from);
    }

    CNaviEngineAppDownloadManager app;
};

TEST_F(AppDownloadTest, DownloadsAndChecksThePackage) {
    // announced size | Range asked | end
    const struct {
        bool unknownSize;
        std::string range;
    } cases[] = {{false, "bytes=0-" + std::to_string(service.packages().app.size)}, {true, "bytes=0-"}};
    for (const auto& c : cases) {
        _NE_DM_New_APK_Info_t p = Announced();
        // Without an announced size the manager must take it from the answer's headers, and the
        // Range has no end.
        if (c.unknownSize) p.unApkSize = 0xFFFFFFFFu;
        tamor_test::WriteFileText(File(), "an older package");
        const std::size_t from = events.Size();
        ASSERT_EQ(app.StartDownload(&p), 1);
        ASSERT_TRUE(WaitEnd(from));
        const std::vector<Event> got = events.Events();
        EXPECT_EQ(got[from], (Event{0, DOWNLOAD_NOTIFY_APP_STARTED, 0}));
        EXPECT_EQ(got.back(), (Event{0, DOWNLOAD_NOTIFY_APP_FINISHED, 100}));
        // Holds for the unknown size too, because the size is filled in before the first
        // percentage is worked out.
        EXPECT_EQ(got[got.size() - 2], (Event{100, DOWNLOAD_NOTIFY_APP_PROGRESS, 100}));
        EXPECT_EQ(server.requests().back().header("Range"), c.range);
        EXPECT_EQ(tamor_test::ReadFileText(File()), Served());
    }
}

TEST_F(AppDownloadTest, FailuresEndWithTheirEvent) {
    // fault | requests it answers | end event. The earlier package stays as
    // it was until the new one is whole and checked.
    const struct {
        // The two reset rows sit on either side of kMaxResumes: after 9 broken requests the tenth
        // succeeds, while a tenth break ends the download.
        DataFault fault;
        int times;
        int end;
    } cases[] = {
        {DataFault::kReset, 9, DOWNLOAD_NOTIFY_APP_FINISHED},    {DataFault::kReset, 10, DOWNLOAD_NOTIFY_APP_FAILED},
        {DataFault::kWrongBytes, 1, DOWNLOAD_NOTIFY_APP_FAILED}, {DataFault::kHtml, 1, DOWNLOAD_NOTIFY_APP_NET_ERROR},
        {DataFault::kError, 1, DOWNLOAD_NOTIFY_APP_NET_ERROR},
    };
    for (const auto& c : cases) {
        service.AddFault(service.packages().app.fileName, c.fault, c.times);
        // Written anew for each case, since a finished download replaces it.
        tamor_test::WriteFileText(File(), "an older package");
        _NE_DM_New_APK_Info_t p = Announced();
        const std::size_t from = events.Size();
        const std::size_t before = server.requestCount();
        ASSERT_EQ(app.StartDownload(&p), 1);
        ASSERT_TRUE(WaitEnd(from)) << tamor_devkit::DataFaultName(c.fault) << " " << c.times;
        EXPECT_EQ(events.Events().back().code, c.end) << tamor_devkit::DataFaultName(c.fault) << " " << c.times;
        EXPECT_EQ(tamor_test::ReadFileText(File()),
                  c.end == DOWNLOAD_NOTIFY_APP_FINISHED ? Served() : std::string("an older package"))
            << tamor_devkit::DataFaultName(c.fault);
        if (c.fault == DataFault::kReset) {
            // Both rows make 10 requests: 9 broken and 1 answered, or 10 broken with no further
            // resume.
            EXPECT_EQ(server.requestCount() - before, 10u) << c.times;
        }
        service.ClearFaults();
    }
    // Nothing of the failed downloads is left beside the package.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(app.RemoveFile(), 1);
    EXPECT_EQ(app.RemoveFile(), 2);
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(AppDownloadTest, ProgressIsThePerCentOfTheAnnouncedSize) {
    // A package of 2,000,000 bytes whose first answer ends after 1,000,000.
    std::string body(2000000, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern, so a half joined at
    // the wrong offset would show in the final comparison.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
    char md5[33];
    SampledMd5OfBytes(reinterpret_cast<const unsigned char*>(body.data()), body.size(), md5);
    HttpReply first;
    // The headers promise 2000000 bytes but only 1000000 follow before the connection closes,
    // which the client sees as a break and the manager answers with a resume.
    first.raw =
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1999999/2000000\r\nContent-Length: 2000000\r\n\r\n" +
        body.substr(0, 1000000);
    first.keepAlive = false;
    server.enqueue(first);
    HttpReply rest = HttpReply::Ok(body);
    // Lets the second reply serve just the part the Range asks for.
    rest.ranges = true;
    server.enqueue(rest);
    _NE_DM_New_APK_Info_t p = Announced();
    p.unApkSize = 2000000;
    std::snprintf(p.cMD5, sizeof p.cMD5, "%s", md5);
    ASSERT_EQ(app.StartDownload(&p), 1);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(events.Events().back().code, DOWNLOAD_NOTIFY_APP_FINISHED);
    bool half = false;
    // 1000000 of 2000000 bytes is 50 per cent, so this event shows that the first half was written
    // before the resume.
    for (const Event& e : events.Events()) half = half || e == Event{50, DOWNLOAD_NOTIFY_APP_PROGRESS, 50};
    EXPECT_TRUE(half);
    // The resume starts at the file's length, the first byte still wanted.
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=1000000-2000000");
    EXPECT_EQ(tamor_test::ReadFileText(File()), body);
}

// A zeroed package has an empty URL and is turned down like a null one. Pause and remove work with
// no download running, and none of these calls sends a request or raises an event.
TEST_F(AppDownloadTest, NoPackageNoDownload) {
    _NE_DM_New_APK_Info_t none{};
    EXPECT_EQ(app.StartDownload(nullptr), 0);
    EXPECT_EQ(app.StartDownload(&none), 0);
    EXPECT_EQ(app.PauseDownload(), 1);
    EXPECT_EQ(app.RemoveFile(), 2);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(events.Size(), 0u);
}

}  // namespace
}  // namespace navi_engine_data_manager
