// The nearest-road query runs on its caller's thread while the engine thread
// keeps using the same route database: loading units, reading node maps and
// looking names up through the name block cache. Meant for `make test-tsan`,
// which runs the whole suite under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "testsupport/route/RouteDataFixture.h"

namespace {

using namespace navi;
using tamor_test::RegionBuilder;
using tamor_test::RoadClass;
using tamor_test::RouteDataDir;

TEST(RouteDatabaseThreads, NearestRoadNameBesideTheEngineThread) {
    // Four districts, so that the three-entry name block cache keeps
    // replacing blocks, and 64 small regions each, so that the engine's unit
    // cache keeps reading from the files.
    const int kDistricts = 4;
    const std::vector<std::string> names = {"一号路", "二号路", "三号路", "四号路"};
    RegionBuilder b({1, 2, 3, 4}, 8, 8, 1);
    std::vector<uint32_t> nameIndex;
    for (int d = 0; d < kDistricts; ++d) {
        const int32_t x0 = d * 3200;
        int prev = b.Node(x0 + 100, 1000);
        for (int k = 1; k < 8; ++k) {
            int next = b.Node(x0 + 100 + 400 * k, 1000);
            b.Link(prev, next, RoadClass::CityMain, false, names[static_cast<std::size_t>(d)]);
            prev = next;
        }
        nameIndex.push_back(static_cast<uint32_t>(b.Name(names[static_cast<std::size_t>(d)])));
    }
    RouteDataDir dir;
    ASSERT_TRUE(dir.Write(b.Model()));
    CRPDBControl db;
    ASSERT_EQ(dir.Open(db), RPDB_OK);

    const int kRounds = 60;
    std::atomic<int> callerWrong{0}, callerDone{0};
    std::thread caller([&] {
        for (int round = 0; round < kRounds; ++round)
            for (int d = 0; d < kDistricts; ++d) {
                tamor_datagen::Pt p = b.At(d * 3200 + 300 + 400 * (round % 7), 1050);
                unsigned short buf[16];
                uint32_t len = 16;
                int rc = db.GetNearestRoadName(p.x / 100000.0, p.y / 100000.0, buf, &len);
                if (rc != RPDB_OK || tamor_test::Utf8(buf, len) != names[static_cast<std::size_t>(d)]) ++callerWrong;
            }
        callerDone = 1;
    });

    // The engine thread's share, until the caller is through (and at least
    // a few full rounds).
    int engineWrong = 0;
    for (int round = 0; round < 4 || !callerDone; ++round) {
        for (uint32_t d = 1; d <= static_cast<uint32_t>(kDistricts); ++d) {
            unsigned short buf[16];
            uint32_t len = 16;
            if (db.GetName(d, nameIndex[(d + static_cast<uint32_t>(round)) % kDistricts], buf, &len) != RPDB_OK)
                ++engineWrong;
            for (uint32_t r = 0; r < db.GetRegionCount(d, 0); r += 3)
                if (!db.GetCalcUnit(d, 0, r) || !db.GetRegionUnit(d, 0, r)) ++engineWrong;
            uint32_t entry = 0;
            if (db.GetNodeMapEntry(d, 1, 1 + static_cast<uint32_t>(round) % 8, &entry) != RPDB_OK) ++engineWrong;
        }
    }
    caller.join();
    EXPECT_EQ(callerWrong.load(), 0);
    EXPECT_EQ(engineWrong, 0);
}

}  // namespace
