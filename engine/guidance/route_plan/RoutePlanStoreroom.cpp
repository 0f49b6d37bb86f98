/*
 * Routes each planning request to an online or an offline factory. The trip's inputs are stored in
 * both factories, CalcRoute then picks one from the net mode and records it in m_current, and the
 * requests that follow a calculation go by that record. The net mode is read afresh through a
 * pointer into the caller's configuration, so it can change between two requests while m_current
 * still names the factory that calculated. Routes held aside remember their own factory, because a
 * new calculation may move m_current to the other one.
 */
#include "engine/guidance/route_plan/RoutePlanStoreroom.h"

#include <cstring>

#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"
#include "engine/guidance/route_plan/online/RouteFactoryOnline.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

namespace {

// The preference bits in the order in which the missing-data records are written, lowest first.
const uint32_t kModeOrder[] = {1, 2, 4, 8, 16, 32};

// Destroys a factory made with NNew(T, 1) through its base: the block starts
// in front of the whole object, wherever the base part lies in it.
void DeleteFactory(CRouteFactory* f) {
    if (!f) return;
    // dynamic_cast to void* gives the start of the most derived object. It works on the live
    // object only, so the address is taken before the destructor runs; the block to free begins
    // kNArrayHeader bytes in front of it.
    char* whole = static_cast<char*>(dynamic_cast<void*>(f));
    f->~CRouteFactory();
    NFree(whole - kNArrayHeader);
}

}  // namespace

CRoutePlanStoreroom::CRoutePlanStoreroom() {
    CRouteFactoryOnline* online = NNew(CRouteFactoryOnline, 1);
    // Both pointers are null already, so returning here leaves a storeroom whose calculations
    // answer 0.
    if (!online) return;
    m_online = online;
    m_offline = NNew(CRouteFactoryOffline, 1);
}

void CRoutePlanStoreroom::ReplaceFactories(CRouteFactory* online, CRouteFactoryOffline* offline) {
    DeleteFactory(m_online);
    DeleteFactory(m_offline);
    m_online = online;
    m_offline = offline;
}

CRoutePlanStoreroom::~CRoutePlanStoreroom() {
    DeleteFactory(m_online);
    DeleteFactory(m_offline);
}

// Gives the offline factory as its base type. The conversion needs the full class, which the
// header only declares, and it lets both factories stand in one braced list of CRouteFactory
// pointers.
CRouteFactory* CRoutePlanStoreroom::Offline() const { return m_offline; }

CRouteFactory* CRoutePlanStoreroom::Current() const { return m_current ? m_online : Offline(); }

int CRoutePlanStoreroom::Init(CRPConfig* cfg) {
    // Only the address is kept, so the configuration must outlive its use here. With a null
    // configuration the net mode reads as 0, which no planner serves.
    m_netMode = cfg ? &cfg->netMode : nullptr;
    int r = 0;
    for (CRouteFactory* f : {m_online, Offline()}) {
        if (!f) continue;
        f->UnInit();
        f->Init(cfg);
        r = 1;  // Init reports nothing of its own
    }
    return r;
}

int CRoutePlanStoreroom::SetCalcMode(uint32_t bits) {
    switch (NetMode()) {
        case 1:
            return m_offline ? Offline()->SetCalcMode(bits) : 0;
        case 2:
            return m_online ? m_online->SetCalcMode(bits) : 0;
        case 3:
        case 4: {
            if (!m_offline || !m_online) return 0;
            // In the two mixed modes either planner may have to calculate, so both need the
            // preferences. The online factory is asked only after the offline one answered 1;
            // otherwise the offline answer is returned.
            int r = Offline()->SetCalcMode(bits);
            if (r == 1) r = m_online->SetCalcMode(bits);
            return r;
        }
        default:
            return 0;
    }
}

int CRoutePlanStoreroom::GetCalcMode(uint32_t& bits) {
    const int mode = NetMode();
    // Reads from the planner that its mode tries first: online for 2 and 4, offline for 1 and 3.
    // Another mode leaves bits unchanged and gives 0.
    CRouteFactory* f = mode == 2 || mode == 4 ? m_online : mode == 1 || mode == 3 ? Offline() : nullptr;
    return f ? f->GetCalcMode(bits) : 0;
}

int CRoutePlanStoreroom::GetStartPos(_NE_RouteNode_t& out) {
    const int mode = NetMode();
    CRouteFactory* f = mode == 2 || mode == 4 ? m_online : mode == 1 || mode == 3 ? Offline() : nullptr;
    return f ? f->GetStartPos(out) : 0;
}

int CRoutePlanStoreroom::GetDests(CRouteNodeArray& out) {
    const int mode = NetMode();
    // Unlike the start position, the destinations in modes 3 and 4 come from the factory that
    // calculated last, which after a fallback is not the one tried first.
    CRouteFactory* f = mode == 3 || mode == 4 ? Current() : mode == 2 ? m_online : mode == 1 ? Offline() : nullptr;
    return f ? f->GetDests(out) : 0;
}

// Online first, then offline; a result other than 1 ends the sequence.
#define NAVI_BOTH(call)                                   \
    int r = 1;                                            \
    for (CRouteFactory* f : {m_online, Offline()}) {      \
        if (!f) continue;                                 \
        r = f->call;                                      \
        if (r != 1) return r;                             \
    }                                                     \
    return r

// These four setters ignore the net mode, so a later change of mode or a fallback finds the trip
// in the other factory too. A missing factory is skipped.
int CRoutePlanStoreroom::SetStartPos(const _NE_RouteNode_t& node) { NAVI_BOTH(SetStartPos(node)); }
int CRoutePlanStoreroom::SetDests(const CRouteNodeArray& dests) { NAVI_BOTH(SetDests(dests)); }
int CRoutePlanStoreroom::SetVehicleInfo(const _RP_VehicleInfo_t& info) { NAVI_BOTH(SetVehicleInfo(info)); }
int CRoutePlanStoreroom::EnableRoadCondition(uint32_t bit, int enabled) {
    NAVI_BOTH(EnableRoadCondition(bit, enabled));
}

#undef NAVI_BOTH

void CRoutePlanStoreroom::FillMissingData(const uint32_t missing[kRPDistrictSlots], _RP_RouteResult_t* results,
                                          uint32_t& count, int async) {
    uint32_t bits = 0;
    Offline()->GetCalcMode(bits);
    // On entry count is the size of the array, on return the number of records filled. With
    // preferences 1 and 4 and count 5, records 0 and 1 are filled, records 2 to 4 are zeroed and
    // count becomes 2; a null array gives count 0.
    const uint32_t capacity = results ? count : 0;
    if (results) std::memset(results, 0, static_cast<std::size_t>(capacity) * sizeof(*results));
    uint32_t n = 0;
    for (uint32_t bit : kModeOrder) {
        if (!(bits & bit) || n >= capacity) continue;
        _RP_RouteResult_t& rec = results[n++];
        rec.calcMode = bit;
        rec.status = kRouteStatusMissingData;
        rec.async = async;
        std::memcpy(rec.missingDistricts, missing, sizeof(rec.missingDistricts));
    }
    count = n;
}

int CRoutePlanStoreroom::CalcRoute(int requestId, const _NE_CalcRouteTime_t& time, _RP_RouteResult_t* results,
                                   uint32_t& count, int async) {
    // Kept because the first planner may overwrite count, and a second attempt must again be told
    // the full size of the array.
    const uint32_t capacity = count;
    switch (NetMode()) {
        case 1:
            // In each mode m_current is set before the planner starts, so that a cancel arriving
            // during the calculation reaches the planner at work.
            m_current = 0;
            return m_offline ? Offline()->CalcRoute(requestId, time, results, count, async) : 0;
        case 2:
            m_current = 1;
            return m_online ? m_online->CalcRoute(requestId, time, results, count, async) : 0;
        case 3: {
            if (!m_offline || !m_online) return 0;
            _NE_RouteNode_t start;
            CRouteNodeArray dests;
            Offline()->GetStartPos(start);
            Offline()->GetDests(dests);
            _tamor_vi::CVArray<_NE_Pos_t> positions;
            // Way points are checked along with the final destination.
            for (int k = 0; k < dests.GetSize(); ++k) positions.Add(dests[k].wayPos.pos);
            uint32_t missing[kRPDistrictSlots] = {};
            if (Offline()->CheckDistrictData(start.wayPos.pos, positions, missing) == 0) {
                // Nothing is calculated; the caller learns which districts miss.
                FillMissingData(missing, results, count, async);
                // m_current is left alone here, so later requests still go to the factory of the
                // previous calculation.
                return 0;
            }
            m_current = 0;
            int r = Offline()->CalcRoute(requestId, time, results, count, async);
            // Any other result passes the request to the online factory, whose answer is then
            // final.
            if (r == 1) return r;
            m_current = 1;
            count = capacity;
            return m_online->CalcRoute(requestId, time, results, count, async);
        }
        case 4: {
            if (!m_offline || !m_online) return 0;
            m_current = 1;
            int r = m_online->CalcRoute(requestId, time, results, count, async);
            if (r == 1) return r;
            m_current = 0;
            count = capacity;
            return Offline()->CalcRoute(requestId, time, results, count, async);
        }
        default:
            return 0;
    }
}

int CRoutePlanStoreroom::UpdateRoadCondition() {
    CRouteFactory* f = Current();
    return f ? f->UpdateRoadCondition() : 0;
}

int CRoutePlanStoreroom::CancelCalcRoute(int requestId) {
    CRouteFactory* f = Current();
    return f ? f->CancelCalcRoute(requestId) : 0;
}

int CRoutePlanStoreroom::RemoveRoute() {
    CRouteFactory* f = Current();
    return f ? f->RemoveRoute() : 0;
}

int CRoutePlanStoreroom::SelectRoute(uint32_t bit) {
    CRouteFactory* f = Current();
    return f ? f->SelectRoute(bit) : 0;
}

int CRoutePlanStoreroom::GetRoute(uint32_t bit, CRoute** out) {
    CRouteFactory* f = Current();
    return f ? f->GetRoute(bit, out) : 0;
}

int CRoutePlanStoreroom::GetNearestRoadByPos(const _NE_Pos_t& pos, unsigned short* name, int& capacity) {
    CRouteFactory* f = Current();
    return f ? f->GetNearestRoadByPos(pos, name, capacity) : 0;
}

int CRoutePlanStoreroom::SetNetMode(int mode) {
    if (mode < 1 || mode > 4) return 3;
    // Without a configuration there is nowhere to store the mode.
    if (!m_netMode) return 0;
    *m_netMode = mode;
    return 1;
}

int CRoutePlanStoreroom::GetAbsLinkID(const _RP_AbsLinkIdx_t& idx, _RP_AbsLinkID_t& out) {
    const int mode = NetMode();
    // The online modes answer 2 without asking a factory, even when mode 4 has fallen back to the
    // offline one.
    if (mode == 2 || mode == 4) return 2;
    if (mode != 1 && mode != 3) return 0;
    return m_offline ? Offline()->GetAbsLinkID(idx, out) : 0;
}

uint32_t CRoutePlanStoreroom::TimedOutModes() const {
    const CRouteFactory* f = Current();
    return f ? f->TimedOutModes() : 0;
}

void CRoutePlanStoreroom::SetRoutesAside() {
    DropRoutesAside();
    // The factory is remembered because the calculation that follows may change Current().
    m_asideFactory = Current();
    if (m_asideFactory) m_asideFactory->SetRoutesAside();
}

uint32_t CRoutePlanStoreroom::TakeRoutesBack() {
    CRouteFactory* f = m_asideFactory;
    // Cleared first, so a second call finds nothing aside and gives 0.
    m_asideFactory = nullptr;
    const uint32_t modes = f ? f->TakeRoutesBack() : 0;
    if (modes) {
        // The failed calculation may have switched planners. If online routes were set aside and
        // the net mode then went to 1, m_current becomes 1 again and the net mode 2; a net mode of
        // 3 or 4 is kept.
        m_current = f == m_online ? 1 : 0;
        // Asked for through the planner that holds them: its net mode alone,
        // unless both planners are in use (the net mode may have changed
        // for the plan that failed).
        if (m_netMode && *m_netMode != 3 && *m_netMode != 4) *m_netMode = f == m_online ? 2 : 1;
    }
    return modes;
}

void CRoutePlanStoreroom::DropRoutesAside() {
    if (m_asideFactory) m_asideFactory->DropRoutesAside();
    m_asideFactory = nullptr;
}

int CRoutePlanStoreroom::IsOfflineMode() {
    const int mode = NetMode();
    // Tells which planner the mode tries first, not which one calculated last.
    return mode == 1 || mode == 3 ? 1 : 0;
}

// Goes through m_offline itself, whatever the net mode.
int CRoutePlanStoreroom::GetRPDBControl(CRPDBControl** out) { return m_offline ? m_offline->GetDBControl(out) : 0; }

}  // namespace navi
