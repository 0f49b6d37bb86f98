// `tamor-navi search-ui`: one search as the application's pages start it.
// The whole engine starts on the application's data (generated into an
// empty --data folder), the search switches to offline (or online), and one
// search operation runs synchronously as the managers run theirs, or with
// --async through the search proxy with its report on the main queue, as
// the pages run theirs. The district of a query is by default the city at
// the receiver's fix.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/logiccalls/NaviLogicCalls.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/QNaviSearchOperation.h"
#include "app/search/QNaviSearchProxy.h"
#include "cli/Command.h"
#include "cli/EngineLaunch.h"
#include "cli/FirstPoi.h"
#include "cli/HeldStores.h"
#include "cli/MapFolders.h"
#include "cli/Text.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_cli {

namespace {

using tamor_platform::MainQueue;

// Used for the registration, the spec, the engine's start and the prefix of the messages, so that
// they cannot drift apart.
constexpr const char* kSearchUiCommand = "search-ui";
// Applies to --async only; a synchronous search returns when the operation is done and has no
// limit of its own here.
constexpr int kReportTimeoutMs = 120000;  // an online query waits up to 60 s

OptionSpec SearchUiSpec() {
    OptionSpec s(kSearchUiCommand, "one search operation as the application's pages start it, on the whole engine");
    // The folder options shared with other commands are declared first and the command's own are
    // chained on. ParseQueryOptions reads the shared ones back through MapFolderOptions and the
    // rest by name, so names must agree in both places.
    DeclareMapFolderOptions(s)
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("location", "fix:LON,LAT", "the receiver's fix (WGS-84 degrees; default: the region's first POI)")
        .Flag("online", "search in online mode (default: offline)")
        .Flag("async", "run it on its own worker through the search proxy, as the pages do")
        .Flag("json", "print the outcome as JSON")
        .Value("district", "ID", "name: the district (default: the city at the fix)")
        .Value("circle", "LON,LAT,R", "name: search round a point (R in 1e-5 degree)")
        .Value("sort", "S", "name, circle, points, cross: the sort type (1: by distance; default 1 with a circle)")
        .Value("count", "N", "name, circle, points, cross: the records asked for, 0 to 512 (default 20)")
        .Value("type", "ID,...", "circle, points: the category ids")
        .Positional("QUERY", {"QUERY  name TEXT | circle LON,LAT,R --type ID,... | points LON,LAT,R --type ID,... |",
                              "       cross ROAD | id N | uid TEXT | nearest LON,LAT | regeo LON,LAT |",
                              "       district-at LON,LAT | sug PREFIX | district ID"})
        .Notes(
            "Positions are GCJ-02 degrees. A district id is the application's: a province 0 to 33, or the\n"
            "province in the high 16 bits and the city in the low 16 bits. Suggestions first make the\n"
            "suggestion sub-system of the district. With --data DIR the application's data is generated\n"
            "into DIR when it holds none (of --size and --seed). Prints {\"kind\",\"code\",\"count\",\"requested\",\n"
            "\"results\":[{\"id\",\"name\",\"address\",\"guide\":[x,y],\"view\":[x,y],\"district\",\"tels\"}],"
            "\"district\",\n"
            "\"sugs\"} with --json, else one line per result; the exit status is 0 for result code 6, 1 for\n"
            "another code.");
    return s;
}

// Returns the exit status 1, so that callers can report and leave in one statement. Mistakes in
// the arguments go through UsageError instead, which gives 2.
int FailSearchUi(const std::string& why) {
    std::fprintf(stderr, "tamor-navi %s: %s\n", kSearchUiCommand, why.c_str());
    return 1;
}

bool Exists(const std::string& path) {
    // Asks only whether the path can be examined: files and folders both count, and a path that
    // cannot be reached for lack of permission counts as absent.
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// GCJ-02 degrees as search units (truncated toward zero).
int Units(double degrees) { return static_cast<int>(degrees * 100000); }

// "LON,LAT,R": a position and a radius of 1 to 10,000,000 units.
bool ParseCircle(const std::string& s, double* lon, double* lat, long long* r, std::string* why) {
    // Splits at the last comma, since the position has one of its own: "116.39,39.90,500" becomes
    // the position "116.39,39.90" and the radius 500, about 0.005 degree.
    const std::size_t comma = s.rfind(',');
    if (comma == std::string::npos || !ParsePosition(s.substr(0, comma), lon, lat, why)) {
        // With no comma at all ParsePosition has not run and has given no reason. The test relies
        // on the caller passing an empty why; an old text in it would be shown instead.
        if (why->empty()) *why = "LON,LAT,R expected";
        return false;
    }
    if (!ParseInteger(s.substr(comma + 1), 1, 10000000, r)) {
        *why = "the radius is a whole number of 1e-5 degree from 1 to 10000000";
        return false;
    }
    return true;
}

struct Query {
    // One of the engine's search action kinds; it decides which of the other fields count. text
    // belongs to name, cross, uid and sug, the position to the kinds with coordinates, radius to
    // circle and points, and number to id and district. The others stay at zero.
    int kind = 0;
    std::string text;
    double lon = 0, lat = 0;
    long long radius = 0, number = 0;
};

// The query words: 0 when q holds them, else the usage error (2).
int ParseQuery(const OptionSpec& spec, const std::vector<std::string>& w, Query* q) {
    if (w.empty()) return UsageError(spec, "the query is missing (name, circle, points, cross, id, uid, ...)");
    const std::string& k = w[0];
    // A query is one word for its kind and one argument. Unlike the keyword of the search command,
    // words are not joined here, so a name with blanks has to be quoted.
    if (w.size() != 2) return UsageError(spec, k + " takes one argument");
    const std::string& arg = w[1];
    std::string why;
    if (k == "name" || k == "cross" || k == "uid" || k == "sug") {
        if (arg.empty()) return UsageError(spec, k + ": the text is empty");
        // The four kinds with a text differ only in the constant; the text is passed on as typed,
        // without a check of its characters.
        q->kind = k == "name"    ? kQNaviSearchByName
                  : k == "cross" ? kQNaviSearchRoadCross
                  : k == "uid"   ? kQNaviSearchPoiByUid
                                 : kQNaviGetInputSug;
        q->text = arg;
    } else if (k == "circle" || k == "points") {
        // circle and points read the same argument; they part only in what the engine returns,
        // POIs or bare points.
        if (!ParseCircle(arg, &q->lon, &q->lat, &q->radius, &why)) return UsageError(spec, k + ": " + why);
        q->kind = k == "circle" ? kQNaviSearchPoiByCircle : kQNaviSearchPointByCircle;
    } else if (k == "nearest" || k == "regeo" || k == "district-at") {
        if (!ParsePosition(arg, &q->lon, &q->lat, &why)) return UsageError(spec, k + ": " + why);
        q->kind = k == "nearest" ? kQNaviSearchNearestPoiByPoint
                  : k == "regeo" ? kQNaviSearchReverseGeo
                                 : kQNaviGetDistrictByPoint;
    } else if (k == "id") {
        // The limit is that of the unsigned id in the parameter object. The district query below
        // stops at 0x7FFFFFFF because its id ends up in a signed int.
        if (!ParseInteger(arg, 0, 0xFFFFFFFFLL, &q->number)) return UsageError(spec, "id: a whole number from 0");
        q->kind = kQNaviSearchById;
    } else if (k == "district") {
        if (!ParseInteger(arg, 0, 0x7FFFFFFF, &q->number)) return UsageError(spec, "district: a district id from 0");
        q->kind = kQNaviGetDistrictInfoById;
    } else {
        return UsageError(spec, "unknown query '" + k + "'");
    }
    return 0;
}

// A point that the result does not have becomes null instead of 0,0, which would read as a real
// position. The numbers are whole search units of 1e-5 degree: 116.39 degrees is printed as
// 11639000.
std::string PointJson(const std::shared_ptr<QMSearchPoint>& p) {
    return p ? "[" + std::to_string(p->longitude) + "," + std::to_string(p->latitude) + "]" : "null";
}

std::string PoiJsonUi(const QMSearchPoiInfo& p) {
    std::string tels;
    // The comma is put before every telephone but the first, so a POI without telephones gets an
    // empty array. The lists in PrintOutcome are joined in the same way.
    for (const std::string& t : p.telArray) tels += (tels.empty() ? "" : ",") + JsonQuoted(t);
    return "{\"id\":" + std::to_string(p.unID) + ",\"name\":" + JsonQuoted(p.strName) +
           ",\"address\":" + JsonQuoted(p.strDiscription) + ",\"guide\":" + PointJson(p.guidePoint) +
           ",\"view\":" + PointJson(p.viewPoint) + ",\"district\":" + std::to_string(p.nDistrictID) + ",\"tels\":[" +
           tels + "]}";
}

std::string HitJson(const std::string& name, const std::shared_ptr<QMSearchPoint>& p) {
    // Has the same keys as PoiJsonUi, so that a reader of the output can treat road crossings and
    // bare points like POIs. What a hit lacks is null or empty, and its one point stands as both
    // guide and view.
    return "{\"id\":null,\"name\":" + JsonQuoted(name) + ",\"address\":\"\",\"guide\":" + PointJson(p) +
           ",\"view\":" + PointJson(p) + ",\"district\":null,\"tels\":[]}";
}

std::string DistrictJson(const std::shared_ptr<QMSearchDistrictInfo>& d) {
    // Kinds that bring no district, and searches that found none, both give null.
    if (!d) return "null";
    return "{\"kind\":" + std::to_string(d->eType) + ",\"id\":" + std::to_string(d->unID) +
           ",\"province\":" + std::to_string(d->nProviceID) + ",\"city\":" + std::to_string(d->nCityID) +
           ",\"name\":" + JsonQuoted(d->strName) + ",\"center\":" + PointJson(d->centerPoint) +
           ",\"children\":" + std::to_string(d->childCnt) + "}";
}

// What an outcome holds, whatever its kind.
struct Outcome {
    // Both stay 0 when the operation has no result; PrintOutcome words code 0 as "no search
    // handle", apart from the codes the engine returns.
    int code = 0, count = 0;
    // results and lines run side by side: AddPoi and AddHit add one entry to each, so both formats
    // show the same hits in the same order.
    std::vector<std::string> results;  // JSON objects
    std::vector<std::string> lines;    // the same as text
    std::shared_ptr<QMSearchDistrictInfo> district;
    std::shared_ptr<std::vector<std::string>> sugs;
};

void AddPoi(Outcome* o, const QMSearchPoiInfo& p) {
    o->results.push_back(PoiJsonUi(p));
    // The text line shows the view point, while the JSON object has the guide point too. Without a
    // view point the line prints 0,0, so that the number of tab-separated columns stays the same.
    o->lines.push_back(std::to_string(p.unID) + "\t" + p.strName + "\t" + p.strDiscription + "\t" +
                       std::to_string(p.viewPoint ? p.viewPoint->longitude : 0) + "," +
                       std::to_string(p.viewPoint ? p.viewPoint->latitude : 0));
}

// For hits that are no POI records: a crossing has a road name and a point, a bare point only its
// position, and its line then starts with the tab.
void AddHit(Outcome* o, const std::string& name, const std::shared_ptr<QMSearchPoint>& p) {
    o->results.push_back(HitJson(name, p));
    o->lines.push_back(name + "\t" + std::to_string(p ? p->longitude : 0) + "," + std::to_string(p ? p->latitude : 0));
}

// A template because the result lists have different element types; each element only has to be
// usable as a QMSearchPoiInfo. A list that was never set adds nothing.
template <typename T>
void AddPois(Outcome* o, const std::shared_ptr<std::vector<T>>& list) {
    if (list)
        for (const T& p : *list) AddPoi(o, p);
}

// Turns the result of any kind into one Outcome. Each branch asks the operation for one result
// type and gets null when it holds another, so a new query kind needs a branch here as well as a
// case in InParam.
Outcome Read(const QNaviSearchOperation& op) {
    Outcome o;
    const std::shared_ptr<QNaviSearchBaseOutParam> out = op.resultParam();
    // The operation has no result object at all; the empty outcome then keeps code 0 and the
    // command exits with 1.
    if (!out) return o;
    // Taken from the base type before the kind is known, so the code is reported for failed
    // searches as well.
    o.code = out->resultCode;
    if (auto r = op.result<QNaviSearchPoiByCircleOutParam>()) {
        o.count = r->unPoiCnt;
        AddPois(&o, r->poiArray);
    } else if (auto r = op.result<QNaviSearchPointByCircleOutParam>()) {
        o.count = r->unPointCnt;
        // The list may be unset even though the result object is there. Points carry no name,
        // hence the empty one.
        if (r->pointArray)
            for (const auto& p : *r->pointArray) AddHit(&o, "", p.point);
    } else if (auto r = op.result<QNaviSearchByNameOutParam>()) {
        o.count = r->unPoiCount;
        AddPois(&o, r->poiArray);
    } else if (auto r = op.result<QNaviSearchRoadCrossOutParam>()) {
        o.count = r->unCrossCnt;
        if (r->crossArray)
            for (const auto& c : *r->crossArray) AddHit(&o, c.strRoadName, c.guidePoint);
    } else if (auto r = op.result<QNaviSearchByIdOutParam>()) {
        if (r->poiInfo) AddPoi(&o, *r->poiInfo);
    } else if (auto r = op.result<QNaviSearchPoiByUidOutParam>()) {
        if (r->poiInfo) AddPoi(&o, *r->poiInfo);
    } else if (auto r = op.result<QNaviSearchNearestPoiByPointOutParam>()) {
        if (r->poiInfo) AddPoi(&o, *r->poiInfo);
    } else if (auto r = op.result<QNaviSearchReverseGeoOutParam>()) {
        // The one kind that can fill both a POI and a district; either may be missing without the
        // other.
        if (r->poiInfo) AddPoi(&o, *r->poiInfo);
        o.district = r->districtInfo;
    } else if (auto r = op.result<QNaviGetDistrictByPointOutParam>()) {
        o.district = r->districtInfo;
    } else if (auto r = op.result<QNaviGetDistrictInfoByIdOutParam>()) {
        o.district = r->districtInfo;
    } else if (auto r = op.result<QNaviGetInputSugOutParam>()) {
        o.sugs = r->sugArray;
        // Suggestions have no counter of their own in the result, so the count is the size of the
        // list.
        o.count = r->sugArray ? static_cast<int>(r->sugArray->size()) : 0;
    }
    // Kinds with a single result set no count, so it is raised here: an id that was found has one
    // entry and a count of 0, which becomes 1. A count larger than the list is kept as the engine
    // gave it.
    if (o.results.size() > static_cast<std::size_t>(o.count)) o.count = static_cast<int>(o.results.size());
    return o;
}

// Waits on the main queue for the proxy's report.
struct Report : QNaviSearchOperationDelegate {
    // Says only that a report came, not how the search ended: success and failure both set it, and
    // the result code is read from the operation afterwards.
    bool done = false;
    void searchFinished(QNaviSearchOperation*) override { done = true; }
    void searchFailed(QNaviSearchOperation*) override { done = true; }
};

std::shared_ptr<QNaviSearchBaseInParam> InParam(const Query& q, int district, int circleLon, int circleLat, int radius,
                                                bool hasCircle, int sort, int count,
                                                const std::vector<QNaviSearchTypeId>& types) {
    // The circle and the point are made for every kind and handed over only where a case uses
    // them. The circle's centre is already in search units, whereas the query's position is
    // converted here.
    auto circle = std::make_shared<QMSearchCircleRegion>();
    circle->centerPoint = std::make_shared<QMSearchPoint>(circleLon, circleLat);
    circle->radius = radius;
    auto point = std::make_shared<QMSearchPoint>(Units(q.lon), Units(q.lat));
    // Returns the parameter object of the query's kind through the common base pointer. The
    // operation gets nothing but this object, so the type made here is what selects the search.
    switch (q.kind) {
        case kQNaviSearchPoiByCircle: {
            auto p = std::make_shared<QNaviSearchPoiByCircleInParam>();
            p->nDistrictID = district;
            p->circleRegion = circle;
            p->typeIDArray = types;
            p->enSortType = sort;
            p->unPoiCnt = count;
            return p;
        }
        case kQNaviSearchPointByCircle: {
            auto p = std::make_shared<QNaviSearchPointByCircleInParam>();
            p->nDistrictID = district;
            p->circleRegion = circle;
            p->typeIdArray = types;
            p->eSortType = sort;
            p->unPointCnt = count;
            return p;
        }
        case kQNaviSearchByName: {
            auto p = std::make_shared<QNaviSearchByNameInParam>();
            p->nDistrictID = district;
            // Without a circle the region stays unset, and the name is searched in the district as
            // a whole. The test matters because circle exists in any case, then with centre 0,0
            // and radius 0.
            if (hasCircle) p->circleRegion = circle;
            p->strName = q.text;
            p->eSortType = sort;
            p->unPoiCount = count;
            return p;
        }
        case kQNaviSearchRoadCross: {
            auto p = std::make_shared<QNaviSearchRoadCrossInParam>();
            p->nDistrictID = district;
            p->strRoadName = q.text;
            p->eSortType = sort;
            p->unCrossCnt = count;
            return p;
        }
        case kQNaviSearchById: {
            auto p = std::make_shared<QNaviSearchByIdInParam>();
            // Fits because ParseQuery has limited the number to 32 bits.
            p->unId = static_cast<unsigned>(q.number);
            return p;
        }
        case kQNaviGetDistrictByPoint: {
            auto p = std::make_shared<QNaviGetDistrictByPointInParam>();
            p->point = point;
            return p;
        }
        case kQNaviSearchPoiByUid: {
            auto p = std::make_shared<QNaviSearchPoiByUidInParam>();
            p->nDistrictID = district;
            p->strUid = q.text;
            return p;
        }
        case kQNaviSearchNearestPoiByPoint: {
            auto p = std::make_shared<QNaviSearchNearestPoiByPointInParam>();
            p->nDistrictID = district;
            p->point = point;
            return p;
        }
        // The parameters hold no district. Which words are completed depends on the suggestion
        // sub-system that RunSearchUi makes for a district before the search.
        case kQNaviGetInputSug: {
            auto p = std::make_shared<QNaviGetInputSugInParam>();
            p->preFix = q.text;
            return p;
        }
        case kQNaviSearchReverseGeo: {
            auto p = std::make_shared<QNaviSearchReverseGeoInParam>();
            p->point = point;
            return p;
        }
        // Stands for the district query, the one kind ParseQuery sets that has no case above. A
        // kind added there without a case here would end up as a district lookup by number.
        default: {
            auto p = std::make_shared<QNaviGetDistrictInfoByIdInParam>();
            p->nDistrictID = static_cast<int>(q.number);
            return p;
        }
    }
}

// The options around the query, checked against its kind.
struct QueryOptions {
    MapFolders folders;
    std::string size;
    uint64_t seed = 1;
    // Derived from the query's kind and not from options: listKind marks the searches that return
    // a list and take --sort and --count, circleKind those that always work on a circle.
    bool listKind = false, circleKind = false;
    // -1 stands for "not given" in district and sort, as 0 is a valid value for both; RunSearchUi
    // puts the defaults in. count has a fixed default and needs no such mark.
    long long district = -1, sort = -1, count = 20;
    double circleLon = 0, circleLat = 0;
    long long radius = 0;
    std::vector<QNaviSearchTypeId> types;
    double fixLon = 0, fixLat = 0;  // the fix, as a location source gives it (WGS-84)
    bool hasFix = false;
};

// --type ID,...: category ids joined by commas.
bool ParseTypes(const std::string& text, std::vector<QNaviSearchTypeId>* types) {
    std::string rest = text;
    while (true) {
        // At the last id comma is npos: substr then gives the whole rest and the loop ends. For
        // "3,17" the first round adds 3 and leaves "17", the second adds 17. A failure in a later
        // id leaves the earlier ones in types, but the caller gives up then.
        const std::size_t comma = rest.find(',');
        long long id = 0;
        if (!ParseInteger(rest.substr(0, comma), 0, 0xFFFF, &id)) return false;
        // Made in place: g++ 12 takes the move of a temporary holding the int
        // for a read of the unset string alternative (-Wmaybe-uninitialized).
        types->emplace_back(std::in_place_type<int>, static_cast<int>(id));
        if (comma == std::string::npos) return true;
        rest = rest.substr(comma + 1);
    }
}

int ParseQueryOptions(const OptionSpec& spec, const Args& a, const Query& q, QueryOptions* o) {
    // Like this function itself, MapFolderOptions returns a negative number to go on and an exit
    // status otherwise. ParseQuery differs: it returns 0 to go on.
    if (const int r = MapFolderOptions(spec, a, &o->folders, &o->size, &o->seed); r >= 0) return r;
    // Size and seed describe a region to generate, which is done only for a --data folder.
    if (!a.Has("data") && (a.Has("size") || a.Has("seed"))) return UsageError(spec, "--size and --seed go with --data");

    // Options that belong to some queries only.
    o->listKind = q.kind == kQNaviSearchByName || q.kind == kQNaviSearchPoiByCircle ||
                  q.kind == kQNaviSearchPointByCircle || q.kind == kQNaviSearchRoadCross;
    o->circleKind = q.kind == kQNaviSearchPoiByCircle || q.kind == kQNaviSearchPointByCircle;
    if (a.Has("circle") && q.kind != kQNaviSearchByName) return UsageError(spec, "--circle goes with a name query");
    if ((a.Has("sort") || a.Has("count")) && !o->listKind)
        return UsageError(spec, "--sort and --count go with name, circle, points and cross");
    // Compares two truth values and so covers both mistakes: circle or points without --type, and
    // --type with another kind.
    if (a.Has("type") != o->circleKind) return UsageError(spec, "circle and points take --type ID,..., others do not");
    // What remains are the six kinds whose parameters get a district in InParam: name, circle,
    // points, cross, uid and nearest. For sug the district is the one at the fix.
    if (a.Has("district") &&
        (q.kind == kQNaviGetDistrictInfoById || q.kind == kQNaviGetDistrictByPoint ||
         q.kind == kQNaviSearchReverseGeo || q.kind == kQNaviSearchById || q.kind == kQNaviGetInputSug))
        return UsageError(spec, "--district does not go with this query");
    if (a.Has("district") && !ParseInteger(a.Get("district"), 0, 0x7FFFFFFF, &o->district))
        return UsageError(spec, "--district takes a district id from 0");
    if (a.Has("sort") && !ParseInteger(a.Get("sort"), 0, 9, &o->sort))
        return UsageError(spec, "--sort takes a whole number from 0 to 9");
    if (a.Has("count") && !ParseInteger(a.Get("count"), 0, 512, &o->count))
        return UsageError(spec, "--count takes a whole number from 0 to 512");
    // circle and points bring their circle in the query itself. A name query leaves these at zero
    // until --circle fills them below; the two cannot meet, as --circle is refused for other
    // kinds.
    o->circleLon = q.lon, o->circleLat = q.lat;
    o->radius = q.radius;
    std::string why;
    if (a.Has("circle") && !ParseCircle(a.Get("circle"), &o->circleLon, &o->circleLat, &o->radius, &why))
        return UsageError(spec, "--circle: " + why);
    if (a.Has("type") && !ParseTypes(a.Get("type"), &o->types))
        return UsageError(spec, "--type takes category ids from 0 to 65535, joined by commas");
    if (a.Has("location")) {
        const std::string loc = a.Get("location");
        // Comparing the first four characters also works for a shorter text, which simply does not
        // match.
        if (loc.compare(0, 4, "fix:") != 0) return UsageError(spec, "--location takes fix:LON,LAT");
        if (!ParsePosition(loc.substr(4), &o->fixLon, &o->fixLat, &why)) return UsageError(spec, "--location: " + why);
        // Marked by a flag because 0,0 is a position like any other and could not stand for "no
        // fix given".
        o->hasFix = true;
    }
    return -1;
}

// Starts the engine as the launch does, with the network monitor's first
// report on the main queue, in the search mode asked for. false when it
// did not start.
bool StartSearchEngine(const Args& a, const MapFolders& folders) {
    // The network monitor, as the launch starts it: its first report
    // reaches the main queue while the engine starts.
    bool netReported = false;
    auto& centre = tamor_platform::NotificationCenter::Default();
    auto token = centre.AddObserver(kNaviNotificationOfflineResWifiStatus,
                                    [&netReported](const std::string&) { netReported = true; });
    // Started only after the observer is in place, so that an early report is not missed, and
    // before the engine, as in the application's launch.
    QNaviOfflineNetworkManager::getInstance()->start();
    PrepareEngine({folders.docs, folders.package, a.Get("library")}, kSearchUiCommand);
    if (!StartEngine(kSearchUiCommand)) return false;
    // Runs the main queue until the report has arrived, for 10 seconds at most. The outcome is not
    // looked at: the engine is running already, and a late report does not stop the search.
    MainQueue::RunUntil([&netReported] { return netReported; }, 10000);
    centre.RemoveObserver(token);
    return true;
}

// The default district: the city at the position, as the pages take it.
long long DistrictAt(double posLon, double posLat) {
    // Asks the engine itself, so it can be used only after the start. The operation runs
    // synchronously and without a delegate, and its result is read directly.
    auto in = std::make_shared<QNaviGetDistrictByPointInParam>();
    in->point = std::make_shared<QMSearchPoint>(Units(posLon), Units(posLat));
    QNaviSearchOperation at(in, nullptr);
    at.startSearchSync();
    auto out = at.result<QNaviGetDistrictByPointOutParam>();
    if (out && out->districtInfo) {
        const QMSearchDistrictInfo& d = *out->districtInfo;
        // For types 1 and 2 the record's own id is taken. Otherwise the id is put together from
        // the province in the high 16 bits and the city in the low ones: province 1 and city 3
        // give 65536 + 3 = 65539.
        return d.eType == 1 || d.eType == 2 ? d.unID : (d.nProviceID << 16 | d.nCityID);
    }
    // No district is not an error here: the search goes on in province 1, and the message on
    // standard error says so, to keep standard output for the results.
    std::fprintf(stderr, "tamor-navi %s: no district at the fix; searching in province 1\n", kSearchUiCommand);
    return 1;
}

void PrintOutcome(const Args& a, const Query& q, const QueryOptions& opts, const Outcome& o) {
    if (a.Has("json")) {
        // sugs keeps null for kinds without suggestions, while a suggestion query that found none
        // prints an empty array.
        std::string results, sugs = "null";
        for (const std::string& r : o.results) results += (results.empty() ? "" : ",") + r;
        if (o.sugs) {
            sugs.clear();
            for (const std::string& s : *o.sugs) sugs += (sugs.empty() ? "" : ",") + JsonQuoted(s);
            sugs = "[" + sugs + "]";
        }
        // requested shows --count for the list kinds and 1 for the others, so that it can be
        // compared with count. The inserted parts are finished JSON, already quoted where they are
        // made.
        std::printf(
            "{\"kind\":%s,\"code\":%d,\"count\":%d,\"requested\":%d,\"results\":[%s],\"district\":%s,"
            "\"sugs\":%s}\n",
            JsonQuoted(QNaviSearchActionTypeText(q.kind)).c_str(), o.code, o.count,
            opts.listKind ? static_cast<int>(opts.count) : 1, results.c_str(), DistrictJson(o.district).c_str(),
            sugs.c_str());
        return;
    }
    // Code 0 is worded here because it means that there was no result object to take a code from;
    // other codes are worded by the engine's own table.
    std::printf("%s: code %d (%s), %d result%s\n", QNaviSearchActionTypeText(q.kind), o.code,
                o.code ? QNaviSearchResultCodeText(o.code) : "no search handle", o.count, o.count == 1 ? "" : "s");
    for (const std::string& l : o.lines) std::printf("%s\n", l.c_str());
    if (o.district)
        std::printf("district %d %s (province %d, city %d)\n", o.district->unID, o.district->strName.c_str(),
                    o.district->nProviceID, o.district->nCityID);
    if (o.sugs)
        for (const std::string& s : *o.sugs) std::printf("%s\n", s.c_str());
}

int RunSearchUi(const Args& a) {
    const OptionSpec spec = SearchUiSpec();
    Query q;
    // Query and options are checked completely before anything is generated, held or started, so a
    // usage error changes nothing on disk.
    if (const int r = ParseQuery(spec, a.Positional(), &q); r != 0) return r;
    QueryOptions opts;
    if (const int r = ParseQueryOptions(spec, a, q, &opts); r >= 0) return r;
    const MapFolders& folders = opts.folders;
    const std::string& size = opts.size;
    std::string why;

    Progress progress(kSearchUiCommand, false);
    // The cfg folder is the sign that the application's data are there. If it exists, nothing is
    // generated and --size and --seed do not alter the data; they then serve only to find the
    // default position below.
    if (a.Has("data") && !Exists(folders.package + "/cfg")) {
        progress.StartTicking("generating the " + size + " region into " + folders.docs);
        // The model lives only in this block: once WriteAppData has written it out, the engine
        // reads the files and not the model.
        tamor_datagen::RegionModel model;
        if (!tamor_datagen::GenerateRegion(size, opts.seed, &model))
            return FailSearchUi("the region " + size + " cannot be made");
        AppDataReport report;
        if (!WriteAppData(folders, model, &report, &why)) return FailSearchUi(why);
        progress.StopTicking();
    }
    // Also covers runs without --data, where nothing was generated. Both folders are needed, so
    // either one missing ends the run before the engine starts.
    if (!Exists(folders.docs + "/navi") || !Exists(folders.package + "/cfg"))
        return FailSearchUi(folders.docs + ", " + folders.package +
                            ": no application data (tamor-navi appdata gen writes it)");

    // Where the receiver stands, on the search's datum.
    double posLon = 0, posLat = 0;
    // A fix is in WGS-84 and has to be converted, since the search works in GCJ-02;
    // NE_CoordTransform returns 0 on success. Without a fix the position is the first POI of the
    // region described by size and seed, or of the "tiny" region without --data, and is used as it
    // comes.
    if (opts.hasFix) {
        if (navi::NE_CoordTransform("wgs84ll", "gcj02ll", opts.fixLon, opts.fixLat, &posLon, &posLat) != 0)
            return FailSearchUi("the fix cannot be converted to GCJ-02");
    } else if (!RegionFirstPoi(a.Has("data") ? size : "tiny", opts.seed, &posLon, &posLat)) {
        return FailSearchUi("the region has no POI to stand at (give --location fix:LON,LAT)");
    }

    // The launch writes the Library's stores (the resource pack's version)
    // and the session the search history: not beside a running application.
    if (!HoldStores(kSearchUiCommand, folders.docs) || !HoldStores(kSearchUiCommand, StoreLibrary(a))) return 1;
    progress.StartTicking("starting the engine");
    // Only after the stores are held, since the start already writes to them.
    if (!StartSearchEngine(a, folders)) return FailSearchUi("the engine did not start");
    progress.StopTicking();
    const NaviLogicCalls& calls = naviLogicCalls();
    const int mode = a.Has("online") ? 1 : 0;
    // The switch returns nothing, so the mode is read back. If another one is in force, the search
    // still runs in it and only a message tells so.
    calls.switchSearchMode(mode);
    if (calls.getSearchMode() != mode)
        std::fprintf(stderr, "tamor-navi %s: search mode %d is in force\n", kSearchUiCommand, calls.getSearchMode());

    // -1 means that no --district was given; 0 is a real province and must not be replaced. The
    // lookup comes after the mode switch and so runs in the mode chosen.
    long long district = opts.district;
    if (district < 0) district = DistrictAt(posLon, posLat);
    // Has to come before the search, because the suggestion parameters cannot name a district. A
    // failure is only reported: the search runs all the same and its own result code decides the
    // exit status.
    if (q.kind == kQNaviGetInputSug &&
        !QNaviSearchHelper::getInstance()->InitSuggestSubSystem(static_cast<int>(district)))
        std::fprintf(stderr, "tamor-navi %s: no suggestion sub-system for district %lld\n", kSearchUiCommand, district);

    // True for circle and points in any case and for a name only with --circle. It also sets the
    // default order: with a circle results are sorted by distance (1), without one the sort type
    // is 0. An explicit --sort 0 is kept.
    const bool hasCircle = a.Has("circle") || opts.circleKind;
    const long long sort = opts.sort < 0 ? (hasCircle ? 1 : 0) : opts.sort;
    const auto in = InParam(q, static_cast<int>(district), Units(opts.circleLon), Units(opts.circleLat),
                            static_cast<int>(opts.radius), hasCircle, static_cast<int>(sort),
                            static_cast<int>(opts.count), opts.types);
    // Declared before the operation, which holds a plain pointer to it, so that it is destroyed
    // after this function's reference to the operation.
    Report report;
    auto op = std::make_shared<QNaviSearchOperation>(in, &report);
    progress.StartTicking(std::string("searching (") + QNaviSearchActionTypeText(q.kind) + ")");
    if (a.Has("async")) {
        // The proxy runs the operation on a worker and reports on the main queue. No one else runs
        // that queue in this command, so waiting has to be done by running it, or the report would
        // never arrive.
        QNaviSearchProxy::sharedProxy()->addOperation(op);
        if (!MainQueue::RunUntil([&] { return report.done; }, kReportTimeoutMs)) {
            // The operation is taken back from the proxy, since nobody waits for its report any
            // longer.
            QNaviSearchProxy::sharedProxy()->removeOperation(op.get());
            progress.StopTicking();
            return FailSearchUi("the search did not report within " + std::to_string(kReportTimeoutMs / 1000) + " s");
        }
    } else {
        // Returns when the search is over, so the result can be read without waiting for the
        // report.
        op->startSearchSync();
    }
    progress.StopTicking();
    // The same for both ways of running: the result is in the operation, and the report carries
    // none of it. It is copied out before the operation is let go.
    const Outcome o = Read(*op);
    PrintOutcome(a, q, opts, o);
    // The operation is let go while the engine still runs; then the engine stops, and last the
    // network manager, which was started before it.
    op.reset();
    ShutdownEngine();
    QNaviOfflineNetworkManager::releaseInstance();
    // A search that ran but ended with another code also exits with 1, after its outcome has been
    // printed; scripts can tell it from a failed start by the output.
    return o.code == kQNaviSearchSucceeded ? 0 : 1;
}

}  // namespace

// Registered by a global object's constructor, as the search command is.
TamorCommand searchUiCmd(kSearchUiCommand, SearchUiSpec, RunSearchUi);

}  // namespace tamor_cli
