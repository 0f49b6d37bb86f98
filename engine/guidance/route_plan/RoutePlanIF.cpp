/*
 * Passes route-planning requests straight to the one storeroom object that is created and
 * destroyed here. No result is looked at or changed on the way, so the rules about which planner
 * answers are all the storeroom's. If the storeroom could not be allocated, the object still
 * exists and its requests answer 0 or do nothing.
 */
#include "engine/guidance/route_plan/RoutePlanIF.h"

#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vsi/VLog.h"

namespace navi {

CRoutePlanIF::CRoutePlanIF() {
    // A failed allocation is only logged: the pointer stays null, and each forwarding method tests
    // for that.
    m_storeroom = NNew(CRoutePlanStoreroom, 1);
    if (!m_storeroom) _tamor_vi::CVLog::Log(4, "%s", "RG --- No Enough Memory!\n");
}

CRoutePlanIF::~CRoutePlanIF() { NDelete(m_storeroom); }

// Expands to a complete return statement, so it must be the last thing in a method that returns a
// number. Without a storeroom the call's arguments are not used, and out parameters keep whatever
// the caller put in them.
#define NAVI_FORWARD(call) return m_storeroom ? m_storeroom->call : 0

int CRoutePlanIF::Init(CRPConfig* cfg) { NAVI_FORWARD(Init(cfg)); }
int CRoutePlanIF::SetCalcMode(uint32_t bits) { NAVI_FORWARD(SetCalcMode(bits)); }
int CRoutePlanIF::GetCalcMode(uint32_t& bits) { NAVI_FORWARD(GetCalcMode(bits)); }
int CRoutePlanIF::SetStartPos(const _NE_RouteNode_t& node) { NAVI_FORWARD(SetStartPos(node)); }
int CRoutePlanIF::GetStartPos(_NE_RouteNode_t& out) { NAVI_FORWARD(GetStartPos(out)); }
int CRoutePlanIF::SetDests(const CRouteNodeArray& dests) { NAVI_FORWARD(SetDests(dests)); }
int CRoutePlanIF::GetDests(CRouteNodeArray& out) { NAVI_FORWARD(GetDests(out)); }
int CRoutePlanIF::SetVehicleInfo(const _RP_VehicleInfo_t& info) { NAVI_FORWARD(SetVehicleInfo(info)); }
int CRoutePlanIF::EnableRoadCondition(uint32_t bit, int enabled) { NAVI_FORWARD(EnableRoadCondition(bit, enabled)); }
int CRoutePlanIF::CalcRoute(int requestId, const _NE_CalcRouteTime_t& time, _RP_RouteResult_t* results,
                            uint32_t& count, int async) {
    NAVI_FORWARD(CalcRoute(requestId, time, results, count, async));
}
int CRoutePlanIF::UpdateRoadCondition() { NAVI_FORWARD(UpdateRoadCondition()); }
int CRoutePlanIF::CancelCalcRoute(int requestId) { NAVI_FORWARD(CancelCalcRoute(requestId)); }
int CRoutePlanIF::RemoveRoute() { NAVI_FORWARD(RemoveRoute()); }
int CRoutePlanIF::SelectRoute(uint32_t bit) { NAVI_FORWARD(SelectRoute(bit)); }
int CRoutePlanIF::GetRoute(uint32_t bit, CRoute** out) { NAVI_FORWARD(GetRoute(bit, out)); }
int CRoutePlanIF::GetNearestRoadByPos(const _NE_Pos_t& pos, unsigned short* name, int& capacity) {
    NAVI_FORWARD(GetNearestRoadByPos(pos, name, capacity));
}
int CRoutePlanIF::SetNetMode(int mode) { NAVI_FORWARD(SetNetMode(mode)); }
int CRoutePlanIF::GetAbsLinkID(const _RP_AbsLinkIdx_t& idx, _RP_AbsLinkID_t& out) {
    NAVI_FORWARD(GetAbsLinkID(idx, out));
}
int CRoutePlanIF::IsOfflineMode() { NAVI_FORWARD(IsOfflineMode()); }
int CRoutePlanIF::GetRPDBControl(CRPDBControl** out) { NAVI_FORWARD(GetRPDBControl(out)); }
// Without a storeroom the 0 reads as an empty set of preference bits.
uint32_t CRoutePlanIF::TimedOutModes() const { NAVI_FORWARD(TimedOutModes()); }
// The forwarding macro returns a value, so the void methods write out the null test themselves.
void CRoutePlanIF::SetRoutesAside() {
    if (m_storeroom) m_storeroom->SetRoutesAside();
}
uint32_t CRoutePlanIF::TakeRoutesBack() { NAVI_FORWARD(TakeRoutesBack()); }
void CRoutePlanIF::DropRoutesAside() {
    if (m_storeroom) m_storeroom->DropRoutesAside();
}

#undef NAVI_FORWARD

}  // namespace navi
