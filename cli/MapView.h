#pragma once
// What the map data engine gives for a view of a map data folder, printed
// as `mapdata view` and the demo show it; and the object counts of a layer
// that the map unit commands print.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/dataengine/MapDataEngineOnFolder.h"
#include "framework/mapdata/IVMapDataengineInterface.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/sysconfig/IVSysConfigInterface.h"

namespace tamor_devkit {
struct MapFolders;
}

namespace tamor_cli {

// Objects (not null) and their points in one layer.
struct LayerCount {
    int objects = 0;
    long long points = 0;
};
long long PointsOf(const _tamor_framework::CQVDBGeoObj* o);
LayerCount CountLayer(_tamor_framework::CQVDBGeoLayer& layer);

// The map data engine on a map data folder (framework/dataengine), opened
// with the command's --online URL (empty: offline); false with why also for
// a URL that is not a plain http one.
struct MapDataEngineOnFolder : _tamor_framework::MapDataEngineOnFolder {
    bool Open(const std::string& dir, int width, int height, const std::string& online, std::string* why,
              const std::string& naviRoot = std::string(), int itsTmpMax = 0);
};

struct MapViewRequest {
    std::string dir;                // the map data folder: cfg/, vmp/ (tmp/ and import/ are made)
    int level = 17;                 // 3 to 20
    double lon = 0, lat = 0;        // the view's centre, GCJ-02 degrees
    int width = 640, height = 960;  // pixels
    bool labels = false, parents = false;
    // When set ("http://HOST[:PORT][/...]"): every service host is taken from
    // it, the view's missing units are fetched from the map data service
    // (waiting at most 10 s) and the requests sent and units stored printed.
    std::string online;
};

// The "HOST[:PORT]" of an online URL; false with why for anything but a
// plain http URL with a valid host.
bool OnlineHost(const std::string& url, std::string* host, std::string* why);

// Sets up the map data engine on the folder (the system configuration in
// tmp/) and prints the view's unit ids nearest first, each unit's entities,
// the labels and the substitutes when asked, and the flaxsave counter.
// false with why when the folder or the engine cannot be had (nothing of the
// view printed then). With damaged: the catalogue files the engine found damaged, one text a
// file ("PATH: what"); the view is printed all the same.
bool PrintMapView(const MapViewRequest& request, std::string* why, std::vector<std::string>* damaged = nullptr);

using tamor_devkit::MapFolders;

// What the imagery and street-view commands start the map data engine with.
struct OnlineEngineSetup {
    const char* command = "";  // names the caller in messages
    std::string data;          // the folder (documents and package in one)
    std::string size;          // the region written into it when it holds none
    uint64_t seed = 1;
    std::string host;    // every service host, "HOST[:PORT]"
    bool hasAt = false;  // the centre is lon, lat (GCJ-02 degrees)
    double lon = 0, lat = 0;
    int width = 540, height = 960;  // the view in pixels
    bool itsStore = false;          // the street-view stores are kept too
};

// The region written when missing (said on standard output), the base
// library, the message bus, the socket manager and the engine's components
// started, the engine made and initialised on the folder. With hasAt the
// centre is put in *cx, *cy (map units). Null after saying why on standard
// error; the caller releases the engine.
_tamor_framework::IVMapDataengineInterface* StartOnlineDataEngine(const OnlineEngineSetup& setup, MapFolders* folders,
                                                                  double* cx, double* cy);

// The picture an imagery or street-view entity holds (its first layer's
// first image) written as a PNG file: 1 written; 0 not (no pixels, a depth
// not taken, a failed write); -1 when the entity holds no image. 24-bit
// pictures are taken, 32-bit ones too withAlpha. With 0, *why says the path
// and the reason.
int WriteEntityPng(_tamor_framework::CQVDBEntiy* entity, const std::string& path, bool withAlpha, std::string* why);

}  // namespace tamor_cli
