// `tamor-navi appdata gen`: the application's whole data set from one
// generated region, laid out as the application keeps it (the Documents
// folder and the application package), for the commands that run the logic
// layer over the engine. tools/datagen/app_data_layout.md writes it down.
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/Command.h"
#include "cli/MapFolders.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_cli {

namespace {

// States the options that RunGen reads back. The notes describe the resulting folders for the
// user, so a change in what WriteAppData writes has to be carried into this text as well.
OptionSpec GenSpec() {
    OptionSpec s("appdata gen", "write the application's data set of a synthetic region");
    s.Value("size", "SIZE", "tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("docs", "DIR", "the Documents folder: navi/, vmp/h/, vmp/l/, tmp/")
        .Value("package", "DIR", "the application package: cfg/h/, cfg/l/ and the files the resource pack installs")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Notes(
            "DOCS/navi/ gets the route data (0/0.rp the mesh index, N/N.rp district N, N/N.gd its junction\n"
            "pictures), the search data (pub/, 0/ and one folder per province, named by the application's\n"
            "province number) and the road-state files (0/0.rs, N/N.rs); DOCS/vmp/h/ and vmp/l/ the offline\n"
            "map packages; DOCS/tmp/ is made empty; PACKAGE/cfg/h/ and cfg/l/ get the catalogue files and the\n"
            "default style (with indoormap.sty); PACKAGE/ gets what the application manager installs besides:\n"
            "naviDataCfg.dat, the country-wide search files, CMRequire.dat and VerDatset.dat, the replay drive\n"
            "(gpstest.txt, sensortest.txt, nematest.txt: a drive across the first district along a planned route),\n"
            "the channel file and the images the pages load (navigation_bar_bg, navigation_shadow,\n"
            "navigation_back_btn, search_distance_btn, each NAME@2x.png), the offline-data pages' pictures (the\n"
            "rows' buttons and backgrounds, the progress bar's pieces, the tabs, navi_icon_loadmap and the import\n"
            "tutorial navi_res_tutorial_img, each NAME.png; tools/datagen/app_data_layout.md lists them), the\n"
            "route result page's pictures (its keys, pull bar, banner arrows, the first-use guide\n"
            "poi_detail_guide_new and the manoeuvre icons ic_turn_..., each NAME@2x.png), the\n"
            "place pages' pictures (the POI panel's keys and icons, the favourites page's, the nearby page's bar,\n"
            "grid and category icons, the category tree's rows, each NAME@2x.png), the city picker's district\n"
            "file NaviDistrict.cfg and the nearby page's category tree morecategory.json (the tree's groups with\n"
            "their categories, ids as hexadecimal strings). Everything is written afresh. The same size and seed\n"
            "give the same data.");
    return s;
}

// Borrowed, not owned: it points at the Progress on RunGen's stack and is null outside the
// generation. Say is a plain function without state of its own and finds the running display
// through it.
Progress* g_progress = nullptr;

// Quiet when no display is set, so a call outside RunGen's generation does nothing.
void Say(const std::string& what) {
    if (g_progress) g_progress->Say(what);
}

int RunGen(const Args& a) {
    const OptionSpec spec = GenSpec();
    std::string size;
    uint64_t seed = 1;
    // A result from 0 up is an exit code, as with the other option helpers; a negative one means
    // that size and seed are usable.
    if (const int r = RegionOption(spec, a, &size, &seed); r >= 0) return r;
    if (!a.Has("docs") || !a.Has("package")) return UsageError(spec, "--docs DIR and --package DIR are required");
    MapFolders folders;
    folders.docs = a.Get("docs");
    folders.package = a.Get("package");
    // An option can be present and still empty. An empty folder would turn paths such as navi/
    // into ones relative to nowhere the user named, so it is refused as wrong usage.
    if (folders.docs.empty() || folders.package.empty()) return UsageError(spec, "--docs and --package take folders");
    // The second argument asks for the progress lines even when standard error is not a terminal.
    Progress progress("appdata gen", a.Has("progress"));
    g_progress = &progress;
    // The time reported at the end covers generating the region and writing the files. The clock
    // is a steady one, so setting the system time during a long run does not falsify it.
    const auto t0 = std::chrono::steady_clock::now();
    Say("generating the " + size + " region");
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion(size, seed, &model);
    AppDataReport report;
    std::string why;
    // The result is kept instead of being returned at once, because the progress display has to be
    // closed on success and failure alike before anything else is printed.
    const bool ok = WriteAppData(folders, model, &report, &why, Say);
    progress.Done();
    // Cleared before the branches part, so that neither return leaves a pointer to the local
    // object behind.
    g_progress = nullptr;
    if (!ok) {
        std::fprintf(stderr, "tamor-navi appdata gen: %s\n", why.c_str());
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The cast matches the %llu format on platforms where uint64_t is another type than unsigned
    // long long.
    std::printf("region %s seed %llu\n", size.c_str(), static_cast<unsigned long long>(seed));
    std::printf("%s: route data of %zu districts, search data of %zu provinces, road states of %zu tiles\n",
                folders.NaviRoot().c_str(), report.routeDistricts, report.searchProvinces, report.roadStateTiles);
    // The two roots are the folders of the two map resolutions; one count is printed for both, as
    // each gets the same number of packages.
    std::printf("%s, %s: %zu map packages each\n", folders.VmpRoot(240).c_str(), folders.VmpRoot(160).c_str(),
                report.mapPackages);
    std::printf("%s, %s: catalogue and default style\n", folders.CfgRoot(240).c_str(), folders.CfgRoot(160).c_str());
    std::printf(
        "%s: naviDataCfg.dat, country-wide search files, CMRequire.dat, VerDatset.dat, page images, "
        "morecategory.json\n",
        folders.package.c_str());
    std::printf("%s: gpstest.txt (a drive of %zu fixes), sensortest.txt, nematest.txt, channel\n",
                folders.package.c_str(), report.replayFixes);
    std::printf("written in %.0f ms\n", ms);
    return FinishOutput(0, "appdata gen");
}

}  // namespace

TamorCommand appdataGenCmd("appdata gen", GenSpec, RunGen);

}  // namespace tamor_cli
