#pragma once
// A map control that records what the logic layer's map API asks of it,
// and the map handle made over it: the application's map view and pages are
// tested through the real NL_Map_ functions while the control only keeps a
// status and writes each call into a log. No test framework.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "framework/mapcontrol/MapStatus.h"
#include "vi/vos/vbase/VBundle.h"

namespace tamor_test {

class RecordingMapControl : public _tamor_framework::IVMapbaseInterface {
public:
    // ---- script
    // What a pick finds: nothing when empty, else an item of this type
    // (the framework's object type), uid and text.
    int hitType = 0;
    std::string hitUid, hitText;

    // ---- record
    _tamor_framework::CMapStatus current;
    // One line per call, in order: "move X0,Y0 X1,Y1 SPEED MS",
    // "status LEVEL ROTATION OVERLOOK X Y BOUND_W BOUND_H ANIMATE",
    // "pick X,Y RADIUS", "pause", "resume", "style MODE".
    std::vector<std::string> calls;
    int draws = 0;

    // Calls that begin with prefix ("move", "pick"...).
    std::vector<std::string> CallsOf(const std::string& prefix) const;
    void ClearCalls() { calls.clear(); }

    int QueryInterface(const _tamor_vi::CVString&, void** out) override;
    int AddRef() override { return 1; }
    int Release() override { return 0; }
    int Init(_tamor_vi::CVBundle&) override { return 1; }
    void Draw() override { ++draws; }
    void OnPause() override { calls.push_back("pause"); }
    int OnResume() override;
    void ClearLayerCache() override {}
    int GetMapKind() override { return 0; }
    int SetMapStatus(_tamor_framework::CMapStatus& status, int animate, unsigned int durationMs) override;
    void GetMapStatus(_tamor_framework::CMapStatus& out) override { out = current; }
    int MoveByPoints(int fromX, int fromY, int toX, int toY, unsigned int speed, unsigned int durationMs) override;
    float GetFitLevel(int, int, int, int) override { return current._Level; }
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
    int GetNearlyObjID(_tamor_framework::CBaseLayer*, _tamor_vi::CVPoint& point, _tamor_vi::CVBundle& out,
                       unsigned long radius) override;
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
    int SetStyleMode(_tamor_framework::EMAPSTYLEMODE mode) override;
    _tamor_framework::EMAPSTYLEMODE GetStyleMode() override { return style_; }

private:
    _tamor_framework::EMAPSTYLEMODE style_ = static_cast<_tamor_framework::EMAPSTYLEMODE>(0);
};

// The logic layer's map over a recording control: registers the control's
// factory, starts the base library and makes the map handle (NL_Map_Create)
// with a sink that records the messages the map posts. The handle is
// released and the registry emptied at the end.
class RecordingMap {
public:
    RecordingMap();
    ~RecordingMap();
    RecordingMap(const RecordingMap&) = delete;
    RecordingMap& operator=(const RecordingMap&) = delete;

    // Null when the map did not start.
    void* handle() const { return handle_; }
    RecordingMapControl& control() { return control_; }
    // Messages the map posted: id, wParam, lParam.
    std::vector<std::tuple<unsigned, unsigned, int>> messages;

private:
    RecordingMapControl control_;
    void* handle_ = nullptr;
};

}  // namespace tamor_test
