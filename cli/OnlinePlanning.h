#pragma once
// Route planning through an online route service for the command line: the
// engine's route-plan interface in the online-only net mode, pointed at the
// service the user names.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/RoutePlanning.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"

namespace tamor_cli {

// The service host ("host" or "host:port", at most 67 characters) of a URL
// "http://host[:port][/...]" or a bare "host[:port]"; false with a reason
// for anything else (the engine's client speaks plain HTTP only).
bool ParseServiceUrl(const std::string& url, std::string* host, std::string* why);

class OnlinePlanner {
public:
    OnlinePlanner();
    ~OnlinePlanner();

    bool Open(const std::string& url, std::string* error);
    // As OfflinePlanner::Plan; the routes stay valid until the next Plan.
    int Plan(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to, uint32_t modes,
             std::vector<PlannedRoute>* out);

private:
    std::unique_ptr<navi::CRPConfig> m_config;
    std::unique_ptr<navi::CRoutePlanIF> m_plan;
};

}  // namespace tamor_cli
