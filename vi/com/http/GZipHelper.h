#pragma once
// Gzip bodies of HTTP answers and zlib's one-call compression, over zlib.
#include <zlib.h>

namespace _tamor_vi {

class GZipHelper {
public:
    // Decodes the concatenated gzip members in data[0, length). Data that does
    // not start with the gzip magic is handed back unchanged. On success *out
    // is a new engine-allocator block (VFREE) holding *outLength bytes and one
    // zero byte after them. Returns 0 for bad arguments, exhausted memory, or a
    // damaged stream (bad header, inflate error, truncation, CRC or length
    // mismatch): a damaged body is never handed on as if it were whole.
    // Zero bytes after the last complete, verified member are padding and
    // accepted. A body that would decode to more than the decoded-size limit
    // fails like a damaged one.
    static int Ungzip(const unsigned char* data, int length, void** out, unsigned* outLength);

    // The most bytes Ungzip hands back (512 MiB unless set): a small answer
    // can inflate to any size. Process-wide; values below 1 restore the
    // default.
    static void SetMaxDecodedSize(long long bytes);
    static long long GetMaxDecodedSize();
    enum : long long { kDefaultMaxDecodedSize = 512LL * 1024 * 1024 };

    // zlib's uncompress and compress; 1 when zlib reports success.
    static int Uncompress(unsigned char* dest, unsigned long* destLength, const unsigned char* src,
                          unsigned long srcLength);
    static int Compress(unsigned char* dest, unsigned long* destLength, const unsigned char* src,
                        unsigned long srcLength);
};

}  // namespace _tamor_vi
