/*
 * Runs the one map control of the navigation: it builds the base map and the style engine from the
 * component registry, lays nine layers over the map and feeds them from the callbacks handed to
 * Init. GetInstance and Release count references under a module mutex, and Init has to follow
 * GetInstance before there is anything to draw or pick. The layer data callbacks are static and
 * find the control through a global pointer; most of them then ask the host's provider, passing
 * the stored context. Uninit clears that context, which silences the providers while the map lives
 * on. DrawFrame takes the same mutex, so the control cannot be deleted in the middle of a frame.
 */
#include "logic/src/VNaviLogicMapControl.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/components/MapComponents.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/storage/VDataStorage.h"
#include "logic/src/navi_logic_statistics.h"
#include "platform/clock/ProcessClock.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMutex.h"

using _tamor_framework::CBaseLayer;
using _tamor_framework::CMapStatus;
using _tamor_framework::CVComponentRegistry;
using _tamor_framework::IVMapbaseInterface;
using _tamor_framework::IVStyleInterface;
using _tamor_vi::CVBundle;
using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace {

using BundleArray = _tamor_vi::CVArray<CVBundle, CVBundle&>;

// Written only under the module mutex, but read without it by PeekInstance and the layer data
// callbacks, hence atomic.
std::atomic<CVNaviLogicMapControl*> g_instance{nullptr};
std::atomic<int> g_lastSleepMs{0};

// The module mutex: made on first use, never destroyed (a frame or a
// release may run while the program ends).
_tamor_vi::CVMutex& ModuleMutex() {
    // The language runs the initialiser of a local static once even when several threads arrive
    // together, so there is a single mutex.
    static _tamor_vi::CVMutex* mutex = [] {
        auto* m = new _tamor_vi::CVMutex;
        m->Create(nullptr);
        return m;
    }();
    return *mutex;
}

// Holds the module mutex for a scope, early returns included. Copying is ruled out, as a copy
// would unlock a second time.
class ModuleLock {
public:
    ModuleLock() { ModuleMutex().Lock(); }
    ~ModuleLock() { ModuleMutex().Unlock(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

// The length of a frame, drawing and pause together: about 30 frames a second.
constexpr int kFrameMs = 33;

// The layer a data callback fills belongs to the living control; null once
// it is gone or detached.
CVNaviLogicMapControl* Living() { return g_instance.load(); }

}  // namespace

// ---------------------------------------------------------------- life cycle

CVNaviLogicMapControl::CVNaviLogicMapControl() = default;

// After Release the pointers are already null, so nothing is released a second time here.
CVNaviLogicMapControl::~CVNaviLogicMapControl() { ReleaseParts(); }

CVNaviLogicMapControl* CVNaviLogicMapControl::GetInstance() {
    // Looking up and creating happen under one lock, so two first callers cannot make two
    // controls. Each call counts one reference that needs its own Release.
    ModuleLock hold;
    CVNaviLogicMapControl* c = g_instance.load();
    if (!c) {
        c = new CVNaviLogicMapControl;
        g_instance.store(c);
    }
    ++c->m_refCount;
    return c;
}

// Adds no reference: the pointer may be null, and it does not keep the control alive.
CVNaviLogicMapControl* CVNaviLogicMapControl::PeekInstance() { return g_instance.load(); }

// Answers the references left. At 0 the control has been deleted and the caller's pointer is dead.
int CVNaviLogicMapControl::Release() {
    ModuleLock hold;
    const int left = --m_refCount;
    if (left > 0) return left;
    // The map control goes first: it stops its update thread, the only
    // caller of the layer data callbacks, before the object they read goes.
    ReleaseParts();
    // Cleared only after the parts are gone, so a data callback still running while the map stops
    // finds a whole object.
    if (g_instance.load() == this) g_instance.store(nullptr);
    // The lock is on the module's mutex and not on a member, so it can still be undone after this.
    delete this;
    return 0;
}

void CVNaviLogicMapControl::ReleaseParts() {
    // The worker goes first because ImportWorker calls into the map control. Each pointer is set
    // to null after its release, which lets this run on a half-built control and run again later.
    m_worker.TerminateThread();
    if (m_pBaseMapControl) m_pBaseMapControl->Release();
    m_pBaseMapControl = nullptr;
    // The layers are not released one by one; the pointers are merely dropped once the map control
    // has been released.
    for (CBaseLayer*& l : m_layers) l = nullptr;
    if (m_pStyle) m_pStyle->Release();
    m_pStyle = nullptr;
    if (m_pGridMap) CNaviGridMapIF::Release(m_pGridMap);
    m_pGridMap = nullptr;
}

void CVNaviLogicMapControl::Uninit() {
    ModuleLock hold;
    // From here on the provider-fed layers answer 0 and PostMessage drops its messages. The
    // compass does not look at the context and keeps its data.
    m_context.store(nullptr);
}

void* CVNaviLogicMapControl::ImportWorker(void* self) {
    auto* c = static_cast<CVNaviLogicMapControl*>(self);
    if (c->m_pBaseMapControl) c->m_pBaseMapControl->ImportVmpMapRecord(0);
    return nullptr;
}

// Answers 1 when the map is ready or already running, and 0 on failure, with all parts released,
// so that a later call starts from the beginning. The callbacks are stored before the layers are
// added, since the layers draw their data from them.
int CVNaviLogicMapControl::Init(const navi::_NL_Map_Callbacks_t& callbacks, const CVString& cfgRoot,
                                const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPastRoot,
                                const CVString& naviRoot, const CVString& stylePath, const _tamor_vi::CVSize& viewSize,
                                int mapCacheMax, int domCacheMax, int itsCacheMax, int dpi) {
    // The paths, sizes and density of the second call are ignored.
    if (m_pBaseMapControl) {
        // A second creation shares the running map; only the callbacks are
        // those of the newer record.
        m_callbacks = callbacks;
        m_context.store(callbacks.pContext);
        return 1;
    }
    // Names registered earlier keep their first factory.
    CVComponentRegistry::Register(CVString(_tamor_framework::kDataStorageSqliteName),
                                  &_tamor_framework::CreateDataStorageInstance);
    CVComponentRegistry::Register(CVString(_tamor_framework::kDataStorageFileName),
                                  &_tamor_framework::CreateDataStorageInstance);
    _tamor_framework::RegisterMapComponents();
    CVComponentRegistry::Register(CVString(_tamor_framework::kHttpClientPoolName),
                                  &_tamor_framework::CreateHttpClientPoolInstance);

    void* made = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(_tamor_framework::kMapControlName),
                                            CVString(_tamor_framework::kMapControlClassId), &made) == 0)
        m_pBaseMapControl = static_cast<IVMapbaseInterface*>(made);
    // Reset, so that a failed second creation cannot leave the map control's pointer to be taken
    // for a style engine.
    made = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(_tamor_framework::kStyleName),
                                            CVString(_tamor_framework::kStyleClassId), &made) == 0)
        m_pStyle = static_cast<IVStyleInterface*>(made);
    if (!m_pBaseMapControl || !m_pStyle) {
        CVLog::Log(CVLog::kError, "%s", "CVNaviLogicMapControl::Init V_NULL == m_pBaseMapControl\n");
        // Has to be read before ReleaseParts, which sets the pointer to null; afterwards the
        // message would always blame the map control.
        const bool noControl = !m_pBaseMapControl;
        ReleaseParts();
        return V_FAIL(0, "no %s: nothing registered as \"%s\" makes one", noControl ? "map control" : "style engine",
                      noControl ? _tamor_framework::kMapControlName : _tamor_framework::kStyleName);
    }

    CVBundle init;
    init.SetString(CVString("cfgdataroot"), cfgRoot);
    init.SetString(CVString("vmpdataroot"), vmpRoot);
    init.SetString(CVString("tmpdataroot"), tmpRoot);
    init.SetString(CVString("tmpdatapast"), tmpPastRoot);
    init.SetString(CVString("importroot"), vmpRoot);
    init.SetString(CVString("stylerespath"), stylePath);
    init.SetString(CVString("navidataroot"), naviRoot);
    CVBundle size;
    size.SetInt(CVString("cx"), viewSize.cx);
    size.SetInt(CVString("cy"), viewSize.cy);
    init.SetBundle(CVString("viewsize"), size);
    init.SetInt(CVString("ndpi"), dpi);
    init.SetFloat(CVString("fdpi"), static_cast<float>(dpi));
    init.SetInt(CVString("maptmpmax"), mapCacheMax);
    init.SetInt(CVString("domtmpmax"), domCacheMax);
    init.SetInt(CVString("itstmpmax"), itsCacheMax);
    init.SetInt(CVString("ssgtmpmax"), mapCacheMax);
    // Here a zero means failure, whereas CreateInstance above answers 0 for success.
    if (!m_pBaseMapControl->Init(init)) {
        CVLog::Log(CVLog::kError, "%s", "CVNaviLogicMapControl::Init m_pBaseMapControl->Init Failed!\n");
        ReleaseParts();
        return 0;
    }

    m_callbacks = callbacks;
    // Set after the callback table, because a null context is what the data callbacks and
    // PostMessage take as detached.
    m_context.store(callbacks.pContext);
    m_viewSize = viewSize;

    // The junction pictures are read with paths of less than 256 GBK bytes;
    // the folder is handed over as it is, so that a name GBK cannot hold
    // (or one that is not UTF-8) names the same folder.
    const int need = _tamor_vi::CVCMMap::WideCharToMultiByte(0, naviRoot.GetBuffer(), naviRoot.GetLength(), nullptr, 0);
    // The conversion into no buffer above only measures the length. 255 bytes pass, 256 do not.
    if (need >= 256) {
        CVLog::Log(CVLog::kError, "CVNaviLogicMapControl::Init navi root of %d bytes\n", need);
        ReleaseParts();
        return V_FAIL(0, "the navigation data folder's path takes %d bytes, at most 255 fit", need);
    }
    m_pGridMap = CNaviGridMapIF::Create(naviRoot);

    m_pStyle->LoadResPack(cfgRoot);
    // Runs on its own thread, so that Init does not wait for the import.
    m_worker.CreateThread(&CVNaviLogicMapControl::ImportWorker, this);
    AddLayers();
    return 1;
}

void CVNaviLogicMapControl::AddLayers() {
    IVMapbaseInterface* map = m_pBaseMapControl;
    using Callback = _tamor_framework::VLayerDataCallBack;
    struct Step {
        // The slot is the index in m_layers, so the order of the table sets only the order in
        // which layers are added.
        LayerSlot slot;
        const char* tag;
        Callback callback;
        int insertAt;  // -1: added at the end
        unsigned flags;
        // Only the location layer is periodic; the others carry 0 and are not fetched by interval.
        unsigned long interval;
        int shown;
        int clickable;
    };
    const Step steps[] = {
        // slot, tag, data source, insert at, update mode, interval, shown, clickable
        {Pkg, "pkg", &PkgData, -1, 0, 0, 0, 1},
        {Poi, "poi", &PoiData, -1, 0, 0, 0, 1},
        {NaviRoute, "naviroute", &NaviRouteData, 2, 0, 0, 0, 1},
        {NaviSpec, "navispec", &NaviSpecData, -1, 0, 0, 0, 1},
        {GuideLine, "guideline", &GuideLineData, -1, 0, 0, 1, 0},
        {NaviNode, "navinode", &NaviNodeData, -1, 0, 0, 1, 1},
        {Location, "location", &LocationData, -1, _tamor_framework::UPDATE_TYPE_PERIODIC, 1000, 1, 1},
        {Compass, "compass", &CompassData, -1, 0, 0, 1, 1},
        {Popup, "popup", nullptr, -1, 0, 0, 0, 1},
    };
    for (const Step& s : steps) {
        const CVString tag(s.tag);
        // A layer whose factory this build lacks comes back null and stays
        // out; its types select nothing.
        CBaseLayer* layer = s.insertAt >= 0
                                ? map->InsertNavigationLayerAt(s.insertAt, s.callback, s.flags, s.interval, tag)
                                : map->AddLayer(s.callback, s.flags, s.interval, tag);
        // Stored even when null, so that LayerOfType answers null for a layer that could not be
        // made.
        m_layers[s.slot] = layer;
        if (!layer) {
            CVLog::Log(CVLog::kDebug, "CVNaviLogicMapControl: no \"%s\" layer in this build\n", s.tag);
            continue;
        }
        map->ShowLayer(layer, s.shown);
        map->SetLayerClickable(layer, s.clickable);
        // The compass has no interval, so its first data is asked for here; afterwards
        // SetCompassPos does it.
        if (s.slot == Compass) map->UpdateLayer(layer);
    }
}

// ---------------------------------------------------------------- layer types

int CVNaviLogicMapControl::SlotOfType(int type) {
    // Types 1, 2 and 8 share the node layer. A type not listed, such as 5, gives -1.
    switch (type) {
        case 1:
        case 2:
        case 8:
            return NaviNode;
        case 3:
            return Poi;
        case 4:
            return Pkg;
        case 9:
            return Compass;
        case 10:
            return NaviRoute;
        case 11:
            return Popup;
        case 13:
            return NaviSpec;
        case 14:
            return Location;
        case 15:
            return GuideLine;
        default:
            return -1;
    }
}

CBaseLayer* CVNaviLogicMapControl::LayerOfType(int type) const {
    const int slot = SlotOfType(type);
    // Null therefore has two causes: an unknown type, or a known one whose layer was not made.
    return slot < 0 ? nullptr : m_layers[slot];
}

void CVNaviLogicMapControl::PostMessage(unsigned id, int wParam, int lParam) {
    void* context = m_context.load();
    if (!context || !m_callbacks.pfPostMessage) return;
    _tamor_vi::_MsgParam_t message{};
    message.msgId = id;
    // The cast keeps the bits: -1 travels as 4294967295 and reads as -1 again once cast back to
    // int.
    message.param1 = static_cast<uint32_t>(wParam);
    message.param2 = lParam;
    // The message lives on this stack frame, so the pointer is good only during the call.
    m_callbacks.pfPostMessage(context, &message);
}

// ---------------------------------------------------------------- layer data

namespace {

// The four layers fed straight from a provider that answers 0 for new data.
int FromProvider(CVNaviLogicMapControl* c, void* context, navi::NLG_GetLayerData_Fn fn, CVBundle& out) {
    if (!c || !context || !fn) return 0;
    // Turns the answer round: the provider's 0 for new data becomes the 1 a layer expects.
    return fn(context, &out) == 0 ? 1 : 0;
}

}  // namespace

int CVNaviLogicMapControl::PkgData(CVBundle& out, unsigned long, unsigned long&) {
    CVNaviLogicMapControl* c = Living();
    // The control is tested before its members are read, as the arguments would otherwise be
    // evaluated on a null pointer.
    return c ? FromProvider(c, c->m_context.load(), c->m_callbacks.pfGetBkgLayerData, out) : 0;
}

int CVNaviLogicMapControl::PoiData(CVBundle& out, unsigned long, unsigned long&) {
    CVNaviLogicMapControl* c = Living();
    return c ? FromProvider(c, c->m_context.load(), c->m_callbacks.pfGetPoiLayerFocusData, out) : 0;
}

int CVNaviLogicMapControl::NaviSpecData(CVBundle& out, unsigned long, unsigned long&) {
    CVNaviLogicMapControl* c = Living();
    return c ? FromProvider(c, c->m_context.load(), c->m_callbacks.pfGetNaviSpecLayerData, out) : 0;
}

int CVNaviLogicMapControl::GuideLineData(CVBundle& out, unsigned long, unsigned long&) {
    CVNaviLogicMapControl* c = Living();
    return c ? FromProvider(c, c->m_context.load(), c->m_callbacks.pfGetGuideLineLayerData, out) : 0;
}

int CVNaviLogicMapControl::NaviRouteData(CVBundle& out, unsigned long, unsigned long&) {
    CVNaviLogicMapControl* c = Living();
    void* context = c ? c->m_context.load() : nullptr;
    if (!context || !c->m_callbacks.pfGetNaviRouteLayerData) return 0;
    // Route and node layers share one provider; the number tells it which data is wanted, 2 here
    // and 1 for the nodes.
    return c->m_callbacks.pfGetNaviRouteLayerData(context, 2, &out) == 0 ? 1 : 0;
}

int CVNaviLogicMapControl::NaviNodeData(CVBundle& out, unsigned long, unsigned long&) {
    CVNaviLogicMapControl* c = Living();
    void* context = c ? c->m_context.load() : nullptr;
    if (!context || !c->m_callbacks.pfGetNaviRouteLayerData) return 0;
    return c->m_callbacks.pfGetNaviRouteLayerData(context, 1, &out) == 0 ? 1 : 0;
}

int CVNaviLogicMapControl::LocationData(CVBundle& out, unsigned long, unsigned long&) {
    CVNaviLogicMapControl* c = Living();
    // This provider takes no context, but the context is checked all the same, so that a detached
    // control shows no position.
    if (!c || !c->m_context.load() || !c->m_callbacks.pfGetLocationLayerData) return 0;
    CVBundle scratch;
    // Non-zero means data here, the reverse of the other providers. The answer goes into a scratch
    // bundle, so the output stays untouched on every failure.
    if (!c->m_callbacks.pfGetLocationLayerData(&scratch)) return 0;
    // A provider that says yes without a position gives nothing to show.
    const BundleArray* data = scratch.GetBundleArray(CVString("data"));
    if (!data || data->GetSize() == 0) return 0;
    const CVBundle& fix = (*data)[0];
    const double ll[2] = {fix.GetDouble(CVString("ptx")), fix.GetDouble(CVString("pty"))};
    int mc[2] = {0, 0};
    // The position comes as two doubles and leaves as whole map units under the same keys. A
    // failed conversion gives no data.
    if (navi::NL_Util_LLToMC(ll, mc) != 0) return 0;
    CVBundle item;
    item.SetInt(CVString("ptx"), mc[0]);
    item.SetInt(CVString("pty"), mc[1]);
    item.SetFloat(CVString("radius"), fix.GetFloat(CVString("radius")));
    item.SetFloat(CVString("direction"), fix.GetFloat(CVString("direction")));
    BundleArray items;
    items.Add(item);
    out.SetInt(CVString("type"), 0);
    out.SetBundleArray(CVString("data"), items);
    return 1;
}

int CVNaviLogicMapControl::CompassData(CVBundle& out, unsigned long, unsigned long&) {
    CVNaviLogicMapControl* c = Living();
    if (!c) return 0;
    // There is no provider behind the compass: the values are those last set by SetCompassPos,
    // handed over under "dataset" and not "data" as for the location.
    CVBundle item;
    item.SetInt(CVString("x"), c->m_compassX.load());
    item.SetInt(CVString("y"), c->m_compassY.load());
    item.SetInt(CVString("hidetime"), c->m_compassHideTime.load());
    BundleArray items;
    items.Add(item);
    out.SetBundleArray(CVString("dataset"), items);
    return 1;
}

void CVNaviLogicMapControl::SetCompassPos(int x, int y, int hideTime) {
    m_compassX.store(x);
    m_compassY.store(y);
    // A negative time keeps the former one, while 0 is taken as a value.
    if (hideTime >= 0) m_compassHideTime.store(hideTime);
    // Without an interval the layer has to be told to fetch again. Before Init there is no layer;
    // the values are kept and picked up when the compass is added.
    if (m_pBaseMapControl && m_layers[Compass]) m_pBaseMapControl->UpdateLayer(m_layers[Compass]);
}

// ---------------------------------------------------------------- picking

unsigned long CVNaviLogicMapControl::PickRadius(int radiusPx, float level) {
    // Zero or less gives 0, which also keeps a negative number out of the unsigned result.
    if (radiusPx <= 0) return 0;
    // The radius doubles with each level below 18 and halves above it, fractions cut off: 10
    // pixels give 10 at level 18, 40 at level 16 and 5 at level 19.
    return static_cast<unsigned long>(static_cast<int>(radiusPx * std::pow(2.0, 18.0 - level)));
}

int CVNaviLogicMapControl::GetNearlyObj(int x, int y, int radiusPx, CVBundle& out) {
    if (!m_pBaseMapControl) return 0;
    CMapStatus status;
    // The level is read at the moment of picking, so the same touch covers a wider area on a map
    // zoomed out.
    m_pBaseMapControl->GetMapStatus(status);
    const unsigned long radius = PickRadius(radiusPx, status._Level);
    CVLog::Log(CVLog::kDebug, "radius = %f\n", static_cast<double>(radius));
    _tamor_vi::CVPoint point(x, y);
    return m_pBaseMapControl->GetNearlyObjID(_tamor_framework::AllMapLayers(), point, out, radius);
}

// ---------------------------------------------------------------- traffic, requests

void CVNaviLogicMapControl::ShowTrafficMap(int on) {
    CVLog::Log(CVLog::kDebug, "CVNaviLogicMapControl::ShowTrafficMap = %d\n", on);
    // A call without a map control is logged and otherwise lost; it is not made up for after Init.
    // The two methods below do the same.
    if (m_pBaseMapControl) m_pBaseMapControl->ShowTrafficMap(on);
}

void CVNaviLogicMapControl::SwitchITSMode(int mode) {
    CVLog::Log(CVLog::kDebug, "itsMode : CVNaviLogicMapControl::SwitchITSMode = %d\n", mode);
    if (m_pBaseMapControl) m_pBaseMapControl->SwitchITSMode(mode);
}

void CVNaviLogicMapControl::StartMapDataRequest() {
    CVLog::Log(CVLog::kDebug, "%s", "CVNaviLogicMapControl::StartMapDataRequest\n");
    if (m_pBaseMapControl) m_pBaseMapControl->StartMapDataRequest();
}

// ---------------------------------------------------------------- frames

void CVNaviLogicMapControl::DrawFrame() {
    // Held for the drawing and the pause alike, so a Release or GetInstance from another thread
    // waits until the frame is over.
    ModuleLock hold;
    CVNaviLogicMapControl* c = g_instance.load();
    if (!c) return;
    const uint64_t start = tamor_platform::ProcessClock::NowMs();
    if (c->m_pBaseMapControl) c->m_pBaseMapControl->Draw();
    const uint64_t elapsed = tamor_platform::ProcessClock::NowMs() - start;
    int sleep = 0;
    // A drawing of 12 ms leaves a pause of 33 - 12 = 21 ms; one of 33 ms or more leaves none.
    // Comparing first keeps the pause from going negative.
    if (elapsed < static_cast<uint64_t>(kFrameMs)) {
        sleep = kFrameMs - static_cast<int>(elapsed);
        // On a manual clock the pause is a step of time, so that a test or a
        // stepped simulation sees it without waiting.
        if (tamor_platform::ProcessClock::IsManual())
            tamor_platform::ProcessClock::Advance(static_cast<uint64_t>(sleep));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
    }
    // Stored for a frame without a pause too, as 0. A call that found no control returns earlier
    // and leaves the last value.
    g_lastSleepMs.store(sleep);
}

int CVNaviLogicMapControl::LastFrameSleepMs() { return g_lastSleepMs.load(); }
