/*
 * Copies, measures and classifies one road link. The geometry methods work on the link's own shape
 * points, while the class and attribute tests hand roadClass and attr to CNaviUtility, so the
 * rules for road kinds stay in one place. Nothing here locks, so callers sharing a link between
 * threads must arrange that themselves. The bounding rectangle does not follow the shape by
 * itself: CalcMBR has to run after the points change.
 */
#include "engine/guidance/route_plan/RPLink.h"

#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviUtility.h"

namespace navi {

CRPLink::CRPLink() = default;

CRPLink& CRPLink::operator=(const CRPLink& other) {
    // Without this check a self-assignment would empty its own shapes, fishbones and name before
    // copying them.
    if (this == &other) return *this;
    shapes.RemoveAll();
    fishbones.RemoveAll();
    name.Empty();
    flags = other.flags;
    roadClass = other.roadClass;
    attr = other.attr;
    dirCode = other.dirCode;
    length = other.length;
    addDist = other.addDist;
    duration = other.duration;
    speedClass = other.speedClass;
    limitSpeed = other.limitSpeed;
    outLinkNum = other.outLinkNum;
    nearestDist = other.nearestDist;
    nearestTick = other.nearestTick;
    linkBias = other.linkBias;
    name = other.name;
    endShapeIdx = other.endShapeIdx;
    shapes.Copy(other.shapes);
    linkIdx = other.linkIdx;
    roadWidth = other.roadWidth;
    mbr = other.mbr;
    fishbones.Copy(other.fishbones);
    return *this;
}

int CRPLink::GetShapePoint(int i, _NE_Pos_t& out) const {
    if (i < 0 || i >= shapes.GetSize()) {
        NLog(4, "CRPLink --- Invalid Param!");
        return 3;
    }
    out = shapes[i];
    return 1;
}

int CRPLink::UpdateNearestDist(double dist, uint32_t tick) {
    // The strict comparison keeps the earliest tick when the same distance comes again: 50, 20, 20
    // keeps the tick of the first 20.
    if (dist < nearestDist) {
        nearestDist = dist;
        nearestTick = tick;
    }
    return outLinkNum;
}

int CRPLink::GetHeadingAt(uint32_t dist, uint32_t& heading) const {
    int count = shapes.GetSize();
    if (count < 1) {
        heading = 0;
        return 1;
    }
    _NE_Pos_t at = shapes[0];
    int seg = 0;
    double segStart = 0;
    double offset = 0;
    NE_GetPosOnShapeByDist(length, shapes.GetData(), count, static_cast<double>(dist), &at, &seg, &segStart,
                           &offset);
    // The bearing runs straight from the first point to the point found, ignoring bends between
    // them, and any fraction of a degree is dropped.
    heading = static_cast<uint32_t>(NE_GetBearing(&shapes[0], &at));
    return 1;
}

void CRPLink::CalcMBR() {
    int count = shapes.GetSize();
    if (count < 1) return;
    // Starting from the first point rather than from zeros keeps the origin out of the rectangle;
    // a single point gives one of zero size.
    _NE_Rect_t r{shapes[0].x, shapes[0].y, shapes[0].x, shapes[0].y};
    for (int i = 1; i < count; ++i) {
        const _NE_Pos_t& p = shapes[i];
        if (p.x < r.left) r.left = p.x;
        if (p.y < r.top) r.top = p.y;
        if (p.x > r.right) r.right = p.x;
        if (p.y > r.bottom) r.bottom = p.y;
    }
    mbr = r;
}

bool CRPLink::IsHighway() const { return CNaviUtility::IsHighway(&roadClass); }
bool CRPLink::IsUrbanExpressway() const { return CNaviUtility::IsUrbanExpressway(&roadClass); }
bool CRPLink::IsFastRoad() const { return CNaviUtility::IsFastRoad(&roadClass); }
bool CRPLink::IsHighwayMainRoad() const { return CNaviUtility::IsHighwayMainRoad(&roadClass, &attr); }
bool CRPLink::IsUrbanExpresswayMainRoad() const { return CNaviUtility::IsUrbanExpresswayMainRoad(&roadClass, &attr); }
bool CRPLink::IsFastRoadMainRoad() const { return CNaviUtility::IsFastRoadMainRoad(&roadClass, &attr); }
bool CRPLink::HasAttr0x1() const { return CNaviUtility::HasAttr0x1(&attr); }
bool CRPLink::HasAttr0x4() const { return CNaviUtility::HasAttr0x4(&attr); }
bool CRPLink::HasAttr0x8() const { return CNaviUtility::HasAttr0x8(&attr); }
bool CRPLink::HasAttr0x10() const { return CNaviUtility::HasAttr0x10(&attr); }
bool CRPLink::HasAttr0x20() const { return CNaviUtility::HasAttr0x20(&attr); }
bool CRPLink::HasAttr0xC0() const { return CNaviUtility::HasAttr0xC0(&attr); }
bool CRPLink::HasAttr0x400() const { return CNaviUtility::HasAttr0x400(&attr); }
bool CRPLink::HasAttr0x800() const { return CNaviUtility::HasAttr0x800(&attr); }
bool CRPLink::HasAttr0x800000() const { return CNaviUtility::HasAttr0x800000(&attr); }

}  // namespace navi
