// libFuzzer target: bundles read from JSON text (settings and service
// answers), input as UTF-8. A bundle that reads is written out again, and
// what it writes reads back into a bundle that writes the same members (in
// whatever order its map holds them).
#include <cJSON.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

using namespace _tamor_vi;

namespace {

cJSON* AsJson(const CVString& s) {
    int need = CVCMMap::StringToUtf8(s, nullptr, 0);
    if (need <= 0) return nullptr;
    std::string utf8(static_cast<size_t>(need) + 1, '\0');
    int got = CVCMMap::StringToUtf8(s, reinterpret_cast<unsigned char*>(&utf8[0]), need + 1);
    if (got <= 0) return nullptr;
    utf8.resize(static_cast<size_t>(got));
    return cJSON_Parse(utf8.c_str());
}

}  // namespace

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CVString text;
    if (!CVCMMap::Utf8ToString(text, data, static_cast<int>(size))) return 0;
    CVBundle bundle;
    if (!bundle.InitWithString(text)) return 0;
    CVString once;
    if (!bundle.SerializeToString(once)) return 0;
    CVBundle again;
    if (!again.InitWithString(once)) std::abort();
    CVString twice;
    if (!again.SerializeToString(twice)) std::abort();
    cJSON* a = AsJson(once);
    cJSON* b = AsJson(twice);
    if (!a || !b || !cJSON_Compare(a, b, 1)) std::abort();
    cJSON_Delete(a);
    cJSON_Delete(b);
    return 0;
}
