#pragma once
// Road matching: when the vehicle no longer fits the route well, the yaw
// judgement asks whether another real road near the vehicle fits better.
// The matcher grows a FishLink tree of the database links leaving the
// junction just passed or just ahead, scores every tree link against each
// fix, condenses each root-to-leaf path into one branch record per fix, keeps
// the last ten records of every path and scores each path over them. It also
// scores the route itself over the recent match history and tells whether
// the matched route link looks like a parallel road. Offline route data only
// (net modes 1 and 3). Engine thread only.
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/map_match/FishLinkTree.h"
#include "vi/vos/VTempl.h"

namespace navi {

class CMMConfig;
class CRoute;
class CRoutePlanIF;
struct _Match_Result_t;

#pragma pack(push, 4)

// The score of one tree path over its branch history (36 bytes).
struct _MM_BranchWeight_t {
    int32_t branchIdx;
    int32_t backCount;  // records behind the furthest one before them
    float backRatio;    // backCount / historyCount
    int32_t historyCount;
    double average;  // mean weight
    double score;    // smaller is better
    int32_t bad;     // 1 when the path position jumped faster than 70 m/s
};

#pragma pack(pop)

static_assert(sizeof(_MM_BranchWeight_t) == 36, "branch weight is 36 bytes");

// The weight factors for a fix speed: matchWeightFactors is walked from its
// last entry towards the first while the entry's speed is above the fix
// speed, and the last entry walked gives them (all 0 when none is above).
// Tree links (treeLink) also replace a non-positive angle or line factor by 1
// at 2 m/s and below.
void MM_GetSpeedFactors(const CMMConfig& cfg, double speed, bool treeLink, double* angleFac, double* projFac,
                        double* lineFac);

// A·(cos(180° − angleDiff) + 1) + projDist·P / weightDatumDist + L·(cos(180° − lineAngleDiff) + 1).
double MM_LinkWeight(double angleFac, double projFac, double lineFac, double angleDiff, double projDist,
                     double lineAngleDiff, double weightDatumDist);

// Projects pos onto a shape of at least two points and fills foot, projDist,
// alongDist, segDist, segBearing, angleDiff (-1 for a negative fix angle) and
// linkIdx.shape. 0 for a shorter shape.
int MM_FitShape(const _NE_Pos_t& pos, double fixAngle, const _NE_Pos_t* shape, int count, _MM_MatchLink_Info_t* fit);

class CRoadMatch {
public:
    static constexpr int kMaxPaths = 16;  // paths kept in the branch history
    static constexpr int kHistorySlots = 10;

    // Matcher states.
    enum { kStateBuilding = 0, kStateReady = 1, kStateFailed = 2, kStateNoLocalLink = 3 };

    CRoadMatch() = default;
    CRoadMatch(const CRoadMatch&) = delete;
    CRoadMatch& operator=(const CRoadMatch&) = delete;

    void Init(const CMMConfig* config) { m_config = config; }
    // Clears the tree, the state and the history.
    void SetRoute(CRoute* route);
    void SetRoutePlan(CRoutePlanIF* routePlan) { m_routePlan = routePlan; }

    // Rebuilds the tree when the junction to watch changed. Returns the path
    // count of a new tree, 1 when the tree already grows from the right link,
    // 2 on a failure, 3 when there is no database link near the vehicle.
    // history: the match history, oldest first.
    int UpdateAdjacentRoads(const _tamor_vi::CVArray<_Match_Result_t>& history, const _Match_Result_t* m);
    // Scores the tree against the fix and updates branch history and scores.
    int UpdateRoadMatch(const _Location_Result_t* fix);
    // The route's score over the newest count results of the ten-slot history
    // (slots not yet filled count as zero results) and m.
    double GetOnRouteScore(const _tamor_vi::CVArray<_Match_Result_t>& history, int count,
                           const _Match_Result_t* m) const;
    // The scores of the tree's paths (at most kMaxPaths): their number, 0
    // unless the tree is ready, has history and has paths.
    int GetBranchScores(const _MM_BranchWeight_t** out) const;
    bool IsParallelRoad(const _Match_Result_t* m) const;
    // Remembers the branch's newest record and the tick.
    void SelectBranch(int branch);

    int GetState() const { return m_state; }
    int GetHistoryCount() const { return m_historyCount; }
    int GetPathCount() const { return m_pathCount; }
    // A route-plan interface is there and it plans on offline data.
    bool IsEnabled() const;
    double GetGoodEnoughScore() const;
    double GetRoadMatchTriggerWeight() const;
    double GetBestBranchScore() const;

    // The branch chosen last: the best link's database ids and its fit.
    struct SelectedBranch {
        int32_t valid;
        int32_t branch;
        int32_t linkId[6];
        uint32_t segDist;
        uint32_t alongDist;
        _NE_Pos_t foot;
        uint32_t tick;
    };
    const SelectedBranch& GetSelectedBranch() const { return m_selected; }

private:
    friend class CRoadMatchTestPeer;

    // Drops the tree, its history and scores; the state is the caller's.
    void ClearTree();
    void ScoreBranch(int path);

    const CMMConfig* m_config = nullptr;
    CRoute* m_route = nullptr;
    CRoutePlanIF* m_routePlan = nullptr;
    int m_state = kStateBuilding;
    int m_pathCount = 0;
    int m_historyCount = 0;  // 0 ... kHistorySlots
    CFishLinkTree m_tree;
    _MM_BranchItem_t m_history[kMaxPaths][kHistorySlots] = {};
    _MM_BranchWeight_t m_weights[kMaxPaths] = {};
    SelectedBranch m_selected = {};
};

}  // namespace navi
