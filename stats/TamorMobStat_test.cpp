/*
 * Runs the statistics facade, its controller and its log manager together on a clock moved by hand
 * and on defaults kept in memory, so that session ids, durations and send times can be compared as
 * exact numbers. Calls on stat pass through controller to log, whose puts run on other threads;
 * the checks wait until those are idle and then read the stored log back. Leaving and returning to
 * the application are played by notifications posted to the default center. The data folder is a
 * process-wide setting, so it is pointed at a temporary folder before the objects are built and
 * reset at the end.
 */
#include "stats/TamorMobStat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <utility>

#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "stats/TamorStatPaths.h"
#include "testsupport/TempDir.h"

using tamor_platform::PlistValue;

namespace {

// A whole number of milliseconds well below 2^53, so adding whole milliseconds in a double stays
// exact and EXPECT_EQ on times is sound.
const double kT0 = 1.7e12;  // ms since 1970

// The test's clock: the test moves it, the log's worker thread reads it.
struct ManualClock {
    std::atomic<double> ms;
    // The load and the store are two separate steps, so only one thread may advance the clock;
    // other threads may read it meanwhile.
    ManualClock& operator+=(double d) {
        ms.store(ms.load() + d);
        return *this;
    }
    operator double() const { return ms.load(); }
};

class ManualEnvironment : public TamorMobStatEnvironment {
public:
    // Dereferences now without a check, so the pointer must be set before anything can ask for the
    // time.
    double nowMs() override { return *now; }
    ManualClock* now = nullptr;
};

// The member order matters: stat, controller and log come last and are therefore destroyed first,
// in that order, while the clock, defaults and env they hold pointers to still exist.
class StatControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TamorStatSetDataDirectory(dir_.path());
        env.now = &now;
        log = std::make_unique<TamorMobStatLogManager>(&defaults, &env);
        controller = std::make_unique<TamorMobStatController>(log.get());
        // The log reads the time through env and the controller through this function. Both end at
        // the same ManualClock, so one step of now moves them together.
        controller->setClock([this] { return double(now); });
        stat = std::make_unique<TamorMobStat>(controller.get());
    }
    void TearDown() override {
        // Pending puts must finish before the folder setting changes, otherwise a put of this test
        // could run under the default folder.
        log->waitUntilIdle();
        TamorStatSetDataDirectory("");
    }
    // The stored log's part ("pr" sessions, "ev" events) once every put ran.
    PlistValue::Array Part(const char* key) {
        log->waitUntilIdle();
        // The copy is kept in a local because the iterator below points into its dictionary. A log
        // without the key gives an empty array, so "nothing stored yet" needs no special case in
        // the tests.
        const PlistValue l = defaults.objectForKey(TamorMobStatLogManager::kLogKey);
        auto it = l.dictionaryValue().find(key);
        return it == l.dictionaryValue().end() ? PlistValue::Array{} : it->second.arrayValue();
    }
    // The time of the last send attempt (a send stores it: no host is set).
    double LastSend() {
        log->waitUntilIdle();
        return log->lastSendTimestamp();
    }
    static int64_t Int(const PlistValue& record, const char* key) {
        // at() throws when the key is missing, which fails the test instead of yielding a zero
        // that might match by chance.
        return record.dictionaryValue().at(key).integerValue();
    }
    static std::string Text(const PlistValue& record, const char* key) {
        return record.dictionaryValue().at(key).stringValue();
    }
    // Posts a notification and lets the puts it started finish, as the time
    // between leaving and returning to the application does.
    void Post(const char* name) {
        tamor_platform::NotificationCenter::Default().Post(name);
        log->waitUntilIdle();
    }

    tamor_test::TempDir dir_;
    ManualClock now{kT0};
    TamorMobStatMemoryDefaults defaults;
    ManualEnvironment env;
    std::unique_ptr<TamorMobStatLogManager> log;
    std::unique_ptr<TamorMobStatController> controller;
    std::unique_ptr<TamorMobStat> stat;
};

TEST_F(StatControllerTest, StartsOnceAndKeepsTheResumeIntervalInRange) {
    // An empty key must not start anything; the controller stays ready for the later start with a
    // real key.
    stat->startWithAppId("");
    EXPECT_FALSE(controller->started());
    stat->startWithAppId("key1");
    ASSERT_NE(controller->session(), nullptr);
    const std::string id = controller->session()->Id();
    // The id is the start time in milliseconds written as digits: kT0 is 1.7e12, hence
    // 1700000000000.
    EXPECT_EQ(id, "1700000000000");
    now += 5000;
    // A second start five seconds later must change neither key nor session; a restarted session
    // would show the id 1700000005000.
    stat->startWithAppId("key2");
    EXPECT_EQ(controller->appId(), "key1");
    EXPECT_EQ(controller->session()->Id(), id);

    // columns: given seconds, stored seconds
    const int cases[][2] = {{1000, 600}, {600, 600}, {599, 599}, {30, 30}, {1, 1}, {0, 0}, {-5, 0}};
    // The interval is held within 0 to 600 seconds: 1000 is stored as 600 and -5 as 0, while
    // values inside the range stay as given.
    for (const auto& c : cases) {
        stat->setSessionResumeInterval(c[0]);
        EXPECT_EQ(stat->sessionResumeInterval(), c[1]) << c[0];
    }
}

TEST_F(StatControllerTest, WithoutAnAppKeyNothingIsRecorded) {
    // Starting a session directly, without the key that startWithAppId stores, leaves no session,
    // and the event logged after it is dropped.
    controller->startSession();
    controller->logEvent("1", "default");
    EXPECT_EQ(controller->session(), nullptr);
    EXPECT_TRUE(Part("ev").empty());
}

// Policy 0 sends at each start. Policy 1 sends when the last attempt is at least 24 hours old or
// there was none, so 23 hours is too soon and 24 is enough. Policy 2 sends at the start and then
// by a timer whose hours are held within 1 to 24: 0 and -3 give 3600 seconds, 5 gives 18000, 48
// gives 86400. An unknown policy such as 7 does neither.
TEST(StatSendPolicyTest, TheSendPolicyAtStart) {
    // columns: policy, interval (hours), last attempt (hours before start,
    // -1: never); a send at start, the timer's seconds (0: none)
    struct Case {
        int policy, interval;
        double lastHoursAgo;
        bool sends;
        int timer;
    } cases[] = {
        {0, 1, 1, true, 0},     {1, 1, 23, false, 0},    {1, 1, 24, true, 0},
        {1, 1, -1, true, 0},    {2, 0, 1, true, 3600},   {2, -3, 1, true, 3600},
        {2, 5, 1, true, 18000}, {2, 48, 1, true, 86400}, {7, 1, -1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "policy " << c.policy << " interval " << c.interval);
        // Folder, clock, defaults and objects are built anew for each row, so the send time stored
        // by one row cannot decide the next.
        tamor_test::TempDir dir;
        TamorStatSetDataDirectory(dir.path());
        ManualClock now{kT0};
        TamorMobStatMemoryDefaults defaults;
        ManualEnvironment env;
        env.now = &now;
        TamorMobStatLogManager log(&defaults, &env);
        // Hours become milliseconds, so 23 places the attempt 82800000 ms before kT0. A negative
        // value leaves the fresh log without a stored attempt.
        if (c.lastHoursAgo >= 0) log.setLastSendTimestamp(kT0 - c.lastHoursAgo * 3600000);
        // Taken before the start, as the value that must still be there when the policy does not
        // send.
        const double before = log.lastSendTimestamp();
        TamorMobStatController controller(&log);
        controller.setClock([&] { return double(now); });
        TamorMobStat stat(&controller);
        stat.logStrategy = c.policy;
        stat.logSendInterval = c.interval;
        stat.startWithAppId("key");
        log.waitUntilIdle();
        // The clock stands still in this test, so a send at the start stores exactly kT0.
        EXPECT_EQ(log.lastSendTimestamp(), c.sends ? kT0 : before);
        EXPECT_EQ(controller.timerIntervalSeconds(), c.timer);
        EXPECT_EQ(controller.timerSendStats() != 0, c.timer != 0);
        TamorStatSetDataDirectory("");
    }
}

// Offsets from the start: First opens at 0, Map at 100, the end of Search comes at 1100 and the
// background at 1600. Map therefore lasts 1600 - 100 = 1500 ms.
TEST_F(StatControllerTest, PageViewsEndOnlyUnderTheirOwnNameOrAtTheBackground) {
    stat->startWithAppId("key");
    stat->pageviewStartWithName("First");
    now += 100;
    stat->pageviewStartWithName("Map");  // the first leaves no record
    now += 1000;
    stat->pageviewEndWithName("Search");  // another name: stays open
    EXPECT_TRUE(controller->currentPageView().has_value());
    // The session record is stored when the application goes to the background, so page calls
    // alone leave this part empty.
    EXPECT_TRUE(Part("pr").empty());
    now += 500;
    Post(tamor_platform::kAppDidEnterBackground);
    EXPECT_FALSE(controller->currentPageView().has_value());

    const PlistValue::Array sessions = Part("pr");
    // Asserted rather than expected, since the lines below index the array.
    ASSERT_EQ(sessions.size(), 1u);
    const PlistValue::Array pages = sessions[0].dictionaryValue().at("p").arrayValue();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Text(pages[0], "n"), "Map");
    EXPECT_EQ(Int(pages[0], "d"), 1500);
    // The 100 ms that had passed when Map was opened.
    EXPECT_EQ(Int(pages[0], "ps"), 100);
    EXPECT_FALSE(pages[0].dictionaryValue().count("s"));
    EXPECT_EQ(sessions[0].dictionaryValue().at("e").realValue(), kT0 + 1600);
}

// The first "7" runs from 0 to 250 ms and the second from 250 to 290, giving durations of 250 and
// 40. An open event is matched by id and label together, so ending "7" under "other" closes
// nothing. A duration given by the caller, 12345, is stored unchanged.
TEST_F(StatControllerTest, TimedAndDurationEvents) {
    stat->startWithAppId("key");
    stat->eventStart("7", "nav");
    now += 250;
    stat->eventStart("7", "nav");  // ends the first, opens another
    now += 40;
    stat->eventEnd("7", "other");  // not open: nothing
    stat->eventEnd("7", "nav");
    stat->logEventWithDurationTime("8", "x", 12345);
    stat->logEvent("9", "");  // no label: ignored
    // Each put runs on a thread of its own: compare without the order.
    std::multiset<std::pair<std::string, int64_t>> stored;
    for (const auto& e : Part("ev")) {
        EXPECT_EQ(Text(e, "s"), "0");
        stored.insert({Text(e, "i"), Int(e, "d")});
    }
    // A multiset keeps equal pairs, so an event stored twice would show up as a difference.
    const std::multiset<std::pair<std::string, int64_t>> expected{{"7", 250}, {"7", 40}, {"8", 12345}};
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(controller->eventArray().empty());
}

// No interval is set here, so the default applies: a return after 29 s continues the session, and
// one after exactly 30 s begins another.
TEST_F(StatControllerTest, AReturnWithinTheResumeIntervalContinuesTheSession) {
    stat->startWithAppId("key");
    const std::string id = controller->session()->Id();
    Post(tamor_platform::kAppDidEnterBackground);
    now += 29000;
    Post(tamor_platform::kAppWillEnterForeground);
    EXPECT_EQ(controller->session()->Id(), id);
    now += 1000;
    Post(tamor_platform::kAppDidEnterBackground);
    const PlistValue::Array sessions = Part("pr");
    // Both trips to the background write a record for the same session id; the second takes the
    // place of the first and moves its end to 30000 ms after the start.
    ASSERT_EQ(sessions.size(), 1u);  // replaced, not duplicated
    EXPECT_EQ(sessions[0].dictionaryValue().at("e").realValue(), kT0 + 30000);

    // 30 s after that end: a new session, and policy 0 sends.
    now += 30000;
    Post(tamor_platform::kAppWillEnterForeground);
    EXPECT_NE(controller->session()->Id(), id);
    // The start already stored a send at kT0, so only a new send at this return can give the
    // present time, kT0 + 60000.
    EXPECT_EQ(LastSend(), double(now));
}

TEST_F(StatControllerTest, ResumeIntervalZeroStartsANewSessionAtEveryReturn) {
    stat->setSessionResumeInterval(0);
    stat->startWithAppId("key");
    std::string id = controller->session()->Id();
    for (int i = 0; i < 2; ++i) {
        // Ids are made from the time in milliseconds, so the clock has to move between sessions;
        // otherwise a new session would carry the old id and the comparison could not tell them
        // apart.
        now += 1;
        Post(tamor_platform::kAppDidEnterBackground);
        // No time passes between leaving and returning. A gap of 0 ms already reaches an interval
        // of 0.
        Post(tamor_platform::kAppWillEnterForeground);
        EXPECT_NE(controller->session()->Id(), id);
        id = controller->session()->Id();
    }
}

// The return comes an hour later, far beyond the default interval, and still keeps the id, because
// the emptied log no longer holds the record of when the session ended.
TEST_F(StatControllerTest, AReturnAfterAnUploadEmptiedTheLogContinuesTheSession) {
    stat->startWithAppId("key");
    const std::string id = controller->session()->Id();
    Post(tamor_platform::kAppDidEnterBackground);
    log->waitUntilIdle();
    // Done after the puts have finished, so that a late one cannot write the session back into the
    // blank log.
    defaults.setObject(TamorMobStatLogManager::kLogKey, TamorMobStatLogManager::createBlankLog());
    now += 3600000;
    Post(tamor_platform::kAppWillEnterForeground);
    EXPECT_EQ(controller->session()->Id(), id);
}

TEST_F(StatControllerTest, UploadSuccessCountsInTheSessionRecord) {
    stat->startWithAppId("key");
    // The test posts the notification itself, since no upload takes place. Two posts before the
    // background give the count 2 in the record stored there.
    Post(TamorMobStatLogManager::kSuccessNotification);
    Post(TamorMobStatLogManager::kSuccessNotification);
    Post(tamor_platform::kAppDidEnterBackground);
    const PlistValue::Array sessions = Part("pr");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(Int(sessions[0], "c"), 2);
}

}  // namespace
