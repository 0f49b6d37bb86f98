#pragma once
// CQVSGQuery: the street-view road front of the map data engine (data kind
// 0x100000). No street-view roads are fetched yet: queries answer as a front
// without tiles and the temporary store as an empty one; the map status the
// engine hands over when a street-view city is located (708) is taken.
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"

namespace _tamor_framework {

// Commands of the street-view road front.
enum {
    QVSG_CMD_SIZE = 701,
    QVSG_CMD_CLEAN = 702,
    QVSG_CMD_MAP_STATUS = 708,
};

class CQVSGQuery {
public:
    CQVSGQuery() = default;
    ~CQVSGQuery() { Release(); }
    CQVSGQuery(const CQVSGQuery&) = delete;
    CQVSGQuery& operator=(const CQVSGQuery&) = delete;

    // 1, or 0 as QVFrontArgsValid (the density mode is not checked).
    int Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
             const _tamor_vi::CVString& past, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int cacheCount,
             int cacheLimit, int memoryCount, int fileCount, int sizeLimit, int densityMode);
    void Release();
    // Only tiles inside the catalogue's street-view areas: none loaded (0).
    int QueryIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int fetch);
    int GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // 701 size and 702 clean of the temporary store (empty: 0); 708 takes
    // the map status in input (1; 0 without one); any other code 0.
    int Command(unsigned int code, void* input, void* output);

    int IsInitialised() const { return initialised; }
    int GetDensityMode() const { return density; }
    // How often a map status was taken (708).
    int GetStatusCount() const { return statusCount; }

private:
    int initialised = 0;
    int density = 0;
    int statusCount = 0;
};

}  // namespace _tamor_framework
