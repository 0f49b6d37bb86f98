// `tamor-navi match`: plans a trip on offline route data through the
// engine's route-plan interface, drives generated GPS fixes along the route
// (or off it) through the map matcher on a manual clock, one second a fix,
// and prints what the matcher made of every fix.
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/RoutePlanning.h"
#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/util/NaviLog.h"
#include "platform/clock/ProcessClock.h"
#include "tools/datagen/DriveModel.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_cli {

namespace {

// The defaults quoted in the help texts for speed and noise are not set here. An absent option
// leaves the value DriveOptions starts with, so the texts and that struct have to be changed
// together. The accepted ranges are likewise kept elsewhere, in ParseMatch.
OptionSpec MatchSpec() {
    OptionSpec s("match", "drive generated GPS fixes along a planned route through the map matcher");
    s.Value("data", "DIR", "the offline route data to plan on")
        .Value("from", "LON,LAT", "the start, in degrees")
        .Value("to", "LON,LAT", "the destination, in degrees")
        .Value("time", "HH:MM", kTimeHelp)
        .Value("speed", "M/S", "driving speed (default 12)")
        .Value("noise", "M", "standard deviation of the fixes' position error (default 3)")
        .Value("seed", "N", "seed of the noise (default 1)")
        .Value("leave-at", "M", "leave the route this far from its start and drive straight on for 300 m")
        .Value("config", "DIR", "load the matcher's settings from DIR/MMConfig.cfg")
        .Flag("json",
              "print one JSON array: per fix state, arrival, weight, routeDist, held, lon, lat "
              "(matched), fixLon, fixLat")
        .Notes(
            "States: 0 none, 1 off the route, 2 off the route (forced), 3 on the route.\n"
            "Arrival: 0 on the way, 1 near the destination, 2 arrived.");
    return s;
}

// The copy takes the size of the result's own field, so name must stay at least that large. Its
// 33rd unit remains zero behind a name that fills all 32 units, and the converter is given 32 as
// the length.
std::string RoadName(const navi::_Match_Result_t& r) {
    unsigned short name[33] = {};
    std::memcpy(name, r.roadName, sizeof r.roadName);
    return navi::RPUtf16ToUtf8(name, 32);
}

// Returns true when the option is absent, leaving *out as it was, and also when the value is
// accepted. On false, *rc holds the usage error's exit code and *out is unchanged. Both bounds are
// included: with 0.1 to 100, a speed of 0.1 passes and 0.05 ends with "--speed takes a number from
// 0.1 to 100".
bool NumberOption(const OptionSpec& spec, const Args& a, const char* name, double min, double max, double* out,
                  int* rc) {
    if (!a.Has(name)) return true;
    double v = 0;
    if (!ParseNumber(a.Get(name), &v) || v < min || v > max) {
        char why[160];
        std::snprintf(why, sizeof why, "--%s takes a number from %g to %g", name, min, max);
        *rc = UsageError(spec, why);
        return false;
    }
    *out = v;
    return true;
}

// What `match` is asked for, checked.
struct MatchRequest {
    TripPoint from, to;
    navi::_NE_CalcRouteTime_t departure{};
    // Speed, noise and leaveAt keep their initial values unless the option was given. RunMatch
    // reads a leaveAt of 0 or more as a drive that leaves the route, so 0 is a real distance and
    // not "unset".
    tamor_datagen::DriveOptions drive;
};

// Returns -1 when the request is complete, otherwise the exit code to end with, which is why
// RunMatch tests for rc >= 0. After a failure *m may be partly filled and must not be used.
int ParseMatch(const OptionSpec& spec, const Args& a, MatchRequest* m) {
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is needed");
    if (!a.Has("from") || !a.Has("to")) return UsageError(spec, "--from and --to are needed");
    std::string why;
    if (!ParsePosition(a.Get("from"), &m->from.lon, &m->from.lat, &why)) return UsageError(spec, "--from: " + why);
    if (!ParsePosition(a.Get("to"), &m->to.lon, &m->to.lat, &why)) return UsageError(spec, "--to: " + why);
    int rc = 0;
    if (!DepartureOption(spec, a, &m->departure, &rc)) return rc;
    // The || chain stops at the first bad value, so one message is printed and rc belongs to that
    // option.
    if (!NumberOption(spec, a, "speed", 0.1, 100, &m->drive.speed, &rc) ||
        !NumberOption(spec, a, "noise", 0, 100, &m->drive.noise, &rc) ||
        !NumberOption(spec, a, "leave-at", 0, 1e7, &m->drive.leaveAt, &rc))
        return rc;
    // Unlike the options above, the seed is written to the drive even when it was not given, so
    // the default of 1 is decided here. The lower bound of 0 keeps the cast to an unsigned type
    // from changing the number.
    long long seed = 1;
    if (a.Has("seed") && !ParseInteger(a.Get("seed"), 0, 1000000000, &seed))
        return UsageError(spec, "--seed takes a whole number from 0 to 1000000000");
    m->drive.seed = static_cast<uint64_t>(seed);
    if (a.Has("config") && a.Get("config").empty()) return UsageError(spec, "--config: the folder name is empty");
    return -1;
}

// --config DIR: the matcher's settings from DIR/MMConfig.cfg. What was read
// before a failure stays, the rest keeps the defaults.
void LoadMatchConfig(const std::string& dir, navi::CMMConfig* config) {
    std::vector<unsigned short> folder = navi::RPUtf8ToUtf16(dir);
    // The string is built from a bare pointer without a length, so the units need a closing zero.
    folder.push_back(0);
    config->SetDataFolder(_tamor_vi::CVString(folder.data()));
    const int loaded = config->Load();
    // Two results have to be 1: the load as a whole and the blocks inside the file. When the load
    // itself failed, its text is the one reported. Neither failure ends the command; matching goes
    // on with what config holds.
    if (loaded != 1 || config->GetBlocksResult() != 1) {
        std::fprintf(stderr, "match: %s: %s; the built-in values stand for what was not read\n",
                     (dir + "/MMConfig.cfg").c_str(),
                     FailureText(loaded != 1 ? navi::CMMConfig::LoadResultText(loaded)
                                             : navi::CMMConfig::BlocksResultText(config->GetBlocksResult()))
                         .c_str());
    }
}

// A drive's fix as positioning hands it to the matcher.
navi::_Location_Result_t FixOf(const tamor_datagen::DriveFix& f, double noise) {
    navi::_Location_Result_t fix;
    // Fields not set below must read as zero, not as stack contents. Clearing by memset requires
    // that the struct stays plain data.
    std::memset(&fix, 0, sizeof fix);
    fix.hasResult = 1;
    fix.fixed = 1;
    fix.fixWeight = 1.0;
    // The tick is read at the moment of the call, so a fix has to be built after the clock was
    // advanced for it, as RunMatch does.
    fix.item.tick = NGetTickCount();
    fix.item.x = f.lon;
    fix.item.y = f.lat;
    fix.item.speed = static_cast<float>(f.speed);
    fix.item.angle = static_cast<float>(f.course);
    // The spread the drive was generated with is also stated as the fix's precision, so --noise
    // changes both the positions and what the matcher is told about them.
    fix.item.hPrecision = static_cast<float>(noise);
    fix.item.source = 2;
    return fix;
}

// One fix's match: a line, or an element of the JSON list.
void PrintMatch(std::size_t i, const navi::_Match_Result_t& r, const tamor_datagen::DriveFix& f,
                navi::CMapMatch& matcher, cJSON* list) {
    // A null list selects the text line. Road name and the matcher's reason appear in that line
    // alone, not in the JSON.
    if (list) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "state", r.state);
        cJSON_AddNumberToObject(o, "arrival", r.arrival);
        cJSON_AddNumberToObject(o, "weight", r.weight);
        cJSON_AddNumberToObject(o, "routeDist", r.routeDist);
        cJSON_AddNumberToObject(o, "held", r.held);
        cJSON_AddNumberToObject(o, "lon", r.matchedPos.x);
        cJSON_AddNumberToObject(o, "lat", r.matchedPos.y);
        cJSON_AddNumberToObject(o, "fixLon", f.lon);
        cJSON_AddNumberToObject(o, "fixLat", f.lat);
        // The array takes ownership of o here; deleting the list in RunMatch frees every element.
        cJSON_AddItemToArray(list, o);
        return;
    }
    // GetLastReason speaks of the matcher's latest call, so this line must be printed before the
    // next fix is matched.
    std::printf("%4zu  state %d  arrival %d  weight %7.3f  routeDist %6u m  %s  %-24s  %s\n", i, r.state, r.arrival,
                r.weight, r.routeDist, r.held ? "held" : "    ", RoadName(r).c_str(), matcher.GetLastReason());
}

int RunMatch(const Args& a) {
    const OptionSpec spec = MatchSpec();
    MatchRequest m;
    if (const int rc = ParseMatch(spec, a, &m); rc >= 0) return rc;
    const tamor_datagen::DriveOptions& drive = m.drive;
    navi::CMMConfig config;
    if (a.Has("config")) LoadMatchConfig(a.Get("config"), &config);

    std::string why;
    navi::CRPConfig rpConfig;
    navi::CRoutePlanIF plan;
    navi::CRoute* route = nullptr;
    if (!PlanEngineRoute(a.Get("data"), m.from, {}, m.to, m.departure, &rpConfig, &plan, &route, &why)) {
        std::fprintf(stderr, "match: %s\n", why.c_str());
        return 1;
    }

    tamor_datagen::DriveModel model(RouteLine(*route), drive);
    std::vector<tamor_datagen::DriveFix> fixes = model.Fixes();
    if (fixes.empty()) {
        std::fprintf(stderr, "match: the route is too short to drive\n");
        return 1;
    }

    // The matcher is given pointers to config, plan and route. It is declared after them, so it is
    // destroyed first and they outlive it.
    navi::CMapMatch matcher;
    matcher.Init(&config);
    matcher.SetRoutePlan(&plan);
    matcher.SetRoute(route);
    // Arrival as guidance judges it: past the route's last manoeuvre.
    matcher.SetLastManoeuvre(navi::CRouteGuide::GetLastManoeuvrePosition(route));

    const bool json = a.Has("json");
    if (!json)
        std::printf("route %.0f m, %zu fixes at %.1f m/s%s\n", route->GetLength(), fixes.size(), drive.speed,
                    drive.leaveAt >= 0 ? ", leaving the route" : "");
    cJSON* list = json ? cJSON_CreateArray() : nullptr;
    // The manual clock is taken after planning, so the planner above does not run under it. It
    // stays in force until the function returns.
    tamor_platform::ManualClockScope clock;
    navi::_Match_Result_t last{};
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        // The first fix is matched at the starting time, without an advance. Three fixes are thus
        // matched at 0, 1000 and 2000 ms.
        if (i) tamor_platform::ProcessClock::Advance(1000);
        navi::_Location_Result_t fix = FixOf(fixes[i], drive.noise);
        // A fresh zeroed result for each fix keeps values of the previous match from showing
        // through.
        navi::_Match_Result_t r{};
        matcher.Match(&fix, &r);
        last = r;
        PrintMatch(i, r, fixes[i], matcher, list);
    }
    if (json) {
        // cJSON_Print returns null when memory runs out, and an empty array is printed in its
        // place. The text belongs to cJSON's allocator, hence cJSON_free, which accepts null.
        char* text = cJSON_Print(list);
        std::printf("%s\n", text ? text : "[]");
        cJSON_free(text);
        cJSON_Delete(list);
    } else {
        // The list of fixes was checked to be non-empty, so last holds a real match by now.
        std::printf("last: state %d, arrival %d, route distance %u m of %.0f m\n", last.state, last.arrival,
                    last.routeDist, route->GetLength());
    }
    return 0;
}

// Constructed during static initialisation, this object hands the name, the option description and
// the run function to the command framework.
TamorCommand matchCmd("match", MatchSpec, RunMatch);

}  // namespace

}  // namespace tamor_cli
