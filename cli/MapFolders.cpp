#include "cli/MapFolders.h"

namespace tamor_cli {

OptionSpec& DeclareMapFolderOptions(OptionSpec& spec) {
    return spec.Value("docs", "DIR", "the Documents folder: offline packages vmp/h/ and vmp/l/, tmp/, navi/")
        .Value("package", "DIR", "the application package: catalogue and style in cfg/h/ and cfg/l/")
        .Value("data", "DIR", "one folder for both (the same as --docs DIR --package DIR)")
        .Value("size", "SIZE",
               "the region written into folders without map data: tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)");
}

int MapFolderOptions(const OptionSpec& spec, const Args& a, MapFolders* out, std::string* size, uint64_t* seed) {
    if (const int r = RegionOption(spec, a, size, seed); r >= 0) return r;
    if (a.Has("data")) {
        if (a.Has("docs") || a.Has("package")) return UsageError(spec, "give either --data or --docs and --package");
        if (a.Get("data").empty()) return UsageError(spec, "--data takes a folder");
        out->docs = out->package = a.Get("data");
        return -1;
    }
    if (!a.Has("docs") || !a.Has("package"))
        return UsageError(spec, "the map folders are required: --data DIR, or --docs DIR and --package DIR");
    if (a.Get("docs").empty() || a.Get("package").empty()) return UsageError(spec, "--docs and --package take folders");
    out->docs = a.Get("docs");
    out->package = a.Get("package");
    return -1;
}

}  // namespace tamor_cli
