#include "cli/LoopbackService.h"

#include <csignal>
#include <cstdio>
#include <memory>

namespace tamor_cli {

int ServeOnLoopback(const char* command, uint16_t port,
                    const std::function<void(tamor_devkit::LoopbackHttpServer&)>& started) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto server = std::make_unique<tamor_devkit::LoopbackHttpServer>(port);
    if (server->error() != 0) {
        std::fprintf(stderr, "%s: %s\n", command, server->failure().c_str());
        return 1;
    }
    // A service never reads its requests back: none is kept.
    server->setKeptRequests(0);
    // Only loopback: the service never listens on another address.
    started(*server);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server->stop();
    return 0;
}

}  // namespace tamor_cli
