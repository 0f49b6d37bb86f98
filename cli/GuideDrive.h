#pragma once
// A drive along a route through route guidance, as the engine runs it: the
// vehicle moves step by step on the process's manual clock (one step is
// stepMs of drive time), every step becomes a map-match result on the
// route, and the arrival radii of the matcher's defaults raise the guide
// sub-status to 4 and 5 near the end. With a WAV file every speak event goes
// to the voice prompt queue, as the logic layer hands the engine's voice
// messages on, and is spoken through the text-to-speech manager and the
// speech kit; the queue's loop runs every 20 ms of drive time and the WAV
// holds the drive's audio on its timeline. Used by `tamor-navi guide`.
#include <functional>
#include <string>

namespace navi {
class CRoute;
class CRGEvent;
}  // namespace navi

namespace tamor_cli {

struct GuideDriveOptions {
    double speed = 10;      // m/s
    double stepMs = 1000;   // drive time between two fixes
    std::string wav;        // speak into this file; empty: no audio
    double replayAt = -1;   // replay the current prompt once past this route distance; -1 never
    bool progress = false;  // progress on standard error also when it is not a terminal
};

struct GuideDriveResult {
    double dist = 0;  // route distance reached
    double length = 0;
    long fixes = 0;
    int status = 0, subStatus = 0;
    int spoken = 0;           // prompts handed to the voice queue
    double wavSeconds = 0;    // length of the WAV written
    double driveSeconds = 0;  // drive time
};

// Called for every guidance event with the route distance of the fix that
// produced it; the event is deleted after the call.
using GuideEventFn = std::function<void(int routeDist, const navi::CRGEvent* event)>;

// Refuses (false with why) a drive of more than 2,000,000 fixes, a speech
// kit that does not start and a WAV file that cannot be written.
bool DriveGuidance(navi::CRoute* route, const GuideDriveOptions& options, const GuideEventFn& onEvent,
                   GuideDriveResult* result, std::string* why);

}  // namespace tamor_cli
