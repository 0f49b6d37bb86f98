#pragma once
// The readers' file: a CVFile opened read-only, with positioned reads that
// never seek beyond what the file's 31-bit offsets can reach.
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

private:
    _tamor_vi::CVFile file_;
    uint64_t size_ = 0;
    std::string path_;
};

}  // namespace navi
