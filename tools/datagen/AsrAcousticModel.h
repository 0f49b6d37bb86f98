#pragma once
// The synthetic acoustic model ("f_3.asr", a deterministic pseudo-random
// description) and state map ("f_4.asr", tying trees over the synthetic
// phone set). Layouts: asr_layout.md.
#include <cstdint>
#include <string>
#include <vector>

namespace tamor_datagen {

std::vector<uint8_t> AsrAcousticModelBytes(uint64_t seed);
std::vector<uint8_t> AsrStateMapBytes();
// Both files; false with the reason.
bool WriteAsrAcousticModel(const std::string& modelPath, const std::string& mapPath, uint64_t seed, std::string* error);

}  // namespace tamor_datagen
