#pragma once
// IVMapbaseInterface: the map control (instance name "tamor_map_vmap_0",
// class id "tamor_map_vmap_control"), the one object through which the logic
// layer drives the map. The operations keep this order; those with a body
// here are what a control that does not override them answers, the others
// every control provides.
//
// Layer arguments name a layer of the control's list; where "all layers"
// is meant (UpdateLayer, ClearLayerData) the caller passes kAllMapLayers.
#include <cstdint>

#include "framework/component/IVInterface.h"
#include "framework/mapcontrol/MapStatus.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CBaseLayer;

constexpr const char* kMapControlName = "tamor_map_vmap_0";
constexpr const char* kMapControlClassId = "tamor_map_vmap_control";

// The message that tells the application to start (1, 0) or stop (0, 0)
// drawing frames, and that the status animation ended (100, 0).
constexpr unsigned kMapDrawMessage = 39;
constexpr unsigned kMapDrawStart = 1;
constexpr unsigned kMapDrawStop = 0;
constexpr unsigned kMapAnimationEnded = 100;

// How a layer pulls data from the logic layer on the update thread: a new
// empty bundle, the layer, and a state word of the layer's; non-zero when
// the bundle holds new data.
typedef int (*VLayerDataCallBack)(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);

// "Every layer" for the operations that take a layer or -1.
inline CBaseLayer* AllMapLayers() { return reinterpret_cast<CBaseLayer*>(static_cast<intptr_t>(-1)); }

class IVMapbaseInterface : public IVInterface {
public:
    virtual int Init(_tamor_vi::CVBundle& bundle) {
        (void)bundle;
        return 0;
    }
    virtual void Draw() = 0;
    virtual void OnPause() = 0;
    virtual int OnResume() = 0;
    virtual void ClearLayerCache() = 0;
    virtual int GetMapKind() = 0;
    virtual int SetMapStatus(CMapStatus& status, int animate, unsigned int durationMs) = 0;
    virtual void GetMapStatus(CMapStatus& out) = 0;
    virtual int MoveByPoints(int fromX, int fromY, int toX, int toY, unsigned int speed, unsigned int durationMs) = 0;
    virtual float GetFitLevel(int left, int top, int right, int bottom) = 0;
    virtual void ShowSatelliteMap(int show, int second) = 0;
    virtual void ShowStreetRoadMap(int show) { (void)show; }
    virtual void ShowTrafficMap(int show) = 0;
    virtual void SwitchITSMode(int mode) { (void)mode; }
    virtual void ShowLayer(CBaseLayer* layer, int show) = 0;
    virtual int IsLayerShow(CBaseLayer* layer) = 0;
    virtual void SetLayerClickable(CBaseLayer* layer, int clickable) = 0;
    virtual void UpdateLayer(CBaseLayer* layer) = 0;
    virtual void UpdataBaseLayers() {}
    virtual CBaseLayer* AddLayer(VLayerDataCallBack callback, unsigned int flags, unsigned long intervalMs,
                                 const _tamor_vi::CVString& typeName) = 0;
    virtual CBaseLayer* AddNavigationLayer(VLayerDataCallBack callback, unsigned int flags, unsigned long intervalMs,
                                           const _tamor_vi::CVString& tag) {
        (void)callback, (void)flags, (void)intervalMs, (void)tag;
        return nullptr;
    }
    virtual int RemoveLayer(CBaseLayer* layer) = 0;
    virtual void ClearLayerData(CBaseLayer* layer) = 0;
    virtual int GetLayerIndex(CBaseLayer* layer) = 0;
    virtual CBaseLayer* InsertExtensionLayerAt(int index, VLayerDataCallBack callback, unsigned int flags,
                                               unsigned long intervalMs, const _tamor_vi::CVString& tag) = 0;
    // No layer (null), like AddNavigationLayer: a pointer of -1 would pass a
    // caller's null check and be used as a layer.
    virtual CBaseLayer* InsertNavigationLayerAt(int index, VLayerDataCallBack callback, unsigned int flags,
                                                unsigned long intervalMs, const _tamor_vi::CVString& tag) {
        (void)index, (void)callback, (void)flags, (void)intervalMs, (void)tag;
        return nullptr;
    }
    virtual int GetNearlyObjID(CBaseLayer* layer, _tamor_vi::CVPoint& screenPoint, _tamor_vi::CVBundle& out,
                               unsigned long radius) = 0;
    virtual void MouseEvent(int a, int b, int c) { (void)a, (void)b, (void)c; }
    virtual void SetFocus(CBaseLayer* layer, unsigned long id, int value, _tamor_vi::CVBundle& bundle) = 0;
    virtual int SetMapControlMode(EMAPCONTROLMODE mode) {
        (void)mode;
        return 0;
    }
    virtual int ScreenToMap(int x, int y, double* out) = 0;
    virtual int MapToScreen(int x, int y, int* out) = 0;
    virtual void SaveScreenShot(const _tamor_vi::CVString& path) = 0;
    virtual void Reserved36() {}  // a slot that does nothing
    virtual int ShowHistoryTraffic(int week, int hour) = 0;
    virtual int StartDownload(int cityId) = 0;
    virtual int OnUsrcityMsgInterval(int interval) {
        (void)interval;
        return 0;
    }
    virtual int ResumeDownload(int cityId, int all, int value) = 0;
    virtual int PauseDownload(int cityId, int all, int value) = 0;
    virtual int UpdateCityData(int cityId, int all) = 0;
    virtual int RemoveCityData(int cityId, int all) = 0;
    virtual int GetDownloadCityList(_tamor_vi::CVBundle& out) = 0;
    virtual int GetDownloadCityInfo(int cityId, _tamor_vi::CVBundle& out) = 0;
    virtual int ImportVmpMapRecord(int value) = 0;
    virtual int GetHotCityList(_tamor_vi::CVBundle& out) = 0;
    // parent: the text the catalogue's city search takes (empty: the top).
    virtual int GetCityList(const _tamor_vi::CVString& parent, _tamor_vi::CVBundle& out) = 0;
    virtual int AddWifiLogRecord(int cityId) = 0;
    virtual int CleanCache(int kind) {
        (void)kind;
        return 0;
    }
    virtual int CloseCache() { return 0; }
    virtual int ResumeCache() { return 0; }
    virtual int GetCacheSize(int kind) {
        (void)kind;
        return -1;
    }
    virtual int SetStyleMode(EMAPSTYLEMODE mode) {
        (void)mode;
        return 0;
    }
    virtual EMAPSTYLEMODE GetStyleMode() { return static_cast<EMAPSTYLEMODE>(0); }
    virtual int GetVMPMapCityInfo(_tamor_vi::CVBundle& bundle) {
        (void)bundle;
        return 0;
    }
    virtual int AddPopupData(_tamor_vi::CVBundle& bundle) {
        (void)bundle;
        return 0;
    }
    virtual int AddItemData(_tamor_vi::CVBundle& bundle) {
        (void)bundle;
        return 0;
    }
    // layer: the popup layer's handle (its address), as AddPopupData takes it.
    virtual int IsPressedOnPopup(CMapStatus& status, _tamor_vi::CVPoint& point, int64_t layer) {
        (void)status, (void)point, (void)layer;
        return 0;
    }
    virtual int IsRunning() { return 0; }
    virtual void SetDataUpdataType(CBaseLayer* layer, unsigned int flags, unsigned long intervalMs) {
        (void)layer, (void)flags, (void)intervalMs;
    }
    virtual int SaveCache() { return 0; }
    virtual void StopAnimation() {}
    virtual EMAPCONTROLMODE GetMapControlMode() { return static_cast<EMAPCONTROLMODE>(0); }
    virtual void StartMapDataRequest() {}
    virtual void StopMapDataRequest() {}

protected:
    ~IVMapbaseInterface() override {}
};

}  // namespace _tamor_framework
