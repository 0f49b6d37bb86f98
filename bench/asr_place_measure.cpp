// How well the places of a city are heard, split into the places that hold
// a syllable of one phone (yi, yu, wu ...) and the others, and how much of
// everyday talk outside the grammar is taken for a command: every place of
// the folder's user words said as 「导航到」+ place by espeak-ng voices that
// neither the training nor the accuracy benchmark uses, at seeded speeds and
// pitches, in quiet, in white noise and in the babble of other voices at
// 10 dB; and one place said alone and in a command by those voices and by
// training voices. Run by hand on a folder `tamor-navi asr gen` wrote
// (minutes), no benchmark:
//
//   asr_place_measure DOCS PROVINCE CITY [PLACE]
//
// Prints per group and condition the commands whose words were all heard,
// those whose gram and place were (what the application acts on), and those
// refused by the garbage margin; and the sentences outside the grammar
// taken. TAMOR_ASR_MISSES=1 lists each miss, =all every trial,
// TAMOR_ASR_PLACE_ONLY=1 says only the one place, TAMOR_ASR_EVERY_VOICE=1
// has every place (and the one place) said by every unseen voice and
// TAMOR_ASR_QUIET=1 measures in quiet only.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asr/wzEASRIOSVA.h"
#include "tools/asrtrain/AsrTrain.h"
#include "tools/asrtrain/SpokenCorpus.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/Rng.h"

namespace {

using easr::kRejectMargin;
using easr::wzEASRIOSVA;
using namespace tamor_asrtrain;

// Variants of the Mandarin voice outside TrainingVoices() and HeldOutVoices().
const char* const kUnseen[] = {"Jacky", "Hugo",  "edward2", "iven2",  "klatt6",  "grandpa",
                               "Marco", "Denis", "antonio", "michel", "gustave", "boris"};

// Everyday talk the grammar does not hold (none of the benchmark's).
const char* const kOutside[] = {"今天天气怎么样",     "我想听一首歌", "明天早上七点叫我起床", "帮我打电话给妈妈",
                                "这首歌真好听",       "你吃饭了吗",   "我们下午去看电影吧",   "请把空调温度调低一点",
                                "现在几点了",         "给我讲个笑话", "路上堵车了我晚点到",   "这家餐厅的菜很好吃",
                                "把音乐声音开大一点", "我有点累了",   "他说明天不来了",       "周末一起去爬山吧"};

// The crowd of the babble: sentences of neither the grammar nor the above.
const char* const kCrowd[] = {"小王昨天从上海回来了", "这本书我已经看完了", "晚饭我们吃饺子吧",
                              "明年春天我要去旅游",   "电影院门口人很多",   "孩子们在院子里玩"};

std::string Voice(const char* variant) { return std::string("cmn-latn-pinyin+") + variant; }

// Whether a result ("1 GRAM PLACE sil ...") has the gram and, when one is
// said, the place: what the application acts on.
bool GramAndPlace(const std::string& result, int gram, const std::string& place) {
    std::istringstream in(result);
    std::string rank, g, p;
    in >> rank >> g >> p;
    return g == std::to_string(gram) && (place.empty() || p == place);
}

struct Tally {
    int said = 0, right = 0, placed = 0, refused = 0;
};

struct Trial {
    int tree, gram;
    std::vector<std::string> words;
    std::string place;  // the place said, if any
    std::string voice;
    int rate, pitch;
};

struct Condition {
    Noise noise;
    const char* name;
};

const std::vector<int16_t>& Babble() {
    static const std::vector<int16_t> b = [] {
        std::vector<int16_t> x;
        std::string why;
        const std::vector<std::string> texts(std::begin(kCrowd), std::end(kCrowd));
        const std::vector<std::string> voices(TrainingVoices().begin(), TrainingVoices().begin() + 6);
        if (!SpeakBabble(texts, voices, &x, &why))
            std::fprintf(stderr, "asr_place_measure: no babble: %s\n", why.c_str());
        return x;
    }();
    return b;
}

// One trial in one condition: what was heard (empty: nothing) and the
// garbage margin.
bool Hear(const Trial& t, Noise noise, uint64_t seed, std::string* heard, double* margin) {
    SpeakingStyle style;
    style.voice = t.voice;
    style.rate = t.rate;
    style.pitch = t.pitch;
    std::string text, why;
    for (const std::string& w : t.words) text += w;
    std::vector<int16_t> speech;
    if (!SpeakAt8k(text, style, &speech, &why)) {
        std::fprintf(stderr, "%s: %s\n", t.voice.c_str(), why.c_str());
        return false;
    }
    Mixing mix;
    mix.leadMs = 600;
    mix.tailMs = 800;
    mix.noise = noise;
    mix.snrDb = 10;
    mix.babble = &Babble();
    mix.seed = seed;
    const std::vector<std::string> r = RecogniseSamples(MixSpeech(speech, mix), t.tree);
    *margin = wzEASRIOSVA::Peek().rejectMargin;
    *heard = r.empty() ? "" : r[0];
    return true;
}

// A command trial counted into a tally.
bool Count(const Trial& t, Noise noise, uint64_t seed, Tally* tally) {
    std::string heard;
    double margin = 0;
    if (!Hear(t, noise, seed, &heard, &margin)) return false;
    const bool refused = heard.empty() || margin > kRejectMargin;
    const bool right = !refused && IsCommand(heard, t.gram, t.words);
    const bool placed = !refused && GramAndPlace(heard, t.gram, t.place);
    ++tally->said;
    tally->right += right;
    tally->placed += placed;
    tally->refused += refused;
    std::string said;
    for (const std::string& w : t.words) said += w;
    const char* list = std::getenv("TAMOR_ASR_MISSES");
    if (list && (!right || std::string(list) == "all"))
        std::fprintf(stderr, "%s %s (%s): -> %s (margin %.1f)\n", NoiseText(noise), said.c_str(), t.voice.c_str(),
                     heard.empty() ? "nothing" : heard.c_str(), margin);
    return true;
}

void Print(const std::string& what, const Tally& t) {
    auto pc = [&](int n) { return t.said ? 100.0 * n / t.said : 0.0; };
    std::printf(
        "%-34s %3d said: words right %3d (%5.1f %%), gram and place right %3d (%5.1f %%), refused %3d (%4.1f %%)\n",
        what.c_str(), t.said, t.right, pc(t.right), t.placed, pc(t.placed), t.refused, pc(t.refused));
}

}  // namespace

int main(int argc, char** argv) {
    const bool help = argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
    if (help || argc < 4 || argc > 5) {
        std::fprintf(help ? stdout : stderr, "usage: asr_place_measure DOCS PROVINCE CITY [PLACE]\n");
        return help ? 0 : 2;
    }
    const std::string docs = argv[1];
    const int province = std::atoi(argv[2]), city = std::atoi(argv[3]);
    const std::string one = argc == 5 ? argv[4] : "";
    std::string why;
    const std::vector<std::string> places = UserWordsOf(docs + "/navi/0/f_6.txt");
    if (places.empty() || !LoadCityModels(docs, province, city, &why)) {
        std::fprintf(stderr, "asr_place_measure: %s\n", places.empty() ? "no places in f_6.txt" : why.c_str());
        return 1;
    }
    wzEASRIOSVA::SetRejectMargin(1e9);
    tamor_datagen::Rng rng(2026);
    const std::size_t nUnseen = sizeof kUnseen / sizeof kUnseen[0];
    std::vector<Trial> trials;
    std::vector<bool> onePhone;
    // Every place by three unseen voices in turn; TAMOR_ASR_EVERY_VOICE=1:
    // by every one, so that each group of places hears the same voices (some
    // voices are heard much worse than others).
    const int perPlace = std::getenv("TAMOR_ASR_EVERY_VOICE") ? static_cast<int>(std::size(kUnseen)) : 3;
    std::size_t v = 0;
    for (const std::string& p : places)
        for (int k = 0; k < perPlace; ++k) {
            trials.push_back(
                {0, 1, {"导航", "到", p}, p, Voice(kUnseen[v++ % nUnseen]), rng.Range(130, 210), rng.Range(25, 75)});
            onePhone.push_back(tamor_datagen::HoldsOnePhoneSyllable(p));
        }
    // Every sentence outside the grammar by two unseen voices.
    std::vector<Trial> outside;
    for (const char* o : kOutside)
        for (int k = 0; k < 2; ++k)
            outside.push_back({0, -1, {o}, "", Voice(kUnseen[v++ % nUnseen]), rng.Range(130, 210), rng.Range(25, 75)});
    const Condition conditions[] = {
        {Noise::None, "quiet"}, {Noise::White, "white 10 dB"}, {Noise::Babble, "babble 10 dB"}};
    std::map<std::string, Tally> tally;
    std::map<std::string, std::pair<int, int>> taken;
    uint64_t seed = 4000;
    const bool all = !(std::getenv("TAMOR_ASR_PLACE_ONLY") && !one.empty());
    // TAMOR_ASR_QUIET=1: in quiet only.
    const std::size_t nConditions = std::getenv("TAMOR_ASR_QUIET") ? 1 : std::size(conditions);
    for (std::size_t n = 0; n < nConditions; ++n) {
        const Condition& c = conditions[n];
        for (std::size_t i = 0; all && i < trials.size(); ++i) {
            Tally& t = tally[std::string(c.name) + (onePhone[i] ? ", one-phone places" : ", other places")];
            if (!Count(trials[i], c.noise, seed++, &t)) return 1;
        }
        for (std::size_t i = 0; all && i < outside.size(); ++i) {
            std::string heard;
            double margin = 0;
            if (!Hear(outside[i], c.noise, seed++, &heard, &margin)) return 1;
            const bool took = !heard.empty() && margin <= kRejectMargin;
            auto& [n, k] = taken[c.name];
            ++n;
            k += took;
            if (std::getenv("TAMOR_ASR_MISSES") && took)
                std::fprintf(stderr, "%s %s (%s): taken as %s (margin %.1f)\n", c.name, outside[i].words[0].c_str(),
                             outside[i].voice.c_str(), heard.c_str(), margin);
        }
    }
    for (const auto& [key, t] : tally) Print(key, t);
    for (const auto& [key, nk] : taken)
        std::printf("%-34s %3d said: taken as a command %3d (%4.1f %%)\n", (key + ", outside the grammar").c_str(),
                    nk.first, nk.second, nk.first ? 100.0 * nk.second / nk.first : 0.0);
    if (!one.empty()) {
        // The place alone (net tree 1) and in a command, by unseen and by
        // training voices, in quiet; TAMOR_ASR_EVERY_VOICE=1: by every
        // unseen voice instead.
        Tally t;
        std::vector<std::string> voices = {Voice("Jacky"),      Voice("Hugo"),       Voice("klatt6"),
                                           TrainingVoices()[0], TrainingVoices()[6], TrainingVoices()[13]};
        if (std::getenv("TAMOR_ASR_EVERY_VOICE")) {
            voices.clear();
            for (const char* u : kUnseen) voices.push_back(Voice(u));
        }
        for (const std::string& voice : voices)
            for (const Trial& x :
                 {Trial{1, 0, {one}, one, voice, 160, 50}, Trial{0, 1, {"导航", "到", one}, one, voice, 160, 50}})
                if (!Count(x, Noise::None, seed++, &t)) return 1;
        Print(one + " alone and in a command, quiet", t);
    }
    wzEASRIOSVA::Free();
    return 0;
}
