#pragma once
// CVMapControl: the vector map control, the one object through which the
// logic layer drives the map. It creates the data engine, the style engine
// and the four base layers through the component registry, keeps the layer
// list (update and hit-test order) and the draw list (the draw calls of a
// frame), draws frames on the GL thread, runs one data-update thread that
// lets the shown layers refresh, holds the map status and converts between
// screen and map.
//
// Threads and locks. The main thread draws frames and makes every call; the
// update thread walks the layer list under the update mutex; a frame holds
// the render mutex; queries on the layer list take the list mutex. Changes
// to the lists take update, render and list mutex in that order and release
// them in reverse, so they wait for the running frame and update pass. The
// frame status is copied under a short lock of its own on both threads; the
// paused, busy, force-redraw flags and the last-activity tick are atomics.
//
// Process-wide: one control (GetInstance), the status limits, the shared
// textures and the traffic-switched-on flag.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/NameMask.h"
#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "framework/mapcontrol/MapStatus.h"
#include "framework/mapcontrol/MapStatusAnimation.h"
#include "framework/mapdata/IVMapDataengineInterface.h"
#include "framework/style/IVStyleInterface.h"
#include "vi/vos/vsi/VMsg.h"
#include "vi/vos/vsi/VMutex.h"
#include "vi/vos/vsi/VThread.h"

namespace _tamor_framework {

// Registry names of the base layers and of the layers AddLayer creates.
constexpr const char* kBaseLayerName = "tamor_map_vbaselayer_0";
constexpr const char* kBaseLayerClassId = "tamor_map_vbaselayer_control";
constexpr const char* kTrafficLayerName = "tamor_map_vtrafficlayer_0";
constexpr const char* kTrafficLayerClassId = "tamor_map_vtrafficlayer_control";
constexpr const char* kPoiLayerName = "tamor_map_vbasepoilayer_0";
constexpr const char* kPoiLayerClassId = "tamor_map_vbasepoilayer_control";
constexpr const char* kTrafficEventLayerName = "tamor_map_vtrafficeventlayer_0";
constexpr const char* kTrafficEventLayerClassId = "tamor_map_vtrafficeventlayer_control";
constexpr const char* kNavigationLayerName = "tamor_map_vnavigationlayer_0";
constexpr const char* kNavigationLayerClassId = "tamor_map_vnavigationlayer_control";
constexpr const char* kExtensionLayerName = "tamor_map_vextensionlayer_0";
constexpr const char* kExtensionLayerClassId = "tamor_map_vextensionlayer_control";
// The second map control (over 2D layers), which this build does not have.
constexpr const char* kGMapControlClassId = "tamor_map_gmap_control";

// The screenshot message: (0, 1) saved, (0, 0) failed.
constexpr unsigned kScreenShotMessage = 4000;

class CVMapControl : public IVMapbaseInterface, public _tamor_vi::CVMsgObserver {
public:
    // The process's control: built with its base layers and engines on first
    // use; later calls return the same object (counted by QueryInterface).
    static CVMapControl* GetInstance();
    // The living control, or null; no reference is taken.
    static CVMapControl* PeekInstance();

    // The one-shot flag ShowTrafficMap(1) raises: the traffic data kind reads
    // and clears it.
    static int TakeTrafficSwitchedOn();
    static int IsTrafficSwitchedOn();

    // ---- component
    // Non-zero for the control's class id.
    static int AnswersTo(const _tamor_vi::CVString& classId);
    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override;
    int AddRef() override;

    // ---- creation and layers
    // The base layers and engines through the registry; 0, or the first
    // failure's code (a name without a factory leaves that part out).
    int CreateBaseLayers();
    int Init(_tamor_vi::CVBundle& bundle) override;
    void ShowLayer(CBaseLayer* layer, int show) override;
    int IsLayerShow(CBaseLayer* layer) override;
    void SetLayerClickable(CBaseLayer* layer, int clickable) override;
    void UpdateLayer(CBaseLayer* layer) override;
    void UpdataBaseLayers() override;
    int GetLayerIndex(CBaseLayer* layer) override;
    void SetFocus(CBaseLayer* layer, unsigned long id, int value, _tamor_vi::CVBundle& bundle) override;
    void MouseEvent(int a, int b, int c) override;
    void SetDataUpdataType(CBaseLayer* layer, unsigned int flags, unsigned long intervalMs) override;
    CBaseLayer* AddLayer(VLayerDataCallBack callback, unsigned int flags, unsigned long intervalMs,
                         const _tamor_vi::CVString& typeName) override;
    CBaseLayer* AddNavigationLayer(VLayerDataCallBack callback, unsigned int flags, unsigned long intervalMs,
                                   const _tamor_vi::CVString& tag) override;
    CBaseLayer* InsertExtensionLayerAt(int index, VLayerDataCallBack callback, unsigned int flags,
                                       unsigned long intervalMs, const _tamor_vi::CVString& tag) override;
    CBaseLayer* InsertNavigationLayerAt(int index, VLayerDataCallBack callback, unsigned int flags,
                                        unsigned long intervalMs, const _tamor_vi::CVString& tag) override;
    int RemoveLayer(CBaseLayer* layer) override;
    void ClearLayerData(CBaseLayer* layer) override;
    void ShowSatelliteMap(int show, int second) override;
    void ShowTrafficMap(int show) override;
    int ShowHistoryTraffic(int week, int hour) override;
    int SetStyleMode(EMAPSTYLEMODE mode) override;
    EMAPSTYLEMODE GetStyleMode() override { return m_styleMode; }
    int GetMapKind() override { return m_mapKind; }
    int AddPopupData(_tamor_vi::CVBundle& bundle) override;
    int AddItemData(_tamor_vi::CVBundle& bundle) override;
    int IsPressedOnPopup(CMapStatus& status, _tamor_vi::CVPoint& point, int64_t layer) override;

    // ---- frames and the update thread
    void Draw() override;
    void OnPause() override;
    int OnResume() override;
    void ClearLayerCache() override;
    void SaveScreenShot(const _tamor_vi::CVString& path) override;

    // ---- status, gestures, conversions
    int SetMapStatus(CMapStatus& status, int animate, unsigned int durationMs) override;
    void GetMapStatus(CMapStatus& out) override;
    int MoveByPoints(int fromX, int fromY, int toX, int toY, unsigned int speed, unsigned int durationMs) override;
    float GetFitLevel(int left, int top, int right, int bottom) override;
    int SetMapControlMode(EMAPCONTROLMODE mode) override;
    EMAPCONTROLMODE GetMapControlMode() override { return m_controlMode.load(); }
    int ScreenToMap(int x, int y, double* out) override;
    int MapToScreen(int x, int y, int* out) override;
    int GetNearlyObjID(CBaseLayer* layer, _tamor_vi::CVPoint& screenPoint, _tamor_vi::CVBundle& out,
                       unsigned long radius) override;
    int IsRunning() override { return m_animation.IsRunning(); }
    void StopAnimation() override { m_animation.Stop(); }

    // ---- offline-data, city and cache commands (MapControlCommands.cpp):
    // each becomes a data-engine command; the catalogue's records are copied
    // into bundles under the catalogue's locks. The forwarders other than
    // OnUsrcityMsgInterval and ResumeCache need the data engine (made with
    // the control); without one they answer 0.
    int StartDownload(int cityId) override;
    int OnUsrcityMsgInterval(int interval) override;
    int ResumeDownload(int cityId, int all, int value) override;
    int PauseDownload(int cityId, int all, int value) override;
    int UpdateCityData(int cityId, int all) override;
    int RemoveCityData(int cityId, int all) override;
    // "dataset": one bundle per package record; 0 without records.
    int GetDownloadCityList(_tamor_vi::CVBundle& out) override;
    int GetDownloadCityInfo(int cityId, _tamor_vi::CVBundle& out) override;
    int ImportVmpMapRecord(int value) override;
    int GetHotCityList(_tamor_vi::CVBundle& out) override;
    // The cities the catalogue's search finds for parent (empty: every
    // province and city at the top); "dataset" only when there is one.
    int GetCityList(const _tamor_vi::CVString& parent, _tamor_vi::CVBundle& out) override;
    int AddWifiLogRecord(int record) override;
    // "querytype" "map", "sat" or "its": the city under the map's centre
    // into "code", "name" (and "level" for "map"), "rst" 1 found, 0 none,
    // -1 failure; 0 for another query type.
    int GetVMPMapCityInfo(_tamor_vi::CVBundle& bundle) override;
    // Cache kinds (EN_MAPLAYER_TYPE): 1 vector map, 2 satellite, 3 traffic,
    // 5 street view; other kinds do nothing.
    int CleanCache(int kind) override;
    int GetCacheSize(int kind) override;
    int SaveCache() override;
    // Closes and reopens the temporary stores of the traffic, vector-map
    // and satellite data.
    int CloseCache() override;
    int ResumeCache() override;
    void SwitchITSMode(int mode) override;
    void StartMapDataRequest() override;
    void StopMapDataRequest() override;

    // Message 65289 (map-data events): layers to refresh, the offline
    // records to reload, a new style set to make current, street-view
    // stores to empty. Non-zero stops the message here.
    int Update(unsigned int msgId, unsigned int param1, int param2) override;

    // ---- for the host, tests and diagnostics
    CBaseLayer* GetBaseLayer() const { return m_pBaseLayer; }
    CBaseLayer* GetPoiLayer() const { return m_pPoiLayer; }
    CBaseLayer* GetTrafficLayer() const { return m_pTrafficLayer; }
    CBaseLayer* GetTrafficEventLayer() const { return m_pTrafficEventLayer; }
    IVMapDataengineInterface* GetDataEngine() const { return m_pDataEngine; }
    IVStyleInterface* GetStyleEngine() const { return m_pStyle; }
    // Copies of the two lists.
    std::vector<CBaseLayer*> GetLayers();
    std::vector<DrawElement> GetDrawElements();
    // The status the last frame drew.
    CMapStatus GetFrameStatus();
    int IsPaused() const { return m_paused.load(); }
    int IsForceRedraw() const { return m_forceRedraw.load(); }
    int HasUpdateThread() const { return m_updateThread.GetHandle() != nullptr; }
    // The render mutex, so that a test can stand for a frame in progress.
    _tamor_vi::CVMutex& RenderMutex() { return m_renderMutex; }

    // Public for the component allocator; destruction runs through Release.
    CVMapControl();
    ~CVMapControl() override;
    CVMapControl(const CVMapControl&) = delete;
    CVMapControl& operator=(const CVMapControl&) = delete;

private:
    // Update, render and list mutex in order; released in reverse.
    class AllLocks {
    public:
        explicit AllLocks(CVMapControl* c, bool list = true);
        ~AllLocks();

    private:
        CVMapControl* m_c;
        bool m_list;
    };

    static void* UpdateThreadProc(void* self);
    void UpdateLoop();
    void SleepUpdate(int ms);
    void LoadSharedTextures();
    void SetupView();
    void PostDraw(unsigned param1);
    CBaseLayer* CreateLayer(const char* name, const char* classId);
    void WireNewLayer(CBaseLayer* layer, VLayerDataCallBack callback, unsigned int flags, unsigned long intervalMs,
                      const _tamor_vi::CVString& tag);
    CBaseLayer* InsertAt(int index, const char* name, const char* classId, VLayerDataCallBack callback,
                         unsigned int flags, unsigned long intervalMs, const _tamor_vi::CVString& tag);
    // A route layer's line (pass 1), right after the POI marks' second pass.
    void InsertRouteLine(CBaseLayer* layer);
    void AddDrawElement(CBaseLayer* layer, int pass);
    void RemoveDrawElements(CBaseLayer* layer);
    int IndexOfLocked(CBaseLayer* layer) const;
    CBaseLayer* LayerOfHandle(double handle);
    void ReleaseBaseParts();
    void SetFrameStatus(const CMapStatus& s);
    void SaveMode1State();
    // A shown layer gets a pending update.
    void RefreshLayer(CBaseLayer* layer);
    int EngineCommand(unsigned code, void* input, void* output);

    CBaseLayer* m_pBaseLayer;
    CBaseLayer* m_pPoiLayer;
    CBaseLayer* m_pTrafficLayer;
    CBaseLayer* m_pTrafficEventLayer;
    IVMapDataengineInterface* m_pDataEngine;
    IVStyleInterface* m_pStyle;
    CNameMask m_nameMask;  // the road names the label layer drew, for the base map
    std::vector<CBaseLayer*> m_layers;
    _tamor_vi::CVMutex m_renderMutex;
    _tamor_vi::CVMutex m_updateMutex;
    _tamor_vi::CVMutex m_listMutex;
    std::atomic<int> m_paused;
    std::atomic<int> m_threadRunning;
    std::atomic<int> m_updateBusy;
    std::atomic<int> m_drawBusy;
    std::atomic<int> m_forceRedraw;
    std::atomic<uint32_t> m_lastActivity;
    int m_mapKind;
    CVRefCount m_ref;
    CMapStatusAnimation m_animation;
    _tamor_vi::CVString m_screenShotPath;
    _tamor_vi::CVThread m_updateThread;
    std::vector<DrawElement> m_drawList;
    std::vector<int> m_savedShown;
    CMapStatus m_savedStatus;
    int m_hasSavedStatus;
    EMAPSTYLEMODE m_styleMode;
    std::atomic<EMAPCONTROLMODE> m_controlMode;

    // The status calls change (main thread) and the snapshot frames and
    // update passes work on.
    CMapStatus m_current;
    CMapStatus m_frame;
    std::mutex m_frameLock;
    // Wakes the update thread early when the control goes.
    std::mutex m_sleepLock;
    std::condition_variable m_sleepWake;
};

// The registry's factory of "tamor_map_vmap_0".
int CreateMapControlInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
