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
    static int Ungzip(const unsigned char* data, int length, void** out, unsigned* outLength);

    // zlib's uncompress and compress; 1 when zlib reports success.
    static int Uncompress(unsigned char* dest, unsigned long* destLength, const unsigned char* src,
                          unsigned long srcLength);
    static int Compress(unsigned char* dest, unsigned long* destLength, const unsigned char* src,
                        unsigned long srcLength);
};

}  // namespace _tamor_vi
