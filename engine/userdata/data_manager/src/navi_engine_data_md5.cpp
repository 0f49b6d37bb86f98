#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"

#include <cstring>
#include <vector>

#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_data_manager {

namespace {

// Where the samples of a file of size bytes start.
void SampleOffsets(std::size_t size, std::size_t offsets[3]) {
    offsets[0] = 0;
    offsets[1] = size / 2;
    offsets[2] = size - kNeDmMd5SampleSize;
}

void Digest(const std::vector<unsigned char>& bytes, char out[33]) {
    if (bytes.empty()) {
        // MD5 of nothing; the base library's digest refuses an empty buffer.
        std::strcpy(out, "d41d8cd98f00b204e9800998ecf8427e");
        return;
    }
    _tamor_vi::MD5().HexDigest(out, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

}  // namespace

void SampledMd5OfBytes(const unsigned char* data, std::size_t size, char out[33]) {
    std::vector<unsigned char> hashed;
    if (size <= kNeDmMd5WholeLimit) {
        hashed.assign(data, data + size);
    } else {
        std::size_t at[3];
        SampleOffsets(size, at);
        for (std::size_t k : at) hashed.insert(hashed.end(), data + k, data + k + kNeDmMd5SampleSize);
    }
    Digest(hashed, out);
}

int SampledMd5OfFile(const _tamor_vi::CVString& path, char out[33]) {
    out[0] = 0;
    _tamor_vi::CVFile f;
    if (!f.Open(path, _tamor_vi::CVFile::kRead))
        return V_FAIL(0, "%s: cannot be opened for its MD5", PathUtf8(path).c_str());
    const int length = f.GetLength();
    if (length < 0) return V_FAIL(0, "%s: its length cannot be read", PathUtf8(path).c_str());
    const std::size_t size = static_cast<std::size_t>(length);
    std::vector<unsigned char> hashed;
    if (size <= kNeDmMd5WholeLimit) {
        hashed.resize(size);
        if (size && f.Read(hashed.data(), static_cast<unsigned>(size)) != size)
            return V_FAIL(0, "%s: read short for its MD5", PathUtf8(path).c_str());
    } else {
        hashed.resize(3 * static_cast<std::size_t>(kNeDmMd5SampleSize));
        std::size_t at[3];
        SampleOffsets(size, at);
        for (int i = 0; i < 3; ++i) {
            if (f.Seek(static_cast<int>(at[i]), 0) < 0 ||
                f.Read(hashed.data() + i * kNeDmMd5SampleSize, kNeDmMd5SampleSize) != kNeDmMd5SampleSize)
                return V_FAIL(0, "%s: read short for its MD5", PathUtf8(path).c_str());
        }
    }
    Digest(hashed, out);
    return 1;
}

int SampledMd5Matches(const _tamor_vi::CVString& path, const char* md5) {
    char digest[33];
    if (!md5 || !SampledMd5OfFile(path, digest)) return 0;
    return std::strncmp(digest, md5, sizeof digest) == 0 ? 1 : 0;
}

}  // namespace navi_engine_data_manager
