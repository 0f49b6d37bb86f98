#pragma once
// Text between the command line (UTF-8) and the engine (CVString, UTF-16).
#include <string>
#include <vector>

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

}  // namespace tamor_cli
