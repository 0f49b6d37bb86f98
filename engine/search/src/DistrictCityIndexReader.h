#pragma once
// The city of a point within its province, from the country-wide rasters
// of city borders ("district_city.dat" in the public search folder). Only
// the 35 province records stay in memory; grid values and second-level
// blocks are read per look-up (DistrictRaster.h).
//
// File layout (little-endian): the common header, then 35 province records
// of 119 bytes (record i for province index i, 1 to 34; record 0 unused).
// A record: 2 bytes not read; maximum x, minimum x, maximum y, minimum y
// (i32); columns C1, rows R1 (u32); a word not read; G, the file offset of
// the first-level grid (u32); columns C2, rows R2 (u32); 8 bytes not read;
// columns C3, rows R3 of the third-level grid (u32); n, the number of cities
// (signed byte, at most 30); n city ids (u16). The grid: C1 * R1 i32 at G,
// 0 no city, positive a city number (1 to n) in the low byte, negative a
// second-level block at G + (value & 0x7FFFFFFF) - 119.
#include <cstdint>

#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/CommonHeader.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

constexpr unsigned kDistrictCityRecordSize = 119;
constexpr unsigned kDistrictCityRecords = 35;
constexpr unsigned kDistrictCityHeaderBlock = kSECommonHeaderSize + kDistrictCityRecords * kDistrictCityRecordSize;
constexpr int kDistrictCityMax = 30;

// The record index of a province id: its low byte, 33 for 2909, 34 for
// 2910; 0 for an index outside 1 to 34.
inline unsigned SEProvinceRecordIndex(int province) {
    const unsigned i = province == 2909 ? 33u : province == 2910 ? 34u : static_cast<unsigned>(province) & 0xFFu;
    return i >= 1 && i <= 34 ? i : 0;
}

class DistrictCityIndexReader : public SEBaseDataModule {
public:
    DistrictCityIndexReader() = default;
    ~DistrictCityIndexReader() override;
    DistrictCityIndexReader(const DistrictCityIndexReader&) = delete;
    DistrictCityIndexReader& operator=(const DistrictCityIndexReader&) = delete;

    // Opens dataFolder followed by "../pub/district_city.dat" (the folder is
    // made when missing). 1 when ready.
    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int IsReady() override { return m_file.IsOpened(); }
    int UnInit() override;
    unsigned int GetMemSize() override { return 4256; }
    int GetVersion(char* out, unsigned int max) override;
    int GetDataVersion(char* out, unsigned int max) override;
    int IsLittleEndian() override { return IsReady() && m_header.endian[0] == 0 ? 1 : 0; }

    int Load(const _tamor_vi::CVString& path);

    // On entry *id is the province id, on return the city id (0 when none);
    // 1 when a city was found.
    int GetCityIdByPoint(const _NE_Search_Point_t& point, int* id);

private:
    _tamor_vi::CVFile m_file;
    SECommonHeader m_header{};
    unsigned char m_block[kDistrictCityHeaderBlock] = {};
};

}  // namespace navi_engine_search
