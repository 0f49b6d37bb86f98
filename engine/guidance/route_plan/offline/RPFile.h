#pragma once
// The readers' file: read-only, positioned reads, opened by a UTF-16 path.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace navi {

class CRPFile {
public:
    CRPFile() = default;
    ~CRPFile() { Close(); }
    CRPFile(const CRPFile&) = delete;
    CRPFile& operator=(const CRPFile&) = delete;

    bool Open(const unsigned short* path);
    void Close();
    bool IsOpen() const { return f_ != nullptr; }
    uint64_t Size() const { return size_; }
    // Reads up to n bytes at offset; returns the count read (0 on a failed seek).
    std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t n);
    // Reads exactly n bytes at offset.
    bool ReadExact(uint64_t offset, void* buffer, std::size_t n) { return ReadAt(offset, buffer, n) == n; }

private:
    std::FILE* f_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace navi
