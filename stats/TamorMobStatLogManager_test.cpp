/*
 * Drives the statistics log manager through its public calls and checks what it leaves in the
 * store and puts on the wire. The fixture's tests run it over in-memory defaults and a settable
 * environment; records go in through put calls, and the stored dictionaries are read back from the
 * defaults, not through the manager. The upload tests script replies on a loopback HTTP server,
 * then unpack and parse the request bodies. Background calls must be followed by waitUntilIdle
 * before a check, while the sync calls can be checked at once. The last tests cover the
 * file-backed defaults, the JSON text and gzip.
 */
#include "stats/TamorMobStatLogManager.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "platform/ui/NotificationCenter.h"
#include "stats/TamorMobStatDeviceEnvironment.h"
#include "stats/TamorMobStatJson.h"
#include "stats/TamorStatPaths.h"
#include "stats/TamorUserDefaults.h"
#include "vi/com/http/GZipHelper.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using tamor_devkit::HttpReply;
using tamor_devkit::LoopbackHttpServer;
using tamor_platform::PlistValue;
using Dict = PlistValue::Dictionary;
using Array = PlistValue::Array;

// 2026-12-13 10:00:00 UTC in ms.
const double kTen = 1797156000000.0;

// Plain fields stand behind the virtual calls, so a test can move the clock or switch the network
// between two calls. They have no lock: change them only while no put or send is running.
class FakeEnvironment : public TamorMobStatEnvironment {
public:
    double nowMs() override { return now; }
    bool logSendWifiOnly() override { return wifiOnly; }
    std::string internetConnection() override { return connection; }
    std::optional<std::string> channelId() override { return channel; }
    std::optional<std::string> bundleVersion() override { return bundle; }
    std::optional<std::string> macAddress() override { return mac; }
    // The fractions show that the header cuts and does not round: 640.7 must go out as 640, where
    // rounding would give 641.
    double screenWidth() override { return 640.7; }
    double screenHeight() override { return 960.2; }
    double currentSessionStartMs() override { return sessionStart; }
    double now = kTen;
    bool wifiOnly = false;
    std::string connection = "wifi";
    std::optional<std::string> channel;
    std::optional<std::string> bundle;
    std::optional<std::string> mac = std::string("02:00:00:00:00:01");
    double sessionStart = 0;
};

// An event as it looks before any merge: "c" counts one occurrence and "s" holds its offset from
// its own "t", which is 0. Merging a second one 15 ms later turns them into 2 and "0|15|".
PlistValue Event(const std::string& id, const std::string& label, double t) {
    return PlistValue(Dict{{"i", PlistValue(id)},
                           {"l", PlistValue(label)},
                           {"c", PlistValue::Integer(1)},
                           {"t", PlistValue::Real(t)},
                           {"d", PlistValue::Integer(0)},
                           {"s", PlistValue("0|")}});
}

// The id is the start time printed without decimals, so kTen gives "1797156000000". Two calls with
// the same start therefore make records with the same id, which the replacement test relies on.
PlistValue Session(double start, const std::string& pad = "") {
    char id[32];
    std::snprintf(id, sizeof id, "%.0f", start);
    return PlistValue(Dict{
        {"s", PlistValue::Real(start)},
        {"e", PlistValue::Real(start + 1000)},
        {"i", PlistValue(std::string(id))},
        {"p", PlistValue(Array{PlistValue(Dict{
                  {"n", PlistValue("Map" + pad)}, {"d", PlistValue::Integer(10)}, {"ps", PlistValue::Integer(0)}})})},
        {"c", PlistValue::Integer(0)}});
}

// A record whose JSON text is exactly bytes long (grown through a padding
// field that adds one byte per character).
PlistValue Sized(PlistValue record, const char* padKey, std::string prefix, int bytes) {
    (*record.mutableDictionary())[padKey] = PlistValue(prefix);
    // Measured with the field already in place, so its key, quotes and comma are counted and only
    // the missing bytes are added: a record of 150 bytes wanted at 200 gets 50 of 'x', a character
    // JSON does not escape. The record must not already be longer than bytes, as the negative
    // difference would become a huge string length.
    int size = TamorMobStatLogManager::getOBJSizeForJSON(record);
    (*record.mutableDictionary())[padKey] = PlistValue(prefix + std::string(bytes - size, 'x'));
    EXPECT_EQ(TamorMobStatLogManager::getOBJSizeForJSON(record), bytes);
    return record;
}

// A missing key gives a shared Null, so a check on an absent entry fails as a comparison and does
// not crash. The reference points into d: with a temporary such as Log() it must be used up within
// the same expression.
const PlistValue& Get(const PlistValue& d, const char* key) {
    static const PlistValue null;
    auto it = d.dictionaryValue().find(key);
    return it == d.dictionaryValue().end() ? null : it->second;
}

// The JSON of an upload, unpacked by the engine's own gzip reader.
std::string Gunzip(const std::string& body) {
    // The reader allocates the output, so the text is copied out before VFREE releases it. A
    // failed unpack gives an empty text, which then fails to parse in the calling test.
    void* out = nullptr;
    unsigned length = 0;
    if (!_tamor_vi::GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(body.data()),
                                       static_cast<int>(body.size()), &out, &length))
        return "";
    std::string text(static_cast<const char*>(out), length);
    VFREE(out);
    return text;
}

// The helpers read the defaults directly and do not take the manager's lock, so any background put
// or send has to be waited for before they are used.
class LogManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager = std::make_unique<TamorMobStatLogManager>(&defaults, &env); }
    PlistValue Log() { return defaults.objectForKey(TamorMobStatLogManager::kLogKey); }
    Array Part(const char* key) { return Get(Log(), key).arrayValue(); }
    Array OldLogs() { return defaults.objectForKey(TamorMobStatLogManager::kOldLogKey).arrayValue(); }
    void UseServer(const LoopbackHttpServer& server) {
        // The port is known only once the server exists, so the host is set per test and not in
        // SetUp.
        manager->setStatHost("127.0.0.1:" + std::to_string(server.port()));
    }

    // Declared before the manager and so destroyed after it: the manager's destructor waits for
    // threads that may still use the defaults and the environment.
    TamorMobStatMemoryDefaults defaults;
    FakeEnvironment env;
    std::unique_ptr<TamorMobStatLogManager> manager;
};

// A second manager over the same defaults must find the stored event and not write a blank log
// over it. A send time never stored reads as -1, while the sent index starts at 0.
TEST_F(LogManagerTest, ANewStoreHoldsABlankLogAndKeepsAStoredOne) {
    EXPECT_EQ(Log(), TamorMobStatLogManager::createBlankLog());
    EXPECT_EQ(manager->lastSendTimestamp(), -1);
    EXPECT_EQ(manager->logSentIndexPerSession(), 0);
    manager->syncPutEvent(Event("e1", "", kTen));
    TamorMobStatLogManager again(&defaults, &env);
    EXPECT_EQ(Part("ev").size(), 1u);
}

TEST_F(LogManagerTest, PlainEventsMergePerIdLabelAndRoundedHour) {
    // 10:29:59 and 10:30:01 fall in different rounded hours.
    const double halfPast = kTen + 30 * 60000.0;
    // Offsets count from the first record's "t": times 0, 15 and 600 ms after it give "0|15|600|"
    // and a count of 3. In "other label" the third event passes over the "b" record and still
    // joins the first "a". In "earlier later" the second event is 100 ms before the first, and its
    // offset is stored as 100 without a sign.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, double>> events;  // label, time
        std::vector<std::pair<int, std::string>> expected;   // "c", "s" per record
    } cases[] = {
        {"same hour", {{"a", kTen}, {"a", kTen + 15}, {"a", kTen + 600}}, {{3, "0|15|600|"}}},
        {"half past", {{"a", halfPast - 1000}, {"a", halfPast + 1000}}, {{1, "0|"}, {1, "0|"}}},
        {"other label", {{"a", kTen}, {"b", kTen + 5}, {"a", kTen + 7}}, {{2, "0|7|"}, {1, "0|"}}},
        {"earlier later", {{"a", kTen + 100}, {"a", kTen}}, {{2, "0|100|"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases share id and label, so without a blank log the 10:29:59 event would join the
        // 10:00 record of the case before.
        defaults.setObject(TamorMobStatLogManager::kLogKey, TamorMobStatLogManager::createBlankLog());
        // In order: background puts may run in any order.
        for (const auto& [label, t] : k.events) manager->syncPutEvent(Event("e1", label, t));
        Array ev = Part("ev");
        ASSERT_EQ(ev.size(), k.expected.size());
        for (size_t i = 0; i < ev.size(); ++i) {
            EXPECT_EQ(Get(ev[i], "c").integerValue(), k.expected[i].first);
            EXPECT_EQ(Get(ev[i], "s").stringValue(), k.expected[i].second);
        }
        // The first occurrence keeps its time.
        EXPECT_EQ(Get(ev[0], "t").realValue(), k.events[0].second);
    }
}

TEST_F(LogManagerTest, EventsWithADurationAreNeverMerged) {
    PlistValue e = Event("e1", "a", kTen);
    (*e.mutableDictionary())["s"] = PlistValue("0");
    (*e.mutableDictionary())["d"] = PlistValue::Integer(1500);
    // Both threads may store in either order; the two records are identical, so the result is the
    // same.
    manager->putEventWithDurationTime(e);
    manager->putEventWithDurationTime(e);
    manager->waitUntilIdle();
    Array ev = Part("ev");
    ASSERT_EQ(ev.size(), 2u);
    for (const auto& r : ev) EXPECT_EQ(r, e);
}

TEST_F(LogManagerTest, ASessionStoredAgainMovesToTheEndAndIsFoundAsInProgress) {
    manager->syncPutSession(Session(kTen));
    manager->syncPutSession(Session(kTen + 5000));
    // The same id with other content: the old record must go and the new one be appended, which
    // leaves the kTen + 5000 session first.
    PlistValue changed = Session(kTen);
    (*changed.mutableDictionary())["c"] = PlistValue::Integer(2);
    manager->syncPutSession(changed);
    Array pr = Part("pr");
    ASSERT_EQ(pr.size(), 2u);
    EXPECT_EQ(pr[0], Session(kTen + 5000));
    EXPECT_EQ(pr[1], changed);

    // Only the id is stored as in progress, and the record is looked up in the current log. So the
    // answer is Null before an id is stored, and again for "1", which no record carries.
    EXPECT_TRUE(manager->getInprogressSession().isNull());
    manager->putInprogressSession(Get(changed, "i").stringValue());
    EXPECT_EQ(manager->getInprogressSession(), changed);
    manager->putInprogressSession("1");
    EXPECT_TRUE(manager->getInprogressSession().isNull());
}

// The limit is compared with the plain sum of log and session bytes, and reaching it is enough:
// 204600 + 200 = 204800 rolls over, 204599 + 200 = 204799 does not. On a rollover the whole old
// log joins the waiting list and the new session opens a blank one.
TEST_F(LogManagerTest, TheLogRollsOverWhenTheSessionWouldReachTheLimit) {
    // stored log bytes, session bytes, rolls over
    const struct {
        int log;
        int session;
        bool rollover;
    } cases[] = {{204700, 200, true}, {204599, 200, false}, {204600, 200, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.log);
        // The waiting list is emptied for each case; an entry left by the case before would spoil
        // the count of one.
        defaults.setObject(TamorMobStatLogManager::kOldLogKey, PlistValue());
        PlistValue log = TamorMobStatLogManager::createBlankLog();
        (*log.mutableDictionary())["ev"] = PlistValue(Array{Event("e1", "a", kTen)});
        (*log.mutableDictionary())["ex"] =
            PlistValue(Array{PlistValue(Dict{{"t", PlistValue::Real(kTen)}, {"c", PlistValue("report")}})});
        // The padding sits at the top level of the log, so comparing the waiting log with this one
        // also shows that the log was moved whole.
        log = Sized(log, "zz", "", k.log);
        defaults.setObject(TamorMobStatLogManager::kLogKey, log);
        PlistValue session = Sized(Session(kTen), "zz", "", k.session);
        manager->syncPutSession(session);
        if (k.rollover) {
            ASSERT_EQ(OldLogs().size(), 1u);
            EXPECT_EQ(OldLogs()[0], log);  // events and crash reports wait for upload
            PlistValue expected = TamorMobStatLogManager::createBlankLog();
            (*expected.mutableDictionary())["pr"] = PlistValue(Array{session});
            EXPECT_EQ(Log(), expected);
        } else {
            EXPECT_TRUE(OldLogs().empty());
            EXPECT_EQ(Part("pr"), Array{session});
        }
    }
    // A further rollover appends to the waiting list.
    defaults.setObject(TamorMobStatLogManager::kLogKey,
                       Sized(TamorMobStatLogManager::createBlankLog(), "zz", "", 204700));
    // The last case left one waiting log; 204700 + 200 passes the limit again and makes it two.
    manager->syncPutSession(Sized(Session(kTen + 1), "zz", "", 200));
    EXPECT_EQ(OldLogs().size(), 2u);
}

// Report 1 alone is over the 5120 bytes but stays. Report 2 pushes it out, and report 3 fits
// beside 2. Report 4 removes only 2, so 3 and 4 remain although together they are still over the
// limit. No wait is needed, as putException works on the caller's thread.
TEST_F(LogManagerTest, CrashReportsAreTrimmedButOneAlwaysStays) {
    auto report = [](double t, size_t bytes) {
        return PlistValue(Dict{{"t", PlistValue::Real(t)}, {"c", PlistValue(std::string(bytes, 'r'))}});
    };
    manager->putException(report(1, 6000));
    ASSERT_EQ(Part("ex").size(), 1u);  // alone and long: stays
    manager->putException(report(2, 100));
    ASSERT_EQ(Part("ex").size(), 1u);
    EXPECT_EQ(Part("ex")[0], report(2, 100));
    manager->putException(report(3, 100));
    EXPECT_EQ(Part("ex").size(), 2u);
    // One removal per report, whatever the size afterwards.
    manager->putException(report(4, 6000));
    Array ex = Part("ex");
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0], report(3, 100));
    EXPECT_EQ(ex[1], report(4, 6000));
}

TEST_F(LogManagerTest, SendUploadsWaitingLogsThenTheCurrentOneAndKeepsTheFailures) {
    LoopbackHttpServer server;
    // Replies are used in request order, so the 500 meets the second waiting log and the last 200
    // meets the current log.
    for (int status : {200, 500, 200, 200}) server.enqueue(HttpReply::Status(status));
    UseServer(server);
    Array old;
    for (int i = 0; i < 3; ++i) {
        PlistValue log = TamorMobStatLogManager::createBlankLog();
        (*log.mutableDictionary())["ev"] = PlistValue(Array{Event("old" + std::to_string(i), "", kTen)});
        old.push_back(log);
    }
    defaults.setObject(TamorMobStatLogManager::kOldLogKey, PlistValue(old));
    manager->syncPutEvent(Event("now", "", kTen));
    manager->setAppId("app-key");
    env.sessionStart = kTen - 5000;
    // Atomic because the notification is posted on the sending thread.
    std::atomic<int> notes{0};
    auto& centre = tamor_platform::NotificationCenter::Default();
    auto token = centre.AddObserver(TamorMobStatLogManager::kSuccessNotification, [&](const std::string&) { ++notes; });
    manager->sendLog();
    // The wait has to come before the observer is removed, or uploads still running would not be
    // counted.
    manager->waitUntilIdle();
    centre.RemoveObserver(token);

    // The failed log alone stays on the waiting list, and its failure stops neither the later
    // waiting logs nor the current one.
    EXPECT_EQ(OldLogs(), Array{old[1]});
    EXPECT_EQ(Log(), TamorMobStatLogManager::createBlankLog());
    EXPECT_EQ(notes.load(), 3);
    EXPECT_EQ(manager->logSentIndexPerSession(), 3);
    EXPECT_EQ(manager->lastSendTimestamp(), kTen);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* ids[] = {"old0", "old1", "old2", "now"};
    // "sq" is the number of uploads that have succeeded so far: old0 goes with 0, old1 with 1 and
    // fails, so old2 goes with 1 again and the current log with 2. The third success leaves the
    // index at 3.
    const int sq[] = {0, 1, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, "/app.gif");
        EXPECT_FALSE(requests[i].hasHeader("Content-Type"));
        std::string text = Gunzip(requests[i].body);
        cJSON* json = cJSON_Parse(text.c_str());
        ASSERT_NE(json, nullptr) << text;
        cJSON* ev = cJSON_GetArrayItem(cJSON_GetObjectItem(json, "ev"), 0);
        EXPECT_STREQ(cJSON_GetObjectItem(ev, "i")->valuestring, ids[i]);
        cJSON* he = cJSON_GetObjectItem(json, "he");
        EXPECT_EQ(cJSON_GetObjectItem(he, "sq")->valueint, sq[i]);
        EXPECT_STREQ(cJSON_GetObjectItem(he, "k")->valuestring, "app-key");
        // Read as a double, since a time in milliseconds does not fit the int of valueint.
        EXPECT_EQ(cJSON_GetObjectItem(he, "ss")->valuedouble, kTen - 5000);
        // Times go out as their thirteen digits.
        EXPECT_NE(text.find("\"t\":1797156000000,"), std::string::npos) << text;
        cJSON_Delete(json);
    }
}

// Even 204, a success in HTTP terms, counts as a failure here: the log stays as it was and the
// sent index does not move.
TEST_F(LogManagerTest, OnlyStatus200IsASuccess) {
    for (int status : {204, 500, 404}) {
        SCOPED_TRACE(status);
        LoopbackHttpServer server;
        server.enqueue(HttpReply::Status(status));
        UseServer(server);
        manager->syncPutEvent(Event("e1", "", kTen));
        // Taken after the put, because each pass merges one more occurrence into the same record;
        // only the send must leave the log unchanged.
        PlistValue before = Log();
        manager->syncSendAllLog();
        EXPECT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(Log(), before);
        EXPECT_EQ(manager->logSentIndexPerSession(), 0);
    }
    // Nobody listening at all (a port held bound, so that no other test's
    // server can take it meanwhile).
    tamor_devkit::RefusingPort refusing;
    manager->setStatHost("127.0.0.1:" + std::to_string(refusing.port()));
    PlistValue before = Log();
    manager->syncSendAllLog();
    EXPECT_EQ(Log(), before);
}

TEST_F(LogManagerTest, NothingIsSentWithoutAHostOrWithWifiOnlyOnMobile) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Status(200));
    const struct {
        const char* name;
        bool host;
        bool wifiOnly;
        const char* connection;
        size_t sent;
    } cases[] = {
        {"no host", false, false, "wifi", 0},
        {"wifi only on mobile", true, true, "", 0},
        {"wifi only on wifi", true, true, "wifi", 1},
        {"any network", true, false, "", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        manager->setStatHost(k.host ? "127.0.0.1:" + std::to_string(server.port()) : "");
        env.wifiOnly = k.wifiOnly;
        env.connection = k.connection;
        // The clock moves before each attempt, so the stored send time equals env.now only if this
        // very attempt stored it, even where nothing is sent.
        env.now += 1000;
        manager->syncPutEvent(Event("e1", "", kTen));
        // The server is shared by the cases, so its total is compared with the count before the
        // send. Events kept by the first two cases leave with the third, still in one request for
        // the one current log.
        size_t before = server.requestCount();
        manager->syncSendAllLog();
        EXPECT_EQ(server.requestCount() - before, k.sent);
        EXPECT_EQ(manager->lastSendTimestamp(), env.now);
        EXPECT_EQ(Part("ev").empty(), k.sent == 1);
    }
}

TEST_F(LogManagerTest, AnEmptyLogIsUploadedWithItsHeader) {
    LoopbackHttpServer server;
    server.enqueue(HttpReply::Status(200));
    UseServer(server);
    manager->syncSendAllLog();
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(Log(), TamorMobStatLogManager::createBlankLog());
    // cJSON copies the strings it needs, so the unpacked text may be a temporary.
    cJSON* json = cJSON_Parse(Gunzip(server.requests()[0].body).c_str());
    ASSERT_NE(json, nullptr);
    for (const char* key : {"pr", "ev", "ex"}) EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(json, key)), 0);
    EXPECT_NE(cJSON_GetObjectItem(json, "he"), nullptr);
    cJSON_Delete(json);
}

// The fake environment leaves the uname values to the base class, so the test compares them with
// its own uname call. Absent values differ by key: no channel becomes "default", no bundle version
// drops "n", and no MAC address leaves "d" as an empty string.
TEST_F(LogManagerTest, TheHeaderCarriesTheDeviceAndSettingValues) {
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    manager->setAppId("key");
    manager->setLogSentIndexPerSession(2);
    PlistValue h = manager->createLogHeader();
    EXPECT_EQ(Get(h, "o").stringValue(), u.sysname);
    EXPECT_EQ(Get(h, "m").stringValue(), u.machine);
    EXPECT_EQ(Get(h, "s").stringValue(), u.release);
    EXPECT_EQ(Get(h, "c").stringValue(), "default");
    EXPECT_TRUE(Get(h, "n").isNull());  // no bundle version: left out
    EXPECT_EQ(Get(h, "d").stringValue(), "02:00:00:00:00:01");
    EXPECT_EQ(Get(h, "wl").stringValue(), "02:00:00:00:00:01");
    EXPECT_EQ(Get(h, "w").integerValue(), 640);
    EXPECT_EQ(Get(h, "h").integerValue(), 960);
    EXPECT_EQ(Get(h, "v").stringValue(), "3.15");
    EXPECT_EQ(Get(h, "sq").integerValue(), 2);
    EXPECT_EQ(Get(h, "t").realValue(), kTen);
    EXPECT_EQ(Get(h, "k").stringValue(), "key");
    env.channel = "d2005";
    env.bundle = "2.0";
    env.mac.reset();
    h = manager->createLogHeader();
    EXPECT_EQ(Get(h, "c").stringValue(), "d2005");
    EXPECT_EQ(Get(h, "n").stringValue(), "2.0");
    EXPECT_EQ(Get(h, "d").stringValue(), "");
    manager->resetLogSentIndexPerSession();
    EXPECT_EQ(manager->logSentIndexPerSession(), 0);
}

TEST_F(LogManagerTest, ALocationFixOrFailureIsKeptAndStartsASend) {
    tamor_platform::LocationFix fix;
    fix.latitude = 39.9;
    fix.longitude = 116.4;
    fix.utcMs = 1797156000500;
    // The delegate method is called directly, so no location service takes part. No host is set,
    // so the send that follows shows only in its stored time.
    manager->LocationServiceDidUpdate(&fix);
    manager->waitUntilIdle();
    EXPECT_EQ(manager->currentLocation(), std::make_pair(39.9, 116.4));
    // Milliseconds become seconds with the fraction kept: 1797156000500 gives 1797156000.5, which
    // a double holds exactly.
    EXPECT_EQ(manager->locationTimestamp(), 1797156000.5);
    EXPECT_EQ(manager->lastSendTimestamp(), kTen);
    // One millisecond more tells the send started by the failure from the one started by the fix.
    env.now += 1;
    manager->LocationServiceDidFail(tamor_platform::LocationError{});
    manager->waitUntilIdle();
    EXPECT_EQ(manager->currentLocation(), std::make_pair(0.0, 0.0));
    EXPECT_EQ(manager->locationTimestamp(), -1);
    EXPECT_EQ(manager->lastSendTimestamp(), kTen + 1);
    // The position enters no upload.
    EXPECT_EQ(Get(manager->createLogHeader(), "gl").stringValue(), "");
}

TEST(LogManagerFile, TheLogSurvivesInTheUserDefaultsFile) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/statlogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    TamorStatSetDataDirectory(dir);
    // The standard defaults are one shared object, so they must be read again after the directory
    // changes; otherwise values from the earlier place would still be held.
    TamorUserDefaults::standardUserDefaults().reload();
    FakeEnvironment env;
    TamorMobStatStandardDefaults defaults;
    {
        TamorMobStatLogManager manager(&defaults, &env);
        manager.syncPutEvent(Event("e1", "导航", kTen));
        manager.syncPutSession(Session(kTen));
    }
    // As a new process finds it.
    TamorUserDefaults::standardUserDefaults().reload();
    // The log now comes from the file. The new event joins the old record only if its id, its
    // non-ASCII label and its time all came through unchanged, and the offset 15 shows that the
    // time did.
    TamorMobStatLogManager manager(&defaults, &env);
    manager.syncPutEvent(Event("e1", "导航", kTen + 15));
    PlistValue log = defaults.objectForKey(TamorMobStatLogManager::kLogKey);
    ASSERT_EQ(Get(log, "ev").arrayValue().size(), 1u);
    EXPECT_EQ(Get(Get(log, "ev").arrayValue()[0], "s").stringValue(), "0|15|");
    EXPECT_EQ(Get(Get(log, "pr").arrayValue()[0], "i").stringValue(), "1797156000000");
    std::string text;
    ASSERT_TRUE(TamorStatReadFile(TamorUserDefaults::path(), &text));
    EXPECT_NE(text.find("TamorMobStatLogKey"), std::string::npos);
    // Later tests in this process use the same defaults, so the directory is reset and read again
    // before the temporary one is deleted.
    TamorStatSetDataDirectory("");
    TamorUserDefaults::standardUserDefaults().reload();
    std::string rm = std::string("rm -rf ") + dir;
    EXPECT_EQ(std::system(rm.c_str()), 0);
}

TEST(StatJson, TextFollowsTheWriterRules) {
    const struct {
        PlistValue value;
        const char* text;
    } cases[] = {
        {PlistValue("q\"b\\s\bt\tn\nf\fr\r/"), "\"q\\\"b\\\\s\\bt\\tn\\nf\\fr\\r/\""},
        {PlistValue("导航\x01"), "\"导航\\u0001\""},
        {PlistValue::Real(1797156000123.0), "1797156000123"},
        {PlistValue::Real(-1), "-1"},
        {PlistValue::Real(0.1), "0.1"},
        {PlistValue::Real(2.5), "2.5"},
        {PlistValue::Integer(-42), "-42"},
        {PlistValue::Boolean(true), "true"},
        {PlistValue(Array{PlistValue::Integer(1), PlistValue("a")}), "[1,\"a\"]"},
        {PlistValue(Dict{{"b", PlistValue(Array{})}, {"a", PlistValue(Dict{})}}), "{\"a\":{},\"b\":[]}"},
    };
    for (const auto& k : cases) {
        std::string text;
        EXPECT_TRUE(TamorMobStatJSONText(k.value, &text));
        EXPECT_EQ(text, k.text);
    }
    std::string text;
    // Binary data and NaN have no JSON form, so the writer reports failure.
    EXPECT_FALSE(TamorMobStatJSONText(PlistValue::Data("x"), &text));
    EXPECT_FALSE(TamorMobStatJSONText(PlistValue::Real(NAN), &text));
    // Sizes count bytes; other kinds count 0.
    EXPECT_EQ(TamorMobStatLogManager::getOBJSizeForJSON(PlistValue("导")), 5);
    EXPECT_EQ(TamorMobStatLogManager::getOBJSizeForJSON(PlistValue::Integer(5)), 0);
    EXPECT_EQ(TamorMobStatLogManager::getOBJSizeForJSON(PlistValue(Array{PlistValue::Date(1)})), 0);
}

TEST(StatGzip, RoundTripsAndIsReadableByAnotherReader) {
    std::string noisy;
    // A fixed seed and unsigned wrap-around give the same noise on each run.
    uint32_t x = 1;
    for (int i = 0; i < 100000; ++i) {
        x = x * 1103515245u + 12345u;
        noisy.push_back(static_cast<char>(x >> 16));
    }
    // The run of 'a' shrinks to very little, so inflating must grow far beyond its input, while
    // the noise hardly compresses at all. At 100000 bytes the noise is also above kMaxReplyBytes,
    // 65536, and still comes back whole, so gzipInflate does not apply that limit by itself.
    for (const std::string& data : {std::string("{\"pr\":[]}"), std::string(50000, 'a'), noisy}) {
        auto gz = TamorMobStatLogManager::gzipDeflate(data);
        ASSERT_TRUE(gz);
        EXPECT_EQ(Gunzip(*gz), data);
        auto back = TamorMobStatLogManager::gzipInflate(*gz);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, data);
    }
    // Empty input gives an empty string and not nullopt, so callers can tell it from a zlib
    // failure.
    EXPECT_EQ(TamorMobStatLogManager::gzipDeflate(""), std::string());
    EXPECT_EQ(TamorMobStatLogManager::gzipInflate(""), std::string());
    EXPECT_FALSE(TamorMobStatLogManager::gzipInflate("not a stream at all"));
    auto gz = TamorMobStatLogManager::gzipDeflate(noisy);
    // Half a stream begins validly but never reaches its end; it must give nullopt and not the
    // part unpacked so far.
    EXPECT_FALSE(TamorMobStatLogManager::gzipInflate(gz->substr(0, gz->size() / 2)));
}

}  // namespace
