#include "asr/OSF.h"

#include <algorithm>
#include <cstring>

#include "asr/OBVSEQ.h"
#include "asr/ReportError.h"

namespace easr {

namespace {

// FFT bins of each band, upper edge excluded.
const int kBandLo[kOsfBands] = {6, 13, 23, 35, 51, 71, 96};
const int kBandHi[kOsfBands] = {13, 23, 35, 51, 71, 96, 127};

// Bits the transform's values lose before their squares are summed: 62
// squares of 13 bits stay within 32.
constexpr int kBandHeadroom = 3;

// Weights on the sorted window, smallest value first.
const double osfCoeff[2][OSF_ORDER] = {
    {0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // mean of the two smallest
    {0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 0},    // median
};

}  // namespace

void OSF::GetSpecEnv(const Word16* frame, Word16* bands) {
    Word16 x[256] = {};
    std::memcpy(x, frame, kFrameLen * sizeof(Word16));
    // The transform fills 16 bits; the squares of a band's 62 values would
    // pass 32 bits and saturate, so that loud bands would all read alike.
    // They are summed with kBandHeadroom bits less and the exponent says so.
    const int ex = RealFFT256(x) - kBandHeadroom;
    for (int b = 0; b < kOsfBands; ++b) {
        Word32 S = 0;
        for (int k = kBandLo[b]; k < kBandHi[b]; ++k) {
            S = L_mac(S, shr(x[2 * k], kBandHeadroom), shr(x[2 * k], kBandHeadroom));
            S = L_mac(S, shr(x[2 * k + 1], kBandHeadroom), shr(x[2 * k + 1], kBandHeadroom));
        }
        if (S == 0) {  // no sound in the band: the lowest value
            bands[b] = 0;
            continue;
        }
        Word16 p = 0, q = 0;
        Log2Norm(S, &p, &q);
        bands[b] = add(shl(static_cast<Word16>(p - 2 * ex), 7), shr(q, 8));
    }
}

bool OSF::Reset() {
    Free();
    for (int b = 0; b < kOsfBands; ++b) {
        auto* h = static_cast<OSFNODE*>(MemPool::New(10));
        if (!h) {
            ReportError(SERIOUS, "OSF::Reset: no window node");
            return false;
        }
        *h = OSFNODE{-32768, -1, nullptr, nullptr};
        m_chnlOsfEngy[b] = h;
    }
    m_cnt = 0;
    std::memset(startMean_, 0, sizeof startMean_);
    std::memset(startZc_, 0, sizeof startZc_);
    fill_ = 0;
    state_ = 1;
    fault_ = false;
    start_ = end_ = -1;
    speechFlag = 0;
    m_currFrame = 0;
    firstAudible_ = -1;
    noiseFromQuiet_ = false;
    candStart_ = speechRun_ = silenceRun_ = tolerance_ = modeCount_ = 0;
    startMode_ = 0;
    snrThreshold = kStartThreshold;
    excessMean8_ = 0;
    excessDev8_ = 8 * 2 * kStartThreshold / kSpreadWeight;
    std::memset(E, 0, sizeof E);
    std::memset(N, 0, sizeof N);
    return true;
}

void OSF::Free() {
    for (auto& head : m_chnlOsfEngy) {
        for (OSFNODE* n = head; n;) {
            OSFNODE* next = n->next;
            MemPool::Delete(n, 10);
            n = next;
        }
        head = nullptr;
    }
    state_ = 0;
}

int OSF::Detect(const Word16* samples, int n, int* start, int* end, bool last) {
    Input(samples, n);
    *start = start_ < 0 ? -1 : kShift * start_;
    *end = end_ < 0 ? -1 : kShift * end_;
    if (fault_) return -1;
    if (state_ == 5 || (state_ == 2 && last)) {
        *end = kShift * (m_currFrame - endOffset);
        return 3;
    }
    return state_;
}

void OSF::Input(const Word16* samples, int n) {
    if (state_ != 1 && state_ != 2) return;
    for (int i = 0; i < n; ++i) {
        buffer_[fill_++] = samples[i];
        if (fill_ < kFrameLen) continue;
        ProcessFrame();
        ++m_currFrame;
        if (fault_ || (state_ != 1 && state_ != 2)) return;
        std::memmove(buffer_, buffer_ + kShift, (kFrameLen - kShift) * sizeof(Word16));
        fill_ = kFrameLen - kShift;
    }
}

void OSF::ProcessFrame() {
    const int f = m_currFrame;
    if (f < nFrameInputStartDiscard) {
        state_ = 1;
        return;
    }
    // Frame statistics for the start decisions.
    const bool windowsFull = m_cnt >= OSF_ORDER;
    int peak = 0, sum = 0, zc = 0;
    for (int i = 0; i < kFrameLen; ++i) {
        const int a = buffer_[i] < 0 ? -buffer_[i] : buffer_[i];
        peak = std::max(peak, a);
        sum += a;
        if (i > 0 && ((buffer_[i] < 0) != (buffer_[i - 1] < 0))) ++zc;
    }
    if (m_cnt < OSF_ORDER) {
        startMean_[m_cnt] = sum / kFrameLen;
        startZc_[m_cnt] = zc;
        ++m_cnt;
    }
    // Sound after a quiet stretch (digital silence, or noise under the
    // audible peak): the frames that follow are the speech itself, so the
    // noise is taken from the quiet frames in the windows, floored, and the
    // frames are judged from this one on.
    if (firstAudible_ < 0 && peak >= kAudiblePeak && windowsFull) {
        if (!CalChnlEnergy(1)) {
            fault_ = true;
            return;
        }
        for (int b = 0; b < kOsfBands; ++b) N[b] = std::max<Word16>(E[b], kNoiseFloor);
        noiseFromQuiet_ = true;
    }
    Word16 bands[kOsfBands];
    GetSpecEnv(buffer_, bands);
    if (!InsertSpecEnv(bands)) {
        fault_ = true;
        return;
    }
    if (firstAudible_ < 0) {
        if (peak < kAudiblePeak) {
            state_ = 1;
            return;
        }
        firstAudible_ = static_cast<Word16>(f);
    }
    if (noiseFromQuiet_ || f - firstAudible_ > 10) {
        if (!CalChnlEnergy(1)) {
            fault_ = true;
            return;
        }
        GetSNR();
        Decide();
        return;
    }
    if (f == firstAudible_ + 10) InitNoise();
    state_ = 1;
}

bool OSF::InsertSpecEnv(const Word16* bands) {
    for (int b = 0; b < kOsfBands; ++b) {
        OSFNODE* head = m_chnlOsfEngy[b];
        if (!head) {
            ReportError(SERIOUS, "OSF: band list without its head node");
            return false;
        }
        // Values age by one frame; the one of 11 frames ago leaves.
        for (OSFNODE* n = head->next; n;) {
            OSFNODE* next = n->next;
            if (n->age == 0) {
                n->previous->next = n->next;
                if (n->next) n->next->previous = n->previous;
                MemPool::Delete(n, 10);
            } else {
                --n->age;
            }
            n = next;
        }
        auto* node = static_cast<OSFNODE*>(MemPool::New(10));
        if (!node) {
            ReportError(SERIOUS, "OSF: no window node");
            return false;
        }
        node->value = bands[b];
        node->age = 10;
        OSFNODE* at = head;
        while (at->next && at->next->value <= node->value) at = at->next;
        node->next = at->next;
        node->previous = at;
        if (at->next) at->next->previous = node;
        at->next = node;
    }
    return true;
}

bool OSF::CalChnlEnergy(int type) {
    for (int b = 0; b < kOsfBands; ++b) {
        const OSFNODE* head = m_chnlOsfEngy[b];
        if (!head) return false;
        double x = 0;
        int count = 0;
        for (const OSFNODE* n = head->next; n; n = n->next, ++count) {
            if (count >= OSF_ORDER) break;
            x = static_cast<int>(x + osfCoeff[type][count] * n->value);
        }
        int all = 0;
        for (const OSFNODE* n = head->next; n; n = n->next) ++all;
        if (all != OSF_ORDER) {
            ReportError(SERIOUS, "OSF::CalChnlEnergy: a window without 11 values");
            return false;
        }
        E[b] = static_cast<Word16>(x);
    }
    return true;
}

bool OSF::IsStartShortNoise() const {
    int32_t m[OSF_ORDER];
    std::copy(startMean_, startMean_ + OSF_ORDER, m);
    std::sort(m, m + OSF_ORDER);
    const int32_t b = m[0], c = m[9];
    const double ratio = b > 99 ? static_cast<double>(c) / b : (c + 100.0 - b) / 100.0;
    return ratio > 5;
}

void OSF::InitNoise() {
    const bool loud = std::max(startMean_[0], startMean_[1]) > 3000;
    const int zc = startZc_[0] + startZc_[1];
    if (!CalChnlEnergy(1)) {
        fault_ = true;
        return;
    }
    if (loud && zc >= 22 && zc <= 89) {
        startMode_ = 1;
    } else if (IsStartShortNoise() && !CalChnlEnergy(0)) {
        fault_ = true;
        return;
    }
    std::memcpy(N, E, sizeof N);
}

int OSF::NoiseLevel() const {
    int sum = 0;
    for (int b = 0; b < kOsfBands; ++b) sum += N[b];
    return sum / kOsfBands;
}

namespace {
// From `quiet` at kQuietLevel to `noisy` at kNoisyLevel, truncated towards
// the quiet value.
int ByNoiseLevel(int level, int quiet, int noisy) {
    if (level <= OSF::kQuietLevel) return quiet;
    if (level >= OSF::kNoisyLevel) return noisy;
    return quiet - (quiet - noisy) * (level - OSF::kQuietLevel) / (OSF::kNoisyLevel - OSF::kQuietLevel);
}
}  // namespace

Word16 OSF::StartThreshold(int level, int excessMean8, int excessDev8) {
    const int spread = std::min<int>(kStartThreshold, (excessMean8 + kSpreadWeight * excessDev8) / 8);
    return static_cast<Word16>(std::max(ByNoiseLevel(level, kStartThreshold, kNoisyThreshold), spread));
}

bool OSF::IsRisingExcess(int rise8, int excessDev8) { return rise8 > kRisingDeviations * excessDev8; }

int OSF::MinSpeechRun(int level) const { return ByNoiseLevel(level, minSpeechFrames, minSpeechFramesNoisy); }

void OSF::GetSNR() {
    Word16 s = 0;
    if (!startMode_) {
        if (state_ == 1) snrThreshold = StartThreshold(NoiseLevel(), excessMean8_, excessDev8_);
        for (int b = 0; b < kOsfBands; ++b) s = add(s, std::max<Word16>(sub(E[b], N[b]), 0));
        s = static_cast<Word16>(s / 8);
        if (s >= snrThreshold) {
            speechFlag = 1;
            return;
        }
        speechFlag = 0;
        // Inside speech, or inside a run of speech frames that may still
        // become its start, a frame under the threshold is mostly weak
        // speech: learning from it would lift the estimate to the speech,
        // and in noise the rest of the utterance would be lost. The
        // estimate follows the noise between them.
        const bool runOpen = speechRun_ > 0 && tolerance_ > 0;
        if (state_ != 2 && !runOpen) {
            for (int b = 0; b < kOsfBands; ++b) N[b] = add(mult(31457, N[b]), mult(1310, E[b]));
            // Running mean and mean deviation of the excess, weight 1/8.
            // A frame far above the noise's usual excess is speech rising
            // towards the threshold: learning its spread would lift the
            // threshold away from the speech, frame by frame, until the
            // first syllable had passed unheard.
            const int d = 8 * s - excessMean8_;
            if (!IsRisingExcess(d, excessDev8_)) {
                excessMean8_ += d / 8;
                excessDev8_ += ((d < 0 ? -d : d) - excessDev8_) / 8;
            }
        }
        return;
    }
    for (int b = 0; b < kOsfBands; ++b) s = add(s, std::max<Word16>(sub(N[b], E[b]), 0));
    s = static_cast<Word16>(s / 8);
    if (s > snrThreshold) {
        speechFlag = 0;
        if (++modeCount_ >= 37) {
            std::memcpy(N, E, sizeof N);
            startMode_ = 0;
        }
        return;
    }
    modeCount_ = 0;
    for (int b = 0; b < kOsfBands; ++b) N[b] = add(mult(31457, N[b]), mult(1310, E[b]));
    speechFlag = 1;
}

void OSF::Decide() {
    const int f = m_currFrame;
    if (state_ == 2 && f - start_ > maxSpeechFrames) {
        state_ = 5;
        return;
    }
    if (state_ == 1 && f > maxWaitFrames) {
        state_ = 4;
        return;
    }
    if (!speechFlag) {
        if (state_ == 1 && tolerance_ > 0) --tolerance_;
        silenceRun_ = state_ == 2 ? static_cast<Word16>(silenceRun_ + 1) : 0;
    } else {
        silenceRun_ = 0;
        if (speechRun_ == 0) {
            tolerance_ = 8;
            candStart_ = static_cast<Word16>(f - 5);
        }
        if (state_ == 1) {
            if (tolerance_ < 1) {
                speechRun_ = 0;
                tolerance_ = 1;
            } else {
                ++speechRun_;
                if (tolerance_ < endHangover) ++tolerance_;
            }
        } else if (state_ == 2) {
            speechRun_ = 0;
            tolerance_ = 0;
        }
    }
    if (state_ == 1) {
        if (!startMode_) {
            if (speechRun_ > MinSpeechRun(NoiseLevel()) && speechFlag) {
                state_ = 2;
                snrThreshold = static_cast<Word16>(snrThreshold * 0.88);
                start_ = static_cast<Word16>(std::max(candStart_ - startBackoff, 0));
            }
        } else {
            state_ = 2;
            start_ = 0;
        }
    }
    if (state_ == 2 && silenceRun_ > endHangover) {
        state_ = 3;
        end_ = static_cast<Word16>(std::max<int>(start_, std::min(f - 5 - endHangover + endExtension, f)));
    }
}

}  // namespace easr
