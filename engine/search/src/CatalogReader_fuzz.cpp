// libFuzzer target: the category file, loaded and asked every name and the
// ids of every name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/search/src/SearchFileProbe.h"
#include "engine/search/src/SearchFuzzSupport.h"
#include "vi/vos/vbase/VString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string g_path = "/tmp/tamor-catalog-fuzz-" + std::to_string(getpid()) + ".dat";
    std::FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    tamor_test::ProbeCatalogFile(_tamor_vi::CVString(g_path.c_str()));
    std::remove(g_path.c_str());
    return 0;
}
