#include "tools/asrtrain/AsrTrain.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <map>

#include "asr/HMMMap.h"
#include "asr/MemPool.h"
#include "asr/PRONDICT.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/AsrLexicon.h"

namespace tamor_asrtrain {
namespace {

double Power(const std::vector<int16_t>& x, std::size_t from, std::size_t to) {
    double p = 0;
    for (std::size_t i = from; i < to; ++i) p += static_cast<double>(x[i]) * x[i];
    return to > from ? p / static_cast<double>(to - from) : 0;
}

// The noise is mixed at the asked ratio to the speech's power, measured
// here on the quiet before the speech against the clean speech.
TEST(SpokenCorpus, MixesNoiseAtTheAskedRatio) {
    std::vector<int16_t> speech(8000);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = static_cast<int16_t>(6000 * std::sin(2 * 3.141592653589793 * 440 * static_cast<double>(i) / 8000));
    // kind, signal-to-noise ratio in dB
    const struct {
        Noise noise;
        double snr;
    } cases[] = {{Noise::White, 20}, {Noise::White, 5}, {Noise::Pink, 10}, {Noise::Pink, 0}};
    for (const auto& c : cases) {
        Mixing m;
        m.leadMs = 3000;
        m.tailMs = 100;
        m.noise = c.noise;
        m.snrDb = c.snr;
        int st = 0, ed = 0;
        const std::vector<int16_t> x = MixSpeech(speech, m, &st, &ed);
        EXPECT_EQ(24000, st);
        EXPECT_EQ(st + 8000 - 1, ed);  // the first sample of the sine is 0, below audible
        const double clean = Power(speech, 0, 8000), noise = Power(x, 0, static_cast<std::size_t>(st));
        EXPECT_NEAR(c.snr, 10 * std::log10(clean / noise), 0.6) << NoiseText(c.noise);
    }
    Mixing quiet;
    const std::vector<int16_t> x = MixSpeech(speech, quiet);
    EXPECT_EQ(0, Power(x, 0, 3200));
}

// Speech is made in this process: speaking leaves no child process behind
// (no page faults of waited-for children), and it is Mandarin of a plausible
// length at 8 kHz.
TEST(SpokenCorpus, SpeaksInThisProcess) {
    struct rusage before {
    }, after{};
    ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &before));
    std::string why;
    for (const char* text : {"导航到人民路", "回家", "取消"}) {
        std::vector<int16_t> x;
        ASSERT_TRUE(SpeakAt8k(text, SpeakingStyle(), &x, &why)) << why;
        int a = 0, b = 0;
        AudibleSpan(x, 64, &a, &b);
        EXPECT_GT(b - a, 8000 * 3 / 10) << text;  // at least 0.3 s a text
        EXPECT_LT(x.size(), 8000u * 4) << text;
    }
    ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &after));
    EXPECT_EQ(before.ru_minflt, after.ru_minflt);
    EXPECT_EQ(before.ru_nvcsw + before.ru_nivcsw, after.ru_nvcsw + after.ru_nivcsw);
}

// The babble of a crowd stays babble: however the sentences' lengths and
// pauses differ, no fifth of a second of it is more than 10 dB under its
// mean power (one voice left talking, or none, would be).
TEST(SpokenCorpus, TheCrowdNeverFallsSilent) {
    std::vector<int16_t> crowd;
    std::string why;
    ASSERT_TRUE(SpeakBabble({"请把窗户关上", "下午三点开会", "他昨天买了一辆新自行车"},
                            {"cmn-latn-pinyin", "cmn-latn-pinyin+f2", "cmn-latn-pinyin+m3"}, &crowd, &why))
        << why;
    ASSERT_GE(crowd.size(), 1600u);
    const double mean = Power(crowd, 0, crowd.size());
    ASSERT_GT(mean, 0);
    for (std::size_t at = 0; at + 1600 <= crowd.size(); at += 1600)
        EXPECT_GT(10 * std::log10(Power(crowd, at, at + 1600) / mean), -10) << "at " << at / 8 << " ms";
}

// A small corpus (one voice, two places, one rendering each) trains in
// seconds into files the recogniser's reader takes for the dictionary's
// phone set (cli/asr_train_test.sh checks that a seed gives the same files).
TEST(AsrTrain, SmallModelTrainsDeterministicallyAndLoads) {
    tamor_test::TempDir dir;
    std::string why;
    std::vector<tamor_datagen::AsrUserWord> places;
    for (const char* p : {"人民路", "光明路"}) {
        std::vector<tamor_datagen::AsrReading> r;
        ASSERT_TRUE(tamor_datagen::TextReadings(p, &r));
        tamor_datagen::AsrReading all;
        for (const auto& s : r) all.syllables.insert(all.syllables.end(), s.syllables.begin(), s.syllables.end());
        places.push_back({p, all});
    }
    ASSERT_TRUE(tamor_datagen::WriteAsrDictionary(dir.file("f_5.asr"), tamor_datagen::AsrDictionary(), &why)) << why;
    ASSERT_TRUE(tamor_datagen::WriteAsrUserWords(dir.file("f_6.txt"), places, &why)) << why;
    CorpusOptions corpus;
    corpus.voices = {"cmn-latn-pinyin"};
    corpus.takes = 1;
    corpus.characters = false;
    corpus.seed = 5;
    TrainerOptions options;
    options.maxMixtures = 2;
    options.threads = 2;
    TrainerReport r;
    ASSERT_TRUE(TrainAsrModel(dir.path(), corpus, options, nullptr, &r, &why)) << why;
    EXPECT_GT(r.utterances, 20);
    EXPECT_EQ(0, r.skipped);
    EXPECT_GT(r.trainedStates, 40);
    ASSERT_GE(r.passLogLik.size(), 2u);
    EXPECT_GT(r.passLogLik.back(), r.passLogLik.front());  // realigning fits better
    ASSERT_EQ(1, easr::MemPool::AddStandardPools());
    easr::PRONDICT dict;
    ASSERT_EQ(1, dict.Read(dir.file("f_5.asr").c_str()));
    easr::HMMMap hmm;
    EXPECT_TRUE(hmm.Read(dir.file("f_3.asr").c_str(), dir.file("f_4.asr").c_str(), &dict.m_mono));
    hmm.Free();
    dict.Free();
    easr::MemPool::FreeAll();
}

// 玉 (yu) is one vowel held, and its phone's states learn mostly from the
// glides of other syllables: a place that holds such a syllable is said
// twice as often, in every command and alone, as one that does not, and so
// is the character alone; the command words are said as often as before.
TEST(AsrTrain, PlacesWithASyllableOfOnePhoneAreSaidTwiceAsOften) {
    CorpusOptions o;
    o.takes = 4;
    std::map<std::string, int> takes;
    for (const TrainingPhrase& p : TrainingPhrases({"玉城市", "城山银行"}, o)) takes[p.text] = p.takes;
    for (const char* head : {"", "导航到", "搜索", "附近的"}) {
        const std::string one = std::string(head) + "玉城市", other = std::string(head) + "城山银行";
        ASSERT_TRUE(takes.count(one) && takes.count(other)) << head;
        EXPECT_EQ(takes[one], 2 * o.takes) << one;
        EXPECT_EQ(takes[other], o.takes) << other;
    }
    // A character alone is said half as often as a place.
    EXPECT_EQ(takes["玉"], o.takes);
    EXPECT_EQ(takes["城"], o.takes / 2);
    EXPECT_EQ(takes["回家"], 3 * o.takes);
}

TEST(AsrTrain, RefusesAFolderWithoutDictionaryAndAnUnknownVoice) {
    tamor_test::TempDir dir;
    std::string why;
    EXPECT_FALSE(TrainAsrModel(dir.path(), CorpusOptions(), TrainerOptions(), nullptr, nullptr, &why));
    EXPECT_NE(std::string::npos, why.find("f_5.asr")) << why;
    ASSERT_TRUE(tamor_datagen::WriteAsrDictionary(dir.file("f_5.asr"), tamor_datagen::AsrDictionary(), &why));
    CorpusOptions corpus;
    corpus.voices = {"no-such-voice"};
    EXPECT_FALSE(TrainAsrModel(dir.path(), corpus, TrainerOptions(), nullptr, nullptr, &why));
    EXPECT_NE(std::string::npos, why.find("no-such-voice")) << why;
}

// Results are compared by gram id and by the words between the silences.
TEST(AsrTrain, IsCommandComparesGramAndWords) {
    // best result, gram, words, expected
    const struct {
        const char* best;
        int gram;
        std::vector<std::string> words;
        bool is;
    } cases[] = {
        {"1 1 人民路 sil 导航 到 人 民 路 sil ", 1, {"导航", "到", "人民路"}, true},
        {"1 1 人民路 sil 导航 到 人 民 路 sil ", 3, {"导航", "到", "人民路"}, false},
        {"1 1 光明路 sil 导航 到 光 明 路 sil ", 1, {"导航", "到", "人民路"}, false},
        {"1 4 sil 回家 sil ", 4, {"回家"}, true},
        {"", 4, {"回家"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.is, IsCommand(c.best, c.gram, c.words)) << c.best;
}

}  // namespace
}  // namespace tamor_asrtrain
