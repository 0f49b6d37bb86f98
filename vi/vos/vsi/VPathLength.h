#pragma once
// The one wording of a path refused because it is longer than the record or
// buffer it must fit, for every layer that refuses one.
#include <string>

namespace _tamor_vi {

inline std::string VPathTooLongText(const std::string& path, int most) {
    return path + ": the path is too long (at most " + std::to_string(most) + " characters)";
}

}  // namespace _tamor_vi
