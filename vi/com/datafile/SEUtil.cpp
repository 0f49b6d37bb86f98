/*
 * Gives the search readers their hashing, text conversion and file access in one place. The text
 * functions wrap the base library's converters and add the handling of empty input, the space for
 * the terminating zero and the release of temporary copies. The file functions build on each
 * other: RangeInFile asks FileLength and leaves the arithmetic to RangeFits, and ReadAt falls back
 * on ReadExactly when a stream has no descriptor. No state is kept between calls.
 */
#include "vi/com/datafile/SEUtil.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vi/com/datafile/SELog.h"
#include "vi/com/http/GZipHelper.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

namespace {

uint32_t Hash(const char* s, uint32_t multiplier) {
    uint32_t h = 0;
    if (!s) return 0;
    // For "ab" and multiplier 131: 97, then 97 * 131 + 98 = 12805. The unsigned pointer matters
    // for GBK bytes from 0x80 up, which a signed char would add as negative numbers.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) h = h * multiplier + *p;
    return h;
}

}  // namespace

unsigned int SEUtil::Hash131(const char* s) { return Hash(s, 131) & 0x7FFFFFFFu; }
unsigned int SEUtil::Hash13131(const char* s) { return Hash(s, 13131) & 0x7FFFFFFFu; }
unsigned short SEUtil::Hash16(const char* s) { return static_cast<unsigned short>(Hash(s, 131) & 0xFFFFu); }

char* SEUtil::StringToGbk(const _tamor_vi::CVString& s) {
    if (s.IsEmpty()) return nullptr;
    char* gbk = _tamor_vi::vwcstogbk(s.GetBuffer());
    // An empty result is released here, because the caller sees only null and could not free it.
    if (gbk && !gbk[0]) {
        VFREE(gbk);
        return nullptr;
    }
    return gbk;
}

int SEUtil::StringToGbkBuffer(const _tamor_vi::CVString& s, char* out, int max) {
    if (!out || max <= 0) return 0;
    int n = 0;
    // The converter is offered max - 1 bytes, keeping one for the zero; with max 1 there is no
    // room for text and only the zero is written.
    if (max > 1 && !s.IsEmpty())
        n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(),
                                                    reinterpret_cast<unsigned char*>(out), max - 1);
    out[n] = 0;
    return n;
}

int SEUtil::GbkToWide(const char* gbk, unsigned short* out, int max) {
    if (!out || max <= 0) return 0;
    int n = 0;
    if (max > 1 && gbk && gbk[0])
        n = _tamor_vi::CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(gbk), -1, out, max - 1);
    out[n] = 0;
    return n;
}

void SEUtil::PathText(const _tamor_vi::CVString& path, char* out, int max) {
    if (!out || max <= 0) return;
    out[0] = 0;
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(65001, path.GetBuffer(), path.GetLength(),
                                                          reinterpret_cast<unsigned char*>(out), max - 1);
    // A count of zero or below leaves an empty text instead of indexing before the buffer.
    out[n > 0 ? n : 0] = 0;
}

int SEUtil::Utf8ToGbk(const char* utf8, char* out, unsigned max) {
    if (!utf8 || !out) return 0;
    // Starts at 1 for the empty text, which skips the converter and needs room for its zero only.
    int len = 1;  // bytes with the zero
    char* gbk = nullptr;
    if (utf8[0]) {
        gbk = _tamor_vi::CVCMMap::Utf8ToGbk(reinterpret_cast<const unsigned char*>(utf8), -1, &len);
        if (!gbk) return 0;  // memory is out
    }
    // Tested before anything is copied, which is what leaves out untouched on failure. A result of
    // 5 bytes and its zero needs max of at least 6.
    if (static_cast<unsigned>(len) > max) {
        SE_LOG_ERROR("Output string too long: %s", utf8);
        VDelete(gbk);
        return 0;
    }
    if (gbk)
        std::memcpy(out, gbk, static_cast<size_t>(len));
    else
        out[0] = 0;
    VDelete(gbk);
    return 1;
}

bool SEUtil::ReadExactly(void* buf, int len, _tamor_vi::CVFile* file) {
    if (!buf || !file || len < 0) return false;
    return file->Read(buf, static_cast<unsigned>(len)) == static_cast<unsigned>(len);
}

uint32_t SEUtil::FileLength(_tamor_vi::CVFile* file) {
    if (!file || !file->IsOpened()) return 0;
    const int n = file->GetLength();
    // A length that is negative counts as 0, so a range check against it accepts only the empty
    // range at offset 0.
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

bool SEUtil::RangeInFile(_tamor_vi::CVFile* file, uint64_t offset, uint64_t len) {
    return RangeFits(FileLength(file), offset, len);
}

bool SEUtil::ReadAt(_tamor_vi::CVFile* file, uint64_t offset, void* buf, uint32_t len) {
    // The limits keep the casts to int in the seek branch from turning negative.
    if (!file || !file->handle || !buf || offset > 0x7FFFFFFFu || len > 0x7FFFFFFFu) return false;
    // A file on disk is read at the offset in one system call, past the
    // stream's buffer (whose position pread leaves alone); a stream without
    // a descriptor (in memory) seeks and reads.
    const int fd = fileno(file->handle);
    if (fd < 0) {
        if (file->Seek(static_cast<int>(offset), 0) != static_cast<int>(offset)) return false;
        return ReadExactly(buf, static_cast<int>(len), file);
    }
    unsigned char* p = static_cast<unsigned char*>(buf);
    uint32_t done = 0;
    // pread may deliver less than asked, so each round continues at done: after 300 of 1000 bytes
    // it asks for 700 at offset + 300. An interrupted call is repeated; 0 means the file ended
    // early and fails the read.
    while (done < len) {
        const ssize_t n = pread(fd, p + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

bool SEUtil::Inflate(const unsigned char* src, uint32_t srcLen, unsigned char* dst, uint32_t cap, uint32_t* produced) {
    if (!src || !dst || !produced) return false;
    // Carries the capacity in and the inflated length out. On failure produced keeps its old
    // value.
    unsigned long n = cap;
    if (!_tamor_vi::GZipHelper::Uncompress(dst, &n, src, srcLen)) return false;
    *produced = static_cast<uint32_t>(n);
    return true;
}

}  // namespace navi_engine_search
