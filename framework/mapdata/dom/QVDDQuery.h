#pragma once
// CQVDDQuery: the satellite-image front of the map data engine (data kind
// 256). No imagery is installed or fetched yet: the front checks its set-up
// and answers every query as a front without tiles does, and its temporary
// store commands as an empty store.
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"

namespace _tamor_framework {

// Commands of the satellite front.
enum {
    QVDD_CMD_SIZE = 500,
    QVDD_CMD_CLEAN = 501,
    QVDD_CMD_SAVE = 502,
};

class CQVDDQuery {
public:
    CQVDDQuery() = default;
    ~CQVDDQuery() { Release(); }
    CQVDDQuery(const CQVDDQuery&) = delete;
    CQVDDQuery& operator=(const CQVDDQuery&) = delete;

    // 1, or 0 when a root is missing (QVFrontArgsValid), the catalogue or
    // the buffer is null or a size is negative.
    int Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
             const _tamor_vi::CVString& past, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int cacheCount,
             int cacheLimit, int memoryCount, int fileCount, int sizeLimit);
    void Release();
    // The ids of the tiles over the view: none without imagery (0).
    int QueryIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int fetch);
    // Loaded coarser tiles for the missing ones: out emptied, none (0).
    int GetCachedParentIDs(int level, const _tamor_vi::tagQuadrangle* quad, const CQVDBIDArray& missing,
                           CQVDBIDArray& out);
    // Non-zero and the set when a tile is loaded: none is (0).
    int GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // 500 size, 501 clean, 502 save of the temporary store (empty: 0);
    // other codes 0.
    int Command(unsigned int code, void* input, void* output);

    int IsInitialised() const { return initialised; }

private:
    int initialised = 0;
};

}  // namespace _tamor_framework
