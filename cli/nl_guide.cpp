// `tamor-navi nl-guide`: plan, select and drive a route through the logic
// layer's guidance family, as the application does: the guidance handle is
// created on the data folder with map callbacks that print their calls,
// the start and destinations are set, the route is calculated and, once
// the engine confirmed it, selected. Prints the route bound and the four
// route layers; with --simulate the route demo drives the route. The engine
// runs stepped on the manual clock, on this thread, so that the same
// arguments print the same lines.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/LocationInput.h"
#include "cli/PathLength.h"
#include "cli/RoutePlanning.h"
#include "devkit/guide/SteppedGuidance.h"
#include "engine/guidance/util/NaviText.h"
#include "logic/src/navi_logic_guidance.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/vbase/VPath.h"

namespace tamor_cli {

namespace {

using namespace navi;

// Used twice: handed to the command object at the end, and built again in RunNlGuide for its usage
// errors. The ranges and defaults given here are only text. The checks stand in RunNlGuide, so a
// change to one needs the same change in the other.
OptionSpec NlGuideSpec() {
    OptionSpec s("nl-guide", "plan, select and drive a route through the logic layer's guidance");
    s.Value("data", "DIR", "the offline route data, files named 0/0.rp to 33/33.rp (routedata gen --logic-names)")
        .Value("from", "LON,LAT", "the start")
        .Value("to", "LON,LAT", "the destination")
        .Value("via", "LON,LAT", "a via point")
        .Value("time", "HH:MM", kTimeHelp)
        .Value("mode", "M", "the calculation mode: 1, 2, 4, 8 or 32 (default 1)")
        .Flag("focus", "show the route's steps (the navispec layer's labels)")
        .Flag("view-all", "show the whole route (the naviroute layer's overview)")
        .Flag("simulate", "drive the route with the route demo")
        .Value("seconds", "N", "with --simulate: stop after N seconds of engine time (default 60)")
        .Value("ahead", "L,W",
               "with --simulate: print the rectangles of L metres of road ahead, W metres wide, every 10 s")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Notes(
            "Prints JSON lines: {\"msg\":ID,\"w\":W,\"l\":L} for each message the guidance posts,\n"
            "{\"pop\":\"simple|raster|board|assistant\",\"kind\":K} for each panel record taken,\n"
            "{\"bound\":[l,t,r,b]}, {\"layer\":NAME,\"keys\":{...},\"dataset\":[...]} with the points in\n"
            "\"wz09mc\" x 100, {\"ahead\":[[l,t,r,b],...]} and {\"map\":CALL,\"args\":[...]}.\n"
            "The engine runs on a manual clock: the same arguments print the same lines.");
    return s;
}

// Held across both the write and the flush of a line, so that two lines cannot mix if callers ever
// run on different threads.
std::mutex g_out;

// The flush puts a line out at once, so a reader at the end of a pipe does not wait for the buffer
// to fill, and the lines before a crash are kept.
void Line(const std::string& s) {
    std::lock_guard<std::mutex> l(g_out);
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

// Ten significant digits without trailing zeros: 116.5 prints as 116.5, and 116.40390001 is
// rounded to 116.4039.
std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

// Puts a backslash before a quote or a backslash, so a"b comes out as "a\"b". Other bytes pass
// unchanged, which keeps UTF-8 sequences whole.
std::string Quote(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o + "\"";
}

// The lambdas capture nothing, which lets them convert to plain function pointers, so whatever
// they need must be reachable at namespace scope, as Line is. The empty braces leave a slot that
// is not set here null.
_NL_MapCallbacks_t PrintingMap() {
    _NL_MapCallbacks_t m{};
    m.NLM_UpdateLayer = [](void*, int layer) {
        Line("{\"map\":\"NLM_UpdateLayer\",\"args\":[" + std::to_string(layer) + "]}");
        return 0;
    };
    m.NLM_SetCenterLL = [](void*, const double* p) {
        Line("{\"map\":\"NLM_SetCenterLL\",\"args\":[" + Num(p[0]) + "," + Num(p[1]) + "]}");
        return 0;
    };
    m.NLM_SetRotation = [](void*, int d) {
        Line("{\"map\":\"NLM_SetRotation\",\"args\":[" + std::to_string(d) + "]}");
        return 0;
    };
    m.NLM_SetOverlook = [](void*, int d) {
        Line("{\"map\":\"NLM_SetOverlook\",\"args\":[" + std::to_string(d) + "]}");
        return 0;
    };
    m.NLM_ShowBound = [](void*, const double* r) {
        Line("{\"map\":\"NLM_ShowBound\",\"args\":[" + Num(r[0]) + "," + Num(r[1]) + "," + Num(r[2]) + "," + Num(r[3]) +
             "]}");
        return 0;
    };
    m.NLM_ShowNaviLayers = [](void*, int on) {
        Line("{\"map\":\"NLM_ShowNaviLayers\",\"args\":[" + std::to_string(on) + "]}");
        return 0;
    };
    m.NLM_SetScreenOffset = [](void*, int v) {
        Line("{\"map\":\"NLM_SetScreenOffset\",\"args\":[" + std::to_string(v) + "]}");
        return 0;
    };
    // Answers a fixed 0 and prints nothing, unlike the callbacks above, so a query for the style
    // leaves no trace in the output.
    m.NLM_GetStyleMode = [](void*) { return 0; };
    return m;
}

// Picks the getter by the message id: 4105, for instance, falls in 4104 to 4106 and reads
// assistant records. The loop asks until the getter returns non-zero, so one message can give
// several lines or none. An id outside the ranges prints nothing.
void PrintPops(void* h, unsigned id) {
    if (id == 4100) {
        _NE_SimpleMap_MessageContent_t s;
        while (NL_Guidance_GetSimpleMapInfo(h, &s) == 0)
            Line("{\"pop\":\"simple\",\"kind\":" + std::to_string(s.action) + "}");
    } else if (id >= 4101 && id <= 4103) {
        _NE_RasterExpandMap_MessageContent_t r;
        while (NL_Guidance_GetRasterExpandMapInfo(h, &r) == 0)
            Line("{\"pop\":\"raster\",\"kind\":" + std::to_string(r.action) + "}");
    } else if (id >= 4109 && id <= 4111) {
        _NE_DirectBoard_MessageContent_t r;
        while (NL_Guidance_GetDirectBoardInfo(h, &r) == 0)
            Line("{\"pop\":\"board\",\"kind\":" + std::to_string(r.action) + "}");
    } else if (id >= 4104 && id <= 4106) {
        _NE_AssistantMap_MessageContent_t a;
        while (NL_Guidance_GetAssistantMapInfo(h, &a) == 0)
            Line("{\"pop\":\"assistant\",\"kind\":" + std::to_string(a.action) + "}");
    }
}

// Prints a bus message and the panel records it announces.
void PrintMessage(void* h, const _tamor_vi::_MsgParam_t& m) {
    // The message's own line goes out before the getters run, so the pop lines in the output
    // follow the message that announced them.
    Line("{\"msg\":" + std::to_string(m.msgId) + ",\"w\":" + std::to_string(m.param1) +
         ",\"l\":" + std::to_string(m.param2) + "}");
    PrintPops(h, m.msgId);
}

// The getter depends on the value's type, so the names are grouped by type and a new key belongs
// in the matching list. ContainsKey keeps a missing key apart from one that holds 0 or false. The
// order follows these lists and not the bundle: carindex 3 and scanview true give
// {"carindex":3,"scanview":true}.
std::string Keys(const _tamor_vi::CVBundle& b) {
    std::string o;
    auto add = [&](const std::string& s) { o += (o.empty() ? "" : ",") + s; };
    for (const char* k : {"carindex", "carpos_index"})
        if (b.ContainsKey(k)) add(Quote(k) + ":" + std::to_string(b.GetInt(k)));
    for (const char* k : {"scanview", "bluelineshowpassed", "scanuser", "dataupdate", "cleardata"})
        if (b.ContainsKey(k)) add(Quote(k) + ":" + (b.GetBool(k) ? "true" : "false"));
    for (const char* k : {"carpos_x", "carpos_y"})
        if (b.ContainsKey(k)) add(Quote(k) + ":" + Num(b.GetDouble(k)));
    return "{" + o + "}";
}

void PrintLayer(const char* name, const _tamor_vi::CVBundle& b) {
    std::string o = std::string("{\"layer\":") + Quote(name) + ",\"keys\":" + Keys(b) + ",\"dataset\":[";
    // A bundle without "dataset" skips the loop and prints an empty array, so the line has the
    // same shape with and without data.
    if (const auto* ds = b.GetBundleArray("dataset")) {
        for (int i = 0; i < ds->GetSize(); ++i) {
            const _tamor_vi::CVBundle& it = (*ds)[i];
            std::string item;
            // The keys written before the points end with a comma. That stays valid JSON because
            // "points" always follows, as an empty array when the item has no "geo".
            for (const char* k : {"ty", "nst", "fst", "of", "in", "dir"})
                if (it.ContainsKey(k)) item += Quote(k) + ":" + std::to_string(it.GetInt(k)) + ",";
            // The text is wide and Quote works on bytes, so it is turned into UTF-8 first.
            if (const _tamor_vi::CVString* tx = it.GetString("tx"))
                item += "\"tx\":" + Quote(NWideToUtf8(tx->GetBuffer())) + ",";
            item += "\"points\":[";
            if (const _tamor_vi::CVString* geo = it.GetString("geo")) {
                _tamor_vi::CComplexPt pt;
                pt.InitFromString(*geo);
                // Set once for the whole geometry and not per part, so the parts run together in
                // one list: parts of 2 and 3 points print as five pairs, with no mark where the
                // second begins.
                bool first = true;
                for (int p = 0; p < pt.GetPartSize(); ++p)
                    for (int k = 0; k < pt.GetPartPointCount(p); ++k) {
                        const _tamor_vi::_VPoint v = pt.GetPoint(p, k);
                        item +=
                            std::string(first ? "" : ",") + "[" + std::to_string(v.x) + "," + std::to_string(v.y) + "]";
                        first = false;
                    }
            }
            o += std::string(i ? "," : "") + "{" + item + "]}";
        }
    }
    Line(o + "]}");
}

// The second argument of NL_Guidance_GetNaviRouteLayerData chooses the layer: 1 fills what is
// printed as navinode, 2 what is printed as naviroute. A bundle that stays empty still gets its
// line, so a call prints four lines in a fixed order.
void PrintLayers(void* h) {
    _tamor_vi::CVBundle node, route, guide, spec;
    NL_Guidance_GetNaviRouteLayerData(h, 1, &node);
    NL_Guidance_GetNaviRouteLayerData(h, 2, &route);
    NL_Guidance_GetGuideLineLayerData(h, &guide);
    NL_Guidance_GetNaviSpecLayerData(h, &spec);
    PrintLayer("navinode", node);
    PrintLayer("naviroute", route);
    PrintLayer("guideline", guide);
    PrintLayer("navispec", spec);
}

// The getter's result is printed beside the list, so a reader can tell an empty list with result 0
// from one that came with an error code.
void PrintAhead(void* h, unsigned length, unsigned width) {
    NL_RectArray rects;
    const int r = NL_Guidance_GetRouteAheadRects(h, length, width, &rects);
    std::string o = "{\"ahead\":[";
    for (int i = 0; i < rects.GetSize(); ++i)
        o += std::string(i ? "," : "") + "[" + std::to_string(rects[i].left) + "," + std::to_string(rects[i].top) +
             "," + std::to_string(rects[i].right) + "," + std::to_string(rects[i].bottom) + "]";
    Line(o + "],\"result\":" + std::to_string(r) + "}");
}

// The options are checked before the engine is created, so a usage error ends the run with no JSON
// line printed. From the planning on, a failure sets status instead of returning, so that the
// common end still runs.
int RunNlGuide(const Args& a) {
    const OptionSpec spec = NlGuideSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is needed");
    std::string data = a.Get("data");
    struct stat st;
    if (::stat(data.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "nl-guide: %s is not a folder\n", data.c_str());
        return 1;
    }
    data = _tamor_vi::VEnsureTrailingSlash(data);
    // The record holds the folder with its closing "/".
    if (!PathFitsUnits(data, 255)) return UsageError(spec, "--data " + PathTooLongText(data, 255));
    // The via point starts at 0,0 because its record is built below even without --via;
    // PlanAndSelect then gets a null pointer in its place.
    double fx, fy, tx, ty, vx = 0, vy = 0;
    std::string why;
    if (!a.Has("from") || !ParsePosition(a.Get("from"), &fx, &fy, &why)) return UsageError(spec, "--from: " + why);
    if (!a.Has("to") || !ParsePosition(a.Get("to"), &tx, &ty, &why)) return UsageError(spec, "--to: " + why);
    if (a.Has("via") && !ParsePosition(a.Get("via"), &vx, &vy, &why)) return UsageError(spec, "--via: " + why);
    long long mode = 1;
    // The range test alone would let a value such as 3 through; the lookup refuses a mode it has
    // no entry for. It must come second, since mode is set by the parse.
    if (a.Has("mode") &&
        (!ParseInteger(a.Get("mode"), 1, 32, &mode) || NL_RouteEntryOfMode(static_cast<int>(mode)) < 0))
        return UsageError(spec, "--mode takes 1, 2, 4, 8 or 32");
    _NE_CalcRouteTime_t departure{};
    int rc = 0;
    // When this returns false, rc holds the exit status to hand back.
    if (!DepartureOption(spec, a, &departure, &rc)) return rc;
    const bool simulate = a.Has("simulate");
    long long seconds = 60;
    if (a.Has("seconds") && (!simulate || !ParseInteger(a.Get("seconds"), 1, 86400, &seconds)))
        return UsageError(spec, "--seconds takes a whole number from 1 to 86400, with --simulate");
    double aheadL = 0, aheadW = 0;
    if (a.Has("ahead")) {
        if (!simulate) return UsageError(spec, "--ahead goes with --simulate");
        const std::string s = a.Get("ahead");
        const size_t comma = s.find(',');
        // Splits at the first comma, so "500,20" gives 500 and 20. The limits keep both numbers
        // within what the later casts to unsigned can hold; those casts drop a fraction, so 12.7
        // asks for 12 metres.
        if (comma == std::string::npos || !ParseNumber(s.substr(0, comma), &aheadL) ||
            !ParseNumber(s.substr(comma + 1), &aheadW) || aheadL < 0 || aheadW < 0 || aheadL > 1e6 || aheadW > 1e6)
            return UsageError(spec, "--ahead takes L,W in metres (0 to 1,000,000)");
    }

    tamor_devkit::SteppedGuidance guidance(PrintMessage);
    if (!guidance.Create(data, PrintingMap(), &why)) {
        std::fprintf(stderr, "nl-guide: %s\n", why.c_str());
        return 1;
    }
    void* h = guidance.Handle();
    int status = 0;
    Progress progress("nl-guide", a.Has("progress"));
    progress.Say("calculating");
    const _NE_Pos_t from{fx, fy}, via{vx, vy}, to{tx, ty};
    if (!guidance.PlanAndSelect(from, a.Has("via") ? &via : nullptr, to, static_cast<int>(mode), departure, &why)) {
        std::fprintf(stderr, "nl-guide: %s\n", why.c_str());
        status = 1;
    }
    if (status == 0) {
        _NE_Rect_Ex_t b;
        if (NL_Guidance_GetRouteBound(h, &b) == 0)
            Line("{\"bound\":[" + std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) +
                 "," + std::to_string(b.bottom) + "]}");
        // Both states are set and settled before PrintLayers reads the layers, so that the lines
        // printed reflect them.
        if (a.Has("focus")) NL_Guidance_SetFocusStatus(h, 1);
        if (a.Has("view-all")) NL_Guidance_SetViewAllStatus(h, 1);
        guidance.Settle();
        PrintLayers(h);
    }
    if (status == 0 && simulate) {
        if (!guidance.StartDemo(&why)) {
            std::fprintf(stderr, "nl-guide: %s\n", why.c_str());
            status = 1;
        } else {
            // Every period of the route demo the clock moves on and the
            // geolocation and engine turns run, for N engine seconds.
            const long long period = guidance.PeriodMs();
            // The flag is looked at between steps. An interrupt ends the loop but not the
            // function, so the last layers are still printed and the guide is stopped.
            InterruptFlag interrupt;
            // ms counts engine time, not the time that passes outside. With a period of 200 and 60
            // seconds, it runs from 200 to 60000 in 300 steps.
            for (long long ms = period; ms <= seconds * 1000 && !InterruptFlag::Raised(); ms += period) {
                const bool guiding = guidance.Step();
                // True for the step that crosses a whole second, also when the period does not
                // divide 1000: with 300, the step from 900 to 1200 changes the quotient from 0 to
                // 1. The test for 10 seconds below works the same way, so its first output comes
                // at 10 s and not at the start.
                if (ms / 1000 != (ms - period) / 1000)
                    progress.Say(std::to_string(ms / 1000) + " s of " + std::to_string(seconds) + " s");
                if (a.Has("ahead") && ms / 10000 != (ms - period) / 10000)
                    PrintAhead(h, static_cast<unsigned>(aheadL), static_cast<unsigned>(aheadW));
                // Tested last, so the step that arrives still reports its progress and rectangles.
                if (!guiding) break;  // arrived
            }
            // Read before the guide is stopped, so these lines show the layers as the drive left
            // them.
            PrintLayers(h);
            NL_Guidance_StopRouteGuide(h);
            guidance.Settle();
        }
    }
    progress.Done();
    return FinishOutput(status, "nl-guide");
}

TamorCommand nlGuideCmd("nl-guide", NlGuideSpec, RunNlGuide);

}  // namespace

}  // namespace tamor_cli
