// libFuzzer target: the style-file reader on bytes from outside. The first
// byte picks the style file index (its image folders), the second the style
// mode; the rest is the file. Whatever is read is then looked up.
#include <cstddef>
#include <cstdint>

#include "framework/style/StyleSet.h"
#include "vi/vos/VOS.h"

using namespace _tamor_framework;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const int index = data[0] % kStyleFileCount;
    const int mode = data[1];
    CVStyleSet set;
    if (!set.LoadStyleFileBytes(index, data + 2, static_cast<unsigned>(size - 2), mode, 1.5f)) return 0;
    for (int level = 0; level <= set.GetLevelCount(index) + 1; ++level)
        for (int id : {0, 1, 101, 201, 303, 401, 20085, 65535})
            for (int kind = 0; kind < kStyleKindCount; ++kind) {
                const tagStyleRecord* r =
                    set.GetStyle(id, static_cast<unsigned>(level), kind, static_cast<unsigned>(index));
                if (r && r->kind != kind) __builtin_trap();
            }
    set.GetBackColor(index);
    return 0;
}
