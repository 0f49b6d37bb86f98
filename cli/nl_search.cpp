// `tamor-navi nl-search`: the logic layer's search family over the data
// set `appdata gen` writes, with the application's district numbers, as the
// search and map pages call it. The search start-up record is filled as the
// engine manager fills it; the road names of the nearest-place search and
// the rectangles of the along-the-route search come from the logic layer's
// guidance over the same data, stepped on the manual clock.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/PathLength.h"
#include "cli/PoiSearch.h"
#include "cli/RoutePlanning.h"
#include "cli/Text.h"
#include "devkit/guide/SteppedGuidance.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/search/src/OnlineSearchEngine.h"
#include "logic/src/navi_logic_search_if.h"
#include "tools/datagen/SearchDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_cli {

namespace {

using namespace navi;

// RunNlSearch builds this table again to hand to UsageError. The limits written in the help texts,
// such as 1 to 2000 for the count, are enforced separately in ParseNlQuery, so a change to one
// needs the other.
OptionSpec NlSearchSpec() {
    OptionSpec s("nl-search", "search through the logic layer's search family with application district numbers");
    s.Value("docs", "DIR", "the Documents folder of `appdata gen` (the search data in DIR/navi/)")
        .Value("online", "URL", "search online through the place service at URL (http://HOST:PORT)")
        .Value("count", "N", "the most results wanted, 1 to 2000 (default 10)")
        .Value("district-at", "LON,LAT", "print the district at a point")
        .Value("district", "N", "the application district number searched (0 to 33, or PROVINCE << 16 | DISTRICT)")
        .Value("circle", "LON,LAT,R", "with KEYWORD: only results within R (in 1e-5 degree) of the point")
        .Value("sort", "S", "with KEYWORD: the sort type (1 with --circle: nearest first; default 1)")
        .Value("points", "LON,LAT,R", "the POIs of --type within R (1e-5 degree) of the point, nearest first")
        .Value("type", "ID,...", "category ids for --points and --along")
        .Value("nearest", "LON,LAT", "the nearest POI, else the road, else the district at a point")
        .Value("uid", "UID", "the POI of a uid text")
        .Value("sug", "TEXT", "the input suggestions for a typed text")
        .Flag("log", "show the engine's log on standard error")
        .Flag("along", "the points of --type along the route --from --to, 5 km ahead of the car")
        .Value("from", "LON,LAT", "with --along: the route's start")
        .Value("to", "LON,LAT", "with --along: the destination")
        .Positional("districts | KEYWORD",
                    {"districts  print the district tables", "KEYWORD   search by name in --district (UTF-8)"})
        .Notes(
            "Prints one JSON line: {\"code\",\"count\",\"results\":[{\"id\",\"name\",\"x\",\"y\",\"district\"}]} with "
            "x, y in\n"
            "1e-5 degree and the district as an application number; --district-at prints\n"
            "{\"code\",\"district\":{\"type\",\"id\",\"province\",\"city\",\"name\"}}; districts prints\n"
            "{\"forward\":[...34],\"inverse\":[...35]}; --sug prints the suggestions as results with a name only.\n"
            "The code is the family's result: 0 success, 1 failure, -1 invalid parameter. Exit 0 when the code is 0.");
    return s;
}

std::string Json(const std::string& s) { return JsonQuoted(s); }

// max is the capacity of the record's fixed name field, so each caller passes the constant that
// belongs to its record: POI, district or suggestion.
std::string Name(const unsigned short* units, int max) { return Utf8Units(units, max); }

// Splits at the commas: "3,17" gives 3 and 17. On failure the values read so far stay in out, so a
// caller must go by the answer and not by the list.
bool ParseInts(const std::string& s, std::vector<int>* out) {
    out->clear();
    std::size_t at = 0;
    // The bound is inclusive so that a trailing comma still yields a last, empty piece for
    // ParseInteger to judge, instead of ending the list unnoticed.
    while (at <= s.size()) {
        const std::size_t comma = s.find(',', at);
        long long v = 0;
        // The upper limit is the largest 32-bit int, which keeps the cast below from changing the
        // value.
        if (!ParseInteger(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at), 0, 0x7FFFFFFF, &v))
            return false;
        out->push_back(static_cast<int>(v));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return !out->empty();
}

// LON,LAT,R: a point in degrees and a radius in 1e-5 degree.
bool ParseCircle(const std::string& s, _NL_Search_CircleRegion_t* c) {
    // LON,LAT holds a comma of its own, so the radius is split off at the last one:
    // "116.4,39.9,500" becomes the position "116.4,39.9" and the radius 500.
    const std::size_t last = s.rfind(',');
    double lon = 0, lat = 0;
    long long r = 0;
    std::string why;
    // The reason ParsePosition gives is dropped, since the caller prints one message for the whole
    // option. The largest radius, 10000000, is 100 degrees.
    if (last == std::string::npos || !ParsePosition(s.substr(0, last), &lon, &lat, &why) ||
        !ParseInteger(s.substr(last + 1), 1, 10000000, &r))
        return false;
    // Rounded, not cut: a product such as 116.404 * 100000 can come out a hair under 11640400, and
    // a plain cast would then lose a unit. The circle is written only after every check has
    // passed.
    c->center = {static_cast<int32_t>(std::lround(lon * 100000)), static_cast<int32_t>(std::lround(lat * 100000))};
    c->radius = static_cast<uint32_t>(r);
    return true;
}

// Rounds as ParseCircle does, so the same position text gives the same unit whichever option it
// came with.
_NE_Search_Point_t Point(double lon, double lat) {
    return {static_cast<int32_t>(std::lround(lon * 100000)), static_cast<int32_t>(std::lround(lat * 100000))};
}

// A UTF-8 text as GBK, as the pages hand keywords to the family.
std::string Gbk(const std::string& utf8) {
    const _tamor_vi::CVString wide = FromUtf8(utf8);
    // Two bytes for each wide unit is the most GBK takes. The extra byte is kept out of the size
    // given to the converter, which also keeps &out[0] valid for an empty text.
    std::string out(static_cast<std::size_t>(wide.GetLength()) * 2 + 1, '\0');
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, wide.GetBuffer(), wide.GetLength(),
                                                          reinterpret_cast<unsigned char*>(&out[0]),
                                                          static_cast<int>(out.size()) - 1);
    // Cuts the buffer to the bytes written. A conversion that yields nothing, or answers with a
    // negative number, ends as an empty keyword.
    out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}

// The callbacks the engine manager gives the search family, over the
// guidance.
int RouteAheadRects(void* context, unsigned distance, unsigned width, NL_SearchRectArray* out) {
    // The context is the pContext of the start-up record. It is null unless RunNlSearch made a
    // guidance, which it does for --nearest and --along, and the callback then answers 1.
    auto* g = static_cast<tamor_devkit::SteppedGuidance*>(context);
    if (!g || !g->Handle() || !out) return 1;
    NL_RectArray rects;
    if (NL_Guidance_GetRouteAheadRects(g->Handle(), distance, width, &rects) != 0) return 1;
    // Emptied only once the guidance has answered, so a failure leaves the caller's array as it
    // was.
    out->RemoveAll();
    for (int i = 0; i < rects.GetSize(); ++i) {
        // The initializer goes by position: left, bottom, right, top has to match the order in
        // which _NE_Rect_Ex_t declares its fields.
        _NE_Rect_Ex_t r{rects[i].left, rects[i].bottom, rects[i].right, rects[i].top};
        out->Add(r);
    }
    return 0;
}

// Takes the same context as RouteAheadRects and has the same null case. Whatever nonzero result
// the guidance gives is turned into 1.
int RoadNameByPos(void* context, double x, double y, unsigned short* name, int* length) {
    auto* g = static_cast<tamor_devkit::SteppedGuidance*>(context);
    if (!g || !g->Handle()) return 1;
    return NL_Guidance_GetRoadNameByPos(g->Handle(), x, y, name, length) == 0 ? 0 : 1;
}

std::string PoiJson(const _NE_Search_POIInfo_t& p, int province) {
    // Rebuilds the application form from the province searched and the low 16 bits of the record's
    // district: province 5 and district 12 give 5 << 16 | 12 = 327692. The mask keeps higher bits
    // of the record from mixing with the province. A negative province leaves the record's number
    // as it is.
    const int district = province >= 0 ? (province << 16 | (p.nDistrictID & 0xFFFF)) : p.nDistrictID;
    return "{\"id\":" + std::to_string(p.unID) + ",\"name\":" + Json(Name(p.strName.usName, kNESearchPoiNameUnits)) +
           ",\"x\":" + std::to_string(p.viewPoint.iLongitude) + ",\"y\":" + std::to_string(p.viewPoint.iLatitude) +
           ",\"district\":" + std::to_string(district) + "}";
}

// A failed search prints count 0 and no results whatever count holds, so callers may pass a fixed
// 1. The loop stops at the shorter of count and the vector, so a larger count cannot read past the
// records.
void PrintPois(int code, int count, const std::vector<_NE_Search_POIInfo_t>& pois, int province) {
    std::string o =
        "{\"code\":" + std::to_string(code) + ",\"count\":" + std::to_string(code == 0 ? count : 0) + ",\"results\":[";
    for (int i = 0; code == 0 && i < count && i < static_cast<int>(pois.size()); ++i)
        o += std::string(i ? "," : "") + PoiJson(pois[static_cast<std::size_t>(i)], province);
    std::printf("%s]}\n", o.c_str());
}

void PrintPoints(int code, int count, const std::vector<_NE_Search_PointInfo_t>& points) {
    std::string o =
        "{\"code\":" + std::to_string(code) + ",\"count\":" + std::to_string(code == 0 ? count : 0) + ",\"results\":[";
    for (int i = 0; code == 0 && i < count && i < static_cast<int>(points.size()); ++i)
        o += std::string(i ? "," : "") +
             "{\"x\":" + std::to_string(points[static_cast<std::size_t>(i)].point.iLongitude) +
             ",\"y\":" + std::to_string(points[static_cast<std::size_t>(i)].point.iLatitude) + "}";
    std::printf("%s]}\n", o.c_str());
}

// districts: the province id tables, forward and inverse.
int PrintDistrictTables() {
    // The inverse table has one entry more than the forward one, hence the <= in its loop below.
    int32_t forward[NL_Search_ProvinceCount], inverse[NL_Search_ProvinceCount + 1];
    NL_Search_InitDistrictIdTable(forward, inverse);
    std::string o = "{\"forward\":[";
    for (int i = 0; i < NL_Search_ProvinceCount; ++i) o += (i ? "," : "") + std::to_string(forward[i]);
    o += "],\"inverse\":[";
    for (int i = 0; i <= NL_Search_ProvinceCount; ++i) o += (i ? "," : "") + std::to_string(inverse[i]);
    std::printf("%s]}\n", o.c_str());
    return FinishOutput(0, "nl-search");
}

// What a query is asked for, checked.
struct NlQuery {
    std::string keyword;
    // These are long long because ParseInteger writes that type. A district of -1 means none was
    // read.
    long long count = 10, district = -1, sort = 1;
    int app = -1, province = -1;
    _NL_Search_CircleRegion_t circle{}, points{};
    bool hasCircle = false;
    std::vector<int> types;
    // x, y serve both --district-at and --nearest, which cannot be given together; fx, fy and tx,
    // ty are the two ends of the route for --along.
    double x = 0, y = 0, fx = 0, fy = 0, tx = 0, ty = 0;
};

// Answers -1 when the query may go on, else the exit status of the usage error already printed.
// The keyword is not set here but by the caller.
int ParseNlQuery(const OptionSpec& spec, const Args& a, NlQuery* q) {
    if (a.Has("count") && !ParseInteger(a.Get("count"), 1, 2000, &q->count))
        return UsageError(spec, "--count takes a whole number from 1 to 2000");
    // Every other kind of query needs a district number. With --district-at the option is not even
    // read, so district stays -1.
    if (!a.Has("district-at")) {
        if (!a.Has("district") || !ParseInteger(a.Get("district"), 0, 0x7FFFFFFF, &q->district))
            return UsageError(spec, "--district N is needed (0 to 33, or PROVINCE << 16 | DISTRICT)");
    }
    q->app = static_cast<int>(q->district);
    // Numbers up to 33 are a province by themselves: 12 gives 12. A combined number carries the
    // province in its upper half: 327692 >> 16 gives 5. PoiJson uses the result to build the
    // district it prints.
    q->province = q->app < 0 ? -1 : (q->app <= 33 ? q->app : q->app >> 16);
    std::string why;
    q->hasCircle = a.Has("circle");
    if (q->hasCircle && !ParseCircle(a.Get("circle"), &q->circle)) return UsageError(spec, "--circle takes LON,LAT,R");
    if (a.Has("sort") && !ParseInteger(a.Get("sort"), 0, 100, &q->sort))
        return UsageError(spec, "--sort takes a whole number from 0 to 100");
    if (a.Has("type") && !ParseInts(a.Get("type"), &q->types)) return UsageError(spec, "--type takes ID,...");
    // Stands after the parsing of --type, since it looks at the parsed list and not at the option.
    if ((a.Has("points") || a.Has("along")) && q->types.empty()) return UsageError(spec, "--type ID,... is needed");
    if (a.Has("points") && !ParseCircle(a.Get("points"), &q->points))
        return UsageError(spec, "--points takes LON,LAT,R");
    for (const char* k : {"district-at", "nearest"})
        if (a.Has(k) && !ParsePosition(a.Get(k), &q->x, &q->y, &why))
            return UsageError(spec, std::string("--") + k + ": " + why);
    if (a.Has("along")) {
        if (!a.Has("from") || !ParsePosition(a.Get("from"), &q->fx, &q->fy, &why))
            return UsageError(spec, "--from: " + why);
        if (!a.Has("to") || !ParsePosition(a.Get("to"), &q->tx, &q->ty, &why)) return UsageError(spec, "--to: " + why);
    }
    return -1;
}

// --district-at: the district at a point, as JSON.
int AskDistrictAt(void* handle, const NlQuery& q) {
    _NE_Search_DistrictInfo_t d{};
    const _NE_Search_Point_t p = Point(q.x, q.y);
    const int code = NL_Search_GetDistrictByPoint(handle, &p, &d);
    std::string o = "{\"code\":" + std::to_string(code);
    if (code == 0)
        o += ",\"district\":{\"type\":" + std::to_string(d.eType) + ",\"id\":" + std::to_string(d.unID) +
             ",\"province\":" + std::to_string(d.nProviceID) + ",\"city\":" + std::to_string(d.nCityID) +
             ",\"name\":" + Json(Name(d.strName, kNESearchDistrictNameUnits)) + "}";
    std::printf("%s}\n", o.c_str());
    return code;
}

// --sug: the suggestions for what was typed, as JSON.
int AskSuggestions(void* handle, const NlQuery& q, const std::string& typed) {
    // The suggestions are set up for the district first. If that fails, its code is kept and the
    // query is not made.
    int code = NL_Search_InitSugSubSys(handle, q.app);
    _NE_Search_SugResult_t sug{};
    // The typed text goes in as wide text, unlike a keyword, which goes through Gbk. The temporary
    // string lives until the call returns, so its buffer holds for the whole call.
    if (code == 0) code = NL_Search_GetInputSug(handle, FromUtf8(typed).GetBuffer(), &sug);
    std::string o = "{\"code\":" + std::to_string(code) + ",\"count\":" + std::to_string(code == 0 ? sug.nCount : 0) +
                    ",\"results\":[";
    for (int i = 0; code == 0 && i < sug.nCount; ++i)
        o += std::string(i ? "," : "") + "{\"name\":" + Json(Name(sug.usSug[i], kNESearchSugUnits)) + "}";
    std::printf("%s]}\n", o.c_str());
    return code;
}

// --along: POIs along the route ahead of a route demo a few seconds in;
// false after printing why the demo did not start.
bool AskAlong(void* handle, const NlQuery& q, tamor_devkit::SteppedGuidance& guidance, int* code) {
    // The search call below is handed no route. RouteAheadRects reads it from this same guidance,
    // so the route must be planned and the demo moving before the search is asked.
    std::string why;
    // Goes in as the number of slots in out and is printed afterwards as the number found, so the
    // two must be sized from the same count.
    int found = static_cast<int>(q.count);
    std::vector<_NE_Search_PointInfo_t> out(static_cast<std::size_t>(q.count));
    const _NE_Pos_t from{q.fx, q.fy}, to{q.tx, q.ty};
    navi::_NE_CalcRouteTime_t now{};
    DepartureTime(std::string(), &now);
    // The demo is started only if planning succeeded, and either one leaves its reason in why.
    if (!guidance.PlanAndSelect(from, nullptr, to, 1, now, &why) || !guidance.StartDemo(&why)) {
        std::fprintf(stderr, "nl-search: %s\n", why.c_str());
        return false;
    }
    // A few seconds of the route demo put the car on the route.
    for (int i = 0; i < 25 && guidance.Step(); ++i) {
    }
    *code = NL_Search_SearchByPolyline(handle, q.app, q.types.data(), static_cast<int>(q.types.size()), 0, &found,
                                       out.data());
    PrintPoints(*code, found, out);
    return true;
}

// A keyword, --points, --nearest or --uid: POIs.
int AskPois(const Args& a, void* handle, const NlQuery& q) {
    const int n = static_cast<int>(q.count);
    // As in AskAlong, found carries the capacity in and the number of results out.
    int code = 0, found = n;
    if (a.Has("points")) {
        std::vector<_NE_Search_POIInfo_t> out(static_cast<std::size_t>(n));
        code = NL_Search_SearchPoiByCircle(handle, q.app, &q.points, q.types.data(), static_cast<int>(q.types.size()),
                                           1, &found, out.data());
        PrintPois(code, found, out, q.province);
    } else if (a.Has("nearest")) {
        // This call and the uid one fill a single record and report no number, so 1 is passed on
        // and PrintPois turns it into 0 on failure.
        std::vector<_NE_Search_POIInfo_t> out(1);
        const _NE_Search_Point_t p = Point(q.x, q.y);
        code = NL_Search_SearchNearestPoiByPoint(handle, q.app, &p, out.data());
        PrintPois(code, 1, out, q.province);
    } else if (a.Has("uid")) {
        std::vector<_NE_Search_POIInfo_t> out(1);
        code = NL_Search_SearchPoiByUid(handle, q.app, FromUtf8(a.Get("uid")), out.data());
        PrintPois(code, 1, out, q.province);
    } else {
        std::vector<_NE_Search_POIInfo_t> out(static_cast<std::size_t>(n));
        // Kept in a variable of its own so that the bytes behind c_str() last through the search.
        const std::string keyword = Gbk(q.keyword);
        code = NL_Search_SearchByName(handle, q.app, q.hasCircle ? &q.circle : nullptr, keyword.c_str(),
                                      static_cast<int>(q.sort), &found, out.data());
        PrintPois(code, found, out, q.province);
    }
    return code;
}

// Arguments are checked first, then the data, and only then are the guidance and the search
// created. The order of the locals matters at the end: they are destroyed in reverse, so the
// search handle goes before the guidance its callbacks point to.
int RunNlSearch(const Args& a) {
    const OptionSpec spec = NlSearchSpec();
    if (!a.Has("docs") || a.Get("docs").empty()) return UsageError(spec, "--docs DIR is needed");
    std::string docs = a.Get("docs");
    while (docs.size() > 1 && docs.back() == '/') docs.pop_back();
    const std::string navi = docs + "/navi/";
    // The terminating zero needs a unit too, hence >=. The limit told to the user also takes off
    // the 6 characters of "/navi/". Counting UTF-8 bytes is enough, as a text never has more
    // UTF-16 units than bytes.
    if (navi.size() >= NL_DataPathUnits)
        return UsageError(spec, "--docs " + PathTooLongText(docs, NL_DataPathUnits - 1 - 6));
    const std::vector<std::string>& words = a.Positional();
    if (words.size() > 1) return UsageError(spec, "one KEYWORD (quote a keyword with blanks)");
    // With --district the word "districts" is an ordinary keyword, so a place of that name can
    // still be searched.
    const bool tables = words.size() == 1 && words[0] == "districts" && !a.Has("district");
    const char* const kinds[] = {"district-at", "points", "nearest", "uid", "sug", "along"};
    int chosen = tables || (words.size() == 1 && !tables) ? 1 : 0;
    for (const char* k : kinds) chosen += a.Has(k) ? 1 : 0;
    // Exactly one kind of query must be given. The branches further down rely on this, and their
    // order therefore does not matter.
    if (chosen != 1)
        return UsageError(spec,
                          "one of: districts, --district-at, KEYWORD, --points, --nearest, --uid, --sug, --along");
    // The tables need neither the data nor a search handle, so they are printed before either is
    // looked at.
    if (tables) return PrintDistrictTables();
    NlQuery q;
    if (words.size() == 1) q.keyword = words[0];
    if (const int rc = ParseNlQuery(spec, a, &q); rc >= 0) return rc;
    const bool online = a.Has("online");
    if (online && !navi_engine_search::OnlineSearchEngine::SetServiceUrl(a.Get("online")))
        return UsageError(spec, "--online '" + a.Get("online") + "' is not an http:// URL without blanks");

    std::string why;
    if (!tamor_datagen::SearchDataWhole(navi, &why)) {
        std::fprintf(stderr, "nl-search: %s\n", why.c_str());
        return 1;
    }
    // Done before any query, since Gbk converts the keyword through CVCMMap.
    _tamor_vi::CVCMMap::LoadCodePageTables();
    QuietEngineLog quiet(!a.Has("log"));
    // The guidance for road names and the route ahead, as the engine
    // manager wires it.
    std::unique_ptr<tamor_devkit::SteppedGuidance> guidance;
    if (a.Has("nearest") || a.Has("along")) {
        guidance.reset(new tamor_devkit::SteppedGuidance(nullptr));
        if (!guidance->Create(navi, _NL_MapCallbacks_t{}, &why)) {
            std::fprintf(stderr, "nl-search: %s\n", why.c_str());
            return 1;
        }
    }
    _NL_Search_InitParam_t param;
    // Fields not set below stay zero or null.
    std::memset(&param, 0, sizeof param);
    param.nSearchMode = online ? 1 : 0;
    NUtf8ToWide(navi.c_str(), param.szDataPath, NL_DataPathUnits);
    // The data names are simply their own indexes as text: "0", "1" and so on.
    for (int i = 0; i < NL_DataNameCount; ++i)
        NUtf8ToWide(std::to_string(i).c_str(), param.szDataName[i], NL_DataNameUnits);
    param.pContext = guidance.get();
    param.pfGetRouteAheadRects = RouteAheadRects;
    param.pfGetRoadNameByPos = RoadNameByPos;
    void* handle = nullptr;
    if (NL_Search_Create(&param, &handle) != 0) {
        std::fprintf(stderr, "nl-search: the search cannot be created on %s\n", navi.c_str());
        return 1;
    }
    // Releases the handle on every return from here on, including the early one after AskAlong.
    std::unique_ptr<void, int (*)(void*)> release(handle, NL_Search_Release);
    int code = 0;
    // Drops failures recorded during start-up, so that the reason printed at the end belongs to
    // the query.
    _tamor_vi::VClearLastFailure();
    if (a.Has("district-at")) {
        code = AskDistrictAt(handle, q);
    } else if (a.Has("sug")) {
        code = AskSuggestions(handle, q, a.Get("sug"));
    } else if (a.Has("along")) {
        // AskAlong has already said why the demo did not start, and no search code exists to
        // report, so the common error line is skipped.
        if (!AskAlong(handle, q, *guidance, &code)) return 1;
    } else {
        code = AskPois(a, handle, q);
    }
    // The answer's code alone says nothing of why: the engine's recorded
    // reason (a refused or oversized online reply, a missing file) goes
    // with it.
    if (code != 0)
        std::fprintf(stderr, "nl-search: the search failed: %d %s: %s\n", code, NL_ResultText(code),
                     FailureText().c_str());
    return FinishOutput(code == 0 ? 0 : 1, "nl-search");
}

TamorCommand nlSearchCmd("nl-search", NlSearchSpec, RunNlSearch);

}  // namespace

}  // namespace tamor_cli
