#pragma once
// The phone set: names by index 1..nMono (0 is none), with the silence,
// short-pause and wildcard phones found by name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace easr {

class MONOPHONE {
public:
    // The scrambled names at the end of the dictionary file, each ended by
    // a NUL. nMono + 1, or 0 for a set that cannot be used: a name empty or
    // over 29 bytes, more than 254 names, bytes after the last NUL, or
    // "sil", "sp" or "*" missing.
    int ReadFromDict(const uint8_t* bytes, std::size_t size);
    // Index of a name, 0 when it is not in the set.
    int GetMonophoneIdx(const char* name) const;
    const char* Name(int idx) const;
    void Free();

    std::vector<std::string> names;  // names[0] is ""
    uint8_t count = 0;               // nMono + 1
    uint8_t teeIdx = 0, silIdx = 0, wildIdx = 0;
};

}  // namespace easr
