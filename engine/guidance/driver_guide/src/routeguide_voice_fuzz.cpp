// libFuzzer target: the expansion of prompt token strings (as `tamor-navi
// voice expand` takes them from the command line, in UTF-8).
#include <cstddef>
#include <cstdint>

#include "engine/guidance/driver_guide/src/routeguide_voice.h"
#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vbase/VCMMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static const CRGVCContainer container;
    _tamor_vi::CVString tokens;
    if (!_tamor_vi::CVCMMap::Utf8ToString(tokens, data, static_cast<int>(size))) return 0;
    unsigned short* text = nullptr;
    int length = 0;
    if (container.GetVoice(1, tokens, &text, &length) == 1 && length > 0) {
        // The terminator is counted and written.
        if (text[length - 1] != 0) __builtin_trap();
        NFree(text);
    }
    return 0;
}
