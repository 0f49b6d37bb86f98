#pragma once
// Route planning through an online route service for the command line: the
// engine's online route factory, pointed at the service the user names.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/RoutePlanning.h"
#include "engine/guidance/route_plan/online/RouteFactoryOnline.h"

namespace tamor_cli {

// The service's base ("host", "host:port", either followed by a path
// without its last "/"; at most 67 characters) of an URL
// "http://host[:port][/path]": the requests go to BASE/direction?...; false
// with a reason for anything else (the engine's client speaks plain HTTP
// only; a base takes no query). base may be null.
bool ParseServiceUrl(const std::string& url, std::string* base, std::string* why);

class OnlinePlanner {
public:
    // The whole wait for the service unless set, and the most one attempt
    // of the HTTP client may take of it.
    static constexpr int kWaitMs = 30000;
    static constexpr int kAttemptMs = 15000;
    // progress tells that the command is waiting (may be null); waitMs
    // bounds the whole wait for the service, each attempt of the HTTP
    // client having at most kAttemptMs of it.
    explicit OnlinePlanner(Progress* progress = nullptr, int waitMs = kWaitMs);
    ~OnlinePlanner();

    bool Open(const std::string& url, std::string* error);
    // As OfflinePlanner::Plan; the routes stay valid until the next Plan. A
    // reply longer than the configuration's reply limit is not held: its
    // preference fails as out of memory.
    int Plan(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to, uint32_t modes,
             const navi::_NE_CalcRouteTime_t& time, std::vector<PlannedRoute>* out);

    navi::CRPConfig& config() { return *m_config; }

private:
    Progress* m_progress;
    int m_waitMs;
    std::string m_url;
    std::unique_ptr<navi::CRPConfig> m_config;
    std::unique_ptr<navi::CRouteFactoryOnline> m_factory;
};

}  // namespace tamor_cli
