#pragma once
// An acoustic model whose state scores are a table, for the decoder's
// tests: every tied state belongs to one of 32 classes, every frame shows
// one of 32 symbols (its first projected value at the symbol's level), and a
// state scores score[symbol][class] at that frame. Written in the layout of
// "f_3.asr" (asr_layout.md) over the pseudo-random model's header.
#include <cstdint>
#include <vector>

#include "asr/HMMMap.h"

namespace tamor_datagen {

struct AsrScript {
    int16_t score[easr::FVQ_CBSIZE][easr::GVQ_CBSIZE] = {};  // [symbol][class]
    std::vector<uint8_t> stateClass = std::vector<uint8_t>(easr::HMM_TOTALSTATENUM, 0);
};

std::vector<uint8_t> AsrScriptedModelBytes(const AsrScript& script);
// The projected frame that shows a symbol.
std::vector<int16_t> AsrScriptFrame(int symbol);

}  // namespace tamor_datagen
