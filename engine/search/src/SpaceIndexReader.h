#pragma once
// The spatial index of a POI file: the POIs inside a rectangle as a
// posting list weighted by closeness to its centre, and the locations
// nearest to a rectangle's centre holding POIs of a category (or of any),
// each with the POIs standing there. It works on the grid of the file's
// PoiReader: the cells a rectangle covers, the centre's first and the rest
// by ascending distance of their lower-left corners.
//
// Section layout (offsets relative to its start S): B (u16); B table
// entries of a cell number (u16), a catalogue entry count m (u16) and the
// block's offset (u32), ascending by cell. A block: m catalogue entries of
// an id (u16), a point count (u16) and the offset of its points (u32),
// ascending by id; then the points of all entries back to back: dx, dy
// (offsets from the cell's lower-left corner) and the POI's position in
// its cell (u16 each). A block ends where the next begins; the last ends
// after the points of its last catalogue entry.
#include <cstdint>

#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/VTempl.h"

namespace navi_engine_search {

constexpr unsigned kSpaceNearestMax = 256;
// A nearest search stops once it has its results and has seen this many cells.
constexpr unsigned kSpaceCellsBeforeStop = 9;

class SpaceIndexReader : public SEPoiIndexBaseModule {
public:
    using PoiList = _tamor_vi::CVArray<unsigned int, unsigned int>;

    SpaceIndexReader() = default;
    ~SpaceIndexReader() override;

    // The owner's attachments, before Init: the file's POI records (their
    // grid) and the sorted POI indexes the deletion file hides in this file.
    void SetPoiReader(PoiReader* poi) { m_poi = poi; }
    void SetDeletedPois(const unsigned int* sortedIndexes, int count) {
        m_deleted = sortedIndexes;
        m_deletedCount = sortedIndexes && count > 0 ? count : 0;
    }

    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int UnInit() override;
    unsigned int GetMemSize() override { return 8 * m_blockCount + 76; }

    // The POIs inside rect in ascending POI index, each with its closeness
    // to the centre (0 to 15) in the upper nibble of its position.
    void* OpenHandleByRect(const _NE_Search_Rect_t& rect, unsigned int max) override;
    unsigned int GetIndexSize(void* handle) override;
    unsigned int GetIndexVector(void* handle, OffsetData* out, unsigned int max) override;
    void CloseHandle(void* handle) override;

    // The locations nearest to rect's centre (inside rect) holding POIs of
    // category catalogId or one under it; how many were written. Each
    // result's handle lists the POIs at its location and stays valid until
    // the next nearest search or the release of the reader.
    unsigned int GetPointById(const _NE_Search_Rect_t& rect, unsigned short catalogId, _NE_Search_PointInfo_t* out,
                              unsigned int max);
    // The same for POIs of every category, at most 256 results.
    unsigned int GetNearestPoint(const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out, unsigned int max);
    // Copies the POI indexes of a result of the last nearest search: 1, or
    // 0 for a handle that search did not give.
    int GetIndexByPoint(const _NE_Search_PointInfo_t& result, PoiList& out);

    unsigned int GetBlockCount() const { return m_ready ? m_blockCount : 0; }

private:
    struct Block {
        uint16_t cell;
        uint16_t entries;
        uint32_t offset;  // relative to the section; the end entry's is the section's end
    };
    struct Point {
        uint32_t poiIndex;
        int64_t dx, dy;  // from the centre
    };
    struct RectHandle;
    // The cell's points of category c and those under it: 0 when the cell has
    // no block or its block cannot be read.
    int CategoryPoints(const _LocatedPoiIndexRange& range, unsigned c, _tamor_vi::CVArray<Point, Point&>& out);
    unsigned int Nearest(const _NE_Search_Rect_t& rect, unsigned c, _NE_Search_PointInfo_t* out, unsigned int max);
    bool IsDeleted(uint32_t poiIndex) const;
    void FreeResults();
    void FreeHandles();

    PoiReader* m_poi = nullptr;
    const unsigned int* m_deleted = nullptr;
    int m_deletedCount = 0;
    uint32_t m_blockCount = 0;
    SEBlock<Block> m_blocks;  // B entries and the end entry
    _tamor_vi::CVArray<void*, void*> m_open;
    _tamor_vi::CVArray<PoiList*, PoiList*> m_results;
    SEBlock<unsigned char> m_block;  // the last block read, kept for its room
};

}  // namespace navi_engine_search
