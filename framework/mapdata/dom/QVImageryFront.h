#pragma once
// What the picture-tile kinds (satellite images, street-view roads) share:
// the tile grid of 17 rows (row i serving level 19 - i, square tiles of
// 2^(26 - level) map units anchored at the world's corner (-2^25, -2^25)),
// the front's answer for a view (nearest the centre first, at most 500,
// reused while level and bound stay), the request of the missing tiles,
// and the entity set handed out. A kind supplies its dataset and its
// availability test.
#include <memory>
#include <vector>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VRect.h"

namespace _tamor_framework {

class CQVDCCatalog;

using QVDDEntityRef = std::shared_ptr<CQVDBEntiy>;

enum {
    kQVDDTileRows = 17,
    kQVDDMaxIds = 500,
};
constexpr int32_t kQVDDWorldHalf = 1 << 25;

// The dataset behind an imagery front.
class IQVImageryDataset {
public:
    virtual ~IQVImageryDataset() {}
    // In the entity cache or the store; 0 for null.
    virtual int IsLoaded(const CQVDBID* id) = 0;
    virtual int RequestIDs(CQVDBID* const* ids, int count) = 0;
    // From the cache, else loaded and cached; null when neither has it.
    virtual QVDDEntityRef GetEntity(const CQVDBID* id) = 0;
};

class CQVImageryFront {
public:
    CQVImageryFront(const CQVImageryFront&) = delete;
    CQVImageryFront& operator=(const CQVImageryFront&) = delete;

    // The tiles over the view nearest its centre first (at most 500); with
    // request 1 the ones not loaded are asked for. 0 for no view, a
    // non-empty out, nothing there for the kind or no tile; the same level
    // and bound again reuse the last answer without a catalogue look-up.
    int QueryIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int request);
    // The loaded tiles of the ids; 1 with the set when one loaded. The set
    // and its references last until the next call or Reset.
    int GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out);

    // The tiles of a kind in a rect at a level (coarser: that many rows
    // coarser), bottom row first, at most 500: 1 when there is any.
    static int GetTileIDs(unsigned int kind, int level, const _tamor_vi::CVRect* rect, CQVDBIDArray& out, int coarser);
    // Manhattan distance of the tiles' centres from the point: -1, 0, 1; 0
    // when anything is null.
    static int CompareTileDistance(const CQVDBID* a, const CQVDBID* b, const _tamor_vi::_VPoint* point);

    int IsInitialised() const { return m_catalogue != nullptr; }
    // Catalogue look-ups QueryIDs made (tests).
    int GetCatalogueLookups() const { return m_lookups; }

protected:
    CQVImageryFront(unsigned int kind, IQVImageryDataset& dataset);
    virtual ~CQVImageryFront();

    // Whether the catalogue has data of the kind over the bound at the level.
    virtual bool IsAvailable(int level, const _tamor_vi::CVRect& bound) = 0;
    // Forgets the answer and the set; the catalogue becomes null.
    void ResetFront();
    void ReleaseSet();

    CQVDCCatalog* m_catalogue;

private:
    unsigned int m_kind;
    IQVImageryDataset& m_data;
    uint16_t m_lastLevel;
    _tamor_vi::CVRect m_lastBound;
    CQVDBIDArray m_lastIds;
    CQVDBEntiySet m_entitySet;
    std::vector<QVDDEntityRef> m_held;  // what the set names
    int m_lookups;
};

}  // namespace _tamor_framework
