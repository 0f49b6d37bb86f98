// Every search ends: on small closed road networks, where one preference
// finds its meetings while another runs out of roads, and on damaged route
// data, where whole units are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"
#include "testsupport/TempDir.h"
#include "testsupport/route/RouteDataFixture.h"
#include "testsupport/route/RoutePicture.h"
#include "tools/datagen/RegionModel.h"

namespace {

using namespace navi;
using tamor_datagen::Pt;

constexpr uint32_t kEndsAllModes = 1 | 2 | 4 | 8 | 16;

struct Plan {
    int result = 0;
    std::vector<std::unique_ptr<CRPMidRoute>> routes;
};

Plan Search(CRPRouteCalculate& calc, uint32_t modes, Pt a, Pt b) {
    _RP_CalcRequest_t req = tamor_test::TripRequest(a, b, modes);
    uint32_t table[kRPMaxModes];
    const int n = CRPRouteCalculate::ModeTable(modes, table);
    Plan p;
    CRPMidRoute* ptrs[kRPMaxModes];
    for (int i = 0; i < n; ++i) {
        p.routes.emplace_back(new CRPMidRoute());
        ptrs[i] = p.routes.back().get();
    }
    p.result = calc.CalculateRoute(&req, ptrs, nullptr, nullptr);
    return p;
}

void ConfigureEnds(const tamor_test::RouteDataDir& data, CRPRouteCalculate* calc) {
    ASSERT_EQ(data.Configure(calc), 1);
}

// Small networks that lead nowhere else, on a grid of 400-unit steps (two
// characters or two lines a step); the trip runs from S to E.
struct Network {
    const char* name;
    const char* picture;
};

TEST(SearchEndsTest, ClosedNetworksEndInEveryModeSet) {
    const Network networks[] = {
        // name | picture
        {"line", R"(
S-B-C-D-E

* class=city-main
)"},
        {"ladder", R"(
C-D-E
| | |
S-A-B

* class=city-main
)"},
        {"loop with a tail", R"(
C-B-D-E
| |
S-A

* class=city-main
)"},
    };
    const uint32_t modeSets[] = {1 | 4, 1 | 2 | 4 | 8 | 16, 4 | 8, 1 | 8, 4};
    for (const Network& n : networks) {
        tamor_test::RegionBuilder b({1}, 8, 8, 8);
        tamor_test::RoutePicture pic;
        ASSERT_TRUE(pic.Draw(n.picture, &b, {200, 200, 400, 400})) << n.name << ": " << pic.Error();
        tamor_test::RouteDataDir data;
        ASSERT_TRUE(data.Write(b.Model()));
        CRPRouteCalculate calc;
        ConfigureEnds(data, &calc);
        for (uint32_t modes : modeSets) {
            Plan p = Search(calc, modes, b.PosOf(pic.Node('S')), b.PosOf(pic.Node('E')));
            EXPECT_EQ(p.result, 1) << n.name << ", modes " << modes;
            for (const auto& r : p.routes) EXPECT_EQ(r->sections.GetSize(), 1) << n.name << ", modes " << modes;
        }
    }
}

std::vector<unsigned char> ReadBytes(const std::string& path) { return tamor_test::ReadFileBytes(path); }

void WriteBytes(const std::string& path, const std::vector<unsigned char>& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

_NE_RouteNode_t RouteNode(Pt p) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof n);
    n.type = 1;
    n.wayPos.pos = _NE_Pos_t{(p.x + 0.5) / 1e5, (p.y + 0.5) / 1e5};
    return n;
}

// Damaged district files: a few changed bytes in the unit sections make
// whole units be refused, which cuts the network into closed pieces. The
// search (`routedata search`) and the offline route factory (`route`) both
// end, with a route or a failure code.
TEST(SearchEndsTest, DamagedDataEndsWithARouteOrAFailureCode) {
    tamor_test::RouteDataDir data;
    ASSERT_TRUE(data.WriteGenerated("tiny", 7));
    const tamor_datagen::RegionModel& model = data.Generated();
    std::vector<std::vector<unsigned char>> good;
    for (const auto& d : model.districts) good.push_back(ReadBytes(data.DistrictFile(d.number)));

    uint64_t s = 4242;
    auto rnd = [&] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    };
    int failed = 0, planned = 0;
    for (int round = 0; round < 24; ++round) {
        const std::size_t f = static_cast<std::size_t>(round) % good.size();
        std::vector<unsigned char> b = good[f];
        // Three bytes past the header block (the first 4 KiB).
        for (int k = 0; k < 3; ++k) b[4096 + rnd() % (b.size() - 4096)] ^= static_cast<unsigned char>(1 + rnd() % 255);
        WriteBytes(data.DistrictFile(model.districts[f].number), b);
        Pt from, to;
        {
            // A short trip inside the damaged district: damage there cuts
            // off pieces of the network around it.
            const tamor_datagen::ModelDistrict& d = model.districts[f];
            for (;;) {
                const auto& a = model.nodes[rnd() % model.nodes.size()];
                const auto& c = model.nodes[rnd() % model.nodes.size()];
                if (a.district != d.number || c.district != d.number || a.roundabout >= 0 || c.roundabout >= 0)
                    continue;
                const int64_t dx = a.pos.x - c.pos.x, dy = a.pos.y - c.pos.y;
                if (dx * dx + dy * dy < 800 * 800 || dx * dx + dy * dy > 2400 * 2400) continue;
                from = a.pos;
                to = c.pos;
                break;
            }
        }

        for (uint32_t modes : {1u | 4u, kEndsAllModes}) {
            CRPRouteCalculate calc;
            ConfigureEnds(data, &calc);
            Plan p = Search(calc, modes, from, to);
            EXPECT_NE(p.result, 0) << "round " << round;
            (p.result == 1 ? planned : failed) += 1;
        }

        CRPConfig config;
        std::vector<unsigned short> root = data.Root();
        std::memcpy(config.dataRoot, root.data(), root.size() * sizeof(unsigned short));
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        std::memcpy(config.fileNames, names.data(), sizeof config.fileNames);
        CRouteFactoryOffline factory;
        factory.Init(&config);
        ASSERT_EQ(factory.SetCalcMode(kEndsAllModes), 1);
        factory.SetStartPos(RouteNode(from));
        CRouteNodeArray dests;
        _NE_RouteNode_t end = RouteNode(to);
        dests.Add(end);
        factory.SetDests(dests);
        _RP_RouteResult_t results[5];
        uint32_t count = 5;
        _NE_CalcRouteTime_t time{};
        const int rc = factory.CalcRoute(round + 1, time, results, count, 0);
        EXPECT_TRUE(rc == 1 || rc == 2 || rc == 3) << "round " << round << ": " << rc;
        WriteBytes(data.DistrictFile(model.districts[f].number), good[f]);
    }
    EXPECT_GT(failed, 0) << "some damage is found";
    EXPECT_GT(planned, 0) << "some damage lies off the trip's way";
}

}  // namespace
