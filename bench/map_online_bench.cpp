// The online base store on a 30-unit reply of the generated region's
// level-17 units: handed over in 1,400-byte pieces (one network packet
// each), parsed and stored, against putting the same 30 records straight
// into a storage of the same kind. Prints ms per reply and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/vmap/QVMDCache.h"
#include "framework/mapdata/vmap/QVMDDataTMP.h"
#include "framework/storage/VDataStorage.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/MapUnitReply.h"
#include "tools/datagen/MapUnitWriter.h"
#include "tools/datagen/RegionModel.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;

// Steps are numbered 1 to 7 across both benchmarks and the set-up, one number for each check.
[[noreturn]] void Fail(int where) {
    std::fprintf(stderr, "map_online_bench: set-up step %d failed\n", where);
    std::abort();
}

const std::size_t kPiece = 1400;
const int kUnits = 30;

// ids, records and the units inside reply share one order: entry i of each describes the same
// unit, so both benchmarks store the same 30 records.
struct Data {
    std::string dir;
    std::vector<CQVDBID> ids;
    std::vector<std::vector<unsigned char>> records;
    std::vector<unsigned char> reply;
};

const Data& TheData() {
    static Data* d = [] {
        auto* out = new Data;
        out->dir = std::string(TAMOR_BENCH_DATA_DIR) + "/map_online";
        std::filesystem::create_directories(out->dir);
        // BM_PutStraight30 creates its storage by this name, so TheData has to be called before
        // the registry is asked for it. The static above makes the registration happen once.
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        // Requests need an address to be recorded; sending is stopped, so
        // nothing goes to it.
        CQVDBUrl::SetHost(CQVDBUrl::kMapHost, _tamor_vi::CVString("127.0.0.1:9"));
        tamor_datagen::RegionModel model;
        if (!tamor_datagen::GenerateRegion("city", 7, &model)) Fail(1);
        const tamor_datagen::MapUnitSource source(model);
        const int row = tamor_datagen::MapLevelRowOf(17);
        const int64_t side = tamor_datagen::MapUnitSide(row);
        const int64_t cx = (source.left + source.right) / 2, cy = (source.bottom + source.top) / 2;
        std::vector<tamor_datagen::MapReplyUnit> units;
        for (int i = 0; i < kUnits; ++i) {
            tamor_datagen::MapUnitCell cell;
            // The units form a block six wide and five high, growing from the region's centre
            // towards larger x and y. Steps of one unit side give each i its own cell: i = 8 is
            // column 2, row 1.
            if (!tamor_datagen::MapUnitCellAt(row, cx + (i % 6) * side, cy + (i / 6) * side, &cell)) Fail(2);
            tamor_datagen::EncodedUnit e;
            const tamor_datagen::UnitRecordModel m =
                source.Content(cell, tamor_datagen::MapUnitContentKind::Base, 1000);
            if (!tamor_datagen::EncodeUnitRecord(m, 1000, &e, nullptr)) Fail(3);
            CQVDBID id;
            id.unitDepth = CQVDBID::kUnitDepth;
            id.levelClass = static_cast<int8_t>(row);
            id.queryLevel = id.requestLevel = 17;
            for (int k = 0; k < 4; ++k) id.unitIndex[k] = cell.index[k];
            out->ids.push_back(id);
            out->records.push_back(tamor_datagen::MapServiceUnitRecord(e.bytes, 1000, 1, true));
            units.push_back({0, out->records.back()});
        }
        out->reply = tamor_datagen::EncodeMapUnitReply(units);
        return out;
    }();
    return *d;
}

void BM_ParseAndStore30(benchmark::State& state) {
    const Data& d = TheData();
    // Declared before the store, which receives the addresses of all three in Init, so that they
    // outlive it.
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    CQVMDCache cache;
    CQVMDDataTMP store;
    store.kind = 1;
    // The limits are the same as for the storage in BM_PutStraight30, 64 << 20 being 67,108,864,
    // but the folder is a separate one, so neither benchmark finds the other's records.
    if (!store.Init(CVString((d.dir + "/parse/").c_str()), CVString(), &catalogue, &buffer, &cache, 2, 2000, 64 << 20))
        Fail(4);
    // Comes before the first Request, so that the loop below is the one source of reply data.
    store.StopRequest();
    std::vector<CQVDBID> ids = d.ids;
    std::vector<CQVDBID*> list;
    // These point into the local copy, which must not be resized while the list is in use. The
    // order is reversed: list[0] is the last unit, ids[29].
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) list.push_back(&*it);
    for (auto _ : state) {
        // Clears what the previous iteration recorded, since the same units are asked for again.
        store.record.Reset();
        if (!store.Request(list.data(), kUnits)) Fail(5);
        for (std::size_t at = 0; at < d.reply.size(); at += kPiece) {
            // The last piece carries the remainder: a reply of 3,000 bytes goes over as 1,400,
            // 1,400 and 200.
            const std::size_t n = std::min(kPiece, d.reply.size() - at);
            // The sequence is read from the store after Request, so the pieces are passed in under
            // its current value.
            store.OnData(d.reply.data() + at, static_cast<int>(n), store.sequence);
        }
    }
    state.counters["reply bytes"] = static_cast<double>(d.reply.size());
}
BENCHMARK(BM_ParseAndStore30)->Unit(benchmark::kMillisecond);

void BM_PutStraight30(benchmark::State& state) {
    const Data& d = TheData();
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kDataStorageSqliteName), CVString(kDataStorageSqliteClassId),
                                            &out) != VCOM_OK)
        Fail(6);
    auto* storage = static_cast<IVDataStorageInterface*>(out);
    if (!storage->Init(CVString((d.dir + "/straight/").c_str()), CVString("DTTempdat"), CVString("fifo"), 2, 2000,
                       64 << 20))
        Fail(7);
    // The keys are made ahead of the loop so that building them is not timed.
    std::vector<CVString> keys(kUnits);
    for (int i = 0; i < kUnits; ++i)
        d.ids[static_cast<std::size_t>(i)].GetUnitStoreKey(keys[static_cast<std::size_t>(i)]);
    for (auto _ : state)
        for (int i = 0; i < kUnits; ++i) {
            const auto& r = d.records[static_cast<std::size_t>(i)];
            // The set-up does not empty the folder, so a key can be present even in the first
            // iteration. The look-up and the removal are part of the measured time.
            if (storage->Exists(keys[static_cast<std::size_t>(i)])) storage->Remove(keys[static_cast<std::size_t>(i)]);
            storage->Put(keys[static_cast<std::size_t>(i)], r.data(), static_cast<int>(r.size()));
        }
    storage->UnInit();
    storage->Release();
}
BENCHMARK(BM_PutStraight30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(argc, argv, {{"BM_ParseAndStore30", "BM_PutStraight30"}}, "ms per reply", 1000);
}
