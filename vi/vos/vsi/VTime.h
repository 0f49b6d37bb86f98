#pragma once
// The engine's packed local date and time: a full year word and a second
// word with the calendar fields packed from bit 0 upwards. Two views of the
// same two 32-bit words, the second one for copying and comparing.
#include <cstdint>

namespace _tamor_vi {

union tagVTime {
    tagVTime() : words{0, 0} {}
    // Local time of `when` seconds since the epoch (sixth field 0); the
    // record stays zero when the conversion fails.
    explicit tagVTime(const long& when);

    struct {
        uint32_t year;
        uint32_t month : 4;   // 1-12
        uint32_t day : 5;     // 1-31
        uint32_t hour : 5;    // 0-23
        uint32_t minute : 6;  // 0-59
        uint32_t second : 6;  // 0-60
        uint32_t extra : 6;
    };
    struct {
        uint32_t word0;
        uint32_t word1;
    } words;
};

static_assert(sizeof(tagVTime) == 8, "tagVTime is two 32-bit words");

// Fills the calendar fields of `t` from `when` (local time); bits 26-31 of
// the second word keep their value. 0 when the conversion fails (t unchanged).
int VTimeFromSeconds(tagVTime* t, long when);

}  // namespace _tamor_vi
