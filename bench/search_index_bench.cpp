// The search indexes on the `city` data set (province of route district 1,
// about 20,000 POIs), each against a plain baseline measured in the same
// run:
//   - decoding the postings of a long term list stored plain and deflated
//     (opening the handle included), against reading the same bytes and,
//     for the deflated list, inflating them;
//   - intersecting two long lists through IndexVectHandle, against
//     inflating the same bytes and merging plain u32 arrays of the same ids;
//   - reading and decoding POI records, against reading the same record
//     bytes with pread.
// The ratios (time / baseline time) and the absolute rates are printed at
// the end. The data set is generated into the build tree once and kept.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SearchTestSupport.h"
#include "engine/search/src/TermIndexReader.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchFileWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

namespace {

using namespace navi_engine_search;

constexpr int kRecordReads = 10000;

_tamor_vi::CVString Path(const std::string& utf8) { return tamor_test::Utf8String(utf8); }

// A POI file opened with its record and term readers; or a bare term
// section at offset 0 (poiFile false).
struct Opened {
    explicit Opened(const std::string& p, bool poiFile = true) : path(p) {
        if (!poiFile) {
            terms.SetSection(&file, 0);
            ok = file.Open(Path(p), _tamor_vi::CVFile::kRead) && terms.Init(_tamor_vi::CVString(), 0);
            return;
        }
        ok = file.Open(Path(p), _tamor_vi::CVFile::kRead) && ReadPoiFileHeader(&file, &header);
        if (!ok) return;
        poi.SetSection(&file, header.recordOffset);
        terms.SetSection(&file, header.termOffset);
        ok = poi.Init(_tamor_vi::CVString(), 0) && terms.Init(_tamor_vi::CVString(), 0);
    }
    std::string path;
    _tamor_vi::CVFile file;
    PoiFileHeader header{};
    PoiReader poi;
    TermIndexReader terms;
    bool ok = false;
};

std::vector<OffsetData> Postings(TermIndexReader& r, const std::string& term) {
    std::vector<OffsetData> out;
    void* h = r.OpenHandleByName(term.c_str());
    OffsetData buf[1024];
    unsigned n;
    while (h && (n = r.GetIndexVector(h, buf, 1024)) > 0) out.insert(out.end(), buf, buf + n);
    if (h) r.CloseHandle(h);
    return out;
}

std::vector<unsigned char> UnitBytes(const std::vector<uint16_t>& units) {
    std::vector<unsigned char> b;
    for (uint16_t u : units) {
        b.push_back(static_cast<unsigned char>(u));
        b.push_back(static_cast<unsigned char>(u >> 8));
    }
    return b;
}

struct Data {
    bool ok = false;
    std::unique_ptr<Opened> main;   // the generated main POI file
    std::unique_ptr<Opened> lists;  // the longest list stored plain ("P") and deflated ("D")
    std::string longest;            // the name-only term with the longest list in the main file
    std::string longA, longB;       // two long name-only lists that share POIs
    std::vector<unsigned char> plainBytes, deflatedBytes, deflatedA, deflatedB;
    std::vector<uint32_t> idsA, idsB;
    uint32_t postings = 0;  // of the longest list
    std::vector<unsigned> locators;
    std::vector<std::pair<uint32_t, uint32_t>> places;  // offset, length of the same records
};

Data& GetData() {
    static Data d;
    static bool tried = false;
    if (tried) return d;
    tried = true;
    _tamor_vi::CVCMMap::LoadCodePageTables();
    if (std::FILE* none = std::fopen("/dev/null", "w")) _tamor_vi::VSetLogStream(none);
    const std::string dir = std::string(TAMOR_BENCH_DATA_DIR) + "/search-city";
    tamor_datagen::RegionModel region;
    tamor_datagen::GenerateRegion("city", 7, &region);
    tamor_datagen::PoiModel model(region);
    const std::string mainPath = dir + "/1/1.poi";
    // Written again when missing or written by another generator version.
    bool current = false;
    {
        _tamor_vi::CVFile f;
        PoiFileHeader h{};
        current = f.Open(Path(mainPath), _tamor_vi::CVFile::kRead) && ReadPoiFileHeader(&f, &h) &&
                  h.common.secondWord == tamor_datagen::kSearchDataGeneratorVersion;
    }
    if (!current) {
        tamor_datagen::SearchDataOptions one;
        one.routeDistrict = 1;
        std::string err;
        std::fprintf(stderr, "writing the city search data into %s\n", dir.c_str());
        if (!tamor_datagen::WriteSearchData(model, dir, one, nullptr, &err)) {
            std::fprintf(stderr, "search data: %s\n", err.c_str());
            return d;
        }
    }
    d.main = std::make_unique<Opened>(mainPath);
    if (!d.main->ok) return d;

    // The name words of the province, by the length of their lists.
    std::map<std::string, std::size_t> sizes;
    model.ForEachPoi(1, [&](const tamor_datagen::ModelPoi& p) {
        for (const std::string& w : p.words) sizes.emplace(tamor_datagen::TermOf(w), 0);
        return true;
    });
    std::vector<std::pair<std::size_t, std::string>> bySize;
    for (auto& [term, size] : sizes) {
        const std::vector<OffsetData> p = Postings(d.main->terms, term);
        bool nameOnly = !p.empty();
        for (const OffsetData& o : p) nameOnly = nameOnly && o.score != 0;
        if (nameOnly) bySize.emplace_back(p.size(), term);
    }
    std::sort(bySize.rbegin(), bySize.rend());
    if (bySize.size() < 2) return d;
    // The longest list for the decoding; for the intersection the pair of
    // long lists (among the 24 longest) that share the most POIs.
    std::vector<std::vector<uint32_t>> top;
    for (std::size_t i = 0; i < bySize.size() && i < 24; ++i) {
        std::vector<uint32_t> ids;
        for (const OffsetData& o : Postings(d.main->terms, bySize[i].second)) ids.push_back(o.id);
        top.push_back(ids);
    }
    std::size_t best = 0, bi = 0, bj = 1;
    for (std::size_t i = 0; i < top.size(); ++i)
        for (std::size_t j = i + 1; j < top.size(); ++j) {
            std::vector<uint32_t> both;
            std::set_intersection(top[i].begin(), top[i].end(), top[j].begin(), top[j].end(), std::back_inserter(both));
            if (both.size() > best) best = both.size(), bi = i, bj = j;
        }
    d.longest = bySize[0].second;
    d.longA = bySize[bi].second;
    d.longB = bySize[bj].second;

    // The longest list again, stored plain and deflated in a file of its own.
    auto encode = [&](const std::string& term, std::vector<uint32_t>* ids) {
        std::vector<tamor_datagen::TermPosting> postings;
        for (const OffsetData& o : Postings(d.main->terms, term)) {
            unsigned field = 0;
            while (field < 15 && (o.fieldMask >> (field + 1))) ++field;
            postings.push_back({o.id, tamor_datagen::TermExtra(field, o.position)});
            if (ids) ids->push_back(o.id);
        }
        return tamor_datagen::EncodePostings(postings);
    };
    std::vector<uint32_t> longestIds;
    const std::vector<uint16_t> units = encode(d.longest, &longestIds);
    d.postings = static_cast<uint32_t>(longestIds.size());
    d.plainBytes = UnitBytes(units);
    d.deflatedBytes = tamor_datagen::DeflateBounded(d.plainBytes.data(), d.plainBytes.size(), 2.0);
    const std::vector<unsigned char> rawA = UnitBytes(encode(d.longA, &d.idsA));
    const std::vector<unsigned char> rawB = UnitBytes(encode(d.longB, &d.idsB));
    d.deflatedA = tamor_datagen::DeflateBounded(rawA.data(), rawA.size(), 2.0);
    d.deflatedB = tamor_datagen::DeflateBounded(rawB.data(), rawB.size(), 2.0);
    tamor_datagen::TermList plain, deflated;
    plain.term = "P";
    plain.units = units;
    plain.storage = tamor_datagen::TermList::kPlain;
    deflated.term = "D";
    deflated.units = units;
    deflated.storage = tamor_datagen::TermList::kDeflated;
    std::vector<unsigned char> section;
    std::string err;
    if (!tamor_datagen::BuildTermSection({plain, deflated}, {}, {}, &section, nullptr, &err)) return d;
    // A file whose term section starts at 0 is all the term reader needs;
    // the POI header check belongs to the POI files.
    const std::string listPath = dir + "/lists.bin";
    if (std::FILE* f = std::fopen(listPath.c_str(), "wb")) {
        std::fwrite(section.data(), 1, section.size(), f);
        std::fclose(f);
    }
    d.lists = std::make_unique<Opened>(listPath, false);
    if (!d.lists->ok) return d;

    // Records in a fixed shuffled order, and where their bytes lie.
    const uint32_t n = d.main->poi.PoiCount();
    uint64_t s = 12345;
    for (int i = 0; i < kRecordReads; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        unsigned locator = 0;
        uint32_t offset = 0, length = 0, index = 0;
        if (!d.main->poi.IndexToLocator(static_cast<unsigned>((s >> 33) % n), &locator) ||
            !d.main->poi.RecordPlace(locator, &offset, &length, &index))
            return d;
        d.locators.push_back(locator);
        d.places.emplace_back(offset, length);
    }
    std::fprintf(stderr,
                 "city data: %u POIs; the longest name list %u postings (%zu bytes plain, %zu deflated); the lists "
                 "intersected %zu and %zu postings, %zu in both\n",
                 n, d.postings, d.plainBytes.size(), d.deflatedBytes.size(), d.idsA.size(), d.idsB.size(), best);
    d.ok = true;
    return d;
}

uint64_t Drain(TermIndexReader& r, const char* term) {
    void* h = r.OpenHandleByName(term);
    OffsetData buf[1024];
    uint64_t total = 0;
    unsigned n;
    while (h && (n = r.GetIndexVector(h, buf, 1024)) > 0) total += n;
    if (h) r.CloseHandle(h);
    return total;
}

void BM_TermDecode_Plain(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    for (auto _ : state) benchmark::DoNotOptimize(Drain(d.lists->terms, "P"));
    state.SetItemsProcessed(state.iterations() * d.postings);
}
BENCHMARK(BM_TermDecode_Plain);

void BM_TermDecode_Deflated(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    for (auto _ : state) benchmark::DoNotOptimize(Drain(d.lists->terms, "D"));
    state.SetItemsProcessed(state.iterations() * d.postings);
}
BENCHMARK(BM_TermDecode_Deflated);

// Reading the same bytes from the same file.
void BM_Baseline_ReadPlain(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    const int fd = open(d.lists->path.c_str(), O_RDONLY);
    std::vector<unsigned char> buf(d.plainBytes.size());
    for (auto _ : state) benchmark::DoNotOptimize(pread(fd, buf.data(), buf.size(), 0));
    close(fd);
    state.SetItemsProcessed(state.iterations() * d.postings);
}
BENCHMARK(BM_Baseline_ReadPlain);

// Inflating the same deflated bytes into a buffer of their known size.
void BM_Baseline_Inflate(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    std::vector<unsigned char> out(d.plainBytes.size());
    for (auto _ : state) {
        uLongf n = static_cast<uLongf>(out.size());
        uncompress(out.data(), &n, d.deflatedBytes.data(), static_cast<uLong>(d.deflatedBytes.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * d.postings);
}
BENCHMARK(BM_Baseline_Inflate);

void BM_Intersect_Handles(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    std::vector<OffsetData> out(4096);
    uint64_t found = 0;
    for (auto _ : state) {
        IndexHandleBase* subs[2] = {IndexSingleHandle::CreateByTerm(&d.main->terms, d.longA.c_str(), 0, 1),
                                    IndexSingleHandle::CreateByTerm(&d.main->terms, d.longB.c_str(), 1, 1)};
        IndexVectHandle* both = IndexVectHandle::CreateIndexHandle(subs, 2, IndexVectHandle::kIntersection);
        found = 0;
        unsigned n;
        while ((n = both->Fetch(out.data(), static_cast<unsigned>(out.size()))) > 0) found += n;
        delete both;
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * (d.idsA.size() + d.idsB.size()));
}
BENCHMARK(BM_Intersect_Handles);

void BM_Baseline_InflateAndMerge(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    std::vector<unsigned char> a(d.idsA.size() * 8 + 64), b(d.idsB.size() * 8 + 64);
    std::vector<uint32_t> out(std::min(d.idsA.size(), d.idsB.size()));
    std::size_t found = 0;
    for (auto _ : state) {
        uLongf na = static_cast<uLongf>(a.size()), nb = static_cast<uLongf>(b.size());
        uncompress(a.data(), &na, d.deflatedA.data(), static_cast<uLong>(d.deflatedA.size()));
        uncompress(b.data(), &nb, d.deflatedB.data(), static_cast<uLong>(d.deflatedB.size()));
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        found = static_cast<std::size_t>(
            std::set_intersection(d.idsA.begin(), d.idsA.end(), d.idsB.begin(), d.idsB.end(), out.begin()) -
            out.begin());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * (d.idsA.size() + d.idsB.size()));
}
BENCHMARK(BM_Baseline_InflateAndMerge);

void BM_ReadRecords(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    PoiRecord r{};
    for (auto _ : state) {
        for (unsigned locator : d.locators) {
            std::memset(&r, 0, sizeof r);
            d.main->poi.ReadRecord(locator, &r);
        }
        benchmark::DoNotOptimize(&r);
    }
    state.SetItemsProcessed(state.iterations() * kRecordReads);
}
BENCHMARK(BM_ReadRecords);

void BM_Baseline_PreadRecords(benchmark::State& state) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    const int fd = open(d.main->path.c_str(), O_RDONLY);
    unsigned char buf[256];
    for (auto _ : state) {
        for (const auto& [offset, length] : d.places) benchmark::DoNotOptimize(pread(fd, buf, length, offset));
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * kRecordReads);
}
BENCHMARK(BM_Baseline_PreadRecords);

// Keeps the console output and prints each measurement against its
// baseline, with the rates.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const auto& r : reports) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
        }
    }
    void PrintRatios() const {
        const std::pair<const char*, const char*> pairs[] = {
            {"BM_TermDecode_Plain", "BM_Baseline_ReadPlain"},
            {"BM_TermDecode_Deflated", "BM_Baseline_Inflate"},
            {"BM_Intersect_Handles", "BM_Baseline_InflateAndMerge"},
            {"BM_ReadRecords", "BM_Baseline_PreadRecords"},
        };
        std::printf("\n%-24s %12s %14s   %-28s %12s %14s %10s\n", "measured", "time (us)", "items/s", "baseline",
                    "time (us)", "items/s", "x baseline");
        for (const auto& p : pairs) {
            auto m = times_.find(p.first), b = times_.find(p.second);
            if (m == times_.end() || b == times_.end() || b->second <= 0) continue;
            auto rate = [&](const char* n) {
                auto it = rates_.find(n);
                return it == rates_.end() ? 0.0 : it->second;
            };
            std::printf("%-24s %12.2f %14.0f   %-28s %12.2f %14.0f %10.2f\n", p.first, m->second / 1e3, rate(p.first),
                        p.second, b->second / 1e3, rate(p.second), m->second / b->second);
        }
        std::printf("(items: postings for the term lists, postings of both lists for the intersection, records)\n");
    }

private:
    std::map<std::string, double> times_;  // name, ns per iteration
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
