#pragma once
// Off-route (yaw) judgement of one match result: the simple rule (far from
// the route for too long, or route weights that stay high), the judgement
// with road matching (does another road near the vehicle fit better), and
// the test that lets a yaw through only when it does not repeat the last one
// too soon and too near. Its counters persist across fixes. Engine thread
// only.
#include <cstdint>

#include "engine/guidance/map_match/src/MatchReason.h"
#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "vi/vos/VTempl.h"

namespace navi {

class CMMConfig;
class CRoadMatch;
struct _Match_Result_t;

class CYawJudge {
public:
    CYawJudge() = default;
    CYawJudge(const CYawJudge&) = delete;
    CYawJudge& operator=(const CYawJudge&) = delete;

    void Init(const CMMConfig* config) { m_config = config; }

    // Sets r's state (1 yaw, 2 forced yaw, 3 on route) and yawTick from the
    // match history (oldest first) and, when given, the road matcher.
    void FetchYawResult_With_Fish(_Match_Result_t* r, const _tamor_vi::CVArray<_Match_Result_t>& history,
                                  CRoadMatch* roadMatch);
    // The rule without road matching.
    void JudgeSimple(_Match_Result_t* r, const _tamor_vi::CVArray<_Match_Result_t>& history);
    // r and the newest pastMatchPointCnt results of the history all weigh at
    // least the yaw thresholds of r's road level and link bias.
    bool IsWeightRuleHold(const _Match_Result_t& r, const _tamor_vi::CVArray<_Match_Result_t>& history) const;
    // For a yaw (state 1 or 2): true when it repeats the last accepted yaw too
    // soon and too near and is to be ignored; otherwise it is accepted and
    // becomes the last one.
    bool IsFrequentYaw(const _Match_Result_t& r);

    // A yaw was refused in the last judgement for want of another road.
    bool HasNoBranch() const { return m_noBranch; }
    int GetFarCount() const { return m_farCount; }
    MMReason GetReason() const { return m_reason; }

private:
    void SetState(_Match_Result_t* r, int state, MMReason reason);

    const CMMConfig* m_config = nullptr;
    int m_farCount = 0;  // consecutive fixes farther than maxYawDistance
    bool m_hasYawed = false;
    uint32_t m_lastYawTick = 0;
    _NE_Pos_t m_lastYawPos{};
    bool m_noBranch = false;
    MMReason m_reason = MMReason::kNone;
};

}  // namespace navi
