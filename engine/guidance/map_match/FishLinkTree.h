#pragma once
// The real road links leaving a junction near the vehicle, as a tree grown
// from one route link, with every root-to-leaf path listed. The route
// database control builds it; road matching scores its links and paths.
// Engine thread only.
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/navi_control/RouteIndexRecords.h"
#include "engine/guidance/util/RPDeque.h"
#include "vi/vos/VTempl.h"

namespace navi {

// One road link of the tree.
class FishLink {
public:
    // Stores the database ids and appends the points (1e-5 degree units) to
    // the shape in degrees.
    void Init(int32_t id0, int32_t id1, int32_t id2, int32_t id3, int32_t id4, int32_t id5,
              const CRPDeque<_NE_Pos_Ex_t>& shape);
    void SetClassAndLength(int32_t roadClass, double length);
    int32_t GetClass() const { return m_roadClass; }
    double GetLength() const { return m_length; }
    const _tamor_vi::CVArray<_NE_Pos_t>& GetShape() const { return m_shape; }
    void CopyId(int32_t out[6]) const;

private:
    int32_t m_id[6] = {};
    _tamor_vi::CVArray<_NE_Pos_t> m_shape;
    double m_length = 0;  // metres
    int32_t m_roadClass = 0;
};

class CFishLinkTree {
public:
    CFishLinkTree() = default;
    ~CFishLinkTree() { Clear(); }
    CFishLinkTree(const CFishLinkTree&) = delete;
    CFishLinkTree& operator=(const CFishLinkTree&) = delete;

    // Frees every link and forgets paths, parents and the built mark.
    void Clear();
    // Takes ownership of a link allocated with NNew(FishLink, 1); its index
    // is the number of links before it, its parent the top of the parent
    // stack. 1, or 0 (link not taken) when it cannot be stored.
    int AddLink(FishLink* link, int* outIndex);
    void PushParent(int index);
    void PopParent();
    // Lists the path from the top of the tree down to leaf.
    int AddPath(int leaf);

    int GetPathCount() const { return m_paths.GetSize(); }
    // Tree indexes of path i from the top to its leaf; null outside the paths.
    const _tamor_vi::CVArray<int>* GetPath(int i) const;
    FishLink* GetLink(int index) const;
    int GetAllLinks(_tamor_vi::CVArray<FishLink*>* out) const;
    int IsBuilt() const { return m_built; }
    void SetBuilt() { m_built = 1; }
    void SetRoot(const _RP_LinkIdx_t& linkIdx) { m_root = linkIdx; }
    bool IsSameRoot(const _RP_LinkIdx_t& linkIdx) const;

    // One branch record per path, at most capacity of them, from the link
    // fits indexed by tree index: the path's link with the smallest weight
    // below 1e10 (the first of equal ones). Returns the records written.
    int SummarizePaths(const _tamor_vi::CVArray<_MM_MatchLink_Info_t>& fits, _MM_BranchItem_t* out,
                       int capacity) const;

private:
    int32_t m_built = 0;
    _RP_LinkIdx_t m_root{};
    _tamor_vi::CVArray<FishLink*> m_links;
    _tamor_vi::CVMap<int, int, int, int> m_parentOf;  // child -> parent, -1 below the root level
    _tamor_vi::CVArray<int> m_parents;                // open parents, top at 0
    _tamor_vi::CVArray<_tamor_vi::CVArray<int>> m_paths;
};

}  // namespace navi
