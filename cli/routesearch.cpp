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
#include "engine/guidance/route_plan/offline/RPDBControl.h"
#include "engine/guidance/route_plan/offline/RPRouteCalculate.h"
#include "engine/guidance/route_plan/offline/RPText.h"
#include "tools/datagen/RouteDataWriter.h"

namespace tamor_cli {

using namespace navi;

namespace {

bool ParsePoint(const std::string& s, double* x, double* y) {
    std::size_t c = s.find(',');
    if (c == std::string::npos) return false;
    char* end = nullptr;
    std::string a = s.substr(0, c), b = s.substr(c + 1);
    *x = std::strtod(a.c_str(), &end);
    if (a.empty() || *end) return false;
    *y = std::strtod(b.c_str(), &end);
    return !b.empty() && !*end;
}

bool ParseModes(const std::string& s, uint32_t* bits) {
    *bits = 0;
    std::size_t at = 0;
    while (at <= s.size()) {
        std::size_t c = s.find(',', at);
        std::string one = s.substr(at, c == std::string::npos ? std::string::npos : c - at);
        char* end = nullptr;
        unsigned long v = std::strtoul(one.c_str(), &end, 10);
        if (one.empty() || *end || (v != 1 && v != 2 && v != 4 && v != 8 && v != 16)) return false;
        *bits |= static_cast<uint32_t>(v);
        if (c == std::string::npos) break;
        at = c + 1;
    }
    return *bits != 0;
}

}  // namespace

int RouteDataSearch(const std::vector<std::string>& args) {
    std::string dir;
    double fx = 0, fy = 0, tx = 0, ty = 0;
    bool haveFrom = false, haveTo = false;
    uint32_t modes = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--from" && hasValue) {
            haveFrom = ParsePoint(args[++i], &fx, &fy);
            if (!haveFrom) {
                std::fprintf(stderr, "%s", "routedata search: --from LON,LAT\n");
                return 2;
            }
        } else if (a == "--to" && hasValue) {
            haveTo = ParsePoint(args[++i], &tx, &ty);
            if (!haveTo) {
                std::fprintf(stderr, "%s", "routedata search: --to LON,LAT\n");
                return 2;
            }
        } else if (a == "--mode" && hasValue) {
            if (!ParseModes(args[++i], &modes)) {
                std::fprintf(stderr, "%s", "routedata search: --mode takes 1, 2, 4, 8 or 16, comma-separated\n");
                return 2;
            }
        } else if (!a.empty() && a[0] != '-' && dir.empty()) {
            dir = a;
        } else {
            std::fprintf(stderr, "routedata search: bad argument %s\n", a.c_str());
            return 2;
        }
    }
    if (dir.empty() || !haveFrom || !haveTo) {
        std::fprintf(stderr, "%s", "routedata search: DIR --from LON,LAT --to LON,LAT [--mode M]\n");
        return 2;
    }

    std::vector<unsigned short> root = RPUtf8ToUtf16(dir);
    root.push_back(0);
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    std::vector<unsigned char> config(kRPConfigSize);
    CRPRouteCalculate calc;
    CRPRouteCalculate::PackConfig(0, root.data(), names.data(), config.data());
    _tamor_vi::VClearLastFailure();
    int r = calc.SetConfig(config.data());
    if (r != 1) {
        std::fprintf(stderr, "routedata search: route data does not open: %s (code %d)\n", FailureText().c_str(), r);
        return 1;
    }

    _RP_CalcRequest_t req;
    std::memset(&req, 0, sizeof(req));
    req.startX = fx;
    req.startY = fy;
    req.destCount = 1;
    req.dests[0].x = tx;
    req.dests[0].y = ty;
    req.modeBits = modes;
    uint32_t table[kRPMaxModes];
    int n = CRPRouteCalculate::ModeTable(modes, table);
    std::vector<CRPMidRoute*> routes;
    for (int i = 0; i < n; ++i) routes.push_back(NNew(CRPMidRoute, 1));
    uint32_t stats[kRPStatCount] = {};
    auto t0 = std::chrono::steady_clock::now();
    r = calc.CalculateRoute(&req, routes.data(), nullptr, stats);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("result %d: %.2f ms, vertices settled %u, evaluated %u, calc units loaded %u (%u bytes inflated), "
                "region units loaded %u (%u bytes)\n",
                r, ms, calc.GetSettledVertices(), stats[10], stats[0], stats[1], stats[8], stats[9]);
    for (int i = 0; i < n; ++i) {
        CRPMidRoute* route = routes[static_cast<std::size_t>(i)];
        double total = 0, time = 0;
        std::printf("mode %u:\n", table[i]);
        for (int s = 0; s < route->sections.GetSize(); ++s) {
            CRPMidSection* sec = *route->sections[static_cast<unsigned>(s)];
            for (int k = 0; k < sec->links.GetSize(); ++k) {
                const CRPMidLink* l = *sec->links[static_cast<unsigned>(k)];
                RPLinkRef ref = RPUnpackLinkId(l->linkId);
                std::printf("  %3d  d%u l%u r%u #%u %s  %5d m  %7.1f s  at %6d m  class %d\n", l->linkIndex,
                            ref.district, ref.level, ref.region, ref.regionLink, l->direction ? "->" : "<-",
                            l->length, l->travelTime, l->runningDist, l->roadClass);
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
