#pragma once
// Offline route planning for the command line: opens a route data folder
// with the engine's offline route factory, plans a trip for a set of
// preferences and prints each preference's route (legs, steps, manoeuvres,
// turn list) as text or JSON.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"
#include "tools/datagen/DriveModel.h"

struct cJSON;

namespace tamor_cli {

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
    std::vector<std::string> outside;  // offline: the trip points outside the data
    uint32_t missing[34] = {};
    // Offline: why each missing district's data is absent (path and reason).
    std::string missingWhy[34];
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
    // time is the departure (valid with hour and minute; see DepartureTime).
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
// route data or no route was found. time is the departure (DepartureTime).
bool PlanEngineRoute(const std::string& dir, const TripPoint& from, const std::vector<TripPoint>& vias,
                     const TripPoint& to, const navi::_NE_CalcRouteTime_t& time, navi::CRPConfig* config,
                     navi::CRoutePlanIF* plan, navi::CRoute** route, std::string* why);
// The route's shape from start to end, junction points once.
std::vector<tamor_datagen::GeoPt> RouteLine(const navi::CRoute& route);

// The route nodes of a trip: the start (unlabelled), then the vias and
// `to` as destinations, each labelled with its text.
void TripNodes(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to,
               navi::_NE_RouteNode_t* start, navi::CRouteNodeArray* dests);

// The trip of --from, --via and --to (via points labelled "via point N");
// false after a usage error (rc set).
bool TripOptions(const OptionSpec& spec, const Args& a, TripPoint* from, std::vector<TripPoint>* vias, TripPoint* to,
                 int* rc);

// The departure both planners are given: the clock time "HH:MM", or now
// when text is empty. false for a text that is no clock time.
bool DepartureTime(const std::string& text, navi::_NE_CalcRouteTime_t* out);
// The departure of --time (declared with kTimeHelp), or now: every command
// that plans a trip plans it for the same time, so the same trip gives the
// same route. false after a usage error (rc set).
bool DepartureOption(const OptionSpec& spec, const Args& a, navi::_NE_CalcRouteTime_t* out, int* rc);
extern const char kTimeHelp[];

// Preference bits from "1" or "1,4": each of 1, 2, 4, 8, 16.
bool ParseModes(const std::string& s, uint32_t* bits);
// What the preferences mean, for the help of the commands that take them.
extern const char kPreferenceHelp[];
// The words of a planned route's status ("planned", "cannot reach the
// service", "out of memory (1007)" ...).
std::string StatusText(const PlannedRoute& r);

// One line per missing district whose absence has a known reason.
void PrintMissingReasons(std::FILE* out, const PlannedRoute& r, const char* indent);
// Full report: legs, steps with their manoeuvres, and the turn list.
void PrintRoute(std::FILE* out, const PlannedRoute& r, const TripPoint& from, const std::vector<TripPoint>& vias,
                const TripPoint& to);
// Summary line and turn list; with maneuversOnly the items that only go
// straight on are left out.
void PrintTurnList(std::FILE* out, const PlannedRoute& r, bool maneuversOnly);
cJSON* RouteToJson(const PlannedRoute& r, const TripPoint& from, const std::vector<TripPoint>& vias,
                   const TripPoint& to);

}  // namespace tamor_cli
