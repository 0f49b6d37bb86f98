#pragma once
// Offline route planning for the command line: the trip options (--from,
// --via, --to, --time, --mode) and each preference's route printed (legs,
// steps, manoeuvres, turn list) as text or JSON. The planners are in
// devkit/region/TripPlanner.h.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "devkit/region/TripPlanner.h"

struct cJSON;

namespace tamor_cli {

using tamor_devkit::OfflinePlanner;
using tamor_devkit::OfflineRouteConfig;
using tamor_devkit::PlanEngineRoute;
using tamor_devkit::PlannedRoute;
using tamor_devkit::RouteLine;
using tamor_devkit::StatusText;
using tamor_devkit::TripNodes;
using tamor_devkit::TripPoint;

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

// The progress of `track gen` (tamor_devkit::GenerateTrack's progress):
// "track gen: planning on DATA" on a terminal while the trip is planned.
void TrackGenProgress(const std::string& text);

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
