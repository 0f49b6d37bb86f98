#pragma once
// CQVIDQuery: the traffic front of the map data engine (data kind 16). It
// does not yet reach the traffic stores: it checks its set-up, answers the
// queries as a front without traffic tiles and its commands as empty stores,
// and keeps the traffic mode it is given.
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"

namespace _tamor_framework {

// Commands of the traffic front.
enum {
    QVID_CMD_SIZE = 400,
    QVID_CMD_CLEAN = 401,
    QVID_CMD_EVENT_REQUEST = 402,
    QVID_CMD_STATE_A = 403,
    QVID_CMD_STATE_B = 404,
    QVID_CMD_SAVE = 405,
};

class CQVIDQuery {
public:
    CQVIDQuery() = default;
    ~CQVIDQuery() { Release(); }
    CQVIDQuery(const CQVIDQuery&) = delete;
    CQVIDQuery& operator=(const CQVIDQuery&) = delete;

    // 1, or 0 when a root is missing (QVFrontArgsValid; the navigation-data
    // root may be empty), the catalogue or the buffer is null or a size is
    // negative.
    int Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
             const _tamor_vi::CVString& past, const _tamor_vi::CVString& navi, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, int cacheCount, int cacheLimit, int memoryCount, int fileCount, int sizeLimit);
    void Release();
    int QueryIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int fetch);
    // Traffic has no coarser substitutes: out emptied, 0.
    int GetCachedParentIDs(int level, const _tamor_vi::tagQuadrangle* quad, const CQVDBIDArray& missing,
                           CQVDBIDArray& out);
    int GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // The traffic-event labels of the tiles: none loaded (0).
    int GetEventEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // 400 size, 401 clean, 405 save of the temporary store, 402 event
    // request, 403 and 404 the dataset's two state values: all 0 while the
    // stores are empty; other codes 0.
    int Command(unsigned int code, void* input, void* output);
    // Traffic requests on (non-zero) or off; the data is due for renewal.
    void SetITSMode(int mode);

    int GetITSMode() const { return itsMode; }
    int IsRenewalDue() const { return renew; }
    int IsInitialised() const { return initialised; }

private:
    int initialised = 0;
    int itsMode = 0;
    int renew = 0;
};

}  // namespace _tamor_framework
