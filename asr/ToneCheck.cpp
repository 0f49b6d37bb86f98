#include "asr/ToneCheck.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "asr/BasicOp.h"
#include "asr/FrontEndTables.h"
#include "asr/OBVSEQ.h"

namespace easr {

namespace {

constexpr int kFrame = 200, kShift = 80, kLoBin = 3, kHiBin = 122;

// The power of the frame at one frequency (Goertzel's recurrence): |X(f)|²
// of the unwindowed frame, N²A²/4 for a sine of amplitude A.
double PowerAt(const int16_t* x, double hz) {
    const double c = 2 * std::cos(2 * M_PI * hz / 8000);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < kFrame; ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest of a group of tones, 0 unless it is four times each other's.
double Strongest(const int16_t* x, const double (&hz)[4]) {
    double p[4];
    for (int k = 0; k < 4; ++k) p[k] = PowerAt(x, hz[k]);
    std::sort(p, p + 4, std::greater<double>());
    return p[0] >= 4 * p[1] ? p[0] : 0;
}

}  // namespace

bool ToneCheck::IsKeypadTone(const int16_t* frame) {
    static constexpr double kLow[4] = {697, 770, 852, 941}, kHigh[4] = {1209, 1336, 1477, 1633};
    double energy = 0;
    for (int i = 0; i < kFrame; ++i) energy += static_cast<double>(frame[i]) * frame[i];
    if (energy <= 0) return false;
    // A sine's share of the frame's energy: 2|X|² / (N · Σx²).
    const double low = 2 * Strongest(frame, kLow) / (kFrame * energy);
    const double high = 2 * Strongest(frame, kHigh) / (kFrame * energy);
    return low >= 0.1 && high >= 0.1 && low + high >= kKeypadShare;
}

void ToneCheck::Reset() {
    frames_.clear();
    held_.clear();
    past_ = 0;
    last_.clear();
    recent_.clear();
}

std::vector<double> ToneCheck::BandPower(const int16_t* frame) {
    Word16 x[256] = {};
    std::copy(frame, frame + kFrame, x);
    BlockNorm16(x, kFrame);  // full scale before the window and the transform's halving stages
    const int16_t* w = Tables().hamming;
    for (int i = 0; i < kFrame; ++i) x[i] = mult_r(x[i], w[i]);
    RealFFT256(x);  // one exponent for the whole frame: the shares hold
    std::vector<double> p(static_cast<std::size_t>(kHiBin - kLoBin));
    for (int k = kLoBin; k < kHiBin; ++k) {
        const double re = x[2 * k], im = x[2 * k + 1];
        p[static_cast<std::size_t>(k - kLoBin)] = re * re + im * im;
    }
    return p;
}

int ToneCheck::LinesHolding90(const std::vector<double>& power) {
    std::vector<double> s = power;
    std::sort(s.begin(), s.end(), std::greater<double>());
    double total = 0;
    for (double v : s) total += v;
    double sum = 0;
    int n = 0;
    for (double v : s) {
        if (sum >= 0.9 * total) break;
        sum += v;
        ++n;
    }
    return n;
}

double ToneCheck::Periodicity(const int16_t* samples, int n) {
    if (!samples || n < 2) return 0;
    // Pre-emphasis flattens the tilt of brown noise and hum, whose low
    // frequencies would otherwise correlate at every lag.
    std::vector<double> x(static_cast<std::size_t>(n));
    x[0] = samples[0];
    for (int i = 1; i < n; ++i) x[static_cast<std::size_t>(i)] = samples[i] - 0.97 * samples[i - 1];
    // What pre-emphasis leaves of a deep rumble (1/f² far below the band)
    // is a drift across the window, which correlates at every lag.
    double mean = 0;
    for (double v : x) mean += v;
    mean /= n;
    for (double& v : x) v -= mean;
    double r[kMaxLag + 2] = {};
    for (int lag = kShortestLag - 1; lag <= kMaxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < x.size(); ++i) {
            const double a = x[i], b = x[i + static_cast<std::size_t>(lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        if (xx > 0 && yy > 0) r[lag] = xy / std::sqrt(xx * yy);
    }
    const double best = *std::max_element(r + kMinLag, r + kMaxLag + 1);
    // A peak of the correlation at a shorter period: the samples repeat
    // there, not merely decay from the lag of 0.
    for (int lag = kShortestLag; lag < kMinLag; ++lag)
        if (r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1] && r[lag] >= kHighRepeat && r[lag] >= kAsWell * best) return 0;
    return std::max(best, 0.0);
}

double ToneCheck::Similarity(const std::vector<double>& a, const std::vector<double>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
        ab += std::sqrt(a[k] * b[k]);
        aa += a[k];
        bb += b[k];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

void ToneCheck::Add(const int16_t* samples, int n) {
    if (!samples || n < 1) return;
    held_.insert(held_.end(), samples, samples + n);
    std::size_t at = past_;
    for (; at + kFrame <= held_.size(); at += kShift) {
        std::vector<double> p = BandPower(held_.data() + at);
        double energy = 0;
        for (double v : p) energy += v;
        // The transform scales each frame to its own loudness: the energy
        // compared across frames is that of the samples.
        double samplesEnergy = 0;
        for (int i = 0; i < kFrame; ++i) samplesEnergy += static_cast<double>(held_[at + i]) * held_[at + i];
        const bool fewLines = energy > 0 && LinesHolding90(p) <= kFewLines;
        const bool steady = !last_.empty() && energy > 0 && Similarity(p, last_) > kSteady;
        // The spectrum of the last frames, each scaled to its own loudness,
        // smooths the beating of a chord's partials away.
        const bool close = !recent_.empty() && energy > 0 && Similarity(p, recent_) > kHeldSimilar;
        const std::size_t from = at - std::min<std::size_t>(at, kVoicingPast);
        const bool voiced =
            samplesEnergy > 0 && Periodicity(held_.data() + from, static_cast<int>(at + kFrame - from)) >= kVoiced;
        const bool keypad = voiced && IsKeypadTone(held_.data() + at);
        frames_.push_back({samplesEnergy, fewLines, steady, close, voiced, keypad});
        if (recent_.empty()) recent_.assign(p.size(), 0.0);
        for (std::size_t k = 0; k < p.size(); ++k)
            recent_[k] = (1 - kRecentWeight) * recent_[k] + kRecentWeight * (energy > 0 ? p[k] / energy : 0);
        last_ = std::move(p);
    }
    // The samples before the next frame that its voicing window reaches.
    past_ = std::min<std::size_t>(at, kVoicingPast);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at - past_));
}

double ToneCheck::Loudest(int* first, int* end) const {
    *first = std::max(*first, 0);
    *end = std::min(*end, Frames());
    double loudest = 0;
    for (int f = *first; f < *end; ++f) loudest = std::max(loudest, frames_[static_cast<std::size_t>(f)].energy);
    return loudest;
}

template <typename Counted>
int ToneCheck::LoudFrames(int first, int end, Counted counted) const {
    const double loudest = Loudest(&first, &end);
    int n = 0;
    for (int f = first; f < end; ++f) {
        const Frame& fr = frames_[static_cast<std::size_t>(f)];
        n += loudest > 0 && fr.energy >= kLoudShare * loudest && counted(fr);
    }
    return n;
}

int ToneCheck::VoicedFrames(int first, int end) const {
    return LoudFrames(first, end, [](const Frame& f) { return f.voiced && !f.keypad; });
}

std::vector<bool> ToneCheck::LoudVoiced(int first, int end) const {
    const double loudest = Loudest(&first, &end);
    std::vector<bool> v;
    for (int f = first; f < end; ++f) {
        const Frame& fr = frames_[static_cast<std::size_t>(f)];
        v.push_back(loudest > 0 && fr.energy >= kLoudShare * loudest && fr.voiced && !fr.keypad);
    }
    return v;
}

int ToneCheck::VoicedInASyllable(int first, int end, int frames) const {
    const std::vector<bool> v = LoudVoiced(first, end);
    const std::size_t w = static_cast<std::size_t>(std::max(frames, 1));
    int most = 0, in = 0;
    for (std::size_t f = 0; f < v.size(); ++f) {
        in += v[f];
        if (f >= w) in -= v[f - w];
        most = std::max(most, in);
    }
    return most;
}

int ToneCheck::KeypadFrames(int first, int end) const {
    return LoudFrames(first, end, [](const Frame& f) { return f.keypad; });
}

int ToneCheck::HeldLevel(int first, int end) const {
    Loudest(&first, &end);
    if (end <= first) return 0;
    std::vector<double> e;
    for (int f = first; f < end; ++f) e.push_back(frames_[static_cast<std::size_t>(f)].energy);
    std::vector<double> sorted = e;
    const auto at90 = sorted.begin() + static_cast<std::ptrdiff_t>(9 * (sorted.size() - 1) / 10);
    std::nth_element(sorted.begin(), at90, sorted.end());
    const double loud = *at90, quietest = *std::min_element(e.begin(), e.end());
    const double dip = std::max(kDip * loud, std::min(kDipOverNoise * loud, std::sqrt(loud * quietest)));
    int most = 0, run = 0;
    for (double v : e) {
        run = v < dip ? 0 : run + 1;
        most = std::max(most, run);
    }
    return most;
}

template <typename InRun>
double ToneCheck::RunShare(int first, int end, int minRun, InRun inRun) const {
    const double loudest = Loudest(&first, &end);
    int loud = 0, inRuns = 0, run = 0;
    for (int f = first; f <= end; ++f) {
        const Frame* fr = f < end ? &frames_[static_cast<std::size_t>(f)] : nullptr;
        const bool isLoud = fr && loudest > 0 && fr->energy >= kLoudShare * loudest;
        loud += isLoud;
        if (isLoud && inRun(*fr)) {
            ++run;
            continue;
        }
        if (run >= minRun) inRuns += run;
        run = 0;
    }
    return loud ? static_cast<double>(inRuns) / loud : 0;
}

double ToneCheck::TonalShare(int first, int end, int noteFrames) const {
    return RunShare(first, end, noteFrames, [](const Frame& f) { return f.fewLines && f.steady; });
}

double ToneCheck::HeldShare(int first, int end) const {
    return RunShare(first, end, kHeldFrames, [](const Frame& f) { return f.close; });
}

}  // namespace easr
