#pragma once
// The nibble substitution over the text sections of the recogniser's model
// files: a byte b reads as T[b & 15] + 16 × U[b >> 4], with U the inverse of
// the permutation T. The writers in tools/datagen use Scramble, its inverse.
#include <cstddef>
#include <cstdint>

namespace easr {

extern const uint8_t kNibblePermutation[16];

uint8_t DescrambleByte(uint8_t b);
uint8_t ScrambleByte(uint8_t b);
void Descramble(uint8_t* p, std::size_t n);
void Scramble(uint8_t* p, std::size_t n);

}  // namespace easr
