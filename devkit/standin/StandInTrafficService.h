#pragma once
// The traffic service's answers for the stand-in map data service, from the
// generator's region at the service's clock:
//
//   GET <any path>?qt=vtra&idv=KEYS&fv=11
//       one tile record per key, in key order ("COL_ROW_LEVEL,GEO,STATUS"
//       joined by "|"): statuses of the clock's time, the geometry only
//       when the key's geometry version is not the service's (1); status
//       version = the clock rounded down to 300 s; refresh 5 minutes
//   GET <any path>?qt=hisvtra&fv=11&week=W&hour=H&idv=KEYS
//       the same with the statuses of week day W (1-7) at hour H
//   GET <any path>?qt=etra&c=CITY[&time=T]
//       the traffic events of a city whose "its" has bit 1:
//       {"result":"0","time":NOW,"city_code":"CITY","content":[...],"Interval":"5"},
//       "result" "1" (nothing else) when T is the service's time, "-1" for a
//       city without events.
//
// Options every answer of the service can be given: a "CheckCode" header
// (the MD5 of the body) on tile replies, a slow drip, and a failing request
// (the n-th is answered 503), or a failing traffic service (every traffic
// request answered 503).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"

namespace tamor_datagen {
struct Catalog;
struct RegionModel;
class TrafficTileSource;
class MapUnitSource;
}  // namespace tamor_datagen

namespace tamor_devkit {

struct StandInServiceOptions {
    bool checkCode = false;  // "CheckCode" on tile replies
    size_t dripBytes = 0;    // when set, answers go out in pieces of this size
    int dripDelayMs = 20;
    int failRequest = 0;  // the n-th request (from 1) gets 503; 0 none
    bool failTraffic = false;  // every traffic request (tiles, events) gets 503
};

class StandInTrafficService {
public:
    // The clock (seconds since the epoch) the service answers at: the
    // system's unless given.
    using Clock = std::function<int64_t()>;

    StandInTrafficService(const tamor_datagen::RegionModel& model, const tamor_datagen::MapUnitSource& units);
    ~StandInTrafficService();
    StandInTrafficService(const StandInTrafficService&) = delete;
    StandInTrafficService& operator=(const StandInTrafficService&) = delete;

    void SetClock(Clock clock);
    int64_t Now() const;
    // The service's time of the event replies: the clock's 300 s bucket.
    int64_t EventTime() const;

    // vtra, hisvtra, etra.
    static bool Handles(const std::string& qt);
    // The answer to a request whose query is one of the above; items = the
    // tiles or events answered.
    HttpReply Answer(const ReceivedRequest& request, const std::string& query, int* items) const;

    // The tile reply to keys (the idv text) at a time: week 0 real time.
    std::vector<unsigned char> TileReply(const std::string& idv, int week, int hour, int* items) const;
    // The event reply of a city; time "" for a first request.
    std::string EventReply(int city, const std::string& time, int* items) const;
    // The cities with traffic events (catalogue ids).
    std::vector<int> EventCities() const;

private:
    std::unique_ptr<tamor_datagen::TrafficTileSource> tiles_;
    std::unique_ptr<tamor_datagen::Catalog> catalog_;
    const tamor_datagen::MapUnitSource& units_;
    mutable std::mutex mutex_;
    Clock clock_;
};

// Applies the options to the n-th answer (n from 1), a traffic answer or
// not; a tile reply gets its "CheckCode" here.
void ApplyServiceOptions(const StandInServiceOptions& options, int n, bool traffic, bool tileReply, HttpReply* reply);

}  // namespace tamor_devkit
