// POI records on a small grid written by the data generator's writer: POI
// indexes and locators across cells, the coordinate in three or four bytes,
// telephone texts, addresses behind their district's path name and cut at
// 127 bytes, damaged records, rectangles over the grid, a district's POIs
// as a posting list, and the deletion file.
#include "engine/search/src/PoiReader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/search/src/AreaIndexReader.h"
#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/SearchTestSupport.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/SearchFileWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

using namespace navi_engine_search;
using tamor_datagen::ModelPoiTel;
using tamor_datagen::PoiFileEntry;
using tamor_test::MemFile;

namespace {

_tamor_vi::CVString PoiPath(const std::string& utf8) { return tamor_test::Utf8String(utf8); }

// Expected texts are written in UTF-8 here while PoiRecord holds GBK, so a test converts the
// expected side before comparing.
std::string PoiGbk(const std::string& utf8) { return tamor_datagen::GbkOf(utf8); }

// What a number prints as depends on kind and a together: kind 2 with a 10 becomes "010-62345678",
// with a 138 "13812345678". The extension shows only where one is given, as in "021-55556666-801".
ModelPoiTel Tel(uint8_t kind, uint16_t a, uint32_t number, uint16_t ext = 0) {
    ModelPoiTel t;
    t.kind = kind;
    t.a = a;
    t.number = number;
    t.ext = ext;
    return t;
}

// The name doubles as the entry's single index word. The areas are listed by the caller, from the
// POI's own district upwards, and are not derived from district; a county POI left without its
// city in areas would be missing from the city's ranges.
PoiFileEntry Poi(int32_t x, int32_t y, uint16_t district, const std::string& name, std::vector<uint16_t> areas,
                 std::vector<ModelPoiTel> tels = {}, const std::string& address = "长安路1号") {
    PoiFileEntry e;
    e.x = x;
    e.y = y;
    e.district = district;
    e.areas = std::move(areas);
    e.name = name;
    e.address = address;
    e.tels = std::move(tels);
    // Derived from the point so that the entries of a test differ without naming ids: (1010, 2010)
    // gives 1000 + 1010000 + 2010 = 1013010. Two entries at one point would share it. The cast
    // comes before the multiplication, so the product is formed in 64 bits.
    e.uid = 1000 + static_cast<uint64_t>(x) * 1000 + static_cast<uint64_t>(y);
    e.nameWords = {name};
    return e;
}

// The links are given in both directions and nothing here derives one from the other: a district's
// parent must list it among its children.
tamor_datagen::SearchDistrict PoiDistrict(uint16_t id, uint16_t parent, int level, const std::string& name,
                                          std::vector<uint16_t> children) {
    tamor_datagen::SearchDistrict d;
    d.id = id;
    d.parent = parent;
    d.level = level;
    d.name = name;
    d.children = std::move(children);
    return d;
}

// A POI file and the district tree its addresses are prefixed from.
class PoiFixture {
public:
    // The checks are EXPECT, not ASSERT, because a fatal gtest assertion returns from its function
    // and cannot be used in a constructor. After a failed step the later ones still run, so the
    // first failure reported is the one to look at.
    PoiFixture(const std::vector<PoiFileEntry>& entries, const tamor_datagen::PoiGrid& grid,
               const std::vector<tamor_datagen::SearchDistrict>& tree) {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        std::vector<unsigned char> bytes;
        std::string err;
        EXPECT_TRUE(tamor_datagen::BuildDistrictFile(tree, "test-1", &bytes, &err)) << err;
        // The district reader loads from a path, so its file goes into the temporary directory;
        // the POI file stays in memory.
        tamor_test::WriteFileBytes(dir_.file("district.dat"), bytes);
        EXPECT_EQ(districts_.Load(PoiPath(dir_.file("district.dat"))), 1);
        tamor_datagen::PoiFileOptions opt;
        opt.grid = grid;
        opt.dataVersion = "test-1";
        EXPECT_TRUE(tamor_datagen::BuildPoiFile(entries, opt, &bytes, &indexOf_, nullptr, &err)) << err;
        file_ = std::make_unique<MemFile>(bytes);
        EXPECT_EQ(ReadPoiFileHeader(file_->file(), &header_), 1);
        poi_.SetDistrictReader(&districts_);
        // The section starts where the file header says, so ReadPoiFileHeader has to come first,
        // and the section has to be set before Init reads it.
        poi_.SetSection(file_->file(), header_.recordOffset);
        EXPECT_EQ(poi_.Init(_tamor_vi::CVString(), 0), 1);
    }
    // A copy of the file's bytes with a record's bytes changed.
    std::vector<unsigned char> Patched(unsigned locator, const std::function<void(unsigned char*, uint32_t)>& f) {
        // Works on a copy, so the fixture's own reader keeps seeing the intact file and can be
        // asked for places again.
        std::vector<unsigned char> b = file_->bytes();
        uint32_t offset = 0, length = 0, index = 0;
        // RecordPlace gives an offset from the start of the file, not of the section, so it
        // indexes the copied bytes directly.
        EXPECT_EQ(poi_.RecordPlace(locator, &offset, &length, &index), 1);
        f(b.data() + offset, length);
        return b;
    }

    // The order of the members matters: they are destroyed in reverse, so poi_ goes before the
    // file and the district tree it points to, and the directory goes last.
    tamor_test::TempDir dir_;
    DistrictIndexReader districts_;
    std::unique_ptr<MemFile> file_;
    PoiFileHeader header_{};
    std::vector<uint32_t> indexOf_;
    PoiReader poi_;
};

// The links run 1 to 3, 3 to 101 and 102, and 101 to 1011. Address prefixes begin at level 3: 1011
// gives the names of 101 and 1011, 102 gives its own name alone, and 3 gives none.
std::vector<tamor_datagen::SearchDistrict> Tree() {
    return {PoiDistrict(1, 0, 1, "全国", {3}), PoiDistrict(3, 1, 2, "北京市", {101, 102}),
            PoiDistrict(101, 3, 3, "东城市", {1011}), PoiDistrict(1011, 101, 4, "东华区", {}),
            PoiDistrict(102, 3, 3, "西城市", {})};
}

// Cells are numbered column by column, column * rows + row. With the default size the point (1350,
// 2250) is in column 3, row 2, which is cell 3 * 3 + 2 = 11, the last of the twelve.
tamor_datagen::PoiGrid Grid(uint16_t w = 100, uint16_t h = 100) {
    tamor_datagen::PoiGrid g;
    g.minX = 1000;
    g.minY = 2000;
    g.cellWidth = w;
    g.cellHeight = h;
    g.columns = 4;
    g.rows = 3;
    return g;
}

// Cells 0 (two POIs), 1, 4 and 11; the POI of cell 11 in city 102, the
// others in county 1011.
std::vector<PoiFileEntry> Entries() {
    // The entry of the highest cell comes first on purpose, so that entry order and POI index
    // order differ and a mix-up of the two shows.
    return {
        Poi(1350, 2250, 102, "西城大厦", {102, 3}),
        Poi(1010, 2010, 1011, "长安饭店", {1011, 101, 3},
            {Tel(2, 10, 62345678), Tel(3, 21, 55556666, 801), Tel(0, 1, 95555)}),
        Poi(1020, 2030, 1011, "东华书店", {1011, 101, 3}, {Tel(2, 138, 12345678), Tel(2, 400, 1234567)}),
        Poi(1050, 2150, 1011, "KTV", {1011, 101, 3}),
        Poi(1150, 2150, 1011, "东华公园", {1011, 101, 3}, {}, "东华路88号"),
    };
}

// Turns the field into a std::string so that EXPECT_EQ compares the characters; on two plain
// pointers it would compare addresses.
std::string Str(const char* gbk) { return gbk; }

TEST(PoiReader, IndexesAndLocatorsFollowTheCells) {
    PoiFixture f(Entries(), Grid(), Tree());
    // entry -> POI index: cell 0 holds entries 1 and 2 (in entry order), cell
    // 1 entry 3, cell 4 entry 4, cell 11 entry 0.
    EXPECT_EQ(f.indexOf_, (std::vector<uint32_t>{4, 0, 1, 2, 3}));
    // index, locator
    const std::pair<unsigned, unsigned> cases[] = {
        {0, 0x00000000}, {1, 0x00000001}, {2, 0x00010000}, {3, 0x00040000}, {4, 0x000B0000}};
    // Goes round the whole way: index to locator, locator to record, and the record must name the
    // same index and locator again.
    for (const auto& [index, locator] : cases) {
        unsigned got = 0;
        ASSERT_EQ(f.poi_.IndexToLocator(index, &got), 1) << index;
        EXPECT_EQ(got, locator) << index;
        PoiRecord r{};
        ASSERT_EQ(f.poi_.ReadRecord(locator, &r), 1) << index;
        EXPECT_EQ(r.poiIndex, index);
        EXPECT_EQ(r.locator, locator);
    }
    unsigned got = 0;
    // The five POIs have the indexes 0 to 4, so 5 is the first one out of range.
    EXPECT_EQ(f.poi_.IndexToLocator(5, &got), 0);
    PoiRecord r{};
    EXPECT_EQ(f.poi_.ReadRecord(0x00020000, &r), 0);  // an empty cell
    EXPECT_EQ(f.poi_.ReadRecord(0x00000002, &r), 0);  // past the cell's POIs
    EXPECT_EQ(f.poi_.PoiCount(), 5u);
    EXPECT_EQ(f.poi_.Header().cells, 4u);
}

TEST(PoiReader, RecordsDecodeToTheirPointNameAddressAndTelephones) {
    PoiFixture f(Entries(), Grid(), Tree());
    PoiRecord r{};
    ASSERT_EQ(f.poi_.ReadRecord(0x00000000, &r), 1);
    EXPECT_EQ(r.x, 1010);
    EXPECT_EQ(r.y, 2010);
    EXPECT_EQ(r.x2, 1010);
    EXPECT_EQ(r.y2, 2010);
    EXPECT_EQ(r.districtId, 1011);
    EXPECT_EQ(Str(r.name), PoiGbk("长安饭店"));
    EXPECT_EQ(Str(r.address), PoiGbk("东城市东华区长安路1号"));
    // Two of the three numbers are kept.
    ASSERT_EQ(r.telCount, 2);
    EXPECT_STREQ(r.tel[0], "010-62345678");
    EXPECT_STREQ(r.tel[1], "021-55556666-801");

    PoiRecord b{};
    ASSERT_EQ(f.poi_.ReadRecord(0x00000001, &b), 1);
    ASSERT_EQ(b.telCount, 2);
    EXPECT_STREQ(b.tel[0], "13812345678");  // a mobile prefix runs into the number
    // Of the same kind as the mobile number, but 400 keeps its dash, and unlike the 10 of the
    // first record it gets no leading zero.
    EXPECT_STREQ(b.tel[1], "400-1234567");

    PoiRecord k{};
    ASSERT_EQ(f.poi_.ReadRecord(0x00010000, &k), 1);
    EXPECT_STREQ(k.name, "KTV");
    EXPECT_EQ(k.telCount, 0);

    // A city's POI: the path name is the city alone.
    PoiRecord w{};
    ASSERT_EQ(f.poi_.ReadRecord(0x000B0000, &w), 1);
    EXPECT_EQ(Str(w.address), PoiGbk("西城市长安路1号"));
}

// District 3 is at level 2, above the levels that make up a path name, so the stored address comes
// back unchanged.
TEST(PoiReader, ProvinceAddressesAreNotPrefixed) {
    std::vector<PoiFileEntry> e = {Poi(1010, 2010, 3, "北京站", {3})};
    PoiFixture f(e, Grid(), Tree());
    PoiRecord r{};
    ASSERT_EQ(f.poi_.ReadRecord(0, &r), 1);
    EXPECT_EQ(Str(r.address), PoiGbk("长安路1号"));
}

// The coordinate's size is chosen for the whole grid by its cell width. The second point lies 7
// units into its cell in both files, yet its record is one byte longer at width 4096 than at 4095.
TEST(PoiReader, FourByteCoordinatesWhenACellIsWide) {
    std::vector<PoiFileEntry> e = {Poi(1000 + 4095, 2000 + 99, 1011, "远处", {1011}),
                                   Poi(1000 + 4096 + 7, 2000 + 5, 1011, "更远", {1011})};
    PoiFixture wide(e, Grid(4096, 100), Tree());
    tamor_datagen::PoiGrid narrow = Grid(4095, 100);
    // The points move with the narrower cells so that the locators stay the same: 4094 is the last
    // offset in column 0, and 4095 + 7 is again offset 7 in column 1.
    e[0].x = 1000 + 4094;
    e[1].x = 1000 + 4095 + 7;
    PoiFixture slim(e, narrow, Tree());
    for (unsigned loc : {0x00000000u, 0x00030000u}) {
        uint32_t o1 = 0, l1 = 0, i1 = 0, o2 = 0, l2 = 0, i2 = 0;
        ASSERT_EQ(wide.poi_.RecordPlace(loc, &o1, &l1, &i1), 1);
        ASSERT_EQ(slim.poi_.RecordPlace(loc, &o2, &l2, &i2), 1);
        // Names, addresses and districts are equal in both files, so the one byte of difference
        // can only come from the coordinate.
        EXPECT_EQ(l1, l2 + 1) << loc;
    }
    PoiRecord r{};
    ASSERT_EQ(wide.poi_.ReadRecord(0x00030000, &r), 1);  // column 1, row 0
    EXPECT_EQ(r.x, 1000 + 4096 + 7);
    EXPECT_EQ(r.y, 2005);
    ASSERT_EQ(wide.poi_.ReadRecord(0, &r), 1);
    EXPECT_EQ(r.x, 1000 + 4095);
    EXPECT_EQ(r.y, 2099);
}

TEST(PoiReader, DamagedRecordsFail) {
    PoiFixture f(Entries(), Grid(), Tree());
    // The first record: coordinate 3, district 2, address n + n, name m + m,
    // then the telephone byte count (two entries of 6 and 8 bytes here,
    // the third of 4).
    auto field = [](unsigned char* rec, int which) {
        // Three coordinate bytes and two district bytes put the first count byte at 5. Each step
        // skips a count byte and the bytes it counts: with an address count of 9, the name's count
        // would be at 5 + 1 + 9 = 15. The result is the position of the count byte itself, so a
        // field's text begins one further on.
        unsigned at = 5;
        for (int k = 0; k < which; ++k) at += 1 + rec[at];
        return at;
    };
    // what is changed, the log line it gives, the change
    const struct {
        const char* what;
        const char* log;
        std::function<void(unsigned char*, uint32_t)> change;
    } cases[] = {
        {"telephone entry cut", "RecoverPhone failed",
         [&](unsigned char* rec, uint32_t) { rec[field(rec, 2)] = 6 + 8 + 2; }},
        {"name code beyond the dictionary", "RecoverString failed",
         [&](unsigned char* rec, uint32_t) { rec[field(rec, 1) + 1] = 0x7F; }},
        {"address code beyond the dictionary", "RecoverString failed",
         [&](unsigned char* rec, uint32_t) {
             rec[field(rec, 0) + 1] = 0xFF;
             rec[field(rec, 0) + 2] = 0xFF;
         }},
        {"telephones past the record", "RecoverPhone failed",
         [&](unsigned char* rec, uint32_t) { rec[field(rec, 2)] = 200; }},
        {"address past the record", "", [&](unsigned char* rec, uint32_t) { rec[field(rec, 0)] = 250; }},
    };
    for (const auto& c : cases) {
        MemFile damaged(f.Patched(0, c.change));
        PoiReader r;
        r.SetDistrictReader(&f.districts_);
        r.SetSection(damaged.file(), f.header_.recordOffset);
        ASSERT_EQ(r.Init(_tamor_vi::CVString(), 0), 1);
        PoiRecord rec{};
        tamor_test::LogCapture log;
        EXPECT_EQ(r.ReadRecord(0, &rec), 0) << c.what;
        // A failed read must not leave a telephone count behind, even when the entries before the
        // damage were good.
        EXPECT_EQ(rec.telCount, 0) << c.what;
        PoiRecord other{};
        // The next record in the same cell must still be readable: the changes touch bytes inside
        // record 0, not the length table from which record 1 is located.
        EXPECT_EQ(r.ReadRecord(1, &other), 1) << c.what;
        // An empty log text means that the case makes no claim about logging.
        if (*c.log) {
            EXPECT_EQ(log.Count(c.log), 1) << c.what;
        }
    }
}

// The field holds 127 bytes and the terminating zero, and a Chinese character takes two. 60 + 60 +
// 9 = 129 single bytes are cut to 127; 60 + 60 + 3 * 2 stops at 126; 61 + 60 + 3 * 2 fills 127
// exactly; 6 + 6 + 9 = 21 is not cut.
TEST(PoiReader, AddressesAreCutAt127BytesOnACharacter) {
    // city, county, address, expected length of the address field
    const struct {
        std::string city, county, address;
        std::size_t length;
    } cases[] = {
        {std::string(60, 'A'), std::string(60, 'B'), "123456789", 127},
        {std::string(60, 'A'), std::string(60, 'B'), "号号号号", 126},  // a fourth 号 would end at 128
        {std::string(61, 'A'), std::string(60, 'B'), "号号号号", 127},
        {"东城市", "东华区", "长安路1号", 21},
    };
    for (const auto& c : cases) {
        // The tree is built anew for each case because the lengths of the city and county names
        // decide where the cut falls.
        std::vector<tamor_datagen::SearchDistrict> tree = {
            PoiDistrict(1, 0, 1, "全国", {3}), PoiDistrict(3, 1, 2, "北京市", {101}),
            PoiDistrict(101, 3, 3, c.city, {1011}), PoiDistrict(1011, 101, 4, c.county, {})};
        PoiFixture f({Poi(1010, 2010, 1011, "远处", {1011}, {}, c.address)}, Grid(), tree);
        PoiRecord r{};
        ASSERT_EQ(f.poi_.ReadRecord(0, &r), 1);
        const std::string whole = PoiGbk(c.city + c.county + c.address);
        EXPECT_EQ(std::strlen(r.address), c.length) << c.address;
        // The field must equal the first bytes of the uncut text, so a cut that dropped or altered
        // something earlier would show as well.
        EXPECT_EQ(whole.compare(0, c.length, r.address), 0) << c.address;
    }
}

TEST(PoiReader, RectanglesOverTheGrid) {
    PoiFixture f(Entries(), Grid(), Tree());
    _tamor_vi::CVArray<_LocatedPoiIndexRange, _LocatedPoiIndexRange&> out;
    // Starts at a value that no call here can return, so the -1 below proves that the position is
    // written even when there are no ranges.
    int centre = 7;
    // Wholly outside.
    EXPECT_EQ(f.poi_.GetLocatedRanges(0, 0, 900, 1900, out, &centre), 0);
    EXPECT_EQ(centre, -1);
    EXPECT_EQ(out.GetSize(), 0);
    // Columns 0-2, rows 0-2: the non-empty cells 0, 1 and 4, columns
    // outer; the centre (1100, 2100) lies in cell 4.
    ASSERT_EQ(f.poi_.GetLocatedRanges(1000, 2000, 1200, 2200, out, &centre), 3);
    EXPECT_EQ(out[0].cell, 0);
    EXPECT_EQ(out[0].first, 0u);
    EXPECT_EQ(out[0].last, 1u);
    // The cell's corner minus the rectangle's centre: (1000, 2000) minus (1100, 2100) gives -100
    // both ways. Cell 4 has its corner exactly on the centre and so gets 0.
    EXPECT_EQ(out[0].dx, 1000 - 1100);
    EXPECT_EQ(out[0].dy, 2000 - 2100);
    EXPECT_EQ(out[1].cell, 1);
    EXPECT_EQ(out[2].cell, 4);
    EXPECT_EQ(out[2].first, 3u);
    EXPECT_EQ(out[2].dx, 0);
    // This is a position in out, not a cell number: cell 4 is the third range.
    EXPECT_EQ(centre, 2);
    // Centre in the empty cell 5 (column 1, row 2).
    out.RemoveAll();
    // The centre is (1150, 2220). The right edge at 1300 just touches column 3, which counts as
    // covered, so cell 11 joins cells 1 and 4; the top edge at 2340 lies above the grid and is
    // clipped to row 2.
    ASSERT_EQ(f.poi_.GetLocatedRanges(1000, 2100, 1300, 2340, out, &centre), 3);
    EXPECT_EQ(centre, -1);
    // A rectangle reaching past the grid is clipped to it.
    out.RemoveAll();
    ASSERT_EQ(f.poi_.GetLocatedRanges(1300, 2200, 99999, 99999, out, &centre), 1);
    EXPECT_EQ(out[0].cell, 11);
}

TEST(PoiReader, CellPointsAndDistrictRanges) {
    PoiFixture f(Entries(), Grid(), Tree());
    _tamor_vi::CVArray<CVPoiSpaceIndex, CVPoiSpaceIndex&> points;
    ASSERT_EQ(f.poi_.GetCellPoints(0, points), 2);
    EXPECT_EQ(points[0].poiIndex, 0u);
    // Offsets count from the cell's corner at (1000, 2000), not from a query centre: the points
    // (1010, 2010) and (1020, 2030) give 10, 10 and 20, 30.
    EXPECT_EQ(points[0].dx, 10u);
    EXPECT_EQ(points[0].dy, 10u);
    EXPECT_EQ(points[1].poiIndex, 1u);
    EXPECT_EQ(points[1].dx, 20u);
    EXPECT_EQ(points[1].dy, 30u);
    EXPECT_EQ(f.poi_.GetCellPoints(2, points), 0);

    _tamor_vi::CVArray<_PoiIndexRange, _PoiIndexRange&> ranges;
    // The return value is success, not the number of ranges. There is one range for each cell, and
    // neighbours are not joined: indexes 0 to 3 run on without a gap but come as 0-1, 2 and 3.
    ASSERT_EQ(f.poi_.GetDistrictRanges(1011, ranges), 1);
    ASSERT_EQ(ranges.GetSize(), 3);
    EXPECT_EQ(ranges[0].first, 0u);
    EXPECT_EQ(ranges[0].last, 1u);
    EXPECT_EQ(ranges[1].first, 2u);
    EXPECT_EQ(ranges[2].first, 3u);
    // No POI lists district 2, so the table has no entry for it. District 1 is missing from the
    // count below for the same reason, although the tree has it.
    EXPECT_EQ(f.poi_.GetDistrictRanges(2, ranges), 0);
    EXPECT_EQ(f.poi_.GetDistrictCount(), 4u);  // 3, 101, 102, 1011
}

TEST(AreaIndexReader, ADistrictsPoisWithTheWeightsScore) {
    PoiFixture f(Entries(), Grid(), Tree());
    AreaIndexReader area;
    area.SetPoiReader(&f.poi_);
    ASSERT_EQ(area.Init(_tamor_vi::CVString(), 0), 1);
    // The upper 16 bits hold the district id and the lower 16 the weights. The weights 0x0105 give
    // each POI a score of 42, while the weights 1 give 8 further down.
    void* h = area.OpenHandleById((1011 << 16) | 0x0105);
    ASSERT_NE(h, nullptr);
    // Counts POIs, not ranges: the three ranges hold 2 + 1 + 1.
    EXPECT_EQ(area.GetIndexSize(h), 4u);
    // Split across calls, in cell-list order.
    OffsetData out[2];
    std::vector<uint32_t> ids;
    unsigned n;
    // The buffer is smaller than the list, so the handle has to remember its place between calls,
    // even where a call ends at a range's border. A return of 0 marks the end.
    while ((n = area.GetIndexVector(h, out, 2)) > 0) {
        for (unsigned k = 0; k < n; ++k) {
            ids.push_back(out[k].id);
            EXPECT_EQ(out[k].score, 42);
            EXPECT_EQ(out[k].fieldMask, 0);
        }
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 2, 3}));
    area.CloseHandle(h);
    tamor_test::LogCapture log;
    EXPECT_EQ(area.OpenHandleById(77 << 16), nullptr);
    EXPECT_EQ(log.Count("AreaIndexReader OpenHandleByAreaId() failed"), 1);
    // Through a posting-list handle, as the searches read it.
    IndexSingleHandle* single = IndexSingleHandle::CreateById(&area, (102 << 16) | 1);
    ASSERT_NE(single, nullptr);
    OffsetData d{};
    ASSERT_EQ(single->Next(d, 0, 0), 1);
    EXPECT_EQ(d.id, 4u);
    EXPECT_EQ(d.score, 8);
    // District 102 has a single POI, so the second call finds the list exhausted.
    EXPECT_EQ(single->Next(d, 0, 0), 0);
    // The handle belongs to the caller, and it goes before the area reader it reads from.
    delete single;
}

TEST(PoiReader, SectionsThatDoNotHoldTogetherAreRefused) {
    PoiFixture f(Entries(), Grid(), Tree());
    const uint32_t s = f.header_.recordOffset;
    // offset in the section header, new u32 value
    const struct {
        unsigned at;
        uint32_t value;
        const char* what;
    } cases[] = {
        {20, 257, "257 columns"},
        {24, 0, "no rows"},
        {32, 0, "no cell table"},
        {36, 5, "more non-empty cells than there are"},
        {36, 3, "fewer non-empty cells"},
        {52, 6, "more POIs than the cells hold"},
        {44, 4, "a length table too short"},
        {28, 0x7FFFFFF0, "a cell table past the end"},
        {60, 0x7FFFFFF0, "a dictionary past the end"},
        {76, 0x10000000, "a district table past the end"},
    };
    // The offsets follow the fields of PoiSectionHeader in order, 88 bytes in all. Several values
    // sit just beside the valid one: 257 columns against a limit of 256, 5 and 3 cells against the
    // real 4, 6 POIs against 5. The district case sets the number of entries; at 8 bytes each,
    // 0x10000000 of them would need 2 GB.
    for (const auto& c : cases) {
        std::vector<unsigned char> b = f.file_->bytes();
        // Header fields are little-endian, so the lowest byte is written first.
        for (int k = 0; k < 4; ++k) b[s + c.at + k] = static_cast<unsigned char>(c.value >> (8 * k));
        MemFile damaged(b);
        PoiReader r;
        r.SetSection(damaged.file(), s);
        tamor_test::LogCapture log;
        EXPECT_EQ(r.Init(_tamor_vi::CVString(), 0), 0) << c.what;
        EXPECT_EQ(log.Count("can't initiate poi reader."), 1) << c.what;
        PoiRecord rec{};
        // A reader whose Init failed has to refuse reads as well, instead of working with whatever
        // it had loaded up to then.
        EXPECT_EQ(r.ReadRecord(0, &rec), 0) << c.what;
    }
}

// ---- the deletion file ------------------------------------------------------

std::vector<unsigned char> DeletionFile(const uint32_t (&counts)[5], const std::vector<uint32_t>& values) {
    // Puts the file together by hand so that the counts and the body can disagree: common header,
    // five counts, 12 zero bytes, then the values as one zlib stream.
    _tamor_vi::CVByteWriter raw;
    for (uint32_t v : values) raw.U32(v);
    uLongf size = compressBound(static_cast<uLong>(raw.Pos()));
    std::vector<unsigned char> packed(size);
    compress(packed.data(), &size, raw.Data().data(), static_cast<uLong>(raw.Pos()));
    // compress takes the buffer's capacity in size and leaves the packed length there, so the
    // unused rest has to be cut off. No values at all still give a short, valid stream.
    packed.resize(size);
    _tamor_vi::CVByteWriter w;
    tamor_datagen::WriteSearchCommonHeader(w, "test-1");
    for (uint32_t c : counts) w.U32(c);
    w.Zeros(12);
    w.Bytes(packed.data(), packed.size());
    return w.Take();
}

TEST(PoiDeletionList, ListsPerFile) {
    std::vector<uint32_t> lists[5] = {{9, 2, 5}, {}, {1}, {}, {}};
    MemFile file(tamor_datagen::BuildDeletionFile(lists, "test-1"));
    PoiDeletionList d;
    ASSERT_EQ(d.Load(file.file()), 1);
    EXPECT_EQ(d.Count(0), 3u);
    EXPECT_EQ(d.Count(2), 1u);
    EXPECT_EQ(d.List(0)[0], 2u);  // written ascending
    EXPECT_TRUE(d.Contains(0, 5));
    EXPECT_FALSE(d.Contains(0, 6));
    // The value sits in list 2 and must be found there only; the same value asked of the empty
    // list 1 is absent.
    EXPECT_TRUE(d.Contains(2, 1));
    EXPECT_FALSE(d.Contains(1, 1));
    // There are five lists, so 7 is no list at all; the answer is a plain false.
    EXPECT_FALSE(d.Contains(7, 1));
}

TEST(PoiDeletionList, BodiesThatDoNotMatchTheirCountsFail) {
    // counts, values, loads
    const struct {
        uint32_t counts[5];
        std::vector<uint32_t> values;
        int loads;
    } cases[] = {
        {{2, 0, 0, 0, 1}, {3, 4, 1}, 1},
        {{3, 0, 0, 0, 0}, {3, 4}, 0},        // inflates short
        {{1, 0, 0, 0, 0}, {3, 4}, 0},        // inflates long
        {{2, 0, 0, 0, 0}, {4, 3}, 0},        // not ascending
        {{0x40000000, 0, 0, 0, 0}, {1}, 0},  // far more than the body can hold
        {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {1}, 0},
        {{0, 0, 0, 0, 0}, {}, 1},
    };
    // The first case loads although 1 follows 4, because ascending order is required within a list
    // and the 1 belongs to the last one. In the large cases 32-bit arithmetic would mislead:
    // 0x40000000 values of 4 bytes are 2^32 bytes, which wraps to 0.
    for (const auto& c : cases) {
        MemFile file(DeletionFile(c.counts, c.values));
        PoiDeletionList d;
        tamor_test::LogCapture log;
        EXPECT_EQ(d.Load(file.file()), c.loads) << c.counts[0];
        if (!c.loads) {
            EXPECT_EQ(log.Count("allocate memory OR read data failed"), 1);
            // A failed load leaves no list behind, not even one that was read before the mismatch
            // appeared.
            EXPECT_EQ(d.Count(0), 0u);
        }
    }
    // A cut header.
    std::vector<uint32_t> lists[5] = {{1}, {}, {}, {}, {}};
    std::vector<unsigned char> b = tamor_datagen::BuildDeletionFile(lists, "test-1");
    b.resize(99);
    MemFile cut(b);
    PoiDeletionList d;
    tamor_test::LogCapture log;
    EXPECT_EQ(d.Load(cut.file()), 0);
    // A short header has its own log line, distinct from the one for a body that does not match
    // its counts.
    EXPECT_EQ(log.Count("read delete file header failed"), 1);
}

}  // namespace
