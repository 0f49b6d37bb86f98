#pragma once
// A stand-in for the map control where only its status matters: it keeps a
// current status, applies SetMapStatus as a plain copy, answers the fit
// level by the rule of its control mode for its window, and counts the
// calls an animation makes. Every other operation does nothing. It owns
// status animations in tests and in `tamor-navi map-animate` until the
// real control exists. No test framework: the command links it.
#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "framework/mapcontrol/MapStatus.h"

namespace tamor_devkit {

class CStandInMapControl : public _tamor_framework::IVMapbaseInterface {
public:
    CStandInMapControl() = default;
    ~CStandInMapControl() override {}

    // The status, the window its fit level measures, and the mode whose rule
    // and limits apply.
    _tamor_framework::CMapStatus current;
    _tamor_framework::EMAPCONTROLMODE mode = _tamor_framework::MAP_CONTROL_MODE_MAP;
    // Calls seen.
    int resumes = 0;
    int setStatusCalls = 0;
    int lastAnimate = -1;
    unsigned lastDuration = 0;
    int fitLevelCalls = 0;
    int fitRect[4] = {0, 0, 0, 0};

    int QueryInterface(const _tamor_vi::CVString&, void**) override { return _tamor_framework::VCOM_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }

    void Draw() override {}
    void OnPause() override {}
    int OnResume() override {
        ++resumes;
        return 0;
    }
    void ClearLayerCache() override {}
    int GetMapKind() override { return 2; }
    int SetMapStatus(_tamor_framework::CMapStatus& status, int animate, unsigned int durationMs) override;
    void GetMapStatus(_tamor_framework::CMapStatus& out) override { out = current; }
    int MoveByPoints(int, int, int, int, unsigned int, unsigned int) override { return 1; }
    float GetFitLevel(int left, int top, int right, int bottom) override;
    void ShowSatelliteMap(int, int) override {}
    void ShowTrafficMap(int) override {}
    void ShowLayer(_tamor_framework::CBaseLayer*, int) override {}
    int IsLayerShow(_tamor_framework::CBaseLayer*) override { return 0; }
    void SetLayerClickable(_tamor_framework::CBaseLayer*, int) override {}
    void UpdateLayer(_tamor_framework::CBaseLayer*) override {}
    _tamor_framework::CBaseLayer* AddLayer(_tamor_framework::VLayerDataCallBack, unsigned int, unsigned long,
                                           const _tamor_vi::CVString&) override {
        return nullptr;
    }
    int RemoveLayer(_tamor_framework::CBaseLayer*) override { return -1; }
    void ClearLayerData(_tamor_framework::CBaseLayer*) override {}
    int GetLayerIndex(_tamor_framework::CBaseLayer*) override { return -1; }
    _tamor_framework::CBaseLayer* InsertExtensionLayerAt(int, _tamor_framework::VLayerDataCallBack, unsigned int,
                                                         unsigned long, const _tamor_vi::CVString&) override {
        return nullptr;
    }
    int GetNearlyObjID(_tamor_framework::CBaseLayer*, _tamor_vi::CVPoint&, _tamor_vi::CVBundle&,
                       unsigned long) override {
        return 0;
    }
    void SetFocus(_tamor_framework::CBaseLayer*, unsigned long, int, _tamor_vi::CVBundle&) override {}
    int ScreenToMap(int, int, double*) override { return 0; }
    int MapToScreen(int, int, int*) override { return 0; }
    void SaveScreenShot(const _tamor_vi::CVString&) override {}
    int ShowHistoryTraffic(int, int) override { return 0; }
    int StartDownload(int) override { return 1; }
    int ResumeDownload(int, int, int) override { return 1; }
    int PauseDownload(int, int, int) override { return 1; }
    int UpdateCityData(int, int) override { return 1; }
    int RemoveCityData(int, int) override { return 1; }
    int GetDownloadCityList(_tamor_vi::CVBundle&) override { return 0; }
    int GetDownloadCityInfo(int, _tamor_vi::CVBundle&) override { return 0; }
    int ImportVmpMapRecord(int) override { return 1; }
    int GetHotCityList(_tamor_vi::CVBundle&) override { return 0; }
    int GetCityList(const _tamor_vi::CVString&, _tamor_vi::CVBundle&) override { return 0; }
    int AddWifiLogRecord(int) override { return 0; }
    _tamor_framework::EMAPCONTROLMODE GetMapControlMode() override { return mode; }
};

}  // namespace tamor_devkit
