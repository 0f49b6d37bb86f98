/*
 * Prints one packed telephone entry as text: the header's kind picks the branch, and each branch
 * leaves its snprintf result in n for the shared ending to check and clamp.
 */
#include "engine/search/src/PoiTelephone.h"

#include <cstdio>

namespace navi_engine_search {

int FormatPoiTelephone(unsigned short w, unsigned short g, unsigned short h, unsigned short e, char* out,
                       unsigned max) {
    if (!out || max == 0) return 0;
    const unsigned kind = PoiTelephoneKind(w);
    const int a = static_cast<int>(PoiTelephoneA(w));
    // Widening g before the shift keeps its top bit out of a signed shift; g = 1, h = 2 gives
    // 65538, and g from 0x8000 up prints negative.
    const int number = static_cast<int32_t>((static_cast<uint32_t>(g) << 16) | h);
    int n = 0;
    if (kind == 0) {
        n = std::snprintf(out, max, "%d", static_cast<int32_t>((static_cast<uint32_t>(a) << 16) | g));
    } else if (kind == 1) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", number);
        n = std::snprintf(out, max, "%s-%d", text, a);
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "%d", number);
        const bool ext = kind == 3;
        if (a >= 100 && a <= 199)  // mobile prefix: the number follows directly
            n = ext ? std::snprintf(out, max, "%d%s-%d", a, text, e) : std::snprintf(out, max, "%d%s", a, text);
        else if (a == 200 || a == 400 || a == 800)
            n = ext ? std::snprintf(out, max, "%d-%s-%d", a, text, e) : std::snprintf(out, max, "%d-%s", a, text);
        else
            n = ext ? std::snprintf(out, max, "0%d-%s-%d", a, text, e) : std::snprintf(out, max, "0%d-%s", a, text);
    }
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    // snprintf returns the untruncated length, so a 12-character text with max = 8 reports the 7
    // characters stored.
    return static_cast<unsigned>(n) < max ? n : static_cast<int>(max - 1);
}

}  // namespace navi_engine_search
