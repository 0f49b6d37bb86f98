#pragma once
// Test access to the road matcher: a tree drawn by hand instead of one the
// route database grows, and the branch history and scores. Tests only.
#include <vector>

#include "engine/guidance/map_match/src/RoadMatch.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

class CRoadMatchTestPeer {
public:
    // A root-level link through points in 1e-5 degree; each is a path.
    static void AddPathLink(CRoadMatch& m, std::vector<_NE_Pos_Ex_t> pts, int32_t id = 0) {
        CRPDeque<_NE_Pos_Ex_t> shape;
        shape.Init(8, 8, __FILE__, __LINE__);
        for (const _NE_Pos_Ex_t& p : pts) shape.PushBack(p);
        FishLink* link = NNew(FishLink, 1);
        link->Init(id, id, id, id, id, id, shape);
        double length = 0;
        for (int i = 1; i < link->GetShape().GetSize(); ++i)
            length += NE_GetGeoDistance(&link->GetShape()[i - 1], &link->GetShape()[i]);
        link->SetClassAndLength(2, length);
        int idx = -1;
        m.m_tree.AddLink(link, &idx);
        m.m_tree.AddPath(idx);
    }
    // The hand-drawn tree is ready, with no history yet.
    static void MakeReady(CRoadMatch& m) {
        m.m_tree.SetBuilt();
        m.m_state = CRoadMatch::kStateReady;
        m.m_pathCount = m.m_tree.GetPathCount();
        m.m_historyCount = 0;
    }
    static const CFishLinkTree& Tree(const CRoadMatch& m) { return m.m_tree; }
    static const _MM_BranchItem_t& Slot(const CRoadMatch& m, int path, int slot) { return m.m_history[path][slot]; }
    static void SetFoot(CRoadMatch& m, int path, int slot, const _NE_Pos_t& foot) {
        m.m_history[path][slot].foot = foot;
    }
    // Branch scores as if the tree had scored them over historyCount fixes.
    static void SetScores(CRoadMatch& m, int state, int historyCount, const std::vector<_MM_BranchWeight_t>& scores) {
        m.m_state = state;
        m.m_historyCount = historyCount;
        m.m_pathCount = static_cast<int>(scores.size());
        for (std::size_t i = 0; i < scores.size() && i < CRoadMatch::kMaxPaths; ++i) m.m_weights[i] = scores[i];
    }
};

}  // namespace navi
