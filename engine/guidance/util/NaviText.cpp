/*
 * Converts platform texts between UTF-16 and UTF-8 through CVCMMap. Both directions first ask for
 * the size with a null buffer and then convert.
 */
#include "engine/guidance/util/NaviText.h"

#include <vector>

#include "vi/vos/vbase/VCMMap.h"

namespace navi {

using _tamor_vi::CVCMMap;

int NWideLength(const unsigned short* s) {
    int n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

std::string NWideToUtf8(const unsigned short* s) {
    int units = NWideLength(s);
    if (units == 0) return std::string();
    int bytes = CVCMMap::UnicodeToUtf8(s, units, nullptr, 0);
    if (bytes <= 0) return std::string();
    std::vector<unsigned char> buf(static_cast<std::size_t>(bytes));
    int n = CVCMMap::UnicodeToUtf8(s, units, buf.data(), bytes);
    return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n > 0 ? n : 0));
}

int NUtf8ToWide(const char* s, unsigned short* out, int capacity) {
    if (!out || capacity < 1) return -1;
    // Emptied before the remaining checks, so a caller that ignores -1 still holds a terminated
    // text.
    out[0] = 0;
    if (!s || !*s) return 0;
    const auto* src = reinterpret_cast<const unsigned char*>(s);
    int needed = CVCMMap::Utf8ToUnicode(src, -1, nullptr, 0);
    // The size is taken without the terminator: 255 units fit a capacity of 256, while 256 units
    // do not.
    if (needed + 1 > capacity) return -1;
    return CVCMMap::Utf8ToUnicode(src, -1, out, capacity);
}

}  // namespace navi
