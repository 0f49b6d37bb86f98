#pragma once
// UTF-16 <-> UTF-8 helpers for the engine's platform texts (paths, names).
#include <string>

namespace navi {

// Units of a zero-terminated UTF-16 text (0 for null).
int NWideLength(const unsigned short* s);

// UTF-8 form of a zero-terminated UTF-16 text.
std::string NWideToUtf8(const unsigned short* s);

// Writes the UTF-16 form of a UTF-8 text into out (capacity units including
// the terminator). Returns the units written without the terminator, or -1
// (out left empty) when the text does not fit.
int NUtf8ToWide(const char* s, unsigned short* out, int capacity);

}  // namespace navi
