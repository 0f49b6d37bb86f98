#pragma once
// The front end's constant tables (fixed point). The formula tables are
// computed once from their formulas; the equal-loudness weights, the log
// polynomial, the normaliser's start values and the projection are ours,
// compiled in, and belong with the acoustic model the lexicon writer makes.
#include <cstdint>

namespace easr {

struct MelBin {
    int8_t lower;    // the filter below the bin (1..24), 0 for none
    int16_t weight;  // its share w × 16384; the filter above gets the rest
};

struct FrontEndTables {
    int16_t hamming[200];  // Q15
    int16_t cos128[65];    // cos(2πk/128), Q15
    int16_t sin128[65];
    int16_t cos256[129];  // cos(2πk/256), Q15
    int16_t sin256[129];
    MelBin mel[128];          // by FFT bin (31.25 Hz)
    int32_t autoCos[13][26];  // 16384 cos(πij/25), half in the end columns
    int16_t lifter[12];       // Q11
    int16_t dct[12][24];      // Q15
};

const FrontEndTables& Tables();

extern const int16_t kEqualLoudness[24];
extern const int16_t kNormMeanStart[39];
extern const int16_t kNormVarStart[39];
extern const int32_t kProjection[24][39];

// mel(f) = 1127 ln(1 + f/700).
double Mel(double hz);

}  // namespace easr
