/*
 * Reads the trip options of a planning command and reports planned routes as text or as a cJSON
 * tree. The options yield trip points, a departure time and preference bits; the reporting
 * functions take a finished PlannedRoute and look at its status first, since legs and steps are
 * read only when the status is OK and a route is present. Both report forms share the same
 * helpers, so turn texts, leg ends and the turn list agree between them. The text functions write
 * to the stream they are given, while the JSON tree belongs to the caller.
 */
#include "cli/RoutePlanning.h"

#include <cjson/cJSON.h>

#include <cstdlib>

#include "cli/Options.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VTime.h"

namespace tamor_cli {

using namespace navi;

namespace {

std::string Utf8(const unsigned short* s, std::size_t max = 256) { return RPUtf16ToUtf8(s, max); }

// An empty string is answered here, before its buffer is asked for.
std::string Utf8(const _tamor_vi::CVString& s) { return s.IsEmpty() ? std::string() : RPUtf16ToUtf8(s.GetBuffer()); }

std::string Duration(double seconds) {
    // Rounds to whole seconds before the unit is chosen, so 59.6 becomes 60 and prints as "1 min
    // 00 s". From an hour up the seconds are dropped: 3725 prints as "1 h 02 min".
    long s = static_cast<long>(seconds + 0.5);
    char buf[48];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld h %02ld min", s / 3600, (s / 60) % 60);
    else if (s >= 60)
        std::snprintf(buf, sizeof buf, "%ld min %02ld s", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld s", s);
    return buf;
}

std::string Distance(double metres) {
    char buf[32];
    if (metres >= 1000)
        std::snprintf(buf, sizeof buf, "%.1f km", metres / 1000.0);
    else
        std::snprintf(buf, sizeof buf, "%.0f m", metres);
    return buf;
}

// Columns a UTF-8 text takes on a terminal: wide characters (CJK) two.
int DisplayWidth(const std::string& s) {
    int w = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the character, and the loop then jumps over its
        // continuation bytes. Characters of three or four bytes count as two columns, shorter ones
        // as one. This expects well-formed UTF-8, as the converters here produce.
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        w += len >= 3 ? 2 : 1;
        i += static_cast<std::size_t>(len);
    }
    return w;
}

// Text that fills or exceeds the column still gets one space, so it never runs into the next
// column. Two CJK characters padded to 6 take 4 columns and get 2 spaces.
std::string Pad(const std::string& s, int width) {
    int w = DisplayWidth(s);
    return w >= width ? s + " " : s + std::string(static_cast<std::size_t>(width - w), ' ');
}

// The manoeuvre guide that ends a step, if it has one.
const CGuideInfo* ManeuverOf(const CRouteStep* step) {
    // Searches backwards, so that with several manoeuvre guides in a step the last one is taken.
    for (int g = step->GetGuideInfoCount() - 1; g >= 0; --g) {
        const CGuideInfo* gi = step->GetGuideInfo(static_cast<uint32_t>(g));
        if (gi->kind() & kGuideManeuver) return gi;
    }
    return nullptr;
}

// The destination flag wins over via flags. Each of the four via legs has its own bit, counted up
// from kManeuverViaLeg0, and leg 0 is reported as via point 1, matching the labels TripOptions
// gives. The result is empty when the flags mark no arrival, which callers use to choose another
// text.
std::string ArrivalText(int32_t flags) {
    if (flags & kManeuverDest) return "arrive at the destination";
    for (int leg = 0; leg < 4; ++leg)
        if (flags & (kManeuverViaLeg0 << leg)) return "arrive at via point " + std::to_string(leg + 1);
    return std::string();
}

std::string ManeuverText(const _RP_GuideManeuver_t& m) {
    std::string text = ArrivalText(m.flags);
    if (m.turnCode) {
        if (!text.empty()) text += ", ";
        text += RPTurnCodeText(m.turnCode) + " (" + std::to_string(m.turnCode) + ")";
    }
    if (m.mainSide) text += ", main/side " + std::to_string(m.mainSide);
    if (m.ring) text += ", passing " + std::to_string(m.ring) + " exits";
    // The name fields have a fixed size, so reading is limited to 32 units.
    std::string junction = Utf8(m.junctionName, 32), direction = Utf8(m.directionName, 32);
    if (!junction.empty()) text += ", " + junction;
    if (!direction.empty()) text += ", " + direction;
    return text;
}

std::string PointText(const TripPoint& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f,%.5f", p.lon, p.lat);
    return p.label.empty() ? std::string(buf) : p.label + " (" + buf + ")";
}

// Leg i ends at via i and the leg after the last via at the destination: with two vias, legs 0 and
// 1 end at vias[0] and vias[1], leg 2 at to. The result refers to the caller's objects and must
// not outlive them.
const TripPoint& LegEnd(int leg, const std::vector<TripPoint>& vias, const TripPoint& to) {
    return leg < static_cast<int>(vias.size()) ? vias[static_cast<std::size_t>(leg)] : to;
}

// A raw turn list item together with its road name and description already converted to UTF-8.
struct TurnItem {
    _RP_RouteInfoItem_t item;
    std::string name;
    std::string what;
};

std::vector<TurnItem> TurnList(CRoute* route) {
    std::vector<TurnItem> items;
    uint32_t n = 0;
    route->GetRouteInfoCount(n);
    for (uint32_t i = 0; i < n; ++i) {
        TurnItem t;
        route->GetRouteInfoItem(static_cast<int>(i), t.item);
        t.name = Utf8(t.item.roadName, 32);
        // The first item is the departure, so its flags and turn code are not turned into text.
        if (i == 0) {
            t.what = "start";
        } else {
            t.what = ArrivalText(t.item.flags);
            // A step that ends without a manoeuvre simply goes on.
            if (t.what.empty()) t.what = t.item.turnCode ? RPTurnCodeText(t.item.turnCode) : "continue";
        }
        items.push_back(t);
    }
    return items;
}

// A link as another program needs it to draw or check the route: its
// shape points in travel order as [lon, lat] pairs.
cJSON* LinkToJson(const CRPLink& link) {
    // The caller owns the returned object until it attaches it to a parent, which then frees it.
    cJSON* j = cJSON_CreateObject();
    cJSON_AddStringToObject(j, "name", Utf8(link.name).c_str());
    cJSON_AddNumberToObject(j, "length", link.GetLength());
    uint32_t heading = 0;
    link.GetHeadingAt(0, heading);
    cJSON_AddNumberToObject(j, "direction", heading);
    cJSON* shape = cJSON_AddArrayToObject(j, "shape");
    for (int i = 0; i < link.GetShapePointCount(); ++i) {
        _NE_Pos_t p{};
        // The shape ends at the first point the link does not deliver, keeping those read so far.
        if (link.GetShapePoint(i, p) != 1) break;
        cJSON* pair = cJSON_CreateArray();
        cJSON_AddItemToArray(pair, cJSON_CreateNumber(p.x));
        cJSON_AddItemToArray(pair, cJSON_CreateNumber(p.y));
        cJSON_AddItemToArray(shape, pair);
    }
    return j;
}

}  // namespace

bool ParseModes(const std::string& s, uint32_t* bits) {
    std::size_t at = 0;
    // Bits are collected apart from the result, so a bad entry leaves *bits untouched. On success
    // they are added to what *bits already holds: "1,4" adds 5.
    uint32_t add = 0;
    while (true) {
        std::size_t c = s.find(',', at);
        std::string one = s.substr(at, c == std::string::npos ? std::string::npos : c - at);
        char* end = nullptr;
        unsigned long v = std::strtoul(one.c_str(), &end, 10);
        // An empty piece, as in "1,,4" or "1,", fails, and so do trailing characters and sums such
        // as "3"; combinations must be written with commas.
        if (one.empty() || *end || (v != 1 && v != 2 && v != 4 && v != 8 && v != 16)) return false;
        add |= static_cast<uint32_t>(v);
        if (c == std::string::npos) break;
        at = c + 1;
    }
    *bits |= add;
    return true;
}

const char kPreferenceHelp[] =
    "preferences (--mode, several with commas, e.g. 1,4):\n"
    "  1   recommended: the quickest route by travel time\n"
    "  2   quickest: by travel time, like 1 (the default of the application's search pages)\n"
    "  4   shortest: by distance\n"
    "  8   cheapest: by distance, with toll roads and roads of the upper classes made dearer\n"
    "  16  by travel time, like 1 offline; the online service is asked for its policy -1\n";

bool TripOptions(const OptionSpec& spec, const Args& a, TripPoint* from, std::vector<TripPoint>* vias, TripPoint* to,
                 int* rc) {
    std::string why;
    if (!ParsePosition(a.Get("from"), &from->lon, &from->lat, &why)) {
        *rc = UsageError(spec, "--from: " + why);
        return false;
    }
    if (!ParsePosition(a.Get("to"), &to->lon, &to->lat, &why)) {
        *rc = UsageError(spec, "--to: " + why);
        return false;
    }
    // Numbers the via points from 1 in the order given, which is also the order of the legs.
    // Points read before a bad one stay in *vias, so the list is to be used only when the function
    // returns true.
    int n = 0;
    for (const std::string& v : a.All("via")) {
        TripPoint p;
        p.label = "via point " + std::to_string(++n);
        if (!ParsePosition(v, &p.lon, &p.lat, &why)) {
            *rc = UsageError(spec, "--via: " + why);
            return false;
        }
        vias->push_back(p);
    }
    return true;
}

bool DepartureTime(const std::string& text, _NE_CalcRouteTime_t* out) {
    int hour = 0, minute = 0;
    // The current local time is taken down to the minute; its seconds are not kept.
    if (text.empty()) {
        _tamor_vi::tagVTime now;
        _tamor_vi::VGetLocalTime(&now);
        hour = now.hour;
        minute = now.minute;
    } else if (!ParseClockTime(text, &hour, &minute)) {
        return false;
    }
    // Reached only with a usable time, so *out stays as it was when the text is rejected.
    out->valid = 1;
    out->hour = static_cast<uint8_t>(hour);
    out->minute = static_cast<uint8_t>(minute);
    return true;
}

const char kTimeHelp[] = "departure time of the plan (default: now)";

bool DepartureOption(const OptionSpec& spec, const Args& a, _NE_CalcRouteTime_t* out, int* rc) {
    if (DepartureTime(a.Get("time"), out)) return true;
    *rc = UsageError(spec, "--time takes HH:MM, 00:00 to 23:59");
    return false;
}

void TrackGenProgress(const std::string& text) {
    // Being static, one progress display serves successive calls: it is created by the first,
    // updated by each text and finished by an empty one.
    static Progress progress("track gen", false);
    if (text.empty())
        progress.Done();
    else
        progress.Say(text);
}

void PrintMissingReasons(std::FILE* out, const PlannedRoute& r, const char* indent) {
    // District numbers index the arrays directly and run from 1 to 33, so entry 0 is not looked
    // at. The same range is used wherever districts are listed.
    for (int d = 1; d < 34; ++d)
        if (r.missing[d] && !r.missingWhy[d].empty())
            std::fprintf(out, "%sdistrict %d: %s\n", indent, d, r.missingWhy[d].c_str());
}

void PrintRoute(std::FILE* out, const PlannedRoute& r, const TripPoint& from, const std::vector<TripPoint>& vias,
                const TripPoint& to) {
    std::fprintf(out, "preference %u: %s\n", r.mode, StatusText(r).c_str());
    // With data missing, points outside the data and missing districts are reported separately,
    // and either list may be empty. The district heading is printed only if at least one is
    // flagged.
    if (r.status == kRouteStatusMissingData) {
        for (const std::string& p : r.outside) std::fprintf(out, "  %s lies outside the route data\n", p.c_str());
        bool any = false;
        for (int d = 1; d < 34; ++d) any = any || r.missing[d];
        if (any) {
            std::fprintf(out, "  missing districts:");
            for (int d = 1; d < 34; ++d)
                if (r.missing[d]) std::fprintf(out, " %d", d);
            std::fprintf(out, "\n");
        }
        PrintMissingReasons(out, r, "    ");
    }
    if (r.status != kRouteStatusOk || !r.route) return;
    CRoute* route = r.route;
    int steps = 0;
    // The steps of all legs are added up beforehand because the summary line comes before the
    // legs.
    for (int l = 0; l < route->GetLegCount(); ++l) steps += route->GetLeg(l)->GetStepCount();
    std::fprintf(out, "  from %s: %s, %s, %d legs, %d steps\n", PointText(from).c_str(),
                 Distance(route->GetLength()).c_str(), Duration(route->duration).c_str(), route->GetLegCount(), steps);
    // Numbering runs on across legs: if leg 1 has 3 steps, leg 2 starts at step 4.
    int stepNo = 0;
    for (int l = 0; l < route->GetLegCount(); ++l) {
        const CRouteLeg* leg = route->GetLeg(l);
        std::fprintf(out, "  leg %d to %s: %s, %s\n", l + 1, PointText(LegEnd(l, vias, to)).c_str(),
                     Distance(leg->GetLength()).c_str(), Duration(leg->duration).c_str());
        for (int s = 0; s < leg->GetStepCount(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            // A step is shown under the name of its first link; without links the name stays
            // empty.
            std::string name = step->GetLinkCount() > 0 ? Utf8(step->GetLink(0)->name) : std::string();
            const CGuideInfo* m = ManeuverOf(step);
            // The two distances are the step's accumulated distance along the route and its own
            // length. A step without a manoeuvre guide gets "-".
            std::fprintf(out, "    %3d  %sat %8.0f m  %8.0f m  %s%s\n", ++stepNo, Pad(name, 20).c_str(),
                         step->GetAddDist(), step->GetLength(), Pad(Duration(step->duration), 12).c_str(),
                         m ? ManeuverText(m->data.maneuver).c_str() : "-");
        }
    }
    std::fprintf(out, "  turn list:\n");
    int i = 0;
    for (const TurnItem& t : TurnList(route))
        std::fprintf(out, "    %3d  %s%sat %8d m  %8d m\n", ++i, Pad(t.what, 28).c_str(), Pad(t.name, 20).c_str(),
                     t.item.addDist, t.item.length);
}

void PrintTurnList(std::FILE* out, const PlannedRoute& r, bool maneuversOnly) {
    // The line is left open here: it ends at once when there is no route, otherwise the totals
    // follow on it.
    std::fprintf(out, "  preference %u: %s", r.mode, StatusText(r).c_str());
    if (r.status != kRouteStatusOk || !r.route) {
        std::fprintf(out, "\n");
        return;
    }
    std::vector<TurnItem> items = TurnList(r.route);
    // The start item is not counted as a step, so a list of 5 items is announced as 4 steps.
    std::fprintf(out, ", %s, %s, %zu steps\n", Distance(r.route->GetLength()).c_str(),
                 Duration(r.route->duration).c_str(), items.size() - 1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TurnItem& t = items[i];
        const bool last = i + 1 == items.size();
        // Skips an item in the middle whose turn code is 0 or 1 and whose flags are all clear. A
        // via arrival has a flag set and is kept even without a turn; the first and last items are
        // kept in any case.
        if (maneuversOnly && i > 0 && !last && t.item.turnCode < 2 && !t.item.flags) continue;
        std::fprintf(out, "    %8s  %s%s\n", Distance(t.item.addDist).c_str(), Pad(t.what, 26).c_str(), t.name.c_str());
    }
}

// Builds the whole tree and hands it to the caller, who frees it with cJSON_Delete. Lengths and
// durations stay plain numbers in metres and seconds, not the rounded texts of PrintRoute.
cJSON* RouteToJson(const PlannedRoute& r, const TripPoint& from, const std::vector<TripPoint>& vias,
                   const TripPoint& to) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "mode", r.mode);
    cJSON_AddNumberToObject(o, "status", r.status);
    cJSON_AddStringToObject(o, "statusText", StatusText(r).c_str());
    cJSON_AddBoolToObject(o, "planned", r.status == kRouteStatusOk && r.route != nullptr);
    // These two arrays exist only for this status, but then both are present, even when empty.
    if (r.status == kRouteStatusMissingData) {
        cJSON* m = cJSON_AddArrayToObject(o, "missingDistricts");
        for (int d = 1; d < 34; ++d)
            if (r.missing[d]) cJSON_AddItemToArray(m, cJSON_CreateNumber(d));
        cJSON* p = cJSON_AddArrayToObject(o, "outside");
        for (const std::string& point : r.outside) cJSON_AddItemToArray(p, cJSON_CreateString(point.c_str()));
    }
    // Without a route the object ends here, so readers should test "planned" before looking for
    // "legs" or "turnList".
    if (r.status != kRouteStatusOk || !r.route) return o;
    CRoute* route = r.route;
    auto point = [](const TripPoint& p) {
        cJSON* j = cJSON_CreateObject();
        cJSON_AddNumberToObject(j, "lon", p.lon);
        cJSON_AddNumberToObject(j, "lat", p.lat);
        // A point without a label has no "name" key.
        if (!p.label.empty()) cJSON_AddStringToObject(j, "name", p.label.c_str());
        return j;
    };
    cJSON_AddItemToObject(o, "from", point(from));
    cJSON_AddNumberToObject(o, "length", route->GetLength());
    cJSON_AddNumberToObject(o, "duration", route->duration);
    cJSON* legs = cJSON_AddArrayToObject(o, "legs");
    for (int l = 0; l < route->GetLegCount(); ++l) {
        const CRouteLeg* leg = route->GetLeg(l);
        cJSON* jl = cJSON_CreateObject();
        cJSON_AddItemToObject(jl, "to", point(LegEnd(l, vias, to)));
        cJSON_AddNumberToObject(jl, "length", leg->GetLength());
        cJSON_AddNumberToObject(jl, "duration", leg->duration);
        cJSON_AddNumberToObject(jl, "endDirection", leg->endDirection);
        cJSON_AddNumberToObject(jl, "endDistance", leg->endDist);
        cJSON* steps = cJSON_AddArrayToObject(jl, "steps");
        for (int s = 0; s < leg->GetStepCount(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            cJSON* js = cJSON_CreateObject();
            // The converted name is a temporary that lives until the end of this statement, which
            // is enough because cJSON copies the string.
            cJSON_AddStringToObject(js, "road", step->GetLinkCount() > 0 ? Utf8(step->GetLink(0)->name).c_str() : "");
            cJSON_AddNumberToObject(js, "distance", step->GetAddDist());
            cJSON_AddNumberToObject(js, "length", step->GetLength());
            cJSON_AddNumberToObject(js, "duration", step->duration);
            cJSON* links = cJSON_AddArrayToObject(js, "links");
            for (int k = 0; k < step->GetLinkCount(); ++k)
                cJSON_AddItemToArray(links, LinkToJson(*step->GetLink(static_cast<uint32_t>(k))));
            // The "manoeuvre" key is left out when the step has no such guide. Inside it, ring,
            // junction and direction appear only when they have a value, while the other fields
            // are written even when 0.
            if (const CGuideInfo* g = ManeuverOf(step)) {
                const _RP_GuideManeuver_t& m = g->data.maneuver;
                cJSON* jm = cJSON_AddObjectToObject(js, "manoeuvre");
                cJSON_AddNumberToObject(jm, "turnCode", m.turnCode);
                cJSON_AddStringToObject(jm, "turn", RPTurnCodeText(m.turnCode).c_str());
                cJSON_AddNumberToObject(jm, "flags", m.flags);
                cJSON_AddNumberToObject(jm, "mainSide", m.mainSide);
                if (m.ring) cJSON_AddNumberToObject(jm, "ring", m.ring);
                std::string junction = Utf8(m.junctionName, 32), direction = Utf8(m.directionName, 32);
                if (!junction.empty()) cJSON_AddStringToObject(jm, "junction", junction.c_str());
                if (!direction.empty()) cJSON_AddStringToObject(jm, "direction", direction.c_str());
            }
            cJSON_AddItemToArray(steps, js);
        }
        // Attached once filled; from here on the leg is freed together with the root.
        cJSON_AddItemToArray(legs, jl);
    }
    cJSON* list = cJSON_AddArrayToObject(o, "turnList");
    for (const TurnItem& t : TurnList(route)) {
        cJSON* ji = cJSON_CreateObject();
        cJSON_AddStringToObject(ji, "what", t.what.c_str());
        cJSON_AddNumberToObject(ji, "turnCode", t.item.turnCode);
        cJSON_AddNumberToObject(ji, "flags", t.item.flags);
        cJSON_AddStringToObject(ji, "road", t.name.c_str());
        cJSON_AddNumberToObject(ji, "distance", t.item.addDist);
        cJSON_AddNumberToObject(ji, "length", t.item.length);
        cJSON_AddNumberToObject(ji, "duration", t.item.duration);
        // Positions hold the longitude in x and the latitude in y, the same order as the shape
        // pairs of the links.
        cJSON_AddNumberToObject(ji, "lon", t.item.pos.x);
        cJSON_AddNumberToObject(ji, "lat", t.item.pos.y);
        cJSON_AddItemToArray(list, ji);
    }
    return o;
}

}  // namespace tamor_cli
