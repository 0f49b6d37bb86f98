/*
 * Keeps every vertex a search reaches in one store and finds the newest at a network node through
 * nested tables of district, level and region. Init builds the tables down to the regions, Add
 * gets a region's slot array at its first vertex, and Find only reads. Each region carries the
 * number of the search that last used it, so Restart can drop all old entries by raising m_epoch
 * without touching the arrays. Init must succeed before Add can work.
 */
#include "engine/guidance/route_plan/offline/search/routeplan_map.h"

#include <cstring>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

namespace {

constexpr int kStoreBlockSize = 1024;
constexpr int kStoreBlockCount = 1000;
// What Restart keeps of a finished search: a short search's memory is
// reused, a long one's given back.
constexpr uint64_t kKeptSlots = 1u << 18;
constexpr int kKeptStoreBlocks = 16;

}  // namespace

CRPVertexMap::~CRPVertexMap() { Reset(); }

// Limits the level count just as Init does, so a district whose count is out of range compares as
// 0 on both sides. A level left without its region table by a broken-off Init also makes this
// false.
bool CRPVertexMap::SameLayout(CRPDBControl* db) const {
    for (uint32_t d = 1; d <= static_cast<uint32_t>(kRPDistrictCount); ++d) {
        const District& dist = m_districts[d];
        int levels = db->GetLevelCount(d);
        if (levels < 0 || levels > kRPLevelCount) levels = 0;
        if (dist.levelCount != static_cast<uint32_t>(levels)) return false;
        for (uint32_t l = 0; l < dist.levelCount; ++l)
            if (dist.levels[l].regionCount != db->GetRegionCount(d, l) || !dist.levels[l].regions) return false;
    }
    return true;
}

int CRPVertexMap::Restart(CRPDBControl* db, int blockSize, int blockCount) {
    // The sizes are compared as passed: after Init with 0, asking for 1,024 counts as a change and
    // leads to a full Init. Exactly 262,144 held slots are still kept.
    if (!db || db != m_db || blockSize != m_blockSize || blockCount != m_blockCount || m_slotsHeld > kKeptSlots ||
        !SameLayout(db))
        return Init(db, blockSize, blockCount);
    if (m_store.GetAllocatedBlockCount() > kKeptStoreBlocks)
        m_store.Clear();
    else
        m_store.Empty();
    // Node slots of earlier searches are stale: a region is taken up again
    // (and its node count asked for) at its first vertex of this search.
    if (++m_epoch == 0) {
        // The counter has wrapped to 0. A region last used long ago could carry a number that
        // comes up again and show stale slots, so everything is rebuilt from epoch 1.
        Reset();
        return Init(db, blockSize, blockCount);
    }
    return RPDB_OK;
}

int CRPVertexMap::Init(CRPDBControl* db, int blockSize, int blockCount) {
    if (!db) return RPDB_BAD_ARGUMENT;
    Reset();
    for (uint32_t d = 1; d <= static_cast<uint32_t>(kRPDistrictCount); ++d) {
        District& dist = m_districts[d];
        int levels = db->GetLevelCount(d);
        if (levels < 0 || levels > kRPLevelCount) levels = 0;
        dist.levelCount = static_cast<uint32_t>(levels);
        for (uint32_t l = 0; l < dist.levelCount; ++l) {
            uint32_t regions = db->GetRegionCount(d, l);
            if (regions == 0) return 0;
            Region* r = static_cast<Region*>(NMALLOC(sizeof(Region) * regions));
            if (!r) return RPDB_NO_MEMORY;
            // Set only once the allocation has succeeded, so that Reset can free a half-built
            // table after an early return.
            dist.levels[l].regionCount = regions;
            dist.levels[l].regions = r;
        }
    }
    int rc = m_store.Init(blockSize > 0 ? blockSize : kStoreBlockSize, blockCount > 0 ? blockCount : kStoreBlockCount,
                          __FILE__, __LINE__);
    if (rc != RPDB_OK) return rc;
    m_db = db;
    m_blockSize = blockSize;
    m_blockCount = blockCount;
    return RPDB_OK;
}

void CRPVertexMap::Reset() {
    for (District& dist : m_districts) {
        for (Level& lv : dist.levels) {
            for (uint32_t r = 0; lv.regions && r < lv.regionCount; ++r) NFree(lv.regions[r].slots);
            NFree(lv.regions);
        }
        std::memset(&dist, 0, sizeof dist);
    }
    m_store.Clear();
    m_slotsHeld = 0;
    m_epoch = 1;
}

_RP_Vertex_Ex_t* CRPVertexMap::Add(const _RP_Vertex_Ex_t* vertex) {
    if (!vertex || !m_db) return nullptr;
    // The slots point into the store, so vertices already stored must stay where they are while
    // later ones are pushed.
    _RP_Vertex_Ex_t* stored = m_store.PushBack(*vertex);
    if (!stored) return nullptr;
    const RPNodeRef n = RPUnpackNodeId(vertex->nodeId);
    if (n.district == 0 || n.district > static_cast<uint32_t>(kRPDistrictCount)) return nullptr;
    District& dist = m_districts[n.district];
    if (n.level >= dist.levelCount) return nullptr;
    Level& lv = dist.levels[n.level];
    if (!lv.regions || n.region >= lv.regionCount) return nullptr;
    Region& reg = lv.regions[n.region];
    if (reg.epoch != m_epoch) {
        uint32_t count = m_db->GetNodeCount(n.district, n.level, n.region);
        if (count == 0) return nullptr;
        // A region with 100 slots serves a count of 80 by clearing the first 80; a count of 150
        // replaces the array. If that allocation fails, capacity and count stay 0 and the next Add
        // tries again.
        if (count > reg.capacity) {
            NFree(reg.slots);
            m_slotsHeld -= reg.capacity;
            reg.capacity = 0;
            reg.nodeCount = 0;
            reg.slots = static_cast<_RP_Vertex_Ex_t**>(NMALLOC(sizeof(_RP_Vertex_Ex_t*) * count));
            if (!reg.slots) return nullptr;
            reg.capacity = count;
            m_slotsHeld += count;
        } else {
            std::memset(reg.slots, 0, sizeof(_RP_Vertex_Ex_t*) * count);
        }
        reg.nodeCount = count;
        // Set last: after any early return above the region still counts as stale, so Find does
        // not look into its slots.
        reg.epoch = m_epoch;
    }
    // A node index beyond its unit's nodes would write past the slots.
    if (n.index >= reg.nodeCount) return nullptr;
    reg.slots[n.index] = stored;
    return stored;
}

_RP_Vertex_Ex_t* CRPVertexMap::Find(uint32_t district, uint32_t level, uint32_t region, uint32_t node) const {
    if (district == 0 || district > static_cast<uint32_t>(kRPDistrictCount) ||
        level >= static_cast<uint32_t>(kRPLevelCount))
        return nullptr;
    const District& dist = m_districts[district];
    if (level >= dist.levelCount) return nullptr;
    const Level& lv = dist.levels[level];
    if (!lv.regions || region >= lv.regionCount) return nullptr;
    const Region& reg = lv.regions[region];
    // The epoch test hides what an earlier search left in the array, and nodeCount, not capacity,
    // is the bound, as slots past it are not cleared.
    if (!reg.slots || reg.epoch != m_epoch || node >= reg.nodeCount) return nullptr;
    return reg.slots[node];
}

}  // namespace navi
