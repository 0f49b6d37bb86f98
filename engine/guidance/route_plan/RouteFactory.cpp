/*
 * Keeps one route record per requested preference bit, together with the start, destinations,
 * vehicle data and cancelled request ids. SetCalcMode creates the records, GetRoute hands out a
 * route by its bit, and SelectRoute narrows the set to one. SetRoutesAside moves calculated routes
 * to a second list, from which TakeRoutesBack restores them or DropRoutesAside deletes them.
 * Records hold raw pointers and are copied by value, so one list at a time may own them. Route
 * data is guarded by m_resultMutex and cancelled ids by m_cancelMutex, while Lock and Unlock give
 * callers a third lock, m_parserMutex.
 */
#include "engine/guidance/route_plan/RouteFactory.h"

#include <cstring>

#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;

namespace navi {

namespace {

const unsigned short* FactoryU16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

const uint32_t kCalcModeBits[] = {1, 2, 4, 8, 16, 32};
// Must stay the OR of kCalcModeBits (1+2+4+8+16+32 = 63 = 0x3F), because SetCalcMode refuses bits
// outside it and creates records from the array.
const uint32_t kAllCalcModes = 0x3F;

// True for exactly one known bit; 0 and combinations such as 3 give false.
bool IsSingleMode(uint32_t bits) {
    for (uint32_t b : kCalcModeBits)
        if (bits == b) return true;
    return false;
}

// Each round clears the lowest set bit, so 22 (10110) goes to 20, 16, 0 and counts 3.
int CountBits(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

}  // namespace

CRouteFactory::CRouteFactory() {
    m_parserMutex.Create(FactoryU16(u"RoutePlanParserMutex"));
    m_resultMutex.Create(FactoryU16(u"RoutePlanResultMutex"));
    m_cancelMutex.Create(FactoryU16(u"RoutePlanCalcCancelMutex"));
    std::memset(&m_startNode, 0, sizeof(m_startNode));
    std::memset(&m_vehicleInfo, 0, sizeof(m_vehicleInfo));
    std::memset(m_additionalParams, 0, sizeof(m_additionalParams));
}

CRouteFactory::~CRouteFactory() {
    m_resultMutex.Lock(-1);
    for (int i = 0; i < m_routeData.GetSize(); ++i) DiscardRouteData(m_routeData[i]);
    m_routeData.RemoveAll();
    for (int i = 0; i < m_asideData.GetSize(); ++i) DiscardRouteData(m_asideData[i]);
    m_asideData.RemoveAll();
    m_resultMutex.Unlock();
    m_cancelledIds.RemoveAll();
    m_dests.RemoveAll();
}

// Takes the record by reference so the pointers become null in the list itself. SelectRoute leaves
// discarded records in place, and a later discard must not free the same objects twice.
void CRouteFactory::DiscardRouteData(CRouteData& data) {
    NDelete(data.route);
    NDelete(data.doneEvent);
    data.route = nullptr;
    data.doneEvent = nullptr;
}

// A record is added even when its route could not be allocated, which is why loops over
// m_routeData test route before using it. Callers here hold m_resultMutex.
void CRouteFactory::AddRouteData(uint32_t bit) {
    CRouteData data;
    std::memset(&data, 0, sizeof(data));
    data.route = NNew(CRoute, 1);
    if (data.route) {
        data.route->SetCalcMode(bit);
    } else {
        CVLog::Log(4, "RoutePlan No Enough Memory!\n");
    }
    data.doneEvent = NNew(CNEvent, 1);
    // Once added, the list's copy owns both objects; if adding fails, this local copy is their
    // last holder and has to free them.
    if (m_routeData.Add(data) < 0) DiscardRouteData(data);
}

// Keeps the pointer to cfg but copies its parameter text. A null cfg leaves the text empty.
void CRouteFactory::Init(CRPConfig* cfg) {
    m_config = cfg;
    std::memset(m_additionalParams, 0, sizeof(m_additionalParams));
    if (cfg) {
        size_t n = strnlen(cfg->additionalParams, sizeof(cfg->additionalParams));
        // Leaves at least the last byte untouched, so the zero from the memset above terminates
        // even a text that had to be cut.
        if (n > sizeof(m_additionalParams) - 1) n = sizeof(m_additionalParams) - 1;
        std::memcpy(m_additionalParams, cfg->additionalParams, n);
    }
    m_cancelMutex.Lock(-1);
    m_cancelledIds.RemoveAll();
    m_cancelMutex.Unlock();
}

// Returns 3 and changes nothing for an unknown bit or too many bits. Going from 1 to 3 keeps the
// route for 1 and adds an empty one for 2; going from 1 to 2, or asking for 1 again, rebuilds
// everything.
int CRouteFactory::SetCalcMode(uint32_t bits) {
    // Results go back one record per preference into arrays sized for five.
    if ((bits & ~kAllCalcModes) || CountBits(bits) > kMaxCalcModes) return 3;
    m_resultMutex.Lock(-1);
    const uint32_t old = m_calcModes;
    // Going from one preference to several (or to 32) keeps the route
    // already there; every other change starts afresh.
    const bool newIsSingleBelow32 = bits != 32 && IsSingleMode(bits);
    uint32_t keep = 0;
    if (IsSingleMode(old) && bits != old && !newIsSingleBelow32 && old != 32) keep = old;
    if (keep) {
        // The old preference's route stays; anything else goes.
        for (int i = m_routeData.GetSize() - 1; i >= 0; --i) {
            CRouteData& d = m_routeData[i];
            if (d.route && d.route->GetCalcMode() == keep) continue;
            DiscardRouteData(d);
            // Walking from the end means a removal shifts only records already looked at.
            m_routeData.RemoveAt(i);
        }
    } else {
        for (int i = 0; i < m_routeData.GetSize(); ++i) DiscardRouteData(m_routeData[i]);
        m_routeData.RemoveAll();
    }
    for (uint32_t b : kCalcModeBits) {
        if ((bits & b) && b != keep) AddRouteData(b);
    }
    m_calcModes = bits;
    m_resultMutex.Unlock();
    return 1;
}

int CRouteFactory::GetCalcMode(uint32_t& bits) {
    m_resultMutex.Lock(-1);
    bits = m_calcModes;
    m_resultMutex.Unlock();
    return 1;
}

int CRouteFactory::SetStartPos(const _NE_RouteNode_t& node) {
    m_resultMutex.Lock(-1);
    m_startNode = node;
    m_resultMutex.Unlock();
    return 1;
}

// Once the first route has a leg, its start's wayPos is written back into m_startNode, so later
// calls return it even after the route is gone. The other fields stay as SetStartPos gave them.
int CRouteFactory::GetStartPos(_NE_RouteNode_t& out) {
    m_resultMutex.Lock(-1);
    if (m_routeData.GetSize() > 0) {
        const CRoute* route = m_routeData[0].route;
        if (route && route->GetLegCount() >= 1) m_startNode.wayPos = route->GetStartNode()->wayPos;
    }
    out = m_startNode;
    m_resultMutex.Unlock();
    return 1;
}

int CRouteFactory::SetDests(const CRouteNodeArray& dests) {
    m_resultMutex.Lock(-1);
    m_dests.Copy(dests);
    m_resultMutex.Unlock();
    return 1;
}

int CRouteFactory::GetDests(CRouteNodeArray& out) {
    m_resultMutex.Lock(-1);
    const int count = m_dests.GetSize();
    if (m_selectedBit) {
        const CRoute* route = nullptr;
        for (int i = 0; i < m_routeData.GetSize() && !route; ++i) {
            const CRoute* r = m_routeData[i].route;
            if (r && r->GetCalcMode() == m_selectedBit) route = r;
        }
        // Legs are matched to destinations by position, so a selected route with a different leg
        // count updates none of them.
        if (route && route->GetLegCount() == count) {
            for (int k = 0; k < count; ++k) {
                const _NE_RouteNode_t* end = route->GetLeg(k)->GetDestNode();
                m_dests[k].passed = end->passed;
                m_dests[k].wayPos = end->wayPos;
            }
        }
    } else if (m_routeData.GetSize() > 0 && m_routeData[0].route) {
        // Legs and destinations correspond one to one; a route with more
        // legs than destinations leaves the extra legs out.
        const CRoute* route = m_routeData[0].route;
        for (int k = 0; k < count && k < route->GetLegCount(); ++k)
            m_dests[k].wayPos = route->GetLeg(k)->GetDestNode()->wayPos;
    }
    out.Copy(m_dests);
    m_resultMutex.Unlock();
    return 1;
}

int CRouteFactory::SetVehicleInfo(const _RP_VehicleInfo_t& info) {
    m_resultMutex.Lock(-1);
    m_vehicleInfo = info;
    m_resultMutex.Unlock();
    return 1;
}

// Only notes the id; TakeCancelledId later finds and consumes it. Passing kMaxCancelledIds empties
// the whole list, including the id just added.
int CRouteFactory::CancelCalcRoute(int requestId) {
    m_cancelMutex.Lock(-1);
    m_cancelledIds.Add(static_cast<uint32_t>(requestId));
    if (m_cancelledIds.GetSize() > kMaxCancelledIds) {
        CVLog::Log(4, "CRouteCalcOnLine::CancelCalcRoute Error!\n");
        m_cancelledIds.RemoveAll();
    }
    m_cancelMutex.Unlock();
    return 1;
}

// Removes one entry per call, so an id cancelled twice is reported twice.
int CRouteFactory::TakeCancelledId(uint32_t requestId) {
    m_cancelMutex.Lock(-1);
    int found = 0;
    for (int i = 0; i < m_cancelledIds.GetSize(); ++i) {
        if (m_cancelledIds[i] == requestId) {
            m_cancelledIds.RemoveAt(i);
            found = 1;
            break;
        }
    }
    m_cancelMutex.Unlock();
    return found;
}

int CRouteFactory::CheckDistrictData(const _NE_Pos_t&, const _tamor_vi::CVArray<_NE_Pos_t>&, uint32_t*) { return 0; }

// Routes set aside survive this, as do the start, destinations and vehicle data.
int CRouteFactory::RemoveRoute() {
    m_resultMutex.Lock(-1);
    for (int i = 0; i < m_routeData.GetSize(); ++i) DiscardRouteData(m_routeData[i]);
    m_routeData.RemoveAll();
    m_calcModes = 0;
    m_selectedBit = 0;
    m_resultMutex.Unlock();
    return 1;
}

void CRouteFactory::SetRoutesAside() {
    m_resultMutex.Lock(-1);
    for (int i = 0; i < m_asideData.GetSize(); ++i) DiscardRouteData(m_asideData[i]);
    m_asideData.RemoveAll();
    // Only a calculated route is worth keeping: without one there is
    // nothing to go back to.
    bool any = false;
    for (int i = 0; i < m_routeData.GetSize(); ++i)
        any = any || (m_routeData[i].route && m_routeData[i].route->IsValid());
    if (any) {
        // Copying the records and clearing the source without discarding hands over ownership; a
        // discard here would delete the routes just set aside.
        m_asideData.Copy(m_routeData);
        m_routeData.RemoveAll();
        m_asideModes = m_calcModes;
        m_asideSelectedBit = m_selectedBit;
    }
    m_resultMutex.Unlock();
}

// Returns the restored preference bits, or 0 when nothing was set aside, in which case the current
// routes stay.
uint32_t CRouteFactory::TakeRoutesBack() {
    m_resultMutex.Lock(-1);
    uint32_t modes = 0;
    if (m_asideData.GetSize() > 0) {
        for (int i = 0; i < m_routeData.GetSize(); ++i) DiscardRouteData(m_routeData[i]);
        m_routeData.Copy(m_asideData);
        m_asideData.RemoveAll();
        m_calcModes = modes = m_asideModes;
        m_selectedBit = m_asideSelectedBit;
    }
    m_resultMutex.Unlock();
    return modes;
}

void CRouteFactory::DropRoutesAside() {
    m_resultMutex.Lock(-1);
    for (int i = 0; i < m_asideData.GetSize(); ++i) DiscardRouteData(m_asideData[i]);
    m_asideData.RemoveAll();
    m_resultMutex.Unlock();
}

int CRouteFactory::SelectRoute(uint32_t bit) {
    m_resultMutex.Lock(-1);
    int found = -1;
    for (int i = 0; i < m_routeData.GetSize(); ++i) {
        CRouteData& d = m_routeData[i];
        if (d.route && d.route->GetCalcMode() == bit && found < 0) {
            found = i;
        } else {
            // Also drops a second record with the same bit. The emptied record keeps its place, so
            // found remains a valid index.
            DiscardRouteData(d);
        }
    }
    int result = 2;
    if (found >= 0) {
        const CRoute* route = m_routeData[found].route;
        const CRouteLeg* leg = route->GetLeg(0);
        if (leg && leg->GetStepCount() >= 1) {
            // Copied out first because RemoveAll ends the life of the element it came from.
            CRouteData kept = m_routeData[found];
            m_routeData.RemoveAll();
            m_routeData.Add(kept);
            m_selectedBit = bit;
            result = 1;
        }
    }
    m_resultMutex.Unlock();
    return result;
}

void CRouteFactory::Lock() { m_parserMutex.Lock(-1); }

void CRouteFactory::Unlock() { m_parserMutex.Unlock(); }

// The factory keeps ownership: SetCalcMode, SelectRoute, RemoveRoute and others may delete the
// route, so don't hold the pointer across them. Without a match *out is untouched and the result
// is still 1, so set it to null beforehand.
int CRouteFactory::GetRoute(uint32_t bit, CRoute** out) {
    if (!out) return 3;
    m_resultMutex.Lock(-1);
    for (int i = 0; i < m_routeData.GetSize(); ++i) {
        CRoute* route = m_routeData[i].route;
        if (route && route->GetCalcMode() == bit) {
            *out = route;
            break;
        }
    }
    m_resultMutex.Unlock();
    return 1;
}

int CRouteFactory::GetAbsLinkID(const _RP_AbsLinkIdx_t&, _RP_AbsLinkID_t&) { return 2; }

}  // namespace navi
