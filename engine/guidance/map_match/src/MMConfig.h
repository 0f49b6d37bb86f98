#pragma once
// Every tunable of positioning and map matching, with the defaults the
// matcher was tuned for, and its file "MMConfig.cfg" (JSON) in the data
// folder, which an update check against the configuration service can
// replace. Written on the engine thread at start; read by the engine and
// geolocation threads afterwards. The HTTP events of the update arrive on the
// socket manager's thread and touch only the download state and the files.
#include <cstdint>

#include "engine/guidance/util/NaviAString.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

// Yaw weight thresholds of one road level for links up to gpsBias.
struct _Link_Yaw_Weight_Threshold_t {
    int32_t gpsBias = 0;
    _tamor_vi::CVArray<double> thresholdsList;
};

// Link-weight factors for fixes slower than speed.
struct _Match_Speed_Weight_Factor_t {
    double gpsDiffAngleFac;
    double projectDisFac;
    double gpsLineDiffAngleFac;
    double speed;  // m/s
};

// Route-link weight factor for a nearest crossing closer than disToCross.
struct _Position_Weight_Factor_t {
    int32_t disToCross;  // m
    double factor;
};

using YawThresholdList = _tamor_vi::CVArray<_Link_Yaw_Weight_Threshold_t>;

class CMMConfig {
public:
    CMMConfig();
    ~CMMConfig();
    CMMConfig(const CMMConfig&) = delete;
    CMMConfig& operator=(const CMMConfig&) = delete;

    // ---- common -----------------------------------------------------------
    int32_t arrive1RadiusHighwayOnRoute = 500;  // m, arrival 1 on highway main roads
    int32_t arrive1RadiusFastwayOnRoute = 300;  // m, on urban-expressway main roads
    int32_t arrive1RadiusCommonOnRoute = 100;   // m, on other roads
    int32_t arrive2Radius = 50;                 // m
    int32_t arrive1DiffRadiusOffRoute = 50;     // m added off the route
    double matchSpeedBoundary = 0.5;            // fixes at or below (m/s) are not matched
    int32_t fetchReRouteLinkDist = 150;         // m
    int32_t isUseAroundRoad = 0;
    double gpsConfidenceFactor = 1.0;
    int32_t crossWaitDisThreshold = 30;          // m after a junction; shortest link that waits
    int32_t fishboneRoadNetworkUpdateDist = 500;
    int32_t dummyLinkLength = 20;
    int32_t aveSpeedCalcMaxTime = 10000;  // ms of route extrapolation
    int32_t gpsCalcMaxJudgeLinkCnt = 10;  // links route extrapolation may walk

    // ---- special_gps --------------------------------------------------------
    int32_t maxYawDistance = 100;  // projDist (1e-5 degree units) above which a fix is far
    int32_t maxYawGpsCnt = 10;     // far fixes before a forced yaw
    int32_t freqYawMinInterval = 30000;  // ms
    int32_t freqYawMinDistance = 100;    // m
    int32_t pastMatchPointCnt = 5;       // history results the yaw weight rule checks
    double weightDatumDist = 50.0;       // divisor of the projection term
    int32_t optimalMatchDistThreshold = 30;
    int32_t optimalMatchAngleThreshold = 30;
    int32_t optimalMatchSpeedThreshold = 3;
    double waitWeightThreshold = 3.0;
    double gpsLinkMatchRadius = 0.001;  // degrees, first route-link search radius
    float iosGPSPrecision = 31.0f;
    float androidGPSPrecision = 101.0f;
    // Road level -> thresholds by gpsBias (ascending).
    _tamor_vi::CVMap<int, int, YawThresholdList> yawThresholds;
    _tamor_vi::CVArray<_Match_Speed_Weight_Factor_t> matchWeightFactors;  // ascending speed
    _tamor_vi::CVArray<_Position_Weight_Factor_t> posWeightFactors;       // ascending disToCross

    // ---- special_sensor -----------------------------------------------------
    int32_t insCalcMaxTime = 10000;  // ms dead reckoning may stand in

    // ---- not in the file ----------------------------------------------------
    double storedDistance = 50.0;
    float gpsPrecision = 101.0f;  // chosen at construction from the built-in defaults
    double goodEnoughScore = 1.0;  // on-route score below which no yaw is considered
    double storedScore = 2.6;
    double bestBranchScore = 0.5;  // branch score that counts as best
    int32_t fishTreeDepthDist = 100;  // m
    int32_t storedCount = 60;
    int32_t prevLinkSearchDist = 30;  // m
    double roadMatchTriggerWeight = 2.0;  // weight above which road matching runs

    // Types the phone model maps to (from "phoneType"; 0 until loaded).
    int32_t gpsTypeID = 0;
    int32_t sensorTypeID = 0;

    // The thresholds of a road level, or null when it has none.
    const YawThresholdList* GetYawThresholds(int roadLevel) const;
};

}  // namespace navi
