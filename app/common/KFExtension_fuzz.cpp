// The string and data helpers on texts and bodies from the servers: the
// first byte picks the helper (0 unescaping, 1 gzip and zlib inflating,
// 2 trimming and the typed getters), the rest is its input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/common/KFExtension.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            qnavi::decodeUnicode(in);
            break;
        case 1:
            qnavi::decompressGZip(in);
            break;
        default: {
            const qnavi::Dictionary d{{"k", in}};
            qnavi::trim(in);
            qnavi::intValueForKey(d, "k", 0);
            qnavi::doubleValueForKey(d, "k", 0);
            qnavi::boolValueForKey(d, "k", false);
            qnavi::stringValueForKey(d, "k", "", 1);
            break;
        }
    }
    return 0;
}
