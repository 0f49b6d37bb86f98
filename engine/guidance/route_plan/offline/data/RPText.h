#pragma once
// UTF-16 helpers for the route data: file paths and names are UTF-16 units
// (unsigned short) inside the engine, UTF-8 towards the file system.
#include <cstddef>
#include <string>
#include <vector>

namespace navi {

// UTF-16 units (until a zero unit or n units) to UTF-8, through CVCMMap.
std::string RPUtf16ToUtf8(const unsigned short* s, std::size_t n = static_cast<std::size_t>(-1));
// UTF-8 to UTF-16 units (no terminator), through CVCMMap.
std::vector<unsigned short> RPUtf8ToUtf16(const std::string& s);

}  // namespace navi
