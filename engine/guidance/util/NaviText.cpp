#include "engine/guidance/util/NaviText.h"

#include <cstdint>
#include <vector>

namespace navi {

int NWideLength(const unsigned short* s) {
    int n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string NWideToUtf8(const unsigned short* s) {
    std::string out;
    if (!s) return out;
    for (int i = 0; s[i]; ++i) {
        uint32_t u = s[i];
        if (u >= 0xD800 && u < 0xDC00 && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

// Next code point of a UTF-8 text; malformed sequences yield U+FFFD and
// consume one byte.
static uint32_t NextCodePoint(const unsigned char*& p) {
    unsigned char c = *p;
    int extra;
    uint32_t cp, min;
    if (c < 0x80) {
        ++p;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
        ++p;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
            ++p;
            return 0xFFFD;
        }
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
        ++p;
        return 0xFFFD;
    }
    p += extra + 1;
    return cp;
}

int NUtf8ToWide(const char* s, unsigned short* out, int capacity) {
    if (!out || capacity < 1) return -1;
    out[0] = 0;
    if (!s) return 0;
    std::vector<unsigned short> units;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        uint32_t cp = NextCodePoint(p);
        if (cp >= 0x10000) {
            units.push_back(static_cast<unsigned short>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<unsigned short>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<unsigned short>(cp));
        }
    }
    if (units.size() + 1 > static_cast<std::size_t>(capacity)) return -1;
    for (std::size_t i = 0; i < units.size(); ++i) out[i] = units[i];
    out[units.size()] = 0;
    return static_cast<int>(units.size());
}

}  // namespace navi
