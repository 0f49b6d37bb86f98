/*
 * Tests how CGridLayer turns a view into drawable tile sets, using a scripted data engine and
 * table style in place of real map data. The path followed is the layer's own: UpdateData asks the
 * engine for ids, sets are built or taken from the cache and published as ready data, and a frame
 * makes the ready data the drawn data. A frame has to come between refreshes, because published
 * data that is still waiting holds up the next tile. Other tests work on the cache, the completion
 * message, style and satellite switching, and the component's reference counting.
 */
#include "framework/layer/basemap/GridLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/MapDataEvents.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/map/GridDrawFixture.h"
#include "testsupport/map/ScriptedDataEngine.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using tamor_platform::MainQueue;
using tamor_test::NumberedUnit;
using tamor_test::ScriptedDataEngine;
using tamor_test::ShapeLayer;

// Counts message 65289 (11, 0) as the main thread receives it.
struct CompleteMessages : _tamor_vi::CVMsgObserver {
    int count = 0;
    int Update(unsigned id, unsigned p1, int p2) override {
        if (id == kMapDataMessage && p1 == kGridViewComplete && p2 == 0) ++count;
        return 0;
    }
    // Runs the main queue until a pass handles nothing, so messages posted while others are being
    // delivered are counted too. The count is never reset, so a test with several rounds compares
    // it with an earlier value.
    int Seen() {
        while (MainQueue::RunPending() > 0) {
        }
        return count;
    }
};

CMapStatus StatusAt(double x, float level = 18) {
    CMapStatus s;
    s._CenterPt = {x, 512, 0};
    s._Level = level;
    s._WinRound = _tamor_vi::CVRect(0, 0, 160, 240);
    return s;
}

// The unit ids of a list of drawable sets, by their number.
std::vector<int> Numbers(const GridDrawLayerManArray& sets) {
    // Only the first unit index is read, so the same unit requested at two levels yields the same
    // number twice.
    std::vector<int> out;
    for (int i = 0; i < sets.GetSize(); ++i) out.push_back(sets[i]->m_id.unitIndex[0]);
    return out;
}

class GridLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        // Attached before the layer exists, so no message the layer causes can be missed.
        _tamor_vi::CVMsg::AttachMsgObserver(kMapDataMessage, &messages);
        area.Add(100, {{0, 0, 0, 1024, 0, 0, 1024, 1024, 0}});
        lines.Add(200, {{0, 512, 0, 1024, 512, 0}});
        layer = std::make_unique<CGridLayer>();
        Wire(*layer);
    }
    void TearDown() override {
        // The order matters: the layer goes first, then the queue is drained while the observer is
        // still attached and alive, and only then is it detached. A message left in the queue
        // could otherwise turn up in the next test's count.
        layer.reset();
        messages.Seen();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&messages);
    }
    // The layer gets plain addresses of the fixture's engine and style, so it must not outlive
    // them. With the default flags a changed status is handled at once as a move; tests that want
    // the settled refresh pass UPDATE_TYPE_SETTLED and an interval of 0.
    void Wire(CGridLayer& l, unsigned flags = UPDATE_TYPE_BOUND, unsigned long intervalMs = 500) {
        l.m_pDataEngine = &engine;
        l.m_pStyle = &style;
        l.SetDataUpdataType(flags, intervalMs);
    }
    // A unit with an area and a line layer.
    void LoadUnit(int n) { engine.Load(NumberedUnit(n), {&area.layer, &lines.layer}); }
    // What a frame does: the published data becomes the drawn data.
    void Frame(CGridLayer& l) {
        CMapStatus s = StatusAt(0);
        l.m_dataControl.TakeOverNewData(&s, 1);
    }
    std::vector<int> CacheNumbers() { return Numbers(layer->m_cache); }

    CompleteMessages messages;
    ScriptedDataEngine engine;
    tamor_test::TableStyle style;
    ShapeLayer area{QV_GEO_BREGION2D};
    ShapeLayer lines{QV_GEO_BARC};
    // Declared last, so it is destroyed before the engine and style it points to even if TearDown
    // has not reset it.
    std::unique_ptr<CGridLayer> layer;
};

TEST_F(GridLayerTest, TheViewIsBuiltOneTilePerStillRefreshAndThenReportedComplete) {
    for (int n : {1, 2}) LoadUnit(n);
    engine.view = {NumberedUnit(1), NumberedUnit(2)};
    CMapStatus s = StatusAt(0);

    // The move publishes the view without building its tiles.
    EXPECT_EQ(layer->UpdateData(s), 1);
    // A move leaves both ids pending, which keeps it cheap while the view is changing.
    EXPECT_EQ(layer->GetTilesBuilt(), 0);
    // Nothing has taken over the published data yet, so this call answers 1 without advancing the
    // view. After the frame, the next refresh starts with unit 1.
    EXPECT_EQ(layer->UpdateData(s), 1) << "data waiting to be drawn";
    Frame(*layer);

    // Still: one tile per refresh, the cached one attached again.
    EXPECT_EQ(layer->UpdateData(s), 1);
    Frame(*layer);
    EXPECT_EQ(Numbers(layer->GetGridData(CDataControl::kDrawn)->m_viewSets), (std::vector<int>{1}));
    // Unit 2 is still pending, so the view may not be reported yet.
    EXPECT_EQ(messages.Seen(), 0);
    EXPECT_EQ(layer->UpdateData(s), 1);
    Frame(*layer);
    CGridData* drawn = layer->GetGridData(CDataControl::kDrawn);
    EXPECT_EQ(Numbers(drawn->m_viewSets), (std::vector<int>{1, 2}));
    EXPECT_EQ(drawn->m_pendingIds.GetSize(), 0);
    // LoadUnit gives each unit an area and a line layer, hence 2.
    EXPECT_EQ(drawn->m_maxLayerCount, 2);
    EXPECT_EQ(engine.EntityCalls(NumberedUnit(1)), 1) << "built once, then taken from the cache";
    EXPECT_EQ(messages.Seen(), 1);

    // Nothing pending, nothing changed: no query at all.
    const size_t asked = engine.queries.size();
    EXPECT_EQ(layer->UpdateData(s), 0);
    EXPECT_EQ(engine.queries.size(), asked);
    EXPECT_FALSE(layer->m_dataControl.HasNewData());
    EXPECT_EQ(messages.Seen(), 1);
}

TEST_F(GridLayerTest, ACachedIdMovesToTheFrontAndIsNotBuiltAgain) {
    for (int n : {1, 2}) LoadUnit(n);
    CGridData* fill = layer->GetGridData(CDataControl::kFill);
    for (int n : {1, 2}) fill->m_pendingIds.Add(NumberedUnit(n));
    layer->BuildNextPending(fill);
    layer->BuildNextPending(fill);
    // Each newly built set goes to the front, so building 1 and then 2 leaves 2 first. The set of
    // unit 1 is remembered by address to prove later that it is reused, not rebuilt.
    ASSERT_EQ(CacheNumbers(), (std::vector<int>{2, 1}));
    GridDrawLayerMan* one = layer->m_cache[1];

    // A moved view showing unit 1 only.
    engine.view = {NumberedUnit(1)};
    // Gives up the uses the fill data holds on both sets, so the use count of 1 checked below
    // comes from the ready data alone.
    fill->Clear();
    CMapStatus s = StatusAt(5000);
    EXPECT_EQ(layer->UpdateData(s), 1);
    EXPECT_EQ(CacheNumbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(layer->m_cache[0], one);
    EXPECT_EQ(engine.EntityCalls(NumberedUnit(1)), 1);
    CGridData* ready = layer->GetGridData(CDataControl::kReady);
    EXPECT_EQ(ready->m_viewSets.GetSize(), 1);
    EXPECT_EQ(ready->m_viewSets[0], one);
    EXPECT_EQ(ready->m_pendingIds.GetSize(), 0);
    EXPECT_EQ(one->m_useCount, 1);

    // The same unit asked for a closer view is a tile of its own.
    CQVDBID closer = NumberedUnit(2);
    closer.requestLevel = 19;
    engine.view = {closer};
    Frame(*layer);
    // The status is the same as before and nothing is pending, so without a forced update the
    // layer would not ask the engine again and would miss the changed view.
    layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
    EXPECT_EQ(layer->UpdateData(s), 1);
    // One build for the plain id and one for the closer request. The cache then holds three sets:
    // unit 1, unit 2 and unit 2 at request level 19.
    EXPECT_EQ(engine.EntityCalls(NumberedUnit(2)), 2);
    EXPECT_EQ(layer->GetCacheCount(), 3);
}

// The rows fit twice the visible ids, but at least 40, plus twice the substitutes. 15 ids give 40,
// 21 give 42, and 25 ids with 3 substitutes give 50 + 6 = 56. The last row shows that substitutes
// are added after the minimum is applied: 5 ids with 4 substitutes give 40 + 8 = 48.
TEST_F(GridLayerTest, CacheLimitFollowsTheViewAndItsSubstitutes) {
    // visible ids, substitutes, cache limit after the move
    const struct {
        int ids, parents, limit;
    } rows[] = {
        {25, 0, 50}, {15, 0, 40}, {20, 0, 40}, {21, 0, 42}, {25, 3, 56}, {5, 4, 48},
    };
    for (const auto& r : rows) {
        CGridLayer l;
        Wire(l);
        engine.view.clear();
        engine.parents.clear();
        for (int i = 0; i < r.ids; ++i) engine.view.push_back(NumberedUnit(i));
        for (int i = 0; i < r.parents; ++i) engine.parents.push_back(NumberedUnit(100 + i, 16));
        CMapStatus s = StatusAt(1000);
        EXPECT_EQ(l.UpdateData(s), 1);
        EXPECT_EQ(l.GetCacheLimit(), r.limit) << r.ids << " ids, " << r.parents << " substitutes";
    }
}

TEST_F(GridLayerTest, ASetHeldByTheDrawnDataOutlivesTheLimitUntilItIsUnused) {
    for (int n = 1; n <= 5; ++n) LoadUnit(n);
    // Set directly to keep the numbers small. This holds only because the test never calls
    // UpdateData, which works out the limit from the view.
    layer->m_cacheLimit = 2;
    CGridData* drawn = layer->GetGridData(CDataControl::kDrawn);
    CGridData* fill = layer->GetGridData(CDataControl::kFill);
    // Builds one unit into the given data, which then holds a use on the set. A failed ASSERT here
    // leaves only the lambda, not the test.
    auto build = [&](CGridData* d, int n) {
        d->m_pendingIds.Add(NumberedUnit(n));
        ASSERT_EQ(layer->BuildNextPending(d), 1);
    };

    build(drawn, 1);
    build(fill, 2);
    build(fill, 3);
    fill->Clear();  // 2 and 3 unused, 1 still drawn at the tail
    build(fill, 4);
    EXPECT_EQ(CacheNumbers(), (std::vector<int>{4, 3, 2, 1})) << "the held tail stops the eviction";
    EXPECT_EQ(Numbers(drawn->m_viewSets), (std::vector<int>{1}));
    EXPECT_EQ(drawn->m_viewSets[0]->m_drawObjs.GetSize(), 2);

    drawn->Clear();
    // With unit 1 released, the tail can go: 5, 4, 3, 2, 1 loses 1, 2 and 3 and stops at the limit
    // of 2.
    build(fill, 5);
    EXPECT_EQ(CacheNumbers(), (std::vector<int>{5, 4}));
    EXPECT_EQ(layer->GetCacheCount(), 2);
}

TEST_F(GridLayerTest, TheViewIsReportedCompleteWhicheverRefreshBuildsItsLastTile) {
    // The view's one tile is built by the refresh of the settled view (or
    // a forced one), not by a still one: the view is complete all the same,
    // reported once.
    for (unsigned code : {UPDATE_TYPE_SETTLED, UPDATE_TYPE_FORCED}) {
        CGridLayer l;
        Wire(l, UPDATE_TYPE_SETTLED, 0);
        LoadUnit(1);
        engine.view = {NumberedUnit(1)};
        CMapStatus s = StatusAt(3000);
        // Takes the running count and empties the queue, so each round checks only the messages of
        // its own layer.
        const int before = messages.Seen();
        if (code == UPDATE_TYPE_FORCED) {
            l.SetPendingUpdate(UPDATE_TYPE_FORCED);
        } else {
            EXPECT_EQ(l.UpdateData(s), 0);  // the change is noted
            // The interval is 0, so a short wait with an unchanged status is enough for the next
            // refresh to treat the view as settled.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        EXPECT_EQ(l.UpdateData(s), 1) << code;
        Frame(l);
        EXPECT_EQ(l.GetGridData(CDataControl::kDrawn)->m_pendingIds.GetSize(), 0) << code;
        EXPECT_EQ(messages.Seen(), before + 1) << code;
        for (int pass = 0; pass < 2; ++pass) l.UpdateData(s);
        // A forced refresh goes through the whole view again with its tile already cached; this
        // must not produce a second report.
        l.SetPendingUpdate(UPDATE_TYPE_FORCED);
        l.UpdateData(s);
        EXPECT_EQ(messages.Seen(), before + 1) << code << ": once";
    }
}

TEST_F(GridLayerTest, AUnitWithNothingToDrawIsBuiltOnceAndTheViewCompletes) {
    // A unit marked empty, and one whose layers at this level are labels
    // only: each gets a set without drawables, so its id leaves the view's
    // pending ids for good instead of being built again on every refresh.
    // empty mark
    for (int mark : {1, 0}) {
        CGridLayer l;
        Wire(l);
        engine.Load(NumberedUnit(7), {}, mark);
        LoadUnit(8);
        engine.view = {NumberedUnit(7), NumberedUnit(8)};
        CMapStatus s = StatusAt(0);
        const int before = messages.Seen();
        EXPECT_EQ(l.UpdateData(s), 1);  // the move
        Frame(l);
        // Two passes for two units, since a still refresh builds one tile. The unit without
        // drawables uses up a pass like any other.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(l.UpdateData(s), 1) << "mark " << mark << " pass " << pass;
            Frame(l);
        }
        CGridData* drawn = l.GetGridData(CDataControl::kDrawn);
        EXPECT_EQ(drawn->m_pendingIds.GetSize(), 0) << "mark " << mark;
        ASSERT_EQ(Numbers(drawn->m_viewSets), (std::vector<int>{7, 8})) << "mark " << mark;
        GridDrawLayerMan* nothing = drawn->m_viewSets[0];
        // Both rounds give a set without drawables, but only the marked unit says it is empty;
        // with mark 0 the set must not claim so.
        EXPECT_EQ(nothing->IsEmptyUnit(), mark);
        EXPECT_EQ(nothing->m_drawObjs.GetSize(), 0);
        EXPECT_EQ(nothing->m_value, 1.0f);
        EXPECT_EQ(messages.Seen(), before + 1) << "mark " << mark;

        // Settled: further refreshes find nothing to do.
        for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(l.UpdateData(s), 0) << "mark " << mark;
        // One build each for units 7 and 8. A higher number would mean that the set without
        // drawables was not found again in the cache.
        EXPECT_EQ(l.GetTilesBuilt(), 2) << "mark " << mark;
        EXPECT_EQ(l.GetCacheCount(), 2) << "mark " << mark;
        engine.entityCalls.clear();
    }
}

// The bound refresh asks without fetching and builds only the substitute, the settled one fetches
// and builds a tile but no substitute, and the forced one does both.
TEST_F(GridLayerTest, EachRefreshCodeDoesItsShareOfTheWork) {
    // The view: unit 1 loaded, unit 2 not; unit 9 a loaded substitute.
    // code, query flags, refresh answer, tiles built, substitutes built
    const struct {
        unsigned code;
        int fetch, result, tiles, parents;
    } rows[] = {
        {UPDATE_TYPE_BOUND, 0, 1, 0, 1},
        {UPDATE_TYPE_SETTLED, 1, 1, 1, 0},
        {UPDATE_TYPE_FORCED, 1, 1, 1, 1},
    };
    LoadUnit(1);
    engine.Load(NumberedUnit(9, 16), {&area.layer});
    engine.view = {NumberedUnit(1), NumberedUnit(2)};
    engine.parents = {NumberedUnit(9, 16)};
    for (const auto& r : rows) {
        CGridLayer l;
        // With settled updates alone, the first status is only noted; the other rows need the
        // bound flag so that it counts as a move.
        Wire(l, r.code == UPDATE_TYPE_SETTLED ? UPDATE_TYPE_SETTLED : UPDATE_TYPE_BOUND, 0);
        CMapStatus s = StatusAt(3000, 17.5f);
        engine.queries.clear();
        if (r.code == UPDATE_TYPE_FORCED) {
            l.UpdateData(s);  // the first status is a move
            Frame(l);
            // Drops the queries of the preceding move, so that the first one recorded below
            // belongs to the forced refresh.
            engine.queries.clear();
            l.SetPendingUpdate(UPDATE_TYPE_FORCED);
        } else if (r.code == UPDATE_TYPE_SETTLED) {
            EXPECT_EQ(l.UpdateData(s), 0);  // the change is noted, nothing drawn yet
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        EXPECT_EQ(l.UpdateData(s), r.result) << "code " << r.code;
        EXPECT_EQ(l.GetPendingUpdate(), 0);
        ASSERT_GE(engine.queries.size(), 2u) << "code " << r.code;
        EXPECT_EQ(engine.queries[0].fetch, r.fetch) << "code " << r.code;
        for (const ScriptedDataEngine::Query& q : engine.queries) {
            EXPECT_EQ(q.kind, GRID_MAP_KIND_VECTOR);
            // 17.5 is exact as a float, so this is a true halfway case; cutting off the fraction
            // would give 17.
            EXPECT_EQ(q.level, 18) << "17.5 rounds away from zero";
        }
        CGridData* ready = l.GetGridData(CDataControl::kReady);
        EXPECT_EQ(ready->m_viewSets.GetSize(), r.tiles) << "code " << r.code;
        EXPECT_EQ(ready->m_parentSets.GetSize(), r.parents) << "code " << r.code;
        // Unit 2 has no data in the engine, so it stays pending in every row: 2 ids remain after
        // the bound refresh, 1 after the others.
        EXPECT_EQ(ready->m_pendingIds.GetSize(), 2 - r.tiles) << "code " << r.code;
    }
}

TEST_F(GridLayerTest, ARefusedQueryPublishesNothingARefusedSubstituteQueryStillPublishes) {
    // QueryIDs answer, GetCachedParentIDs answer, refresh answer, published
    const struct {
        int query, parents, result;
        bool published;
    } rows[] = {{0, 1, 0, false}, {1, 0, 1, true}};
    engine.view = {NumberedUnit(1)};
    engine.parents = {NumberedUnit(9, 16)};
    // The substitute is loaded, so its absence from the published data can come only from the
    // refused query. Unit 1 is not loaded and therefore stays pending.
    engine.Load(NumberedUnit(9, 16), {&area.layer});
    for (const auto& r : rows) {
        CGridLayer l;
        Wire(l);
        engine.queryResult = r.query;
        engine.parentResult = r.parents;
        l.SetPendingUpdate(UPDATE_TYPE_FORCED);
        CMapStatus s = StatusAt(0);
        EXPECT_EQ(l.UpdateData(s), r.result);
        EXPECT_EQ(l.m_dataControl.HasNewData() != 0, r.published);
        if (r.published) {
            CGridData* ready = l.GetGridData(CDataControl::kReady);
            EXPECT_EQ(ready->m_pendingIds.GetSize(), 1);
            EXPECT_EQ(ready->m_parentSets.GetSize(), 0);
        }
    }
}

TEST_F(GridLayerTest, StyleFileFollowsTheStyleModeAndTheMapKind) {
    // satellite shown, style mode, style file index
    const struct {
        int satellite, mode, index;
    } rows[] = {
        {0, 1, 0}, {0, 2, 4}, {0, 3, 7}, {1, 1, 2}, {1, 2, 6}, {1, 3, 9},
    };
    for (const auto& r : rows) {
        CGridLayer l;
        l.ShowSatelliteMap(r.satellite, 1);
        l.SetStyleMode(static_cast<EMAPSTYLEMODE>(r.mode));
        EXPECT_EQ(l.GetStyleFileIndex(), r.index) << r.satellite << " " << r.mode;
        // Mode 5 has no style file in either map kind: the mode is stored, but the file chosen
        // before stays in use.
        l.SetStyleMode(static_cast<EMAPSTYLEMODE>(5));
        EXPECT_EQ(l.GetStyleFileIndex(), r.index) << "mode 5 keeps the file";
        EXPECT_EQ(l.GetStyleMode(), 5);
    }
    // The switch applies the current mode to the new kind.
    CGridLayer l;
    l.SetStyleMode(MAP_STYLE_MODE_NAVI_NIGHT);
    l.ShowSatelliteMap(1, 0);
    EXPECT_EQ(l.GetStyleFileIndex(), GRID_STYLE_NAVNIGHT_SATELLITE);
}

TEST_F(GridLayerTest, TheSatelliteSwitchClearsOnAKindChangeAndSetsTheRoadsFlag) {
    LoadUnit(1);
    CGridData* drawn = layer->GetGridData(CDataControl::kDrawn);
    // show, roads, map kind, roads flag, data cleared
    const struct {
        int show, roads, kind, flag;
        bool cleared;
    } rows[] = {
        {1, 0, 257, 0, true},
        {1, 1, 257, 1, false},
        {0, 0, 1, 1, true},
        {0, 0, 1, 1, false},
    };
    for (const auto& r : rows) {
        // Refills the cache after a row that cleared it, so that every row starts with one cached
        // and drawn set and a clear can be seen.
        if (layer->GetCacheCount() == 0) {
            drawn->m_pendingIds.Add(NumberedUnit(1));
            ASSERT_EQ(layer->BuildNextPending(drawn), 1);
        }
        // Removes the forced update left by an earlier clear, so the value checked below comes
        // from this switch alone.
        layer->SetPendingUpdate(0);
        layer->ShowSatelliteMap(r.show, r.roads);
        EXPECT_EQ(layer->GetMapKind(), r.kind);
        EXPECT_EQ(layer->GetRoadsOverSatellite(), r.flag);
        EXPECT_EQ(layer->GetCacheCount() == 0, r.cleared) << r.show << " " << r.roads;
        EXPECT_EQ(drawn->m_viewSets.GetSize() == 0, r.cleared);
        EXPECT_EQ(layer->GetPendingUpdate(), r.cleared ? static_cast<int>(UPDATE_TYPE_FORCED) : 0);
    }
    layer->ClearData();
    EXPECT_EQ(layer->GetCacheCount(), 0);
    EXPECT_EQ(drawn->m_viewSets.GetSize(), 0);
    EXPECT_EQ(layer->GetPendingUpdate(), UPDATE_TYPE_FORCED);
}

TEST(GridLayerComponent, AnswersOnlyItsClassIdAndGoesWithTheLastRelease) {
    ASSERT_EQ(_tamor_vi::VOSInit(), 1);
    void* out = nullptr;
    ASSERT_EQ(CreateBaseLayerInstance(_tamor_vi::CVString(kBaseLayerClassId), &out), VCOM_OK);
    ASSERT_NE(out, nullptr);
    // A void pointer carries no type, so the cast has to name the base class the factory hands
    // out. The dynamic casts below then find the concrete class and its second interface from
    // there.
    CBaseLayer* layer = static_cast<CBaseLayer*>(out);
    ASSERT_NE(dynamic_cast<CGridLayer*>(layer), nullptr);
    EXPECT_NE(dynamic_cast<IVSatelliteSwitch*>(layer), nullptr) << "the control's satellite switch reaches it";
    EXPECT_EQ(layer->IsShow(), 1);

    // A made-up non-null value, never dereferenced, that shows whether the call writes to the
    // output. A refused QueryInterface leaves it alone, while a refused creation below sets it to
    // null.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(layer->QueryInterface(_tamor_vi::CVString(kPoiLayerClassId), &other), VCOM_NOTIMPL);
    EXPECT_EQ(other, reinterpret_cast<void*>(1));
    EXPECT_EQ(layer->QueryInterface(_tamor_vi::CVString(kBaseLayerClassId), nullptr), VCOM_NOTIMPL);
    // Creation hands over one reference, so this makes two. The second Release brings the count to
    // 0 and ends the layer, after which the pointer must not be used.
    EXPECT_EQ(layer->AddRef(), 2);
    EXPECT_EQ(layer->Release(), 1);
    EXPECT_EQ(layer->Release(), 0);

    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateBaseLayerInstance(_tamor_vi::CVString(kPoiLayerClassId), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
