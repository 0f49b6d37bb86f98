#pragma once
// The positioning core behind the geolocation thread. It takes GPS fixes,
// satellite status and motion samples, decides on every cycle whether the
// newest fix can be trusted, and produces one location result per cycle:
// the fix itself when it is good, otherwise a position from dead reckoning,
// one extrapolated along the route at the matched speed, or the last good
// position held. It also runs the simulated sources (a drive along the
// route, a straight-line drive steered by the user, the replay of a track
// file) and takes back the map-match result of every cycle, which
// re-anchors dead reckoning and feeds the GPS-invalid judge. Every call but
// the motion samples comes from the geolocation control under its lock.
#include <cstdint>

#include "engine-test-tool/src/gps_track.h"
#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/geolocate/src/GLDemo.h"
#include "engine/guidance/geolocate/src/ins/GLDeviceReckon.h"
#include "engine/guidance/geolocate/src/ins/GLGPSInvalidJudge.h"
#include "engine/guidance/geolocate/src/ins/GLTrackForecast.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "vi/vos/VTempl.h"

namespace navi {

class CRoute;

class CGeoLocation {
public:
    enum LocateMode { kModeGPS = 1, kModeRouteDemo = 2, kModeTrack = 3, kModeLineDemo = 4 };
    enum FetchResult { kFetchNone = 0, kFetchOk = 1, kFetchNoFix = 2, kFetchDemoEnd = 4 };

    CGeoLocation();
    virtual ~CGeoLocation();
    CGeoLocation(const CGeoLocation&) = delete;
    CGeoLocation& operator=(const CGeoLocation&) = delete;

    void Init(const CGLConfig* config);
    // The route (or null) for the judge, the forecast and the route demo,
    // which drives it at demoSpeed m/s. Clears the stored match result.
    void SetRoute(CRoute* route, int demoSpeed);
    void SetLocateMode(int mode) { m_mode = mode; }
    int GetLocateMode() const { return m_mode; }

    // A GPS fix: mode 1 takes it (2 when its speed and angle are both
    // negative), mode 4 starts the straight-line demo from it. 1 otherwise.
    int TriggerGPSPosChange(const _GPS_Item_t* fix);
    // The 208-byte satellite-status record (mode 1).
    int TriggerGPSStarChange(const uint8_t* status);
    // A motion sample for dead reckoning: 2 when refused, else 1.
    int TriggerSensorInfo(const _NE_Sensor_Info_t* sample);
    int ClearSensorFault();
    int ClearSensorFault2();
    // Modes 2 and 4: speed += delta within the demo limits.
    int ChangeDemoSpeed(int delta, int* atMin, int* atMax);
    // Mode 4: angle += delta.
    int ChangeDemoAngle(int delta);
    // Mode 3: plays this track file from its start.
    int SetTrackFile(const unsigned short* path);

    // 1 a result, 2 no usable fix this cycle, 4 the route demo has reached
    // the end, 0 an unknown mode.
    int FetchLocationResult(_Location_Result_t* out);
    // The map-match result of the last cycle.
    void SetRouteMatchResult(const _Match_Result_t* result);
    // Switches the track recorder; folder: where recordings go (null keeps
    // the last choice, empty: the Documents folder).
    int SetRecordTrack(int on);
    void SetRecordFolder(const unsigned short* folder) { m_recorder.SetRecordFolder(folder); }
    const unsigned short* GetRecordPath() const { return m_recorder.GetPath(); }
    // Why the recording could not be written; empty while nothing failed.
    const std::string& GetRecordFailure() const { return m_recorder.GetWriteFailure(); }

    const _GPS_Item_t& GetLastGPSItem() const { return m_current.item; }
    CGLDeviceReckon* GetDeviceReckon() { return m_reckon; }

private:
    int FetchGPS(_Location_Result_t* out);
    int GetLocationResultByDR(_GPS_Item_t* item);
    int GPSCalc(_GPS_Item_t* item);
    bool MatchNamesRouteLink() const;
    void Record(const _Location_Result_t& r);

    _Location_Result_t m_current{};
    CGLRouteDemo m_routeDemo;
    CGLGPSTrack m_player{0};
    _Location_Result_t m_playerResult{};
    CGLLineDemo m_lineDemo;
    _Location_Result_t m_previous{};
    _Location_Result_t m_lastValid{};
    uint32_t m_invalidStartTick = 0;
    CGLGPSInvalidJudge m_judge;
    CGLDeviceReckon* m_reckon = nullptr;
    CGLTrackForecast m_forecast;
    _Match_Result_t m_match{};
    bool m_hasMatch = false;
    _tamor_vi::CVArray<_NE_Pos_t> m_forecastPoints;
    CGLGPSTrack m_recorder{1};
    bool m_recording = false;
    CRoute* m_route = nullptr;
    int m_mode = kModeGPS;
    const CGLConfig* m_config = nullptr;
    CGLConfig m_defaults;
    int m_drStarted = 0;
    int m_nearCrossOk = 1;
    int m_holdFlag = 0;
};

}  // namespace navi
