#pragma once
// Text between the command line (UTF-8) and the engine (CVString, UTF-16).
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_cli {

inline _tamor_vi::CVString FromUtf8(const std::string& s) {
    _tamor_vi::CVString out;
    _tamor_vi::CVCMMap::Utf8ToString(out, reinterpret_cast<const unsigned char*>(s.c_str()),
                                     static_cast<int>(s.size()));
    return out;
}

inline std::string ToUtf8(const _tamor_vi::CVString& s) {
    int n = _tamor_vi::CVCMMap::StringToUtf8(s, nullptr, 0);
    if (n <= 0) return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(n) + 1, 0);
    _tamor_vi::CVCMMap::StringToUtf8(s, bytes.data(), n + 1);
    return reinterpret_cast<const char*>(bytes.data());
}

// A text of at most cap UTF-16 units in a fixed field, terminated or not.
inline std::string Utf8Units(const unsigned short* s, int cap) {
    std::vector<unsigned short> u(static_cast<size_t>(cap) + 1, 0);
    for (int i = 0; i < cap && s[i]; ++i) u[static_cast<size_t>(i)] = s[i];
    return navi::NWideToUtf8(u.data());
}

// "text" with the characters JSON escapes, for plain output lines.
inline std::string JsonQuoted(const std::string& s) {
    cJSON* str = cJSON_CreateString(s.c_str());
    char* p = cJSON_PrintUnformatted(str);
    std::string out = p ? p : "\"\"";
    cJSON_free(p);
    cJSON_Delete(str);
    return out;
}

// The length of the well-formed UTF-8 character at byte i of s, with its
// code point in *cp; 0 when the bytes there are not one (a stray or
// overlong byte, a surrogate, a character cut short).
inline std::size_t Utf8CharAt(const std::string& s, std::size_t i, uint32_t* cp) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    const unsigned c = p[i];
    const std::size_t len = c < 0x80                   ? 1
                            : (c >= 0xC2 && c <= 0xDF) ? 2
                            : (c >= 0xE0 && c <= 0xEF) ? 3
                            : (c >= 0xF0 && c <= 0xF4) ? 4
                                                       : 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    bool ok = len > 0 && i + len <= n && (len == 1 || (p[i + 1] >= lo && p[i + 1] <= hi));
    for (std::size_t j = 2; ok && j < len; ++j) ok = (p[i + j] & 0xC0) == 0x80;
    if (!ok) return 0;
    uint32_t v = len == 1 ? c : c & (0xFFu >> (len + 1));
    for (std::size_t j = 1; j < len; ++j) v = (v << 6) | (p[i + j] & 0x3F);
    *cp = v;
    return len;
}

// A C0 or C1 control character or DEL: what a terminal acts on instead of
// showing.
inline bool IsControlCharacter(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// Outside text as one line a terminal shows as it came: control characters
// (a NUL, a line end, an escape that would set the title or clear the
// screen) and bytes that are not UTF-8 written as \xNN; the rest, UTF-8 text
// included, left as it is.
inline std::string ShownOnTerminal(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const std::size_t len = Utf8CharAt(s, i, &cp);
        if (len > 0 && !IsControlCharacter(cp)) {
            out.append(s, i, len);
            i += len;
            continue;
        }
        // A control character written as UTF-8 (C1) shows every byte of it.
        for (std::size_t j = 0; j < (len > 0 ? len : 1); ++j) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(s[i + j]));
            out += hex;
        }
        i += len > 0 ? len : 1;
    }
    return out;
}

}  // namespace tamor_cli
