#pragma once
// Voice activity detection: seven band log energies per 16 ms frame, each
// smoothed by a weighted order statistic over a sorted window of the last
// 11 values, against a tracked noise estimate; runs of speech and silence
// frames decide where speech starts and ends.
#include <cstdint>

#include "asr/BasicOp.h"
#include "asr/MemPool.h"

namespace easr {

enum { OSF_ORDER = 11, kOsfBands = 7 };

class OSF {
public:
    OSF() = default;
    ~OSF() { Free(); }
    OSF(const OSF&) = delete;
    OSF& operator=(const OSF&) = delete;

    // States: 0 not reset, 1 waiting for speech, 2 in speech, 3 end found,
    // 4 no speech within maxWaitFrames, 5 speech longer than maxSpeechFrames.
    // Detect answers the state (3 for a forced end), or -1 after an internal
    // fault (a window without its 11 values, a node the pool would not give).
    int Detect(const Word16* samples, int n, int* start, int* end, bool last);
    // False when a window node cannot be had.
    bool Reset();
    void Free();

    // Settings.
    static constexpr int kFrameLen = 200, kShift = 128;
    // A frame whose peak magnitude reaches this is audible.
    static constexpr int kAudiblePeak = 20;
    // The lowest noise estimate of a band taken from quiet frames: 128 ×
    // log2 of a band energy of 2^16, about that of noise whose peaks stay
    // under kAudiblePeak (digital silence would give 0, which any sound
    // would exceed).
    static constexpr Word16 kNoiseFloor = 16 * 128;
    int nFrameInputStartDiscard = 1;
    int maxWaitFrames = 500;
    int maxSpeechFrames = 800;
    int minSpeechFrames = 9;
    int endHangover = 37;
    int startBackoff = 6;
    int endExtension = 7;
    int endOffset = 0;

    int state() const { return state_; }
    int m_currFrame = 0;
    bool startInSpeech() const { return startMode_ != 0; }
    // The summed excess over the noise that makes a frame speech (× 0.88
    // once speech has started). Set for band energies that do not
    // saturate: it finds speech 10 dB over white or pink noise, while
    // steady noise alone stays near 40.
    Word16 snrThreshold = kStartThreshold;
    static constexpr Word16 kStartThreshold = 180;
    // Over a noise floor speech stands out less: its weak edges drown, and
    // of a short word only the loud core stays above the threshold, for a
    // few frames. Before the start, the threshold and the run a start needs
    // fall linearly with the noise level (the mean of the band estimates N)
    // from kStartThreshold and minSpeechFrames at kQuietLevel and below to
    // kNoisyThreshold and minSpeechFramesNoisy at kNoisyLevel and above
    // (the order statistic already rejects bursts shorter than half its
    // window). Noise that comes and goes, the babble of other voices, would
    // then pass for speech before the speech: the threshold stays at least
    // kSpreadWeight mean deviations above the mean excess of the frames the
    // noise estimate learns from (never above kStartThreshold). Those
    // statistics start at twice kStartThreshold, so the threshold falls
    // only once the noise has shown itself steady.
    static constexpr int kQuietLevel = 22 * 128, kNoisyLevel = 28 * 128;
    static constexpr Word16 kNoisyThreshold = 80;
    static constexpr int kSpreadWeight = 8;
    int minSpeechFramesNoisy = 5;
    // The start threshold at a noise level, with the noise frames' mean
    // excess and its mean deviation (both × 8).
    static Word16 StartThreshold(int level, int excessMean8, int excessDev8);
    // The rise of a frame's excess over the mean (× 8) that is no longer
    // noise: more than kRisingDeviations mean deviations. Such frames do not
    // teach the excess statistics.
    static constexpr int kRisingDeviations = 4;
    static bool IsRisingExcess(int rise8, int excessDev8);
    int MinSpeechRun(int level) const;
    int NoiseLevel() const;

    // 128 × log2 of the energy of each band of a 200-sample frame.
    static void GetSpecEnv(const Word16* frame, Word16* bands);
    // Weighted order statistic of every window: type 1 the median, type 0
    // the mean of the two smallest. False when a window lacks its 11 values.
    bool CalChnlEnergy(int type);
    bool IsStartShortNoise() const;
    // Sets the speech flag of the current frame.
    void GetSNR();
    Word16 E[kOsfBands] = {}, N[kOsfBands] = {};
    // The run counting of the current frame (m_currFrame) on its speech
    // flag: start, end, time-outs.
    void Decide();
    Word16 speechFlag = 0;
    Word16 start() const { return start_; }
    Word16 end() const { return end_; }

private:
    void Input(const Word16* samples, int n);
    void ProcessFrame();
    bool InsertSpecEnv(const Word16* bands);
    void InitNoise();

    int state_ = 0;
    bool fault_ = false;
    Word16 firstAudible_ = -1;
    bool noiseFromQuiet_ = false;  // the noise came from frames before the first audible one
    Word16 start_ = -1, end_ = -1;
    int excessMean8_ = 0, excessDev8_ = 0;  // of the frames the noise estimate learns from, × 8
    Word16 candStart_ = 0, speechRun_ = 0, silenceRun_ = 0, tolerance_ = 0, modeCount_ = 0;
    uint8_t startMode_ = 0;
    OSFNODE* m_chnlOsfEngy[kOsfBands] = {};  // head nodes
    int m_cnt = 0;
    int32_t startMean_[OSF_ORDER] = {};
    int32_t startZc_[OSF_ORDER] = {};
    Word16 buffer_[kFrameLen] = {};
    int fill_ = 0;
};

}  // namespace easr
