// The offline keyword search on one generated `province` province (route
// district 1, about 1,000,000 POIs: a main file, update file 1 and a
// deletion file), made once and cached under the benchmark data folder.
//
// 600 keywords drawn from the POI model with a fixed seed, 100 per class:
// one term, a place word with a category word, a district name with a
// category word, a full POI name, a telephone number, an address as the
// results print it; every other one over the whole province, the rest
// within the POI's city. Each keyword asks for up to 20 results.
//
// Baselines over the same POIs in the same run:
//   - SQLite FTS5 (Debian's libsqlite3), one row per POI holding its text
//     (name, address with its city and county, telephones) and its city, in
//     two tables with the same rowids: one with the trigram tokenizer, one
//     with every character a token of its own. Each keyword is what a user
//     of SQLite would write: the text as typed as one phrase (text typed
//     with blanks, a telephone number's parts, one phrase per part, ANDed),
//     through the trigram table when it has three characters or more, else
//     through the per-character table, a district name before a category
//     word as the row's city (as the engine takes it); the best 20 rows by
//     bm25;
//   - a linear scan of the POIs' GBK names for the keyword's terms.
// Printed: per class and overall the p50 and p99 CPU time of single
// searches and the results found with their ratios to FTS5, the province's
// load time, and the Google Benchmark times of all keywords with their
// ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/search/src/NaviEngineSearchIF.h"
#include "engine/search/src/OfflinePoiSearchWrap.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "engine/search/src/SearchTestSupport.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/Rng.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchFileWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

namespace {

using namespace navi_engine_search;

constexpr int kRouteDistrict = 1;
constexpr int kPerClass = 100;
constexpr int kCapacity = 20;
constexpr int kRepeats = 3;  // single-search timings per keyword
const char* const kClasses[] = {"one term",  "place + category", "district + category",
                                "full name", "telephone",        "address"};
constexpr int kClassCount = static_cast<int>(sizeof kClasses / sizeof kClasses[0]);

struct Keyword {
    int cls = 0;
    std::string utf8;
    int district = 0;                              // the engine's id: a city, or the province << 16
    uint16_t city = 0;                             // 0 for the whole province
    std::vector<std::string> termsUtf8, termsGbk;  // as the segmenter cuts it
    // What FTS5 is asked for the same POIs: the text as typed and the city;
    // a district name in front of a category word is the city the engine
    // keeps to, never a phrase in the row's text.
    std::string ftsUtf8;
    uint16_t ftsCity = 0;
};

struct Data {
    bool ok = false;
    std::string dir;
    CNaviEngineSearchIF* search = nullptr;
    double loadMs = 0;
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;  // by SQL text
    std::vector<std::string> names;  // GBK, by POI
    std::vector<uint16_t> cities;
    // The live POIs as the results print them, for the recall at rank 1.
    struct Printed {
        std::string name, address;  // UTF-8; the address after its city and county
        std::vector<std::string> tels;
        uint16_t city;
        int32_t x, y;
        std::vector<std::string> words;  // the name's words
    };
    std::vector<Printed> printed;
    std::vector<std::string> cityShortNames;  // the province's cities without 市
    std::vector<Keyword> keywords;
};

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string Utf8OfGbk(const char* gbk) {
    const std::string s = tamor_test::StringUtf8(_tamor_vi::CVString(gbk));
    return s;
}

bool CurrentData(const std::string& dir) {
    _tamor_vi::CVFile f;
    PoiFileHeader h{};
    return f.Open(tamor_test::Utf8String(dir + "/1/1.poi"), _tamor_vi::CVFile::kRead) && ReadPoiFileHeader(&f, &h) &&
           h.common.secondWord == tamor_datagen::kSearchDataGeneratorVersion && Exists(dir + "/0/dict.model");
}

// Every character a word of its own (what the per-character table
// indexes, and how its phrases are written).
std::string Spaced(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80 && !out.empty() && out.back() != ' ') out += ' ';
        out += c == ' ' ? ' ' : static_cast<char>(c);
    }
    return out;
}

std::string Phrase(const std::string& text) {
    std::string q = "\"";
    for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::size_t Characters(const std::string& utf8);

bool BuildFts(Data& d, const tamor_datagen::PoiModel& model, const std::string& path) {
    std::remove(path.c_str());
    if (sqlite3_open(path.c_str(), &d.db) != SQLITE_OK) return false;
    sqlite3_exec(d.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    if (sqlite3_exec(d.db,
                     "CREATE VIRTUAL TABLE poi USING fts5(text, city UNINDEXED, id UNINDEXED, tokenize='trigram');"
                     "CREATE VIRTUAL TABLE poichar USING fts5(text, tokenize='unicode61')",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_exec(d.db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* insChar = nullptr;
    sqlite3_prepare_v2(d.db, "INSERT INTO poi(rowid, text, city, id) VALUES(?, ?, ?, ?)", -1, &ins, nullptr);
    sqlite3_prepare_v2(d.db, "INSERT INTO poichar(rowid, text) VALUES(?, ?)", -1, &insChar, nullptr);
    int64_t id = 0;
    model.ForEachPoi(kRouteDistrict, [&](const tamor_datagen::ModelPoi& p) {
        if (tamor_datagen::RevisionOf(p.uid) == tamor_datagen::PoiRevision::kDeleted) return true;
        // What the engine's records show: the address after its city and
        // county.
        const tamor_datagen::SearchDistrict* city = model.District(p.city);
        const tamor_datagen::SearchDistrict* county = model.District(p.county);
        std::string text = p.name + " " + (city ? city->name : "") + (county ? county->name : "") + p.address;
        for (const auto& t : p.tels) text += " " + tamor_datagen::PoiTelText(t);
        sqlite3_bind_int64(ins, 1, id + 1);
        sqlite3_bind_text(ins, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 3, p.city);
        sqlite3_bind_int64(ins, 4, id);
        sqlite3_step(ins);
        sqlite3_reset(ins);
        const std::string spaced = Spaced(text);
        sqlite3_bind_int64(insChar, 1, id + 1);
        sqlite3_bind_text(insChar, 2, spaced.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insChar);
        sqlite3_reset(insChar);
        ++id;
        return true;
    });
    sqlite3_finalize(ins);
    sqlite3_finalize(insChar);
    return sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::size_t Characters(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

Data& GetData() {
    static Data d;
    static bool tried = false;
    if (tried) return d;
    tried = true;
    _tamor_vi::CVCMMap::LoadCodePageTables();
    if (std::FILE* none = std::fopen("/dev/null", "w")) _tamor_vi::VSetLogStream(none);
    d.dir = std::string(TAMOR_BENCH_DATA_DIR) + "/search-province";
    tamor_datagen::RegionModel region;
    tamor_datagen::GenerateRegion("province", 11, &region);
    tamor_datagen::PoiModel model(region);
    const std::string ftsPath = d.dir + "/pois-fts5.sdb";
    const bool current = CurrentData(d.dir);
    if (!current) {
        std::fprintf(stderr, "writing the province search data into %s (once; a few minutes)\n", d.dir.c_str());
        tamor_datagen::SearchDataOptions one;
        one.routeDistrict = kRouteDistrict;
        std::string err;
        tamor_datagen::SegmenterReport seg;
        if (!tamor_datagen::WriteSearchData(model, d.dir, one, nullptr, &err) ||
            !tamor_datagen::WriteSegmenterModels(model, d.dir, &seg, &err)) {
            std::fprintf(stderr, "search data: %s\n", err.c_str());
            return d;
        }
    }
    if (!current || !Exists(ftsPath + ".done")) {
        std::fprintf(stderr, "building the FTS5 baseline in %s\n", ftsPath.c_str());
        if (!BuildFts(d, model, ftsPath)) return d;
        sqlite3_close(d.db);
        d.db = nullptr;
        if (std::FILE* f = std::fopen((ftsPath + ".done").c_str(), "w")) std::fclose(f);
    }
    if (sqlite3_open_v2(ftsPath.c_str(), &d.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return d;

    // The engine, and the province's load time.
    _NE_Search_Config_t config;
    std::memset(&config, 0, sizeof config);
    const _tamor_vi::CVString root = tamor_test::Utf8String(d.dir + "/");
    std::memcpy(config.usDataPath, root.GetBuffer(), static_cast<size_t>(root.GetLength()) * 2);
    SEDefaultProvinceDirs(&config);
    d.search = CNaviEngineSearchIF::Create(&config);
    if (!d.search) return d;
    const int province = SEEngineProvinceId(kRouteDistrict);
    {
        OfflinePoiSearchWrap wrap(&config);
        wrap.Init(root, 0);
        const auto t0 = std::chrono::steady_clock::now();
        wrap.Prepare(province);
        d.loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }

    // The POIs as the scan sees them, and the keywords.
    std::vector<tamor_datagen::ModelPoi> live;
    model.ForEachPoi(kRouteDistrict, [&](const tamor_datagen::ModelPoi& p) {
        if (tamor_datagen::RevisionOf(p.uid) == tamor_datagen::PoiRevision::kDeleted) return true;
        d.names.push_back(tamor_datagen::GbkOf(p.name));
        d.cities.push_back(p.city);
        Data::Printed pr{p.name,    model.District(p.city)->name + model.District(p.county)->name + p.address,
                         {},        p.city,
                         p.guide.x, p.guide.y,
                         {}};
        for (const auto& t : p.tels) pr.tels.push_back(tamor_datagen::PoiTelText(t));
        pr.words = p.words;
        d.printed.push_back(std::move(pr));
        if (live.size() < 200000) live.push_back(p);
        return true;
    });
    for (uint16_t city : model.Province(kRouteDistrict)->children) {
        const std::string n = model.District(city)->name;
        d.cityShortNames.push_back(n.substr(0, n.size() - std::string("市").size()));
    }
    const tamor_datagen::PoiNameLists lists = tamor_datagen::PoiNameWordLists();
    auto in = [](const std::vector<std::string>& l, const std::string& w) {
        return std::find(l.begin(), l.end(), w) != l.end();
    };
    SESharedModules shared;
    shared.segmenter.Init(tamor_test::Utf8String(d.dir + "/0/"), 0);
    tamor_datagen::Rng rng(2026);
    for (int cls = 0; cls < kClassCount; ++cls) {
        int made = 0;
        for (int guard = 0; made < kPerClass && guard < 200000; ++guard) {
            const tamor_datagen::ModelPoi& p = live[static_cast<size_t>(rng.Below(static_cast<int>(live.size())))];
            Keyword k;
            k.cls = cls;
            switch (cls) {
                case 0:
                    k.utf8 = p.words[static_cast<size_t>(rng.Below(static_cast<int>(p.words.size())))];
                    break;
                case 1:
                    for (std::size_t i = 0; i + 1 < p.words.size(); ++i)
                        if (in(lists.places, p.words[i]) && in(lists.categoryWords, p.words[i + 1]))
                            k.utf8 = p.words[i] + p.words[i + 1];
                    break;
                case 2:
                    for (const std::string& w : p.words)
                        if (in(lists.categoryWords, w)) {
                            k.utf8 = model.District(p.city)->name + w;
                            k.ftsUtf8 = w;
                            k.ftsCity = p.city;
                        }
                    break;
                case 3:
                    k.utf8 = p.name;
                    break;
                case 4:
                    if (!p.tels.empty()) {
                        k.utf8 = tamor_datagen::PoiTelText(p.tels[0]);
                        std::replace(k.utf8.begin(), k.utf8.end(), '-', ' ');
                    }
                    break;
                case 5:
                    k.utf8 = model.District(p.city)->name + model.District(p.county)->name + p.address;
                    break;
            }
            if (k.utf8.empty()) continue;
            k.city = made % 2 ? p.city : 0;
            k.district = k.city ? k.city : province << 16;
            if (k.ftsUtf8.empty()) {
                k.ftsUtf8 = k.utf8;
                k.ftsCity = k.city;
            }
            WordSegmentArray terms;
            const std::string gbk = tamor_datagen::GbkOf(k.utf8);
            if (!shared.segmenter.Segment(gbk.c_str(), terms)) continue;
            for (int i = 0; i < terms.GetSize(); ++i) {
                const std::string t = terms[i].text;
                if (t.empty() || t == " ") continue;
                k.termsGbk.push_back(t);
                k.termsUtf8.push_back(Utf8OfGbk(t.c_str()));
            }
            if (k.termsGbk.empty()) continue;
            d.keywords.push_back(k);
            ++made;
        }
    }
    d.ok = d.keywords.size() == static_cast<std::size_t>(kClassCount * kPerClass);
    return d;
}

int EngineSearch(Data& d, const Keyword& k) {
    static std::vector<_NE_Search_POIInfo_t> out(kCapacity);
    int n = kCapacity;
    const _tamor_vi::CVString w = tamor_test::Utf8String(k.utf8);
    if (d.search->SearchByName(k.district, nullptr, nullptr, 0, w.GetBuffer(), &n, out.data()) != 0) return 0;
    return n;
}

int FtsSearch(Data& d, const Keyword& k) {
    // The keyword as typed is one phrase; text typed with blanks is a
    // phrase per part, all of them required. A phrase of three characters
    // or more goes through the trigram table, a shorter one through the
    // per-character table (the trigram index cannot look it up); the city
    // restriction is the row's city; the best rows by bm25.
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < k.ftsUtf8.size();) {
        const std::size_t end = std::min(k.ftsUtf8.find(' ', at), k.ftsUtf8.size());
        if (end > at) parts.push_back(k.ftsUtf8.substr(at, end - at));
        at = end + 1;
    }
    std::string trigram, perChar;
    for (const std::string& t : parts) {
        std::string& m = Characters(t) >= 3 ? trigram : perChar;
        m += (m.empty() ? "" : " AND ") + Phrase(Characters(t) >= 3 ? t : Spaced(t));
    }
    std::string sql;
    if (!trigram.empty()) {
        sql = "SELECT id FROM poi WHERE poi MATCH ?";
        if (!perChar.empty()) sql += " AND rowid IN (SELECT rowid FROM poichar WHERE poichar MATCH ?)";
        if (k.ftsCity) sql += " AND city = ?";
    } else {
        sql = "SELECT p.id FROM poichar c JOIN poi p ON p.rowid = c.rowid WHERE poichar MATCH ?";
        if (k.ftsCity) sql += " AND p.city = ?";
    }
    sql += trigram.empty() ? " ORDER BY c.rank LIMIT 20" : " ORDER BY rank LIMIT 20";
    sqlite3_stmt*& st = d.statements[sql];
    if (!st && sqlite3_prepare_v2(d.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return 0;
    sqlite3_reset(st);
    int at = 1;
    if (!trigram.empty()) sqlite3_bind_text(st, at++, trigram.c_str(), -1, SQLITE_TRANSIENT);
    if (!perChar.empty()) sqlite3_bind_text(st, at++, perChar.c_str(), -1, SQLITE_TRANSIENT);
    if (k.ftsCity) sqlite3_bind_int(st, at++, k.ftsCity);
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++n;
    return n;
}

int ScanSearch(Data& d, const Keyword& k) {
    int n = 0;
    for (std::size_t i = 0; i < d.names.size() && n < kCapacity; ++i) {
        if (k.city && d.cities[i] != k.city) continue;
        bool all = true;
        for (const std::string& t : k.termsGbk)
            if (!std::strstr(d.names[i].c_str(), t.c_str())) {
                all = false;
                break;
            }
        n += all;
    }
    return n;
}

using SearchFn = int (*)(Data&, const Keyword&);

void RunAll(benchmark::State& state, SearchFn fn) {
    Data& d = GetData();
    if (!d.ok) return state.SkipWithError("no data");
    uint64_t found = 0;
    for (auto _ : state)
        for (const Keyword& k : d.keywords) found += static_cast<uint64_t>(fn(d, k));
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_Engine(benchmark::State& state) { RunAll(state, EngineSearch); }
void BM_Baseline_Fts5(benchmark::State& state) { RunAll(state, FtsSearch); }
void BM_Baseline_Scan(benchmark::State& state) { RunAll(state, ScanSearch); }
BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Fts5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Scan)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Stats {
    double p50 = 0, p99 = 0;
    double found = 0;  // results per keyword
};

// Timings of single searches: kRepeats per keyword, with its class and
// the results it found.
struct Sample {
    int cls;
    double us;
    int found;
    bool first;
    std::size_t keyword;
};

// The thread's CPU time in microseconds: what a search costs, whatever
// else the machine runs.
double CpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

std::vector<Sample> Time(Data& d, SearchFn fn) {
    std::vector<Sample> out;
    fn(d, d.keywords.front());  // warm
    for (std::size_t i = 0; i < d.keywords.size(); ++i)
        for (int r = 0; r < kRepeats; ++r) {
            const Keyword& k = d.keywords[i];
            const double t0 = CpuMicros();
            const int n = fn(d, k);
            out.push_back({k.cls, CpuMicros() - t0, n, r == 0, i});
        }
    return out;
}

Stats Of(const std::vector<Sample>& samples, int cls) {
    std::vector<double> us;
    uint64_t found = 0, asked = 0;
    for (const Sample& x : samples) {
        if (cls >= 0 && x.cls != cls) continue;
        us.push_back(x.us);
        if (x.first) {
            found += static_cast<uint64_t>(x.found);
            ++asked;
        }
    }
    Stats s;
    if (us.empty()) return s;
    std::sort(us.begin(), us.end());
    s.p50 = us[us.size() / 2];
    s.p99 = us[std::min(us.size() - 1, static_cast<size_t>(static_cast<double>(us.size()) * 0.99))];
    s.found = static_cast<double>(found) / static_cast<double>(asked);
    return s;
}

void PrintLatencies(Data& d) {
    std::printf("\nprovince load (route district %d, %zu live POIs): %.1f ms\n", kRouteDistrict, d.names.size(),
                d.loadMs);
    std::printf(
        "single searches, CPU time, %d keywords per class (half over the province, half in a city), %d timings "
        "each, up to %d results; fts5: the typed text as phrases, ranked by bm25:\n",
        kPerClass, kRepeats, kCapacity);
    std::printf("%-20s %9s %9s %6s | %9s %9s %6s | %9s %9s %6s | %8s %8s %8s\n", "class", "p50 us", "p99 us", "found",
                "fts5 p50", "fts5 p99", "found", "scan p50", "scan p99", "found", "p50/fts5", "p99/fts5", "p99/scan");
    const std::vector<Sample> engine = Time(d, EngineSearch), fts = Time(d, FtsSearch), scan = Time(d, ScanSearch);
    for (int cls = 0; cls <= kClassCount; ++cls) {
        const int c = cls == kClassCount ? -1 : cls;
        const Stats e = Of(engine, c), f = Of(fts, c), s = Of(scan, c);
        std::printf("%-20s %9.1f %9.1f %6.1f | %9.1f %9.1f %6.1f | %9.1f %9.1f %6.1f | %8.2f %8.2f %8.3f\n",
                    c < 0 ? "overall" : kClasses[c], e.p50, e.p99, e.found, f.p50, f.p99, f.found, s.p50, s.p99,
                    s.found, f.p50 > 0 ? e.p50 / f.p50 : 0, f.p99 > 0 ? e.p99 / f.p99 : 0,
                    s.p99 > 0 ? e.p99 / s.p99 : 0);
    }
    // Where the engine's time goes: its slowest keywords.
    std::vector<Sample> slow = engine;
    std::sort(slow.begin(), slow.end(), [](const Sample& a, const Sample& b) { return a.us > b.us; });
    std::printf("slowest keywords of the engine:\n");
    for (std::size_t i = 0; i < slow.size() && i < 8; ++i) {
        const Keyword& k = d.keywords[slow[i].keyword];
        std::printf("  %9.1f us  %-20s %s%s\n", slow[i].us, kClasses[k.cls], k.utf8.c_str(),
                    k.city ? " (in a city)" : "");
    }
}

// Recall at rank 1 of what a user types from what the results print: 1,000
// random exact names over the whole province, 20 addresses and 20
// telephone numbers in the POI's city and over the province.
void PrintRecall(Data& d) {
    const int province = SEEngineProvinceId(kRouteDistrict) << 16;
    std::map<std::string, int> named;
    for (const Data::Printed& p : d.printed) ++named[p.name];
    std::vector<_NE_Search_POIInfo_t> out(10);
    auto search = [&](int district, const std::string& keyword) {
        int n = static_cast<int>(out.size());
        const _tamor_vi::CVString w = tamor_test::Utf8String(keyword);
        if (d.search->SearchByName(district, nullptr, nullptr, 0, w.GetBuffer(), &n, out.data()) != 0) n = 0;
        return n;
    };
    auto text = [](const unsigned short* u, int max) {
        unsigned short buf[256] = {};
        for (int i = 0; i < max && i < 255 && u[i]; ++i) buf[i] = u[i];
        return tamor_test::StringUtf8(_tamor_vi::CVString(buf));
    };
    tamor_datagen::Rng rng(4242);
    // A name held by several POIs (a chain's) names no one POI over a whole
    // province: rank 1 is then a POI of that name, or the list of the cities
    // holding it (the POI's city among them), and the user picks on. A name
    // the province holds once must give that POI at rank 1.
    auto isPoi = [&](const Data::Printed& p, int n) {
        return n > 0 && out[0].eType == 0 && out[0].guidePoint.iLongitude == p.x &&
               out[0].guidePoint.iLatitude == p.y && text(out[0].strName.usName, 32) == p.name;
    };
    int strict = 0, found = 0;
    std::vector<std::string> missed;
    for (int i = 0; i < 1000; ++i) {
        const Data::Printed& p = d.printed[static_cast<size_t>(rng.Below(static_cast<int>(d.printed.size())))];
        const int n = search(province, p.name);
        bool hit = isPoi(p, n);
        strict += hit;
        if (!hit && n > 0 && out[0].eType == 0) hit = text(out[0].strName.usName, 32) == p.name;
        for (int k = 0; !hit && k < n && out[k].eType == 1; ++k) hit = out[k].nDistrictID == p.city;
        found += hit;
        if (!hit && missed.size() < 5) missed.push_back(p.name);
    }
    std::vector<const Data::Printed*> unique;
    for (const Data::Printed& p : d.printed)
        if (named[p.name] == 1) unique.push_back(&p);
    int uniqueAsked = 0, uniqueFound = 0;
    for (std::size_t i = 0; i < unique.size() && uniqueAsked < 1000;
         i += std::max<std::size_t>(1, unique.size() / 1000)) {
        ++uniqueAsked;
        const bool hit = isPoi(*unique[i], search(province, unique[i]->name));
        uniqueFound += hit;
        if (!hit && missed.size() < 10) missed.push_back(unique[i]->name + " (unique)");
    }
    std::printf(
        "\nrecall at rank 1, whole province: 1,000 random exact names %d/1000 (the POI itself at rank 1: %d/1000); "
        "names unique in the province %d/%d\n",
        found, strict, uniqueFound, uniqueAsked);
    // Unique names typed with a blank between two of their words.
    int blankAsked = 0, blankFound = 0;
    for (std::size_t i = 0; i < unique.size() && blankAsked < 150; i += std::max<std::size_t>(1, unique.size() / 150)) {
        const Data::Printed& p = *unique[i];
        if (p.words.size() < 2) continue;
        const std::size_t cut = 1 + static_cast<std::size_t>(rng.Below(static_cast<int>(p.words.size()) - 1));
        std::string typed;
        for (std::size_t w = 0; w < p.words.size(); ++w) typed += (w == cut ? " " : "") + p.words[w];
        ++blankAsked;
        const bool hit = isPoi(p, search(province, typed));
        blankFound += hit;
        if (!hit && missed.size() < 15) missed.push_back(typed + " (with a blank)");
    }
    // Names that POIs of several cities bear, one word of them a city's
    // short name: every city holding the name listed with its number of
    // POIs of that name, and no other.
    std::map<std::string, std::map<uint16_t, int>> holders;
    std::map<std::string, const Data::Printed*> sample;
    for (const Data::Printed& p : d.printed)
        if (named[p.name] >= 2) {
            ++holders[p.name][p.city];
            sample[p.name] = &p;
        }
    int chainAsked = 0, chainListed = 0;
    for (const auto& [name, cities] : holders) {
        if (cities.size() < 2) continue;
        const std::vector<std::string>& w = sample[name]->words;
        const bool cityWord = std::any_of(d.cityShortNames.begin(), d.cityShortNames.end(), [&](const std::string& c) {
            return std::find(w.begin(), w.end(), c) != w.end();
        });
        if (!cityWord) continue;
        ++chainAsked;
        const int n = search(province, name);
        std::map<uint16_t, int> listed;
        for (int k = 0; k < n && out[k].eType == 1; ++k)
            listed[static_cast<uint16_t>(out[k].nDistrictID)] = out[k].nWeight;
        // As many cities as the count holds, each one holding the name as
        // often as listed.
        bool all = listed.size() == std::min(cities.size(), out.size());
        for (const auto& [city, count] : listed) {
            const auto at = cities.find(city);
            all = all && at != cities.end() && at->second == count;
        }
        chainListed += all;
        if (!all && missed.size() < 20) missed.push_back(name + " (a chain's, cities with counts)");
    }
    std::printf(
        "names typed with a blank between two words, unique in the province, at rank 1: %d/%d\n"
        "names several cities hold, with a city's short name among their words: every city listed with its count "
        "%d/%d\n",
        blankFound, blankAsked, chainListed, chainAsked);
    for (const std::string& m : missed) std::printf("  missed: %s\n", m.c_str());
    // Addresses and numbers: rank 1 is a POI at that address, or holding
    // that number (for a number several POIs share, over the province, the
    // list of their cities with the POI's).
    int addr[2] = {}, tel[2] = {}, asked = 0, telAsked = 0;
    while (asked < 20 || telAsked < 20) {
        const Data::Printed& p = d.printed[static_cast<size_t>(rng.Below(static_cast<int>(d.printed.size())))];
        for (int scope = 0; scope < 2; ++scope) {
            const int district = scope ? province : p.city;
            if (asked < 20) {
                const int n = search(district, p.address);
                const bool hit = n > 0 && out[0].eType == 0 && text(out[0].strDiscription, 128) == p.address;
                addr[scope] += hit;
                if (!hit) std::printf("  address missed (%s): %s\n", scope ? "province" : "city", p.address.c_str());
            }
            if (telAsked < 20 && !p.tels.empty()) {
                const int n = search(district, p.tels[0]);
                bool hit = false;
                for (unsigned t = 0; n > 0 && out[0].eType == 0 && t < out[0].nTelCount; ++t)
                    hit = hit || text(out[0].telArray[t].usTel, 32) == p.tels[0];
                // A number several POIs share (a hotline) lists their cities.
                for (int k = 0; !hit && k < n && out[k].eType == 1; ++k) hit = out[k].nDistrictID == p.city;
                tel[scope] += hit;
                if (!hit) std::printf("  number missed (%s): %s\n", scope ? "province" : "city", p.tels[0].c_str());
            }
        }
        asked += asked < 20;
        telAsked += telAsked < 20 && !p.tels.empty();
    }
    std::printf("recall at rank 1, addresses as printed: in the city %d/20, whole province %d/20\n", addr[0], addr[1]);
    std::printf("recall at rank 1, telephone numbers as printed: in the city %d/20, whole province %d/20\n", tel[0],
                tel[1]);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Data& d = GetData();
    if (!d.ok) {
        std::fprintf(stderr, "poi_search_bench: no data in %s\n", d.dir.c_str());
        return 1;
    }
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tamor_bench::PrintRatios(reporter, {{"BM_Engine", "BM_Baseline_Fts5"}, {"BM_Engine", "BM_Baseline_Scan"}},
                             "us/keyword", static_cast<double>(d.keywords.size()));
    PrintLatencies(d);
    PrintRecall(d);
    if (d.search) CNaviEngineSearchIF::Release(d.search);
    for (auto& st : d.statements) sqlite3_finalize(st.second);
    sqlite3_close(d.db);
    benchmark::Shutdown();
    return 0;
}
