// libFuzzer target: a junction-picture package, written as FUZZ/FUZZ.gd in
// a temporary folder and asked for its first, last and a missing picture
// with every cache kind, and listed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/navi_grid_map/src/navi_grid_map_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string g_dir = "/tmp/tamor-gd-fuzz-" + std::to_string(getpid());
    static const bool g_made = [] {
        ::mkdir(g_dir.c_str(), 0700);
        return ::mkdir((g_dir + "/FUZZ").c_str(), 0700) == 0 || errno == EEXIST;
    }();
    if (!g_made) return 0;
    const std::string path = g_dir + "/FUZZ/FUZZ.gd";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CNaviGridMapData reader;
    reader.SetResPath((g_dir + "/").c_str());
    for (const char* name : {"FUZZ&EXIT", "FUZZ&EXIT 12", "FUZZ&a", "FUZZ&zzzz"})
        for (int kind : {1, 2, 3}) {
            void* out = nullptr;
            int bytes = 0;
            if (reader.GetResourceData(name, kind, &out, &bytes)) CNaviGridMapData::FreeResourceData(out);
        }
    std::vector<CNaviGridMapData::Entry> entries;
    reader.ListResources("FUZZ", &entries);
    std::remove(path.c_str());
    return 0;
}
