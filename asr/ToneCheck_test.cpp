// The melody check on signals written out here: lines of a spectrum
// counted by a formula, notes of a few partials against tone-pair phones,
// a gliding voice and noise; the voicing check against noise and coughs;
// and sounds held longer than speech holds anything.
#include "asr/ToneCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/speechkit/EspeakSynth.h"
#include "tools/datagen/Rng.h"

namespace easr {
namespace {

constexpr double kPi = 3.141592653589793;

TEST(ToneCheck, LinesAndSimilarityFollowTheirFormulas) {
    // 4 + 3 + 2 of 10 is the first sum to reach 90 %.
    std::vector<double> p(119, 0.0);
    p[7] = 4, p[50] = 3, p[2] = 2, p[90] = 1;
    EXPECT_EQ(ToneCheck::LinesHolding90(p), 3);
    // A flat spectrum: 108 of 119 bins (107.1 would not reach 90 %).
    EXPECT_EQ(ToneCheck::LinesHolding90(std::vector<double>(119, 1.0)), 108);
    // The cosine of the magnitudes: a louder copy is the same sound, other
    // bins are none of it, and half the bins shared gives 1/2.
    std::vector<double> q(119, 0.0), louder(119, 0.0), a(4, 1.0), b = {1, 1, 0, 0}, c = {0, 0, 1, 1};
    q[3] = 1;
    for (std::size_t k = 0; k < p.size(); ++k) louder[k] = 9 * p[k];
    EXPECT_NEAR(ToneCheck::Similarity(p, louder), 1.0, 1e-12);
    EXPECT_EQ(ToneCheck::Similarity(p, q), 0.0);
    EXPECT_NEAR(ToneCheck::Similarity(a, b), 1 / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(ToneCheck::Similarity(b, c), 0.0);
}

// A 1 kHz sine falls into bin 32 (31.25 Hz a bin; the band starts at bin
// 3) and the window spreads it over a few bins only, at any loudness.
TEST(ToneCheck, ASineIsAFewLinesAtItsBin) {
    for (double amplitude : {30.0, 8000.0}) {
        int16_t frame[200];
        for (int i = 0; i < 200; ++i)
            frame[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * 1000 * i / 8000.0)));
        const std::vector<double> p = ToneCheck::BandPower(frame);
        ASSERT_EQ(p.size(), 119u);
        std::size_t peak = 0;
        for (std::size_t k = 0; k < p.size(); ++k)
            if (p[k] > p[peak]) peak = k;
        EXPECT_EQ(peak + 3, 32u) << amplitude;
        EXPECT_LE(ToneCheck::LinesHolding90(p), 4) << amplitude;
    }
}

// Signals of 8 kHz, each with its expected verdict.
std::vector<int16_t> Notes(int noteMs, int partials, uint64_t seed) {
    tamor_datagen::Rng rng(seed);
    std::vector<int16_t> x(2400, 0);  // quiet before
    for (int note = 0; note < 8; ++note) {
        const double f = 220 * std::pow(2.0, rng.Below(19) / 12.0);
        const int n = noteMs * 8;
        for (int i = 0; i < n; ++i) {
            const double t = i / 8000.0, env = std::min(1.0, i / 40.0) * std::exp(-4 * t);
            double v = 0;
            for (int h = 1; h <= partials; ++h) v += std::sin(2 * kPi * h * f * t) / h;
            x.push_back(static_cast<int16_t>(std::lround(6000 * env * v)));
        }
    }
    x.resize(x.size() + 2400, 0);
    return x;
}

// Two steady sines per phone of 60 to 150 ms: the tests' stand-in speech.
std::vector<int16_t> TonePairPhones(uint64_t seed) {
    tamor_datagen::Rng rng(seed);
    std::vector<int16_t> x;
    for (int phone = 0; phone < 30; ++phone) {
        const double f1 = rng.Range(200, 2200), f2 = rng.Range(300, 2800);
        const int n = rng.Range(60, 150) * 8;
        for (int i = 0; i < n; ++i) {
            const double t = i / 8000.0, ramp = std::min(1.0, std::min(i, n - 1 - i) / 80.0);
            x.push_back(static_cast<int16_t>(
                std::lround(ramp * (5200 * std::sin(2 * kPi * f1 * t) + 3400 * std::sin(2 * kPi * f2 * t)))));
        }
    }
    return x;
}

// A voice: glottal pulses whose pitch glides from 100 to 160 Hz and back,
// through two resonances (700 and 1200 Hz, 80 Hz wide).
std::vector<int16_t> GlidingVoice() {
    std::vector<int16_t> x;
    double phase = 0, y1[2] = {}, y2[2] = {};
    const double fr[2] = {700, 1200};
    for (int i = 0; i < 16000; ++i) {
        const double t = i / 8000.0, f0 = 130 - 30 * std::cos(2 * kPi * t / 2.0);
        phase += f0 / 8000;
        double v = 0;
        if (phase >= 1) {
            phase -= 1;
            v = 3000;
        }
        for (int r = 0; r < 2; ++r) {
            const double rad = std::exp(-kPi * 80 / 8000), c = 2 * rad * std::cos(2 * kPi * fr[r] / 8000);
            const double y = v + c * y1[r] - rad * rad * y2[r];
            y2[r] = y1[r];
            y1[r] = y;
            v = y / 4;
        }
        x.push_back(static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, v)))));
    }
    return x;
}

std::vector<int16_t> WhiteNoise() {
    tamor_datagen::Rng rng(3);
    std::vector<int16_t> x(16000);
    for (int16_t& v : x) v = static_cast<int16_t>(std::lround(2000 * rng.Gauss()));
    return x;
}

TEST(ToneCheck, NotesAreAMelodyAndSpeechLikeSoundIsNot) {
    // name, signal, a melody
    const struct {
        const char* name;
        std::vector<int16_t> x;
        bool melody;
    } cases[] = {
        {"notes of 250 ms, three partials", Notes(250, 3, 1), true},
        {"notes of 300 ms, a pure tone", Notes(300, 1, 2), true},
        {"notes of 400 ms, eight partials", Notes(400, 8, 3), true},
        {"tone-pair phones", TonePairPhones(4), false},
        {"a gliding voice", GlidingVoice(), false},
        {"white noise", WhiteNoise(), false},
        {"digital silence", std::vector<int16_t>(8000, 0), false},
    };
    for (const auto& c : cases) {
        ToneCheck check;
        // In the voice manager's chunks of 1024 samples.
        for (std::size_t at = 0; at < c.x.size(); at += 1024)
            check.Add(c.x.data() + at, static_cast<int>(std::min<std::size_t>(1024, c.x.size() - at)));
        EXPECT_EQ(check.Frames(), (static_cast<int>(c.x.size()) - 200) / 80 + 1) << c.name;
        EXPECT_EQ(check.IsMelody(0, check.Frames()), c.melody) << c.name << ": " << check.TonalShare(0, check.Frames());
    }
}

// Notes held together, each with three partials, for the given seconds;
// vibrato: the pitch swings this share at 5 Hz; decay: the loudness falls
// by e every 1/decay seconds.
std::vector<int16_t> Held(const std::vector<double>& notes, double seconds, double vibrato = 0, double decay = 0) {
    std::vector<int16_t> x(2400, 0);
    const int n = static_cast<int>(seconds * 8000);
    for (int i = 0; i < n; ++i) {
        const double t = i / 8000.0,
                     env = std::min(1.0, i / 160.0) * std::min(1.0, (n - i) / 160.0) * std::exp(-decay * t);
        double v = 0;
        for (double f0 : notes) {
            // The phase of a swinging pitch: the integral of f0 (1 + vibrato sin 2π5t).
            const double phase = f0 * (t - vibrato * (std::cos(2 * kPi * 5 * t) - 1) / (2 * kPi * 5));
            for (int h = 1; h <= 3; ++h) v += std::sin(2 * kPi * h * phase) / h;
        }
        x.push_back(static_cast<int16_t>(std::lround(9000 * env * v / static_cast<double>(notes.size()))));
    }
    x.resize(x.size() + 2400, 0);
    return x;
}

std::vector<int16_t> Joined(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ToneCheck Heard(const std::vector<int16_t>& x) {
    ToneCheck check;
    for (std::size_t at = 0; at < x.size(); at += 1024)
        check.Add(x.data() + at, static_cast<int>(std::min<std::size_t>(1024, x.size() - at)));
    return check;
}

// Held chords and notes have too many lines for notes of a melody, but hold
// them longer than speech holds any sound.
TEST(ToneCheck, HeldChordsAndNotesAreMusic) {
    // name, signal
    const struct {
        const char* name;
        std::vector<int16_t> x;
    } cases[] = {
        {"a major triad, 1.5 s", Held({262, 330, 392}, 1.5)},
        {"a minor triad, 2 s", Held({220, 262, 330}, 2.0)},
        {"a note with vibrato, 1.2 s", Held({440}, 1.2, 0.006)},
        {"two triads of 0.8 s", Joined(Held({294, 370, 440}, 0.8), Held({392, 494, 587}, 0.8))},
        {"four triads of 0.5 s, one after the other",
         Joined(Joined(Held({262, 330, 392}, 0.5), Held({349, 440, 523}, 0.5)),
                Joined(Held({392, 494, 587}, 0.5), Held({262, 330, 392}, 0.5)))},
        {"a struck triad dying away, 2 s", Held({196, 247, 294}, 2.0, 0, 1.2)},
    };
    for (const auto& c : cases) {
        const ToneCheck check = Heard(c.x);
        EXPECT_TRUE(check.IsMusic(0, check.Frames())) << c.name << ": notes " << check.TonalShare(0, check.Frames())
                                                      << ", held " << check.HeldShare(0, check.Frames());
    }
}

// A text spoken by an espeak-ng voice, at 8 kHz; empty (a failure said)
// when it cannot be.
std::vector<int16_t> Spoken(const char* voice, const char* text, int rate, int pitch) {
    tamor_platform::SynthParams p;
    p.voice = voice;
    p.rate = rate;
    p.pitch = pitch;
    tamor_platform::PcmSound s;
    std::string why;
    if (!tamor_platform::EspeakSynth::Synthesize(text, p, nullptr, &s, &why)) {
        ADD_FAILURE() << voice << " " << text << ": " << why;
        return {};
    }
    return s.ToMono(8000).samples;
}

// Commands spoken by espeak-ng's Mandarin voices, at several speeds and
// pitches, and the sounds that are no melody above, are no music.
TEST(ToneCheck, SpokenCommandsAreNoMusic) {
    const char* const texts[] = {"导航到人民路", "搜索附近的加油站", "回家",           "去公司",    "取消",
                                 "导航",         "附近的银行",       "导航到云泰医院", "搜索安玉市"};
    int n = 0;
    for (const char* voice :
         {"cmn-latn-pinyin", "cmn-latn-pinyin+m4", "cmn-latn-pinyin+f5", "cmn-latn-pinyin+klatt2"}) {
        if (!tamor_platform::EspeakSynth::HasVoice(voice)) continue;
        for (const char* text : texts) {
            const ToneCheck check = Heard(Spoken(voice, text, 120 + 30 * (n % 4), 25 + 17 * (n % 3)));
            ++n;
            EXPECT_FALSE(check.IsMusic(0, check.Frames()))
                << voice << " " << text << ": notes " << check.TonalShare(0, check.Frames()) << ", held "
                << check.HeldShare(0, check.Frames());
            EXPECT_FALSE(check.HoldsNoSpeech(0, check.Frames()))
                << voice << " " << text << ": " << check.VoicedFrames(0, check.Frames()) << " voiced";
        }
    }
    EXPECT_GE(n, 9);
    for (const auto& x : {TonePairPhones(4), GlidingVoice(), WhiteNoise()}) {
        const ToneCheck check = Heard(x);
        EXPECT_FALSE(check.IsMusic(0, check.Frames()));
    }
}

// White noise added 10 dB under the power of the sound's non-zero samples.
std::vector<int16_t> InNoise(std::vector<int16_t> x, uint64_t seed) {
    double power = 0;
    int sounding = 0;
    for (int16_t v : x)
        if (v != 0) {
            power += static_cast<double>(v) * v;
            ++sounding;
        }
    const double deviation = std::sqrt(power / std::max(1, sounding) / 10);
    tamor_datagen::Rng rng(seed);
    for (int16_t& v : x)
        v = static_cast<int16_t>(std::lround(std::clamp(v + deviation * rng.Gauss(), -32768.0, 32767.0)));
    return x;
}

// Short commands said in white noise at 10 dB (over the speech's own
// power) keep few frames whose period stands out of the noise, fewest in
// low voices: they still hold speech.
TEST(ToneCheck, ShortCommandsInWhiteNoiseHoldSpeech) {
    const char* const texts[] = {"回家", "去公司", "附近", "搜索", "取消", "导航"};
    int n = 0, speech = 0;
    std::string missed;
    for (const char* voice : {"cmn-latn-pinyin+david", "cmn-latn-pinyin+iven", "cmn-latn-pinyin+m8",
                              "cmn-latn-pinyin+anika", "cmn-latn-pinyin+edward"}) {
        if (!tamor_platform::EspeakSynth::HasVoice(voice)) continue;
        for (const char* text : texts) {
            std::vector<int16_t> x(4800, 0);
            for (int16_t v : Spoken(voice, text, 150 + 20 * (n % 3), 30 + 10 * (n % 2))) x.push_back(v);
            x.resize(x.size() + 6400, 0);
            const ToneCheck check = Heard(InNoise(x, 300 + static_cast<uint64_t>(n)));
            ++n;
            if (check.HoldsNoSpeech(0, check.Frames()))
                missed += std::string(" ") + voice + " " + text + " (" +
                          std::to_string(check.VoicedFrames(0, check.Frames())) + " voiced)";
            else
                ++speech;
        }
    }
    // 23 of these 30 (16 when 80 ms of voice were asked); the others keep
    // hardly a voiced frame, low voices most.
    EXPECT_EQ(n, 30);
    EXPECT_GE(speech, 22) << "held no speech:" << missed;
}

// Noise shaped by a one-pole filter (a = 0: white; near 1: brown, the
// rumble of a road) under an envelope of its own.
std::vector<int16_t> ShapedNoise(double a, uint64_t seed, double (*envelope)(double t), double seconds) {
    tamor_datagen::Rng rng(seed);
    std::vector<double> y;
    double last = 0, peak = 1e-9;
    for (int i = 0; i < static_cast<int>(seconds * 8000); ++i) {
        last = a * last + rng.Gauss();
        y.push_back(envelope(i / 8000.0) * last);
        peak = std::max(peak, std::abs(y.back()));
    }
    std::vector<int16_t> x;
    for (double v : y) x.push_back(static_cast<int16_t>(std::lround(12000 * v / peak)));
    return x;
}

double Steady(double) { return 1; }
// Two coughs: a burst that rises in 5 ms and dies away in 60 ms.
double Coughs(double t) {
    const double s = std::fmod(t, 0.45);
    return t < 0.9 && s < 0.3 ? (1 - std::exp(-s / 0.005)) * std::exp(-s / 0.06) : 0;
}

// a with b added at snrDb below a's power.
std::vector<int16_t> Mixed(std::vector<int16_t> a, const std::vector<int16_t>& b, double snrDb) {
    double pa = 0, pb = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) pa += double(a[i]) * a[i], pb += double(b[i]) * b[i];
    const double gain = pb > 0 ? std::sqrt(pa / pb / std::pow(10.0, snrDb / 10)) : 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, a[i] + gain * b[i]))));
    return a;
}

// Keys of a telephone keypad pressed one after another: each key its two
// tones (the row's and the column's) for 100 ms, 60 ms apart.
std::vector<int16_t> KeypadKeys(const char* keys) {
    static const char kPad[] = "123A456B789C*0#D";
    const double rows[4] = {697, 770, 852, 941}, cols[4] = {1209, 1336, 1477, 1633};
    std::vector<int16_t> x;
    for (const char* k = keys; *k; ++k) {
        const int at = static_cast<int>(std::string(kPad).find(*k));
        for (int i = 0; i < 800; ++i) {
            const double t = i / 8000.0;
            x.push_back(static_cast<int16_t>(std::lround(6000 * std::sin(2 * kPi * rows[at / 4] * t) +
                                                         7500 * std::sin(2 * kPi * cols[at % 4] * t))));
        }
        x.insert(x.end(), 480, 0);
    }
    return x;
}

// A frame of a key's two tones is a keypad's tone, in quiet and in noise;
// one tone alone, two tones of one group, two tones beside the keypad's,
// a vowel and noise are not.
TEST(ToneCheck, AKeypadToneIsTwoTonesOfItsGroups) {
    auto frame = [](std::initializer_list<double> hz, double noise) {
        tamor_datagen::Rng rng(21);
        std::vector<int16_t> x(200);
        for (int i = 0; i < 200; ++i) {
            double v = noise * rng.Gauss();
            for (double f : hz) v += 5000 * std::sin(2 * kPi * f * i / 8000.0 + f);
            x[static_cast<std::size_t>(i)] = static_cast<int16_t>(std::lround(v));
        }
        return x;
    };
    const std::vector<int16_t> voice = GlidingVoice();
    // name, frame, a keypad's tone
    const struct {
        const char* name;
        std::vector<int16_t> x;
        bool keypad;
    } cases[] = {
        {"key 5", frame({770, 1336}, 0), true},
        {"key D", frame({941, 1633}, 0), true},
        {"key 1 in noise at 10 dB", frame({697, 1209}, 5000 / std::sqrt(10.0)), true},
        {"one tone", frame({852}, 0), false},
        {"two tones of the low group", frame({697, 852}, 0), false},
        {"two tones beside the keypad's", frame({600, 1100}, 0), false},
        {"a vowel", std::vector<int16_t>(voice.begin() + 4000, voice.begin() + 4200), false},
        {"white noise", frame({}, 3000), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ToneCheck::IsKeypadTone(c.x.data()), c.keypad) << c.name;
}

// The sound cut into syllables of 250 ms with 60 ms of quiet between.
std::vector<int16_t> InSyllables(std::vector<int16_t> x) {
    for (std::size_t i = 0; i < x.size(); ++i)
        if (i % 2480 >= 2000) x[i] = 0;
    return x;
}

// Sound that voices nothing holds no speech; the tests' tone-pair phones
// and a gliding voice said in syllables do, in quiet and over noise.
TEST(ToneCheck, NoiseAndCoughsHoldNoSpeech) {
    // name, signal, no speech
    const struct {
        const char* name;
        std::vector<int16_t> x;
        bool noSpeech;
    } cases[] = {
        {"white noise, 2 s", ShapedNoise(0, 5, Steady, 2), true},
        {"brown noise, 2 s", ShapedNoise(0.98, 6, Steady, 2), true},
        {"two coughs", ShapedNoise(0.6, 7, Coughs, 1.2), true},
        {"two coughs in white noise at 10 dB",
         Mixed(ShapedNoise(0.6, 8, Coughs, 1.2), ShapedNoise(0, 9, Steady, 1.2), 10), true},
        {"keys pressed", KeypadKeys("13579#"), true},
        {"keys pressed in white noise at 10 dB", Mixed(KeypadKeys("2580*D"), ShapedNoise(0, 12, Steady, 1), 10), true},
        {"tone-pair phones in syllables", InSyllables(TonePairPhones(4)), false},
        {"a gliding voice in syllables", InSyllables(GlidingVoice()), false},
        {"a gliding voice in syllables in white noise at 10 dB",
         Mixed(InSyllables(GlidingVoice()), ShapedNoise(0, 10, Steady, 2), 10), false},
    };
    for (const auto& c : cases) {
        const ToneCheck check = Heard(c.x);
        EXPECT_EQ(check.HoldsNoSpeech(0, check.Frames()), c.noSpeech)
            << c.name << ": " << check.VoicedFrames(0, check.Frames()) << " voiced, "
            << check.VoicedInASyllable(0, check.Frames()) << " in 200 ms";
    }
}

// Short sounds strewn over seconds at random, each a burst of noise
// through a resonance: rain (drops ringing 1 to 3.5 kHz for about 2 ms,
// 300 a second, over a hiss) or applause (claps of 20 ms, 0.9 to 2.2 kHz,
// 120 a second).
std::vector<int16_t> Strewn(bool rain, double seconds, uint64_t seed) {
    tamor_datagen::Rng rng(seed);
    const int n = static_cast<int>(seconds * 8000);
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    if (rain)
        for (double& v : y) v = 0.3 * rng.Gauss();
    for (int k = 0; k < static_cast<int>(seconds * (rain ? 300 : 120)); ++k) {
        const int at = rng.Below(n);
        const double f = rain ? rng.Range(1000, 3500) : rng.Range(900, 2200), a = rng.Range(50, 150) / 100.0;
        const double r = std::exp(-kPi * 600 / 8000), c = 2 * r * std::cos(2 * kPi * f / 8000);
        double y1 = 0, y2 = 0;
        for (int i = 0; i < 160 && at + i < n; ++i) {
            const double out = (rain ? (i == 0 ? 8.0 : 0.0) : rng.Gauss()) + c * y1 - r * r * y2;
            y2 = y1;
            y1 = out;
            y[static_cast<std::size_t>(at + i)] += a * out * std::exp(-i / (rain ? 15.0 : 30.0));
        }
    }
    double peak = 1e-9;
    for (double v : y) peak = std::max(peak, std::abs(v));
    std::vector<int16_t> x;
    for (double v : y) x.push_back(static_cast<int16_t>(std::lround(12000 * v / peak)));
    return x;
}

// Noise voices a frame here and there by chance, the more the longer it
// lasts; no syllable's length of it is voiced as a vowel is, in quiet or
// under white noise.
TEST(ToneCheck, LongNoisesHoldNoSpeech) {
    // name, signal
    const struct {
        const char* name;
        std::vector<int16_t> x;
    } cases[] = {
        {"white noise, 5 s", ShapedNoise(0, 31, Steady, 5)},
        {"brown noise, 8 s", ShapedNoise(0.995, 32, Steady, 8)},
        {"a deep rumble, 1 s", ShapedNoise(0.9995, 33, Steady, 1)},
        {"a deep rumble, 4 s", ShapedNoise(0.9995, 34, Steady, 4)},
        {"a deep rumble, 4 s, another", ShapedNoise(0.9995, 35, Steady, 4)},
        {"a deep rumble, 8 s", ShapedNoise(0.9995, 36, Steady, 8)},
        {"a deep rumble, 6 s, in white noise at 10 dB",
         Mixed(ShapedNoise(0.9995, 37, Steady, 6), ShapedNoise(0, 38, Steady, 6), 10)},
        {"rain, 3 s", Strewn(true, 3, 39)},
        {"rain, 5 s", Strewn(true, 5, 40)},
        {"applause, 4 s", Strewn(false, 4, 41)},
        {"applause, 5 s, in white noise at 10 dB", Mixed(Strewn(false, 5, 42), ShapedNoise(0, 43, Steady, 5), 10)},
    };
    for (const auto& c : cases) {
        const ToneCheck check = Heard(c.x);
        EXPECT_TRUE(check.HoldsNoSpeech(0, check.Frames()))
            << c.name << ": " << check.VoicedFrames(0, check.Frames()) << " voiced, "
            << check.VoicedInASyllable(0, check.Frames()) << " in 200 ms";
    }
}

// 8 kHz samples scaled to a peak of 12000, with 0.3 s of quiet around.
std::vector<int16_t> Pcm(const std::vector<double>& y) {
    double peak = 1e-9;
    for (double v : y) peak = std::max(peak, std::abs(v));
    std::vector<int16_t> x(2400, 0);
    for (double v : y) x.push_back(static_cast<int16_t>(std::lround(12000 * v / peak)));
    x.resize(x.size() + 2400, 0);
    return x;
}

// A whistle: a sine whose pitch glides from `from` to `to` Hz over the
// first two thirds, over a breath of noise.
std::vector<int16_t> Whistle(double seconds, double from, double to, uint64_t seed) {
    tamor_datagen::Rng rng(seed);
    std::vector<double> y;
    double phase = 0;
    const int n = static_cast<int>(seconds * 8000);
    for (int i = 0; i < n; ++i) {
        phase += (from + (to - from) * std::min(1.0, 1.5 * i / n)) / 8000;
        y.push_back(std::min(1.0, i / 2000.0) * std::sin(2 * kPi * phase) + 0.15 * rng.Gauss());
    }
    return Pcm(y);
}

// A square wave whose pitch sweeps from `from` to `to` Hz (evenly in log).
std::vector<int16_t> SquareSweep(double seconds, double from, double to) {
    std::vector<double> y;
    double phase = 0;
    const int n = static_cast<int>(seconds * 8000);
    for (int i = 0; i < n; ++i) {
        phase += from * std::pow(to / from, static_cast<double>(i) / n) / 8000;
        y.push_back(std::fmod(phase, 1.0) < 0.5 ? 1 : -1);
    }
    return Pcm(y);
}

// A two-tone siren: 960 and 770 Hz, half a second each.
std::vector<int16_t> Siren(double seconds) {
    std::vector<double> y;
    double phase = 0;
    for (int i = 0; i < static_cast<int>(seconds * 8000); ++i) {
        phase += ((i / 4000) % 2 ? 770.0 : 960.0) / 8000;
        y.push_back(std::sin(2 * kPi * phase) + 0.3 * std::sin(6 * kPi * phase));
    }
    return Pcm(y);
}

// A tune sung on one vowel: glottal pulses at each note's pitch, with a
// little vibrato, through the vowel's three resonances; the notes joined
// (legato), as a voice sings without articulating.
std::vector<int16_t> SungTune(const std::vector<std::pair<double, double>>& notes, const double (&formants)[3]) {
    std::vector<double> src;
    double phase = 0;
    for (const auto& [hz, seconds] : notes) {
        const int n = static_cast<int>(seconds * 8000);
        for (int i = 0; i < n; ++i) {
            phase += hz * (1 + 0.015 * std::sin(2 * kPi * 5.5 * i / 8000)) / 8000;
            double v = 0;
            if (phase >= 1) {
                phase -= 1;
                v = 1;
            }
            src.push_back(v * std::min(1.0, 0.7 + std::min(i, n - i) / 1000.0));
        }
    }
    for (double f : formants) {
        const double r = std::exp(-kPi * 100 / 8000), c = 2 * r * std::cos(2 * kPi * f / 8000);
        double y1 = 0, y2 = 0;
        for (double& v : src) {
            const double y = v + c * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    return Pcm(src);
}

// A ringtone of bell notes: partials at 1, 2.01 and 3.02 times each note,
// dying away, 100 ms apart.
std::vector<int16_t> BellTones() {
    std::vector<double> y;
    for (int round = 0; round < 3; ++round)
        for (const auto& [hz, seconds] : {std::pair{880.0, 0.15}, {1175.0, 0.15}, {1568.0, 0.3}}) {
            for (int i = 0; i < static_cast<int>(seconds * 8000); ++i) {
                const double t = i / 8000.0;
                double v = 0;
                for (double h : {1.0, 2.01, 3.02}) v += std::sin(2 * kPi * h * hz * t) / h;
                y.push_back(std::min(1.0, i / 40.0) * std::exp(-t / 0.4) * v);
            }
            y.insert(y.end(), 800, 0.0);
        }
    return Pcm(y);
}

// Sounds of every day that hold a pitch or a level for seconds, as no
// command does: a kettle's whistle, sweeps, a siren, a sung tune, a hum, a
// ringtone of bells; in quiet and in white noise at 10 dB. (Wind through
// a narrow resonance fades and swells by chance, as deep as speech falls
// between syllables: it is not told by its loudness.)
TEST(ToneCheck, HeldSoundsHoldNoSpeech) {
    const double kA[3] = {700, 1150, 2600}, kO[3] = {500, 850, 2400};
    const std::vector<std::pair<double, double>> tune = {{262, 0.45}, {294, 0.45}, {330, 0.45}, {349, 0.3},
                                                         {392, 0.6},  {330, 0.45}, {262, 0.6}};
    // name, signal
    const struct {
        const char* name;
        std::vector<int16_t> x;
    } cases[] = {
        {"a whistle gliding from 1.5 to 2.4 kHz, 3 s", Whistle(3, 1500, 2400, 51)},
        {"a whistle, 4 s, in white noise at 10 dB",
         Mixed(Whistle(4, 1300, 2100, 52), ShapedNoise(0, 53, Steady, 5), 10)},
        {"a square wave swept from 150 to 1800 Hz, 2.5 s", SquareSweep(2.5, 150, 1800)},
        {"a square wave swept from 1200 down to 180 Hz, 3 s", SquareSweep(3, 1200, 180)},
        {"a two-tone siren, 3 s", Siren(3)},
        {"a tune sung on a, 3.3 s", SungTune(tune, kA)},
        {"a tune sung on o, 3.3 s, in white noise at 10 dB",
         Mixed(SungTune(tune, kO), ShapedNoise(0, 54, Steady, 4), 10)},
        {"a voice held 4 s, its pitch gliding (a hum)", Joined(GlidingVoice(), GlidingVoice())},
        {"a ringtone of bells", BellTones()},
    };
    for (const auto& c : cases) {
        const ToneCheck check = Heard(c.x);
        EXPECT_TRUE(check.HoldsNoSpeech(0, check.Frames()))
            << c.name << ": " << check.VoicedInASyllable(0, check.Frames()) << " voiced in 200 ms, loudness held "
            << check.HeldLevel(0, check.Frames()) << " frames";
    }
}

// Commands said as slowly as the voices can, their places full of nasals
// and glides that hardly lower the voice, still fall in loudness often
// enough to be speech: in quiet, in white noise at 10 dB and over the
// rumble of a road at 5 dB.
TEST(ToneCheck, CommandsSaidSlowlyHoldSpeech) {
    const char* const texts[] = {"我要导航去人民医院", "导航到玉林南路", "附近的农林银行", "搜索安阳公园"};
    int n = 0;
    for (const char* voice : {"cmn-latn-pinyin", "cmn-latn-pinyin+m4", "cmn-latn-pinyin+f5"}) {
        if (!tamor_platform::EspeakSynth::HasVoice(voice)) continue;
        for (const char* text : texts) {
            std::vector<int16_t> x(2400, 0);
            for (int16_t v : Spoken(voice, text, 80, 30 + 20 * (n % 3))) x.push_back(v);
            x.resize(x.size() + 2400, 0);
            const double seconds = x.size() / 8000.0;
            const struct {
                const char* name;
                std::vector<int16_t> x;
            } heard[] = {
                {"quiet", x},
                {"white noise at 10 dB", Mixed(x, ShapedNoise(0, 60 + n, Steady, seconds), 10)},
                {"road rumble at 5 dB", Mixed(x, ShapedNoise(0.985, 80 + n, Steady, seconds), 5)},
            };
            ++n;
            for (const auto& h : heard) {
                const ToneCheck check = Heard(h.x);
                EXPECT_FALSE(check.HoldsNoSpeech(0, check.Frames()))
                    << voice << " " << text << ", " << h.name << ": " << check.VoicedInASyllable(0, check.Frames())
                    << " voiced in 200 ms, loudness held " << check.HeldLevel(0, check.Frames()) << " frames";
            }
        }
    }
    EXPECT_GE(n, 4);
}

// A sine repeats at its period: the samples a frame's voicing is told on
// (the frame and the 200 before it) correlate with themselves one period
// on (up to the window's ends); white noise does not.
TEST(ToneCheck, PeriodicityOfASineAndOfNoise) {
    int16_t sine[400], noise[400];
    tamor_datagen::Rng rng(11);
    for (int i = 0; i < 400; ++i) {
        sine[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * kPi * 200 * i / 8000.0)));
        noise[i] = static_cast<int16_t>(std::lround(3000 * rng.Gauss()));
    }
    EXPECT_GT(ToneCheck::Periodicity(sine, 400), 0.99);
    EXPECT_LT(ToneCheck::Periodicity(noise, 400), ToneCheck::kVoiced);
    const int16_t zero[400] = {};
    EXPECT_EQ(ToneCheck::Periodicity(zero, 400), 0.0);
    // A vowel repeats at its pitch period (100 to 160 Hz here).
    const std::vector<int16_t> voice = GlidingVoice();
    for (int at : {2000, 6000, 10000})
        EXPECT_GE(ToneCheck::Periodicity(voice.data() + at, 400), ToneCheck::kVoiced) << at;
}

// A beep or a whistle repeats every few samples, more often than any voice
// (1 kHz: every 8 samples; 2.3 kHz: every 3.5): it repeats as well at a
// multiple of that inside a voice's periods, and is no voice.
TEST(ToneCheck, TonesAboveAnyVoiceAreNotVoiced) {
    for (double hz : {520.0, 1000.0, 1568.0, 2300.0, 3100.0}) {
        int16_t x[400];
        for (int i = 0; i < 400; ++i)
            x[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * kPi * hz * i / 8000.0)));
        EXPECT_EQ(ToneCheck::Periodicity(x, 400), 0.0) << hz;
    }
}

}  // namespace
}  // namespace easr
