/*
 * Replaces bytes in place, one nibble at a time; the two directions swap the permutation and its
 * inverse, so each undoes the other.
 */
#include "asr/Scramble.h"

namespace easr {

const uint8_t kNibblePermutation[16] = {7, 12, 3, 14, 0, 9, 5, 11, 2, 15, 6, 1, 13, 4, 10, 8};

namespace {
struct Inverse {
    uint8_t u[16];
    Inverse() {
        // Every entry gets set only because the permutation holds each value 0 to 15 once.
        for (int i = 0; i < 16; ++i) u[kNibblePermutation[i]] = static_cast<uint8_t>(i);
    }
};
const Inverse& U() {
    static const Inverse inv;
    return inv;
}
}  // namespace

uint8_t DescrambleByte(uint8_t b) { return static_cast<uint8_t>(kNibblePermutation[b & 15] + 16 * U().u[b >> 4]); }

uint8_t ScrambleByte(uint8_t b) { return static_cast<uint8_t>(U().u[b & 15] + 16 * kNibblePermutation[b >> 4]); }

void Descramble(uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = DescrambleByte(p[i]);
}

void Scramble(uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = ScrambleByte(p[i]);
}

}  // namespace easr
