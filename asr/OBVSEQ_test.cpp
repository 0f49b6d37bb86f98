// The front end: frame counting and chunking, the tables against their
// formulas, the FFT against a plain DFT, deltas, floors and the output scale.
#include "asr/OBVSEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "asr/FrontEndTables.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/Rng.h"

namespace easr {
namespace {

// Drives the front end both as a whole, through OBVSEQ fed in chunks, and in pieces, through
// ProcessFrame, RealFFT256, the tables and the two feature steps. Double arithmetic or hand-worked
// numbers are the reference, with tolerances sized to fixed-point rounding. Inputs come from fixed
// seeds or plain waveforms, and every test builds its own objects, so the tests do not depend on
// their order. An OBVSEQ has to be Reset before its first ExtractFeature, and a Normaliser before
// its first row.
constexpr double kPi = 3.14159265358979323846;

std::vector<Word16> Utterance(uint64_t seed = 7) {
    std::vector<int16_t> s;
    int a = 0, b = 0;
    std::vector<int> phones;
    for (const char* syl : {"bei", "jing", "dao", "hang"})
        for (int p : tamor_datagen::SyllablePhones(syl)) phones.push_back(p);
    tamor_datagen::RenderAsrUtterance(phones, seed, 400, 400, &s, &a, &b);
    // This return compiles only while Word16 and int16_t are the same type.
    return s;
}

std::vector<Word16> Noise(int n, double sd, uint64_t seed) {
    tamor_datagen::Rng rng(seed);
    std::vector<Word16> v(static_cast<std::size_t>(n));
    // Clamped before the cast because a rare large draw would otherwise wrap to the opposite sign;
    // at sd 9000 the limit is reached at about 3.6 deviations.
    for (auto& x : v) x = static_cast<Word16>(std::lround(std::max(-32768.0, std::min(32767.0, rng.Gauss() * sd))));
    return v;
}

// The pairs sit on both sides of each step: 279 gives 79 / 80 + 1 = 1 and 280 gives 80 / 80 + 1 =
// 2. 1168 is what the second chunk of the next test amounts to, 144 held samples plus 1024 new
// ones.
TEST(FrontEnd, FrameCount) {
    // samples, frames
    const int cases[][2] = {{0, 0}, {199, 0}, {200, 1}, {279, 1}, {280, 2}, {1024, 11}, {1168, 13}};
    for (const auto& c : cases) EXPECT_EQ(FrameCount(c[0]), c[1]) << c[0];
}

TEST(FrontEnd, ChunksOf1024KeepTheRestForTheNext) {
    const std::vector<Word16> s = Utterance();
    OBVSEQ o;
    ASSERT_TRUE(o.Reset());
    int frames = 0;
    ASSERT_TRUE(o.ExtractFeature(s.data(), 1024, &frames, false));
    EXPECT_EQ(frames, 11);
    // Only the shift is consumed per frame: 11 × 80 = 880 of 1024 samples, which leaves 144.
    EXPECT_EQ(o.held, 144);
    ASSERT_TRUE(o.ExtractFeature(s.data() + 1024, 1024, &frames, false));
    EXPECT_EQ(frames, 13);
    // 144 + 1024 = 1168 samples give 13 frames, and 1168 − 13 × 80 = 128 stay.
    EXPECT_EQ(o.held, 128);
    EXPECT_EQ(o.maxFrame, 24);
    // Fewer than 200 with the held ones: no frame, the samples are kept.
    OBVSEQ small;
    ASSERT_TRUE(small.Reset());
    ASSERT_TRUE(small.ExtractFeature(s.data(), 150, &frames, false));
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(small.held, 150);
    EXPECT_FALSE(small.ExtractFeature(s.data(), 0, &frames, false));
}

TEST(FrontEnd, FramesDoNotDependOnTheChunking) {
    const std::vector<Word16> s = Utterance();
    const int total = static_cast<int>(s.size());
    OBVSEQ ref;
    ASSERT_TRUE(ref.Reset());
    int f = 0;
    ASSERT_TRUE(ref.ExtractFeature(s.data(), total, &f, true));  // also longer than one holder
    ASSERT_EQ(ref.maxFrame, FrameCount(total));
    // 8000 is exactly kMaxChunk and 7999 falls one short of it; 333 and 7999 are no multiples of
    // the 80-sample shift, so the held remainder changes from call to call.
    for (int chunk : {1024, 333, 8000, 7999}) {
        OBVSEQ o;
        ASSERT_TRUE(o.Reset());
        int sum = 0;
        for (int at = 0; at < total; at += chunk) {
            const int n = std::min(chunk, total - at);
            // The last flag is set on the final piece alone, to match the single reference call.
            ASSERT_TRUE(o.ExtractFeature(s.data() + at, n, &f, at + n == total));
            sum += f;
        }
        EXPECT_EQ(sum, FrameCount(total)) << chunk;
        EXPECT_EQ(o.maxFrame, ref.maxFrame) << chunk;
        // Every row with its deltas is the same (the ring holds the last 1000).
        for (int fr = std::max(0, o.maxFrame - 1000); fr < o.maxFrame - 5; ++fr)
            for (int j = 0; j < kFeatDim; ++j) ASSERT_EQ(o.Feature(fr)[j], ref.Feature(fr)[j]) << chunk << " " << fr;
        // The newest five rows stay out of both comparisons: a delta needs the rows two ahead and
        // a delta-delta the deltas two ahead, so it rests on static values up to four frames
        // later.
        for (int fr = std::max(0, o.maxFrame - 1000); fr < o.maxFrame - 5; ++fr)
            for (int j = 0; j < kProjDim; ++j)
                ASSERT_EQ(o.Projected(fr)[j], ref.Projected(fr)[j]) << chunk << " " << fr;
    }
}

TEST(FrontEnd, FirstFramesHaveNoDeltas) {
    const std::vector<Word16> s = Noise(4000, 3000, 3);
    OBVSEQ o;
    ASSERT_TRUE(o.Reset());
    int f = 0;
    ASSERT_TRUE(o.ExtractFeature(s.data(), 4000, &f, false));
    for (int fr = 0; fr < 2; ++fr)
        for (int j = 13; j < 26; ++j) EXPECT_EQ(o.Feature(fr)[j], 0) << fr << " " << j;
    // Deltas start at row 2, the first with two rows before it, so a delta-delta, which needs the
    // delta two rows back, cannot start before row 4.
    for (int fr = 0; fr < 4; ++fr)
        for (int j = 26; j < 39; ++j) EXPECT_EQ(o.Feature(fr)[j], 0) << fr << " " << j;
    int nonZero = 0;
    for (int j = 13; j < 26; ++j) nonZero += o.Feature(2)[j] != 0;
    for (int j = 26; j < 39; ++j) nonZero += o.Feature(4)[j] != 0;
    EXPECT_GT(nonZero, 10);
    // The delta formula on the stored rows.
    for (int j = 0; j < 13; ++j) {
        // Slope over five rows, with divisor 2 × (1 + 4) = 10. Values rising by 10 per frame give
        // 20 + 2 × 40 = 100, and a tenth of that is the rise again.
        const int d = (o.Feature(11)[j] - o.Feature(9)[j]) + 2 * (o.Feature(12)[j] - o.Feature(8)[j]);
        EXPECT_NEAR(o.Feature(10)[13 + j], d * 0.1, 1.0) << j;
    }
}

TEST(FrontEnd, SilentFrameIsFlooredAndValuesStayInRange) {
    IOCfg cfg;
    Word16 zeros[200] = {};
    Word16 out[13];
    ASSERT_TRUE(ProcessFrame(&cfg, zeros, out, 31783));
    for (int j = 1; j < 24; ++j) EXPECT_EQ(cfg.filterBank[j], cfg.filterBank[0]);
    EXPECT_GT(cfg.filterBank[0], 0);
    // Every static value is 320 per unit within ±1600, whatever the input.
    std::vector<std::vector<Word16>> inputs = {std::vector<Word16>(200, 0), Noise(200, 30, 1), Noise(200, 9000, 2)};
    std::vector<Word16> tone(200), square(200);
    for (int n = 0; n < 200; ++n) {
        tone[static_cast<std::size_t>(n)] = static_cast<Word16>(20000 * std::sin(2 * kPi * 300 * n / 8000.0));
        // Full-scale square wave of 20 samples per period; it includes −32768, whose magnitude
        // does not fit in 16 bits.
        square[static_cast<std::size_t>(n)] = (n / 10) % 2 ? 32767 : -32768;
    }
    inputs.push_back(tone);
    inputs.push_back(square);
    for (const auto& in : inputs) {
        ASSERT_TRUE(ProcessFrame(&cfg, in.data(), out, 31783));
        for (int j = 0; j < 13; ++j) {
            EXPECT_LE(std::abs(out[j]), 1600);
        }
        // A cepstrum goes from 32 to 320 per unit, a factor of 10, and the clip at 1600 is a
        // multiple of 10 too. The energy term at index 12 comes from Q9 and is left out.
        for (int j = 0; j < 12; ++j) EXPECT_EQ(out[j] % 10, 0);
    }
}

TEST(FrontEnd, MelBranchGivesCepstraWithoutEnergy) {
    IOCfg cfg;
    cfg.featType = kFeatMel;
    std::vector<Word16> low(200), high(200);
    for (int n = 0; n < 200; ++n) {
        low[static_cast<std::size_t>(n)] = static_cast<Word16>(8000 * std::sin(2 * kPi * 400 * n / 8000.0));
        high[static_cast<std::size_t>(n)] = static_cast<Word16>(8000 * std::sin(2 * kPi * 2500 * n / 8000.0));
    }
    Word16 a[13], b[13];
    ASSERT_TRUE(ProcessFrame(&cfg, low.data(), a, 31783));
    ASSERT_TRUE(ProcessFrame(&cfg, high.data(), b, 31783));
    EXPECT_EQ(a[12], 0);
    int differ = 0;
    for (int j = 0; j < 12; ++j) {
        EXPECT_LE(std::abs(a[j]), 1600);
        differ += a[j] != b[j];
    }
    EXPECT_GT(differ, 6);
    // A low tone against a high one: the first cepstrum has opposite signs.
    EXPECT_GT(a[0], b[0]);
}

TEST(FrontEnd, StaticValuesClipAtFive) {
    // cepstrum in Q5, stored
    const int cep[][2] = {{0, 0}, {5, 50}, {-17, -170}, {160, 1600}, {161, 1600}, {-160, -1600}, {-5000, -1600}};
    // −5000 × 10 = −50000 does not fit in 16 bits, so the clip has to act before the value is
    // narrowed.
    for (const auto& c : cep) EXPECT_EQ(StaticValue(c[0]), c[1]) << c[0];
    // ln of the gain in Q9, stored
    const int energy[][2] = {{0, 0}, {512, 320}, {-512, -320}, {2560, 1600}, {2561, 1600}, {-2561, -1600}};
    // Q9 to 320 per unit is a factor of 5/8: 512 gives 320, and 2560, which is 5.0, just reaches
    // the limit.
    for (const auto& c : energy) EXPECT_EQ(EnergyValue(static_cast<Word16>(c[0])), c[1]) << c[0];
}

TEST(FrontEnd, EnergyTermIs320PerUnitOfLn) {
    // Four times the amplitude: four times the filter-bank sums of
    // magnitudes, 4^(1/3) after the cube root, so ln of the gain grows by
    // ln(4) / 3.
    IOCfg cfg;
    Word16 quiet[13], loud[13];
    const std::vector<Word16> a = Noise(200, 500, 9);
    std::vector<Word16> b(a);
    for (auto& x : b) x = static_cast<Word16>(x * 4);
    ASSERT_TRUE(ProcessFrame(&cfg, a.data(), quiet, 31783));
    ASSERT_TRUE(ProcessFrame(&cfg, b.data(), loud, 31783));
    // The expected rise is 320 × 1.386 / 3, about 148; the tolerance of 8 is 0.025 in ln.
    EXPECT_NEAR(loud[12] - quiet[12], 320 * std::log(4.0) / 3, 8) << quiet[12] << " " << loud[12];
}

TEST(FrontEnd, RealFFTMatchesAPlainDFT) {
    const std::vector<Word16> s = Noise(256, 4000, 5);
    Word16 x[256];
    std::copy(s.begin(), s.end(), x);
    const int e = RealFFT256(x);
    double peak = 0;
    std::vector<std::complex<double>> ref(128);
    for (int k = 0; k < 128; ++k) {
        for (int n = 0; n < 256; ++n)
            ref[static_cast<std::size_t>(k)] +=
                std::polar(1.0, -2 * kPi * k * n / 256) * double(s[static_cast<std::size_t>(n)]);
        // All bins share one exponent, so a weak bin carries rounding errors as large as a strong
        // one; the error is therefore measured against the largest bin, not the bin itself.
        peak = std::max(peak, std::abs(ref[static_cast<std::size_t>(k)]));
    }
    for (int k = 1; k < 128; ++k) {
        // Undoes stored = true × 2^e: with e = −3 a stored 500 stands for 4000.
        const std::complex<double> got(std::ldexp(x[2 * k], -e), std::ldexp(x[2 * k + 1], -e));
        EXPECT_LT(std::abs(got - ref[static_cast<std::size_t>(k)]), 0.01 * peak) << k;
    }
    // A sum of real samples has no imaginary part, so bin 0 is compared by its real part alone.
    EXPECT_NEAR(std::ldexp(x[0], -e), ref[0].real(), 0.01 * peak);
}

TEST(FrontEnd, TablesMatchTheirFormulas) {
    const FrontEndTables& t = Tables();
    for (int n = 0; n < 200; ++n)
        EXPECT_NEAR(t.hamming[n], 32767 * (0.54 - 0.46 * std::cos(2 * kPi * n / 199)), 0.5) << n;
    // The lifter is 1 + 11 sin(πn / 22) in Q11 with n one above the index, cut down to an integer:
    // the peak at n = 11 is 12 × 2048 = 24576, and n = 12 gives 24346.7, stored as 24346.
    EXPECT_EQ(t.lifter[0], 5254);
    EXPECT_EQ(t.lifter[10], 24576);
    EXPECT_EQ(t.lifter[11], 24346);
    for (int i = 0; i < 13; ++i) {
        // The two end points have half the weight of the inner ones, since a symmetric spectrum
        // contains each inner point twice and each end once.
        EXPECT_NEAR(t.autoCos[i][0], 8192, 0.5);
        EXPECT_NEAR(t.autoCos[i][25], 8192 * std::cos(kPi * i), 0.5);
        EXPECT_NEAR(t.autoCos[i][7], 16384 * std::cos(kPi * i * 7 / 25), 0.5);
    }
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 24; ++j) EXPECT_NEAR(t.dct[i][j], 32767 * std::cos(kPi * (i + 1) * (j + 0.5) / 24), 0.5);
    // Over 0..64 the cosine table covers half a turn, down to −32767, and the sine table a quarter
    // turn, up to 32767.
    for (int k = 0; k <= 64; ++k) {
        EXPECT_NEAR(t.cos128[k], 32767 * std::cos(2 * kPi * k / 128), 0.5);
        EXPECT_NEAR(t.sin256[k], 32767 * std::sin(2 * kPi * k / 256), 0.5);
    }
    // Mel filters: bin 1 lies below the first centre (filter 1 only), the
    // top bins above the last (filter 24 only); shares follow the centres.
    const double step = Mel(4000) / 25;
    EXPECT_EQ(t.mel[1].lower, 0);
    for (int k = 122; k < 128; ++k) EXPECT_EQ(t.mel[k].lower, 24) << k;
    for (int k = 1; k < 128; ++k) {
        const double m = Mel(k * 31.25);
        const int j = t.mel[k].lower;
        EXPECT_LE(j * step, m + 1e-9) << k;
        // The weight is the lower filter's share in Q14: 16384 for a bin on centre j, 8192 halfway
        // to centre j + 1.
        EXPECT_NEAR(t.mel[k].weight, 16384 * ((j + 1) * step - m) / step, 0.5) << k;
    }
    // These tables have no formula to compare with, so single entries, among them first and last
    // columns, guard against shifted or reordered data.
    EXPECT_EQ(kNormMeanStart[0], -7886);
    EXPECT_EQ(kNormMeanStart[12], 8435);
    EXPECT_EQ(kNormVarStart[0], 533);
    EXPECT_EQ(kNormVarStart[12], 1143);
    EXPECT_EQ(kNormVarStart[38], 4);
    EXPECT_EQ(kProjection[0][0], 328);
    EXPECT_EQ(kProjection[0][3], 485);
    EXPECT_EQ(kProjection[0][12], -15802);
    EXPECT_EQ(kProjection[0][38], -20208);
}

TEST(FrontEnd, TransformAndNormaliserFollowTheirFormulas) {
    Word16 x[kFeatDim], out[kProjDim];
    for (int j = 0; j < kFeatDim; ++j) x[j] = static_cast<Word16>(j * 37 - 700);
    FeatureTransform(x, out);
    for (int i = 0; i < kProjDim; ++i) {
        double sum = 0;
        for (int j = 0; j < kFeatDim; ++j) sum += kProjection[i][j] * x[j] / 8192.0;
        // Allows one unit per summed term, as rounding may happen in each of the 39 products.
        EXPECT_NEAR(out[i], sum, kFeatDim) << i;
    }
    // A constant input pulls the mean towards it by a tenth per frame.
    Normaliser n;
    // The struct has no initialisers, so its arrays are undefined until Reset fills them.
    n.Reset();
    Word16 v[kFeatDim] = {};
    v[0] = 100;  // s = 1600 in Q9
    FeatureNormalise(&n, v);
    // 0.9 × −7886 + 160 is about −6937; the margin of 2 covers the rounding of the fixed-point
    // products.
    EXPECT_NEAR(n.mean[0], 0.9 * -7886 + 0.1 * 1600, 2);
}

}  // namespace
}  // namespace easr
