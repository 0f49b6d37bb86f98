#pragma once
// Runs a stand-in service on 127.0.0.1 for the commands that serve one
// (`route-service`, `data-service`) until SIGINT or SIGTERM.
#include <cstdint>
#include <functional>

#include "devkit/net/LoopbackHttpServer.h"

namespace tamor_cli {

// Blocks SIGINT and SIGTERM (before any thread of the server starts, so that
// only this thread takes them), listens on port (0: any free port), lets
// started install the service's handler and say where it is, waits for
// one of the signals and stops the server. 0, or 1 with a message on
// standard error when the port cannot be had.
int ServeOnLoopback(const char* command, uint16_t port,
                    const std::function<void(tamor_devkit::LoopbackHttpServer&)>& started);

}  // namespace tamor_cli
