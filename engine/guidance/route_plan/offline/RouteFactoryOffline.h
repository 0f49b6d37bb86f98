#pragma once
// The route planner that works on the phone from the offline route data:
// checks that the districts a trip needs are there, attaches the route
// points, runs the two-ended search for every preference at once, and
// builds each preference's route from its intermediate route. Everything
// runs synchronously on the engine thread.
#include <cstdint>

#include "engine/guidance/route_plan/RouteFactory.h"
#include "engine/guidance/route_plan/offline/guide/routeplan_gphandler.h"
#include "engine/guidance/route_plan/offline/search/RPMidRoute.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"

namespace navi {

class CRPDBControl;

// Result statuses of offline planning besides 0 (planned) and 6 (failed).
enum : uint32_t {
    kRouteStatusNoStartRoad = 0x80000001,
    kRouteStatusNoDestRoad1 = 0x80000002,  // destinations 1 to 5: 0x80000002 to 0x80000006
    kRouteStatusSameLink = 0x80000007,
    kRouteStatusMissingData = 0x80000010,  // missing-district flags in the record
    kRouteStatusFailed = 6,
};

class CRouteFactoryOffline : public CRouteFactory {
public:
    CRouteFactoryOffline();
    ~CRouteFactoryOffline() override;

    // Opens the route data named by the configuration's offline part.
    void Init(CRPConfig* cfg) override;
    void UnInit() override {}
    // Besides the base's preferences, one intermediate route per set bit.
    int SetCalcMode(uint32_t bits) override;
    // At most one record per preference is written, and never more than
    // count on entry (the capacity). Returns 1 on success; 3 when a
    // successful plan does not fit; the planner's code when it failed.
    int CalcRoute(int requestId, const _NE_CalcRouteTime_t& time, _RP_RouteResult_t* results, uint32_t& count,
                  int async) override;
    int EnableRoadCondition(uint32_t bit, int enabled) override;
    int UpdateRoadCondition() override { return 1; }
    int CheckDistrictData(const _NE_Pos_t& start, const _tamor_vi::CVArray<_NE_Pos_t>& dests,
                          uint32_t* missing) override;
    int RemoveRoute() override;
    int SelectRoute(uint32_t bit) override;
    // The intermediate routes go aside and come back with their routes.
    void SetRoutesAside() override;
    uint32_t TakeRoutesBack() override;
    void DropRoutesAside() override;
    int GetNearestRoadByPos(const _NE_Pos_t& pos, unsigned short* name, int& capacity) override;
    // The route data identity and travel direction of a link of the
    // intermediate route: 1; 2 for an index out of range; 6 for a link
    // without identity.
    int GetAbsLinkID(const _RP_AbsLinkIdx_t& idx, _RP_AbsLinkID_t& out) override;

    // 1 and the route database, or 0 before Init.
    int GetDBControl(CRPDBControl** out);

    // The result status a failed calculation gives (missing: the district
    // check found a missing district).
    static uint32_t StatusOfCalcResult(int result, bool missing);

private:
    void FreeMidRoutes();
    CRPMidRoute* MidRouteOf(uint32_t mode) const;
    // Fills the start of a reroute from the vehicle state; the position the
    // district check starts from.
    void SetRerouteStart(_RP_CalcRequest_t& req, _NE_Pos_t& start);
    // Writes one record per preference (capacity permitting) with status
    // and, for missing data, the district flags.
    void FailAll(uint32_t status, const int missing[kRPDistrictSlots], _RP_RouteResult_t* results, uint32_t capacity);

    _tamor_vi::CVArray<CRPMidRoute*> m_midRoutes;  // element k belongs to route data element k
    _tamor_vi::CVArray<CRPMidRoute*> m_asideMidRoutes;  // those of the routes set aside
    CRPRouteCalculate m_calc;
    CRPDBControl* m_db = nullptr;  // owned by the planner
    CRPGPHandler m_gp;
};

}  // namespace navi
