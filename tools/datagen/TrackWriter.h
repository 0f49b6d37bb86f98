#pragma once
// Writers of what a drive leaves behind for the positioning tests and the
// command's `track gen`: the engine's GPS track file (WGS-84, CR LF lines),
// a motion-sensor track consistent with the motion (device lying flat, yaw
// = course), and NMEA-0183 RMC and GGA sentences; with an outage, no fixes
// between two times. Drive positions are the route data's (GCJ-02); the
// track and the NMEA sentences carry WGS-84 like a receiver.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/DriveModel.h"

namespace tamor_datagen {

struct TrackWriteOptions {
    int64_t startUtc = 1709626150;  // time of the first fix: 2024-03-05 08:09:10 UTC
    double hPrecision = 5.0;        // m, written with each fix (NMEA: as HDOP x 5 m)
    double vPrecision = 8.0;
    double altitude = 50.0;  // m above sea level (NMEA)
    int sensorHz = 50;
};

// The fixes without those from outageStart (inclusive) to outageEnd
// (exclusive), in seconds after the first fix; no outage when end <= start.
std::vector<DriveFix> WithOutage(const std::vector<DriveFix>& fixes, double outageStart, double outageEnd);

// GCJ-02 to WGS-84 by the engine's inverse; false outside the datum's area.
bool ToWgs84(double lon, double lat, double* wlon, double* wlat);

// The track file: one "2,..." line per fix. false when a position has no
// WGS-84 form.
bool GpsTrackText(const std::vector<DriveFix>& fixes, const TrackWriteOptions& opt, std::string* out);
// Samples at opt.sensorHz from the first fix's tick to the last's along the
// model's line at the drive's speed: "yaw,pitch,roll,ax,ay,az,tick".
std::string SensorTrackText(const DriveModel& model, const DriveOptions& drive, uint32_t fromTick, uint32_t toTick,
                            const TrackWriteOptions& opt);
// RMC and GGA of every fix (ticks after the first give the time).
bool NmeaText(const std::vector<DriveFix>& fixes, const TrackWriteOptions& opt, std::string* out);

// The completion stamp `track gen` keeps beside the track file, for the
// track, its sensor track and its NMEA file are one set (see
// GenerationStamp.h): FILE.stamp.
std::string TrackStampPath(const std::string& trackFile);
// For readers: false, with why naming the stamp, when the writing of the
// set the track file belongs to was cut.
bool TrackSetWhole(const std::string& trackFile, std::string* why);

// One NMEA sentence from the text between "$" and "*", checksum and CR LF added.
std::string NmeaSentence(const std::string& body);

}  // namespace tamor_datagen
