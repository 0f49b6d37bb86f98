#include "engine/guidance/navi_control/src/NaviEngineConfig.h"

#include <cstring>

namespace navi {

constexpr char CNaviEngineConfig::kBuildStamp[];

CNaviEngineConfig::CNaviEngineConfig() {
    std::memset(buildStamp, 0, sizeof buildStamp);
    std::memcpy(buildStamp, kBuildStamp, sizeof kBuildStamp);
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
