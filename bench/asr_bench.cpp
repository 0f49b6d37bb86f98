// The whole recogniser on a 6 s utterance against a city whose place-name
// language model holds 2,000 names: reset, detection over the recording in
// 1024-sample chunks, then decoding of the whole recording through the
// facade, as the voice manager drives it; against the front end alone over
// the same audio in the same chunks, measured in the same run. Prints the
// real-time factor (processing time ÷ audio time) of both, their ratio and
// the time per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "asr/OBVSEQ.h"
#include "asr/ReportError.h"
#include "asr/wzEASRIOSVA.h"
#include "bench/BenchRatios.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"

namespace {

using easr::wzEASRIOSVA;

// 8,000 samples a second for 6 s make 48,000 samples, so both benchmarks walk 47 chunks: 46 of
// 1,024 samples and a last one of 896.
constexpr int kRate = 8000, kSeconds = 6, kChunk = 1024;

// Owns the temporary folder of model files, the recording and the recogniser's loaded state, which
// lives behind static calls of wzEASRIOSVA and not in this object. ok turns true only after every
// step of the constructor and Load() have succeeded; an early return leaves it false, and the
// benchmarks then skip themselves.
struct Scene {
    std::string dir;
    std::vector<int16_t> audio;
    std::string said;
    bool ok = false;

    Scene() {
        char tmpl[] = "/tmp/tamor-asr-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        // If it fails, dir stays empty and the destructor removes nothing.
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        // 2,000 names of three characters over the dictionary's characters.
        std::vector<std::string> chars;
        // size() counts bytes, and a Chinese character in this dictionary's range takes three in
        // UTF-8, so this keeps the words of one character.
        for (const auto& e : tamor_datagen::AsrDictionary())
            if (e.word.size() == 3) chars.push_back(e.word);
        std::vector<std::string> names;
        const std::size_t n = chars.size();
        // Three different strides through chars vary the names without a random generator, so each
        // run gets the same list. With n = 200, i = 17 picks characters 119, 17 and 51, and i =
        // 217 picks 119, 28 and 51. The bound n * n * n ends the loop if there are too few
        // characters for 2,000 names.
        for (std::size_t i = 0; names.size() < 2000 && i < n * n * n; ++i)
            names.push_back(chars[(i * 7) % n] + chars[(i / n * 11 + i) % n] + chars[(i / (n * n) + i * 3) % n]);
        // One name serves the training sentences, the spoken phones and the expected result, so
        // the three have to stay the same string.
        const std::string place = names[17];
        std::string why;
        // Once good is false, the && chains skip the later writers, so why still holds what the
        // failing step left there for the message below.
        bool good = tamor_datagen::WriteAsrDictionary(dir + "/f_5.asr", tamor_datagen::AsrDictionary(), &why) &&
                    tamor_datagen::WriteAsrUserWords(dir + "/f_6.txt", {}, &why);
        std::vector<std::vector<std::string>> training = tamor_datagen::AsrTrainingSentences({place});
        good =
            good && tamor_datagen::WriteAsrTrainedModel(dir + "/f_3.asr", dir + "/f_4.asr", training, 1, nullptr, &why);
        good = good &&
               tamor_datagen::WriteAsrFile(dir + "/f_1.asr",
                                           tamor_datagen::AsrGrammarBytes(tamor_datagen::AsrMainGrammarText()), &why) &&
               tamor_datagen::WriteAsrFile(
                   dir + "/f_2.asr", tamor_datagen::AsrGrammarBytes(tamor_datagen::AsrGarbageGrammarText()), &why);
        std::vector<std::vector<std::string>> sentences;
        for (const std::string& name : names) sentences.push_back(tamor_datagen::Utf8Chars(name));
        // The language model is written before the city slots because the slot writer is handed
        // its path.
        good = good && tamor_datagen::WriteAsrLanguageModel(dir + "/131.c_a", sentences, &why) &&
               tamor_datagen::WriteAsrCitySlots(dir, dir + "/131.c_a", names, dir + "/131.c_b", dir + "/131.c_c", &why);
        if (!good) {
            std::fprintf(stderr, "asr_bench: %s\n", why.c_str());
            return;
        }
        // "Navigate to <place>", padded with quiet to 6 s.
        std::vector<int> phones;
        if (!tamor_datagen::AsrSpokenPhones({"导航", "到", place}, &phones)) return;
        int st = 0, ed = 0;
        tamor_datagen::RenderAsrUtterance(phones, 77, 1200, 0, &audio, &st, &ed, nullptr, 15);
        // A longer utterance would make the length of quiet asked for below negative, so the scene
        // gives up with ok still false.
        if (audio.size() > static_cast<std::size_t>(kRate * kSeconds)) return;
        std::vector<int16_t> tail;
        // At 8 samples per millisecond, size / 8 is the time already used: 20,000 samples are
        // 2,500 ms and leave 3,500 ms of quiet. The resize below then evens out any rounding to
        // exactly 48,000 samples.
        tamor_datagen::RenderAsrUtterance({}, 78, 0, 1000 * kSeconds - static_cast<int>(audio.size()) / 8, &tail, &st,
                                          &ed);
        audio.insert(audio.end(), tail.begin(), tail.end());
        audio.resize(static_cast<std::size_t>(kRate * kSeconds), 0);
        // A result starts with its rank, then the gram, then the place; gram 1 of net tree 0 is
        // navigation to a place. BM_Recognise compares this text with the start of the best
        // result.
        said = "1 1 " + place;
        ok = Load();
    }
    ~Scene() {
        wzEASRIOSVA::Free();
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // matters inside a destructor.
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // Loads in a fixed order and stops at the first refusal: dictionary, user words and model,
    // then slots, slot links and language model, and the network last. Success is 0 for three of
    // the calls, but any value from 0 up for the two slot readers.
    bool Load() {
        const std::string f = dir + "/";
        return wzEASRIOSVA::Initial((f + "f_5.asr").c_str(), (f + "f_6.txt").c_str(), (f + "f_3.asr").c_str(),
                                    (f + "f_4.asr").c_str()) == 0 &&
               wzEASRIOSVA::ReadSlot((f + "131.c_b").c_str()) >= 0 &&
               wzEASRIOSVA::ReadSlotLink((f + "131.c_c").c_str()) >= 0 &&
               wzEASRIOSVA::ReadLM((f + "131.c_a").c_str()) == 0 &&
               wzEASRIOSVA::BuildNet((f + "f_1.asr").c_str(), (f + "f_2.asr").c_str()) == 0;
    }
};

Scene& TheScene() {
    static Scene s;
    return s;
}

void BM_Recognise(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) return state.SkipWithError("no models");
    // out points into these six buffers, so they must not be resized or moved while Decode writes
    // through it.
    std::vector<std::vector<char>> buffers(6, std::vector<char>(easr::kResultBytes));
    std::vector<char*> out;
    for (auto& b : buffers) out.push_back(b.data());
    const std::size_t total = s.audio.size();
    for (auto _ : state) {
        wzEASRIOSVA::Reset();
        wzEASRIOSVA::SetCurrNetTreeID(0);
        // First pass: detection alone. It stops early once the detector returns something other
        // than 1 or has set an end of speech, so the quiet after the words need not be walked to
        // its end.
        for (std::size_t at = 0; at < total; at += kChunk) {
            const int n = static_cast<int>(std::min<std::size_t>(kChunk, total - at));
            if (wzEASRIOSVA::VADDetect(s.audio.data() + at, n, at + kChunk >= total) != 1 ||
                wzEASRIOSVA::GetVadEd() >= 0)
                break;
        }
        int r = -3;
        // Second pass, again from sample 0. A result of -3 asks for the next chunk and any other
        // value ends the loop, which is why r starts at -3. The last call is flagged when at +
        // kChunk reaches total: 47,104 + 1,024 is past 48,000.
        for (std::size_t at = 0; at < total && r == -3; at += kChunk) {
            const int n = static_cast<int>(std::min<std::size_t>(kChunk, total - at));
            r = wzEASRIOSVA::Decode(s.audio.data() + at, n, out.data(), 6, at + kChunk >= total);
        }
        // This also catches an r still at -3 after the last chunk.
        if (r < 1) return state.SkipWithError("nothing recognised");
        benchmark::DoNotOptimize(out[0][0]);
    }
    // Checked once, outside the timed loop, on the text of the last iteration. A mismatch is only
    // printed; the time is still reported.
    if (std::string(out[0]).rfind(s.said, 0) != 0)
        std::fprintf(stderr, "asr_bench: recognised \"%s\", said \"%s ...\"\n", out[0], s.said.c_str());
}
BENCHMARK(BM_Recognise)->Unit(benchmark::kMillisecond);

void BM_Baseline_FrontEnd(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) return state.SkipWithError("no models");
    easr::OBVSEQ obv;
    const std::size_t total = s.audio.size();
    for (auto _ : state) {
        obv.Reset();
        for (std::size_t at = 0; at < total; at += kChunk) {
            const int n = static_cast<int>(std::min<std::size_t>(kChunk, total - at));
            int frames = 0;
            obv.ExtractFeature(s.audio.data() + at, n, &frames, at + kChunk >= total);
        }
        benchmark::DoNotOptimize(obv.maxFrame);
    }
    obv.Free();
}
BENCHMARK(BM_Baseline_FrontEnd)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before the scene is built, since loading the models is the first thing that could
    // report.
    easr::SetReportStream(nullptr);
    // This first call builds the scene, so that writing and loading the models falls outside the
    // timings.
    if (!TheScene().ok) std::fprintf(stderr, "asr_bench: the models cannot be made\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tamor_bench::PrintRatios(reporter, {{"BM_Recognise", "BM_Baseline_FrontEnd"}}, "time (ms)", 1000);
    const double audioNs = kSeconds * 1e9;
    const int frames = easr::FrameCount(kRate * kSeconds);
    for (const char* name : {"BM_Recognise", "BM_Baseline_FrontEnd"}) {
        // For example 120 ms is 1.2e8 ns, which over 6e9 ns of audio gives a factor of 0.02. A
        // name without a positive time gets no line.
        const double ns = reporter.Ns(name);
        if (ns > 0)
            std::printf("%-24s real-time factor %.4f, %.1f us per frame (%d frames of %d s)\n", name, ns / audioNs,
                        ns / 1e3 / frames, frames, kSeconds);
    }
    benchmark::Shutdown();
    return 0;
}
