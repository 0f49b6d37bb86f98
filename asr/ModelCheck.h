#pragma once
// A check of a model file's bytes, kept at the end of the 256-byte preamble
// that the readers otherwise skip: "crc32 " and the CRC-32 of every byte
// after the preamble in 8 hex digits. A bit flipped in a table of numbers
// or in a network's references leaves the file's layout whole; the check
// tells it. Files written before the check was kept have none and are read
// as before.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace easr {

constexpr std::size_t kModelPreamble = 256;
// Where the check lies in the preamble (16 bytes, the last two zero).
constexpr std::size_t kModelCheckAt = kModelPreamble - 16;

enum class ModelCheck { kNone, kHolds, kFails };

ModelCheck CheckModelBytes(const uint8_t* bytes, std::size_t size);
// Writes the check of a whole file's bytes into its preamble; false when the
// bytes are shorter than the preamble or its text reaches the check.
bool StampModelCheck(std::vector<uint8_t>* bytes);
// For the readers of a file: true when its check holds or it has none; else
// a SERIOUS report and the thread's failure, both naming path.
bool ModelCheckHolds(const std::vector<uint8_t>& bytes, const char* path);

}  // namespace easr
