// The district rasters: the grid-cell rule, rasters written from small
// descriptions (direct values, palette entries, 4- and 8-byte masks) read
// back point by point, the city file's one-city provinces and bad city
// numbers, and the generated files naming the province and city of every
// POI of a tiny region.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/search/src/DistrictCityIndexReader.h"
#include "engine/search/src/DistrictPolygonIndexReader.h"
#include "engine/search/src/DistrictRaster.h"
#include "engine/search/src/SearchTestSupport.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchPubWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

using namespace navi_engine_search;

namespace {

using tamor_test::Utf8String;

TEST(DistrictRaster, GridCellRule) {
    struct Case {
        SERasterRect rect;
        int64_t x, y, columns, rows;
        int found;
        unsigned cell;
        SERasterRect cellRect;
    };
    // rect, point, columns and rows; whether it has a cell, which, its rectangle
    const Case cases[] = {
        {{0, 0, 100, 60}, 100, 0, 4, 3, 1, 3, {75, 0, 100, 20}},     // the maximum x falls into the last column
        {{0, 0, 100, 60}, 25, 20, 4, 3, 1, 5, {25, 20, 50, 40}},     // a cell's lower-left corner is its own
        {{0, 0, 100, 60}, 100, 60, 4, 3, 1, 11, {75, 40, 100, 60}},  // the last row too
        {{0, 0, 10, 10}, 10, 10, 3, 3, 1, 8, {6, 6, 10, 10}},        // the last column reaches the edge
        {{0, 0, 100, 60}, 101, 0, 4, 3, 0, 0, {}},                   // outside
        {{0, 0, 100, 60}, 0, -1, 4, 3, 0, 0, {}},
        {{0, 0, 3, 60}, 1, 1, 4, 3, 0, 0, {}},  // narrower than its columns
        {{0, 0, 100, 60}, 1, 1, 0, 3, 0, 0, {}},
    };
    for (const Case& c : cases) {
        unsigned cell = 0;
        SERasterRect r{};
        EXPECT_EQ(SERasterCell(c.rect, c.x, c.y, c.columns, c.rows, &cell, &r), c.found) << c.x << "," << c.y;
        if (!c.found) continue;
        EXPECT_EQ(cell, c.cell) << c.x << "," << c.y;
        EXPECT_EQ(r.x0, c.cellRect.x0);
        EXPECT_EQ(r.x1, c.cellRect.x1);
        EXPECT_EQ(r.y0, c.cellRect.y0);
        EXPECT_EQ(r.y1, c.cellRect.y1);
    }
}

// 200 x 240 units in 2 x 2 first-level cells of 4 x 4 second-level cells of
// 5 x 6 third-level cells of 5 x 5 units.
tamor_datagen::RasterGrid SmallGrid() {
    tamor_datagen::RasterGrid g;
    g.minX = 0;
    g.minY = 0;
    g.maxX = 200;
    g.maxY = 240;
    g.columns = 2;
    g.rows = 2;
    return g;
}

class SmallRasters : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        std::string err;
        std::vector<unsigned char> bytes;
        // A first-level cell of 34 (province 2910); a sliver of 3 beside
        // nothing (4-byte masks); 5 and 6 meeting inside a second-level cell
        // (8-byte masks).
        const std::vector<tamor_datagen::RasterArea> provinces = {
            {34, 0, 0, 100, 120}, {3, 100, 120, 110, 240}, {5, 100, 0, 140, 120}, {6, 140, 0, 200, 120}};
        ASSERT_TRUE(
            tamor_datagen::BuildDistrictPolygonFile(SmallGrid(), provinces, "test", &bytes, &polygonReport_, &err))
            << err;
        tamor_test::WriteFileBytes(dir_.file("polygon.dat"), bytes);
        // Province 3: two cities; province 25: one.
        tamor_datagen::CityRaster two;
        two.province = 3;
        two.grid = SmallGrid();
        two.cities = {301, 302};
        two.areas = {{1, 0, 0, 130, 240}, {2, 130, 0, 200, 240}};
        tamor_datagen::CityRaster one = two;
        one.province = 25;
        one.cities = {2501};
        one.areas = {{1, 0, 0, 200, 240}};
        ASSERT_TRUE(tamor_datagen::BuildDistrictCityFile({two, one}, "test", &city_, &cityReport_, &err)) << err;
        tamor_test::WriteFileBytes(dir_.file("city.dat"), city_);
    }
    tamor_test::TempDir dir_;
    tamor_datagen::RasterReport polygonReport_, cityReport_;
    std::vector<unsigned char> city_;
};

TEST_F(SmallRasters, ProvinceByPoint) {
    EXPECT_EQ(polygonReport_.direct, 2u);  // the cell of 34 and the empty one above it
    EXPECT_EQ(polygonReport_.blocks, 2u);
    EXPECT_GT(polygonReport_.masks4, 0u);
    EXPECT_GT(polygonReport_.masks8, 0u);
    DistrictPolygonIndexReader r;
    ASSERT_EQ(r.Load(Utf8String(dir_.file("polygon.dat"))), 1);
    EXPECT_EQ(r.GetMemSize(), 4u * 4 + 136);
    struct Case {
        int x, y, province;
    };
    // point; province (0 none)
    const Case cases[] = {
        {50, 60, 2910}, {0, 0, 2910},   // the direct value 34
        {101, 130, 3},  {109, 239, 3},  // a 4-byte mask with the cell's bit: b0
        {110, 130, 0},  {120, 130, 0},  // without it: b1, which is 0
        {130, 200, 0},                  // a palette entry of nothing
        {139, 10, 5},   {140, 10, 6},   // an 8-byte mask
        {100, 119, 5},  {199, 0, 6},    // palette entries
        {200, 240, 0},  {201, 0, 0},    // the corner; outside
    };
    for (const Case& c : cases) {
        int province = -1;
        EXPECT_EQ(r.GetProvinceIdByPoint(_NE_Search_Point_t{c.x, c.y}, &province), c.province ? 1 : 0)
            << c.x << "," << c.y;
        EXPECT_EQ(province, c.province) << c.x << "," << c.y;
    }
    char version[17] = {};
    EXPECT_EQ(r.GetVersion(version, 16), 1);
    EXPECT_STREQ(version, "2.1.0");
    EXPECT_EQ(r.IsLittleEndian(), 1);
}

TEST_F(SmallRasters, CityByPoint) {
    DistrictCityIndexReader r;
    ASSERT_EQ(r.Load(Utf8String(dir_.file("city.dat"))), 1);
    struct Case {
        int province, x, y, city;
    };
    // province, point; city (0 none)
    const Case cases[] = {
        {3, 10, 10, 301},   {3, 129, 100, 301},       {3, 130, 100, 302},
        {3, 200, 240, 302}, {3, 201, 10, 0},           // outside the province's rectangle
        {25, 10, 10, 2501}, {25, -5000, 99999, 2501},  // one city answers for any point
        {14, 10, 10, 0},                               // a province without a record
        {0, 10, 10, 0},     {300, 10, 10, 0},
    };
    for (const Case& c : cases) {
        int id = c.province;
        EXPECT_EQ(r.GetCityIdByPoint(_NE_Search_Point_t{c.x, c.y}, &id), c.city ? 1 : 0) << c.province << " " << c.x;
        EXPECT_EQ(id, c.city) << c.province << " " << c.x;
    }
    EXPECT_EQ(r.GetMemSize(), 4256u);
}

TEST_F(SmallRasters, BadCityNumbersAndLargeThirdLevels) {
    // Province 3's grid: first-level cell 0 names city 1 directly; make it
    // 0, then 3 (above its two cities).
    const std::size_t record = kSECommonHeaderSize + 3 * kDistrictCityRecordSize;
    const uint32_t g = city_[record + 30] | (city_[record + 31] << 8) | (city_[record + 32] << 16) |
                       (static_cast<uint32_t>(city_[record + 33]) << 24);
    for (unsigned char number : {0, 3}) {
        std::vector<unsigned char> b = city_;
        ASSERT_EQ(b[g], 1);
        b[g] = number;
        tamor_test::WriteFileBytes(dir_.file("bad.dat"), b);
        DistrictCityIndexReader r;
        ASSERT_EQ(r.Load(Utf8String(dir_.file("bad.dat"))), 1);
        int id = 3;
        EXPECT_EQ(r.GetCityIdByPoint(_NE_Search_Point_t{10, 10}, &id), 0) << int(number);
        EXPECT_EQ(id, 0);
    }
    // A third-level grid of 6 x 6 cells would test the mask's flag bits:
    // the border cell's block is refused, the direct cells still answer.
    std::vector<unsigned char> b = city_;
    b[record + 50] = 6;
    tamor_test::WriteFileBytes(dir_.file("big.dat"), b);
    DistrictCityIndexReader r;
    ASSERT_EQ(r.Load(Utf8String(dir_.file("big.dat"))), 1);
    int id = 3;
    EXPECT_EQ(r.GetCityIdByPoint(_NE_Search_Point_t{129, 100}, &id), 0);
    id = 3;
    EXPECT_EQ(r.GetCityIdByPoint(_NE_Search_Point_t{10, 10}, &id), 1);
    EXPECT_EQ(id, 301);
}

TEST_F(SmallRasters, RefusedFiles) {
    tamor_test::LogCapture quiet;
    DistrictPolygonIndexReader p;
    DistrictCityIndexReader c;
    EXPECT_EQ(p.Init(_tamor_vi::CVString(), 0), 0);  // no folder
    EXPECT_EQ(p.Load(Utf8String(dir_.file("missing.dat"))), 0);
    std::vector<unsigned char> wrong = tamor_test::ReadFileBytes(dir_.file("polygon.dat"));
    wrong[12] = '3';  // version "3.1.0"
    tamor_test::WriteFileBytes(dir_.file("wrong.dat"), wrong);
    EXPECT_EQ(p.Load(Utf8String(dir_.file("wrong.dat"))), 0);
    EXPECT_EQ(p.IsReady(), 0);
    int province = 7;
    EXPECT_EQ(p.GetProvinceIdByPoint(_NE_Search_Point_t{50, 50}, &province), 0);
    EXPECT_EQ(province, 0);
    std::vector<unsigned char> cut(city_.begin(), city_.begin() + kDistrictCityHeaderBlock - 1);
    tamor_test::WriteFileBytes(dir_.file("cut.dat"), cut);
    EXPECT_EQ(c.Load(Utf8String(dir_.file("cut.dat"))), 0);
    // Init opens the public folder beside the data folder.
    tamor_test::TempDir data;
    std::filesystem::create_directories(data.file("pub"));
    std::filesystem::copy_file(dir_.file("polygon.dat"), data.file("pub/district_polygon.dat"));
    std::filesystem::copy_file(dir_.file("city.dat"), data.file("pub/district_city.dat"));
    EXPECT_EQ(p.Init(Utf8String(data.file("0/")), 0), 1);
    EXPECT_EQ(c.Init(Utf8String(data.file("0/")), 0), 1);
}

// A province raster cut short is refused when loaded, and a damaged block
// when looked up; both name the file.
TEST_F(SmallRasters, DamagedProvinceRaster) {
    tamor_test::LogCapture quiet;
    const std::vector<unsigned char> good = tamor_test::ReadFileBytes(dir_.file("polygon.dat"));
    // Where the blocks end, read from the layout: the grid's offset and
    // size in the header, each block a 2-byte packed length, 4 palette
    // bytes and the packed bytes.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(good[at] | (good[at + 1] << 8) | (good[at + 2] << 16)) |
               (static_cast<uint32_t>(good[at + 3]) << 24);
    };
    const size_t fields = kSECommonHeaderSize;
    const uint32_t cells = u32(fields + 16) * u32(fields + 20), grid = u32(fields + 28);
    size_t blocksEnd = 0, firstBlock = good.size();
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t v = u32(grid + 4 * i);
        if (!(v & 0x80000000u)) continue;
        const size_t at = v & 0x7FFFFFFFu;
        blocksEnd = std::max(blocksEnd, at + 6 + (good[at] | (good[at + 1] << 8)));
        firstBlock = std::min(firstBlock, at);
    }
    ASSERT_GT(blocksEnd, 0u);
    ASSERT_LE(blocksEnd, good.size());
    // length kept; the words of the message
    const struct {
        size_t length;
        const char* why;
    } cuts[] = {
        {blocksEnd - 1, "runs past the end"},
        {(blocksEnd + grid + 4 * cells) / 2, "runs past the end"},
        {grid + 2, "does not lie in the file"},
        {kDistrictPolygonHeaderSize - 1, "header"},
        {0, "header"},
    };
    const std::string path = dir_.file("cut.dat");
    for (const auto& c : cuts) {
        tamor_test::WriteFileBytes(path, std::vector<unsigned char>(good.begin(), good.begin() + c.length));
        DistrictPolygonIndexReader r;
        EXPECT_EQ(r.Load(Utf8String(path)), 0) << c.length;
        const std::string why = _tamor_vi::VLastFailure().message;
        EXPECT_NE(why.find(path), std::string::npos) << c.length << ": " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.length << ": " << why;
    }
    // A run of 0xFF over the first block's packed bytes: the file loads,
    // the look-ups that need the block fail naming it.
    std::vector<unsigned char> flipped = good;
    std::fill(flipped.begin() + firstBlock + 6, flipped.begin() + firstBlock + 6 + 4, 0xFF);
    tamor_test::WriteFileBytes(path, flipped);
    DistrictPolygonIndexReader r;
    ASSERT_EQ(r.Load(Utf8String(path)), 1);
    int province = 0, failed = 0;
    for (int x = 0; x < 200; x += 5)
        for (int y = 0; y < 240; y += 5) {
            _tamor_vi::VClearLastFailure();
            if (!r.GetProvinceIdByPoint(_NE_Search_Point_t{x, y}, &province) &&
                std::string(_tamor_vi::VLastFailure().message).find(path) != std::string::npos)
                ++failed;
        }
    EXPECT_GT(failed, 0);
}

// The generated rasters of a tiny region name the province and city of
// every POI's guide point, and hold every kind of entry.
TEST(GeneratedRasters, NameEveryPoisDistricts) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::RegionModel region;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 5, &region));
    tamor_datagen::PoiModel model(region);
    tamor_test::TempDir dir;
    tamor_datagen::SearchDataReport rep;
    std::string err;
    ASSERT_TRUE(tamor_datagen::WriteSearchData(model, dir.path(), {}, &rep, &err)) << err;
    for (const tamor_datagen::RasterReport* r : {&rep.polygon, &rep.city}) {
        EXPECT_GT(r->direct, 0u);
        EXPECT_GT(r->palette, 0u);
        EXPECT_GT(r->masks4, 0u);
        EXPECT_GT(r->masks8, 0u);
    }
    DistrictPolygonIndexReader polygon;
    DistrictCityIndexReader city;
    ASSERT_EQ(polygon.Init(Utf8String(dir.file("0/")), 0), 1);
    ASSERT_EQ(city.Init(Utf8String(dir.file("0/")), 0), 1);
    int checked = 0;
    for (const tamor_datagen::ModelDistrict& d : region.districts) {
        model.ForEachPoi(d.number, [&](const tamor_datagen::ModelPoi& p) {
            const _NE_Search_Point_t at{p.guide.x, p.guide.y};
            int province = 0;
            EXPECT_EQ(polygon.GetProvinceIdByPoint(at, &province), 1) << p.name;
            EXPECT_EQ(province, p.province) << p.name;
            int id = province;
            EXPECT_EQ(city.GetCityIdByPoint(at, &id), 1) << p.name;
            EXPECT_EQ(id, p.city) << p.name;
            ++checked;
            return true;
        });
    }
    EXPECT_EQ(checked, 450);
    // Borders: the first unit of each province and city band belongs to it.
    for (const tamor_datagen::SearchDistrict& d : model.Districts()) {
        if (d.level != 2 && d.level != 3) continue;
        for (int32_t x : {d.left, d.right - 1}) {
            const _NE_Search_Point_t at{x, d.bottom};
            int province = 0;
            ASSERT_EQ(polygon.GetProvinceIdByPoint(at, &province), 1);
            if (d.level == 2) {
                EXPECT_EQ(province, d.id) << x;
            } else {
                int id = province;
                EXPECT_EQ(city.GetCityIdByPoint(at, &id), 1);
                EXPECT_EQ(id, d.id) << x;
            }
        }
    }
    // Below the region: no province.
    int province = 9;
    EXPECT_EQ(polygon.GetProvinceIdByPoint(_NE_Search_Point_t{region.districts[0].left, region.districts[0].bottom - 1},
                                           &province),
              0);
    EXPECT_EQ(province, 0);
}

}  // namespace
