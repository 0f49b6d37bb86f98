#pragma once
// A drive along a planned route written as the engine's GPS track file
// (`tamor-navi track gen`, the demo's replayed drive): one fix a second
// with position noise, WGS-84 in the files; a motion-sensor track and NMEA
// sentences beside it when asked, and an outage without fixes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devkit/region/TripPlanner.h"
#include "tools/datagen/DriveModel.h"

namespace tamor_devkit {

struct TrackGenRequest {
    std::string data;  // the route data to plan on
    TripPoint from, to;
    std::vector<TripPoint> vias;
    navi::_NE_CalcRouteTime_t departure{};
    tamor_datagen::DriveOptions drive;
    double accuracy = 0;                    // m written as each fix's accuracy; 0: the writer's default
    double outageStart = 0, outageEnd = 0;  // seconds after the start; none when equal
    std::string out;                        // the GPS track file
    std::string sensor, nmea;               // written when not empty
};

struct TrackGenSummary {
    double routeLength = 0;
    std::size_t fixes = 0, leftOut = 0;
    uint32_t firstTick = 0, lastTick = 0;
};

// The texts of a drive's files, made before any file is written, so that
// a trip that cannot be driven leaves older files as they were.
struct TrackGenFiles {
    std::string track, sensor, nmea;  // sensor and nmea empty when not asked
    TrackGenSummary summary;
};

// Plans the trip and makes the files' texts; false with why. progress (may
// be null) hears "planning on DATA" before the planning and an empty text
// when it is over.
bool PlanTrack(const TrackGenRequest& request, TrackGenFiles* files, std::string* why,
               const std::function<void(const std::string&)>& progress = {});

// Writes the files PlanTrack made for request; false with the file and why.
bool WriteTrack(const TrackGenRequest& request, const TrackGenFiles& files, std::string* why);

// PlanTrack, then WriteTrack.
bool GenerateTrack(const TrackGenRequest& request, TrackGenSummary* summary, std::string* why,
                   const std::function<void(const std::string&)>& progress = {});

}  // namespace tamor_devkit
