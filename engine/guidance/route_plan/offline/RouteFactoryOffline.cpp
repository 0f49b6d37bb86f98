#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"

#include <cstring>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPSearchRecords.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

namespace {

constexpr uint32_t kOfflineModeOrder[] = {1, 2, 4, 8, 16, 32};
static_assert(kRPDistrictSlots == kRPFileNameCount, "the route database's file names and district flags share slots");
// A vehicle further than this from its matched point is not on the guided
// route's link any more (it yawed and drove on, or was never placed on the
// route): the reroute starts from its position and heading instead.
constexpr double kRerouteOnLinkMetres = 50.0;

}  // namespace

CRouteFactoryOffline::CRouteFactoryOffline() = default;

CRouteFactoryOffline::~CRouteFactoryOffline() {
    m_resultMutex.Lock(-1);
    FreeMidRoutes();
    for (int i = 0; i < m_asideMidRoutes.GetSize(); ++i) NDelete(m_asideMidRoutes[i]);
    m_asideMidRoutes.RemoveAll();
    m_resultMutex.Unlock();
}

void CRouteFactoryOffline::FreeMidRoutes() {
    for (int i = 0; i < m_midRoutes.GetSize(); ++i) NDelete(m_midRoutes[i]);
    m_midRoutes.RemoveAll();
}

CRPMidRoute* CRouteFactoryOffline::MidRouteOf(uint32_t mode) const {
    for (int i = 0; i < m_midRoutes.GetSize(); ++i)
        if (m_midRoutes[i] && static_cast<uint32_t>(m_midRoutes[i]->mode) == mode) return m_midRoutes[i];
    return nullptr;
}

void CRouteFactoryOffline::Init(CRPConfig* cfg) {
    CRouteFactory::Init(cfg);
    if (!cfg) return;
    unsigned char packed[kRPConfigSize];
    CRPRouteCalculate::PackConfig(cfg->profile, cfg->dataRoot, &cfg->fileNames[0][0], packed);
    m_calc.SetConfig(packed);
    CRPDBControl* db = nullptr;
    if (m_calc.GetDBControl(&db) == 1) m_db = db;
    m_gp.SetDBControl(m_db);
}

int CRouteFactoryOffline::GetDBControl(CRPDBControl** out) {
    if (!out || !m_db) return 0;
    *out = m_db;
    return 1;
}

int CRouteFactoryOffline::SetCalcMode(uint32_t bits) {
    const int r = CRouteFactory::SetCalcMode(bits);
    if (r != 1) return r;
    FreeMidRoutes();
    for (uint32_t bit : kOfflineModeOrder) {
        if (!(bits & bit)) continue;
        // A preference whose intermediate route cannot be had is reported
        // as failed when it is calculated.
        CRPMidRoute* mid = NNew(CRPMidRoute, 1);
        if (!mid) continue;
        mid->mode = static_cast<int32_t>(bit);
        if (m_midRoutes.Add(mid) < 0) NDelete(mid);
    }
    return 1;
}

int CRouteFactoryOffline::EnableRoadCondition(uint32_t bit, int enabled) {
    m_roadConditionBit = bit;
    m_roadConditionEnabled = enabled;
    return 1;
}

int CRouteFactoryOffline::CheckDistrictData(const _NE_Pos_t& start, const _tamor_vi::CVArray<_NE_Pos_t>& dests,
                                            uint32_t* missing) {
    if (!m_db) return 0;
    int flags[kRPDistrictSlots] = {};
    int r = m_db->CheckDistrictData(start.x, start.y, dests.GetData(), dests.GetSize(), nullptr, flags);
    if (missing)
        for (int i = 0; i < kRPDistrictSlots; ++i) missing[i] = static_cast<uint32_t>(flags[i]);
    return r;
}

int CRouteFactoryOffline::RemoveRoute() {
    CRouteFactory::RemoveRoute();
    m_resultMutex.Lock(-1);
    FreeMidRoutes();
    m_resultMutex.Unlock();
    return 1;
}

void CRouteFactoryOffline::SetRoutesAside() {
    CRouteFactory::SetRoutesAside();
    m_resultMutex.Lock(-1);
    for (int i = 0; i < m_asideMidRoutes.GetSize(); ++i) NDelete(m_asideMidRoutes[i]);
    m_asideMidRoutes.RemoveAll();
    // Set aside only with routes: then the data array is empty.
    if (m_asideData.GetSize() > 0) {
        m_asideMidRoutes.Copy(m_midRoutes);
        m_midRoutes.RemoveAll();
    }
    m_resultMutex.Unlock();
}

uint32_t CRouteFactoryOffline::TakeRoutesBack() {
    const uint32_t modes = CRouteFactory::TakeRoutesBack();
    m_resultMutex.Lock(-1);
    if (modes) {
        FreeMidRoutes();
        m_midRoutes.Copy(m_asideMidRoutes);
        m_asideMidRoutes.RemoveAll();
    }
    m_resultMutex.Unlock();
    return modes;
}

void CRouteFactoryOffline::DropRoutesAside() {
    CRouteFactory::DropRoutesAside();
    m_resultMutex.Lock(-1);
    for (int i = 0; i < m_asideMidRoutes.GetSize(); ++i) NDelete(m_asideMidRoutes[i]);
    m_asideMidRoutes.RemoveAll();
    m_resultMutex.Unlock();
}

int CRouteFactoryOffline::SelectRoute(uint32_t bit) {
    CRouteFactory::SelectRoute(bit);
    m_resultMutex.Lock(-1);
    CRPMidRoute* kept = nullptr;
    for (int i = 0; i < m_midRoutes.GetSize(); ++i) {
        CRPMidRoute* mid = m_midRoutes[i];
        if (!kept && mid && static_cast<uint32_t>(mid->mode) == bit)
            kept = mid;
        else
            NDelete(mid);
    }
    m_midRoutes.RemoveAll();
    if (kept) m_midRoutes.Add(kept);
    m_resultMutex.Unlock();
    return kept ? 1 : 2;
}

int CRouteFactoryOffline::GetNearestRoadByPos(const _NE_Pos_t& pos, unsigned short* name, int& capacity) {
    if (!m_db) return 2;
    uint32_t len = capacity > 0 ? static_cast<uint32_t>(capacity) : 0;
    int r = m_db->GetNearestRoadName(pos.x, pos.y, name, &len);
    capacity = static_cast<int>(len);
    return r;
}

int CRouteFactoryOffline::GetAbsLinkID(const _RP_AbsLinkIdx_t& idx, _RP_AbsLinkID_t& out) {
    NLog(4, "GetAbsLinkID:[%d,%d,%d]\n", idx.route, idx.section, idx.link);
    if (idx.route < 0 || idx.route >= m_midRoutes.GetSize() || !m_midRoutes[idx.route]) return 2;
    const CRPMidRoute* mid = m_midRoutes[idx.route];
    if (idx.section < 0 || idx.section >= mid->sections.GetSize()) return 2;
    CRPMidSection* const* sec = mid->sections[static_cast<unsigned>(idx.section)];
    if (!sec || !*sec || idx.link < 0 || idx.link >= (*sec)->links.GetSize()) return 2;
    CRPMidLink* const* link = (*sec)->links[static_cast<unsigned>(idx.link)];
    if (!link || !*link) return 2;
    const CRPMidLink& l = **link;
    if (l.linkId[0] == 0 && l.linkId[1] == 0 && l.linkId[2] == 0) return 6;
    switch (l.DirectionCode()) {
        case 3: out.direction = 0; break;
        case 2: out.direction = 1; break;
        default: out.direction = l.direction; break;
    }
    std::memcpy(out.id, l.linkId, sizeof out.id);
    return 1;
}

uint32_t CRouteFactoryOffline::StatusOfCalcResult(int r, bool missing) {
    if (r == kRPCalcNoStartData) return kRouteStatusNoStartRoad;
    if (r >= kRPCalcNoDestData1 && r <= kRPCalcNoDestData1 + 4)
        return kRouteStatusNoDestRoad1 + static_cast<uint32_t>(r - kRPCalcNoDestData1);
    if (r == kRPCalcSameLink) return kRouteStatusSameLink;
    return missing ? kRouteStatusMissingData : kRouteStatusFailed;
}

void CRouteFactoryOffline::FailAll(uint32_t status, const int missing[kRPDistrictSlots], _RP_RouteResult_t* results,
                                   uint32_t capacity) {
    for (int k = 0; k < m_routeData.GetSize(); ++k) {
        CRouteData& d = m_routeData[k];
        _RP_RouteResult_t& rec = d.result;
        std::memset(&rec, 0, sizeof rec);
        rec.status = status;
        if (status == kRouteStatusMissingData)
            for (int i = 0; i < kRPDistrictSlots; ++i) rec.missingDistricts[i] = static_cast<uint32_t>(missing[i]);
        rec.calcMode = d.route ? d.route->GetCalcMode() : 0;
        rec.async = m_async;
        // Never past the caller's array, whatever the number of preferences.
        if (results && static_cast<uint32_t>(k) < capacity) results[k] = rec;
    }
}

void CRouteFactoryOffline::SetRerouteStart(_RP_CalcRequest_t& req, _NE_Pos_t& start) {
    const auto& v = m_vehicleInfo.offline;
    NLog(4,
         "\n============ fOriAngle=%f fAngle=%f fOriSpeed=%f fSpeed=%f fHisAngle=%f fHisAngleConfidence=%f "
         "stOriGPSPos.x=%f stOriGPSPos.y=%f \n",
         static_cast<double>(v.angle), static_cast<double>(v.matchedAngle), static_cast<double>(v.speed),
         static_cast<double>(v.matchedSpeed), static_cast<double>(v.startHeading), static_cast<double>(v.startWeight),
         v.pos.x, v.pos.y);
    _RP_ProjRecord_t proj;
    std::memset(&proj, 0, sizeof proj);
    proj.x = v.pos.x;
    proj.y = v.pos.y;
    proj.speed = v.speed;
    proj.heading = v.angle;
    proj.historicHeading = v.startHeading;
    proj.confidence = v.startWeight;
    proj.footX = static_cast<int32_t>(v.matchedPos.x * 100000.0);
    proj.footY = static_cast<int32_t>(v.matchedPos.y * 100000.0);
    // The link the vehicle is on, by its position in the guided route.
    CRoute* route = m_routeData.GetSize() > 0 ? m_routeData[0].route : nullptr;
    CRPMidRoute* mid = m_midRoutes.GetSize() > 0 ? m_midRoutes[0] : nullptr;
    const int legNo = v.shapeIdx.leg, stepNo = v.shapeIdx.step;
    const CRouteLeg* leg = route ? route->GetLeg(legNo) : nullptr;
    bool linkKnown = false;
    if (leg && mid && stepNo >= 0 && stepNo < leg->GetStepCount() && v.shapeIdx.link >= 0 &&
        v.shapeIdx.link < leg->GetStep(static_cast<uint32_t>(stepNo))->GetLinkCount()) {
        int linkInLeg = v.shapeIdx.link;
        for (int s = 0; s < stepNo; ++s) linkInLeg += leg->GetStep(static_cast<uint32_t>(s))->GetLinkCount();
        if (legNo < mid->sections.GetSize()) {
            CRPMidSection* sec = *mid->sections[static_cast<unsigned>(legNo)];
            if (sec && linkInLeg < sec->links.GetSize()) {
                const CRPMidLink* l = *sec->links[static_cast<unsigned>(linkInLeg)];
                if (l) std::memcpy(proj.linkId, l->linkId, sizeof proj.linkId);
                // The search starts on the base level only: a link of an
                // upper level (a long stretch of the route) leads only into
                // that level's sparse network, which never meets the search
                // from the destination.
                linkKnown = l && RPUnpackLinkId(l->linkId).level == 0;
            }
        }
    }
    proj.linkLength = static_cast<uint16_t>(v.linkLength);
    proj.distAlong = static_cast<uint16_t>(static_cast<int32_t>(v.shapeStartOffset + v.offsetOnShape));
    proj.segmentIndex = static_cast<uint32_t>(v.shapeIdx.shape);
    proj.direction = 0;
    const double offLink = NE_GetFastDistance(&v.pos, &v.matchedPos);
    // A car judged off its route has left the guided link, however near its
    // matched point still lies (that point lags behind a car that turned off
    // a moment ago): starting on that link would plan the missed turn again.
    if (linkKnown && v.onRoute && offLink <= kRerouteOnLinkMetres) {
        req.startKind = m_vehicleInfo.kind;
        std::memcpy(req.startData, &proj, sizeof proj);
    } else {
        // Starting on the guided route's link would send the car back to
        // where it left the route, and every later reroute from a route it
        // never joined back to that route's first link.
        NLog(4, "reroute from the position: %s, %f m from the matched point, on-route link %s\n",
             v.onRoute ? "on the route" : "off the route", offLink,
             linkKnown ? "known" : "unknown or above the base level");
        req.startKind = 0;
        req.startX = v.pos.x;
        req.startY = v.pos.y;
        req.speed = static_cast<int32_t>(v.speed);
        req.heading = static_cast<int32_t>(v.angle);
        req.histHeading = v.startHeading;
        req.confidence = v.startWeight;
    }
    start = v.pos;
    // The guided route stays whole until a new one is built over it: when
    // the calculation fails, guidance goes on along it.
    if (route) req.modeBits = route->GetCalcMode();
    if (mid) mid->Clear();
}

int CRouteFactoryOffline::CalcRoute(int requestId, const _NE_CalcRouteTime_t& time, _RP_RouteResult_t* results,
                                    uint32_t& count, int async) {
    (void)requestId;
    const uint32_t capacity = results ? count : 0;
    if (capacity) std::memset(results, 0, capacity * sizeof(_RP_RouteResult_t));
    m_async = async;
    _RP_CalcRequest_t req;
    std::memset(&req, 0, sizeof req);
    req.useTime = time.valid;
    req.hour = time.hour;
    req.minute = time.minute;

    _NE_Pos_t start{0, 0};
    if (async) {
        SetRerouteStart(req, start);
    } else {
        req.startKind = 0;
        req.startX = m_startNode.wayPos.pos.x;
        req.startY = m_startNode.wayPos.pos.y;
        start = m_startNode.wayPos.pos;
        req.modeBits = m_calcModes;
    }

    const int destCount = m_dests.GetSize();
    req.destCount = destCount < kRPMaxDestinations ? destCount : kRPMaxDestinations;
    _tamor_vi::CVArray<_NE_Pos_t> points;
    for (int i = 0; i < destCount && i < 5; ++i) {
        req.dests[i].kind = m_dests[i].wayPos.kind;
        req.dests[i].x = m_dests[i].wayPos.pos.x;
        req.dests[i].y = m_dests[i].wayPos.pos.y;
        points.Add(m_dests[i].wayPos.pos);
    }

    int missing[kRPDistrictSlots] = {};
    int anyMissing = 0;
    int enough = 0;
    // Damage found outside a search (a road name looked up) counts once it
    // is met again by one: a damaged unit is never cached, so it is.
    int damaged[kRPMissingFlagCount] = {};
    int reached[kRPMissingFlagCount] = {};
    if (m_db) m_db->TakeUnitDamage(damaged);
    if (m_db) m_db->TakeAbsentReached(reached);
    if (m_db) {
        enough = m_db->CheckDistrictData(start.x, start.y, points.GetData(), points.GetSize(), &anyMissing, missing);
    } else {
        missing[0] = 1;  // nothing opened: not even the mesh index
        anyMissing = 1;
    }
    int result = 1;
    if (!enough) {
        FailAll(kRouteStatusMissingData, missing, results, capacity);
    } else {
        m_gp.SetDests(m_dests);
        // The search fills the intermediate routes in its own mode order.
        uint32_t table[kRPMaxModes];
        const int modes = CRPRouteCalculate::ModeTable(req.modeBits, table);
        CRPMidRoute* ordered[kRPMaxModes] = {};
        bool complete = modes > 0;
        for (int i = 0; i < modes; ++i) complete = (ordered[i] = MidRouteOf(table[i])) != nullptr && complete;
        uint32_t stats[kRPStatCount] = {};
        result = complete ? m_calc.CalculateRoute(&req, ordered, nullptr, stats) : 4;
        // A unit that could not be read was left out of the search: what it
        // found (or did not find) is a route around damaged data, not the
        // route.
        if (m_db && m_db->TakeUnitDamage(damaged)) {
            for (int i = 0; i < kRPDistrictSlots && i < kRPMissingFlagCount; ++i) missing[i] = damaged[i];
            FailAll(kRouteStatusMissingData, missing, results, capacity);
            result = 1;  // answered, as when a district is missing: the results say why
        } else if (result == 1) {
            const uint32_t n = static_cast<uint32_t>(m_routeData.GetSize());
            if (capacity < n) return 3;
            count = n;
            m_resultMutex.Lock(-1);
            for (uint32_t k = 0; k < n; ++k) {
                CRouteData& d = m_routeData[static_cast<int>(k)];
                _RP_RouteResult_t& rec = d.result;
                std::memset(&rec, 0, sizeof rec);
                m_db->ResetStatistics();
                int r = 3;
                // Routes and intermediate routes are matched by preference,
                // not by position: the search orders its modes its own way.
                CRPMidRoute* mid = d.route ? MidRouteOf(d.route->GetCalcMode()) : nullptr;
                if (d.route && mid) {
                    d.route->RemoveAllLegs();
                    d.route->maxShapeCount = 0;
                    r = m_gp.ConvertRoute(mid, d.route);
                    // Nothing half built is left to guide along.
                    if (r != 1) d.route->RemoveAllLegs();
                }
                uint32_t dbStats[kRPStatisticsCount + 1];
                m_db->GetStatistics(dbStats);
                rec.status = r == 1 ? static_cast<uint32_t>(kRouteStatusOk) : static_cast<uint32_t>(kRouteStatusFailed);
                rec.calcMode = d.route ? d.route->GetCalcMode() : 0;
                rec.async = m_async;
                results[k] = rec;
                result = r;
            }
            m_resultMutex.Unlock();
        } else if (StatusOfCalcResult(result, anyMissing != 0) == kRouteStatusFailed && m_db &&
                   m_db->TakeAbsentReached(reached)) {
            // The search ran into a district without data (a file missing
            // or refused) and found no way: said as that district missing,
            // with its file, rather than a bare failure.
            for (int i = 0; i < kRPDistrictSlots && i < kRPMissingFlagCount; ++i) missing[i] = reached[i];
            FailAll(kRouteStatusMissingData, missing, results, capacity);
        } else {
            FailAll(StatusOfCalcResult(result, anyMissing != 0), missing, results, capacity);
        }
    }
    if (async && results && count && m_config && m_config->resultCallback)
        m_config->resultCallback(m_config->resultContext, results);
    return result;
}

}  // namespace navi
