// The guidance control, its flat API and the route layers, driven by a
// scripted engine that announces its messages from its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviText.h"
#include "logic/src/navi_logic_guidance.h"
#include "logic/src/navi_logic_route_feed.h"
#include "logic/src/navi_logic_statistics.h"
#include "vi/com/util/ComplexPt.h"

namespace {

using namespace navi;

// Checks the guidance control from both sides: engine records go in, and posts, map calls, API
// results and layer bundles come out. A test builds records and hands them to FakeEngine::Emit,
// which stores each one and calls the control's callback from a separate thread; MapRecorder takes
// down what the control then does. Emit joins that thread, so a check may read the control's
// fields directly afterwards. GuidanceTest wires the three together, with a recorder and engine
// that outlive the control. Later tests compare the layers with those of a route feed and run
// engine, map and main threads at once.
struct Posted {
    unsigned id;
    unsigned w;
    int l;
    bool operator==(const Posted& o) const { return id == o.id && w == o.w && l == o.l; }
};
// Lets GoogleTest print a failed comparison of posts as {id, w, l}; without a printer it would
// fall back to showing the raw bytes.
std::ostream& operator<<(std::ostream& os, const Posted& p) {
    return os << "{" << p.id << ", " << p.w << ", " << p.l << "}";
}

// What the control asked of the map and posted on the bus.
struct MapRecorder {
    // Guards posted and calls, which the callbacks fill from whichever thread the control is
    // running on: the engine's during Emit, or the test's own during an API call.
    std::mutex mutex;
    std::vector<Posted> posted;
    std::vector<std::string> calls;
    int styleMode = 0;

    // The callbacks are plain function pointers, so their lambdas cannot capture anything; the
    // recorder comes back through the context pointer instead.
    static MapRecorder* Of(void* c) { return static_cast<MapRecorder*>(c); }
    void Call(const std::string& s) {
        std::lock_guard<std::mutex> l(mutex);
        calls.push_back(s);
    }
    // Swapping under the lock hands over the posts and leaves the list empty, so a second call
    // returns just what came in between.
    std::vector<Posted> TakePosted() {
        std::lock_guard<std::mutex> l(mutex);
        std::vector<Posted> out;
        out.swap(posted);
        return out;
    }
    _NL_MapCallbacks_t Callbacks() {
        // Value-initialised, so a callback that is not set below stays null. pContext ties the
        // control to this very object, which must neither move nor go away before the control is
        // released.
        _NL_MapCallbacks_t m{};
        m.pContext = this;
        m.NLM_UpdateLayer = [](void* c, int layer) {
            Of(c)->Call("UpdateLayer " + std::to_string(layer));
            return 0;
        };
        m.NLM_SetCenterLL = [](void* c, const double*) {
            Of(c)->Call("SetCenterLL");
            return 0;
        };
        m.NLM_ShowNaviLayers = [](void* c, int on) {
            Of(c)->Call("ShowNaviLayers " + std::to_string(on));
            return 0;
        };
        m.NLM_SetScreenOffset = [](void* c, int v) {
            Of(c)->Call("SetScreenOffset " + std::to_string(v));
            return 0;
        };
        m.NLM_GetStyleMode = [](void* c) { return Of(c)->styleMode; };
        // Keeps the id and the two parameters by value; the message pointer itself is not held
        // after the call.
        m.NL_PostMessage = [](void* c, _tamor_vi::_MsgParam_t* msg) {
            std::lock_guard<std::mutex> l(Of(c)->mutex);
            Of(c)->posted.push_back({msg->msgId, msg->param1, msg->param2});
            return 0;
        };
        return m;
    }
};

// A scripted engine: Emit stores records and announces them from the
// engine's own thread; the settings and the calls are kept for checks.
class FakeEngine : public CNaviEngineGuidanceIF {
public:
    // Both are filled in once the control exists, since context is its handle. Emit calls through
    // them, so they must be set before the first Emit.
    NaviEngineCallback callback = nullptr;
    void* context = nullptr;
    // The tests fill the first field as the browse flag and the third as the guide state. This
    // start value, browse 0 with state 2, is a view in which the guide line is drawn.
    _NE_NaviStatus_t status{0, 0, 2, 0};
    int locateMode = 1;
    std::vector<_NE_RouteInfoItem_t> routeItems;
    int32_t voice[34] = {0};
    int voiceWrites = 0;
    // -100 is a value that none of the tests expects, so a setter that was never called cannot
    // pass for one that was.
    int netMode = -100, calcMode = -100, selected = -100, browse = -100;
    std::vector<_GPS_Item_t> fixes;

    // Runs the script on a thread of its own and waits for it, so the callbacks happen off the
    // test's thread but have returned when Emit does. Records are handled strictly one by one: the
    // next is stored after the callback for the previous one has returned.
    void Emit(std::vector<_NE_OutMessage_t> records) {
        std::thread engine([&] {
            for (_NE_OutMessage_t& r : records) {
                int id;
                {
                    // The lock ends with this block, before the callback. The control can then
                    // fetch the record with GetOutMessage from inside the callback; that takes the
                    // same mutex, which is not recursive and would deadlock if still held.
                    std::lock_guard<std::mutex> l(m_mutex);
                    // Ids begin at 1 and go on rising across calls of Emit, so a record that was
                    // not fetched is not overwritten by a later one.
                    id = r.id = ++m_lastId;
                    m_out[id] = r;
                }
                callback(context, id, r.type);
            }
        });
        engine.join();
    }

    int Start() override { return 1; }
    int Stop() override { return 1; }
    // The comma form stores the argument for the checks and then returns 1, which stands for
    // success in this engine interface.
    int SetNetMode(int mode) override { return netMode = mode, 1; }
    void SetLocateMode(int mode) override { locateMode = mode; }
    void GetLocateMode(int* mode) override { *mode = locateMode; }
    int TriggerNetStatusChange(int) override { return 1; }
    int TriggerGPSPosChange(const _GPS_Item_t* fix) override { return fixes.push_back(*fix), 1; }
    int TriggerGPSStarChange(const uint8_t*) override { return 1; }
    int TriggerGPSPrecisionInfo(const void*) override { return 1; }
    int TriggerGPSNemaInfo(const void*) override { return 1; }
    int TriggerSensorInfo(const _NE_Sensor_Info_t*) override { return 1; }
    int IsGPSNotFixed() override { return 0; }
    int SetStartPos(const _NE_RouteNode_t*) override { return 1; }
    int GetStartPos(_NE_RouteNode_t* out) override {
        out->wayPos.pos = {116.4, 39.9};
        return 1;
    }
    int GetVehicleInfo(_NE_VehicleInfo_t*) override { return 1; }
    int SetCalcMode(int bits) override { return calcMode = bits, 1; }
    int GetCalcMode(int* out) override { return *out = calcMode, 1; }
    int SetDests(const _tamor_vi::CVArray<_NE_RouteNode_t, _NE_RouteNode_t&>*) override { return 1; }
    int GetDests(_tamor_vi::CVArray<_NE_RouteNode_t, _NE_RouteNode_t&>*) override { return 1; }
    // The fixed id 7 lets a test see that the engine's id reaches the caller of the API.
    int CalcRoute(int* outId, const _NE_CalcRouteTime_t*, int) override { return *outId = 7, 1; }
    int CancelCalcRoute(int) override { return 1; }
    int RemoveRoute() override { return 1; }
    int SelectRoute(int bit) override { return selected = bit, 1; }
    int StartRouteGuide() override { return 1; }
    int PauseRouteGuide() override { return 1; }
    int ResumeRouteGuide() override { return 1; }
    int StopRouteGuide() override { return 1; }
    void SetBrowseStatus(int s) override { browse = s; }
    void GetNaviStatus(_NE_NaviStatus_t* out) override { *out = status; }
    void SetRecordGPSTrack(int) override {}
    int GetRecordGPSTrack() override { return 0; }
    void SetVehicleMatchRoad(int) override {}
    int GetVehicleMatchRoad() override { return 0; }
    void SetNemaDemoParam(const unsigned short*) override {}
    void ChangeDemoSpeed(int, int*, int*) override {}
    void nChangeAngle(int) override {}
    int ManualPlaySound() override { return 1; }
    // Hands out the same items whichever route is asked for. Each call makes a new NMalloc copy
    // and keeps no pointer to it, so the array passes to the caller. With no items the count is 0
    // and the pointer null, still with result 1.
    int GetRouteInfo(int, _NE_RouteInfo_t* out) override {
        out->count = static_cast<uint32_t>(routeItems.size());
        out->items = nullptr;
        if (routeItems.empty()) return 1;
        out->items = static_cast<_NE_RouteInfoItem_t*>(
            NMalloc(static_cast<int>(sizeof(_NE_RouteInfoItem_t) * routeItems.size()), __FILE__, __LINE__));
        std::memcpy(out->items, routeItems.data(), sizeof(_NE_RouteInfoItem_t) * routeItems.size());
        return 1;
    }
    // Gives each record out once: it is erased after copying, so a second fetch with the same id
    // returns 2, just as an unknown id does. Pointers inside the record are copied as they stand,
    // so their buffers go along to the caller.
    int GetOutMessage(int id, _NE_OutMessage_t* out) override {
        std::lock_guard<std::mutex> l(m_mutex);
        auto it = m_out.find(id);
        if (it == m_out.end()) return 2;
        *out = it->second;
        m_out.erase(it);
        return 1;
    }
    void EnableRoadCondition(int, int) override {}
    void IsRoadConditionEnabled(int, int* out) override { *out = 0; }
    // The settings travel as an untyped block of 34 values of 32 bits, 136 bytes, so the buffer
    // passed in must be at least that long. The counter lets a test tell a repeated write of equal
    // values from no write at all.
    void SetVoiceSettings(const void* s) override {
        std::memcpy(voice, s, sizeof voice);
        ++voiceWrites;
    }
    void GetVoiceSettings(void* out) override { std::memcpy(out, voice, sizeof voice); }
    void GetVersion(char out[64]) override { std::memset(out, 0, 64); }
    int GetNearestRoadByPos(double, double, unsigned short*, int*) override { return 1; }

private:
    std::mutex m_mutex;
    std::map<int, _NE_OutMessage_t> m_out;
    int m_lastId = 0;
};

// ---- records ----

_NE_OutMessage_t Record(int type) {
    // The whole record is zeroed, so fields that a builder below does not set read as 0 or null
    // instead of leftover stack contents.
    _NE_OutMessage_t m;
    std::memset(&m, 0, sizeof m);
    m.type = type;
    return m;
}
_NE_OutMessage_t Op(int op) {
    _NE_OutMessage_t m = Record(kOutEvent);
    m.content.event.event = op;
    return m;
}
// For route lines and road conditions, route carries the calculation mode. The points are copied
// into an NMalloc buffer, and copies of the record share that one buffer. Without points the
// pointer stays null and the count 0.
_NE_OutMessage_t Refresh(int kind, const std::vector<_NE_Pos_t>& points, int route = 1) {
    _NE_OutMessage_t m = Record(kOutMapRefresh);
    m.content.refresh.kind = kind;
    m.content.refresh.route = route;
    if (!points.empty()) {
        auto* p =
            static_cast<_NE_Pos_t*>(NMalloc(static_cast<int>(sizeof(_NE_Pos_t) * points.size()), __FILE__, __LINE__));
        std::memcpy(p, points.data(), sizeof(_NE_Pos_t) * points.size());
        m.content.refresh.points = p;
        m.content.refresh.pointCount = static_cast<int>(points.size());
    }
    return m;
}
// A road east from (116.3, 39.9), one point per 0.0001 degree.
std::vector<_NE_Pos_t> Road(int n, double lon = 116.3) {
    // Point i lies at lon + i * 0.0001, so with the default start index 5 is at 116.3005, the
    // place that Car reports.
    std::vector<_NE_Pos_t> p;
    for (int i = 0; i < n; ++i) p.push_back({lon + i * 0.0001, 39.9});
    return p;
}
_NE_OutMessage_t Shape(int mode, int n) { return Refresh(kRefreshRouteLine, Road(n), mode); }
// The position stays at 116.3005 whatever index is given, so a check on the index does not depend
// on the place. The angle 90.5 has a fraction so that cutting it to 90 in the layers can be seen.
_NE_OutMessage_t Car(int index) {
    _NE_OutMessage_t m = Refresh(kRefreshVehicle, {{116.3005, 39.9}});
    m.content.refresh.absShapeIdx = index;
    m.content.refresh.angle = 90.5f;
    m.content.refresh.matchedPos[0] = 116.3005;
    m.content.refresh.matchedPos[1] = 39.9;
    return m;
}
// An item is an end index and a status: {5, 1} is a run with status 1 that ends at shape index 5.
// The callers pass at least one item.
_NE_OutMessage_t RoadCondition(int mode, const std::vector<_NE_RoadCondition_Item_t>& items) {
    _NE_OutMessage_t m = Refresh(kRefreshRoadCondition, {}, mode);
    auto* p = static_cast<_NE_RoadCondition_Item_t*>(
        NMalloc(static_cast<int>(sizeof(_NE_RoadCondition_Item_t) * items.size()), __FILE__, __LINE__));
    std::memcpy(p, items.data(), sizeof(_NE_RoadCondition_Item_t) * items.size());
    m.content.refresh.items = p;
    m.content.refresh.itemCount = static_cast<int>(items.size());
    return m;
}
// refValue is fixed at 5 so that it can be recognised in the expected posts: Simple(1, 100) shows
// up as {4100, 100, 5}.
_NE_OutMessage_t Simple(int kind, int dist) {
    _NE_OutMessage_t m = Record(kOutSimpleMap);
    m.content.simpleMap.action = kind;
    m.content.simpleMap.remainingDist = dist;
    m.content.simpleMap.refValue = 5;
    return m;
}
// Records of type kOutRasterExpandMap and kOutDirectBoard both carry their kind in
// rasterMap.action, so one builder serves the two.
_NE_OutMessage_t Panel(int type, int kind) {
    _NE_OutMessage_t m = Record(type);
    m.content.rasterMap.action = kind;
    return m;
}
// The sub-status comes back as the first parameter of a 4098 post: Status(2, 5) gives {4098, 5,
// 1}.
_NE_OutMessage_t Status(int state, int sub) {
    _NE_OutMessage_t m = Record(kOutNaviStatus);
    m.content.status.guideState = state;
    m.content.status.guideSubState = sub;
    return m;
}
// shapeIndex and pos are set separately and nothing here makes them agree; a test that needs both
// must choose them to match. The UTF-8 road name is widened into the record's own field of 32
// characters.
_NE_RouteInfoItem_t Item(int kind, int shapeIndex, double lon, double lat, int length, const char* road = "") {
    _NE_RouteInfoItem_t it;
    std::memset(&it, 0, sizeof it);
    it.kind = kind;
    it.shapeIndex = shapeIndex;
    it.pos = {lon, lat};
    it.length = length;
    it.heading = 45;
    NUtf8ToWide(road, it.roadName, 32);
    return it;
}

class GuidanceTest : public ::testing::Test {
public:
    // The order matters. param needs the recorder's callbacks before the control is made, while
    // the engine gets its callback afterwards, as its context is the new handle. The last step
    // drops what creation posted, so that a test sees its own posts alone.
    void SetUp() override {
        std::memset(&param, 0, sizeof param);
        param.nNetMode = 0;
        param.nMode = 1;
        param.mapCallbacks = map.Callbacks();
        ASSERT_EQ(0, NL_Guidance_CreateWithEngine(&param, &engine, &handle));
        engine.callback = &CNaviGuidanceControl::NaviEngineCallback;
        engine.context = handle;
        ctl = static_cast<CNaviGuidanceControl*>(handle);
        map.TakePosted();
    }
    void TearDown() override { NL_Guidance_Release(handle); }

    // Reads the table without taking m_RouteMutex, which works because Emit has joined the engine
    // thread by the time a check runs.
    std::vector<int> Ends(int entry) {
        std::vector<int> out;
        const NL_RoadConditionArray& a = ctl->m_ITSDataTable[entry].m_arrITSRoute;
        for (int i = 0; i < a.GetSize(); ++i) out.push_back(a[i].endPos);
        return out;
    }
    int Shapes(int entry) { return ctl->m_RouteTable[entry].arrShape.GetSize(); }

    _NL_Guidance_InitParam_t param;
    MapRecorder map;
    FakeEngine engine;
    void* handle = nullptr;
    CNaviGuidanceControl* ctl = nullptr;
};

// Many of the expected posts share the id 7001, and the two parameters tell them apart.
const Posted M(unsigned w, int l) { return {7001, w, l}; }

TEST_F(GuidanceTest, EngineMessagesByScript) {
    // name | route items the engine hands out | script | posts | check
    struct Case {
        const char* name;
        std::vector<_NE_RouteInfoItem_t> items;
        std::vector<_NE_OutMessage_t> script;
        // Compared as a whole list, so the order counts and an extra post fails the case. An empty
        // list therefore checks that nothing was posted.
        std::vector<Posted> posts;
        std::function<void(GuidanceTest&)> check;
    };
    const std::vector<Case> cases = {
        // name | items | script | posts | check
        {"mode 16 stores nothing",
         {},
         {Shape(16, 5)},
         {},
         [](GuidanceTest& t) {
             // No table entry takes mode 16, so the shape is dropped and the four entries stay
             // empty.
             for (int i = 0; i < 4; ++i) EXPECT_EQ(0, t.Shapes(i));
             EXPECT_EQ(0, NL_Guidance_HasRoute(t.handle, 16));
         }},
        {"modes 1 and 2 share entry 0",
         {},
         {Shape(1, 5), Shape(2, 7)},
         {},
         [](GuidanceTest& t) {
             // The second shape replaces the first: 7 points and mode 2 remain in entry 0, and
             // mode 1 no longer counts as having a route.
             EXPECT_EQ(7, t.Shapes(0));
             EXPECT_EQ(2, t.ctl->m_RouteTable[0].nCalcMode);
             EXPECT_EQ(0, t.Shapes(1) + t.Shapes(2) + t.Shapes(3));
             EXPECT_EQ(1, NL_Guidance_HasRoute(t.handle, 2));
             EXPECT_EQ(0, NL_Guidance_HasRoute(t.handle, 1));
         }},
        {"road-condition ends out of order and beyond the route",
         {Item(1, 0, 116.3, 39.9, 10), Item(24, 9, 116.3009, 39.9, 0)},
         {Shape(1, 10), RoadCondition(1, {{5, 1}, {3, 2}, {50, 0}}), RoadCondition(4, {{0, 1}, {0, 2}, {0, 3}})},
         {},
         [](GuidanceTest& t) {
             // 3 does not lie past 5 and becomes 6, and 50 is cut to 9, the shape index of the
             // last route item. In entry 1 the ends 0, 0, 0 become 1, 2, 9.
             EXPECT_EQ((std::vector<int>{5, 6, 9}), t.Ends(0));
             EXPECT_EQ((std::vector<int>{1, 2, 9}), t.Ends(1));
         }},
        {"close-up zoom",
         {},
         {Simple(1, 100), Simple(1, 80), Simple(2, 70), Simple(1, 150), Simple(1, 140), Simple(1, 120), Simple(3, 50)},
         {{4100, 100, 5},
          {4100, 80, 5},
          M(0, 19),
          {4100, 70, 5},
          {4100, 150, 5},
          {4100, 140, 5},
          {4100, 120, 5},
          M(1, 0),
          {4100, 50, 5}},
         [](GuidanceTest& t) { EXPECT_EQ(120, t.ctl->m_nLastTipDistance.load()); }},
        {"panel kinds 0 and 4 queued without posting",
         {},
         {Panel(kOutRasterExpandMap, 0), Panel(kOutDirectBoard, 4), Panel(kOutRasterExpandMap, 3)},
         {{4103, 0, 0}},
         [](GuidanceTest& t) {
             // Kinds 0 and 3 wait in one queue and kind 4 in the other. The single post expected
             // belongs to kind 3.
             EXPECT_EQ(2, t.ctl->m_RasterExpandMapQueue.GetSize());
             EXPECT_EQ(1, t.ctl->m_DirectBoardQueue.GetSize());
         }},
        {"car without a route", {}, {Car(3)}, {M(3, 0)}, [](GuidanceTest& t) { EXPECT_EQ(3, t.ctl->m_nCarIndex); }},
        {"car on a route", {}, {Shape(1, 5), Car(3)}, {M(3, 0), M(2, 0)}, nullptr},
        {"guide sub-status 2 clears the routes",
         {},
         {Shape(4, 5), Simple(3, 10), Status(2, 2), Status(3, 1), Status(1, 3)},
         {{4100, 10, 5}, M(2, 0), M(3, 0), {4098, 2, 1}, {4098, 1, 0}},
         [](GuidanceTest& t) {
             // Status(2, 2) empties the entry of mode 4 and also the queue that Simple(3, 10) had
             // just filled. Its two 7001 posts come before its 4098 post.
             EXPECT_EQ(0, t.Shapes(1));
             EXPECT_EQ(0, t.ctl->m_SimpleMapQueue.GetSize());
         }},
        {"guide sub-status 5 ends guidance",
         {},
         {Shape(1, 5), Status(2, 5)},
         {M(2, 0), M(3, 0), {4098, 5, 1}},
         [](GuidanceTest& t) {
             EXPECT_EQ(0, t.Shapes(0));
             // Ending guidance also puts the engine into browse status 1; the fixture's engine
             // starts at -100, so the value must have been set.
             EXPECT_EQ(1, t.engine.browse);
             std::lock_guard<std::mutex> l(t.map.mutex);
             // Asserted before the last two calls are indexed. They are checked in order: the
             // screen offset is reset first, then the layers are hidden.
             ASSERT_GE(t.map.calls.size(), 2u);
             EXPECT_EQ("SetScreenOffset 0", t.map.calls[t.map.calls.size() - 2]);
             EXPECT_EQ("ShowNaviLayers 0", t.map.calls.back());
         }},
        {"operation done and plan result",
         {},
         {Op(2), Op(9), Record(kOutRouteResult)},
         {{4115, 2, 0}, {4115, 9, 0}, {4099, 0, 0}, M(2, 0), M(3, 0)},
         [](GuidanceTest& t) { EXPECT_EQ(1, t.ctl->m_bRouteCalculated.load()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a fresh control. GoogleTest has run SetUp once already and will run
        // TearDown once more, so releasing first and creating afterwards keeps the calls paired.
        // The engine and recorder stay the same objects, so settings such as browse carry over
        // from case to case.
        TearDown();
        SetUp();
        // Set before Emit, because the control asks the engine for the route items while it
        // handles the script.
        engine.routeItems = c.items;
        engine.Emit(c.script);
        EXPECT_EQ(c.posts, map.TakePosted());
        if (c.check) c.check(*this);
    }
}

TEST(RoadConditionFixUpTest, EndsStrictlyIncreasingToTheLastShape) {
    // ends in | last shape index
    const struct {
        // For {7, 7, 7, 7} with last index 4 the rules checked below leave one answer, 1, 2, 3, 4,
        // so earlier ends have to be pulled down as well as later ones pushed up. A lone -4 has to
        // become 20.
        std::vector<int> ends;
        int last;
    } cases[] = {{{5, 3, 50}, 9}, {{0, 0, 0}, 9}, {{100, 200}, 3}, {{-4}, 20}, {{7, 7, 7, 7}, 4}};
    for (const auto& c : cases) {
        NL_RoadConditionArray a;
        for (int e : c.ends) {
            _NE_RoadCondition_Item_t item{e, 0};
            a.Add(item);
        }
        NL_FixRoadConditionEnds(a, c.last);
        ASSERT_EQ(static_cast<int>(c.ends.size()), a.GetSize());
        EXPECT_GE(a[0].endPos, 1);
        for (int i = 1; i < a.GetSize(); ++i) EXPECT_LT(a[i - 1].endPos, a[i].endPos);
        EXPECT_EQ(c.last, a[a.GetSize() - 1].endPos);
    }
    // With a last index of 0 no end could be both at least 1 and within the route, and the array
    // is left as it was.
    NL_RoadConditionArray untouched;
    _NE_RoadCondition_Item_t five{5, 0};
    untouched.Add(five);
    NL_FixRoadConditionEnds(untouched, 0);
    EXPECT_EQ(5, untouched[0].endPos);
}

TEST_F(GuidanceTest, PopOnAnEmptyQueueGivesOneAndAZeroedRecord) {
    _NE_SimpleMap_MessageContent_t s;
    // Filled with 0xAB so that the zeros checked below must have been written by the call and
    // cannot be leftovers of the stack.
    std::memset(&s, 0xAB, sizeof s);
    EXPECT_EQ(1, NL_Guidance_GetSimpleMapInfo(handle, &s));
    EXPECT_EQ(0, s.action);
    EXPECT_EQ(0, s.remainingDist);
    _NE_AssistantMap_MessageContent_t a;
    std::memset(&a, 0xAB, sizeof a);
    EXPECT_EQ(1, NL_Guidance_GetAssistantMapInfo(handle, &a));
    EXPECT_EQ(0, a.signKind);
    // Records come out oldest first: 300, then 200, and the third fetch finds the queue empty
    // again and returns 1.
    engine.Emit({Simple(1, 300), Simple(2, 200)});
    EXPECT_EQ(0, NL_Guidance_GetSimpleMapInfo(handle, &s));
    EXPECT_EQ(300, s.remainingDist);
    EXPECT_EQ(0, NL_Guidance_GetSimpleMapInfo(handle, &s));
    EXPECT_EQ(200, s.remainingDist);
    EXPECT_EQ(1, NL_Guidance_GetSimpleMapInfo(handle, &s));
}

// ---- the API ----

TEST_F(GuidanceTest, NetModeGivenToTheEngine) {
    // Each pair is the mode given and the value the engine receives. The modes -1, 0 and 3 arrive
    // as one more, while -2 and 4 arrive as 0.
    const int cases[][2] = {{-1, 0}, {0, 1}, {3, 4}, {4, 0}, {-2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(0, NL_Guidance_SetNetMode(handle, c[0]));
        EXPECT_EQ(c[1], engine.netMode) << c[0];
    }
    EXPECT_EQ(-1, NL_Guidance_SetNetMode(nullptr, 1));
}

TEST_F(GuidanceTest, CalcModeThreeKeptAsZeroButPassedOn) {
    int id = 0;
    // The control keeps 0 while the engine is set to 3, so the two values cannot be used in place
    // of each other.
    EXPECT_EQ(0, NL_Guidance_CalcNaviRoute(handle, 3, &id, nullptr, 0));
    EXPECT_EQ(0, ctl->m_nCalcMode.load());
    EXPECT_EQ(3, engine.calcMode);
    EXPECT_EQ(7, id);
}

TEST_F(GuidanceTest, SelectRoute) {
    EXPECT_EQ(1, NL_Guidance_SelectRoute(handle, 1));  // nothing calculated
    // Op(2) reports the calculation as done; before it, the selection above was refused with 1.
    // The shape of mode 4 lands in entry 1 together with its two road-condition runs.
    engine.Emit({Op(2), Shape(1, 5), Shape(4, 6), RoadCondition(4, {{3, 2}, {5, 1}})});
    map.TakePosted();
    EXPECT_EQ(0, NL_Guidance_SelectRoute(handle, 4));
    EXPECT_EQ(4, engine.selected);
    // The chosen route moves to entry 0 with its road conditions, 6 points and two runs, and entry
    // 1 is emptied. An entry index kept from before a selection therefore no longer points at the
    // same route.
    EXPECT_EQ(6, Shapes(0));
    EXPECT_EQ(4, ctl->m_RouteTable[0].nCalcMode);
    EXPECT_EQ(0, Shapes(1));
    EXPECT_EQ(2, ctl->m_ITSDataTable[0].m_arrITSRoute.GetSize());
    EXPECT_EQ(4, ctl->m_nCalcMode.load());
    EXPECT_EQ(std::vector<Posted>{M(2, 0)}, map.TakePosted());
    // A mode no entry holds clears all and is still asked for.
    EXPECT_EQ(0, NL_Guidance_SelectRoute(handle, 8));
    EXPECT_EQ(8, engine.selected);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0, Shapes(i));
}

TEST_F(GuidanceTest, StartRouteGuideWaitsForAConfirmedSelection) {
    engine.Emit({Op(2), Shape(1, 5)});
    EXPECT_EQ(0, NL_Guidance_SelectRoute(handle, 1));
    // Selecting a route is not enough. Until the engine has confirmed it with Op(4), starting
    // returns -1.
    EXPECT_EQ(-1, NL_Guidance_StartRouteGuide(handle));
    engine.Emit({Op(4)});
    EXPECT_EQ(0, NL_Guidance_StartRouteGuide(handle));
    // Locate mode 1: two positions at the route's first point.
    ASSERT_EQ(2u, engine.fixes.size());
    EXPECT_NEAR(116.3, engine.fixes[0].x, 1e-4);
    // The second position lies 0.00001 degree east of the first, the way the road runs.
    EXPECT_NEAR(0.00001, engine.fixes[1].x - engine.fixes[0].x, 1e-9);
    EXPECT_EQ(0, engine.browse);
    EXPECT_EQ(-1, NL_Guidance_StartRouteGuide(nullptr));
}

TEST_F(GuidanceTest, RouteAheadRectangles) {
    // Eight items north along 116.3 E at 40 N, each 3,000 m.
    std::vector<_NE_RouteInfoItem_t> items;
    // Item i sits at shape index 10 * i, so Car(61) is on item 6 and Car(71) past item 7, the
    // last. A step of 0.027 degree of latitude is about 3,000 m, in keeping with the length given
    // to each item.
    for (int i = 0; i < 8; ++i) items.push_back(Item(1, i * 10, 116.3, 40.0 + i * 0.027, 3000));
    items[3].pos = items[2].pos;  // a repeated point
    engine.routeItems = items;
    engine.Emit({Op(2), Shape(1, 80)});
    ASSERT_EQ(0, NL_Guidance_SelectRoute(handle, 1));
    NL_RectArray rects;
    EXPECT_EQ(-1, NL_Guidance_GetRouteAheadRects(handle, 1000, 100, &rects));  // not confirmed
    engine.Emit({Op(4), Car(71)});                                             // on the last item: nothing ahead
    EXPECT_EQ(-1, NL_Guidance_GetRouteAheadRects(handle, 1000, 100, &rects));
    engine.Emit({Car(61)});  // second to last: the one segment to the last item
    // The length asked for is far longer than the one segment left, so the count of 1 comes from
    // the end of the route and not from the length.
    EXPECT_EQ(0, NL_Guidance_GetRouteAheadRects(handle, 100000, 100, &rects));
    EXPECT_EQ(1, rects.GetSize());
    engine.Emit({Car(1)});  // item 0
    // length | width | rectangles | half-width in metres
    const struct {
        // The half-width is held between 50 and 2,000 m in these cases: width 0 gives 50, 5000
        // gives 2,000, and 300 and 1000 are kept. Even a length of 40 gives one rectangle.
        unsigned length, width;
        int count;
        double half;
    } cases[] = {
        {20000, 1000, 3, 1000},  // clamped to 10,000: items 0..3 sum to 12,000, the repeated point left out
        {1000, 0, 1, 50},
        {40, 5000, 1, 2000},
        {100000, 300, 3, 300},
    };
    const double metresPerDegree = navi::kNEMetresPerDegree;
    for (const auto& c : cases) {
        // Emptied first, so that the count below belongs to this call alone.
        rects.RemoveAll();
        ASSERT_EQ(0, NL_Guidance_GetRouteAheadRects(handle, c.length, c.width, &rects));
        ASSERT_EQ(c.count, rects.GetSize()) << c.length;
        const _NE_Rect_Ex_t& r = rects[0];
        // The edges are degrees times 100,000, and a degree of longitude shrinks with the cosine
        // of the latitude. At 40 N one unit is about 0.85 m, so the allowance of 2 m covers two
        // edges that are each off by up to a unit. The segment runs north, so left to right is the
        // full width.
        const double widthMetres = (r.right - r.left) / 1e5 * metresPerDegree * std::cos(40.0 * M_PI / 180.0);
        EXPECT_NEAR(2 * c.half, widthMetres, 2.0) << c.width;
        EXPECT_GT(r.top, r.bottom);
    }
}

TEST_F(GuidanceTest, RouteBound) {
    // The stored points ("wz09mc" x 100): the route entry and the markers.
    const struct {
        std::vector<_NE_Pos_t> shape;
        _NE_Pos_t start, end;
        _NE_Rect_Ex_t box;  // before the margins
    } cases[] = {
        // shape | start | end | box
        {{{1200000000, 400000000}},
         {1100000000, 300000000},
         {1300000000, 500000000},
         {11000000, 5000000, 13000000, 3000000}},
        {{{0, 0}}, {1100000000, 300000000}, {1300000000, 500000000}, {0, 5000000, 13000000, 0}},
    };
    for (const auto& c : cases) {
        {
            // The test writes the table itself and therefore holds the mutex by hand. Nothing
            // between Lock and Unlock may leave the block early, as the mutex would stay locked.
            ctl->m_RouteMutex.Lock();
            ctl->m_RouteTable[0].nCalcMode = 1;
            ctl->m_RouteTable[0].arrShape.RemoveAll();
            for (_NE_Pos_t p : c.shape) ctl->m_RouteTable[0].arrShape.Add(p);
            ctl->m_StartPos = c.start;
            ctl->m_EndPos = c.end;
            ctl->m_RouteMutex.Unlock();
        }
        _NE_Rect_Ex_t b;
        ASSERT_EQ(0, NL_Guidance_GetRouteBound(handle, &b));
        // The box is the stored values divided by 100. In the first case w and h are both
        // 2,000,000, so 100,000 is added at each side, 666,666 at the top and 285,714 at the
        // bottom. In the second case the shape point at 0, 0 counts and pulls the box down to
        // zero.
        const int w = c.box.right - c.box.left, h = c.box.top - c.box.bottom;
        EXPECT_EQ(c.box.left - w / 20, b.left);
        EXPECT_EQ(c.box.right + w / 20, b.right);
        EXPECT_EQ(c.box.top + h / 3, b.top);
        EXPECT_EQ(c.box.bottom - h / 7, b.bottom);
    }
    // No table entry holds mode 4, so there is no route to bound and the call returns 1.
    ctl->m_nCalcMode = 4;
    _NE_Rect_Ex_t b;
    EXPECT_EQ(1, NL_Guidance_GetRouteBound(handle, &b));
}

TEST_F(GuidanceTest, VoiceSwitchesWriteOnlyAChange) {
    EXPECT_EQ(0, NL_Guidance_SetOverSpeedWarning(handle, 1));  // stored 0: already on
    EXPECT_EQ(0, engine.voiceWrites);
    // The stored value is the reverse of the switch: 0 means on and 1 means off. Switching off
    // turns index 3 from 0 to 1 and is the first write; the straight warning uses index 33, the
    // last of the 34.
    EXPECT_EQ(0, NL_Guidance_SetOverSpeedWarning(handle, 0));
    EXPECT_EQ(1, engine.voiceWrites);
    EXPECT_EQ(1, engine.voice[3]);
    EXPECT_EQ(0, NL_Guidance_SetStraightWarning(handle, 0));
    EXPECT_EQ(1, engine.voice[33]);
    EXPECT_EQ(-1, NL_Guidance_SetStraightWarning(nullptr, 0));
}

TEST_F(GuidanceTest, FixesByGuideViewState) {
    const _NE_GPS_Pos_t fix{116.3, 39.9, 10, 90, 5, 0};
    // browse | guide state | result | engine fixes | centred
    const struct {
        // With state 0 no fix goes to the engine: browse 1 returns 1, and browse 0 centres the map
        // instead. In the rows with states 2 and 3 the fix goes to the engine and the map is not
        // centred.
        int browse, state, result;
        size_t fixes;
        bool centred;
    } cases[] = {{1, 0, 1, 0, false}, {0, 0, 0, 0, true}, {0, 2, 0, 1, false}, {1, 3, 0, 1, false}};
    for (const auto& c : cases) {
        // The engine and recorder live on across the cases, so what the previous one left is
        // cleared before the next is counted.
        engine.fixes.clear();
        map.calls.clear();
        engine.status = {c.browse, 0, c.state, 0};
        EXPECT_EQ(c.result, NL_Guidance_TriggerGPSPosChange(handle, &fix));
        EXPECT_EQ(c.fixes, engine.fixes.size());
        EXPECT_EQ(c.centred, !map.calls.empty() && map.calls.back() == "SetCenterLL");
    }
}

// ---- the layers ----

struct Geometry {
    int type = 0;
    std::vector<_tamor_vi::_VPoint> points;
};
// Puts the points of all parts into one list, part after part. An item without "geo" gives type 0
// and no points, so a check on the size fails instead of a null being read.
Geometry Decode(const _tamor_vi::CVBundle& item) {
    Geometry g;
    const _tamor_vi::CVString* s = item.GetString("geo");
    if (!s) return g;
    _tamor_vi::CComplexPt pt;
    pt.InitFromString(*s);
    g.type = pt.GetType();
    for (int i = 0; i < pt.GetPartSize(); ++i)
        for (int k = 0; k < pt.GetPartPointCount(i); ++k) g.points.push_back(pt.GetPoint(i, k));
    return g;
}
std::string Tx(const _tamor_vi::CVBundle& item) {
    const _tamor_vi::CVString* s = item.GetString("tx");
    return s ? NWideToUtf8(s->GetBuffer()) : "";
}
// Null means the bundle has no "dataset" at all, which is not the same as an empty one. The tests
// therefore assert non-null first and look at the size afterwards.
const _tamor_vi::CVArray<_tamor_vi::CVBundle, _tamor_vi::CVBundle&>* Dataset(const _tamor_vi::CVBundle& b) {
    return b.GetBundleArray("dataset");
}

TEST_F(GuidanceTest, RouteLayerWithoutValidPointsBuildsAgainNextTime) {
    ctl->m_RouteTable[0].nCalcMode = 1;
    // 5, 5 is far below the limit of 1000000 for drawn points, so the route exists but has nothing
    // to draw. That keeps m_bDataUpdate at 1, and no car position can be taken from the shape
    // either.
    _NE_Pos_t invalid{5, 5};
    ctl->m_RouteTable[0].arrShape.Add(invalid);
    _tamor_vi::CVBundle b;
    ASSERT_EQ(0, NL_Guidance_GetNaviRouteLayerData(handle, 2, &b));
    ASSERT_NE(nullptr, Dataset(b));
    EXPECT_EQ(0, Dataset(b)->GetSize());
    EXPECT_EQ(1, ctl->m_bDataUpdate.load());
    EXPECT_FALSE(b.ContainsKey("carpos_x"));
}

TEST_F(GuidanceTest, RouteLayerPiecesAndCarPosition) {
    // The last item's shape index, 450, matches the end of the single road-condition run, so the
    // run covers the whole route. Viewing the route whole while it has a run is what selects the
    // form made of pieces.
    engine.routeItems = {Item(1, 0, 116.3, 39.9, 10), Item(24, 450, 116.345, 39.9, 0)};
    engine.Emit({Shape(1, 451), RoadCondition(1, {{450, 1}})});
    NL_Guidance_SetViewAllStatus(handle, 1);
    engine.Emit({Car(250)});
    _tamor_vi::CVBundle b;
    ASSERT_EQ(0, NL_Guidance_GetNaviRouteLayerData(handle, 2, &b));
    const auto* ds = Dataset(b);
    ASSERT_NE(nullptr, ds);
    ASSERT_EQ(6, ds->GetSize());
    // The run is cut every 200 steps: 0 to 200, 200 to 400 and 400 to 450, which with shared ends
    // are 201, 201 and 51 points. The set comes twice, first in styles 84 and 88 and then in 112
    // and 113, hence six items and i % 3.
    const int sizes[] = {201, 201, 51};
    for (int i = 0; i < 6; ++i) {
        const _tamor_vi::CVBundle& it = (*ds)[i];
        EXPECT_EQ(i, it.GetInt("in"));
        EXPECT_EQ(i < 3 ? 84 : 112, it.GetInt("nst"));
        EXPECT_EQ(i < 3 ? 88 : 113, it.GetInt("fst"));
        const Geometry g = Decode(it);
        EXPECT_EQ(2, g.type);
        EXPECT_EQ(static_cast<size_t>(sizes[i % 3]), g.points.size()) << i;
    }
    // Neighbouring pieces share their boundary point.
    EXPECT_EQ(Decode((*ds)[0]).points.back().x, Decode((*ds)[1]).points.front().x);
    EXPECT_EQ(1, b.GetInt("carpos_index"));  // 250 lies in [200, 400]
    EXPECT_EQ(250, b.GetInt("carindex"));
    EXPECT_TRUE(b.GetBool("scanview"));
    EXPECT_EQ(0, ctl->m_bDataUpdate.load());
    // The expected place goes through the conversion to map units x 100. The bundle carries each
    // coordinate one unit higher, so 1 is added below.
    double car[2] = {116.3005, 39.9};
    NL_Util_LLToMC100(car);
    EXPECT_DOUBLE_EQ(car[0] + 1, b.GetDouble("carpos_x"));
    EXPECT_DOUBLE_EQ(car[1] + 1, b.GetDouble("carpos_y"));
}

TEST_F(GuidanceTest, NodeLayerWithoutStartAndGuideLineByViewState) {
    // No start is sent, so the numbering begins with the via: via 0, destination 1, car 2. The car
    // marker depends on the engine status set below, browse 0 with state 2, which is a guiding
    // view.
    engine.Emit({Refresh(kRefreshVia1, {{116.31, 39.91}}), Refresh(kRefreshDest, {{116.32, 39.92}}), Car(0)});
    _tamor_vi::CVBundle nodes;
    engine.status = {0, 0, 2, 0};
    ASSERT_EQ(0, NL_Guidance_GetNaviRouteLayerData(handle, 1, &nodes));
    const auto* ds = Dataset(nodes);
    ASSERT_NE(nullptr, ds);
    ASSERT_EQ(3, ds->GetSize());
    EXPECT_EQ(0, (*ds)[0].GetInt("in"));
    EXPECT_EQ("途经点", Tx((*ds)[0]));
    EXPECT_EQ("终点", Tx((*ds)[1]));
    EXPECT_EQ(1, (*ds)[1].GetInt("in"));
    EXPECT_EQ("我的车点", Tx((*ds)[2]));
    EXPECT_EQ(90, (*ds)[2].GetInt("dir"));
    // browse | state | lines
    const int cases[][3] = {{0, 2, 1}, {1, 3, 1}, {0, 0, 0}, {1, 1, 0}, {0, 7, 0}};
    for (const auto& c : cases) {
        engine.status = {c[0], 0, c[1], 0};
        _tamor_vi::CVBundle b;
        ASSERT_EQ(0, NL_Guidance_GetGuideLineLayerData(handle, &b));
        // Asserted for the rows without a line too: this layer sets an empty array there and does
        // not leave the key out.
        ASSERT_NE(nullptr, Dataset(b));
        EXPECT_EQ(c[2], Dataset(b)->GetSize()) << c[0] << " " << c[1];
    }
}

// Expects two layer bundles to hold the same keys and values, items of
// arrays compared one by one. A "geo" text is compared by its type and
// points: the guidance and the route feed write a line's bounding corners
// in different orders, which the layers do not read.
void ExpectSameBundle(const _tamor_vi::CVBundle& a, const _tamor_vi::CVBundle& b, const std::string& where) {
    // An ASSERT in this function ends the current call alone. The outer call goes on with its next
    // item, so one difference does not hide those further along.
    _tamor_vi::CVArray<_tamor_vi::CVString, _tamor_vi::CVString&> keys;
    a.GetKeys(keys);
    b.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const _tamor_vi::CVString& key = keys[i];
        const std::string at = where + "." + NWideToUtf8(key.GetBuffer());
        ASSERT_EQ(a.ContainsKey(key), b.ContainsKey(key)) << at;
        EXPECT_EQ(a.GetBool(key), b.GetBool(key)) << at;
        EXPECT_EQ(a.GetDouble(key), b.GetDouble(key)) << at;
        const _tamor_vi::CVString *sa = a.GetString(key), *sb = b.GetString(key);
        ASSERT_EQ(sa == nullptr, sb == nullptr) << at;
        if (sa && key == _tamor_vi::CVString("geo")) {
            // Decode takes the whole item and looks up "geo" itself. The two texts may differ
            // while their type and points must not.
            const Geometry ga = Decode(a), gb = Decode(b);
            EXPECT_EQ(ga.type, gb.type) << at;
            ASSERT_EQ(ga.points.size(), gb.points.size()) << at;
            for (size_t k = 0; k < ga.points.size(); ++k)
                EXPECT_TRUE(ga.points[k].x == gb.points[k].x && ga.points[k].y == gb.points[k].y) << at << " " << k;
        } else if (sa) {
            EXPECT_TRUE(*sa == *sb) << at;
        }
        const auto *la = a.GetBundleArray(key), *lb = b.GetBundleArray(key);
        ASSERT_EQ(la == nullptr, lb == nullptr) << at;
        if (!la) continue;
        ASSERT_EQ(la->GetSize(), lb->GetSize()) << at;
        // The path grows with each level, as in naviroute.dataset[3].geo, so a failure names the
        // item and key it belongs to.
        for (int k = 0; k < la->GetSize(); ++k)
            ExpectSameBundle((*la)[k], (*lb)[k], at + "[" + std::to_string(k) + "]");
    }
}

TEST_F(GuidanceTest, RouteFeedBuildsTheGuidanceLayersBundles) {
    // The guidance holds a route of 451 points with a via and a car at
    // index 250 (the second road-condition piece); a route feed is given
    // the same points, runs, via and car.
    engine.routeItems = {Item(1, 0, 116.3, 39.9, 10), Item(24, 450, 116.345, 39.9, 0)};
    const std::vector<_NE_Pos_t> road = Road(451);
    engine.Emit({Shape(1, 451), Refresh(kRefreshStart, {road.front()}), Refresh(kRefreshVia1, {road[100]}),
                 Refresh(kRefreshDest, {road.back()}), Car(250)});
    // Cuts coordinates as the layers do, so both sides start from equal whole-unit points.
    auto pt = [](const _NE_Pos_t& p) { return _tamor_vi::_VPoint{static_cast<int>(p.x), static_cast<int>(p.y)}; };
    std::vector<_tamor_vi::_VPoint> points;
    const NL_ShapeArray& shape = ctl->m_RouteTable[0].arrShape;
    for (int i = 0; i < shape.GetSize(); ++i) points.push_back(pt(shape[i]));
    ASSERT_EQ(451u, points.size());

    // shape | view all | road conditions | line items
    const struct {
        // The order of the cases matters. Road conditions stay in the control once they are
        // stored, and the second case needs a route without any, so the case that sends them comes
        // last.
        RouteShape shape;
        int viewAll;
        std::vector<_NE_RoadCondition_Item_t> runs;
        int items;
    } cases[] = {
        {RouteShape::Plain, 0, {}, 1},
        {RouteShape::Passed, 1, {}, 2},
        {RouteShape::Pieces, 1, {{120, 1}, {450, 3}}, 6},  // 0-120, 120-320, 320-450, twice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(RouteShapeName(c.shape));
        if (!c.runs.empty()) engine.Emit({RoadCondition(1, c.runs)});
        // This call also makes the route layer build its lines again. The previous case's pull
        // reset m_bDataUpdate, and without an update the bundle would have no "dataset" to
        // compare.
        NL_Guidance_SetViewAllStatus(handle, c.viewAll);
        _tamor_vi::CVBundle guided;
        ASSERT_EQ(0, NL_Guidance_GetNaviRouteLayerData(handle, 2, &guided));

        RouteFeed feed;
        std::string why;
        // One run over the whole route is given for the forms without road conditions. For the
        // pieces, the runs are read back from the control and not taken from the case, because the
        // control may move their ends when it stores them.
        std::vector<_NE_RoadCondition_Item_t> runs = {{450, 0}};
        const NL_RoadConditionArray& its = ctl->m_ITSDataTable[0].m_arrITSRoute;
        if (!c.runs.empty()) runs.assign(its.GetData(), its.GetData() + its.GetSize());
        ASSERT_TRUE(feed.SetRoute(points, runs, &why)) << why;
        feed.SetShape(c.shape);
        feed.SetVias({pt(ctl->m_ViaPos[0])});
        feed.SetCar(ctl->m_nCarIndex, ctl->m_CarRoutePos.x, ctl->m_CarRoutePos.y, ctl->m_fCarDirection, 30);
        const _tamor_vi::CVBundle fed = feed.RouteAnswer();
        ASSERT_NE(nullptr, Dataset(guided));
        EXPECT_EQ(c.items, Dataset(guided)->GetSize());
        ExpectSameBundle(guided, fed, "naviroute");

        // The car marker: the guidance cuts the car's place to whole units,
        // the feed rounds it; given whole units both draw it there.
        _tamor_vi::CVBundle guidedNodes;
        ASSERT_EQ(0, NL_Guidance_GetNaviRouteLayerData(handle, 1, &guidedNodes));
        const _tamor_vi::_VPoint car = pt(ctl->m_CarPos);
        feed.SetCar(ctl->m_nCarIndex, car.x, car.y, ctl->m_fCarDirection, 30);
        ASSERT_NE(nullptr, Dataset(guidedNodes));
        // The start, one via, the destination and the car make four items.
        EXPECT_EQ(4, Dataset(guidedNodes)->GetSize());
        ExpectSameBundle(guidedNodes, feed.NodeAnswer(), "navinode");
    }
}

TEST_F(GuidanceTest, SpecLabels) {
    // The three items take the three ways a label is built: with a road name, without one, and
    // with the destination's name as the whole text. Their shape indexes 0, 5 and 9 decide the
    // lengths of the lines checked at the end.
    engine.routeItems = {Item(3, 0, 116.3, 39.9, 120, "长安街"), Item(7, 5, 116.3005, 39.9, 80),
                         Item(24, 9, 116.3009, 39.9, 0, "目的地")};
    engine.Emit({Shape(1, 10)});
    NL_Guidance_SetFocusStatus(handle, 1);
    _tamor_vi::CVBundle b;
    ASSERT_EQ(0, NL_Guidance_GetNaviSpecLayerData(handle, &b));
    const auto* ds = Dataset(b);
    ASSERT_NE(nullptr, ds);
    ASSERT_EQ(6, ds->GetSize());
    EXPECT_EQ("右转进入长安街 -120米", Tx((*ds)[0]));
    EXPECT_EQ("左转-80米", Tx((*ds)[1]));
    EXPECT_EQ("目的地", Tx((*ds)[2]));
    EXPECT_EQ(52, (*ds)[0].GetInt("nst"));
    EXPECT_EQ(101, (*ds)[3].GetInt("nst"));
    // Lines from the previous manoeuvre's shape index to this one's, both included.
    const size_t lines[] = {1, 6, 5};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(3 + k, (*ds)[3 + k].GetInt("in"));
        EXPECT_EQ(lines[k], Decode((*ds)[3 + k]).points.size()) << k;
    }
}

TEST(GuidanceThreadsTest, EngineMapAndMainThreadsTogether) {
    MapRecorder map;
    FakeEngine engine;
    _NL_Guidance_InitParam_t param;
    std::memset(&param, 0, sizeof param);
    param.mapCallbacks = map.Callbacks();
    void* handle = nullptr;
    ASSERT_EQ(0, NL_Guidance_CreateWithEngine(&param, &engine, &handle));
    engine.callback = &CNaviGuidanceControl::NaviEngineCallback;
    engine.context = handle;
    engine.routeItems = {Item(1, 0, 116.3, 39.9, 10), Item(24, 49, 116.3049, 39.9, 0)};
    std::atomic<bool> done{false};
    // Pulls the four layers without a pause while the engine thread rewrites the route, so that
    // reading and writing the tables overlap. The bundles are local to each turn and are not
    // shared with another thread.
    std::thread mapThread([&] {
        while (!done) {
            _tamor_vi::CVBundle a, b, c, d;
            NL_Guidance_GetNaviRouteLayerData(handle, 1, &a);
            NL_Guidance_GetNaviRouteLayerData(handle, 2, &b);
            NL_Guidance_GetGuideLineLayerData(handle, &c);
            NL_Guidance_GetNaviSpecLayerData(handle, &d);
        }
    });
    int popped = 0;
    // Each round puts one record into each of the four queues. Emit joins its own thread, so
    // rounds do not overlap one another, but they do overlap the map thread and the main thread.
    std::thread engineThread([&] {
        for (int round = 0; round < 30; ++round)
            engine.Emit({Shape(1, 50), RoadCondition(1, {{20, 1}, {49, 2}}), Car(round), Simple(1, 300 - round),
                         Panel(kOutRasterExpandMap, 1), Panel(kOutDirectBoard, 2), Record(kOutAssistantMap)});
    });
    // Ends once 30 records from each of the four queues, 120 in all, have been fetched. The main
    // thread may lag behind the engine, so a queue has to hold up to 30 records without dropping
    // one.
    while (popped < 30 * 4) {
        _NE_SimpleMap_MessageContent_t s;
        _NE_RasterExpandMap_MessageContent_t r;
        _NE_AssistantMap_MessageContent_t a;
        // A fetch returns 0 for a record and 1 for an empty queue, so the comparison adds 1 or 0.
        // popped is touched by the main thread alone and needs no lock.
        popped += NL_Guidance_GetSimpleMapInfo(handle, &s) == 0;
        popped += NL_Guidance_GetRasterExpandMapInfo(handle, &r) == 0;
        popped += NL_Guidance_GetDirectBoardInfo(handle, &r) == 0;
        popped += NL_Guidance_GetAssistantMapInfo(handle, &a) == 0;
        // Switches between the plain line and the whole route as records are fetched, so the map
        // thread can meet both forms while the data changes.
        NL_Guidance_SetViewAllStatus(handle, popped % 2);
    }
    // The order matters: the engine thread finishes first, then done lets the map thread leave its
    // loop, and the handle is released when no thread that uses it is left.
    engineThread.join();
    done = true;
    mapThread.join();
    EXPECT_EQ(30 * 4, popped);
    EXPECT_EQ(0, NL_Guidance_Release(handle));
}

}  // namespace
