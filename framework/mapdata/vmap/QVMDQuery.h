#pragma once
// CQVMDQuery: the vector map's front in the map data engine. It turns a level
// and a view quadrangle into the ids of the map units that cover the view,
// nearest first; hands out entity sets of units for drawing (with the
// level-of-detail pass run on copies, so that a cached unit serves every
// level of its row); finds coarser loaded units that can stand in for
// missing ones; gathers the labels of the units in memory; and passes
// commands to its dataset.
//
// Used on the map control's worker thread, one call at a time. What an
// entity-set operation hands out stays valid until the next entity-set
// operation, GetCachedParentIDs or Release.
#include <cstdint>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVDTLableBuilder.h"
#include "framework/mapdata/vmap/QVMDDataset.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CQVDCCatalog;

typedef _tamor_vi::CVArray<CQVDBID, const CQVDBID&> CQVDBIDArray;

// The vector map's level table: twelve rows of lowest level, highest level,
// data level and the cells across and up of the four grid depths.
enum { kVMapLevelRows = 12, kVMapMaxIDs = 500, kVMapMaxParents = 20 };
extern const int32_t kVMapLevelTable[kVMapLevelRows][11];
// The row whose levels hold the level; -1 for none (below 3, above 20).
int VMapLevelRow(int level);

class CQVMDQuery {
public:
    CQVMDQuery();
    ~CQVMDQuery();
    CQVMDQuery(const CQVMDQuery&) = delete;
    CQVMDQuery& operator=(const CQVMDQuery&) = delete;

    // 1, or 0 for an empty cfg, vmp or tmp root, a missing catalogue or
    // buffer, a negative cache limit or a dataset that fails.
    int Init(const _tamor_vi::CVString& cfgRoot, const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& tmpRoot,
             const _tamor_vi::CVString& tmpPast, const _tamor_vi::CVString& importRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, int packageCacheLimit, int unitCacheLimit, int memoryCount, int fileCount,
             int sizeLimit);
    void Release();

    // The unit ids of the rectangle at the level (parentOffset rows
    // coarser, 0 to 3) into out. 1 when an id was produced.
    static int ComputeUnitIDs(int level, const _tamor_vi::CVRect* rect, CQVDBIDArray& out, int parentOffset);

    // The ids of the view, nearest to its centre first, at most 500; out must
    // be empty. A non-zero fetch asks the online store for the missing ones.
    int QueryIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int fetch);
    // Substitutes for the view's units (out must be empty).
    int QueryCachedParentIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out);
    // Loaded coarser units standing in for the ids, coarsest first, at most
    // 20; 1 with an empty out for no ids.
    int GetCachedParentIDs(int level, const _tamor_vi::tagQuadrangle* quad, const CQVDBIDArray& ids, CQVDBIDArray& out);

    // The shape layers of the units, filtered for their levels.
    int GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // For drawing over satellite imagery: an image layer, then the units'
    // polylines only.
    int GetImageryEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // Labels of the units in the base cache: all, point labels, joined line
    // labels. Nothing is loaded.
    int GetLabelEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    int GetPointLabelEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    int GetLineLabelEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);

    int Command(int code, void* input, void* output);
    void StartMapDataRequest();
    void StopMapDataRequest();

    CQVMDDataset& GetDataset() { return dataset; }

    CQVDCCatalog* catalogue;
    int16_t lastLevel;
    _tamor_vi::CVRect lastBound;
    CQVDBIDArray lastIDs;
    CQVDBEntiySet entitySet;
    CQVDBEntiy workEntity;
    CQVDBEntiy labelEntity;
    CQVDTLableBuilder labelBuilder;
    CQVDBBuffer* buffer;
    CQVMDDataset dataset;

private:
    void EmptyResults();
    int EntitySetOf(const CQVDBID* ids, int count, CQVDBEntiySet** out, int imagery);
    int LabelSetOf(const CQVDBID* ids, int count, CQVDBEntiySet** out, int points, int lines);
};

}  // namespace _tamor_framework
