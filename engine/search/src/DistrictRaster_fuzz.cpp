// libFuzzer target: the district rasters. The input is written as both the
// province file and the city file and each is asked the province or city
// of a lattice of points over its rectangle.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/search/src/SearchFileProbe.h"
#include "engine/search/src/SearchFuzzSupport.h"
#include "vi/vos/vbase/VString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string g_path = "/tmp/tamor-raster-fuzz-" + std::to_string(getpid()) + ".dat";
    std::FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const _tamor_vi::CVString path(g_path.c_str());
    tamor_test::ProbeDistrictRasters(path, path, 12);
    std::remove(g_path.c_str());
    return 0;
}
