// `tamor-navi route-service`: the stand-in online route service on
// 127.0.0.1, planning on offline route data, for trying
// `tamor-navi route --online` by hand. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/RoutePlanning.h"
#include "engine/guidance/route_plan/offline/RPText.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/StandInRouteService.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_cli {

namespace {

const char kUsage[] = "route-service --data DIR [--port P]";

int Usage(const char* why) {
    std::fprintf(stderr, "route-service: %s\nusage: tamor-navi %s\n", why, kUsage);
    return 2;
}

int RunRouteService(const std::vector<std::string>& args) {
    std::string dir;
    long port = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--data" && hasValue) {
            dir = args[++i];
        } else if (a == "--port" && hasValue) {
            char* end = nullptr;
            port = std::strtol(args[++i].c_str(), &end, 10);
            if (args[i].empty() || *end || port < 0 || port > 65535) return Usage("--port takes 0 to 65535");
        } else {
            return Usage(("unexpected argument " + a).c_str());
        }
    }
    if (dir.empty()) return Usage("--data is needed");
    {
        // Unusable data is said once here, with its path and reason, rather
        // than answered as an error to every request.
        OfflinePlanner check;
        std::string error;
        if (!check.Open(dir, &error)) {
            std::fprintf(stderr, "route-service: %s\n", error.c_str());
            return 1;
        }
    }

    navi::CRPConfig cfg;
    std::vector<unsigned short> root = navi::RPUtf8ToUtf16(dir);
    if (root.size() > 255) return Usage("the data folder's path is too long");
    std::memcpy(cfg.dataRoot, root.data(), root.size() * sizeof(unsigned short));
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    std::memcpy(cfg.fileNames, names.data(), sizeof cfg.fileNames);
    _tamor_vi::CVCMMap::LoadCodePageTables();

    // Blocked before the server starts its threads, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tamor_test::StandInRouteService service(cfg);
    std::unique_ptr<tamor_test::LoopbackHttpServer> server;
    try {
        server.reset(new tamor_test::LoopbackHttpServer(static_cast<uint16_t>(port)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "route-service: %s\n", e.what());
        return 1;
    }
    service.Attach(*server);
    // Only loopback: the service never listens on another address.
    std::printf("route service on %s\n", server->url("/").c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server->stop();
    std::printf("answered %d requests\n", service.answered());
    return 0;
}

TamorCommand routeServiceCmd("route-service", kUsage, "serve the stand-in route service on 127.0.0.1",
                             RunRouteService);

}  // namespace

}  // namespace tamor_cli
