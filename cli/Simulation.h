#pragma once
// A drive simulated through the navigation engine (tamor-navi simulate, which
// the demo runs for its drives): the engine plans and guides as the logic layer runs
// it, stepped on the manual clock, fed by the route demo, a GPS track
// through the test tool's player or an NMEA file; with a WAV file every
// voice message is spoken through the voice prompt queue on the drive's
// timeline.
#include <functional>
#include <string>

#include "devkit/engine/SteppedDrive.h"

namespace tamor_cli {

struct SimulationRequest {
    tamor_devkit::DriveTrip trip;
    tamor_devkit::DriveOptions options;  // options.demo: the route demo
    std::string track, sensor;         // a GPS track (and its sensor track)
    std::string nmea;                  // or a file of NMEA sentences
    std::string wav;                   // speak into this file; empty: no audio
    bool progress = false;             // progress also when standard error is no terminal
};

struct SimulationSummary {
    tamor_devkit::DriveResult drive;
    int spoken = 0;         // voice messages the speech kit played
    double wavSeconds = 0;  // length of the WAV written
    long nmeaFixes = 0;     // fixes read from the NMEA file
    long nmeaOutside = 0;   // of them, outside the area of the map datum (left out)
};

// Runs the drive; every outbound message goes to onMessage. False with why
// when it could not be run (then no WAV is left behind).
bool Simulate(const SimulationRequest& request, const std::function<void(const tamor_devkit::LogicMessage&)>& onMessage,
              SimulationSummary* summary, std::string* why);

}  // namespace tamor_cli
