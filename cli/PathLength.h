#pragma once
// The one wording of a path refused because it does not fit the record it
// is handed to the engine in.
#include <string>

namespace tamor_cli {

inline std::string PathTooLongText(const std::string& path, int most) {
    return path + ": the path is too long (at most " + std::to_string(most) + " characters)";
}

}  // namespace tamor_cli
