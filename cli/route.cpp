// `tamor-navi route`: plans a trip on offline route data with the engine's
// offline route factory and prints, per preference, the legs, the steps with
// their road names and manoeuvres, and the turn list.
#include <cjson/cJSON.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/OnlinePlanning.h"
#include "cli/RoutePlanning.h"

namespace tamor_cli {

namespace {

const char kUsage[] =
    "route (--data DIR | --online URL) --from LON,LAT --to LON,LAT [--via LON,LAT ...] [--mode M ...] [--json]";

int Usage(const char* why) {
    std::fprintf(stderr, "route: %s\nusage: tamor-navi %s\n", why, kUsage);
    return 2;
}

int RunRoute(const std::vector<std::string>& args) {
    std::string dir, online;
    TripPoint from, to;
    std::vector<TripPoint> vias;
    bool haveFrom = false, haveTo = false, json = false;
    uint32_t modes = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--json") {
            json = true;
        } else if (a == "--data" && hasValue) {
            dir = args[++i];
        } else if (a == "--online" && hasValue) {
            online = args[++i];
        } else if (a == "--from" && hasValue) {
            if (!(haveFrom = ParseLonLat(args[++i], &from))) return Usage("--from takes LON,LAT in degrees");
        } else if (a == "--to" && hasValue) {
            if (!(haveTo = ParseLonLat(args[++i], &to))) return Usage("--to takes LON,LAT in degrees");
        } else if (a == "--via" && hasValue) {
            TripPoint v;
            if (!ParseLonLat(args[++i], &v)) return Usage("--via takes LON,LAT in degrees");
            vias.push_back(v);
        } else if (a == "--mode" && hasValue) {
            if (!ParseModes(args[++i], &modes)) return Usage("--mode takes 1, 2, 4, 8 or 16 (comma-separated)");
        } else {
            return Usage(("unexpected argument " + a).c_str());
        }
    }
    if (dir.empty() == online.empty()) return Usage("either --data or --online is needed");
    if (!haveFrom || !haveTo) return Usage("--from and --to are needed");
    if (vias.size() > 4) return Usage("at most four via points");
    if (!modes) modes = 1;

    OfflinePlanner planner;
    OnlinePlanner onlinePlanner;
    std::string error;
    if (online.empty() ? !planner.Open(dir, &error) : !onlinePlanner.Open(online, &error)) {
        std::fprintf(stderr, "route: %s\n", error.c_str());
        return 1;
    }
    std::vector<PlannedRoute> routes;
    int r = online.empty() ? planner.Plan(from, vias, to, modes, &routes)
                           : onlinePlanner.Plan(from, vias, to, modes, &routes);
    bool allPlanned = !routes.empty();
    for (const PlannedRoute& p : routes) allPlanned = allPlanned && p.status == navi::kRouteStatusOk;
    if (json) {
        cJSON* root = cJSON_CreateObject();
        cJSON_AddNumberToObject(root, "result", r);
        cJSON* list = cJSON_AddArrayToObject(root, "preferences");
        for (const PlannedRoute& p : routes) cJSON_AddItemToArray(list, RouteToJson(p, from, vias, to));
        char* text = cJSON_Print(root);
        std::printf("%s\n", text ? text : "{}");
        // The reasons are the same for every preference: said once.
        for (const PlannedRoute& p : routes)
            if (p.status == navi::kRouteStatusMissingData) {
                PrintMissingReasons(stderr, p, "route: ");
                break;
            }
        cJSON_free(text);
        cJSON_Delete(root);
    } else {
        if (routes.empty()) std::printf("no route: result %d\n", r);
        for (const PlannedRoute& p : routes) PrintRoute(stdout, p, from, vias, to);
    }
    return allPlanned ? 0 : 1;
}

TamorCommand routeCmd("route", kUsage, "plan a route on offline route data or through a route service", RunRoute);

}  // namespace

}  // namespace tamor_cli
