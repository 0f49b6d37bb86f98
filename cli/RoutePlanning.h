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

#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"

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
    int Plan(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to, uint32_t modes,
             std::vector<PlannedRoute>* out);

private:
    std::unique_ptr<navi::CRPConfig> m_config;
    std::unique_ptr<navi::CRouteFactoryOffline> m_factory;
};

// The route nodes of a trip: the start (unlabelled), then the vias and
// `to` as destinations, each labelled with its text.
void TripNodes(const TripPoint& from, const std::vector<TripPoint>& vias, const TripPoint& to,
               navi::_NE_RouteNode_t* start, navi::CRouteNodeArray* dests);

// "LON,LAT" in degrees.
bool ParseLonLat(const std::string& s, TripPoint* out);
// Preference bits from "1", "1,4" or names such as "fast".
bool ParseModes(const std::string& s, uint32_t* bits);
std::string StatusText(uint32_t status);
std::string TurnCodeText(int code);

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
