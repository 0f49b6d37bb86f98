#pragma once
// Helpers shared by the search readers: string hashes of the indexes, the
// GBK conversions between the data files (GBK) and the engine's UTF-16
// text, and exact reads.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_vi {
class CVString;
class CVFile;
}  // namespace _tamor_vi

namespace navi_engine_search {

class SEUtil {
public:
    // Hashes of a zero-terminated byte string (bytes taken unsigned, 32-bit
    // wrap-around): h = h * 131 + c (or 13131) over the bytes. Hash131 and
    // Hash13131 keep the low 31 bits, Hash16 the low 16. An empty string
    // (or null) hashes to 0.
    static unsigned int Hash131(const char* s);
    static unsigned int Hash13131(const char* s);
    static unsigned short Hash16(const char* s);

    // A new zero-terminated GBK copy (engine allocator: release with
    // VFREE); null when the conversion yields nothing or memory is out.
    static char* StringToGbk(const _tamor_vi::CVString& s);
    // GBK into out, cut on a character boundary so that it always ends in
    // a zero within max bytes; the bytes written before the zero.
    static int StringToGbkBuffer(const _tamor_vi::CVString& s, char* out, int max);
    // GBK to UTF-16 into out, cut on a character so that it always ends in
    // a zero unit within max units; the units written before the zero.
    static int GbkToWide(const char* gbk, unsigned short* out, int max);
    // UTF-8 to GBK into out when the result (with its zero) fits max bytes:
    // 1; else logs "Output string too long: %s", leaves out unchanged and
    // gives 0 (also for a null argument).
    static int Utf8ToGbk(const char* utf8, char* out, unsigned max);
    // A file's path for messages: UTF-8 (bytes that were not UTF-8 kept as
    // they came), zero-terminated within max bytes.
    static void PathText(const _tamor_vi::CVString& path, char* out, int max);
    static uint64_t MakeInt64(int high, int low) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    }
    // Whether the file delivered exactly len bytes into buf.
    static bool ReadExactly(void* buf, int len, _tamor_vi::CVFile* file);

    // The readers' checked access to a data file: the file's length (0 when
    // it is not open), whether [offset, offset + len) lies inside it, and a
    // read of exactly len bytes at offset (false when the range is not in
    // the file or the read comes up short).
    static uint32_t FileLength(_tamor_vi::CVFile* file);
    static bool RangeInFile(_tamor_vi::CVFile* file, uint64_t offset, uint64_t len);
    // The same against a length known already (asking the file costs
    // system calls, which look-ups should not pay).
    static bool RangeFits(uint64_t fileLength, uint64_t offset, uint64_t len) {
        return offset <= fileLength && len <= fileLength - offset;
    }
    // Reads at an offset; the stream's own position is not to be relied on
    // afterwards (a file on disk is read with pread).
    static bool ReadAt(_tamor_vi::CVFile* file, uint64_t offset, void* buf, uint32_t len);
    // zlib's one-call inflate of a stream (RFC 1950) into a buffer of cap
    // bytes: true and the inflated length when the stream ends within cap.
    static bool Inflate(const unsigned char* src, uint32_t srcLen, unsigned char* dst, uint32_t cap,
                        uint32_t* produced);
};

// Holds an engine mutex for its scope (the engines' operation locks).
class SEMutexLock {
public:
    explicit SEMutexLock(_tamor_vi::CVMutex& m) : m_(m) { m_.Lock(-1); }
    ~SEMutexLock() { m_.Unlock(); }
    SEMutexLock(const SEMutexLock&) = delete;
    SEMutexLock& operator=(const SEMutexLock&) = delete;

private:
    _tamor_vi::CVMutex& m_;
};

// A block from the engine allocator that frees itself: the readers' tables
// and buffers.
template <typename T>
class SEBlock {
public:
    SEBlock() = default;
    ~SEBlock() { Free(); }
    SEBlock(const SEBlock&) = delete;
    SEBlock& operator=(const SEBlock&) = delete;

    // n zeroed elements (the old ones dropped); false when n is too large or
    // memory is out, leaving the block empty.
    bool Allocate(uint64_t n);
    void Free();
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    uint32_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }

private:
    T* m_data = nullptr;
    uint32_t m_count = 0;
};

}  // namespace navi_engine_search

namespace navi_engine_search {

template <typename T>
bool SEBlock<T>::Allocate(uint64_t n) {
    Free();
    if (n == 0) return true;
    // The allocator takes an int size.
    if (n > 0x7FFFFFF0u / sizeof(T)) return false;
    void* p = VMALLOC(n * sizeof(T));
    if (!p) return false;
    std::memset(p, 0, static_cast<std::size_t>(n * sizeof(T)));
    m_data = static_cast<T*>(p);
    m_count = static_cast<uint32_t>(n);
    return true;
}

template <typename T>
void SEBlock<T>::Free() {
    if (m_data) VFREE(m_data);
    m_data = nullptr;
    m_count = 0;
}

}  // namespace navi_engine_search
