/*
 * Fills the engine's configuration record in two steps: the constructor writes the build stamp and
 * the demo speed, and Init later loads the map-match values and copies four of them into the
 * positioning configuration.
 */
#include "engine/guidance/navi_control/src/NaviEngineConfig.h"

#include <atomic>
#include <cstring>

namespace navi {

constexpr char CNaviEngineConfig::kBuildStamp[];

namespace {
std::atomic<int> g_demoSpeedOverride{0};
}  // namespace

void CNaviEngineConfig::SetDemoSpeedOverride(int metresPerSecond) { g_demoSpeedOverride = metresPerSecond; }

CNaviEngineConfig::CNaviEngineConfig() {
    std::memset(buildStamp, 0, sizeof buildStamp);
    std::memcpy(buildStamp, kBuildStamp, sizeof kBuildStamp);
    // An override of 0 or less is ignored, so the positioning default stands.
    if (const int speed = g_demoSpeedOverride.load(); speed > 0) geoLocation.demoSpeed = speed;
}

int CNaviEngineConfig::Init() {
    mapMatch.Load();
    mapMatch.RequestVersion();
    geoLocation.insCalcMaxTime = mapMatch.insCalcMaxTime;
    geoLocation.aveSpeedCalcMaxTime = mapMatch.aveSpeedCalcMaxTime;
    geoLocation.gpsCalcMaxJudgeLinkCnt = mapMatch.gpsCalcMaxJudgeLinkCnt;
    geoLocation.gpsPrecision = mapMatch.gpsPrecision;
    return 1;
}

}  // namespace navi
