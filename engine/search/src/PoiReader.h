#pragma once
// The POI records of a POI file. POIs are grouped by the cells of a grid
// over the province; each has a POI index (its id in the posting lists,
// consecutive over the non-empty cells in cell order) and a locator (cell <<
// 16 | position in the cell). A record is a few coded bytes decoded into a
// PoiRecord: the coordinate, the district, the address (prefixed with the
// district's path name), the name and up to two telephone texts.
//
// Only the section header, the cell table, the cumulative counts, the
// length table, the text dictionaries and the district table stay in
// memory; records are read one at a time through one reusable buffer.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/VTempl.h"

namespace navi_engine_search {

class DistrictIndexReader;

struct PoiRecord {
    uint32_t locator;
    uint32_t poiIndex;
    int32_t x;  // the point, twice: guide and view
    int32_t y;
    int32_t x2;
    int32_t y2;
    uint16_t districtId;
    char address[128];  // GBK, zero-terminated
    char name[128];
    char tel[2][32];
    uint8_t telCount;
};

struct _PoiIndexRange {
    uint32_t first;
    uint32_t last;
};

struct _LocatedPoiIndexRange {
    uint32_t first;
    uint32_t last;
    uint16_t cell;
    int32_t dx;  // the cell's lower-left corner minus the query centre
    int32_t dy;
};

struct CVPoiSpaceIndex {
    uint32_t poiIndex;
    uint32_t dx;  // offsets from the cell's lower-left corner
    uint32_t dy;
};

constexpr unsigned kPoiSectionHeaderSize = 88;
constexpr unsigned kPoiGridMax = 256;  // columns and rows
constexpr unsigned kPoiRecordBufferMax = 10240;

// The section header, offsets made absolute.
struct PoiSectionHeader {
    uint16_t cellWidth;
    uint16_t cellHeight;
    int32_t maxX;
    int32_t minX;
    int32_t maxY;
    int32_t minY;
    uint32_t columns;
    uint32_t rows;
    uint32_t cellTableOffset;
    uint32_t cellTableSize;
    uint32_t cells;  // non-empty cells B
    uint32_t lengthTableOffset;
    uint32_t lengthTableSize;
    uint32_t recordOffset;
    uint32_t poiCount;  // N
    uint32_t textDictOffset;
    uint32_t textDictSize;
    uint32_t secondDictOffset;
    uint32_t secondDictSize;
    uint32_t districtTableOffset;
    uint32_t districtEntries;
    uint32_t districtListOffset;
    uint32_t reserved;
};

class PoiReader : public SEPoiIndexBaseModule {
public:
    PoiReader() = default;
    ~PoiReader() override;

    // The district tree that supplies the address prefixes (not owned; may
    // be null, then addresses are not prefixed).
    void SetDistrictReader(DistrictIndexReader* districts) { m_districts = districts; }

    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int UnInit() override;
    unsigned int GetMemSize() override;

    // Records are not a posting-list index.
    unsigned int GetIndexSize(void*) override { return 0; }
    unsigned int GetIndexVector(void*, OffsetData*, unsigned int) override { return 0; }
    void CloseHandle(void*) override {}

    int IndexToLocator(unsigned int poiIndex, unsigned int* locator);
    // telText false: the telephones are checked and counted but their
    // texts are left empty (what ranking reads need not format).
    int ReadRecord(unsigned int locator, PoiRecord* out, bool telText = true);
    int GetDistrictRanges(unsigned short districtId, _tamor_vi::CVArray<_PoiIndexRange, _PoiIndexRange&>& out);
    // The same ranges as kept by the reader (until it is released); null
    // when the district has none that can be read.
    const std::vector<_PoiIndexRange>* DistrictRanges(unsigned short districtId);
    // Ranges of the non-empty cells a rectangle covers (columns outer),
    // with the cells' corners relative to the rectangle's centre; the number
    // of ranges (0 when the rectangle misses the grid). *centreSlot is the
    // position of the centre's cell in out, -1 when that cell is empty.
    int GetLocatedRanges(int x1, int y1, int x2, int y2,
                         _tamor_vi::CVArray<_LocatedPoiIndexRange, _LocatedPoiIndexRange&>& out, int* centreSlot);
    // POI index and in-cell offsets of every POI of a cell; the number of
    // points (0 for an empty or unknown cell or a failed read).
    int GetCellPoints(unsigned short cell, _tamor_vi::CVArray<CVPoiSpaceIndex, CVPoiSpaceIndex&>& out);

    // For readers of the file as a whole (the dump, the benchmarks).
    const PoiSectionHeader& Header() const { return m_header; }
    uint32_t PoiCount() const { return m_ready ? m_header.poiCount : 0; }
    // The district table's ids (ascending); the number of entries.
    unsigned int GetDistrictCount() const { return m_ready ? m_districtTable.Count() / 8 : 0; }
    uint16_t GetDistrictIdAt(unsigned int i) const;
    // Where the record of a locator lies in the file: 1 and its absolute
    // offset and length.
    int RecordPlace(unsigned int locator, uint32_t* offset, uint32_t* length, uint32_t* poiIndex);

    // Decodes n bytes of coded text into a field of max bytes, always
    // zero-terminated: 1 when all bytes were used, 0 for empty input, a
    // code beyond the dictionary or a character that does not fit before
    // the input ends.
    int RecoverString(const unsigned char* coded, unsigned n, char* out, unsigned max) const;

private:
    struct Cell {
        uint16_t cell;
        uint16_t count;
        uint32_t first;
        uint32_t bytes;
        uint32_t offset;
    };
    int Load();
    int ParseCellTable(const unsigned char* data, uint32_t size);
    int ReadDistrictRanges(unsigned short districtId, _tamor_vi::CVArray<_PoiIndexRange, _PoiIndexRange&>& out);
    // Position of cell in the cell table, -1 when it is empty or unknown.
    int FindCell(unsigned cell) const;
    bool EnsureBuffer(SEBlock<unsigned char>& buffer, uint32_t size);

    PoiSectionHeader m_header{};
    uint32_t m_fileLength = 0;  // of the file while ready
    SEBlock<unsigned char> m_textDict;
    SEBlock<unsigned char> m_secondDict;
    SEBlock<uint32_t> m_cumulative;  // POIs in cells 0 to i
    SEBlock<unsigned char> m_districtTable;
    SEBlock<unsigned char> m_lengths;
    SEBlock<Cell> m_cells;
    SEBlock<unsigned char> m_recordBuffer;
    SEBlock<unsigned char> m_textBuffer;
    DistrictIndexReader* m_districts = nullptr;
    // The ranges of the districts asked for so far while ready: every
    // search in a district asks again.
    std::map<unsigned short, std::vector<_PoiIndexRange>> m_rangeCache;
};

}  // namespace navi_engine_search
