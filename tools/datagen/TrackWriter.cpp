/*
 * Turns a drive into text that position readers can play back: GPS track lines, motion-sensor
 * samples and NMEA sentences. The GPS and NMEA writers take each fix through the datum conversion
 * and give up at the first one that has none. Their clock is startUtc plus the ticks since the
 * first fix of the list they are given, so an outage has to be cut out of the list beforehand. The
 * sensor writer uses no fixes: it samples the model's line at the drive's speed and differentiates
 * the velocity.
 */
#include "tools/datagen/TrackWriter.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/guidance/util/CoordTransform.h"
#include "tools/datagen/GenerationStamp.h"

namespace tamor_datagen {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kGravity = 9.80665;

std::tm Utc(int64_t seconds) {
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    gmtime_r(&t, &tm);
    return tm;
}

// ddmm.mmmmm with its hemisphere.
std::string NmeaAngle(double v, int degDigits, char pos, char neg) {
    const char hemi = v < 0 ? neg : pos;
    v = std::fabs(v);
    int deg = static_cast<int>(v);
    double min = (v - deg) * 60.0;
    // Without the carry, 39.99999999 degrees would print as 39 degrees and 60.00000 minutes; here
    // the 59.9999994 minutes round to 6000000 and the result is 4000.00000.
    if (std::lround(min * 100000) >= 6000000) {  // rounds up to a whole degree
        ++deg;
        min = 0;
    }
    char buf[32];
    // Width 8 keeps the leading zero of the minutes: 39.9 gives 3954.00000 and 39.05 gives
    // 3903.00000.
    std::snprintf(buf, sizeof buf, "%0*d%08.5f,%c", degDigits, deg, min, hemi);
    return buf;
}

}  // namespace

std::vector<DriveFix> WithOutage(const std::vector<DriveFix>& fixes, double outageStart, double outageEnd) {
    if (fixes.empty() || outageEnd <= outageStart) return fixes;
    std::vector<DriveFix> out;
    const uint32_t first = fixes.front().tick;
    for (const DriveFix& f : fixes) {
        // Unsigned subtraction, so the elapsed milliseconds stay right even if the tick counter
        // wraps between the two fixes.
        const double t = (f.tick - first) / 1000.0;
        if (t >= outageStart && t < outageEnd) continue;
        out.push_back(f);
    }
    return out;
}

bool ToWgs84(double lon, double lat, double* wlon, double* wlat) {
    navi::dpoint_t in{lon, lat}, out{0, 0};
    if (navi::NE_GcjToWgs(&in, &out) != 0) return false;
    *wlon = out.x;
    *wlat = out.y;
    return true;
}

bool GpsTrackText(const std::vector<DriveFix>& fixes, const TrackWriteOptions& opt, std::string* out) {
    out->clear();
    if (fixes.empty()) return true;
    const uint32_t first = fixes.front().tick;
    char line[256];
    for (const DriveFix& f : fixes) {
        double lon = 0, lat = 0;
        // On failure the text keeps the lines written so far, so a caller has to look at the
        // result before using it.
        if (!ToWgs84(f.lon, f.lat, &lon, &lat)) return false;
        const std::tm tm = Utc(opt.startUtc + (f.tick - first) / 1000);
        // The date and time fields are not padded (2024:3:5:8:9:10) and hold whole seconds; the
        // milliseconds survive in the tick alone.
        std::snprintf(line, sizeof line, "2,%lf,%lf,%lf,%lf,%lf,%d:%d:%d:%d:%d:%d,%lf,%u,%d\r\n", lon, lat, f.speed,
                      f.course, opt.hPrecision, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec, opt.vPrecision, f.tick, 0);
        *out += line;
    }
    return true;
}

std::string SensorTrackText(const DriveModel& model, const DriveOptions& drive, uint32_t fromTick, uint32_t toTick,
                            const TrackWriteOptions& opt) {
    std::string out;
    const int hz = opt.sensorHz > 0 ? opt.sensorHz : 50;
    // Whole milliseconds: 50 Hz gives 20, while 30 Hz gives 33 and so slightly more than 30
    // samples a second.
    const uint32_t step = static_cast<uint32_t>(1000 / hz);
    const uint32_t startTick = drive.startTick;
    // Velocity (east, north) at a tick; zero once the line has ended.
    auto velocity = [&](uint32_t tick, double* course, double v[2]) {
        // Converted before subtracting: a tick may lie before startTick, and in unsigned
        // arithmetic its small negative distance would become a huge one.
        const double dist = drive.speed * (static_cast<double>(tick) - startTick) / 1000.0;
        model.PositionAt(dist, course);
        const double speed = dist < model.Length() ? drive.speed : 0.0;
        v[0] = speed * std::sin(*course * kPi / 180.0);
        v[1] = speed * std::cos(*course * kPi / 180.0);
    };
    char line[256];
    double prev[2] = {0, 0}, course = 0;
    // The velocity one step earlier seeds the difference. Starting from zero, 10 m/s gained in a
    // 20 ms step would show up as 500 m/s2 in the first sample.
    velocity(fromTick > step ? fromTick - step : fromTick, &course, prev);
    for (uint32_t tick = fromTick; tick <= toTick; tick += step) {
        double v[2];
        velocity(tick, &course, v);
        const double ae = (v[0] - prev[0]) * 1000.0 / step;
        const double an = (v[1] - prev[1]) * 1000.0 / step;
        prev[0] = v[0];
        prev[1] = v[1];
        // Into the frame of a device lying flat with its top towards the course.
        const double psi = course * kPi / 180.0;
        // x points to the right of the course and y along it. At course 90 ax is -an and ay is ae,
        // so a turn from north to east at 10 m/s within 20 ms gives 500 on both.
        const double ax = std::cos(psi) * ae - std::sin(psi) * an;
        const double ay = std::sin(psi) * ae + std::cos(psi) * an;
        std::snprintf(line, sizeof line, "%f,%f,%f,%f,%f,%f,%u\r\n", course, 0.0, 0.0, ax, ay, kGravity, tick);
        out += line;
    }
    return out;
}

std::string NmeaSentence(const std::string& body) {
    unsigned sum = 0;
    // The cast keeps a byte above 127 from being sign-extended, which would print more than two
    // hex digits.
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

bool NmeaText(const std::vector<DriveFix>& fixes, const TrackWriteOptions& opt, std::string* out) {
    out->clear();
    if (fixes.empty()) return true;
    const uint32_t first = fixes.front().tick;
    char buf[160];
    for (const DriveFix& f : fixes) {
        double lon = 0, lat = 0;
        if (!ToWgs84(f.lon, f.lat, &lon, &lat)) return false;
        const int64_t ms = (f.tick - first) + opt.startUtc * 1000;
        const std::tm tm = Utc(ms / 1000);
        char hms[32], date[32];
        // Hundredths are cut, not rounded: 999 ms gives .99, so no carry into the seconds can
        // arise.
        std::snprintf(hms, sizeof hms, "%02d%02d%02d.%02d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>(ms % 1000 / 10));
        std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
        const std::string la = NmeaAngle(lat, 2, 'N', 'S');
        const std::string lo = NmeaAngle(lon, 3, 'E', 'W');
        std::snprintf(buf, sizeof buf, "GPGGA,%s,%s,%s,1,08,%.1f,%.1f,M,0.0,M,,", hms, la.c_str(), lo.c_str(),
                      opt.hPrecision / 5.0, opt.altitude);
        *out += NmeaSentence(buf);
        // Speed goes out in knots: 10 m/s is written as 19.44. The date stands in this sentence
        // and not in GGA, which has the time of day alone.
        std::snprintf(buf, sizeof buf, "GPRMC,%s,A,%s,%s,%.2f,%.1f,%s,,,A", hms, la.c_str(), lo.c_str(),
                      f.speed * 3600.0 / 1852.0, f.course, date);
        *out += NmeaSentence(buf);
    }
    return true;
}

std::string TrackStampPath(const std::string& trackFile) { return trackFile + ".stamp"; }

bool TrackSetWhole(const std::string& trackFile, std::string* why) {
    return GenerationWhole(TrackStampPath(trackFile), why);
}

}  // namespace tamor_datagen
