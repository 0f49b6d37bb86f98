// Command accuracy of the recogniser on Mandarin spoken by espeak-ng's
// "cmn-latn-pinyin" voice in variants the training did not use (and, for
// comparison, in the training's own variants), at seeded speeds and pitches,
// in quiet and with white noise and the babble of other voices at 10 dB
// (and more conditions beside): the model trained on espeak-ng speech (asr
// gen's default for one city with its default 40 places, trained once and
// kept in the benchmark data folder); every place of the city is said. A
// command counts when the best result has its gram id and its words, the
// place included. Also prints the share of the characters of the city's
// places its place-name slot can end in, and how much of what is not a
// command (Mandarin sentences outside the grammar, English sentences,
// melodies, held chords and notes) is refused in quiet and in white noise
// and babble at 10 dB,
// the real-time factor and the peak memory; the timed benchmarks recognise
// one command with the trained model and with the tone-pair model (asr gen
// --acoustic tones).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

using easr::kRejectMargin;
using easr::wzEASRIOSVA;
using namespace tamor_asrtrain;

constexpr int kProvince = 1, kCity = 131, kCommands = 138;

struct Command {
    int tree, gram;
    std::vector<std::string> words;
    std::vector<int16_t> speech;  // 8 kHz, as spoken
};

struct Condition {
    Noise noise;
    double snr;
};
const Condition kConditions[] = {{Noise::None, 0},  {Noise::White, 10}, {Noise::Babble, 10}, {Noise::White, 20},
                                 {Noise::White, 5}, {Noise::Pink, 10},  {Noise::Babble, 5}};

// Mandarin sentences the grammar does not hold.
const char* const kOutside[] = {"今天天气很好", "我想听音乐",   "打开车窗",       "明天早上八点叫我", "给妈妈打电话",
                                "现在几点了",   "这首歌叫什么", "把空调调高一点", "我有点饿了",       "讲个笑话吧",
                                "关掉收音机",   "路上堵不堵",   "油还够不够",     "你叫什么名字",     "我们出发吧",
                                "声音太大了",   "再说一遍",     "谢谢你",         "前面怎么走",       "今天星期几",
                                "孩子睡着了",   "帮我订一张票", "外面下雨了吗",   "这个多少钱"};
// English sentences, spoken by the English voice.
const char* const kEnglish[] = {"good morning",        "turn on the radio", "what time is it",   "how are you today",
                                "please call my wife", "it is very cold",   "thank you so much", "where are we going"};
// The crowd of the babble noise: other sentences in training voices.
const char* const kCrowd[] = {"我们明天一起去公园散步", "这家饭店的菜很好吃",     "请把窗户关上",
                              "下午三点开会",           "他昨天买了一辆新自行车", "图书馆在学校的东边"};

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
    const std::string cmd = std::string("'") + TAMOR_CLI + "' asr gen --docs '" + *docs + "' --city 131 --acoustic " +
                            kind + " >'" + *docs + ".log' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "asr_accuracy: asr gen failed; see %s.log\n", docs->c_str());
        std::filesystem::remove_all(*docs, ec);
        return false;
    }
    return true;
}

// 138 commands over the grammar's grams and the city's places (each place
// in turn, so that every one is said), each spoken by one of the voices at
// a seeded speed and pitch.
std::vector<Command> Commands(const std::vector<std::string>& places, const std::vector<std::string>& voices,
                              uint64_t seed, std::string* why) {
    std::vector<Command> out;
    const auto& samples = tamor_datagen::AsrGramSamples();
    tamor_datagen::Rng rng(seed);
    std::size_t place = 0;
    for (int i = 0; i < kCommands; ++i) {
        const tamor_datagen::AsrGramSample& g = samples[static_cast<std::size_t>(i) % samples.size()];
        Command c{g.tree, g.gram, g.words, {}};
        for (std::string& w : c.words)
            if (w == "<place>") w = places[place++ % places.size()];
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

constexpr std::size_t kConditionCount = sizeof kConditions / sizeof kConditions[0];

// What one utterance gave with the rejection margin off: how much better
// per frame the garbage network heard it than the best command, whether
// there was a result at all (music and silence have none) and whether the
// best was the command said. The margin is applied afterwards, as the
// recogniser applies it last: every threshold is measured in one run.
struct Heard {
    double margin = 0;
    bool result = false, right = false;
    bool Taken(double threshold) const { return result && margin <= threshold; }
};

struct Scores {
    std::vector<Heard> heard[kConditionCount];
    double decodeSeconds = 0, audioSeconds = 0;
    int Correct(std::size_t k, double threshold) const {
        int n = 0;
        for (const Heard& h : heard[k]) n += h.Taken(threshold) && h.right;
        return n;
    }
    int Refused(std::size_t k, double threshold) const {
        int n = 0;
        for (const Heard& h : heard[k]) n += !h.Taken(threshold);
        return n;
    }
};

// The babble of the crowd, spoken once.
const std::vector<int16_t>& Babble() {
    static const std::vector<int16_t> b = [] {
        std::vector<int16_t> x;
        std::string why;
        const std::vector<std::string> texts(std::begin(kCrowd), std::end(kCrowd));
        std::vector<std::string> voices(TrainingVoices().begin() + 5, TrainingVoices().begin() + 11);
        if (!SpeakBabble(texts, voices, &x, &why)) std::fprintf(stderr, "asr_accuracy: no babble: %s\n", why.c_str());
        return x;
    }();
    return b;
}

// Every command in every condition with the models of a folder.
bool Measure(const std::string& docs, const std::vector<Command>& commands, Scores* s) {
    std::string why;
    if (!LoadCityModels(docs, kProvince, kCity, &why)) {
        std::fprintf(stderr, "asr_accuracy: %s\n", why.c_str());
        return false;
    }
    wzEASRIOSVA::SetRejectMargin(1e9);
    for (std::size_t k = 0; k < kConditionCount; ++k)
        for (std::size_t i = 0; i < commands.size(); ++i) {
            Mixing mix;
            mix.leadMs = 600;
            mix.tailMs = 800;
            mix.noise = kConditions[k].noise;
            mix.snrDb = kConditions[k].snr;
            mix.babble = &Babble();
            mix.seed = 7000 + 100 * k + i;
            const std::vector<int16_t> x = MixSpeech(commands[i].speech, mix);
            const auto t0 = std::chrono::steady_clock::now();
            const std::vector<std::string> r = RecogniseSamples(x, commands[i].tree);
            s->decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            s->audioSeconds += static_cast<double>(x.size()) / 8000;
            Heard h;
            h.result = !r.empty();
            h.margin = wzEASRIOSVA::Peek().rejectMargin;
            h.right = h.result && IsCommand(r[0], commands[i].gram, commands[i].words);
            s->heard[k].push_back(h);
            const bool right = h.Taken(kRejectMargin) && h.right;
            // TAMOR_ASR_MISSES=1 lists what was heard instead.
            if (!right && std::getenv("TAMOR_ASR_MISSES")) {
                std::string said;
                for (const std::string& w : commands[i].words) said += w + " ";
                std::fprintf(stderr, "%s, condition %zu: %s-> %s (margin %.1f)\n", docs.c_str(), k, said.c_str(),
                             r.empty() ? "nothing" : r[0].c_str(), wzEASRIOSVA::Peek().rejectMargin);
            }
        }
    wzEASRIOSVA::Free();
    wzEASRIOSVA::SetRejectMargin(kRejectMargin);
    return true;
}

// What is not a command, refused ("nothing recognised") on net tree 0:
// Mandarin sentences outside the grammar, English sentences, melodies,
// held chords and notes.
struct Refusals {
    std::vector<Heard> mandarin, english, melodies, chords;
    static int Refused(const std::vector<Heard>& v, double threshold) {
        int n = 0;
        for (const Heard& h : v) n += !h.Taken(threshold);
        return n;
    }
    int Taken(double threshold) const {
        return static_cast<int>(mandarin.size() + english.size() + melodies.size() + chords.size()) -
               Refused(mandarin, threshold) - Refused(english, threshold) - Refused(melodies, threshold) -
               Refused(chords, threshold);
    }
};
constexpr int kMelodies = 5, kChords = 5;

// A melody of eight notes at 8 kHz: seeded pitches of a pentatonic scale,
// each note a quarter second with its overtones.
std::vector<int16_t> Melody(int n) {
    static const double kScale[] = {262, 294, 330, 392, 440, 523, 587, 659};
    tamor_datagen::Rng rng(500 + static_cast<uint64_t>(n));
    std::vector<int16_t> x;
    for (int note = 0; note < 8; ++note) {
        const double f = kScale[rng.Below(8)];
        for (int i = 0; i < 2000; ++i) {
            const double t = i / 8000.0, env = std::min(1.0, i / 80.0) * std::exp(-3 * t);
            const double v =
                std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t) + 0.25 * std::sin(6 * M_PI * f * t);
            x.push_back(static_cast<int16_t>(7000 * env * v));
        }
    }
    return x;
}

// Held music: n = 0 a major triad for 1.5 s, 1 a minor triad for 2 s, 2 a
// single note for 1.2 s with a slow vibrato, 3 two triads of 0.8 s each, 4 a
// struck triad dying away over 2 s. Every note with its overtones.
std::vector<int16_t> Chord(int n) {
    struct Part {
        std::vector<double> notes;
        double seconds;
    };
    std::vector<Part> parts;
    switch (n) {
        case 0:
            parts = {{{262, 330, 392}, 1.5}};
            break;
        case 1:
            parts = {{{220, 262, 330}, 2.0}};
            break;
        case 2:
            parts = {{{440}, 1.2}};
            break;
        case 3:
            parts = {{{294, 370, 440}, 0.8}, {{392, 494, 587}, 0.8}};
            break;
        default:
            parts = {{{196, 247, 294}, 2.0}};
            break;
    }
    std::vector<int16_t> x;
    for (const Part& p : parts) {
        const int len = static_cast<int>(p.seconds * 8000);
        for (int i = 0; i < len; ++i) {
            const double t = i / 8000.0;
            const double env =
                std::min(1.0, i / 160.0) * std::min(1.0, (len - i) / 160.0) * (n == 4 ? std::exp(-1.2 * t) : 1.0);
            double v = 0;
            for (double f0 : p.notes) {
                const double f = n == 2 ? f0 * (1 + 0.006 * std::sin(2 * M_PI * 5 * t)) : f0;
                v += std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t) + 0.25 * std::sin(6 * M_PI * f * t);
            }
            x.push_back(static_cast<int16_t>(9000 * env * v / static_cast<double>(p.notes.size())));
        }
    }
    return x;
}

// In quiet, or in the noise of a condition (with a seed of its own for
// each input).
Heard HeardAs(const std::vector<int16_t>& x, const Condition& c, uint64_t seed) {
    Mixing mix;
    if (c.noise != Noise::None) {
        mix.leadMs = 600;
        mix.tailMs = 800;
        mix.noise = c.noise;
        mix.snrDb = c.snr;
        mix.babble = &Babble();
        mix.seed = seed;
    }
    Heard h;
    h.result = !RecogniseSamples(MixSpeech(x, mix), 0).empty();
    h.margin = wzEASRIOSVA::Peek().rejectMargin;
    return h;
}

bool MeasureRefusals(const std::string& docs, const Condition& c, Refusals* r) {
    std::string why;
    if (!LoadCityModels(docs, kProvince, kCity, &why)) return false;
    wzEASRIOSVA::SetRejectMargin(1e9);
    uint64_t seed = 9000;
    auto Refused = [&](const std::vector<int16_t>& x) { return HeardAs(x, c, seed++); };
    int i = 0;
    for (const char* text : kOutside) {
        SpeakingStyle style;
        style.voice = HeldOutVoices()[static_cast<std::size_t>(i++) % HeldOutVoices().size()];
        std::vector<int16_t> speech;
        if (SpeakAt8k(text, style, &speech, &why)) r->mandarin.push_back(Refused(speech));
    }
    for (const char* text : kEnglish) {
        SpeakingStyle style;
        style.voice = "en";
        std::vector<int16_t> speech;
        if (SpeakAt8k(text, style, &speech, &why)) r->english.push_back(Refused(speech));
    }
    for (int n = 0; n < kMelodies; ++n) r->melodies.push_back(Refused(Melody(n)));
    for (int n = 0; n < kChords; ++n) r->chords.push_back(Refused(Chord(n)));
    wzEASRIOSVA::Free();
    wzEASRIOSVA::SetRejectMargin(kRejectMargin);
    return true;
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

void PrintTable(const char* title, const Scores& s, int n) {
    std::printf("%s (%% of %d commands right)\n", title, n);
    for (std::size_t k = 0; k < kConditionCount; ++k) {
        char name[32];
        if (kConditions[k].noise == Noise::None)
            std::snprintf(name, sizeof name, "quiet");
        else
            std::snprintf(name, sizeof name, "%s %.0f dB", NoiseText(kConditions[k].noise), kConditions[k].snr);
        const int right = s.Correct(k, kRejectMargin);
        std::printf("  %-12s %3d (%5.1f%%), refused %d\n", name, right, 100.0 * right / n, s.Refused(k, kRejectMargin));
    }
}

int main(int argc, char** argv) {
    Bench& b = TheBench();
    std::string why;
    // TAMOR_ASR_MODELS=DIR measures the models of another Documents folder
    // (one asr train wrote, say) in place of the espeak-ng one.
    const char* other = std::getenv("TAMOR_ASR_MODELS");
    std::vector<Command> trainingVoiced;
    if ((other ? (b.espeak = other, true) : Models("espeak", &b.espeak)) && Models("tones", &b.tones)) {
        // The city's places: the user words the dictionary can say.
        std::vector<std::string> places;
        std::vector<tamor_datagen::AsrReading> readings;
        for (const std::string& w : UserWordsOf(b.espeak + "/navi/0/f_6.txt"))
            if (tamor_datagen::TextReadings(w, &readings)) places.push_back(w);
        b.commands = Commands(places, HeldOutVoices(), 2024, &why);
        if (!b.commands.empty()) trainingVoiced = Commands(places, TrainingVoices(), 4048, &why);
        if (b.commands.empty() || trainingVoiced.empty())
            std::fprintf(stderr, "asr_accuracy: no commands spoken: %s\n", why.c_str());
        b.ok = !b.commands.empty() && !trainingVoiced.empty();
        std::vector<std::string> all, reachable;
        if (PlaceCharactersReachable(b.espeak, kProvince, kCity, &all, &reachable, &why)) {
            std::string missing;
            for (const std::string& ch : all)
                if (std::find(reachable.begin(), reachable.end(), ch) == reachable.end()) missing += " " + ch;
            std::printf("places said: %zu; their characters the place-name slot can end in: %zu of %zu (%.1f%%)%s%s\n",
                        places.size(), reachable.size(), all.size(),
                        all.empty() ? 0.0 : 100.0 * static_cast<double>(reachable.size()) / all.size(),
                        missing.empty() ? "" : "; not:", missing.c_str());
        } else {
            std::fprintf(stderr, "asr_accuracy: %s\n", why.c_str());
        }
    }
    if (b.ok) {
        Scores unseen, seen;
        if (Measure(b.espeak, b.commands, &unseen) && Measure(b.espeak, trainingVoiced, &seen)) {
            PrintTable("command accuracy, voices the training never heard", unseen, kCommands);
            PrintTable("command accuracy, the training's voices (other sentences, speeds and pitches)", seen,
                       kCommands);
            std::printf("real-time factor: %.4f\n", unseen.decodeSeconds / unseen.audioSeconds);
        }
        // In quiet, and in two of the noises the commands are heard in.
        std::vector<Refusals> refusals;
        for (const Condition& c : {kConditions[0], kConditions[1], kConditions[2]}) {
            Refusals r;
            if (!MeasureRefusals(b.espeak, c, &r)) break;
            refusals.push_back(r);
            const int all = static_cast<int>(std::size(kOutside) + std::size(kEnglish)) + kMelodies + kChords;
            const double t = kRejectMargin;
            const int mandarin = Refusals::Refused(r.mandarin, t), english = Refusals::Refused(r.english, t),
                      melodies = Refusals::Refused(r.melodies, t), chords = Refusals::Refused(r.chords, t);
            char where[32] = "in quiet";
            if (c.noise != Noise::None) std::snprintf(where, sizeof where, "in %s %.0f dB", NoiseText(c.noise), c.snr);
            std::printf(
                "refused as not a command, %s: Mandarin outside the grammar %d of %zu, English %d of %zu, melodies "
                "%d of %d, held chords and notes %d of %d; together %.1f%%\n",
                where, mandarin, std::size(kOutside), english, std::size(kEnglish), melodies, kMelodies, chords,
                kChords, 100.0 * (mandarin + english + melodies + chords) / all);
        }
        // Where the margin belongs: the threshold with the fewest errors
        // (right commands refused, non-commands taken) over quiet, white
        // noise and babble at 10 dB, on the voices the training never heard.
        if (refusals.size() == 3 && !unseen.heard[0].empty()) {
            auto errors = [&](double t, int* refused, int* taken) {
                *refused = *taken = 0;
                for (std::size_t k = 0; k < 3; ++k) {
                    for (const Heard& h : unseen.heard[k]) *refused += h.result && h.right && !h.Taken(t);
                    *taken += refusals[k].Taken(t);
                }
                return *refused + *taken;
            };
            double best = kRejectMargin;
            int bestRefused = 0, bestTaken = 0, refused = 0, taken = 0;
            int fewest = errors(best, &bestRefused, &bestTaken);
            for (double t = 0; t <= 60; t += 0.5)
                if (const int e = errors(t, &refused, &taken); e < fewest) {
                    fewest = e;
                    best = t;
                    bestRefused = refused;
                    bestTaken = taken;
                }
            errors(kRejectMargin, &refused, &taken);
            std::printf(
                "rejection margin %.1f: %d right commands refused, %d non-commands taken (quiet, white and babble "
                "10 dB); fewest errors at %.1f: %d and %d\n",
                kRejectMargin, refused, taken, best, bestRefused, bestTaken);
        }
        struct rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("peak memory: %.1f MB\n\n", static_cast<double>(ru.ru_maxrss) / 1024);
    }
    return tamor_bench::RunWithRatios(argc, argv, {{"BM_RecogniseEspeakModel", "BM_RecogniseTonePairModel"}});
}
