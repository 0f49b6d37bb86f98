/*
 * Serves route data from one file per district, found through a mesh index that maps grid cells to
 * district numbers. Open loads the mesh, then each district's header and level tables; later calls
 * name a unit by district, level and region. A unit request goes through CachedUnit, which tries
 * the unit cache, then the store of units lately pushed out of it, and last reads the file with
 * ReadUnit; with preload, Open reads the units itself and no cache is used. m_ioLock covers the
 * file parsers and the name blocks, while the unit caches, spare store, memos and statistics
 * change outside it. Pointers handed out lead into objects this class owns, and Close or a new
 * Open ends their life.
 */
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/guidance/route_plan/offline/data/RPFile.h"
#include "engine/guidance/route_plan/offline/data/RPFileCheck.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VPathLength.h"

namespace navi {

namespace {

constexpr int kAvoidBlockSize = 1024;
constexpr int kAvoidBlockCount = 100;

// Each pass clears the lowest set bit, so the loop runs once per set bit: binary 1011 takes three
// passes. The guide lookups use it to find how many present kinds come before a given one.
int Popcount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Degrees to 1e-5 degree units, truncated; false for a value that is not a
// plausible coordinate (NaN, infinities, beyond what the grid can hold).
bool DegreesToUnits(double deg, int32_t* out) {
    if (!std::isfinite(deg)) return false;
    double v = deg * 100000.0;
    // The limit also keeps the cast within int32_t, whose range ends near 2.147e9. 116.5 degrees
    // gives 11650000.
    if (v > 1e9 || v < -1e9) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

const char kLogSeparator[] = "/*---------------------------------------------------------------\r\n";

}  // namespace

namespace {

// The name-block and area caches hold three districts at most: a fourth
// replaces the oldest. Returns the slot for the new entry.
template <typename Entry, typename Owned>
Entry& TakeSmallCacheSlot(Entry (&cache)[kRPSmallCacheSize], int& count, Owned* Entry::*owned) {
    if (count == kRPSmallCacheSize) {
        // The entries own their object by raw pointer and are shifted by plain assignment. After
        // the shift the slot returned still holds the same pointer as its neighbour, so the caller
        // must overwrite it and must not delete it.
        delete (cache[0].*owned);
        for (int i = 1; i < kRPSmallCacheSize; ++i) cache[i - 1] = cache[i];
        --count;
    }
    return cache[count++];
}

}  // namespace

CRPDBControl::CRPDBControl() { m_avoidLinks.Init(kAvoidBlockSize, kAvoidBlockCount, __FILE__, __LINE__); }

CRPDBControl::~CRPDBControl() { Close(); }

// ---------------------------------------------------------------- lifetime

int CRPDBControl::Open(const unsigned short* root, const unsigned short* names, int preload) {
    std::lock_guard<std::mutex> lock(m_ioLock);
    // The locked variant is needed here because std::mutex must not be locked twice by the same
    // thread. Everything from an earlier open is dropped first, even if this open then fails.
    CloseLocked();
    // Set after CloseLocked, which puts m_preload back to 0.
    m_preload = preload;
    m_meshParser = new (std::nothrow) CRPMeshDBParser();
    if (!m_meshParser) return RPDB_BAD_ARGUMENT;
    // names is a table of fixed-width records of kRPFileNameUnits units: record 0 is the mesh
    // index, record d the file of district d.
    if (!root || !names || !names[0]) return RPDB_BAD_ARGUMENT;
    unsigned short path[kRPMaxPathUnits];
    if (RPBuildFilePath(root, names, path) != RPDB_OK) return RPDB_BAD_ARGUMENT;
    int rc = m_meshParser->Open(path);
    if (rc != RPDB_OK) return rc;
    // The mesh index's own size bounds what its header may claim.
    uint64_t fileSize = 0;
    {
        CRPFile f;
        if (f.Open(path)) fileSize = f.Size();
    }

    for (int d = 1; d <= kRPDistrictCount; ++d) {
        CRPDBParser* p = new (std::nothrow) CRPDBParser();
        // Running out of memory ends the loop but not the open. The districts from d on keep a
        // null parser, which LoadDistrictHeaders passes over.
        if (!p) break;
        // Stored before the file is opened, so CloseLocked frees the parser whether or not its
        // Open succeeds.
        m_parsers[d] = p;
        unsigned short dpath[kRPMaxPathUnits];
        // A district whose path is too long or whose file does not open does not stop the others.
        // The reason is kept in absentWhy, where DistrictFailure finds it.
        if (RPBuildFilePath(root, names + d * kRPFileNameUnits, dpath) != RPDB_OK) {
            const std::string name = RPUtf16ToUtf8(names + d * kRPFileNameUnits, kRPFileNameUnits);
            m_districts[d].absentWhy =
                _tamor_vi::VPathTooLongText(RPUtf16ToUtf8(root) + "/" + name + "/" + name + ".rp", kRPMaxPathUnits - 1);
        } else if (p->Open(dpath) != RPDB_OK) {
            m_districts[d].absentWhy = _tamor_vi::VLastFailure().message;
        }
    }

    const std::string meshPath = RPUtf16ToUtf8(path);
    uint32_t size = 0;
    // The mesh must be in place before the district headers, since LoadDistrictHeaders checks each
    // region table against it. On failure m_meshLoaded stays false, so cell lookups are refused;
    // the parsers already opened stay until the next Open or Close.
    rc = RPLoadMeshIndex(*m_meshParser, meshPath, fileSize, &m_mesh, &size);
    if (rc != RPDB_OK) return rc;
    m_meshSize = size;
    m_meshLoaded = true;

    // A district that fails here is simply absent; the open still succeeds.
    LoadDistrictHeaders();
    LoadUnitsOrCaches();
    return RPDB_OK;
}

// The reason a district is absent goes before the reason a unit in it was damaged. The text is
// empty when neither was recorded, when d is out of range and when no mesh is loaded.
std::string CRPDBControl::DistrictFailure(uint32_t d) {
    std::lock_guard<std::mutex> lock(m_ioLock);
    if (d < 1 || d > static_cast<uint32_t>(kRPDistrictCount) || !m_meshLoaded) return std::string();
    return m_districts[d].absentWhy.empty() ? m_districts[d].damagedWhy : m_districts[d].absentWhy;
}

// Reads and clears in one step under the lock: a flag reported here is false afterwards, so a
// second call reports the district again only if the flag was raised in between. The member
// pointer picks which of the District flags is taken. Slot 0 of out stays 0, as districts count
// from 1.
bool CRPDBControl::TakeDistrictFlags(bool District::*flag, int out[kRPMissingFlagCount]) {
    std::lock_guard<std::mutex> lock(m_ioLock);
    std::memset(out, 0, sizeof(int) * kRPMissingFlagCount);
    bool any = false;
    for (uint32_t d = 1; d <= static_cast<uint32_t>(kRPDistrictCount) && d < kRPMissingFlagCount; ++d) {
        if (!(m_districts[d].*flag)) continue;
        m_districts[d].*flag = false;
        out[d] = 1;
        any = true;
    }
    return any;
}

// ReadUnit raises newlyDamaged when a load fails for a reason other than memory. Taking the flag
// leaves damagedWhy in place, so DistrictFailure can still give the reason.
bool CRPDBControl::TakeUnitDamage(int damaged[kRPMissingFlagCount]) {
    return TakeDistrictFlags(&District::newlyDamaged, damaged);
}

// ValidUnitArgs raises absentReached when a unit is asked for in a district whose header is not
// loaded.
bool CRPDBControl::TakeAbsentReached(int reached[kRPMissingFlagCount]) {
    return TakeDistrictFlags(&District::absentReached, reached);
}

void CRPDBControl::Close() {
    std::lock_guard<std::mutex> lock(m_ioLock);
    CloseLocked();
}

// The caller must hold m_ioLock. A unit sits in just one place at a time: the resident vectors,
// the spare vectors or the free lists. Deleting from all of them therefore frees each unit once,
// and code that moves a unit must null the place it left. m_stats is not touched here;
// ResetStatistics clears it.
void CRPDBControl::CloseLocked() {
    delete m_meshParser;
    m_meshParser = nullptr;
    for (auto& p : m_parsers) {
        delete p;
        p = nullptr;
    }
    m_meshLoaded = false;
    m_meshSize = 0;
    m_mesh = CRPMeshIndex();
    for (District& d : m_districts) {
        for (int l = 0; l < kRPLevelCount; ++l) {
            for (CRPCalcUnit* u : d.calcUnits[l]) delete u;
            for (CRPRegionUnit* u : d.regionUnits[l]) delete u;
            for (CRPCalcUnit* u : d.spareCalc[l]) delete u;
            for (CRPRegionUnit* u : d.spareRegion[l]) delete u;
        }
        // Must follow the deletes: the vectors hold raw pointers, and resetting the district
        // forgets them.
        d = District();
    }
    for (int i = 0; i < m_freeCalcCount; ++i) delete m_freeCalc[i];
    for (int i = 0; i < m_freeRegionCount; ++i) delete m_freeRegion[i];
    m_freeCalcCount = m_freeRegionCount = 0;
    for (int i = 0; i < m_nameCacheCount; ++i) delete m_nameCache[i].block;
    for (auto& e : m_nameCache) e = NameCacheEntry();
    m_nameCacheCount = 0;
    for (int i = 0; i < m_areaCacheCount; ++i) delete m_areaCache[i].table;
    for (auto& e : m_areaCache) e = AreaCacheEntry();
    m_areaCacheCount = 0;
    NFree(m_calcCache);
    m_calcCache = nullptr;
    NFree(m_regionCache);
    m_regionCache = nullptr;
    m_calcCounter = 0;
    m_regionCounter = 0;
    // The memos hold raw pointers to units freed above, so they have to be cleared together with
    // them.
    m_calcMemo = CalcMemo();
    m_regionMemo = Memo<CRPRegionUnit>();
    for (SpareStore& st : m_spare) st = SpareStore();
    m_unitFileReads = 0;
    m_orderDigest = 0;
    m_lastTaken[0] = m_lastTaken[1] = 0xFFFFFFFFu;
    m_preload = 0;
}

// Takes each district with an open parser through header size, header block, level tables and a
// check against the mesh. A step that fails leaves the district without a header and with its
// reason in absentWhy, and the loop goes on with the next one. The caller must hold m_ioLock and
// have loaded m_mesh.
void CRPDBControl::LoadDistrictHeaders() {
    for (int d = 1; d <= kRPDistrictCount; ++d) {
        District& dist = m_districts[d];
        if (dist.headerSize != 0) continue;
        CRPDBParser* p = m_parsers[d];
        if (!p || !p->IsOpen()) continue;
        uint32_t size = 0;
        if (p->GetHeaderSize(&size) != RPDB_OK) {
            dist.absentWhy = _tamor_vi::VLastFailure().message;
            continue;
        }
        if (size == 0) {
            dist.absentWhy = std::string(p->Path()) + ": damaged: its header block size is 0";
            continue;
        }
        try {
            _RPDB_HeaderBlock_t h{};
            // The serial is noted before the reads so that the code below can tell a failure
            // recorded by them from an older one still standing in VLastFailure.
            const unsigned long before = _tamor_vi::VLastFailure().serial;
            if (p->ReadHeader(size, &h) != RPDB_OK) {
                dist.absentWhy = _tamor_vi::VLastFailure().serial != before ? _tamor_vi::VLastFailure().message
                                                                            : "damaged header block";
                continue;
            }
            dist.header = h;
            // A nonzero headerSize is what marks the district as loaded for LoadUnitsOrCaches. It
            // is set before the tables are read, so a refusal below has to reset the whole
            // District.
            dist.headerSize = size;
            bool tablesRead = true;
            std::string tablesWhy;
            // levelCount comes from the file, so it is capped by kRPLevelCount, the size of the
            // per-level arrays.
            for (uint32_t l = 0; l < h.header.levelCount && l < static_cast<uint32_t>(kRPLevelCount); ++l) {
                const _RPDB_LevelRecord_t& lv = h.levels[l];
                if (lv.calcTableSize != 0) {
                    if (p->ReadCalcTable(lv.calcSectionOffset, lv.calcTableSize, &dist.calcTable[l]) != RPDB_OK) {
                        tablesRead = false;
                        break;
                    }
                    dist.hasCalcTable[l] = true;
                    // The four vectors get the same length, so a region number valid for one is
                    // valid for the others. A null pointer means the unit is not in memory and
                    // slot -1 that it has no cache entry.
                    dist.calcUnits[l].assign(dist.calcTable[l].regionCount, nullptr);
                    dist.calcSlots[l].assign(dist.calcTable[l].regionCount, -1);
                    dist.spareCalc[l].assign(dist.calcTable[l].regionCount, nullptr);
                    dist.spareCalcStamp[l].assign(dist.calcTable[l].regionCount, 0);
                }
                if (lv.regionTableSize != 0) {
                    if (p->ReadRegionTable(lv.regionSectionOffset, lv.regionTableSize, &dist.regionTable[l]) !=
                        RPDB_OK) {
                        tablesRead = false;
                        break;
                    }
                    dist.hasRegionTable[l] = true;
                    dist.regionUnits[l].assign(dist.regionTable[l].regionCount, nullptr);
                    dist.regionSlots[l].assign(dist.regionTable[l].regionCount, -1);
                    dist.spareRegion[l].assign(dist.regionTable[l].regionCount, nullptr);
                    dist.spareRegionStamp[l].assign(dist.regionTable[l].regionCount, 0);
                }
                // Each region has a calc unit and a region unit: a table
                // read as empty (zeroed) would leave the level without roads.
                if (dist.hasCalcTable[l] && dist.hasRegionTable[l] &&
                    !RPLevelTablesAgree(dist.calcTable[l], dist.regionTable[l], p->Path(), l, &tablesWhy)) {
                    tablesRead = false;
                    break;
                }
            }
            // A level whose tables cannot be read (a file cut short or
            // damaged) would leave the district without roads and the
            // planner without a reason: the district is refused, saying why.
            if (!tablesRead) {
                const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
                std::string why = tablesWhy;
                // The most exact reason wins: a mismatch found between the two tables, then a
                // message recorded since the serial was noted, then a general text.
                if (why.empty())
                    why = f.serial != before && f.message[0]
                              ? std::string(f.message)
                              : std::string(p->Path()) + ": damaged: its level tables cannot be read";
                // Drops the header and any tables already read, so no half-loaded district
                // remains. The reason was built in a local string first because this assignment
                // also empties absentWhy.
                dist = District();
                dist.absentWhy = why;
                continue;
            }
            // Another district's file under this one's name would put its
            // roads here: refused, saying so.
            if (dist.hasRegionTable[0] && !RPRegionsInDistrict(m_mesh, d, dist.regionTable[0])) {
                const std::string why = RPOtherDistrictText(p->Path(), d, dist.regionTable[0].entries.size());
                dist = District();
                dist.absentWhy = why;
                continue;
            }
        } catch (const std::bad_alloc&) {
            // Keeps what was read; the rest of this district stays absent.
        }
    }
    // The counters start at 1 because Renormalise takes a lastUse of 0 as not used.
    m_calcCounter = 1;
    m_regionCounter = 1;
}

// The caller must hold m_ioLock, since the preload branch reads files. If a cache allocation fails
// the open still succeeds, and CachedUnit then returns null for that kind of unit.
void CRPDBControl::LoadUnitsOrCaches() {
    if (m_preload) {
        for (uint32_t d = 1; d <= static_cast<uint32_t>(kRPDistrictCount); ++d) {
            District& dist = m_districts[d];
            if (!dist.headerSize) continue;
            for (uint32_t l = 0; l < static_cast<uint32_t>(kRPLevelCount); ++l) {
                // The vectors are empty for a level whose table was not loaded, so such levels are
                // passed over here. A unit that fails to load stays null, and in preload mode
                // CachedUnit returns that null without trying the file again.
                for (uint32_t r = 0; r < dist.calcUnits[l].size(); ++r)
                    dist.calcUnits[l][r] = ReadCalcUnit(d, l, r, true);
                for (uint32_t r = 0; r < dist.regionUnits[l].size(); ++r)
                    dist.regionUnits[l][r] = ReadRegionUnit(d, l, r, true);
            }
        }
        return;
    }
    // CachedUnit looks for a free slot by testing inUse on entries nothing has written yet, so it
    // depends on NMALLOC handing out zeroed memory.
    m_calcCache = static_cast<_RPDB_UnitCacheEntry_t*>(NMALLOC(sizeof(_RPDB_UnitCacheEntry_t) * kRPCalcCacheSize));
    m_regionCache =
        static_cast<_RPDB_UnitCacheEntry_t*>(NMALLOC(sizeof(_RPDB_UnitCacheEntry_t) * kRPRegionCacheSize));
}

// ids holds three words per link, so link i starts at ids + 3 * i. A count of 0 just empties the
// list.
int CRPDBControl::SetAvoidLinks(const uint32_t* ids, int count) {
    if (count < 0 || (count > 0 && !ids)) return RPDB_BAD_ARGUMENT;
    // The list is the current request's: links avoided by an earlier
    // request must not stay avoided.
    m_avoidLinks.Clear();
    for (int i = 0; i < count; ++i) {
        const _RPDB_CalcLink_t* link = nullptr;
        // An id that cannot be resolved ends the call, and the links before it stay on the list.
        if (GetCalcLinkById(ids + 3 * i, &link) != RPDB_OK) return RPDB_FAILED;
        if (!m_avoidLinks.PushBack(*link)) return RPDB_NO_MEMORY;
    }
    return RPDB_OK;
}

// Two links count as the same when they join the same two nodes, whichever way round: a link from
// A to B on the list also matches one from B to A. Links are compared by the two words of their
// node ids, not by their own ids, in a scan over the whole list.
bool CRPDBControl::IsAvoidedLink(const _RPDB_CalcLink_t* link) {
    if (!link) return false;
    auto same = [](const uint32_t* a, const uint32_t* b) { return a[0] == b[0] && a[1] == b[1]; };
    const int n = m_avoidLinks.GetSize();
    for (int i = 0; i < n; ++i) {
        const _RPDB_CalcLink_t* a = m_avoidLinks[static_cast<unsigned>(i)];
        if ((same(a->startNode, link->startNode) && same(a->endNode, link->endNode)) ||
            (same(a->startNode, link->endNode) && same(a->endNode, link->startNode)))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- districts

int CRPDBControl::GetDistrictAt(int32_t x, int32_t y, uint16_t* value) const {
    // Cleared before the mesh check because districtOf and ResolveDistrict do not look at the
    // return code: without a mesh they see 0, the value of a cell that covers nothing.
    if (value) *value = 0;
    if (!m_meshLoaded) return RPDB_BAD_ARGUMENT;
    return m_mesh.GetCell(x, y, value);
}

// On entry *count is the room in out, on return the number written. The list is in ascending order
// and starts with 0, which stands for the mesh itself. If the room is too small the list is cut
// short and the result is still RPDB_OK.
int CRPDBControl::GetDistrictsOnLine(const _NE_Pos_Ex_t& from, const _NE_Pos_Ex_t& to, uint16_t* out,
                                     uint32_t* count) const {
    if (!out || !count) return RPDB_BAD_ARGUMENT;
    const uint32_t cap = *count;
    // A border cell counts as its high-byte district here.
    auto districtOf = [this](int32_t x, int32_t y) -> int {
        uint16_t v = 0;
        GetDistrictAt(x, y, &v);
        // 0x0007 gives district 7, and 0x0512, a border cell, gives 5. The high byte can reach
        // 255, hence the range checks before the result is used as an index.
        return v <= 0xFF ? v : v >> 8;
    };
    int d1 = districtOf(from.x, from.y), d2 = districtOf(to.x, to.y);
    // Both ends must lie in a numbered district, whereas a point between them may fall on an
    // uncovered cell, which just marks slot 0 again.
    if (d1 == 0 || d2 == 0 || d1 > kRPDistrictCount || d2 > kRPDistrictCount) return RPDB_FAILED;
    bool marked[kRPMissingFlagCount] = {};
    marked[0] = true;
    marked[d1] = true;
    marked[d2] = true;
    // When both ends are in the same district the line is not walked, even if it leaves that
    // district on the way.
    if (d1 != d2) {
        // Taken in 64 bits because the difference of two int32_t values can overflow 32.
        const int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y;
        // Walking the axis with the larger extent, one cell at a time, gives the denser sampling.
        // It also keeps a1 - a0 from being 0 in the division below: the ends are in different
        // districts, so they differ on at least one axis.
        const bool alongX = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
        const int64_t step = alongX ? m_mesh.CellWidth() : m_mesh.CellHeight();
        if (step <= 0) return RPDB_FAILED;
        const int64_t a0 = alongX ? from.x : from.y, a1 = alongX ? to.x : to.y;
        const int64_t b0 = alongX ? from.y : from.x, b1 = alongX ? to.y : to.x;
        const int64_t lo = std::min(a0, a1), hi = std::max(a0, a1);
        // Samples lie strictly between the ends, which are marked already: from 0 to 10 with step
        // 4 they are 4 and 8. t is measured from a0 and not from lo, so it is also right for a
        // line running downwards: with a0 = 10 and a1 = 0, a = 4 gives t = 0.6.
        for (int64_t a = lo + step; a < hi; a += step) {
            const double t = double(a - a0) / double(a1 - a0);
            const int64_t b = static_cast<int64_t>(double(b0) + t * double(b1 - b0));
            const int32_t x = static_cast<int32_t>(alongX ? a : b), y = static_cast<int32_t>(alongX ? b : a);
            int d = districtOf(x, y);
            // Must come before marked[d], as a border cell can name a number beyond the array.
            if (d > kRPDistrictCount) return RPDB_FAILED;
            marked[d] = true;
        }
    }
    uint32_t n = 0;
    for (int d = 0; d < kRPMissingFlagCount && n < cap; ++d)
        if (marked[d]) out[n++] = static_cast<uint16_t>(d);
    *count = n;
    return RPDB_OK;
}

// Lists 0, both districts and those the mesh says a route between the pair passes through, in
// ascending order: from 5 to 3 by way of 4 gives 0, 3, 4, 5. As in GetDistrictsOnLine, *count is
// the room on entry, and a list that does not fit is cut without an error.
int CRPDBControl::GetDistrictsBetween(uint32_t from, uint32_t to, uint16_t* out, uint32_t* count) const {
    if (!out || !count || *count == 0) return RPDB_BAD_ARGUMENT;
    if (from < 1 || from > static_cast<uint32_t>(kRPDistrictCount) || to < 1 ||
        to > static_cast<uint32_t>(kRPDistrictCount))
        return RPDB_BAD_ARGUMENT;
    const uint32_t cap = *count;
    uint32_t n = 0;
    out[n++] = 0;
    if (from == to) {
        if (n < cap) out[n++] = static_cast<uint16_t>(from);
    } else {
        for (uint32_t j = 1; j <= static_cast<uint32_t>(kRPDistrictCount) && n < cap; ++j)
            if (j == from || j == to || m_mesh.PairPasses(from, to, j)) out[n++] = static_cast<uint16_t>(j);
    }
    *count = n;
    return RPDB_OK;
}

// 1 with the district of the cell at (x, y); 0 when the cell covers nothing;
// -1 for an invalid cell. A border cell names the high-byte district, or the
// low-byte one when only that one is loaded (with preferLoaded).
int CRPDBControl::ResolveDistrict(int32_t x, int32_t y, bool preferLoaded, int* district) const {
    // *district is written only when the result is 1, so callers must look at the result first.
    uint16_t v = 0;
    GetDistrictAt(x, y, &v);
    int lo = 0, hi = 0;
    int kind = CRPMeshIndex::SplitCell(v, &lo, &hi);
    if (kind <= 0) return kind;
    if (kind == 1) {
        // A single district above 33 has no file and no flag slot.
        if (lo > kRPDistrictCount) return -1;
        *district = lo;
        return 1;
    }
    // With both districts loaded, or neither, the high-byte one is named, so a border cell between
    // two absent districts is reported under the high one.
    if (!preferLoaded || HeaderLoaded(static_cast<uint32_t>(hi)) || !HeaderLoaded(static_cast<uint32_t>(lo)))
        *district = hi;
    else
        *district = lo;
    return 1;
}

// Walks the legs from the start through the points and gathers two sets of districts that are not
// loaded: those under the straight line of a leg, and those the mesh lists for the pair of
// districts at its ends. The result is 1 when at least one set is empty, and 0 when both have
// members or a point cannot be placed. missing holds the second set only, and can have entries
// even when the result is 1.
int CRPDBControl::CheckDistrictData(double startX, double startY, const _NE_Pos_t* points, int pointCount,
                                    int* anyMissing, int missing[kRPMissingFlagCount]) const {
    if (anyMissing) *anyMissing = 0;
    if (!missing) return 0;
    std::memset(missing, 0, sizeof(int) * kRPMissingFlagCount);
    // Slot 0 reports a point that lies on no covered cell or has no usable coordinate. This ends
    // the check at once, whatever the other points are.
    auto noCoverage = [&]() {
        missing[0] = 1;
        if (anyMissing) *anyMissing = 1;
        return 0;
    };
    _NE_Pos_Ex_t prev{};
    int prevDistrict = 0;
    if (!DegreesToUnits(startX, &prev.x) || !DegreesToUnits(startY, &prev.y)) return noCoverage();
    int rc = ResolveDistrict(prev.x, prev.y, true, &prevDistrict);
    if (rc == 0) return noCoverage();
    // An invalid cell gives 0 with *anyMissing still 0, unlike a point without coverage. The same
    // exit inside the loop can leave entries from earlier legs in missing.
    if (rc < 0) return 0;

    // Number 0, which both lists carry, stands for the mesh and not for a district.
    auto notLoaded = [this](uint32_t d) { return d == 0 ? !m_meshLoaded : !HeaderLoaded(d); };
    bool line[kRPMissingFlagCount] = {};
    for (int i = 0; points && i < pointCount; ++i) {
        _NE_Pos_Ex_t cur{};
        int district = 0;
        if (!DegreesToUnits(points[i].x, &cur.x) || !DegreesToUnits(points[i].y, &cur.y)) return noCoverage();
        rc = ResolveDistrict(cur.x, cur.y, true, &district);
        if (rc == 0) return noCoverage();
        if (rc < 0) return 0;
        uint16_t list[kRPMissingFlagCount];
        uint32_t n = kRPMissingFlagCount;
        // A line that cannot be walked adds nothing to the line set; the pair list for the same
        // leg is still consulted.
        if (GetDistrictsOnLine(prev, cur, list, &n) != RPDB_OK) n = 0;
        for (uint32_t k = 0; k < n; ++k)
            if (notLoaded(list[k])) line[list[k]] = true;
        n = kRPMissingFlagCount;
        if (GetDistrictsBetween(static_cast<uint32_t>(prevDistrict), static_cast<uint32_t>(district), list, &n) !=
            RPDB_OK)
            n = 0;
        for (uint32_t k = 0; k < n; ++k)
            if (notLoaded(list[k])) missing[list[k]] = 1;
        prev = cur;
        prevDistrict = district;
    }
    bool anyLine = false, any = false;
    for (int d = 0; d < kRPMissingFlagCount; ++d) {
        anyLine |= line[d];
        any |= missing[d] != 0;
    }
    if (anyMissing) *anyMissing = any ? 1 : 0;
    // If the straight line crosses absent district 7 but the pair lists name only loaded
    // districts, anyLine is true and any is false, which gives 1. If the pair lists name an absent
    // district as well, the result is 0.
    return (!anyLine || !any) ? 1 : 0;
}

// ---------------------------------------------------------------- levels, regions, units

int CRPDBControl::GetLevelCount(uint32_t d) const {
    // Counts levels from 0 up to the first one without a calc table: with tables for levels 0 and
    // 2 but not 1 the count is 1. A district number above the range yields an error code in place
    // of a count, and a district that is not loaded yields 0.
    if (d > static_cast<uint32_t>(kRPDistrictCount)) return RPDB_BAD_ARGUMENT;
    if (!HeaderLoaded(d)) return 0;
    const District& dist = m_districts[d];
    int n = 0;
    while (n < kRPLevelCount && static_cast<uint32_t>(n) < dist.header.header.levelCount && dist.hasCalcTable[n]) ++n;
    return n;
}

uint32_t CRPDBControl::GetRegionCount(uint32_t d, uint32_t l) const {
    if (!HeaderLoaded(d) || l >= static_cast<uint32_t>(kRPLevelCount) || !m_districts[d].hasCalcTable[l]) return 0;
    return m_districts[d].calcTable[l].regionCount;
}

// More than a check: it also records that an absent district was reached. Code that indexes the
// unit vectors or region tables with d, l and r has to pass here first.
bool CRPDBControl::ValidUnitArgs(uint32_t d, uint32_t l, uint32_t r, bool calc) const {
    // Set although the method is const. Any call for an absent district raises the flag again,
    // even after TakeAbsentReached has cleared it.
    if (d >= 1 && d <= static_cast<uint32_t>(kRPDistrictCount) && !HeaderLoaded(d)) m_districts[d].absentReached = true;
    if (!HeaderLoaded(d) || l >= static_cast<uint32_t>(kRPLevelCount)) return false;
    const District& dist = m_districts[d];
    if (!dist.hasRegionTable[l] || r >= dist.regionTable[l].regionCount) return false;
    // The region table's count bounds both kinds of unit; a calc table that
    // lists fewer regions must not be indexed beyond its own end.
    return r < (calc ? dist.calcUnits[l].size() : dist.regionUnits[l].size());
}

// A unit from the free list still holds what its last load left in it, so it must be loaded before
// anything reads it. The result is null when memory runs out.
template <typename Unit>
Unit* CRPDBControl::NewUnit() {
    if constexpr (std::is_same<Unit, CRPCalcUnit>::value) {
        if (m_freeCalcCount > 0) return m_freeCalc[--m_freeCalcCount];
    } else {
        if (m_freeRegionCount > 0) return m_freeRegion[--m_freeRegionCount];
    }
    return new (std::nothrow) Unit();
}

// Takes over the unit: it goes on the free list of its kind while there is room and is deleted
// otherwise. The caller must drop its pointer either way. Null is accepted.
template <typename Unit>
void CRPDBControl::Recycle(Unit* unit) {
    if (!unit) return;
    if constexpr (std::is_same<Unit, CRPCalcUnit>::value) {
        if (m_freeCalcCount < kRPFreeUnits) {
            m_freeCalc[m_freeCalcCount++] = unit;
            return;
        }
    } else {
        if (m_freeRegionCount < kRPFreeUnits) {
            m_freeRegion[m_freeRegionCount++] = unit;
            return;
        }
    }
    delete unit;
}

// Loads one unit from the district's file and hands it to the caller, who then owns it; null means
// it could not be had. The caller must hold m_ioLock and pass a level and region within the
// tables. With pooled set, the unit comes from the free list when possible and goes back there on
// failure.
template <typename Unit>
Unit* CRPDBControl::ReadUnit(uint32_t d, uint32_t l, uint32_t r, bool pooled) {
    constexpr bool calc = std::is_same<Unit, CRPCalcUnit>::value;
    CRPDBParser* p = m_parsers[d];
    District& dist = m_districts[d];
    if (!p || !(calc ? dist.hasCalcTable[l] : dist.hasRegionTable[l])) return nullptr;
    Unit* u = pooled ? NewUnit<Unit>() : new (std::nothrow) Unit();
    if (!u) return nullptr;
    int rc = RPDB_OK;
    if constexpr (calc) {
        rc = p->LoadCalcUnit(dist.header, l, dist.calcTable[l], r, u);
        // Each node's id names its district: a unit of another district's
        // file under this one's name names that one.
        for (uint32_t i = 0; rc == RPDB_OK && i < u->NodeCount(); ++i) {
            const uint32_t other = RPUnpackNodeId(u->Node(i)->id).district;
            if (other == d) continue;
            // Setting rc ends the loop at the first foreign node and sends the whole unit down the
            // failure path below, so none of its links are used.
            rc = V_FAIL(RPDB_FAILED, "%s: holds another district's roads: calc unit %u:%u has a node of district %u",
                        p->Path(), l, r, other);
        }
    } else {
        rc = p->LoadRegionUnit(dist.header, l, dist.regionTable[l], r, u);
    }
    if (rc == RPDB_OK) return u;
    // The planner goes on without the unit; that it was damaged is kept,
    // so that a route found around it is not taken for the route.
    if (rc != RPDB_NO_MEMORY) {
        // Only the first failure's text is kept for the district, while newlyDamaged is raised
        // again by later ones.
        if (dist.damagedWhy.empty()) {
            const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
            dist.damagedWhy = f.message[0] ? std::string(f.message)
                                           : std::string(p->Path()) + ": damaged " + (calc ? "calc" : "region") +
                                                 " unit " + std::to_string(l) + ":" + std::to_string(r);
        }
        dist.newlyDamaged = true;
    }
    if (pooled)
        Recycle(u);
    else
        delete u;
    return nullptr;
}

CRPCalcUnit* CRPDBControl::ReadCalcUnit(uint32_t d, uint32_t l, uint32_t r, bool pooled) {
    return ReadUnit<CRPCalcUnit>(d, l, r, pooled);
}

CRPRegionUnit* CRPDBControl::ReadRegionUnit(uint32_t d, uint32_t l, uint32_t r, bool pooled) {
    return ReadUnit<CRPRegionUnit>(d, l, r, pooled);
}

template <typename Unit>
std::vector<Unit*>& CRPDBControl::SpareUnits(uint32_t d, uint32_t l) {
    if constexpr (std::is_same<Unit, CRPCalcUnit>::value)
        return m_districts[d].spareCalc[l];
    else
        return m_districts[d].spareRegion[l];
}

// The stamp beside a spare unit is that of its latest entry in the order queue. PutSpare compares
// the two to tell a current entry from an outdated one.
template <typename Unit>
std::vector<uint32_t>& CRPDBControl::SpareStamps(uint32_t d, uint32_t l) {
    if constexpr (std::is_same<Unit, CRPCalcUnit>::value)
        return m_districts[d].spareCalcStamp[l];
    else
        return m_districts[d].spareRegionStamp[l];
}

// Keeps a unit pushed out of the cache so that it can come back without a file read, and drops the
// oldest spares once the byte budget is passed. It takes over the unit in all cases, so the caller
// must null its own pointer afterwards.
template <typename Unit>
void CRPDBControl::PutSpare(uint32_t d, uint32_t l, uint32_t r, Unit* unit) {
    std::vector<Unit*>& units = SpareUnits<Unit>(d, l);
    SpareStore& st = m_spare[std::is_same<Unit, CRPCalcUnit>::value ? 0 : 1];
    const uint32_t size = unit->UnpackedSize();
    // A unit larger than the whole budget would push out the other spares and still not fit. A
    // place already taken is left as it is, so no pointer is overwritten and lost.
    if (r >= units.size() || units[r] || size > kRPSpareUnitBytes) {
        Recycle(unit);
        return;
    }
    // The push can throw, so it comes before the vectors and totals are changed: on failure there
    // is only the unit itself to give back.
    try {
        st.order.push_back({static_cast<uint8_t>(d), static_cast<uint8_t>(l), static_cast<uint16_t>(r), ++st.stamp});
    } catch (const std::bad_alloc&) {
        Recycle(unit);
        return;
    }
    units[r] = unit;
    SpareStamps<Unit>(d, l)[r] = st.stamp;
    st.bytes += size;
    ++st.live;
    // An entry whose unit was taken back (or taken and put again, under a
    // newer stamp) is passed over.
    auto current = [this](const SpareEntry& e) -> Unit** {
        Unit*& u = SpareUnits<Unit>(e.district, e.level)[e.region];
        return u && SpareStamps<Unit>(e.district, e.level)[e.region] == e.stamp ? &u : nullptr;
    };
    // With a budget of 100 and 60 held, adding 50 makes 110, so the oldest spare goes. The unit
    // just added is never the one dropped, because it is last in the queue and fits the budget by
    // itself.
    while (st.bytes > kRPSpareUnitBytes && !st.order.empty()) {
        Unit** old = current(st.order.front());
        st.order.pop_front();
        if (!old) continue;
        st.bytes -= (*old)->UnpackedSize();
        --st.live;
        Recycle(*old);
        *old = nullptr;
    }
    // Dropped now and then so the order stays about as long as the store.
    if (st.order.size() > 2 * size_t(st.live) + 64) {
        std::deque<SpareEntry> kept;
        for (const SpareEntry& e : st.order)
            if (current(e)) kept.push_back(e);
        st.order.swap(kept);
    }
}

// Gives the unit back to the caller, who owns it from then on, or returns null if it is not held.
// Its entry stays in the order queue, where PutSpare later finds it outdated.
template <typename Unit>
Unit* CRPDBControl::TakeSpare(uint32_t d, uint32_t l, uint32_t r) {
    std::vector<Unit*>& units = SpareUnits<Unit>(d, l);
    if (r >= units.size() || !units[r]) return nullptr;
    Unit* unit = units[r];
    units[r] = nullptr;
    SpareStore& st = m_spare[std::is_same<Unit, CRPCalcUnit>::value ? 0 : 1];
    st.bytes -= unit->UnpackedSize();
    --st.live;
    return unit;
}

// Called when a use counter reaches its limit. It lowers the lastUse values while keeping their
// order, so that the choice of the least recently used entry is unchanged.
void CRPDBControl::Renormalise(_RPDB_UnitCacheEntry_t* cache, int size, uint32_t* counterOut) {
    uint32_t& counter = *counterOut;
    // Shift every last use down so the order survives and the counter
    // restarts just above the newest.
    uint32_t lo = 0, hi = 0;
    for (int i = 0; i < size; ++i) {
        const _RPDB_UnitCacheEntry_t& e = cache[i];
        if (!e.inUse || e.lastUse == 0) continue;
        if (lo == 0 || e.lastUse < lo) lo = e.lastUse;
        if (e.lastUse > hi) hi = e.lastUse;
    }
    if (lo == 0) {
        counter = 1;
    } else if (uint64_t(hi) - lo + 2 < 0xFFFFFFFFull) {
        // Entries below lo are those with a lastUse of 0; subtracting from them would wrap and
        // make them look the newest.
        for (int i = 0; i < size; ++i)
            if (cache[i].lastUse >= lo) cache[i].lastUse -= lo - 1;
        counter = hi - lo + 2;
    } else {
        // The last uses already span the whole range (a unit untouched
        // since the previous round): shifting would leave the counter
        // at its limit and the next use would wrap to 0. Number the
        // entries by rank instead, which keeps their order.
        uint32_t old[kRPCalcCacheSize];
        for (int i = 0; i < size; ++i) old[i] = cache[i].inUse ? cache[i].lastUse : 0;
        uint32_t rank = 0, prev = 0;
        // Each pass finds the smallest value above the previous one and gives its holders the next
        // rank. Last uses of 1, 0xFFFFFFFE and 9 become 1, 3 and 2, and the counter goes on at 4.
        // Equal values share a rank.
        for (;;) {
            uint32_t next = 0;
            for (int i = 0; i < size; ++i)
                if (old[i] > prev && (next == 0 || old[i] < next)) next = old[i];
            if (next == 0) break;
            ++rank;
            for (int i = 0; i < size; ++i)
                if (old[i] == next) cache[i].lastUse = rank;
            prev = next;
        }
        counter = rank + 1;
    }
}

// Finds a unit in the cache, the spare store or the file, in that order, and marks it as just
// used. calc must agree with Unit, since it selects the cache, the counter and the statistics. The
// unit stays owned here: later requests can push it out and reuse its memory, so a caller must not
// keep the pointer across many of them. Null means bad arguments or a failed load.
template <typename Unit>
const Unit* CRPDBControl::CachedUnit(uint32_t d, uint32_t l, uint32_t r, bool calc) {
    static_assert(std::is_same<Unit, CRPCalcUnit>::value || std::is_same<Unit, CRPRegionUnit>::value, "unit kinds");
    if (!ValidUnitArgs(d, l, r, calc)) return nullptr;
    auto slots = [this, calc](uint32_t dd, uint32_t ll) -> std::vector<Unit*>& {
        (void)calc;
        if constexpr (std::is_same<Unit, CRPCalcUnit>::value)
            return m_districts[dd].calcUnits[ll];
        else
            return m_districts[dd].regionUnits[ll];
    };
    std::vector<Unit*>& mine = slots(d, l);
    auto entries = [this, calc](uint32_t dd, uint32_t ll) -> std::vector<int8_t>& {
        return calc ? m_districts[dd].calcSlots[ll] : m_districts[dd].regionSlots[ll];
    };
    std::vector<int8_t>& mySlots = entries(d, l);
    // Preloaded units are not pushed out, so this path needs no cache entry, counter, memo or
    // statistics.
    if (m_preload) return mine[r];

    _RPDB_UnitCacheEntry_t* cache = calc ? m_calcCache : m_regionCache;
    const int size = calc ? kRPCalcCacheSize : kRPRegionCacheSize;
    // Must be a reference, so that the increment and Renormalise below reach the member.
    uint32_t& counter = calc ? m_calcCounter : m_regionCounter;
    if (!cache) return nullptr;

    Unit* unit = mine[r];
    uint32_t loadedSize = 0;
    if (unit) {
        int i = r < mySlots.size() ? mySlots[r] : -1;
        if (i >= 0 && i < size) {
            _RPDB_UnitCacheEntry_t& e = cache[i];
            // The entry is matched against d, l and r before it is refreshed, so a slot number
            // that no longer fits cannot renew another unit's entry.
            if (e.inUse && e.district == d && e.level == l && e.region == r) {
                NoteTaken(calc, d, l, r);
                e.lastUse = counter;
                MemoOf<Unit>() = {d, l, r, unit, i};
            }
        }
    } else {
        // Cleared before anything is pushed out, because the memo may point to the very unit that
        // leaves the cache and whose memory may then be reused.
        MemoOf<Unit>() = Memo<Unit>();
        // The first free entry, else the least recently used (the earliest
        // of equal ones).
        int slot = -1;
        for (int i = 0; i < size && slot < 0; ++i)
            if (!cache[i].inUse) slot = i;
        if (slot < 0) {
            slot = 0;
            for (int i = 1; i < size; ++i)
                if (cache[i].lastUse < cache[slot].lastUse) slot = i;
        }
        _RPDB_UnitCacheEntry_t& e = cache[slot];
        // All traces of the old unit go together: its pointer moves to the spare store, its slot
        // number becomes -1 and the entry is zeroed. A pointer left behind would let a unit be
        // reached here and recycled there.
        if (e.inUse) {
            std::vector<Unit*>& theirs = slots(e.district, e.level);
            if (e.region < theirs.size() && theirs[e.region]) {
                PutSpare<Unit>(e.district, e.level, e.region, theirs[e.region]);
                theirs[e.region] = nullptr;
            }
            std::vector<int8_t>& theirSlots = entries(e.district, e.level);
            if (e.region < theirSlots.size()) theirSlots[e.region] = -1;
            std::memset(&e, 0, sizeof e);
        }
        unit = TakeSpare<Unit>(d, l, r);
        // Only a request that misses the spare store takes the lock and reads the file.
        // m_unitFileReads therefore counts successful file reads, not cache misses.
        if (!unit) {
            std::lock_guard<std::mutex> lock(m_ioLock);
            if constexpr (std::is_same<Unit, CRPCalcUnit>::value)
                unit = ReadCalcUnit(d, l, r, true);
            else
                unit = ReadRegionUnit(d, l, r, true);
            if (unit) ++m_unitFileReads;
        }
        // The slot chosen above is empty by now and stays free for the next request. The failure
        // itself is not remembered in the cache, so asking again tries the file again.
        if (!unit) return nullptr;
        mine[r] = unit;
        // Slot numbers are kept in int8_t with -1 for none, so neither cache may have more than
        // 128 entries.
        if (r < mySlots.size()) mySlots[r] = static_cast<int8_t>(slot);
        NoteTaken(calc, d, l, r);
        e.inUse = 1;
        e.district = static_cast<uint8_t>(d);
        e.level = static_cast<uint8_t>(l);
        e.region = static_cast<uint16_t>(r);
        e.lastUse = counter;
        loadedSize = unit->UnpackedSize();
        MemoOf<Unit>() = {d, l, r, unit, slot};
    }

    // Moves on after a hit as well as after a load, so a larger lastUse means a later use.
    // Stopping at the limit keeps the counter from wrapping to 0, which would make the newest
    // entry look the oldest.
    if (++counter == 0xFFFFFFFFu) Renormalise(cache, size, &counter);

    // loadedSize is set only when a unit entered the cache, whether from the file or from the
    // spare store, so hits are not counted. In m_stats, 0 and 1 hold calc loads and bytes, 2 to 4
    // calc loads by level, 5 to 7 region loads by level, 8 and 9 region loads and bytes. This
    // layout has room for three levels.
    if (loadedSize) {
        if (calc) {
            ++m_stats[0];
            m_stats[1] += loadedSize;
            ++m_stats[2 + l];
        } else {
            ++m_stats[5 + l];
            ++m_stats[8];
            m_stats[9] += loadedSize;
        }
        LogUnitLoad(d, l, r, loadedSize, calc);
    }
    return unit;
}

void CRPDBControl::LogUnitLoad(uint32_t d, uint32_t l, uint32_t r, uint32_t size, bool calc) {
    if (!m_logFile) return;
    // The bounds come from the region table for calc units too. ValidUnitArgs has already checked
    // r against that table's count.
    const _RPDB_RegionTableEntry_t& e = m_districts[d].regionTable[l].entries[r];
    char line[256];
    int n = std::snprintf(line, sizeof line,
                          "Region:District-%d,Level-%d,Region-%d,RegionSize-%d,CalcRegion-%d,Left-%d,Top-%d,Right-%d,"
                          "Bottom-%d\r\n",
                          static_cast<int>(d), static_cast<int>(l), static_cast<int>(r), static_cast<int>(size),
                          calc ? 1 : 0, e.left, e.top, e.right, e.bottom);
    if (n < 0) return;
    // One less than sizeof, so that the string's terminating zero is not written to the log.
    m_logFile->Write(kLogSeparator, sizeof kLogSeparator - 1);
    // snprintf returns the length the full text would have had, which can exceed the buffer: 300
    // would be cut to the 255 characters really there.
    m_logFile->Write(line, static_cast<unsigned>(std::min<int>(n, sizeof line - 1)));
    m_logFile->Write(kLogSeparator, sizeof kLogSeparator - 1);
}

const CRPCalcUnit* CRPDBControl::CachedCalcUnit(uint32_t d, uint32_t l, uint32_t r) {
    return CachedUnit<CRPCalcUnit>(d, l, r, true);
}

// *rc is written only on failure, so the caller must set it to success beforehand. It tells a
// request outside the tables from a unit that could not be loaded.
const CRPCalcUnit* CRPDBControl::CheckedCalcUnit(uint32_t d, uint32_t l, uint32_t r, int* rc) {
    if (!ValidUnitArgs(d, l, r, true)) {
        *rc = RPDB_BAD_ARGUMENT;
        return nullptr;
    }
    const CRPCalcUnit* u = CachedUnit<CRPCalcUnit>(d, l, r, true);
    if (!u) *rc = RPDB_FAILED;
    return u;
}

const CRPRegionUnit* CRPDBControl::CachedRegionUnit(uint32_t d, uint32_t l, uint32_t r) {
    return CachedUnit<CRPRegionUnit>(d, l, r, false);
}

// 0 can mean an empty unit as well as one that could not be had.
uint32_t CRPDBControl::GetNodeCount(uint32_t d, uint32_t l, uint32_t r) {
    const CRPCalcUnit* u = GetCalcUnit(d, l, r);
    return u ? u->NodeCount() : 0;
}

uint32_t CRPDBControl::GetRegionLinkCount(uint32_t d, uint32_t l, uint32_t r) {
    const CRPRegionUnit* u = GetRegionUnit(d, l, r);
    return u ? u->RegionLinkCount() : 0;
}

int CRPDBControl::GetCalcLinkByIndex(uint32_t d, uint32_t l, uint32_t r, uint32_t index,
                                     const _RPDB_CalcLink_t** out) {
    if (!out) return RPDB_BAD_ARGUMENT;
    *out = nullptr;
    // A hit on the last unit skips the argument check and the cache lookup. Otherwise the check
    // runs here before CachedUnit, so that bad arguments and a failed load give different codes,
    // though CachedUnit returns null for both.
    const CRPCalcUnit* u = TouchLastCalcUnit(d, l, r);
    if (!u) {
        if (!ValidUnitArgs(d, l, r, true)) return RPDB_BAD_ARGUMENT;
        u = CachedUnit<CRPCalcUnit>(d, l, r, true);
        if (!u) return RPDB_FAILED;
    }
    if (index >= u->LinkCount()) return RPDB_BAD_ARGUMENT;
    *out = u->Link(index);
    return RPDB_OK;
}

// Works like GetCalcLinkByIndex. The link handed out lies inside the cached unit, so it lasts no
// longer than that unit does.
int CRPDBControl::GetRegionLink(uint32_t d, uint32_t l, uint32_t r, uint32_t index, const _RPDB_RegionLink_t** out) {
    if (!out) return RPDB_BAD_ARGUMENT;
    *out = nullptr;
    const CRPRegionUnit* u = TouchLastRegionUnit(d, l, r);
    if (!u) {
        if (!ValidUnitArgs(d, l, r, false)) return RPDB_BAD_ARGUMENT;
        u = CachedRegionUnit(d, l, r);
        if (!u) return RPDB_FAILED;
    }
    if (index >= u->RegionLinkCount()) return RPDB_BAD_ARGUMENT;
    *out = u->RegionLink(index);
    return RPDB_OK;
}

int CRPDBControl::GetRegionLinkById(const uint32_t id[2], const _RPDB_RegionLink_t** out) {
    if (!id) return RPDB_BAD_ARGUMENT;
    RPLinkRef l = RPUnpackLinkId(id);
    return GetRegionLink(l.district, l.level, l.region, l.regionLink, out);
}

// Searches count records of the unit, starting at first, for the one joining the two links.
// RPDB_OK with *out null means that the range has no record for this pair, so callers must test
// the pointer as well as the code.
int CRPDBControl::FindTransition(uint32_t d, uint32_t l, uint32_t r, uint32_t first, uint32_t count,
                                 const uint32_t* arriving, const uint32_t* leaving, const _RPDB_Transition_t** out) {
    if (!out || !arriving || !leaving) return RPDB_BAD_ARGUMENT;
    *out = nullptr;
    if (RPUnpackLinkId(arriving).level != l || RPUnpackLinkId(leaving).level != l) return RPDB_FAILED;
    if (count == 0) return RPDB_OK;
    const CRPRegionUnit* u = GetRegionUnit(d, l, r);
    if (!u) return RPDB_FAILED;
    for (uint32_t k = 0; k < count; ++k) {
        const _RPDB_Transition_t* t = u->Transition(first + k);
        if (!t) return RPDB_FAILED;  // a range beyond the unit's records
        // Only the low 28 bits of the first id word are compared: 0x30000012 and 0x00000012 count
        // as the same link.
        if ((t->arrivingLink & 0x0FFFFFFF) == (arriving[0] & 0x0FFFFFFF) &&
            (t->leavingLink & 0x0FFFFFFF) == (leaving[0] & 0x0FFFFFFF)) {
            *out = t;
            return RPDB_OK;
        }
    }
    return RPDB_OK;
}

// Looks up one entry of a level's node map, numbered from 1. The first request reads the whole map
// into memory, and later ones are answered from there. *value is kRPNoNodeMapEntry unless an entry
// is found, and having no such entry is not an error.
int CRPDBControl::GetNodeMapEntry(uint32_t d, uint32_t l, uint32_t number, uint32_t* value) {
    if (!value) return RPDB_BAD_ARGUMENT;
    *value = kRPNoNodeMapEntry;
    if (d < 1 || d > static_cast<uint32_t>(kRPDistrictCount) || l >= static_cast<uint32_t>(kRPLevelCount))
        return RPDB_BAD_ARGUMENT;
    if (!HeaderLoaded(d) || !m_districts[d].hasRegionTable[l]) return RPDB_FAILED;
    const District& dist = m_districts[d];
    // A level without a node map has no entries at all.
    if (dist.regionTable[l].nodeMapOffset == 0) return RPDB_OK;
    // The table offset is relative to the level's region section. The sum is made in 64 bits so
    // that an overflow is seen and refused instead of wrapping to another place in the file.
    uint64_t at = uint64_t(dist.header.levels[l].regionSectionOffset) + dist.regionTable[l].nodeMapOffset;
    if (at > 0xFFFFFFFFull) return RPDB_FAILED;
    std::lock_guard<std::mutex> lock(m_ioLock);
    CRPDBParser* p = m_parsers[d];
    if (!p) return RPDB_FAILED;
    if (number == 0 || at == 0) return RPDB_BAD_ARGUMENT;
    District& dm = m_districts[d];
    // A nodeMapRc of 0 means not read yet. Any other code, good or bad, is kept, so a map that
    // failed to read is not tried again.
    if (dm.nodeMapRc[l] == 0) {
        int rc = p->ReadNodeMap(static_cast<uint32_t>(at), &dm.nodeMapCount[l], &dm.nodeMap[l]);
        // Out of memory: left unread, entries are read one by one.
        if (rc == RPDB_NO_MEMORY) return p->ReadNodeMapEntry(static_cast<uint32_t>(at), number, value);
        dm.nodeMapRc[l] = rc;
    }
    if (dm.nodeMapRc[l] != RPDB_OK) return dm.nodeMapRc[l];
    const uint32_t count = dm.nodeMapCount[l];
    if (count == 0 || count < number) {
        *value = kRPNoNodeMapEntry;
        return RPDB_OK;
    }
    // Entry number lies at at + 4 * number, so with a map at 1000 entry 5 is at 1020. Its four
    // bytes must still fit in a 32-bit file offset.
    if (at + uint64_t(4) * number > UINT32_MAX - 3) return RPDB_FAILED;
    if (number - 1 >= dm.nodeMap[l].size()) return RPDB_FAILED;  // beyond the end of the file
    *value = dm.nodeMap[l][number - 1];
    return RPDB_OK;
}

// index counts from 1, and 0 is refused. The values are taken from the district's level 0 region
// table, whatever level the road is on.
int CRPDBControl::GetSpeedLimitValue(uint32_t d, uint32_t index, uint32_t* value) const {
    if (!value || d < 1 || d > static_cast<uint32_t>(kRPDistrictCount)) return RPDB_BAD_ARGUMENT;
    if (!HeaderLoaded(d) || !m_districts[d].hasRegionTable[0]) return RPDB_FAILED;
    const CRPRegionTable& t = m_districts[d].regionTable[0];
    if (index == 0 || index > t.speedLimitCount) return RPDB_BAD_ARGUMENT;
    *value = t.speedLimits[index - 1];
    return RPDB_OK;
}

// The district's own figure is used when its level flags carry one; 0 there, or a district that is
// not loaded, falls back to the default for the level. A level out of range gives the largest
// value.
uint32_t CRPDBControl::PromotionDistance(uint32_t d, uint32_t l) const {
    if (l >= static_cast<uint32_t>(kRPLevelCount)) return 0xFFFFFFFFu;
    uint32_t v = HeaderLoaded(d) ? (m_districts[d].header.levels[l].flags & kRPLevelPromotionMask) : 0;
    return v ? v : m_promotionDefault[l];
}

// ---------------------------------------------------------------- names and guide data

int CRPDBControl::GetDistrictName(uint32_t d, unsigned short* buffer, uint32_t* length) const {
    if (d < 1 || d > static_cast<uint32_t>(kRPDistrictCount) || !buffer || !length) return RPDB_BAD_ARGUMENT;
    std::vector<unsigned short> name = RPUtf8ToUtf16(kRPDistrictNames[d]);
    // The room must also cover the terminator: a name of 3 units needs a *length of at least 4. If
    // it is too small, neither buffer nor *length is changed. On success *length leaves the
    // terminator out.
    if (*length <= name.size()) return RPDB_BAD_ARGUMENT;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *length = static_cast<uint32_t>(name.size());
    return RPDB_OK;
}

// The caller must hold m_ioLock and keep it while using the block, since another request can
// replace it in the cache.
int CRPDBControl::NameBlockLocked(uint32_t d, const CRPNameBlock** out) {
    for (int i = 0; i < m_nameCacheCount; ++i)
        if (m_nameCache[i].district == d) {
            *out = m_nameCache[i].block;
            return RPDB_OK;
        }
    CRPDBParser* p = m_parsers[d];
    if (!HeaderLoaded(d) || !p) return RPDB_FAILED;
    uint32_t size = 0;
    if (p->GetNameBlockSize(&size) != RPDB_OK || size == 0) return RPDB_FAILED;
    // Held by the unique_ptr until the read succeeds. A failed read thus frees the new block and
    // does not cost an older one its cache slot.
    std::unique_ptr<CRPNameBlock> block(new (std::nothrow) CRPNameBlock());
    if (!block) return RPDB_NO_MEMORY;
    try {
        if (p->ReadNameBlock(m_districts[d].header.header.nameBlockOffset, size, block.get()) != RPDB_OK)
            return RPDB_FAILED;
    } catch (const std::bad_alloc&) {
        return RPDB_NO_MEMORY;
    }
    NameCacheEntry& e = TakeSmallCacheSlot(m_nameCache, m_nameCacheCount, &NameCacheEntry::block);
    e.district = d;
    e.size = size;
    e.block = block.release();
    *out = e.block;
    return RPDB_OK;
}

int CRPDBControl::GetName(uint32_t d, uint32_t index, unsigned short* buffer, uint32_t* length) {
    // A capacity of 0 leaves no room even for the terminator.
    if (!buffer || !length || *length == 0) return RPDB_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(m_ioLock);
    return GetNameLocked(d, index, buffer, length);
}

// The caller must hold m_ioLock and have checked buffer and *length, as GetName does: with a
// *length of 0 the cap - 1 below would wrap.
int CRPDBControl::GetNameLocked(uint32_t d, uint32_t index, unsigned short* buffer, uint32_t* length) {
    if (d < 1 || d > static_cast<uint32_t>(kRPDistrictCount)) return RPDB_BAD_ARGUMENT;
    const CRPNameBlock* block = nullptr;
    if (NameBlockLocked(d, &block) != RPDB_OK) return RPDB_FAILED;
    uint32_t start = 0, n = 0;
    if (!block->Entry(index, &start, &n)) return RPDB_BAD_ARGUMENT;
    const uint32_t cap = *length;
    // Zeroing the whole buffer provides the terminator, as at most cap - 1 units are copied over
    // it.
    std::memset(buffer, 0, sizeof(unsigned short) * cap);
    const uint32_t units = block->StringUnits();
    if (start > units || (start == units && n != 0)) {
        *length = cap;
        return RPDB_TRUNCATED;
    }
    *length = n;
    // *length reports the name's full length even when it is cut, so a caller can come back with
    // enough room. A name of 6 units with room for 4 copies 3, reports 6 and returns
    // RPDB_TRUNCATED.
    uint32_t copy = std::min({n, cap - 1, units - start});
    std::memcpy(buffer, block->Units() + start, sizeof(unsigned short) * copy);
    return n < cap ? RPDB_OK : RPDB_TRUNCATED;
}

// Tables are kept in a small cache as the name blocks are, but the lock is held only for the file
// read and not for the cache itself.
int CRPDBControl::GetAreaEntry(uint32_t d, uint32_t index, uint32_t* entry) {
    if (!entry || d < 1 || d > static_cast<uint32_t>(kRPDistrictCount)) return RPDB_BAD_ARGUMENT;
    const CRPAreaTable* table = nullptr;
    for (int i = 0; i < m_areaCacheCount; ++i)
        if (m_areaCache[i].district == d) table = m_areaCache[i].table;
    if (!table) {
        CRPDBParser* p = m_parsers[d];
        if (!HeaderLoaded(d) || !p) return RPDB_FAILED;
        std::unique_ptr<CRPAreaTable> t(new (std::nothrow) CRPAreaTable());
        if (!t) return RPDB_FAILED;
        uint32_t size = 0;
        {
            std::lock_guard<std::mutex> lock(m_ioLock);
            try {
                if (p->GetAreaTableSize(&size) != RPDB_OK || size == 0 ||
                    p->ReadAreaTable(m_districts[d].header.header.areaTableOffset, size, t.get()) != RPDB_OK)
                    return RPDB_FAILED;
            } catch (const std::bad_alloc&) {
                return RPDB_FAILED;
            }
        }
        // The slot is taken only after a good read, so a failure leaves the cached tables as they
        // were.
        AreaCacheEntry& e = TakeSmallCacheSlot(m_areaCache, m_areaCacheCount, &AreaCacheEntry::table);
        e.district = d;
        e.size = size;
        e.table = t.release();
        table = e.table;
    }
    if (!table->Entry(index, entry)) return RPDB_BAD_ARGUMENT;
    return RPDB_OK;
}

// Copies the guide records of one kind that belong to a region link. *count is the room in records
// on entry and the number copied on return; out must hold that many records of the kind's own
// size. Kind 4 is refused because its index word holds a name entry, which GetNameInfo decodes.
// RPDB_NOT_OPEN means the link has no records of this kind.
int CRPDBControl::GetGuideRecords(const uint32_t regionLinkId[2], int kind, void* out, uint32_t* count) {
    if (!regionLinkId || !out || !count || kind < 0 || kind >= kRPGuideKindCount || kind == 4)
        return RPDB_BAD_ARGUMENT;
    const uint32_t cap = *count;
    *count = 0;
    RPLinkRef ref = RPUnpackLinkId(regionLinkId);
    const _RPDB_RegionLink_t* rl = nullptr;
    int rc = GetRegionLink(ref.district, ref.level, ref.region, ref.regionLink, &rl);
    if (rc != RPDB_OK) return rc;
    // The link just found lies in this same unit, so fetching the unit again does not push it out
    // from under rl.
    const CRPRegionUnit* u = GetRegionUnit(ref.district, ref.level, ref.region);
    if (!u) return RPDB_FAILED;
    const uint32_t base = RPRegionLinkGuideBase(*rl), present = RPRegionLinkGuidePresence(*rl);
    if (base == 0 || !(present & (1u << kind))) return RPDB_NOT_OPEN;
    uint32_t entry = 0;
    // A link has index words only for the kinds it has, one after the other, and base counts from
    // 1. With presence bits 101101 and kind 3, two present kinds come before it, so base 10 gives
    // word 10 + 2 - 1 = 11.
    if (!u->GuideIndexEntry(base + Popcount(present & ((1u << kind) - 1)) - 1, &entry)) return RPDB_FAILED;
    const RPGuideIndexEntry index = RPGuideIndexEntry::Decode(entry);
    const uint32_t n = std::min(cap, index.count);
    if (n == 0) return RPDB_NOT_OPEN;
    const uint32_t first = index.first;
    // first counts from 1 as well, so 0 alongside a nonzero count contradicts itself and would
    // wrap in first - 1.
    if (first == 0) return RPDB_FAILED;
    unsigned char* dst = static_cast<unsigned char*>(out);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = first - 1 + i;
        const void* src = nullptr;
        std::size_t width = 0;
        switch (kind) {
            case 0: src = u->Guide0(at); width = sizeof(_RPDB_Guide0_t); break;
            case 1: src = u->Guide1(at); width = sizeof(_RPDB_Guide1_t); break;
            case 2: src = u->Guide2(at); width = sizeof(_RPDB_Guide2_t); break;
            case 3: src = u->Guide3(at); width = sizeof(_RPDB_Guide3_t); break;
            case 5: src = u->Guide5(at); width = sizeof(_RPDB_Guide56_t); break;
            default: src = u->Guide6(at); width = sizeof(_RPDB_Guide56_t); break;
        }
        // Records copied before the failure stay in out, but *count is still 0, so the caller sees
        // none.
        if (!src) return RPDB_FAILED;
        std::memcpy(dst + i * width, src, width);
    }
    *count = n;
    return RPDB_OK;
}

// Reads the name entry of a region link, which takes the place of kind 4 among its guide index
// words. Each output is optional, but length must be given along with buffer.
int CRPDBControl::GetNameInfo(const uint32_t regionLinkId[2], uint32_t* nameIndex, uint32_t* flag, uint32_t* value,
                              unsigned short* buffer, uint32_t* length) {
    if (!regionLinkId) return RPDB_BAD_ARGUMENT;
    RPLinkRef ref = RPUnpackLinkId(regionLinkId);
    const _RPDB_RegionLink_t* rl = nullptr;
    int rc = GetRegionLink(ref.district, ref.level, ref.region, ref.regionLink, &rl);
    if (rc != RPDB_OK) return rc;
    const CRPRegionUnit* u = GetRegionUnit(ref.district, ref.level, ref.region);
    if (!u) return RPDB_FAILED;
    const uint32_t base = RPRegionLinkGuideBase(*rl), present = RPRegionLinkGuidePresence(*rl);
    if (base == 0 || !(present & (1u << 4))) return RPDB_NOT_OPEN;
    uint32_t e = 0;
    // Counts the present kinds 0 to 3, which come before the name entry: presence 0x1A has bits 1
    // and 3 below bit 4, so the word is base + 2 - 1.
    if (!u->GuideIndexEntry(base + Popcount(present & 0xF) - 1, &e)) return RPDB_FAILED;
    const RPGuideNameEntry name = RPGuideNameEntry::Decode(e);
    if (nameIndex) *nameIndex = name.name;
    if (flag) *flag = name.flag;
    if (value) *value = name.value;
    // The index, flag and value are already set at this point, so they hold even when the text is
    // cut or cannot be read. The result is then that of GetName.
    if (buffer) return GetName(ref.district, name.name, buffer, length);
    return RPDB_OK;
}

// low receives the property for the forward direction of the link and high the one for the
// backward direction, both decoded from its guide word. Either pointer may be null.
int CRPDBControl::GetLinkProperties(const uint32_t regionLinkId[2], uint32_t* low, uint32_t* high) {
    if (!regionLinkId) return RPDB_BAD_ARGUMENT;
    const _RPDB_RegionLink_t* rl = nullptr;
    int rc = GetRegionLinkById(regionLinkId, &rl);
    if (rc != RPDB_OK) return rc;
    const RPGuideWord guide = RPGuideWord::Decode(rl->guide);
    if (low) *low = guide.forwardProperty;
    if (high) *high = guide.backwardProperty;
    return RPDB_OK;
}

// ---------------------------------------------------------------- statistics

void CRPDBControl::ResetStatistics() { std::memset(m_stats, 0, sizeof m_stats); }

// out needs room for one word more than m_stats has; that last word is set to 0. The result is 0
// whether or not anything was copied.
int CRPDBControl::GetStatistics(uint32_t out[kRPStatisticsCount + 1]) const {
    if (!out) return 0;
    std::memcpy(out, m_stats, sizeof m_stats);
    out[kRPStatisticsCount] = 0;
    return 0;
}

}  // namespace navi
