// `tamor-navi routedata search`: plans a route on offline data with the
// engine's two-ended search and prints, per mode, the intermediate links and
// the search statistics.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Failure.h"
#include "cli/Options.h"
#include "cli/RoutePlanning.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"
#include "tools/datagen/RouteDataWriter.h"

namespace tamor_cli {

using namespace navi;

// The same spec serves the help text and the usage errors: RouteDataSearch builds it afresh on
// each run and passes it to UsageError, so a changed option name has to be changed in the lookups
// there as well.
OptionSpec RouteDataSearchSpec() {
    OptionSpec s("routedata search", "run the engine's two-ended search on a route data folder");
    s.Value("from", "LON,LAT", "the start, in degrees")
        .Value("to", "LON,LAT", "the destination, in degrees")
        .Value("mode", "M[,M...]", "preferences: 1, 2, 4, 8 or 16 (default 1; see below)")
        .Positional("DIR", {"DIR  the route data folder"})
        .Notes(kPreferenceHelp);
    return s;
}

int RouteDataSearch(const Args& a) {
    const OptionSpec spec = RouteDataSearchSpec();
    std::string dir;
    // A result of 0 or more is a finished exit status and ends the command; a negative one means
    // that dir is filled and the run goes on.
    if (const int r = FolderArgument(spec, a, &dir); r >= 0) return r;
    if (!a.Has("from") || !a.Has("to")) return UsageError(spec, "--from and --to are needed");
    double fx = 0, fy = 0, tx = 0, ty = 0;
    std::string why;
    if (!ParsePosition(a.Get("from"), &fx, &fy, &why)) return UsageError(spec, "--from: " + why);
    if (!ParsePosition(a.Get("to"), &tx, &ty, &why)) return UsageError(spec, "--to: " + why);
    uint32_t modes = 0;
    // Every --mode given is parsed into the same bit set, so the option may be repeated as well as
    // comma-separated. With none given, modes stays 0 and becomes preference 1 below.
    for (const std::string& m : a.All("mode"))
        if (!ParseModes(m, &modes)) return UsageError(spec, "--mode takes 1, 2, 4, 8 or 16, comma-separated");
    if (!modes) modes = 1;

    if (!tamor_datagen::RouteDataWhole(dir, &why)) {
        std::fprintf(stderr, "routedata search: %s\n", why.c_str());
        return 1;
    }
    std::vector<unsigned short> root = RPUtf8ToUtf16(dir);
    // PackConfig gets only the bare pointer and no length, so the path needs its own terminating
    // zero.
    root.push_back(0);
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    std::vector<unsigned char> config(kRPConfigSize);
    CRPRouteCalculate calc;
    CRPRouteCalculate::PackConfig(0, root.data(), names.data(), config.data());
    // Clears what earlier steps recorded, so that the reason printed below can only come from
    // SetConfig.
    _tamor_vi::VClearLastFailure();
    int r = calc.SetConfig(config.data());
    // The engine's success code is 1, not 0; the exit status at the end tests for the same value.
    if (r != 1) {
        std::fprintf(stderr, "routedata search: route data does not open: %s (code %d, %s)\n", FailureText().c_str(), r,
                     CRPRouteCalculate::ResultText(r).c_str());
        return 1;
    }

    _RP_CalcRequest_t req;
    // Zeroes every field that is not set below, as the request holds room for more destinations
    // than the one used here.
    std::memset(&req, 0, sizeof(req));
    req.startX = fx;
    req.startY = fy;
    req.destCount = 1;
    req.dests[0].x = tx;
    req.dests[0].y = ty;
    req.modeBits = modes;
    uint32_t table[kRPMaxModes];
    // ModeTable writes one entry per preference and returns their number. routes gets one empty
    // route for each, so routes[i] is the result for table[i] in the printing loop.
    int n = CRPRouteCalculate::ModeTable(modes, table);
    std::vector<CRPMidRoute*> routes;
    for (int i = 0; i < n; ++i) routes.push_back(NNew(CRPMidRoute, 1));
    uint32_t stats[kRPStatCount] = {};
    // Only the search itself is timed; opening the data in SetConfig is already over.
    auto t0 = std::chrono::steady_clock::now();
    r = calc.CalculateRoute(&req, routes.data(), nullptr, stats);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "result %d (%s): %.2f ms, vertices settled %u, evaluated %u, calc units loaded %u (%u bytes inflated), "
        "region units loaded %u (%u bytes)\n",
        r, CRPRouteCalculate::ResultText(r).c_str(), ms, calc.GetSettledVertices(), stats[10], stats[0], stats[1],
        stats[8], stats[9]);
    // Runs whatever the result code is: a route left without sections prints a total of 0 m and 0
    // s, and each route made above is deleted here.
    for (int i = 0; i < n; ++i) {
        CRPMidRoute* route = routes[static_cast<std::size_t>(i)];
        double total = 0, time = 0;
        std::printf("mode %u:\n", table[i]);
        for (int s = 0; s < route->sections.GetSize(); ++s) {
            CRPMidSection* sec = *route->sections[static_cast<unsigned>(s)];
            for (int k = 0; k < sec->links.GetSize(); ++k) {
                const CRPMidLink* l = *sec->links[static_cast<unsigned>(k)];
                // A link id packs district, level, region and the link's number within the region;
                // they are printed apart so that the link can be found in the data.
                RPLinkRef ref = RPUnpackLinkId(l->linkId);
                std::printf("  %3d  d%u l%u r%u #%u %s  %5d m  %7.1f s  at %6d m  class %d\n", l->linkIndex,
                            ref.district, ref.level, ref.region, ref.regionLink, l->direction ? "->" : "<-",
                            l->length, l->travelTime, l->runningDist, l->roadClass);
                // Summed from the printed links and not taken from the search: links of 120 m and
                // 80 m give a total of 200 m.
                total += l->length;
                time += l->travelTime;
            }
        }
        std::printf("  total %.0f m, %.0f s\n", total, time);
        NDelete(route);
    }
    return r == 1 ? 0 : 1;
}

}  // namespace tamor_cli
