#pragma once
// CVNaviLogicMapControl: the map sub-system of the logic layer, the object
// behind the map handle of every NL_Map_ call. It registers the map
// framework's factories, creates the framework's map control and a style
// engine, hands the control its start-up bundle, adds the nine application
// layers and feeds them from the other sub-systems through the callback
// table the engine manager gave it, and draws one paced frame per call of
// the map view.
//
// A layer whose factory this build lacks is left out: its pointer stays
// null and its layer types select nothing.
//
// Threads: creation, release, Uninit and drawing take the module mutex.
// The layer data callbacks run on the map control's update thread and read
// the callback table and the compass position without it; the context
// (the only part that changes after Init) is an atomic.
#include <atomic>
#include <cstdint>

#include "engine/navi_grid_map/src/navi_grid_map.h"
#include "framework/layer/BaseLayer.h"
#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "framework/style/IVStyleInterface.h"
#include "logic/src/navi_logic_map_if.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VSize.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VThread.h"

class CVNaviLogicMapControl {
public:
    // The application's cache limits of the map's stores, in bytes: map
    // units, satellite pictures and traffic.
    static constexpr int kMapCacheMax = 20971520;
    static constexpr int kDomCacheMax = 52428800;
    static constexpr int kItsCacheMax = 5242880;

    // The nine layers, in the order of the layer-object slots.
    enum LayerSlot { Location, Compass, Poi, Pkg, Popup, NaviNode, GuideLine, NaviRoute, NaviSpec, LayerSlotCount };

    // The singleton, made on first use; each call takes a reference.
    static CVNaviLogicMapControl* GetInstance();
    // The singleton without a reference; null when there is none.
    static CVNaviLogicMapControl* PeekInstance();
    // Drops a reference; at zero releases the map control, the style engine
    // and the junction-picture renderer and destroys the object. The
    // remaining count.
    int Release();

    // 1 success, 0 failure (a missing map control or style engine, a
    // refused start-up bundle, a navi root of 256 GBK bytes or more).
    int Init(const navi::_NL_Map_Callbacks_t& callbacks, const _tamor_vi::CVString& cfgRoot,
             const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& tmpRoot,
             const _tamor_vi::CVString& tmpPastRoot, const _tamor_vi::CVString& naviRoot,
             const _tamor_vi::CVString& stylePath, const _tamor_vi::CVSize& viewSize, int mapCacheMax, int domCacheMax,
             int itsCacheMax, int dpi);
    // Clears the callbacks' context: every layer data callback reports "no
    // data" from now on.
    void Uninit();

    // The map control (null before a successful Init).
    _tamor_framework::IVMapbaseInterface* MapControl() const { return m_pBaseMapControl; }
    _tamor_framework::IVStyleInterface* StyleEngine() const { return m_pStyle; }
    CNaviGridMapIF* JunctionRenderer() const { return m_pGridMap; }
    const _tamor_vi::CVSize& ViewSize() const { return m_viewSize; }
    int ReferenceCount() const { return m_refCount; }
    // The layer object a logic-layer type selects; null for a type without
    // a layer or a layer this build does not have.
    _tamor_framework::CBaseLayer* LayerOfType(int type) const;
    _tamor_framework::CBaseLayer* LayerAt(LayerSlot slot) const { return m_layers[slot]; }
    // The slot a type selects, -1 for none.
    static int SlotOfType(int type);

    // Posts a message through the callback table's sink (nothing once
    // detached).
    void PostMessage(unsigned id, int wParam, int lParam);

    // The compass position and the hide time (kept when negative); marks
    // the compass layer for update.
    void SetCompassPos(int x, int y, int hideTime);

    // The nearest object of any layer within radius pixels of the screen
    // point (the radius scaled to map units at the current level); 0 when
    // there is none.
    int GetNearlyObj(int x, int y, int radiusPx, _tamor_vi::CVBundle& out);
    // radius pixels in map units at a level: radius * 2^(18 - level).
    static unsigned long PickRadius(int radiusPx, float level);

    void ShowTrafficMap(int on);
    void SwitchITSMode(int mode);
    void StartMapDataRequest();

    // One frame under the module mutex, paced to 33 ms: a frame of 32 ms or
    // less is followed by a sleep of 33 - elapsed ms on the process clock
    // (a manual clock is stepped by that much instead). Nothing without a
    // singleton.
    static void DrawFrame();
    // The time the last DrawFrame slept (or stepped), in ms.
    static int LastFrameSleepMs();

    virtual ~CVNaviLogicMapControl();
    // Kept for the slot order; nothing calls it.
    virtual int Reserved() { return 0; }

private:
    CVNaviLogicMapControl();
    CVNaviLogicMapControl(const CVNaviLogicMapControl&) = delete;
    CVNaviLogicMapControl& operator=(const CVNaviLogicMapControl&) = delete;

    static void* ImportWorker(void* self);
    void AddLayers();
    void ReleaseParts();

    // The framework's layer data callbacks.
    static int PkgData(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);
    static int PoiData(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);
    static int NaviSpecData(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);
    static int GuideLineData(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);
    static int NaviRouteData(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);
    static int NaviNodeData(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);
    static int LocationData(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);
    static int CompassData(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);

    _tamor_framework::IVMapbaseInterface* m_pBaseMapControl = nullptr;
    std::atomic<int> m_compassX{50};
    std::atomic<int> m_compassY{180};
    std::atomic<int> m_compassHideTime{1000};
    CNaviGridMapIF* m_pGridMap = nullptr;
    _tamor_vi::CVSize m_viewSize;
    int m_refCount = 0;
    _tamor_framework::IVStyleInterface* m_pStyle = nullptr;
    navi::_NL_Map_Callbacks_t m_callbacks{};
    std::atomic<void*> m_context{nullptr};
    _tamor_framework::CBaseLayer* m_layers[LayerSlotCount] = {};
    _tamor_vi::CVThread m_worker;
};
