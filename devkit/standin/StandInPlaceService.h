#pragma once
// A stand-in for the online place service, served by the loopback server:
// it answers "?qt=placeapi&action=search", "?qt=placeapi&action=suggestion"
// and "?qt=geocoderapi" with the engine's own offline search over a search
// data folder, so that a search offline and through this service can be
// compared result by result. Positions cross as "wz09ll" degrees (converted
// from and to the data's GCJ-02).
//
// Its choices where the real service is not known:
// - "region" is an engine district id: a province's id searches the whole
//   province, where results in several cities come back as one element per
//   city {"name", "num"}; "q" has its "_" read back as blanks;
// - a place element carries "name", "address", "telephone" (the first
//   number), "uid" (the offline result's id in decimal) and "location"
//   {"lng", "lat"};
// - the geocoder lists the POIs of the points nearest to "location" within
//   0.05 degree, under "result" {"pois"};
// - a query it cannot read, or a search the offline engine fails, is
//   answered with "status" 2 and a "message" saying why.
// Tests script other answers (a non-zero status, no JSON, late or no reply)
// with the replies below, queued on the server ahead of the handler.
#include <mutex>
#include <string>

#include "devkit/net/LoopbackHttpServer.h"
#include "engine/search/src/SearchEngine.h"

namespace navi_engine_search {
class CNaviEngineSearchIF;
}

namespace tamor_devkit {

class StandInPlaceService {
public:
    // Searches the offline data the configuration names (net mode 0).
    explicit StandInPlaceService(const _NE_Search_Config_t& offline);
    ~StandInPlaceService();
    StandInPlaceService(const StandInPlaceService&) = delete;
    StandInPlaceService& operator=(const StandInPlaceService&) = delete;

    // Whether the offline search data loaded.
    bool Ready() const { return search_ != nullptr; }
    // Installs the service as the server's handler.
    void Attach(LoopbackHttpServer& server);
    HttpReply Answer(const ReceivedRequest& request);
    int answered() const;

    // Scripted answers.
    static HttpReply StatusReply(int status, const std::string& message);
    static HttpReply NotJsonReply();
    // The reply held back for delayMs before its first byte.
    static HttpReply LateReply(HttpReply reply, int delayMs);
    // A connection that is accepted and never answered.
    static HttpReply NoReply();

private:
    std::string Search(const std::string& query);
    std::string Suggest(const std::string& query);
    std::string Geocode(const std::string& query);

    navi_engine_search::CNaviEngineSearchIF* search_ = nullptr;
    mutable std::mutex mutex_;  // one search at a time: the offline engine loads one province
    int answered_ = 0;
};

}  // namespace tamor_devkit
