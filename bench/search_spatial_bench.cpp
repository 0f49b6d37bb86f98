// The spatial look-ups on the `city` data set (province of route district
// 1, about 20,000 POIs), each against a plain scan measured in the same run:
//   - the nearest locations of any category in a rectangle (10 wanted),
//     against a scan of the same file's points held in memory, kept when
//     inside the rectangle and not deleted, partially sorted by squared
//     distance;
//   - the nearest locations of a category (a leaf or a middle one), against
//     the same scan filtered by category;
//   - the province and city of a point through the district rasters,
//     against a scan of the model's district and area rectangles.
// Every iteration asks kQueries questions; the table gives microseconds
// per question and the ratio to the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/search/src/CatalogIndexReader.h"
#include "engine/search/src/DistrictCityIndexReader.h"
#include "engine/search/src/DistrictPolygonIndexReader.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SearchTestSupport.h"
#include "engine/search/src/SpaceIndexReader.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/Rng.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

namespace {

using namespace navi_engine_search;

// Sets up one shared city data set on first use, then times index look-ups on it against linear
// scans that answer the same questions. GetData opens the search files, writing them first when
// they are stale, copies the live points into memory and draws the random questions. The index
// benchmarks go through the readers held in Data, while the baselines walk its plain vectors. Each
// benchmark calls GetData before its timed loop and skips when ok is false. One iteration runs
// through all the questions, and main divides the times back to one question.
constexpr int kQueries = 256;
constexpr unsigned kWanted = 10;
// A rectangle is thus 4,000 units on a side, 0.04 degree. Scan tests against this constant and not
// against Query::rect, so a rectangle built any other way would make the two sides answer
// different questions.
constexpr int32_t kHalf = 2000;  // of a query rectangle, 1e-5 degree

struct Point {
    int32_t x, y;
    uint16_t category;
};

// The centre is kept beside the rectangle because Scan measures its distances from it. The
// category is used by the type look-ups only.
struct Query {
    _NE_Search_Rect_t rect;
    int32_t cx, cy;
    uint16_t category;
};

// GetData hands the readers the addresses of file, poi and the deletion list, so the object is
// filled in place as a static and returned by reference, not copied.
struct Data {
    bool ok = false;
    _tamor_vi::CVFile file, deletion;
    PoiFileHeader header{};
    PoiDeletionList deleted;
    PoiReader poi;
    SpaceIndexReader space;
    DistrictPolygonIndexReader polygon;
    DistrictCityIndexReader city;
    std::vector<Point> points;  // the main file's live POIs
    std::vector<Query> queries;
    std::vector<_NE_Search_Point_t> spots;
    struct Area {
        int32_t left, bottom, right, top;
        int province, city;
    };
    // The level 3 districts, each with its parent's id as the province.
    std::vector<Area> areas;
};

Data& GetData() {
    static Data d;
    static bool tried = false;
    if (tried) return d;
    // Set before the work starts, so a set-up that fails is not tried again: later callers get the
    // same Data with ok still false.
    tried = true;
    _tamor_vi::CVCMMap::LoadCodePageTables();
    if (std::FILE* none = std::fopen("/dev/null", "w")) _tamor_vi::VSetLogStream(none);
    const std::string dir = std::string(TAMOR_BENCH_DATA_DIR) + "/search-city";
    tamor_datagen::RegionModel region;
    tamor_datagen::GenerateRegion("city", 7, &region);
    tamor_datagen::PoiModel model(region);
    const std::string mainPath = dir + "/1/1.poi";
    bool current = false;
    {
        // The files on disk are reused only if the main file opens, its header reads, its second
        // word equals the generator's version and the city file opens too. One failure is enough
        // to write the set again. The inner scope ends both probe objects before the writer runs.
        _tamor_vi::CVFile f;
        PoiFileHeader h{};
        _tamor_vi::CVFile p;
        current = f.Open(tamor_test::Utf8String(mainPath), _tamor_vi::CVFile::kRead) && ReadPoiFileHeader(&f, &h) &&
                  h.common.secondWord == tamor_datagen::kSearchDataGeneratorVersion &&
                  p.Open(tamor_test::Utf8String(dir + "/pub/district_city.dat"), _tamor_vi::CVFile::kRead);
    }
    if (!current) {
        tamor_datagen::SearchDataOptions one;
        // The same district number appears in the path 1/1.poi and in the calls Pois(1) and
        // District(1) below; they have to change together.
        one.routeDistrict = 1;
        std::string err;
        std::fprintf(stderr, "writing the city search data into %s\n", dir.c_str());
        if (!tamor_datagen::WriteSearchData(model, dir, one, nullptr, &err)) {
            std::fprintf(stderr, "search data: %s\n", err.c_str());
            return d;
        }
    }
    if (!d.file.Open(tamor_test::Utf8String(mainPath), _tamor_vi::CVFile::kRead) ||
        !ReadPoiFileHeader(&d.file, &d.header) ||
        !d.deletion.Open(tamor_test::Utf8String(dir + "/1/1_d.poi"), _tamor_vi::CVFile::kRead) ||
        !d.deleted.Load(&d.deletion))
        return d;
    // Both readers work on sections of the one main file, at offsets taken from its header. The
    // space reader is given the POI reader and the deleted list before its Init.
    d.poi.SetSection(&d.file, d.header.recordOffset);
    d.space.SetSection(&d.file, d.header.spaceOffset);
    d.space.SetPoiReader(&d.poi);
    // List 0 is also the one the point loop below tests, so the index and the scan leave out the
    // same POIs.
    d.space.SetDeletedPois(d.deleted.List(0), static_cast<int>(d.deleted.Count(0)));
    if (!d.poi.Init(_tamor_vi::CVString(), 0) || !d.space.Init(_tamor_vi::CVString(), 0)) return d;
    if (!d.polygon.Init(tamor_test::Utf8String(dir + "/0/"), 0) || !d.city.Init(tamor_test::Utf8String(dir + "/0/"), 0))
        return d;

    // The file's points with their categories (from the model, by place).
    std::vector<tamor_datagen::ModelPoi> pois = model.Pois(1);
    // The binary search below needs this order, by x and then by y, and its comparison must keep
    // to the same keys.
    std::sort(pois.begin(), pois.end(), [](const tamor_datagen::ModelPoi& a, const tamor_datagen::ModelPoi& b) {
        return a.guide.x != b.guide.x ? a.guide.x < b.guide.x : a.guide.y < b.guide.y;
    });
    for (uint32_t i = 0; i < d.poi.PoiCount(); ++i) {
        unsigned locator = 0;
        PoiRecord r{};
        if (d.deleted.Contains(0, i) || !d.poi.IndexToLocator(i, &locator) || !d.poi.ReadRecord(locator, &r)) continue;
        // The look-up relies on a record's x and y being the guide point of a model POI. A record
        // that sorts after the last model POI gets category 0.
        auto at =
            std::lower_bound(pois.begin(), pois.end(), r, [](const tamor_datagen::ModelPoi& p, const PoiRecord& q) {
                return p.guide.x != q.x ? p.guide.x < q.x : p.guide.y < q.y;
            });
        d.points.push_back({r.x, r.y, at != pois.end() ? at->category : uint16_t(0)});
    }
    const tamor_datagen::ModelDistrict& district = *region.District(1);
    tamor_datagen::Rng rng(99);
    for (int k = 0; k < kQueries; ++k) {
        const int32_t cx = district.left + rng.Range(0, district.right - district.left - 1);
        const int32_t cy = district.bottom + rng.Range(0, district.top - district.bottom - 1);
        // Taking the category from a random live point makes common categories come up more often.
        // The point need not lie in the query's rectangle, so a type question may find fewer than
        // kWanted. For even k the mask clears the low six bits: 0x0485 becomes 0x0480.
        const Point& sample = d.points[static_cast<std::size_t>(rng.Below(static_cast<int>(d.points.size())))];
        // Alternately a leaf and its middle category.
        const uint16_t category = k % 2 ? sample.category : static_cast<uint16_t>(sample.category & 0xFFC0);
        d.queries.push_back({{{cx - kHalf, cy - kHalf}, {cx + kHalf, cy + kHalf}}, cx, cy, category});
    }
    // The spots run from the first district's left edge to the last one's right edge, but only
    // over the first one's height.
    const tamor_datagen::RegionModel& r = region;
    for (int k = 0; k < kQueries; ++k)
        d.spots.push_back(
            {r.districts.front().left + rng.Range(0, r.districts.back().right - r.districts.front().left - 1),
             r.districts.front().bottom + rng.Range(0, r.districts.front().top - r.districts.front().bottom - 1)});
    for (const tamor_datagen::SearchDistrict& s : model.Districts())
        if (s.level == 3) {
            const tamor_datagen::SearchDistrict* p = model.District(s.parent);
            d.areas.push_back({s.left, s.bottom, s.right, s.top, p ? p->id : 0, s.id});
        }
    // Reached only when every file and reader opened, so a true value vouches for the whole
    // set-up.
    d.ok = !d.points.empty();
    return d;
}

// The scan: squared distances of the points inside, the nearest kWanted.
unsigned Scan(const Data& d, const Query& q, bool byCategory, std::vector<int64_t>& dist) {
    // The caller owns the buffer and passes it again for each query, so its capacity is reused and
    // allocation weighs little in the baseline's time.
    dist.clear();
    for (const Point& p : d.points) {
        const int64_t dx = p.x - q.cx, dy = p.y - q.cy;
        // The bounds are exclusive: an offset of 1,999 is kept, one of 2,000 is dropped.
        if (dx <= -kHalf || dx >= kHalf || dy <= -kHalf || dy >= kHalf) continue;
        // A plain comparison would not do, since every second question names a middle category
        // that stands for the leaves under it.
        if (byCategory && !CatalogIndexReader::IsUnder(p.category, q.category)) continue;
        dist.push_back(dx * dx + dy * dy);
    }
    // With three points inside, n is 3; without the limit the sort's middle iterator would pass
    // the end. Only the first n distances end up in order, which costs less than a full sort.
    const std::size_t n = std::min<std::size_t>(kWanted, dist.size());
    std::partial_sort(dist.begin(), dist.begin() + static_cast<std::ptrdiff_t>(n), dist.end());
    return static_cast<unsigned>(n);
}

void BM_Nearest(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    _NE_Search_PointInfo_t out[kWanted];
    uint64_t found = 0;
    for (auto _ : state)
        for (const Query& q : d.queries) found += d.space.GetNearestPoint(q.rect, out, kWanted);
    // Divided by the iterations, as their number differs between benchmarks. The result is the
    // total for one pass over the queries and can be held against the scan's, which is at most 256
    // * 10 = 2,560.
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Nearest);

void BM_Baseline_NearestScan(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    std::vector<int64_t> dist;
    uint64_t found = 0;
    for (auto _ : state)
        for (const Query& q : d.queries) found += Scan(d, q, false, dist);
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Baseline_NearestScan);

void BM_TypeInRect(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    _NE_Search_PointInfo_t out[kWanted];
    uint64_t found = 0;
    for (auto _ : state)
        for (const Query& q : d.queries) found += d.space.GetPointById(q.rect, q.category, out, kWanted);
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TypeInRect);

void BM_Baseline_TypeScan(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    std::vector<int64_t> dist;
    uint64_t found = 0;
    for (auto _ : state)
        for (const Query& q : d.queries) found += Scan(d, q, true, dist);
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Baseline_TypeScan);

void BM_DistrictByPoint(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    int64_t sum = 0;
    for (auto _ : state)
        for (const _NE_Search_Point_t& p : d.spots) {
            int province = 0;
            d.polygon.GetProvinceIdByPoint(p, &province);
            // The city look-up is handed a variable that already holds the province id, so the
            // province look-up has to come first.
            int city = province;
            d.city.GetCityIdByPoint(p, &city);
            sum += province + city;
        }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_DistrictByPoint);

// The edges are half-open, so a spot on the border shared by two areas counts for only one of
// them. The walk stops at the first hit; a spot in no area costs a full walk and adds nothing.
void BM_Baseline_AreaScan(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    int64_t sum = 0;
    for (auto _ : state)
        for (const _NE_Search_Point_t& p : d.spots)
            for (const Data::Area& a : d.areas)
                if (p.iLongitude >= a.left && p.iLongitude < a.right && p.iLatitude >= a.bottom &&
                    p.iLatitude < a.top) {
                    sum += a.province + a.city;
                    break;
                }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Baseline_AreaScan);

}  // namespace

int main(int argc, char** argv) {
    // The last argument scales an iteration's time to one question: 2,560 us for a pass is shown
    // as 10 us.
    return tamor_bench::RunWithRatios(argc, argv,
                                      {{"BM_Nearest", "BM_Baseline_NearestScan"},
                                       {"BM_TypeInRect", "BM_Baseline_TypeScan"},
                                       {"BM_DistrictByPoint", "BM_Baseline_AreaScan"}},
                                      "us/question", kQueries);
}
