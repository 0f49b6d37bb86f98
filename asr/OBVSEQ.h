#pragma once
// The observation sequence, feature side: the fixed-point front end that
// turns 8 kHz 16-bit samples into one 39-value feature row per 10 ms frame
// (perceptual linear prediction: 12 cepstra and an energy term, their
// deltas and delta-deltas), normalises them with running means and
// variances and projects them to 24 values, in rings of 1000 frames.
#include <cstdint>
#include <vector>

#include "asr/BasicOp.h"

namespace easr {

struct HmmTables;

enum { kFeatPLP = 1003, kFeatMel = 1001, kFeatMelE = 1002 };
enum { kRing = 1000, kStatic = 13, kFeatDim = 39, kProjDim = 24, kMaxChunk = 8000 };

struct IOCfg {
    int sampleRate = 8000;
    int frameMs = 25, shiftMs = 10;  // informative
    int nFilters = 24, nCep = 12, lifterLen = 22;
    Word16 winSize = 200;
    Word16 shift = 80;
    int fftSize = 256;
    Word16 featType = kFeatPLP;
    Word16 outQ = 5;
    Word16 dctScale = 9459;  // sqrt(2/24) in Q15
    Word16 exponent = 0;     // stored value = true value × 2^exponent
    Word16 lpcExponent = 0;
    Word16 frame[256];
    Word16 spectrum[256];  // (re, im) of bins 0..127
    Word32 windowed[200];
    Word32 filterBank[24];
    Word32 cepAcc[12];
    Word16 logFilter[24];
    Word16 cep[12];
};

// Frames in n samples: 0 below 200, else (n - 200) / 80 + 1.
int FrameCount(int n);

// The 256-point real FFT of x (256 samples in, bins 0..127 as (re, im)
// pairs out), block floating point: the answer is what the exponent of the
// data changes by (stored = true × 2^exponent). 0 for an all-zero input.
int RealFFT256(Word16* x);

// One frame's 13 static values (c1..c12 and the energy term, 320 per unit,
// within ±1600). False on an internal arithmetic fault.
bool ProcessFrame(IOCfg* cfg, const Word16* samples, Word16* out, Word16 preEmphasis);

// The stored static values, 320 per unit within ±1600: a cepstrum in Q5
// (±5 and beyond clip), and the energy term from ln of the gain in Q9.
Word16 StaticValue(Word32 q5);
Word16 EnergyValue(Word16 lnQ9);

// Running normalisation of one 39-value row (in place, output Q5).
struct Normaliser {
    Word16 mean[kFeatDim], var[kFeatDim], newMean[kFeatDim], std[kFeatDim], scaled[kFeatDim];
    void Reset();
    void Apply(Word16* x);
};
void FeatureNormalise(Normaliser* n, Word16* x);
// out[i] = Σ (T[i][j] × x[j] + 4096) >> 13, saturated.
void FeatureTransform(const Word16* x, Word16* out);
// Delta of the 13 values at column `column` of row t, written 13 columns to
// the right (the rows of t-2 .. t+2 must exist in the ring).
void CompDelta(Word16 (*ring)[kFeatDim], int t, int column);

// Index of the level nearest to x (difference saturated to 16 bits; the
// first of equally near levels wins).
int NearestLevel(const int16_t* levels, int count, Word16 x);

class OBVSEQ {
public:
    OBVSEQ();
    ~OBVSEQ();
    OBVSEQ(const OBVSEQ&) = delete;
    OBVSEQ& operator=(const OBVSEQ&) = delete;

    // Frame counters and held samples to 0, the normaliser to its start
    // values; buffers made when missing. False when memory cannot be had.
    bool Reset();
    // Adds the whole frames of the held samples plus n new ones; frames gets
    // the number of new frames. False for n = 0 (nothing added) and on an
    // internal fault.
    bool ExtractFeature(const Word16* samples, int n, int* frames, bool last);
    void Free();
    // Appends n frames given as projected values (kProjDim each), for
    // scoring scripted observations without the front end; false without
    // buffers.
    bool AddProjectedFrames(const Word16* rows, int n);

    int maxFrame = 0;
    int stFrame = 0;
    int held = 0;
    IOCfg cfg;
    const Word16* Feature(int frame) const { return feat_[frame % kRing]; }
    const Word16* Projected(int frame) const { return proj_[frame % kRing]; }

    // Scoring side. The acoustic model's tables, set after a successful load.
    const HmmTables* model = nullptr;
    // Quantises frames first .. first + count − 1 and fills their look-up
    // rows; false without a model or for frames not extracted yet.
    bool PrepareFrames(int first, int count);
    // The state's log-likelihood at a prepared frame, computed once per
    // state and frame; −100000000 for a state out of range or no model.
    int GetObvProb(int state, int frame);
    // The same without the cache.
    int ObvScore(int state, int frame) const;
    // Empties the state cache (Reset does it too).
    void ClearStateCache();
    long scoreComputations = 0;  // what the tests look at

private:
    struct CacheEntry {
        int frame;
        int score;
    };
    std::vector<int16_t> level_;  // [1000][24]
    std::vector<int16_t> rows_;   // [1000][768]
    std::vector<CacheEntry> stateCache_;

public:
private:
    bool Chunk(const Word16* samples, int n, int* frames, bool last);

    Word16* holder_ = nullptr;            // 200 + 8000 samples
    Word16 (*feat_)[kFeatDim] = nullptr;  // 1000 rows
    Word16 (*proj_)[kProjDim] = nullptr;
    Normaliser norm_;
};

}  // namespace easr
