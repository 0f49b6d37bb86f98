#pragma once
// The vertex map of one search direction: every vertex the search reached,
// and an index from a network node (district, level, region, node index) to
// the newest vertex at that node, shaped like the route data. Node slots are
// allocated per region when the search first reaches it.
#include <cstdint>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/data/RPSearchRecords.h"
#include "engine/guidance/util/RPDeque.h"

namespace navi {

class CRPDBControl;

class CRPVertexMap {
public:
    CRPVertexMap() = default;
    virtual ~CRPVertexMap();
    CRPVertexMap(const CRPVertexMap&) = delete;
    CRPVertexMap& operator=(const CRPVertexMap&) = delete;

    // Sizes the district table from the route database. 1; 3 for a null
    // control; 0 when a level of a district has no regions; 4 when memory is
    // out; else the vertex store's Init code. The store holds blockSize x
    // blockCount vertices (0: the default 1,024 x 1,000).
    int Init(CRPDBControl* db, int blockSize = 0, int blockCount = 0);
    // Init for the next search of the same route data: empty, but keeping
    // the region tables, node arrays and store blocks of the last search
    // (up to a bound) instead of freeing and allocating them again. The
    // route database is asked what Init and Add ask of it, when they ask.
    int Restart(CRPDBControl* db, int blockSize = 0, int blockCount = 0);
    // Frees every region and node array and empties the vertex store.
    void Reset();
    // Stores a copy of the vertex and makes it the newest at its node. The
    // stored copy, or null (the vertex may still have been stored) when the
    // node lies outside the loaded data or memory is out.
    _RP_Vertex_Ex_t* Add(const _RP_Vertex_Ex_t* vertex);
    _RP_Vertex_Ex_t* Find(uint32_t district, uint32_t level, uint32_t region, uint32_t node) const;
    int GetVertexCount() const { return m_store.GetSize(); }

private:
    struct Region {
        uint32_t nodeCount;
        _RP_Vertex_Ex_t** slots;
        uint32_t capacity;  // slots allocated
        uint32_t epoch;     // the search the slots belong to; others find none
    };
    struct Level {
        uint32_t regionCount;
        Region* regions;
    };
    struct District {
        uint32_t levelCount;
        Level levels[kRPLevelCount];
    };

    bool SameLayout(CRPDBControl* db) const;

    District m_districts[kRPFileNameCount] = {};
    CRPDeque<_RP_Vertex_Ex_t> m_store;
    CRPDBControl* m_db = nullptr;
    uint32_t m_epoch = 1;
    int m_blockSize = 0, m_blockCount = 0;
    uint64_t m_slotsHeld = 0;  // node slots allocated over all regions
};

}  // namespace navi
