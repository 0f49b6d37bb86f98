/*
 * Computes the digest of a block in memory or of an open stream, whole when the region is small
 * and from three samples when it is large. Both forms take the limit and the sample offsets from
 * the same helpers and finish in the same digest step, so equal bytes give equal text. The file
 * form only passes its stream on.
 */
#include "vi/com/util/SampledMD5.h"

#include <cstring>
#include <new>
#include <vector>

#include "vi/com/util/MD5.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_vi {

namespace {

// Three samples are 614,400 bytes, so a limit of 1000 becomes 614,400. Sampling therefore starts
// only above that size, which keeps the middle and last samples inside the data. They may overlap:
// at 614,401 bytes the middle one ends at 512,000 and the last starts at 409,601.
std::size_t Limit(std::size_t wholeLimit) {
    return wholeLimit < 3 * kVMd5SampleSize ? 3 * kVMd5SampleSize : wholeLimit;
}

void Digest(const unsigned char* bytes, std::size_t n, char out[33]) {
    if (n == 0) {
        // The MD5 of nothing; the digest function refuses an empty buffer.
        std::strcpy(out, "d41d8cd98f00b204e9800998ecf8427e");
        return;
    }
    MD5().HexDigest(out, reinterpret_cast<const char*>(bytes), static_cast<int>(n));
}

// Where the three samples of a file of size bytes start.
void SampleOffsets(std::size_t size, std::size_t start, std::size_t at[3]) {
    at[0] = start;
    at[1] = size / 2;
    at[2] = size - kVMd5SampleSize;
}

}  // namespace

void VSampledMd5OfBytes(const unsigned char* data, std::size_t size, std::size_t start, std::size_t wholeLimit,
                        char out[33]) {
    // A start at or past the end counts as empty data here, whereas the stream form fails for a
    // start past the end.
    if (!data || start >= size) {
        Digest(nullptr, 0, out);
        return;
    }
    if (size - start <= Limit(wholeLimit)) {
        Digest(data + start, size - start, out);
        return;
    }
    std::vector<unsigned char> hashed(3 * kVMd5SampleSize);
    std::size_t at[3];
    SampleOffsets(size, start, at);
    for (int i = 0; i < 3; ++i) std::memcpy(hashed.data() + i * kVMd5SampleSize, data + at[i], kVMd5SampleSize);
    Digest(hashed.data(), hashed.size(), out);
}

int VSampledMd5OfFile(CVFile& file, std::size_t length, std::size_t start, std::size_t wholeLimit, char out[33]) {
    return VSampledMd5OfStream(file.handle, length, start, wholeLimit, out);
}

int VSampledMd5OfStream(std::FILE* stream, std::size_t length, std::size_t start, std::size_t wholeLimit,
                        char out[33]) {
    // Emptied first, so that every failing return below leaves an empty text.
    out[0] = 0;
    // The bound keeps offsets within a 32-bit long for fseek and the byte count within the int
    // that HexDigest takes.
    if (start > length || length > 0x7fffffff) return 0;
    const std::size_t n = length - start;
    const bool whole = n <= Limit(wholeLimit);
    std::vector<unsigned char> hashed;
    try {
        hashed.resize(whole ? n : 3 * kVMd5SampleSize);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    auto read = [&](std::size_t at, unsigned char* to, std::size_t count) {
        return stream && std::fseek(stream, static_cast<long>(at), SEEK_SET) == 0 &&
               std::fread(to, 1, count, stream) == count;
    };
    if (whole) {
        // An empty region needs no read and gets the digest of nothing.
        if (n && !read(start, hashed.data(), n)) return 0;
    } else {
        std::size_t at[3];
        SampleOffsets(length, start, at);
        for (int i = 0; i < 3; ++i)
            if (!read(at[i], hashed.data() + i * kVMd5SampleSize, kVMd5SampleSize)) return 0;
    }
    Digest(hashed.data(), hashed.size(), out);
    return 1;
}

}  // namespace _tamor_vi
