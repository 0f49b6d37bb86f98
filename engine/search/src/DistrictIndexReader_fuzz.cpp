// libFuzzer target: the district tree file, loaded from a temporary file
// and asked every question the searches ask of it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/SearchFuzzSupport.h"
#include "vi/vos/vbase/VString.h"

// Writes the input to a file named by process id, so parallel fuzzing processes do not overwrite
// each other's. Load's result is ignored on purpose: a refused file leaves a reader whose
// questions must still fail cleanly. The loop stops at 512 districts to bound the time per input.
// The last call passes info as both name and result, which works because FindByName writes its
// single match after comparing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string g_path = "/tmp/tamor-district-fuzz-" + std::to_string(getpid()) + ".dat";
    std::FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    navi_engine_search::DistrictIndexReader r;
    r.Load(_tamor_vi::CVString(g_path.c_str()));
    navi_engine_search::DistrictInfo info{};
    char path[128];
    _tamor_vi::CVArray<navi_engine_search::DistrictInfo, navi_engine_search::DistrictInfo&> children;
    r.GetChildren(1, children, 1);
    for (unsigned i = 0; i < r.GetCount() && i < 512; ++i) {
        const uint16_t id = r.GetIdAt(i);
        r.GetDistrictInfo(id, &info, 1);
        r.GetChildren(id, children, 0);
        r.GetPathName(id, path, sizeof path);
        r.GetProvinceId(id);
        r.GetCityId(id);
        r.IsUnder(r.GetIdAt(0), id);
        r.FindByName(id, info.name, &info);
    }
    r.GetMemSize();
    std::remove(g_path.c_str());
    return 0;
}
