// The data storage component against plain baselines measured in the same
// run, on 10,000 values of map-unit size (1 to 8 KB, 45 MB in all):
//   - the SQLite engine's Put and Get against raw sqlite3 prepared statements
//     on the same schema, in one transaction each (the store begins one at
//     Init and, without reads in between, commits the puts when it closes);
//   - the file engine's Put and Get (the tile caches) against appending the
//     values to one file and reading them back from their offsets.
// Each iteration does all 10,000 operations, on a new store for the puts.
// The ratios (time / baseline time) and the time per operation are printed
// at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/storage/VDataStorage.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using _tamor_framework::CreateDataStorageInstance;
using _tamor_framework::IVDataStorageInterface;
using _tamor_vi::CVString;

// Times 10,000 puts and gets through the storage component's SQLite and file engines, beside raw
// sqlite3 and stdio doing the same work on the same keys and values. TheData makes the keys,
// values and read order once, in a temporary directory that also holds every store. The put
// benchmarks start each iteration with the old files removed; the engine gets and the raw SQLite
// get read stores that ReadStore fills once per engine. The plain file read instead needs the file
// and offsets left by the append benchmark, which must run earlier in the same process.
constexpr int kValues = 10000;

// keys, values and offsets share one index, and readOrder holds such indexes.
struct Data {
    std::string dir;
    std::vector<std::string> keys;
    std::vector<std::vector<unsigned char>> values;
    std::vector<int> readOrder;  // a shuffled order for the gets
    std::vector<long> offsets;   // of each value in the appended file
};

Data& TheData() {
    static Data* d = [] {
        // Never deleted, so the object is still there when the exit handler below asks for its
        // directory.
        auto* data = new Data;
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamor-storage-bench-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in the string's own buffer, so tmpl then holds the real
        // path.
        if (!mkdtemp(tmpl.data())) std::abort();
        data->dir = tmpl;
        // The fixed seed gives every run the same sizes, bytes and read order with a given
        // standard library. Both size bounds are inclusive, for a mean of 4,608 bytes.
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> size(1024, 8192);
        for (int i = 0; i < kValues; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "unit_%05d", i);
            data->keys.push_back(key);
            std::vector<unsigned char> v(static_cast<std::size_t>(size(rng)));
            for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<unsigned char>(rng());
            data->values.push_back(std::move(v));
            data->readOrder.push_back(i);
        }
        // Shuffled so that the gets do not simply follow the order of insertion. All the get
        // benchmarks share this order.
        std::shuffle(data->readOrder.begin(), data->readOrder.end(), rng);
        // Runs on a normal exit only: std::abort, used for failures throughout, skips exit
        // handlers and leaves the directory behind.
        std::atexit([] { std::filesystem::remove_all(TheData().dir); });
        return data;
    }();
    return *d;
}

std::string PathOf(const std::string& name) { return TheData().dir + "/" + name; }

// Tries the extensions of all the stores, whichever engine made them. Removing a file that does
// not exist is not an error, so the first iteration needs no special case.
void RemoveStore(const std::string& name) {
    for (const char* ext : {".sdb", ".idx", ".dat", ".bin"}) std::filesystem::remove(PathOf(name + ext));
}

// Returns null on failure, after releasing an instance whose Init failed. On success the caller
// owns the store and ends it with UnInit and then Release.
IVDataStorageInterface* OpenStore(const char* classId, const std::string& name) {
    void* out = nullptr;
    if (CreateDataStorageInstance(CVString(classId), &out) != 0) return nullptr;
    auto* s = static_cast<IVDataStorageInterface*>(out);
    if (!s->Init(CVString(TheData().dir.c_str()), CVString(name.c_str()), CVString("fifo"), 16, 20480, -1)) {
        s->Release();
        return nullptr;
    }
    return s;
}

// ---- SQLite ------------------------------------------------------------------

sqlite3* OpenRaw(const std::string& name, bool create) {
    sqlite3* db = nullptr;
    if (sqlite3_open(PathOf(name + ".sdb").c_str(), &db) != SQLITE_OK) std::abort();
    if (create) {
        // The table bears the store's name, which goes into the SQL unquoted and so has to be a
        // plain identifier.
        const std::string t = name;
        // SQLite needs this setting before the first table is created; afterwards it would not
        // take effect without a VACUUM.
        sqlite3_exec(db, "PRAGMA auto_vacuum = 1;", nullptr, nullptr, nullptr);
        sqlite3_exec(
            db, ("CREATE TABLE " + t + " ( id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(64), value blob )").c_str(),
            nullptr, nullptr, nullptr);
        sqlite3_exec(db, ("CREATE INDEX " + t + "_idx_key ON " + t + "( key )").c_str(), nullptr, nullptr, nullptr);
    }
    return db;
}

void RawSqlitePutAll(const std::string& name) {
    const Data& d = TheData();
    sqlite3* db = OpenRaw(name, true);
    // Without an explicit transaction SQLite would commit every insert on its own, and the commits
    // would swamp the time measured.
    sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("INSERT INTO " + name + " ( key, value )VALUES( ?, ? )").c_str(), -1, &st, nullptr);
    for (int i = 0; i < kValues; ++i) {
        // SQLITE_STATIC tells SQLite not to copy, so the key and value must stay in place while
        // bound. They belong to TheData, which lives as long as the process.
        sqlite3_bind_text(st, 1, d.keys[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_blob(st, 2, d.values[i].data(), static_cast<int>(d.values[i].size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) std::abort();
        // A statement has to be reset before it can be bound again. The old bindings survive the
        // reset and are replaced in the next round.
        sqlite3_reset(st);
    }
    // The statement goes first, as sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void EnginePutAll(const char* classId, const std::string& name) {
    const Data& d = TheData();
    IVDataStorageInterface* s = OpenStore(classId, name);
    if (!s) std::abort();
    for (int i = 0; i < kValues; ++i)
        if (!s->Put(CVString(d.keys[i].c_str()), d.values[i].data(), static_cast<int>(d.values[i].size())))
            std::abort();
    // Closing belongs to the timed work: this is where the puts are committed, as the raw version
    // commits before it returns.
    s->UnInit();
    s->Release();
}

void BM_Baseline_SqlitePut(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        RemoveStore("RawPut");
        state.ResumeTiming();
        RawSqlitePutAll("RawPut");
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
// The count is fixed because each iteration writes the whole 45 MB set; the library would
// otherwise choose its own.
BENCHMARK(BM_Baseline_SqlitePut)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteEnginePut(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        RemoveStore("EnginePut");
        state.ResumeTiming();
        EnginePutAll(_tamor_framework::kDataStorageSqliteClassId, "EnginePut");
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_SqliteEnginePut)->Unit(benchmark::kMillisecond)->Iterations(3);

// The stores the gets read, written once.
const std::string& ReadStore(const char* classId) {
    // Keyed by the text of the class id, with an empty name meaning not yet written. Map nodes do
    // not move, so a returned reference stays valid when the other engine's store is added.
    static std::map<std::string, std::string> made;
    std::string& name = made[classId];
    if (name.empty()) {
        name = std::string(classId).find("file") != std::string::npos ? "ReadFile" : "ReadSql";
        RemoveStore(name);
        EnginePutAll(classId, name);
    }
    return name;
}

void BM_Baseline_SqliteGet(benchmark::State& state) {
    const Data& d = TheData();
    const std::string& name = ReadStore(_tamor_framework::kDataStorageSqliteClassId);
    // Opens the store the engine itself wrote, so both sides of the comparison read the same file,
    // table and index.
    sqlite3* db = OpenRaw(name, false);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT value FROM " + name + " WHERE key = ?").c_str(), -1, &st, nullptr);
    // The keys in the database's own encoding (the store opens it as UTF-16).
    std::vector<std::u16string> keys16;
    // Widening char by char is correct only because the keys are ASCII.
    for (const std::string& k : d.keys) keys16.emplace_back(k.begin(), k.end());
    // One read transaction, as the store keeps one open from Init on.
    sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        for (int i : d.readOrder) {
            sqlite3_bind_text16(st, 1, keys16[i].c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_ROW) std::abort();
            const void* blob = sqlite3_column_blob(st, 0);
            int n = sqlite3_column_bytes(st, 0);
            // The blob pointer is valid only until the statement is reset or stepped, so the copy
            // comes before the reset. Allocating and freeing each value matches Get, whose buffer
            // the caller frees.
            void* copy = VMALLOC(n);
            std::memcpy(copy, blob, static_cast<std::size_t>(n));
            benchmark::DoNotOptimize(copy);
            VFREE(copy);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Baseline_SqliteGet)->Unit(benchmark::kMillisecond);

void EngineGets(benchmark::State& state, const char* classId) {
    const Data& d = TheData();
    // On first use ReadStore fills and closes the store before it is opened here, all outside the
    // timed loop, as is the conversion of the keys below.
    IVDataStorageInterface* s = OpenStore(classId, ReadStore(classId));
    if (!s) std::abort();
    std::vector<CVString> keys;
    for (int i = 0; i < kValues; ++i) keys.emplace_back(d.keys[i].c_str());
    for (auto _ : state) {
        for (int i : d.readOrder) {
            void* data = nullptr;
            int n = 0;
            // Only the length is checked against the value put, which keeps a comparison of the
            // bytes out of the time.
            if (!s->Get(keys[i], data, n) || n != static_cast<int>(d.values[i].size())) std::abort();
            benchmark::DoNotOptimize(data);
            VFREE(data);
        }
    }
    s->UnInit();
    s->Release();
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_SqliteEngineGet(benchmark::State& state) { EngineGets(state, _tamor_framework::kDataStorageSqliteClassId); }
BENCHMARK(BM_SqliteEngineGet)->Unit(benchmark::kMillisecond);

// ---- files -------------------------------------------------------------------

void BM_Baseline_FileAppend(benchmark::State& state) {
    Data& d = TheData();
    for (auto _ : state) {
        state.PauseTiming();
        RemoveStore("Append");
        state.ResumeTiming();
        std::FILE* f = std::fopen(PathOf("Append.bin").c_str(), "wb");
        if (!f) std::abort();
        // Each iteration rewrites the file, so the offsets start afresh. Left to pile up, three
        // iterations would give 30,000 entries and the read baseline would refuse to run.
        d.offsets.clear();
        for (int i = 0; i < kValues; ++i) {
            // Taken before the write, so it is where the value starts: sizes of 3,000 and 5,000
            // give offsets 0, 3000 and 8000.
            d.offsets.push_back(std::ftell(f));
            if (std::fwrite(d.values[i].data(), 1, d.values[i].size(), f) != d.values[i].size()) std::abort();
        }
        // Inside the timed part, since closing flushes what stdio still holds in its buffer.
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
// Registered ahead of BM_Baseline_FileRead because benchmarks run in the order of registration.
BENCHMARK(BM_Baseline_FileAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FileEnginePut(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        RemoveStore("EngineFile");
        state.ResumeTiming();
        EnginePutAll(_tamor_framework::kDataStorageFileClassId, "EngineFile");
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FileEnginePut)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Baseline_FileRead(benchmark::State& state) {
    const Data& d = TheData();
    // A filter that leaves out the append baseline leaves the offsets empty; this run is then
    // skipped instead of reading a file that is not there.
    if (d.offsets.size() != static_cast<std::size_t>(kValues)) {
        state.SkipWithError("the appended file is missing (run with the append baseline)");
        return;
    }
    std::FILE* f = std::fopen(PathOf("Append.bin").c_str(), "rb");
    if (!f) std::abort();
    for (auto _ : state) {
        for (int i : d.readOrder) {
            const std::size_t n = d.values[i].size();
            void* copy = VMALLOC(n);
            if (std::fseek(f, d.offsets[i], SEEK_SET) != 0 || std::fread(copy, 1, n, f) != n) std::abort();
            benchmark::DoNotOptimize(copy);
            VFREE(copy);
        }
    }
    std::fclose(f);
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Baseline_FileRead)->Unit(benchmark::kMillisecond);

void BM_FileEngineGet(benchmark::State& state) { EngineGets(state, _tamor_framework::kDataStorageFileClassId); }
BENCHMARK(BM_FileEngineGet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The last argument brings an iteration down to one operation: 45 ms for 10,000 of them is
    // shown as 4.5 us.
    return tamor_bench::RunWithRatios(argc, argv,
                                      {{"BM_SqliteEnginePut", "BM_Baseline_SqlitePut"},
                                       {"BM_SqliteEngineGet", "BM_Baseline_SqliteGet"},
                                       {"BM_FileEnginePut", "BM_Baseline_FileAppend"},
                                       {"BM_FileEngineGet", "BM_Baseline_FileRead"}},
                                      "us/op", kValues);
}
