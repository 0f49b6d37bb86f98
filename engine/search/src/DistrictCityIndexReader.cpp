/*
 * Finds the city of a point within a known province. Load keeps the block of province records in
 * memory and leaves the file open, because GetCityIdByPoint reads the grid cells from it on
 * demand. A look-up goes from the province's record to a grid cell, from there to a city number,
 * directly or through a finer block, and from the number to the id listed in the record.
 */
#include "engine/search/src/DistrictCityIndexReader.h"

#include <cstring>

#include "engine/search/src/DistrictRaster.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_search {

DistrictCityIndexReader::~DistrictCityIndexReader() { UnInit(); }

// An empty folder is turned down before UnInit, so a file loaded earlier stays in use.
int DistrictCityIndexReader::Init(const _tamor_vi::CVString& dataFolder, int) {
    if (dataFolder.IsEmpty()) return 0;
    UnInit();
    _tamor_vi::CVFile::CreateDirectory(dataFolder.GetBuffer());
    return Load(dataFolder + "../pub/district_city.dat");
}

int DistrictCityIndexReader::UnInit() {
    m_file.Close();
    m_header = SECommonHeader{};
    std::memset(m_block, 0, sizeof m_block);
    return 1;
}

int DistrictCityIndexReader::GetVersion(char* out, unsigned int max) {
    return IsReady() ? SERasterCopyField(m_header.version, sizeof m_header.version, out, max) : 0;
}

int DistrictCityIndexReader::GetDataVersion(char* out, unsigned int max) {
    return IsReady() ? SERasterCopyField(m_header.dataVersion, sizeof m_header.dataVersion, out, max) : 0;
}

int DistrictCityIndexReader::Load(const _tamor_vi::CVString& path) {
    UnInit();
    if (!m_file.Open(path, _tamor_vi::CVFile::kRead)) return V_FAIL(0, "district_city.dat cannot be opened");
    SECommonHeader common{};
    if (!SEUtil::ReadAt(&m_file, 0, m_block, sizeof m_block)) {
        UnInit();
        return V_FAIL(0, "district_city.dat is shorter than its %u bytes of province records",
                      kDistrictCityHeaderBlock);
    }
    // m_block is already filled at this point, so a refused header has to go through UnInit to
    // clear it.
    if (!ParseCommonHeader(m_block, sizeof m_block, &common) || !VerifyCommonHeader(&common, kSEDataFormatVersion)) {
        UnInit();
        return 0;
    }
    m_header = common;
    return 1;
}

// On entry *id holds the province, on return the city. It is zeroed before the other checks, so a
// failed look-up leaves 0 and the caller must set the province again.
int DistrictCityIndexReader::GetCityIdByPoint(const _NE_Search_Point_t& point, int* id) {
    if (!id) return 0;
    const int province = *id;
    *id = 0;
    if (!IsReady()) return 0;
    const unsigned index = SEProvinceRecordIndex(province);
    // Index 0 means no record, so the slot directly after the common header is never used.
    if (!index) return 0;
    _tamor_vi::CVByteReader r(m_block + kSECommonHeaderSize + index * kDistrictCityRecordSize, kDistrictCityRecordSize);
    r.U16();
    // These reads follow the record's field order, maximum before minimum, and cannot be
    // rearranged.
    const int32_t maxX = r.S32(), minX = r.S32(), maxY = r.S32(), minY = r.S32();
    const uint32_t columns = r.U32(), rows = r.U32();
    r.U32();
    const uint32_t grid = r.U32();
    const uint32_t columns2 = r.U32(), rows2 = r.U32();
    r.Skip(8);
    const uint32_t columns3 = r.U32(), rows3 = r.U32();
    const int n = r.S8();
    // The count is a signed byte: 128 and above come out negative and are refused.
    if (n <= 0 || n > kDistrictCityMax) return 0;
    // The ids follow the 59 bytes of fixed fields, numbered from 1: city 1 is at 59, city 2 at 61.
    auto cityId = [&](unsigned number) { return static_cast<int>(r.U16At(59 + 2 * (number - 1))); };
    // With a single city the point is not looked at, even if it lies outside the rectangle.
    if (n == 1) {
        *id = cityId(1);
        return *id != 0 ? 1 : 0;
    }
    const SERasterRect rect{minX, minY, maxX, maxY};
    unsigned cell = 0;
    SERasterRect cellRect{};
    if (!SERasterCell(rect, point.iLongitude, point.iLatitude, columns, rows, &cell, &cellRect)) return 0;
    unsigned char raw[4];
    if (!SEUtil::ReadAt(&m_file, static_cast<uint64_t>(grid) + 4ull * cell, raw, 4)) return 0;
    const int32_t v =
        static_cast<int32_t>(raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<uint32_t>(raw[3]) << 24));
    unsigned number = 0;
    // The top bit marks an offset to a finer block, counted from one record size before the grid:
    // 0x80000100 gives grid + 0x100 - kDistrictCityRecordSize. Signed 64-bit arithmetic lets a
    // result before the file's start show as negative.
    if (v < 0) {
        const int64_t block = static_cast<int64_t>(grid) + (static_cast<uint32_t>(v) & 0x7FFFFFFFu) -
                              static_cast<int64_t>(kDistrictCityRecordSize);
        // A third-level grid of more than 30 cells would read the mask's
        // flag bits as cells: such a record is refused.
        if (block < 0 || static_cast<uint64_t>(columns3) * rows3 > kRasterThirdLevelMax) return 0;
        if (!SEResolveRasterBlock(&m_file, static_cast<uint64_t>(block), cellRect, point.iLongitude, point.iLatitude,
                                  columns2, rows2, columns3, rows3, &number))
            return 0;
    } else {
        // Only the low byte counts: 0x00000103 is city number 3.
        number = static_cast<unsigned>(v) & 0xFF;
    }
    // Number 0 names no city, and one above n would read past the ids the record lists.
    if (number == 0 || number > static_cast<unsigned>(n)) return 0;
    *id = cityId(number);
    return *id != 0 ? 1 : 0;
}

}  // namespace navi_engine_search
