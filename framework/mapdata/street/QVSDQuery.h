#pragma once
// CQVSDQuery: the street-view front of the map data engine (data kind
// 65537): which tiles show the panorama at a map point in a view window,
// which loaded coarser tiles stand in for missing ones, the entities
// (pictures and the neighbours' street vectors) of ids, the description
// requests and the street-view commands. Behind it stands one dataset.
//
// Entities handed out in the entity set are shared: the set keeps a
// reference to each until it is refilled, so the one-entity cache may drop
// them meanwhile.
#include <vector>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"
#include "framework/mapdata/street/QVSDDataset.h"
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
    CQVSDQuery();
    ~CQVSDQuery() { Release(); }
    CQVSDQuery(const CQVSDQuery&) = delete;
    CQVSDQuery& operator=(const CQVSDQuery&) = delete;

    // 1, or 0 for an empty configuration, vector-map or temporary root, a
    // missing catalogue or buffer, a negative reserved number or
    // description-cache limit, or a dataset that does not start.
    int Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
             const _tamor_vi::CVString& past, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int reserved,
             int desCacheLimit, int memoryCount, int fileCount, int sizeLimit);
    void Release();
    // The tiles of the panorama at the bundle's "x", "y", "z" that cover
    // the quadrangle's bound (in panorama degrees) at the level: the
    // description id first, then the tiles nearest the window's centre
    // first. 1 with an answer; 0 with a non-empty out, without a bundle or
    // window, or while the description is fetched. fetch: missing tiles are
    // requested.
    int QueryIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int fetch,
                 _tamor_vi::CVBundle* bundle);
    // Loaded coarser tiles standing in for the missing ones: 1 (out holds
    // them, at most 20), 0 while the description or a parent is fetched.
    int GetCachedParentIDs(int level, const _tamor_vi::tagQuadrangle* quad, const CQVDBIDArray& missing,
                           CQVDBIDArray& out, _tamor_vi::CVBundle* bundle);
    // The entity set of the ids: 1 with at least one entity.
    int GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // Street view has no event data: 0.
    int GetEventEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);
    // 700, 703 to 707, 709 to 711 as the dataset's; any other code -1.
    int Command(unsigned int code, void* input, void* output);
    // Codes 100 to 102: the description request's answer; else 0.
    int RequestDescription(int kind, _tamor_vi::CVBundle* input, _tamor_vi::CVBundle* output);
    // The point "x", "y", "z" of the bundle: 1 when the whole-panorama
    // picture of the panorama there is stored, else 0 (it is asked for).
    int GetDescription(_tamor_vi::CVBundle* bundle);
    void EmptyOperation(int value);
    // Empties the tile store and the description store: 1.
    int ClearStores();

    int IsInitialised() const { return initialised; }
    CQVSDDataset& GetDataset() { return m_dataset; }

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
    // Asks request 101 at the bundle's point: 1 with the description parsed.
    int Describe(_tamor_vi::CVBundle* bundle, CQVSDescription& description);

    int initialised = 0;
    char m_currentID[CQVDBID::kNameBytes] = {};
    CQVDCCatalog* m_catalogue = nullptr;
    uint16_t m_level = 0;
    _tamor_vi::CVRect m_bound;
    int32_t m_x = 0, m_y = 0, m_z = 0;
    CQVDBIDArray m_answer;
    CQVDBEntiySet m_entitySet;
    std::vector<QVDDEntityRef> m_held;  // what the entity set names
    CQVSDDataset m_dataset;
};

}  // namespace _tamor_framework
