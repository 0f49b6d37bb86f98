#pragma once
// CQVIDQuery: the traffic front of the map data engine (data kind 16). It
// answers which traffic tiles cover a view (reusing its answer while the
// level, the view and the status refresh interval's bucket stay), what a
// loaded tile holds, and which traffic events lie in a view; the dataset
// fetches and stores.
#include <memory>
#include <vector>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"
#include "framework/mapdata/its/QVIDDataset.h"

namespace _tamor_framework {

class CQVDCDirectory;

// Commands of the traffic front.
enum {
    QVID_CMD_SIZE = 400,
    QVID_CMD_CLEAN = 401,
    QVID_CMD_EVENT_LABEL = 402,
    QVID_CMD_STATUS_EXPIRY = 403,
    QVID_CMD_EVENT_INTERVAL = 404,
    QVID_CMD_SAVE = 405,
};

constexpr int kQVIDMaxViewTiles = 400;

class CQVIDQuery {
public:
    CQVIDQuery();
    ~CQVIDQuery();
    CQVIDQuery(const CQVIDQuery&) = delete;
    CQVIDQuery& operator=(const CQVIDQuery&) = delete;

    // 1, or 0 when the configuration, vector-map or temporary root is
    // empty, the catalogue or the buffer is null, a cache size is negative
    // or the dataset cannot be set up.
    int Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
             const _tamor_vi::CVString& past, const _tamor_vi::CVString& navi, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, int eventCities, int tileCacheLimit, int memoryCount, int fileCount, int sizeLimit);
    void Release();
    // The tiles over the view, nearest first (at most 400); with request 1
    // the missing and stale ones are asked for. 0 for no view, a non-empty
    // out, no tiles, or historical traffic outside level 10 to 20 or
    // outside the traffic cities.
    int QueryIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int request);
    // Traffic has no coarser substitutes: with a view and no missing ids
    // the set released, out emptied, 1; otherwise 0.
    int GetCachedParentIDs(int level, const _tamor_vi::tagQuadrangle* quad, const CQVDBIDArray& missing,
                           CQVDBIDArray& out);
    // The loaded tiles with polylines; 1 with the set when it holds one.
    // The set's entities stay valid until the next call or Release.
    int GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // The event labels of the ids' bounds; 1 with the set (maybe empty), 0
    // for no ids.
    int GetEventEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // 400 to 405 the dataset's commands; other codes 0.
    int Command(unsigned int code, void* input, void* output);
    // Week 0 and hour 0: real-time traffic.
    void SetHistoryTime(int week, int hour);
    // 1 online, 0 the road-state files.
    void SetITSMode(int mode);

    // The tile ids of a bound at a level, in enumeration order (bottom row
    // first), at most 400: 1 when there is any.
    static int EnumerateTiles(int level, const _tamor_vi::CVRect& bound, CQVDBIDArray& out);

    CQVIDDataset& GetDataset() { return dataset; }
    int IsModeChanged() const { return modeChanged; }

private:
    void ReleaseSet();

    CQVDCDirectory* catalogue;
    uint16_t lastLevel;
    _tamor_vi::CVRect lastBound;
    int32_t lastRequestTime;
    CQVDBIDArray lastIDs;
    CQVDBEntiySet entitySet;
    std::vector<QVIDEntityRef> held;  // what the set hands out
    CQVDBBuffer* buffer;
    CQVIDDataset dataset;
    int modeChanged;
};

}  // namespace _tamor_framework
