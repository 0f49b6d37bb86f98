/*
 * Decides whether a matched fix has left the route and writes the verdict into its state: 3 stays
 * on the route, 1 raises a yaw, 2 forces one after too many far fixes. FetchYawResult_With_Fish
 * compares the route's score with those of the road matcher's branches, lower being better, and
 * falls back to JudgeSimple without a road matcher or while its history is short. Both share the
 * far-fix counter and the weight rule. IsFrequentYaw is a separate check that remembers the last
 * yaw it let through.
 */
#include "engine/guidance/map_match/src/YawJudge.h"

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/map_match/src/RoadMatch.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"

namespace navi {

namespace {

constexpr int kYawTrace = 4;  // yaw traces: below what the engine log prints

// Road level whose thresholds stand in for a level without any.
constexpr int kFallbackRoadLevel = 6;
// Branch scores at or above this are no candidates.
constexpr double kYawNoScore = 1e13;

}  // namespace

void CYawJudge::SetState(_Match_Result_t* r, int state, MMReason reason) {
    r->state = state;
    m_reason = reason;
}

// Holds when this match and the latest pastMatchPointCnt matches in the history are all heavy
// enough for the road level. Without thresholds for the level or the fallback it never holds.
bool CYawJudge::IsWeightRuleHold(const _Match_Result_t& r, const _tamor_vi::CVArray<_Match_Result_t>& history) const {
    if (!m_config) return false;
    const YawThresholdList* list = m_config->GetYawThresholds(r.roadClass);
    if (!list || list->GetSize() == 0) list = m_config->GetYawThresholds(kFallbackRoadLevel);
    if (!list || list->GetSize() == 0) return false;
    // The entry with the smallest gpsBias that covers the link's bias; the
    // last when none does.
    int pick = -1;
    // With biases 0, 10 and 20, a link bias of 12 picks 20, and a link bias of 25 picks the last
    // entry.
    for (int i = 0; i < list->GetSize(); ++i) {
        const int bias = (*list)[i].gpsBias;
        if (bias >= r.linkBias && (pick < 0 || bias < (*list)[pick].gpsBias)) pick = i;
    }
    if (pick < 0) pick = list->GetSize() - 1;
    const _tamor_vi::CVArray<double>& t = (*list)[pick].thresholdsList;
    // A list shorter than pastMatchPointCnt: its missing thresholds are met.
    auto met = [&t](int i, double weight) { return i >= t.GetSize() || weight >= t[i]; };

    const int k = m_config->pastMatchPointCnt;
    const int n = history.GetSize();
    // The history must be longer than k, not just as long. With k = 2 it needs three entries: r
    // and the newest are held against t[0], the one before against t[1].
    if (!met(0, r.weight) || !(n > k)) return false;
    for (int i = 0; i < k; ++i)
        if (!met(i, history[n - 1 - i].weight)) return false;
    return true;
}

void CYawJudge::JudgeSimple(_Match_Result_t* r, const _tamor_vi::CVArray<_Match_Result_t>& history) {
    if (!m_config) return;
    if (r->projDist > m_config->maxYawDistance) {
        // With maxYawGpsCnt at 3, the fourth far fix forces the yaw. Until then a far fix still
        // goes through the weight rule below.
        if (++m_farCount > m_config->maxYawGpsCnt) {
            SetState(r, 2, MMReason::kFarFix);
            r->yawTick = NGetTickCount();
            m_farCount = 0;
            return;
        }
    } else {
        m_farCount = 0;
    }
    if (IsWeightRuleHold(*r, history)) {
        SetState(r, 1, MMReason::kWeightRule);
        r->yawTick = NGetTickCount();
    } else {
        SetState(r, 3, MMReason::kOnRoute);
    }
}

void CYawJudge::FetchYawResult_With_Fish(_Match_Result_t* r, const _tamor_vi::CVArray<_Match_Result_t>& history,
                                         CRoadMatch* roadMatch) {
    if (!r || !m_config) return;
    m_noBranch = false;
    if (!roadMatch) {
        JudgeSimple(r, history);
        return;
    }
    NLog(kYawTrace, "%s", "[Enter_In_FetchYawResult_With_Fish]\n");
    // A road matcher without history gives -1 here, and the whole match history is used instead.
    int count = roadMatch->GetHistoryCount() - 1;
    if (count < 0) count = history.GetSize();
    const double onRoute = roadMatch->GetOnRouteScore(history, count, r);
    NLog(kYawTrace, "[SW_onRoute:%f]\n", onRoute);
    // Leaves before any branch is looked at, and without stamping yawTick.
    if (onRoute < roadMatch->GetGoodEnoughScore()) {
        NLog(kYawTrace, "[SW_onRoute_good_enough:%f][VS:%f]\n", onRoute, roadMatch->GetGoodEnoughScore());
        SetState(r, 3, MMReason::kGoodEnough);
        return;
    }

    const bool parallel = roadMatch->IsParallelRoad(r);
    const _MM_BranchWeight_t* scores = nullptr;
    const int branches = roadMatch->GetBranchScores(&scores);
    if (branches > 0 && scores) {
        // Too few fixes on the tree yet to trust its scores.
        if (roadMatch->GetHistoryCount() < 3) {
            JudgeSimple(r, history);
            return;
        }
        bool better = false;
        bool best = false;
        int candidate = -1;
        double candidateScore = kYawNoScore;
        // One pass settles three things. With onRoute 12 and a best score of 5, branch scores 9
        // and 4 set better at the first and best at the second, which becomes the candidate. Equal
        // scores keep the earlier branch.
        for (int i = 0; i < branches; ++i) {
            if (scores[i].bad) continue;
            if (scores[i].score < onRoute) better = true;
            if (scores[i].score < roadMatch->GetBestBranchScore()) best = true;
            if (scores[i].score < candidateScore) {
                candidate = i;
                candidateScore = scores[i].score;
            }
        }
        if (best) {
            // A score under the road matcher's best one raises the yaw without asking the weight
            // rule. The branch must be selected before its foot can be read below.
            roadMatch->SelectBranch(candidate);
            NLog(kYawTrace, "[HasBestBranch_Rise_Yaw:{Branch:%d}=>{SW:%f}]\n", candidate, candidateScore);
            SetState(r, 1, MMReason::kBestBranch);
            const _NE_Pos_t foot = roadMatch->GetSelectedBranch().foot;
            const _NE_Pos_t matched = MM_MatchedPos(*r);
            if (static_cast<int>(foot.x - matched.x) == 0 && static_cast<int>(foot.y - matched.y) == 0 &&
                r->projDist < 30) {
                NLog(kYawTrace, "%s", "[Match_Same_Pos]\n");
                SetState(r, 3, MMReason::kSameBranchPos);
            }
        } else if (!IsWeightRuleHold(*r, history)) {
            NLog(kYawTrace, "[Has_not_need_Yaw:{SW:%f}]\n", onRoute);
            SetState(r, 3, MMReason::kNoNeed);
        } else if (!parallel && !better) {
            NLog(kYawTrace, "%s", "[Has_No_Better_Branch]\n");
            m_noBranch = true;
            SetState(r, 3, MMReason::kNoBetterBranch);
        } else if (better) {
            roadMatch->SelectBranch(candidate);
            NLog(kYawTrace, "[HasBetterBranch_Rise_Yaw:{Branch:%d}=>{SW:%f}]\n", candidate, onRoute);
            SetState(r, 1, MMReason::kBetterBranch);
        } else {
            // Reached only on a parallel road with no better branch, so the weight rule alone
            // raises the yaw and no branch is selected.
            NLog(kYawTrace, "[IsParallelRoad_Has_No_BetterBranch_Rise_Yaw:{SW:%f}]\n", onRoute);
            SetState(r, 1, MMReason::kParallelRoad);
        }
    } else if (parallel) {
        if (!IsWeightRuleHold(*r, history)) {
            NLog(kYawTrace, "[Has_not_need_Yaw_onParallelRoad:{SW:%f}]\n", onRoute);
            SetState(r, 3, MMReason::kParallelNoNeed);
        } else {
            NLog(kYawTrace, "[Need_Yaw_onParallelRoad:{SW:%f}]\n", onRoute);
            SetState(r, 1, MMReason::kParallelRoad);
        }
    } else if (roadMatch->GetState() == CRoadMatch::kStateNoLocalLink || r->projDist <= m_config->maxYawDistance) {
        // Only a near fix clears the count; a far one that merely lacks a local link leaves it
        // standing.
        if (r->projDist <= m_config->maxYawDistance) m_farCount = 0;
        NLog(kYawTrace, "%s", "[Has_No_Branch]\n");
        m_noBranch = true;
        SetState(r, 3, MMReason::kNoBranch);
    } else if (++m_farCount > m_config->maxYawGpsCnt) {
        NLog(kYawTrace, "%s", "[Has_No_Branch_Force_Yaw]\n");
        m_farCount = 0;
        SetState(r, 2, MMReason::kNoBranchForced);
    } else {
        NLog(kYawTrace, "%s", "[Has_No_Branch_Not_Force_Yaw]\n");
        SetState(r, 3, MMReason::kNoBranchNotForced);
    }
    r->yawTick = NGetTickCount();
}

// Not a plain query: an answer of false records this yaw as the last one, so ask once per yaw. An
// answer of true keeps the older record, and later yaws are still measured from it.
bool CYawJudge::IsFrequentYaw(const _Match_Result_t& r) {
    if (!m_config) return false;
    const _NE_Pos_t pos = MM_VehiclePos(r);
    if (m_hasYawed) {
        const int d = static_cast<int>(NE_GetFastDistance(&m_lastYawPos, &pos));
        // The last tick is taken after the result was stamped, so the difference can be negative;
        // that counts as no time passed.
        int32_t since = static_cast<int32_t>(r.yawTick - m_lastYawTick);
        if (since < 0) since = 0;
        // With a minimum distance of 100, a yaw 60 away is frequent only within the interval,
        // while one 40 away is frequent at any time.
        if (d < m_config->freqYawMinDistance &&
            (since <= m_config->freqYawMinInterval || d < m_config->freqYawMinDistance / 2))
            return true;
    }
    m_hasYawed = true;
    m_lastYawTick = NGetTickCount();
    m_lastYawPos = pos;
    return false;
}

}  // namespace navi
