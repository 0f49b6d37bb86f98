/*
 * Turns a level and a view into map unit ids, and ids into entity sets for drawing. ComputeUnitIDs
 * picks a row of the level table and enumerates grid cells; QueryIDs trims, sorts and remembers
 * the result for the last view; GetCachedParentIDs looks for loaded units in coarser rows. The
 * entity-set calls share entitySet, workEntity, labelEntity and labelBuilder, which are emptied
 * before new results are built, so an earlier result does not survive. Init must come before calls
 * that reach the dataset.
 */
#include "framework/mapdata/vmap/QVMDQuery.h"

#include "framework/mapdata/QVGeoIntersect.h"
#include "framework/mapdata/QVMTQSorter.h"
#include "framework/mapdata/vmap/QVMDGridUnits.h"

namespace _tamor_framework {

using _tamor_vi::CVPoint;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using _tamor_vi::tagQuadrangle;

// lowest, highest and data level; cells across and up of depths 0 to 3
const int32_t kVMapLevelTable[kVMapLevelRows][11] = {
    {16, 20, 18, 128, 128, 8, 8, 8, 8, 8, 8}, {13, 15, 15, 16, 16, 8, 8, 8, 8, 8, 8},
    {12, 12, 12, 8, 8, 8, 8, 8, 8, 8, 8},     {11, 11, 11, 4, 4, 8, 8, 8, 8, 8, 8},
    {10, 10, 10, 2, 2, 8, 8, 8, 8, 8, 8},     {9, 9, 9, 2, 2, 4, 4, 8, 8, 8, 8},
    {8, 8, 8, 2, 2, 2, 2, 8, 8, 8, 8},        {7, 7, 7, 2, 2, 1, 1, 8, 8, 8, 8},
    {6, 6, 6, 2, 2, 1, 1, 4, 4, 8, 8},        {5, 5, 5, 2, 2, 1, 1, 2, 2, 8, 8},
    {4, 4, 4, 2, 2, 1, 1, 1, 1, 8, 8},        {3, 3, 3, 2, 2, 1, 1, 1, 1, 4, 4},
};

namespace {

// A parent is at most this many levels coarser than the asked level.
const int kMaxParentLevels = 4;
// 33,554,432: the world rectangle runs from minus this to plus this on both axes.
const int kWorld = 1 << 25;

}  // namespace

// The level ranges of the rows do not overlap, so the first match is the one match: 17 gives row
// 0, 14 gives row 1, 2 gives -1. Rows run from fine to coarse, which lets ComputeUnitIDs add an
// offset to a row number to reach a parent.
int VMapLevelRow(int level) {
    for (int r = 0; r < kVMapLevelRows; ++r)
        if (kVMapLevelTable[r][0] <= level && level <= kVMapLevelTable[r][1]) return r;
    return -1;
}

CQVMDQuery::CQVMDQuery() : catalogue(nullptr), lastLevel(0), buffer(nullptr) {}

CQVMDQuery::~CQVMDQuery() { Release(); }

int CQVMDQuery::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPast,
                     const CVString& importRoot, CQVDCCatalog* cat, CQVDBBuffer* buf, int packageCacheLimit,
                     int unitCacheLimit, int memoryCount, int fileCount, int sizeLimit) {
    // Checked before Release, so a refused call leaves an earlier set-up working. An empty tmpPast
    // or importRoot is not refused here.
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || !cat || !buf || packageCacheLimit < 0 ||
        unitCacheLimit < 0)
        return 0;
    Release();
    catalogue = cat;
    buffer = buf;
    return dataset.Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, importRoot, cat, buf, packageCacheLimit, unitCacheLimit,
                        memoryCount, fileCount, sizeLimit);
}

void CQVMDQuery::EmptyResults() {
    entitySet.Release();
    workEntity.Release();
    labelEntity.Release();
    labelBuilder.Release();
}

void CQVMDQuery::Release() {
    // Catalogue and buffer belong to the caller; the pointers are dropped, not deleted.
    catalogue = nullptr;
    buffer = nullptr;
    lastLevel = 0;
    // QueryIDs turns away empty views before it compares, so an empty rectangle here can match no
    // later view.
    lastBound.SetRectEmpty();
    lastIDs.SetSize(0, 16);
    EmptyResults();
    dataset.Release();
}

int CQVMDQuery::ComputeUnitIDs(int level, const CVRect* rect, CQVDBIDArray& out, int parentOffset) {
    if (!rect || rect->IsRectEmpty() || parentOffset < 0) return 0;
    const int asked = VMapLevelRow(level);
    if (asked < 0) return 0;
    const int row = asked + parentOffset;
    // The parent row's highest level may lie at most 4 below the asked level. With offset 1, level
    // 19 reaches row 1 (15 >= 15), but level 20 does not (15 < 16). From level 3 there is no
    // coarser row at all.
    if (row >= kVMapLevelRows || kVMapLevelTable[row][1] < level - kMaxParentLevels) return 0;
    const int32_t* r = kVMapLevelTable[row];
    CQVDBID tmpl;
    tmpl.kind = QV_KIND_VMAP;
    tmpl.unitDepth = CQVDBID::kUnitDepth;
    tmpl.levelClass = static_cast<int8_t>(row);
    tmpl.classLowLevel = static_cast<int8_t>(r[0]);
    tmpl.dataLevel = static_cast<int8_t>(r[2]);
    // A parent is labelled with the highest level of its own row, while requestLevel keeps the
    // level that was asked for: level 16 with offset 1 gives queryLevel 15 and requestLevel 16.
    tmpl.queryLevel = static_cast<int8_t>(parentOffset ? r[1] : level);
    tmpl.requestLevel = static_cast<int8_t>(level);
    const CVRect world(-kWorld, kWorld, kWorld, -kWorld);
    int counts[8];
    // The cell counts follow the three level columns, two for each of the four depths.
    for (int i = 0; i < 8; ++i) counts[i] = r[3 + i];
    return EnumerateGridUnits(*rect, world, counts, tmpl, out);
}

int CQVMDQuery::QueryIDs(int level, const tagQuadrangle* quad, CQVDBIDArray& out, int fetch) {
    if (!quad || out.GetSize() > 0) return 0;
    const CVRect bound = quad->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    // A repeated view is answered from the last result. A view that gave nothing is remembered
    // too, because lastIDs is cleared before the computation starts, and it fails again without
    // new work.
    if (static_cast<int16_t>(level) == lastLevel && bound == lastBound) {
        if (lastIDs.GetSize() == 0) return 0;
        out.Copy(lastIDs);
    } else {
        lastLevel = static_cast<int16_t>(level);
        lastBound = bound;
        lastIDs.SetSize(0, 16);
        CQVDBIDArray all;
        if (!ComputeUnitIDs(level, &bound, all, 0)) return 0;
        // The corners go round the outline in order, as a polygon test needs them.
        const CVPoint corners[4] = {quad->lb, quad->lt, quad->rt, quad->rb};
        CQVDBIDArray kept;
        kept.SetSize(0, kVMapMaxIDs);
        // The enumeration covers the bounding rectangle; for a turned view that includes units
        // outside the quadrangle, which are dropped here.
        for (int i = 0; i < all.GetSize(); ++i)
            if (CQVGeoIntersect::IsRectOverlapPolygon(&all[i].bound, corners, 4)) kept.Add(all[i]);
        if (kept.GetSize() == 0) return 0;
        // The centre halves by arithmetic shift, as the comparator does.
        _tamor_vi::_VPoint centre;
        // The width is taken in 64 bits because the difference of two far-apart edges may not fit
        // in 32. Edges -5 and 2 give 7 >> 1 = 3 and a centre of -2.
        centre.x = static_cast<int>(bound.left + ((static_cast<long long>(bound.right) - bound.left) >> 1));
        centre.y = static_cast<int>(bound.bottom + ((static_cast<long long>(bound.top) - bound.bottom) >> 1));
        CQVMTQSorter().QSort(kept.GetData(), static_cast<std::size_t>(kept.GetSize()), sizeof(CQVDBID), &centre,
                             CompareIDByCenterDistance);
        // Cut after sorting, so the units farthest from the centre are the ones lost.
        if (kept.GetSize() > kVMapMaxIDs) kept.SetSize(kVMapMaxIDs);
        lastIDs.Copy(kept);
        out.Copy(kept);
    }
    // Also reached for a remembered view, so units that are still missing are asked for again. The
    // list holds pointers into out, which must not change until the request has been made.
    if (fetch) {
        // Farthest first: the online store walks the list from its end.
        _tamor_vi::CVArray<CQVDBID*, CQVDBID*> missing;
        for (int i = out.GetSize() - 1; i >= 0; --i)
            if (!dataset.IsUnitReady(&out[i], 1)) missing.Add(&out[i]);
        if (missing.GetSize() > 0) dataset.RequestUnits(missing.GetData(), missing.GetSize(), 1);
    }
    return 1;
}

int CQVMDQuery::QueryCachedParentIDs(int level, const tagQuadrangle* quad, CQVDBIDArray& out) {
    if (out.GetSize() > 0) return 0;
    CQVDBIDArray ids;
    // Fetch is 0: looking for substitutes asks nothing of the online store.
    if (!QueryIDs(level, quad, ids, 0)) return 0;
    return GetCachedParentIDs(level, quad, ids, out);
}

namespace {

// Strictly on all four sides: units that only touch do not overlap.
bool Overlaps(const CVRect& a, const CVRect& b) {
    // Units spanning 0 to 64 and 64 to 128 share an edge, and 64 < 64 is false, so they count as
    // separate.
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

}  // namespace

// Tries the nearest coarser row first and goes further only for units that still have no
// substitute. Unlike QueryCachedParentIDs it accepts a filled out and discards what it held.
int CQVMDQuery::GetCachedParentIDs(int level, const tagQuadrangle* quad, const CQVDBIDArray& ids, CQVDBIDArray& out) {
    if (!quad || quad->GetBoundRect().IsRectEmpty()) return 0;
    EmptyResults();
    out.SetSize(0, kVMapMaxParents);
    if (ids.GetSize() == 0) return 1;
    CQVDBIDArray pending;
    pending.Append(ids.GetData(), static_cast<unsigned>(ids.GetSize() < kVMapMaxIDs ? ids.GetSize() : kVMapMaxIDs));
    CQVDBIDArray found[4];  // by parent offset
    int total = 0;
    for (int offset = 1; offset <= 3 && total < kVMapMaxParents; ++offset) {
        for (int i = 0; i < pending.GetSize() && total < kVMapMaxParents;) {
            CQVDBIDArray parents;
            // The order of the two tests matters: parents[0] exists only when ComputeUnitIDs has
            // succeeded. A unit without a ready parent stays pending for the next offset.
            if (!ComputeUnitIDs(level, &pending[i].bound, parents, offset) || !dataset.IsUnitReady(&parents[0], 1)) {
                ++i;
                continue;
            }
            const CQVDBID parent = parents[0];
            // After the removal, i already stands at the next unit, so it is not advanced.
            pending.RemoveAt(i, 1);
            found[offset].Add(parent);
            if (++total == kVMapMaxParents) break;
            // The parent stands in for every pending unit in its cell.
            for (int j = pending.GetSize() - 1; j >= 0; --j) {
                // Going down from the end keeps the indices still to be visited valid. Removing a
                // unit before i shifts the rest down by one, so i follows: with i = 2 and unit 0
                // removed, i becomes 1 and still means the same unit.
                if (Overlaps(parent.bound, pending[j].bound)) {
                    pending.RemoveAt(j, 1);
                    if (j < i) --i;
                }
            }
        }
    }
    for (int offset = 3; offset >= 1; --offset) out.Append(found[offset]);
    return out.GetSize() > 0 ? 1 : 0;
}

int CQVMDQuery::EntitySetOf(const CQVDBID* ids, int count, CQVDBEntiySet** out, int imagery) {
    // Bad arguments are refused before the results are emptied, so the previous entity set stays
    // usable; LabelSetOf empties first.
    if (!ids || count < 1 || !out) return 0;
    EmptyResults();
    for (int i = 0; i < count; ++i) {
        const CQVDBID& id = ids[i];
        // Level and bound are taken before the unit is looked up, so the set's bound covers the
        // units that could not be had as well.
        entitySet.SetLevel(static_cast<uint16_t>(id.requestLevel));
        entitySet.UnionBound(id.bound);
        CQVDBEntiy* e = dataset.GetBaseEntity(&id);
        // A unit marked empty is kept without layers, since it is known to hold nothing; one with
        // neither mark nor layers has nothing to show and is skipped.
        if (!e || (!e->GetEmptyMark() && e->GetGeoLayerCount() == 0)) continue;
        workEntity.SetEmptyMark(e->GetEmptyMark());
        workEntity.SetID(id);
        CQVDBGeoLayerArray layers;
        if (imagery) {
            CQVDBGeoLayer image;
            image.kind = 9;
            workEntity.AddGeoLayer(image);
            e->GetArcLayers(layers);
        } else {
            e->GetShapeLayers(layers);
        }
        for (int k = 0; k < layers.GetSize(); ++k) workEntity.AddGeoLayer(*layers[k]);
        // The filter runs on the work entity and not on the cached one, which has to keep its
        // layers for other levels.
        workEntity.FilterByLevel(buffer);
        entitySet.Attach(&workEntity);
    }
    if (entitySet.GetData().GetSize() == 0) return 0;
    *out = &entitySet;
    return 1;
}

int CQVMDQuery::GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    return EntitySetOf(ids, count, out, 0);
}

int CQVMDQuery::GetImageryEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    return EntitySetOf(ids, count, out, 1);
}

// Point labels of all units are merged into one layer of kind 3 in workEntity; line labels are
// collected from kinds 5 and 13 and built together once the loop has ended. Units that are not in
// the cache add their bound but no labels.
int CQVMDQuery::LabelSetOf(const CQVDBID* ids, int count, CQVDBEntiySet** out, int points, int lines) {
    EmptyResults();
    if (!ids || count < 1 || !out) return 0;
    CQVDBGeoLayer* merged = nullptr;  // the work entity's point labels
    for (int i = 0; i < count; ++i) {
        const CQVDBID& id = ids[i];
        entitySet.SetLevel(static_cast<uint16_t>(id.requestLevel));
        entitySet.UnionBound(id.bound);
        CQVDBEntiy* e = dataset.FindCachedEntity(id);
        if (!e) continue;
        if (!(points && lines) && !e->GetEmptyMark() && e->GetGeoLayerCount() == 0) continue;
        CQVDBGeoLayer* layer = nullptr;
        if (points && e->GetLabelLayer(3, &layer)) {
            if (!merged) {
                workEntity.SetID(id);
                CQVDBGeoLayer empty;
                empty.kind = 3;
                workEntity.AddGeoLayer(empty);
                // The pointer is taken from the entity, because the local layer ends with this
                // block. It stays in use for later units, so nothing else may be added to
                // workEntity inside the loop.
                merged = workEntity.GetGeoLayers()[workEntity.GetGeoLayerCount() - 1];
            }
            for (int s = layer->sets.GetSize() - 1; s >= 0; --s) merged->AddPointLabels(layer->sets[s]);
        }
        if (lines) {
            // The builder keeps the id until Build; the caller's array
            // outlives this call.
            CQVDBID* unit = const_cast<CQVDBID*>(&id);
            if (e->GetLabelLayer(5, &layer)) labelBuilder.Collect(unit, layer);
            if (e->GetLabelLayer(13, &layer)) labelBuilder.Collect(unit, layer);
        }
    }
    if (lines && labelBuilder.tables.GetSize() > 0) {
        // The joined labels come from several units; their entity carries the id of the last one
        // asked for, while the point labels carry that of the first unit that had some.
        labelEntity.SetID(ids[count - 1]);
        if (labelBuilder.Build(&labelEntity, buffer)) entitySet.Attach(&labelEntity);
    }
    if (points && workEntity.GetGeoLayerCount() > 0) {
        // Filtered before sorting, so that the order is made from the labels that remain.
        workEntity.FilterByLevel(buffer);
        workEntity.SortLabels();
        entitySet.Attach(&workEntity);
    }
    *out = &entitySet;
    // Succeeds even when no label was found, with a set that holds just the level and bound;
    // EntitySetOf returns 0 when it attached nothing.
    return 1;
}

int CQVMDQuery::GetLabelEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    return LabelSetOf(ids, count, out, 1, 1);
}

int CQVMDQuery::GetPointLabelEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    return LabelSetOf(ids, count, out, 1, 0);
}

int CQVMDQuery::GetLineLabelEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    return LabelSetOf(ids, count, out, 0, 1);
}

int CQVMDQuery::Command(int code, void* input, void* output) { return dataset.Command(code, input, output); }

void CQVMDQuery::StartMapDataRequest() { dataset.StartMapDataRequest(); }

void CQVMDQuery::StopMapDataRequest() { dataset.StopMapDataRequest(); }

}  // namespace _tamor_framework
