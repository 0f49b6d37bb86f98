// The map API and the logic map control over a recording map control: the
// registry hands the control a fake that records what it is asked and
// answers from a small script; layers it "lacks" come back null, as the real
// control answers for a layer whose factory this build does not have.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/layer/BaseLayer.h"
#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "framework/mapcontrol/MapControl.h"
#include "logic/src/VNaviLogicMapControl.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_msg.h"
#include "logic/src/navi_logic_statistics.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "testsupport/ScopedEnv.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace navi;
using _tamor_framework::CBaseLayer;
using _tamor_framework::CMapStatus;
using _tamor_framework::CVComponentRegistry;
using _tamor_framework::EMAPSTYLEMODE;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;
using BundleArray = _tamor_vi::CVArray<CVBundle, CVBundle&>;

// The converter gets one byte less than the buffer holds, so the last byte stays zero. The string
// is built from the returned length, not from a terminator. Expected texts can then be plain byte
// strings.
std::string Utf8(const CVString& s) {
    unsigned char buf[1024] = {};
    const int n = _tamor_vi::CVCMMap::StringToUtf8(s, buf, sizeof buf - 1);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

// A layer without drawing or picking: those overrides are empty because the tests look at how a
// layer was set up and at what its data callback answers. Shown or hidden is real state of the
// base class, reached through Show and IsShow.
class FakeLayer : public CBaseLayer {
public:
    // The callback may be null. The popup layer is created that way, and Fetch then answers 0
    // without calling anything.
    explicit FakeLayer(std::string t, _tamor_framework::VLayerDataCallBack cb) : tag(std::move(t)), callback(cb) {}
    int Draw(CMapStatus&, int) override { return 0; }
    int UpdateData(CMapStatus&) override { return 0; }
    void SetFocus(unsigned long, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, _tamor_vi::CVPoint&, unsigned long) override { return 0; }
    void ClearData() override {}
    // What the control's update thread would do: ask the data callback.
    int Fetch(CVBundle& out) {
        // The callback gets the layer's own address as its id and a state variable that starts at
        // 0 on each call. What it writes to the state is dropped, so two fetches in a row do not
        // depend on each other.
        unsigned long state = 0;
        return callback ? callback(out, reinterpret_cast<unsigned long>(this), state) : 0;
    }
    std::string tag;
    _tamor_framework::VLayerDataCallBack callback;
    unsigned flags = 0;
    unsigned long interval = 0;
    // The index given to one of the two Insert functions; -1 marks a layer that came through
    // AddLayer.
    int insertedAt = -1;
};

// Records every call the logic layer makes and answers from its script.
class RecordingMapControl : public _tamor_framework::IVMapbaseInterface {
public:
    // ---- script
    std::set<std::string> missingLayers;  // AddLayer answers null for these tags
    CVBundle hitAnswer;                   // what GetNearlyObjID fills; nothing found when empty
    int drawMs = 0;                       // how long a frame takes on the manual clock
    // When non-zero, SetMapStatus answers 0 and leaves current alone, which lets a test see how
    // the logic layer reports a status that was not taken.
    int refuseStatus = 0;
    // GetFitLevel answers this for every rectangle. The fraction makes it easy to recognise again,
    // as the result of NL_Map_GetLevelByBound and as the level after NL_Map_ShowBound.
    float fitLevel = 12.5f;

    // ---- record
    CVBundle initBundle;
    // The control owns these layers and deletes them in its destructor. A test that creates
    // several maps over one fake must delete and clear them between rounds, after the release, so
    // that Layer() finds the new ones and nothing is deleted twice.
    std::vector<FakeLayer*> layers;
    std::vector<std::tuple<std::string, int>> shows, clickables;
    std::vector<std::string> updates, focuses;
    // One entry per SetMapStatus call, holding its animate argument. Refused calls are recorded
    // too.
    std::vector<int> statusAnimations;
    unsigned long pickRadius = 0;
    CBaseLayer* pickLayer = nullptr;
    int resumes = 0, pauses = 0, draws = 0, released = 0;
    // Atomic because the worker thread started at creation calls ImportVmpMapRecord while the test
    // thread runs. The count is dependable once the release has joined that worker.
    std::atomic<int> imports{0};
    // These start at -1 where 0 is a value a test may pass, so a forwarded 0 can be told from no
    // call at all.
    int trafficShown = -1, itsMode = -1, dataRequests = 0, baseUpdates = 0;
    // The one camera state. Tests write it directly through SetStatus to choose a starting point,
    // the logic layer reads it through GetMapStatus and replaces it through SetMapStatus, and the
    // tests then read the result here.
    CMapStatus current;
    EMAPSTYLEMODE style = _tamor_framework::MAP_STYLE_MODE_NORMAL;

    // The fixture holds this object as a member, so this runs after TearDown has released the
    // logic control. The layers therefore outlive every call that control makes on them.
    ~RecordingMapControl() override {
        for (FakeLayer* l : layers) delete l;
    }
    // Compares addresses and never dereferences the argument, so a null or unknown layer is
    // recorded as "?" instead of crashing the lookup.
    std::string TagOf(CBaseLayer* l) const {
        for (FakeLayer* f : layers)
            if (f == l) return f->tag;
        return "?";
    }
    FakeLayer* Layer(const std::string& tag) const {
        for (FakeLayer* f : layers)
            if (f->tag == tag) return f;
        return nullptr;
    }

    int QueryInterface(const CVString&, void** out) override {
        *out = this;
        return 0;
    }
    int AddRef() override { return 1; }
    // Counts and does not delete, since the fixture owns the object. The tests read the counter to
    // tell when the logic control let go of its map control.
    int Release() override {
        ++released;
        return 0;
    }
    // Keeps a copy of the bundle so that a test can examine the folders and sizes after creation.
    // With the answer 1 the logic layer goes on and NL_Map_Create returns 0.
    int Init(CVBundle& bundle) override {
        initBundle = bundle;
        return 1;
    }
    void Draw() override {
        ++draws;
        // Moves the clock forward by drawMs, so a frame seems to take that long without any
        // waiting. The frame pacing test relies on this.
        tamor_platform::ProcessClock::Advance(static_cast<uint64_t>(drawMs));
    }
    void OnPause() override { ++pauses; }
    int OnResume() override {
        ++resumes;
        return 0;
    }
    void ClearLayerCache() override {}
    int GetMapKind() override { return 0; }
    int SetMapStatus(CMapStatus& status, int animate, unsigned int) override {
        // Recorded before the refusal check, so the list shows attempts and current shows what was
        // accepted.
        statusAnimations.push_back(animate);
        if (refuseStatus) return 0;
        current = status;
        return 1;
    }
    void GetMapStatus(CMapStatus& out) override { out = current; }
    // An unusual constant: the test expects the same 7 from NL_Map_MoveByPoints, which shows that
    // the result is passed through unchanged.
    int MoveByPoints(int, int, int, int, unsigned int, unsigned int) override { return 7; }
    float GetFitLevel(int, int, int, int) override { return fitLevel; }
    void ShowSatelliteMap(int, int) override {}
    void ShowTrafficMap(int show) override { trafficShown = show; }
    void SwitchITSMode(int mode) override { itsMode = mode; }
    void ShowLayer(CBaseLayer* layer, int show) override {
        // The layer is dereferenced right after it is recorded, so the logic layer has to filter
        // out types without a layer before it calls this.
        shows.emplace_back(TagOf(layer), show);
        layer->Show(show);
    }
    int IsLayerShow(CBaseLayer* layer) override { return layer->IsShow(); }
    void SetLayerClickable(CBaseLayer* layer, int clickable) override {
        clickables.emplace_back(TagOf(layer), clickable);
    }
    void UpdateLayer(CBaseLayer* layer) override { updates.push_back(TagOf(layer)); }
    void UpdataBaseLayers() override { ++baseUpdates; }
    CBaseLayer* AddLayer(_tamor_framework::VLayerDataCallBack cb, unsigned int flags, unsigned long interval,
                         const CVString& tag) override {
        return Make(cb, flags, interval, tag, -1);
    }
    int RemoveLayer(CBaseLayer*) override { return 0; }
    void ClearLayerData(CBaseLayer*) override {}
    int GetLayerIndex(CBaseLayer*) override { return 0; }
    CBaseLayer* InsertExtensionLayerAt(int index, _tamor_framework::VLayerDataCallBack cb, unsigned int flags,
                                       unsigned long interval, const CVString& tag) override {
        return Make(cb, flags, interval, tag, index);
    }
    CBaseLayer* InsertNavigationLayerAt(int index, _tamor_framework::VLayerDataCallBack cb, unsigned int flags,
                                        unsigned long interval, const CVString& tag) override {
        return Make(cb, flags, interval, tag, index);
    }
    int GetNearlyObjID(CBaseLayer* layer, _tamor_vi::CVPoint&, CVBundle& out, unsigned long radius) override {
        // Layer and radius are stored before the answer is chosen, so they can be checked for a
        // pick that finds nothing as well.
        pickLayer = layer;
        pickRadius = radius;
        // The key "dataset" decides between hit and miss; clearing hitAnswer is enough to turn the
        // next pick into a miss.
        if (!hitAnswer.ContainsKey(CVString("dataset"))) return 0;
        out = hitAnswer;
        return 1;
    }
    void SetFocus(CBaseLayer* layer, unsigned long, int, CVBundle&) override { focuses.push_back(TagOf(layer)); }
    int ScreenToMap(int, int, double*) override { return 0; }
    int MapToScreen(int, int, int*) override { return 0; }
    void SaveScreenShot(const CVString&) override {}
    int ShowHistoryTraffic(int, int) override { return 0; }
    int StartDownload(int) override { return 0; }
    int ResumeDownload(int, int, int) override { return 0; }
    int PauseDownload(int, int, int) override { return 0; }
    int UpdateCityData(int, int) override { return 0; }
    int RemoveCityData(int, int) override { return 0; }
    int GetDownloadCityList(CVBundle&) override { return 0; }
    int GetDownloadCityInfo(int, CVBundle&) override { return 0; }
    int ImportVmpMapRecord(int) override {
        ++imports;
        // Another recognisable result, expected back from NL_Map_ImportVmpMapRecord.
        return 3;
    }
    int GetHotCityList(CVBundle&) override { return 0; }
    int GetCityList(const CVString&, CVBundle&) override { return 0; }
    int AddWifiLogRecord(int) override { return 0; }
    int SetStyleMode(EMAPSTYLEMODE mode) override {
        style = mode;
        return 1;
    }
    EMAPSTYLEMODE GetStyleMode() override { return style; }
    void StartMapDataRequest() override { ++dataRequests; }

private:
    CBaseLayer* Make(_tamor_framework::VLayerDataCallBack cb, unsigned flags, unsigned long interval,
                     const CVString& tag, int index) {
        // All three ways of adding a layer end here. A tag listed in missingLayers gives null and
        // leaves no entry in layers, so the list holds just the layers that came into being, in
        // creation order.
        const std::string t = Utf8(tag);
        if (missingLayers.count(t)) return nullptr;
        auto* l = new FakeLayer(t, cb);
        l->flags = flags;
        l->interval = interval;
        l->insertedAt = index;
        layers.push_back(l);
        return l;
    }
};

// The factory is a plain function without a context argument, so it finds the current test's fake
// through this pointer. SetUp sets it and TearDown clears it.
RecordingMapControl* g_fake = nullptr;

// Refuses a null out pointer and any class id other than the map control's. On success it hands
// out the fake as its interface type, because the receiver gets a bare void pointer and must find
// exactly that type behind it.
int FakeFactory(const CVString& classId, void** out) {
    if (!out || classId.Compare(_tamor_framework::kMapControlClassId) != 0) return _tamor_framework::VCOM_NOTIMPL;
    *out = static_cast<_tamor_framework::IVMapbaseInterface*>(g_fake);
    return 0;
}

// The messages the map posts and what the providers are asked.
struct MapEngine {
    // One tuple per posted message: id, first parameter, second parameter.
    std::vector<std::tuple<unsigned, unsigned, int>> messages;
    // What BkgData returns. 0 means new data, so the default makes the "pkg" layer report data.
    int bkgAnswer = 0;
    // The layer type RouteData was last asked for: it shows which of the two route layers a fetch
    // stood for.
    int routeLayerAsked = 0;
    bool locationHasFix = true;
};
// The location provider takes no context, so it reaches the engine through this pointer; the other
// providers get the engine as their context.
MapEngine* g_engine = nullptr;

int RecordMessage(void* context, _tamor_vi::_MsgParam_t* m) {
    static_cast<MapEngine*>(context)->messages.emplace_back(m->msgId, m->param1, m->param2);
    return 0;
}
int BkgData(void* context, CVBundle* out) {
    // Written whatever the answer will be, so the layer's result depends on the returned value and
    // not on whether the bundle was touched.
    out->SetInt(CVString("from"), 4);
    return static_cast<MapEngine*>(context)->bkgAnswer;
}
int RouteData(void* context, int layer, CVBundle*) {
    static_cast<MapEngine*>(context)->routeLayerAsked = layer;
    return 0;
}
// Its result is the reverse of the other providers': non-zero when it filled the bundle, 0 when
// there is no position. The layer callback has to translate the two conventions differently.
int MapLocationProvider(CVBundle* out) {
    if (!g_engine->locationHasFix) return 0;
    CVBundle fix;
    fix.SetDouble(CVString("ptx"), 116.40);
    fix.SetDouble(CVString("pty"), 39.90);
    fix.SetDouble(CVString("radius"), 12.5);
    fix.SetDouble(CVString("direction"), 270.0);
    // The layer must leave the name out of what it passes on; it is given here so that the test
    // can check its absence.
    fix.SetString(CVString("name"), CVString("here"));
    BundleArray data;
    data.Add(fix);
    out->SetInt(CVString("type"), 0);
    out->SetBundleArray(CVString("data"), data);
    return 1;
}

class MapApiTest : public ::testing::Test {
protected:
    // The display is saved first because some tests replace it for the whole process. The registry
    // is emptied before the fake factory is registered, so the logic layer can get no other map
    // control.
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        savedDisplay = tamor_platform::Device::Display();
        CVComponentRegistry::UnregisterAll();
        g_fake = &fake;
        g_engine = &engine;
        CVComponentRegistry::Register(CVString(_tamor_framework::kMapControlName), &FakeFactory);
    }
    void TearDown() override {
        // Releases until the result is no longer 1, so references a test left behind cannot leak
        // the control into the next test. A test that has released the last reference itself must
        // set handle to null, or this loop would use a destroyed control.
        while (handle && NL_Map_Release(handle) == 1) {
        }
        CVComponentRegistry::UnregisterAll();
        tamor_platform::Device::SetDisplay(savedDisplay);
        g_fake = nullptr;
        g_engine = nullptr;
    }
    // Builds a start-up record with every unset callback null; the "poi" provider is left out on
    // purpose and serves as the case without a provider.
    _NL_Map_InitParam_t Record(const char* docs = "/docs/") {
        _NL_Map_InitParam_t p{};
        // Widens each byte to one UTF-16 unit, which suits the plain ASCII paths used here. The
        // copy stops one unit early, and the zeroed record supplies the terminator.
        for (int i = 0; docs[i] && i < NL_DataPathUnits - 1; ++i) p.szDataPath[i] = static_cast<unsigned char>(docs[i]);
        p.callbacks.pContext = &engine;
        p.callbacks.pfPostMessage = &RecordMessage;
        p.callbacks.pfGetBkgLayerData = &BkgData;
        p.callbacks.pfGetNaviRouteLayerData = &RouteData;
        p.callbacks.pfGetLocationLayerData = &MapLocationProvider;
        return p;
    }
    void Create() {
        const _NL_Map_InitParam_t p = Record();
        // A failing assertion leaves this helper, not the calling test; handle then stays null.
        ASSERT_EQ(NL_Map_Create(&p, &handle), 0);
        ASSERT_NE(handle, nullptr);
        // Whatever start-up posted is dropped, so each test counts its own messages from zero.
        engine.messages.clear();
    }
    // Writes the camera behind the logic layer's back: no message is posted and no layer is
    // updated, which gives each table row a clean start.
    void SetStatus(float level, float rotation = 0, float overlook = 0) {
        fake.current._Level = level;
        fake.current._Rotation = rotation;
        fake.current._Overlooking = overlook;
    }
    int LevelMessages() const {
        int n = 0;
        for (const auto& m : engine.messages) n += std::get<0>(m) == NL_MSG_MAP_LEVEL_CHANGED ? 1 : 0;
        return n;
    }

    RecordingMapControl fake;
    MapEngine engine;
    void* handle = nullptr;
    tamor_platform::DisplayInfo savedDisplay;
};

TEST_F(MapApiTest, CreationHandsTheControlItsFoldersAndTheFirstView) {
    // Has to be in place before Create, because the configuration folders are built from it during
    // creation. The other roots come from the Documents folder in the record.
    tamor_test::ScopedEnv pkg("TAMOR_APP_PACKAGE", "/pkg/");
    tamor_platform::DisplayInfo d;
    d.width = 360;
    d.height = 640;
    d.scale = 1;
    // 240 lies above the density limit of 180, hence the "h" folders in the table.
    d.dpi = 240;
    tamor_platform::Device::SetDisplay(d);
    Create();
    const CVBundle& b = fake.initBundle;
    // key, expected text
    const std::pair<const char*, const char*> roots[] = {
        {"cfgdataroot", "/pkg/cfg/h/"},  {"vmpdataroot", "/docs/vmp/h/"}, {"tmpdataroot", "/docs/tmp/"},
        {"tmpdatapast", "/docs/tmp/"},   {"importroot", "/docs/vmp/h/"},  {"stylerespath", "/pkg/cfg/h/"},
        {"navidataroot", "/docs/navi/"},
    };
    for (const auto& r : roots) {
        ASSERT_NE(b.GetString(CVString(r.first)), nullptr) << r.first;
        EXPECT_EQ(Utf8(*b.GetString(CVString(r.first))), r.second) << r.first;
    }
    ASSERT_NE(b.GetBundle(CVString("viewsize")), nullptr);
    EXPECT_EQ(b.GetBundle(CVString("viewsize"))->GetInt(CVString("cx")), 360);
    EXPECT_EQ(b.GetBundle(CVString("viewsize"))->GetInt(CVString("cy")), 640);
    EXPECT_EQ(b.GetInt(CVString("ndpi")), 240);
    EXPECT_EQ(b.GetFloat(CVString("fdpi")), 240.0f);
    // The four limits are whole multiples of 1024 × 1024: 20, 50, 5 and 20.
    EXPECT_EQ(b.GetInt(CVString("maptmpmax")), 20971520);
    EXPECT_EQ(b.GetInt(CVString("domtmpmax")), 52428800);
    EXPECT_EQ(b.GetInt(CVString("itstmpmax")), 5242880);
    EXPECT_EQ(b.GetInt(CVString("ssgtmpmax")), 20971520);

    // Creation itself resumes the control once; tests that call NL_Map_OnResume later have to
    // count this one as well.
    EXPECT_EQ(fake.resumes, 1);
    EXPECT_EQ(fake.current._Level, 3.0f);
    EXPECT_EQ(fake.current._CenterPt.x, 12958162.0);
    EXPECT_EQ(fake.current._CenterPt.y, 4825907.0);
    EXPECT_EQ(fake.current._WinRound, _tamor_vi::CVRect(0, 0, 360, 640));
    // One entry with the value 0: the first view is set a single time and without animation.
    EXPECT_EQ(fake.statusAnimations, std::vector<int>{0});
    // The one-shot worker reloads the offline map records; it is joined at
    // release at the latest.
    EXPECT_EQ(NL_Map_Release(handle), 0);
    handle = nullptr;
    // Checked after the release and not before, since until then the worker may not have run yet.
    EXPECT_EQ(fake.imports.load(), 1);
    EXPECT_EQ(fake.released, 1);
    EXPECT_EQ(CVNaviLogicMapControl::PeekInstance(), nullptr);
}

TEST_F(MapApiTest, DensityFolderFollowsTheScreenDpi) {
    // dpi, folder
    const std::pair<int, const char*> cases[] = {{179, "/docs/vmp/l/"}, {180, "/docs/vmp/h/"}, {326, "/docs/vmp/h/"}};
    for (const auto& c : cases) {
        tamor_platform::DisplayInfo d;
        d.dpi = c.first;
        tamor_platform::Device::SetDisplay(d);
        Create();
        EXPECT_EQ(Utf8(*fake.initBundle.GetString(CVString("vmpdataroot"))), c.second) << c.first;
        EXPECT_EQ(NL_Map_Release(handle), 0);
        handle = nullptr;
        // The three rounds share one fake. Its layers are deleted only once the logic control is
        // gone, because that control still holds pointers to them until its release.
        for (FakeLayer* l : fake.layers) delete l;
        fake.layers.clear();
    }
}

TEST_F(MapApiTest, TheNineLayersWithTheirSettingsAndAMissingFactoryLeavesItsTypesEmpty) {
    // One of the nine layers cannot be made. Creation must still succeed and set up the remaining
    // eight in their usual order.
    fake.missingLayers = {"location"};
    Create();
    std::vector<std::string> tags;
    for (FakeLayer* l : fake.layers) tags.push_back(l->tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"pkg", "poi", "naviroute", "navispec", "guideline", "navinode", "compass",
                                              "popup"}));
    EXPECT_EQ(fake.Layer("naviroute")->insertedAt, 2);
    EXPECT_EQ(fake.Layer("popup")->callback, nullptr);
    // tag, shown, clickable
    const std::tuple<const char*, int, int> settings[] = {
        {"pkg", 0, 1},       {"poi", 0, 1},      {"naviroute", 0, 1}, {"navispec", 0, 1},
        {"guideline", 1, 0}, {"navinode", 1, 1}, {"compass", 1, 1},   {"popup", 0, 1},
    };
    for (const auto& s : settings) {
        EXPECT_EQ(fake.Layer(std::get<0>(s))->IsShow(), std::get<1>(s)) << std::get<0>(s);
        bool found = false;
        for (const auto& c : fake.clickables)
            if (std::get<0>(c) == std::get<0>(s)) found = std::get<1>(c) == std::get<2>(s);
        EXPECT_TRUE(found) << std::get<0>(s);
    }
    // The compass once after it was added; the route line for the first
    // view's level.
    EXPECT_EQ(fake.updates, (std::vector<std::string>{"compass", "naviroute"}));

    // The location layer is not there: its type selects nothing.
    int shown = -1;
    EXPECT_EQ(NL_Map_IsLayerShow(handle, NL_MapLayer_Location, &shown), 0);
    EXPECT_EQ(shown, 0);
    const std::size_t before = fake.shows.size();
    EXPECT_EQ(NL_Map_ShowLayer(handle, NL_MapLayer_Location, 1), 0);
    EXPECT_EQ(fake.shows.size(), before);
}

TEST_F(MapApiTest, LocationLayerIsPeriodicAndConvertsTheProvidersFix) {
    Create();
    FakeLayer* location = fake.Layer("location");
    ASSERT_NE(location, nullptr);
    // The layer asks for its data again on its own: the interval given to the control is 1000.
    EXPECT_EQ(location->flags, 8u);
    EXPECT_EQ(location->interval, 1000u);
    CVBundle out;
    ASSERT_EQ(location->Fetch(out), 1);
    EXPECT_EQ(out.GetInt(CVString("type")), 0);
    const BundleArray* data = out.GetBundleArray(CVString("data"));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetSize(), 1);
    const double ll[2] = {116.40, 39.90};
    int mc[2] = {0, 0};
    // The expected point goes through the same public conversion as the layer should use, from
    // degrees to integer map units, so no rounding tolerance is needed.
    ASSERT_EQ(NL_Util_LLToMC(ll, mc), 0);
    EXPECT_EQ((*data)[0].GetInt(CVString("ptx")), mc[0]);
    EXPECT_EQ((*data)[0].GetInt(CVString("pty")), mc[1]);
    // 12.5 and 270 are exact in single precision, so the change from double to float allows an
    // exact comparison.
    EXPECT_EQ((*data)[0].GetFloat(CVString("radius")), 12.5f);
    EXPECT_EQ((*data)[0].GetFloat(CVString("direction")), 270.0f);
    EXPECT_FALSE((*data)[0].ContainsKey(CVString("name")));

    engine.locationHasFix = false;
    CVBundle none;
    // The provider's 0 means no position, and the layer callback reports it as 0, no new data.
    EXPECT_EQ(location->Fetch(none), 0);
}

TEST_F(MapApiTest, LayerCallbacksAnswerNewDataUntilUninit) {
    Create();
    CVBundle out;
    EXPECT_EQ(fake.Layer("pkg")->Fetch(out), 1);  // the provider's 0 is new data
    EXPECT_EQ(out.GetInt(CVString("from")), 4);
    engine.bkgAnswer = 1;
    // The bundle was written again, but the provider's non-zero answer turns into 0 for the
    // control.
    EXPECT_EQ(fake.Layer("pkg")->Fetch(out), 0);
    EXPECT_EQ(fake.Layer("poi")->Fetch(out), 0);  // no provider given
    EXPECT_EQ(fake.Layer("naviroute")->Fetch(out), 1);
    // The route line layer asks for type 2 and the node layer for type 1, through one shared
    // provider.
    EXPECT_EQ(engine.routeLayerAsked, 2);
    EXPECT_EQ(fake.Layer("navinode")->Fetch(out), 1);
    EXPECT_EQ(engine.routeLayerAsked, 1);

    // The position is stored by this call and comes out at the next fetch of the compass layer.
    EXPECT_EQ(NL_Map_SetCompassPos(handle, 70, 90, -1), 0);
    CVBundle compass;
    EXPECT_EQ(fake.Layer("compass")->Fetch(compass), 1);
    const BundleArray* set = compass.GetBundleArray(CVString("dataset"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ((*set)[0].GetInt(CVString("x")), 70);
    EXPECT_EQ((*set)[0].GetInt(CVString("y")), 90);
    EXPECT_EQ((*set)[0].GetInt(CVString("hidetime")), 1000);  // a negative hide time keeps it

    // Back to "new data" before the detachment, so that the zeros below can only come from
    // NL_Map_Uninit and not from the provider.
    engine.bkgAnswer = 0;
    EXPECT_EQ(NL_Map_Uninit(handle), 0);
    for (const char* tag : {"pkg", "naviroute", "navinode", "location"}) {
        CVBundle after;
        EXPECT_EQ(fake.Layer(tag)->Fetch(after), 0) << tag;
    }
    // No sink any more: a level change posts nothing.
    EXPECT_EQ(NL_Map_SetLevel(handle, 10), 0);
    EXPECT_TRUE(engine.messages.empty());
}

TEST_F(MapApiTest, ZoomAndLevelClampAndPostTheLevelMessage) {
    Create();
    // start level, call (0 in, 1 out, 2 set level), set-level argument,
    // result, level after, flag, 4097 posted
    const struct {
        float start;
        int call;
        float arg;
        int result;
        float after;
        // -1 means the flag was not written, which is the case for the set-level rows since that
        // function has no such out value.
        int flag;
        int posted;
    } cases[] = {
        {18.5f, 0, 0, 0, 19.0f, 1, 1},   {17.0f, 0, 0, 0, 18.0f, 0, 1}, {19.0f, 0, 0, 1, 19.0f, 1, 0},
        {3.5f, 1, 0, 0, 3.0f, 1, 1},     {3.0f, 1, 0, 1, 3.0f, 1, 0},   {10.0f, 2, 25, 0, 19.0f, -1, 1},
        {10.0f, 2, 0, -1, 10.0f, -1, 0}, {10.0f, 2, 1, 0, 3.0f, -1, 1}, {10.0f, 2, 10, 0, 10.0f, -1, 1},
    };
    for (const auto& c : cases) {
        SetStatus(c.start);
        engine.messages.clear();
        int flag = -1;
        int r = 0;
        if (c.call == 0) r = NL_Map_ZoomIn(handle, &flag);
        if (c.call == 1) r = NL_Map_ZoomOut(handle, &flag);
        if (c.call == 2) r = NL_Map_SetLevel(handle, c.arg);
        const std::string what = std::to_string(c.call) + " from " + std::to_string(c.start);
        EXPECT_EQ(r, c.result) << what;
        EXPECT_EQ(fake.current._Level, c.after) << what;
        EXPECT_EQ(flag, c.flag) << what;
        EXPECT_EQ(LevelMessages(), c.posted) << what;
    }
    float level = 0;
    EXPECT_EQ(NL_Map_GetLevel(handle, &level), 0);
    // The value left by the last row of the table.
    EXPECT_EQ(level, 10.0f);
}

TEST_F(MapApiTest, RotationAndOverlookWrapAndClamp) {
    Create();
    // function (0 RotateBy, 1 SetRotation), type, value, start rotation,
    // start overlook, result, rotation after, overlook after
    const struct {
        int fn, type, value;
        float rotation, overlook;
        int result;
        float rotationAfter, overlookAfter;
    } cases[] = {
        {0, 1, 30, 10, 0, 0, 340, 0},   {0, 1, -30, 350, 0, 0, 20, 0}, {0, 1, 390, 10, 0, 0, 340, 0},
        {0, 2, -60, 0, -10, 0, 0, -45}, {0, 2, 20, 0, -10, 0, 0, 0},   {0, 2, -5, 0, -10, 0, 0, -15},
        {1, 1, -30, 100, 0, 0, 330, 0}, {1, 1, 725, 0, 0, 0, 5, 0},    {1, 2, 10, 0, -20, 0, 0, 0},
        {1, 2, -30, 0, 0, 0, 0, -30},   {1, 2, -60, 0, 0, 0, 0, -45},  {0, 3, 10, 5, -5, -1, 5, -5},
        {1, 0, 10, 5, -5, -1, 5, -5},
    };
    for (const auto& c : cases) {
        SetStatus(10, c.rotation, c.overlook);
        const int r =
            c.fn == 0 ? NL_Map_RotateBy(handle, c.type, c.value) : NL_Map_SetRotation(handle, c.type, c.value);
        const std::string what = std::to_string(c.fn) + "/" + std::to_string(c.type) + "/" + std::to_string(c.value);
        EXPECT_EQ(r, c.result) << what;
        EXPECT_EQ(fake.current._Rotation, c.rotationAfter) << what;
        EXPECT_EQ(fake.current._Overlooking, c.overlookAfter) << what;
    }
    // Neither rotation nor overlook touches the level, so the whole table must not have posted a
    // single message.
    EXPECT_TRUE(engine.messages.empty());
}

TEST_F(MapApiTest, StatusSettersPostOnlyWhereTheLevelMayChange) {
    Create();
    SetStatus(10);
    // Drops the updates that creation caused, so the list further down holds what the status calls
    // add.
    fake.updates.clear();
    // The -1 for level and overlook keeps the current values; as no level is given, no level
    // message is posted.
    EXPECT_EQ(NL_Map_SetMapStatusEx(handle, 300, 1, 100, 200, -1, 45, -1), 0);
    EXPECT_EQ(fake.current._CenterPt.x, 100.0);
    EXPECT_EQ(fake.current._Rotation, 45.0f);
    EXPECT_EQ(fake.current._Level, 10.0f);
    EXPECT_EQ(LevelMessages(), 0);
    EXPECT_EQ(NL_Map_SetMapStatusEx(handle, 300, 0, 0, 0, 12, -1, -1), 0);
    EXPECT_EQ(fake.current._Level, 12.0f);
    EXPECT_EQ(LevelMessages(), 1);
    fake.refuseStatus = 1;
    // The control answers 0 for refused, which becomes the result 1 here, and the message is held
    // back because the level did not change.
    EXPECT_EQ(NL_Map_SetMapStatusEx(handle, 300, 0, 0, 0, 14, -1, -1), 1);
    EXPECT_EQ(LevelMessages(), 1);
    fake.refuseStatus = 0;

    // A status set with another level rebuilds the route line.
    CMapStatus s = fake.current;
    // The current level is 12 at this point, so 15 differs and the route line has to be rebuilt.
    // Setting the same status a second time finds the level unchanged and adds no update.
    s._Level = 15;
    EXPECT_EQ(NL_Map_SetMapStatus(handle, s), 1);
    EXPECT_EQ(fake.updates, std::vector<std::string>{"naviroute"});
    EXPECT_EQ(NL_Map_SetMapStatus(handle, s), 1);
    EXPECT_EQ(fake.updates.size(), 1u);
    EXPECT_EQ(NL_Map_SetCenterMC(handle, 5, 6), 0);
    // Still the one message from the level change to 12: neither the two status sets nor the move
    // of the center has posted.
    EXPECT_EQ(LevelMessages(), 1);

    // Left, top, right, bottom, so the larger latitude comes second. The corners below pair left
    // with bottom and right with top.
    const double rect[4] = {116.30, 39.95, 116.45, 39.85};
    EXPECT_EQ(NL_Map_ShowBound(handle, rect, 1), 0);
    EXPECT_EQ(fake.current._Level, 12.5f);
    const double lb[2] = {116.30, 39.85}, rt[2] = {116.45, 39.95};
    int a[2], b[2];
    NL_Util_LLToMC(lb, a);
    NL_Util_LLToMC(rt, b);
    // The midpoint is taken in integer map units and converted to double afterwards; dividing as
    // double could differ by half a unit.
    EXPECT_EQ(fake.current._CenterPt.x, static_cast<double>((a[0] + b[0]) / 2));
    EXPECT_EQ(fake.current._CenterPt.y, static_cast<double>((a[1] + b[1]) / 2));
    EXPECT_EQ(LevelMessages(), 2);

    fake.current._WinRound = _tamor_vi::CVRect(0, 0, 400, 800);
    NL_Map_SetScreenOffset(handle, 1);
    // One fifth of the window height, upwards: 800 / 5 = 160, with a negative sign. Flag 0 sets
    // the offset back to 0.
    EXPECT_EQ(fake.current._ptOffset.y, -160);
    NL_Map_SetScreenOffset(handle, 0);
    EXPECT_EQ(fake.current._ptOffset.y, 0);
}

TEST_F(MapApiTest, StyleModesAndForwarders) {
    Create();
    // mode asked, mode set
    const std::pair<int, int> modes[] = {{2, 2}, {3, 3}, {5, 1}, {0, 1}, {1, 1}};
    for (const auto& m : modes) {
        EXPECT_EQ(NL_Map_SetStyleMode(handle, m.first), 0);
        EXPECT_EQ(NL_Map_GetStyleMode(handle), m.second) << m.first;
    }
    NL_Map_ShowTrafficMap(handle, 1);
    NL_Map_SwitchITSMode(handle, 0);
    NL_Map_StartMapDataRequest(handle);
    EXPECT_EQ(NL_Map_UpdateBaseLayers(handle), 0);
    // Just the result is checked. The worker from start-up calls the same method, so the number of
    // calls at this moment depends on timing.
    EXPECT_EQ(NL_Map_ImportVmpMapRecord(handle), 3);
    EXPECT_EQ(NL_Map_MoveByPoints(handle, 1, 2, 3, 4, 0, 0), 7);
    EXPECT_EQ(NL_Map_GetLevelByBound(handle, 0, 10, 10, 0), 12.5f);
    EXPECT_EQ(NL_Map_HasPendingPopup(handle), 0);
    NL_Map_OnPause(handle);
    NL_Map_OnResume(handle);
    EXPECT_EQ(fake.trafficShown, 1);
    EXPECT_EQ(fake.itsMode, 0);
    EXPECT_EQ(fake.dataRequests, 1);
    EXPECT_EQ(fake.baseUpdates, 1);
    EXPECT_EQ(fake.pauses, 1);
    // One resume from creation and one from the call above.
    EXPECT_EQ(fake.resumes, 2);
}

TEST_F(MapApiTest, TypesWithoutALayerDoNothing) {
    Create();
    fake.updates.clear();
    fake.shows.clear();
    // Gaps in the list of layer types and values on either side of it. They count as success with
    // no effect, not as errors, and must never reach the control with a null layer.
    for (int type : {5, 12, 0, 16, -1}) {
        EXPECT_EQ(NL_Map_ShowLayer(handle, type, 1), 0);
        EXPECT_EQ(NL_Map_UpdateLayer(handle, type), 0);
        EXPECT_EQ(NL_Map_SetFocus(handle, type, 3, 1), 0);
        int shown = -1;
        EXPECT_EQ(NL_Map_IsLayerShow(handle, type, &shown), 0);
        EXPECT_EQ(shown, 0) << type;
    }
    EXPECT_TRUE(fake.updates.empty());
    EXPECT_TRUE(fake.shows.empty());
    EXPECT_TRUE(fake.focuses.empty());
    // type, layer
    const std::pair<int, const char*> types[] = {{1, "navinode"},  {2, "navinode"},  {8, "navinode"},   {3, "poi"},
                                                 {4, "pkg"},       {9, "compass"},   {10, "naviroute"}, {11, "popup"},
                                                 {13, "navispec"}, {14, "location"}, {15, "guideline"}};
    for (const auto& t : types) {
        // Emptied in each round, so the comparison shows that a type updates exactly one layer.
        fake.updates.clear();
        EXPECT_EQ(NL_Map_UpdateLayer(handle, t.first), 0);
        EXPECT_EQ(fake.updates, std::vector<std::string>{t.second}) << t.first;
    }
}

TEST_F(MapApiTest, PicksTranslateTheObjectAndScaleTheRadius) {
    Create();
    const int mc[2] = {12958162, 4825907};
    CVString geo100;
    // "geo100" holds map units times 100. The extra 42 and 7 are fractions of a unit that the pick
    // has to drop: 1295816242 / 100 gives 12958162 again, and the same for the other axis.
    ASSERT_GT(_tamor_vi::CComplexPt(mc[0] * 100 + 42, mc[1] * 100 + 7).ToString(geo100), 0);
    // object type, result, item type
    const std::tuple<int, int, int> cases[] = {{24, 0, 0}, {17, 0, 12}, {19, 0, 9}, {23, 0, 11},
                                               {3, 0, 3},  {4, 0, 4},   {5, 1, -7}, {0, 1, -7}};
    for (const auto& c : cases) {
        CVBundle item;
        item.SetInt(CVString("in"), 6);
        item.SetInt(CVString("ty"), std::get<0>(c));
        item.SetString(CVString("ud"), CVString("u1"));
        item.SetString(CVString("tx"), CVString("Name"));
        item.SetString(CVString("geo100"), geo100);
        BundleArray set;
        set.Add(item);
        fake.hitAnswer.Clear();
        fake.hitAnswer.SetBundleArray(CVString("dataset"), set);
        _NE_Map_Item_t out;
        out.type = -7;
        EXPECT_EQ(NL_Map_GetItemByPoint(handle, 10, 20, 30, &out), std::get<1>(c)) << std::get<0>(c);
        EXPECT_EQ(out.type, std::get<2>(c)) << std::get<0>(c);
        // The index is filled in even when the object is no item, which is why this check comes
        // before the skip.
        EXPECT_EQ(out.index, 6);
        if (std::get<1>(c) != 0) continue;
        EXPECT_EQ(Utf8(out.uid), "u1");
        EXPECT_EQ(Utf8(out.text), "Name");
        double ll[2];
        ASSERT_EQ(NL_Util_MCToLL(mc, ll), 0);
        // Exact equality holds because the expected values come from the same conversion of the
        // same whole map units.
        EXPECT_EQ(out.x, ll[0]);
        EXPECT_EQ(out.y, ll[1]);
    }
    // The pick is not limited to one layer: it passes the marker that stands for all of them.
    EXPECT_EQ(fake.pickLayer, _tamor_framework::AllMapLayers());
    fake.hitAnswer.Clear();
    _NE_Map_Item_t none;
    EXPECT_EQ(NL_Map_GetItemByPoint(handle, 10, 20, 30, &none), -1);

    // level, pixels, map units
    const std::tuple<float, int, unsigned long> radii[] = {{18, 30, 30}, {16, 30, 120}, {19, 30, 15}, {3, 1, 32768}};
    for (const auto& r : radii) {
        SetStatus(std::get<0>(r));
        // The result does not matter, as hitAnswer is empty; the call serves to make the fake
        // record the radius for the level just set.
        NL_Map_GetItemByPoint(handle, 0, 0, std::get<1>(r), &none);
        EXPECT_EQ(fake.pickRadius, std::get<2>(r)) << std::get<0>(r);
        EXPECT_EQ(CVNaviLogicMapControl::PickRadius(std::get<1>(r), std::get<0>(r)), std::get<2>(r));
    }
}

TEST_F(MapApiTest, NullHandleResults) {
    CMapStatus s;
    int i = 0;
    float f = 0;
    _NE_Map_Item_t item;
    const int screen[2] = {0, 0};
    int mc[2];
    double ll[2] = {116, 39};
    const double rect[4] = {0, 0, 0, 0};
    // function, result, expected
    const std::tuple<const char*, int, int> cases[] = {
        {"Uninit", NL_Map_Uninit(nullptr), -1},
        {"Release", NL_Map_Release(nullptr), -1},
        {"GetMapStatus", NL_Map_GetMapStatus(nullptr, &s), 0},
        {"SetMapStatus", NL_Map_SetMapStatus(nullptr, s), 0},
        {"SetMapStatusByValue", NL_Map_SetMapStatusByValue(nullptr, s, 0, 0), 0},
        {"AnimateToMapStatus", NL_Map_AnimateToMapStatus(nullptr, s, 0), 0},
        {"SetMapStatusEx", NL_Map_SetMapStatusEx(nullptr, 0, 0, 0, 0, -1, -1, -1), -1},
        {"SetCenterMC", NL_Map_SetCenterMC(nullptr, 0, 0), -1},
        {"SetCenterLL", NL_Map_SetCenterLL(nullptr, ll), -1},
        {"MoveByPoints", NL_Map_MoveByPoints(nullptr, 0, 0, 0, 0, 0, 0), -1},
        {"ZoomIn", NL_Map_ZoomIn(nullptr, &i), -1},
        {"ZoomOut", NL_Map_ZoomOut(nullptr, &i), -1},
        {"SetLevel", NL_Map_SetLevel(nullptr, 10), -1},
        {"GetLevel", NL_Map_GetLevel(nullptr, &f), -1},
        {"RotateBy", NL_Map_RotateBy(nullptr, 1, 10), -1},
        {"SetRotation", NL_Map_SetRotation(nullptr, 1, 10), -1},
        {"ShowBound", NL_Map_ShowBound(nullptr, rect, 1), -1},
        {"GetLevelByBound", static_cast<int>(NL_Map_GetLevelByBound(nullptr, 0, 0, 1, 1)), 0},
        {"SetCompassPos", NL_Map_SetCompassPos(nullptr, 0, 0, 0), -1},
        {"ScreenToMC", NL_Map_ScreenToMC(nullptr, screen, mc), -1},
        {"ScreenToGeo", NL_Map_ScreenToGeo(nullptr, screen, ll), -1},
        {"MCToScreen", NL_Map_MCToScreen(nullptr, screen, mc), -1},
        {"GeoToScreen", NL_Map_GeoToScreen(nullptr, ll, mc), -1},
        {"ShowLayer", NL_Map_ShowLayer(nullptr, 3, 1), -1},
        {"IsLayerShow", NL_Map_IsLayerShow(nullptr, 3, &i), -1},
        {"UpdateLayer", NL_Map_UpdateLayer(nullptr, 3), -1},
        {"UpdateBaseLayers", NL_Map_UpdateBaseLayers(nullptr), -1},
        {"SetFocus", NL_Map_SetFocus(nullptr, 3, 0, 0), -1},
        {"GetItemByPoint", NL_Map_GetItemByPoint(nullptr, 0, 0, 10, &item), -1},
        {"HasPendingPopup", NL_Map_HasPendingPopup(nullptr), 0},
        {"SetStyleMode", NL_Map_SetStyleMode(nullptr, 2), -1},
        {"GetStyleMode", NL_Map_GetStyleMode(nullptr), 1},
        {"ImportVmpMapRecord", NL_Map_ImportVmpMapRecord(nullptr), 0},
    };
    // The functions have already run while the table was being built; this loop compares the
    // stored results and names the function that differs.
    for (const auto& c : cases) EXPECT_EQ(std::get<1>(c), std::get<2>(c)) << std::get<0>(c);
    // Those that answer nothing simply do nothing.
    NL_Map_OnPause(nullptr);
    NL_Map_OnResume(nullptr);
    NL_Map_SetScreenOffset(nullptr, 1);
    NL_Map_ShowTrafficMap(nullptr, 1);
    NL_Map_SwitchITSMode(nullptr, 1);
    NL_Map_StartMapDataRequest(nullptr);
    // The status for a null handle is one whose level is 0, below the smallest level 3 that a
    // working map uses.
    EXPECT_EQ(NL_Map_FillMapStatus(nullptr)._Level, 0.0f);
    NL_Map_DrawFrame();  // no control: nothing drawn
    // Returns before anything is created, so handle stays null and TearDown has nothing to
    // release.
    EXPECT_EQ(NL_Map_Create(nullptr, &handle), -1);
    const _NL_Map_InitParam_t p = Record();
    EXPECT_EQ(NL_Map_Create(&p, nullptr), -1);
}

TEST_F(MapApiTest, ReferencesKeepTheControlUntilTheLastRelease) {
    Create();
    // Adds a reference to the control that exists already instead of making another; PeekInstance,
    // used below, adds none.
    CVNaviLogicMapControl* again = CVNaviLogicMapControl::GetInstance();
    EXPECT_EQ(again, handle);
    EXPECT_EQ(again->ReferenceCount(), 2);
    EXPECT_EQ(NL_Map_Release(handle), 1);
    EXPECT_EQ(CVNaviLogicMapControl::PeekInstance(), again);
    EXPECT_EQ(fake.released, 0);
    // The first release merely lowered the count, so the old handle is still valid here. After the
    // next release both handle and again are dangling.
    EXPECT_EQ(NL_Map_SetLevel(handle, 12), 0);  // still working
    EXPECT_EQ(NL_Map_Release(handle), 0);
    handle = nullptr;
    EXPECT_EQ(CVNaviLogicMapControl::PeekInstance(), nullptr);
    EXPECT_EQ(fake.released, 1);
}

TEST_F(MapApiTest, AFailedStartLeavesNoControlBehind) {
    // Removes the factory that SetUp registered, so the failing one below is the only one asked.
    CVComponentRegistry::UnregisterAll();  // no map control factory at all
    CVComponentRegistry::Register(CVString(_tamor_framework::kMapControlName),
                                  [](const CVString&, void**) -> int { return _tamor_framework::VCOM_FAIL; });
    const _NL_Map_InitParam_t p = Record();
    void* h = nullptr;
    EXPECT_EQ(NL_Map_Create(&p, &h), 1);
    // On failure the out pointer is not written: it still has the null it started with.
    EXPECT_EQ(h, nullptr);
    // The half-started instance must be gone, or a later creation would find it in place of
    // starting afresh.
    EXPECT_EQ(CVNaviLogicMapControl::PeekInstance(), nullptr);
}

TEST_F(MapApiTest, ANaviRootOf256BytesOrMoreDoesNotStart) {
    // Documents folder length, started: the navi root is it + "/navi/".
    const std::pair<int, bool> cases[] = {{249, true}, {250, false}, {255, false}};
    for (const auto& c : cases) {
        const std::string docs = "/" + std::string(static_cast<std::size_t>(c.first - 1), 'd');
        const _NL_Map_InitParam_t p = Record(docs.c_str());
        void* h = nullptr;
        EXPECT_EQ(NL_Map_Create(&p, &h), c.second ? 0 : 1) << c.first;
        EXPECT_EQ(CVNaviLogicMapControl::PeekInstance() != nullptr, c.second) << c.first;
        // A failed start leaves h null, and only a started map has a reference to give back.
        if (h) {
            EXPECT_EQ(NL_Map_Release(h), 0);
        }
        for (FakeLayer* l : fake.layers) delete l;
        fake.layers.clear();
    }
}

TEST_F(MapApiTest, FramesArePacedToThirtyThreeMilliseconds) {
    Create();
    // Set after creation and in force until the end of the test: both the drawing time and the
    // sleep now step this clock, so the test takes no real time and its numbers are exact.
    tamor_platform::ManualClockScope clock(1000);
    // frame time, sleep
    const std::pair<int, int> cases[] = {{10, 23}, {40, 0}, {32, 1}, {33, 0}, {0, 33}};
    for (const auto& c : cases) {
        fake.drawMs = c.first;
        const uint64_t before = tamor_platform::ProcessClock::NowMs();
        NL_Map_DrawFrame();
        EXPECT_EQ(CVNaviLogicMapControl::LastFrameSleepMs(), c.second) << c.first;
        // Drawing plus sleep, so a short frame lasts 33 in all and the long one its own 40.
        EXPECT_EQ(tamor_platform::ProcessClock::NowMs() - before, static_cast<uint64_t>(c.first + c.second));
    }
    EXPECT_EQ(fake.draws, 5);
}

}  // namespace
