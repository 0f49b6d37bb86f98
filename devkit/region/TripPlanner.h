#pragma once
// Offline trips on a route data folder: the engine's offline route factory
// planning a trip for a set of preferences (route, routesearch), and the
// engine's route-plan interface planning the one route a drive follows
// (track gen, match, the demo).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"
#include "tools/datagen/DriveModel.h"

namespace tamor_devkit {

struct TripPoint {
    double lon = 0;
    double lat = 0;
    std::string label;  // printed beside the position when set
};

struct PlannedRoute {
    uint32_t mode = 0;
    uint32_t status = 0;
    bool online = false;               // the planner that gave the status
    bool outOfMemory = false;          // online: memory ran out holding the reply
    bool overLimit = false;            // online: the reply passed the reply limit
    bool timedOut = false;             // online: the service was reached but did not answer in time
    bool cut = false;                  // online: the service's answer ended before it was whole
    bool badAnswer = false;            // online: the service's answer was not HTTP
    std::vector<std::string> outside;  // offline: the trip points outside the data
    uint32_t missing[34] = {};
    // Offline: why each missing district's data is absent (path and reason).
    std::string missingWhy[34];
    // Offline, for a plan that failed otherwise: what the data's readers
    // found (path and reason); empty when none said.
    std::vector<std::string> failures;
    navi::CRoute* route = nullptr;  // owned by the planner; valid until the next Plan
};

class OfflinePlanner {
public:
    OfflinePlanner();
    ~OfflinePlanner();

    // false with a message when the folder holds no usable route data.
    bool Open(const std::string& dir, std::string* error);
    // Plans from `from` through `vias` to `to` for every preference bit in
    // modes. Returns the factory's result code; one entry per preference.
    // time is the departure (valid with hour and minute).
    int Plan(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to, uint32_t modes,
             const navi::_NE_CalcRouteTime_t& time, std::vector<PlannedRoute>* out);
    // Where a trip point lies outside the data: "the start", "via point 2",
    // "the destination"; empty when every point is covered.
    std::vector<std::string> PointsOutside(const TripPoint& from, const std::vector<TripPoint>& vias,
                                           const TripPoint& to);

private:
    std::unique_ptr<navi::CRPConfig> m_config;
    std::unique_ptr<navi::CRouteFactoryOffline> m_factory;
};

// A route-plan configuration for the offline route data in dir (net mode 1,
// the generated data's district file names). false with a message when the
// folder name does not fit.
bool OfflineRouteConfig(const std::string& dir, navi::CRPConfig* config, std::string* error);

// Plans a trip in net mode 1 through the engine's route-plan interface, so
// that road matching has the route database behind it (config and plan
// must outlive the route). false with a message when the folder has no
// route data or no route was found. time is the departure.
bool PlanEngineRoute(const std::string& dir, const TripPoint& from, const std::vector<TripPoint>& vias,
                     const TripPoint& to, const navi::_NE_CalcRouteTime_t& time, navi::CRPConfig* config,
                     navi::CRoutePlanIF* plan, navi::CRoute** route, std::string* why);
// The route's shape from start to end, junction points once.
std::vector<tamor_datagen::GeoPt> RouteLine(const navi::CRoute& route);
// Distances along a line to its corners: a change of course of 45 degrees
// or more between segments of a metre or more.
std::vector<double> LineCorners(const std::vector<tamor_datagen::GeoPt>& line);

// The route nodes of a trip: the start (unlabelled), then the vias and
// `to` as destinations, each labelled with its text.
void TripNodes(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to,
               navi::_NE_RouteNode_t* start, navi::CRouteNodeArray* dests);

// The words of a planned route's status ("planned", "cannot reach the
// service", "out of memory (1007)" ...).
std::string StatusText(const PlannedRoute& r);

// The message of the thread's last failure (path and reason), or fallback
// when none was recorded.
std::string LastFailureText(const char* fallback);

}  // namespace tamor_devkit
