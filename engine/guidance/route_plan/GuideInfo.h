#pragma once
// One guide point of a route step: what guidance announces at or near the
// step's end. The header says where it belongs, the guide-data block holds
// the kind word and one record per kind.
#include <cstdint>

#include "engine/guidance/route_plan/RPDefine.h"

namespace navi {

class CGuideInfo {
public:
    CGuideInfo();
    CGuideInfo(const CGuideInfo& other) = default;
    // A byte copy of header, guide data and distance.
    CGuideInfo& operator=(const CGuideInfo& other) = default;

    uint32_t& kind() { return data.kind; }
    uint32_t kind() const { return data.kind; }
    double GetAddDist() const { return addDist; }
    // The guide-data block, kind word first.
    _RP_GuideData_t* GetGuideData() { return &data; }
    const _RP_GuideData_t* GetGuideData() const { return &data; }

    int32_t legNo = 0;
    int32_t stepNo = 0;
    int32_t guideNo = 0;
    int32_t maneuverFlag = 0;  // the step's manoeuvre flag (offline builder)
    _RP_GuideData_t data;
    double addDist = 0;  // metres from the route start
};

}  // namespace navi
