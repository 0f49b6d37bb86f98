/*
 * Runs a location service on replayed files, a standing point and a gpsd daemon, and checks what
 * reaches its delegate, when, and on which thread. A test names a source, attaches a recorder,
 * starts the service and runs the main queue, and the recorder stamps each delivery with the
 * process clock. File and point tests step a manual clock, so expected times are exact readings
 * counted from 100000. Feeds and the access override belong to the process, so the fixture clears
 * them after each test.
 */
#include "platform/location/LocationService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/GpsdServer.h"

namespace {

using namespace tamor_platform;
using tamor_test::GpsdServer;
using tamor_test::ScopedEnv;
using tamor_test::TempDir;
using tamor_test::WriteFileText;

// A sentence with its checksum, from the text between "$" and "*".
std::string S(const std::string& body) {
    unsigned sum = 0;
    // The cast keeps a negative char from setting the high bits, so the XOR stays within 0 to 255
    // and fits two hex digits.
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// RMC and GGA of one fix, `second` seconds after 12:00:00 on 2024-01-01, at
// (39.5 N + second / 1000, 116.5 E).
std::string Fix(int second, double knots = 20, double course = 90, double hdop = 1.0) {
    char t[32], pos[64], body[192];
    std::snprintf(t, sizeof t, "%02d%02d%02d.00", 12 + second / 3600, second / 60 % 60, second % 60);
    // NMEA runs degrees and minutes together. Second 10 gives 39.51, so 39 degrees and 0.51 * 60 =
    // 30.6 minutes, printed as 3930.60000. One second is 0.06 minutes, well within the five
    // decimals, so SecondOf can get it back.
    const double lat = 39.5 + second / 1000.0;
    std::snprintf(pos, sizeof pos, "%02d%08.5f,N,%03d%08.5f,E", static_cast<int>(lat),
                  (lat - static_cast<int>(lat)) * 60, 116, 30.0);
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%.1f,%.1f,010124,,,A", t, pos, knots, course);
    std::string out = S(body);
    // body can be used again because S has already copied the RMC sentence into out. RMC carries
    // speed, course and date; GGA adds HDOP and altitude.
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,1,08,%.1f,50.0,M,0.0,M,,", t, pos, hdop);
    return out + S(body);
}

// The second of a replayed fix, from its latitude.
double SecondOf(const LocationFix& fix) { return std::round((fix.latitude - 39.5) * 1000); }

struct Event {
    uint64_t ms;       // clock reading when delivered
    char kind;         // 'f' fix, 'e' failure, 'h' heading
    double value;      // second of the fix (by its latitude), code, heading
    double extra = 0;  // heading accuracy
    bool mainThread = true;
};

// Keeps deliveries of every kind in one list, so tests can also check the order between kinds. It
// takes no lock, since the service delivers on the main thread, where the tests read; mainThread
// records whether that held.
class Recorder : public LocationServiceDelegate {
public:
    void LocationServiceDidUpdate(const LocationFix* fix) override {
        events.push_back({ProcessClock::NowMs(), 'f', SecondOf(*fix), 0, MainQueue::IsMainThread()});
    }
    void LocationServiceDidFail(const LocationError& e) override {
        EXPECT_STREQ(e.domain.c_str(), kLocationErrorDomain);
        events.push_back({ProcessClock::NowMs(), 'e', static_cast<double>(e.code), 0, MainQueue::IsMainThread()});
        messages.push_back(e.message);
    }
    void LocationServiceDidUpdateHeading(const LocationHeading& h) override {
        events.push_back({ProcessClock::NowMs(), 'h', h.trueHeading, h.headingAccuracy, MainQueue::IsMainThread()});
    }
    std::vector<double> Of(char kind) const {
        std::vector<double> out;
        for (const Event& e : events)
            if (e.kind == kind) out.push_back(e.value);
        return out;
    }
    std::vector<uint64_t> TimesOf(char kind) const {
        std::vector<uint64_t> out;
        for (const Event& e : events)
            if (e.kind == kind) out.push_back(e.ms);
        return out;
    }
    std::vector<Event> events;
    std::vector<std::string> messages;
};

// Runs the main queue up to the clock reading end, stepping the manual clock
// from due block to due block.
void RunTo(uint64_t end) {
    // The clock moves only from one due block to the next. With a fix due at 101000 and end
    // 101500, it stops at 101000, delivers, then goes on to 101500. A straight jump to end would
    // stamp that fix 101500.
    for (;;) {
        MainQueue::RunPending();
        const uint64_t next = MainQueue::NextDueMs();
        // Blocks posted by those just run are drained first, before the loop may end or the clock
        // move.
        if (next > end || MainQueue::Pending() > 0) {
            if (MainQueue::Pending() > 0) continue;
            break;
        }
        ProcessClock::Set(std::max(next, ProcessClock::NowMs()));
    }
    if (ProcessClock::NowMs() < end) ProcessClock::Set(end);
    MainQueue::RunPending();
}

class LocationServiceTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::RunPending(); }
    // The manual clock is still in force here, as members are destroyed after TearDown. Running
    // the queue last lets blocks that are still due run out here and not in the next test.
    void TearDown() override {
        LocationService::OverrideAccess(std::nullopt);
        LocationService::ResetFeeds();
        RunTo(ProcessClock::NowMs() + 1);
    }
    std::string WriteTrack(const std::vector<int>& seconds) {
        std::string text;
        for (int s : seconds) text += Fix(s);
        const std::string path = dir.path() + "/t.nmea";
        WriteFileText(path, text);
        return "nmea:" + path;
    }
    ManualClockScope clock{100000};
    ScopedEnv auth{"TAMOR_LOCATION_AUTH", nullptr};
    TempDir dir;
};

TEST_F(LocationServiceTest, ReplayIsPacedByTheSentenceTimesOnTheClock) {
    LocationService s(WriteTrack({0, 1, 2, 10}));
    Recorder r;
    s.SetDelegate(&r);
    s.StartUpdatingLocation();
    RunTo(100000 + 20000);
    EXPECT_EQ(r.Of('f'), (std::vector<double>{0, 1, 2, 10}));
    // The first fix comes at the start itself, and the gap between seconds 2 and 10 becomes 8000
    // ms on the clock.
    EXPECT_EQ(r.TimesOf('f'), (std::vector<uint64_t>{100000, 101000, 102000, 110000}));
    for (const Event& e : r.events) EXPECT_TRUE(e.mainThread);
    EXPECT_TRUE(s.ReplayEnded());
    EXPECT_TRUE(r.Of('e').empty());  // the end of a file is no failure
}

TEST_F(LocationServiceTest, StopAndStartContinuesWhereTheReplayWas) {
    LocationService s(WriteTrack({0, 1, 2, 3}));
    Recorder r;
    s.SetDelegate(&r);
    s.StartUpdatingLocation();
    RunTo(101500);
    s.StopUpdatingLocation();
    RunTo(130000);  // nothing while stopped
    EXPECT_EQ(r.Of('f').size(), 2u);
    s.StartUpdatingLocation();
    RunTo(140000);
    // The third fix was 500 ms away when the replay paused.
    EXPECT_EQ(r.Of('f'), (std::vector<double>{0, 1, 2, 3}));
    // The time left at the stop is kept, not the due time: 102000 - 101500 = 500, so the third fix
    // comes at 130000 + 500.
    EXPECT_EQ(r.TimesOf('f'), (std::vector<uint64_t>{100000, 101000, 130500, 131500}));
}

TEST_F(LocationServiceTest, ServicesOfOneSourceShareTheReceiver) {
    const std::string source = WriteTrack({0, 1, 2, 3});
    LocationService a(source), b(source);
    Recorder ra, rb;
    a.SetDelegate(&ra);
    b.SetDelegate(&rb);
    a.StartUpdatingLocation();
    b.StartUpdatingLocation();
    RunTo(101500);
    b.StopUpdatingLocation();  // a goes on receiving
    // b is back at the same clock reading, so it misses no fix. A restart that rewound the shared
    // replay would give a more than four.
    b.StartUpdatingLocation();
    RunTo(110000);
    EXPECT_EQ(ra.Of('f').size(), 4u);
    EXPECT_EQ(ra.TimesOf('f'), rb.TimesOf('f'));
}

TEST_F(LocationServiceTest, AccessFromTheSetting) {
    // setting, services enabled, authorisation status, fixes delivered
    struct Case {
        const char* word;
        bool enabled;
        LocationAuthorization status;
        bool fixes;
    };
    const Case cases[] = {
        {nullptr, true, LocationAuthorization::kAuthorized, true},
        {"authorised", true, LocationAuthorization::kAuthorized, true},
        {"denied", true, LocationAuthorization::kDenied, false},
        {"restricted", true, LocationAuthorization::kRestricted, false},
        {"off", false, LocationAuthorization::kDenied, false},
    };
    const std::string source = WriteTrack({0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word ? c.word : "(unset)");
        ScopedEnv set("TAMOR_LOCATION_AUTH", c.word);
        EXPECT_EQ(LocationService::LocationServicesEnabled(), c.enabled);
        EXPECT_EQ(LocationService::AuthorizationStatus(), c.status);
        // The cases name one source and so share one feed. Without the reset, the first case would
        // leave the replay at its end and the second would get no fixes.
        LocationService::ResetFeeds();
        LocationService s(source);
        Recorder r;
        s.SetDelegate(&r);
        s.StartUpdatingLocation();
        RunTo(ProcessClock::NowMs() + 5000);
        s.StopUpdatingLocation();
        EXPECT_EQ(r.Of('f').size(), c.fixes ? 2u : 0u);
        // Denied, restricted and off all give the one code kLocationErrorDenied, once for the
        // start and not for each fix held back.
        EXPECT_EQ(r.Of('e'), c.fixes ? std::vector<double>{} : std::vector<double>{kLocationErrorDenied});
    }
}

TEST_F(LocationServiceTest, DenialWhileRunningFailsAndHoldsTheFixesBack) {
    LocationService s(WriteTrack({0, 1, 2, 3, 4, 5}));
    Recorder r;
    s.SetDelegate(&r);
    s.StartUpdatingLocation();
    RunTo(101500);
    // The service stays started throughout. The failure comes with the change itself at 101500,
    // not with the next fix due at 102000, and once access returns delivery resumes without a new
    // start.
    LocationService::OverrideAccess(LocationAccess::kDenied);
    RunTo(103500);
    LocationService::OverrideAccess(std::nullopt);
    RunTo(110000);
    // Fixes of 2 and 3 s went by unseen; the replay itself went on.
    EXPECT_EQ(r.Of('f'), (std::vector<double>{0, 1, 4, 5}));
    EXPECT_EQ(r.Of('e'), std::vector<double>{kLocationErrorDenied});
    EXPECT_EQ(r.TimesOf('e'), std::vector<uint64_t>{101500});
}

TEST_F(LocationServiceTest, AMissingFileFailsAtEveryStart) {
    LocationService s("nmea:" + dir.path() + "/none.nmea");
    Recorder r;
    s.SetDelegate(&r);
    s.StartUpdatingLocation();
    RunTo(101000);
    s.StopUpdatingLocation();
    s.StartUpdatingLocation();
    RunTo(102000);
    // The source is tried anew at each start, so two starts give two failures.
    EXPECT_EQ(r.Of('e'), (std::vector<double>{kLocationErrorUnavailable, kLocationErrorUnavailable}));
    EXPECT_NE(r.messages[0].find("none.nmea"), std::string::npos);
    EXPECT_TRUE(r.Of('f').empty());
}

TEST_F(LocationServiceTest, SourceTexts) {
    std::string why;
    for (const char* good : {"none", "nmea:/tmp/x.nmea", "gpsd:127.0.0.1:2947", "gpsd:2947", "fix:116.4,39.9",
                             "fix:-180,-90", "fix:180,90", "fix:+0.5,-0.25"})
        EXPECT_TRUE(LocationService::CheckSource(good, &why)) << good;
    // Only plain decimals pass: exponents, hex, nan, inf and a leading space are refused, though
    // strtod would take them. The limits 180 and 90 are valid themselves; 180.1 and -90.5 are not.
    for (const char* bad : {"", "nmea:", "gpsd:host:0", "gpsd:", "file:/x", "NMEA:/x", "fix:", "fix:116.4",
                            "fix:116.4,", "fix:,39.9", "fix:180.1,0", "fix:0,-90.5", "fix:1e2,3", "fix:nan,1",
                            "fix:inf,1", "fix: 116,39", "fix:116,39,1", "fix:0x10,1", "fix:1..2,3"})
        EXPECT_FALSE(LocationService::CheckSource(bad, &why)) << bad;
    ScopedEnv unset("TAMOR_LOCATION_SOURCE", nullptr);
    EXPECT_EQ(LocationService::SourceSetting(), "none");
    EXPECT_FALSE(LocationService::HeadingAvailable());
    // The setting is read at each query, so each ScopedEnv changes the next answer. A daemon can
    // give a course; a standing point cannot.
    ScopedEnv set("TAMOR_LOCATION_SOURCE", "gpsd:127.0.0.1:2947");
    EXPECT_EQ(LocationService().Source(), "gpsd:127.0.0.1:2947");
    EXPECT_TRUE(LocationService::HeadingAvailable());
    ScopedEnv standing("TAMOR_LOCATION_SOURCE", "fix:116.4,39.9");
    EXPECT_FALSE(LocationService::HeadingAvailable());
}

// A standing receiver: its point a second apart from the start on, nothing
// while stopped, and on again a second after the last.
TEST_F(LocationServiceTest, AStandingReceiverGivesItsPointEverySecond) {
    LocationService s("fix:116.25,39.75");
    // The times of the fixes, and the last one.
    struct Keep : Recorder {
        LocationFix last;
        // Keeps the whole fix, since an Event holds only a number from its latitude, then calls
        // the base so that the times are recorded too.
        void LocationServiceDidUpdate(const LocationFix* fix) override {
            last = *fix;
            Recorder::LocationServiceDidUpdate(fix);
        }
    } r;
    s.SetDelegate(&r);
    s.StartUpdatingLocation();
    RunTo(102500);
    EXPECT_EQ(r.TimesOf('f'), (std::vector<uint64_t>{100000, 101000, 102000}));
    EXPECT_EQ(r.last.longitude, 116.25);
    EXPECT_EQ(r.last.latitude, 39.75);
    EXPECT_EQ(r.last.speed, 0);
    EXPECT_GT(r.last.horizontalAccuracy, 0);
    EXPECT_GT(r.last.utcMs, 0);
    s.StopUpdatingLocation();
    RunTo(110000);
    EXPECT_EQ(r.TimesOf('f').size(), 3u);
    s.StartUpdatingLocation();
    RunTo(111000);
    // The stop at 102500 left 500 ms, hence 110500. The fix after it would be due at 111500, past
    // the end of the run.
    EXPECT_EQ(r.TimesOf('f'), (std::vector<uint64_t>{100000, 101000, 102000, 110500}));
    EXPECT_TRUE(r.Of('e').empty());
}

TEST_F(LocationServiceTest, HeadingsFromTheCourseThroughTheFilter) {
    // course, speed in knots: the slow fix says nothing of the heading.
    std::string text =
        Fix(0, 20, 10) + Fix(1, 20, 12) + Fix(2, 20, 16) + Fix(3, 0.5, 90) + Fix(4, 20, 355) + Fix(5, 20, 2);
    const std::string path = dir.path() + "/h.nmea";
    WriteFileText(path, text);
    LocationService s("nmea:" + path);
    // The filter measures from the last heading delivered, not from the last fix: 12 is held back,
    // so 16 is compared with 10 and passes with 6 degrees, though it is only 4 from 12.
    s.SetHeadingFilter(5);
    Recorder r;
    s.SetDelegate(&r);
    s.StartUpdatingHeading();
    s.StartUpdatingLocation();
    RunTo(110000);
    EXPECT_EQ(s.HeadingFilter(), 5);
    // 12 is within 5 degrees of 10; 2 is 7 degrees from 355 across north.
    EXPECT_EQ(r.Of('h'), (std::vector<double>{10, 16, 355, 2}));
    // Accuracy: the position error (HDOP 1 = 5 m) over a second of travel.
    const double speed = 20 * 1852.0 / 3600;
    // events[1] is the first heading, as it follows its own fix in events[0]. 20 knots is about
    // 10.29 m/s, so the angle is atan(5 / 10.29), about 25.9 degrees.
    EXPECT_NEAR(r.events[1].extra, std::atan(5.0 / speed) * 180 / M_PI, 1e-9);
    EXPECT_EQ(r.Of('f').size(), 6u);
}

TEST_F(LocationServiceTest, DaemonFixesArriveOnTheMainQueue) {
    GpsdServer server;
    ASSERT_GT(server.port(), 0);
    LocationService s("gpsd:127.0.0.1:" + std::to_string(server.port()));
    Recorder r;
    s.SetDelegate(&r);
    s.StartUpdatingLocation();
    ASSERT_TRUE(server.WaitWatching(5000));
    server.Send(GpsdServer::Tpv(3, 39.9, 116.3));
    // The daemon does not follow the manual clock, so the test pumps the queue until the event
    // shows instead of stepping time with RunTo.
    EXPECT_TRUE(MainQueue::RunUntil([&] { return !r.Of('f').empty(); }, 5000));
    server.CloseClient();
    EXPECT_TRUE(MainQueue::RunUntil([&] { return !r.Of('e').empty(); }, 5000));
    s.StopUpdatingLocation();
    ASSERT_EQ(r.Of('f').size(), 1u);
    EXPECT_EQ(r.Of('f')[0], 400);  // 39.9 N
    // A connection that breaks off gives this code, while a source that cannot be opened gives
    // kLocationErrorUnavailable.
    EXPECT_EQ(r.Of('e'), std::vector<double>{kLocationErrorUnknown});
    for (const Event& e : r.events) EXPECT_TRUE(e.mainThread);
}

TEST_F(LocationServiceTest, ALostDaemonIsReachedAgainAtTheNextStart) {
    GpsdServer server;
    const std::string source = "gpsd:127.0.0.1:" + std::to_string(server.port());
    LocationService keeps(source), restarts(source);
    Recorder rk, rr;
    keeps.SetDelegate(&rk);
    restarts.SetDelegate(&rr);
    keeps.StartUpdatingLocation();
    restarts.StartUpdatingLocation();
    ASSERT_TRUE(server.WaitWatching(5000));
    server.CloseClient();
    // Both services must have seen the loss first, or the restart could join a feed that still
    // looks connected.
    ASSERT_TRUE(MainQueue::RunUntil([&] { return !rk.Of('e').empty() && !rr.Of('e').empty(); }, 5000));
    // One service restarts while the other still holds the feed.
    restarts.StopUpdatingLocation();
    // keeps never stopped, so the feed was never without a started service, yet this start must
    // connect again. The new connection serves both: keeps gets the fix without restarting.
    restarts.StartUpdatingLocation();
    ASSERT_TRUE(server.WaitWatching(5000));
    server.Send(GpsdServer::Tpv(3, 39.9, 116.3));
    EXPECT_TRUE(MainQueue::RunUntil([&] { return !rk.Of('f').empty() && !rr.Of('f').empty(); }, 5000));
    keeps.StopUpdatingLocation();
    restarts.StopUpdatingLocation();
}

TEST_F(LocationServiceTest, EveryErrorCodeHasItsText) {
    // code, text
    const std::pair<int, const char*> cases[] = {{kLocationErrorUnknown, "no location for now"},
                                                 {kLocationErrorDenied, "location access denied"},
                                                 {kLocationErrorUnavailable, "location source unavailable"},
                                                 {3, "unknown code"},
                                                 {-1, "unknown code"}};
    // 3 and -1 lie just outside the valid codes 0 to 2.
    for (const auto& [code, text] : cases) EXPECT_STREQ(LocationErrorText(code), text) << code;
}

TEST_F(LocationServiceTest, AccessWordsRoundTrip) {
    for (LocationAccess a :
         {LocationAccess::kAuthorised, LocationAccess::kDenied, LocationAccess::kRestricted, LocationAccess::kOff}) {
        LocationAccess back;
        // The two functions must agree on each word, so a change to one needs the same change in
        // the other.
        ASSERT_TRUE(ParseLocationAccess(LocationAccessText(a), &back));
        EXPECT_EQ(back, a);
    }
    LocationAccess x;
    EXPECT_FALSE(ParseLocationAccess("yes", &x));
}

}  // namespace
