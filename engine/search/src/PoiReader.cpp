/*
 * Serves POI records, cell contents and district ranges from the record section of a POI file.
 * Init loads the header and tables and proves that they agree with each other; the queries return
 * 0 or null until it has succeeded, and then index the tables on the strength of those checks.
 * POIs are numbered cell by cell, so m_cumulative turns an index into a cell and a cell into an
 * index range, while m_cells and m_lengths lead to a record's bytes. A locator is the cell number
 * in the upper 16 bits and the POI's position within the cell in the lower 16. Scratch buffers and
 * the district cache are members reused between calls.
 */
#include "engine/search/src/PoiReader.h"

#include <algorithm>
#include <cstring>

#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/PoiTelephone.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

namespace {

// Length of the GBK text in field that fits max - 1 bytes without cutting a
// double-byte character.
std::size_t GbkFit(const char* text, std::size_t len, std::size_t max) {
    // max must be at least 1, since max - 1 is unsigned. With max 4 and two double-byte characters
    // the first ends at 2 and the second would need 4 of the 3 usable bytes, so the result is 2.
    std::size_t i = 0;
    while (i < len) {
        const std::size_t step = static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < len ? 2 : 1;
        if (i + step > max - 1) break;
        i += step;
    }
    return i;
}

}  // namespace

PoiReader::~PoiReader() { UnInit(); }

// Both arguments are ignored; a second call on a ready reader returns 1 without reading again. On
// failure UnInit drops whatever tables Load had filled.
int PoiReader::Init(const _tamor_vi::CVString&, int) {
    if (m_ready) return 1;
    if (!Load()) {
        UnInit();
        SE_LOG_ERROR("can't initiate poi reader.");
        return 0;
    }
    m_ready = 1;
    return 1;
}

// The file and section offset stay set, so Init can load again. Clearing the cache ends the life
// of the vectors DistrictRanges has handed out.
int PoiReader::UnInit() {
    m_rangeCache.clear();
    m_textDict.Free();
    m_secondDict.Free();
    m_cumulative.Free();
    m_districtTable.Free();
    m_lengths.Free();
    m_cells.Free();
    m_recordBuffer.Free();
    m_textBuffer.Free();
    m_header = PoiSectionHeader{};
    m_ready = 0;
    return 1;
}

unsigned int PoiReader::GetMemSize() {
    return m_textDict.Count() + m_secondDict.Count() + m_lengths.Count() + 16 * m_cells.Count() +
           m_districtTable.Count() + m_recordBuffer.Count() + 2 * m_textBuffer.Count() + 152;
}

int PoiReader::Load() {
    UnInit();
    const uint32_t s = m_sectionOffset;
    unsigned char head[kPoiSectionHeaderSize];
    if (!m_file || !SEUtil::ReadAt(m_file, s, head, sizeof head))
        return V_FAIL(0, "the POI record section at %u cannot be read", s);
    _tamor_vi::CVByteReader r(head, sizeof head);
    PoiSectionHeader& h = m_header;
    h.cellWidth = r.U16();
    h.cellHeight = r.U16();
    h.maxX = r.S32();
    h.minX = r.S32();
    h.maxY = r.S32();
    h.minY = r.S32();
    h.columns = r.U32();
    h.rows = r.U32();
    h.cellTableOffset = r.U32();
    h.cellTableSize = r.U32();
    h.cells = r.U32();
    h.lengthTableOffset = r.U32();
    h.lengthTableSize = r.U32();
    h.recordOffset = r.U32();
    h.poiCount = r.U32();
    h.textDictOffset = r.U32();
    h.textDictSize = r.U32();
    h.secondDictOffset = r.U32();
    h.secondDictSize = r.U32();
    h.districtTableOffset = r.U32();
    h.districtEntries = r.U32();
    h.districtListOffset = r.U32();
    h.reserved = r.U32();
    // These four must be non-zero; the dictionaries and the district table may be empty.
    if (!h.cellTableSize || !h.lengthTableSize || !h.poiCount || !h.cells)
        return V_FAIL(0, "the POI record section at %u is empty (cell table %u bytes, %u cells, %u POIs)", s,
                      h.cellTableSize, h.cells, h.poiCount);
    // Zero sizes are refused because later code divides by rows, cellWidth and cellHeight. The
    // grid limit has to be tested before columns * rows is formed below.
    if (!h.columns || !h.rows || h.columns > kPoiGridMax || h.rows > kPoiGridMax || !h.cellWidth || !h.cellHeight)
        return V_FAIL(0, "the POI grid of %u x %u cells of %u x %u is not one the reader takes", h.columns, h.rows,
                      h.cellWidth, h.cellHeight);
    // A non-empty cell holds at least one POI, so neither the grid nor the POI count can be
    // smaller than the number of such cells. This also bounds the m_cells allocation.
    if (h.cells > h.columns * h.rows || h.cells > h.poiCount)
        return V_FAIL(0, "%u non-empty cells in a grid of %u cells holding %u POIs", h.cells, h.columns * h.rows,
                      h.poiCount);
    // Offsets relative to the section become absolute; every table must lie
    // in the file before anything is allocated for it.
    uint32_t* offsets[] = {&h.cellTableOffset,  &h.lengthTableOffset,   &h.recordOffset,      &h.textDictOffset,
                           &h.secondDictOffset, &h.districtTableOffset, &h.districtListOffset};
    for (uint32_t* o : offsets) {
        // Added in 64 bits: offset 0xFFFFFF00 in a section at 0x200 gives 0x100000100 and is
        // refused, where a 32-bit sum would wrap to 0x100.
        const uint64_t abs = static_cast<uint64_t>(*o) + s;
        if (abs > 0xFFFFFFFFu) return V_FAIL(0, "a table offset of the POI record section lies past 4 GB");
        *o = static_cast<uint32_t>(abs);
    }
    struct Table {
        uint32_t offset;
        uint64_t size;
        const char* what;
    };
    // The records and the district cell lists are missing here because their sizes are not known
    // yet: the records are checked once their lengths are summed, a cell list when it is read.
    const Table tables[] = {
        {h.cellTableOffset, h.cellTableSize, "cell table"},
        {h.lengthTableOffset, h.lengthTableSize, "length table"},
        {h.textDictOffset, h.textDictSize, "text dictionary"},
        {h.secondDictOffset, h.secondDictSize, "second dictionary"},
        {h.districtTableOffset, 8ull * h.districtEntries, "district table"},
    };
    for (const Table& t : tables)
        if (!SEUtil::RangeInFile(m_file, t.offset, t.size))
            return V_FAIL(0, "the %s (%llu bytes at %u) runs past the end of the POI file", t.what,
                          static_cast<unsigned long long>(t.size), t.offset);
    // A length is one byte per POI, so a record is at most 255 bytes long. Extra bytes after the
    // last POI's length are tolerated.
    if (h.lengthTableSize < h.poiCount)
        return V_FAIL(0, "the length table holds %u lengths for %u POIs", h.lengthTableSize, h.poiCount);

    // m_cells has one entry per non-empty cell, m_cumulative one per grid cell, empty ones
    // included. Both must exist before ParseCellTable, which fills them.
    if (!m_cells.Allocate(h.cells) || !m_cumulative.Allocate(static_cast<uint64_t>(h.columns) * h.rows))
        return V_FAIL(0, "no memory for the cell table");
    SEBlock<unsigned char> raw;
    if (!raw.Allocate(h.cellTableSize) || !SEUtil::ReadAt(m_file, h.cellTableOffset, raw.Data(), h.cellTableSize))
        return V_FAIL(0, "the cell table cannot be read");
    if (!ParseCellTable(raw.Data(), h.cellTableSize)) return 0;

    if (!m_lengths.Allocate(h.lengthTableSize) ||
        !SEUtil::ReadAt(m_file, h.lengthTableOffset, m_lengths.Data(), h.lengthTableSize))
        return V_FAIL(0, "the length table cannot be read");
    // Each cell's bytes are its records' lengths, and they all lie in the
    // file: a record read never runs off its cell.
    uint64_t total = 0;
    for (uint32_t c = 0; c < m_cells.Count(); ++c) {
        const Cell& cell = m_cells[c];
        uint64_t sum = 0;
        // ParseCellTable kept first + count within poiCount, and the length table is at least that
        // long, so the index stays inside m_lengths.
        for (uint32_t j = 0; j < cell.count; ++j) sum += m_lengths[cell.first + j];
        if (sum != cell.bytes)
            return V_FAIL(0, "cell %u holds %u bytes of records, its record lengths add up to %llu", cell.cell,
                          cell.bytes, static_cast<unsigned long long>(sum));
        total += sum;
    }
    if (!SEUtil::RangeInFile(m_file, h.recordOffset, total))
        return V_FAIL(0, "the records (%llu bytes at %u) run past the end of the POI file",
                      static_cast<unsigned long long>(total), h.recordOffset);
    // An empty dictionary is accepted, but RecoverString then fails on any code it is given.
    if (h.textDictSize && (!m_textDict.Allocate(h.textDictSize) ||
                           !SEUtil::ReadAt(m_file, h.textDictOffset, m_textDict.Data(), h.textDictSize)))
        return V_FAIL(0, "the text dictionary cannot be read");
    if (h.secondDictSize && (!m_secondDict.Allocate(h.secondDictSize) ||
                             !SEUtil::ReadAt(m_file, h.secondDictOffset, m_secondDict.Data(), h.secondDictSize)))
        return V_FAIL(0, "the second dictionary cannot be read");
    if (h.districtEntries &&
        (!m_districtTable.Allocate(8ull * h.districtEntries) ||
         !SEUtil::ReadAt(m_file, h.districtTableOffset, m_districtTable.Data(), 8 * h.districtEntries)))
        return V_FAIL(0, "the district table cannot be read");
    // Kept so that ReadDistrictRanges can check its cell lists later.
    m_fileLength = SEUtil::FileLength(m_file);
    return 1;
}

// Walks the grid in cell order. A cell is a 16-bit count followed by a 16-bit byte total; a count
// of 0 stands alone, and 0xFFFF announces the long form, a 16-bit count and a 32-bit byte total.
// The words 3, 40 mean three POIs in 40 bytes. The long form is needed once a cell's records pass
// 65535 bytes.
int PoiReader::ParseCellTable(const unsigned char* data, uint32_t size) {
    const PoiSectionHeader& h = m_header;
    const uint32_t cellCount = h.columns * h.rows;
    _tamor_vi::CVByteReader r(data, size);
    uint32_t running = 0, bytes = 0, nonEmpty = 0;
    for (uint32_t cell = 0; cell < cellCount; ++cell) {
        uint32_t n = r.U16();
        uint32_t b = 0;
        if (n == 0xFFFF) {
            n = r.U16();
            b = r.U32();
        } else if (n) {
            b = r.U16();
        }
        // Tested before n and b are used, so values from a read past the end do not reach the
        // tables.
        if (!r.Ok()) return V_FAIL(0, "the cell table ends inside cell %u of %u", cell, cellCount);
        if (n) {
            // Written as a subtraction so that running + n cannot overflow; the first test keeps
            // the subtraction from going below zero.
            if (running >= h.poiCount || n > h.poiCount - running)
                return V_FAIL(0, "cell %u starts at POI %u with %u POIs, the file holds %u", cell, running, n,
                              h.poiCount);
            if (nonEmpty >= h.cells) return V_FAIL(0, "more non-empty cells than the %u the header gives", h.cells);
            if (static_cast<uint64_t>(bytes) + b > 0xFFFFFFFFu) return V_FAIL(0, "the records exceed 4 GB");
            // Cells are appended in rising cell number, which FindCell's binary search relies on.
            Cell& c = m_cells[nonEmpty++];
            c.cell = static_cast<uint16_t>(cell);
            c.count = static_cast<uint16_t>(n);
            c.first = running;
            c.bytes = b;
            c.offset = bytes;
            running += n;
            bytes += b;
        }
        // Stored for empty cells too, which repeat the value before them: counts 2, 0, 3 give 2,
        // 2, 5. A cell is thus empty exactly when its value equals its predecessor's, or 0 for
        // cell 0.
        m_cumulative[cell] = running;
    }
    // Leftover bytes mean that the table and the grid size disagree.
    if (r.Remaining() != 0) return V_FAIL(0, "the cell table has %zu bytes after its last cell", r.Remaining());
    if (nonEmpty != h.cells || running != h.poiCount)
        return V_FAIL(0, "the cell table holds %u non-empty cells and %u POIs, the header %u and %u", nonEmpty, running,
                      h.cells, h.poiCount);
    return 1;
}

// Returns a position in m_cells, not a cell number; -1 means that the cell is empty or outside the
// grid.
int PoiReader::FindCell(unsigned cell) const {
    int lo = 0, hi = static_cast<int>(m_cells.Count()) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const unsigned at = m_cells[static_cast<std::size_t>(mid)].cell;
        if (at == cell) return mid;
        if (at < cell)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Rounds up to whole kilobytes so that records of similar size share one allocation: 1500 bytes
// gets 2048, and a later request for 1800 reuses it. A size of 0 still asks for 1024.
bool PoiReader::EnsureBuffer(SEBlock<unsigned char>& buffer, uint32_t size) {
    if (buffer.Count() >= size && size) return true;
    const uint64_t want = (static_cast<uint64_t>(size) + 1023) / 1024 * 1024;
    return buffer.Allocate(want ? want : 1024);
}

int PoiReader::IndexToLocator(unsigned int poiIndex, unsigned int* locator) {
    if (!m_ready || !locator) return 0;
    const uint32_t cellCount = m_header.columns * m_header.rows;
    const uint32_t* cum = m_cumulative.Data();
    // Finds the first cell whose running total exceeds the index, which steps over empty cells.
    // With totals 2, 2, 5, index 2 lands in cell 2 at position 0, locator 0x20000; index 5 is past
    // the last POI and fails.
    const uint32_t* at = std::upper_bound(cum, cum + cellCount, poiIndex);
    if (at == cum + cellCount) return 0;
    const uint32_t cell = static_cast<uint32_t>(at - cum);
    const uint32_t before = cell ? cum[cell - 1] : 0;
    *locator = (cell << 16) | (poiIndex - before);
    return 1;
}

int PoiReader::RecordPlace(unsigned int locator, uint32_t* offset, uint32_t* length, uint32_t* poiIndex) {
    if (!m_ready) return 0;
    const int at = FindCell(locator >> 16);
    if (at < 0) return 0;
    const Cell& c = m_cells[static_cast<std::size_t>(at)];
    const uint32_t j = locator & 0xFFFF;
    if (j >= c.count) return 0;
    uint32_t o = m_header.recordOffset + c.offset;
    // The file gives a start per cell but none per record, so the lengths of the records before
    // this one are added up. Load proved that the sum stays within the cell's bytes.
    for (uint32_t k = 0; k < j; ++k) o += m_lengths[c.first + k];
    *offset = o;
    *length = m_lengths[c.first + j];
    *poiIndex = c.first + j;
    return 1;
}

// Codes below 0x80 take one byte, others two with the top bit as a marker: 0x81 0x05 is code
// 0x105, or 261, found at dictionary bytes 522 and 523. Empty input returns 0, so callers test the
// length first. Once max is at least 1, out is terminated on every return.
int PoiReader::RecoverString(const unsigned char* coded, unsigned n, char* out, unsigned max) const {
    if (!out || max == 0) return 0;
    out[0] = 0;
    if (!coded || n == 0) return 0;
    unsigned pos = 0, o = 0;
    while (pos < n) {
        unsigned code = coded[pos++];
        if (code & 0x80) {
            if (pos >= n) {
                out[o] = 0;
                return 0;
            }
            code = ((code & 0x7F) << 8) | coded[pos++];
        }
        if (2 * code + 1 >= m_textDict.Count()) {
            out[o] = 0;
            return 0;
        }
        const unsigned char a = m_textDict[2 * code], b = m_textDict[2 * code + 1];
        // A zero first byte marks a single-byte character, of which the second byte alone is
        // written.
        const unsigned need = a ? 2 : 1;
        // A character that does not fit whole is left out, not split. The call still counts as a
        // success if it was the last one coded.
        if (o + need > max - 1) {
            out[o] = 0;
            return pos == n ? 1 : 0;
        }
        if (a) out[o++] = static_cast<char>(a);
        out[o++] = static_cast<char>(b);
    }
    out[o] = 0;
    return 1;
}

// Decodes in file order: position, district id, address, name, telephones. Fields are written to
// *out as they are reached, so after a 0 its contents are partial and must not be used.
int PoiReader::ReadRecord(unsigned int locator, PoiRecord* out, bool telText) {
    if (!m_ready || !out) return 0;
    uint32_t offset = 0, length = 0, poiIndex = 0;
    if (!RecordPlace(locator, &offset, &length, &poiIndex)) return 0;
    out->locator = locator;
    out->poiIndex = poiIndex;
    if (!EnsureBuffer(m_recordBuffer, length)) {
        SE_LOG_ERROR("can't allocate memory. %d", static_cast<int>(length));
        return 0;
    }
    if (!SEUtil::ReadAt(m_file, offset, m_recordBuffer.Data(), length)) {
        SE_LOG_ERROR("read record content failed");
        return 0;
    }
    const unsigned char* rec = m_recordBuffer.Data();
    _tamor_vi::CVByteReader r(rec, length);
    const PoiSectionHeader& h = m_header;
    uint32_t dx, dy;
    // When both cell sides fit in 12 bits the two offsets share three bytes, the first holding
    // both high nibbles: 0x12 0x34 0x56 gives dx 0x134 = 308 and dy 0x256 = 598. GetCellPoints
    // must apply the same test.
    if (h.cellWidth <= 4095 && h.cellHeight <= 4095) {
        const uint32_t a = r.U8(), b = r.U8(), c = r.U8();
        dx = (a >> 4) * 256 + b;
        dy = (a & 0xF) * 256 + c;
    } else {
        dx = r.U16();
        dy = r.U16();
    }
    const uint32_t cell = locator >> 16;
    // Cells are numbered up each column in turn: with 10 rows, cell 23 is column 2, row 3.
    // Widening to 64 bits keeps the products below from overflowing.
    const int64_t column = cell / h.rows, row = cell % h.rows;
    out->x = static_cast<int32_t>(h.minX + static_cast<int64_t>(h.cellWidth) * column + dx);
    out->y = static_cast<int32_t>(h.minY + static_cast<int64_t>(h.cellHeight) * row + dy);
    out->x2 = out->x;
    out->y2 = out->y;
    out->districtId = r.U16();

    const unsigned addressLen = r.U8();
    const std::size_t addressAt = r.Pos();
    // Skipping first proves that the coded bytes lie inside the record before RecoverString reads
    // them through a raw pointer.
    if (!r.Skip(addressLen)) return V_FAIL(0, "record %u ends inside its address", poiIndex);
    char text[sizeof out->address];
    // Needed for an empty address, where RecoverString is not called and strlen below would
    // otherwise read an unset buffer.
    text[0] = 0;
    if (addressLen && !RecoverString(rec + addressAt, addressLen, text, sizeof text)) {
        SE_LOG_ERROR("RecoverString failed");
        return V_FAIL(0, "the address of record %u holds a code beyond the text dictionary", poiIndex);
    }
    // The address follows the district's path name, cut at 127 bytes on a
    // character boundary.
    char path[sizeof out->address];
    // Without a district reader, or when it has no name for the id, the address simply goes
    // without its prefix; the record does not fail.
    if (!m_districts || !m_districts->GetPathName(out->districtId, path, sizeof path)) path[0] = 0;
    const std::size_t pathLen = std::strlen(path), textLen = std::strlen(text);
    std::memcpy(out->address, path, pathLen);
    // After a path of 120 bytes GbkFit gets 8, leaving 7 for text: three double-byte characters
    // fit, and keep becomes 126.
    const std::size_t keep = pathLen + GbkFit(text, textLen, sizeof out->address - pathLen);
    std::memcpy(out->address + pathLen, text, keep - pathLen);
    out->address[keep] = 0;

    const unsigned nameLen = r.U8();
    const std::size_t nameAt = r.Pos();
    if (!r.Skip(nameLen)) return V_FAIL(0, "record %u ends inside its name", poiIndex);
    if (nameLen && !RecoverString(rec + nameAt, nameLen, out->name, sizeof out->name)) {
        SE_LOG_ERROR("RecoverString failed");
        return V_FAIL(0, "the name of record %u holds a code beyond the text dictionary", poiIndex);
    }

    unsigned telBytes = r.U8();
    if (!r.Ok()) return V_FAIL(0, "record %u ends before its telephones", poiIndex);
    // Once the block is known to lie in the record, the loop needs to compare entries with
    // telBytes alone.
    if (telBytes > r.Remaining()) {
        out->telCount = 0;
        SE_LOG_ERROR("RecoverPhone failed");
        return V_FAIL(0, "the telephones of record %u run past the record", poiIndex);
    }
    out->telCount = 0;
    while (telBytes > 0) {
        if (telBytes < 2) {
            out->telCount = 0;
            SE_LOG_ERROR("RecoverPhone failed");
            return V_FAIL(0, "a telephone entry of record %u is cut off", poiIndex);
        }
        const uint16_t w = r.U16();
        const unsigned size = PoiTelephoneEntryBytes(w);
        if (size > telBytes) {
            out->telCount = 0;
            SE_LOG_ERROR("RecoverPhone failed");
            return V_FAIL(0, "a telephone entry of record %u is cut off", poiIndex);
        }
        uint16_t f[3] = {0, 0, 0};
        // size includes the word w itself, so an 8-byte entry has (8 - 2) / 2 = 3 more fields, as
        // many as f can hold.
        for (unsigned k = 0; k < (size - 2) / 2; ++k) f[k] = r.U16();
        telBytes -= size;
        const unsigned kind = PoiTelephoneKind(w);
        // Kind 0 keeps its number in one field.
        const uint16_t g = f[0], hh = kind == 0 ? 0 : f[1], e = kind == 3 ? f[2] : 0;
        // Two telephones are kept, but the loop runs on through the rest, so a cut-off third entry
        // still fails the record. Without telText they are counted and left as empty strings.
        if (out->telCount < 2) {
            if (telText)
                FormatPoiTelephone(w, g, hh, e, out->tel[out->telCount], sizeof out->tel[0]);
            else
                out->tel[out->telCount][0] = 0;
            ++out->telCount;
        }
    }
    return 1;
}

int PoiReader::GetDistrictRanges(unsigned short districtId, _tamor_vi::CVArray<_PoiIndexRange, _PoiIndexRange&>& out) {
    const std::vector<_PoiIndexRange>* ranges = DistrictRanges(districtId);
    if (!ranges) return 0;
    // Appends to out without clearing it. The loop variable is a copy because Add takes a
    // non-const reference, which must not reach into the cache.
    for (_PoiIndexRange r : *ranges)
        if (out.Add(r) < 0) return 0;
    return 1;
}

// The result points into m_rangeCache and must not be used after UnInit. Failures are not cached,
// so an unknown district is searched for again on the next call.
const std::vector<_PoiIndexRange>* PoiReader::DistrictRanges(unsigned short districtId) {
    if (!m_ready) return nullptr;
    const auto known = m_rangeCache.find(districtId);
    if (known != m_rangeCache.end()) return &known->second;
    // Collected in a local first, so a list that fails halfway does not enter the cache.
    _tamor_vi::CVArray<_PoiIndexRange, _PoiIndexRange&> read;
    if (!ReadDistrictRanges(districtId, read)) return nullptr;
    std::vector<_PoiIndexRange>& keep = m_rangeCache[districtId];
    keep.reserve(static_cast<std::size_t>(read.GetSize()));
    for (int i = 0; i < read.GetSize(); ++i) keep.push_back(read[i]);
    return &keep;
}

// Table entries are 8 bytes: a 16-bit id, a 16-bit cell count and a 32-bit offset from
// districtListOffset. The search needs them in ascending id order, which Load does not check. A
// district with no cells succeeds and adds nothing.
int PoiReader::ReadDistrictRanges(unsigned short districtId, _tamor_vi::CVArray<_PoiIndexRange, _PoiIndexRange&>& out) {
    const uint32_t entries = m_districtTable.Count() / 8;
    int lo = 0, hi = static_cast<int>(entries) - 1, at = -1;
    uint32_t listOffset = 0, cells = 0;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        _tamor_vi::CVByteReader r(m_districtTable.Data() + 8 * mid, 8);
        const uint16_t id = r.U16();
        if (id == districtId) {
            at = mid;
            cells = r.U16();
            listOffset = r.U32();
            break;
        }
        if (id < districtId)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (at < 0) return 0;
    const uint64_t place = static_cast<uint64_t>(m_header.districtListOffset) + listOffset;
    SEBlock<unsigned char> list;
    if (cells && (!SEUtil::RangeFits(m_fileLength, place, 2ull * cells) || !list.Allocate(2ull * cells) ||
                  !SEUtil::ReadAt(m_file, place, list.Data(), 2 * cells)))
        return V_FAIL(0, "the cell list of district %u (%u cells at %llu) cannot be read", districtId, cells,
                      static_cast<unsigned long long>(place));
    const uint32_t cellCount = m_header.columns * m_header.rows;
    for (uint32_t k = 0; k < cells; ++k) {
        const uint32_t cell = list[2 * k] | (list[2 * k + 1] << 8);
        // A cell number outside the grid is skipped, not treated as an error; the test must
        // precede the m_cumulative lookups.
        if (cell >= cellCount) continue;
        const uint32_t before = cell ? m_cumulative[cell - 1] : 0;
        if (m_cumulative[cell] == before) continue;
        // last is inclusive: with totals 2, 2, 5, cell 2 gives 2 to 4. Neighbouring cells are not
        // merged into one range.
        _PoiIndexRange range{before, m_cumulative[cell] - 1};
        if (out.Add(range) < 0) return 0;
    }
    return 1;
}

// Lets a caller walk the district table by position; 0 is returned past its end or before Init has
// succeeded.
uint16_t PoiReader::GetDistrictIdAt(unsigned int i) const {
    if (!m_ready || i >= m_districtTable.Count() / 8) return 0;
    return static_cast<uint16_t>(m_districtTable[8 * i] | (m_districtTable[8 * i + 1] << 8));
}

// Returns how many ranges were appended, one per non-empty cell touched; 0 covers no overlap and a
// failed Add alike. The corners may come in any order.
int PoiReader::GetLocatedRanges(int x1, int y1, int x2, int y2,
                                _tamor_vi::CVArray<_LocatedPoiIndexRange, _LocatedPoiIndexRange&>& out,
                                int* centreSlot) {
    if (centreSlot) *centreSlot = -1;
    if (!m_ready) return 0;
    const PoiSectionHeader& h = m_header;
    const int64_t left = std::min(x1, x2), right = std::max(x1, x2);
    const int64_t bottom = std::min(y1, y2), top = std::max(y1, y2);
    const int64_t cl = std::max<int64_t>(left, h.minX), cr = std::min<int64_t>(right, h.maxX);
    const int64_t cb = std::max<int64_t>(bottom, h.minY), ct = std::min<int64_t>(top, h.maxY);
    if (cl > cr || cb > ct) return 0;
    auto column = [&](int64_t x) {
        // A point on the far edge would fall one cell too far: with minX 0, width 100 and 5
        // columns, x 500 divides to 5 and is held at 4.
        return std::min<int64_t>((x - h.minX) / h.cellWidth, static_cast<int64_t>(h.columns) - 1);
    };
    auto row = [&](int64_t y) {
        return std::min<int64_t>((y - h.minY) / h.cellHeight, static_cast<int64_t>(h.rows) - 1);
    };
    const int64_t c0 = column(cl), c1 = column(cr), r0 = row(cb), r1 = row(ct);
    // Taken from the rectangle as asked for, before clipping, so dx and dy are relative to the
    // caller's own centre.
    const int64_t cx = (left + right) / 2, cy = (bottom + top) / 2;
    // The centre may lie outside the grid, so its cell is held within the columns visited.
    const int64_t ccol = std::max(c0, std::min(c1, cx < h.minX ? c0 : column(cx)));
    const int64_t crow = std::max(r0, std::min(r1, cy < h.minY ? r0 : row(cy)));
    const int start = out.GetSize();
    for (int64_t c = c0; c <= c1; ++c) {
        for (int64_t rr = r0; rr <= r1; ++rr) {
            const uint32_t cell = static_cast<uint32_t>(c * h.rows + rr);
            const uint32_t before = cell ? m_cumulative[cell - 1] : 0;
            if (m_cumulative[cell] == before) continue;
            _LocatedPoiIndexRange range;
            range.first = before;
            range.last = m_cumulative[cell] - 1;
            range.cell = static_cast<uint16_t>(cell);
            // Offset of the cell's low corner from the centre; adding a POI's offset within the
            // cell gives its distance. With minX 1000, width 100, column 2 and centre 1250 this is
            // -50, so a POI at 70 lies 20 to the right.
            range.dx = static_cast<int32_t>(h.minX + static_cast<int64_t>(h.cellWidth) * c - cx);
            range.dy = static_cast<int32_t>(h.minY + static_cast<int64_t>(h.cellHeight) * rr - cy);
            // Counted from the first range this call adds, and set before Add so that it names the
            // range about to go in. It stays -1 when the centre cell is empty.
            if (c == ccol && rr == crow && centreSlot) *centreSlot = out.GetSize() - start;
            if (out.Add(range) < 0) return 0;
        }
    }
    return out.GetSize() - start;
}

// Reads the whole cell at once and decodes just the position at the front of each record, which
// spares a file read per POI. If a record fails, points already appended stay in out.
int PoiReader::GetCellPoints(unsigned short cell, _tamor_vi::CVArray<CVPoiSpaceIndex, CVPoiSpaceIndex&>& out) {
    if (!m_ready) return 0;
    const int at = FindCell(cell);
    if (at < 0) return 0;
    const Cell& c = m_cells[static_cast<std::size_t>(at)];
    if (!EnsureBuffer(m_textBuffer, c.bytes)) {
        SE_LOG_ERROR("can't allocate memory. %d", static_cast<int>(c.bytes));
        return 0;
    }
    if (!SEUtil::ReadAt(m_file, static_cast<uint64_t>(m_header.recordOffset) + c.offset, m_textBuffer.Data(), c.bytes))
        return 0;
    const bool wide = m_header.cellWidth > 4095 || m_header.cellHeight > 4095;
    uint32_t pos = 0;
    for (uint32_t j = 0; j < c.count; ++j) {
        const uint32_t len = m_lengths[c.first + j];
        // Limited to this record's length, so one too short for its position fails instead of
        // borrowing bytes from the next.
        _tamor_vi::CVByteReader r(m_textBuffer.Data() + pos, len);
        CVPoiSpaceIndex p;
        p.poiIndex = c.first + j;
        if (wide) {
            p.dx = r.U16();
            p.dy = r.U16();
        } else {
            const uint32_t a = r.U8(), b = r.U8(), d = r.U8();
            p.dx = (a >> 4) * 256 + b;
            p.dy = (a & 0xF) * 256 + d;
        }
        if (!r.Ok()) return 0;
        if (out.Add(p) < 0) return 0;
        pos += len;
    }
    return static_cast<int>(c.count);
}

}  // namespace navi_engine_search
