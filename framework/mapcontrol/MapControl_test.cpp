/*
 * Drives a map control made through the component registry, with recording layers and a recording
 * data engine behind it, and draws its frames in a headless GL context. A test creates the
 * control, usually runs Init, changes layers, status or mode, and then reads what the recording
 * parts noted and which messages came through the main queue. The update thread runs only after a
 * resume, so tests that depend on it poll with a time limit. The registry, the level limits, the
 * background provider and the parts' refusals are static and are reset around each test.
 */
#include "framework/mapcontrol/MapControl.h"

#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/mapcontrol/MapView.h"
#include "framework/mapcontrol/SharedTextures.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/style/Style.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/map/RecordingLayer.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMsg.h"
#include "vi/vos/vsi/VOSPng.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVPoint;
using _tamor_vi::CVString;
using tamor_platform::MainQueue;
using tamor_test::CRecordingLayer;

// The viewport, the "viewsize" of Init and the window of each status all use this size, and the
// fit level and look-around results are worked out from it. They have to change together.
constexpr int kW = 160;
constexpr int kH = 240;

// Messages 39 and 4000 as the main thread receives them.
struct Messages : _tamor_vi::CVMsgObserver {
    struct M {
        unsigned id, p1;
        int p2;
        bool operator==(const M& o) const { return id == o.id && p1 == o.p1 && p2 == o.p2; }
    };
    std::vector<M> seen;
    // Returns 0, so the message is only noted and not taken from other observers.
    int Update(unsigned id, unsigned p1, int p2) override {
        seen.push_back({id, p1, p2});
        return 0;
    }
    // Runs until the queue reports nothing more, because handling one message may queue another.
    void Drain() {
        while (MainQueue::RunPending() > 0) {
        }
    }
    // Drains first, so messages already posted are included. The count covers everything since
    // seen was last cleared, not just the latest step.
    int Count(unsigned id, unsigned p1, int p2) {
        Drain();
        int n = 0;
        for (const M& m : seen) n += m == M{id, p1, p2};
        return n;
    }
    // Waits (real time) until the message has been seen.
    bool WaitFor(unsigned id, unsigned p1, int p2, int timeoutMs = 60000) {
        // Measured on the steady clock, so the limit also works in tests that hold the process
        // clock still.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // A message that is already in seen ends the wait at once, so a test has to clear seen
        // before the step it wants to wait for.
        while (CountSeen(id, p1, p2) == 0) {
            MainQueue::RunPending();
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Counts without running the queue, so it shows only what has been delivered so far.
    int CountSeen(unsigned id, unsigned p1, int p2) const {
        int n = 0;
        for (const M& m : seen) n += m == M{id, p1, p2};
        return n;
    }
};

// Polls (draining the main queue) until done holds; false after timeoutMs
// (a bound that only stops a hang: a loaded machine may be slow).
bool Eventually(const std::function<bool()>& done, int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the queue runs, so one that already holds returns true
    // without any wait.
    while (!done()) {
        MainQueue::RunPending();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string StyleDir() {
    // Written once per process, on the first call, and shared by the tests after it. The folder
    // object is deliberately not deleted, so its path stays usable until the process ends.
    static tamor_test::TempDir* dir = [] {
        auto* d = new tamor_test::TempDir;
        std::string error;
        // A failed write is reported in the test that called first; the path is returned all the
        // same.
        if (!tamor_datagen::WriteDefaultStyleSet(d->path(), &error)) ADD_FAILURE() << error;
        return d;
    }();
    return dir->path();
}

// Rotation, tilt and offset keep their defaults; a test that needs them sets them on the result.
CMapStatus StatusAt(double x, double y, float level) {
    CMapStatus s;
    s._CenterPt = {x, y, 0};
    s._Level = level;
    s._WinRound = _tamor_vi::CVRect(0, 0, kW, kH);
    return s;
}

class MapControlTest : public tamor_test::HeadlessGLTest {
protected:
    // The GL context is made once for the suite in the size of the map window; the steps in SetUp
    // are repeated for each test.
    static void SetUpTestSuite() { SetUpContext(kW, kH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        CVComponentRegistry::UnregisterAll();
        for (tamor_test::RecordingPart& p : tamor_test::RecordingParts()) p.refuse = 0;
        tamor_test::CRecordingDataEngine::initResult = 1;
        tamor_test::RegisterRecordingParts();
        CVComponentRegistry::Register(CVString(kStyleName), &CreateStyleInstance);
        CVComponentRegistry::Register(CVString(kMapControlName), &CreateMapControlInstance);
        // Attached before a control exists, so messages posted while one is created or initialised
        // are in seen as well. Tests that count therefore drain and clear first.
        for (unsigned id : {kMapDrawMessage, kScreenShotMessage}) _tamor_vi::CVMsg::AttachMsgObserver(id, &messages);
        _tamor_vi::QGLInit(nullptr);
        _tamor_vi::QGLSetViewport(kW, kH);
    }

    // The order matters: the control goes first, then the queue is drained so that messages it
    // posted do not run into the next test, and only then is the observer detached.
    void TearDown() override {
        // Exactly one reference is dropped. A test that takes another has to release it itself,
        // and one that releases the control must set the pointer to null.
        if (control) control->Release();
        control = nullptr;
        messages.Drain();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&messages);
        // The provider is global; a test that plays the background would otherwise keep the next
        // one from resuming.
        SetMapViewBackgroundProvider(nullptr);
        CVComponentRegistry::UnregisterAll();
        CMapStatusLimits::Reset();
    }

    // The control through the registry, as the logic layer gets it.
    CVMapControl* Create() {
        void* out = nullptr;
        // A non-fatal check, since the fatal ones return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_EQ(CVComponentRegistry::CreateInstance(CVString(kMapControlName), CVString(kMapControlClassId), &out),
                  VCOM_OK);
        // Back through the interface type the registry stored, so that the pointer is adjusted
        // correctly.
        control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
        return control;
    }

    // The settings Init reads. Only the density varies between tests, as it decides the engine's
    // scale.
    CVBundle InitBundle(int ndpi = 160) {
        CVBundle b;
        b.SetString(CVString("cfgdataroot"), CVString("/p/cfg/l/"));
        b.SetString(CVString("vmpdataroot"), CVString("/d/vmp/l/"));
        b.SetString(CVString("tmpdataroot"), CVString("/d/tmp/"));
        b.SetString(CVString("tmpdatapast"), CVString("/d/tmp/"));
        b.SetString(CVString("importroot"), CVString("/d/vmp/l/"));
        b.SetString(CVString("navidataroot"), CVString("/d/navi/"));
        b.SetString(CVString("stylerespath"), CVString(StyleDir().c_str()));
        CVBundle size;
        size.SetInt(CVString("cx"), kW);
        size.SetInt(CVString("cy"), kH);
        b.SetBundle(CVString("viewsize"), size);
        b.SetInt(CVString("ndpi"), ndpi);
        b.SetFloat(CVString("fdpi"), static_cast<float>(ndpi));
        // Four different values, so that two limits swapped on their way to the engine would show.
        b.SetInt(CVString("maptmpmax"), 11);
        b.SetInt(CVString("domtmpmax"), 22);
        b.SetInt(CVString("itstmpmax"), 33);
        b.SetInt(CVString("ssgtmpmax"), 44);
        return b;
    }

    CVMapControl* CreateAndInit() {
        Create();
        CVBundle b = InitBundle();
        EXPECT_EQ(control->Init(b), 1);
        return control;
    }

    // Null for a layer that is not a recording one. The layers come from the recording factories,
    // so the tests use the result unchecked.
    static CRecordingLayer* Rec(CBaseLayer* l) { return dynamic_cast<CRecordingLayer*>(l); }

    // The draw list as "registry name:pass" words.
    std::vector<std::string> DrawWords() {
        // The list is in drawing order: a later word is drawn over the earlier ones.
        std::vector<std::string> out;
        for (const DrawElement& e : control->GetDrawElements())
            out.push_back(Rec(e.pLayer)->name + ":" + std::to_string(e.nPass));
        return out;
    }
    std::vector<std::string> LayerWords() {
        std::vector<std::string> out;
        for (CBaseLayer* l : control->GetLayers()) out.push_back(Rec(l)->name);
        return out;
    }

    // One frame as the map view draws it: cleared, the scene matrix, then
    // the control.
    void Frame() {
        // The draw callback is a plain function, so the lambda cannot capture the control and
        // reaches it through this static. It is set anew on each call because the initialiser runs
        // only once.
        static CVMapControl* drawing = nullptr;
        drawing = control;
        _tamor_vi::QGLSetDrawCallback([](void*) { drawing->Draw(); });
        _tamor_vi::QGLRenderFrame(Context());
        // Removed again, so that no later frame calls into a control that has been released.
        _tamor_vi::QGLSetDrawCallback(nullptr);
    }

    // Holds the one reference that Create obtained; TearDown releases it unless the test already
    // has.
    CVMapControl* control = nullptr;
    Messages messages;
};

constexpr const char* kBase = "tamor_map_vbaselayer_0";
constexpr const char* kTraffic = "tamor_map_vtrafficlayer_0";
constexpr const char* kPoi = "tamor_map_vbasepoilayer_0";
constexpr const char* kEvents = "tamor_map_vtrafficeventlayer_0";
constexpr const char* kPopup = "tamor_map_vpopuplayer_0";
constexpr const char* kExtension = "tamor_map_vextensionlayer_0";
constexpr const char* kNavigation = "tamor_map_vnavigationlayer_0";

std::string W(const char* name, int pass) { return std::string(name) + ":" + std::to_string(pass); }

// ---------------------------------------------------------------- creation

TEST_F(MapControlTest, CreationBuildsTheBaseLayersTheirDrawPassesAndOneInstance) {
    // There is no Init here: the layers and their draw elements exist from creation on.
    Create();
    EXPECT_EQ(DrawWords(),
              (std::vector<std::string>{W(kBase, 0), W(kTraffic, 0), W(kPoi, 1), W(kEvents, 0), W(kPoi, 2)}));
    // The two lists differ in order. The layer list has the POI layer second, while the draw list
    // puts traffic under it and draws it in two passes with the traffic events between them.
    EXPECT_EQ(LayerWords(), (std::vector<std::string>{kBase, kPoi, kTraffic, kEvents}));
    EXPECT_TRUE(control->GetBaseLayer()->IsShow());
    EXPECT_TRUE(control->GetPoiLayer()->IsShow());
    EXPECT_FALSE(control->GetTrafficLayer()->IsShow());
    EXPECT_FALSE(control->GetTrafficEventLayer()->IsShow());
    EXPECT_EQ(control->GetPoiLayer()->m_bClickable, 1);
    EXPECT_EQ(control->GetTrafficEventLayer()->m_bClickable, 1);
    EXPECT_EQ(control->GetBaseLayer()->m_bClickable, 0);
    EXPECT_EQ(control->GetMapKind(), 2);

    // The same control again, one more reference; the second map control
    // is not part of this build.
    void* again = nullptr;
    ASSERT_EQ(CVComponentRegistry::CreateInstance(CVString(kMapControlName), CVString(kMapControlClassId), &again),
              VCOM_OK);
    EXPECT_EQ(static_cast<IVMapbaseInterface*>(again), static_cast<IVMapbaseInterface*>(control));
    // The second CreateInstance added a reference to the same object, so one is left after this
    // release and the fixture's pointer stays valid.
    EXPECT_EQ(control->Release(), 1);
    void* gmap = &again;
    EXPECT_EQ(CreateMapControlInstance(CVString(kGMapControlClassId), &gmap), VCOM_NOTIMPL);
    // A null place for the result is refused with the same code as an unknown class, without being
    // written to.
    EXPECT_EQ(CreateMapControlInstance(CVString(kMapControlClassId), nullptr), VCOM_NOTIMPL);
}

// Two refusals are told apart: VCOM_FAIL plays a factory that is not there and costs just that
// part, whereas VCOM_NOTIMPL ends the creation and undoes what was built.
TEST_F(MapControlTest, AMissingFactoryLeavesThatPartOutARefusingOneStopsCreation) {
    // A part without a factory: no list entry, no draw element; the POI
    // layer's second pass stays. part left out, draw list, layer list
    const struct {
        const char* missing;
        std::vector<std::string> draws;
        std::vector<std::string> layers;
    } cases[] = {
        {kTraffic, {W(kBase, 0), W(kPoi, 1), W(kEvents, 0), W(kPoi, 2)}, {kBase, kPoi, kEvents}},
        {kEvents, {W(kBase, 0), W(kTraffic, 0), W(kPoi, 1), W(kPoi, 2)}, {kBase, kPoi, kTraffic}},
        {kMapDataEngineName,
         {W(kBase, 0), W(kTraffic, 0), W(kPoi, 1), W(kEvents, 0), W(kPoi, 2)},
         {kBase, kPoi, kTraffic, kEvents}},
    };
    for (const auto& c : cases) {
        tamor_test::FindRecordingPart(c.missing)->refuse = VCOM_FAIL;
        Create();
        EXPECT_EQ(DrawWords(), c.draws) << c.missing;
        EXPECT_EQ(LayerWords(), c.layers) << c.missing;
        // With one of the two traffic layers gone the switch does nothing, so the other stays
        // hidden. Only the case without a data engine has both and shows them.
        control->ShowTrafficMap(1);  // needs both traffic layers
        for (CBaseLayer* l : {control->GetTrafficLayer(), control->GetTrafficEventLayer()})
            if (l) {
                EXPECT_EQ(l->IsShow(), std::string(c.missing) == kMapDataEngineName) << c.missing;
            }
        CVBundle b = InitBundle();
        // Missing traffic layers do not hinder Init; a missing data engine does.
        EXPECT_EQ(control->Init(b), std::string(c.missing) == kMapDataEngineName ? 0 : 1) << c.missing;
        // Released inside the loop, because the registry would otherwise hand back the living
        // control and the next refusal would have no effect.
        control->Release();
        control = nullptr;
        tamor_test::FindRecordingPart(c.missing)->refuse = 0;
    }

    // A factory that refuses stops it: what was built is released and its
    // draw elements go; Init then has no data engine.
    tamor_test::FindRecordingPart(kPoi)->refuse = VCOM_NOTIMPL;
    // The counter runs on over the whole process, so only its difference says anything.
    const int destroyedBefore = CRecordingLayer::destroyed.load();
    Create();
    EXPECT_TRUE(DrawWords().empty());
    EXPECT_TRUE(LayerWords().empty());
    // Base and traffic were built before the POI layer was asked for; both are released again and
    // nothing after it is created.
    EXPECT_EQ(CRecordingLayer::destroyed.load() - destroyedBefore, 2);  // base and traffic
    EXPECT_EQ(control->GetDataEngine(), nullptr);
    CVBundle b = InitBundle();
    EXPECT_EQ(control->Init(b), 0);
}

// Init is followed from the bundle to the engine, the style and the four base layers, and then
// made to fail in its two ways: the engine refuses, or the style folder has no pack.
TEST_F(MapControlTest, InitHandsTheRootsToTheDataEngineLoadsTheStyleAndWiresTheBaseLayers) {
    struct Case {
        int ndpi;
        int scale;
    } cases[] = {{160, 1}, {180, 1}, {181, 2}, {320, 2}};
    // The scale depends on the density alone: up to 180 it is 1, from 181 on it is 2. The two
    // middle cases sit on either side of that step.
    for (const Case& c : cases) {
        Create();
        CVBundle b = InitBundle(c.ndpi);
        ASSERT_EQ(control->Init(b), 1) << c.ndpi;
        tamor_test::CRecordingDataEngine* e = tamor_test::LastRecordingDataEngine();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->roots,
                  (std::vector<std::string>{"/p/cfg/l/", "/d/vmp/l/", "/d/tmp/", "/d/tmp/", "/d/vmp/l/", "/d/navi/"}));
        EXPECT_EQ(e->cx, kW);
        EXPECT_EQ(e->cy, kH);
        EXPECT_EQ(e->scale, c.scale) << c.ndpi;
        // The limits arrive in the order map, dom, its, ssg, just as the bundle names them.
        EXPECT_EQ(std::vector<int>(e->limits, e->limits + 4), (std::vector<int>{11, 22, 33, 44}));
        // The empty-satellite-tile picture of the style reaches the engine.
        EXPECT_EQ(e->commands, std::vector<unsigned>{QVDC_CMD_SET_PLACEHOLDER});
        EXPECT_GT(e->satEmptyMapLength, 0);
        control->Release();
        control = nullptr;
    }

    CreateAndInit();
    // layer, update flags, interval
    struct Wired {
        CBaseLayer* layer;
        unsigned flags;
        uint32_t interval;
    } wired[] = {{control->GetBaseLayer(), 6, 500},
                 {control->GetPoiLayer(), 4, 500},
                 {control->GetTrafficLayer(), 10, 180000},
                 {control->GetTrafficEventLayer(), 10, 180000}};
    // Both traffic layers are wired alike, with an interval of 180000 against 500 for the base and
    // POI layers.
    for (const Wired& w : wired) {
        EXPECT_EQ(w.layer->m_updateFlags, w.flags) << Rec(w.layer)->name;
        EXPECT_EQ(w.layer->m_interval, w.interval) << Rec(w.layer)->name;
        EXPECT_EQ(w.layer->m_pStyle, control->GetStyleEngine());
        // Cast to the interface before comparing, because the layer keeps that type and its
        // address may differ from the engine object's.
        EXPECT_EQ(w.layer->m_pDataEngine, static_cast<IVMapDataengineInterface*>(control->GetDataEngine()));
    }
    EXPECT_EQ(control->GetMapControlMode(), MAP_CONTROL_MODE_MAP);

    // A refusing engine, and a style folder without a pack.
    control->Release();
    control = nullptr;
    // The result is static and not tied to one engine, so it can be set before the control and its
    // engine exist.
    tamor_test::CRecordingDataEngine::initResult = 0;
    Create();
    CVBundle b = InitBundle();
    EXPECT_EQ(control->Init(b), 0);
    control->Release();
    control = nullptr;
    // The engine accepts again and the bundle changes only in its style path, so the failure below
    // can come from the style alone.
    tamor_test::CRecordingDataEngine::initResult = 1;
    Create();
    b.SetString(CVString("stylerespath"), CVString("/nonexistent/style/"));
    EXPECT_EQ(control->Init(b), 0);
}

// ---------------------------------------------------------------- layers

TEST_F(MapControlTest, AddLayerCreatesByTypeName) {
    CreateAndInit();
    // type name, registry name of the layer made ("" = none)
    const struct {
        const char* type;
        const char* made;
    } cases[] = {
        {"popup", kPopup},
        {"locpopup", kPopup},
        {"flspopup", kPopup},
        {"pkg", kExtension},
        {"location", "tamor_map_vlocationlayer_0"},
        {"compass", "tamor_map_vcompasslayer_0"},
        {"navinode", "tamor_map_vnavinodelayer_0"},
        {"streetpopup", ""},
        {"item", ""},
    };
    std::vector<CBaseLayer*> made;
    for (const auto& c : cases) {
        // A new layer gets its update flags from the call (2 here) and its style from the control,
        // and goes to the end of both lists with a single pass 0.
        CBaseLayer* l = control->AddLayer(nullptr, 2, 100, CVString(c.type));
        if (!*c.made) {
            // A type name without a layer gives null, also when it resembles one that is known, as
            // "streetpopup" does.
            EXPECT_EQ(l, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(l, nullptr) << c.type;
        EXPECT_EQ(Rec(l)->name, c.made) << c.type;
        // The three popup types share one registry name, so the tag is what still tells them
        // apart.
        EXPECT_EQ(l->m_tag.Compare(c.type), 0) << c.type;
        EXPECT_EQ(l->m_updateFlags, 2u);
        EXPECT_EQ(l->m_pStyle, control->GetStyleEngine());
        // Asking for the same kind again must give a new object, not the earlier one.
        for (CBaseLayer* m : made) EXPECT_NE(m, l) << "a new layer each time";
        made.push_back(l);
        EXPECT_EQ(control->GetLayers().back(), l);
        EXPECT_EQ(control->GetDrawElements().back().pLayer, l);
        EXPECT_EQ(control->GetDrawElements().back().nPass, 0);
    }
}

// A route layer has two passes, 1 for its line and 2 for its car, where other added layers have
// one. Each pass finds its own place in the draw list.
TEST_F(MapControlTest, RouteLinesDrawOverTheRoadNamesAndTheirCarsOnTop) {
    CreateAndInit();
    CBaseLayer* route = control->AddLayer(nullptr, 0, 0, CVString("naviroute"));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(DrawWords(), (std::vector<std::string>{W(kBase, 0), W(kTraffic, 0), W(kPoi, 1), W(kEvents, 0), W(kPoi, 2),
                                                     W(kExtension, 1), W(kExtension, 2)}));
    CBaseLayer* its = control->AddNavigationLayer(nullptr, 0, 0, CVString("itsroute"));
    ASSERT_NE(its, nullptr);
    // The new line goes in directly after the last POI pass and so under the older route's line,
    // while the new car goes to the very end. With several routes all lines stay below all cars.
    EXPECT_EQ(DrawWords(),
              (std::vector<std::string>{W(kBase, 0), W(kTraffic, 0), W(kPoi, 1), W(kEvents, 0), W(kPoi, 2),
                                        W(kNavigation, 1), W(kExtension, 1), W(kExtension, 2), W(kNavigation, 2)}));
}

TEST_F(MapControlTest, InsertAtPutsTheLayerAtTheIndexOfBothLists) {
    CreateAndInit();
    // The index counts in each list separately. Index 2 lies before traffic in the layer list but
    // before the first POI pass in the draw list.
    CBaseLayer* nav = control->InsertNavigationLayerAt(2, nullptr, 0, 0, CVString("pkg"));
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(control->GetLayerIndex(nav), 2);
    EXPECT_EQ(LayerWords(), (std::vector<std::string>{kBase, kPoi, kNavigation, kTraffic, kEvents}));
    EXPECT_EQ(DrawWords(), (std::vector<std::string>{W(kBase, 0), W(kTraffic, 0), W(kNavigation, 0), W(kPoi, 1),
                                                     W(kEvents, 0), W(kPoi, 2)}));
    // A route line inserted anywhere is listed there and drawn as one added:
    // over the road names and shields, its car on top.
    CBaseLayer* route = control->InsertNavigationLayerAt(2, nullptr, 0, 0, CVString("naviroute"));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(control->GetLayerIndex(route), 2);
    EXPECT_EQ(DrawWords(), (std::vector<std::string>{W(kBase, 0), W(kTraffic, 0), W(kNavigation, 0), W(kPoi, 1),
                                                     W(kEvents, 0), W(kPoi, 2), W(kNavigation, 1), W(kNavigation, 2)}));
    // Past the end: appended to both; a negative index makes nothing.
    CBaseLayer* ext = control->InsertExtensionLayerAt(99, nullptr, 0, 0, CVString("pkg"));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(control->GetLayers().back(), ext);
    EXPECT_EQ(DrawWords().back(), W(kExtension, 0));
    EXPECT_EQ(control->InsertExtensionLayerAt(-1, nullptr, 0, 0, CVString("pkg")), nullptr);
}

TEST_F(MapControlTest, RemoveLayerReleasesAListedLayerAndRefusesOthers) {
    CreateAndInit();
    CBaseLayer* a = control->AddLayer(nullptr, 0, 0, CVString("naviroute"));
    const size_t drawn = control->GetDrawElements().size();
    // This layer lives on the stack and belongs to the test. The control must turn it away without
    // releasing it.
    CRecordingLayer stranger("stranger", "x");
    EXPECT_EQ(control->RemoveLayer(&stranger), -1);
    EXPECT_EQ(control->GetDrawElements().size(), drawn);
    const int destroyedBefore = CRecordingLayer::destroyed.load();
    // Returns the index the layer had: 4, right after the four base layers. A layer that is not
    // listed gives -1.
    EXPECT_EQ(control->RemoveLayer(a), 4);
    // The control held the only reference, so removing the layer destroys it. From here on the
    // pointer serves only as an address to search for.
    EXPECT_EQ(CRecordingLayer::destroyed.load() - destroyedBefore, 1);
    // Both passes of the route leave the draw list; an element left behind would point at a
    // destroyed layer.
    EXPECT_EQ(control->GetDrawElements().size(), drawn - 2);
    EXPECT_EQ(control->GetLayerIndex(a), -1);
    // A removed base layer is no longer addressed as one.
    EXPECT_EQ(control->RemoveLayer(control->GetTrafficLayer()), 2);
    EXPECT_EQ(control->GetTrafficLayer(), nullptr);
    // Both calls address the traffic layer that is gone and have to get by without it. There is
    // nothing to compare; the point is that they return.
    control->ShowTrafficMap(1);
    control->ClearLayerData(AllMapLayers());
}

TEST_F(MapControlTest, ShowUpdateAndClickableAddressOnlyListedLayers) {
    CreateAndInit();
    CBaseLayer* base = control->GetBaseLayer();
    CBaseLayer* traffic = control->GetTrafficLayer();
    // Showing the base layers and Init may have left flags, so they are cleared to make the next
    // call the only source.
    for (CBaseLayer* l : control->GetLayers()) l->SetPendingUpdate(0);
    // UpdateLayer(-1) flags the shown layers only.
    control->UpdateLayer(AllMapLayers());
    for (CBaseLayer* l : control->GetLayers()) EXPECT_EQ(l->GetPendingUpdate(), l->IsShow() ? 1 : 0) << Rec(l)->name;

    traffic->SetPendingUpdate(0);
    control->UpdateLayer(traffic);  // hidden: untouched
    EXPECT_EQ(traffic->GetPendingUpdate(), 0);
    // Showing a layer also flags it, since it was passed over by updates while it was hidden.
    control->ShowLayer(traffic, 1);
    EXPECT_TRUE(control->IsLayerShow(traffic));
    EXPECT_EQ(traffic->GetPendingUpdate(), 1);

    // A layer of the same class that was never added. It starts out shown and not clickable, so
    // any call that got through would change a value checked below.
    CRecordingLayer stranger("stranger", "x");
    control->ShowLayer(&stranger, 0);
    control->SetLayerClickable(&stranger, 1);
    EXPECT_TRUE(stranger.IsShow());
    EXPECT_EQ(stranger.m_bClickable, 0);
    // A layer that is not listed counts as not shown, although it calls itself shown.
    EXPECT_EQ(control->IsLayerShow(&stranger), 0);
    control->SetLayerClickable(base, 1);
    EXPECT_EQ(base->m_bClickable, 1);
    CVBundle none;
    control->SetFocus(base, 7, 1, none);
    control->SetFocus(&stranger, 7, 1, none);
    // The focus call with the same arguments reaches the listed layer once and the other not at
    // all.
    EXPECT_EQ(Rec(base)->focus, 1);
    EXPECT_EQ(stranger.focus, 0);
}

TEST_F(MapControlTest, TrafficSwitchesOnceAndClearsWhenHidden) {
    CreateAndInit();
    messages.Drain();
    messages.seen.clear();
    // Reading the switch also resets it, so this discards what an earlier test may have left in
    // the static flag.
    CVMapControl::TakeTrafficSwitchedOn();
    CBaseLayer* traffic = control->GetTrafficLayer();
    CBaseLayer* events = control->GetTrafficEventLayer();
    control->ShowTrafficMap(1);
    // The second call changes nothing and must not post a second start message.
    control->ShowTrafficMap(1);
    EXPECT_TRUE(traffic->IsShow());
    EXPECT_TRUE(events->IsShow());
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStart, 0), 1);
    EXPECT_EQ(CVMapControl::TakeTrafficSwitchedOn(), 1);
    // Taken once, the switch-on is not reported again, so one switch is acted upon once.
    EXPECT_EQ(CVMapControl::TakeTrafficSwitchedOn(), 0);
    control->ShowTrafficMap(0);
    EXPECT_FALSE(traffic->IsShow());
    // Hiding drops the data of both layers once, so that old traffic does not appear when they are
    // shown again.
    EXPECT_EQ(Rec(traffic)->clears.load(), 1);
    EXPECT_EQ(Rec(events)->clears.load(), 1);
    EXPECT_EQ(CVMapControl::IsTrafficSwitchedOn(), 0);

    // The history request reaches the traffic layer with both numbers even though it is hidden at
    // this point.
    EXPECT_EQ(control->ShowHistoryTraffic(3, 17), 1);
    EXPECT_EQ(Rec(traffic)->history[0], 3);
    EXPECT_EQ(Rec(traffic)->history[1], 17);
}

// The satellite switch goes to the base and POI layers only, while a style mode goes to each
// listed layer.
TEST_F(MapControlTest, SatelliteAndStyleModeReachTheBaseLayers) {
    CreateAndInit();
    control->ShowSatelliteMap(1, 0);
    EXPECT_EQ(Rec(control->GetBaseLayer())->satellite[0], 1);
    EXPECT_EQ(Rec(control->GetPoiLayer())->satellite[1], 0);
    // -1 is what the recording layer holds when the call never came.
    EXPECT_EQ(Rec(control->GetTrafficLayer())->satellite[0], -1);

    EXPECT_EQ(control->SetStyleMode(MAP_STYLE_MODE_NAVI_NIGHT), 1);
    EXPECT_EQ(control->GetStyleMode(), MAP_STYLE_MODE_NAVI_NIGHT);
    for (CBaseLayer* l : control->GetLayers()) {
        EXPECT_EQ(l->GetStyleMode(), MAP_STYLE_MODE_NAVI_NIGHT);
        // Each layer is cleared once, the hidden ones included, since what they built belongs to
        // the old style.
        EXPECT_EQ(Rec(l)->clears.load(), 1);
    }
    control->SetStyleMode(MAP_STYLE_MODE_NAVI_NIGHT);  // unchanged: nothing cleared
    EXPECT_EQ(Rec(control->GetBaseLayer())->clears.load(), 1);
}

// A bundle carries a layer as a number made from its address. The control must look the number up
// in its list before using it, because a stale or foreign one cannot be told from a good one in
// any other way.
TEST_F(MapControlTest, PopupAndItemHandlesMustNameAListedLayer) {
    CreateAndInit();
    CBaseLayer* popup = control->AddLayer(nullptr, 0, 0, CVString("popup"));
    ASSERT_NE(popup, nullptr);
    // A double holds whole numbers exactly up to 2^53, which is enough for user space addresses as
    // commonly laid out on 64-bit platforms.
    const double handle = static_cast<double>(reinterpret_cast<uintptr_t>(popup));
    CRecordingLayer stranger("stranger", "x");
    const double strangerHandle = static_cast<double>(reinterpret_cast<uintptr_t>(&stranger));
    // key, handle, answer
    const struct {
        const char* key;
        double handle;
        int want;
    } cases[] = {
        {"layeraddr", handle, 1}, {"layeraddr", strangerHandle, 0}, {"layeraddr", 0, 0},
        {"layeraddr", -5, 0},     {"itemaddr", handle, 1},          {"itemaddr", 12345, 0},
    };
    // 0, -5 and 12345 are no layers at all; following them as pointers would crash, so a plain 0
    // shows that they were only compared.
    for (const auto& c : cases) {
        CVBundle b;
        b.SetDouble(CVString(c.key), c.handle);
        const int r = std::string(c.key) == "layeraddr" ? control->AddPopupData(b) : control->AddItemData(b);
        EXPECT_EQ(r != 0, c.want != 0) << c.key << " " << c.handle;
    }
    // The stranger is a real layer, so a call on it would have worked and been counted here.
    EXPECT_EQ(stranger.popups, 0);
    CMapStatus s;
    CVPoint p(1, 1);
    // Here the handle comes as an integer and not through a double, but the same rule holds.
    EXPECT_EQ(control->IsPressedOnPopup(s, p, static_cast<int64_t>(reinterpret_cast<uintptr_t>(popup))), 1);
    EXPECT_EQ(control->IsPressedOnPopup(s, p, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&stranger))), 0);
    EXPECT_EQ(control->IsPressedOnPopup(s, p, 0), 0);
}

// ---------------------------------------------------------------- status

TEST_F(MapControlTest, SetMapStatusClampsWrapsOnceAndAsksForAFrame) {
    CreateAndInit();
    // level, rotation given; level, rotation stored
    const struct {
        float level, rotation, wantLevel, wantRotation;
    } cases[] = {{25, 0, 19, 0}, {1, 370, 3, 10}, {12, 730, 12, 370}, {12, -30, 12, 330}};
    // Levels are held between 3 and 19. The rotation is moved by one full turn at most: 370
    // becomes 10 and -30 becomes 330, but 730 becomes 370 and is not reduced any further.
    for (const auto& c : cases) {
        CMapStatus s = StatusAt(100, 200, c.level);
        s._Rotation = c.rotation;
        s._Overlooking = -60;
        EXPECT_EQ(control->SetMapStatus(s, 0, 0), 1);
        // The status is corrected in place, so the caller sees the values that were really stored.
        EXPECT_EQ(s._Level, c.wantLevel);  // the caller's status too
        EXPECT_EQ(s._Rotation, c.wantRotation);
        CMapStatus got;
        control->GetMapStatus(got);
        EXPECT_EQ(got._Level, c.wantLevel);
        EXPECT_EQ(got._Rotation, c.wantRotation);
        // -60 was asked for; the tilt limit of the map mode is -45.
        EXPECT_EQ(got._Overlooking, -45);
        EXPECT_EQ(control->IsForceRedraw(), 1);
    }
    // An equal status changes nothing, not even the redraw request.
    CMapStatus now;
    control->GetMapStatus(now);
    // The redraw request is still set from the loop above. It has to be taken by the update thread
    // first, or the 0 checked below would mean nothing.
    control->OnResume();  // the update thread's first pass takes the request
    ASSERT_TRUE(Eventually([&] { return control->IsForceRedraw() == 0; }, 5000));
    EXPECT_EQ(control->SetMapStatus(now, 1, 500), 1);
    EXPECT_EQ(control->IsForceRedraw(), 0);
    // An animation over 500 was asked for, but with start and target equal none is begun.
    EXPECT_EQ(control->IsRunning(), 0);
}

TEST_F(MapControlTest, FitLevelOfTheControlsWindowAndMode) {
    CreateAndInit();
    CMapStatus s = StatusAt(0, 0, 12);
    control->SetMapStatus(s, 0, 0);
    // A box without width or without height has no fitting level, so the current one is returned,
    // which is why the level was set to 12 first.
    EXPECT_EQ(control->GetFitLevel(5, 5, 5, 900), 12.0f);  // no width: the current level
    EXPECT_EQ(control->GetFitLevel(0, 9, 700, 9), 12.0f);
    // A quarter of the window after taking off 20 in each direction: (160 - 20) / 4 = 35 wide and
    // (240 - 20) / 4 = 55 high.
    const int qw = (kW - 20) / 4, qh = (kH - 20) / 4;
    EXPECT_EQ(control->GetFitLevel(0, 0, qw, qh), 19.0f);          // 20, clamped
    EXPECT_EQ(control->GetFitLevel(0, 0, qw * 4 + 3, qh), 18.0f);  // two halvings
    control->SetMapControlMode(MAP_CONTROL_MODE_LOOKAROUND);
    // The first box again, now with a lower answer: the result depends on the control mode as well
    // as on the box.
    EXPECT_EQ(control->GetFitLevel(0, 0, qw, qh), 18.0f);
}

// Mode 1 keeps its view while another mode is in force. Going back restores level, rotation, tilt,
// offset and layer visibility, but not the centre, which stays where the other mode moved it.
TEST_F(MapControlTest, ModeSwitchSetsLimitsPostsAndRestoresModeOne) {
    CreateAndInit();
    CMapStatus s = StatusAt(1000, 2000, 15);
    s._Rotation = 30;
    s._Overlooking = -20;
    s._ptOffset = CVPoint(0, -40);
    control->SetMapStatus(s, 0, 0);
    CBaseLayer* poi = control->GetPoiLayer();
    // Hidden in mode 1 and shown again in the look-around mode below, so that the return has a
    // change of visibility to undo.
    control->ShowLayer(poi, 0);
    messages.Drain();
    messages.seen.clear();

    EXPECT_EQ(control->SetMapControlMode(MAP_CONTROL_MODE_CLOSEUP), MAP_CONTROL_MODE_CLOSEUP);
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStart, 0), 1);
    CMapStatus t = StatusAt(5000, 6000, 25);
    control->SetMapStatus(t, 0, 0);
    // The close-up mode allows up to 22, beyond the 19 of the map mode, so the 25 is cut later
    // than it would be there.
    EXPECT_EQ(t._Level, 22);
    control->SetMapControlMode(MAP_CONTROL_MODE_LOOKAROUND);
    t = StatusAt(5000, 6000, 10);
    t._Overlooking = -30;
    control->SetMapStatus(t, 0, 0);
    // The look-around mode does not go below level 18 and wants at least -75 of tilt, so 10 and
    // -30 are both moved to the nearest bound.
    EXPECT_EQ(t._Level, 18);
    EXPECT_EQ(t._Overlooking, -75);
    control->ShowLayer(poi, 1);

    // Back in mode 1: what mode 1 showed, at the centre it has now.
    poi->SetPendingUpdate(0);
    control->SetMapControlMode(MAP_CONTROL_MODE_MAP);
    CMapStatus back;
    control->GetMapStatus(back);
    EXPECT_EQ(back._Level, 15);
    EXPECT_EQ(back._Rotation, 30);
    EXPECT_EQ(back._Overlooking, -20);
    EXPECT_EQ(back._ptOffset, CVPoint(0, -40));
    // The 5000 comes from the other modes; mode 1 was left at 1000.
    EXPECT_EQ(back._CenterPt.x, 5000);
    EXPECT_FALSE(poi->IsShow());
    EXPECT_EQ(poi->GetPendingUpdate(), 1);
    // The view changed on the way back, so the shown base layer needs new data as well.
    EXPECT_EQ(control->GetBaseLayer()->GetPendingUpdate(), 1);

    // The mode in force: only the animation stops and drawing is asked for.
    // (In the background, so that the animation's resume starts no thread.)
    SetMapViewBackgroundProvider([] { return 1; });
    messages.Drain();
    messages.seen.clear();
    CMapStatus far = StatusAt(900000, 900000, 15);
    control->SetMapStatus(far, 1, 1000);
    EXPECT_EQ(control->IsRunning(), 1);
    // The mode is already in force, so nothing is restored. The running animation is stopped and
    // one start message is posted.
    EXPECT_EQ(control->SetMapControlMode(MAP_CONTROL_MODE_MAP), MAP_CONTROL_MODE_MAP);
    EXPECT_EQ(control->IsRunning(), 0);
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStart, 0), 1);
}

// In this mode a drag turns and tilts the view. The tilt stays between -180 and -75, and the turn
// is worked out from a circle whose radius depends on the window width and the level.
TEST_F(MapControlTest, LookAroundDragsTurnAndTiltWithinTheirLimits) {
    CreateAndInit();
    control->SetMapControlMode(MAP_CONTROL_MODE_LOOKAROUND);
    // Level 19 and a tilt of -120 are within the mode's limits, so the status is stored unchanged
    // and the drags start from known values.
    CMapStatus s = StatusAt(0, 0, 19);
    s._Rotation = 100;
    s._Overlooking = -120;
    control->SetMapStatus(s, 0, 0);
    CMapStatus got;
    // A drag of zero length changes nothing.
    control->MoveByPoints(50, 50, 50, 50, 0, 0);
    control->GetMapStatus(got);
    EXPECT_EQ(got._Rotation, 100);
    EXPECT_EQ(got._Overlooking, -120);
    // A drag far longer than the circle turns half way round (the cosine is
    // kept at -1) instead of giving no number; a long downward drag stops at
    // the tilt limit.
    control->MoveByPoints(0, 0, 100000, 100000, 0, 0);
    control->GetMapStatus(got);
    EXPECT_FALSE(std::isnan(got._Rotation));
    // The result is -80 and not 280: a drag does not bring the rotation back into one turn.
    EXPECT_FLOAT_EQ(got._Rotation, 100 - 180);
    EXPECT_EQ(got._Overlooking, -180);
    // A long drag the other way runs into the opposite bound of the tilt. It has no sideways part,
    // so the rotation stays at -80 for the next step.
    control->MoveByPoints(0, 100000, 0, 0, 0, 0);
    control->GetMapStatus(got);
    EXPECT_EQ(got._Overlooking, -75);
    // A small drag against the plain formula: R = W / (2 sin(π/2 / 2^(L-17))).
    control->MoveByPoints(10, 0, 0, 0, 0, 0);
    control->GetMapStatus(got);
    // At level 19 the divisor is 2^2 = 4, so the angle is 22.5 degrees and r = 160 / (2 * 0.3827),
    // about 209. A drag of 10 pixels then turns the view by about 2.74 degrees, from -80 to about
    // -77.26.
    const double r = kW / (2 * std::sin((M_PI / 2) / 4));
    EXPECT_NEAR(got._Rotation, -80 + std::acos(1 - 100 / (2 * r * r)) * 180 / M_PI, 1e-3);
}

TEST_F(MapControlTest, ScreenAndMapConvertThroughTheLastFramesCamera) {
    CreateAndInit();
    const double cx = 12958162, cy = 4825907;
    // Once flat and once tilted, since the tilted view brings in perspective and the two
    // directions could then drift apart.
    for (float overlook : {0.0f, -40.0f}) {
        CMapStatus s = StatusAt(cx, cy, 16);
        s._Rotation = 25;
        s._Overlooking = overlook;
        control->SetMapStatus(s, 0, 0);
        // The conversions use the camera of the last frame, so without this draw they would not
        // know the status just set.
        Frame();
        // screen point, as pixels
        for (CVPoint p : {CVPoint(kW / 2, kH / 2), CVPoint(0, 0), CVPoint(kW - 1, kH - 1)}) {
            double map[2];
            ASSERT_TRUE(control->ScreenToMap(p.x, p.y, map)) << p.x << "," << p.y;
            int back[2];
            // The map point is rounded to whole units before the way back. That is well below one
            // pixel in the flat view, and the tolerance of one pixel covers it.
            ASSERT_TRUE(control->MapToScreen(static_cast<int>(std::lround(map[0])),
                                             static_cast<int>(std::lround(map[1])), back));
            EXPECT_LE(std::abs(back[0] - p.x), 1) << overlook;
            EXPECT_LE(std::abs(back[1] - p.y), 1) << overlook;
        }
        // The centre of the window is the map centre; at level 16 a pixel is
        // 4 map units.
        double map[2];
        control->ScreenToMap(kW / 2, kH / 2, map);
        // Eight units are two pixels at this level.
        EXPECT_NEAR(map[0], cx, 8);
        EXPECT_NEAR(map[1], cy, 8);
        // The frame status carries the window's corners.
        const CMapStatus f = control->GetFrameStatus();
        EXPECT_NE(f._MapRound.lb.x, f._MapRound.rb.x);
    }
}

TEST_F(MapControlTest, HitTestTakesTheNearestTheLaterOnATieAndGivesUpOnABusyFrame) {
    CreateAndInit();
    CMapStatus s = StatusAt(0, 0, 16);
    control->SetMapStatus(s, 0, 0);
    Frame();
    // The table below gives the hits in this order: base, POI, traffic, events.
    std::vector<CBaseLayer*> layers = control->GetLayers();
    // hits of base, POI, traffic, events; the layer whose bundle answers
    const struct {
        std::vector<unsigned> hits[4];
        const char* want;
    } cases[] = {
        {{{30, 9}, {12}, {}, {40}}, kBase},
        {{{30}, {12}, {}, {12}}, kEvents},  // a tie: the later layer
        {{{}, {}, {}, {}}, nullptr},
        {{{}, {0xFFFFFFFFu}, {}, {}}, kPoi},  // the largest distance still counts
    };
    for (const auto& c : cases) {
        // The base layer's nearest hit, 9, is the second in its own list, so the search must look
        // through all hits of a layer and not stop at the first.
        for (int i = 0; i < 4; ++i) Rec(layers[static_cast<size_t>(i)])->hits = c.hits[i];
        CVBundle out;
        CVPoint p(kW / 2, kH / 2);
        // Null asks all layers. In the tie both distances are 12 and the later layer wins; a lone
        // hit at the largest unsigned value must still be found, so that value cannot stand for
        // "nothing yet".
        const int r = control->GetNearlyObjID(nullptr, p, out, 10);
        if (!c.want) {
            EXPECT_EQ(r, 0);
            continue;
        }
        ASSERT_NE(r, 0);
        ASSERT_NE(out.GetString(CVString("layer")), nullptr);
        EXPECT_EQ(out.GetString(CVString("layer"))->Compare(c.want), 0) << c.want;
    }
    // One layer asked directly.
    Rec(layers[0])->hits = {50};
    CVBundle out;
    CVPoint p(kW / 2, kH / 2);
    // Only the base layer is asked, so the hits the other layers still hold from the table do not
    // matter.
    EXPECT_EQ(control->GetNearlyObjID(layers[0], p, out, 10), 1);

    // A frame in progress on another thread: the hit test gives up.
    std::atomic<int> held{0}, release{0};
    // The lock has to be held by another thread, as in a real frame; the test waits for held
    // before it asks, so that it cannot win the race for the lock.
    std::thread frame([&] {
        control->RenderMutex().Lock();
        held = 1;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control->RenderMutex().Unlock();
    });
    while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The base layer would report a hit, so the 0 comes from the busy lock. A hit test that waited
    // would hang here, since the lock is released only afterwards.
    EXPECT_EQ(control->GetNearlyObjID(nullptr, p, out, 10), 0);
    // Set before the join, because the thread keeps the lock until it sees this.
    release = 1;
    frame.join();
}

// ---------------------------------------------------------------- frames and the update thread

class MapControlLoopTest : public MapControlTest {};

// The update thread takes the redraw request and turns it into a start message. Waiting for one
// pass and clearing the messages first makes sure the message comes from this status change.
TEST_F(MapControlLoopTest, AStatusChangeMakesTheNextUpdatePassAskForFrames) {
    CreateAndInit();
    control->OnResume();
    ASSERT_TRUE(Eventually([&] { return Rec(control->GetBaseLayer())->updates.load() > 0; }, 5000));
    messages.Drain();
    messages.seen.clear();
    // No layer produces data; only the status change asks for frames.
    CMapStatus s = StatusAt(300, 300, 14);
    control->SetMapStatus(s, 0, 0);
    EXPECT_TRUE(messages.WaitFor(kMapDrawMessage, kMapDrawStart, 0));
    // The pass that posted the message has also used up the request, so later passes do not ask
    // again.
    EXPECT_EQ(control->IsForceRedraw(), 0);
    // The update pass saw the shown layers only.
    EXPECT_GT(Rec(control->GetPoiLayer())->updates.load(), 0);
    // Traffic starts hidden, so the update pass leaves it out.
    EXPECT_EQ(Rec(control->GetTrafficLayer())->updates.load(), 0);
}

TEST_F(MapControlLoopTest, TheFirstIdleFrameAfterASecondAsksToStop) {
    // Installed before the control is created, so that no time it notes comes from the real clock.
    tamor_platform::ManualClockScope clock(2'000'000);
    CreateAndInit();
    CMapStatus s = StatusAt(300, 300, 14);
    control->SetMapStatus(s, 0, 0);
    control->OnResume();
    // The update pass takes the redraw request and notes the activity.
    ASSERT_TRUE(messages.WaitFor(kMapDrawMessage, kMapDrawStart, 0));
    Frame();  // draw busy drops to 0
    // More than two passes show that the thread has gone on after the one that took the request,
    // so no late activity is noted once the clock is moved.
    ASSERT_TRUE(Eventually([&] { return Rec(control->GetBaseLayer())->updates.load() > 2; }, 5000));
    messages.seen.clear();
    // Exactly 1000 after the last activity is not yet idle; the stop needs more than that, so the
    // single step to 1001 below brings it.
    tamor_platform::ProcessClock::Advance(1000);
    Frame();
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStop, 0), 0);
    tamor_platform::ProcessClock::Advance(1);
    Frame();
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStop, 0), 1);
    Frame();  // a further idle frame asks again
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStop, 0), 2);
    // A layer that is still busy keeps the frames coming.
    Rec(control->GetBaseLayer())->drawResult = 1;
    tamor_platform::ProcessClock::Advance(5000);
    Frame();
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStop, 0), 2);
}

// The request is served by the next frame and then forgotten. The outcome comes as a message whose
// last value is 1 for a saved file and 0 for a failure.
TEST_F(MapControlLoopTest, AScreenshotSavesTheNextFrameOnce) {
    CreateAndInit();
    Rec(control->GetBaseLayer())->colour = 0xFF2080E0;
    CMapStatus s = StatusAt(0, 0, 18);
    control->SetMapStatus(s, 0, 0);
    tamor_test::TempDir dir;
    const std::string path = dir.file("shot.png");
    control->SaveScreenShot(CVString(path.c_str()));
    Frame();
    // Read back before the second frame, so that these are the pixels of the frame that was saved.
    const std::vector<uint8_t> frame = ReadPixels();
    Frame();
    // Two frames were drawn but just one message came, so the second frame did not save again.
    EXPECT_EQ(messages.Count(kScreenShotMessage, 0, 1), 1);
    EXPECT_EQ(messages.Count(kScreenShotMessage, 0, 0), 0);

    const std::vector<unsigned char> png = tamor_test::ReadFileBytes(path);
    ASSERT_FALSE(png.empty());
    // The decoder takes the size by pointer and reports width, height and depth through the
    // others.
    int size = static_cast<int>(png.size()), w = 0, h = 0, bpp = 0;
    // The pixels come from the VOS allocator and have to go back through VFREE; the default delete
    // would not match.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> pixels(
        _tamor_vi::VOSPngDecode(png.data(), &size, &w, &h, &bpp), [](unsigned char* p) { VFREE(p); });
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    ASSERT_EQ(bpp, 24);  // RGB: the alpha is dropped
    // The file runs top to bottom, the read-back bottom to top.
    int differ = 0;
    // Row 0 of the file is compared with row 239 of the read-back. The file has 3 bytes per pixel
    // and the read-back 4, hence the two strides; alpha is not compared.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                differ += pixels.get()[(static_cast<size_t>(y) * w + x) * 3 + k] !=
                          frame[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + k];
    EXPECT_EQ(differ, 0);
    // The square shows at the centre.
    const size_t centre = (static_cast<size_t>(h / 2) * w + w / 2) * 3;
    // The colour 0xFF2080E0 has red in its lowest byte, so the file starts with 0xE0 and has 0x20
    // as its third byte.
    EXPECT_EQ(pixels.get()[centre], 0xE0);
    EXPECT_EQ(pixels.get()[centre + 2], 0x20);

    // A folder that does not exist makes the write fail; the frame is still drawn and the failure
    // is posted.
    control->SaveScreenShot(CVString("/nonexistent/dir/shot.png"));
    Frame();
    EXPECT_EQ(messages.Count(kScreenShotMessage, 0, 0), 1);
}

TEST_F(MapControlLoopTest, PauseResumeBackgroundAndDestruction) {
    // Destroyed before any thread started.
    Create();
    // Creating the control starts no thread, so releasing it here has none to stop.
    EXPECT_FALSE(control->HasUpdateThread());
    control->Release();
    control = nullptr;

    CreateAndInit();
    messages.Drain();
    messages.seen.clear();
    // In the background nothing resumes.
    SetMapViewBackgroundProvider([] { return 1; });
    // A refused resume returns non-zero, starts no thread and leaves the control paused, so the
    // caller has to try again once it is in the foreground.
    EXPECT_NE(control->OnResume(), 0);
    EXPECT_FALSE(control->HasUpdateThread());
    EXPECT_EQ(control->IsPaused(), 1);
    SetMapViewBackgroundProvider(nullptr);
    EXPECT_EQ(IsMapViewInBackground(), 0);
    EXPECT_EQ(control->OnResume(), 0);
    EXPECT_TRUE(control->HasUpdateThread());
    EXPECT_EQ(control->IsPaused(), 0);
    control->OnPause();
    // The second pause finds the control paused already and posts nothing, so one stop message is
    // expected.
    control->OnPause();
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStop, 0), 1);
}

TEST_F(MapControlLoopTest, ClearLayerCacheForgetsAndTheNextFrameReloadsTheSharedTextures) {
    CreateAndInit();
    CMapStatus s = StatusAt(0, 0, 15);
    control->SetMapStatus(s, 0, 0);
    // The shared textures are loaded while a frame is drawn, so one is needed before they can be
    // forgotten.
    Frame();
    for (int i = 0; i < SHARED_TEXTURE_COUNT; ++i)
        EXPECT_NE(GetSharedTexture(static_cast<ESharedTexture>(i)), 0u)
            << SharedTextureFile(static_cast<ESharedTexture>(i));
    for (CBaseLayer* l : control->GetLayers()) l->SetPendingUpdate(0);
    control->ClearLayerCache();
    // The names are 0 right after the call, before any frame. Nobody can bind a texture that is
    // gone in the meantime.
    for (int i = 0; i < SHARED_TEXTURE_COUNT; ++i) EXPECT_EQ(GetSharedTexture(static_cast<ESharedTexture>(i)), 0u);
    // All listed layers are flagged, the hidden traffic layers included, but only the base layer
    // loses its data.
    for (CBaseLayer* l : control->GetLayers()) EXPECT_EQ(l->GetPendingUpdate(), 1);
    EXPECT_EQ(Rec(control->GetBaseLayer())->clears.load(), 1);
    EXPECT_EQ(Rec(control->GetPoiLayer())->clears.load(), 0);
    // The next frame notices the empty names and loads the textures again, without a call from
    // outside.
    Frame();
    EXPECT_NE(GetRoadTexture(), 0u);
    EXPECT_NE(GetBackgroundGridTexture(), 0u);
    EXPECT_NE(GetRoadHaloHatTexture(), 0u);
}

// The animation moves on with the frames, so each frame has to ask for the next one. Time is set
// by hand, which makes the midpoint and the end exact.
TEST_F(MapControlLoopTest, AnAnimatedMoveKeepsTheFramesComingAndEndsAtTheTarget) {
    tamor_platform::ManualClockScope clock(3'000'000);
    CreateAndInit();
    CMapStatus s = StatusAt(0, 0, 15);
    control->SetMapStatus(s, 0, 0);
    Frame();
    CMapStatus t = StatusAt(1000, -500, 16);
    control->SetMapStatus(t, 1, 3000);
    EXPECT_EQ(control->IsRunning(), 1);
    // The update thread finds nothing to do, and no layer is busy: only the
    // animation keeps the frames coming past the idle second.
    ASSERT_TRUE(Eventually([&] { return Rec(control->GetBaseLayer())->updates.load() > 2; }));
    messages.Drain();
    messages.seen.clear();
    tamor_platform::ProcessClock::Advance(1500);
    Frame();
    CMapStatus mid;
    control->GetMapStatus(mid);
    // Half of the 3000 has passed, so x is halfway from 0 to 1000.
    EXPECT_NEAR(mid._CenterPt.x, 500, 1);
    // 1500 have passed without other activity, more than the 1000 after which an idle frame would
    // ask to stop.
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStop, 0), 0);
    tamor_platform::ProcessClock::Advance(1500);
    Frame();
    CMapStatus end;
    control->GetMapStatus(end);
    // Compared exactly: the last step has to land on the target itself and not on a rounded value
    // near it.
    EXPECT_EQ(end._CenterPt.x, 1000);
    EXPECT_EQ(end._Level, 16);
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapAnimationEnded, 0), 1);
    // The frame drew what the animation reached; it was the last one.
    EXPECT_EQ(control->GetFrameStatus()._CenterPt.x, 1000);
    // The frame that ends the animation also finds nothing else to do and asks to stop at once,
    // without waiting for another idle second.
    EXPECT_EQ(messages.Count(kMapDrawMessage, kMapDrawStop, 0), 1);
}

}  // namespace
