#pragma once
// The one wording of a path refused because it does not fit the record it
// is handed to the engine in (shared with the engine's own refusals).
#include <string>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VPathLength.h"

namespace tamor_cli {

inline std::string PathTooLongText(const std::string& path, int most) {
    return _tamor_vi::VPathTooLongText(path, most);
}

// True when the path (UTF-8) takes at most `most` UTF-16 units, as the
// engine's path records count.
inline bool PathFitsUnits(const std::string& path, int most) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.c_str());
    return _tamor_vi::CVCMMap::Utf8ToUnicode(bytes, static_cast<int>(path.size()), nullptr, 0) <= most;
}

}  // namespace tamor_cli
