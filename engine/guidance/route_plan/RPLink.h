#pragma once
// One road link of a route step, with its shape points, and the side-road
// stubs (fishbones) the road network handler attaches to it.
#include <cstdint>

#include "engine/guidance/route_plan/RPDefine.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

// A side-road stub at a link.
class CFishbone {
public:
    _tamor_vi::CVArray<_NE_Pos_t> shapes;
    int32_t value = 0;
};

class CRPLink {
public:
    CRPLink();
    CRPLink(const CRPLink&) = delete;
    // Deep copy of every field, fishbones included.
    CRPLink& operator=(const CRPLink& other);

    int GetRoadClass() const { return roadClass; }
    int GetOutLinkNum() const { return outLinkNum; }
    int GetLinkBias() const { return linkBias; }
    int GetRoadWidth() const { return roadWidth; }
    int GetLimitSpeed() const { return limitSpeed; }
    int GetShapePointCount() const { return shapes.GetSize(); }
    double GetLength() const { return length; }
    double GetAddDist() const { return addDist; }
    void GetName(_tamor_vi::CVString& out) const { out = name; }
    void GetLinkIdx(_RP_LinkIdx_t& out) const { out = linkIdx; }

    // 1 and point i; 3 (logged) for an index outside the shape.
    int GetShapePoint(int i, _NE_Pos_t& out) const;
    // Keeps the smallest distance to the vehicle seen so far and its tick;
    // returns the out-link count.
    int UpdateNearestDist(double dist, uint32_t tick);
    // Bearing from the first shape point to the point dist metres along the
    // link; 0 for a link without shape points. Returns 1.
    int GetHeadingAt(uint32_t dist, uint32_t& heading) const;
    // The bounding rectangle of the shape points; unchanged without points.
    void CalcMBR();

    bool IsHighway() const;
    bool IsUrbanExpressway() const;
    bool IsFastRoad() const;
    bool IsHighwayMainRoad() const;
    bool IsUrbanExpresswayMainRoad() const;
    bool IsFastRoadMainRoad() const;
    bool HasAttr0x1() const;
    bool HasAttr0x4() const;
    bool HasAttr0x8() const;
    bool HasAttr0x10() const;
    bool HasAttr0x20() const;
    bool HasAttr0xC0() const;
    bool HasAttr0x400() const;
    bool HasAttr0x800() const;
    bool HasAttr0x800000() const;
    bool TestAttr0x8000() const { return (attr & 0x8000u) != 0; }
    bool TestAttr0x400() const { return (attr & 0x400u) != 0; }
    // Links with none of these bits are the ordinary links that
    // CRoute::GetForwardLinks counts.
    bool TestAttrMask0xE40011() const { return (attr & 0xE40011u) != 0; }

    uint32_t flags = 0;     // set by the builders, carried to guidance
    int32_t roadClass = -1; // 0 expressway, 1 urban expressway, 2 national road, ...
    uint32_t attr = 0;      // attribute bits
    int32_t dirCode = 0;    // 2-bit direction code of offline links
    double length = 0;      // metres
    double addDist = 0;     // metres from the route start to the link start
    double duration = 0;    // seconds
    int32_t speedClass = -1;
    int32_t limitSpeed = 0;  // km/h, 0 = none
    int32_t outLinkNum = 0;  // other links leaving the end node; non-zero at a branch
    double nearestDist = 1000000.0;
    uint32_t nearestTick = 0;  // 0 = never approached
    int32_t linkBias = 0;
    _tamor_vi::CVString name;
    int32_t endShapeIdx = 0;  // online: last shape point within the route's whole shape
    _tamor_vi::CVArray<_NE_Pos_t> shapes;
    _RP_LinkIdx_t linkIdx{};
    int32_t roadWidth = 4;
    _NE_Rect_t mbr{};  // min x, min y, max x, max y
    _tamor_vi::CVArray<CFishbone> fishbones;
};

}  // namespace navi
