// `tamor-navi offline pack` and `offline import`: offline-data archives as
// a user copies them into the Documents folder, and their import as the
// data-manager page runs it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Text.h"
#include "tools/datagen/ProvinceArchiveWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_cli {

namespace {

OptionSpec PackSpec() {
    OptionSpec s("offline pack", "write the offline-data archive of one province, as a user copies it onto the phone");
    s.Value("packages", "SRV", "the package tree `datamgr packages` wrote (required)")
        .Value("province", "ID", "the province, 0 to 36 (required)")
        .Value("density", "h|l", "the map packages' density folder in the archive (default h)")
        .Positional("OUT.zip", {"the archive to write; the package's list names it TamorNavi_<id>_<d>.zip"})
        .Notes(
            "The archive holds TamorNavi/navi/<id>/ (the province's files and its \"<id>.cfg\" list) and\n"
            "TamorNavi/vmp/<d>/<name>.dat_svc (its map packages). Prints each entry and the unpacked size.\n");
    return s;
}

int RunPack(const Args& a) {
    const OptionSpec spec = PackSpec();
    if (!a.Has("packages") || a.Get("packages").empty()) return UsageError(spec, "--packages SRV is required");
    long long id = 0;
    if (!a.Has("province")) return UsageError(spec, "--province ID is required");
    if (!ParseInteger(a.Get("province"), 0, 36, &id)) return UsageError(spec, "--province takes an id from 0 to 36");
    const std::string density = a.Has("density") ? a.Get("density") : "h";
    if (density != "h" && density != "l") return UsageError(spec, "--density is h or l");
    if (a.Positional().size() != 1) return UsageError(spec, "one archive to write is needed");
    const std::string out = a.Positional()[0];
    std::error_code ec;
    if (std::filesystem::is_directory(out, ec)) return UsageError(spec, out + ": a folder, not an archive name");
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::ProvinceArchiveReport report;
    std::string error;
    if (!tamor_datagen::WriteProvinceArchive(a.Get("packages"), static_cast<int>(id), density[0], out, &report,
                                             &error)) {
        std::fprintf(stderr, "tamor-navi offline pack: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& e : report.entries) std::printf("%s\n", e.c_str());
    std::printf("%s: province %lld, %zu entries, %d map packages, %llu bytes unpacked\n", out.c_str(), id,
                report.entries.size(), report.mapPackages, static_cast<unsigned long long>(report.unpackedSize));
    return FinishOutput(0, "offline pack");
}

}  // namespace

TamorCommand offlinePackCmd("offline pack", PackSpec, RunPack);

}  // namespace tamor_cli
