/*
 * Turns a map view into a list of imagery tile ids and, in a separate step, turns ids into a set
 * of loaded entities. QueryIDs takes the quad's bounding rectangle, has GetTileIDs cut it into
 * grid tiles, drops those outside the quad and sorts the rest nearest first. It remembers the last
 * level, bound and ids, so an unchanged view skips that work but still requests tiles that are not
 * loaded. GetEntitySet fills one member set that each valid call rebuilds, so an earlier result
 * doesn't outlive the next call.
 */
#include "framework/mapdata/dom/QVImageryFront.h"

#include <algorithm>
#include <cstdlib>

#include "framework/mapdata/QVGeoIntersect.h"
#include "framework/mapdata/QVMTQSorter.h"

namespace _tamor_framework {

using _tamor_vi::_VPoint;
using _tamor_vi::CVPoint;
using _tamor_vi::CVRect;
using _tamor_vi::tagQuadrangle;

namespace {

// Levels 3 to 19 map to rows 16 down to 0; -1 marks a level without a row.
int RowOfLevel(int level) { return level >= 3 && level <= 19 ? 19 - level : -1; }

// Widening to 64 bits before subtracting keeps a very wide rectangle from overflowing int. Top is
// the larger y here, so the half height is added to bottom.
void RectCentre(const CVRect& r, _VPoint* p) {
    p->x = static_cast<int>(r.left + ((static_cast<int64_t>(r.right) - r.left) >> 1));
    p->y = static_cast<int>(r.bottom + ((static_cast<int64_t>(r.top) - r.bottom) >> 1));
}

int CompareByDistance(const void* a, const void* b, void* context) {
    return CQVImageryFront::CompareTileDistance(static_cast<const CQVDBID*>(a), static_cast<const CQVDBID*>(b),
                                                static_cast<const _VPoint*>(context));
}

}  // namespace

CQVImageryFront::CQVImageryFront(unsigned int kind, IQVImageryDataset& dataset)
    : m_catalogue(nullptr), m_kind(kind), m_data(dataset), m_lastLevel(0), m_lookups(0) {
    m_lastIds.SetSize(0, 16);
}

CQVImageryFront::~CQVImageryFront() { ReleaseSet(); }

void CQVImageryFront::ReleaseSet() {
    // The set holds raw pointers to entities that m_held keeps alive, so it is emptied before
    // those references are dropped.
    m_entitySet.Release();
    m_held.clear();
}

// Forgets the catalogue as well as the cached view, so QueryIDs finds nothing until a catalogue is
// set again. The m_lookups count carries on.
void CQVImageryFront::ResetFront() {
    m_catalogue = nullptr;
    m_lastLevel = 0;
    m_lastBound = CVRect();
    m_lastIds.SetSize(0, 16);
    ReleaseSet();
}

// A positive coarser picks larger tiles: level 17 with coarser 2 gives row 4, rowLevel 15 and a
// side of 2048, while requestLevel stays 17. The early returns leave out untouched; past them its
// old content is discarded.
int CQVImageryFront::GetTileIDs(unsigned int kind, int level, const CVRect* rect, CQVDBIDArray& out, int coarser) {
    if (!rect || rect->IsRectEmpty()) return 0;
    const int first = RowOfLevel(level);
    if (first < 0 || coarser < 0) return 0;
    const int row = first + coarser;
    if (row >= kQVDDTileRows) return 0;
    const int rowLevel = 19 - row;
    const int64_t side = int64_t{1} << (26 - rowLevel);
    const int64_t w = kQVDDWorldHalf;
    if (rect->left > w || rect->right < -w || rect->bottom > w || rect->top < -w) return 0;
    out.SetSize(0, kQVDDMaxIds);
    // Clipping to the world keeps left + w from going negative, so the remainder below is the
    // distance back to the tile edge. With left + w = 300 and side 128 it is 44, and x0 lies 44
    // units before left.
    const int64_t left = std::max<int64_t>(rect->left, -w), right = std::min<int64_t>(rect->right, w);
    const int64_t bottom = std::max<int64_t>(rect->bottom, -w), top = std::min<int64_t>(rect->top, w);
    const int64_t x0 = left - (left + w) % side, y0 = bottom - (bottom + w) % side;
    for (int64_t y = y0; y < top; y += side) {
        for (int64_t x = x0; x < right; x += side) {
            CQVDBID id;
            id.kind = kind;
            id.levelClass = static_cast<int8_t>(row);
            id.classLowLevel = static_cast<int8_t>(rowLevel);
            id.dataLevel = static_cast<int8_t>(rowLevel);
            id.queryLevel = static_cast<int8_t>(coarser ? rowLevel : level);
            id.requestLevel = static_cast<int8_t>(level);
            id.column = static_cast<int32_t>(x / side);
            id.row = static_cast<int32_t>(y / side);
            id.bound = CVRect(static_cast<int>(x), static_cast<int>(y + side), static_cast<int>(x + side),
                              static_cast<int>(y));
            out.Add(id);
            // The scan runs row by row from the lowest y, so reaching the cap cuts off the tiles
            // further up.
            if (out.GetSize() >= kQVDDMaxIds) return 1;
        }
    }
    return out.GetSize() > 0 ? 1 : 0;
}

// Compares the sums of horizontal and vertical distance from the point to the tile centres. From
// (0,0), a centre at (64,64) scores 128 and beats one at (192,0) with 192. A null argument counts
// as a tie.
int CQVImageryFront::CompareTileDistance(const CQVDBID* a, const CQVDBID* b, const _VPoint* point) {
    if (!a || !b || !point) return 0;
    _VPoint ca, cb;
    RectCentre(a->bound, &ca);
    RectCentre(b->bound, &cb);
    const int64_t da =
        std::llabs(static_cast<int64_t>(point->x) - ca.x) + std::llabs(static_cast<int64_t>(point->y) - ca.y);
    const int64_t db =
        std::llabs(static_cast<int64_t>(point->x) - cb.x) + std::llabs(static_cast<int64_t>(point->y) - cb.y);
    return da < db ? -1 : db < da ? 1 : 0;
}

// The caller must pass an empty out. The result is 1 when ids were found, whether or not any had
// to be requested.
int CQVImageryFront::QueryIDs(int level, const tagQuadrangle* quad, CQVDBIDArray& out, int request) {
    if (!quad || out.GetSize() > 0) return 0;
    const CVRect bound = quad->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    if (static_cast<uint16_t>(level) == m_lastLevel && bound == m_lastBound) {
        if (m_lastIds.GetSize() < 1) return 0;
        out.Copy(m_lastIds);
    } else {
        // The key is stored before the checks that can fail, so a failed lookup is remembered as
        // an empty list and repeating the same view returns 0 at once.
        m_lastLevel = static_cast<uint16_t>(level);
        m_lastBound = bound;
        m_lastIds.SetSize(0, 16);
        if (!m_catalogue) return 0;
        ++m_lookups;
        if (!IsAvailable(level, bound)) return 0;
        CQVDBIDArray all;
        if (!GetTileIDs(m_kind, level, &bound, all, 0)) return 0;
        // The corners run round the outline in order, as a polygon test needs; the bounding
        // rectangle of a tilted quad also covers tiles the quad never touches.
        const CVPoint corners[4] = {quad->lb, quad->lt, quad->rt, quad->rb};
        for (int i = 0; i < all.GetSize(); ++i)
            if (CQVGeoIntersect::IsRectOverlapPolygon(&all[i].bound, corners, 4)) out.Add(all[i]);
        if (out.GetSize() < 1) return 0;
        _VPoint centre;
        RectCentre(bound, &centre);
        CQVMTQSorter().QSort(out.GetData(), static_cast<std::size_t>(out.GetSize()), sizeof(CQVDBID), &centre,
                             CompareByDistance);
        if (out.GetSize() > kQVDDMaxIds) out.SetSize(kQVDDMaxIds);
        m_lastIds.Copy(out);
    }
    // Cached ids come through here too, because tiles may have been loaded or dropped since the
    // last call.
    if (!request) return 1;
    std::vector<CQVDBID*> missing;
    // Walking backwards over the sorted ids puts the farthest missing tile first. The pointers
    // refer into out, so it must not be resized before the request is made.
    for (int i = out.GetSize() - 1; i >= 0 && static_cast<int>(missing.size()) < kQVDDMaxIds; --i)
        if (!m_data.IsLoaded(&out[i])) missing.push_back(&out[i]);
    if (!missing.empty()) m_data.RequestIDs(missing.data(), static_cast<int>(missing.size()));
    return 1;
}

int CQVImageryFront::GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    if (!ids || count <= 0 || !out) return 0;
    ReleaseSet();
    for (int i = 0; i < count; ++i) {
        const CQVDBID& id = ids[i];
        // Each pass overwrites the level, so the last id decides it. Going through uint8_t stops a
        // negative value from being sign-extended.
        m_entitySet.SetLevel(static_cast<uint16_t>(static_cast<uint8_t>(id.requestLevel)));
        // The bound grows for every id, including those whose entity is not available.
        m_entitySet.UnionBound(id.bound);
        QVDDEntityRef e = m_data.GetEntity(&id);
        // Only an entity the set accepted is held; otherwise the reference ends with this pass.
        if (e && m_entitySet.Attach(e.get())) m_held.push_back(e);
    }
    // With nothing attached, *out stays null as set at the start.
    if (m_entitySet.GetData().GetSize() < 1) return 0;
    *out = &m_entitySet;
    return 1;
}

}  // namespace _tamor_framework
