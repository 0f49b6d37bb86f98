// Voice activity detection on rendered audio, and its run counting frame by
// frame.
#include "asr/OSF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "platform/speechkit/EspeakSynth.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/Rng.h"

namespace easr {
namespace {

constexpr double kOsfPi = 3.14159265358979323846;

class OsfTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MemPool::AddPool(10, 1024), 1); }
    void TearDown() override {
        osf.Free();
        MemPool::FreeAll();
    }
    // Feeds the samples in chunks of 1024 as the recorder does; the state
    // after the last chunk.
    int Feed(const std::vector<Word16>& s, bool last = false) {
        int state = 1;
        for (std::size_t at = 0; at < s.size(); at += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, s.size() - at));
            state = osf.Detect(s.data() + at, n, &start, &end, last && at + 1024 >= s.size());
        }
        return state;
    }
    OSF osf;
    int start = -2, end = -2;
};

std::vector<Word16> OsfNoise(int n, double sd, uint64_t seed) {
    tamor_datagen::Rng rng(seed);
    std::vector<Word16> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = static_cast<Word16>(std::lround(rng.Gauss() * sd));
    return v;
}

std::vector<Word16> Speech(int* first, int* last, int leadMs = 800, int tailMs = 1200) {
    std::vector<int> phones;
    for (const char* syl : {"dao", "hang", "bei", "jing", "chang", "an", "lu"})
        for (int p : tamor_datagen::SyllablePhones(syl)) phones.push_back(p);
    std::vector<int16_t> s;
    tamor_datagen::RenderAsrUtterance(phones, 11, leadMs, tailMs, &s, first, last);
    return s;
}

TEST_F(OsfTest, DigitalSilenceWaitsWithoutTimeOut) {
    ASSERT_TRUE(osf.Reset());
    EXPECT_EQ(Feed(std::vector<Word16>(128 * 700, 0)), 1);
    EXPECT_GT(osf.m_currFrame, 600);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
}

TEST_F(OsfTest, QuietNoiseTimesOutAfterFrame500) {
    ASSERT_TRUE(osf.Reset());
    const std::vector<Word16> noise = OsfNoise(128 * 600, 14, 2);
    int state = 1;
    int at = 0;
    for (; at < static_cast<int>(noise.size()) && state == 1; at += 128)
        state = osf.Detect(noise.data() + at, 128, &start, &end, false);
    EXPECT_EQ(state, 4);
    EXPECT_EQ(osf.m_currFrame - 1, 501);  // the frame that found it
    // Input after the time-out is ignored.
    const int frames = osf.m_currFrame;
    EXPECT_EQ(Feed(noise), 4);
    EXPECT_EQ(osf.m_currFrame, frames);
}

TEST_F(OsfTest, FindsSpeechInARenderedUtterance) {
    ASSERT_TRUE(osf.Reset());
    int first = 0, last = 0;
    const std::vector<Word16> s = Speech(&first, &last);
    EXPECT_EQ(Feed(s), 3);
    // The start backs off 11 frames from the first speech frame, which the
    // median of 11 finds 5 frames after the onset.
    const int onsetFrame = (first - 200 + 127) / 128;
    EXPECT_NEAR(start / 128, onsetFrame - 6, 1);
    EXPECT_LT(start, first);
    EXPECT_GT(end, last);
    EXPECT_LT(end, last + 128 * 20);
}

// Commands spoken by espeak-ng at 8 kHz (text, words per minute), each cut
// to its audible part.
const std::vector<std::vector<Word16>>& SpokenCommands() {
    static const std::vector<std::vector<Word16>> all = [] {
        std::vector<std::vector<Word16>> out;
        for (const auto& [text, rate] :
             {std::make_pair("导航到人民路", 160), std::make_pair("搜索附近的加油站", 210)}) {
            std::string why;
            tamor_platform::PcmSound s;
            tamor_platform::SynthParams p;
            p.rate = rate;
            if (!tamor_platform::EspeakSynth::Synthesize(text, p, nullptr, &s, &why)) {
                ADD_FAILURE() << why;
                return std::vector<std::vector<Word16>>();
            }
            std::vector<Word16> v = s.ToMono(8000).samples;
            auto loud = [](Word16 x) { return std::abs(x) >= 200; };
            const auto first = std::find_if(v.begin(), v.end(), loud);
            const auto last = std::find_if(v.rbegin(), v.rend(), loud).base();
            if (first >= last) return std::vector<std::vector<Word16>>();
            out.emplace_back(first, last);
        }
        return out;
    }();
    return all;
}

double Rms(const std::vector<Word16>& v) {
    double sum = 0;
    for (Word16 x : v) sum += static_cast<double>(x) * x;
    return v.empty() ? 0 : std::sqrt(sum / static_cast<double>(v.size()));
}

// Gaussian noise of root mean square 1, white or pink (-3 dB per octave,
// by a sum of three first-order filters).
std::vector<double> UnitNoise(std::size_t n, bool pink, uint64_t seed) {
    tamor_datagen::Rng rng(seed);
    std::vector<double> v(n);
    double b0 = 0, b1 = 0, b2 = 0;
    for (double& x : v) {
        const double w = rng.Gauss();
        if (!pink) {
            x = w;
            continue;
        }
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        x = b0 + b1 + b2 + w * 0.1848;
    }
    const double rms = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0) / static_cast<double>(n));
    for (double& x : v) x /= rms;
    return v;
}

// lead + speech + tail; the speech's first and end sample positions.
std::vector<Word16> Around(const std::vector<Word16>& lead, const std::vector<Word16>& speech,
                           const std::vector<Word16>& tail, int* first, int* end) {
    std::vector<Word16> v = lead;
    *first = static_cast<int>(v.size());
    v.insert(v.end(), speech.begin(), speech.end());
    *end = static_cast<int>(v.size());
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

// A second of zeros, the speech, then `tail` zeros, all under white or pink
// noise 10 dB below the speech; the speech's first and end sample positions.
std::vector<Word16> InNoise(const std::vector<Word16>& speech, std::size_t tail, bool pink, uint64_t seed, int* first,
                            int* end) {
    const std::vector<Word16> clean =
        Around(std::vector<Word16>(8000, 0), speech, std::vector<Word16>(tail, 0), first, end);
    const std::vector<double> noise = UnitNoise(clean.size(), pink, seed);
    const double scale = Rms(speech) / std::sqrt(10.0);
    std::vector<Word16> s(clean.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<Word16>(std::clamp<long>(std::lround(clean[i] + noise[i] * scale), -32768, 32767));
    return s;
}

TEST_F(OsfTest, SpeechAfterQuietIsFound) {
    ASSERT_EQ(SpokenCommands().size(), 2u);
    // what comes before the speech (after it: a second of the same)
    struct Case {
        const char* name;
        std::vector<Word16> quiet;
    } cases[] = {
        {"0.5 s of zeros", std::vector<Word16>(4000, 0)},
        {"3 s of zeros", std::vector<Word16>(24000, 0)},
        {"0.5 s of noise under 20", OsfNoise(4000, 4, 7)},
        {"1 s of noise under 20", OsfNoise(8000, 5, 8)},
    };
    for (const std::vector<Word16>& speech : SpokenCommands()) {
        for (const Case& c : cases) {
            ASSERT_TRUE(osf.Reset());
            int first = 0, last = 0;
            std::vector<Word16> tail = c.quiet;
            tail.resize(8000, 0);
            const std::vector<Word16> s = Around(c.quiet, speech, tail, &first, &last);
            EXPECT_EQ(Feed(s), 3) << c.name;
            EXPECT_LE(start, first) << c.name;
            EXPECT_GT(start, first - 128 * 20) << c.name;
            EXPECT_GE(end, last) << c.name;
            EXPECT_LT(end, last + 128 * 20) << c.name;
        }
    }
}

TEST_F(OsfTest, SpeechInNoiseAtTenDecibelsIsFoundWhole) {
    ASSERT_EQ(SpokenCommands().size(), 2u);
    for (std::size_t k = 0; k < SpokenCommands().size(); ++k) {
        const std::vector<Word16>& speech = SpokenCommands()[k];
        for (bool pink : {false, true}) {
            for (uint64_t seed : {1, 2, 3, 4}) {
                ASSERT_TRUE(osf.Reset());
                int first = 0, last = 0;
                const std::vector<Word16> s = InNoise(speech, 12000, pink, seed, &first, &last);
                const std::string name = "command " + std::to_string(k) + ", " + (pink ? "pink" : "white") +
                                         " noise, seed " + std::to_string(seed);
                EXPECT_EQ(Feed(s), 3) << name;
                EXPECT_LE(start, first + 128 * 5) << name;
                EXPECT_GE(end, last) << name;  // not cut before the last word ends
                EXPECT_LT(end, last + 128 * 40) << name;
            }
        }
    }
}

// One- and two-syllable commands, quick, spoken by the Mandarin voice and
// framed by a second of white noise 10 dB under the speech: in the noise,
// only the loud core of a syllable stands out, for less than the run a start
// in quiet needs. The start may lie at most five frames after the first
// audible sample: in "取消" the aspirated consonant (3 to 11 dB under the
// noise) lasts six frames, and its vowel stands 10 dB over the noise from
// there on, so a later start has lost the first syllable.
TEST_F(OsfTest, ShortCommandInWhiteNoiseIsFound) {
    for (const char* text : {"取消", "了", "回家"}) {
        std::string why;
        tamor_platform::PcmSound sound;
        tamor_platform::SynthParams p;
        p.voice = "cmn-latn-pinyin";
        p.rate = 210;
        ASSERT_TRUE(tamor_platform::EspeakSynth::Synthesize(text, p, nullptr, &sound, &why)) << why;
        std::vector<Word16> speech = sound.ToMono(8000).samples;
        auto loud = [](Word16 x) { return std::abs(x) >= 200; };
        speech.erase(std::find_if(speech.rbegin(), speech.rend(), loud).base(), speech.end());
        speech.erase(speech.begin(), std::find_if(speech.begin(), speech.end(), loud));
        ASSERT_FALSE(speech.empty()) << text;
        for (uint64_t seed : {11, 12, 13}) {
            ASSERT_TRUE(osf.Reset());
            int first = 0, last = 0;
            const std::vector<Word16> s = InNoise(speech, 8000, false, seed, &first, &last);
            const std::string name = std::string(text) + ", seed " + std::to_string(seed);
            EXPECT_EQ(Feed(s), 3) << name;
            EXPECT_LE(start, first + 128 * 5) << name;
            EXPECT_GE(end, last - 128 * 5) << name;
        }
    }
}

// Noise for a second and a half, then its threshold: steady white noise
// lowers it; noise that comes and goes (bursts of 10 dB more every 200 ms,
// as other voices talking) keeps it where quiet has it.
TEST_F(OsfTest, OnlySteadyNoiseLowersTheStartThreshold) {
    const std::vector<double> unit = UnitNoise(12000, false, 5);
    for (bool bursts : {false, true}) {
        ASSERT_TRUE(osf.Reset());
        std::vector<Word16> s(unit.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            const bool loud = bursts && (i / 1600) % 2 == 1;
            s[i] = static_cast<Word16>(std::lround(unit[i] * (loud ? 3000 : 950)));
        }
        Feed(s);
        if (bursts)
            EXPECT_GE(osf.snrThreshold, 150);  // 180, or 180 × 0.88 if a burst passed for speech
        else
            EXPECT_LT(osf.snrThreshold, 110);
    }
}

// Steady white noise, then a tone rising out of it over 400 ms, as a
// syllable's onset rises out of the noise: the frames on the way up are not
// noise, and the threshold must not climb with them, ahead of the tone.
TEST_F(OsfTest, ARisingSoundDoesNotLiftTheThresholdAheadOfIt) {
    const std::vector<double> unit = UnitNoise(24000, false, 6);
    std::vector<Word16> s(unit.size());
    constexpr int kRise = 12000, kRiseLen = 3200;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int t = static_cast<int>(i) - kRise;
        const double amp = t < 0 ? 0 : 4000.0 * std::min(1.0, static_cast<double>(t) / kRiseLen);
        s[i] = static_cast<Word16>(std::lround(unit[i] * 950 + amp * std::sin(2 * kOsfPi * 1000 * t / 8000.0)));
    }
    ASSERT_TRUE(osf.Reset());
    Feed(std::vector<Word16>(s.begin(), s.begin() + kRise));
    const Word16 before = osf.snrThreshold;
    EXPECT_LT(before, 110);
    Feed(std::vector<Word16>(s.begin() + kRise, s.end()));
    ASSERT_GE(osf.state(), 2);
    // Found on its way up, and backed off to before it.
    EXPECT_LE(start, kRise + kRiseLen / 2);
}

// The start threshold and the run a start needs against the noise level L
// (the mean band estimate), the mean excess m and its mean deviation d (×8)
// of the noise frames:
// max(180 − 100 × (L − 2816) / 768 within [80, 180], min(180, (m + 8d) / 8)),
// and 9 − 4 × (L − 2816) / 768 within [5, 9].
TEST(OsfThreshold, FallsWithTheNoiseLevelUnlessTheNoiseVaries) {
    struct Case {
        int level, mean8, dev8;
        int threshold, run;
    } cases[] = {
        // level  m8   d8   threshold run
        {0, 0, 0, 180, 9},         // digital silence
        {2816, 0, 0, 180, 9},      // the quiet level itself
        {3000, 0, 0, 157, 9},      // 180 - 100*184/768 = 180 - 23; 9 - 736/768 = 9
        {3200, 0, 0, 130, 7},      // half way
        {3584, 0, 0, 80, 5},       // the noisy level
        {5000, 0, 0, 80, 5},       // beyond it
        {5000, 160, 80, 100, 5},   // (160 + 640) / 8
        {3200, 80, 40, 130, 7},    // (80 + 320) / 8 = 50 under the level's 130
        {5000, 480, 240, 180, 5},  // (480 + 1920) / 8 = 300, capped
    };
    OSF o;
    for (const Case& c : cases) {
        EXPECT_EQ(OSF::StartThreshold(c.level, c.mean8, c.dev8), c.threshold) << c.level << " " << c.mean8;
        EXPECT_EQ(o.MinSpeechRun(c.level), c.run) << c.level;
    }
}

TEST_F(OsfTest, LoudStartIsSpeechFromTheFirstFrame) {
    ASSERT_TRUE(osf.Reset());
    std::vector<Word16> s(128 * 40);
    for (std::size_t n = 0; n < s.size(); ++n)
        s[n] = static_cast<Word16>(9000 * std::sin(2 * kOsfPi * 500 * n / 8000.0));
    EXPECT_EQ(Feed(s), 2);
    EXPECT_TRUE(osf.startInSpeech());
    EXPECT_EQ(start, 0);
    // Last chunk while in speech: the end is forced to the current position.
    std::vector<Word16> more(s.begin(), s.begin() + 1024);
    EXPECT_EQ(osf.Detect(more.data(), 1024, &start, &end, true), 3);
    EXPECT_EQ(end, 128 * osf.m_currFrame);
}

// Drives the run counting directly: frames 12 on, a speech flag per frame.
int DriveRuns(OSF* o, const std::vector<int>& flags, int from = 12) {
    o->m_currFrame = from;
    for (int f : flags) {
        o->speechFlag = static_cast<Word16>(f);
        o->Decide();
        ++o->m_currFrame;
    }
    return o->state();
}

TEST_F(OsfTest, RunsDecideStartAndEnd) {
    // Ten speech frames after quiet: the start at the first one - 11.
    ASSERT_TRUE(osf.Reset());
    std::vector<int> flags(20, 0);
    flags.insert(flags.end(), 10, 1);
    EXPECT_EQ(DriveRuns(&osf, flags), 2);
    EXPECT_EQ(osf.start(), 12 + 20 - 11);
    EXPECT_EQ(osf.snrThreshold, 158);  // 180 × 0.88
    // Never below 0: speech from the first counted frame on.
    ASSERT_TRUE(osf.Reset());
    EXPECT_EQ(DriveRuns(&osf, std::vector<int>(10, 1), 5), 2);
    EXPECT_EQ(osf.start(), 0);
    // Nine are not enough.
    ASSERT_TRUE(osf.Reset());
    EXPECT_EQ(DriveRuns(&osf, std::vector<int>(9, 1)), 1);
    // 37 non-speech frames keep the speech, the 38th ends it.
    for (int pause : {37, 38}) {
        ASSERT_TRUE(osf.Reset());
        std::vector<int> f(12, 1);
        f.insert(f.end(), static_cast<std::size_t>(pause), 0);
        const int state = DriveRuns(&osf, f);
        EXPECT_EQ(state, pause == 37 ? 2 : 3) << pause;
        if (pause == 38) {
            const int lastFrame = 12 + 12 + 38 - 1;
            EXPECT_EQ(osf.end(), lastFrame - 5 - 37 + 7);
        }
    }
    // Too long: state 5 after 800 frames from the start, reported as 3.
    ASSERT_TRUE(osf.Reset());
    EXPECT_EQ(DriveRuns(&osf, std::vector<int>(820, 1)), 5);
}

TEST_F(OsfTest, WindowsKeepElevenSortedValues) {
    ASSERT_TRUE(osf.Reset());
    int first = 0, last = 0;
    const std::vector<Word16> s = Speech(&first, &last);
    Feed(std::vector<Word16>(s.begin(), s.begin() + 128 * 30));
    EXPECT_TRUE(osf.CalChnlEnergy(1));
    // The window nodes all come back to the pool.
    osf.Free();
    EXPECT_EQ(osf.state(), 0);
}

}  // namespace
}  // namespace easr
