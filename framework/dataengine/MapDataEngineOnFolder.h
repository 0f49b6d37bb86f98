#pragma once
// The map data engine set up on a map data folder, for the commands and
// tools that read one without the logic layer: the folder's cfg/ and vmp/
// (tmp/ and import/ are made), the system configuration in tmp/.
#include <string>

#include "framework/mapdata/IVMapDataengineInterface.h"
#include "framework/sysconfig/IVSysConfigInterface.h"

namespace _tamor_framework {

// For a view of width x height pixels; both interfaces are released on
// Close or destruction.
struct MapDataEngineOnFolder {
    // The online store's size limit, as the logic layer configures it
    // (20 MiB): with 0 the store would keep two units in memory only.
    static constexpr int kMapTmpMax = 20971520;

    ~MapDataEngineOnFolder();
    // false with why when the folder, the base library, the configuration or
    // the engine cannot be had. With an online host ("HOST[:PORT]", checked
    // by the caller) every service host is taken from it and the HTTP side
    // started. naviRoot (the road-state files of the traffic kind's local
    // source) may be empty; itsTmpMax bounds the traffic kind's file store.
    bool Open(const std::string& dir, int width, int height, const std::string& onlineHost, std::string* why,
              const std::string& naviRoot = std::string(), int itsTmpMax = 0);
    void Close();
    IVMapDataengineInterface* engine = nullptr;
    IVSysConfigInterface* config = nullptr;
};

}  // namespace _tamor_framework
