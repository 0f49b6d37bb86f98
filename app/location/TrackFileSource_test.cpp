/*
 * Replays a short track written to a temporary directory, unpaced, and checks the fixes and the
 * closing failure, then does the same for a path with no file. Recorder gathers the callbacks
 * under its mutex, since they arrive on the source's thread, and wakes the test at a failure,
 * which marks the end of a replay.
 */
#include "app/location/TrackFileSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "testsupport/TempDir.h"

namespace {

using namespace tamor_platform;

struct Recorder : LocationDelegate {
    void OnLocation(const LocationFix& f) override {
        std::lock_guard<std::mutex> l(m);
        fixes.push_back(f);
    }
    void OnLocationFailure(const LocationFailure& f) override {
        std::lock_guard<std::mutex> l(m);
        failures.push_back(f);
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<LocationFix> fixes;
    std::vector<LocationFailure> failures;
};

TEST(TrackFileSource, ReplaysTheTrackAsWgs84Fixes) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("T.txt"),
                              "2,116.397128,39.916527,10.5,90,5,2014:3:5:8:9:10,8,123456,0\r\n"
                              "3,7,2014:3:5:8:9:10,5000\r\n"
                              "2,116.397228,39.916527,10.5,90,5,2014:3:5:8:9:11,8,124456,0\r\n");
    Recorder r;
    TrackFileSource src(dir.file("T.txt"), false);
    ASSERT_TRUE(src.Start(&r));
    {
        std::unique_lock<std::mutex> l(r.m);
        ASSERT_TRUE(r.cv.wait_for(l, std::chrono::seconds(60), [&] { return !r.failures.empty(); }));
    }
    // Stop joins the worker, so no callback can run after it and the vectors are read below
    // without the mutex.
    src.Stop();
    ASSERT_EQ(r.fixes.size(), 2u);
    EXPECT_NEAR(r.fixes[0].longitude, 116.397128, 2e-6);
    EXPECT_NEAR(r.fixes[0].latitude, 39.916527, 2e-6);
    EXPECT_NEAR(r.fixes[1].longitude, 116.397228, 2e-6);
    EXPECT_DOUBLE_EQ(r.fixes[0].speed, 10.5);
    EXPECT_DOUBLE_EQ(r.fixes[0].horizontalAccuracy, 5.0);
    // The records are stamped 8:9:10 and 8:9:11; comparing their difference keeps the check
    // independent of the machine's time zone.
    EXPECT_EQ(r.fixes[1].utcMs - r.fixes[0].utcMs, 1000);
    EXPECT_EQ(r.failures[0].kind, LocationFailureKind::kEnded);

    Recorder none;
    TrackFileSource missing(dir.file("none.txt"), false);
    ASSERT_TRUE(missing.Start(&none));
    // Run tries to open the file before it looks at m_stop, so even an immediate Stop leaves the
    // one kOpen failure.
    missing.Stop();
    ASSERT_EQ(none.failures.size(), 1u);
    EXPECT_EQ(none.failures[0].kind, LocationFailureKind::kOpen);
}

}  // namespace
