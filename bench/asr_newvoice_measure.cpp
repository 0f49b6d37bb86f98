// What a voice new to the recogniser meets: the grammar's commands with the
// city's places said by 13 variants of espeak-ng's "cmn-latn-pinyin" voice
// that neither the training (TrainingVoices()), the accuracy benchmark
// (HeldOutVoices()) nor asr_place_measure uses, at speeds and pitches
// outside the training's ranges (speed 100 to 119 or 221 to 240, pitch 10 to
// 19 or 81 to 90; the training speaks at 120 to 220 and 20 to 80), in quiet
// and in white noise, the babble of a crowd of those new voices and the hum
// of an engine at 10 dB; and 80 everyday sentences that are no command
// (some near one) by the same voices, in quiet and in white noise at 10 dB.
// The README's limits of the recogniser are these figures. Run by hand on a
// folder `tamor-navi asr gen` wrote (minutes), no benchmark:
//
//   asr_newvoice_measure DOCS PROVINCE CITY [--unlisted]
//
// --unlisted measures instead what the place slot does with a place that is
// not among the city's places: the commands that name a place ("导航到",
// "搜索", "附近的" …, "… 附近") said with 24 places of its own that the
// city's list lacks, by the same voices, in quiet and in each noise; a
// result that names a place is a navigation or search to a place nobody
// said.
//
// --near measures what the recogniser makes of words that sound near a
// command (倒换 for 导航, 福建 for 附近, 曲调 for 取消 …) and of commands
// said with a negation (不要导航 …), each said alone by two of the same
// voices, in quiet and in white noise at 10 dB: one taken is acted on as
// a command nobody gave.
//
// TAMOR_ASR_MISSES=1 lists each miss and each sentence taken.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "asr/wzEASRIOSVA.h"
#include "tools/asrtrain/AsrTrain.h"
#include "tools/asrtrain/SpokenCorpus.h"
#include "tools/datagen/AsrNetwork.h"
#include "tools/datagen/Rng.h"

namespace {

using easr::kRejectMargin;
using easr::wzEASRIOSVA;
using namespace tamor_asrtrain;

// Variants no training, tuning or measuring program of the recogniser uses.
const char* const kNewVoices[] = {"Alicia",    "Andrea", "Diogo", "Gene2",   "Henrique", "Mario", "Nguyen",
                                  "announcer", "iven3",  "iven4", "marcelo", "steph2",   "steph3"};
constexpr int kPerVoice = 13;  // commands per voice: 169 in all

// Everyday talk of kinds no other measure says; the first eight come near a
// command (a command word or a place word in a sentence that asks none).
const char* const kNearCommands[] = {"导航仪的声音有点小", "搜索了半天也没找到", "回家以后记得关窗户",
                                     "公司明天放假一天",   "附近的停车场都满了", "取消的航班改到明天了",
                                     "到了门口给我发消息", "周边的房子都很贵"};
const char* const kEverydayTalk[] = {"你今天穿得很好看", "冰箱里还有牛奶吗", "快递放在门卫室了",   "我的手机快没电了",
                                     "这条裙子有点短",   "晚上一起吃火锅吧", "猫咪又把花盆打翻了", "作业写完了没有",
                                     "周末要不要去钓鱼", "这个月的电费好贵", "我把钥匙忘在家里了", "小心别摔倒了",
                                     "外面的风好大啊",   "你听见敲门声了吗", "我们换个话题吧",     "下次早点出门",
                                     "这个苹果真甜",     "奶奶身体还好吗",   "今年夏天特别热",     "我去洗个澡",
                                     "明天要交房租了",   "电视声音小一点",   "他的篮球打得真好",   "别忘了带雨伞",
                                     "窗外有只小鸟",     "咖啡有点苦",       "我昨晚没睡好",       "衣服晾干了吗",
                                     "这部电影太长了",   "帮我拿一下纸巾",   "哥哥下个月结婚",     "路边的花开了"};

// Places of a city's kinds (parks, stations, hospitals, halls) named as no
// generated place is; the measure checks that the city's list lacks each.
const char* const kUnlistedPlaces[] = {"西湖公园", "火车南站", "中山医院", "体育中心", "植物园",   "长江大桥",
                                       "海洋馆",   "市政府",   "科技馆",   "动物园",   "博物馆",   "青年广场",
                                       "光明小学", "红旗水库", "金沙湖",   "翠湖宾馆", "钟楼",     "五金市场",
                                       "汽车总站", "儿童医院", "图书大厦", "滨江公园", "会展中心", "电视塔"};

// Words near a command (its gram of net tree 0) in sound, three for each
// command said without a place, and commands said with a negation: what
// the user said is not the command.
struct NearWord {
    const char* text;
    int gram;  // the command it sounds like or negates
};
const NearWord kSoundsLike[] = {{"倒换", 0}, {"导向", 0}, {"岛上", 0}, {"收缩", 2},   {"搜身", 2},   {"嗖嗖", 2},
                                {"汇价", 4}, {"回答", 4}, {"绘画", 4}, {"去工地", 5}, {"取公式", 5}, {"去公厕", 5},
                                {"福建", 6}, {"附件", 6}, {"父亲", 6}, {"曲调", 9},   {"取笑", 9},   {"曲线", 9}};
const NearWord kNegations[] = {{"不要导航", 0}, {"不用导航", 0}, {"不要搜索", 2}, {"不回家", 4},
                               {"别回家", 4},   {"不去公司", 5}, {"别取消", 9},   {"不用取消", 9}};

// The crowd of the babble: new voices saying sentences of none of the lists.
const char* const kCrowd[] = {"老师说明天考试", "楼下新开了一家超市", "我们坐地铁去吧",
                              "这只狗跑得真快", "他在厨房做饭",       "天黑得越来越早了"};

std::string Voice(const char* variant) { return std::string("cmn-latn-pinyin+") + variant; }

// A seeded value of [lo1, hi1] or [lo2, hi2], either range as likely.
int OutsideRange(tamor_datagen::Rng& rng, int lo1, int hi1, int lo2, int hi2) {
    return rng.Below(2) == 0 ? rng.Range(lo1, hi1) : rng.Range(lo2, hi2);
}

// The gram and, when one is said, the place of a result ("1 GRAM PLACE sil
// ..."): what the application acts on.
bool GramAndPlace(const std::string& result, int gram, const std::string& place) {
    std::istringstream in(result);
    std::string rank, g, p;
    in >> rank >> g >> p;
    return g == std::to_string(gram) && (place.empty() || p == place);
}

struct Trial {
    int tree = 0, gram = -1;
    std::vector<std::string> words;
    std::string place;  // the place said, if any
    std::string voice;
    int rate = 160, pitch = 50;
    bool near = false;  // a sentence near a command
};

// Loud enough to be heard at 10 dB: the rumble of a four-cylinder engine at
// about 2,000 rpm (its firing at 67 Hz and the harmonics above it, wavering
// in speed and loudness) over low road noise, 8 s at 8 kHz.
std::vector<int16_t> EngineHum() {
    tamor_datagen::Rng rng(1660);
    std::vector<int16_t> x(64000);
    double phase = 0, road = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / 8000;
        const double f = 66.7 * (1 + 0.03 * std::sin(2 * M_PI * 0.4 * t));
        phase += 2 * M_PI * f / 8000;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase + h * 0.7) / h;
        road = 0.97 * road + 0.03 * rng.Gauss();
        v = v * (1 + 0.15 * std::sin(2 * M_PI * 1.3 * t)) + 6 * road;
        x[i] = static_cast<int16_t>(4000 * v);
    }
    return x;
}

struct Condition {
    Noise noise;
    const char* name;
    const std::vector<int16_t>* background;  // for Noise::Babble: the crowd or the engine
};

// One trial: what was heard (empty: nothing) and the garbage margin.
bool Hear(const Trial& t, const Condition& c, uint64_t seed, std::string* heard, double* margin) {
    SpeakingStyle style;
    style.voice = t.voice;
    style.rate = t.rate;
    style.pitch = t.pitch;
    std::string text, why;
    for (const std::string& w : t.words) text += w;
    std::vector<int16_t> speech;
    if (!SpeakAt8k(text, style, &speech, &why)) {
        std::fprintf(stderr, "asr_newvoice_measure: %s: %s\n", t.voice.c_str(), why.c_str());
        return false;
    }
    Mixing mix;
    mix.leadMs = 600;
    mix.tailMs = 800;
    mix.noise = c.noise;
    mix.snrDb = 10;
    mix.babble = c.background;
    mix.seed = seed;
    const std::vector<std::string> r = RecogniseSamples(MixSpeech(speech, mix), t.tree);
    *margin = wzEASRIOSVA::Peek().rejectMargin;
    *heard = r.empty() ? "" : r[0];
    return true;
}

struct Tally {
    int said = 0, right = 0, refused = 0;
    int placeSaid = 0, placeRight = 0, wrongPlace = 0;
};

// The gram and the place a result names ("1 GRAM PLACE sil ..."; the place
// empty when none).
void GramAndPlaceOf(const std::string& result, int* gram, std::string* place) {
    std::istringstream in(result);
    std::string rank, g, p;
    in >> rank >> g >> p;
    *gram = std::atoi(g.c_str());
    *place = p == "sil" ? "" : p;
}

// Commands naming a place the city does not have, in every condition:
// refused, taken as a command without a place, as the way home or to the
// office (grams 4 and 5 of the first step), or acted on as a navigation or
// search to one of the city's places (which nobody said).
int MeasureUnlisted(const std::vector<std::string>& places, const std::vector<Condition>& conditions) {
    for (const char* p : kUnlistedPlaces)
        for (const std::string& q : places)
            if (q == p) {
                std::fprintf(stderr, "asr_newvoice_measure: %s is one of the city's places\n", p);
                return 1;
            }
    tamor_datagen::Rng rng(167);
    const std::size_t nVoices = std::size(kNewVoices);
    std::vector<Trial> trials;
    for (const tamor_datagen::AsrGramSample& g : tamor_datagen::AsrGramSamples()) {
        if (g.tree != 0) continue;  // the first step: a command said whole
        bool placed = false;
        for (const std::string& w : g.words) placed = placed || w == "<place>";
        if (!placed) continue;
        for (const char* p : kUnlistedPlaces) {
            Trial t;
            t.tree = g.tree;
            t.gram = g.gram;
            t.words = g.words;
            for (std::string& w : t.words)
                if (w == "<place>") w = t.place = p;
            t.voice = Voice(kNewVoices[trials.size() % nVoices]);
            t.rate = OutsideRange(rng, 100, 119, 221, 240);
            t.pitch = OutsideRange(rng, 10, 19, 81, 90);
            trials.push_back(t);
        }
    }
    const bool misses = std::getenv("TAMOR_ASR_MISSES") != nullptr;
    std::printf("places not in the city's list: %zu, in %zu commands (seed 167)\n", std::size(kUnlistedPlaces),
                trials.size());
    uint64_t seed = 16700;
    for (const Condition& c : conditions) {
        int refused = 0, noPlace = 0, homeOrOffice = 0, toAPlace = 0;
        for (const Trial& x : trials) {
            std::string heard;
            double margin = 0;
            if (!Hear(x, c, seed++, &heard, &margin)) return 1;
            if (heard.empty() || margin > kRejectMargin) {
                ++refused;
                continue;
            }
            int gram = -1;
            std::string p;
            GramAndPlaceOf(heard, &gram, &p);
            ++(!p.empty() ? toAPlace : gram == 4 || gram == 5 ? homeOrOffice : noPlace);
            if (misses) {
                std::string said;
                for (const std::string& w : x.words) said += w;
                std::fprintf(stderr, "%s: %s (%s %d/%d) taken as %s (margin %.1f)\n", c.name, said.c_str(),
                             x.voice.c_str(), x.rate, x.pitch, heard.c_str(), margin);
            }
        }
        const int n = static_cast<int>(trials.size());
        std::printf(
            "%-18s commands with a place not in the list %d: refused %d, a command without a place %d, home or "
            "the office %d, a navigation or search to a place never named (exit 0) %d (%.1f %%)\n",
            c.name, n, refused, noPlace, homeOrOffice, toAPlace, 100.0 * toAPlace / n);
    }
    return 0;
}

// The near-sounding words and the negations, each said by two voices, in
// quiet and in white noise: taken as a command at all, and as the command
// they sound like or negate.
int MeasureNear(const std::vector<Condition>& conditions) {
    tamor_datagen::Rng rng(168);
    const std::size_t nVoices = std::size(kNewVoices);
    std::vector<Trial> words, negations;
    std::size_t v = 0;
    auto say = [&](const NearWord& w, std::vector<Trial>* to) {
        for (int k = 0; k < 2; ++k) {
            Trial t;
            t.gram = w.gram;
            t.words = {w.text};
            t.voice = Voice(kNewVoices[v++ % nVoices]);
            t.rate = OutsideRange(rng, 100, 119, 221, 240);
            t.pitch = OutsideRange(rng, 10, 19, 81, 90);
            to->push_back(t);
        }
    };
    for (const NearWord& w : kSoundsLike) say(w, &words);
    for (const NearWord& w : kNegations) say(w, &negations);
    std::printf("near-sounding words %zu and negations %zu of the commands, each said by two voices (seed 168)\n",
                std::size(kSoundsLike), std::size(kNegations));
    const bool misses = std::getenv("TAMOR_ASR_MISSES") != nullptr;
    uint64_t seed = 16800;
    for (const Condition& c : conditions) {
        if (c.noise == Noise::Babble) continue;
        for (const auto& [trials, what, like] :
             {std::make_tuple(&words, "near-sounding words", "the command they sound like"),
              std::make_tuple(&negations, "negated commands", "the command they negate")}) {
            int taken = 0, asIt = 0;
            std::vector<std::string> wordsTaken;
            for (const Trial& x : *trials) {
                std::string heard;
                double margin = 0;
                if (!Hear(x, c, seed++, &heard, &margin)) return 1;
                if (heard.empty() || margin > kRejectMargin) continue;
                ++taken;
                asIt += GramAndPlace(heard, x.gram, "");
                if (wordsTaken.empty() || wordsTaken.back() != x.words[0]) wordsTaken.push_back(x.words[0]);
                if (misses)
                    std::fprintf(stderr, "%s: %s (%s %d/%d) taken as %s (margin %.1f)\n", c.name, x.words[0].c_str(),
                                 x.voice.c_str(), x.rate, x.pitch, heard.c_str(), margin);
            }
            std::printf("%-18s %s said %zu: taken as a command %d, as %s %d; words taken at least once %zu of %zu\n",
                        c.name, what, trials->size(), taken, like, asIt, wordsTaken.size(), trials->size() / 2);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool help = argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
    const std::string mode = argc == 5 ? argv[4] : "";
    const bool unlisted = mode == "--unlisted", near = mode == "--near";
    if (help || (argc != 4 && !unlisted && !near)) {
        if (!help && argc == 5) std::fprintf(stderr, "asr_newvoice_measure: unknown option '%s'\n", argv[4]);
        std::fprintf(help ? stdout : stderr,
                     "usage: asr_newvoice_measure DOCS PROVINCE CITY [--unlisted | --near]\n"
                     "  the recogniser on voices no training or tuning uses, on DOCS as `tamor-navi asr gen` wrote\n"
                     "  it; --unlisted: commands naming places the city's list lacks; --near: words that sound\n"
                     "  like a command and commands said with a negation\n");
        return help ? 0 : 2;
    }
    const std::string docs = argv[1];
    const int province = std::atoi(argv[2]), city = std::atoi(argv[3]);
    std::string why;
    const std::vector<std::string> places = UserWordsOf(docs + "/navi/0/f_6.txt");
    if (places.empty() || !LoadCityModels(docs, province, city, &why)) {
        std::fprintf(stderr, "asr_newvoice_measure: %s\n", places.empty() ? "no places in f_6.txt" : why.c_str());
        return 1;
    }
    wzEASRIOSVA::SetRejectMargin(1e9);
    tamor_datagen::Rng rng(166);
    const std::size_t nVoices = std::size(kNewVoices);
    // Every gram in turn, every place in turn, each voice kPerVoice times.
    std::vector<Trial> commands;
    const auto& samples = tamor_datagen::AsrGramSamples();
    std::size_t place = 0;
    for (std::size_t i = 0; i < nVoices * kPerVoice; ++i) {
        const tamor_datagen::AsrGramSample& g = samples[i % samples.size()];
        Trial t;
        t.tree = g.tree;
        t.gram = g.gram;
        t.words = g.words;
        for (std::string& w : t.words)
            if (w == "<place>") t.place = w = places[place++ % places.size()];
        t.voice = Voice(kNewVoices[i / kPerVoice]);
        t.rate = OutsideRange(rng, 100, 119, 221, 240);
        t.pitch = OutsideRange(rng, 10, 19, 81, 90);
        commands.push_back(t);
    }
    // Every sentence by two voices in turn: 80.
    std::vector<Trial> talk;
    std::size_t v = 0;
    auto say = [&](const char* s, bool near) {
        for (int k = 0; k < 2; ++k) {
            Trial t;
            t.words = {s};
            t.voice = Voice(kNewVoices[v++ % nVoices]);
            t.rate = OutsideRange(rng, 100, 119, 221, 240);
            t.pitch = OutsideRange(rng, 10, 19, 81, 90);
            t.near = near;
            talk.push_back(t);
        }
    };
    for (const char* s : kNearCommands) say(s, true);
    for (const char* s : kEverydayTalk) say(s, false);

    std::vector<int16_t> crowd;
    {
        const std::vector<std::string> texts(std::begin(kCrowd), std::end(kCrowd));
        std::vector<std::string> voices;
        for (std::size_t i = 0; i < std::size(kCrowd); ++i) voices.push_back(Voice(kNewVoices[(i * 2) % nVoices]));
        if (!SpeakBabble(texts, voices, &crowd, &why)) {
            std::fprintf(stderr, "asr_newvoice_measure: no babble: %s\n", why.c_str());
            return 1;
        }
    }
    const std::vector<int16_t> hum = EngineHum();
    const std::vector<Condition> conditions = {{Noise::None, "quiet", nullptr},
                                               {Noise::White, "white noise 10 dB", nullptr},
                                               {Noise::Babble, "babble 10 dB", &crowd},
                                               {Noise::Babble, "engine hum 10 dB", &hum}};
    const bool misses = std::getenv("TAMOR_ASR_MISSES") != nullptr;
    std::printf("voices (%zu, cmn-latn-pinyin+):", nVoices);
    for (const char* n : kNewVoices) std::printf(" %s", n);
    if (unlisted || near) {
        std::printf("\nspeeds 100-119 or 221-240, pitches 10-19 or 81-90\n");
        const int rc = unlisted ? MeasureUnlisted(places, conditions) : MeasureNear(conditions);
        wzEASRIOSVA::Free();
        return rc;
    }
    std::printf("\nspeeds 100-119 or 221-240, pitches 10-19 or 81-90 (seed 166)\n");
    uint64_t seed = 16600;
    for (const Condition& c : conditions) {
        Tally t;
        for (const Trial& x : commands) {
            std::string heard;
            double margin = 0;
            if (!Hear(x, c, seed++, &heard, &margin)) return 1;
            const bool refused = heard.empty() || margin > kRejectMargin;
            const bool right = !refused && IsCommand(heard, x.gram, x.words);
            ++t.said;
            t.right += right;
            t.refused += refused;
            if (!x.place.empty()) {
                const bool placed = !refused && GramAndPlace(heard, x.gram, x.place);
                ++t.placeSaid;
                t.placeRight += placed;
                t.wrongPlace += !refused && !placed;
            }
            if (misses && !right) {
                std::string said;
                for (const std::string& w : x.words) said += w;
                std::fprintf(stderr, "%s: %s (%s %d/%d) -> %s (margin %.1f)\n", c.name, said.c_str(), x.voice.c_str(),
                             x.rate, x.pitch, refused ? "refused" : heard.c_str(), margin);
            }
        }
        auto pc = [](int n, int of) { return of ? 100.0 * n / of : 0.0; };
        std::printf(
            "%-18s commands %3d: right %3d (%5.1f %%), refused %3d; naming a place %3d: order and place right %3d "
            "(%5.1f %%), a wrong place taken (exit 0) %d\n",
            c.name, t.said, t.right, pc(t.right, t.said), t.refused, t.placeSaid, t.placeRight,
            pc(t.placeRight, t.placeSaid), t.wrongPlace);
        if (c.noise == Noise::Babble) continue;
        // The everyday sentences in quiet and in white noise.
        int taken = 0, nearTaken = 0, placeTaken = 0;
        for (const Trial& x : talk) {
            std::string heard;
            double margin = 0;
            if (!Hear(x, c, seed++, &heard, &margin)) return 1;
            if (heard.empty() || margin > kRejectMargin) continue;
            ++taken;
            nearTaken += x.near;
            // Navigation to a place (gram 1 of net tree 0) or a place search.
            placeTaken += GramAndPlace(heard, 1, "") || GramAndPlace(heard, 3, "");
            if (misses)
                std::fprintf(stderr, "%s: %s (%s) taken as %s (margin %.1f)\n", c.name, x.words[0].c_str(),
                             x.voice.c_str(), heard.c_str(), margin);
        }
        std::printf(
            "%-18s everyday sentences %zu: taken as a command %d (%d of the %d near a command; %d as "
            "navigation to or a search for a place)\n",
            c.name, talk.size(), taken, nearTaken, static_cast<int>(std::size(kNearCommands)) * 2, placeTaken);
    }
    wzEASRIOSVA::Free();
    return 0;
}
