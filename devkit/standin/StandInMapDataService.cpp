/*
 * Serves map units, city packages, satellite pictures, street tiles and panoramas, all made from
 * one generated region. Load builds the region and the sources drawn from it and should run before
 * requests come in; without it most data is answered as empty or 404. Answer reads the "qt" field
 * and offers a GET to the Answer... helpers in turn, each returning true once it has filled the
 * reply, then builds map units itself. Finished packages, pictures and tiles are kept for later
 * requests under packageMutex_ and imageryMutex_, while mutex_ covers the options, config
 * versions, counters and logger.
 */
#include "devkit/standin/StandInMapDataService.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "devkit/standin/FormText.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/CityMapPackage.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/MapUnitReply.h"
#include "tools/datagen/MapUnitWriter.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SatelliteImagery.h"
#include "tools/datagen/StreetRoadImagery.h"
#include "tools/datagen/StreetViewPanoramas.h"

namespace tamor_devkit {

namespace {

// Empty entries are kept: "a,,b" gives three and "a," gives two. UnitReply pairs ids with versions
// by position, so dropping one would shift the rest. An empty string gives no entries at all.
std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = s.find(',', from);
        out.push_back(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

// The caller must make sure that at + n lies within s and that n is at most 9, since ten digits
// can overflow the 32-bit sum. out is written only on success.
bool Digits(const std::string& s, std::size_t at, std::size_t n, int32_t* out) {
    int32_t v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

// "COL_ROW", both 32-bit decimal integers.
bool ParseTileKey(const std::string& key, int32_t* column, int32_t* row) {
    const std::size_t bar = key.find('_');
    if (bar == std::string::npos) return false;
    const std::string cs = key.substr(0, bar), rs = key.substr(bar + 1);
    char* end = nullptr;
    // Cleared once for both conversions; an overflow in either leaves ERANGE set, and it is tested
    // after the second.
    errno = 0;
    const long long c = std::strtoll(cs.c_str(), &end, 10);
    // strtoll reads an empty string as 0 with nothing left over, so emptiness needs its own test.
    // "12_-3" gives 12 and -3, while in "1_2_3" the second half "2_3" stops at the bar and is
    // refused.
    if (cs.empty() || *end != 0) return false;
    const long long r = std::strtoll(rs.c_str(), &end, 10);
    if (rs.empty() || *end != 0 || errno != 0 || c < INT32_MIN || c > INT32_MAX || r < INT32_MIN || r > INT32_MAX)
        return false;
    *column = static_cast<int32_t>(c), *row = static_cast<int32_t>(r);
    return true;
}

// The undecoded value of the first field of that name; empty when none.
std::string RawField(const std::string& fields, const std::string& name) {
    std::size_t from = 0;
    while (from <= fields.size()) {
        std::size_t amp = fields.find('&', from);
        if (amp == std::string::npos) amp = fields.size();
        const std::string pair = fields.substr(from, amp - from);
        const std::size_t eq = pair.find('=');
        // The name is decoded for the comparison but the value is returned as sent, so the caller
        // can split it at separators before decoding. A field without "=" is passed over.
        if (eq != std::string::npos && FormDecode(pair.substr(0, eq)) == name) return pair.substr(eq + 1);
        from = amp + 1;
    }
    return std::string();
}

// A decimal integer of form text; false for anything else.
bool FormInt(const std::string& text, int64_t* out) {
    // Eighteen characters always fit in 64 bits, so no overflow test is needed after the
    // conversion.
    if (text.empty() || text.size() > 18) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != 0) return false;
    *out = v;
    return true;
}

// "1" + level (2) + indices (4, 2, 2, 2).
bool ParseUnitId(const std::string& text, int* level, int32_t index[4]) {
    int32_t lv = 0;
    // The length is tested first because Digits reads without a bound check. "1090012345678" gives
    // level 9 and indices 12, 34, 56 and 78. On failure index may be partly filled.
    if (text.size() != 13 || text[0] != '1' || !Digits(text, 1, 2, &lv) || !Digits(text, 3, 4, &index[0]) ||
        !Digits(text, 7, 2, &index[1]) || !Digits(text, 9, 2, &index[2]) || !Digits(text, 11, 2, &index[3]))
        return false;
    *level = lv;
    return true;
}

}  // namespace

StandInMapDataService::StandInMapDataService() = default;
// Defined here, where the types held by the unique_ptr members are complete.
StandInMapDataService::~StandInMapDataService() = default;

bool StandInMapDataService::Load(const std::string& size, uint64_t seed, std::string* error) {
    auto model = std::make_unique<tamor_datagen::RegionModel>();
    // Both steps that can fail work on local objects, so a failed Load leaves the members as they
    // were.
    if (!tamor_datagen::GenerateRegion(size, seed, model.get())) {
        if (error) *error = "unknown region size " + size;
        return false;
    }
    auto catalog = std::make_unique<tamor_datagen::Catalog>();
    if (!tamor_datagen::BuildCatalog(*model, catalog.get(), error)) return false;
    // The source and the traffic service are built on *model before it is moved. Moving the
    // unique_ptr does not move the region itself, so references to it stay valid.
    source_ = std::make_unique<tamor_datagen::MapUnitSource>(*model);
    traffic_ = std::make_unique<StandInTrafficService>(*model, *source_);
    // Each step needs the one before it: areas come from the catalog, points from the areas and
    // panoramas from the points.
    streetAreas_ = tamor_datagen::StreetViewAreas(*catalog);
    streetPoints_ = tamor_datagen::StreetViewPoints(*source_, streetAreas_);
    panoramas_ = tamor_datagen::StreetPanoramas(*source_, streetPoints_);
    model_ = std::move(model);
    catalog_ = std::move(catalog);
    return true;
}

void StandInMapDataService::SetOptions(const StandInServiceOptions& options) {
    // Answer reads the options under the same lock, so a change takes effect between two replies
    // and never halfway through one.
    std::lock_guard<std::mutex> hold(mutex_);
    options_ = options;
}

void StandInMapDataService::Attach(LoopbackHttpServer& server) {
    // The handler holds a bare this, so the service must outlive the server's use of it.
    server.setHandler([this](const ReceivedRequest& r) { return Answer(r); });
}

void StandInMapDataService::SetLogger(Logger logger) {
    std::lock_guard<std::mutex> hold(mutex_);
    logger_ = std::move(logger);
}

int StandInMapDataService::answered() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return answered_;
}

std::vector<unsigned char> StandInMapDataService::UnitReply(int kind, const std::vector<std::string>& ids,
                                                            const std::vector<std::string>& versions) const {
    using tamor_datagen::MapUnitContentKind;
    // Any kind other than 16 and 256 is served as base content; Answer passes only 1, 16 or 256.
    const MapUnitContentKind content = kind == 16    ? MapUnitContentKind::Background
                                       : kind == 256 ? MapUnitContentKind::Label
                                                     : MapUnitContentKind::Base;
    const int format = kind == 1 ? 1000 : 2000;
    // Gets exactly one entry for each id, in the order asked, including ids that cannot be read or
    // have no data.
    std::vector<tamor_datagen::MapReplyUnit> units;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        tamor_datagen::MapReplyUnit u;
        int level = 0;
        int32_t index[4];
        tamor_datagen::MapUnitCell cell;
        // An id that cannot be parsed gets row -1, the same path as a level without a row. The &&
        // below keeps MapUnitCellOf from seeing a negative row.
        const int row = ParseUnitId(ids[i], &level, index) ? tamor_datagen::MapLevelRowOf(level) : -1;
        if (!source_ || row < 0 || !tamor_datagen::MapUnitCellOf(row, index, &cell)) {
            units.push_back(u);  // size 0: nothing to do
            continue;
        }
        // The version list may be shorter than the id list. A missing version is an empty string,
        // which never equals a number's text, so the unit is built in full.
        const std::string asked = i < versions.size() ? versions[i] : "";
        if (asked == std::to_string(version_)) {
            // The asker already holds the current version, so no content is generated or sent.
            u.size = -2;
        } else {
            const tamor_datagen::UnitRecordModel m = source_->Content(cell, content, format);
            tamor_datagen::EncodedUnit e;
            // A unit without layers and one that fails to encode are reported alike, as -1.
            if (m.layers.empty() || !tamor_datagen::EncodeUnitRecord(m, format, &e, nullptr))
                u.size = -1;
            else
                u.record = tamor_datagen::MapServiceUnitRecord(e.bytes, format, version_, true);
        }
        units.push_back(std::move(u));
    }
    return tamor_datagen::EncodeMapUnitReply(units);
}

HttpReply StandInMapDataService::Answer(const ReceivedRequest& request) {
    const std::size_t q = request.target.find('?');
    const std::string query = q == std::string::npos ? "" : request.target.substr(q + 1);
    const std::string qt = FormField(query, "qt");
    // 0 stands for any other request type and leads to the 404 below, unless one of the helpers
    // takes it first.
    const int kind = qt == "vUnit" ? 1 : qt == "vBak" ? 16 : qt == "vLab" ? 256 : 0;
    HttpReply reply;
    int units = 0;
    // False until Load has made the traffic service, so traffic requests then fall through to 404.
    const bool traffic = traffic_ && StandInTrafficService::Handles(qt);
    // A helper returns true when the request type is its own, even if its answer is a 404. The
    // chain stops there, and units stays 0 for offline data.
    if (request.method == "GET" && AnswerOffline(qt, query, &reply)) {
        // a package or a catalogue file
    } else if (request.method == "GET" && AnswerImagery(qt, query, &reply, &units)) {
        // satellite pictures
    } else if (request.method == "GET" && AnswerStreetRoad(qt, query, &reply, &units)) {
        // street-road tiles and street-view areas
    } else if (request.method == "GET" && AnswerStreetView(qt, query, &reply, &units)) {
        // panorama descriptions and tiles
    } else if (request.method == "GET" && traffic) {
        reply = traffic_->Answer(request, query, &units);
    } else if (request.method != "GET" || kind == 0) {
        reply = HttpReply::Status(404);
    } else {
        const std::vector<std::string> ids = SplitList(FormField(query, "c"));
        const std::vector<unsigned char> body = UnitReply(kind, ids, SplitList(FormField(query, "v")));
        // Counts the ids asked for, not the units that came back with a record.
        units = static_cast<int>(ids.size());
        reply = HttpReply::Ok(std::string(body.begin(), body.end()), {{"Content-Type", "application/octet-stream"}});
        reply.ranges = true;
    }
    Logger logger;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++answered_;
        logger = logger_;
        // The count already includes this request, so the first one passes 1. The options act on
        // the finished reply, before its status is logged.
        ApplyServiceOptions(options_, answered_, traffic, traffic && qt != "etra", &reply);
    }
    // The logger is told 206 when a range was asked for and the reply allows ranges; reply.status
    // itself stays unchanged. The call is made outside the lock, so the logger may use answered()
    // and the other counters.
    if (logger) logger(request, reply.ranges && request.hasHeader("Range") ? 206 : reply.status, units);
    return reply;
}

// ------------------------------------------------------------ offline data

void StandInMapDataService::SetConfigVersion(int cver, int rver, int ssd) {
    // All three change under one lock, and AnswerOffline copies them under the same one, so a
    // "ver" reply never mixes old and new numbers.
    std::lock_guard<std::mutex> hold(mutex_);
    cver_ = cver, rver_ = rver, ssd_ = ssd;
}

std::vector<unsigned char> StandInMapDataService::CityPackage(int cityId, int kind) {
    using tamor_datagen::MapUnitContentKind;
    if (!catalog_ || !source_ || (kind != 1 && kind != 16 && kind != 256)) return {};
    // Held while the package is built, so two requests for the same package build it once. The
    // price is that requests for other packages wait as well.
    std::lock_guard<std::mutex> hold(packageMutex_);
    const auto key = std::make_pair(cityId, kind);
    auto it = packages_.find(key);
    if (it != packages_.end()) return it->second;
    const MapUnitContentKind content = kind == 16    ? MapUnitContentKind::Background
                                       : kind == 256 ? MapUnitContentKind::Label
                                                     : MapUnitContentKind::Base;
    tamor_datagen::CityMapPackageSpec spec;
    bool found = false;
    // The country's own id stands for the overview package. Its spec is made without a kind, so
    // the kind is set afterwards.
    if (cityId == tamor_datagen::kCatalogCountryId) {
        spec = tamor_datagen::OverviewPackageSpec(*source_);
        spec.kind = content;
        found = true;
    }
    // found keeps the first match: the loops run on to the end, but later cities with the same id,
    // or one sharing the country's id, change nothing.
    for (const tamor_datagen::CatalogRecord& p : catalog_->country.children)
        for (const tamor_datagen::CatalogRecord& city : p.children)
            if (!found && city.id == cityId) {
                spec = tamor_datagen::CatalogCityPackageSpec(city, content);
                found = true;
            }
    std::vector<unsigned char> bytes;
    std::string error;
    // Failures are not kept, so an unknown city or a failed build is tried again at the next
    // request.
    if (!found || !tamor_datagen::BuildCityMapPackage(*source_, spec, &bytes, &error)) return {};
    packages_[key] = bytes;
    return bytes;
}

bool StandInMapDataService::AnswerOffline(const std::string& qt, const std::string& query, HttpReply* reply) {
    const HeaderList json = {{"Content-Type", "application/json"}};
    if (qt == "vCity") {
        const std::string t = FormField(query, "t");
        // Without "t" the base package is meant; an unknown value gives 0 and ends in a 404.
        const int kind = t == "bak" ? 16 : t == "lab" ? 256 : t.empty() ? 1 : 0;
        int32_t id = 0;
        const std::string c = FormField(query, "c");
        // At most nine digits are let through, so the largest id is 999999999 and Digits cannot
        // overflow.
        const bool number = !c.empty() && c.size() < 10 && Digits(c, 0, c.size(), &id);
        const std::vector<unsigned char> package =
            number && kind ? CityPackage(id, kind) : std::vector<unsigned char>();
        // The check code is taken from the first 32 bytes, so anything shorter cannot be served.
        // An empty package, for an unknown city or a bad request, ends here too.
        if (package.size() < 32) {
            *reply = HttpReply::Status(404);
            return true;
        }
        *reply =
            HttpReply::Ok(std::string(package.begin(), package.end()), {{"Content-Type", "application/octet-stream"}});
        reply->checkCode.assign(package.begin(), package.begin() + 32);
    } else if (qt == "ver") {
        int cver, rver, ssd;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            cver = cver_, rver = rver_, ssd = ssd_;
        }
        *reply = HttpReply::Ok(tamor_datagen::ConfigVersionReply(cver, rver, ssd), json);
    } else if (qt == "vVer") {
        *reply = HttpReply::Ok("{}", json);
    } else if (qt == "vcfg") {
        if (!catalog_) {
            *reply = HttpReply::Status(404);
            return true;
        }
        *reply = HttpReply::Ok(tamor_datagen::StreetJson(catalog_->hotCities), json);
    } else {
        // Not a type handled here: the reply is untouched and Answer goes on to the next helper.
        return false;
    }
    // Reached only by successful answers; the 404 branches return before it.
    reply->ranges = true;
    return true;
}

// ----------------------------------------------------------------- imagery

bool StandInMapDataService::HasImagery(int64_t left, int64_t bottom, int64_t right, int64_t top) const {
    // Only cities whose dom is 1 count. The comparisons are strict, so a square that merely
    // touches a city's edge has no imagery: with a city from 100 to 200, a square starting at 200
    // fails 200 < 200.
    if (!catalog_) return false;
    for (const tamor_datagen::CatalogRecord& p : catalog_->country.children)
        for (const tamor_datagen::CatalogRecord& city : p.children)
            if (city.dom == 1 && left < city.right && city.left < right && bottom < city.top && city.bottom < top)
                return true;
    return false;
}

std::vector<unsigned char> StandInMapDataService::SatelliteReply(int level, const std::vector<std::string>& keys) {
    std::vector<tamor_datagen::SatelliteReplyItem> items;
    for (const std::string& key : keys) {
        tamor_datagen::SatelliteReplyItem item;
        // The size moves from -1 to 0 to 1 as the key passes each test: -1 for a key that cannot
        // be read or has no tile bound, 0 for a valid tile without a picture, 1 when bytes holds
        // one.
        item.size = -1;
        int32_t column = 0, row = 0;
        int64_t left = 0, bottom = 0, side = 0;
        if (source_ && ParseTileKey(key, &column, &row)) {
            if (tamor_datagen::SatelliteTileBound(level, column, row, &left, &bottom, &side)) {
                item.size = 0;
                if (HasImagery(left, bottom, left + side, bottom + side)) {
                    const auto k = std::make_tuple(level, column, row);
                    // The same lock covers street-road and panorama tiles, and it is held while a
                    // picture is drawn, so each is drawn once but drawing is one at a time.
                    std::lock_guard<std::mutex> hold(imageryMutex_);
                    auto it = pictures_.find(k);
                    if (it == pictures_.end())
                        it = pictures_
                                 .emplace(k, tamor_datagen::SatelliteTileJpeg(*source_, level, std::get<1>(k),
                                                                              std::get<2>(k)))
                                 .first;
                    item.bytes = it->second;
                    item.size = item.bytes.empty() ? 0 : 1;
                }
            }
        }
        items.push_back(std::move(item));
    }
    return tamor_datagen::EncodeSatelliteReply(items);
}

bool StandInMapDataService::AnswerImagery(const std::string& qt, const std::string& query, HttpReply* reply,
                                          int* units) {
    if (qt != "rg") return false;
    // The "url" field carries a whole address with a query of its own. The picture type, level and
    // tile keys are read from that inner query, not from the request's.
    const std::string wrapped = FormField(query, "url");
    const std::size_t q = wrapped.find('?');
    const std::string inner = q == std::string::npos ? "" : wrapped.substr(q + 1);
    const std::string type = FormField(inner, "type");
    const std::string l = FormField(inner, "l");
    char* end = nullptr;
    const long level = std::strtol(l.c_str(), &end, 10);
    // Both types get the same pictures. A level that is missing or has trailing characters is
    // refused as a whole.
    if ((type != "rawsate" && type != "rawsateH") || l.empty() || *end != 0) {
        *reply = HttpReply::Status(404);
        return true;
    }
    const std::vector<std::string> keys = SplitList(FormField(inner, "c"));
    // A level outside 0 to 30 is passed on as -1 rather than refused, so the answer still has one
    // item per key.
    const std::vector<unsigned char> body =
        SatelliteReply(level >= 0 && level <= 30 ? static_cast<int>(level) : -1, keys);
    *units = static_cast<int>(keys.size());
    *reply = HttpReply::Ok(std::string(body.begin(), body.end()), {{"Content-Type", "application/octet-stream"}});
    reply->ranges = true;
    return true;
}

// ------------------------------------------------------------- street road

std::vector<unsigned char> StandInMapDataService::StreetRoadTile(int level, const std::string& key) {
    int32_t column = 0, row = 0;
    if (!source_ || !ParseTileKey(key, &column, &row)) return {};
    // Built from the parsed numbers rather than the key text, so "5_7" and "05_7" share one entry.
    // Empty results are kept too.
    const auto k = std::make_tuple(level, column, row);
    std::lock_guard<std::mutex> hold(imageryMutex_);
    auto it = roadTiles_.find(k);
    if (it == roadTiles_.end())
        it = roadTiles_.emplace(k, tamor_datagen::StreetRoadTilePng(*source_, streetAreas_, level, column, row)).first;
    return it->second;
}

int StandInMapDataService::StreetViewPointCount(double left, double bottom, double right, double top) const {
    return tamor_datagen::CountStreetViewPoints(streetPoints_, left, bottom, right, top);
}

int StandInMapDataService::roadTilesServed() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return roadServed_;
}

int StandInMapDataService::roadTilesRefused() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return roadRefused_;
}

bool StandInMapDataService::AnswerStreetRoad(const std::string& qt, const std::string& query, HttpReply* reply,
                                             int* units) {
    if (qt == "proad") {
        int64_t level = -1;
        // The range is tested before the cast to int, so the 64-bit level is never cut. A bad
        // level gives an empty tile, the same as a bad id.
        const std::vector<unsigned char> png = FormInt(FormField(query, "l"), &level) && level >= 0 && level <= 30
                                                   ? StreetRoadTile(static_cast<int>(level), FormField(query, "id"))
                                                   : std::vector<unsigned char>();
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Each "proad" request raises exactly one of the two counters, the refused one when
            // there is no picture.
            ++(png.empty() ? roadRefused_ : roadServed_);
        }
        if (png.empty()) {
            *reply = HttpReply::Status(404);
            return true;
        }
        *units = 1;
        *reply = HttpReply::Ok(std::string(png.begin(), png.end()), {{"Content-Type", "image/png"}});
        reply->ranges = true;
        return true;
    }
    if (qt != "qmdata") return false;
    int64_t bx = 0, by = 0, tx = 0, ty = 0, action = 0;
    // All five numbers must be readable and action must be 2; the first that fails ends the chain.
    const bool readable = FormInt(FormField(query, "bx"), &bx) && FormInt(FormField(query, "by"), &by) &&
                          FormInt(FormField(query, "tx"), &tx) && FormInt(FormField(query, "ty"), &ty) &&
                          FormInt(FormField(query, "action"), &action) && action == 2;
    // Sorting each pair lets the two corners come in any order: bx = 500 with tx = 100 gives left
    // 100 and right 500.
    const int count =
        readable ? StreetViewPointCount(static_cast<double>(std::min(bx, tx)), static_cast<double>(std::min(by, ty)),
                                        static_cast<double>(std::max(bx, tx)), static_cast<double>(std::max(by, ty)))
                 : 0;
    // A request that cannot be read is still answered with status 200; the fault shows as error 1
    // in the body, with a count of 0.
    const std::string body = "{\"result\":{\"error\":" + std::string(readable ? "0" : "1") +
                             "},\"content\":{\"ptcnt\":" + std::to_string(count) + "}}";
    *reply = HttpReply::Ok(body, {{"Content-Type", "application/json"}});
    reply->ranges = true;
    return true;
}

// ------------------------------------------------------------- street view

std::vector<unsigned char> StandInMapDataService::PanoramaTile(const std::string& id, int level, int row, int column) {
    const int index = tamor_datagen::FindPanorama(panoramas_, id);
    if (index < 0) return {};
    // The index, not the id text, is the key. An unknown id has already returned, so it leaves no
    // entry behind.
    const auto k = std::make_tuple(index, level, row, column);
    std::lock_guard<std::mutex> hold(imageryMutex_);
    auto it = panoramaTiles_.find(k);
    if (it == panoramaTiles_.end())
        it = panoramaTiles_
                 .emplace(k, tamor_datagen::PanoramaTileJpeg(panoramas_[static_cast<std::size_t>(index)], level, row,
                                                             column))
                 .first;
    return it->second;
}

int StandInMapDataService::panoramaTilesServed() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return panoramaServed_;
}

int StandInMapDataService::panoramaTilesRefused() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return panoramaRefused_;
}

bool StandInMapDataService::AnswerStreetView(const std::string& qt, const std::string& query, HttpReply* reply,
                                             int* units) {
    const HeaderList json = {{"Content-Type", "application/json"}};
    if (qt == "qsdata") {
        int64_t x = 0, y = 0, action = -1;
        // action starts at -1 so that a missing field is not taken for 0.
        const bool readable = FormInt(FormField(query, "x"), &x) && FormInt(FormField(query, "y"), &y) &&
                              FormInt(FormField(query, "action"), &action) && (action == 0 || action == 1);
        const int index =
            readable ? tamor_datagen::NearestPanorama(panoramas_, static_cast<double>(x), static_cast<double>(y)) : -1;
        // Any action other than 0 is echoed as 1, including one that is missing or out of range,
        // and then gets the empty list rather than the empty object.
        const std::string a = action == 0 ? "0" : "1";
        std::string body;
        // No panorama found is told in the body as error 404, while the HTTP status stays 200.
        if (index < 0)
            body = "{\"result\":{\"error\":404,\"action\":" + a + "},\"content\":" + (action == 0 ? "{}" : "[]") + "}";
        else if (action == 0)
            body = "{\"result\":{\"error\":0,\"action\":0},\"content\":{\"id\":\"" +
                   panoramas_[static_cast<std::size_t>(index)].id + "\"}}";
        else
            body = "{\"result\":{\"error\":0,\"action\":1},\"content\":[" +
                   tamor_datagen::PanoramaDescriptionJson(panoramas_, index) + "]}";
        *units = index < 0 ? 0 : 1;
        *reply = HttpReply::Ok(body, json);
        // The engine's clients fetch every answer in byte ranges.
        reply->ranges = true;
        return true;
    }
    if (qt == "sdata") {
        // Each id is percent-encoded by the asker and the ids joined with a
        // literal ";": split first, then decode, so an id may hold ";".
        const std::string raw = RawField(query, "sid");
        std::string content;
        std::size_t from = 0;
        int found = 0;
        // An empty "sid" gives an empty content list. Otherwise from goes one past the end after
        // the last id, which ends the loop.
        while (!raw.empty() && from <= raw.size()) {
            std::size_t semi = raw.find(';', from);
            if (semi == std::string::npos) semi = raw.size();
            const int index = tamor_datagen::FindPanorama(panoramas_, FormDecode(raw.substr(from, semi - from)));
            if (index >= 0) {
                // found++ gives 0 for the first hit, so no comma is put before it. Unknown ids are
                // left out, and the list may therefore be shorter than the one asked for.
                content += (found++ ? "," : "") + tamor_datagen::PanoramaDescriptionJson(panoramas_, index);
            }
            from = semi + 1;
        }
        *units = found;
        *reply = HttpReply::Ok("{\"result\":{\"error\":0},\"content\":[" + content + "]}", json);
        reply->ranges = true;
        return true;
    }
    if (qt != "pdata") return false;
    const std::string pos = FormField(query, "pos");
    int32_t row = 0, column = 0;
    int64_t level = -1;
    // "pos" puts the row first, so ParseTileKey's first number goes to row here: "3_7" is row 3,
    // column 7. Only levels 0 to 3 are accepted.
    const std::vector<unsigned char> jpeg =
        ParseTileKey(pos, &row, &column) && FormInt(FormField(query, "z"), &level) && level >= 0 && level <= 3
            ? PanoramaTile(FormField(query, "sid"), static_cast<int>(level), row, column)
            : std::vector<unsigned char>();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // As with road tiles, each "pdata" request counts once, as served or as refused, before
        // the reply is written.
        ++(jpeg.empty() ? panoramaRefused_ : panoramaServed_);
    }
    if (jpeg.empty()) {
        *reply = HttpReply::Status(404);
        return true;
    }
    *units = 1;
    *reply = HttpReply::Ok(std::string(jpeg.begin(), jpeg.end()), {{"Content-Type", "image/jpeg"}});
    reply->ranges = true;
    return true;
}

}  // namespace tamor_devkit
