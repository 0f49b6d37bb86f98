// Junction pictures: one 512 x 512 picture from a package of 200 through
// the reader and the renderer's loader (GetResourceData: open, head, binary
// search, one block read, uncompress; RenderExpandMap: PNG decode into a
// texture-ready block) against decoding the same PNG from memory, measured
// in the same run. The picture is asked with a kind the reader does not
// cache, so every iteration reads the package; the reader's part is also
// timed alone. The ratio is printed at the end.
//
// The loader holds two picture-sized blocks at once (the decoder's and the
// engine block it copies into); with glibc's default thresholds the heap is
// trimmed after each iteration and grown again, and the page faults cost
// far more than the copy. MALLOC_TRIM_THRESHOLD_=67108864 and
// MALLOC_MMAP_THRESHOLD_=67108864 in the environment show the cost without
// that churn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/navi_grid_map/src/navi_grid_map.h"
#include "tools/datagen/JunctionPackageWriter.h"
#include "vi/vos/vsi/VOSPng.h"

namespace {

constexpr int kPictures = 200;
constexpr int kSide = 512;

struct Data {
    std::string dir;
    std::vector<unsigned char> png;  // the picture asked for
    std::string name;
};

Data& TheData() {
    static Data* d = [] {
        auto* data = new Data;
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamor-junction-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        data->dir = tmpl;
        std::vector<tamor_datagen::JunctionPicture> pics;
        for (int i = 0; i < kPictures; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "EXIT %03d", i);
            pics.push_back({name, tamor_datagen::JunctionBackgroundPng(kSide, kSide, i), false});
        }
        data->png = pics[137].png;
        data->name = "b&" + pics[137].name;
        std::string error;
        if (!tamor_datagen::WriteJunctionPackage(data->dir, "b", pics, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return data;
    }();
    return *d;
}

void BM_ReadAndExpand(benchmark::State& state) {
    Data& d = TheData();
    CNaviGridMap* map = static_cast<CNaviGridMap*>(CNaviGridMapIF::Create((d.dir + "/").c_str()));
    for (auto _ : state) {
        _NGM_Picture_t pic{};
        std::strncpy(pic.name, d.name.c_str(), sizeof pic.name - 1);
        if (!map->RenderExpandMap(pic, 3)) state.SkipWithError("the picture cannot be read");
        benchmark::DoNotOptimize(pic.pixels);
        NFree(pic.pixels);
    }
    CNaviGridMapIF::Release(map);
}
BENCHMARK(BM_ReadAndExpand)->Unit(benchmark::kMicrosecond);

// The reader's part alone.
void BM_GetResourceData(benchmark::State& state) {
    Data& d = TheData();
    CNaviGridMapData reader;
    reader.SetResPath((d.dir + "/").c_str());
    for (auto _ : state) {
        void* out = nullptr;
        int size = 0;
        if (!reader.GetResourceData(d.name.c_str(), 3, &out, &size)) state.SkipWithError("the picture cannot be read");
        benchmark::DoNotOptimize(out);
        CNaviGridMapData::FreeResourceData(out);
    }
}
BENCHMARK(BM_GetResourceData)->Unit(benchmark::kMicrosecond);

void BM_Baseline_DecodeFromMemory(benchmark::State& state) {
    Data& d = TheData();
    for (auto _ : state) {
        _tamor_vi::VOSPngImage image{nullptr, 0};
        int size = static_cast<int>(d.png.size()), w = 0, h = 0, bpp = 0;
        _tamor_vi::VOSPngDecodeImage(&image, d.png.data(), &size, &w, &h, &bpp);
        if (!image.buffer) state.SkipWithError("the picture cannot be decoded");
        benchmark::DoNotOptimize(image.buffer);
        _tamor_vi::VOSPngFreeImage(&image);
    }
}
BENCHMARK(BM_Baseline_DecodeFromMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const int rc = tamor_bench::RunWithRatios(argc, argv, {{"BM_ReadAndExpand", "BM_Baseline_DecodeFromMemory"}});
    std::filesystem::remove_all(TheData().dir);
    return rc;
}
