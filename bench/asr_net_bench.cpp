// State scoring with the per-state cache against the plain 64 × 24 sum, in
// the same run: 100 frames of rendered speech, every tied state asked four
// times per frame as the decoder's tokens in one state do. (Network building
// from grammar text against reading compiled slot files joins here once the
// network lands.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "asr/HMMMap.h"
#include "asr/MemPool.h"
#include "asr/OBVSEQ.h"
#include "asr/ReportError.h"
#include "bench/BenchRatios.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"

namespace {

constexpr int kFrames = 100, kAsks = 4;

struct Scene {
    easr::MONOPHONE mono;
    easr::HMMMap hmm;
    easr::OBVSEQ obv;
    bool ok = false;
    Scene() {
        mono.names.push_back("");
        for (const auto& n : tamor_datagen::AsrPhones()) mono.names.push_back(n);
        mono.count = static_cast<uint8_t>(mono.names.size());
        mono.silIdx = static_cast<uint8_t>(mono.GetMonophoneIdx("sil"));
        mono.teeIdx = static_cast<uint8_t>(mono.GetMonophoneIdx("sp"));
        mono.wildIdx = static_cast<uint8_t>(mono.GetMonophoneIdx("*"));
        const std::vector<uint8_t> model = tamor_datagen::AsrAcousticModelBytes(1);
        const std::vector<uint8_t> map = tamor_datagen::AsrStateMapBytes();
        if (!hmm.ReadBytes(model.data(), model.size(), map.data(), map.size(), &mono)) return;
        std::vector<int> phones;
        for (const char* syl : {"dao", "hang", "chang", "an", "lu", "bei", "jing"})
            for (int p : tamor_datagen::SyllablePhones(syl)) phones.push_back(p);
        std::vector<int16_t> s;
        int a = 0, b = 0;
        tamor_datagen::RenderAsrUtterance(phones, 7, 100, 100, &s, &a, &b);
        int frames = 0;
        obv.Reset();
        obv.ExtractFeature(s.data(), static_cast<int>(s.size()), &frames, true);
        obv.model = hmm.Tables();
        ok = frames >= kFrames && obv.PrepareFrames(0, kFrames);
    }
};

Scene& TheScene() {
    static Scene s;
    return s;
}

void BM_GetObvProbCached(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) return state.SkipWithError("no model");
    for (auto _ : state) {
        s.obv.ClearStateCache();
        long sum = 0;
        for (int t = 0; t < kFrames; ++t)
            for (int st = 0; st < easr::HMM_TOTALSTATENUM; ++st)
                for (int k = 0; k < kAsks; ++k) sum += s.obv.GetObvProb(st, t);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_GetObvProbCached)->Unit(benchmark::kMillisecond);

void BM_Baseline_UncachedSum(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) return state.SkipWithError("no model");
    for (auto _ : state) {
        long sum = 0;
        for (int t = 0; t < kFrames; ++t)
            for (int st = 0; st < easr::HMM_TOTALSTATENUM; ++st)
                for (int k = 0; k < kAsks; ++k) sum += s.obv.ObvScore(st, t);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Baseline_UncachedSum)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    easr::MemPool::AddStandardPools();
    TheScene();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tamor_bench::PrintRatios(reporter, {{"BM_GetObvProbCached", "BM_Baseline_UncachedSum"}}, "time (ms)", 1000);
    benchmark::Shutdown();
    return 0;
}
