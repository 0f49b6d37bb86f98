/*
 * Runs a map: it holds the layers, the draw list, a data engine, a style and the current map
 * status, and turns them into frames. An update thread asks the shown layers for data, using the
 * status of the last frame, and posts draw messages; Draw steps the animation, sets the camera,
 * publishes the new frame status and runs the draw elements in order. The parts must exist before
 * Init can wire them, and the first successful OnResume starts the thread. Three mutexes guard the
 * lists, taken in the order update, render, list.
 */
#include "framework/mapcontrol/MapControl.h"

#include <GLES/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "framework/component/VComponentRegistry.h"
#include "framework/component/VSharedComponent.h"
#include "framework/layer/LayerOperations.h"
#include "framework/mapcontrol/FitLevel.h"
#include "framework/mapcontrol/MapView.h"
#include "framework/mapcontrol/SharedTextures.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/its/QVIDTrafficSwitch.h"
#include "framework/style/Style.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSPng.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVMsg;
using _tamor_vi::CVPoint;
using _tamor_vi::CVString;

namespace {

// A part that fails is logged by its code; the control stays, and Init
// then refuses for want of a data engine.
void BuildParts(CVMapControl& c) { c.CreateBaseLayers(); }

// Stored in m_lastActivity in place of a tick count once frames have been told to stop.
constexpr uint32_t kNoActivity = 0xFFFFFFFFu;
// With the last activity at tick 5000, Draw may post the stop from tick 6001 on, not at 6000.
constexpr uint32_t kIdleAfterMs = 1000;
// π/2 and π as the single-precision values the angle rules use.
constexpr double kHalfPiF = 1.5707963705062866;
constexpr double kPiF = 3.1415927410125732;

// Layer types AddLayer knows: type name -> instance name, class id.
struct LayerType {
    const char* type;
    const char* name;
    const char* classId;
};
// AddLayer searches this by exact name. A type that is not listed, such as "naviroute", becomes an
// extension layer. Three popup types share one instance name and class id, so it is the tag set by
// WireNewLayer that tells them apart.
constexpr LayerType kLayerTypes[] = {
    {"location", "tamor_map_vlocationlayer_0", "tamor_map_vlocationlayer_control"},
    {"compass", "tamor_map_vcompasslayer_0", "tamor_map_vcompasslayer_control"},
    {"popup", "tamor_map_vpopuplayer_0", "tamor_map_vpopuplayer_control"},
    {"locpopup", "tamor_map_vpopuplayer_0", "tamor_map_vpopuplayer_control"},
    {"flspopup", "tamor_map_vpopuplayer_0", "tamor_map_vpopuplayer_control"},
    {"streetpopup", "tamor_map_vstreetpopuplayer_0", "tamor_map_vstreetlayer_control"},
    {"item", "tamor_map_vitemlayer_0", "tamor_map_vitemlayer_control"},
    {"navinode", "tamor_map_vnavinodelayer_0", "tamor_map_vnavinodelayer_control"},
};

bool IsRouteTag(const CVString& tag) { return tag.Compare("itsroute") == 0 || tag.Compare("naviroute") == 0; }

// A missing key reads as an empty string, so Init can pass folders on without testing for null.
CVString StringKey(const CVBundle& b, const char* key) {
    const CVString* s = b.GetString(CVString(key));
    return s ? *s : CVString();
}

// Rotation above 360 loses 360, below 0 gains 360, once.
void WrapRotationOnce(CMapStatus& s) {
    // 370 becomes 10 and -20 becomes 340, but 800 only comes down to 440, and exactly 360 stays as
    // it is.
    if (s._Rotation > 360.0f)
        s._Rotation -= 360.0f;
    else if (s._Rotation < 0.0f)
        s._Rotation += 360.0f;
}

// The angle in degrees a look-around drag of d pixels turns on a circle of
// radius r pixels; the cosine is kept within [-1, 1] so that a drag longer
// than the circle turns half way round instead of giving no number.
double DragAngle(int d, double r) {
    // The drag is taken as a chord of the circle, whose cosine is 1 - d²/(2r²). With d equal to r
    // that is 0.5, so 60 degrees; with d = 2r it is -1, so 180. Squaring loses the sign of d, so
    // the caller has to choose the direction of the turn.
    const double c = std::clamp(1.0 - static_cast<double>(d) * d / (2.0 * r * r), -1.0, 1.0);
    return std::acos(c) * 180.0 / kPiF;
}

}  // namespace

// ---------------------------------------------------------------- creation

CVMapControl* CVMapControl::GetInstance() { return CVSharedComponent<CVMapControl>::Obtain(BuildParts); }

CVMapControl* CVMapControl::PeekInstance() { return CVSharedComponent<CVMapControl>::Instance(); }

// The second control draws 2D layers over a 2D data engine, neither of which
// this system has.
int CVMapControl::AnswersTo(const CVString& classId) { return classId.Compare(kMapControlClassId) == 0; }

int CVMapControl::TakeTrafficSwitchedOn() { return _tamor_framework::QVIDTakeTrafficSwitchedOn(); }
int CVMapControl::IsTrafficSwitchedOn() { return _tamor_framework::QVIDIsTrafficSwitchedOn(); }

// Passes the same BuildParts as GetInstance, so a control made by either path is given the same
// parts.
int CreateMapControlInstance(const CVString& classId, void** out) {
    return CVSharedComponent<CVMapControl>::Create(classId, out, BuildParts);
}

// The control starts paused and without a thread. m_threadRunning is 1 already, because UpdateLoop
// tests it as soon as OnResume creates the thread and would otherwise end at once.
CVMapControl::CVMapControl()
    : m_pBaseLayer(nullptr),
      m_pPoiLayer(nullptr),
      m_pTrafficLayer(nullptr),
      m_pTrafficEventLayer(nullptr),
      m_pDataEngine(nullptr),
      m_pStyle(nullptr),
      m_paused(1),
      m_threadRunning(1),
      m_updateBusy(1),
      m_drawBusy(1),
      m_forceRedraw(0),
      m_lastActivity(0),
      m_mapKind(2),
      m_hasSavedStatus(0),
      m_styleMode(MAP_STYLE_MODE_NORMAL),
      m_controlMode(MAP_CONTROL_MODE_MAP) {
    m_renderMutex.Create(nullptr);
    m_updateMutex.Create(nullptr);
    m_listMutex.Create(nullptr);
    // Zero means "not loaded", which is what LoadSharedTextures looks for.
    for (int i = 0; i < SHARED_TEXTURE_COUNT; ++i) SetSharedTexture(static_cast<ESharedTexture>(i), 0);
    CMapStatusLimits::Reset();
    CVMsg::AttachMsgObserver(kMapDataMessage, this);
    m_animation.SetOwner(this);
}

// The order matters. The observer goes first, so that no map data message reaches a control being
// taken apart. The layers are then released under the locks, where neither the update loop nor
// Draw can be using them. The locks are given back before the thread is waited for, since the loop
// needs m_updateMutex to finish its round.
CVMapControl::~CVMapControl() {
    CVMsg::DetachAllMsgObserver(this);
    {
        AllLocks hold(this);
        OnPause();
        for (CBaseLayer* l : m_layers) {
            l->m_pNameMask = nullptr;  // the mask goes with the control
            l->Release();
        }
        m_layers.clear();
        m_drawList.clear();
        // The base layers were released through m_layers, so their pointers are just cleared. The
        // engine and the style are in no list and need their own Release.
        m_pBaseLayer = m_pPoiLayer = m_pTrafficLayer = m_pTrafficEventLayer = nullptr;
        if (m_pDataEngine) m_pDataEngine->Release();
        if (m_pStyle) m_pStyle->Release();
        m_pDataEngine = nullptr;
        m_pStyle = nullptr;
    }
    {
        // The flag changes under the lock SleepUpdate waits with. Without it, the store and the
        // wake could fall between the sleeper's test and its wait, and the thread would sleep out
        // its full time.
        std::lock_guard<std::mutex> hold(m_sleepLock);
        m_threadRunning.store(0);
    }
    m_sleepWake.notify_all();
    // Only a thread that was started is waited for.
    if (m_updateThread.GetHandle()) m_updateThread.TerminateThread();
    m_animation.Reset();
}

// A null out or an unknown class id is refused before the reference count is touched. On success
// the caller owns one reference and has to Release it. The pointer stored is that of the
// interface, so a void* taken from here must be cast back to IVMapbaseInterface and not to the
// class.
int CVMapControl::QueryInterface(const CVString& classId, void** out) {
    if (!out || !AnswersTo(classId)) return VCOM_NOTIMPL;
    AddRef();
    *out = static_cast<IVMapbaseInterface*>(this);
    return VCOM_OK;
}

int CVMapControl::AddRef() { return m_ref.Add(); }

int CVMapControl::Release() { return CVSharedComponent<CVMapControl>::Release(this, m_ref); }

// The update loop walks m_layers under the update lock, Draw walks m_drawList under the render
// lock, and the short layer calls look into m_layers under the list lock. Changing the lists
// therefore takes all three. Methods that take just two keep the same order; turning it round
// could make two threads wait for each other.
CVMapControl::AllLocks::AllLocks(CVMapControl* c, bool list) : m_c(c), m_list(list) {
    m_c->m_updateMutex.Lock();
    m_c->m_renderMutex.Lock();
    if (m_list) m_c->m_listMutex.Lock();
}

CVMapControl::AllLocks::~AllLocks() {
    if (m_list) m_c->m_listMutex.Unlock();
    m_c->m_renderMutex.Unlock();
    m_c->m_updateMutex.Unlock();
}

// The cast from void* is unchecked, so the class id has to belong to a factory that yields a
// CBaseLayer pointer. On nullptr the callers return before they touch a list.
CBaseLayer* CVMapControl::CreateLayer(const char* name, const char* classId) {
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(name), CVString(classId), &out) != VCOM_OK) return nullptr;
    return static_cast<CBaseLayer*>(out);
}

void CVMapControl::InsertRouteLine(CBaseLayer* layer) {
    // The route line over the road names and shields (the POI marks' second
    // pass), which would hide the way to drive; its car and arrows, added
    // after, on top of everything.
    for (size_t i = 0; i < m_drawList.size(); ++i) {
        // With all base parts present the list is base, traffic, POI pass 1, traffic events, POI
        // pass 2, so the match is at index 4 and the line goes in at 5. A second route line lands
        // at 5 too, and is drawn before the first.
        if (m_drawList[i].pLayer == m_pPoiLayer && m_drawList[i].nPass == 2) {
            m_drawList.insert(m_drawList.begin() + static_cast<std::ptrdiff_t>(i) + 1, {&CBaseLayer::Draw, layer, 1});
            return;
        }
    }
    // Reached when no POI second pass is listed; a list of five or more entries then takes the
    // line at index 4.
    if (m_drawList.size() > 4) m_drawList.insert(m_drawList.begin() + 4, {&CBaseLayer::Draw, layer, 1});
}

// Draw walks the list from the front, so an element appended here is drawn after those already
// there.
void CVMapControl::AddDrawElement(CBaseLayer* layer, int pass) {
    m_drawList.push_back({&CBaseLayer::Draw, layer, pass});
}

// A layer can have more than one element, as the POI layer and route layers do, so the whole list
// is searched. The elements hold plain pointers and have to be gone before the layer is released.
void CVMapControl::RemoveDrawElements(CBaseLayer* layer) {
    m_drawList.erase(std::remove_if(m_drawList.begin(), m_drawList.end(),
                                    [layer](const DrawElement& e) { return e.pLayer == layer; }),
                     m_drawList.end());
}

int CVMapControl::CreateBaseLayers() {
    struct Step {
        const char* name;
        const char* classId;
        void** slot;
    };
    // The order of this table is also the draw order, since each layer's element is appended as
    // its step succeeds. The slots are written through void**, which is why the tests below
    // compare slot addresses to find out which part was made.
    const Step steps[] = {
        {kBaseLayerName, kBaseLayerClassId, reinterpret_cast<void**>(&m_pBaseLayer)},
        {kTrafficLayerName, kTrafficLayerClassId, reinterpret_cast<void**>(&m_pTrafficLayer)},
        {kPoiLayerName, kPoiLayerClassId, reinterpret_cast<void**>(&m_pPoiLayer)},
        {kTrafficEventLayerName, kTrafficEventLayerClassId, reinterpret_cast<void**>(&m_pTrafficEventLayer)},
        {kMapDataEngineName, kMapDataEngineClassId, reinterpret_cast<void**>(&m_pDataEngine)},
        {kStyleName, kStyleClassId, reinterpret_cast<void**>(&m_pStyle)},
    };
    AllLocks hold(this);
    for (const Step& s : steps) {
        void* out = nullptr;
        const int r = CVComponentRegistry::CreateInstance(CVString(s.name), CVString(s.classId), &out);
        // A part this build has no factory for is left out: no list entry,
        // no draw element.
        if (r == VCOM_FAIL) continue;
        if (r != VCOM_OK) {
            // Undoing the parts is enough here: m_layers is filled after the loop, so it holds
            // none of them yet.
            ReleaseBaseParts();
            return r;
        }
        *s.slot = out;
        if (s.slot == reinterpret_cast<void**>(&m_pBaseLayer)) AddDrawElement(m_pBaseLayer, 0);
        if (s.slot == reinterpret_cast<void**>(&m_pTrafficLayer)) AddDrawElement(m_pTrafficLayer, 0);
        if (s.slot == reinterpret_cast<void**>(&m_pPoiLayer)) {
            m_pPoiLayer->m_bClickable = 1;
            AddDrawElement(m_pPoiLayer, 1);
        }
        if (s.slot == reinterpret_cast<void**>(&m_pTrafficEventLayer)) {
            m_pTrafficEventLayer->m_bClickable = 1;
            AddDrawElement(m_pTrafficEventLayer, 0);
        }
    }
    // The POI layer's second pass, on top of the traffic events.
    if (m_pPoiLayer) AddDrawElement(m_pPoiLayer, 2);
    if (m_pTrafficLayer) m_pTrafficLayer->Show(0);
    if (m_pTrafficEventLayer) m_pTrafficEventLayer->Show(0);
    // List order differs from draw order: base 0, POI 1, traffic 2, traffic events 3. A part that
    // was left out moves the later ones down, so an index from GetLayerIndex is no fixed name for
    // a layer.
    for (CBaseLayer* l : {m_pBaseLayer, m_pPoiLayer, m_pTrafficLayer, m_pTrafficEventLayer})
        if (l) m_layers.push_back(l);
    return VCOM_OK;
}

// Caller holds all three locks.
void CVMapControl::ReleaseBaseParts() {
    for (CBaseLayer** l : {&m_pBaseLayer, &m_pTrafficLayer, &m_pPoiLayer, &m_pTrafficEventLayer}) {
        if (!*l) continue;
        RemoveDrawElements(*l);
        (*l)->Release();
        *l = nullptr;
    }
    if (m_pDataEngine) m_pDataEngine->Release();
    if (m_pStyle) m_pStyle->Release();
    m_pDataEngine = nullptr;
    m_pStyle = nullptr;
}

// Works in three stages: the engine opens its folders, the style loads, and then the base layers
// get their pointers and update rules. A failure in either of the first two returns 0 before any
// layer is wired. A missing style part is no failure; the layers then get a null style.
int CVMapControl::Init(CVBundle& bundle) {
    const CVString cfgRoot = StringKey(bundle, "cfgdataroot");
    const CVString vmpRoot = StringKey(bundle, "vmpdataroot");
    const CVString tmpRoot = StringKey(bundle, "tmpdataroot");
    const CVString tmpPast = StringKey(bundle, "tmpdatapast");
    const CVString importRoot = StringKey(bundle, "importroot");
    const CVString styleRoot = StringKey(bundle, "stylerespath");
    const CVString naviRoot = StringKey(bundle, "navidataroot");
    _tamor_vi::CVSize viewSize;
    if (const CVBundle* vs = bundle.GetBundle(CVString("viewsize"))) {
        viewSize.cx = vs->GetInt(CVString("cx"));
        viewSize.cy = vs->GetInt(CVString("cy"));
    }
    const int ndpi = bundle.GetInt(CVString("ndpi"));
    const float fdpi = bundle.GetFloat(CVString("fdpi"));
    const int mapTmpMax = bundle.GetInt(CVString("maptmpmax"));
    const int domTmpMax = bundle.GetInt(CVString("domtmpmax"));
    const int itsTmpMax = bundle.GetInt(CVString("itstmpmax"));
    const int ssgTmpMax = bundle.GetInt(CVString("ssgtmpmax"));

    if (!m_pDataEngine) {
        SetMapControlMode(MAP_CONTROL_MODE_MAP);
        return V_FAIL(0, "no map data engine: nothing is registered as \"%s\"", kMapDataEngineName);
    }
    // Emptied first so that the test below can tell whether the engine gave a reason itself. An
    // older message left standing would suppress the general one.
    _tamor_vi::VClearLastFailure();
    const int result = m_pDataEngine->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, importRoot, naviRoot, &viewSize,
                                           ndpi > 180 ? 2 : 1, mapTmpMax, domTmpMax, itsTmpMax, ssgTmpMax);
    if (!result) {
        SetMapControlMode(MAP_CONTROL_MODE_MAP);
        // The engine says why where it can.
        if (!_tamor_vi::VLastFailure().message[0]) V_FAIL(0, "the map data engine refused its folders");
        return 0;
    }
    if (m_pStyle) {
        // Splits at the same point as the 2 or 1 handed to the engine. An ndpi and fdpi of 160
        // give a factor of 1.0; 320 for both gives 320 / 252, about 1.27.
        const float factor = ndpi < 181 ? fdpi / 160.0f : fdpi / 252.0f;
        _tamor_vi::VClearLastFailure();
        // The steps run in this order and stop at the first that fails. Both releases below then
        // run whichever step it was.
        if (!m_pStyle->LoadResPack(styleRoot) || !m_pStyle->LoadExtStyle() ||
            !m_pStyle->LoadStyle(styleRoot, ndpi, 0, factor)) {
            m_pStyle->ReleaseStyle();
            m_pStyle->ReleaseExtStyle();
            if (!_tamor_vi::VLastFailure().message[0]) V_FAIL(0, "the style did not load from the style folder");
            return 0;
        }
        unsigned char* data = nullptr;
        int length = 0;
        if (m_pStyle->GetSatEmptyMap(&data, &length)) {
            _QVDC_ImageBuffer_t picture{data, length};
            // The catalogue takes the buffer over when it keeps it.
            if (m_pDataEngine->Command(QVDC_CMD_SET_PLACEHOLDER, &picture, nullptr) != 1) VFREE(data);
        }
    }
    struct Wiring {
        CBaseLayer* layer;
        unsigned flags;
        unsigned long interval;
    };
    // The two traffic layers also refresh on a timer, every 180000 ms or three minutes. The base
    // and POI layers have no periodic flag and are updated when the map settles or, for the base
    // layer, when its bounds change.
    const Wiring wiring[] = {
        {m_pBaseLayer, UPDATE_TYPE_BOUND | UPDATE_TYPE_SETTLED, 500},
        {m_pPoiLayer, UPDATE_TYPE_SETTLED, 500},
        {m_pTrafficLayer, UPDATE_TYPE_BOUND | UPDATE_TYPE_PERIODIC, 180000},
        {m_pTrafficEventLayer, UPDATE_TYPE_BOUND | UPDATE_TYPE_PERIODIC, 180000},
    };
    for (const Wiring& w : wiring) {
        if (!w.layer) continue;
        w.layer->m_pStyle = m_pStyle;
        w.layer->m_pDataEngine = m_pDataEngine;
        // One mask, a member of the control, is shared by the four layers. Their pointers to it
        // must not outlive the control, so the destructor clears them.
        w.layer->m_pNameMask = &m_nameMask;
        w.layer->SetDataUpdataType(w.flags, w.interval);
    }
    SetMapControlMode(MAP_CONTROL_MODE_MAP);
    return result;
}

// ---------------------------------------------------------------- layers

int CVMapControl::IndexOfLocked(CBaseLayer* layer) const {
    // The caller must hold a lock that keeps m_layers from changing. The pointer is compared and
    // never followed, so callers can pass in any value and touch the layer only after an index of
    // 0 or more comes back.
    if (!layer) return -1;
    for (size_t i = 0; i < m_layers.size(); ++i)
        if (m_layers[i] == layer) return static_cast<int>(i);
    return -1;
}

void CVMapControl::ShowLayer(CBaseLayer* layer, int show) {
    _tamor_vi::CVMutex& m = m_listMutex;
    m.Lock();
    // Asking for the state a layer already has does nothing. A layer newly shown needs data at
    // once, hence the forced update; hiding one asks for none.
    if (IndexOfLocked(layer) >= 0 && show != layer->IsShow()) {
        layer->Show(show);
        if (show) layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
    }
    m.Unlock();
}

int CVMapControl::IsLayerShow(CBaseLayer* layer) {
    m_listMutex.Lock();
    const int r = IndexOfLocked(layer) >= 0 ? layer->IsShow() : 0;
    m_listMutex.Unlock();
    return r;
}

void CVMapControl::SetLayerClickable(CBaseLayer* layer, int clickable) {
    m_listMutex.Lock();
    if (IndexOfLocked(layer) >= 0) layer->m_bClickable = clickable;
    m_listMutex.Unlock();
}

void CVMapControl::UpdateLayer(CBaseLayer* layer) {
    m_listMutex.Lock();
    // AllMapLayers() is a marker to compare with, not a layer to call. Here it stands for the
    // shown entries of m_layers; in ClearLayerData it stands for the four base layers, shown or
    // not.
    if (layer == AllMapLayers()) {
        for (CBaseLayer* l : m_layers)
            if (l->IsShow()) l->SetPendingUpdate(UPDATE_TYPE_FORCED);
    } else if (IndexOfLocked(layer) >= 0 && layer->IsShow()) {
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
    }
    m_listMutex.Unlock();
}

void CVMapControl::UpdataBaseLayers() {
    m_listMutex.Lock();
    // The traffic event layer is left out here; UpdateLayer reaches it.
    for (CBaseLayer* l : {m_pBaseLayer, m_pPoiLayer, m_pTrafficLayer})
        if (l && l->IsShow()) l->SetPendingUpdate(UPDATE_TYPE_FORCED);
    m_listMutex.Unlock();
}

int CVMapControl::GetLayerIndex(CBaseLayer* layer) {
    m_listMutex.Lock();
    const int r = IndexOfLocked(layer);
    m_listMutex.Unlock();
    return r;
}

void CVMapControl::SetFocus(CBaseLayer* layer, unsigned long id, int value, CVBundle& bundle) {
    m_listMutex.Lock();
    if (IndexOfLocked(layer) >= 0) layer->SetFocus(id, value, bundle);
    m_listMutex.Unlock();
}

void CVMapControl::MouseEvent(int a, int b, int c) {
    m_listMutex.Lock();
    for (CBaseLayer* l : m_layers)
        if (l->IsShow()) l->MouseEvent(a, b, c);
    m_listMutex.Unlock();
}

void CVMapControl::SetDataUpdataType(CBaseLayer* layer, unsigned int flags, unsigned long intervalMs) {
    m_listMutex.Lock();
    if (IndexOfLocked(layer) >= 0) layer->SetDataUpdataType(flags, intervalMs);
    m_listMutex.Unlock();
}

// Runs before the layer is in any list, so no other thread can see it half set up and no lock is
// needed. Keep it ahead of the push into m_layers. Unlike Init, it sets neither the data engine
// nor the name mask.
void CVMapControl::WireNewLayer(CBaseLayer* layer, VLayerDataCallBack callback, unsigned int flags,
                                unsigned long intervalMs, const CVString& tag) {
    layer->SetTag(tag);
    layer->m_pStyle = m_pStyle;
    layer->SetDataCallBackFunc(callback);
    layer->SetDataUpdataType(flags, intervalMs);
}

// The type name serves twice: it picks the class, and it becomes the layer's tag. The reference
// from creation stays with m_layers and is given up by RemoveLayer or the destructor, so the
// caller gets a plain pointer without a reference of its own.
CBaseLayer* CVMapControl::AddLayer(VLayerDataCallBack callback, unsigned int flags, unsigned long intervalMs,
                                   const CVString& typeName) {
    const char* name = kExtensionLayerName;
    const char* classId = kExtensionLayerClassId;
    for (const LayerType& t : kLayerTypes)
        if (typeName.Compare(t.type) == 0) {
            name = t.name;
            classId = t.classId;
            break;
        }
    CBaseLayer* layer = CreateLayer(name, classId);
    if (!layer) return nullptr;
    WireNewLayer(layer, callback, flags, intervalMs, typeName);
    AllLocks hold(this);
    m_layers.push_back(layer);
    // A route layer is drawn twice: pass 1 just above the road names, pass 2 at the end of the
    // list.
    if (IsRouteTag(typeName)) {
        InsertRouteLine(layer);
        AddDrawElement(layer, 2);
    } else {
        AddDrawElement(layer, 0);
    }
    return layer;
}

CBaseLayer* CVMapControl::AddNavigationLayer(VLayerDataCallBack callback, unsigned int flags, unsigned long intervalMs,
                                             const CVString& tag) {
    CBaseLayer* layer = CreateLayer(kNavigationLayerName, kNavigationLayerClassId);
    if (!layer) return nullptr;
    WireNewLayer(layer, callback, flags, intervalMs, tag);
    AllLocks hold(this);
    m_layers.push_back(layer);
    if (IsRouteTag(tag)) {
        InsertRouteLine(layer);
        AddDrawElement(layer, 2);
    } else {
        AddDrawElement(layer, 0);
    }
    return layer;
}

// A negative index is refused before a layer is created, so nothing has to be released. An index
// at or past the end of m_layers appends instead.
CBaseLayer* CVMapControl::InsertAt(int index, const char* name, const char* classId, VLayerDataCallBack callback,
                                   unsigned int flags, unsigned long intervalMs, const CVString& tag) {
    if (index < 0) return nullptr;
    CBaseLayer* layer = CreateLayer(name, classId);
    if (!layer) return nullptr;
    WireNewLayer(layer, callback, flags, intervalMs, tag);
    AllLocks hold(this);
    const size_t i = static_cast<size_t>(index);
    const bool route = IsRouteTag(tag);
    // The same number is used in both lists, though they do not run in parallel. With the base
    // parts alone, index 2 puts the layer before traffic in m_layers, but its element before POI
    // pass 1 in the draw list.
    if (i < m_layers.size()) {
        m_layers.insert(m_layers.begin() + index, layer);
        if (!route && i < m_drawList.size())
            m_drawList.insert(m_drawList.begin() + index, {&CBaseLayer::Draw, layer, 0});
    } else {
        m_layers.push_back(layer);
        if (!route) AddDrawElement(layer, 0);
    }
    // A route line is drawn over the road names and shields wherever its
    // layer is listed, as when it is added: they would hide the way.
    if (route) {
        InsertRouteLine(layer);
        AddDrawElement(layer, 2);
    }
    return layer;
}

CBaseLayer* CVMapControl::InsertExtensionLayerAt(int index, VLayerDataCallBack callback, unsigned int flags,
                                                 unsigned long intervalMs, const CVString& tag) {
    return InsertAt(index, kExtensionLayerName, kExtensionLayerClassId, callback, flags, intervalMs, tag);
}

CBaseLayer* CVMapControl::InsertNavigationLayerAt(int index, VLayerDataCallBack callback, unsigned int flags,
                                                  unsigned long intervalMs, const CVString& tag) {
    return InsertAt(index, kNavigationLayerName, kNavigationLayerClassId, callback, flags, intervalMs, tag);
}

// Returns the index the layer had, or -1 if it was not listed. An unlisted layer is not released,
// so removing the same pointer twice gives up the reference once. Holding all the locks means that
// no update round or frame is using the layer when it goes.
int CVMapControl::RemoveLayer(CBaseLayer* layer) {
    AllLocks hold(this);
    RemoveDrawElements(layer);
    const int index = IndexOfLocked(layer);
    if (index < 0) return -1;
    m_layers.erase(m_layers.begin() + index);
    // A base layer removed this way is gone: its pointer must not be used
    // by the operations that address the base layers.
    for (CBaseLayer** l : {&m_pBaseLayer, &m_pPoiLayer, &m_pTrafficLayer, &m_pTrafficEventLayer})
        if (*l == layer) *l = nullptr;
    layer->Release();
    return index;
}

void CVMapControl::ClearLayerData(CBaseLayer* layer) {
    AllLocks hold(this);
    if (layer == AllMapLayers()) {
        for (CBaseLayer* l : {m_pBaseLayer, m_pPoiLayer, m_pTrafficLayer, m_pTrafficEventLayer})
            if (l) l->ClearData();
    } else if (IndexOfLocked(layer) >= 0) {
        layer->ClearData();
    }
}

void CVMapControl::ShowSatelliteMap(int show, int second) {
    AllLocks hold(this);
    for (CBaseLayer* l : {m_pBaseLayer, m_pPoiLayer}) {
        if (!l) continue;
        // A layer without the satellite switch is not told of the change but still gets the forced
        // update.
        if (IVSatelliteSwitch* s = dynamic_cast<IVSatelliteSwitch*>(l)) s->ShowSatelliteMap(show, second);
        l->SetPendingUpdate(UPDATE_TYPE_FORCED);
    }
}

// The two traffic layers go on and off together, so the state of the first stands for both, and
// nothing happens unless both exist. Hiding drops their data, so that old traffic is not what
// appears when they are shown again.
void CVMapControl::ShowTrafficMap(int show) {
    if (!m_pTrafficLayer || !m_pTrafficEventLayer || show == m_pTrafficLayer->IsShow()) return;
    {
        AllLocks hold(this);
        for (CBaseLayer* l : {m_pTrafficLayer, m_pTrafficEventLayer}) {
            l->Show(show);
            if (!show) l->ClearData();
            l->SetPendingUpdate(UPDATE_TYPE_FORCED);
        }
        if (show) _tamor_framework::QVIDRaiseTrafficSwitchedOn();
    }
    PostDraw(kMapDrawStart);
    // Counts as activity, so Draw's idle test lets frames run on for another second.
    m_lastActivity.store(_tamor_vi::VGetTickCount());
}

// Pausing first keeps the update loop from fetching while the cache and the layer are emptied. The
// layer is cleared before it is told the new week and hour. If the map view is in the background,
// OnResume leaves the control paused; the answer is 1 all the same.
int CVMapControl::ShowHistoryTraffic(int week, int hour) {
    if (!m_pTrafficLayer) return 0;
    OnPause();
    {
        AllLocks hold(this, false);
        CleanCache(3);
        m_pTrafficLayer->ClearData();
        m_pTrafficLayer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        if (IVHistoryTrafficLayer* t = dynamic_cast<IVHistoryTrafficLayer*>(m_pTrafficLayer))
            t->ShowHistoryTraffic(week, hour);
    }
    OnResume();
    return 1;
}

// Switches the four base layers and drops what they hold, so that it is fetched again under the
// new mode. Layers added by a caller are not touched.
int CVMapControl::SetStyleMode(EMAPSTYLEMODE mode) {
    if (mode == m_styleMode) return 1;
    {
        AllLocks hold(this);
        for (CBaseLayer* l : {m_pBaseLayer, m_pPoiLayer, m_pTrafficLayer, m_pTrafficEventLayer}) {
            if (!l) continue;
            l->SetStyleMode(mode);
            l->ClearData();
            l->SetPendingUpdate(UPDATE_TYPE_FORCED);
        }
    }
    m_styleMode = mode;
    return 1;
}

// A layer handle from a bundle: the layer's address as a number. Only an
// entry of the layer list is answered; anything else is refused.
CBaseLayer* CVMapControl::LayerOfHandle(double handle) {
    // Written as a negated range so that NaN is refused along with zero, negatives and fractions
    // below 1. The upper bound is 2 to the 64th; from there on the conversion to uint64_t would be
    // undefined.
    if (!(handle >= 1.0 && handle < 18446744073709551616.0)) return nullptr;
    const uint64_t h = static_cast<uint64_t>(handle);
    CBaseLayer* found = nullptr;
    m_listMutex.Lock();
    for (CBaseLayer* l : m_layers)
        if (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(l)) == h) found = l;
    m_listMutex.Unlock();
    return found;
}

// The handle is looked up in the layer list first, and the layer must then offer the popup
// operations. An unknown handle and a layer of another kind both answer 0. AddItemData works the
// same way under the key "itemaddr".
int CVMapControl::AddPopupData(CVBundle& bundle) {
    CBaseLayer* l = LayerOfHandle(bundle.GetDouble(CVString("layeraddr")));
    IVPopupLayerOperations* p = l ? dynamic_cast<IVPopupLayerOperations*>(l) : nullptr;
    return p ? p->AddPopupData(bundle) : 0;
}

int CVMapControl::AddItemData(CVBundle& bundle) {
    CBaseLayer* l = LayerOfHandle(bundle.GetDouble(CVString("itemaddr")));
    IVItemLayerOperations* p = l ? dynamic_cast<IVItemLayerOperations*>(l) : nullptr;
    return p ? p->AddItemData(bundle) : 0;
}

int CVMapControl::IsPressedOnPopup(CMapStatus& status, CVPoint& point, int64_t layer) {
    if (layer < 1) return 0;
    CBaseLayer* l = LayerOfHandle(static_cast<double>(layer));
    IVPopupLayerOperations* p = l ? dynamic_cast<IVPopupLayerOperations*>(l) : nullptr;
    return p ? p->IsPressedOnPopup(status, point) : 0;
}

// The copy holds plain pointers and adds no references, so an entry is good only until that layer
// is removed.
std::vector<CBaseLayer*> CVMapControl::GetLayers() {
    m_listMutex.Lock();
    std::vector<CBaseLayer*> r = m_layers;
    m_listMutex.Unlock();
    return r;
}

std::vector<DrawElement> CVMapControl::GetDrawElements() {
    AllLocks hold(this);
    return m_drawList;
}

// ---------------------------------------------------------------- frames

void CVMapControl::PostDraw(unsigned param1) { CVMsg::PostMessage(kMapDrawMessage, param1, 0); }

// m_frame is what the last set-up view showed, while m_current is where the map is heading. The
// copy lets the update loop learn the position without waiting on the render lock for a whole
// frame.
CMapStatus CVMapControl::GetFrameStatus() {
    std::lock_guard<std::mutex> hold(m_frameLock);
    return m_frame;
}

void CVMapControl::SetFrameStatus(const CMapStatus& s) {
    std::lock_guard<std::mutex> hold(m_frameLock);
    m_frame = s;
}

// Uses GL, so it belongs to the drawing thread and is called from Draw. Textures already loaded
// are skipped, which makes later frames cheap; one that did not load stays 0 and is tried again in
// the next frame.
void CVMapControl::LoadSharedTextures() {
    if (!m_pStyle) return;
    for (int i = 0; i < SHARED_TEXTURE_COUNT; ++i) {
        const ESharedTexture which = static_cast<ESharedTexture>(i);
        if (GetSharedTexture(which)) continue;
        tagStyleIcon icon;
        icon.name = CVString(SharedTextureFile(which));
        if (!m_pStyle->LoadImageRes(&icon) || !icon.image.pixels) continue;
        unsigned int name = 0;
        _tamor_vi::QGLCreateMipmapTexture(&name, icon.image.texWidth, icon.image.texHeight, icon.image.bitsPerPixel,
                                          icon.image.pixels);
        SetSharedTexture(which, name);
    }
}

// Sets the camera, works out which part of the map the window covers, and publishes the result as
// the frame status. If the bounds equal those of the last frame, it leaves both camera and frame
// status standing.
void CVMapControl::SetupView() {
    CMapStatus local = m_current;
    if (CMapStatus::IsEqualMapBound(local, GetFrameStatus())) return;
    const int w = local._WinRound.Width(), h = local._WinRound.Height();
    _tamor_vi::tagQuadrangle quad;
    if (m_controlMode.load() == MAP_CONTROL_MODE_LOOKAROUND) {
        // The inverse of the map mode's scale: level 17 gives 2 here and 0.5 there, level 18 gives
        // 1 in both. The covered area is then a square about the rotation and overlooking angles,
        // reaching about 60 to each side at level 18 and about 120 at level 17.
        const float s = std::pow(2.0f, 18.0f - local._Level);
        _tamor_vi::QGLSetCameraMatrix(local._ptOffset.x, local._ptOffset.y, w, h, local._Overlooking, local._Rotation,
                                      s, local._bfpp);
        const double u = s * 188.4955596923828 / 3.1415928202962666;
        const double r = local._Rotation, o = local._Overlooking;
        auto up = [](double v) { return static_cast<int>(std::ceil(v)); };
        quad.lb = CVPoint(up(r - u), up(o + u));
        quad.lt = CVPoint(up(r - u), up(o - u));
        quad.rt = CVPoint(up(r + u), up(o - u));
        quad.rb = CVPoint(up(r + u), up(o + u));
    } else {
        const float scale = 1.0f / std::pow(2.0f, 18.0f - local._Level);
        _tamor_vi::QGLSetCameraMatrix(local._ptOffset.x, local._ptOffset.y, w, h, local._Overlooking, local._Rotation,
                                      scale, local._bfpp);
        const _tamor_vi::CVRect& win = local._WinRound;
        // The corners go in as left bottom, left top, right bottom, right top, and world comes
        // back in that order. The assignments below depend on it: lb from 0, lt from 3, rb from 6,
        // rt from 9.
        const int screen[8] = {win.left, win.bottom, win.left, win.top, win.right, win.bottom, win.right, win.top};
        int world[12];  // x, y, z per corner
        // On failure nothing is published, so the bounds still differ from the last frame and the
        // next Draw tries again.
        if (!_tamor_vi::QGLScreenToWorldArray(world, screen, 4, local._CenterPt.x, local._CenterPt.y, 0)) return;
        quad.lb = CVPoint(world[0], world[1]);
        quad.lt = CVPoint(world[3], world[4]);
        quad.rb = CVPoint(world[6], world[7]);
        quad.rt = CVPoint(world[9], world[10]);
    }
    m_current._MapRound = quad;
    local._MapRound = quad;
    SetFrameStatus(local);
}

// Runs one frame under the render lock. The animation steps before the view is set up, so that the
// frame shows the new position, and the elements draw with the published status, the one the
// update loop will use to fetch data.
void CVMapControl::Draw() {
    LoadSharedTextures();
    m_renderMutex.Lock();
    glTranslatef(static_cast<float>(m_current._ptOffset.x), static_cast<float>(m_current._ptOffset.y), 0.0f);
    m_animation.Step(m_current);
    SetupView();
    CMapStatus local = GetFrameStatus();
    int busy = 0;
    for (const DrawElement& e : m_drawList) {
        glPushMatrix();
        // Each element draws inside its own matrix push and pop, so its transforms do not reach
        // the next one. A nonzero answer means the layer is still busy, and one such layer marks
        // the whole frame as busy.
        busy |= (e.pLayer->*e.pfnDraw)(local, e.nPass);
        glPopMatrix();
    }
    if (!m_screenShotPath.IsEmpty()) {
        const int w = local._WinRound.Width(), h = local._WinRound.Height();
        const CVString path = m_screenShotPath;
        // Cleared before the attempt, so that one request makes one attempt and one message even
        // if it fails.
        m_screenShotPath = CVString();
        // Four bytes per pixel: a 1080 by 1920 window takes 8294400. The cast comes before the
        // multiplication so that large sizes do not overflow an int. An empty window or a failed
        // allocation gives no picture, and the message then reports 0.
        void* pixels = w > 0 && h > 0 ? VMALLOC(static_cast<int64_t>(w) * h * 4) : nullptr;
        int saved = 0;
        if (pixels) {
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            // glReadPixels delivers the bottom row first, so the saving has to turn the rows
            // round.
            saved = _tamor_vi::VOSPngSaveRGBBottomUp(pixels, w, h, 32, path);
            VFREE(pixels);
        }
        CVMsg::PostMessage(kScreenShotMessage, 0, saved ? 1 : 0);
        // A frame that was saved ends here, leaving m_drawBusy and the idle test to the next one.
        // A failed save carries on like a normal frame.
        if (saved) {
            m_renderMutex.Unlock();
            return;
        }
    }
    // While this is nonzero, UpdateLoop holds back its next draw message unless a redraw is
    // forced.
    m_drawBusy.store(busy);
    // A running animation keeps the frames coming: stopped, the map would
    // stay half way until something else asked for frames.
    if (!busy && !m_updateBusy.load() && !m_animation.IsRunning() &&
        _tamor_vi::VGetTickCount() - m_lastActivity.load() > kIdleAfterMs) {
        PostDraw(kMapDrawStop);
        m_lastActivity.store(kNoActivity);
    }
    m_renderMutex.Unlock();
}

// Just leaves a request. The next Draw takes the picture after its elements are drawn and reports
// with kScreenShotMessage. An empty path counts as no request.
void CVMapControl::SaveScreenShot(const CVString& path) { m_screenShotPath = path; }

void* CVMapControl::UpdateThreadProc(void* self) {
    static_cast<CVMapControl*>(self)->UpdateLoop();
    return nullptr;
}

// A wait that can be cut short: the destructor clears m_threadRunning and wakes it, so shutting
// down need not sit out the 300 ms. The condition also sends a stray wakeup back to waiting.
void CVMapControl::SleepUpdate(int ms) {
    std::unique_lock<std::mutex> hold(m_sleepLock);
    m_sleepWake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_threadRunning.load() != 1; });
}

// Each round asks the shown layers for data with the last frame's status, then decides whether a
// new frame is due. The update lock is held while the layers fetch, so that none can be removed
// meanwhile, and is given back before each sleep, or callers of AllLocks would be shut out for
// that time.
void CVMapControl::UpdateLoop() {
    while (m_threadRunning.load() == 1) {
        m_updateMutex.Lock();
        if (m_paused.load()) {
            m_updateMutex.Unlock();
            SleepUpdate(100);
            continue;
        }
        CMapStatus local = GetFrameStatus();
        int busy = 0;
        for (CBaseLayer* l : m_layers)
            if (l->IsShow()) busy |= l->UpdateData(local);
        m_updateMutex.Unlock();
        m_updateBusy.store(busy);
        // A frame is asked for when a layer is busy and the last draw had finished, or at once
        // when a redraw is forced. With a layer busy and the draw still busy, the round waits 300
        // ms instead.
        if ((busy == 0 || m_drawBusy.load() != 0) && m_forceRedraw.load() == 0) {
            SleepUpdate(300);
        } else {
            // Both flags are cleared before the message is posted, so a redraw forced after that
            // survives to the next round.
            m_drawBusy.store(0);
            m_forceRedraw.store(0);
            PostDraw(kMapDrawStart);
            m_lastActivity.store(_tamor_vi::VGetTickCount());
            SleepUpdate(100);
        }
    }
}

void CVMapControl::OnPause() {
    int expected = 0;
    // The exchange succeeds just for the call that turns running into paused, so repeated pauses
    // post one stop. A round of the update loop already under way still finishes; the next one
    // sees the flag.
    if (!m_paused.compare_exchange_strong(expected, 1)) return;
    PostDraw(kMapDrawStop);
    m_lastActivity.store(kNoActivity);
}

// Returns 0 once running. While the map view is in the background it changes nothing and returns
// that nonzero state. The thread is created at the first resume that gets this far and kept
// through later pauses.
int CVMapControl::OnResume() {
    if (const int background = IsMapViewInBackground()) return background;
    m_paused.store(0);
    if (!m_updateThread.GetHandle()) m_updateThread.CreateThread(&CVMapControl::UpdateThreadProc, this);
    if (m_drawBusy.load() == 0 && m_updateBusy.load() == 0) PostDraw(kMapDrawStart);
    // Set after the test above, which needs the old values. With m_updateBusy at 1, Draw cannot
    // post its idle stop until the update loop has been round once.
    m_updateBusy.store(1);
    m_drawBusy.store(1);
    m_lastActivity.store(_tamor_vi::VGetTickCount());
    return 0;
}

void CVMapControl::ClearLayerCache() {
    AllLocks hold(this);
    // The GL objects went with the context that owned them: forget, do not
    // delete.
    for (int i = 0; i < SHARED_TEXTURE_COUNT; ++i) SetSharedTexture(static_cast<ESharedTexture>(i), 0);
    for (CBaseLayer* l : m_layers) {
        // The base layer alone drops its data; the others keep theirs and have just their textures
        // reset. All of them get a forced update.
        if (l == m_pBaseLayer) l->ClearData();
        l->ResetTextures();
        l->SetPendingUpdate(UPDATE_TYPE_FORCED);
    }
}

// ---------------------------------------------------------------- status

int CVMapControl::SetMapStatus(CMapStatus& status, int animate, unsigned int durationMs) {
    if (CMapStatus::IsEqualMapBound(status, m_current)) return 1;
    CMapStatusLimits::Clamp(status);
    // Set ahead of the animation, so the offset jumps to its new value and does not glide with the
    // rest.
    m_current._ptOffset = status._ptOffset;
    WrapRotationOnce(status);
    if (animate)
        m_animation.AnimateTo(m_current, status, durationMs);
    else
        m_current = status;
    m_forceRedraw.store(1);
    return 1;
}

void CVMapControl::GetMapStatus(CMapStatus& out) { out = m_current; }

// Ends any running animation, then either flings with the given speed or, at speed 0, moves the
// map by the drag itself. Look-around turns the view by angles; the map and close-up modes shift
// the centre.
int CVMapControl::MoveByPoints(int fromX, int fromY, int toX, int toY, unsigned int speed, unsigned int durationMs) {
    m_animation.Stop();
    const EMAPCONTROLMODE mode = m_controlMode.load();
    if (mode == MAP_CONTROL_MODE_LOOKAROUND) {
        if (speed != 0) {
            m_animation.Fling(m_current, fromX, fromY, toX, toY, speed, durationMs, mode);
        } else {
            // The radius grows with the level, so the same drag turns less when zoomed in. For a
            // window 1000 pixels wide, level 17 gives a radius of 500 and a full-width drag turns
            // 180 degrees; level 18 gives about 707 and the same drag turns 90.
            const double s = std::sin(kHalfPiF / std::pow(2.0, m_current._Level - 17.0));
            const double r = m_current._WinRound.Width() / (2.0 * s);
            const int dx = fromX - toX;
            const double a = DragAngle(dx, r);
            // DragAngle has no sign, so it is chosen here: dragging to the right makes dx negative
            // and lowers the rotation.
            m_current._Rotation = static_cast<float>(dx < 1 ? m_current._Rotation - a : m_current._Rotation + a);
            const int dy = fromY - toY;
            const double b = DragAngle(dy, r);
            const tagMapStatusLimits lim = CMapStatusLimits::Get();
            // Same sign rule as for the rotation, but this angle stops at the mode's limits.
            const double o = dy < 1 ? m_current._Overlooking - b : m_current._Overlooking + b;
            m_current._Overlooking =
                static_cast<float>(std::clamp(o, static_cast<double>(lim.overlookMin), double(lim.overlookMax)));
        }
    } else if (mode == MAP_CONTROL_MODE_MAP || mode == MAP_CONTROL_MODE_CLOSEUP) {
        double fx, fy, tx, ty;
        // Both points must convert, or the centre stays put. Moving it by from minus to keeps the
        // map point under the finger: dragged from world x 100 to 40, the centre gains 60.
        if (_tamor_vi::QGLScreenToWorld(fromX, fromY, &fx, &fy) && _tamor_vi::QGLScreenToWorld(toX, toY, &tx, &ty)) {
            if (speed != 0) {
                m_animation.Fling(m_current, fx, fy, tx, ty, speed, durationMs, mode);
            } else {
                m_current._CenterPt.x += fx - tx;
                m_current._CenterPt.y += fy - ty;
                CMapStatusLimits::Clamp(m_current);
                WrapRotationOnce(m_current);
            }
        }
    }
    m_forceRedraw.store(1);
    return 1;
}

float CVMapControl::GetFitLevel(int left, int top, int right, int bottom) {
    return CalcFitLevel(left, top, right, bottom, m_current._WinRound, m_controlMode.load(), CMapStatusLimits::Get(),
                        m_current._Level);
}

// Called with the update and render locks held, so m_layers cannot change. The shown flags are
// stored by list position and put back by position, up to the shorter of the two lengths.
void CVMapControl::SaveMode1State() {
    m_savedStatus = m_current;
    m_hasSavedStatus = 1;
    m_savedShown.clear();
    for (CBaseLayer* l : m_layers) m_savedShown.push_back(l->IsShow());
}

// Asking for the mode already set still stops the animation and posts a draw, but leaves status,
// limits and layers alone. The answer is the mode asked for.
int CVMapControl::SetMapControlMode(EMAPCONTROLMODE mode) {
    m_updateMutex.Lock();
    m_renderMutex.Lock();
    m_animation.Stop();
    const EMAPCONTROLMODE old = m_controlMode.load();
    if (mode != old) {
        // What mode 1 showed is kept for coming back to it.
        if (old == MAP_CONTROL_MODE_MAP) SaveMode1State();
        m_controlMode.store(mode);
        CMapStatusLimits::SetForMode(mode);
        if (mode == MAP_CONTROL_MODE_MAP) {
            // The centre and the window are not among the restored fields, so coming back brings
            // the old level and angles but keeps the place and window size of the moment.
            if (m_hasSavedStatus) {
                m_current._ptOffset = m_savedStatus._ptOffset;
                m_current._bfpp = m_savedStatus._bfpp;
                m_current._Level = m_savedStatus._Level;
                m_current._Rotation = m_savedStatus._Rotation;
                m_current._Overlooking = m_savedStatus._Overlooking;
                m_current._MapRound = m_savedStatus._MapRound;
            }
            for (size_t i = 0; i < m_layers.size() && i < m_savedShown.size(); ++i) m_layers[i]->Show(m_savedShown[i]);
            for (CBaseLayer* l : {m_pBaseLayer, m_pPoiLayer})
                if (l) l->SetPendingUpdate(UPDATE_TYPE_FORCED);
        }
    }
    m_renderMutex.Unlock();
    m_updateMutex.Unlock();
    PostDraw(kMapDrawStart);
    return mode;
}

// The GL conversion is relative to the map centre, so the centre is added to get map coordinates.
// out needs room for two doubles and is left untouched on failure.
int CVMapControl::ScreenToMap(int x, int y, double* out) {
    if (!out) return 0;
    double wx, wy;
    if (!_tamor_vi::QGLScreenToWorld(x, y, &wx, &wy)) return 0;
    out[0] = wx + m_current._CenterPt.x;
    out[1] = wy + m_current._CenterPt.y;
    return 1;
}

// The way back from ScreenToMap: the centre comes off first and the difference is cut to whole
// units. With the centre at x 1000, map x 1003 is handed on as 3.
int CVMapControl::MapToScreen(int x, int y, int* out) {
    if (!out) return 0;
    return _tamor_vi::QGLWorldToScreen(static_cast<int>(x - m_current._CenterPt.x),
                                       static_cast<int>(y - m_current._CenterPt.y), 0, &out[0], &out[1]);
}

// Asks one layer if it is in the list; a null or unknown layer means a search through the whole
// list. Both locks are tried with a limit, and 0 is returned if either is not obtained, so a touch
// cannot hang behind a long operation.
int CVMapControl::GetNearlyObjID(CBaseLayer* layer, CVPoint& screenPoint, CVBundle& out, unsigned long radius) {
    double map[2];
    if (!ScreenToMap(screenPoint.x, screenPoint.y, map)) return 0;
    CVPoint mapPoint(static_cast<int>(map[0]), static_cast<int>(map[1]));
    if (!m_renderMutex.Lock(1000)) return 0;
    if (!m_listMutex.Lock(1000)) {
        m_renderMutex.Unlock();
        return 0;
    }
    int found = 0;
    if (IndexOfLocked(layer) >= 0) {
        found = layer->GetNearlyObjID(out, mapPoint, radius);
    } else {
        uint32_t best = 0xFFFFFFFFu;
        for (CBaseLayer* l : m_layers) {
            // A fresh bundle for each layer, so that out is written only by a layer that comes at
            // least as close as the best so far.
            CVBundle work;
            if (!l->GetNearlyObjID(work, mapPoint, radius)) continue;
            const _tamor_vi::CVArray<CVBundle, CVBundle&>* hits = work.GetBundleArray(CVString("dataset"));
            if (!hits) continue;
            bool improved = false;
            for (int i = 0; i < hits->GetSize(); ++i) {
                const uint32_t d = static_cast<uint32_t>((*hits)[i].GetInt(CVString("dis")));
                // Equal distances go to the later layer in the list: after hits at 7 and then 5,
                // another layer's 5 still replaces the result. The unsigned comparison puts a
                // negative distance behind the ordinary ones.
                if (d <= best) {
                    best = d;
                    improved = true;
                }
            }
            if (improved) {
                // The caller gets the layer's whole bundle with all its hits, not just the
                // nearest.
                out = work;
                found = 1;
            }
        }
    }
    m_listMutex.Unlock();
    m_renderMutex.Unlock();
    return found;
}

}  // namespace _tamor_framework
