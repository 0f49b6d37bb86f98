// `tamor-navi guide`: route guidance along a route, as the engine drives it.
// Plans a trip on offline route data (or reads a described route), hands
// it to the guidance facade, starts guidance and then moves the vehicle
// along the route step by step on the process's manual clock: every step
// becomes a map-match result on the route, and the arrival radii of the
// matcher's defaults raise the guide sub-status to 4 and 5 near the end.
// Every guidance event popped is printed; --points lists the guide points of
// both windows first; --wav speaks the prompts into a WAV file.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/tts/SpokenOutput.h"
#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/GuideDrive.h"
#include "cli/RoutePlanning.h"
#include "cli/Text.h"
#include "devkit/routemodel/RouteDescription.h"
#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "engine/guidance/map_match/src/ArriveJudge.h"
#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "platform/clock/ProcessClock.h"

namespace tamor_cli {

namespace {

OptionSpec GuideSpec() {
    OptionSpec s("guide", "drive along a route through route guidance and print its events");
    s.Value("data", "DIR", "plan on the offline route data in DIR")
        .Value("from", "LON,LAT", "the start, in degrees")
        .Value("to", "LON,LAT", "the destination, in degrees")
        .Value("via", "LON,LAT", "a via point (up to four, in order; repeat the option)")
        .Value("time", "HH:MM", kTimeHelp)
        .Value("route", "FILE", "guide along the route FILE describes (JSON) instead of planning")
        .Value("speed", "M/S", "driving speed (default 10)")
        .Value("step-ms", "MS", "drive time between two fixes in milliseconds (default 1000)")
        .Value("wav", "FILE", "speak the prompts into FILE (16-bit PCM mono), on the drive's timeline")
        .Value("replay-at", "M", "replay the current prompt by hand once the vehicle passes M metres")
        .Flag("points", "first list the guide points of both windows, in route order")
        .Flag("jsonl", "print one JSON object a line")
        .Flag("progress", "say on standard error what takes long, also when it is not a terminal")
        .Notes(
            "Events: routeDist (m), event kind, distance, reference, extra, name1, name2, text, roadName;\n"
            "speak events (kind 1) also voiceType and speakAttr, their text is the spoken text; other events\n"
            "flag, value, subKind and variant, lane events (11-13) lanes (per lane: arrows, mode, plain,\n"
            "marked). Views: 8-10 raster view, 17-19 direction board (name1 background, name2 arrow).\n"
            "Signs: 2-4 road name, 5-7 simple map (plain lines add its positions and exit bearing),\n"
            "11-13 lanes, 20-22 merge, 23-40 and 47-49 warnings, 41-46 camera, 50-52 remaining route\n"
            "(reference: metres, extra: seconds); of three kinds in a row show, update, hide.\n"
            "The drive runs on a manual clock: one fix every --step-ms of drive time, however long the\n"
            "computer takes. With --wav each prompt goes through the voice prompt queue and the speech\n"
            "kit as in the car; the file holds the whole drive, silence between the prompts.\n"
            "Points (--points): window (manoeuvre or sign), pos (m), extent (m), kinds (bits), icon.\n"
            "A route file: {\"origin\":[lon,lat],\"legs\":[[STEP,...],...]}, STEP {\"name\":S,\"links\":[{\"moves\":\n"
            "[[east,north],...],\"class\":C,\"attr\":A,\"out\":N,\"limit\":K,\"name\":S}],\"guides\":[GUIDE,...]},\n"
            "GUIDE {\"kind\":K,\"link\":I,\"shape\":J, RECORD...} with guide-data records by their code names,\n"
            "e.g. \"maneuver\":{\"turnCode\":3,\"flags\":1}. Moves are metres east and north.");
    return s;
}

// Every shape point of the route in driving order with its distance from
// the route start (junction points once, measured along each link's
// shape and scaled to the link's length).
struct RoutePoint {
    // The link and shape position as the engine counts them. At a junction this names the last
    // point of the link before, not the first of the link after; MatchAt corrects for that.
    navi::_RP_ShapeIdx_t idx;
    navi::_NE_Pos_t pos;
    // Must not decrease along the list, because MatchAt finds its place by binary search.
    double dist;
};

// Walks legs, steps and links in order and passes over each link's shape twice: once to measure
// it, once to give its points their distances. The last entry's distance serves DriveGuidance as
// the length of the route.
std::vector<RoutePoint> RoutePoints(const navi::CRoute& route) {
    std::vector<RoutePoint> out;
    for (int l = 0; l < route.GetLegCount(); ++l) {
        const navi::CRouteLeg* leg = route.GetLeg(l);
        for (int s = 0; s < leg->GetStepCount(); ++s) {
            const navi::CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                const navi::CRPLink* link = step->GetLink(static_cast<uint32_t>(k));
                const int n = link->GetShapePointCount();
                double shapeLen = 0;
                std::vector<navi::_NE_Pos_t> pts(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) {
                    link->GetShapePoint(i, pts[static_cast<size_t>(i)]);
                    if (i)
                        shapeLen +=
                            navi::NE_GetGeoDistance(&pts[static_cast<size_t>(i - 1)], &pts[static_cast<size_t>(i)]);
                }
                // Fits the measured shape to the link's stated length, so distances agree with the
                // next link's start. A shape of 98 m on a 100 m link puts the point 49 m along at
                // 50 m. A shape without length gets scale 0, and its points all take the link's
                // start distance.
                const double scale = shapeLen > 0 ? link->GetLength() / shapeLen : 0;
                double along = 0;
                for (int i = 0; i < n; ++i) {
                    if (i)
                        along +=
                            navi::NE_GetGeoDistance(&pts[static_cast<size_t>(i - 1)], &pts[static_cast<size_t>(i)]);
                    // k + s + l is 0 just for the route's very first link, which keeps its first
                    // point. Later links drop theirs, since the link before has already supplied
                    // the same place.
                    if (i == 0 && !out.empty() && k + s + l > 0) continue;  // the shared junction point
                    navi::_RP_ShapeIdx_t idx{l, s, k, i, 0};
                    idx.isLast = route.IsLastShapeIdx(idx);
                    out.push_back(RoutePoint{idx, pts[static_cast<size_t>(i)], link->GetAddDist() + along * scale});
                }
            }
        }
    }
    return out;
}

// A match result on the route at distance d.
navi::_Match_Result_t MatchAt(const std::vector<RoutePoint>& pts, double d, float speed, int arrival) {
    navi::_Match_Result_t r;
    // Fields not set below go to the guidance as zero.
    std::memset(&r, 0, sizeof r);
    r.state = 3;
    r.arrival = arrival;
    r.speed = speed;
    r.matchedSpeed = speed;
    // Cut to whole metres, so 12.9 is reported as 12; the position below is worked out from the
    // uncut distance.
    r.routeDist = static_cast<uint32_t>(d);
    if (pts.empty()) return r;
    // The last point at or before d, and the way to the next one.
    auto it = std::upper_bound(pts.begin(), pts.end(), d, [](double v, const RoutePoint& p) { return v < p.dist; });
    // upper_bound finds the first point beyond d, so the one before it is wanted. With points at
    // 0, 50 and 120 and d at 50, it stands on 120 and i is 1. A distance before the first point
    // falls back to index 0.
    const size_t i = it == pts.begin() ? 0 : static_cast<size_t>(it - pts.begin()) - 1;
    navi::_NE_Pos_t pos = pts[i].pos;
    navi::_RP_ShapeIdx_t idx = pts[i].idx;
    if (i + 1 < pts.size()) {
        const RoutePoint& a = pts[i];
        const RoutePoint& b = pts[i + 1];
        const double span = b.dist - a.dist;
        // The share of the way from a to b: between 50 and 120, a distance of 85 gives 0.5. Points
        // at equal distance have no span and give 0 instead of a division by zero. The clamp keeps
        // the position between a and b.
        const double f = span > 0 ? std::min(1.0, std::max(0.0, (d - a.dist) / span)) : 0;
        pos.x = a.pos.x + (b.pos.x - a.pos.x) * f;
        pos.y = a.pos.y + (b.pos.y - a.pos.y) * f;
        // On the next link's first segment the shape index names that link.
        if (b.idx.link != a.idx.link || b.idx.step != a.idx.step || b.idx.leg != a.idx.leg) {
            // Needed because RoutePoints drops the first point of later links: just past a
            // junction, a still belongs to the finished link. Shape 0 then means the first segment
            // of b's link. isLast is cleared because b itself may be the route's last point while
            // the vehicle has not reached it.
            idx = b.idx;
            idx.shape = 0;
            idx.isLast = 0;
        }
    }
    r.matchedPos.x = pos.x;
    r.matchedPos.y = pos.y;
    r.vehiclePos.x = pos.x;
    r.vehiclePos.y = pos.y;
    r.shapeIdx = idx;
    return r;
}

// Turns guide points and events into output, one line for each, either as plain text or as JSON.
// It keeps no event or point after a call, just the format and the count of events for the closing
// summary.
class Printer {
public:
    explicit Printer(bool jsonl) : m_jsonl(jsonl) {}

    void Point(const char* window, const navi::CRGGuidePoint& p) {
        const navi::_RG_GuidePoint_t& r = p.rec;
        std::vector<std::string> names;
        for (const unsigned short* n :
             {r.exitName, r.directionName, r.serviceName, r.destName, r.facilityName, r.regionName, r.roadName}) {
            std::string t = Utf8Units(n, navi::kRGNameUnits);
            if (!t.empty()) names.push_back(t);
        }
        if (m_jsonl) {
            cJSON* o = cJSON_CreateObject();
            cJSON_AddStringToObject(o, "window", window);
            cJSON_AddNumberToObject(o, "pos", r.position);
            cJSON_AddNumberToObject(o, "extent", r.extent);
            cJSON_AddNumberToObject(o, "kinds", r.kinds);
            cJSON_AddNumberToObject(o, "icon", r.iconCode);
            // Line prints the object and also deletes it, so o must not be used afterwards.
            Line(o);
            return;
        }
        std::printf("point %-9s %8d m  extent %5d  kinds %4d  icon %2d", window, r.position, r.extent, r.kinds,
                    r.iconCode);
        for (const std::string& n : names) std::printf("  %s", JsonQuoted(n).c_str());
        std::printf("\n");
    }

    // The sign and view details of an event: the plain words after the
    // common fields, and the extra JSON keys.
    struct Detail {
        std::string words;
        int flag = 0, value = 0, subKind = 0, variant = 0;
        // Owned by whoever receives the Detail. Event either hands it to its JSON object or
        // deletes it; it stays null for other kinds.
        cJSON* lanes = nullptr;  // lane events: per lane shown, its flags
    };

    // Reads the sign fields for any kind of event, then picks by kind the words for the plain
    // line. The JSON form uses the numbers and the lanes, not the words.
    static Detail Details(int kind, const navi::CRGEvent* e) {
        Detail d;
        navi::CRouteGuide::GetEventSignFlag(e, &d.flag, &d.value);
        navi::CRouteGuide::GetEventSignSubKind(e, &d.subKind);
        navi::CRouteGuide::GetEventSignVariant(e, &d.variant);
        char buf[160];
        if ((kind >= 8 && kind <= 10) || (kind >= 17 && kind <= 19)) {
            d.words = kind <= 10 ? "  raster view" : "  direction board";
        } else if (kind >= 5 && kind <= 7) {
            unsigned char map[navi::kRGEventSimpleMapBytes];
            navi::CRouteGuide::GetEventMapInfo(e, map, nullptr, nullptr, nullptr, nullptr, 0);
            int32_t n = 0;
            double bearing = 0;
            // The count and the bearing are copied out of the byte block by offset. Offset 1604 is
            // not a multiple of 8, so reading a double there through a cast pointer could be
            // misaligned.
            std::memcpy(&n, map + 1600, sizeof n);
            std::memcpy(&bearing, map + 1604, sizeof bearing);
            std::snprintf(buf, sizeof buf, "  simple map: %d positions, bearing %.1f", n, bearing);
            d.words = buf;
        } else if (kind >= 11 && kind <= 13) {
            unsigned char rec[navi::kRGEventLaneBytes];
            navi::CRouteGuide::GetEventExtraBlock(e, rec);
            int32_t shown = 0;
            // The lane count follows eight lane records of 44 bytes each, 8 * 44 = 352.
            std::memcpy(&shown, rec + 352, sizeof shown);
            // A count outside 0 to 8 is treated as no lanes, which keeps the loop below inside the
            // eight records. The lanes array is then still created and comes out empty.
            if (shown < 0 || shown > 8) shown = 0;
            d.lanes = cJSON_CreateArray();
            std::snprintf(buf, sizeof buf, "  lanes %d:", shown);
            d.words = buf;
            // Flags 4, 6, 8, 10 mark arrow codes 1, 7, 3, 5; the flag after
            // each marks the lane mode.
            static const int kCodes[4] = {1, 7, 3, 5};
            for (int i = 0; i < shown; ++i) {
                int32_t f[11];
                std::memcpy(f, rec + 44 * i, sizeof f);
                cJSON* lane = cJSON_CreateObject();
                cJSON* arrows = cJSON_CreateArray();
                std::string word = " ";
                int mode = 0;
                // The comment above counts flags from one, the array from zero: flag 4 is f[3] and
                // its mode flag f[4]. With f[3], f[7] and f[8] set, the arrows are 1 and 3, the
                // mode is 3 and the word reads " 13*". A mode flag without its arrow is passed
                // over, and of several modes the last one stays.
                for (int k = 0; k < 4; ++k) {
                    if (!f[3 + 2 * k]) continue;
                    cJSON_AddItemToArray(arrows, cJSON_CreateNumber(kCodes[k]));
                    word += std::to_string(kCodes[k]) + (f[4 + 2 * k] ? "*" : "");
                    if (f[4 + 2 * k]) mode = kCodes[k];
                }
                // In the plain line a trailing "-" stands for the JSON key plain and "!" for
                // marked.
                if (f[2]) word += "-";
                if (f[0]) word += "!";
                cJSON_AddItemToObject(lane, "arrows", arrows);
                cJSON_AddNumberToObject(lane, "mode", mode);
                cJSON_AddBoolToObject(lane, "plain", f[2] != 0);
                cJSON_AddBoolToObject(lane, "marked", f[0] != 0);
                cJSON_AddItemToArray(d.lanes, lane);
                d.words += word;
            }
        } else if (kind >= 41 && kind <= 46) {
            std::snprintf(buf, sizeof buf, "  camera flag %d value %d", d.flag, d.value);
            d.words = buf;
        } else if (kind >= 20 && kind <= 22) {
            std::snprintf(buf, sizeof buf, "  merge side %d", d.subKind);
            d.words = buf;
        } else if (kind >= 32 && kind <= 34) {
            std::snprintf(buf, sizeof buf, "  bend variant %d", d.variant);
            d.words = buf;
        }
        return d;
    }

    // Borrows the event: DriveGuidance deletes it after this call, so the texts are copied or
    // converted here and nothing points into it later.
    void Event(int routeDist, const navi::CRGEvent* e) {
        const int kind = navi::CRouteGuide::GetEventType(e);
        Detail detail = Details(kind, e);
        int distance = 0, reference = 0, extra = 0;
        unsigned short text[256], road[64], n1[64], n2[64];
        navi::CRouteGuide::GetEventMapInfo(e, nullptr, &distance, &reference, &extra, text, 256);
        navi::CRouteGuide::GetEventRoadName(e, road, 64);
        navi::CRouteGuide::GetEventNames(e, n1, 64, n2, 64, nullptr, 0);
        std::string words = Utf8Units(text, 256);
        navi::CRGVoiceData voice;
        if (kind == 1) {
            navi::CRouteGuide::GetEventVoice(e, &voice);
            // For a spoken prompt the voice text replaces the map text. Its size is given in bytes
            // and Utf8Units wants 16-bit units, so 24 bytes make 12 units. A missing or empty text
            // becomes an empty string.
            words = voice.text && voice.textBytes > 0 ? Utf8Units(voice.text, voice.textBytes / 2) : "";
        }
        ++m_events;
        if (m_jsonl) {
            cJSON* o = cJSON_CreateObject();
            cJSON_AddNumberToObject(o, "routeDist", routeDist);
            cJSON_AddNumberToObject(o, "event", kind);
            cJSON_AddNumberToObject(o, "distance", distance);
            cJSON_AddNumberToObject(o, "reference", reference);
            cJSON_AddNumberToObject(o, "extra", extra);
            cJSON_AddStringToObject(o, "name1", Utf8Units(n1, 64).c_str());
            cJSON_AddStringToObject(o, "name2", Utf8Units(n2, 64).c_str());
            cJSON_AddStringToObject(o, "text", words.c_str());
            cJSON_AddStringToObject(o, "roadName", Utf8Units(road, 64).c_str());
            if (kind == 1) {
                cJSON_AddNumberToObject(o, "voiceType", voice.voiceType);
                cJSON_AddNumberToObject(o, "speakAttr", voice.speakAttr);
            } else {
                cJSON_AddNumberToObject(o, "flag", detail.flag);
                cJSON_AddNumberToObject(o, "value", detail.value);
                cJSON_AddNumberToObject(o, "subKind", detail.subKind);
                cJSON_AddNumberToObject(o, "variant", detail.variant);
            }
            // From here o owns the lanes, and Line frees them together with it.
            if (detail.lanes) cJSON_AddItemToObject(o, "lanes", detail.lanes);
            Line(o);
            return;
        }
        std::printf("%8d m  event %2d  distance %5d  reference %5d  extra %5d  name1 %s  name2 %s  text %s  road %s",
                    routeDist, kind, distance, reference, extra, JsonQuoted(Utf8Units(n1, 64)).c_str(),
                    JsonQuoted(Utf8Units(n2, 64)).c_str(), JsonQuoted(words).c_str(),
                    JsonQuoted(Utf8Units(road, 64)).c_str());
        if (kind == 1) std::printf("  voiceType %d  speakAttr %d", voice.voiceType, voice.speakAttr);
        std::printf("%s\n", detail.words.c_str());
        // The plain form has no JSON object to pass the lanes to, so they are deleted here.
        // cJSON_Delete accepts null, which is what the other event kinds bring.
        cJSON_Delete(detail.lanes);
    }

    int events() const { return m_events; }

private:
    // Takes ownership of o. If the text cannot be allocated, an empty object is printed, so the
    // output keeps one JSON object for each line.
    void Line(cJSON* o) {
        char* p = cJSON_PrintUnformatted(o);
        std::printf("%s\n", p ? p : "{}");
        cJSON_free(p);
        cJSON_Delete(o);
    }

    bool m_jsonl;
    int m_events = 0;
};

// Every point a window would hold, in route order.
void ListPoints(const navi::CRoute& route, const navi::_RG_GP_Params_t& params, const char* window, Printer& out) {
    navi::CRGGuidePointExtractor x;
    x.Init(params, &route);
    // Starts one before the first guide of the first step, so that the first NextGuideIdx can move
    // onto it.
    navi::_RP_GuideIdx_t idx{0, 0, -1};
    while (x.NextGuideIdx(idx) == 1) {
        // A window without a filter takes every point. Points that Extract does not report with 1
        // are left out of the list as well.
        if (params.filter && !params.filter(&route, idx)) continue;
        navi::CRGGuidePoint p;
        if (x.Extract(idx, p) == 1) out.Point(window, p);
    }
}

// An option that was not given leaves *out as it is, so the caller's default stands. The limits
// themselves are allowed. On false, *rc holds the exit code and a usage message has been given, so
// the caller just returns it.
bool Number(const OptionSpec& spec, const Args& a, const char* name, double min, double max, double* out, int* rc) {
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

// Checks the options before the costly planning, gets a route from one of two sources, then runs
// the same listing and the same drive for both. Wrong usage returns through UsageError, a failure
// later on returns 1.
int RunGuide(const Args& a) {
    const OptionSpec spec = GuideSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    const bool described = a.Has("route");
    const bool planned = a.Has("data") || a.Has("from") || a.Has("to") || a.Has("via");
    if (described && a.Has("time"))
        return UsageError(spec, "--time goes with --data (a described route is not planned)");
    if (described && planned) return UsageError(spec, "--route takes the place of --data, --from, --to and --via");
    if (!described && (!a.Has("data") || !a.Has("from") || !a.Has("to")))
        return UsageError(spec, "--data DIR, --from and --to are needed (or --route FILE)");
    if (described && a.Get("route").empty()) return UsageError(spec, "--route: the file name is empty");
    if (!described && a.Get("data").empty()) return UsageError(spec, "--data: the folder name is empty");
    double speed = 10, stepMs = 1000;
    int rc = 0;
    // A negative value means no replay. The option accepts nothing below 0, so it cannot be
    // confused with a given distance.
    double replayAt = -1;
    // The checks stop at the first bad number, so one message is printed and rc belongs to it.
    if (!Number(spec, a, "speed", 0.1, 100, &speed, &rc) || !Number(spec, a, "step-ms", 10, 60000, &stepMs, &rc) ||
        !Number(spec, a, "replay-at", 0, 1e8, &replayAt, &rc))
        return rc;
    if (a.Has("wav") && a.Get("wav").empty()) return UsageError(spec, "--wav: the file name is empty");
    TripPoint from, to;
    std::vector<TripPoint> vias;
    std::string why;
    if (!described) {
        if (!ParsePosition(a.Get("from"), &from.lon, &from.lat, &why)) return UsageError(spec, "--from: " + why);
        if (!ParsePosition(a.Get("to"), &to.lon, &to.lat, &why)) return UsageError(spec, "--to: " + why);
        const std::vector<std::string> given = a.All("via");
        if (given.size() > 4) return UsageError(spec, "at most four via points");
        // Kept in the order given on the command line, which is the order in which they are handed
        // to the planning.
        for (const std::string& v : given) {
            TripPoint p;
            if (!ParsePosition(v, &p.lon, &p.lat, &why)) return UsageError(spec, "--via: " + why);
            vias.push_back(p);
        }
    }
    navi::_NE_CalcRouteTime_t departure{};
    if (!DepartureOption(spec, a, &departure, &rc)) return rc;

    Progress progress("guide", a.Has("progress"));
    navi::CRPConfig rpConfig;
    navi::CRoutePlanIF plan;
    // A plain pointer for both sources. A described route is owned by the variable below, which
    // lasts until the function returns and so through the whole drive.
    navi::CRoute* route = nullptr;
    tamor_devkit::RoutePtr owned;
    if (described) {
        owned = tamor_devkit::ReadRouteDescription(a.Get("route"), &why);
        if (!owned) {
            std::fprintf(stderr, "guide: %s\n", why.c_str());
            return 1;
        }
        route = owned.get();
    } else {
        progress.Say("planning on " + a.Get("data"));
        if (!PlanEngineRoute(a.Get("data"), from, vias, to, departure, &rpConfig, &plan, &route, &why)) {
            progress.Done();
            std::fprintf(stderr, "guide: %s\n", why.c_str());
            return 1;
        }
        progress.Done();
    }
    // Both sources meet here. The test has to stand before ListPoints and DriveGuidance, which
    // dereference the route without checking it.
    if (!route || !route->IsValid()) {
        std::fprintf(stderr, "guide: the route has no link to drive on\n");
        return 1;
    }

    Printer out(a.Has("jsonl"));
    // Listed before the drive starts, so the points come ahead of the events in the output.
    if (a.Has("points")) {
        ListPoints(*route, navi::kRGManoeuvreParams, "manoeuvre", out);
        ListPoints(*route, navi::kRGSignParams, "sign", out);
    }

    GuideDriveOptions options;
    options.speed = speed;
    options.stepMs = stepMs;
    // An empty name means that no audio is wanted. That is why --wav with an empty name was
    // refused above instead of being passed on.
    options.wav = a.Get("wav");
    options.replayAt = replayAt;
    options.progress = a.Has("progress");
    GuideDriveResult result;
    if (!DriveGuidance(
            route, options, [&](int routeDist, const navi::CRGEvent* e) { out.Event(routeDist, e); }, &result, &why)) {
        std::fprintf(stderr, "guide: %s\n", why.c_str());
        return 1;
    }
    // With --jsonl the summary goes to standard error, so that standard output carries nothing but
    // JSON objects.
    std::FILE* summary = a.Has("jsonl") ? stderr : stdout;
    std::fprintf(summary,
                 "end: route distance %.0f m of %.0f m, %ld fixes, %d events, guide status %d, sub-status %d\n",
                 result.dist, result.length, result.fixes, out.events(), result.status, result.subStatus);
    if (!options.wav.empty())
        std::fprintf(summary, "%s: %.2f s for %.2f s of drive, %d prompts spoken\n", options.wav.c_str(),
                     result.wavSeconds, result.driveSeconds, result.spoken);
    return FinishOutput(0, "guide");
}

TamorCommand guideCmd("guide", GuideSpec, RunGuide);

}  // namespace

// Drives the route from start to end, one fix at a time, and hands the events to onEvent in the
// order they are popped. It stands outside the unnamed namespace so that other sources can call
// it. The route must not be null; onEvent may be empty and result may be null. On false, *why
// tells the reason and *result is untouched.
bool DriveGuidance(navi::CRoute* route, const GuideDriveOptions& o, const GuideEventFn& onEvent,
                   GuideDriveResult* result, std::string* why) {
    GuideDriveResult res;
    const std::vector<RoutePoint> pts = RoutePoints(*route);
    const double length = pts.empty() ? 0 : pts.back().dist;
    // Metres for each fix: 10 m/s at 1000 ms gives 10 m. Speed and step must be above zero,
    // because the loop below ends only once the distance has grown to the route's length.
    const double stepMetres = o.speed * o.stepMs / 1000.0;
    // Guards against tiny steps. The lowest values the command accepts, 0.1 m/s and 10 ms, give
    // 0.001 m a fix, so any route longer than 2 km is refused at that setting.
    if (length / stepMetres > 2e6) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%.0f m at %.3f m a fix would take more than 2,000,000 fixes; raise --speed or --step-ms", length,
                      stepMetres);
        *why = text;
        return false;
    }
    // Drive time, not the computer's: the reminders' time rules and the
    // audio's timeline follow the fixes.
    tamor_platform::ManualClockScope clock;
    // Read after the manual clock has taken over, so that the difference at the end compares two
    // times of the same clock.
    const uint64_t startMs = tamor_platform::ProcessClock::NowMs();
    SpokenOutput voice;
    // Open reports its own reason through why, so this does not go through fail, which would
    // replace it.
    if (!o.wav.empty() && !voice.Open(o.wav, why)) return false;
    // A drive that fails leaves no file that looks like its audio (and the
    // file that was there, if any, as it was).
    auto fail = [&](const char* reason) {
        *why = reason;
        voice.Discard();
        return false;
    };

    navi::CRGConfig config;
    navi::CMMConfig mmConfig;
    navi::CArriveJudge arrive;
    // The judge and the guide are given the addresses of their configurations, which are declared
    // before them and therefore outlive them. Both need the route before the first fix.
    arrive.Init(&mmConfig);
    arrive.SetRoute(route);
    navi::CRouteGuide guide;
    guide.Init(&config, 0, 1);
    if (guide.SetRoute(route) != 1) return fail("guidance refused the route");
    auto popAll = [&](int routeDist) {
        navi::RGEventQueue* q = nullptr;
        guide.GetEventQueue(q);
        // Empties the queue. The event is deleted after the callback and the voice output have had
        // it, so neither may hold on to the pointer. It is called after each step that can raise
        // events, so that they are reported at the distance where they arose.
        while (navi::CRGEvent* e = navi::CRouteGuide::PopEvent(q)) {
            if (onEvent) onEvent(routeDist, e);
            voice.Take(e);
            navi::CRouteGuide::DeleteEvent(e);
        }
    };
    // Starts guidance before the first fix; whatever this raises is reported at distance 0.
    guide.SetGuideStatus(2, 1);
    popAll(0);

    Progress progress("guide", o.progress);
    double dist = 0;
    // The arrival word of the fix before. It is put into the next match result, and comparing it
    // with the judged value shows when the word changes.
    int arrival = 0;
    int lastSaid = -1;
    // Starts as done when no replay is asked for, so the test in the loop needs no second
    // condition.
    bool replayed = o.replayAt < 0;
    for (;;) {
        // The last step is shortened to end exactly on the route's end: on 95 m with steps of 10
        // the fixes fall at 10, 20 and so on to 90, then 95. This makes the exit test at the
        // bottom certain to be met. A route of length zero still gets one fix.
        dist = std::min(dist + stepMetres, length);
        navi::_Match_Result_t r = MatchAt(pts, dist, static_cast<float>(o.speed), arrival);
        // Works on r in place and may change its arrival word, so it has to come before the tests
        // below and before the guide sees the fix.
        arrive.Judge(&r);
        const int at = static_cast<int>(r.routeDist);
        // The engine control raises the sub-status when the arrival word
        // changes, then hands the fix on.
        if (arrival < 1 && r.arrival >= 1) {
            guide.SetGuideStatus(2, 4);
            popAll(at);
        }
        // Not an else branch: if the word jumps from 0 to 2 within one fix, the guide still gets
        // sub-status 4 first and then 5, with the events of each popped in between.
        if (arrival < 2 && r.arrival >= 2) {
            guide.SetGuideStatus(2, 5);
            popAll(at);
        }
        // Updated after both comparisons, which need the old value; setting it earlier would hide
        // the change from them.
        arrival = r.arrival;
        guide.UpdateVehicle(&r);
        popAll(at);
        // Happens once, at the first fix on or past the mark: with steps of 10 m and a mark at 25,
        // at 30 m. It follows UpdateVehicle, so the prompt replayed is the current one for this
        // fix. A mark beyond the end of the route is not reached.
        if (!replayed && dist >= o.replayAt) {
            replayed = true;
            guide.ReplayVoice();
            popAll(at);
        }
        ++res.fixes;
        // The one call in the loop that is given the length of the step. It has to run once for
        // each fix, whether or not a file is being written, and after the events of that fix have
        // been taken.
        voice.Pass(o.stepMs);
        const int percent = length > 0 ? static_cast<int>(100 * dist / length) : 100;
        // Speaks up when a new tenth of the route begins: 30 to 39 percent all give 3. lastSaid
        // starts at -1, so the first fix reports as well.
        if (percent / 10 != lastSaid) {
            lastSaid = percent / 10;
            progress.Say("driving: " + std::to_string(percent) + " %");
        }
        if (dist >= length) break;
    }
    // Read before the voice is drained, so the figure covers the fixes and not whatever time the
    // remaining prompts need after the vehicle has stopped.
    res.driveSeconds = static_cast<double>(tamor_platform::ProcessClock::NowMs() - startMs) / 1000.0;
    voice.Drain();
    progress.Done();
    res.spoken = voice.spoken();
    // Whether audio was being written is noted before Close, as the answer is needed after it.
    const bool spoke = voice.active();
    // Failing to finish the file fails the whole drive, although its events have already been
    // delivered; Close gives the reason.
    if (!voice.Close(why)) return false;
    if (spoke) res.wavSeconds = voice.seconds();
    res.dist = dist;
    res.length = length;
    guide.GetGuideStatus(&res.status, &res.subStatus);
    // Written in one go at the very end, so a caller does not see a half-filled result.
    if (result) *result = res;
    return true;
}

}  // namespace tamor_cli
