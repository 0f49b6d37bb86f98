/*
 * Drives the navigation and map location managers on a manual clock and compares the reports with
 * the second at which each arrived. The fixture installs a page as delegate, taps the guidance
 * feed for accuracy records and names a missing track as source, so that starts of the service
 * leave a visible failure. Fixes and most errors are pushed straight into the managers' callbacks,
 * while Pass() runs the main loop to move time, fire the one-second check and deliver queued
 * failures. Both singletons are released after each case, so the next one begins with new
 * managers.
 */
#include "app/location/QNaviLocationManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/common/QNaviNotifications.h"
#include "app/location/QMapLocationManager.h"
#include "app/location/QNaviGuidanceFeed.h"
#include "logic/src/AppMan.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/ScopedEnv.h"

namespace {

using tamor_platform::LocationError;
using tamor_platform::LocationFix;
using tamor_platform::LocationService;
using tamor_platform::ProcessClock;
using tamor_platform::RunLoop;
using tamor_test::ScopedEnv;

// Page subtracts this, so expected lists count from zero: a report at 1,062,000 ms reads as second
// 62.
constexpr uint64_t kStart = 1000000;

// The two accuracies differ, 12 vertical and 8 horizontal by default, so a swap of the fields on
// the way to the guidance would show.
LocationFix At(double lon, double lat, double accuracy = 8) {
    LocationFix f;
    f.longitude = lon;
    f.latitude = lat;
    f.horizontalAccuracy = accuracy;
    f.verticalAccuracy = 12;
    f.speed = 10;
    f.course = 45;
    return f;
}

const LocationError kDenied{tamor_platform::kLocationErrorDomain, tamor_platform::kLocationErrorDenied, "denied"};
const LocationError kUnknown{tamor_platform::kLocationErrorDomain, tamor_platform::kLocationErrorUnknown, "lost"};
// Carries the same code as a denial, so nothing but the check of the domain can keep it from being
// taken for one.
const LocationError kForeign{"elsewhere", tamor_platform::kLocationErrorDenied, "denied"};

// (seconds since the start, type) of each report.
using Reports = std::vector<std::pair<uint64_t, int>>;

class Page : public QNaviLocationManagerDelegate {
public:
    void updateLocationInfo(const QNaviGPSInfo& info, int type) override {
        // Whole seconds: the division drops the rest, so 999 ms after the start still counts as
        // second 0.
        reports.push_back({(ProcessClock::NowMs() - kStart) / 1000, type});
        last = info;
    }
    Reports reports;
    QNaviGPSInfo last{};
};

struct Precision {
    std::vector<navi::_NE_GPS_Precision_t> calls;
};

class LocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QNaviGuidanceFeed::SetTap([this](const QNaviGuidanceCall& call) {
            if (call.kind == QNaviGuidanceCall::kPrecision) precision.calls.push_back(call.precision);
        });
        navi = QNaviLocationManager::getInstance();
        navi->setDelegate(&page);
    }
    void TearDown() override {
        // The tap captures this fixture and would outlive it in the feed's global, so it has to be
        // removed here.
        QNaviGuidanceFeed::SetTap(nullptr);
        QNaviLocationManager::releaseInstance();
        QMapLocationManager::releaseInstance();
        LocationService::ResetFeeds();
        // Gives work still queued on the main loop a turn while the page and the clock exist.
        RunLoop::Main().RunFor(1);
    }
    // Lets seconds pass on the manual clock, the one-second check running.
    void Pass(uint64_t seconds) { RunLoop::Main().RunFor(seconds * 1000); }
    void Give(const LocationFix& f) { navi->locationManagerDidUpdateToLocation(&f); }

    // Members are built in this order and before SetUp(), so the clock and both settings are in
    // place when the manager is made.
    tamor_platform::ManualClockScope clock{kStart};
    // Every start of the service fails on the missing file: each start and
    // restart shows as a report 100.
    ScopedEnv source{"TAMOR_LOCATION_SOURCE", "nmea:/nonexistent/track.nmea"};
    // Unset, whatever the surrounding environment holds; the status case below expects 0 for it.
    ScopedEnv auth{"TAMOR_LOCATION_AUTH", nullptr};
    Page page;
    Precision precision;
    QNaviLocationManager* navi = nullptr;
};

TEST_F(LocationManagerTest, WithoutAFixTheServiceRestartsEveryMinuteAndTheLossIsReportedOnce) {
    navi->startUpdate();
    // Covers three multiples of 60: each brings a restart, but the loss is reported at the first
    // alone because no good fix re-arms it.
    Pass(190);
    // The restart's failure arrives on the main queue after the check's report.
    EXPECT_EQ(page.reports, (Reports{{0, 100}, {60, 1}, {60, 100}, {120, 100}, {180, 100}}));
    // A loss without any fix reports an empty record.
    EXPECT_EQ(page.last.valid, 0);
}

TEST_F(LocationManagerTest, FixesThenALossOneMinuteAfterTheLastGoodFix) {
    // With this source a start or restart leaves no report 100, so the list holds fixes and losses
    // alone.
    ScopedEnv none("TAMOR_LOCATION_SOURCE", "none");
    // SetUp() made its manager under the missing track, so a new one is made under the new setting
    // and needs the delegate again.
    QNaviLocationManager::releaseInstance();
    navi = QNaviLocationManager::getInstance();
    navi->setDelegate(&page);
    navi->startUpdate();
    for (int i = 0; i < 3; ++i) {
        Give(At(116.4, 39.9 + i * 0.001));
        Pass(1);
    }
    Pass(100);
    // 2, 0, 0, then 1 at 60 s after the fix of second 2.
    EXPECT_EQ(page.reports, (Reports{{0, 2}, {1, 0}, {2, 0}, {62, 1}}));
    EXPECT_EQ(page.last.valid, 1);
    EXPECT_DOUBLE_EQ(page.last.latitude, 39.902);
    // Each good fix gave its accuracy to the guidance: {vertical, horizontal}.
    ASSERT_EQ(precision.calls.size(), 3u);
    EXPECT_EQ(precision.calls[0].dVerticalAccuracy, 12);
    EXPECT_EQ(precision.calls[0].dHorizontalAccuracy, 8);
    // The next good fix may be reported lost again.
    Give(At(116.4, 39.9));
    // The clock stands at 3 + 100 = 103 seconds, so this fix is lost at 163, within the 61 seconds
    // that follow.
    Pass(61);
    EXPECT_EQ(page.reports.back(), (std::pair<uint64_t, int>{163, 1}));
}

TEST_F(LocationManagerTest, FixesNearZeroZeroAreIgnoredByBothManagers) {
    QMapLocationManager* map = QMapLocationManager::getInstance();
    int posts = 0;
    tamor_platform::NotificationCenter::Default().AddObserver(this, kQNotificationLocationSuccess, nullptr,
                                                              [&](const tamor_platform::Notification&) { ++posts; });
    // The manager cuts degrees to whole numbers towards zero, so -0.99 and 0.99 both become 0 and
    // the sum of the absolute values is 0.
    for (const LocationFix& f : {At(0.5, 0.5), At(-0.99, 0.99), At(0.5, -0.5)}) {
        Give(f);
        map->locationManagerDidUpdateToLocation(&f);
    }
    navi->locationManagerDidUpdateToLocation(nullptr);
    map->locationManagerDidUpdateToLocation(nullptr);
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
    EXPECT_TRUE(page.reports.empty());
    EXPECT_TRUE(precision.calls.empty());
    EXPECT_FALSE(navi->getLastLocation());
    // The map manager falls back to the navigation manager's location, so this needs both to have
    // dropped the fixes.
    EXPECT_FALSE(map->lastLocation());
    EXPECT_FALSE(map->trusted());
    EXPECT_EQ(posts, 0);
    // One degree off the equator counts.
    Give(At(0.5, 1.0));
    // Latitude 1.0 gives 1 + 0 = 1, which passes. It is type 2 because the ignored fixes did not
    // use up the first-fix state.
    EXPECT_EQ(page.reports, (Reports{{0, 2}}));
}

TEST_F(LocationManagerTest, DenialPausesTheChecksUntilALocationArrives) {
    navi->startUpdate();
    Pass(1);
    Give(At(116.4, 39.9));
    Pass(1);
    navi->locationManagerDidFailWithError(kDenied);
    // Were the checks still running, the fix of second 1 would be reported lost at 61, and
    // restarts would add further reports 100.
    Pass(300);  // no restart, no loss
    Give(At(116.4, 39.91));
    Pass(1);
    // The fix at 302 is a first fix again although one came before, since the denial resets that
    // state.
    EXPECT_EQ(page.reports, (Reports{{0, 100}, {1, 2}, {2, 4}, {302, 2}}));
    // The denial carried the last location.
    navi->locationManagerDidFailWithError(kUnknown);
    navi->locationManagerDidFailWithError(kForeign);  // another domain: nothing
    EXPECT_EQ(page.reports.back(), (std::pair<uint64_t, int>{303, 100}));
    EXPECT_EQ(page.reports.size(), 5u);
}

TEST_F(LocationManagerTest, DenialByTheServiceWhileRunning) {
    navi->startUpdate();
    // The start's failure is still queued at this point, so it and the denial both arrive in
    // second 0. The 120 seconds then show that no restart follows a denial.
    LocationService::OverrideAccess(tamor_platform::LocationAccess::kDenied);
    Pass(120);
    LocationService::OverrideAccess(std::nullopt);
    EXPECT_EQ(page.reports, (Reports{{0, 100}, {0, 4}}));
    EXPECT_EQ(QNaviLocationManager::getLocationServicesStatus(), 0);
}

TEST_F(LocationManagerTest, ALongLossIsReportedThenTheNextFixIsAFirstFix) {
    ScopedEnv none("TAMOR_LOCATION_SOURCE", "none");
    QNaviLocationManager::releaseInstance();
    navi = QNaviLocationManager::getInstance();
    navi->setDelegate(&page);
    navi->startUpdate();
    Give(At(116.4, 39.9));
    // Spans 1,200 multiples of 60: the first reports the loss, the last is the long loss, and the
    // 1,198 between are silent.
    Pass(72000);
    Give(At(116.4, 39.9));
    Pass(1);
    Give(At(116.4, 39.9));
    // Second 72,000 appears twice: the long loss from the check, then the fix given in that same
    // second, reported as a first fix. A second later the type is back to 0.
    EXPECT_EQ(page.reports, (Reports{{0, 2}, {60, 1}, {72000, 3}, {72000, 2}, {72001, 0}}));
}

TEST_F(LocationManagerTest, AFixWorseThanTenKilometresIsASignOfLifeOnly) {
    navi->startUpdate();
    // Reported directly, while the failure of the start waits for the loop to run; hence 2 stands
    // before 100 in second 0.
    Give(At(116.4, 39.9));
    for (int i = 0; i < 130; ++i) {
        Pass(1);
        Give(At(116.4, 39.9, 10001));
    }
    // No restart (no 100 after the start's), the loss still reported: no
    // good fix came.
    EXPECT_EQ(page.reports, (Reports{{0, 2}, {0, 100}, {60, 1}}));
    EXPECT_EQ(precision.calls.size(), 1u);
    // The coarse fixes did not replace the last good location.
    EXPECT_DOUBLE_EQ(navi->getLastLocation()->horizontalAccuracy, 8);
    // Exactly 10,000 m still counts.
    Give(At(116.4, 39.9, 10000));
    // Type 0 and not 2: a plain loss, unlike a long one or a denial, does not bring back the
    // first-fix state.
    EXPECT_EQ(page.reports.back().second, 0);
}

TEST_F(LocationManagerTest, TheLastLocationRecord) {
    QNaviGPSInfo info;
    // Junk in every byte beforehand lets the comparison prove that a refused call clears the whole
    // record, not just the valid field.
    std::memset(&info, 0x5a, sizeof info);
    EXPECT_FALSE(navi->getLastLocationInfo(&info));
    const QNaviGPSInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);

    // 0.1 has no exact binary form, so the rounding to single precision becomes visible; a value
    // such as 8 would pass unchanged.
    LocationFix f = At(116.4, 39.9, 0.1);
    f.altitude = 52.5;
    f.hasAltitude = true;
    Give(f);
    ASSERT_TRUE(navi->getLastLocationInfo(&info));
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.longitude, 116.4);
    EXPECT_EQ(info.latitude, 39.9);
    EXPECT_EQ(info.course, 45);
    EXPECT_EQ(info.speed, 10);
    EXPECT_EQ(info.altitude, 52.5);
    EXPECT_EQ(info.horizontalAccuracy, static_cast<double>(0.1f));  // single precision
    EXPECT_EQ(info.reserved0, 0);
    EXPECT_EQ(info.reserved1, 0);
    EXPECT_EQ(info.flag, 1);
    // Stopping forgets it.
    navi->stopUpdate();
    EXPECT_FALSE(navi->getLastLocationInfo(&info));
}

TEST_F(LocationManagerTest, MapManagerNotificationsAndTrust) {
    QMapLocationManager* map = QMapLocationManager::getInstance();
    std::vector<std::pair<std::string, bool>> posts;  // name, with a location
    for (const char* name : {kQNotificationLocationSuccess, kQNotificationLocationUseClose, kQNotificationLocationFail})
        tamor_platform::NotificationCenter::Default().AddObserver(
            this, name, nullptr, [&](const tamor_platform::Notification& n) {
                posts.push_back({n.name, n.object != nullptr});
                if (n.object) {
                    // The cast relies on the map manager posting a LocationFix as the object; a
                    // notification without a location has null there.
                    EXPECT_EQ(static_cast<const LocationFix*>(n.object)->latitude, 39.9);
                }
            });
    map->locationManagerDidFailWithError(kUnknown);
    const LocationFix f = At(116.4, 39.9, 20000);  // no accuracy limit here
    map->locationManagerDidUpdateToLocation(&f);
    EXPECT_TRUE(map->trusted());
    map->locationManagerDidFailWithError(kDenied);
    EXPECT_FALSE(map->trusted());
    map->locationManagerDidFailWithError(kForeign);
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
    using P = std::pair<std::string, bool>;
    // The failure came before there was a location and carries none; the denial still carries the
    // one received, though trust is gone; the foreign error posted nothing.
    EXPECT_EQ(posts,
              (std::vector<P>{P{"q_notification_location_fail", false}, P{"q_notification_location_success", true},
                              P{"q_notification_location_use_close", true}}));
    EXPECT_EQ(map->lastLocation()->horizontalAccuracy, 20000);
}

TEST_F(LocationManagerTest, TheMapsLastLocationFallsBackToTheNavigationManagers) {
    QMapLocationManager* map = QMapLocationManager::getInstance();
    EXPECT_FALSE(map->lastLocation());
    _tamor_vi::CVBundle layer;
    EXPECT_EQ(CAppMan::GetLocationLayerData(&layer), 0);
    Give(At(116.4, 39.9));
    ASSERT_TRUE(map->lastLocation());
    EXPECT_EQ(map->lastLocation()->latitude, 39.9);
    // The location layer reads it through the provider the map manager installed.
    CAppMan::SetLocationRefresh();
    EXPECT_EQ(CAppMan::GetLocationLayerData(&layer), 1);
    // Its own comes first.
    const LocationFix own = At(116.5, 40.0);
    map->locationManagerDidUpdateToLocation(&own);
    EXPECT_EQ(map->lastLocation()->latitude, 40.0);
    // Stopping drops the map manager's own location, 40.0, so the navigation manager's 39.9 shows
    // through again.
    map->stopUpdate();
    EXPECT_EQ(map->lastLocation()->latitude, 39.9);
}

TEST_F(LocationManagerTest, ServicesStatusAndAccuracies) {
    // setting, status
    const std::pair<const char*, int> cases[] = {
        {nullptr, 0}, {"authorised", 0}, {"denied", 2}, {"restricted", 2}, {"off", 1}};
    for (const auto& [word, status] : cases) {
        ScopedEnv set("TAMOR_LOCATION_AUTH", word);
        EXPECT_EQ(QNaviLocationManager::getLocationServicesStatus(), status) << (word ? word : "(unset)");
        EXPECT_EQ(QMapLocationManager::getLocationServicesStatus(), status);
    }
    // Follows from the constructor's choice when QNaviTool::systemVersionAbove(4.0f) holds.
    EXPECT_EQ(navi->service().DesiredAccuracy(), tamor_platform::kLocationAccuracyBestForNavigation);
    EXPECT_EQ(QMapLocationManager::getInstance()->service().DesiredAccuracy(),
              tamor_platform::kLocationAccuracyNearestTenMeters);
}

}  // namespace
