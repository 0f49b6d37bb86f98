// `tamor-navi streetview`: the street-view kind of the map data engine.
// `streetview ids` lists the tiles of a panorama that cover a view window,
// as the front computes them, without any service.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Options.h"
#include "cli/Text.h"
#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/mapdata/street/QVSDescription.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;

OptionSpec IdsSpec() {
    OptionSpec s("streetview ids", "list the panorama tiles that cover a view window (no service is asked)");
    s.Value("rect", "L,T,R,B",
            "the view window in panorama degrees: yaw left and right, pitch top and bottom "
            "(0 bottom to 180 top); required")
        .Value("level", "N", "the panorama level, 0 to 3 (higher levels take level 3); required")
        .Value("heading", "DEG", "the panorama's north direction in degrees (default 0)")
        .Value("name", "ID", "the panorama id that names the tiles (at most 63 bytes in GBK)")
        .Value("mode", "0|2", "0 the level's own tiles (default), 2 the tiles two levels coarser");
    s.Notes(
        "Prints one line per tile id in list order: \"COLUMN ROW LEVEL KEY\", KEY the tile's cache key\n"
        "(the panorama id followed by _LEVEL_ROW_COLUMN). A window across yaw 0 is split in two, and\n"
        "the part of a window beyond a pole is served from the yaw range outside the window. Exits 1\n"
        "when no tile covers the window.");
    return s;
}

// Four integers separated by commas.
bool ParseRect(const std::string& text, long long out[4]) {
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos)) return false;
        const std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
        if (!ParseInteger(part, -2147483647LL - 1, 2147483647LL, &out[i])) return false;
        start = comma + 1;
    }
    return true;
}

int RunIds(const Args& a) {
    const OptionSpec spec = IdsSpec();
    if (!a.Has("rect") || !a.Has("level")) return UsageError(spec, "--rect and --level are required");
    long long r[4];
    if (!ParseRect(a.Get("rect"), r)) return UsageError(spec, "--rect takes four integers L,T,R,B");
    long long level = 0;
    if (!ParseInteger(a.Get("level"), -2147483647LL - 1, 2147483647LL, &level))
        return UsageError(spec, "--level takes an integer");
    double heading = 0;
    if (a.Has("heading") && (!ParseNumber(a.Get("heading"), &heading) || heading < -1e7 || heading > 1e7))
        return UsageError(spec, "--heading takes degrees between -10000000 and 10000000");
    long long mode = 0;
    if (a.Has("mode") && (!ParseInteger(a.Get("mode"), 0, 2, &mode) || mode == 1))
        return UsageError(spec, "--mode is 0 or 2");

    _tamor_vi::CVCMMap::LoadCodePageTables();
    CQVSDQuery front;
    if (a.Has("name") && !front.SetCurrentID(FromUtf8(a.Get("name"))))
        return UsageError(spec, "--name does not fit a tile id's 64-byte name with its terminator");
    const _tamor_vi::CVRect window(static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]),
                                   static_cast<int>(r[3]));
    CQVDBIDArray ids;
    if (!front.GetTileIDs(static_cast<int>(level), &window, ids, static_cast<int>(mode),
                          QVSDHeading(static_cast<float>(heading)))) {
        std::fprintf(stderr, "tamor-navi streetview ids: no tile covers %s at level %lld\n", a.Get("rect").c_str(),
                     level);
        return 1;
    }
    for (int i = 0; i < ids.GetSize(); ++i) {
        _tamor_vi::CVString key;
        ids[i].GetSDCacheKey(key);
        std::printf("%d %d %d %s\n", ids[i].column, ids[i].row, ids[i].dataLevel, ToUtf8(key).c_str());
    }
    return 0;
}

}  // namespace

static TamorCommand streetviewIdsCmd("streetview ids", IdsSpec, RunIds);

}  // namespace tamor_cli
