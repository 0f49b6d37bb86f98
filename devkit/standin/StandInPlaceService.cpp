/*
 * Answers place search, suggestion and reverse geocoding requests by running the offline search
 * engine and printing its results as JSON. The constructor creates the engine, Attach routes the
 * server's requests to Answer, and Answer picks Search, Suggest or Geocode from the query. Each of
 * those parses its parameters, calls the engine and returns the finished body text. The engine
 * handle and the request counter are shared between requests, so Answer holds one mutex from the
 * count to the end of the search. A failure is told by "status" inside the body, while the HTTP
 * reply itself is still an Ok.
 */
#include "devkit/standin/StandInPlaceService.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devkit/standin/FormText.h"
#include "devkit/standin/RouteServiceJson.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/search/src/NaviEngineSearchIF.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_devkit {

namespace {

using navi_engine_search::CNaviEngineSearchIF;

// Caps both a search page and the total number of places the geocoder lists.
constexpr int kPageSizeMax = 20;
constexpr int kGeocoderReach = 5000;  // 1e-5 degree
constexpr int kGeocoderPoints = 10;

// Takes ownership of the tree and deletes it, so a caller must not touch root afterwards. If
// printing yields null, the body becomes "{}".
std::string Printed(cJSON* root) {
    char* s = cJSON_PrintUnformatted(root);
    std::string out = s ? s : "{}";
    cJSON_free(s);
    cJSON_Delete(root);
    return out;
}

std::string ErrorJson(int status, const std::string& message) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddNumberToObject(root, "status", status);
    cJSON_AddStringToObject(root, "message", message.c_str());
    return Printed(root);
}

// The caller owns the returned tree and hands it to Printed, which frees it along with everything
// attached to it.
cJSON* OkRoot() {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddNumberToObject(root, "status", 0);
    cJSON_AddStringToObject(root, "message", "ok");
    return root;
}

// The whole text must be a decimal number: "12a" fails because parsing stops at "a". Empty text is
// refused first, since strtoll would otherwise report 0 with nothing left over. A number too large
// for the type comes back as its limit, so callers check the range themselves.
bool ParseInt(const std::string& s, long long* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtoll(s.c_str(), &end, 10);
    return end && *end == 0;
}

// "lat,lng,..." as numbers.
bool ParseNumbers(const std::string& s, std::vector<double>* out) {
    out->clear();
    std::size_t at = 0;
    // The bound is inclusive so that a trailing comma yields one more, empty part and fails:
    // "1,2," is refused, as is empty text. For "1,2" the position goes 0, 2, 4 and the loop ends
    // past the size of 3.
    while (at <= s.size()) {
        std::size_t comma = s.find(',', at);
        if (comma == std::string::npos) comma = s.size();
        const std::string part = s.substr(at, comma - at);
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        // The finite check refuses "nan", "inf" and overflowing numbers, which lround could not
        // turn into a coordinate.
        if (part.empty() || !end || *end || !std::isfinite(v)) return false;
        out->push_back(v);
        at = comma + 1;
    }
    return true;
}

// A service position (wz09ll degrees) as a data point (GCJ-02, 1e-5 degree).
_NE_Search_Point_t DataPoint(double lat, double lng) {
    double x = lng, y = lat;
    navi::NE_CoordTransform("wz09ll", "gcj02ll", lng, lat, &x, &y);
    // Rounds instead of truncating, so a product that falls just under a whole unit does not lose
    // one: a converted 116.404 becomes 11640400.
    return {static_cast<int32_t>(std::lround(x * 1e5)), static_cast<int32_t>(std::lround(y * 1e5))};
}

_tamor_vi::CVString Text(const std::string& utf8) {
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    return s;
}

// An element of type 1 is a count for a name, so it returns early with "num" and has no address,
// uid or location. Other elements get their position from the guide point, converted the opposite
// way to DataPoint.
cJSON* PlaceJson(const _NE_Search_POIInfo_t& p) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "name", Utf8(p.strName.usName, kNESearchPoiNameUnits).c_str());
    if (p.eType == 1) {
        cJSON_AddNumberToObject(o, "num", p.nWeight);
        return o;
    }
    cJSON_AddStringToObject(o, "address", Utf8(p.strDiscription, kNESearchDescriptionUnits).c_str());
    cJSON_AddStringToObject(o, "telephone", p.nTelCount ? Utf8(p.telArray[0].usTel, kNESearchTelUnits).c_str() : "");
    cJSON_AddStringToObject(o, "uid", std::to_string(p.unID).c_str());
    double lng = p.guidePoint.iLongitude / 1e5, lat = p.guidePoint.iLatitude / 1e5;
    navi::NE_CoordTransform("gcj02ll", "wz09ll", lng, lat, &lng, &lat);
    cJSON* loc = cJSON_AddObjectToObject(o, "location");
    cJSON_AddNumberToObject(loc, "lng", lng);
    cJSON_AddNumberToObject(loc, "lat", lat);
    return o;
}

}  // namespace

StandInPlaceService::StandInPlaceService(const _NE_Search_Config_t& offline) {
    // Works on a copy, so the caller's configuration keeps its own net mode.
    _NE_Search_Config_t c = offline;
    c.enNetMode = 0;
    search_ = CNaviEngineSearchIF::Create(&c);
}

StandInPlaceService::~StandInPlaceService() { CNaviEngineSearchIF::Release(search_); }

void StandInPlaceService::Attach(LoopbackHttpServer& server) {
    // The handler holds a plain pointer to this object, so the service must outlive the server's
    // use of it.
    server.setHandler([this](const ReceivedRequest& r) { return Answer(r); });
}

int StandInPlaceService::answered() const {
    // Shares the mutex with Answer, so a call made during a search waits until that search ends.
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_;
}

HttpReply StandInPlaceService::StatusReply(int status, const std::string& message) {
    return HttpReply::Ok(ErrorJson(status, message), {{"Content-Type", "application/json"}});
}

HttpReply StandInPlaceService::NotJsonReply() {
    return HttpReply::Ok("<html>busy</html>", {{"Content-Type", "text/html"}});
}

HttpReply StandInPlaceService::LateReply(HttpReply reply, int delayMs) {
    reply.delayMs = delayMs;
    return reply;
}

HttpReply StandInPlaceService::NoReply() {
    HttpReply r;
    r.ending = HttpReply::Ending::kSilent;
    r.endAfter = 0;
    return r;
}

HttpReply StandInPlaceService::Answer(const ReceivedRequest& request) {
    const std::size_t q = request.target.find('?');
    const std::string query = q == std::string::npos ? std::string() : request.target.substr(q + 1);
    const std::string qt = FormField(query, "qt");
    std::string body;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the request is examined, so refused and unknown requests count too.
        ++answered_;
        if (!search_)
            body = ErrorJson(3, "no search data");
        else if (qt == "placeapi" && FormField(query, "action") == "search")
            body = Search(query);
        else if (qt == "placeapi" && FormField(query, "action") == "suggestion")
            body = Suggest(query);
        else if (qt == "geocoderapi")
            body = Geocode(query);
        else
            body = ErrorJson(2, "unknown request");
    }
    return HttpReply::Ok(body, {{"Content-Type", "application/json; charset=utf-8"}});
}

std::string StandInPlaceService::Search(const std::string& query) {
    long long region = 0, pageSize = 10;
    // The upper limit of 16 bits leaves room for the shift that widens a province's id below.
    if (!ParseInt(FormField(query, "region"), &region) || region < 1 || region > 0xFFFF) return ErrorJson(2, "region");
    const std::string size = FormField(query, "page_size");
    if (!size.empty() && (!ParseInt(size, &pageSize) || pageSize < 1)) return ErrorJson(2, "page_size");
    // Without "page_size" the page holds 10; 50 is cut to 20, while 0 was refused above.
    pageSize = std::min<long long>(pageSize, kPageSizeMax);
    std::string keyword = FormField(query, "q");
    std::replace(keyword.begin(), keyword.end(), '_', ' ');
    if (keyword.empty()) return ErrorJson(2, "q");
    navi_engine_search::_NE_Search_Rect_t rect{};
    const std::string bounds = FormField(query, "bounds");
    if (!bounds.empty()) {
        std::vector<double> v;
        if (!ParseNumbers(bounds, &v) || v.size() != 4) return ErrorJson(2, "bounds");
        const _NE_Search_Point_t a = DataPoint(v[0], v[1]), b = DataPoint(v[2], v[3]);
        // The two corners may come in either order; taking the minimum and maximum after
        // conversion gives a proper rectangle.
        rect.leftBottom = {std::min(a.iLongitude, b.iLongitude), std::min(a.iLatitude, b.iLatitude)};
        rect.rightTop = {std::max(a.iLongitude, b.iLongitude), std::max(a.iLatitude, b.iLatitude)};
    }
    // A province's id stands for the whole province.
    _NE_Search_DistrictInfo_t d{};
    int id = static_cast<int>(region);
    // With region 11 found as type 2, the id becomes 11 << 16 = 720896. An id that is not found or
    // has another type is searched as given.
    if (search_->GetDistrictInfo(id, &d) == 0 && d.eType == 2) id = static_cast<int>(region << 16);
    std::vector<_NE_Search_POIInfo_t> results(static_cast<std::size_t>(pageSize));
    // Goes in as the capacity of results and is read afterwards as the number filled, so "total"
    // counts the places returned on this page.
    int n = static_cast<int>(pageSize);
    const _tamor_vi::CVString k = Text(keyword);
    const int r =
        search_->SearchByName(id, bounds.empty() ? nullptr : &rect, nullptr, 0, k.GetBuffer(), &n, results.data());
    if (r != 0) return ErrorJson(2, "search failed");
    cJSON* root = OkRoot();
    cJSON_AddNumberToObject(root, "total", n);
    cJSON* arr = cJSON_AddArrayToObject(root, "results");
    for (int i = 0; i < n; ++i) cJSON_AddItemToArray(arr, PlaceJson(results[static_cast<std::size_t>(i)]));
    return Printed(root);
}

std::string StandInPlaceService::Suggest(const std::string& query) {
    long long region = 0;
    // Unlike Search, this accepts the full 32 bits and does no widening, so a whole province has
    // to be given in its shifted form.
    if (!ParseInt(FormField(query, "region"), &region) || region < 1 || region > 0xFFFFFFFFll)
        return ErrorJson(2, "region");
    std::string keyword = FormField(query, "q");
    std::replace(keyword.begin(), keyword.end(), '_', ' ');
    if (keyword.empty()) return ErrorJson(2, "q");
    void* handle = nullptr;
    _NE_Search_SugResult_t sug{};
    const _tamor_vi::CVString k = Text(keyword);
    int r = search_->InitSugHandle(&handle, static_cast<int>(static_cast<uint32_t>(region)));
    if (r == 0) r = search_->GetInputSuggest(handle, k.GetBuffer(), &sug);
    // Released whether or not the suggestion call succeeded, and before the error return, so no
    // path leaves the handle open.
    if (handle) search_->ReleaseSugHandle(handle);
    if (r != 0) return ErrorJson(2, "suggestion failed");
    cJSON* root = OkRoot();
    cJSON* arr = cJSON_AddArrayToObject(root, "result");
    for (int i = 0; i < sug.nCount; ++i) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "name", Utf8(sug.usSug[i], kNESearchSugUnits).c_str());
        cJSON_AddItemToArray(arr, o);
    }
    return Printed(root);
}

std::string StandInPlaceService::Geocode(const std::string& query) {
    std::vector<double> v;
    // Checked before the tree is created, so this early return has nothing to free.
    if (!ParseNumbers(FormField(query, "location"), &v) || v.size() != 2) return ErrorJson(2, "location");
    const _NE_Search_Point_t p = DataPoint(v[0], v[1]);
    _NE_Search_DistrictInfo_t d{};
    cJSON* root = OkRoot();
    cJSON* result = cJSON_AddObjectToObject(root, "result");
    cJSON* pois = cJSON_AddArrayToObject(result, "pois");
    if (search_->GetDistrictIdByPoint(p, &d) != 0) return Printed(root);  // no district there: no POIs
    // Searches under the province's shifted id, so nearby points are not limited to one city.
    const int id = static_cast<int>(static_cast<uint32_t>(d.nProviceID) << 16);
    const navi_engine_search::_NE_Search_Rect_t around{{p.iLongitude - kGeocoderReach, p.iLatitude - kGeocoderReach},
                                                       {p.iLongitude + kGeocoderReach, p.iLatitude + kGeocoderReach}};
    std::vector<_NE_Search_PointInfo_t> points(kGeocoderPoints);
    int n = kGeocoderPoints;
    // A failed lookup counts as no points, and the reply stays "ok" with an empty list.
    if (search_->GetNearestPoint(id, around, points.data(), &n) != 0) n = 0;
    std::vector<_NE_Search_POIInfo_t> here(8);
    int listed = 0;
    for (int i = 0; i < n && listed < kPageSizeMax; ++i) {
        // Set again for each point, because the call replaces the capacity of 8 with the number it
        // found.
        int m = static_cast<int>(here.size());
        if (search_->GetPoiInfoByPoint(points[static_cast<std::size_t>(i)], &m, here.data()) != 0) continue;
        // The limit spans all points: with 8 places at each, the third point adds only 4 and both
        // loops stop at 20.
        for (int j = 0; j < m && listed < kPageSizeMax; ++j, ++listed)
            cJSON_AddItemToArray(pois, PlaceJson(here[static_cast<std::size_t>(j)]));
    }
    return Printed(root);
}

}  // namespace tamor_devkit
