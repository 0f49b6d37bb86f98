/*
 * Splits the scrambled dictionary bytes into phone names at each NUL and numbers them from 1, so
 * that index 0 can stand for not found. A load builds a local list, moves it into the members once
 * it has parsed whole, then looks up the three phones it cannot do without. A failure leaves the
 * set empty, since the old one is dropped first.
 */
#include "asr/MONOPHONE.h"

#include <cstring>

#include "asr/ReportError.h"
#include "asr/Scramble.h"

namespace easr {

int MONOPHONE::ReadFromDict(const uint8_t* bytes, std::size_t size) {
    Free();
    std::vector<std::string> read{""};
    std::string name;
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t b = DescrambleByte(bytes[i]);
        if (b != 0) {
            name += static_cast<char>(b);
            continue;
        }
        // The list already holds the empty entry 0, so a size of 255 means 254 names are in; one
        // more would make 256 entries and overflow the uint8_t count.
        if (name.empty() || name.size() > 29 || read.size() > 254) {
            ReportError(SERIOUS, "MONOPHONE::ReadFromDict: a phone name empty or too long, or too many");
            return 0;
        }
        read.push_back(name);
        name.clear();
    }
    if (!name.empty()) {
        ReportError(SERIOUS, "MONOPHONE::ReadFromDict: the last phone name is not ended");
        return 0;
    }
    names = std::move(read);
    count = static_cast<uint8_t>(names.size());
    silIdx = static_cast<uint8_t>(GetMonophoneIdx("sil"));
    teeIdx = static_cast<uint8_t>(GetMonophoneIdx("sp"));
    wildIdx = static_cast<uint8_t>(GetMonophoneIdx("*"));
    if (!silIdx || !teeIdx || !wildIdx) {
        ReportError(SERIOUS, "MONOPHONE::ReadFromDict: silIdx!=0 && teeIdx!=0 && wildIdx!=0");
        Free();
        return 0;
    }
    return count;
}

int MONOPHONE::GetMonophoneIdx(const char* name) const {
    for (std::size_t i = 1; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return 0;
}

const char* MONOPHONE::Name(int idx) const {
    return idx >= 1 && static_cast<std::size_t>(idx) < names.size() ? names[static_cast<std::size_t>(idx)].c_str() : "";
}

void MONOPHONE::Free() {
    names.clear();
    count = teeIdx = silIdx = wildIdx = 0;
}

}  // namespace easr
