#pragma once
// What the search readers' fuzz targets share: the base library started as
// the program starts it, the engine log sent nowhere (every rejection logs),
// and a file over the input's bytes. Included by exactly one file of each
// target, which it gives its LLVMFuzzerInitialize.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

namespace tamor_fuzz {

inline void StartQuietly() {
    _tamor_vi::VOSInit();
    if (std::FILE* none = std::fopen("/dev/null", "w")) _tamor_vi::VSetLogStream(none);
}

// An open read-only CVFile over a copy of the bytes (no stream for none).
class InputFile {
public:
    InputFile(const uint8_t* data, std::size_t size) : bytes_(data, data + size) {
        if (size) file_.handle = fmemopen(bytes_.data(), size, "rb");
    }
    _tamor_vi::CVFile* file() { return &file_; }

private:
    std::vector<unsigned char> bytes_;
    _tamor_vi::CVFile file_;
};

}  // namespace tamor_fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tamor_fuzz::StartQuietly();
    return 0;
}
