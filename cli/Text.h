#pragma once
// Text between the command line (UTF-8) and the engine (CVString, UTF-16).
#include <cjson/cJSON.h>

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

}  // namespace tamor_cli
