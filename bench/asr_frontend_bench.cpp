// The recogniser's front end and voice activity detection over 10 s of
// rendered speech, fed in 1024-sample chunks as the voice manager does,
// against the fixed-point 256-point FFT alone over the same frames, in the
// same run, and the melody check against the front end and detector.
// Prints the real-time factor (processing time / audio time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "asr/MemPool.h"
#include "asr/OBVSEQ.h"
#include "asr/OSF.h"
#include "asr/ToneCheck.h"
#include "bench/BenchRatios.h"
#include "tools/datagen/AsrLexicon.h"

namespace {

// 80,000 samples in all, fed as 78 chunks of 1,024 and a last one of 128.
constexpr int kRate = 8000;
constexpr double kSeconds = 10.0;

const std::vector<int16_t>& Speech() {
    static const std::vector<int16_t> s = [] {
        std::vector<int> phones;
        const char* syllables[] = {"dao",   "hang", "dao", "chang", "an",  "lu",  "bei", "jing", "xi",  "an",
                                   "zhong", "shan", "da",  "dao",   "sou", "suo", "jia", "you",  "zhan"};
        // The length is tested only between passes over the whole syllable list, so the phones end
        // at 100 or somewhat more, after a complete pass.
        while (phones.size() < 100)
            for (const char* syl : syllables)
                for (int p : tamor_datagen::SyllablePhones(syl)) phones.push_back(p);
        std::vector<int16_t> out;
        int a = 0, b = 0;
        tamor_datagen::RenderAsrUtterance(phones, 2026, 500, 500, &out, &a, &b);
        // Cuts the rendering, or pads it with zeros, to exactly 10 s, the length the real-time
        // factor divides by.
        out.resize(static_cast<std::size_t>(kSeconds * kRate));
        return out;
    }();
    return s;
}

void BM_FrontEndAndDetector(benchmark::State& state) {
    const std::vector<int16_t>& s = Speech();
    // The pools are added before the detector runs, and osf gives its memory back before FreeAll()
    // takes them away. The library may call this function several times, so each call sets up and
    // tears down for itself.
    easr::MemPool::AddStandardPools();
    easr::OBVSEQ obv;
    easr::OSF osf;
    for (auto _ : state) {
        obv.Reset();
        osf.Reset();
        // The detector gets the same two variables for every chunk, so they are set back to -1 per
        // iteration and not per chunk.
        int start = -1, end = -1, frames = 0;
        for (std::size_t at = 0; at < s.size(); at += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, s.size() - at));
            const bool last = at + 1024 >= s.size();
            osf.Detect(s.data() + at, n, &start, &end, last);
            int f = 0;
            // Features are extracted from every chunk whatever the detector found, so the cost
            // does not depend on where speech starts or ends.
            obv.ExtractFeature(s.data() + at, n, &f, last);
            frames += f;
        }
        benchmark::DoNotOptimize(frames);
    }
    osf.Free();
    easr::MemPool::FreeAll();
}
BENCHMARK(BM_FrontEndAndDetector)->Unit(benchmark::kMillisecond);

// The melody check the decoder runs beside the front end, on the same
// chunks.
void BM_ToneCheck(benchmark::State& state) {
    const std::vector<int16_t>& s = Speech();
    easr::ToneCheck tone;
    for (auto _ : state) {
        tone.Reset();
        for (std::size_t at = 0; at < s.size(); at += 1024)
            tone.Add(s.data() + at, static_cast<int>(std::min<std::size_t>(1024, s.size() - at)));
        // The verdict is asked once per iteration, over all the frames gathered from the chunks.
        benchmark::DoNotOptimize(tone.IsMelody(0, tone.Frames()));
    }
}
BENCHMARK(BM_ToneCheck)->Unit(benchmark::kMillisecond);

void BM_Baseline_FFTOnly(benchmark::State& state) {
    const std::vector<int16_t>& s = Speech();
    const int frames = easr::FrameCount(static_cast<int>(s.size()));
    easr::Word16 x[256];
    for (auto _ : state) {
        int sum = 0;
        for (int f = 0; f < frames; ++f) {
            // Frame f takes 200 raw samples from 80 * f, so frame 3 covers samples 240 to 439; the
            // other 56 places stay zero to fill the 256 points. The array is rebuilt for each
            // frame because the transform is handed x itself.
            std::memset(x, 0, sizeof x);
            std::memcpy(x, s.data() + 80 * f, 200 * sizeof(easr::Word16));
            sum += easr::RealFFT256(x);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Baseline_FFTOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Renders the speech now, so that no benchmark times it on first use.
    Speech();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The front end with detector is measured against the bare FFT, and in turn serves as the
    // yardstick for the melody check.
    tamor_bench::PrintRatios(
        reporter, {{"BM_FrontEndAndDetector", "BM_Baseline_FFTOnly"}, {"BM_ToneCheck", "BM_FrontEndAndDetector"}},
        "time (ms)", 1000);
    // For example 50 ms is 5e7 ns: divided by 1e9 and then by 10 s it gives 0.005.
    const double ns = reporter.Ns("BM_FrontEndAndDetector");
    if (ns > 0)
        std::printf("\nreal-time factor %.5f (%.1f ms for %.0f s of speech)\n", ns / 1e9 / kSeconds, ns / 1e6,
                    kSeconds);
    benchmark::Shutdown();
    return 0;
}
