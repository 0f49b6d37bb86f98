// `tamor-navi route`: plans a trip on offline route data with the engine's
// offline route factory, or through an online route service, and prints,
// per preference, the legs, the steps with their road names and
// manoeuvres, and the turn list.
#include <cjson/cJSON.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/OnlinePlanning.h"
#include "cli/RoutePlanning.h"

namespace tamor_cli {

namespace {

OptionSpec RouteSpec() {
    OptionSpec s("route", "plan a route on offline route data or through a route service");
    s.Value("data", "DIR", "plan on the offline route data in DIR")
        .Value("online", "URL", "plan through the route service at http://HOST[:PORT]/ (plain HTTP only)")
        .Value("from", "LON,LAT", "the start, in degrees")
        .Value("to", "LON,LAT", "the destination, in degrees")
        .Value("via", "LON,LAT", "a via point (up to four, in order; repeat the option)")
        .Value("mode", "M[,M...]", "preferences: 1, 2, 4, 8 or 16 (default 1; see below)")
        .Value("time", "HH:MM", "departure time for both planners (default: now)")
        .Value("timeout", "SECONDS",
               "online: give up on the service after SECONDS in all (default 30; one attempt takes at most 15)")
        .Flag("json", "print JSON: codes with their texts, links with their shape points")
        .Flag("progress", "say on standard error what takes long, also when it is not a terminal")
        .Notes(kPreferenceHelp);
    return s;
}

// Reads one position for RunRoute. On failure the usage error, naming the option, is already
// printed and *rc holds the exit status to return; on success *rc is left as it was.
bool Point(const OptionSpec& spec, const std::string& name, const std::string& text, TripPoint* out, int* rc) {
    std::string why;
    if (!ParsePosition(text, &out->lon, &out->lat, &why)) {
        *rc = UsageError(spec, "--" + name + ": " + why);
        return false;
    }
    return true;
}

// Checks every argument before a planner is opened, plans with one of the two planners into the
// same list of routes, and prints that list as JSON or text. The exit status is 0 only when every
// preference was planned.
int RunRoute(const Args& a) {
    const OptionSpec spec = RouteSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    const std::string dir = a.Get("data"), online = a.Get("online");
    // Equal answers mean that both options were given or neither was; each case is refused.
    if (a.Has("data") == a.Has("online")) return UsageError(spec, "either --data or --online is needed");
    if (a.Has("data") && dir.empty()) return UsageError(spec, "--data: the folder name is empty");
    if (!a.Has("from") || !a.Has("to")) return UsageError(spec, "--from and --to are needed");
    TripPoint from, to;
    std::vector<TripPoint> vias;
    int rc = 0;
    // The start is read before the destination, and the first that fails supplies the exit status.
    if (!Point(spec, "from", a.Get("from"), &from, &rc) || !Point(spec, "to", a.Get("to"), &to, &rc)) return rc;
    for (const std::string& v : a.All("via")) {
        TripPoint p;
        if (!Point(spec, "via", v, &p, &rc)) return rc;
        vias.push_back(p);
    }
    // Counted after parsing, so a malformed fifth point is reported for its form and not for the
    // number of points.
    if (vias.size() > 4) return UsageError(spec, "at most four via points");
    uint32_t modes = 0;
    for (const std::string& m : a.All("mode"))
        if (!ParseModes(m, &modes)) return UsageError(spec, "--mode takes 1, 2, 4, 8 or 16 (comma-separated)");
    // Zero means that no --mode was given, since the preferences are nonzero bits; preference 1 is
    // then planned.
    if (!modes) modes = 1;
    navi::_NE_CalcRouteTime_t time{};
    if (!DepartureOption(spec, a, &time, &rc)) return rc;
    // Kept in seconds to match the option, while the planner takes milliseconds. The largest
    // value, 3600, becomes 3600000 and still fits an int.
    long long timeout = tamor_cli::OnlinePlanner::kWaitMs / 1000;
    if (a.Has("timeout") && !ParseInteger(a.Get("timeout"), 1, 3600, &timeout))
        return UsageError(spec, "--timeout takes whole seconds from 1 to 3600");
    std::string why;
    // Only the form of the address is checked here, hence the null output; the planner gets the
    // text itself when it is opened.
    if (a.Has("online") && !ParseServiceUrl(online, nullptr, &why)) {
        std::fprintf(stderr, "tamor-navi route: %s\n", why.c_str());
        return 2;
    }

    // Declared before the planners because the online one is given its address: locals are
    // destroyed in reverse order, so the progress display outlives it.
    Progress progress("route", a.Has("progress"));
    OfflinePlanner planner;
    OnlinePlanner onlinePlanner(&progress, static_cast<int>(timeout) * 1000);
    std::string error;
    // Both planners exist but only one is opened: an empty online text selects the offline
    // planner, here and again for the planning below.
    if (online.empty() ? !planner.Open(dir, &error) : !onlinePlanner.Open(online, &error)) {
        std::fprintf(stderr, "route: %s\n", error.c_str());
        return 1;
    }
    std::vector<PlannedRoute> routes;
    int r = 0;
    if (online.empty()) {
        progress.Say("planning on " + dir);
        r = planner.Plan(from, vias, to, modes, time, &routes);
        progress.Done();
        // The routes are changed here, not just read: one that lacks data also gets the trip
        // points outside the data, before anything is printed.
        for (PlannedRoute& p : routes) {
            if (p.status == navi::kRouteStatusMissingData) p.outside = planner.PointsOutside(from, vias, to);
            // What failed is said on standard error with the file and why,
            // as the route data's dump says it.
            for (const std::string& why : p.failures)
                std::fprintf(stderr, "tamor-navi route: preference %u: %s\n", p.mode, why.c_str());
        }
    } else {
        r = onlinePlanner.Plan(from, vias, to, modes, time, &routes);
        // The results go to standard output; what failed is said on
        // standard error as well, with the service asked.
        for (const PlannedRoute& p : routes)
            if (p.status != navi::kRouteStatusOk)
                std::fprintf(stderr, "tamor-navi route: preference %u: %s (%s)\n", p.mode, StatusText(p).c_str(),
                             online.c_str());
        // With an empty list the loop above has nothing to report, so the planner's result code is
        // given instead.
        if (routes.empty()) std::fprintf(stderr, "tamor-navi route: no route from %s: result %d\n", online.c_str(), r);
    }
    // Starts from whether there are routes at all, since an empty list would otherwise pass as
    // fully planned. With two preferences, one planned and one failed, the result is false and the
    // exit status 1.
    bool allPlanned = !routes.empty();
    for (const PlannedRoute& p : routes) allPlanned = allPlanned && p.status == navi::kRouteStatusOk;
    if (a.Has("json")) {
        cJSON* root = cJSON_CreateObject();
        cJSON_AddBoolToObject(root, "planned", allPlanned);
        // The planner's own code only where it tells of a failure.
        if (r != 1) cJSON_AddNumberToObject(root, "result", r);
        cJSON* list = cJSON_AddArrayToObject(root, "preferences");
        // The array takes over each item and root owns the array, so the one cJSON_Delete below
        // frees the whole tree.
        for (const PlannedRoute& p : routes) cJSON_AddItemToArray(list, RouteToJson(p, from, vias, to));
        // The printed text is a separate allocation that root does not own, so it is freed on its
        // own. It is null when printing fails, and an empty object is then written.
        char* text = cJSON_Print(root);
        std::printf("%s\n", text ? text : "{}");
        // The reasons are the same for every preference: said once.
        for (const PlannedRoute& p : routes)
            if (p.status == navi::kRouteStatusMissingData) {
                // Goes to standard error so that standard output holds nothing but the JSON
                // document.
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

TamorCommand routeCmd("route", RouteSpec, RunRoute);

}  // namespace

}  // namespace tamor_cli
