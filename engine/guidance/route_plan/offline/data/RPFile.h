#pragma once
// The readers' file: a CVFile opened read-only, with positioned reads that
// never seek beyond what the file's 31-bit offsets can reach. The file is
// also mapped into memory when the system allows it: reads are then copies
// from the mapping (no seek and read per block), and View hands out its
// bytes in place.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vi/vos/vsi/VFile.h"

namespace navi {

class CRPFile {
public:
    CRPFile() = default;
    ~CRPFile() { Close(); }
    CRPFile(const CRPFile&) = delete;
    CRPFile& operator=(const CRPFile&) = delete;

    bool Open(const unsigned short* path);
    void Close();
    bool IsOpen() const { return file_.IsOpened() != 0; }
    uint64_t Size() const { return size_; }
    // The path as given to Open, in UTF-8, for failure messages.
    const char* Path() const { return path_.c_str(); }
    // Reads up to n bytes at offset; returns the count read (0 on a failed seek).
    std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t n);
    // Reads exactly n bytes at offset.
    bool ReadExact(uint64_t offset, void* buffer, std::size_t n) { return ReadAt(offset, buffer, n) == n; }
    // The n bytes at offset where they lie in the mapping; null when the
    // file is not mapped or they are not all inside it (read them then).
    const unsigned char* View(uint64_t offset, std::size_t n) const {
        if (!map_ || offset > static_cast<uint64_t>(INT_MAX) || offset > size_ || n > size_ - offset) return nullptr;
        return map_ + offset;
    }

private:
    _tamor_vi::CVFile file_;
    uint64_t size_ = 0;
    std::string path_;
    const unsigned char* map_ = nullptr;
};

}  // namespace navi
