#pragma once
// The services of the debug portal: one request in, one result dictionary
// out. The server finds a service in a fixed table by its name; each runs on
// a request thread of the server, several at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "debugportal/PortalJson.h"

namespace lvw {

// What a service sees of a request: its decoded path and query parameters.
struct PortalRequest {
    std::string path;
    std::map<std::string, std::string> query;
    // The value of a query parameter; null when absent.
    const std::string* Param(const std::string& name) const {
        auto it = query.find(name);
        return it == query.end() ? nullptr : &it->second;
    }
};

class WebServiceBaseController {
public:
    virtual ~WebServiceBaseController() = default;
    // The result dictionary; null when it cannot be made (the server then
    // answers with its own failure reply).
    virtual JsonPtr handleRequest(const PortalRequest& request) = 0;

    // The service answering a name ("loadViewTree", "moveView",
    // "highlightView", "loadLog"); null for any other name.
    static std::unique_ptr<WebServiceBaseController> ForService(const std::string& name);

    // While the server stops, waits of the services end at once, so that the
    // server can join its threads without waiting out a long poll.
    static void SetStopping(bool stopping);
    static bool Stopping();
    // Sleeps about ms of real time or until the server stops.
    static void Pause(int ms);
    // Runs block on the main queue and waits for it at most timeoutMs of
    // real time (or until the server stops); false when it did not run in
    // time. The block may still run later: it must own what it touches.
    static bool OnMainQueue(std::function<void()> block, int timeoutMs);

    // How long a request waits for the main thread to read the tree.
    static constexpr int kMainQueueTimeoutMs = 5000;
};

// Integer text in full ("12", "-3"); false for anything else.
bool ParseInt64(const std::string& text, int64_t* out);

}  // namespace lvw
