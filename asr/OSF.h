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
