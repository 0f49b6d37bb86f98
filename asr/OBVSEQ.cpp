/*
 * Turns audio samples into feature rows and scores HMM states against them. ExtractFeature splits
 * the input for Chunk, which runs ProcessFrame on 200-sample windows, adds two orders of deltas,
 * then normalises and projects each row into a ring indexed by frame number modulo kRing.
 * AddProjectedFrames fills the same ring with finished rows instead. PrepareFrames must then run
 * on the wanted frames, since GetObvProb only sums the table rows it copied. Fixed-point stages
 * carry a block exponent in IOCfg: a stored value is the true one times 2^exponent. Frame numbers,
 * normaliser state and cached scores run on across calls until Reset.
 */
#include "asr/OBVSEQ.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "asr/FrontEndTables.h"
#include "asr/HMMMap.h"
#include "asr/MemPool.h"
#include "asr/ReportError.h"

namespace easr {

// Windows are 200 samples long and start 80 apart; a partial window does not count. 199 samples
// give 0, 200 give 1, 279 still 1 and 280 give 2.
int FrameCount(int n) { return n < 200 ? 0 : (n - 200) / 80 + 1; }

namespace {

// j counts in bit-reversed order alongside i, so i = 1 pairs with j = 64. Swapping only when i < j
// keeps a pair from being swapped back.
void BitReverse128(Word16* x) {
    for (int i = 0, j = 0; i < 128; ++i) {
        if (i < j) {
            std::swap(x[2 * i], x[2 * j]);
            std::swap(x[2 * i + 1], x[2 * j + 1]);
        }
        // Adds one to j from the top bit down, carrying towards the low bits. After i = 127 every
        // bit is set, so bit shifts down to 0 and the loop still ends.
        int bit = 64;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// 128-point complex FFT in place on (re, im) pairs, every butterfly halving
// its output, so the result is the transform / 128. Component magnitudes
// never grow, since no butterfly output exceeds the larger input magnitude.
void ComplexFFT(Word16* x) {
    const FrontEndTables& t = Tables();
    BitReverse128(x);
    for (int len = 2; len <= 128; len <<= 1) {
        const int half = len / 2, step = 128 / len;
        for (int s = 0; s < 128; s += len)
            for (int j = 0; j < half; ++j) {
                const Word32 c = t.cos128[j * step], sn = t.sin128[j * step];
                Word16* a = x + 2 * (s + j);
                Word16* b = x + 2 * (s + j + half);
                // Multiplies b by c − j·sn. The two products are summed in 32 bits before the
                // shift, which is why RealFFT256 halves its input first.
                const Word32 tr = (b[0] * c + b[1] * sn) >> 15;
                const Word32 ti = (b[1] * c - b[0] * sn) >> 15;
                const Word32 ar = a[0], ai = a[1];
                a[0] = saturate((ar + tr) >> 1);
                a[1] = saturate((ai + ti) >> 1);
                b[0] = saturate((ar - tr) >> 1);
                b[1] = saturate((ai - ti) >> 1);
            }
    }
}

// The 256 real bins from the 128 complex ones:
// X(k) = ½[Z(k) + Z*(128−k)] − ½·j·W^k·[Z(k) − Z*(128−k)], stored as X / 4.
void RealFFTSplit(Word16* x) {
    const FrontEndTables& t = Tables();
    Word16 z[256];
    // Bin k needs both Z(k) and Z(128−k), and the loop overwrites x from the bottom up, so it
    // reads from a copy.
    std::memcpy(z, x, sizeof z);
    x[0] = saturate((static_cast<Word32>(z[0]) + z[1]) >> 2);
    x[1] = 0;  // would carry the Nyquist bin
    for (int k = 1; k < 128; ++k) {
        const Word32 zr = z[2 * k], zi = z[2 * k + 1];
        const Word32 cr = z[2 * (128 - k)], ci = -z[2 * (128 - k) + 1];
        const Word32 er = zr + cr, ei = zi + ci;  // Z + Z*
        const Word32 dr = zr - cr, di = zi - ci;  // Z − Z*
        const Word32 c = t.cos256[k], s = t.sin256[k];
        const Word32 wr = (dr * c + di * s) >> 15;  // W·D, W = cos − j sin
        const Word32 wi = (di * c - dr * s) >> 15;
        // −j·(wr + j wi) = wi − j wr
        x[2 * k] = saturate((er + wi) >> 3);
        x[2 * k + 1] = saturate((ei - wr) >> 3);
    }
}

constexpr double kLn2 = 0.69314718055994531;

// The value 1.0 at exponent e, held within 1 to 2^30. Flooring a band here keeps its logarithm
// from going below zero: for e = 10 the floor is 1024, and 512·10 − 512·10 = 0.
Word32 FloorValue(int e) { return e <= 0 ? 1 : e >= 30 ? (1 << 30) : (1 << e); }

// The 24 filter-bank sums of the spectrum's magnitudes; the exponent of
// the sums.
int FilterBank(IOCfg* cfg) {
    const FrontEndTables& t = Tables();
    std::memset(cfg->filterBank, 0, sizeof cfg->filterBank);
    for (int k = 1; k < 128; ++k) {
        const Word16 re = cfg->spectrum[2 * k], im = cfg->spectrum[2 * k + 1];
        // L_mult doubles its product and the shift by 1 undoes that, leaving re² + im². The sum
        // can reach 2^31, so it needs the saturating add.
        const Word32 p = L_add(L_shr(L_mult(re, re), 1), L_shr(L_mult(im, im), 1));
        const Word32 m = static_cast<Word32>(ISqrt32(static_cast<uint32_t>(p)) * 256);
        const int j = t.mel[k].lower;
        const Word32 low = Mpy_32_16(m, t.mel[k].weight);
        // A bin is shared between channels j and j + 1, numbered from 1, and the part falling
        // outside 1 to 24 is dropped.
        if (j >= 1) cfg->filterBank[j - 1] = L_add(cfg->filterBank[j - 1], low);
        if (j + 1 <= 24) cfg->filterBank[j] = L_add(cfg->filterBank[j], L_sub(m >> 1, low));
    }
    // The magnitude was scaled by 256, but the two shares of a bin add up to m >> 1, so the net
    // gain is 2^7 and not 2^8.
    return cfg->exponent + 7;
}

// Perceptual linear prediction from the spectrum: cube-rooted, loudness
// weighted filter energies → autocorrelation → LPC → cepstra and gain.
bool ASpec2LPCep(IOCfg* cfg, Word16* out) {
    const FrontEndTables& t = Tables();
    const int e = FilterBank(cfg);
    Word32 A[26];
    for (int j = 0; j < 24; ++j) {
        Word32 E = cfg->filterBank[j];
        if (E < FloorValue(e)) E = FloorValue(e);
        cfg->filterBank[j] = E;
        const int s = norm_l(E);
        const int tt = s + e;
        // Floor, not truncation, keeps m within 0 to 2 when tt is negative: tt = −4 gives third =
        // −2 and m = 2.
        const int third = static_cast<int>(std::floor(tt / 3.0));
        const int m = tt - 3 * third;
        const uint32_t mant = static_cast<uint32_t>(E) << s >> m;
        const uint32_t r = ICbrt32(mant);
        const Word16 cube = r == 0 ? 32 : saturate(L_shl(static_cast<Word32>(r), static_cast<Word16>(5 - third)));
        A[j + 1] = mult_r(kEqualLoudness[j], cube);
    }
    // The outermost bands are repeated to make 26 points. Mirrored into an even sequence they
    // stand for 2 + 2·24 = 50 points, the divisor used below.
    A[0] = A[1];
    A[25] = A[24];
    // Autocorrelation as the inverse DFT of the auditory spectrum.
    int64_t R[13];
    for (int i = 0; i < 13; ++i) {
        int64_t sum = 0;
        for (int j = 0; j < 26; ++j) sum += static_cast<int64_t>(A[j]) * t.autoCos[i][j];
        R[i] = sum / 50;
    }
    cfg->lpcExponent = 18;
    // The recursion divides by R[0], so a frame without energy gets zero statics and counts as a
    // success.
    if (R[0] <= 0) {
        std::memset(out, 0, kStatic * sizeof(Word16));
        return true;
    }
    // Levinson–Durbin on the normalised autocorrelation, Q24.
    int64_t r[13], a[13] = {0}, prev[13];
    // After this r[0] is 1.0 in Q24; products of two Q24 values are divided by 2^24 to return to
    // that scale.
    for (int k = 0; k < 13; ++k) r[k] = (R[k] * (int64_t{1} << 24)) / R[0];
    int64_t E = int64_t{1} << 24;
    for (int k = 1; k <= 12; ++k) {
        int64_t g = r[k];
        for (int j = 1; j < k; ++j) g += (r[k - j] * a[j]) / (int64_t{1} << 24);
        // Stopping once the prediction error is used up avoids a division by zero and leaves the
        // higher coefficients at 0.
        if (E <= 0) break;
        const int64_t h = (g * (int64_t{1} << 24)) / E;
        // The update pairs a[j] with a[k − j], so both must come from the previous order. With
        // r[1] = 0.5, the first pass gives h = 0.5, a[1] = −0.5 and E = 0.75.
        std::memcpy(prev, a, sizeof a);
        a[k] = -h;
        for (int j = 1; j < k; ++j) a[j] = prev[j] - (prev[k - j] * h) / (int64_t{1} << 24);
        E -= (g * g) / E;
    }
    // Energy term: ln of the gain (the autocorrelation is in Q19), 320 per unit.
    const int64_t gain = (E * R[0]) >> 24;
    if (gain < 1) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "ASpec2LPCep: Negative lpcgain %f!!", static_cast<double>(gain));
        ReportError(WARNING, msg);
    }
    // 512 steps make one octave, so subtracting 512·19 removes the Q19 scale: a gain of 2^19 gives
    // 0. The factor 22712 / 32768 ≈ 0.6931 then turns log2 into ln, still in Q9.
    const Word32 g2 = Log2Q9(static_cast<Word32>(gain > MAX_32 ? MAX_32 : gain)) - 512 * 19;
    const Word16 ln = mult_r(saturate(g2), 22712);
    out[12] = EnergyValue(ln);
    // LPC to cepstrum, then a common exponent for the 12 values.
    double c[13] = {0};
    double peak = 0;
    // Each c[n] builds on the earlier ones, so n must rise. With a[1] = −0.5 and the rest 0, c[1]
    // = 0.5 and c[2] = 0.125.
    for (int n = 1; n <= 12; ++n) {
        double sum = 0;
        for (int k = 1; k < n; ++k) sum += (n - k) * c[n - k] * (static_cast<double>(a[k]) / (1 << 24));
        c[n] = -(static_cast<double>(a[n]) / (1 << 24) + sum / n);
        if (std::fabs(c[n]) > peak) peak = std::fabs(c[n]);
    }
    // Finds the most fraction bits, up to 14, at which the largest value still fits 16 bits. A
    // peak of 3.0 gives 49152 at D = 14, so D drops to 13 and it is stored as 24576.
    int D = 14;
    while (D > 0 && peak * std::ldexp(1.0, D) > 32767) --D;
    // Including D here cancels the per-frame scale, so out has the same scale whatever D was
    // chosen. The values left in cfg->cep do keep that varying scale.
    const int shift = D - 5 + 11;
    for (int n = 1; n <= 12; ++n) {
        const Word32 cn = static_cast<Word32>(std::floor(c[n] * std::ldexp(1.0, D) + 0.5));
        cfg->cep[n - 1] = saturate(cn);
        const Word32 v = L_shr(cn * t.lifter[n - 1], static_cast<Word16>(shift));
        out[n - 1] = StaticValue(v);
    }
    return true;
}

// Mel cepstra from the spectrum (types 1001 and 1002).
bool MelCep(IOCfg* cfg, Word16* out) {
    const FrontEndTables& t = Tables();
    const int e = FilterBank(cfg);
    for (int j = 0; j < 24; ++j) {
        Word32 E = cfg->filterBank[j];
        if (E < FloorValue(e)) E = FloorValue(e);
        // Subtracting 512 per exponent step makes bands comparable between frames that were
        // normalised by different amounts.
        const Word32 g = Log2Q9(E) - 512 * e;
        cfg->logFilter[j] = mult_r(saturate(g), 22713);  // ln, Q9
    }
    for (int i = 0; i < 12; ++i) {
        Word32 sum = 0;
        for (int j = 0; j < 24; ++j) sum = L_add(sum, L_shr(L_mult(cfg->logFilter[j], t.dct[i][j]), 16));
        const Word16 ci = saturate(Mpy_32_16(sum, cfg->dctScale));
        cfg->cep[i] = mult_r(ci, t.lifter[i]);
        out[i] = StaticValue(shr(cfg->cep[i], 4));
    }
    // This path has no energy term, but the slot is still written so that both feature types fill
    // the same statics.
    out[12] = 0;
    return true;
}

}  // namespace

// Limits the result to ±1600, so the later shift left by 4 in FeatureNormalise reaches at most
// 25600 and fits 16 bits.
Word16 StaticValue(Word32 v) {
    if (v > 160) return 1600;
    if (v < -160) return -1600;
    return static_cast<Word16>(10 * v);
}

// The limit of 2560 is 5.0 in Q9 and meets the formula without a jump: 25600 >> 4 = 1600. Testing
// it first also keeps 10 * ln inside 16 bits.
Word16 EnergyValue(Word16 ln) { return ln > 2560 ? 1600 : ln < -2560 ? -1600 : shr(static_cast<Word16>(10 * ln), 4); }

// Transforms 256 real samples in place, read as 128 complex pairs of even and odd samples, and
// returns the exponent the result gained. All-zero input is left as it is and returns 0.
int RealFFT256(Word16* x) {
    Word16 c = BlockNorm16(x, 256);
    bool any = false;
    for (int i = 0; i < 256; ++i) any = any || x[i] != 0;
    if (!any) return 0;
    // One bit of headroom for the complex rotations.
    for (int i = 0; i < 256; ++i) x[i] = shr(x[i], 1);
    ComplexFFT(x);
    RealFFTSplit(x);
    // Normalised (c), halved (1), /128 in the stages, /4 in the split.
    return c - 1 - 7 - 2 + BlockNorm16(x, 256);
}

// Computes the statics of one window; samples must hold at least 200 values. cfg->exponent is
// updated after each scaling step, so the order of steps and updates must stay matched.
bool ProcessFrame(IOCfg* cfg, const Word16* samples, Word16* out, Word16 preEmphasis) {
    const FrontEndTables& t = Tables();
    Word16* x = cfg->frame;
    // Clears the whole buffer because the transform reads 256 values and only 200 are copied in.
    std::memset(x, 0, sizeof cfg->frame);
    std::memcpy(x, samples, 200 * sizeof(Word16));
    cfg->exponent = BlockNorm16(x, 200);
    // Runs downwards so that x[n − 1] is still the unfiltered sample. Both terms are halved to
    // give the difference headroom, which the exponent − 1 below accounts for.
    for (int n = 199; n >= 1; --n) x[n] = sub(shr(x[n], 1), shr(mult_r(x[n - 1], preEmphasis), 1));
    // Treats the sample before the window as equal to x[0], which avoids a jump at the start.
    x[0] = mult_r(shr(x[0], 1), static_cast<Word16>(32767 - preEmphasis));
    cfg->exponent = static_cast<Word16>(cfg->exponent - 1);
    for (int n = 0; n < 200; ++n) cfg->windowed[n] = L_mult(x[n], t.hamming[n]);
    cfg->exponent = static_cast<Word16>(cfg->exponent + BlockNorm32(cfg->windowed, 200));
    for (int n = 0; n < 200; ++n) x[n] = round(cfg->windowed[n]);
    cfg->exponent = static_cast<Word16>(cfg->exponent + RealFFT256(x));
    std::memcpy(cfg->spectrum, x, sizeof cfg->spectrum);
    // Cleared only now, so the return value reflects faults raised in the cepstral stage and not
    // those from the steps above.
    ArithmeticFault = false;
    const bool ok = cfg->featType == kFeatPLP ? ASpec2LPCep(cfg, out) : MelCep(cfg, out);
    return ok && !ArithmeticFault;
}

void Normaliser::Reset() {
    std::memcpy(mean, kNormMeanStart, sizeof mean);
    std::memcpy(var, kNormVarStart, sizeof var);
    std::memset(newMean, 0, sizeof newMean);
    std::memset(std, 0, sizeof std);
    std::memset(scaled, 0, sizeof scaled);
}

void Normaliser::Apply(Word16* x) { FeatureNormalise(this, x); }

// Updates the running mean and variance with a weight of 3277 / 32768 ≈ 0.1 for the new frame,
// then normalises x with the updated values. Since state changes on each call, frames must be
// passed once each and in order.
void FeatureNormalise(Normaliser* nz, Word16* x) {
    for (int j = 0; j < kFeatDim; ++j) {
        const Word16 s = shl(x[j], 4);
        nz->scaled[j] = s;
        nz->newMean[j] = sub(add(nz->mean[j], MultQ(3277, s, 15, 9, 9)), MultQ(3277, nz->mean[j], 15, 9, 9));
        // The deviation is taken from the old mean, which is why mean is replaced only after the
        // variance update.
        const Word16 d = sub(s, nz->mean[j]);
        nz->var[j] =
            sub(add(nz->var[j], MultQ(MultQ(3277, d, 15, 9, 12), d, 12, 9, 6)), MultQ(3277, nz->var[j], 15, 6, 6));
        nz->std[j] = Sqrt16(nz->var[j], 6);
        nz->mean[j] = nz->newMean[j];
        const Word16 y = sub(s, nz->newMean[j]);
        // The added 128 keeps the divisor above zero when the deviation estimate is 0.
        const Word32 den = static_cast<Word32>(shl(nz->std[j], 1)) + 128;
        // Divides the magnitude and puts the sign back at the end, so positive and negative inputs
        // round alike.
        const Word32 q = div_s_i(L_abs(y), den);
        const Word16 v = add(shl(saturate(q >> 16), 5), shr(static_cast<Word16>((q & 0xFFFF) >> 1), 9));
        x[j] = y < 0 ? static_cast<Word16>(-v) : v;
    }
}

void FeatureTransform(const Word16* x, Word16* out) {
    for (int i = 0; i < kProjDim; ++i) {
        int64_t sum = 0;
        // Rounds each product from Q13 before adding, so the result can differ slightly from
        // rounding the total once.
        for (int j = 0; j < kFeatDim; ++j) sum += (static_cast<int64_t>(kProjection[i][j]) * x[j] + 4096) >> 13;
        // The sum is limited to 32 bits first, because a plain cast could wrap before saturate
        // sees it.
        out[i] = saturate(static_cast<Word32>(sum > MAX_32 ? MAX_32 : sum < MIN_32 ? MIN_32 : sum));
    }
}

// Writes the slope of kStatic columns into the next kStatic columns. Rows t − 2 to t + 2 must be
// in the ring, and t must be at least 2 or the index turns negative.
void CompDelta(Word16 (*ring)[kFeatDim], int t, int column) {
    const Word16* m2 = ring[(t - 2) % kRing];
    const Word16* m1 = ring[(t - 1) % kRing];
    const Word16* p1 = ring[(t + 1) % kRing];
    const Word16* p2 = ring[(t + 2) % kRing];
    Word16* row = ring[t % kRing];
    for (int i = column; i < column + kStatic; ++i) {
        const Word16 d1 = sub(p1[i], m1[i]);
        const Word16 d2 = sub(p2[i], m2[i]);
        // The factor 3277 / 32768 is about 1/10, from 2·(1² + 2²). Values rising by 10 a frame
        // give d1 = 20 and d2 = 40, so (20 + 80) / 10 = 10.
        row[i + kStatic] = mult_r(add(d1, shl(d2, 1)), 3277);
    }
}

OBVSEQ::OBVSEQ() { norm_.Reset(); }
OBVSEQ::~OBVSEQ() { Free(); }

// Starts a new utterance at frame 0. Buffers are allocated on first use and then kept, so this is
// also the lazy initialiser for ExtractFeature and AddProjectedFrames.
bool OBVSEQ::Reset() {
    maxFrame = stFrame = held = 0;
    // Cached scores are keyed by frame number, and numbering restarts here, so old entries would
    // otherwise match new frames.
    ClearStateCache();
    norm_.Reset();
    if (!holder_) holder_ = static_cast<Word16*>(Alloc1d(200 + kMaxChunk, sizeof(Word16)));
    if (!feat_) feat_ = static_cast<Word16(*)[kFeatDim]>(Alloc1d(kRing, sizeof(Word16) * kFeatDim));
    if (!proj_) proj_ = static_cast<Word16(*)[kProjDim]>(Alloc1d(kRing, sizeof(Word16) * kProjDim));
    if (holder_) std::memset(holder_, 0, (200 + kMaxChunk) * sizeof(Word16));
    return holder_ && feat_ && proj_;
}

void OBVSEQ::Free() {
    xfree(holder_);
    xfree(feat_);
    xfree(proj_);
    // Null pointers make a later call go through Reset and allocate again, and keep a second Free
    // from releasing the same memory.
    holder_ = nullptr;
    feat_ = nullptr;
    proj_ = nullptr;
}

bool OBVSEQ::ExtractFeature(const Word16* samples, int n, int* frames, bool last) {
    *frames = 0;
    if (n <= 0 || !samples) return false;
    if ((!holder_ || !feat_ || !proj_) && !Reset()) return false;
    // Longer chunks go through the holder in pieces of its size.
    while (n > 0) {
        const int take = n > kMaxChunk ? kMaxChunk : n;
        int f = 0;
        // Only the final piece may carry last, since that flag flushes frames whose following
        // context has not arrived.
        if (!Chunk(samples, take, &f, last && take == n)) return false;
        *frames += f;
        samples += take;
        n -= take;
    }
    return true;
}

// Appends n finished rows of kProjDim values, bypassing the front end and the normaliser. More
// than kRing rows overwrite the oldest.
bool OBVSEQ::AddProjectedFrames(const Word16* rows, int n) {
    if ((!proj_ && !Reset()) || n < 0) return false;
    for (int i = 0; i < n; ++i)
        std::memcpy(proj_[(maxFrame + i) % kRing], rows + static_cast<std::size_t>(i) * kProjDim,
                    sizeof(Word16) * kProjDim);
    maxFrame += n;
    return true;
}

// Needs n <= kMaxChunk: at most 199 samples are held over, so held + n fits the 200 + kMaxChunk
// holder. The ring must have room for the new frames plus six earlier ones, as the second deltas
// reach back to old − 6.
bool OBVSEQ::Chunk(const Word16* samples, int n, int* frames, bool last) {
    const int total = held + n;
    std::memcpy(holder_ + held, samples, static_cast<std::size_t>(n) * sizeof(Word16));
    const int nf = FrameCount(total);
    const int old = maxFrame, end = old + nf;
    bool ok = true;
    for (int i = 0; i < nf; ++i) {
        Word16* row = feat_[(old + i) % kRing];
        // Ring rows are reused, and frames too near either end of the utterance get no deltas, so
        // their delta columns must be zero.
        std::memset(row, 0, sizeof(Word16) * kFeatDim);
        // The call stands before && ok so that later frames are still computed after one fails.
        ok = ProcessFrame(&cfg, holder_ + 80 * i, row, 31783) && ok;
    }
    // Keeps the samples from the next window's start: 200 samples give one frame and leave 120
    // held.
    held = total - 80 * nf;
    std::memmove(holder_, holder_ + 80 * nf, static_cast<std::size_t>(held) * sizeof(Word16));
    // Deltas need two later rows, and second deltas need finished deltas two rows ahead, so this
    // loop goes first. With old = 0 and end = 10 it covers frames 2 to 7 and the next loop 4 to 5;
    // the next call resumes at 8 and 6.
    for (int t = old - 2 > 2 ? old - 2 : 2; t <= end - 3; ++t) CompDelta(feat_, t, 0);
    for (int t = old - 4 > 4 ? old - 4 : 4; t <= end - 5; ++t) CompDelta(feat_, t, kStatic);
    // Without last, the newest four frames wait for their second deltas. The next call starts at
    // old − 4, so each frame passes the normaliser once.
    const int upTo = last ? end - 1 : end - 5;
    for (int f = old - 4 > 0 ? old - 4 : 0; f <= upTo; ++f) {
        Word16 x[kFeatDim], y[kProjDim];
        // Normalises a copy, because later deltas still need the raw row.
        std::memcpy(x, feat_[f % kRing], sizeof x);
        FeatureNormalise(&norm_, x);
        FeatureTransform(x, y);
        for (int i = 0; i < kProjDim; ++i) proj_[f % kRing][i] = shl(y[i], 4);
    }
    // Counts the new frames at once, although without last the projected rows lag four behind; a
    // caller still streaming should stay at or below maxFrame − 4.
    maxFrame = end;
    *frames = nf;
    if (!ok) ReportError(SERIOUS, "ExtractFeature: internal arithmetic fault");
    return ok;
}

// Ties go to the lower index because of the strict comparison. The i == 0 test accepts the first
// level even at the saturated distance 32767.
int NearestLevel(const int16_t* levels, int count, Word16 x) {
    int best = 0;
    Word16 bestDist = 32767;
    for (int i = 0; i < count; ++i) {
        const Word16 d = abs_s(sub(x, levels[i]));
        if (i == 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

void OBVSEQ::ClearStateCache() {
    // 65535 is a frame no utterance reaches.
    stateCache_.assign(HMM_TOTALSTATENUM, CacheEntry{65535, 0});
}

// Quantises each projected value and copies the matching row of gauss, so that scoring a state
// needs only additions. Results live in the ring, so a range longer than kRing overwrites its own
// start.
bool OBVSEQ::PrepareFrames(int first, int count) {
    if (!model || !proj_ || first < 0 || count < 0 || first + count > maxFrame) {
        ReportError(SERIOUS, "OBVSEQ::PrepareFrames: no model or frames not extracted");
        return false;
    }
    level_.resize(static_cast<std::size_t>(kRing) * kProjDim);
    rows_.resize(static_cast<std::size_t>(kRing) * kProjDim * GVQ_CBSIZE);
    for (int t = first; t < first + count; ++t) {
        const std::size_t row = static_cast<std::size_t>(t % kRing);
        for (int d = 0; d < kProjDim; ++d) {
            const int q =
                NearestLevel(&model->level[static_cast<std::size_t>(d) * FVQ_CBSIZE], FVQ_CBSIZE, proj_[row][d]);
            level_[row * kProjDim + static_cast<std::size_t>(d)] = static_cast<int16_t>(q);
            std::memcpy(
                &rows_[(row * kProjDim + static_cast<std::size_t>(d)) * GVQ_CBSIZE],
                &model->gauss[(static_cast<std::size_t>(d) * FVQ_CBSIZE + static_cast<std::size_t>(q)) * GVQ_CBSIZE],
                GVQ_CBSIZE * sizeof(int16_t));
        }
    }
    return true;
}

// Takes the best single mixture rather than summing over them: its constant plus one looked-up
// term per dimension. The result is at least −32768.
int OBVSEQ::ObvScore(int state, int frame) const {
    const std::size_t row = static_cast<std::size_t>(frame % kRing) * kProjDim * GVQ_CBSIZE;
    const int32_t* c = &model->constant[static_cast<std::size_t>(state) * HMM_MAXMIXNUM];
    const uint8_t* proto = &model->proto[static_cast<std::size_t>(state) * HMM_MAXMIXNUM * kProjDim];
    const int16_t* r = &rows_[row];
    int32_t best = -32768;
    for (int m = 0; m < HMM_MAXMIXNUM; ++m, proto += kProjDim) {
        int32_t sum = c[m];
        for (int d = 0; d < kProjDim; ++d) sum += r[d * GVQ_CBSIZE + proto[d]];
        if (sum > best) best = sum;
    }
    return best;
}

// Scores a state at a frame, reusing the last result for that state. The rows_ check shows only
// that PrepareFrames has run at some time; the caller must make sure this frame was prepared and
// not overwritten since.
int OBVSEQ::GetObvProb(int state, int frame) {
    if (!model || state < 0 || state >= HMM_TOTALSTATENUM || frame < 0 || rows_.empty()) {
        ReportError(SERIOUS, "OBVSEQ::GetObvProb: no model or a state out of range");
        // Far below the −32768 floor of ObvScore, so a failed lookup ranks under any real score.
        return -100000000;
    }
    if (stateCache_.empty()) ClearStateCache();
    CacheEntry& e = stateCache_[static_cast<std::size_t>(state)];
    // One entry per state holds only its latest frame, so switching between two frames recomputes
    // each time.
    if (e.frame == frame) return e.score;
    ++scoreComputations;
    e = CacheEntry{frame, ObvScore(state, frame)};
    return e.score;
}

}  // namespace easr
