#pragma once
// Writes a region model as offline route data: the mesh index, one
// district route file per district and the junction pictures of the
// direction boards (JunctionPackageWriter.h), in the layout the engine's readers
// expect (see route_data_layout.md beside this file for the choices the
// format leaves open).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {

// The speed limit of the cameras written on city main roads (which carry
// no limit of their own), km/h.
constexpr int kCityCameraLimitKmh = 60;

struct RouteDataOptions {
    // true: little-endian with the file flag set; false: the machine's own
    // order with the flag clear.
    bool littleEndian = true;
    // Per level (0, 1, 2): store calc and region units deflated.
    bool deflateCalc[3] = {false, true, true};
    bool deflateRegion[3] = {true, true, true};
    // Entries named by their number ("0" the mesh index, "i" district i),
    // as the logic layer's name table gives them.
    bool logicNames = false;
    void SetAllDeflated(bool on) {
        for (int i = 0; i < 3; ++i) deflateCalc[i] = deflateRegion[i] = on;
    }
};

struct RouteDataLevelStats {
    uint32_t regions = 0;
    uint32_t nodes = 0;
    uint32_t links = 0;        // calc links
    uint32_t regionLinks = 0;  // including links kept inside junctions
    uint32_t throughNodes = 0;
    uint32_t turnEntries = 0;
    uint32_t transitions = 0;
    uint32_t guideRecords = 0;
    uint64_t unpackedBytes = 0;
    uint64_t storedBytes = 0;
};

struct RouteDataDistrictStats {
    int district = 0;
    std::string path;
    uint64_t fileBytes = 0;
    uint32_t nodeNumbers = 0;
    RouteDataLevelStats levels[3];
};

struct RouteDataReport {
    std::string meshPath;
    uint64_t meshBytes = 0;
    std::vector<RouteDataDistrictStats> districts;
    // The junction-picture packages of the direction boards, below the
    // folder ("1/1.gd").
    std::vector<std::string> junctionPackages;
};

// File name of entry 0 (the mesh index) and of each district's entry;
// with logicNames the decimal text of the entry.
std::string RouteDataFileName(int entry, bool logicNames = false);
// The 34-entry name table (16 UTF-16 units each) for the files written.
std::vector<unsigned short> RouteDataNameTable(bool logicNames = false);

// Raised whenever the bytes written for the same model and options change,
// so that copies written by an older generator are known as stale.
constexpr int kRouteDataGeneratorVersion = 6;
// The stamp file in the data folder: the generator's version, the region
// and options, then each file with its size. Written last.
constexpr char kRouteDataStampName[] = "datagen.stamp";

// Writes everything below `dir` (created when missing), files through
// CVFileReplacer, the stamp last. false with a message (path and reason)
// on failure; never writes into the root folder.
bool WriteRouteData(const RegionModel& model, const std::string& dir, const RouteDataOptions& options,
                    RouteDataReport* report, std::string* error);

// true when `dir` holds what WriteRouteData writes for this model and
// these options: a stamp of this generator's version naming the same
// region and options, and every file it lists at its size. false with the
// reason otherwise (no stamp, another version, a file cut short, ...).
bool RouteDataStampCurrent(const RegionModel& model, const std::string& dir, const RouteDataOptions& options,
                           std::string* why);

// For readers: false, with why, when the route data in dir are from a
// generation that was cut (GenerationStamp.h); true otherwise.
bool RouteDataWhole(const std::string& dir, std::string* why);

// The region a stamp in `dir` names (its size and seed); false when there is
// no readable stamp or its region line is not one this generator writes.
bool RouteDataStampRegion(const std::string& dir, std::string* size, uint64_t* seed);

}  // namespace tamor_datagen
