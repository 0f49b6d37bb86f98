/*
 * Checks the version check and the download list from request text to parsed configuration,
 * against a local HTTP server that stands in for the service. The fixture parses a four-province
 * configuration, starts the manager on it, and its helpers Check and List send one request and
 * return the event code that ended it. A test queues a canned reply first, sends, then reads the
 * flags, the province records or the logged events. Configuration and manager are shared by the
 * steps of a test, so the order of table rows matters where an earlier reply would leave files
 * behind.
 */
#include "engine/userdata/data_manager/src/navi_engine_request_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/userdata/data_manager/src/navi_engine_data_online_test.h"
#include "engine/userdata/data_manager/src/navi_engine_data_test_files.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VSysInfo.h"

namespace navi_engine_data_manager {
namespace {

using tamor_devkit::HttpReply;
using test::ConfigText;
using test::FileObject;
using test::ProvinceObject;

// Keeps only the low byte of each character, so the result is right for ASCII text alone. That is
// enough for the model and version texts it is used on.
std::string Gbk(const _tamor_vi::CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s[i]));
    return out;
}

// A reply file object in the service's form.
std::string ReplyFile(const std::string& fn, int type = 1) {
    // The object must begin with a bare brace: one test replaces that first character to put
    // another key in front. The "m" text has 32 hex digits.
    return "{\"t\":" + std::to_string(type) + ",\"fn\":\"" + fn + "\",\"sn\":\"" + fn +
           "\",\"dv\":\"2\",\"m\":\"0123456789abcdef0123456789abcdef\",\"fs\":100}";
}
// A fragment without braces or outer commas; the caller supplies both.
std::string Urls() {
    return "\"u0\":\"http://127.0.0.1/\",\"ub\":\"b/\",\"u1\":\"\",\"u2\":\"\",\"u3\":\"\",\"u4\":\"\",\"u5\":\"\"";
}
// The files are pasted between the brackets as they are, so several must be joined with commas by
// the caller.
std::string UpdateElement(int id, const std::string& files) {
    return "{\"id\":" + std::to_string(id) + ",\"sz\":100,\"pv\":\"2\",\"pn\":9," + Urls() + ",\"fl\":[" + files + "]}";
}
HttpReply Json(const std::string& body) { return HttpReply::Ok(body, {{"Content-Type", "application/json"}}); }

class RequestManagerTest : public test::DataServiceTest {
protected:
    // The base fixture goes first because Start reads the service's URL.
    void SetUp() override {
        DataServiceTest::SetUp();
        // Province 1 complete, 2 complete with an update list, 3 and 7 nothing.
        const std::string text = ConfigText({
            ProvinceObject(1, "P1", {FileObject(1, "a.dat", 100, "1", 2)}),
            ProvinceObject(2, "P2", {FileObject(1, "a.dat", 100, "1", 2)}, {}, {FileObject(1, "a.dat", 120, "2", 0)}),
            ProvinceObject(3, "P3", {}),
            ProvinceObject(7, "P7", {}),
        });
        // A failed ASSERT leaves SetUp here, so the manager is never started on a half-read
        // configuration.
        ASSERT_EQ(CNaviEngineUtilManager::ParseDataCfgText(text.data(), text.size(), "test", &cfg), NE_DM_Cfg_Complete);
        Start();
    }
    // The manager stops before the configuration is freed, because a reply still on its way would
    // be parsed into that memory on the socket thread.
    void TearDown() override {
        manager.UnInit();
        FreeDataCfg(&cfg);
        DataServiceTest::TearDown();
    }
    // With 0 the manager keeps its own time-out. A different one has to be set before Init, so a
    // test that wants it calls UnInit and then Start again. Density class 1 is what makes the
    // requests carry "hl" 1.
    void Start(int timeOutMs = 0) {
        _NE_DM_RequestInitParam_t p{};
        std::snprintf(p.serviceUrl, sizeof p.serviceUrl, "%s", service.UpdateUrl().c_str());
        p.densityClass = 1;
        p.callback = &test::EventLog::Callback;
        p.context = &events;
        p.util = &util;
        if (timeOutMs) manager.SetTimeOut(timeOutMs);
        ASSERT_EQ(manager.Init(&p), 1);
        ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
    }
    void Status(int id, int status) {
        for (int i = 0; i < cfg.count; ++i)
            if (cfg.provinces[i].id == id) cfg.provinces[i].status = status;
    }
    // An unknown id yields the first province, since a reference has to refer to something; pass
    // only ids that SetUp lists.
    _NE_DM_ProvinceInfo_t& Province(int id) {
        for (int i = 0; i < cfg.count; ++i)
            if (cfg.provinces[i].id == id) return cfg.provinces[i];
        return cfg.provinces[0];
    }
    // One version check against the server: the event that ended it.
    int Check() {
        // The event lives on this stack frame, so the function may return only after WaitForEnd
        // has ended the request that points to it. EXPECT is used because ASSERT cannot be used in
        // a function that returns a value.
        CNEvent event;
        EXPECT_EQ(manager.CheckNewVersion(&cfg, &package, &event), 1);
        return manager.WaitForEnd(&event);
    }
    int List(int id) {
        CNEvent event;
        EXPECT_EQ(manager.DownloadDataRequest(&cfg, id, &event), 1);
        return manager.WaitForEnd(&event);
    }
    // The fixed part every request starts with.
    std::string Head(int type, const std::string& deviceId) {
        // Model and versions come from the platform calls, so the text fits whatever machine runs
        // the test. The key order counts, because the requests are compared as whole strings.
        _tamor_vi::CVString model, version;
        _tamor_vi::CVSysInfo::GetDeviceModel(model);
        _tamor_vi::CVSysInfo::GetAppVersion(version);
        int code = 0;
        _tamor_vi::CVSysInfo::GetAppCodeVersion(&code);
        return "{\"ty\":" + std::to_string(type) + ",\"vr\":1,\"ud\":\"anyuser\",\"pt\":\"" + Gbk(model) +
               "\",\"tt\":\"linux\",\"d1\":\"" + deviceId + "\",\"hl\":1,\"sv\":\"" + Gbk(version) +
               "\",\"vc\":" + std::to_string(code) + ",\"dv\":\"20230601\"";
    }

    // Members are destroyed in reverse order: the manager, declared last, goes first, while the
    // lock owner, configuration and package it points to still exist.
    CNaviEngineUtilManager util;
    _NE_DM_DataCfg_t cfg{};
    _NE_DM_New_APK_Info_t package{};
    CNaviEngineRequestManager manager;
};

TEST_F(RequestManagerTest, RequestTextsAsTheServiceReadsThem) {
    // No complete province: an empty "dt".
    Status(1, NE_DM_Status_Partial);
    EXPECT_EQ(Check(), DOWNLOAD_NOTIFY_CHECK_VER_DONE);
    // Province 1 complete: listed with its version and marked consistent;
    // province 2 has an update list and is left out.
    Status(1, NE_DM_Status_Complete);
    // Cleared first, so that the 1 found afterwards can only come from building the request.
    Province(1).consistent = 0;
    EXPECT_EQ(Check(), DOWNLOAD_NOTIFY_CHECK_VER_DONE);
    EXPECT_EQ(Province(1).consistent, 1);
    // The download list of province 7: its id and a second "vc".
    EXPECT_EQ(List(7), DOWNLOAD_NOTIFY_LIST_DONE);

    const std::vector<std::string> q = service.Queries();
    // Stops here on a wrong number, since the lines below index three queries.
    ASSERT_EQ(q.size(), 3u);
    std::smatch m;
    // The device id is not known beforehand, so it is read from the first request and expected in
    // all three, which also shows that it stays the same between requests. The 15-digit fixed id
    // would not match 32 hex digits.
    ASSERT_TRUE(std::regex_search(q[0], m, std::regex("\"d1\":\"([0-9a-f]{32})\""))) << q[0];
    const std::string d1 = m[1];
    int code = 0;
    _tamor_vi::CVSysInfo::GetAppCodeVersion(&code);
    // request | exact text
    const std::string expected[] = {
        Head(1, d1) + ",\"dt\":[]}",
        Head(1, d1) + ",\"dt\":[{\"id\":1,\"t\":\"1\",\"s\":0}]}",
        Head(2, d1) + ",\"id\":7,\"vc\":" + std::to_string(code) + "}",
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q[i], expected[i]) << i;
    // Each went as the form field "query" of a POST to "/update".
    for (const auto& r : RequestsTo("/update")) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.body.compare(0, 6, "query="), 0) << r.body;
    }
}

TEST_F(RequestManagerTest, VersionCheckRepliesWriteTheConfiguration) {
    // Left without its closing brace, so that a row can add the "m" key or leave it out before
    // closing the object.
    const std::string si =
        "\"si\":{\"u\":\"http://127.0.0.1/x.apk\",\"d\":\"2023\",\"s\":10,\"i\":\"\xD0\xC2\",\"v\":\"9\"";
    const std::string md5 = ",\"m\":\"00112233445566778899aabbccddeeff\"";
    // reply | new app | new data | province 3 gets an update list
    const struct {
        // The rows run in order on one configuration. Only the last gives province 3 an update
        // list; placed earlier, its files would still be there when later rows expect none.
        std::string reply;
        int newApp, newData;
        bool province3;
    } cases[] = {
        {"{\"en\":0,\"su\":1," + si + "},\"s\":[]}", 0, 0, false},        // "si" without "m"
        {"{\"en\":0,\"su\":1," + si + md5 + "},\"s\":[]}", 1, 0, false},  // the package
        {"{\"en\":1,\"su\":1," + si + md5 + "},\"s\":[]}", 0, 0, false},  // an error number
        {"{\"en\":0,\"su\":1," + si + md5 + "},\"du\":1,\"pl\":[" + UpdateElement(3, ReplyFile("n.dat")) + "]}", 1, 0,
         false},  // without "s" nothing past "si" is read
        // An element for province 2, which has an update list, is refused;
        // the others are applied.
        {"{\"en\":0,\"su\":0,\"s\":[],\"du\":1,\"pl\":[" + UpdateElement(2, ReplyFile("x.dat")) + "," +
             UpdateElement(3, ReplyFile("n.dat") + "," + ReplyFile("o.dat", 4).replace(0, 1, "{\"rn\":\"r.dat\",")) +
             "]}",
         0, 1, true},
    };
    for (const auto& c : cases) {
        // GetCheckResult names only complete provinces, and the configuration gives province 3 no
        // files that would make it one.
        Province(3).status = NE_DM_Status_Complete;
        server.enqueue(Json(c.reply));
        EXPECT_EQ(Check(), DOWNLOAD_NOTIFY_CHECK_VER_DONE) << c.reply;
        // The -1 values show up an output that was never written. The count goes in as the
        // capacity of ids and comes back as the number written.
        int newApp = -1, newData = -1, ids[8];
        unsigned count = 8;
        _NE_DM_New_APK_Info_t info{};
        ASSERT_EQ(manager.GetCheckResult(&newApp, &info, &newData, ids, &count), 1);
        EXPECT_EQ(newApp, c.newApp) << c.reply;
        EXPECT_EQ(newData, c.newData) << c.reply;
        EXPECT_EQ(Province(3).updateCount > 0, c.province3) << c.reply;
        if (c.newApp) {
            EXPECT_STREQ(info.cMD5, "00112233445566778899aabbccddeeff");
            EXPECT_EQ(info.unApkSize, 10u);
            EXPECT_EQ(info.usApkInfo[0], 0x65B0);  // 新 from GBK
        }
        // The reply lists n.dat with type 1 and then o.dat with type 4, so index 1 being type 4
        // shows that the order is kept. For province 2 the refused element offered a size of 100,
        // while 120 is the size from the configuration.
        if (c.province3) {
            EXPECT_EQ(Province(3).updateCount, 2);
            EXPECT_EQ(Province(3).hasUpdate, 1);
            EXPECT_EQ(Province(3).updateFiles[1].type, 4);
            EXPECT_STREQ(Province(3).version, "2");
            EXPECT_EQ(Province(2).updateFiles[0].unTotalSize, 120u);  // kept
            ASSERT_EQ(count, 1u);
            EXPECT_EQ(ids[0], 3);  // complete with an update
        }
    }
    // A refused element changes nothing of its province: a file name that is
    // not a plain name.
    FreeProvinceFiles(&Province(3));
    // Removes what the last row left, so that zeros after the next check mean the reply wrote
    // nothing.
    Province(3).updateSize = 0;
    server.enqueue(Json("{\"en\":0,\"s\":[],\"du\":1,\"pl\":[" + UpdateElement(3, ReplyFile("../x.dat")) + "]}"));
    // The event reports that a reply arrived, so a refused element still ends in the done code.
    EXPECT_EQ(Check(), DOWNLOAD_NOTIFY_CHECK_VER_DONE);
    EXPECT_EQ(Province(3).updateCount, 0);
    EXPECT_EQ(Province(3).updateSize, 0u);
}

TEST_F(RequestManagerTest, DownloadListRepliesReplaceTheBaseList) {
    const std::string list = "{\"en\":0,\"id\":7,\"sz\":300,\"pv\":\"5\",\"pn\":4," + Urls() + ",\"bl\":[" +
                             ReplyFile("a.dat") + "," + ReplyFile("b.dat") + "]}";
    // reply | base files of province 7 afterwards
    const struct {
        // Each altered row edits its own copy of the good list. The search for the third row finds
        // the "fn" value, so only that name gets a slash and "sn" stays a.dat. The good list comes
        // last because its two files would remain for a later row.
        std::string reply;
        int count;
    } cases[] = {
        {"{\"en\":3}", 0},
        {std::string(list).replace(list.find("\"id\":7"), 6, "\"id\":3"), 0},  // another province's list
        {std::string(list).replace(list.find("a.dat\",\"sn"), 5, "a/b"), 0},   // a name with a folder
        {list, 2},
    };
    for (const auto& c : cases) {
        server.enqueue(Json(c.reply));
        EXPECT_EQ(List(7), DOWNLOAD_NOTIFY_LIST_DONE) << c.reply;
        EXPECT_EQ(Province(7).baseCount, c.count) << c.reply;
        // Refused and taken replies end with the same event; this result is what tells them apart.
        EXPECT_EQ(manager.ParseResult(), c.count > 0 ? 1 : 0);
    }
    // The size is the reply's "sz", not a sum: the two files of 100 would give 200.
    EXPECT_EQ(Province(7).baseSize, 300u);
    EXPECT_STREQ(Province(7).version, "5");
    EXPECT_EQ(Province(7).baseFiles[1].status, NE_DM_Status_None);
}

TEST_F(RequestManagerTest, EveryFailureEndsTheWaitWithItsEvent) {
    // Chunked framing carries no Content-Length, which the manager needs before it takes a reply.
    HttpReply noLength = Json("{\"en\":0}");
    noLength.framing = HttpReply::Framing::kChunked;
    // The body is a well-formed version check reply, so only the content type can be the reason
    // for refusing it.
    HttpReply html = HttpReply::Ok("{\"en\":0,\"su\":0,\"s\":[]}", {{"Content-Type", "text/html"}});
    // reply | the version check's end | the download list's end
    const struct {
        const char* what;
        HttpReply reply;
        int check, list;
    } cases[] = {
        {"html", html, DOWNLOAD_NOTIFY_CHECK_VER_FAILED, DOWNLOAD_NOTIFY_LIST_FAILED},
        {"no length", noLength, DOWNLOAD_NOTIFY_CHECK_VER_FAILED, DOWNLOAD_NOTIFY_LIST_FAILED},
        {"server error", HttpReply::Status(500, "{\"en\":0}"), DOWNLOAD_NOTIFY_CHECK_VER_FAILED,
         DOWNLOAD_NOTIFY_LIST_FAILED},
        {"not JSON", Json("not json"), DOWNLOAD_NOTIFY_CHECK_VER_DONE, DOWNLOAD_NOTIFY_LIST_DONE},
    };
    for (const auto& c : cases) {
        // Marks the end of the log, so the comparison below sees this row's two events alone.
        const std::size_t before = events.Size();
        server.enqueue(c.reply);
        EXPECT_EQ(Check(), c.check) << c.what;
        // A queued reply serves one request, so the same one is queued again for the list.
        server.enqueue(c.reply);
        EXPECT_EQ(List(3), c.list) << c.what;
        // One event per request, and the HTML page was not read.
        EXPECT_EQ(events.Codes(before), (std::vector<int>{c.check, c.list})) << c.what;
    }
    EXPECT_EQ(Province(3).baseCount, 0);
}

TEST_F(RequestManagerTest, RedirectsAreSentAgainTenTimesAtMost) {
    // With the handler removed, this default answers each request, so the redirects never end by
    // themselves.
    server.setDefault(HttpReply::Status(302, "", {{"Location", "http://127.0.0.1/elsewhere"}}));
    server.setHandler(nullptr);
    EXPECT_EQ(Check(), DOWNLOAD_NOTIFY_CHECK_VER_FAILED);
    // The first request and ten reissues make 11.
    EXPECT_EQ(server.requestCount(), 11u);
}

TEST_F(RequestManagerTest, CancelledAndOutOfMemoryEndTheWait) {
    HttpReply silent = Json("{\"en\":0}");
    silent.ending = HttpReply::Ending::kSilent;
    silent.endAfter = 0;
    // 1010: the client withdraws the request and says so.
    server.enqueue(silent);
    CNEvent cancelled;
    ASSERT_EQ(manager.CheckNewVersion(&cfg, &package, &cancelled), 1);
    // The request must have reached the server before it is withdrawn; otherwise the cancel could
    // come before there is anything to answer.
    ASSERT_TRUE(server.waitForRequests(1));
    manager.HttpClient().CancelAndNotify();
    EXPECT_EQ(manager.WaitForEnd(&cancelled), DOWNLOAD_NOTIFY_CHECK_VER_FAILED);

    // 1007, as the client reports it when a request cannot be built.
    server.enqueue(silent);
    CNEvent noMemory;
    ASSERT_EQ(manager.DownloadDataRequest(&cfg, 3, &noMemory), 1);
    // The count runs from the start of the test, so 2 means the list request has arrived.
    ASSERT_TRUE(server.waitForRequests(2));
    // The parameter must be that of the request that is out, since an event with another number
    // does not end it.
    const HttpEventRecord record{1, CNaviEngineRequestManager::kTagList, manager.LastRequestParam()};
    manager.OnHttpEvent(&manager.HttpClient(), _tamor_vi::CVHttpClient::kEventOutOfMemory,
                        reinterpret_cast<void*>(static_cast<intptr_t>(CNaviEngineRequestManager::kTagList)),
                        record.requestParam, &record);
    // Memory the client lacks for a request counts as a plain failure; the separate no-memory
    // events are for the reply.
    EXPECT_EQ(manager.WaitForEnd(&noMemory), DOWNLOAD_NOTIFY_LIST_FAILED);
    EXPECT_EQ(events.Codes(), (std::vector<int>{DOWNLOAD_NOTIFY_CHECK_VER_FAILED, DOWNLOAD_NOTIFY_LIST_FAILED}));
    server.closeConnections();
}

TEST_F(RequestManagerTest, ATimedOutServiceEndsTheWait) {
    // The time-out takes effect only before Init, and SetUp has already called that.
    manager.UnInit();
    Start(200);
    HttpReply silent = Json("{\"en\":0}");
    silent.ending = HttpReply::Ending::kSilent;
    // Set as the default and not queued once, so that a further attempt by the client meets
    // silence too.
    server.setDefault(silent);
    server.setHandler(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Check(), DOWNLOAD_NOTIFY_CHECK_VER_FAILED);
    // A wait that runs out ends with the same code, so only the elapsed time shows that the
    // client's own time-out ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(manager.WaitLimitMs()));
    server.closeConnections();
}

TEST_F(RequestManagerTest, NothingIsSentWithoutAService) {
    manager.UnInit();
    CNaviEngineRequestManager none;
    // The zeroed record leaves serviceUrl empty. Init still succeeds, and the refusal comes when a
    // request is made.
    _NE_DM_RequestInitParam_t p{};
    p.callback = &test::EventLog::Callback;
    p.context = &events;
    p.util = &util;
    ASSERT_EQ(none.Init(&p), 1);
    CNEvent event;
    EXPECT_EQ(none.CheckNewVersion(&cfg, &package, &event), 2);
    EXPECT_EQ(none.DownloadDataRequest(&cfg, 3, &event), 2);
    // This manager has no service either, so 3 in place of 2 shows that the missing configuration
    // is looked at first.
    EXPECT_EQ(none.CheckNewVersion(nullptr, &package, &event), 3);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace navi_engine_data_manager
