/*
 * Stores road links as a tree, lists its root-to-leaf paths and picks the best fitting link on
 * each. A builder adds links depth first: a new link hangs under the top of the parent stack,
 * which is pushed before a link's children are added and popped after them, and a path is recorded
 * at each leaf. Links are known by the order they were added, and the same index selects a link's
 * entry in the fits passed for summarizing. The tree owns its links until it is cleared.
 */
#include "engine/guidance/map_match/FishLinkTree.h"

#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

namespace {

uint32_t TruncU32(double v) {
    // Written as a negated test so that NaN also gives 0; together with the upper limit it keeps
    // the cast within range, since converting an out-of-range double is undefined.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

}  // namespace

void FishLink::Init(int32_t id0, int32_t id1, int32_t id2, int32_t id3, int32_t id4, int32_t id5,
                    const CRPDeque<_NE_Pos_Ex_t>& shape) {
    m_id[0] = id0;
    m_id[1] = id1;
    m_id[2] = id2;
    m_id[3] = id3;
    m_id[4] = id4;
    m_id[5] = id5;
    for (int i = 0; i < shape.GetSize(); ++i) {
        const _NE_Pos_Ex_t* p = shape[static_cast<unsigned>(i)];
        // 11630100 becomes 116.301 degrees. Points are appended, so a second Init would replace
        // the ids but lengthen the shape.
        m_shape.Add(_NE_Pos_t{p->x / 100000.0, p->y / 100000.0});
    }
}

void FishLink::SetClassAndLength(int32_t roadClass, double length) {
    m_roadClass = roadClass;
    m_length = length;
}

void FishLink::CopyId(int32_t out[6]) const {
    for (int i = 0; i < 6; ++i) out[i] = m_id[i];
}

void CFishLinkTree::Clear() {
    // The root index is left as it is; with the mark at 0, IsSameRoot is false whatever it holds.
    m_built = 0;
    m_paths.RemoveAll();
    m_parentOf.RemoveAll();
    m_parents.RemoveAll();
    // Pointers handed out by GetLink or GetAllLinks are dead after this.
    for (int i = 0; i < m_links.GetSize(); ++i) NDelete(m_links[i]);
    m_links.RemoveAll();
}

int CFishLinkTree::AddLink(FishLink* link, int* outIndex) {
    int index = m_links.GetSize();
    // On failure the caller still owns the link, and outIndex is not written.
    if (m_links.Add(link) < 0) return 0;
    // Puts the root-level marker -1 at the bottom of the stack for a first link, and again when
    // more was popped than pushed.
    if (m_parents.GetSize() == 0) m_parents.Add(-1);
    int parent = m_parents[0];
    m_parentOf[index] = parent;
    NLog(5, "[%d-->%d]\n", parent, index);
    if (outIndex) *outIndex = index;
    return 1;
}

void CFishLinkTree::PushParent(int index) {
    m_parents.InsertAt(0, index);
    NLog(5, "++Push Parent;[%d]\n", index);
}

void CFishLinkTree::PopParent() {
    if (m_parents.GetSize() == 0) return;
    NLog(5, "--Pop Parent;[%d]\n", m_parents[0]);
    m_parents.RemoveAt(0);
}

int CFishLinkTree::AddPath(int leaf) {
    // Climbs from the leaf and puts each parent in front. With 3 under 2 and 2 under 0, the path
    // grows from {3} to {2, 3} to {0, 2, 3} and stops at the parent -1.
    _tamor_vi::CVArray<int> path;
    path.Add(leaf);
    int parent = -1;
    // Parents are added before their children, so a parent's index is always
    // smaller; anything else would be a broken map and must not loop.
    while (m_parentOf.Lookup(path[0], parent) && parent >= 0 && parent < path[0]) path.InsertAt(0, parent);
    m_paths.Add(path);
    return 1;
}

const _tamor_vi::CVArray<int>* CFishLinkTree::GetPath(int i) const {
    return i >= 0 && i < m_paths.GetSize() ? &m_paths[i] : nullptr;
}

FishLink* CFishLinkTree::GetLink(int index) const {
    return index >= 0 && index < m_links.GetSize() ? m_links[index] : nullptr;
}

int CFishLinkTree::GetAllLinks(_tamor_vi::CVArray<FishLink*>* out) const {
    // A null out just asks for the number of links.
    if (!out) return m_links.GetSize();
    out->Copy(m_links);
    return out->GetSize();
}

bool CFishLinkTree::IsSameRoot(const _RP_LinkIdx_t& linkIdx) const {
    return m_built && m_root.leg == linkIdx.leg && m_root.step == linkIdx.step && m_root.link == linkIdx.link &&
           m_root.isLast == linkIdx.isLast;
}

int CFishLinkTree::SummarizePaths(const _tamor_vi::CVArray<_MM_MatchLink_Info_t>& fits, _MM_BranchItem_t* out,
                                  int capacity) const {
    if (!out || capacity < 1) return 0;
    int n = m_paths.GetSize() < capacity ? m_paths.GetSize() : capacity;
    // Read once, so all records of one call carry the same time.
    uint32_t tick = NGetTickCount();
    for (int p = 0; p < n; ++p) {
        const _tamor_vi::CVArray<int>& path = m_paths[p];
        // Starts zeroed, so a path without a usable fit is still written, with valid 0, and out[p]
        // keeps matching path p.
        _MM_BranchItem_t rec{};
        int best = -1;
        double bestWeight = 1e10;
        double before = 0;
        double bestBefore = 0;
        for (int pos = 0; pos < path.GetSize(); ++pos) {
            int idx = path[pos];
            // The strict comparison keeps the first of equal weights; the index test skips links
            // that have no entry in fits.
            if (idx >= 0 && idx < fits.GetSize() && fits[idx].weight < bestWeight) {
                best = pos;
                bestWeight = fits[idx].weight;
                bestBefore = before;
            }
            // Added after the comparison, so bestBefore covers only the links ahead of the best
            // one.
            if (const FishLink* link = GetLink(idx)) before += link->GetLength();
        }
        if (best >= 0) {
            const _MM_MatchLink_Info_t& fit = fits[path[best]];
            rec.valid = 1;
            rec.pathIdx = p;
            rec.posInPath = best;
            rec.treeIdx = path[best];
            rec.segDist = TruncU32(fit.segDist);
            rec.alongDist = TruncU32(fit.alongDist);
            // Summed before truncating: links of 10 and 30 m followed by 6.7 m along the best link
            // give 46.
            rec.pathDist = TruncU32(bestBefore + fit.alongDist);
            rec.projDist = static_cast<float>(fit.projDist);
            rec.angleDiff = static_cast<float>(fit.angleDiff);
            rec.lineAngleDiff = static_cast<float>(fit.lineAngleDiff);
            rec.weight = fit.weight;
            rec.tick = tick;
            rec.foot = fit.foot;
        }
        out[p] = rec;
    }
    return n;
}

}  // namespace navi
