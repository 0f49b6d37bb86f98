#pragma once
// The route-plan storeroom: owns the online and the offline route factory
// and decides from the net mode which of them serves a request.
//
//   net mode 1  offline only           3  both, offline first
//            2  online only            4  both, online first
//
// Requests that name no factory (cancel, remove, select, get route, nearest
// road, traffic refresh; the destinations in modes 3 and 4) go to the
// factory that the last calculation chose (offline before the first one).
#include <atomic>
#include <cstdint>

#include "engine/guidance/route_plan/RouteFactory.h"

namespace navi {

class CRouteFactoryOffline;
class CRPDBControl;

class CRoutePlanStoreroom {
public:
    // Creates the online factory, then the offline one; when the online one
    // cannot be had, neither is kept.
    CRoutePlanStoreroom();
    ~CRoutePlanStoreroom();
    CRoutePlanStoreroom(const CRoutePlanStoreroom&) = delete;
    CRoutePlanStoreroom& operator=(const CRoutePlanStoreroom&) = delete;

    // Keeps the configuration (its net mode is read at every request);
    // each factory is un-initialised and initialised again.
    int Init(CRPConfig* cfg);
    int SetCalcMode(uint32_t bits);
    int GetCalcMode(uint32_t& bits);
    int SetStartPos(const _NE_RouteNode_t& node);
    int GetStartPos(_NE_RouteNode_t& out);
    int SetDests(const CRouteNodeArray& dests);
    int GetDests(CRouteNodeArray& out);
    int SetVehicleInfo(const _RP_VehicleInfo_t& info);
    int EnableRoadCondition(uint32_t bit, int enabled);
    // By net mode; see the .cpp. In mode 3 a trip the offline data does not
    // cover gives 0 with one record per preference (capacity permitting)
    // carrying the missing districts.
    int CalcRoute(int requestId, const _NE_CalcRouteTime_t& time, _RP_RouteResult_t* results, uint32_t& count,
                  int async);
    int UpdateRoadCondition();
    int CancelCalcRoute(int requestId);
    int RemoveRoute();
    int SelectRoute(uint32_t bit);
    int GetRoute(uint32_t bit, CRoute** out);
    int GetNearestRoadByPos(const _NE_Pos_t& pos, unsigned short* name, int& capacity);
    // 1, or 3 for a mode outside 1 to 4 (nothing written).
    int SetNetMode(int mode);
    int GetAbsLinkID(const _RP_AbsLinkIdx_t& idx, _RP_AbsLinkID_t& out);
    int IsOfflineMode();
    int GetRPDBControl(CRPDBControl** out);
    // The planner in use's bits of the last calculation that the service
    // did not answer in time.
    uint32_t TimedOutModes() const;
    // The routes of the planner in use held aside while a new calculation
    // of the same trip runs (see CRouteFactory); taken back, their planner
    // (and its net mode) is the one in use again. TakeRoutesBack gives their
    // preference bits, 0 with nothing aside.
    void SetRoutesAside();
    uint32_t TakeRoutesBack();
    void DropRoutesAside();

    // Destroys the factories and takes these two, made with NNew(T, 1);
    // either may be null. For planners that stand in for the real ones.
    void ReplaceFactories(CRouteFactory* online, CRouteFactoryOffline* offline);

    // 1 when the online factory served the last calculation.
    int GetCurrentFactory() const { return m_current; }

private:
    int NetMode() const { return m_netMode ? *m_netMode : 0; }
    CRouteFactory* Current() const;
    CRouteFactory* Offline() const;
    // Mode 3 outside the offline data: the records say which districts miss.
    void FillMissingData(const uint32_t missing[kRPDistrictSlots], _RP_RouteResult_t* results, uint32_t& count,
                         int async);

    CRouteFactory* m_online = nullptr;
    CRouteFactoryOffline* m_offline = nullptr;
    // Whose routes are aside.
    CRouteFactory* m_asideFactory = nullptr;
    int32_t* m_netMode = nullptr;  // the configuration's first word
    // 1 online, 0 offline. Set by the engine's thread as it calculates; a
    // cancel from another thread reads it to reach the factory at work.
    std::atomic<int32_t> m_current{0};
};

}  // namespace navi
