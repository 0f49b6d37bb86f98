// Offline trips planned with the engine's route factory and route-plan
// interface.
#include "devkit/region/TripPlanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VPathLength.h"

namespace tamor_devkit {

using namespace navi;

// An empty message counts as no failure. Open, Plan and PlanEngineRoute clear the record before
// their engine calls, or an older message would be reported as the cause.
std::string LastFailureText(const char* fallback) {
    const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
    return f.message[0] ? std::string(f.message) : std::string(fallback);
}

// The factory is handed the configuration's address in Open. Members are destroyed in reverse
// order of declaration, so the configuration outlives the factory.
OfflinePlanner::OfflinePlanner() : m_config(new CRPConfig()), m_factory(new CRouteFactoryOffline()) {}

OfflinePlanner::~OfflinePlanner() = default;

bool OfflineRouteConfig(const std::string& dir, CRPConfig* config, std::string* error) {
    std::vector<unsigned short> root = RPUtf8ToUtf16(dir);
    // The limit counts UTF-16 units, not the bytes of dir. This test and the next come before
    // config is touched, so a refused folder leaves it unchanged.
    if (root.size() > 255) {
        *error = _tamor_vi::VPathTooLongText(dir, 255);
        return false;
    }
    if (!tamor_datagen::RouteDataWhole(dir, error)) return false;
    // Zeroing first clears what a longer earlier name would leave behind the new one.
    std::memset(config->dataRoot, 0, sizeof config->dataRoot);
    std::memcpy(config->dataRoot, root.data(), root.size() * sizeof(unsigned short));
    // The application's data set names the files by number ("0/0.rp"),
    // the generator's own folders by district code ("mesh/mesh.rp").
    struct stat st;
    // Both conditions must hold. A folder with both files, or with neither, is read by district
    // code.
    const bool logicNames =
        stat((dir + "/mesh/mesh.rp").c_str(), &st) != 0 && stat((dir + "/0/0.rp").c_str(), &st) == 0;
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable(logicNames);
    // Copies as many bytes as fileNames holds, so the name table must be at least that large.
    std::memcpy(config->fileNames, names.data(), sizeof config->fileNames);
    config->netMode = 1;
    return true;
}

bool OfflinePlanner::Open(const std::string& dir, std::string* error) {
    if (!OfflineRouteConfig(dir, m_config.get(), error)) return false;
    _tamor_vi::VClearLastFailure();
    m_factory->Init(m_config.get());
    CRPDBControl* db = nullptr;
    // Init's outcome is judged by whether the database is open afterwards. db is used only once
    // GetDBControl has returned 1.
    if (m_factory->GetDBControl(&db) != 1 || !db->IsOpen()) {
        *error = LastFailureText(("no route data in " + dir).c_str());
        return false;
    }
    return true;
}

std::vector<std::string> OfflinePlanner::PointsOutside(const TripPoint& from, const std::vector<TripPoint>& vias,
                                                       const TripPoint& to) {
    std::vector<std::string> out;
    CRPDBControl* db = nullptr;
    // Without a database the list is empty, just as when the data cover each point, so the answer
    // means something only after Open has succeeded.
    if (m_factory->GetDBControl(&db) != 1 || !db) return out;
    auto outside = [db](const TripPoint& p) {
        uint16_t cell = 0;
        // Degrees become whole hundred-thousandths, cut toward zero: 116.391234 gives 11639123.
        const int32_t x = static_cast<int32_t>(p.lon * 100000.0), y = static_cast<int32_t>(p.lat * 100000.0);
        return db->GetDistrictAt(x, y, &cell) != 1 || cell == 0;
    };
    if (outside(from)) out.push_back("the start");
    for (std::size_t i = 0; i < vias.size(); ++i)
        if (outside(vias[i])) out.push_back("via point " + std::to_string(i + 1));
    if (outside(to)) out.push_back("the destination");
    return out;
}

// Destinations are appended in driving order with `to` last. dests is not cleared, so pass an
// empty array.
void TripNodes(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to, _NE_RouteNode_t* start,
               CRouteNodeArray* dests) {
    auto node = [](const TripPoint& p, bool labelled) {
        _NE_RouteNode_t n;
        std::memset(&n, 0, sizeof n);
        n.type = 1;
        n.wayPos.pos = _NE_Pos_t{p.lon, p.lat};
        if (labelled) {
            std::vector<unsigned short> label = RPUtf8ToUtf16(p.label);
            // A label is cut at 127 units; the rest of the description keeps the zeros from
            // memset.
            for (std::size_t k = 0; k < label.size() && k < 127; ++k) n.description[k] = label[k];
        }
        return n;
    };
    *start = node(from, false);  // the start carries no label
    for (const TripPoint& p : vias) {
        _NE_RouteNode_t n = node(p, true);
        dests->Add(n);
    }
    _NE_RouteNode_t last = node(to, true);
    dests->Add(last);
}

int OfflinePlanner::Plan(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to, uint32_t modes,
                         const _NE_CalcRouteTime_t& time, std::vector<PlannedRoute>* out) {
    out->clear();
    // Refused preferences return 3 with *out empty, before any planning.
    if (m_factory->SetCalcMode(modes) != 1) return 3;
    _NE_RouteNode_t start;
    CRouteNodeArray dests;
    TripNodes(from, vias, to, &start, &dests);
    m_factory->SetStartPos(start);
    m_factory->SetDests(dests);
    _RP_RouteResult_t results[CRouteFactory::kMaxCalcModes];
    uint32_t count = CRouteFactory::kMaxCalcModes;
    _tamor_vi::VClearLastFailure();
    int r = m_factory->CalcRoute(1, time, results, count, 0);
    // Copied at once, before the calls below can record another failure. It is one text for the
    // whole calculation, so each preference that failed for a reason other than missing data gets
    // the same one.
    const std::string lastFailure = LastFailureText("");
    for (uint32_t k = 0; k < CRouteFactory::kMaxCalcModes; ++k) {
        // The loop visits every slot instead of trusting count; a slot with calcMode 0 yields no
        // entry.
        if (!results[k].calcMode) continue;
        PlannedRoute p;
        p.mode = results[k].calcMode;
        p.status = results[k].status;
        std::memcpy(p.missing, results[k].missingDistricts, sizeof p.missing);
        CRPDBControl* db = nullptr;
        if (m_factory->GetDBControl(&db) == 1 && db)
            for (uint32_t d = 1; d < 34; ++d)
                if (p.missing[d]) p.missingWhy[d] = db->DistrictFailure(d);
        // What a reader found while planning: the file and why.
        if (p.status != kRouteStatusOk && p.status != kRouteStatusMissingData && !lastFailure.empty())
            p.failures.push_back(lastFailure);
        m_factory->GetRoute(p.mode, &p.route);
        // Added whatever the status, so a preference that failed still appears with its reason.
        out->push_back(p);
    }
    return r;
}

// The first flag that is set wins over the later ones and over status. OfflinePlanner::Plan sets
// none of them, so its routes get their words from the last line.
std::string StatusText(const PlannedRoute& r) {
    // The service's reply that could not be held comes back as a network
    // failure; say what it was.
    if (r.overLimit)
        return "the service's answer is larger than the reply limit of " +
               std::to_string(navi::CRPConfig::kDefaultMaxReplyBytes) + " bytes";
    if (r.outOfMemory) return "out of memory (1007) while holding the service's answer";
    if (r.timedOut) return "the service did not answer in time";
    if (r.cut) return "the service's answer was cut short";
    if (r.badAnswer) return "the service's answer is not an HTTP answer";
    return RouteStatusText(r.status, r.online ? RPPlanner::Online : RPPlanner::Offline);
}

// On each false return *route is null. The route comes from plan, which the caller owns together
// with config.
bool PlanEngineRoute(const std::string& dir, const TripPoint& from, const std::vector<TripPoint>& vias,
                     const TripPoint& to, const navi::_NE_CalcRouteTime_t& time, navi::CRPConfig* config,
                     navi::CRoutePlanIF* plan, navi::CRoute** route, std::string* why) {
    *route = nullptr;
    if (!OfflineRouteConfig(dir, config, why)) return false;
    _tamor_vi::VClearLastFailure();
    plan->Init(config);
    navi::CRPDBControl* db = nullptr;
    if (plan->GetRPDBControl(&db) != 1 || !db || !db->IsOpen()) {
        *why = LastFailureText(("no route data in " + dir).c_str());
        return false;
    }
    navi::_NE_RouteNode_t start;
    navi::CRouteNodeArray dests;
    TripNodes(from, vias, to, &start, &dests);
    plan->SetCalcMode(1);
    plan->SetStartPos(start);
    plan->SetDests(dests);
    navi::_RP_RouteResult_t results[navi::CRouteFactory::kMaxCalcModes];
    uint32_t count = navi::CRouteFactory::kMaxCalcModes;
    plan->CalcRoute(1, time, results, count, 0);
    // Success is read from the route itself, not from CalcRoute's return value. GetRoute may have
    // set a pointer to an invalid route, which is why *route is reset below.
    if (plan->GetRoute(1, route) != 1 || !*route || !(*route)->IsValid()) {
        PlannedRoute p;
        p.mode = 1;
        // Only preference 1 was planned, so its status is in the first slot.
        p.status = results[0].status;
        *why = "no route: " + StatusText(p);
        *route = nullptr;
        return false;
    }
    return true;
}

std::vector<tamor_datagen::GeoPt> RouteLine(const navi::CRoute& route) {
    std::vector<tamor_datagen::GeoPt> out;
    navi::_RP_ShapeIdx_t idx{0, 0, 0, 0, 0};
    if (!route.IsShapeIdxValid(idx)) return out;
    do {
        navi::_NE_Pos_t p{};
        // A point that cannot be read ends the walk, and the points gathered so far are returned.
        if (route.GetShapePointByIdx(idx, p) != 1) break;
        // A point equal to the one just before it is dropped: links A-B and B-C give A, B, C. A
        // route that comes back to an earlier place later on keeps that point.
        if (out.empty() || out.back().lon != p.x || out.back().lat != p.y) out.push_back({p.x, p.y});
    } while (route.GetNextShapeIdx(idx) == 1);
    return out;
}

std::vector<double> LineCorners(const std::vector<tamor_datagen::GeoPt>& line) {
    using tamor_datagen::DriveModel;
    // along[i] is the distance from the start to point i. An empty or two-point line has no inner
    // point and gives no corners.
    std::vector<double> corners, along{0};
    for (size_t i = 1; i < line.size(); ++i) along.push_back(along.back() + DriveModel::Distance(line[i - 1], line[i]));
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        // The bearing of a segment under a metre says little about the course, so a point with one
        // on either side is passed over.
        if (along[i] - along[i - 1] < 1 || along[i + 1] - along[i] < 1) continue;
        const double a = DriveModel::Bearing(line[i - 1], line[i]);
        const double b = DriveModel::Bearing(line[i], line[i + 1]);
        // Brings the change of course into -180 to 180, so crossing north is no false corner: from
        // 350 to 10 is -340, plus 540 is 200, less 180 is 20. From 10 to 100 gives 90, a corner.
        // Adding 540 keeps fmod's argument positive for bearings from 0 to 360.
        if (std::fabs(std::fmod(b - a + 540.0, 360.0) - 180.0) >= 45) corners.push_back(along[i]);
    }
    return corners;
}

}  // namespace tamor_devkit
