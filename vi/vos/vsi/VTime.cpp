/*
 * Converts seconds to local calendar time and packs it into two words. The constructor zeroes them
 * first, because a failed conversion writes nothing.
 */
#include "vi/vos/vsi/VTime.h"

#include <ctime>

namespace _tamor_vi {

tagVTime::tagVTime(const long& when) : words{0, 0} { VTimeFromSeconds(this, when); }

int VTimeFromSeconds(tagVTime* t, long when) {
    if (!t) return 0;
    time_t secs = static_cast<time_t>(when);
    struct tm tm;
    if (!localtime_r(&secs, &tm)) return 0;
    t->words.word0 = static_cast<uint32_t>(tm.tm_year + 1900);
    // The mask keeps bits 26-31. For 29 February at midnight the rest is 2 | 29 << 4 = 466.
    t->words.word1 = (t->words.word1 & 0xFC000000u) | static_cast<uint32_t>(tm.tm_mon + 1) |
                     static_cast<uint32_t>(tm.tm_mday) << 4 | static_cast<uint32_t>(tm.tm_hour) << 9 |
                     static_cast<uint32_t>(tm.tm_min) << 14 | static_cast<uint32_t>(tm.tm_sec) << 20;
    return 1;
}

}  // namespace _tamor_vi
