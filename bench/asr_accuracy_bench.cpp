// Command accuracy of the recogniser on Mandarin spoken by espeak-ng in
// voices, speeds and pitches the training did not use, in quiet and with
// white and pink noise at 20, 10 and 5 dB: the model trained on espeak-ng
// speech (asr gen's default, trained once and kept in the benchmark data
// folder) beside the tone-pair model (asr gen --acoustic tones) on the same
// recordings. A command counts when the best result has its gram id and its
// words. Also prints how many of 20 sentences outside the grammar are
// accepted, the real-time factor of both models and the peak memory; the
// timed benchmarks recognise one command with each model.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asr/wzEASRIOSVA.h"
#include "bench/BenchRatios.h"
#include "tools/asrtrain/AsrTrain.h"
#include "tools/asrtrain/SpokenCorpus.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"
#include "tools/datagen/Rng.h"

namespace {

using easr::wzEASRIOSVA;
using namespace tamor_asrtrain;

constexpr int kProvince = 1, kCity = 131, kCommands = 46;

struct Command {
    int tree, gram;
    std::vector<std::string> words;
    std::vector<int16_t> speech;  // 8 kHz, as spoken
};

struct Condition {
    Noise noise;
    double snr;
};
const Condition kConditions[] = {{Noise::None, 0},  {Noise::White, 20}, {Noise::White, 10}, {Noise::White, 5},
                                 {Noise::Pink, 20}, {Noise::Pink, 10},  {Noise::Pink, 5}};

// Sentences the grammar does not hold.
const char* const kOutside[] = {"今天天气很好", "我想听音乐",   "打开车窗",       "明天早上八点叫我", "给妈妈打电话",
                                "现在几点了",   "这首歌叫什么", "把空调调高一点", "我有点饿了",       "讲个笑话吧",
                                "关掉收音机",   "路上堵不堵",   "油还够不够",     "你叫什么名字",     "我们出发吧",
                                "声音太大了",   "再说一遍",     "谢谢你",         "前面怎么走",       "今天星期几"};

std::string DataDir() { return std::string(TAMOR_BENCH_DATA_DIR) + "/asr_accuracy"; }

// The models of a kind, generated when missing: asr gen with that acoustic
// model (the espeak-ng one trains for about a minute).
bool Models(const std::string& kind, std::string* docs) {
    *docs = DataDir() + "/" + kind;
    std::error_code ec;
    if (std::filesystem::exists(*docs + "/utt/index.tsv", ec)) return true;
    std::filesystem::remove_all(*docs, ec);
    std::filesystem::create_directories(DataDir(), ec);
    std::fprintf(stderr, "asr_accuracy: writing the %s models into %s\n", kind.c_str(), docs->c_str());
    const std::string cmd = std::string("'") + TAMOR_CLI + "' asr gen --docs '" + *docs +
                            "' --city 131 --places 20 --acoustic " + kind + " >'" + *docs + ".log' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "asr_accuracy: asr gen failed; see %s.log\n", docs->c_str());
        std::filesystem::remove_all(*docs, ec);
        return false;
    }
    return true;
}

// 46 commands over the grammar's grams and the city's places, each spoken
// by a held-out voice at a seeded speed and pitch.
std::vector<Command> Commands(const std::vector<std::string>& places, std::string* why) {
    std::vector<Command> out;
    const auto& samples = tamor_datagen::AsrGramSamples();
    const auto& voices = HeldOutVoices();
    tamor_datagen::Rng rng(2024);
    for (int i = 0; i < kCommands; ++i) {
        const tamor_datagen::AsrGramSample& g = samples[static_cast<std::size_t>(i) % samples.size()];
        Command c{g.tree, g.gram, g.words, {}};
        for (std::string& w : c.words)
            if (w == "<place>") w = places[static_cast<std::size_t>(i * 7 + 3) % places.size()];
        std::string text;
        for (const std::string& w : c.words) text += w;
        SpeakingStyle style;
        style.voice = voices[static_cast<std::size_t>(i) % voices.size()];
        style.rate = rng.Range(130, 210);
        style.pitch = rng.Range(25, 75);
        if (!SpeakAt8k(text, style, &c.speech, why)) return {};
        out.push_back(std::move(c));
    }
    return out;
}

struct Scores {
    int correct[sizeof kConditions / sizeof kConditions[0]] = {};
    double decodeSeconds = 0, audioSeconds = 0;
};

// Every command in every condition with the models of a folder.
bool Measure(const std::string& docs, const std::vector<Command>& commands, Scores* s) {
    std::string why;
    if (!LoadCityModels(docs, kProvince, kCity, &why)) {
        std::fprintf(stderr, "asr_accuracy: %s\n", why.c_str());
        return false;
    }
    for (std::size_t k = 0; k < sizeof kConditions / sizeof kConditions[0]; ++k)
        for (std::size_t i = 0; i < commands.size(); ++i) {
            Mixing mix;
            mix.leadMs = 600;
            mix.tailMs = 800;
            mix.noise = kConditions[k].noise;
            mix.snrDb = kConditions[k].snr;
            mix.seed = 7000 + 100 * k + i;
            const std::vector<int16_t> x = MixSpeech(commands[i].speech, mix);
            const auto t0 = std::chrono::steady_clock::now();
            const std::vector<std::string> r = RecogniseSamples(x, commands[i].tree);
            s->decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            s->audioSeconds += static_cast<double>(x.size()) / 8000;
            const bool right = !r.empty() && IsCommand(r[0], commands[i].gram, commands[i].words);
            s->correct[k] += right;
            // TAMOR_ASR_MISSES=1 lists what was heard instead.
            if (!right && std::getenv("TAMOR_ASR_MISSES")) {
                std::string said;
                for (const std::string& w : commands[i].words) said += w + " ";
                std::fprintf(stderr, "%s, condition %zu: %s-> %s\n", docs.c_str(), k, said.c_str(),
                             r.empty() ? "nothing" : r[0].c_str());
            }
        }
    wzEASRIOSVA::Free();
    return true;
}

// How many sentences outside the grammar give a result on net tree 0.
int OutsideAccepted(const std::string& docs) {
    std::string why;
    if (!LoadCityModels(docs, kProvince, kCity, &why)) return -1;
    int accepted = 0, i = 0;
    for (const char* text : kOutside) {
        SpeakingStyle style;
        style.voice = HeldOutVoices()[static_cast<std::size_t>(i++) % HeldOutVoices().size()];
        std::vector<int16_t> speech;
        if (!SpeakAt8k(text, style, &speech, &why)) continue;
        accepted += !RecogniseSamples(MixSpeech(speech, Mixing()), 0).empty();
    }
    wzEASRIOSVA::Free();
    return accepted;
}

struct Bench {
    std::string espeak, tones;
    std::vector<Command> commands;
    bool ok = false;
};

Bench& TheBench() {
    static Bench b;
    return b;
}

void Recognise(benchmark::State& state, const std::string& docs) {
    Bench& b = TheBench();
    std::string why;
    if (!b.ok || !LoadCityModels(docs, kProvince, kCity, &why)) {
        state.SkipWithError("no models");
        return;
    }
    const std::vector<int16_t> x = MixSpeech(b.commands[0].speech, Mixing());
    for (auto _ : state) benchmark::DoNotOptimize(RecogniseSamples(x, b.commands[0].tree));
    state.counters["audio_s"] = static_cast<double>(x.size()) / 8000;
    wzEASRIOSVA::Free();
}

void BM_RecogniseEspeakModel(benchmark::State& state) { Recognise(state, TheBench().espeak); }
void BM_RecogniseTonePairModel(benchmark::State& state) { Recognise(state, TheBench().tones); }
BENCHMARK(BM_RecogniseEspeakModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecogniseTonePairModel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Bench& b = TheBench();
    std::string why;
    // TAMOR_ASR_MODELS=DIR measures the models of another Documents folder
    // (one asr train wrote, say) in place of the espeak-ng one.
    const char* other = std::getenv("TAMOR_ASR_MODELS");
    if ((other ? (b.espeak = other, true) : Models("espeak", &b.espeak)) && Models("tones", &b.tones)) {
        // The city's places: the user words the dictionary can say (the
        // others, brand names, are not in the city's place-name slot).
        std::vector<std::string> places;
        std::vector<tamor_datagen::AsrReading> readings;
        for (const std::string& w : UserWordsOf(b.espeak + "/navi/0/f_6.txt"))
            if (tamor_datagen::TextReadings(w, &readings)) places.push_back(w);
        b.commands = Commands(places, &why);
        if (b.commands.empty()) std::fprintf(stderr, "asr_accuracy: no commands spoken: %s\n", why.c_str());
        b.ok = !b.commands.empty();
    }
    if (b.ok) {
        Scores es, ts;
        if (Measure(b.espeak, b.commands, &es) && Measure(b.tones, b.commands, &ts)) {
            std::printf("command accuracy, %d commands in held-out voices (%% correct)\n", kCommands);
            std::printf("%-12s %16s %16s\n", "condition", "espeak model", "tone-pair model");
            for (std::size_t k = 0; k < sizeof kConditions / sizeof kConditions[0]; ++k) {
                char name[32];
                if (kConditions[k].noise == Noise::None)
                    std::snprintf(name, sizeof name, "quiet");
                else
                    std::snprintf(name, sizeof name, "%s %.0f dB", NoiseText(kConditions[k].noise), kConditions[k].snr);
                std::printf("%-12s %9d (%3.0f%%) %9d (%3.0f%%)\n", name, es.correct[k],
                            100.0 * es.correct[k] / kCommands, ts.correct[k], 100.0 * ts.correct[k] / kCommands);
            }
            std::printf("real-time factor: espeak model %.4f, tone-pair model %.4f\n",
                        es.decodeSeconds / es.audioSeconds, ts.decodeSeconds / ts.audioSeconds);
        }
        std::printf("sentences outside the grammar accepted (of 20, quiet): espeak model %d, tone-pair model %d\n",
                    OutsideAccepted(b.espeak), OutsideAccepted(b.tones));
        struct rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("peak memory: %.1f MB\n\n", static_cast<double>(ru.ru_maxrss) / 1024);
    }
    return tamor_bench::RunWithRatios(argc, argv, {{"BM_RecogniseEspeakModel", "BM_RecogniseTonePairModel"}});
}
