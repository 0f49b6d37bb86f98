#pragma once
// The engine's configuration record: one member of the engine control that
// groups the configurations of its components. The components keep pointers
// into it for the engine's lifetime.
#include "engine/guidance/driver_guide/src/RGConfig.h"
#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/route_plan/RPConfig.h"

namespace navi {

class CNaviEngineConfig {
public:
    static constexpr char kBuildStamp[] = "13-06-03-17-40-23114";

    // Defaults of every configuration and the build stamp.
    CNaviEngineConfig();
    ~CNaviEngineConfig() = default;
    CNaviEngineConfig(const CNaviEngineConfig&) = delete;
    CNaviEngineConfig& operator=(const CNaviEngineConfig&) = delete;

    // Loads the map-match configuration from its folder (set beforehand),
    // starts its update check, and hands four of its values to positioning.
    // Always 1: a missing or damaged file leaves the defaults.
    int Init();
    // The route demo's speed (m/s) of the engines made from now on; 0 goes
    // back to the positioning default. For commands that want a simulated
    // drive to end in bounded time.
    static void SetDemoSpeedOverride(int metresPerSecond);

    char buildStamp[32];
    CGLConfig geoLocation;
    CRGConfig routeGuide;
    CRPConfig routePlan;
    CMMConfig mapMatch;
};

}  // namespace navi
