#include "engine/guidance/map_match/src/MMConfig.h"

namespace navi {

namespace {

// Per road level, one list for every link bias.
constexpr double kDefaultYawThresholds[] = {5.5, 5.0, 4.5, 4.0, 3.5, 3.0};
constexpr int kDefaultRoadLevels = 10;

constexpr _Match_Speed_Weight_Factor_t kDefaultMatchWeightFactors[] = {
    {0, 4, 0, 1}, {0, 4, 0, 2}, {1, 6, 1, 5}, {4, 3, 3, 10}, {4, 3, 3, 20}, {4, 3, 3, 2000},
};

constexpr _Position_Weight_Factor_t kDefaultPosWeightFactors[] = {
    {50, 1.0}, {120, 1.0}, {200, 1.0}, {2147483647, 1.0},
};

}  // namespace

CMMConfig::CMMConfig() {
    for (int level = 0; level < kDefaultRoadLevels; ++level) {
        _Link_Yaw_Weight_Threshold_t entry;
        entry.gpsBias = 0;
        entry.thresholdsList.Append(kDefaultYawThresholds, sizeof(kDefaultYawThresholds) / sizeof(double));
        YawThresholdList list;
        list.Add(entry);
        yawThresholds[level] = list;
    }
    matchWeightFactors.Append(kDefaultMatchWeightFactors,
                              sizeof(kDefaultMatchWeightFactors) / sizeof(kDefaultMatchWeightFactors[0]));
    posWeightFactors.Append(kDefaultPosWeightFactors,
                            sizeof(kDefaultPosWeightFactors) / sizeof(kDefaultPosWeightFactors[0]));
}

CMMConfig::~CMMConfig() = default;

const YawThresholdList* CMMConfig::GetYawThresholds(int roadLevel) const { return yawThresholds.PLookup(roadLevel); }

}  // namespace navi
