#pragma once
// The province of a point, from the country-wide raster of province borders
// ("district_polygon.dat" in the public search folder). Only the header and
// the first-level grid stay in memory; a second-level block is read and
// inflated per look-up (DistrictRaster.h).
//
// File layout (116-byte header, little-endian): the common header; maximum
// x, minimum x, maximum y, minimum y (i32); columns C1 and rows R1 (u32); a
// word not read; the first-level grid's offset (u32); columns C2 and rows R2
// of a second-level block (u32); 8 bytes not read. The grid: C1 * R1 u32
// values, 0 no province, bit 31 clear a province value in the low byte,
// bit 31 set a second-level block at file offset value & 0x7FFFFFFF. The
// third-level grid is 5 by 6. Province values: 33 stands for 2909, 34 for
// 2910, any other for itself.
#include <cstdint>
#include <string>

#include "engine/search/src/DistrictRaster.h"
#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

constexpr unsigned kDistrictPolygonHeaderSize = 116;

// The province id a raster value stands for.
inline int SEProvinceOfRasterValue(unsigned value) {
    return value == 33 ? 2909 : value == 34 ? 2910 : static_cast<int>(value);
}

class DistrictPolygonIndexReader : public SEBaseDataModule {
public:
    DistrictPolygonIndexReader() = default;
    ~DistrictPolygonIndexReader() override;
    DistrictPolygonIndexReader(const DistrictPolygonIndexReader&) = delete;
    DistrictPolygonIndexReader& operator=(const DistrictPolygonIndexReader&) = delete;

    // Opens dataFolder followed by "../pub/district_polygon.dat" (the folder
    // is made when missing). 1 when ready.
    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int IsReady() override { return m_file.IsOpened(); }
    int UnInit() override;
    unsigned int GetMemSize() override;
    int GetVersion(char* out, unsigned int max) override;
    int GetDataVersion(char* out, unsigned int max) override;
    int IsLittleEndian() override { return IsReady() && m_header.endian[0] == 0 ? 1 : 0; }

    // Opens the file at path (Init's second step). 1 when ready.
    int Load(const _tamor_vi::CVString& path);

    // Stores 0, then the province id of the point when one is found; 1
    // exactly when a non-zero id was stored.
    int GetProvinceIdByPoint(const _NE_Search_Point_t& point, int* province);

    // The raster's rectangle (zeros when not ready).
    SERasterRect Bounds() const { return SERasterRect{m_minX, m_minY, m_maxX, m_maxY}; }

private:
    // A second-level block at offset whose packed bytes lie in the file.
    bool BlockInFile(uint32_t offset);

    _tamor_vi::CVFile m_file;
    std::string m_where;  // the file's path, for messages
    SECommonHeader m_header{};
    int32_t m_maxX = 0, m_minX = 0, m_maxY = 0, m_minY = 0;
    uint32_t m_columns = 0, m_rows = 0, m_columns2 = 0, m_rows2 = 0;
    SEBlock<uint32_t> m_grid;
};

}  // namespace navi_engine_search
