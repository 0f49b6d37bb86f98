/*
 * Answers live tile, historical tile and event requests from generated map data at a clock that
 * can be replaced. Answer reads qt and either builds event JSON for one city or parses the tile
 * keys and has the tile source write the binary records. Both paths take their time from Now,
 * which guards the clock with the mutex; the catalogue is built once in the constructor and then
 * only read. ApplyServiceOptions is a separate last step that adds a checksum, slow delivery or a
 * forced failure to a finished reply.
 */
#include "devkit/standin/StandInTrafficService.h"

#include <cJSON.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "devkit/standin/FormText.h"
#include "framework/mapdata/its/QVIDTileTable.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/TrafficTileWriter.h"
#include "vi/com/util/MD5.h"

namespace tamor_devkit {

namespace {

// Accepts a decimal number that fills the whole text and lies within low to high, both included;
// *out is written on success alone.
bool Integer(const std::string& s, long long low, long long high, long long* out) {
    if (s.empty()) return false;
    // strtoll sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

// "COL_ROW_LEVEL,GEO,STATUS" as a tile id; false for anything else.
bool ParseKey(const std::string& key, _tamor_framework::CQVDBID* id) {
    long long v[5];
    std::size_t from = 0;
    // The separator that ends each of the five numbers; 0 means the rest of the text.
    // "12_34_5,1,300" gives 12, 34, 5, 1, 300, and a sixth part would spoil the last number.
    const char seps[5] = {'_', '_', ',', ',', 0};
    for (int i = 0; i < 5; ++i) {
        const std::size_t at = seps[i] ? key.find(seps[i], from) : key.size();
        if (at == std::string::npos || !Integer(key.substr(from, at - from), INT_MIN, INT_MAX, &v[i])) return false;
        from = at + 1;
    }
    // The level picks a table row, and the key is refused unless that row exists and carries
    // exactly the level asked for.
    const int row = _tamor_framework::QVIDTileRowOf(static_cast<int>(v[2]));
    const _tamor_framework::QVIDTileRow* r = _tamor_framework::QVIDTileRowAt(row);
    if (!r || r->tileLevel != v[2] ||
        !_tamor_framework::QVIDMakeTileID(row, r->tileLevel, static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                                          id))
        return false;
    // The versions are added after the tile id has been made, since they come from the key and not
    // from the tile's position.
    id->geoVersion = static_cast<int32_t>(v[3]);
    id->subVersion = static_cast<int32_t>(v[4]);
    return true;
}

// Gathers the records without children, depth first; a parent is not listed itself. The pointers
// lead into the catalogue tree and hold as long as it does.
void Collect(const tamor_datagen::CatalogRecord& r, std::vector<const tamor_datagen::CatalogRecord*>* out) {
    if (r.children.empty()) {
        out->push_back(&r);
        return;
    }
    for (const auto& c : r.children) Collect(c, out);
}

}  // namespace

// units is kept as a reference, so it must outlive the service.
StandInTrafficService::StandInTrafficService(const tamor_datagen::RegionModel& model,
                                             const tamor_datagen::MapUnitSource& units)
    : tiles_(std::make_unique<tamor_datagen::TrafficTileSource>(model)),
      catalog_(std::make_unique<tamor_datagen::Catalog>()),
      units_(units) {
    std::string error;
    tamor_datagen::BuildCatalog(model, catalog_.get(), &error);
}

StandInTrafficService::~StandInTrafficService() = default;

void StandInTrafficService::SetClock(Clock clock) {
    // Requests may be reading the clock on other threads. An empty function brings back the system
    // time.
    std::lock_guard<std::mutex> hold(mutex_);
    clock_ = std::move(clock);
}

int64_t StandInTrafficService::Now() const {
    std::lock_guard<std::mutex> hold(mutex_);
    // The clock runs with the mutex held, so it must not call Now or SetClock on this service.
    return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr));
}

// Integer division drops the remainder: 1000 becomes 900.
int64_t StandInTrafficService::EventTime() const { return Now() / 300 * 300; }

bool StandInTrafficService::Handles(const std::string& qt) { return qt == "vtra" || qt == "hisvtra" || qt == "etra"; }

std::vector<unsigned char> StandInTrafficService::TileReply(const std::string& idv, int week, int hour,
                                                            int* items) const {
    std::vector<_tamor_framework::CQVDBID> ids;
    std::size_t from = 0;
    // Empty text gives no keys. After a trailing '|' the empty last key fails to parse, and the
    // keys before it are still answered.
    while (!idv.empty() && from <= idv.size()) {
        const std::size_t bar = idv.find('|', from);
        _tamor_framework::CQVDBID id;
        // A key that names no tile ends the answer: the items answer the
        // keys in order.
        if (!ParseKey(idv.substr(from, bar == std::string::npos ? std::string::npos : bar - from), &id)) break;
        ids.push_back(id);
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    if (items) *items = static_cast<int>(ids.size());
    tamor_datagen::TrafficTime t;
    // Read once, so all tiles of a reply share one moment.
    t.when = Now();
    t.week = week;
    t.hour = hour;
    return tiles_->Reply(ids, t, 5);
}

// Uses the same test as EventReply, a leaf record with the value 2 set in its, so the ids listed
// here are ones it answers.
std::vector<int> StandInTrafficService::EventCities() const {
    std::vector<const tamor_datagen::CatalogRecord*> leaves;
    Collect(catalog_->country, &leaves);
    std::vector<int> out;
    for (const auto* r : leaves)
        if (r->its & 2) out.push_back(r->id);
    return out;
}

std::string StandInTrafficService::EventReply(int city, const std::string& time, int* items) const {
    // Set first so that the early returns below report no events.
    if (items) *items = 0;
    std::vector<const tamor_datagen::CatalogRecord*> leaves;
    Collect(catalog_->country, &leaves);
    // Should an id occur twice, the last matching record is taken.
    const tamor_datagen::CatalogRecord* found = nullptr;
    for (const auto* r : leaves)
        if (r->id == city && (r->its & 2)) found = r;
    if (!found) return R"({"result":"-1"})";
    // One reading serves both the comparison and the reply. A client that sends the reply's time
    // back gets "1" until the next 300 s step.
    const int64_t now = EventTime();
    if (time == std::to_string(now)) return R"({"result":"1"})";
    // The region's events with the city's seed, those in its bound.
    cJSON* all = cJSON_Parse(units_.TrafficEventItems(24, static_cast<uint64_t>(city)).c_str());
    cJSON* content = cJSON_CreateArray();
    // If the text does not parse, the loop is skipped and the reply has an empty content with
    // result "0".
    for (cJSON* item = all ? all->child : nullptr; item;) {
        // Taken before the item may move, because detaching clears its next link.
        cJSON* next = item->next;
        const cJSON* geo = cJSON_GetObjectItemCaseSensitive(item, "geo");
        double x = 0, y = 0;
        // An event counts when its geo reads as "1|x,y" and the point is inside the city's bound,
        // edges included. The first eight in list order are kept.
        if (cJSON_IsString(geo) && std::sscanf(geo->valuestring, "1|%lf,%lf", &x, &y) == 2 && x >= found->left &&
            x <= found->right && y >= found->bottom && y <= found->top && cJSON_GetArraySize(content) < 8) {
            // Detaching hands the item over to content, so deleting the rest of the list below
            // does not free it.
            cJSON_AddItemToArray(content, cJSON_DetachItemViaPointer(all, item));
        }
        item = next;
    }
    cJSON_Delete(all);
    if (items) *items = cJSON_GetArraySize(content);
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "result", "0");
    cJSON_AddNumberToObject(root, "time", static_cast<double>(now));
    cJSON_AddStringToObject(root, "city_code", std::to_string(city).c_str());
    cJSON_AddItemToObject(root, "content", content);
    cJSON_AddStringToObject(root, "Interval", "5");
    char* text = cJSON_PrintUnformatted(root);
    // Printing gives null when it fails, and the reply is then empty text.
    std::string out = text ? text : "";
    cJSON_free(text);
    // root owns content by now, so this frees the events as well.
    cJSON_Delete(root);
    return out;
}

HttpReply StandInTrafficService::Answer(const ReceivedRequest& request, const std::string& query, int* items) const {
    const std::string qt = FormField(query, "qt");
    HttpReply reply;
    if (qt == "etra") {
        long long city = 0;
        // A missing or unreadable city becomes -1 and is looked up like any other id.
        if (!Integer(FormField(query, "c"), INT_MIN, INT_MAX, &city)) city = -1;
        reply = HttpReply::Ok(EventReply(static_cast<int>(city), FormField(query, "time"), items),
                              {{"Content-Type", "application/json; charset=utf-8"}});
    } else {
        long long week = 0, hour = 0;
        // Live tiles keep week and hour at 0, which means real time. Historical ones need both
        // fields in range, or the request is answered 400.
        if (qt == "hisvtra" &&
            (!Integer(FormField(query, "week"), 1, 7, &week) || !Integer(FormField(query, "hour"), 0, 23, &hour)))
            return HttpReply::Status(400);
        const std::vector<unsigned char> body =
            TileReply(FormField(query, "idv"), static_cast<int>(week), static_cast<int>(hour), items);
        // Built from a range and not from a C string, so zero bytes in the tiles survive.
        reply = HttpReply::Ok(std::string(body.begin(), body.end()), {{"Content-Type", "application/octet-stream"}});
    }
    reply.ranges = true;
    reply.gzip = request.header("Accept-Encoding").find("gzip") != std::string::npos;
    return reply;
}

// The order matters: the failure comes last and replaces the whole reply, so a 503 carries neither
// check code nor drip.
void ApplyServiceOptions(const StandInServiceOptions& options, int n, bool traffic, bool tileReply, HttpReply* reply) {
    if (options.checkCode && tileReply && reply->status == 200) {
        // Room for 32 hex digits and the terminator. The digest covers the body as it stands here,
        // where gzip is just a flag on the reply.
        char digest[33] = {};
        _tamor_vi::MD5().HexDigest(digest, reply->body.data(), static_cast<int>(reply->body.size()));
        reply->checkCode = digest;
    }
    if (options.dripBytes > 0) {
        reply->dripBytes = options.dripBytes;
        reply->dripDelayMs = options.dripDelayMs;
    }
    // A server error: the client reports it at once, without retrying on
    // its own.
    if ((options.failRequest > 0 && n == options.failRequest) || (options.failTraffic && traffic))
        *reply = HttpReply::Status(503);
}

}  // namespace tamor_devkit
