/*
 * Declares a thin, non-copyable owner of one storeroom, through which callers configure a trip,
 * calculate it and then work with the resulting routes.
 */
#pragma once
// The engine's one door to route planning: every operation is the
// storeroom's of the same name (see RoutePlanStoreroom.h).
#include <cstdint>

#include "engine/guidance/route_plan/RoutePlanStoreroom.h"

namespace navi {

class CRoutePlanIF {
public:
    CRoutePlanIF();
    ~CRoutePlanIF();
    // A copy would hold the same storeroom pointer, and both destructors would then delete it.
    CRoutePlanIF(const CRoutePlanIF&) = delete;
    CRoutePlanIF& operator=(const CRoutePlanIF&) = delete;

    // Comes before the other requests: the net mode is read from this configuration, and until it
    // is given the mode counts as 0, for which CalcRoute gives 0.
    int Init(CRPConfig* cfg);
    int SetCalcMode(uint32_t bits);
    int GetCalcMode(uint32_t& bits);
    int SetStartPos(const _NE_RouteNode_t& node);
    int GetStartPos(_NE_RouteNode_t& out);
    int SetDests(const CRouteNodeArray& dests);
    int GetDests(CRouteNodeArray& out);
    int SetVehicleInfo(const _RP_VehicleInfo_t& info);
    int EnableRoadCondition(uint32_t bit, int enabled);
    int CalcRoute(int requestId, const _NE_CalcRouteTime_t& time, _RP_RouteResult_t* results, uint32_t& count,
                  int async);
    int UpdateRoadCondition();
    int CancelCalcRoute(int requestId);
    int RemoveRoute();
    int SelectRoute(uint32_t bit);
    int GetRoute(uint32_t bit, CRoute** out);
    int GetNearestRoadByPos(const _NE_Pos_t& pos, unsigned short* name, int& capacity);
    int SetNetMode(int mode);
    int GetAbsLinkID(const _RP_AbsLinkIdx_t& idx, _RP_AbsLinkID_t& out);
    int IsOfflineMode();
    int GetRPDBControl(CRPDBControl** out);
    uint32_t TimedOutModes() const;
    void SetRoutesAside();
    uint32_t TakeRoutesBack();
    void DropRoutesAside();

    // Lends the pointer without giving up ownership. It is null when the allocation in the
    // constructor failed.
    CRoutePlanStoreroom* GetStoreroom() const { return m_storeroom; }

private:
    CRoutePlanStoreroom* m_storeroom = nullptr;
};

}  // namespace navi
