#pragma once
// CQVSDQuery: the street-view description front of the map data engine
// (data kind 65537, panorama points). No description service is reached
// yet: queries answer as a front without tiles, the stores as empty ones and
// the description requests with nothing. The street-view tile string that
// the map control sets (700) and reads back (709) is kept.
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VRect.h"

namespace _tamor_framework {

class CQVSDescription;

// Commands of the street-view description front.
enum {
    QVSD_CMD_SET_STRING = 700,
    QVSD_CMD_REQUEST_100 = 703,
    QVSD_CMD_REQUEST_101 = 704,
    QVSD_CMD_REQUEST_102 = 705,
    QVSD_CMD_DES_SIZE = 706,
    QVSD_CMD_DES_CLEAN = 707,
    QVSD_CMD_GET_STRING = 709,
    QVSD_CMD_TILE_SIZE = 710,
    QVSD_CMD_TILE_CLEAN = 711,
};

class CQVSDQuery {
public:
    CQVSDQuery() = default;
    ~CQVSDQuery() { Release(); }
    CQVSDQuery(const CQVSDQuery&) = delete;
    CQVSDQuery& operator=(const CQVSDQuery&) = delete;

    // 1, or 0 as QVFrontArgsValid.
    int Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
             const _tamor_vi::CVString& past, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int cacheCount,
             int cacheLimit, int memoryCount, int fileCount, int sizeLimit);
    void Release();
    // By quadrangle, or by the point "x", "y", "z", "l" ("getTopo") of the
    // bundle: no tiles (0).
    int QueryIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int fetch,
                 _tamor_vi::CVBundle* bundle);
    int GetCachedParentIDs(int level, const _tamor_vi::tagQuadrangle* quad, const CQVDBIDArray& missing,
                           CQVDBIDArray& out, _tamor_vi::CVBundle* bundle);
    int GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // Street view has no event data: 0.
    int GetEventEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // 700: input a CVString to keep (1; 0 without input); 709: the kept
    // string into output, a CVString (1; 0 without output); 703 to 705: the
    // description requests of kinds 100 to 102 (input and output bundles);
    // 706, 707, 710, 711: size and clean of the description and tile
    // stores (empty: 0); any other code -1.
    int Command(unsigned int code, void* input, void* output);
    // Kind 100 to 102: nothing to describe without the service (0).
    int RequestDescription(int kind, _tamor_vi::CVBundle* input, _tamor_vi::CVBundle* output);
    // The description of the point "x", "y", "z", "l" of the bundle: none (0).
    int GetDescription(_tamor_vi::CVBundle* bundle);
    void EmptyOperation(int value);
    // Empties the panorama tile store and the description store, each when
    // present: 1 when every present one did (none is kept yet: 1).
    int ClearStores();

    int IsInitialised() const { return initialised; }

    // ---- panorama tile ids (QVSDTileIDs.cpp)
    // A window {left, top, right, bottom} in panorama degrees (yaw 0 to 360,
    // pitch 0 bottom to 180 top) at a level: the tiles that cover it, at
    // most 500, each once; every id is named by the current panorama id.
    // Mode 0 the level's own tiles, mode 2 those two rows coarser. heading
    // is the panorama's NorthDir x 100. 1 when there is any id.
    int GetTileIDs(int level, const _tamor_vi::CVRect* window, CQVDBIDArray& out, int mode, int heading) const;
    // The same on an explicit grid of columns x rows tiles of the level.
    int BuildTileIDs(int level, const _tamor_vi::CVRect* window, int columns, int rows, CQVDBIDArray& out,
                     int heading) const;
    // The id of the panorama's single level-1 image: 1, or 0 without an ID
    // or with one that does not fit the 64-byte name with its terminator.
    static int BuildPanoramaID(const CQVSDescription* description, CQVDBID* out);
    // The id that stands for the current panorama's description (column
    // and row -1). 1, or 0 for a null out.
    int BuildDescriptionID(int heading, CQVDBID* out) const;
    // The comparator for CQVMTQSorter::QSort over CQVDBID elements with a
    // _VPoint context: -1 when a's centre is nearer the point, 1 when b's,
    // 0 when equally near or an argument is missing.
    static int CompareTileDistance(const void* a, const void* b, void* point);

    // The current panorama id (GBK, zero-terminated in 64 bytes): 1, or 0
    // (nothing changed) when the id does not fit with its terminator.
    int SetCurrentID(const _tamor_vi::CVString& id);
    const char* GetCurrentID() const { return m_currentID; }

private:
    int initialised = 0;
    char m_currentID[CQVDBID::kNameBytes] = {};
    _tamor_vi::CVString tileString;
};

}  // namespace _tamor_framework
