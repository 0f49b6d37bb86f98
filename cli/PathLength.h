#pragma once
// The one wording of a path refused because it does not fit the record it
// is handed to the engine in (shared with the engine's own refusals).
#include <string>

#include "vi/vos/vsi/VPathLength.h"

namespace tamor_cli {

inline std::string PathTooLongText(const std::string& path, int most) {
    return _tamor_vi::VPathTooLongText(path, most);
}

}  // namespace tamor_cli
