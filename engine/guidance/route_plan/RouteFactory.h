#pragma once
// The common base of the route planners: the configuration, the route
// preferences (calc-mode bits) with one result slot and one CRoute each, the
// trip (start, destinations, vehicle state), the cancelled request ids and
// the road-condition switch. How a route is found is the subclasses' part.
//
// Locks: the result lock guards the route data, routes, nodes, bits and
// vehicle state; the cancel lock the cancelled ids; the parser lock is held
// through Lock/Unlock by readers that need a route over several calls. The
// three are never held together.
#include <cstdint>

#include "engine/guidance/route_plan/RPConfig.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/ios/NEvent.h"
#include "engine/guidance/util/ios/NMutex.h"

namespace navi {

// The result slot of one preference. The factory owns route and event.
struct CRouteData {
    CNEvent* doneEvent;  // set when a synchronous calculation's result is ready
    CRoute* route;       // created with the preference's bit
    _RP_RouteResult_t result;
};

// A link of an offline calculation: route, section and link number.
struct _RP_AbsLinkIdx_t {
    int32_t route;
    int32_t section;
    int32_t link;
};

// The database identity of such a link and the direction it is travelled in.
struct _RP_AbsLinkID_t {
    uint32_t id[3];
    int32_t direction;
};

// Node arrays are in travel order; the last element is the destination.
typedef _tamor_vi::CVArray<_NE_RouteNode_t, _NE_RouteNode_t&> CRouteNodeArray;

class CRouteFactory {
public:
    // The preferences that may be set together.
    static constexpr int kMaxCalcModes = 5;
    // Pending cancelled ids beyond this are dropped all at once.
    static constexpr int kMaxCancelledIds = 1000;

    CRouteFactory();
    virtual ~CRouteFactory();
    CRouteFactory(const CRouteFactory&) = delete;
    CRouteFactory& operator=(const CRouteFactory&) = delete;

    virtual void Init(CRPConfig* cfg);
    virtual void UnInit() {}
    // Replaces the preferences: 1, or 3 (nothing changed) for bits outside
    // 1, 2, 4, 8, 16, 32 or more than kMaxCalcModes of them.
    virtual int SetCalcMode(uint32_t bits);
    virtual int GetCalcMode(uint32_t& bits);
    virtual int SetStartPos(const _NE_RouteNode_t& node);
    // The start node, with the position the planner placed it at.
    virtual int GetStartPos(_NE_RouteNode_t& out);
    virtual int SetDests(const CRouteNodeArray& dests);
    // The destinations, with the positions (and passed flags) of the route.
    virtual int GetDests(CRouteNodeArray& out);
    virtual int SetVehicleInfo(const _RP_VehicleInfo_t& info);
    // results holds count records on entry; count is the number written on
    // return. A synchronous call (async 0) returns with every result in place.
    virtual int CalcRoute(int requestId, const _NE_CalcRouteTime_t& time, _RP_RouteResult_t* results,
                          uint32_t& count, int async) = 0;
    virtual int CancelCalcRoute(int requestId);
    virtual int EnableRoadCondition(uint32_t bit, int enabled) = 0;
    virtual int UpdateRoadCondition() = 0;
    // missing receives 34 district flags. Without offline data: 0.
    virtual int CheckDistrictData(const _NE_Pos_t& start, const _tamor_vi::CVArray<_NE_Pos_t>& dests,
                                  uint32_t* missing);
    virtual int RemoveRoute();
    // Keeps only the route of bit: 1, or 2 when it has no calculated route.
    virtual int SelectRoute(uint32_t bit);
    virtual void Lock();
    virtual void Unlock();
    // The route of bit into *out (unchanged when there is none): 1, or 3
    // without an output.
    virtual int GetRoute(uint32_t bit, CRoute** out);
    // The name of the road nearest to pos into name (capacity in units on
    // entry, length on return).
    virtual int GetNearestRoadByPos(const _NE_Pos_t& pos, unsigned short* name, int& capacity) = 0;
    virtual int GetAbsLinkID(const _RP_AbsLinkIdx_t& idx, _RP_AbsLinkID_t& out);
    // Calc-mode bits of the last calculation whose request the service took
    // but did not answer in time (only a planner that asks a service waits).
    virtual uint32_t TimedOutModes() const { return 0; }

    // The calculated routes held while a new calculation of the same trip
    // runs: set aside (with their preference bits and selection) before the
    // route is removed for it, taken back when it fails or is cancelled,
    // dropped when it brings a route. Setting aside drops what was aside.
    virtual void SetRoutesAside();
    // The preference bits taken back; 0 when nothing was aside.
    virtual uint32_t TakeRoutesBack();
    virtual void DropRoutesAside();

protected:
    // Whether a request was cancelled; a found id leaves the list.
    int TakeCancelledId(uint32_t requestId);
    // Destroys the route and event of one element and zeroes its pointers.
    static void DiscardRouteData(CRouteData& data);
    // Appends a slot for bit with a new empty route and event.
    void AddRouteData(uint32_t bit);

    CNMutex m_parserMutex;
    CNMutex m_resultMutex;
    CNMutex m_cancelMutex;
    _tamor_vi::CVArray<CRouteData> m_routeData;  // one per set bit
    uint32_t m_selectedBit = 0;
    _NE_RouteNode_t m_startNode;
    CRouteNodeArray m_dests;  // via points first, destination last
    _RP_VehicleInfo_t m_vehicleInfo;
    int32_t m_async = 0;
    uint32_t m_calcModes = 0;
    uint32_t m_roadConditionBit = 0;
    int32_t m_roadConditionEnabled = 0;
    _tamor_vi::CVArray<uint32_t> m_cancelledIds;
    _tamor_vi::CVArray<CRouteData> m_asideData;  // routes set aside, with their bits
    uint32_t m_asideModes = 0;
    uint32_t m_asideSelectedBit = 0;
    char m_additionalParams[256];
    CRPConfig* m_config = nullptr;
};

}  // namespace navi
