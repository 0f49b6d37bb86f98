// `tamor-navi search`: the POI search on a search data folder, as the logic
// layer drives it: keyword, type, rectangle, nearest, uid and
// district-by-point searches and input suggestions through the search
// interface, offline or (--online) through a place service.
#include <cjson/cJSON.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/PathLength.h"
#include "cli/PoiSearch.h"
#include "cli/Text.h"
#include "engine/search/src/NaviEngineSearchIF.h"
#include "engine/search/src/OfflineSearchEngine.h"
#include "engine/search/src/OnlineSearchEngine.h"
#include "engine/search/src/WordSegLite.h"
#include "tools/datagen/SearchDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace tamor_cli {

namespace {

using navi_engine_search::_NE_Search_Rect_t;
using navi_engine_search::CNaviEngineSearchIF;

// The help in SearchSpec and the message in ParseSearch spell this number out, so a change here
// has to be made there too. It also bounds the result arrays, which are allocated for the full
// count before the engine is asked.
constexpr int kCountMax = 1000;
// Half the side of the square a nearest search looks in, 1e-5 degree.
constexpr int kNearestReach = 5000;
// The longest text suggestions complete, in UTF-16 units.
constexpr int kSuggestLongest = 4;

// Search builds this spec again for its usage errors, and the command registration at the end
// takes the function itself. The rules on which options exclude each other are not held here but
// in ParseWhat.
OptionSpec SearchSpec() {
    OptionSpec s("search", "search the POI data: keywords, categories, rectangles, nearest points, uids");
    s.Value("data", "DIR", "the search data folder (`searchdata gen` writes one)")
        .Value("online", "URL",
               "search through the place service at URL (http://; `place-service` stands in for it); districts "
               "and categories still come from DIR")
        .Value("district", "ID", "the engine's district id: a city's id, or the province id << 16 for a whole province")
        .Value("count", "N", "at most N results (1 to 1000, default 10)")
        .Value("type", "ID", "search by catalogue type id (decimal or 0x hexadecimal)")
        .Value("rect", "LON1,LAT1,LON2,LAT2", "search within a rectangle (with a keyword or --type)")
        .Value("nearest", "LON,LAT", "the points with POIs nearest to a position (within 0.05 degrees)")
        .Value("uid", "UID", "the POI with a unique id")
        .Value("suggest", "TEXT", "input suggestions: stored words that complete one to four typed characters")
        .Value("point", "LON,LAT", "the district a position lies in")
        .Flag("json", "print one JSON object")
        .Flag("log", "write the engine's log lines (GBK text as it is) to standard error")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Positional("[KEYWORD]", {"KEYWORD  the words to search for (UTF-8)"})
        .Notes(
            "Prints the results best first: name, address, telephones, guide point, weight, district and id; a "
            "keyword search over a whole province whose results lie in several cities prints one entry per "
            "city instead, the city with the most results first (not for a name typed exactly that lies in one "
            "city; for one that POIs of several cities bear, those cities, each with its number of POIs of that "
            "name). Names may be typed with blanks or punctuation between their words, letters and digits in "
            "full-width forms or lower case. Addresses and telephone numbers may be typed as they are printed. A "
            "district the data does not hold is refused. Rectangle and nearest searches "
            "print each point with the POIs standing there, then the number of points. With "
            "--json: {\"results\": [{id, type, name, address, tel, x, y, district, weight}]} (x and y in 1e-5 "
            "degree); points as {\"points\": [{x, y, results}]}.\n"
            "With --online the keyword, suggestion, type, rectangle and nearest searches are requests to the place "
            "service (plain HTTP: keywords and positions cross the network unencrypted); --uid finds nothing "
            "online.\n");
    return s;
}

// Reads two opposite corners in any order and sorts each axis by itself. "116.5,39.8,116.3,40.0"
// gives leftBottom 11630000,3980000 and rightTop 11650000,4000000, although neither of the corners
// given is the lower left one. On failure why holds the reason and rect is left as it was.
bool ParseCorners(const std::string& s, _NE_Search_Rect_t* rect, std::string* why) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty pieces are kept, so "1,,2,3" counts as four parts and it is ParsePosition that has to
    // judge the empty one. The piece after the last comma is added after the loop.
    for (std::size_t at; (at = s.find(',', start)) != std::string::npos; start = at + 1)
        parts.push_back(s.substr(start, at - start));
    parts.push_back(s.substr(start));
    if (parts.size() != 4) {
        *why = "'" + s + "' is not LON1,LAT1,LON2,LAT2";
        return false;
    }
    double lon1, lat1, lon2, lat2;
    // The parts are joined again in pairs so that the corners go through the same position parser
    // as --nearest and --point.
    if (!ParsePosition(parts[0] + "," + parts[1], &lon1, &lat1, why) ||
        !ParsePosition(parts[2] + "," + parts[3], &lon2, &lat2, why))
        return false;
    // Rounds instead of truncating: the product of a decimal fraction can fall just below the
    // whole number meant, and truncation would then move the corner by one unit.
    auto units = [](double d) { return static_cast<int32_t>(std::lround(d * 100000.0)); };
    rect->leftBottom = {units(std::fmin(lon1, lon2)), units(std::fmin(lat1, lat2))};
    rect->rightTop = {units(std::fmax(lon1, lon2)), units(std::fmax(lat1, lat2))};
    return true;
}

// Builds a detached object that belongs to the caller; the callers here add it to an array, after
// which it is freed with the root. The text fields are arrays of fixed size, so each goes to Wide
// together with its capacity in units.
cJSON* PoiJson(const _NE_Search_POIInfo_t& p) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "id", p.unID);
    cJSON_AddNumberToObject(o, "type", p.eType);
    cJSON_AddStringToObject(o, "name", Wide(p.strName.usName, kNESearchPoiNameUnits).c_str());
    cJSON_AddStringToObject(o, "address", Wide(p.strDiscription, kNESearchDescriptionUnits).c_str());
    cJSON* tel = cJSON_AddArrayToObject(o, "tel");
    // Bounded by the array's size as well as by the count in the record, so that a larger count
    // cannot lead past the last telephone.
    for (unsigned i = 0; i < p.nTelCount && i < kNESearchTelMax; ++i)
        cJSON_AddItemToArray(tel, cJSON_CreateString(Wide(p.telArray[i].usTel, kNESearchTelUnits).c_str()));
    cJSON_AddNumberToObject(o, "x", p.guidePoint.iLongitude);
    cJSON_AddNumberToObject(o, "y", p.guidePoint.iLatitude);
    cJSON_AddNumberToObject(o, "district", p.nDistrictID);
    cJSON_AddNumberToObject(o, "weight", p.nWeight);
    return o;
}

// Takes over root: the tree is deleted here and callers must not use it afterwards. The text is a
// separate allocation with its own release. If cJSON cannot produce it, "{}" is printed, so that
// standard output still holds one JSON object.
void PrintJson(cJSON* root) {
    char* s = cJSON_PrintUnformatted(root);
    std::printf("%s\n", s ? s : "{}");
    cJSON_free(s);
    cJSON_Delete(root);
}

// With the reason the engine recorded, where it did (an online reply it
// could not use says why).
int FailSearch(const char* what, int code) {
    // The empty argument is the text to get when no reason is recorded; in that case the message
    // ends after the code, without a colon.
    const std::string why = FailureText("");
    std::fprintf(stderr, "search: %s: %s (%d)%s%s\n", what, navi_engine_search::SESearchResultText(code), code,
                 why.empty() ? "" : ": ", why.c_str());
    return 1;
}

// The search gave only positions, so the POIs at each are fetched with one more engine call per
// point. The interface must therefore still be open while the results are printed.
int PrintPoints(CNaviEngineSearchIF* s, const std::vector<_NE_Search_PointInfo_t>& points, int count, bool json) {
    // The tree is made in text mode too, where it stays empty; PrintJson frees it in one case and
    // the last branch in the other.
    cJSON* root = cJSON_CreateObject();
    cJSON* arr = cJSON_AddArrayToObject(root, "points");
    // One buffer serves all points, so at most 16 POIs are shown for each.
    std::vector<_NE_Search_POIInfo_t> pois(16);
    for (int i = 0; i < count; ++i) {
        // n goes in as the capacity and comes back as the number found. It is set anew for each
        // point, as otherwise a point with 2 POIs would leave room for only 2 at the next one.
        int n = static_cast<int>(pois.size());
        const int r = s->GetPoiInfoByPoint(points[static_cast<size_t>(i)], &n, pois.data());
        // A failed lookup shows the point with no POIs and goes on to the next one. It also keeps
        // the loops below from reading what an earlier point left in the buffer.
        if (r != 0) n = 0;
        const _NE_Search_Point_t& p = points[static_cast<size_t>(i)].point;
        if (json) {
            cJSON* o = cJSON_CreateObject();
            cJSON_AddNumberToObject(o, "x", p.iLongitude);
            cJSON_AddNumberToObject(o, "y", p.iLatitude);
            cJSON* rs = cJSON_AddArrayToObject(o, "results");
            for (int j = 0; j < n; ++j) cJSON_AddItemToArray(rs, PoiJson(pois[static_cast<size_t>(j)]));
            cJSON_AddItemToArray(arr, o);
        } else {
            std::printf("point %d at %s,%s: %d POI%s\n", i + 1, Degrees(p.iLongitude).c_str(),
                        Degrees(p.iLatitude).c_str(), n, n == 1 ? "" : "s");
            for (int j = 0; j < n; ++j) PrintPoi(j + 1, pois[static_cast<size_t>(j)], "  ");
        }
    }
    if (json) {
        PrintJson(root);
    } else {
        // As keyword searches end: none found is said, not left blank.
        std::printf("%d point%s\n", count, count == 1 ? "" : "s");
        cJSON_Delete(root);
    }
    return 0;
}

// What a search is asked for, checked.
struct SearchRequest {
    // Wider than the engine's int because district ids go up to 4294967295; Search narrows the
    // value once, just before the engine is called.
    long long district = 0, count = 10, type = 0;
    std::string keyword;
    // ParseWhat leaves at most one of byType, byNearest, byUid, bySuggest and byPoint set, and
    // none for a keyword. byRect is no search of its own: it narrows a keyword or a type.
    bool byType = false, byRect = false, byNearest = false, byUid = false, bySuggest = false, byPoint = false;
    _NE_Search_Rect_t rect{};
    double lon = 0, lat = 0;  // --nearest, --point
    unsigned long long uid = 0;
    // The converted text is what the engine gets and what the length limit counts; the typed form
    // beside it is kept for messages.
    _tamor_vi::CVString suggestText;
    std::string suggestTyped;  // as given
    bool json = false;
};

// Why a keyword cannot be searched for, or "": it must be UTF-8 without
// control characters (the engine would find nothing for them and say
// nothing).
std::string KeywordFault(const std::string& k) {
    const std::size_t n = k.size();
    char b[96];
    // The word segmenter takes texts shorter than this, and would otherwise
    // come to nothing once per POI file.
    constexpr std::size_t kLongest = navi_engine_search::WordSegLite::kMaxWords - 1;
    if (n > kLongest) {
        std::snprintf(b, sizeof b, "it is %zu bytes long, keywords take at most %zu", n, kLongest);
        return b;
    }
    // Moves by whole characters, so a byte inside a valid sequence is never tested by itself.
    // Positions in the messages count bytes from 1: with two ASCII letters before it, a stray 0xFF
    // is reported as byte 3.
    for (std::size_t i = 0; i < n;) {
        uint32_t cp = 0;
        const std::size_t len = Utf8CharAt(k, i, &cp);
        if (len == 0) {
            std::snprintf(b, sizeof b, "byte %zu (0x%02X) is not UTF-8", i + 1, static_cast<unsigned char>(k[i]));
            return b;
        }
        if (IsControlCharacter(cp)) {
            std::snprintf(b, sizeof b, "byte %zu is the control character U+%04X", i + 1, cp);
            return b;
        }
        i += len;
    }
    return "";
}

// A keyword of blanks and punctuation alone, which names leave out when they
// are matched: it asks for nothing, as an empty one does.
bool OnlyBlanksAndPunctuation(const _tamor_vi::CVString& k) {
    // An empty text comes out as true, so the caller tests for a keyword first; otherwise a run
    // with --type alone would be refused here.
    for (int i = 0; i < k.GetLength(); ++i)
        if (!navi_engine_search::SEIsBlankOrPunctuation(k.GetBuffer()[i])) return false;
    return true;
}

// What is searched for: exactly one of a keyword, --type (alone or in
// --rect), --nearest, --uid, --suggest and --point.
int ParseWhat(const OptionSpec& spec, const Args& a, SearchRequest* r) {
    const std::vector<std::string>& words = a.Positional();
    // Words given unquoted become one keyword with single blanks between them: the arguments
    // "north" and "gate" search for "north gate".
    for (std::size_t i = 0; i < words.size(); ++i) r->keyword += (i ? " " : "") + words[i];
    if (const std::string fault = KeywordFault(r->keyword); !fault.empty())
        return UsageError(spec, "keyword refused: " + fault);
    const char* modes[] = {"nearest", "uid", "suggest", "point"};
    // Counts the four searches that stand alone. Two of them exclude each other, and one excludes
    // a keyword, --type and --rect. With none of them a keyword or --type is required, so --rect
    // by itself ends at "nothing to search for".
    int asked = 0;
    for (const char* m : modes) asked += a.Has(m) ? 1 : 0;
    r->byType = a.Has("type");
    const bool plain = !r->keyword.empty() || r->byType;
    if (asked > 1 || (asked == 1 && (plain || a.Has("rect"))))
        return UsageError(spec, "give one of a keyword, --type, --rect, --nearest, --uid, --suggest and --point");
    if (asked == 0 && !plain) return UsageError(spec, "nothing to search for: give a keyword or an option");
    if (!r->keyword.empty() && OnlyBlanksAndPunctuation(FromUtf8(r->keyword)))
        return UsageError(spec, "nothing to search for: the keyword holds only blanks and punctuation");
    if (!r->keyword.empty() && r->byType) return UsageError(spec, "give a keyword or --type, not both");
    if (r->byType) {
        const std::string t = a.Get("type");
        char* end = nullptr;
        // Base 0 lets the prefix decide, so 0x1F and 31 are the same type. An empty text is not
        // parsed at all, which leaves end null.
        const unsigned long v = t.empty() ? 0 : std::strtoul(t.c_str(), &end, 0);
        // t.empty() has to come first, since *end may only be read after a parse. The sign is
        // tested because strtoul accepts a minus and wraps the value round instead of failing; a
        // number too large comes back as the largest unsigned long and fails the range test.
        if (t.empty() || *end || v == 0 || v > 0xFFFF || t[0] == '-')
            return UsageError(spec, "type '" + t + "' is not a catalogue type id (1 to 0xFFFF)");
        r->type = static_cast<long long>(v);
    }
    std::string why;
    r->byRect = a.Has("rect");
    if (r->byRect && !ParseCorners(a.Get("rect"), &r->rect, &why)) return UsageError(spec, why);
    // --nearest and --point share lon and lat. The check above lets only one of them through, so
    // the loop below cannot overwrite one position with the other.
    r->byNearest = a.Has("nearest"), r->byPoint = a.Has("point");
    for (const char* m : {"nearest", "point"})
        if (a.Has(m) && !ParsePosition(a.Get(m), &r->lon, &r->lat, &why)) return UsageError(spec, why);
    r->byUid = a.Has("uid");
    if (r->byUid) {
        const std::string u = a.Get("uid");
        char* end = nullptr;
        // strtoull sets errno only when it fails, so an old value has to be cleared first. On
        // overflow it returns 18446744073709551615, which is also a valid uid; only ERANGE tells
        // the two apart.
        errno = 0;
        r->uid = u.empty() || u[0] == '-' ? 0 : std::strtoull(u.c_str(), &end, 10);
        // The first two tests match the cases in which nothing was parsed and end is still null,
        // so they must stay before *end.
        if (u.empty() || u[0] == '-' || *end || errno == ERANGE)
            return UsageError(spec, "uid '" + u + "' is not a number from 0 to 18446744073709551615");
    }
    r->bySuggest = a.Has("suggest");
    if (r->bySuggest) {
        r->suggestTyped = a.Get("suggest");
        r->suggestText = FromUtf8(r->suggestTyped);
        // The length is in UTF-16 units, so a character outside the basic plane counts as two of
        // the four.
        if (r->suggestText.GetLength() < 1) return UsageError(spec, "--suggest: the text is empty");
        // Completions are kept for one to four characters: a longer text has
        // none, whatever is stored.
        if (r->suggestText.GetLength() > kSuggestLongest)
            return UsageError(spec, "--suggest: '" + ShownOnTerminal(r->suggestTyped) + "' has " +
                                        std::to_string(r->suggestText.GetLength()) +
                                        " characters; suggestions complete one to four");
    }
    // A negative result means that the request is complete. UsageError's exit status is 0 or more,
    // and the caller returns it at once.
    return -1;
}

// Checks the data folder, district and count before what is searched for, so with several mistakes
// the first in this order is reported. Returns as ParseWhat does: negative to go on, else the exit
// status.
int ParseSearch(const OptionSpec& spec, const Args& a, SearchRequest* r) {
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "no data folder given (--data DIR)");
    if (!a.Has("district")) return UsageError(spec, "no district given (--district ID)");
    // The range is that of an unsigned 32-bit number and starts at 1. A whole province is given as
    // its id << 16, so province 11 is 720896.
    if (!ParseInteger(a.Get("district"), 1, 0xFFFFFFFFll, &r->district))
        return UsageError(spec, "district '" + a.Get("district") + "' is not a district id (1 to 4294967295)");
    if (a.Has("count") && !ParseInteger(a.Get("count"), 1, kCountMax, &r->count))
        return UsageError(spec, "count '" + a.Get("count") + "' is not a number from 1 to 1000");
    if (const int rc = ParseWhat(spec, a, r); rc >= 0) return rc;
    r->json = a.Has("json");
    return -1;
}

// --suggest: the words that complete what was typed.
int SearchSuggestions(CNaviEngineSearchIF* s, int id, const SearchRequest& q, Progress& progress) {
    // Each outcome below sets this instead of returning, so that the handle is released at the end
    // in every case.
    int status = 0;
    void* handle = nullptr;
    // r carries the first failure through the steps: the suggestions are asked for only when the
    // handle was made, and the count is looked at only when that call succeeded.
    int r = s->InitSugHandle(&handle, id);
    _NE_Search_SugResult_t sug{};
    if (r == 0) r = s->GetInputSuggest(handle, q.suggestText.GetBuffer(), &sug);
    // A stored word without completions answers as a word not stored does.
    if (r == 0 && sug.nCount <= 0) r = navi_engine_search::kSESearchFailed;
    // Before anything is printed, so that the ticking does not mix with the messages or results.
    // The other searches below keep the same order.
    progress.StopTicking();
    // No reason recorded: the data were read and no stored word completes
    // what was typed.
    if (r != 0 && FailureText("").empty()) {
        std::fprintf(stderr, "search: suggest %s: no stored word begins with it\n", ShownOnTerminal(q.suggestTyped).c_str());
        status = 1;
    } else if (r != 0) {
        status = FailSearch("no suggestions", r);
    } else if (q.json) {
        cJSON* root = cJSON_CreateObject();
        cJSON* arr = cJSON_AddArrayToObject(root, "suggestions");
        for (int i = 0; i < sug.nCount; ++i)
            cJSON_AddItemToArray(arr, cJSON_CreateString(Wide(sug.usSug[i], kNESearchSugUnits).c_str()));
        PrintJson(root);
    } else {
        for (int i = 0; i < sug.nCount; ++i) std::printf("%s\n", Wide(sug.usSug[i], kNESearchSugUnits).c_str());
        std::printf("%d suggestion%s\n", sug.nCount, sug.nCount == 1 ? "" : "s");
    }
    s->ReleaseSugHandle(handle);
    return status;
}

// --point: the district at a position.
int SearchDistrict(CNaviEngineSearchIF* s, const SearchRequest& q, Progress& progress) {
    _NE_Search_DistrictInfo_t d{};
    // Degrees become whole units of 1e-5 by rounding, as in ParseCorners: 39.90872 becomes
    // 3990872.
    const _NE_Search_Point_t p{static_cast<int32_t>(std::lround(q.lon * 1e5)),
                               static_cast<int32_t>(std::lround(q.lat * 1e5))};
    const int r = s->GetDistrictIdByPoint(p, &d);
    progress.StopTicking();
    // A position outside every district ends here as well, so the command then exits with 1 and
    // prints no empty record.
    if (r != 0) return FailSearch("no district at that position", r);
    if (q.json) {
        cJSON* root = cJSON_CreateObject();
        cJSON_AddNumberToObject(root, "id", d.nCityID);
        cJSON_AddNumberToObject(root, "level", d.eType);
        cJSON_AddNumberToObject(root, "province", d.nProviceID);
        cJSON_AddStringToObject(root, "name", Wide(d.strName, kNESearchDistrictNameUnits).c_str());
        PrintJson(root);
    } else {
        std::printf("district %d (level %d, province %d) %s, centre %s,%s\n", d.nCityID, d.eType, d.nProviceID,
                    Wide(d.strName, kNESearchDistrictNameUnits).c_str(), Degrees(d.centerPoint.iLongitude).c_str(),
                    Degrees(d.centerPoint.iLatitude).c_str());
    }
    return 0;
}

// --nearest, or --type in --rect: locations with their POIs.
int SearchPoints(CNaviEngineSearchIF* s, int id, const SearchRequest& q, Progress& progress) {
    std::vector<_NE_Search_PointInfo_t> points(static_cast<size_t>(q.count));
    // Passed in as the capacity of points and returned as the number filled, so it must not be
    // larger than the array.
    int n = static_cast<int>(q.count);
    int r;
    if (q.byNearest) {
        const int32_t x = static_cast<int32_t>(std::lround(q.lon * 1e5)),
                      y = static_cast<int32_t>(std::lround(q.lat * 1e5));
        // A square round the position, 0.1 degree on each side: for 116.40,39.90 it runs from
        // 11635000,3985000 to 11645000,3995000. Points beyond it are not found, however few lie
        // inside.
        const _NE_Search_Rect_t around{{x - kNearestReach, y - kNearestReach}, {x + kNearestReach, y + kNearestReach}};
        r = s->GetNearestPoint(id, around, points.data(), &n);
    } else {
        const int t = static_cast<int>(q.type);
        // The engine takes a list of types; here it is the single one in t, hence the count of 1.
        r = s->SearchByRect(id, q.rect, &t, 1, &n, points.data());
    }
    progress.StopTicking();
    if (r != 0) return FailSearch("the search failed", r);
    return PrintPoints(s, points, n, q.json);
}

// A keyword (in --rect when given), --type or --uid: POIs.
int SearchPois(CNaviEngineSearchIF* s, int id, const SearchRequest& q, Progress& progress) {
    // ParseSearch admits no count below 1, so there is room for the one record that a uid search
    // writes.
    std::vector<_NE_Search_POIInfo_t> results(static_cast<size_t>(q.count));
    int n = static_cast<int>(q.count);
    int r;
    if (q.byUid) {
        // The uid call has no count parameter. Success means one record, and n has to say so for
        // the printing below.
        n = 1;
        // The engine takes the 64-bit uid as two halves, the high one first: uid 4294967301 is
        // 0x100000005 and goes in as 1 and 5.
        r = s->SearchPoiByUid(id, static_cast<int>(q.uid >> 32), static_cast<int>(q.uid & 0xFFFFFFFFu), results.data());
    } else if (q.byType) {
        const int t = static_cast<int>(q.type);
        // No rectangle is passed, because a type within --rect is sent to SearchPoints by Search
        // and does not come this way.
        r = s->SearchByName(id, nullptr, &t, 1, nullptr, &n, results.data());
    } else {
        // Kept in a named variable because the engine gets a pointer into its buffer, which has to
        // last until the call returns.
        const _tamor_vi::CVString k = FromUtf8(q.keyword);
        r = s->SearchByName(id, q.byRect ? &q.rect : nullptr, nullptr, 0, k.GetBuffer(), &n, results.data());
    }
    progress.StopTicking();
    // No reason recorded: the data were read and no POI there has the uid.
    if (r != 0 && q.byUid && FailureText("").empty()) {
        std::fprintf(stderr, "search: uid %llu: no POI of district %lld has it\n", q.uid, q.district);
        return 1;
    }
    if (r != 0) return FailSearch("the search failed", r);
    if (q.json) {
        cJSON* root = cJSON_CreateObject();
        cJSON* arr = cJSON_AddArrayToObject(root, "results");
        for (int i = 0; i < n; ++i) cJSON_AddItemToArray(arr, PoiJson(results[static_cast<size_t>(i)]));
        PrintJson(root);
    } else {
        for (int i = 0; i < n; ++i) PrintPoi(i + 1, results[static_cast<size_t>(i)], "");
        std::printf("%d result%s\n", n, n == 1 ? "" : "s");
    }
    return 0;
}

int Search(const Args& a) {
    const OptionSpec spec = SearchSpec();
    SearchRequest q;
    // All options are checked before a folder is touched or the engine made, so a usage error
    // leaves nothing behind.
    if (const int rc = ParseSearch(spec, a, &q); rc >= 0) return rc;

    const bool online = a.Has("online");
    if (online && a.Get("online").empty()) return UsageError(spec, "--online needs the place service's URL");
    // The address is set on the class and not on an object, so it can be in place before Create
    // makes the interface.
    if (online && !navi_engine_search::OnlineSearchEngine::SetServiceUrl(a.Get("online")))
        return UsageError(spec, "--online '" + a.Get("online") + "' is not an http:// URL without blanks");

    _tamor_vi::CVCMMap::LoadCodePageTables();
    // The engine logs every term it cannot find, in GBK: only when asked.
    QuietEngineLog quiet(!a.Has("log"));
    // The engine makes folders below its data folder: a missing one is
    // refused before it could be made.
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be examined is reported like one
    // that does not exist.
    if (!std::filesystem::is_directory(a.Get("data"), ec)) {
        std::fprintf(stderr, "search: %s: no such folder (searchdata gen writes one)\n", a.Get("data").c_str());
        return 1;
    }
    // Runs before Create, so incomplete data are refused with a stated reason instead of showing
    // up later as a failed load or an empty result.
    if (std::string why; !tamor_datagen::SearchDataWhole(a.Get("data"), &why)) {
        std::fprintf(stderr, "search: %s\n", why.c_str());
        return 1;
    }
    _NE_Search_Config_t config;
    if (!SearchConfig(a.Get("data"), &config))
        return UsageError(spec, "--data " + PathTooLongText(a.Get("data"), navi_engine_search::kSEDataPathUnits - 2));
    // Only the net mode changes for online use. The folder checks above still apply, since
    // districts and categories are read from it in both modes.
    if (online) config.enNetMode = 1;
    Progress progress("search", a.Has("progress"));
    progress.StartTicking("loading the shared search data");
    // From here on there is an interface to release. The searches below return a status instead of
    // leaving the program, so that the Release at the end is reached.
    CNaviEngineSearchIF* s = CNaviEngineSearchIF::Create(&config);
    progress.StopTicking();
    if (!s) {
        std::fprintf(stderr, "search: %s: the search data cannot be loaded: %s\n", a.Get("data").c_str(),
                     FailureText("a shared search file is missing or damaged").c_str());
        return 1;
    }
    // Goes through uint32_t to keep all 32 bits: ids above 2147483647 become negative ints with
    // the same bit pattern, such as 4294967295 as -1.
    const int id = static_cast<int>(static_cast<uint32_t>(q.district));
    progress.StartTicking("searching (the first search in a province loads it)");
    // Drops whatever loading has recorded. SearchSuggestions and SearchPois take an empty reason
    // as "nothing found", and an old one would turn that into an error message.
    _tamor_vi::VClearLastFailure();
    int status = 0;
    // The order matters for --rect: with a type it lists points, with a keyword it falls through
    // to SearchPois, which passes the rectangle on as a filter. A type without --rect ends there
    // too.
    if (q.bySuggest)
        status = SearchSuggestions(s, id, q, progress);
    else if (q.byPoint)
        status = SearchDistrict(s, q, progress);
    else if (q.byNearest || (q.byRect && q.byType))
        status = SearchPoints(s, id, q, progress);
    else
        status = SearchPois(s, id, q, progress);
    CNaviEngineSearchIF::Release(s);
    return status;
}

}  // namespace

// A global object, so the command is registered while the program starts, before any command is
// looked up by name.
TamorCommand searchPoiCmd("search", SearchSpec, Search);

}  // namespace tamor_cli
