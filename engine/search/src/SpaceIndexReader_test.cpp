// The spatial index over POI files written from small descriptions: the
// rectangle's edges, locations holding several POIs, full result lists,
// the 256-result cap, categories with their leaves, deleted POIs, squared
// distances past 32 bits and a section past 512 KiB; and the nearest
// searches on a generated file against a scan of its records.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/search/src/CatalogIndexReader.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SearchTestSupport.h"
#include "engine/search/src/SpaceIndexReader.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchFileWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

using namespace navi_engine_search;

namespace {

// The grid's lower-left corner. Tests place POIs as offsets from it, so kMinX + 3500 lies in
// column 3 of cells 1000 wide.
constexpr int32_t kMinX = 100000, kMinY = 200000;

struct Poi {
    int32_t x, y;
    uint16_t category;
};

// A POI file of the POIs over a grid of 8 x 8 cells of 1000 units from
// (kMinX, kMinY), opened with its spatial index.
class SpaceFile {
public:
    // Builds the whole file in memory and opens the record reader on it, but leaves the spatial
    // index unopened. indexOf is known only once the file is built, so a test can look up a POI's
    // index there, pass it to Init as deleted and only then open the index.
    explicit SpaceFile(const std::vector<Poi>& pois, int32_t minX = kMinX, uint32_t columns = 8, uint32_t rows = 8) {
        std::vector<tamor_datagen::PoiFileEntry> entries;
        uint64_t uid = 1;
        for (const Poi& p : pois) {
            tamor_datagen::PoiFileEntry e;
            e.x = p.x;
            e.y = p.y;
            e.district = 7;
            e.areas = {7};
            e.address = "1号";
            e.name = "站";
            e.nameWords = {"站"};
            e.uid = uid++;
            e.category = p.category;
            entries.push_back(e);
        }
        tamor_datagen::PoiFileOptions opt;
        opt.grid.minX = minX;
        opt.grid.minY = kMinY;
        opt.grid.cellWidth = 1000;
        opt.grid.cellHeight = 1000;
        opt.grid.columns = columns;
        opt.grid.rows = rows;
        opt.dataVersion = "test";
        std::string err;
        std::vector<unsigned char> bytes;
        EXPECT_TRUE(tamor_datagen::BuildPoiFile(entries, opt, &bytes, &indexOf, nullptr, &err)) << err;
        // The file is held by the fixture because both readers are given a pointer to it and go on
        // using it after the constructor returns.
        file_ = std::make_unique<tamor_test::MemFile>(bytes);
        EXPECT_EQ(ReadPoiFileHeader(file_->file(), &header), 1);
        poi.SetSection(file_->file(), header.recordOffset);
        EXPECT_EQ(poi.Init(_tamor_vi::CVString(), 0), 1);
        space.SetSection(file_->file(), header.spaceOffset);
        space.SetPoiReader(&poi);
    }
    // SetDeletedPois keeps only the pointer and the count, so the list is copied into deleted_
    // first. Passing the argument's own data would leave the reader with a dangling pointer once
    // this call returns.
    int Init(const std::vector<unsigned>& deleted = {}) {
        deleted_ = deleted;
        space.SetDeletedPois(deleted_.data(), static_cast<int>(deleted_.size()));
        return space.Init(_tamor_vi::CVString(), 0);
    }
    std::vector<uint32_t> indexOf;  // POI index of each POI given
    PoiFileHeader header{};
    PoiReader poi;
    SpaceIndexReader space;

private:
    std::unique_ptr<tamor_test::MemFile> file_;
    std::vector<unsigned> deleted_;
};

// A square with (cx, cy) exactly at its centre. POIs on its border do not count as inside, so half
// is the first offset along an axis that is left out.
_NE_Search_Rect_t Around(int32_t cx, int32_t cy, int32_t half) {
    return _NE_Search_Rect_t{{cx - half, cy - half}, {cx + half, cy + half}};
}

// Equality also compares the order of the POI indexes, so a location holding several POIs must
// list them in the expected order, not merely hold the same set.
struct Location {
    int32_t x, y;
    std::vector<unsigned> pois;
    bool operator==(const Location& o) const { return x == o.x && y == o.y && pois == o.pois; }
};

// Reads the POI list behind each result. The handles are good only until the reader's next nearest
// search, so this has to run before another one starts.
std::vector<Location> Results(SpaceIndexReader& r, const _NE_Search_PointInfo_t* out, unsigned n) {
    std::vector<Location> v;
    for (unsigned i = 0; i < n; ++i) {
        SpaceIndexReader::PoiList list;
        EXPECT_EQ(r.GetIndexByPoint(out[i], list), 1);
        Location l{out[i].point.iLongitude, out[i].point.iLatitude, {}};
        for (int k = 0; k < list.GetSize(); ++k) l.pois.push_back(list[k]);
        v.push_back(l);
    }
    return v;
}

// Category 0 stands for any and goes to GetNearestPoint, since GetPointById refuses a category of
// 0. The results are turned into plain locations at once, which lets a test call this repeatedly
// on one reader.
std::vector<Location> Nearest(SpaceFile& f, const _NE_Search_Rect_t& rect, unsigned max, unsigned category = 0) {
    std::vector<_NE_Search_PointInfo_t> out(max);
    const unsigned n = category ? f.space.GetPointById(rect, static_cast<unsigned short>(category), out.data(), max)
                                : f.space.GetNearestPoint(rect, out.data(), max);
    return Results(f.space, out.data(), n);
}

const int32_t kCx = kMinX + 3500, kCy = kMinY + 3500;  // the middle of cell (3, 3)

TEST(SpaceIndex, RectangleEdgesAndCloseness) {
    // Half a width (500) from the centre is outside; 499 is inside.
    SpaceFile f({{kCx + 499, kCy, 0x0841},
                 {kCx + 500, kCy, 0x0841},
                 {kCx, kCy - 499, 0x0841},
                 {kCx, kCy - 500, 0x0841},
                 {kCx, kCy, 0x0841}});
    ASSERT_EQ(f.Init(), 1);
    const _NE_Search_Rect_t rect = Around(kCx, kCy, 500);
    const std::vector<Location> got = Nearest(f, rect, 10);
    ASSERT_EQ(got.size(), 3u);
    // The centre POI has distance 0. The other two are both 499 * 499 = 249001 away, and (0, -499)
    // comes before (499, 0) because its dx is smaller.
    EXPECT_EQ(got[0], (Location{kCx, kCy, {f.indexOf[4]}}));
    EXPECT_EQ(got[1], (Location{kCx, kCy - 499, {f.indexOf[2]}}));  // ties keep the order of the sort by (dx, dy)
    EXPECT_EQ(got[2], (Location{kCx + 499, kCy, {f.indexOf[0]}}));
    // The rectangle as a posting list: ascending, closeness in the upper
    // nibble (15 at the centre, 15 - (14 + 0) / 2 at 499 units).
    void* h = f.space.OpenHandleByRect(rect, 0xFFFFFFFF);
    ASSERT_NE(h, nullptr);
    // The handle reports 0x7FFFFFFF although only three postings follow, so a caller may take the
    // size as an upper limit but not as a count.
    EXPECT_EQ(f.space.GetIndexSize(h), 0x7FFFFFFFu);
    OffsetData out[8];
    const unsigned n = f.space.GetIndexVector(h, out, 8);
    ASSERT_EQ(n, 3u);
    std::vector<std::pair<unsigned, unsigned>> postings;
    // The closeness is bits 4 and up of the position, so a value of 8 means a position from 128 to
    // 143. The low four bits are not compared.
    for (unsigned i = 0; i < n; ++i) postings.push_back({out[i].id, out[i].position >> 4u});
    std::vector<std::pair<unsigned, unsigned>> want = {{f.indexOf[0], 8}, {f.indexOf[2], 8}, {f.indexOf[4], 15}};
    // The builder decides the POI indexes, and they need not follow the order in which the POIs
    // were given. The expected postings are therefore sorted by index, as the handle delivers
    // them.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(postings, want);
    // The first call took all three postings and moved the handle past them, so a second call
    // finds nothing more.
    EXPECT_EQ(f.space.GetIndexVector(h, out, 8), 0u);
    f.space.CloseHandle(h);
}

TEST(SpaceIndex, LocationsAndFullLists) {
    // From the centre the squared distances are 200 for the shared location, 25 for each of the
    // two at distance 5, and 1 for the last POI. The results must come in the order 1, 25, 25,
    // 200.
    SpaceFile f({{kCx + 10, kCy + 10, 0x0841},
                 {kCx + 10, kCy + 10, 0x0842},  // the same location
                 {kCx - 3, kCy - 4, 0x0841},    // distance 5
                 {kCx + 3, kCy + 4, 0x0841},    // distance 5 as well
                 {kCx + 1, kCy, 0x0881}});
    ASSERT_EQ(f.Init(), 1);
    const _NE_Search_Rect_t rect = Around(kCx, kCy, 400);
    struct Case {
        unsigned max, category;
        std::vector<Location> want;
    };
    // Two POIs at one point make a single result with two indexes, so they use up one place of
    // max, not two.
    const std::vector<unsigned> both = {f.indexOf[0], f.indexOf[1]};
    // max, category (0 any); the locations in order
    const Case cases[] = {
        {10,
         0,
         {{kCx + 1, kCy, {f.indexOf[4]}},
          {kCx - 3, kCy - 4, {f.indexOf[2]}},
          {kCx + 3, kCy + 4, {f.indexOf[3]}},
          {kCx + 10, kCy + 10, both}}},
        // Full with (-3, -4): (3, 4) at the same distance is rejected.
        {2, 0, {{kCx + 1, kCy, {f.indexOf[4]}}, {kCx - 3, kCy - 4, {f.indexOf[2]}}}},
        {1, 0x0841, {{kCx - 3, kCy - 4, {f.indexOf[2]}}}},
        {10, 0x0842, {{kCx + 10, kCy + 10, {f.indexOf[1]}}}},
        // A middle category collects its leaves, not its neighbours'.
        {10,
         0x0840,
         {{kCx - 3, kCy - 4, {f.indexOf[2]}}, {kCx + 3, kCy + 4, {f.indexOf[3]}}, {kCx + 10, kCy + 10, both}}},
        {10, 0x0880, {{kCx + 1, kCy, {f.indexOf[4]}}}},
        {10,
         0x0800,
         {{kCx + 1, kCy, {f.indexOf[4]}},
          {kCx - 3, kCy - 4, {f.indexOf[2]}},
          {kCx + 3, kCy + 4, {f.indexOf[3]}},
          {kCx + 10, kCy + 10, both}}},
        {10, 0x1000, {}},
    };
    // All cases run on the same reader, so each search also has to replace the results of the one
    // before it.
    for (const Case& c : cases) EXPECT_EQ(Nearest(f, rect, c.max, c.category), c.want) << c.max << " " << c.category;
    // Deleted POIs are absent; the other POI at their location stays.
    SpaceFile g({{kCx + 10, kCy + 10, 0x0841}, {kCx + 10, kCy + 10, 0x0842}, {kCx + 1, kCy, 0x0881}});
    ASSERT_EQ(g.Init({g.indexOf[0], g.indexOf[2]}), 1);
    EXPECT_EQ(Nearest(g, rect, 10), (std::vector<Location>{{kCx + 10, kCy + 10, {g.indexOf[1]}}}));
    // The only POI of this category is deleted. The location is still found by the search for any
    // category, but here it must not appear with an empty list.
    EXPECT_EQ(Nearest(g, rect, 10, 0x0841), std::vector<Location>{});
    // A handle the reader did not give is not followed.
    _NE_Search_PointInfo_t stranger{{kCx, kCy}, &g};
    SpaceIndexReader::PoiList list;
    EXPECT_EQ(g.space.GetIndexByPoint(stranger, list), 0);
}

TEST(SpaceIndex, AtMost256Nearest) {
    std::vector<Poi> pois;
    // 20 columns 37 units apart and 15 rows 41 units apart give 300 different points. The farthest
    // offsets are 3000 + 19 * 37 = 3703 and 3000 + 14 * 41 = 3574, so all of them lie in cell (3,
    // 3) and each is a location of its own.
    for (int k = 0; k < 300; ++k) pois.push_back({kMinX + 3000 + (k % 20) * 37, kMinY + 3000 + (k / 20) * 41, 0x0841});
    SpaceFile f(pois);
    ASSERT_EQ(f.Init(), 1);
    const std::vector<Location> got = Nearest(f, Around(kCx, kCy, 3000), 1000);
    // The caller allowed 1000 results and 300 locations exist, so the limit of 256 can come only
    // from the reader.
    ASSERT_EQ(got.size(), 256u);
    // -1 is below any squared distance, so the first result always passes. Equal distances are
    // allowed after that, hence GE and not GT.
    int64_t last = -1;
    for (const Location& l : got) {
        const int64_t dx = l.x - kCx, dy = l.y - kCy, d = dx * dx + dy * dy;
        EXPECT_GE(d, last);
        last = d;
    }
    EXPECT_EQ(Nearest(f, Around(kCx, kCy, 3000), 1000, 0x0841).size(), 300u);  // by category: no cap
    tamor_test::LogCapture log;
    _NE_Search_PointInfo_t out[4];
    // Category 0 is refused with a message and is not taken to mean any category.
    EXPECT_EQ(f.space.GetPointById(Around(kCx, kCy, 3000), 0, out, 4), 0u);
    EXPECT_EQ(log.Count("GetPointById() catalog id is 0, ignored"), 1);
    // No cell covered: an empty answer, said at debug level only (never
    // a failure line at the default level).
    EXPECT_EQ(f.space.GetNearestPoint(Around(kMinX - 5000, kCy, 100), out, 4), 0u);
    EXPECT_EQ(f.space.GetPointById(Around(kMinX - 5000, kCy, 100), 0x0841, out, 4), 0u);
    EXPECT_EQ(log.Count("GetNearestPoint()1 failed"), 0);
    EXPECT_EQ(log.Count("GetPointById()1 failed"), 0);
    EXPECT_EQ(log.Count("SpaceIndexReader.cpp"), 0);
    // The level is read first and put back right after the search, so that the tests which follow
    // run at the level they expect.
    const unsigned level = _tamor_vi::VLogLevel();
    _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kDebug);
    EXPECT_EQ(f.space.GetNearestPoint(Around(kMinX - 5000, kCy, 100), out, 4), 0u);
    _tamor_vi::VSetLogLevel(level);
    // The same search at the default level left no such line, so the one counted here comes from
    // the search at debug level.
    EXPECT_EQ(log.Count("GetNearestPoint()1 failed"), 1);
}

TEST(SpaceIndex, DistancesPastThirtyTwoBits) {
    // A centre 10^8 units from the POIs: squared distances near 10^16.
    const int32_t minX = 100000000;
    std::vector<Poi> pois;
    // 97 and 990 share no factor, so the 40 offsets all differ and stay between 3 and 992, inside
    // the first column. Every POI has the same y, which leaves x alone to decide the order.
    for (int k = 0; k < 40; ++k) pois.push_back({minX + 3 + (k * 97) % 990, kMinY + 500, 0x0841});
    SpaceFile f(pois, minX);
    ASSERT_EQ(f.Init(), 1);
    // The x range is symmetric about 0, so the centre lies at x = 0 and y = kMinY + 500. A POI at
    // 100000003 then has dx of about 10^8 and dy of 0.
    const _NE_Search_Rect_t rect{{-minX - 2000, kMinY + 500 - 1000}, {minX + 2000, kMinY + 500 + 1000}};
    std::vector<int32_t> xs;
    for (const Poi& p : pois) xs.push_back(p.x);
    std::sort(xs.begin(), xs.end());
    const std::vector<Location> got = Nearest(f, rect, 10);
    ASSERT_EQ(got.size(), 10u);
    // With the centre to the left of every POI, nearest first is the same as ascending x.
    // Distances cut to 32 bits would wrap and break this order.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].x, xs[i]) << i;
}

TEST(SpaceIndex, SectionPastHalfAMebibyte) {
    // 90,000 POIs over 64 cells: the section passes 512 KiB, and the last
    // block's end is found from its full offset.
    std::vector<Poi> pois;
    // k % 8 picks the column, k / 8 % 8 the row and k / 64 the round, which sets the offsets
    // inside the cell. At 6 bytes a point, 90,000 points alone take 540,000 bytes, more than the
    // 524,288 of 512 KiB.
    for (int k = 0; k < 90000; ++k)
        pois.push_back({kMinX + (k % 8) * 1000 + (k / 64) % 997, kMinY + (k / 8 % 8) * 1000 + (k / 64) % 991,
                        static_cast<uint16_t>(0x0841 + k % 3)});
    SpaceFile f(pois);
    ASSERT_EQ(f.Init(), 1);
    ASSERT_EQ(f.space.GetBlockCount(), 64u);
    const uint32_t cell63 = 7 * 8 + 7;
    // The last cell's POIs of the last category, found whole.
    const _NE_Search_Rect_t rect{{kMinX + 7000, kMinY + 7000}, {kMinX + 8000, kMinY + 8000}};
    // Counts the expected POIs straight from the formula above. k = 191 is in column 7 and row 7,
    // in round 2 and of category 0x0843, so it counts with offsets (2, 2). k = 63 has offsets (0,
    // 0), on the border, and does not. Offsets never pass 996, so only the lower edges need a
    // check. The count comes to 468.
    std::size_t want = 0;
    for (std::size_t k = 0; k < pois.size(); ++k)
        // inside: more than 0 and less than 1000 units into the cell
        if ((k % 8) * 8 + k / 8 % 8 == cell63 && pois[k].category == 0x0843 && (k / 64) % 997 > 0 && (k / 64) % 991 > 0)
            ++want;
    std::size_t got = 0;
    // The limit of 20000 is far above what one cell holds, so nothing is cut off. POIs are summed
    // over the locations because a location may hold more than one.
    for (const Location& l : Nearest(f, rect, 20000, 0x0843)) got += l.pois.size();
    EXPECT_EQ(got, want);
    // Keeps the comparison above from passing with nothing found on either side.
    EXPECT_GT(want, 100u);
}

TEST(SpaceIndex, RefusedSections) {
    SpaceFile f({{kCx, kCy, 0x0841}});
    tamor_test::LogCapture log;
    SpaceIndexReader alone;
    // A reader that was given no section stops at the first check, before the missing POI reader
    // matters.
    EXPECT_EQ(alone.Init(_tamor_vi::CVString(), 0), 0);
    EXPECT_EQ(log.Count("Initiate()1 failed"), 1);
    f.space.SetPoiReader(nullptr);
    // Here the section is set and only the POI reader is missing, which is a separate failure with
    // its own message.
    EXPECT_EQ(f.space.Init(_tamor_vi::CVString(), 0), 0);
    EXPECT_EQ(log.Count("Initiate()2 failed"), 1);
    _NE_Search_PointInfo_t out[2];
    // Without a POI reader there is no grid to find cells on, so a search gives 0 results and
    // opening a handle gives null, each with its own log line.
    EXPECT_EQ(f.space.GetNearestPoint(Around(kCx, kCy, 100), out, 2), 0u);
    EXPECT_EQ(log.Count("GetNearestPoint() failed, poiReader not init"), 1);
    EXPECT_EQ(f.space.OpenHandleByRect(Around(kCx, kCy, 100), 0), nullptr);
    EXPECT_EQ(log.Count("OpenHandleByRect() failed, poiReader not init"), 1);
}

// On a generated file, nearest searches over rectangles of at most nine
// cells find what a scan of the records in the rectangle finds.
TEST(SpaceIndex, GeneratedFileAgainstAScan) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::RegionModel region;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 5, &region));
    tamor_datagen::PoiModel model(region);
    tamor_test::TempDir dir;
    tamor_datagen::SearchDataOptions one;
    one.routeDistrict = 1;
    std::string err;
    ASSERT_TRUE(tamor_datagen::WriteSearchData(model, dir.path(), one, nullptr, &err)) << err;
    tamor_test::MemFile file(tamor_test::ReadFileBytes(dir.file("1/1.poi")));
    tamor_test::MemFile deletion(tamor_test::ReadFileBytes(dir.file("1/1_d.poi")));
    PoiDeletionList deleted;
    ASSERT_EQ(deleted.Load(deletion.file()), 1);
    PoiFileHeader header{};
    ASSERT_EQ(ReadPoiFileHeader(file.file(), &header), 1);
    PoiReader poi;
    poi.SetSection(file.file(), header.recordOffset);
    ASSERT_EQ(poi.Init(_tamor_vi::CVString(), 0), 1);
    SpaceIndexReader space;
    space.SetSection(file.file(), header.spaceOffset);
    space.SetPoiReader(&poi);
    space.SetDeletedPois(deleted.List(0), static_cast<int>(deleted.Count(0)));
    ASSERT_EQ(space.Init(_tamor_vi::CVString(), 0), 1);
    // The records: point, category (from the model, by POI index order).
    struct Rec {
        int32_t x, y;
        uint16_t category;
        bool hidden;
    };
    std::vector<Rec> recs;
    std::vector<tamor_datagen::ModelPoi> pois = model.Pois(1);
    for (uint32_t i = 0; i < poi.PoiCount(); ++i) {
        unsigned locator = 0;
        PoiRecord r{};
        ASSERT_TRUE(poi.IndexToLocator(i, &locator) && poi.ReadRecord(locator, &r));
        uint16_t category = 0;
        // The category is taken from the model POI whose guide point equals the record's point. It
        // stays 0 when none matches.
        for (const tamor_datagen::ModelPoi& p : pois)
            if (p.guide.x == r.x && p.guide.y == r.y) category = p.category;
        recs.push_back({r.x, r.y, category, deleted.Contains(0, i)});
    }
    const PoiSectionHeader& h = poi.Header();
    int compared = 0;
    for (int k = 0; k < 40; ++k) {
        // The multipliers scatter the 40 centres over the grid, and the remainder keeps each one
        // inside it. k = 0 puts the centre on the lower-left corner, where part of the rectangle
        // is outside the grid.
        const int32_t cx = h.minX + static_cast<int32_t>((k * 7919) % (h.cellWidth * h.columns));
        const int32_t cy = h.minY + static_cast<int32_t>((k * 104729) % (h.cellHeight * h.rows));
        // The rectangle is at most one cell wide and one high, so it touches no more than three
        // columns and three rows. That matters because a search with enough results may stop after
        // kSpaceCellsBeforeStop cells, and over a larger rectangle it could differ from a full
        // scan.
        const int32_t half = std::min(h.cellWidth, h.cellHeight) / 2;
        const _NE_Search_Rect_t rect = Around(cx, cy, half);
        for (unsigned category : {0u, 0x0800u, 0x2040u, static_cast<unsigned>(pois[k % 150].category)}) {
            std::vector<std::pair<int32_t, int32_t>> places;
            for (const Rec& r : recs) {
                const int64_t dx = r.x - cx, dy = r.y - cy;
                // The same rule as the reader's: a POI exactly half away on either axis is
                // outside.
                if (r.hidden || std::abs(dx) >= half || std::abs(dy) >= half) continue;
                if (category && !CatalogIndexReader::IsUnder(r.category, category)) continue;
                places.push_back({r.x, r.y});
            }
            // The reader returns locations, not POIs, so points shared by several records must
            // count once. unique drops only neighbouring equals, which is why the sort comes
            // first.
            std::sort(places.begin(), places.end());
            places.erase(std::unique(places.begin(), places.end()), places.end());
            std::vector<int64_t> scan;
            // Distances are compared instead of points, because two locations equally far away may
            // come in either order, and either may take the fifth place.
            for (const auto& [x, y] : places) scan.push_back(int64_t(x - cx) * (x - cx) + int64_t(y - cy) * (y - cy));
            std::sort(scan.begin(), scan.end());
            std::vector<int64_t> got;
            std::vector<_NE_Search_PointInfo_t> out(5);
            const unsigned n = category ? space.GetPointById(rect, static_cast<unsigned short>(category), out.data(), 5)
                                        : space.GetNearestPoint(rect, out.data(), 5);
            for (unsigned i = 0; i < n; ++i) {
                const int64_t dx = out[i].point.iLongitude - cx, dy = out[i].point.iLatitude - cy;
                got.push_back(dx * dx + dy * dy);
            }
            if (scan.size() > 5) scan.resize(5);
            EXPECT_EQ(got, scan) << cx << "," << cy << " category " << category;
            compared += static_cast<int>(got.size());
        }
    }
    // Guards against a run in which both sides were empty throughout, which would pass without
    // testing anything.
    EXPECT_GT(compared, 40);
}

}  // namespace
