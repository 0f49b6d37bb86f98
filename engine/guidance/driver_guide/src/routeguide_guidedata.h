#pragma once
// What guidance reads of a guide information's guide-data block, under the
// names guidance gives the fields. This is the one place that says which
// field of _RP_GuideData_t stands for which guidance value; the extractor
// and the filters read the block only through it. The block keeps 4-byte
// packing, so doubles and positions are read by value, never by reference.
// Values guidance knows that the block does not carry (slope, turn marker)
// read 0.
#include <cstdint>

#include "engine/guidance/route_plan/RPDefine.h"

namespace navi {
namespace rg_gd {

// Kind word bits as guidance names them.
enum : uint32_t {
    kTurn = 0x1,
    kCamera = 0x2,
    kSpeedLimitStretch = 0x4,
    kJoint = 0x8,
    kFacility = 0x20,
    kWarning = 0x40,
    kRegion = 0x80,
    kSpecialRoad = 0x100,
    kLanes = 0x400,
    kServiceArea = 0x800,
    kRoadName = 0x1000,
    kAssistTurn = 0x2000,
};

inline uint32_t Kind(const _RP_GuideData_t& d) { return d.kind; }

// Turn record.
inline int TurnLinkNo(const _RP_GuideData_t& d) { return d.maneuver.linkNo; }
inline int TurnFlags(const _RP_GuideData_t& d) { return d.maneuver.flags; }
inline double TurnLength(const _RP_GuideData_t& d) { return d.maneuver.virtualLinkLen; }
inline int TurnType(const _RP_GuideData_t& d) { return d.maneuver.turnCode; }
inline int TurnSide(const _RP_GuideData_t& d) { return d.maneuver.endDirection; }
inline int TurnSideDist(const _RP_GuideData_t& d) { return d.maneuver.endDist; }
inline int TurnExtraLinks(const _RP_GuideData_t& d) { return d.maneuver.virtualLinkCount; }
inline int TurnSubType(const _RP_GuideData_t& d) { return d.maneuver.mainSide; }
inline int TurnRingExit(const _RP_GuideData_t& d) { return d.maneuver.ring; }
inline int TurnJunctionLength(const _RP_GuideData_t& d) { return d.maneuver.outDist; }
inline int TurnSlope(const _RP_GuideData_t&) { return 0; }
inline int TurnMarker(const _RP_GuideData_t&) { return 0; }
inline int TurnTextCount(const _RP_GuideData_t& d) { return d.maneuver.graphCount; }
// Text entry i (i < 3): type, prefix (32 bytes), the two names (36 bytes).
inline const _RP_GuideGraph_t& TurnText(const _RP_GuideData_t& d, int i) { return d.maneuver.graphs[i]; }
inline const unsigned short* TurnExitName(const _RP_GuideData_t& d) { return d.maneuver.junctionName; }
inline const unsigned short* TurnDirectionName(const _RP_GuideData_t& d) { return d.maneuver.directionName; }
// The destination's name and the toll station's name share one field.
inline const unsigned short* TurnDestName(const _RP_GuideData_t& d) { return d.maneuver.destText; }
inline const unsigned short* TurnTollName(const _RP_GuideData_t& d) { return d.maneuver.destText; }
constexpr int kTurnDestNameUnits = 128;

// Camera record.
inline int CameraLinkNo(const _RP_GuideData_t& d) { return d.pointSpeed.linkNo; }
inline int CameraShape(const _RP_GuideData_t& d) { return d.pointSpeed.shapeIdx; }
inline int CameraClass(const _RP_GuideData_t& d) { return d.pointSpeed.subtype; }
inline int CameraValue(const _RP_GuideData_t& d) { return d.pointSpeed.speed; }
inline _NE_Pos_t CameraPos(const _RP_GuideData_t& d) { return _NE_Pos_t{d.pointSpeed.pos.x, d.pointSpeed.pos.y}; }

// Speed-limit stretch record.
inline int LimitLinkNo(const _RP_GuideData_t& d) { return d.speedLimit.linkNo; }
inline int LimitShape(const _RP_GuideData_t& d) { return d.speedLimit.shapeIdx; }
inline int LimitValue(const _RP_GuideData_t& d) { return d.speedLimit.speed; }
inline int LimitCount(const _RP_GuideData_t& d) { return d.speedLimit.linkCount; }
inline double LimitLength(const _RP_GuideData_t& d) { return d.speedLimit.coveredLen; }

// Joint record.
inline int JointLinkNo(const _RP_GuideData_t& d) { return d.sidePoint.linkNo; }
inline int JointSide(const _RP_GuideData_t& d) { return d.sidePoint.side; }

// Facility record (toll gate and the like).
inline int FacilityLinkNo(const _RP_GuideData_t& d) { return d.namedPoint.linkNo; }
inline int FacilityShape(const _RP_GuideData_t& d) { return d.namedPoint.shapeIdx; }
inline const unsigned short* FacilityName(const _RP_GuideData_t& d) { return d.namedPoint.name; }
inline _NE_Pos_t FacilityPos(const _RP_GuideData_t& d) { return _NE_Pos_t{d.namedPoint.pos.x, d.namedPoint.pos.y}; }

// Service-area record (kind bit 0x800).
inline int ServiceLinkNo(const _RP_GuideData_t& d) { return d.serviceArea.linkNo; }
inline int ServiceShape(const _RP_GuideData_t& d) { return d.serviceArea.shapeIdx; }
inline const unsigned short* ServiceName(const _RP_GuideData_t& d) { return d.serviceArea.name; }
inline _NE_Pos_t ServicePos(const _RP_GuideData_t& d) { return _NE_Pos_t{d.serviceArea.pos.x, d.serviceArea.pos.y}; }
inline int ServiceValue(const _RP_GuideData_t& d) { return d.serviceArea.distance; }
inline int ServiceFlag(const _RP_GuideData_t& d) { return (d.kind & kServiceArea) ? 1 : 0; }

// Warning record with a shape position; its flags word carries the
// facility flags 0x100 and 0x8000 (tunnel).
inline int WarningLinkNo(const _RP_GuideData_t& d) { return d.specialAttr.linkNo; }
inline int WarningShape(const _RP_GuideData_t& d) { return d.specialAttr.shapeIdx; }
inline int WarningFlags(const _RP_GuideData_t& d) { return d.specialAttr.attr; }
inline int WarningCount(const _RP_GuideData_t& d) { return d.specialAttr.linkCount; }
inline double WarningLength(const _RP_GuideData_t& d) { return d.specialAttr.coveredLen; }

// Region record.
inline int RegionLinkNo(const _RP_GuideData_t& d) { return d.namedLink.linkNo; }
inline int RegionShape(const _RP_GuideData_t& d) { return d.namedLink.shapeIdx; }
inline const unsigned short* RegionName(const _RP_GuideData_t& d) { return d.namedLink.name; }

// Special-road record.
inline int SpecialLinkNo(const _RP_GuideData_t& d) { return d.pointSubtype.linkNo; }
inline int SpecialShape(const _RP_GuideData_t& d) { return d.pointSubtype.shapeIdx; }
inline int SpecialType(const _RP_GuideData_t& d) { return d.pointSubtype.subtype; }

// Lane record: lanes 1 to 8 in the first arrow word, 9 to 16 in the second.
inline int LaneLinkNo(const _RP_GuideData_t& d) { return d.lane.linkNo; }
inline int LaneShape(const _RP_GuideData_t& d) { return d.lane.shapeIdx; }
inline int LaneCount(const _RP_GuideData_t& d) { return d.lane.laneCount; }
inline uint32_t LaneArrowsLow(const _RP_GuideData_t& d) { return d.lane.laneBitsLow; }
inline uint32_t LaneArrowsHigh(const _RP_GuideData_t& d) { return d.lane.laneBitsHigh; }
inline int LaneMode(const _RP_GuideData_t& d) { return d.lane.laneTurn; }
inline int LaneValueA(const _RP_GuideData_t& d) { return d.lane.lanesLeft; }
inline int LaneValueB(const _RP_GuideData_t& d) { return d.lane.lanesRight; }

// Road-name record; it ends where the next road-name guide starts.
inline int RoadNameLinkNo(const _RP_GuideData_t& d) { return d.roadName.linkNo; }
inline int RoadNameShape(const _RP_GuideData_t& d) { return d.roadName.shapeIdx; }
inline const unsigned short* RoadNameText(const _RP_GuideData_t& d) { return d.roadName.name; }
inline uint32_t RoadNameLength(const _RP_GuideData_t& d) { return d.roadName.distToNext; }

// Kind-0x2000 record: its direction value and a second value.
inline int AssistLinkNo(const _RP_GuideData_t& d) { return d.assistTurn.linkNo; }
inline int AssistShape(const _RP_GuideData_t& d) { return d.assistTurn.shapeIdx; }
inline int AssistDirection(const _RP_GuideData_t& d) { return d.assistTurn.turn; }
inline int AssistValue(const _RP_GuideData_t& d) { return d.assistTurn.flag; }

}  // namespace rg_gd
}  // namespace navi
