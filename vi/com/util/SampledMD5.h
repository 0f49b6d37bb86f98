#pragma once
// The sampled MD5 by which large downloaded files are checked: the bytes of
// a file from a start offset to its end are hashed whole up to a limit;
// beyond it, three samples of 204,800 bytes are hashed one after the other,
// from the start offset, from the middle of the file (its length / 2) and
// from its last 204,800 bytes. A check of a file of hundreds of megabytes so
// costs three reads. Each format names its start offset and its limit (the
// offline data files: 0 and 614,400; the map packages: 32 and 1,048,576;
// the resource pack: 46 and 1,048,576). The digest is 32 lower-case
// hexadecimal digits.
#include <cstddef>
#include <cstdio>

namespace _tamor_vi {

class CVFile;

constexpr std::size_t kVMd5SampleSize = 204800;

// The digest of the bytes [start, size) of a block, into out (33 bytes with
// the zero). A limit below three samples counts as three samples.
void VSampledMd5OfBytes(const unsigned char* data, std::size_t size, std::size_t start, std::size_t wholeLimit,
                        char out[33]);
// The same of an open file of length bytes, read from where the samples lie
// (the position is left anywhere). 1, or 0 with out empty when a read falls
// short, start is beyond the end or memory is out.
int VSampledMd5OfFile(CVFile& file, std::size_t length, std::size_t start, std::size_t wholeLimit, char out[33]);
// The same of an open stream (a file still being written, before it is put
// in place).
int VSampledMd5OfStream(std::FILE* stream, std::size_t length, std::size_t start, std::size_t wholeLimit, char out[33]);

}  // namespace _tamor_vi
