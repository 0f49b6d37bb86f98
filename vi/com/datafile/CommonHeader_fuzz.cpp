// libFuzzer target: the common header of the search data files, read from a
// file of any length and checked as the readers check it; its texts made
// printable as the command line shows them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "vi/com/datafile/CommonHeader.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

using namespace navi_engine_search;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    // The header check logs every rejection; the runs need no record of them.
    if (std::FILE* none = std::fopen("/dev/null", "w")) _tamor_vi::VSetLogStream(none);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    _tamor_vi::CVFile file;
    // The file's stream over the input itself (an empty input opens nothing).
    file.handle = size ? fmemopen(bytes.data(), size, "rb") : nullptr;
    SECommonHeader h{};
    if (ReadCommonHeader(&file, &h)) {
        VerifyCommonHeader(&h, kSEDataFormatVersion);
        char text[100];
        SEFieldText(h.version, sizeof h.version, text, sizeof text);
        SEFieldText(h.dataVersion, sizeof h.dataVersion, text, sizeof text);
        SEFieldText(h.maker, sizeof h.maker, text, sizeof text);
    }
    SECommonHeader again{};
    if (ParseCommonHeader(data, size, &again) != (size >= kSECommonHeaderSize ? 1 : 0)) __builtin_trap();
    return 0;
}
