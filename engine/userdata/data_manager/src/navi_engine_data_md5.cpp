/*
 * Hashes buffers and files with the shared sampled MD5 routines, and turns a file that cannot be
 * opened, measured or read into a plain mismatch for callers comparing digests.
 */
#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"

#include <cstring>

#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "vi/com/util/SampledMD5.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_data_manager {

// The calls below pass the whole-file limit but no sample size, so this check alone ties the
// header's constant to the library's.
static_assert(kNeDmMd5SampleSize == _tamor_vi::kVMd5SampleSize, "one sample size for every sampled digest");

void SampledMd5OfBytes(const unsigned char* data, std::size_t size, char out[33]) {
    _tamor_vi::VSampledMd5OfBytes(data, size, 0, kNeDmMd5WholeLimit, out);
}

int SampledMd5OfFile(const _tamor_vi::CVString& path, char out[33]) {
    out[0] = 0;
    _tamor_vi::CVFile f;
    if (!f.Open(path, _tamor_vi::CVFile::kRead))
        return V_FAIL(0, "%s: cannot be opened for its MD5", PathUtf8(path).c_str());
    const int length = f.GetLength();
    // Has to come before the cast to size_t, which would turn -1 into an enormous length.
    if (length < 0) return V_FAIL(0, "%s: its length cannot be read", PathUtf8(path).c_str());
    if (!_tamor_vi::VSampledMd5OfFile(f, static_cast<std::size_t>(length), 0, kNeDmMd5WholeLimit, out))
        return V_FAIL(0, "%s: read short for its MD5", PathUtf8(path).c_str());
    return 1;
}

int SampledMd5Matches(const _tamor_vi::CVString& path, const char* md5) {
    char digest[33];
    if (!md5 || !SampledMd5OfFile(path, digest)) return 0;
    // Comparing through the ending zero rejects a longer md5 that merely starts with the same 32
    // digits.
    return std::strncmp(digest, md5, sizeof digest) == 0 ? 1 : 0;
}

}  // namespace navi_engine_data_manager
