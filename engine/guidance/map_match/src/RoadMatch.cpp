#include "engine/guidance/map_match/src/RoadMatch.h"

#include <cmath>
#include <cstring>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"

namespace navi {

namespace {

// Per-fix traces go below what the engine log prints (some carry positions);
// failures of the tree upkeep are printed.
constexpr int kRoadTrace = 4;
constexpr int kFailure = 5;

constexpr double kDegToRad = 0.01745329251994329;
// Fits of links that cannot be projected never win a path.
constexpr double kNoFit = 1e12;
// Scores at or above this never make a branch a candidate.
constexpr double kNoScore = 1e13;

bool SamePos(const _NE_Pos_t& a, const _NE_Pos_t& b) { return a.x == b.x && a.y == b.y; }

// Bearing of segment seg, skipping repeated points (forward first, then
// back); 0 when every point is the same.
double SegmentBearing(const _NE_Pos_t* shape, int count, int seg) {
    int a = seg;
    int b = seg + 1;
    while (b < count - 1 && SamePos(shape[a], shape[b])) ++b;
    while (a > 0 && SamePos(shape[a], shape[b])) --a;
    if (SamePos(shape[a], shape[b])) return 0.0;
    return NE_GetBearing(&shape[a], &shape[b]);
}

uint32_t AbsDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

void MM_GetSpeedFactors(const CMMConfig& cfg, double speed, bool treeLink, double* angleFac, double* projFac,
                        double* lineFac) {
    double a = 0, p = 0, l = 0;
    const int n = cfg.matchWeightFactors.GetSize();
    for (int i = n - 1; i >= 0 && cfg.matchWeightFactors[i].speed > speed; --i) {
        a = cfg.matchWeightFactors[i].gpsDiffAngleFac;
        p = cfg.matchWeightFactors[i].projectDisFac;
        l = cfg.matchWeightFactors[i].gpsLineDiffAngleFac;
    }
    // Nearly standing, the course says little: the tree links still weigh it.
    if (treeLink && speed <= 2.0) {
        if (!(a > 0)) a = 1;
        if (!(l > 0)) l = 1;
    }
    *angleFac = a;
    *projFac = p;
    *lineFac = l;
}

double MM_LinkWeight(double angleFac, double projFac, double lineFac, double angleDiff, double projDist,
                     double lineAngleDiff, double weightDatumDist) {
    return angleFac * (std::cos((180.0 - angleDiff) * kDegToRad) + 1.0) + projDist * projFac / weightDatumDist +
           lineFac * (std::cos((180.0 - lineAngleDiff) * kDegToRad) + 1.0);
}

int MM_FitShape(const _NE_Pos_t& pos, double fixAngle, const _NE_Pos_t* shape, int count, _MM_MatchLink_Info_t* fit) {
    if (!shape || count < 2 || !fit) return 0;
    int seg = 0;
    NE_ProjectPosToShape(&pos, shape, count, &fit->foot, &fit->projDist, &seg, &fit->alongDist, &fit->segDist);
    fit->linkIdx.shape = seg;
    fit->segBearing = SegmentBearing(shape, count, seg);
    if (fixAngle < 0) {
        fit->angleDiff = -1.0;
    } else {
        double a = fixAngle;
        NE_NormalizeAngle(&a);
        fit->angleDiff = NE_GetAngleDiff(fit->segBearing, a);
    }
    return 1;
}

void CRoadMatch::SetRoute(CRoute* route) {
    m_route = route;
    ClearTree();
    m_state = kStateBuilding;
}

void CRoadMatch::ClearTree() {
    m_tree.Clear();
    m_pathCount = 0;
    m_historyCount = 0;
    std::memset(m_history, 0, sizeof m_history);
    std::memset(m_weights, 0, sizeof m_weights);
}

bool CRoadMatch::IsEnabled() const { return m_routePlan && m_routePlan->IsOfflineMode() == 1; }

double CRoadMatch::GetGoodEnoughScore() const { return m_config ? m_config->goodEnoughScore : 1.0; }
double CRoadMatch::GetRoadMatchTriggerWeight() const { return m_config ? m_config->roadMatchTriggerWeight : 2.0; }
double CRoadMatch::GetBestBranchScore() const { return m_config ? m_config->bestBranchScore : 0.5; }

int CRoadMatch::UpdateAdjacentRoads(const _tamor_vi::CVArray<_Match_Result_t>& history, const _Match_Result_t* m) {
    NLog(kRoadTrace, "%s", "[Enter_In_UpdateAdjacentRoads]\n");
    if (!m || !m_config || !m_route || !m_routePlan) return kStateFailed;
    CRPDBControl* db = nullptr;
    if (m_routePlan->GetRPDBControl(&db) != 1 || !db) {
        NLog(kFailure, "%s", "[Not Offline Mode OR Data Error!]\n");
        ClearTree();
        m_state = kStateFailed;
        return kStateFailed;
    }
    const _NE_Pos_t vehicle = MM_VehiclePos(*m);
    if (m->projDist > 50 && !db->HasLinkAround(vehicle.x, vehicle.y, 50)) {
        NLog(kRoadTrace, "%s", "[Local_No_Link]\n");
        ClearTree();
        m_state = kStateNoLocalLink;
        return kStateNoLocalLink;
    }

    // The latest result that fitted the route well marks where the vehicle
    // really is; the current one may already be drifting off.
    const _Match_Result_t* ref = m;
    for (int i = history.GetSize() - 1; i >= 0; --i) {
        const _Match_Result_t& h = history[i];
        if (h.state != 0 && h.weight <= m->weight && h.weight < 1.0) {
            ref = &h;
            break;
        }
    }

    // The tree grows from the end of the link the vehicle last left or is
    // about to leave: with more than prevLinkSearchDist still to go on the
    // matched link, that is the previous link.
    _RP_LinkIdx_t cur{ref->shapeIdx.leg, ref->shapeIdx.step, ref->shapeIdx.link, 0};
    double remaining = ref->linkLength - (ref->shapeStartOffset + ref->offsetOnShape);
    CRPLink* link = nullptr;
    _RP_AbsLinkID_t absId{};
    for (;;) {
        if (remaining > m_config->prevLinkSearchDist) {
            if (m_route->GetPrevLinkIdx(cur) != 1) {
                NLog(kFailure, "%s", "[Can't find PrevLink]\n");
                ClearTree();
                m_state = kStateFailed;
                return kStateFailed;
            }
            remaining = 0;
        }
        if (m_route->GetLinkByIdx(cur, link) != 1 || !link) {
            NLog(kFailure, "%s", "Find no InLink!\n");
            return kStateFailed;
        }
        _RP_LegLinkIdx_t legLink{};
        if (m_route->GetLegLinkIdx(cur, legLink) != 1) {
            NLog(kFailure, "%s", "GetMidRouteLinkID Failed!\n");
            return kStateFailed;
        }
        NLog(kRoadTrace, "[%d,%d,%d]=>[%d,%d,%d]\n", cur.leg, cur.step, cur.link, 0, legLink.leg, legLink.link);
        const int r = m_routePlan->GetAbsLinkID(_RP_AbsLinkIdx_t{0, legLink.leg, legLink.link}, absId);
        if (r == 6 || (r == 1 && link->GetLength() < 30)) {
            // No database link behind it, or too short to tell roads apart.
            remaining = 255;
            continue;
        }
        if (r != 1) {
            NLog(kFailure, "%s", "[Not Offline Mode OR Data Error!]\n");
            ClearTree();
            m_state = kStateFailed;
            return kStateFailed;
        }
        break;
    }

    cur.isLast = m_route->IsLastLinkIdx(cur);
    if (m_tree.IsSameRoot(cur)) return 1;

    ClearTree();
    m_state = kStateBuilding;
    m_tree.SetRoot(cur);
    const uint32_t fromEnd = absId.direction == 1 ? 1 : 0;
    NLog(kRoadTrace, "OutFromNode:[%s]", fromEnd ? "End" : "Start");
    _RP_RelationVertexItem_t item{};
    if (db->GetLinkInfo(absId.id, fromEnd, &item) != 1) {
        NLog(kFailure, "%s", "\t BuildVertex Failed.\n");
        return kStateFailed;
    }
    NLog(kRoadTrace, "%s", "\t BuildVertex_OK ");
    if (db->BuildFishLinkTree(&item, m_config->fishTreeDepthDist, 1, &m_tree) != 1) {
        NLog(kFailure, "%s", "\t GetAdjacentRoads Failed.\n");
        m_tree.Clear();
        return kStateFailed;
    }
    NLog(kRoadTrace, "%s", "\t GetAdjacentRoads OK\n");
    m_tree.SetBuilt();
    m_state = kStateReady;
    m_pathCount = m_tree.GetPathCount();
    return m_pathCount;
}

int CRoadMatch::UpdateRoadMatch(const _Location_Result_t* fix) {
    if (!fix || !m_config || m_state != kStateReady) return 1;
    const _GPS_Item_t item = fix->item;
    const _NE_Pos_t pos{item.x, item.y};
    double a = 0, p = 0, l = 0;
    MM_GetSpeedFactors(*m_config, item.speed, true, &a, &p, &l);

    _tamor_vi::CVArray<FishLink*> links;
    m_tree.GetAllLinks(&links);
    _tamor_vi::CVArray<_MM_MatchLink_Info_t> fits;
    for (int i = 0; i < links.GetSize(); ++i) {
        _MM_MatchLink_Info_t fit{};
        const _tamor_vi::CVArray<_NE_Pos_t>& shape = links[i]->GetShape();
        if (MM_FitShape(pos, item.angle, shape.GetData(), shape.GetSize(), &fit)) {
            // Tree links keep no previous fix: no line term.
            fit.lineAngleDiff = 0;
            fit.weight = MM_LinkWeight(a, p, l, fit.angleDiff, fit.projDist, 0, m_config->weightDatumDist);
        } else {
            fit.weight = kNoFit;
        }
        fit.roadClass = links[i]->GetClass();
        fits.Add(fit);
    }

    // Paths beyond kMaxPaths have no history room: they take no part.
    _MM_BranchItem_t records[kMaxPaths];
    const int n = m_tree.SummarizePaths(fits, records, kMaxPaths);
    int slot = m_historyCount;
    if (slot >= kHistorySlots) {
        for (int path = 0; path < kMaxPaths; ++path)
            std::memmove(&m_history[path][0], &m_history[path][1], (kHistorySlots - 1) * sizeof(_MM_BranchItem_t));
        slot = kHistorySlots - 1;
    }
    for (int path = 0; path < n; ++path) m_history[path][slot] = records[path];
    if (m_historyCount < kHistorySlots) ++m_historyCount;
    for (int path = 0; path < n; ++path) ScoreBranch(path);
    return 1;
}

void CRoadMatch::ScoreBranch(int path) {
    const int n = m_historyCount;
    if (path < 0 || path >= kMaxPaths || n < 1) return;
    const _MM_BranchItem_t* rec = m_history[path];
    double sum = 0;
    int back = 0;
    bool invalid = false;
    uint32_t furthest = 0;
    for (int k = 0; k < n; ++k) {
        sum += rec[k].weight;
        if (!rec[k].valid) invalid = true;
        if (k > 0 && rec[k].pathDist < furthest) ++back;
        if (k == 0 || rec[k].pathDist > furthest) furthest = rec[k].pathDist;
    }
    // The first record is never behind another, so n - back >= 1.
    double score = sum * 10.0 / (n + 10) / (n - back);
    // A path none of whose links could be fitted must not look perfect.
    if (invalid) score = kNoScore;

    // A jump along the path faster than any car: the fit hops between
    // distant links of the path rather than following the vehicle.
    int bad = 0;
    const uint32_t newest = rec[n - 1].tick;
    for (int k = n - 2; k >= 0 && !bad; --k) {
        const uint32_t gap = newest - rec[k].tick;
        if (gap > 2999 && AbsDiff(rec[k + 1].pathDist, rec[k].pathDist) / (gap / 1000.0) > 70.0) bad = 1;
    }

    _MM_BranchWeight_t& w = m_weights[path];
    w.branchIdx = path;
    w.backCount = back;
    w.backRatio = static_cast<float>(back) / static_cast<float>(n);
    w.historyCount = n;
    w.average = sum / n;
    w.score = score;
    w.bad = bad;
    if (bad)
        NLog(kRoadTrace, "[BAD_branch{%d}]=>[%d,%f,%d==>%f]\n", path, back, sum / n, n, score);
    else
        NLog(kRoadTrace, "[branch{%d}]=>[%d,%f,%d==>%f]\n", path, back, sum / n, n, score);
}

double CRoadMatch::GetOnRouteScore(const _tamor_vi::CVArray<_Match_Result_t>& history, int count,
                                   const _Match_Result_t* m) const {
    if (!m) return 0;
    if (count < 0) count = 0;
    if (count > kHistorySlots) count = kHistorySlots;
    // The newest count of ten slots; slots the history has not filled yet
    // hold zero results.
    const int size = history.GetSize();
    const uint32_t mTick = m->tick;
    const uint32_t mDist = m->routeDist;
    double sum = m->weight;
    int back = 0;
    uint32_t furthest = 0;
    bool jumped = false;
    for (int k = 0; k < count; ++k) {
        const int i = size - count + k;
        const double weight = i >= 0 ? static_cast<double>(history[i].weight) : 0.0;
        const uint32_t dist = i >= 0 ? history[i].routeDist : 0;
        const uint32_t tick = i >= 0 ? history[i].tick : 0;
        sum += weight;
        if (k > 0 && dist < furthest) ++back;
        if (k == 0 || dist > furthest) furthest = dist;
        const uint32_t gap = mTick - tick;
        if (i >= 0 && gap > 2999 && mDist > dist && (mDist - dist) / (gap / 1000.0) > 70.0) jumped = true;
    }
    if (count > 0 && mDist < furthest) ++back;
    if (jumped) NLog(kRoadTrace, "%s", "The match result on Route is bad!\n");
    const double score = sum * 10.0 / (count + 11) / (count - back + 1);
    if (score > 1.7) NLog(kRoadTrace, "SW_onRoute=>[%f,%d,%d]\n", score, count, back);
    return score;
}

int CRoadMatch::GetBranchScores(const _MM_BranchWeight_t** out) const {
    if (m_state != kStateReady || m_historyCount < 1 || m_pathCount < 1) return 0;
    if (out) *out = m_weights;
    return m_pathCount < kMaxPaths ? m_pathCount : kMaxPaths;
}

bool CRoadMatch::IsParallelRoad(const _Match_Result_t* m) const {
    if (!m || !m_route) return false;
    CRPLink* link = nullptr;
    if (m_route->GetLinkByIdx(_RP_LinkIdx_t{m->shapeIdx.leg, m->shapeIdx.step, m->shapeIdx.link, 0}, link) != 1 ||
        !link)
        return false;
    const double speed = m->matchedSpeed;        // m/s
    const double limit = link->GetLimitSpeed();  // km/h
    // Far below the limit of a fast road: more likely its side road. Faster
    // than the limit of a side road: more likely the fast road beside it.
    if (link->IsHighway() || link->IsUrbanExpressway()) return speed < limit / 3.0;
    if (link->HasAttr0x400()) return speed > limit;
    return false;
}

void CRoadMatch::SelectBranch(int branch) {
    if (branch < 0 || branch >= kMaxPaths || branch >= m_pathCount || m_historyCount < 1) return;
    const _MM_BranchItem_t& rec = m_history[branch][m_historyCount - 1];
    m_selected = SelectedBranch{};
    m_selected.valid = 1;
    m_selected.branch = branch;
    if (const FishLink* link = m_tree.GetLink(rec.treeIdx)) link->CopyId(m_selected.linkId);
    m_selected.segDist = rec.segDist;
    m_selected.alongDist = rec.alongDist;
    m_selected.foot = rec.foot;
    m_selected.tick = NGetTickCount();
}

}  // namespace navi
