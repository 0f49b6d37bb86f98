// State scoring with the per-state cache against the plain 64 × 24 sum, in
// the same run: 100 frames of rendered speech, every tied state asked four
// times per frame as the decoder's tokens in one state do. And a city's
// 2,000-name slot with its start, end and self links read from compiled slot
// and slot-link files against building the same from grammar text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "asr/HMMMap.h"
#include "asr/MemPool.h"
#include "asr/NET.h"
#include "asr/OBVSEQ.h"
#include "asr/ReportError.h"
#include "bench/BenchRatios.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"

namespace {

// Both scoring benchmarks make 100 × 4 = 400 requests for each tied state per iteration.
constexpr int kFrames = 100, kAsks = 4;

// Holds the phones, the acoustic model and the prepared features that both scoring benchmarks
// share. ok stays false if the model is refused or the speech gives too few frames.
struct Scene {
    easr::MONOPHONE mono;
    easr::HMMMap hmm;
    easr::OBVSEQ obv;
    bool ok = false;
    Scene() {
        // An empty name takes index 0, so real phones count from 1, and count includes the empty
        // entry. It is stored in a uint8_t, so the list must not pass 255 names. The index lookups
        // below need the list filled first.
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
        // The whole utterance goes in as a single chunk flagged as the last.
        obv.ExtractFeature(s.data(), static_cast<int>(s.size()), &frames, true);
        obv.model = hmm.Tables();
        // The benchmarks ask for frames 0 to 99, so at least 100 must exist and be prepared before
        // either may run.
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
        // Without this, iterations after the first would find every score already cached and
        // measure only look-ups. With it, the first of the four requests for a state in a frame
        // has to be worked out anew, and the other three can come from the cache.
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

// 2,000 names of three characters over the dictionary's single characters.
struct NetScene {
    tamor_datagen::AsrModelSet models;
    std::vector<uint8_t> grammar, slotFile, linkFile;
    bool ok = false;
    NetScene() {
        if (!tamor_datagen::LoadAsrModelSet(&models, 1, nullptr)) return;
        std::vector<std::string> chars;
        for (const auto& e : tamor_datagen::AsrDictionary())
            if (e.word.size() == 3) chars.push_back(e.word);
        std::vector<std::string> names;
        const std::size_t n = chars.size();
        // Strides of different lengths vary the names the same way on every run. With n = 200, i =
        // 217 picks characters 119, 28 and 51. The bound n * n * n ends the loop if the characters
        // are too few.
        for (std::size_t i = 0; names.size() < 2000 && i < n * n * n; ++i)
            names.push_back(chars[(i * 7) % n] + chars[(i / n * 11 + i) % n] + chars[(i / (n * n) + i * 3) % n]);
        std::string text = "$PLACE_CORE = ";
        // Names are parted by a bar and the last is closed by a semicolon: two names A and B give
        // "$PLACE_CORE = A|", then "B;".
        for (std::size_t i = 0; i < names.size(); ++i) text += names[i] + (i + 1 < names.size() ? "|\n" : ";\n");
        // The slot stands twice in the sentence, so it follows itself. That adds a self link to
        // its start and end links and makes the three that BM_ReadSlotFiles expects.
        text += "#\n( $PLACE_CORE $PLACE_CORE )\n#0#\n";
        grammar = tamor_datagen::AsrGrammarBytes(text);
        easr::NET net;
        Bind(net);
        ok = tamor_datagen::AsrSlotFilesOf(net, "$PLACE_CORE", names, nullptr, &slotFile, &linkFile, nullptr);
    }
    // Each NET must be bound before it reads or builds anything. It is given the addresses of this
    // scene's models, so the scene has to outlive it.
    void Bind(easr::NET& net) {
        net.statOut = nullptr;
        net.SetHMMSet(&models.hmm, &models.dict, &models.user);
    }
};

NetScene& TheNetScene() {
    static NetScene s;
    return s;
}

void BM_ReadSlotFiles(benchmark::State& state) {
    NetScene& s = TheNetScene();
    if (!s.ok) return state.SkipWithError("no slot files");
    for (auto _ : state) {
        // A fresh network per iteration keeps slots from piling up. Making, binding and destroying
        // it is timed here and in the baseline alike.
        easr::NET net;
        s.Bind(net);
        const int slots = net.ReadSlotBytes(s.slotFile.data(), s.slotFile.size());
        const int links = net.ReadSlotLinkBytes(s.linkFile.data(), s.linkFile.size());
        // One slot and its start, end and self links; any other count means a file was not taken
        // whole, and its time would mean nothing.
        if (slots != 1 || links != 3) return state.SkipWithError("the files are refused");
        benchmark::DoNotOptimize(net.SlotLinks().size());
    }
}
BENCHMARK(BM_ReadSlotFiles)->Unit(benchmark::kMillisecond);

void BM_Baseline_BuildNetText(benchmark::State& state) {
    NetScene& s = TheNetScene();
    if (!s.ok) return state.SkipWithError("no slot files");
    for (auto _ : state) {
        easr::NET net;
        s.Bind(net);
        // Builds from the text held in memory, as the other benchmark reads its files from memory,
        // so neither time includes disk access.
        if (!net.BuildNetBytes(s.grammar.data(), s.grammar.size())) return state.SkipWithError("no network");
        benchmark::DoNotOptimize(net.SlotLinks().size());
    }
}
BENCHMARK(BM_Baseline_BuildNetText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The pools come first because both scenes below already use the recogniser's classes while
    // they are built. Building the scenes here keeps that work out of the timings.
    easr::MemPool::AddStandardPools();
    TheScene();
    TheNetScene();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tamor_bench::PrintRatios(
        reporter,
        {{"BM_GetObvProbCached", "BM_Baseline_UncachedSum"}, {"BM_ReadSlotFiles", "BM_Baseline_BuildNetText"}},
        "time (ms)", 1000);
    benchmark::Shutdown();
    return 0;
}
