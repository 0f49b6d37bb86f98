#pragma once
// Decides on every cycle whether the newest GPS fix must be distrusted:
// because it is stale (lost), or because the vehicle is on the route inside
// a stretch of links with the route-link attribute 0x8000, where positions
// are taken from the route instead. Geolocation thread only.
#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/map_match/src/MapMatch.h"

namespace navi {

class CGLDeviceReckon;
class CGLTrackForecast;
class CRoute;
class CRPLink;

class CGLGPSInvalidJudge {
public:
    enum { kInvalidNone = 0, kInvalidDrift = 1, kInvalidLose = 2 };

    CGLGPSInvalidJudge() = default;
    virtual ~CGLGPSInvalidJudge() = default;

    void SetRoute(CRoute* route) { m_route = route; }
    void SetConfig(const CGLConfig* config) { m_config = config; }
    void SetDeviceReckon(CGLDeviceReckon* dr) { m_reckon = dr; }
    void SetForecast(CGLTrackForecast* forecast) { m_forecast = forecast; }
    // Stores the result and keeps it in the forecast's on-route history.
    void SetMatchResult(const _Match_Result_t* r);

    // 1 when the fix is invalid (invalidType 2: lost), else 0; routeBound 1
    // when the last match is on the route and the fix is stale or lies on a
    // stretch of 0x8000 links.
    int Judge(const _GPS_Item_t* fix, const _Match_Result_t* last, int* invalidType, int* routeBound);
    // The fix is older than 2 x gpsIntervalMs + 500 ms.
    bool IsLose(const _GPS_Item_t* fix) const;
    bool IsRouteBound(const _GPS_Item_t* fix, const _Match_Result_t* last) const;

private:
    bool InAttrStretch(const _GPS_Item_t* fix, const _Match_Result_t* last) const;

    CGLDeviceReckon* m_reckon = nullptr;
    CGLTrackForecast* m_forecast = nullptr;
    const CGLConfig* m_config = nullptr;
    CRoute* m_route = nullptr;
    _Match_Result_t m_last{};
};

}  // namespace navi
