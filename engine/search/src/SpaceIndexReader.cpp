/*
 * Answers rectangle searches over the grid of POI cells: either a handle that hands out a
 * rectangle's POIs in portions, or a list of points sorted by distance from its centre. The POI
 * reader names the cells a rectangle touches and gives their points; the section parsed by Init
 * adds, per cell, points grouped by catalogue id. Both paths measure points as offsets from the
 * rectangle's centre. Init must succeed before a distance search, while handles need just the POI
 * reader. Each distance search that gets past its argument checks frees the POI lists behind the
 * previous one's results.
 */
#include "engine/search/src/SpaceIndexReader.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/search/src/CatalogIndexReader.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

// The centre and half sizes of a rectangle, as the grid's ranges measure
// their corners from it (outside the unnamed namespace: a reader's handle
// holds one).
struct SpaceIndexFrame {
    // 64-bit, so that the sum or difference of two 32-bit coordinates, and later the squares of
    // offsets, cannot overflow.
    int64_t cx, cy, halfW, halfH;
};

namespace {

using Frame = SpaceIndexFrame;
using Ranges = _tamor_vi::CVArray<_LocatedPoiIndexRange, _LocatedPoiIndexRange&>;

// Takes the corners in either order. Longitudes 100 and 300 give cx 200 and halfW 100; odd sums
// and widths lose their half to integer division.
Frame FrameOf(const _NE_Search_Rect_t& r) {
    const int64_t left = std::min(r.leftBottom.iLongitude, r.rightTop.iLongitude);
    const int64_t right = std::max(r.leftBottom.iLongitude, r.rightTop.iLongitude);
    const int64_t bottom = std::min(r.leftBottom.iLatitude, r.rightTop.iLatitude);
    const int64_t top = std::max(r.leftBottom.iLatitude, r.rightTop.iLatitude);
    return Frame{(left + right) / 2, (bottom + top) / 2, (right - left) / 2, (top - bottom) / 2};
}

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// Strict on all four sides: with halfW 100 an offset of 99 is in and 100 is out. A rectangle
// without width or height therefore holds nothing, and any point that passes proves both half
// sizes are at least 1, which the division in GetIndexVector relies on.
bool Inside(const Frame& f, int64_t dx, int64_t dy) { return Abs(dx) < f.halfW && Abs(dy) < f.halfH; }

}  // namespace

// The cursor of one open rectangle. It loads one cell at a time, so a wide rectangle never has all
// its points in memory, and it remembers where the next portion starts.
struct SpaceIndexReader::RectHandle {
    // Stays at this largest signed value, because cells are read on demand and the real total is
    // not known when the handle opens.
    uint32_t size = 0x7FFFFFFF;
    uint32_t delivered = 0;
    SpaceIndexFrame frame{};
    Ranges ranges;
    _tamor_vi::CVArray<Point, Point&> points;  // of the current cell, inside the rectangle
    uint32_t range = 0;                        // the next range to read
    // The next entry of points to hand out; once it reaches their number, the next range is
    // loaded.
    uint32_t point = 0;
};

SpaceIndexReader::~SpaceIndexReader() { UnInit(); }

// Reads and checks the block table once; a repeated call on a ready reader returns 1 at once. The
// section starts with a 16-bit little-endian block count, followed by 8 bytes per block: cell,
// number of catalogue entries, and offset from the section's start. Any failure frees the table
// and leaves the reader not ready.
int SpaceIndexReader::Init(const _tamor_vi::CVString&, int) {
    if (m_ready) return 1;
    m_blocks.Free();
    m_blockCount = 0;
    auto fail = [&](const char* what) {
        SE_LOG_ERROR("%s", what);
        m_blocks.Free();
        m_blockCount = 0;
        m_ready = 0;
        return 0;
    };
    if (!m_file || !m_file->IsOpened()) return fail("Initiate()1 failed");
    if (!m_poi) return fail("Initiate()2 failed");
    const uint32_t length = SEUtil::FileLength(m_file);
    if (m_sectionOffset > length) return fail("Initiate()3 failed");
    unsigned char word[2];
    if (!SEUtil::ReadAt(m_file, m_sectionOffset, word, 2)) return fail("Initiate()4 failed");
    const uint32_t count = word[0] | (word[1] << 8);
    SEBlock<unsigned char> raw;
    // A count of zero is refused, since the code below reads the last block. The extra element is
    // for the end marker set at the bottom of this method.
    if (!count || !raw.Allocate(8ull * count) || !m_blocks.Allocate(count + 1ull) ||
        !SEUtil::ReadAt(m_file, m_sectionOffset + 2ull, raw.Data(), 8 * count))
        return fail("Initiate()5 failed");
    _tamor_vi::CVByteReader r(raw.Data(), raw.Count());
    // The first offset a block may have: with 3 blocks the table takes 2 + 24 bytes, so blocks
    // start at 26 or later.
    const uint64_t tableEnd = 2 + 8ull * count;
    for (uint32_t i = 0; i < count; ++i) {
        Block& b = m_blocks[i];
        b.cell = r.U16();
        b.entries = r.U16();
        b.offset = r.U32();
        // Blocks follow the table in table order, cells ascending: the look-ups
        // search by cell and take a block's end from the next one's start.
        if (b.offset < tableEnd || (i && (b.offset < m_blocks[i - 1].offset || b.cell <= m_blocks[i - 1].cell))) {
            V_FAIL(0, "spatial block %u (cell %u) at %u is out of order or inside the block table", i, b.cell,
                   b.offset);
            return fail("Initiate()5 failed");
        }
    }
    // The end of the last block: after the points of its last catalogue
    // entry (its full offset: the section may pass 512 KiB).
    const Block& last = m_blocks[count - 1];
    unsigned char entry[8];
    if (!last.entries) return fail("CalcOffsetOfLastBlock()1 failed");
    // The last block has no successor to show its end, so it is worked out from its last entry:
    // id, point count and points offset, at 6 bytes a point. With the block at 1000 and 3 entries,
    // that entry is at 1016; if it gives 10 points at 1024, the block ends at 1084.
    const uint64_t entryAt = static_cast<uint64_t>(m_sectionOffset) + last.offset + 8ull * (last.entries - 1);
    if (!SEUtil::ReadAt(m_file, entryAt, entry, sizeof entry)) return fail("CalcOffsetOfLastBlock()2 failed");
    _tamor_vi::CVByteReader er(entry, sizeof entry);
    er.U16();
    const uint32_t points = er.U16();
    const uint64_t end = static_cast<uint64_t>(er.U32()) + 6ull * points;
    // The end must lie behind the block's own entries and within the file, or later reads sized
    // from it would be wrong.
    if (end < last.offset + 8ull * last.entries || !SEUtil::RangeFits(length, m_sectionOffset, end)) {
        V_FAIL(0, "the last spatial block ends at %llu, the section has %llu bytes",
               static_cast<unsigned long long>(end), static_cast<unsigned long long>(length - m_sectionOffset));
        return fail("CalcOffsetOfLastBlock()2 failed");
    }
    // The end marker lets CategoryPoints take the size of any block, the last included, from the
    // next element's offset. It is not counted in m_blockCount, so a look-up by cell cannot land
    // on it.
    m_blocks[count] = Block{0xFFFF, 0, static_cast<uint32_t>(end)};
    m_blockCount = count;
    m_ready = 1;
    return 1;
}

// These lists are what poiHandle points to in results already given out, so those handles are dead
// after this.
void SpaceIndexReader::FreeResults() {
    for (int i = 0; i < m_results.GetSize(); ++i) VDelete(m_results[i]);
    m_results.RemoveAll();
}

// Handles were built by placement new in VMALLOC memory, so each needs its destructor called,
// which releases its arrays, before the memory is freed.
void SpaceIndexReader::FreeHandles() {
    for (int i = 0; i < m_open.GetSize(); ++i) {
        RectHandle* h = static_cast<RectHandle*>(m_open[i]);
        h->~RectHandle();
        VFREE(h);
    }
    m_open.RemoveAll();
}

// Also frees handles the caller has not closed. The file and POI reader are only forgotten here,
// not closed or deleted, and must be set again before another Init.
int SpaceIndexReader::UnInit() {
    m_ready = 0;
    m_file = nullptr;
    m_sectionOffset = 0;
    m_poi = nullptr;
    FreeHandles();
    FreeResults();
    m_blocks.Free();
    m_block.Free();
    m_blockCount = 0;
    return 1;
}

// The binary search needs m_deleted in ascending order.
bool SpaceIndexReader::IsDeleted(uint32_t poiIndex) const {
    return m_deletedCount && std::binary_search(m_deleted, m_deleted + m_deletedCount, poiIndex);
}

// Returns null also when the rectangle touches no POI cell, not just on a fault. The handle is
// entered in m_open, which lets CloseHandle recognise it and UnInit free it.
void* SpaceIndexReader::OpenHandleByRect(const _NE_Search_Rect_t& rect, unsigned int) {
    if (!m_poi) {
        SE_LOG_ERROR("OpenHandleByRect() failed, poiReader not init");
        return nullptr;
    }
    void* mem = VMALLOC(sizeof(RectHandle));
    if (!mem) return nullptr;
    RectHandle* h = new (mem) RectHandle();
    h->frame = FrameOf(rect);
    int centre = -1;
    if (m_poi->GetLocatedRanges(rect.leftBottom.iLongitude, rect.leftBottom.iLatitude, rect.rightTop.iLongitude,
                                rect.rightTop.iLatitude, h->ranges, &centre) <= 0 ||
        m_open.Add(h) < 0) {
        SE_LOG_ERROR("OpenHandleByRect()1 failed");
        h->~RectHandle();
        VFREE(h);
        return nullptr;
    }
    return h;
}

unsigned int SpaceIndexReader::GetIndexSize(void* handle) {
    if (!handle) {
        SE_LOG_ERROR("GetIndexSize() failed");
        return 0;
    }
    return static_cast<RectHandle*>(handle)->size;
}

// Continues where the previous call stopped. Fewer than max entries means the ranges ran out or a
// read failed, and 0 is the answer from then on once they have run out.
unsigned int SpaceIndexReader::GetIndexVector(void* handle, OffsetData* out, unsigned int max) {
    if (!handle || !out) {
        SE_LOG_ERROR("GetIndexVector()1 failed");
        return 0;
    }
    RectHandle& h = *static_cast<RectHandle*>(handle);
    unsigned n = 0;
    while (n < max) {
        if (h.point >= static_cast<uint32_t>(h.points.GetSize())) {
            if (!m_poi || h.range >= static_cast<uint32_t>(h.ranges.GetSize())) break;
            const _LocatedPoiIndexRange& range = h.ranges[static_cast<int>(h.range++)];
            _tamor_vi::CVArray<CVPoiSpaceIndex, CVPoiSpaceIndex&> cell;
            h.points.RemoveAll();
            h.point = 0;
            if (m_poi->GetCellPoints(range.cell, cell) <= 0) {
                SE_LOG_ERROR("GetIndexVector()2 failed");
                // Moves the cursor past the last range, so that later calls end at once instead of
                // going on after the unreadable cell.
                h.range = static_cast<uint32_t>(h.ranges.GetSize());
                break;
            }
            for (int i = 0; i < cell.GetSize(); ++i) {
                Point p{cell[i].poiIndex, static_cast<int64_t>(cell[i].dx) + range.dx,
                        static_cast<int64_t>(cell[i].dy) + range.dy};
                if (Inside(h.frame, p.dx, p.dy) && h.points.Add(p) < 0) return n;
            }
            continue;
        }
        const Point& p = h.points[static_cast<int>(h.point++)];
        // Closeness to the centre in steps of 0 to 14 per axis, averaged and stored in the upper
        // four bits. With halfW 100, dx 50 and dy 0, t is 7 and u is 0, giving 15 - 3 = 12, stored
        // as 192. The centre itself gives 240 and the farthest corner 16.
        const int64_t t = Abs(p.dx) * 15 / h.frame.halfW, u = Abs(p.dy) * 15 / h.frame.halfH;
        OffsetData& d = out[n++];
        d = OffsetData{};
        d.id = p.poiIndex;
        d.position = static_cast<uint8_t>((15 - (t + u) / 2) << 4);
    }
    h.delivered += n;
    return n;
}

// Looks the handle up before touching it, so null or a handle no longer in m_open is ignored.
void SpaceIndexReader::CloseHandle(void* handle) {
    if (!handle) return;
    for (int i = 0; i < m_open.GetSize(); ++i) {
        if (m_open[i] != handle) continue;
        m_open.RemoveAt(i);
        RectHandle* h = static_cast<RectHandle*>(handle);
        h->~RectHandle();
        VFREE(h);
        return;
    }
}

// Adds to out the cell's points whose catalogue id is c or lies under it. Returns 1 when the block
// was read, even if nothing matched, and 0 when the cell has no block or something failed; out may
// then be partly filled, so the caller clears it.
int SpaceIndexReader::CategoryPoints(const _LocatedPoiIndexRange& range, unsigned c,
                                     _tamor_vi::CVArray<Point, Point&>& out) {
    const Block* begin = m_blocks.Data();
    const Block* end = begin + m_blockCount;
    const Block* at =
        std::lower_bound(begin, end, range.cell, [](const Block& b, unsigned cell) { return b.cell < cell; });
    if (at == end || at->cell != range.cell) return 0;
    const Block& next = at[1];
    const uint32_t size = next.offset - at->offset;
    const uint64_t place = static_cast<uint64_t>(m_sectionOffset) + at->offset;
    if (!m_file || !m_file->IsOpened()) {
        SE_LOG_ERROR("GetSpaceIndexByBlockAndCatalog()1 failed");
        return 0;
    }
    if (!size || !at->entries || size < 8u * at->entries) {
        SE_LOG_ERROR("GetSpaceIndexByBlockAndCatalog()2 failed");
        return 0;
    }
    // One buffer serves every cell of a search: it grows, never shrinks.
    if (m_block.Count() < size && !m_block.Allocate(size)) {
        SE_LOG_ERROR("GetSpaceIndexByBlockAndCatalog()3 failed");
        return 0;
    }
    if (!SEUtil::ReadAt(m_file, place, m_block.Data(), size)) {
        SE_LOG_ERROR("GetSpaceIndexByBlockAndCatalog()4 failed");
        return 0;
    }
    _tamor_vi::CVByteReader r(m_block.Data(), size);
    const unsigned m = at->entries;
    // Lower bound of c among the block's catalogue entries.
    unsigned lo = 0, hi = m;
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (r.U16At(8 * mid) < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    uint64_t points = 0;
    uint32_t pointsAt = 0;
    // Entries are in ascending id order with the ids under c in one run, so the first id not under
    // c ends it. Their points are stored back to back, hence only the first offset is kept:
    // entries of 3 and 2 points are read as 5 points, 30 bytes.
    for (unsigned e = lo; e < m; ++e) {
        const unsigned id = r.U16At(8 * e);
        if (!CatalogIndexReader::IsUnder(id, c)) break;
        if (e == lo) pointsAt = r.U32At(8 * e + 4);
        points += r.U16At(8 * e + 2);
    }
    if (!points) return 1;
    // The points of the entries taken lie in the block, after its entries.
    if (pointsAt < at->offset + 8ull * m || pointsAt - at->offset + 6 * points > size) return 0;
    // first and last are both included. With 200 to 204 the cell has 5 POIs: position 4 is POI
    // 204, and position 5 is skipped below.
    const uint32_t cellPois = range.last - range.first + 1;
    for (uint64_t k = 0; k < points; ++k) {
        const uint32_t o = static_cast<uint32_t>(pointsAt - at->offset + 6 * k);
        const uint32_t dx = r.U16At(o), dy = r.U16At(o + 2), position = r.U16At(o + 4);
        if (position >= cellPois) continue;  // no POI of this cell
        Point p{range.first + position, static_cast<int64_t>(dx) + range.dx, static_cast<int64_t>(dy) + range.dy};
        if (out.Add(p) < 0) return 0;
    }
    return 1;
}

// Fills out with up to max points, nearest to the centre first, and returns their number; c is a
// catalogue id, or 0 for POIs of every kind. POIs at the same place share one result, whose handle
// is the list of their indexes.
unsigned int SpaceIndexReader::Nearest(const _NE_Search_Rect_t& rect, unsigned c, _NE_Search_PointInfo_t* out,
                                       unsigned int max) {
    FreeResults();
    Ranges ranges;
    int centre = -1;
    const int count = m_poi->GetLocatedRanges(rect.leftBottom.iLongitude, rect.leftBottom.iLatitude,
                                              rect.rightTop.iLongitude, rect.rightTop.iLatitude, ranges, &centre);
    if (count <= 0) {
        // No POI cell in the rectangle (outside this file's grid, or only
        // empty cells): an ordinary empty answer, not a fault.
        if (c)
            SE_LOG_DEBUG("GetPointById()1 failed");
        else
            SE_LOG_DEBUG("GetNearestPoint()1 failed");
        return 0;
    }
    const Frame f = FrameOf(rect);
    // Visiting order: the centre's cell, then the others by ascending corner
    // distance (sorted descending and walked from the end).
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        if (i != centre) order.push_back(i);
    // Sum of the cell corner's offsets on both axes: a cheap measure for ordering cells, not the
    // distance used to rank points.
    auto corner = [&](int i) { return Abs(ranges[i].dx) + Abs(ranges[i].dy); };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return corner(a) > corner(b); });
    if (centre >= 0) order.push_back(centre);

    // Runs parallel to out and stays ascending: dist[i] is the squared distance of out[i].
    std::vector<uint64_t> dist;  // of the results so far
    unsigned found = 0, visited = 0;
    _tamor_vi::CVArray<Point, Point&> points;
    std::vector<Point> kept;
    for (std::size_t k = order.size(); k-- > 0;) {
        const _LocatedPoiIndexRange& range = ranges[order[k]];
        points.RemoveAll();
        if (c) {
            // A category cell that fails is passed over and the walk goes on, whereas a failed
            // read of a whole cell below ends the walk with the results found so far.
            if (!CategoryPoints(range, c, points)) points.RemoveAll();
        } else {
            _tamor_vi::CVArray<CVPoiSpaceIndex, CVPoiSpaceIndex&> cell;
            if (m_poi->GetCellPoints(range.cell, cell) <= 0) {
                SE_LOG_ERROR("GetNearestPoint()2 failed");
                break;
            }
            for (int i = 0; i < cell.GetSize(); ++i) {
                Point p{cell[i].poiIndex, static_cast<int64_t>(cell[i].dx) + range.dx,
                        static_cast<int64_t>(cell[i].dy) + range.dy};
                if (points.Add(p) < 0) break;
            }
        }
        kept.clear();
        for (int i = 0; i < points.GetSize(); ++i)
            if (Inside(f, points[i].dx, points[i].dy) && !IsDeleted(points[i].poiIndex)) kept.push_back(points[i]);
        // Brings POIs at the same place next to each other, so comparing with the previous one is
        // enough to join them.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Point& a, const Point& b) { return a.dx != b.dx ? a.dx < b.dx : a.dy < b.dy; });
        PoiList* last = nullptr;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const Point& p = kept[i];
            if (i && p.dx == kept[i - 1].dx && p.dy == kept[i - 1].dy) {
                // last is null when the first POI of this place won no result; the others there
                // are then dropped with it.
                if (last) last->Add(p.poiIndex);
                continue;
            }
            last = nullptr;
            // Squared distances of up to 2^32 units a side need 64 bits.
            const uint64_t d = static_cast<uint64_t>(p.dx * p.dx) + static_cast<uint64_t>(p.dy * p.dy);
            // With out full, an equally distant newcomer loses to the one already there.
            if (found == max && d >= dist[found - 1]) continue;
            const unsigned place = static_cast<unsigned>(std::upper_bound(dist.begin(), dist.end(), d) - dist.begin());
            if (place >= max) continue;
            // m_results owns the list from here on. A result later pushed out of out leaves its
            // list there until the next FreeResults.
            PoiList* list = VNew(PoiList, 1);
            if (!list || m_results.Add(list) < 0) {
                if (list) VDelete(list);
                continue;
            }
            list->Add(p.poiIndex);
            // Drops the farthest result to make room. With max 3, distances 4, 9, 16 and a new 5,
            // place is 1: 16 goes, 9 moves to slot 2 and 5 takes slot 1.
            if (found == max) {
                dist.pop_back();
                --found;
            }
            for (unsigned j = found; j > place; --j) out[j] = out[j - 1];
            dist.insert(dist.begin() + place, d);
            out[place].point.iLongitude = static_cast<int32_t>(f.cx + p.dx);
            out[place].point.iLatitude = static_cast<int32_t>(f.cy + p.dy);
            out[place].poiHandle = list;
            ++found;
            last = list;
        }
        // Stops early only when enough cells have been visited and out is full; the cells left are
        // those with the farther corners.
        if (++visited >= kSpaceCellsBeforeStop && found == max) break;
    }
    return found;
}

// Catalogue id 0 is refused here because Nearest would take it to mean every POI. A refused call
// returns before Nearest, so earlier results keep their handles.
unsigned int SpaceIndexReader::GetPointById(const _NE_Search_Rect_t& rect, unsigned short catalogId,
                                            _NE_Search_PointInfo_t* out, unsigned int max) {
    if (!m_poi) return 0;
    if (catalogId == 0 || !out || max == 0) {
        SELogAt(_tamor_vi::CVLog::kInfo, "GetPointById() catalog id is 0, ignored");
        return 0;
    }
    if (!m_ready) return 0;
    return Nearest(rect, catalogId, out, max);
}

unsigned int SpaceIndexReader::GetNearestPoint(const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                                               unsigned int max) {
    if (!m_poi || !out || !max) {
        SE_LOG_ERROR("GetNearestPoint() failed, poiReader not init");
        return 0;
    }
    if (!m_ready) return 0;
    // max is capped at kSpaceNearestMax here, unlike in the search by catalogue id.
    return Nearest(rect, 0, out, std::min(max, kSpaceNearestMax));
}

// Copies the POI indexes behind a result. The handle is only compared with the lists held, never
// followed, so one that matches none gives 0 and leaves out unchanged.
int SpaceIndexReader::GetIndexByPoint(const _NE_Search_PointInfo_t& result, PoiList& out) {
    for (int i = 0; i < m_results.GetSize(); ++i) {
        if (m_results[i] != result.poiHandle) continue;
        out.Copy(*m_results[i]);
        return 1;
    }
    return 0;
}

}  // namespace navi_engine_search
