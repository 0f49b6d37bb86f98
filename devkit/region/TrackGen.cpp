// Writes a drive along a planned route as the engine's track files.
#include "devkit/region/TrackGen.h"

#include <functional>
#include <string>
#include <vector>

#include "devkit/region/TripPlanner.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "tools/datagen/DriveModel.h"
#include "tools/datagen/TrackWriter.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace tamor_devkit {

namespace {

// On failure *why reads like "cannot write the track a.txt: reason", where the reason is the last
// recorded failure, or "write failed" when there is none.
bool WriteText(const std::string& path, const std::string& text, const char* what, std::string* why) {
    if (_tamor_vi::CVFileReplacer::WriteWhole(path, text.data(), text.size())) return true;
    *why = std::string("cannot write the ") + what + " " + path + ": " + LastFailureText("write failed");
    return false;
}

}  // namespace

bool PlanTrack(const TrackGenRequest& r, TrackGenFiles* files, std::string* why,
               const std::function<void(const std::string&)>& progress) {
    if (progress) progress("planning on " + r.data);
    // The route belongs to these two objects and is still read for its length near the end, so
    // they have to live as long as the function.
    navi::CRPConfig rpConfig;
    navi::CRoutePlanIF plan;
    navi::CRoute* route = nullptr;
    const bool planned = PlanEngineRoute(r.data, r.from, r.vias, r.to, r.departure, &rpConfig, &plan, &route, why);
    // Sent before the result is tested, so a progress display is also closed when planning fails.
    if (progress) progress(std::string());
    if (!planned) return false;
    const std::vector<tamor_datagen::GeoPt> line = RouteLine(*route);
    if (line.size() < 2) {
        *why = "the route is too short to drive";
        return false;
    }
    tamor_datagen::DriveModel model(line, r.drive);
    const std::vector<tamor_datagen::DriveFix> all = model.Fixes();
    // Both lists are kept: the outage removes fixes from the GPS and NMEA texts, while the sensor
    // track runs from the first to the last tick of the full drive. With 600 fixes and 570 kept,
    // leftOut is 30.
    const std::vector<tamor_datagen::DriveFix> fixes = tamor_datagen::WithOutage(all, r.outageStart, r.outageEnd);
    // The summary below takes front() and back(), which need at least one fix.
    if (fixes.empty()) {
        *why = "the outage leaves no fix";
        return false;
    }
    tamor_datagen::TrackWriteOptions opt;
    if (r.accuracy > 0) opt.hPrecision = r.accuracy;
    *files = TrackGenFiles();
    if (!tamor_datagen::GpsTrackText(fixes, opt, &files->track)) {
        *why = "the route lies outside the area of the map datum";
        return false;
    }
    if (!r.sensor.empty())
        files->sensor = tamor_datagen::SensorTrackText(model, r.drive, all.front().tick, all.back().tick, opt);
    if (!r.nmea.empty()) tamor_datagen::NmeaText(fixes, opt, &files->nmea);
    TrackGenSummary& summary = files->summary;
    summary.routeLength = route->GetLength();
    summary.fixes = fixes.size();
    summary.leftOut = all.size() - fixes.size();
    summary.firstTick = fixes.front().tick;
    summary.lastTick = fixes.back().tick;
    return true;
}

// Writing stops at the first failure, and files written before it stay on disk.
bool WriteTrack(const TrackGenRequest& r, const TrackGenFiles& files, std::string* why) {
    return WriteText(r.out, files.track, "track", why) &&
           (r.sensor.empty() || WriteText(r.sensor, files.sensor, "sensor track", why)) &&
           (r.nmea.empty() || WriteText(r.nmea, files.nmea, "NMEA file", why));
}

// Nothing is written unless planning succeeded, and *summary is set only when each requested file
// was written.
bool GenerateTrack(const TrackGenRequest& r, TrackGenSummary* summary, std::string* why,
                   const std::function<void(const std::string&)>& progress) {
    TrackGenFiles files;
    if (!PlanTrack(r, &files, why, progress) || !WriteTrack(r, files, why)) return false;
    *summary = files.summary;
    return true;
}

}  // namespace tamor_devkit
