#pragma once
// For the framework's tests: CVString as UTF-8 std::string, so that
// expectations read as text.
#include <string>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

inline std::string Utf8(const _tamor_vi::CVString& s) {
    int n = _tamor_vi::CVCMMap::WideCharToMultiByte(65001, s.GetBuffer(), s.GetLength(), nullptr, 0);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        _tamor_vi::CVCMMap::WideCharToMultiByte(65001, s.GetBuffer(), s.GetLength(),
                                                reinterpret_cast<unsigned char*>(&out[0]), n);
    return out;
}

}  // namespace _tamor_framework
