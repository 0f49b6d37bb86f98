#pragma once
// A stand-in for the map data service's unit requests, served by the
// loopback server from the generator's region of a size and seed:
//
//   GET <any path>?qt=vUnit&c=IDS&v=VERSIONS   base units, records in format 1000
//   GET <any path>?qt=vBak&c=...               background units, format 2000
//   GET <any path>?qt=vLab&c=...               label units, format 2000
//
// Each id of "c" (the 13-digit unit id text) is answered in order: a full
// record (deflated when that is shorter) when the version "v" names for it
// differs from the service's data version, -2 when it equals it, -1 for a
// unit without content, 0 for an id that names no unit. The reply is the
// unit reply of tools/datagen/MapUnitReply.h. The offline-data answers:
//
//   GET <any path>?qt=vCity&c=ID...            the city's package, format 1000
//   GET <any path>?qt=vCity&t=bak&c=ID...      its background package (".b")
//   GET <any path>?qt=vCity&t=lab&c=ID...      its label package (".p")
//   GET <any path>?qt=ver                      the configuration-version reply
//   GET <any path>?qt=vVer...                  "{}" (the version report)
//   GET <any path>?qt=vcfg...                  the street-view areas file
//
// A package is the one `mapdata gen` writes for the city (the overview
// package for id 1), built at the first request and kept; it goes with a
// "CheckCode" header holding its check text. An unknown city is 404.
// Every answer honours "Range" with 206: the pool's clients fetch in
// parallel byte ranges. With a drip set, answers go out in pieces with a
// pause after each. The traffic service's tiles and events are answered
// too (StandInTrafficService.h), and the imagery service behind its relay:
//
//   GET <any path>?qt=rg&url=WRAPPED           WRAPPED (percent-encoded) an
//       address whose query is "type=rawsate[H]&l=L&c=COL_ROW,...": the
//       satellite reply with one item per key, a picture for a tile over a
//       city whose "dom" is 1, size 0 elsewhere, -1 outside the world.
//
// and the street-view service's road tiles and area counts:
//
//   GET <any path>?qt=proad&id=COL_ROW&l=L[&style=...]   the street-road
//       tile's PNG, or 404 with an empty body for a tile outside every
//       street-view area (tools/datagen/StreetRoadImagery.h)
//   GET <any path>?qt=qmdata&bx=&by=&tx=&ty=&action=2    {"result":{"error":
//       0},"content":{"ptcnt":N}}, N the street-view points in the rectangle
//       ("error" 1 for a rectangle that does not read)
//
// and the street-view panoramas (tools/datagen/StreetViewPanoramas.h):
//
//   GET <any path>?qt=qsdata&x=X&y=Y&...&action=0|1   the panorama nearest
//       the point within 500 units: {"result":{"error":0,"action":A},
//       "content":{"id":ID}} (action 0) or "content":[DESCRIPTION] (1);
//       "error" 404 when none is there or the point does not read
//   GET <any path>?qt=sdata&sid=A;B      the known ids' descriptions, in the
//       order asked ("sid" split at literal ";", each part then decoded)
//   GET <any path>?qt=pdata&pos=ROW_COL&z=L&sid=ID   the tile's JPEG, or 404
//       with an empty body
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInTrafficService.h"

namespace tamor_datagen {
class MapUnitSource;
struct RegionModel;
struct Catalog;
struct StreetViewArea;
struct StreetViewPoint;
struct StreetPanorama;
}  // namespace tamor_datagen

namespace tamor_devkit {

class StandInMapDataService {
public:
    StandInMapDataService();
    ~StandInMapDataService();
    StandInMapDataService(const StandInMapDataService&) = delete;
    StandInMapDataService& operator=(const StandInMapDataService&) = delete;

    // Generates the region; false with the reason for an unknown size.
    bool Load(const std::string& size, uint64_t seed, std::string* error);
    // The data version of every unit (default 1).
    void SetDataVersion(int32_t version) { version_ = version; }
    int32_t DataVersion() const { return version_; }

    void Attach(LoopbackHttpServer& server);
    HttpReply Answer(const ReceivedRequest& request);

    // Called for every answered request with its status (206 for a range)
    // and the units it named.
    using Logger = std::function<void(const ReceivedRequest& request, int status, int units)>;
    void SetLogger(Logger logger);
    int answered() const;

    // The values of the configuration-version reply (default 1 each).
    void SetConfigVersion(int cver, int rver, int ssd);

    // The package of a city and kind (1, 16, 256) as served; empty for an
    // unknown city.
    std::vector<unsigned char> CityPackage(int cityId, int kind);

    // The answer to ids (unit id texts) and versions of a kind (1, 16, 256):
    // the reply bytes.
    std::vector<unsigned char> UnitReply(int kind, const std::vector<std::string>& ids,
                                         const std::vector<std::string>& versions) const;

    // The traffic answers (after Load) and the options of every answer
    // (CheckCode on traffic tiles, drip, a failing request).
    StandInTrafficService* Traffic() { return traffic_.get(); }
    void SetOptions(const StandInServiceOptions& options);

    // The satellite reply for a level and keys "COL_ROW" (tools/datagen/
    // SatelliteImagery.h); an unreadable key is answered -1.
    std::vector<unsigned char> SatelliteReply(int level, const std::vector<std::string>& keys);
    // Whether a tile's map-unit bound overlaps a city with imagery.
    bool HasImagery(int64_t left, int64_t bottom, int64_t right, int64_t top) const;

    // The street-road tile of a level and key "COL_ROW"; empty outside every
    // street-view area or for a key that does not read.
    std::vector<unsigned char> StreetRoadTile(int level, const std::string& key);
    // The street-view points within the rectangle (edges included).
    int StreetViewPointCount(double left, double bottom, double right, double top) const;
    // Street-road tile requests answered with a picture and 404 (tests).
    int roadTilesServed() const;
    int roadTilesRefused() const;

    // The panoramas, one per street-view point (after Load).
    const std::vector<tamor_datagen::StreetPanorama>& Panoramas() const { return panoramas_; }
    // The JPEG of a panorama tile; empty for an unknown id or tile.
    std::vector<unsigned char> PanoramaTile(const std::string& id, int level, int row, int column);
    // Panorama tile requests answered with a picture and 404 (tests).
    int panoramaTilesServed() const;
    int panoramaTilesRefused() const;

private:
    // The offline-data answers (qt "vCity", "ver", "vVer", "vcfg"); false
    // for another query.
    bool AnswerOffline(const std::string& qt, const std::string& query, HttpReply* reply);
    // The relay's satellite answer; false for another query.
    bool AnswerImagery(const std::string& qt, const std::string& query, HttpReply* reply, int* units);
    // The street-view road tiles and area counts; false for another query.
    bool AnswerStreetRoad(const std::string& qt, const std::string& query, HttpReply* reply, int* units);
    // The panorama descriptions and tiles; false for another query.
    bool AnswerStreetView(const std::string& qt, const std::string& query, HttpReply* reply, int* units);

    std::unique_ptr<tamor_datagen::Catalog> catalog_;
    std::map<std::pair<int, int>, std::vector<unsigned char>> packages_;  // by city id and kind
    int cver_ = 1, rver_ = 1, ssd_ = 1;
    std::mutex packageMutex_;
    std::unique_ptr<tamor_datagen::RegionModel> model_;
    std::unique_ptr<tamor_datagen::MapUnitSource> source_;
    int32_t version_ = 1;
    mutable std::mutex mutex_;
    int answered_ = 0;
    Logger logger_;
    std::unique_ptr<StandInTrafficService> traffic_;
    StandInServiceOptions options_;
    std::mutex imageryMutex_;
    std::map<std::tuple<int, int32_t, int32_t>, std::vector<unsigned char>> pictures_;
    std::vector<tamor_datagen::StreetViewArea> streetAreas_;
    std::vector<tamor_datagen::StreetViewPoint> streetPoints_;
    std::map<std::tuple<int, int32_t, int32_t>, std::vector<unsigned char>> roadTiles_;
    int roadServed_ = 0, roadRefused_ = 0;
    std::vector<tamor_datagen::StreetPanorama> panoramas_;
    std::map<std::tuple<int, int, int, int>, std::vector<unsigned char>> panoramaTiles_;  // index, level, row, col
    int panoramaServed_ = 0, panoramaRefused_ = 0;
};

}  // namespace tamor_devkit
