#pragma once
// The MD5 by which downloaded data files and the application package are
// checked: files of at most 614,400 bytes are hashed whole; a larger file
// as the concatenation of three samples of 204,800 bytes, from its start,
// from size / 2 and from size - 204,800. So checking a file of hundreds of
// megabytes costs three reads. The digest is 32 lower-case hex digits.
#include <cstddef>

#include "vi/vos/vbase/VString.h"

namespace navi_engine_data_manager {

constexpr unsigned kNeDmMd5WholeLimit = 614400;
constexpr unsigned kNeDmMd5SampleSize = 204800;

// The digest of size bytes in memory, into out (33 bytes with the zero).
void SampledMd5OfBytes(const unsigned char* data, std::size_t size, char out[33]);
// The digest of a file: 1, or 0 (out empty, the last failure set) when it
// cannot be opened or read.
int SampledMd5OfFile(const _tamor_vi::CVString& path, char out[33]);
// 1 when the file's digest equals md5 byte for byte; a file that cannot be
// read does not match.
int SampledMd5Matches(const _tamor_vi::CVString& path, const char* md5);

}  // namespace navi_engine_data_manager
