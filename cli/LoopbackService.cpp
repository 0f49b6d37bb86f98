#include "cli/LoopbackService.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tamor_cli {

int ServeOnLoopback(const char* command, uint16_t port,
                    const std::function<void(tamor_test::LoopbackHttpServer&)>& started) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<tamor_test::LoopbackHttpServer> server;
    try {
        server.reset(new tamor_test::LoopbackHttpServer(port));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", command, e.what());
        return 1;
    }
    // Only loopback: the service never listens on another address.
    started(*server);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server->stop();
    return 0;
}

}  // namespace tamor_cli
