// The two-ended search and path assembly on generated route data.
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "testsupport/TempDir.h"
#include "testsupport/route/RouteDataFixture.h"
#include "testsupport/route/RoutePicture.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"

namespace {

using namespace navi;

// Origin and destination well inside the tiny region (degrees).
constexpr double kFromX = 114.99, kFromY = 39.0;
constexpr double kToX = 115.09, kToY = 39.03;

class RouteSearchTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new tamor_test::TempDir();
        tamor_datagen::RegionModel model;
        ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 1, &model));
        std::string err;
        ASSERT_TRUE(tamor_datagen::WriteRouteData(model, dir_->path(), tamor_datagen::RouteDataOptions(), nullptr, &err))
            << err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override { ASSERT_EQ(Configure(&calc_), 1); }

    // Points a calculator at the fixture's route data.
    static int Configure(CRPRouteCalculate* calc) {
        std::vector<unsigned short> root = RPUtf8ToUtf16(dir_->path());
        root.push_back(0);
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        std::vector<unsigned char> config(kRPConfigSize);
        CRPRouteCalculate::PackConfig(0, root.data(), names.data(), config.data());
        return calc->SetConfig(config.data());
    }

    static _RP_CalcRequest_t Request(uint32_t modes, std::vector<std::pair<double, double>> dests) {
        _RP_CalcRequest_t r;
        std::memset(&r, 0, sizeof(r));
        r.startX = kFromX;
        r.startY = kFromY;
        r.modeBits = modes;
        r.destCount = static_cast<int32_t>(dests.size());
        for (std::size_t i = 0; i < dests.size(); ++i) {
            r.dests[i].x = dests[i].first;
            r.dests[i].y = dests[i].second;
        }
        return r;
    }

    int Run(const _RP_CalcRequest_t& r, uint32_t* stats = nullptr) {
        routes_.clear();
        ptrs_.clear();
        uint32_t t[kRPMaxModes];
        int n = CRPRouteCalculate::ModeTable(r.modeBits, t);
        for (int i = 0; i < n; ++i) routes_.emplace_back(new CRPMidRoute());
        for (auto& p : routes_) ptrs_.push_back(p.get());
        return calc_.CalculateRoute(&r, ptrs_.data(), nullptr, stats);
    }

    // One preference to the fixture's destination, on a fresh calculator
    // of its own.
    static void PlanAlone(uint32_t mode, uint32_t* stats) {
        CRPRouteCalculate other;
        ASSERT_EQ(Configure(&other), 1);
        CRPMidRoute route;
        CRPMidRoute* ptr = &route;
        _RP_CalcRequest_t r = Request(mode, {{kToX, kToY}});
        ASSERT_EQ(other.CalculateRoute(&r, &ptr, nullptr, stats), 1);
    }

    std::vector<const CRPMidLink*> Links(int mode, int section) {
        std::vector<const CRPMidLink*> out;
        CRPMidSection* s = *routes_[static_cast<std::size_t>(mode)]->sections[static_cast<unsigned>(section)];
        for (int k = 0; k < s->links.GetSize(); ++k) out.push_back(*s->links[static_cast<unsigned>(k)]);
        return out;
    }

    static tamor_test::TempDir* dir_;
    CRPRouteCalculate calc_;
    std::vector<std::unique_ptr<CRPMidRoute>> routes_;
    std::vector<CRPMidRoute*> ptrs_;
};

tamor_test::TempDir* RouteSearchTest::dir_ = nullptr;

TEST_F(RouteSearchTest, PlansEveryModeInTableOrder) {
    uint32_t stats[kRPStatCount] = {};
    ASSERT_EQ(Run(Request(2 | 4 | 8, {{kToX, kToY}}), stats), 1);
    ASSERT_EQ(routes_.size(), 3u);
    const uint32_t order[] = {4, 2, 8};
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(static_cast<uint32_t>(routes_[static_cast<std::size_t>(m)]->mode), order[m]);
        ASSERT_EQ(routes_[static_cast<std::size_t>(m)]->sections.GetSize(), 1);
        std::vector<const CRPMidLink*> links = Links(m, 0);
        ASSERT_GE(links.size(), 2u);
        int run = 0;
        for (std::size_t k = 0; k < links.size(); ++k) {
            EXPECT_EQ(links[k]->linkIndex, static_cast<int>(k));
            EXPECT_EQ(links[k]->runningDist, run);
            EXPECT_EQ(links[k]->isLast, k + 1 == links.size() ? 1 : 0);
            EXPECT_GE(links[k]->shape.GetSize(), 2) << "link " << k;
            EXPECT_GT(links[k]->travelTime, 0.0);
            run += links[k]->length;
        }
        EXPECT_EQ(links.front()->startShapeIdx >= 0, true);
        EXPECT_EQ(links.back()->endShapeIdx >= 0, true);
        // The straight line is about 9 km: the route is longer, but not absurdly.
        EXPECT_GT(run, 8000);
        EXPECT_LT(run, 30000);
    }
    EXPECT_GT(stats[kRPStatCount - 1], 0u) << "searched vertices are reported";
    EXPECT_GT(stats[0], 0u) << "calc units were loaded";
    // The three searches run on route databases of their own: the ten load
    // counters and the searched vertices are what each counts planned
    // alone, summed.
    uint32_t sum[kRPStatCount] = {};
    for (uint32_t mode : order) {
        uint32_t one[kRPStatCount] = {};
        PlanAlone(mode, one);
        for (int i = 0; i < kRPStatCount; ++i) sum[i] += one[i];
    }
    for (int i = 0; i < kRPStatCount; ++i) EXPECT_EQ(stats[i], sum[i]) << "counter " << i;
    EXPECT_GT(stats[8], 0u) << "region units were loaded";
    EXPECT_GT(stats[9], 0u) << "their bytes are reported";
    // The shortest preference searches until no shorter way can meet (its
    // table keeps the cheapest); the cheapest by distance stops at 3.
    EXPECT_GT(calc_.GetMeetingCount(0), 0);
    EXPECT_LE(calc_.GetMeetingCount(0), kRPMaxMeetings);
    EXPECT_GT(calc_.GetMeetingCount(2), 0);
    EXPECT_LE(calc_.GetMeetingCount(2), 3) << "mode 8 stops at 3 meetings";
}

// Preferences with the same rules (1, 2 and 16) search once: the others
// get the same route, and the searched vertices count every preference's
// search as if each had been made.
TEST_F(RouteSearchTest, PreferencesWithTheSameRulesGetTheSameRoute) {
    uint32_t three[kRPStatCount] = {};
    ASSERT_EQ(Run(Request(1 | 2 | 16, {{kToX, kToY}}), three), 1);
    ASSERT_EQ(routes_.size(), 3u);
    const std::vector<const CRPMidLink*> fast = Links(0, 0);
    ASSERT_GE(fast.size(), 2u);
    for (int m : {1, 2}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(routes_[static_cast<std::size_t>(m)]->mode, m == 1 ? 2 : 16);
        const std::vector<const CRPMidLink*> same = Links(m, 0);
        ASSERT_EQ(same.size(), fast.size());
        for (std::size_t k = 0; k < fast.size(); ++k) {
            EXPECT_EQ(std::memcmp(same[k]->linkId, fast[k]->linkId, sizeof fast[k]->linkId), 0) << k;
            EXPECT_EQ(same[k]->length, fast[k]->length) << k;
            EXPECT_EQ(same[k]->shape.GetSize(), fast[k]->shape.GetSize()) << k;
        }
        EXPECT_EQ(calc_.GetMeetingCount(m), calc_.GetMeetingCount(0));
    }

    uint32_t fastAlone[kRPStatCount] = {};
    PlanAlone(1, fastAlone);
    EXPECT_EQ(three[kRPStatCount - 1], 3 * fastAlone[kRPStatCount - 1]);
}

TEST_F(RouteSearchTest, AFullSearchStructureEndsTheSectionWithFour) {
    // A 9 km trip reaches thousands of vertices; each structure in turn is
    // made too small for it, the others keep their sizes.
    struct Row {
        const char* what;
        CRPRouteCalculate::SearchCapacity cap;
    };
    std::vector<Row> rows(3);
    rows[0].what = "heap of 2 x 16";
    rows[0].cap.heapBlockSize = 16;
    rows[0].cap.heapBlockCount = 2;
    rows[1].what = "vertex map of 4 x 16";
    rows[1].cap.mapBlockSize = 16;
    rows[1].cap.mapBlockCount = 4;
    rows[2].what = "closed list of 2 x 16";
    rows[2].cap.closedBlockSize = 16;
    rows[2].cap.closedBlockCount = 2;
    for (const Row& row : rows) {
        calc_.SetSearchCapacity(row.cap);
        EXPECT_EQ(Run(Request(1 | 4, {{kToX, kToY}})), 4) << row.what;
    }
    calc_.SetSearchCapacity(CRPRouteCalculate::SearchCapacity());
    EXPECT_EQ(Run(Request(1 | 4, {{kToX, kToY}})), 1) << "the default sizes hold the trip";
}

// A search that fills its structures fails the calculation even when it
// is not the first one (it runs on a worker with the planner's sizes), and
// the routes of the others are of no use then.
TEST_F(RouteSearchTest, ALaterSearchThatRunsOutFailsTheCalculation) {
    // A vertex map that holds the search of the first preference of the
    // table but not that of a later one of other rules.
    const std::pair<uint32_t, uint32_t> pairs[] = {{1, 4}, {1, 8}, {4, 2}, {4, 8}, {2, 8}, {8, 16}};
    CRPRouteCalculate::SearchCapacity cap;
    cap.mapBlockSize = 16;
    uint32_t first = 0, later = 0;
    for (int blocks = 1; blocks <= 256 && !later; ++blocks) {
        cap.mapBlockCount = blocks;
        calc_.SetSearchCapacity(cap);
        int result[32] = {};
        for (uint32_t m : {1u, 2u, 4u, 8u, 16u}) result[m] = Run(Request(m, {{kToX, kToY}}));
        for (const auto& p : pairs)
            if (!later && result[p.first] == 1 && result[p.second] == 4) std::tie(first, later) = p;
    }
    ASSERT_NE(later, 0u) << "the searches of different rules reach different numbers of vertices";
    EXPECT_EQ(Run(Request(first | later, {{kToX, kToY}})), 4) << first << " and " << later;
    EXPECT_EQ(Run(Request(first, {{kToX, kToY}})), 1) << "the same planner plans on";
    calc_.SetSearchCapacity(CRPRouteCalculate::SearchCapacity());
    EXPECT_EQ(Run(Request(first | later, {{kToX, kToY}})), 1);
}

TEST(JunctionLinkTest, InsideAJunctionByAttributesClassNeighboursAndLength) {
    using Info = CRPRouteCalculate::JunctionLinkInfo;
    // A 10 m class-2 link with bit 12, size class 1, after a link whose end
    // node offers three ways on.
    Info base;
    base.linkId[0] = 20;
    base.roadClass = 2;
    base.attr = 1u << 12;
    base.sizeClass = 1;
    base.length = 10;
    Info prev;
    prev.linkId[0] = 10;
    prev.leavingCount = 3;
    for (uint32_t i = 0; i < 3; ++i) prev.leaving[i][0] = 20 + i;
    Info next;
    next.linkId[0] = 30;
    struct Row {
        const char* what;
        std::function<void(Info&, Info&, Info&)> change;
        bool noPrev, noNext;
        bool inside;
    } rows[] = {
        // what                         change                                                      noPrev noNext inside
        {"the base case", [](Info&, Info&, Info&) {}, false, false, true},
        {"attribute bit 18", [](Info& i, Info&, Info&) { i.attr = 1u << 18; i.roadClass = 9; }, true, false, true},
        {"bit 4 without 5 and 23", [](Info& i, Info&, Info&) { i.attr = 1u << 4; i.roadClass = 9; }, true, false, true},
        {"bits 4 and 5, no bit 12", [](Info& i, Info&, Info&) { i.attr = (1u << 4) | (1u << 5); }, false, false, false},
        {"class above 3", [](Info& i, Info&, Info&) { i.roadClass = 4; }, false, false, false},
        {"no previous link", [](Info&, Info&, Info&) {}, true, false, false},
        {"one way on", [](Info&, Info& p, Info&) { p.leavingCount = 1; }, false, false, false},
        {"two ways on, one back", [](Info&, Info& p, Info&) { p.leavingCount = 2; p.leaving[1][0] = 10; }, false, false, false},
        {"two ways on", [](Info&, Info& p, Info&) { p.leavingCount = 2; }, false, false, true},
        {"previous bit 0", [](Info&, Info& p, Info&) { p.attr = 1u; }, false, false, false},
        {"previous bit 23", [](Info&, Info& p, Info&) { p.attr = 1u << 23; }, false, false, false},
        {"next bit 21", [](Info&, Info&, Info& n) { n.attr = 1u << 21; }, false, false, false},
        {"no next link", [](Info&, Info&, Info&) {}, false, true, true},
        {"no bit 12", [](Info& i, Info&, Info&) { i.attr = 0; }, false, false, false},
        {"size 0, 2 m", [](Info& i, Info&, Info&) { i.sizeClass = 0; i.length = 2; }, false, false, true},
        {"size 0, 3 m", [](Info& i, Info&, Info&) { i.sizeClass = 0; i.length = 3; }, false, false, false},
        {"size 1, 20 m", [](Info& i, Info&, Info&) { i.length = 20; }, false, false, false},
        {"size 2, 39 m", [](Info& i, Info&, Info&) { i.sizeClass = 2; i.length = 39; }, false, false, true},
        {"size 2, 40 m", [](Info& i, Info&, Info&) { i.sizeClass = 2; i.length = 40; }, false, false, false},
        {"size 3, 59 m", [](Info& i, Info&, Info&) { i.sizeClass = 3; i.length = 59; }, false, false, true},
        {"size 3, 60 m", [](Info& i, Info&, Info&) { i.sizeClass = 3; i.length = 60; }, false, false, false},
    };
    for (const Row& r : rows) {
        Info i = base, p = prev, n = next;
        r.change(i, p, n);
        EXPECT_EQ(CRPRouteCalculate::IsJunctionLink(&i, r.noPrev ? nullptr : &p, r.noNext ? nullptr : &n), r.inside)
            << r.what;
    }
    EXPECT_TRUE(CRPRouteCalculate::IsJunctionLink(nullptr, &prev, &next)) << "no link";
}

TEST_F(RouteSearchTest, NoDestinationStillFillsStatistics) {
    uint32_t stats[kRPStatCount];
    std::memset(stats, 0xAB, sizeof(stats));
    EXPECT_EQ(Run(Request(1, {}), stats), 2);
    for (uint32_t s : stats) EXPECT_EQ(s, 0u);
    EXPECT_EQ(Run(Request(32, {{kToX, kToY}})), 3) << "no offline mode to plan";
}

TEST_F(RouteSearchTest, MissingRouteDataCodes) {
    const std::pair<double, double> far = {100.0, 30.0}, in = {kToX, kToY};
    _RP_CalcRequest_t r = Request(1, {in});
    r.startX = 100.0;
    r.startY = 30.0;
    EXPECT_EQ(Run(r), 9) << "start";
    EXPECT_EQ(Run(Request(1, {far})), 11) << "first destination";
    EXPECT_EQ(Run(Request(1, {in, far})), 12) << "second destination";
    const std::pair<double, double> mid = {115.04, 39.01};
    EXPECT_EQ(Run(Request(1, {in, mid, in, mid, in, far})), 10) << "sixth destination";
}

TEST_F(RouteSearchTest, RunningDistanceContinuesAcrossSections) {
    const double midX = 115.04, midY = 39.01;
    ASSERT_EQ(Run(Request(1, {{midX, midY}, {kToX, kToY}})), 1);
    ASSERT_EQ(routes_[0]->sections.GetSize(), 2);
    std::vector<const CRPMidLink*> first = Links(0, 0), second = Links(0, 1);
    int total = 0;
    for (const CRPMidLink* l : first) total += l->length;
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front()->runningDist, total);
    EXPECT_EQ(second.front()->sectionIndex, 1);
    EXPECT_EQ(first.back()->isLast, 1) << "each section ends with its own last link";
}

// A position a fraction along a link's travelled shape, in degrees.
std::pair<double, double> Along(const CRPMidLink* l, double fraction) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < l->shape.GetSize(); ++i) {
        const _NE_Pos_Ex_t* p = l->shape[static_cast<unsigned>(i)];
        pts.push_back({p->x / 1e5, p->y / 1e5});
    }
    double total = 0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        total += std::hypot(pts[i].first - pts[i - 1].first, pts[i].second - pts[i - 1].second);
    double want = total * fraction;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        double seg = std::hypot(pts[i].first - pts[i - 1].first, pts[i].second - pts[i - 1].second);
        if (want <= seg && seg > 0) {
            double t = want / seg;
            return {pts[i - 1].first + t * (pts[i].first - pts[i - 1].first),
                    pts[i - 1].second + t * (pts[i].second - pts[i - 1].second)};
        }
        want -= seg;
    }
    return pts.back();
}

TEST_F(RouteSearchTest, SameLinkShortAndLong) {
    // The longest level-0 link of the data that can be driven from its
    // start to its end, with its shape in that order.
    CRPDBControl* db = nullptr;
    ASSERT_EQ(calc_.GetDBControl(&db), 1);
    _RPDB_CalcLink_t best{};
    for (uint32_t d = 1; d <= 33; ++d)
        for (uint32_t r = 0; r < db->GetRegionCount(d, 0); ++r) {
            const CRPCalcUnit* u = db->GetCalcUnit(d, 0, r);
            for (uint32_t k = 0; u && k < u->LinkCount(); ++k) {
                const _RPDB_CalcLink_t& l = *u->Link(k);
                if (RPLinkDirection(l) != 3 && RPLinkLength(l) > RPLinkLength(best)) best = l;
            }
        }
    ASSERT_GE(RPLinkLength(best), 640u) << "the region has a long link";
    CRPMidLink copy;
    std::memcpy(copy.linkId, best.linkId, sizeof(copy.linkId));
    const _RPDB_RegionLink_t* rl = nullptr;
    ASSERT_EQ(db->GetRegionLinkById(best.linkId, &rl), 1);
    const uint32_t shapeIndex = rl->shapeIndex;
    const RPLinkRef ref = RPUnpackLinkId(best.linkId);
    const CRPRegionUnit* unit = db->GetRegionUnit(ref.district, 0, ref.region);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(CRPDBControl::GetShapePoints(1, *unit, shapeIndex, &copy.shape), 1);
    const int len = static_cast<int>(RPLinkLength(best));

    double at = (len - 600.0) / 2 / len;
    auto a = Along(&copy, at);
    auto near = Along(&copy, at + 300.0 / len);
    auto far = Along(&copy, at + 600.0 / len);
    _RP_CalcRequest_t r = Request(4, {near});
    r.startX = a.first;
    r.startY = a.second;
    EXPECT_EQ(Run(r), 16) << "300 m apart on one link";

    r = Request(4, {far});
    r.startX = a.first;
    r.startY = a.second;
    ASSERT_EQ(Run(r), 1) << "600 m apart on one link is planned";
    std::vector<const CRPMidLink*> got = Links(0, 0);
    ASSERT_EQ(got.size(), 1u) << "the piece of the link between the two points";
    EXPECT_EQ(std::memcmp(got[0]->linkId, copy.linkId, sizeof(copy.linkId)), 0);
    EXPECT_NEAR(got[0]->length, 600, 60);
}

// Start and end on one long straight link, with a way round it (a loop of
// three more roads), so a route that leaves the link and comes back exists.
class OneLinkRouteTest : public testing::Test {
protected:
    static constexpr int32_t kWest = 400, kEast = 2800, kSouth = 800, kNorth = 2000;

    void Build(bool oneway) {
        tamor_test::RegionBuilder b;
        int a = b.Node(kWest, kSouth), c = b.Node(kWest, kNorth), d = b.Node(kEast, kNorth), e = b.Node(kEast, kSouth);
        b.Link(a, e, tamor_datagen::RoadClass::CityMain, oneway, "长街");
        b.Link(a, c);
        b.Link(c, d);
        b.Link(d, e);
        west_ = b.PosOf(a);
        east_ = b.PosOf(e);
        dir_.reset(new tamor_test::RouteDataDir());
        ASSERT_TRUE(dir_->Write(b.Model()));
        std::vector<unsigned short> root = dir_->Root();
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        std::vector<unsigned char> config(kRPConfigSize);
        CRPRouteCalculate::PackConfig(0, root.data(), names.data(), config.data());
        ASSERT_EQ(calc_.SetConfig(config.data()), 1);
        CRPDBControl* db = nullptr;
        calc_.GetDBControl(&db);
        ASSERT_TRUE(tamor_test::FindLink(*db, 0, west_, east_, longLink_));
        const _RPDB_CalcLink_t* l = nullptr;
        ASSERT_EQ(db->GetCalcLinkById(longLink_, &l), 1);
        length_ = static_cast<int>(RPLinkLength(*l));
        ASSERT_GT(length_, 1500);
    }

    // Degrees of the point `metres` along the long link from its west end.
    std::pair<double, double> At(double metres) const {
        double f = metres / length_;
        return {(west_.x + f * (east_.x - west_.x)) / 1e5, (west_.y + f * (east_.y - west_.y)) / 1e5};
    }

    int Plan(double fromMetres, double toMetres, uint32_t modes) {
        _RP_CalcRequest_t r;
        std::memset(&r, 0, sizeof(r));
        std::tie(r.startX, r.startY) = At(fromMetres);
        r.destCount = 1;
        std::tie(r.dests[0].x, r.dests[0].y) = At(toMetres);
        r.modeBits = modes;
        routes_.clear();
        std::vector<CRPMidRoute*> ptrs;
        uint32_t t[kRPMaxModes];
        int n = CRPRouteCalculate::ModeTable(modes, t);
        for (int i = 0; i < n; ++i) routes_.emplace_back(new CRPMidRoute());
        for (auto& p : routes_) ptrs.push_back(p.get());
        return calc_.CalculateRoute(&r, ptrs.data(), nullptr, nullptr);
    }

    CRPMidSection* Section(std::size_t mode) { return *routes_[mode]->sections[0u]; }

    std::unique_ptr<tamor_test::RouteDataDir> dir_;
    CRPRouteCalculate calc_;
    std::vector<std::unique_ptr<CRPMidRoute>> routes_;
    tamor_datagen::Pt west_{}, east_{};
    uint32_t longLink_[3] = {};
    int length_ = 0;
};

TEST_F(OneLinkRouteTest, EndsOnTheStartsLinkGiveThatLinkCutAtBoth) {
    struct Case {
        const char* name;
        bool oneway;  // west to east only
        double from, to;
        int direction;  // of travel along the link, 1 from its west (first) node
    };
    const Case cases[] = {
        // name | oneway | from | to | direction
        {"eastwards", false, 700, 1300, 1},
        {"westwards", false, 1300, 700, 0},
        {"one-way, with its direction", true, 700, 1300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Build(c.oneway));
        ASSERT_EQ(Plan(c.from, c.to, 1 | 4), 1);
        ASSERT_EQ(routes_.size(), 2u);
        for (std::size_t m = 0; m < routes_.size(); ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(calc_.GetSameLinkFlag(static_cast<int>(m)), 1);
            CRPMidSection* s = Section(m);
            ASSERT_EQ(s->links.GetSize(), 1) << "the route stays on the link";
            const CRPMidLink* l = *s->links[0u];
            EXPECT_EQ(std::memcmp(l->linkId, longLink_, sizeof(longLink_)), 0);
            EXPECT_EQ(l->direction, c.direction);
            _RP_ProjRecord_t sp, ep;
            std::memcpy(&sp, s->startProjection, sizeof(sp));
            std::memcpy(&ep, s->endProjection, sizeof(ep));
            EXPECT_EQ(l->length, std::abs(static_cast<int>(ep.distAlong) - static_cast<int>(sp.distAlong)));
            // Offsets along a link are measured with the fast planar
            // distance, a few percent off the link's stored length.
            EXPECT_NEAR(l->length, 600, 60);
            ASSERT_GE(l->shape.GetSize(), 2);
            const _NE_Pos_Ex_t* first = l->shape[0u];
            const _NE_Pos_Ex_t* last = l->shape[static_cast<unsigned>(l->shape.GetSize() - 1)];
            EXPECT_EQ(first->x, sp.footX);
            EXPECT_EQ(first->y, sp.footY);
            EXPECT_EQ(last->x, ep.footX);
            EXPECT_EQ(last->y, ep.footY);
        }
    }
}

TEST_F(OneLinkRouteTest, OneWayAgainstTheEndGoesRound) {
    ASSERT_NO_FATAL_FAILURE(Build(true));
    // The link runs west to east only: from 1300 m back to 700 m the route
    // must leave it at its east end and come round to its west end.
    ASSERT_EQ(Plan(1300, 700, 1), 1);
    EXPECT_EQ(calc_.GetSameLinkFlag(0), 0);
    CRPMidSection* s = Section(0);
    ASSERT_GE(s->links.GetSize(), 5);
    int total = 0;
    for (int k = 0; k < s->links.GetSize(); ++k) {
        const CRPMidLink* l = *s->links[static_cast<unsigned>(k)];
        total += l->length;
        if (std::memcmp(l->linkId, longLink_, sizeof(longLink_)) == 0) {
            EXPECT_EQ(l->direction, 1) << k;
        }
    }
    EXPECT_GT(total, length_);
}

// A car moving at `speed` on a steady heading (degrees).
void Heading(_RP_CalcRequest_t* req, int heading, int32_t speed) {
    req->speed = speed;
    req->heading = heading;
    req->histHeading = static_cast<float>(heading);
    req->confidence = 0.9f;
}

// A section's stored length: whole metres per link.
int StoredLength(const CRPMidSection& s) {
    int length = 0;
    for (int i = 0; i < s.links.GetSize(); ++i) length += (*s.links[static_cast<unsigned>(i)])->length;
    return length;
}

// A road cut by region lines into pieces, with a way round back to its
// start (three more roads), so that a route which drives past the
// destination and comes round exists. The data keeps a node on each side
// of a line; a trip from one piece to the next had the search from the
// start stand on the far one and the search from the destination on the
// near one, and the two met only after the loop: 3.3 km for 244 m on an
// expressway, the reroute of a car just before its destination's link.
TEST(RegionLineRouteTest, ATripAcrossRegionLinesDrivesTheRoadBetween) {
    // Regions two grid cells wide: lines at 800, 1600 and 2400 units east.
    constexpr int32_t kWest = 400, kEast = 2800, kSouth = 400, kNorth = 1200;
    struct Case {
        const char* name;
        bool oneway;       // west to east only
        int32_t from, to;  // units east of the origin on the road
        int32_t heading;   // of the car at the start, degrees; -1 none
    };
    const Case cases[] = {
        // name | oneway | from | to | heading
        {"one line, one-way", true, 760, 840, -1},
        {"one line, one-way, a car heading east", true, 760, 840, 90},
        {"two lines, one-way", true, 1560, 2440, -1},
        {"one line, two-way, eastwards", false, 760, 840, -1},
        {"one line, two-way, westwards", false, 840, 760, -1},
        {"one line, two-way, a car heading west", false, 1640, 1560, 270},
        {"two lines, two-way, westwards", false, 2440, 1560, -1},
    };
    for (bool oneway : {true, false}) {
        tamor_test::RegionBuilder b({1}, 8, 8, 2);
        const int a = b.Node(kWest, kSouth), c = b.Node(kWest, kNorth), d = b.Node(kEast, kNorth),
                  e = b.Node(kEast, kSouth);
        b.Link(a, e, tamor_datagen::RoadClass::Expressway, oneway, "G11");
        b.Link(e, d);
        b.Link(d, c);
        b.Link(c, a);
        tamor_test::RouteDataDir data;
        ASSERT_TRUE(data.Write(b.Model()));
        CRPRouteCalculate calc;
        ASSERT_EQ(data.Configure(&calc), 1);
        for (const Case& k : cases) {
            if (k.oneway != oneway) continue;
            SCOPED_TRACE(k.name);
            const tamor_datagen::Pt from = b.At(k.from, kSouth), to = b.At(k.to, kSouth);
            const double metres = tamor_datagen::SegmentMetres(from, to);
            _RP_CalcRequest_t req = tamor_test::TripRequest(from, to, 1 | 4);
            if (k.heading >= 0) Heading(&req, k.heading, 15);
            std::unique_ptr<CRPMidRoute> fast(new CRPMidRoute()), shortest(new CRPMidRoute());
            CRPMidRoute* routes[2] = {fast.get(), shortest.get()};
            ASSERT_EQ(calc.CalculateRoute(&req, routes, nullptr, nullptr), 1);
            for (CRPMidRoute* r : routes) {
                const CRPMidSection* s = *r->sections[0u];
                const int length = StoredLength(*s);
                // Stored lengths are whole metres per piece.
                EXPECT_NEAR(length, metres, 3) << "mode " << r->mode << ", " << s->links.GetSize() << " links";
            }
        }
    }
}

// The reroute of a car 19 m off an expressway's carriageway (its fixes'
// noise), 266 units before its destination on the carriageway, with a
// region line between, in the generated region where drives never ended
// after it. The destination is what a reroute is given: the end of the
// route it replaces, kind 1; a first plan's is kind 0. Kind 1 made ordinary
// roads within 400 m win over the carriageway the point lies on: the new
// route ended on a county road 73 m away, after a loop of 2 km.
TEST(RegionLineRouteTest, ARerouteJustBeforeTheDestinationsLinkDrivesStraightThere) {
    tamor_test::RouteDataDir data;
    ASSERT_TRUE(data.WriteGenerated("tiny", 61));
    CRPRouteCalculate calc;
    ASSERT_EQ(data.Configure(&calc), 1);
    const tamor_datagen::Pt foot{11500467, 3902580}, dest{11500733, 3902580};
    const double metres = tamor_datagen::SegmentMetres(foot, dest);
    // destination kind | heading of the car (-1: none)
    const std::pair<int, int> cases[] = {{0, -1}, {0, 90}, {1, -1}, {1, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE("destination kind " + std::to_string(c.first) + ", heading " + std::to_string(c.second));
        _RP_CalcRequest_t req = tamor_test::TripRequest(foot, dest, 1 | 4);
        req.startY = 39.02597;
        req.dests[0].kind = c.first;
        if (c.second >= 0) Heading(&req, c.second, 22);
        std::unique_ptr<CRPMidRoute> fast(new CRPMidRoute()), shortest(new CRPMidRoute());
        CRPMidRoute* routes[2] = {fast.get(), shortest.get()};
        ASSERT_EQ(calc.CalculateRoute(&req, routes, nullptr, nullptr), 1);
        for (CRPMidRoute* r : routes) {
            const CRPMidSection* s = *r->sections[0u];
            const int length = StoredLength(*s);
            EXPECT_NEAR(length, metres, 3) << "mode " << r->mode << ", " << s->links.GetSize() << " links";
            const CRPMidLink* last = *s->links[static_cast<unsigned>(s->links.GetSize() - 1)];
            const _NE_Pos_Ex_t* end = last->shape[static_cast<unsigned>(last->shape.GetSize() - 1)];
            EXPECT_LE(std::abs(end->x - dest.x) + std::abs(end->y - dest.y), 1) << "mode " << r->mode;
        }
    }
}

TEST_F(RouteSearchTest, UnreadableRecordFailsTheLink) {
    CRPDeque<_RP_Vertex_t> path;
    ASSERT_EQ(path.Init(4, 1, __FILE__, __LINE__), 1);
    _RP_Vertex_t e;
    std::memset(&e, 0, sizeof(e));
    RPLinkRef bogus;
    bogus.district = 1;
    bogus.region = 0;
    bogus.regionLink = 0xFFFF;  // no such region link
    RPPackLinkId(bogus, e.linkId);
    e.flags = 1;
    path.PushBack(e);
    CRPMidRoute route;
    CRPMidSection* s = nullptr;
    ASSERT_EQ(route.AppendSection(0, 1, &s), 1);
    _RP_ProjRecord_t sp, ep;
    std::memset(&sp, 0, sizeof(sp));
    std::memset(&ep, 0, sizeof(ep));
    int32_t dist = 0;
    EXPECT_EQ(calc_.BuildMidLink(&sp, &ep, 0, &path, &dist, s), 2);
    EXPECT_EQ(s->links.GetSize(), 0) << "nothing half-built is handed on";
}

// Path assembly on hand-made vertices.
struct Chain {
    _RP_Vertex_Ex_t v[6];
    Chain() { std::memset(v, 0, sizeof(v)); }
    _RP_Vertex_Ex_t* Make(int i, uint32_t link, uint32_t node, uint32_t flags, _RP_Vertex_Ex_t* prev) {
        v[i].linkId[0] = link;
        v[i].nodeId[0] = node;
        v[i].flags = flags;
        v[i].prev = prev;
        return &v[i];
    }
};

// A destination at a crossing lies a metre or so from it on whichever road
// meeting there is nearest: the route ends at the crossing on the road it
// came by rather than going on a metre along another one.
TEST(RouteEndTest, ADestinationAtACrossingEndsTheRouteThere) {
    tamor_test::RegionBuilder b({1}, 8, 8, 8);
    tamor_test::RoutePicture pic;
    ASSERT_TRUE(pic.Draw(R"(
S---B---E
    |
    D

* class=city-main
)",
                         &b, {200, 200, 400, 400}))
        << pic.Error();
    tamor_test::RouteDataDir data;
    ASSERT_TRUE(data.Write(b.Model()));
    CRPRouteCalculate calc;
    ASSERT_EQ(data.Configure(&calc), 1);
    const tamor_datagen::Pt start = b.PosOf(pic.Node('S')), crossing = b.PosOf(pic.Node('B'));
    // units south of the crossing (down B-D), links of the route, units
    // from the crossing to the route's end
    struct Case {
        int south;
        int links;
        int end;
    } cases[] = {
        {1, 1, 0},    // at the crossing, nearest to B-D
        {12, 2, 12},  // 13 m down B-D
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.south);
        _RP_CalcRequest_t req = tamor_test::TripRequest(start, {crossing.x, crossing.y - c.south}, 1);
        std::unique_ptr<CRPMidRoute> route(new CRPMidRoute());
        CRPMidRoute* routes[1] = {route.get()};
        ASSERT_EQ(calc.CalculateRoute(&req, routes, nullptr, nullptr), 1);
        const CRPMidSection* s = *route->sections[0u];
        ASSERT_EQ(s->links.GetSize(), c.links);
        const CRPMidLink* last = *s->links[static_cast<unsigned>(c.links - 1)];
        ASSERT_GE(last->shape.GetSize(), 2);
        const _NE_Pos_Ex_t* end = last->shape[static_cast<unsigned>(last->shape.GetSize() - 1)];
        EXPECT_EQ(end->x, crossing.x);
        EXPECT_NEAR(end->y, crossing.y - c.end, 1);
        _RP_ProjRecord_t ep;
        std::memcpy(&ep, s->endProjection, sizeof ep);
        EXPECT_EQ(std::memcmp(ep.linkId, last->linkId, sizeof ep.linkId), 0);
    }
}

TEST(RPAssemblePath, ForwardAndBackwardHalves) {
    Chain c;
    // Forward: seed f0 (link 10 to node 100), f1 (link 11 to node 101, turn kind 3 there).
    _RP_Vertex_Ex_t* f0 = c.Make(0, 10, 100, 1u, nullptr);
    _RP_Vertex_Ex_t* f1 = c.Make(1, 11, 101, 1u | (2u << 29), f0);
    // Backward: seed b0 (destination link 13, flag 1), b1 (link 12 reached from b0).
    _RP_Vertex_Ex_t* b0 = c.Make(2, 13, 102, 1u | (1u << 25) | 0x00000006u, nullptr);
    _RP_Vertex_Ex_t* b1 = c.Make(3, 12, 101, 0u | (3u << 29), b0);
    _RP_MeetRecord_t meet[2] = {{f1, b1, 50, kRPTurnLeft}, {f1, b1, 50, kRPTurnRight}};
    CRPDeque<_RP_Vertex_t> path;
    ASSERT_EQ(path.Init(16, 2, __FILE__, __LINE__), 1);
    ASSERT_EQ(CRPRouteCalculate::AssemblePath(meet, 2, 0, &path), 1);
    ASSERT_EQ(path.GetSize(), 4);
    const uint32_t links[] = {10, 11, 12, 13};
    const uint32_t nodes[] = {100, 101, 102, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(path[static_cast<unsigned>(i)]->linkId[0], links[i]) << i;
        EXPECT_EQ(path[static_cast<unsigned>(i)]->nodeId[0], nodes[i]) << i;
    }
    // Turn kinds move one element back; the meeting's (the first of equal
    // cost) goes to the last forward element.
    EXPECT_EQ(path[0u]->flags >> 29, 2u);
    EXPECT_EQ(path[1u]->flags >> 29, static_cast<uint32_t>(kRPTurnLeft - 1));
    // Backward elements: b's direction inverted, the successor's node flags.
    EXPECT_EQ(path[2u]->flags & 1u, 1u);
    EXPECT_EQ(path[2u]->flags & 0x6u, 0x6u) << "node flags of the node reached";
    EXPECT_EQ(path[2u]->flags >> 29, 3u);
    EXPECT_EQ(path[3u]->flags, 0u) << "the end seed keeps only its inverted direction";
}

TEST(RPAssemblePath, CheapestMeetingSameLinkAndFailures) {
    Chain c;
    _RP_Vertex_Ex_t* f0 = c.Make(0, 10, 100, 1u, nullptr);
    _RP_Vertex_Ex_t* g0 = c.Make(1, 20, 200, 1u, nullptr);
    _RP_Vertex_Ex_t* b0 = c.Make(2, 30, 300, 0u, nullptr);
    _RP_MeetRecord_t meet[2] = {{f0, b0, 90, 1}, {g0, b0, 80, 1}};
    CRPDeque<_RP_Vertex_t> path;
    ASSERT_EQ(path.Init(16, 2, __FILE__, __LINE__), 1);
    ASSERT_EQ(CRPRouteCalculate::AssemblePath(meet, 2, 0, &path), 1);
    EXPECT_EQ(path[0u]->linkId[0], 20u) << "the cheaper meeting";

    path.Clear();
    ASSERT_EQ(CRPRouteCalculate::AssemblePath(meet, 2, 1, &path), 1);
    ASSERT_EQ(path.GetSize(), 1);
    EXPECT_EQ(path[0u]->linkId[0], 10u) << "same link: the first meeting's forward vertex alone";

    path.Clear();
    _RP_MeetRecord_t half = {f0, nullptr, 10, 1};
    EXPECT_EQ(CRPRouteCalculate::AssemblePath(&half, 1, 0, &path), 2);
    EXPECT_EQ(path.GetSize(), 1) << "the forward half stays";
    EXPECT_EQ(CRPRouteCalculate::AssemblePath(meet, 0, 0, &path), 2);

    // A path deque too small for the route ends with 4, never a cut path
    // reported as whole.
    _RP_Vertex_Ex_t* f1 = c.Make(3, 11, 101, 1u, f0);
    _RP_Vertex_Ex_t* f2 = c.Make(4, 12, 102, 1u, f1);
    _RP_MeetRecord_t deep = {f2, b0, 5, 1};
    CRPDeque<_RP_Vertex_t> small;
    ASSERT_EQ(small.Init(1, 2, __FILE__, __LINE__), 1);
    EXPECT_EQ(CRPRouteCalculate::AssemblePath(&deep, 1, 0, &small), 4);
}

}  // namespace
