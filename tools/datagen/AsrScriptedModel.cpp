/*
 * Overwrites the levels, Gaussian scores, mixture constants and prototypes in the bytes of the
 * seed 1 model with a script's table, and builds frames from the same Level function, so that a
 * frame's first value falls exactly on the level of its symbol.
 */
#include "tools/datagen/AsrScriptedModel.h"

#include "tools/datagen/AsrAcousticModel.h"

namespace tamor_datagen {

namespace {

// Low byte first; a negative value keeps its two's complement bits, so -3100 is stored as E4 F3.
void ScriptedPut16(std::vector<uint8_t>* b, std::size_t at, int v) {
    (*b)[at] = static_cast<uint8_t>(v & 0xFF);
    (*b)[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The pseudo-random model's levels: ascending, 200 apart.
int Level(int q) { return -3100 + 200 * q; }

}  // namespace

std::vector<uint8_t> AsrScriptedModelBytes(const AsrScript& script) {
    std::vector<uint8_t> b = AsrAcousticModelBytes(1);
    using easr::FVQ_CBSIZE;
    using easr::GVQ_CBSIZE;
    for (std::size_t d = 0; d < easr::HMM_VECSIZE; ++d)
        for (std::size_t q = 0; q < FVQ_CBSIZE; ++q) {
            ScriptedPut16(&b, easr::kHmmLevelsAt + 2 * (d * FVQ_CBSIZE + q), Level(static_cast<int>(q)));
            // Only the first dimension tells states apart.
            for (std::size_t p = 0; p < GVQ_CBSIZE; ++p)
                ScriptedPut16(&b, easr::kHmmGaussAt + 2 * ((d * FVQ_CBSIZE + q) * GVQ_CBSIZE + p),
                              d == 0 ? script.score[q][p] : 0);
        }
    for (std::size_t s = 0; s < easr::HMM_TOTALSTATENUM; ++s)
        for (std::size_t m = 0; m < easr::HMM_MAXMIXNUM; ++m) {
            const std::size_t mix = s * easr::HMM_MAXMIXNUM + m;
            for (int i = 0; i < 4; ++i) b[easr::kHmmConstAt + 4 * mix + static_cast<std::size_t>(i)] = 0;
            // Every mixture of a state points at the same class; states past the end of stateClass
            // fall to class 0.
            for (std::size_t d = 0; d < easr::HMM_VECSIZE; ++d)
                b[easr::kHmmProtoAt + mix * easr::HMM_VECSIZE + d] =
                    d == 0 && s < script.stateClass.size() ? script.stateClass[s] % GVQ_CBSIZE : 0;
        }
    return b;
}

// symbol must lie in 0 to FVQ_CBSIZE - 1: symbol 5 gives -2100 in front and -3100 in the rest of
// the row.
std::vector<int16_t> AsrScriptFrame(int symbol) {
    std::vector<int16_t> row(easr::HMM_VECSIZE, static_cast<int16_t>(Level(0)));
    row[0] = static_cast<int16_t>(Level(symbol));
    return row;
}

}  // namespace tamor_datagen
