#pragma once
// A stand-in for the online route service, served by the loopback server:
// it answers "/direction?version=6" queries by planning on offline route
// data with the engine's own offline planner and writes the plan in the
// service's JSON (encoded shapes and all). The same trip planned offline and
// through this service can therefore be compared step by step.
//
// Its choices where the real service is not known:
// - origin, waypoints and destination must be positions ("lat,lon"); a
//   place given by name is answered with error 2;
// - "policy" picks the preference (0 → 1, 1 → 4, 2 → 8, -1 → 16, 3 → 32);
//   avoiding congestion (32) is planned as the recommended route, since
//   the stand-in knows no congestion;
// - planning failures become service errors: missing route data 3, a point
//   without a road nearby 4, anything else 1; a malformed query 2;
// - "route_traffic" 1 adds a traffic part to the route, 2 answers with the
//   traffic part alone (a refresh); traffic states cut the route into two
//   stretches, "1" then "2", under a digest that changes with every answer.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "engine/guidance/route_plan/RPConfig.h"
#include "engine/guidance/route_plan/Route.h"

namespace navi {
class CRouteFactoryOffline;
}

namespace tamor_devkit {

// A direction query as the service reads it.
struct DirectionQuery {
    std::map<std::string, std::string> params;  // decoded values
    navi::_NE_Pos_t origin{0, 0};
    std::vector<navi::_NE_Pos_t> waypoints;
    navi::_NE_Pos_t destination{0, 0};
    int policy = 0;
    int routeTraffic = 0;
};

// Reads the target of a request ("/direction?version=6&..."): false (with a
// reason) when it is not a direction query the service can answer.
bool ParseDirectionQuery(const std::string& target, DirectionQuery* out, std::string* why);

// The preference bit a policy stands for; 0 for an unknown policy.
uint32_t PolicyCalcMode(int policy);

class StandInRouteService {
public:
    // Plans on the route data the configuration's offline part names.
    explicit StandInRouteService(const navi::CRPConfig& offlineConfig);
    ~StandInRouteService();
    StandInRouteService(const StandInRouteService&) = delete;
    StandInRouteService& operator=(const StandInRouteService&) = delete;

    // Installs the service as the server's handler.
    void Attach(LoopbackHttpServer& server);
    // The answer to one request.
    HttpReply Answer(const ReceivedRequest& request);

    int answered() const;

private:
    // Plans the query into a copy kept by the service: 0 and the route, or
    // a service error code.
    int Plan(const DirectionQuery& q, navi::CRoute& out);

    navi::CRPConfig config_;
    navi::CRouteFactoryOffline* planner_ = nullptr;
    mutable std::mutex mutex_;  // one plan at a time: the planner is single-threaded
    int answered_ = 0;
    int requestId_ = 0;
};

}  // namespace tamor_devkit
