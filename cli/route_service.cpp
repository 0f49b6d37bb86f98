// `tamor-navi route-service`: the stand-in online route service on
// 127.0.0.1, planning on offline route data, for trying
// `tamor-navi route --online` by hand. Runs until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/LoopbackService.h"
#include "cli/PathLength.h"
#include "cli/RoutePlanning.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInRouteService.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_cli {

namespace {

OptionSpec RouteServiceSpec() {
    OptionSpec s("route-service", "serve the stand-in route service on 127.0.0.1 (until SIGINT or SIGTERM)");
    s.Value("data", "DIR", "plan on the offline route data in DIR")
        .Value("port", "P", "the port to listen on, 0 to 65535 (default 0: any free port)");
    return s;
}

// Checks the folder, fills the planner's configuration from it, and hands the service to the
// loopback server. The count of answered requests is printed only once serving has ended with
// status 0.
int RunRouteService(const Args& a) {
    const OptionSpec spec = RouteServiceSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    const std::string dir = a.Get("data");
    long long port = 0;
    if (a.Has("port") && !ParseInteger(a.Get("port"), 0, 65535, &port))
        return UsageError(spec, "--port takes 0 to 65535");
    if (dir.empty()) return UsageError(spec, "--data is needed");

    // The data must open before anyone is told the service is there: the
    // same check as `route`, and the same exit.
    {
        // The probe lives only in this block and is gone before the service is built; the service
        // gets the folder through cfg.
        OfflinePlanner probe;
        std::string error;
        if (!probe.Open(dir, &error)) {
            std::fprintf(stderr, "route-service: %s\n", error.c_str());
            return 1;
        }
    }

    navi::CRPConfig cfg;
    std::vector<unsigned short> root = navi::RPUtf8ToUtf16(dir);
    // The limit counts UTF-16 units, not bytes: a name of 100 Chinese characters takes 300 bytes
    // in UTF-8 but usually 100 units, and passes.
    if (root.size() > 255) return UsageError(spec, PathTooLongText(dir, 255));
    std::memcpy(cfg.dataRoot, root.data(), root.size() * sizeof(unsigned short));
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    // The size is that of the destination, so the name table must hold at least as many bytes as
    // cfg.fileNames.
    std::memcpy(cfg.fileNames, names.data(), sizeof cfg.fileNames);
    _tamor_vi::CVCMMap::LoadCodePageTables();

    // Declared outside the callback, which captures it by reference, because it must last while
    // the server runs and is asked for its count afterwards.
    tamor_devkit::StandInRouteService service(cfg);
    const int r =
        ServeOnLoopback("route-service", static_cast<uint16_t>(port), [&](tamor_devkit::LoopbackHttpServer& server) {
            // Attached before the address is printed, so whoever reads that line finds the service
            // in place. The address comes from the server because port 0 leaves the choice of port
            // open.
            service.Attach(server);
            std::printf("route service on %s\n", server.url("/").c_str());
        });
    if (r != 0) return r;
    std::printf("answered %d requests\n", service.answered());
    return 0;
}

TamorCommand routeServiceCmd("route-service", RouteServiceSpec, RunRouteService);

}  // namespace

}  // namespace tamor_cli
