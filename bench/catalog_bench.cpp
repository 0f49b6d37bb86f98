// The city directory of the data catalogue against a plain parse of the same
// text, measured in the same run:
//   - CQVDCDirectory::Load of the DVDirectory.cfg of a province-size region
//     (read, GBK to UTF-8, cJSON, records with their strings), against
//     cJSON_Parse of the file's text held in memory;
//   - one CQVDCDirectory::Search per keystroke while a city's spelling is
//     typed (c, ch, cha, ...), against the same parse.
// The ratios (time / baseline time) are printed at the end.
#include <benchmark/benchmark.h>
#include <cJSON.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFile.h"

namespace {

using _tamor_framework::CQVDCDirectory;
using _tamor_vi::CVString;

struct Data {
    std::string folder;    // ends in "/"
    std::string text;      // the file's bytes
    std::string spelling;  // of the last city: the one typed
    bool ok = false;
};

const Data& TheData() {
    static const Data data = [] {
        Data d;
        _tamor_vi::VOSInit();
        d.folder = std::string(TAMOR_BENCH_DATA_DIR) + "/catalog/";
        tamor_datagen::RegionModel model;
        tamor_datagen::Catalog catalog;
        std::string err;
        if (!tamor_datagen::GenerateRegion("province", 1, &model) ||
            !tamor_datagen::BuildCatalog(model, &catalog, &err) ||
            !tamor_datagen::WriteCatalogFiles(catalog, d.folder, &err)) {
            std::fprintf(stderr, "catalog_bench: %s\n", err.c_str());
            return d;
        }
        _tamor_vi::VReadWholeFile(d.folder + tamor_datagen::kDirectoryFileName, &d.text);
        d.spelling = catalog.country.children.back().children.back().spelling;
        d.ok = !d.text.empty();
        return d;
    }();
    return data;
}

void BM_Baseline_CJsonParse(benchmark::State& state) {
    const Data& d = TheData();
    if (!d.ok) {
        state.SkipWithError("no catalogue");
        return;
    }
    for (auto _ : state) {
        cJSON* root = cJSON_Parse(d.text.c_str());
        benchmark::DoNotOptimize(root);
        cJSON_Delete(root);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.text.size()));
}
BENCHMARK(BM_Baseline_CJsonParse);

void BM_DirectoryLoad(benchmark::State& state) {
    const Data& d = TheData();
    if (!d.ok) {
        state.SkipWithError("no catalogue");
        return;
    }
    CQVDCDirectory directory;
    const CVString folder(d.folder.c_str());
    int records = 0;
    for (auto _ : state) {
        if (!directory.Load(folder)) {
            state.SkipWithError("the directory did not load");
            break;
        }
        records = directory.records.GetSize();
    }
    state.counters["top-level records"] = records;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.text.size()));
}
BENCHMARK(BM_DirectoryLoad);

void BM_SearchPerKeystroke(benchmark::State& state) {
    const Data& d = TheData();
    CQVDCDirectory directory;
    if (!d.ok || !directory.Load(CVString(d.folder.c_str()))) {
        state.SkipWithError("no catalogue");
        return;
    }
    std::vector<CVString> typed;
    for (std::size_t n = 1; n <= d.spelling.size(); ++n) typed.emplace_back(d.spelling.substr(0, n).c_str());
    int found = 0;
    // Each round starts afresh: its first keystroke differs from the last
    // text of the round before, which the directory keeps.
    for (auto _ : state) {
        for (const CVString& t : typed) found = directory.Search(t)->GetSize();
    }
    state.counters["keystrokes"] = static_cast<double>(typed.size());
    state.counters["found at the end"] = found;
}
BENCHMARK(BM_SearchPerKeystroke);

}  // namespace

int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(
        argc, argv,
        {{"BM_DirectoryLoad", "BM_Baseline_CJsonParse"}, {"BM_SearchPerKeystroke", "BM_Baseline_CJsonParse"}});
}
