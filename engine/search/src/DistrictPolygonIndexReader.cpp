/*
 * Finds the province of a point in two stages: the grid held in memory either answers directly or
 * points at a block that is read from the file at that moment. Init builds the path and hands it
 * to Load, which checks the file, decodes the grid and leaves the file open for the look-ups. An
 * open file is what IsReady reports, so a failure in Load after opening closes it again through
 * UnInit. A look-up needs a successful Load first and otherwise yields province 0.
 */
#include "engine/search/src/DistrictPolygonIndexReader.h"

#include <algorithm>
#include <cstring>

#include "engine/search/src/DistrictRaster.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_search {

namespace {

// 5 * 6 = 30 cells is exactly kRasterThirdLevelMax; a larger grid here would make
// SEResolveRasterBlock refuse every block.
constexpr int64_t kThirdColumns = 5, kThirdRows = 6;

}  // namespace

DistrictPolygonIndexReader::~DistrictPolygonIndexReader() { UnInit(); }

int DistrictPolygonIndexReader::Init(const _tamor_vi::CVString& dataFolder, int) {
    if (dataFolder.IsEmpty()) return 0;
    UnInit();
    // The path below climbs out of dataFolder with "..", which on POSIX systems resolves only if
    // that folder exists.
    _tamor_vi::CVFile::CreateDirectory(dataFolder.GetBuffer());
    return Load(dataFolder + "../pub/district_polygon.dat");
}

int DistrictPolygonIndexReader::UnInit() {
    m_file.Close();
    m_grid.Free();
    m_header = SECommonHeader{};
    m_where.clear();
    m_columns = m_rows = m_columns2 = m_rows2 = 0;
    return 1;
}

unsigned int DistrictPolygonIndexReader::GetMemSize() { return IsReady() ? 4 * m_grid.Count() + 136 : 136; }

int DistrictPolygonIndexReader::GetVersion(char* out, unsigned int max) {
    return IsReady() ? SERasterCopyField(m_header.version, sizeof m_header.version, out, max) : 0;
}

int DistrictPolygonIndexReader::GetDataVersion(char* out, unsigned int max) {
    return IsReady() ? SERasterCopyField(m_header.dataVersion, sizeof m_header.dataVersion, out, max) : 0;
}

int DistrictPolygonIndexReader::Load(const _tamor_vi::CVString& path) {
    UnInit();
    // A local copy, because UnInit clears m_where before the failure messages are built.
    char where[512];
    SEUtil::PathText(path, where, sizeof where);
    if (!m_file.Open(path, _tamor_vi::CVFile::kRead)) return V_FAIL(0, "%s: cannot be opened", where);
    // The endian byte must say what the machine is: little-endian.
    SECommonHeader common{};
    if (!ReadVerifiedHeader(&m_file, where, &common)) {
        UnInit();
        return 0;
    }
    unsigned char head[kDistrictPolygonHeaderSize];
    if (!SEUtil::ReadAt(&m_file, 0, head, sizeof head)) {
        UnInit();
        return V_FAIL(0, "%s: shorter than its %u-byte header", where, kDistrictPolygonHeaderSize);
    }
    _tamor_vi::CVByteReader r(head + kSECommonHeaderSize, sizeof head - kSECommonHeaderSize);
    m_maxX = r.S32();
    m_minX = r.S32();
    m_maxY = r.S32();
    m_minY = r.S32();
    m_columns = r.U32();
    m_rows = r.U32();
    r.U32();
    const uint32_t gridOffset = r.U32();
    m_columns2 = r.U32();
    m_rows2 = r.U32();
    // Widened before multiplying: 65536 columns by 65536 rows would wrap to 0 in 32 bits.
    const uint64_t cells = static_cast<uint64_t>(m_columns) * m_rows;
    const uint32_t length = SEUtil::FileLength(&m_file);
    if (!cells || !SEUtil::RangeInFile(&m_file, gridOffset, 4 * cells)) {
        UnInit();
        return V_FAIL(0, "%s: a grid of %llu cells at %u does not lie in the file (%u bytes)", where,
                      static_cast<unsigned long long>(cells), gridOffset, length);
    }
    SEBlock<unsigned char> raw;
    if (!raw.Allocate(4 * cells) || !m_grid.Allocate(cells) ||
        !SEUtil::ReadAt(&m_file, gridOffset, raw.Data(), static_cast<uint32_t>(4 * cells))) {
        UnInit();
        return V_FAIL(0, "%s: the grid cannot be read", where);
    }
    _tamor_vi::CVByteReader g(raw.Data(), raw.Count());
    uint32_t lastBlock = 0;
    for (uint64_t i = 0; i < cells; ++i) {
        m_grid[i] = g.U32();
        // 0x80000074, for example, refers to a block at offset 116. When no cell refers to a
        // block, lastBlock stays 0 and the check below is skipped.
        if (m_grid[i] & 0x80000000u) lastBlock = std::max(lastBlock, m_grid[i] & 0x7FFFFFFFu);
    }
    // A file cut short loses its last blocks first: the one furthest in
    // must end inside the file, or look-ups would fail one by one.
    if (lastBlock && !BlockInFile(lastBlock)) {
        UnInit();
        return V_FAIL(0, "%s: the block at %u runs past the end of the file (%u bytes; cut short or damaged)", where,
                      lastBlock, length);
    }
    m_where = where;
    m_header = common;
    return 1;
}

bool DistrictPolygonIndexReader::BlockInFile(uint32_t offset) {
    unsigned char head[2];
    if (offset < kDistrictPolygonHeaderSize || !SEUtil::ReadAt(&m_file, offset, head, sizeof head)) return false;
    const uint32_t packed = head[0] | (head[1] << 8);
    // Two length bytes and four palette bytes precede the packed data: a block at 116 with packed
    // = 40 needs bytes 122 to 161. Whether the data inflates shows only at look-up.
    return packed != 0 && SEUtil::RangeInFile(&m_file, static_cast<uint64_t>(offset) + 6, packed);
}

// A result of 0 covers a null pointer, a point outside, an empty cell and a block that cannot be
// resolved; of these only the last is reported through V_FAIL.
int DistrictPolygonIndexReader::GetProvinceIdByPoint(const _NE_Search_Point_t& point, int* province) {
    if (!province) return 0;
    *province = 0;
    if (!IsReady()) return 0;
    // The header stores each maximum before its minimum, whereas SERasterRect takes both minimums
    // first.
    const SERasterRect rect{m_minX, m_minY, m_maxX, m_maxY};
    unsigned cell = 0;
    SERasterRect cellRect{};
    if (!SERasterCell(rect, point.iLongitude, point.iLatitude, m_columns, m_rows, &cell, &cellRect)) return 0;
    const uint32_t v = m_grid[cell];
    unsigned value = 0;
    if (v & 0x80000000u) {
        if (!SEResolveRasterBlock(&m_file, v & 0x7FFFFFFFu, cellRect, point.iLongitude, point.iLatitude, m_columns2,
                                  m_rows2, kThirdColumns, kThirdRows, &value))
            return V_FAIL(0, "%s: the block at %u cannot be read (damaged)", m_where.c_str(), v & 0x7FFFFFFFu);
    } else {
        value = v & 0xFF;
    }
    *province = SEProvinceOfRasterValue(value);
    return *province != 0 ? 1 : 0;
}

}  // namespace navi_engine_search
