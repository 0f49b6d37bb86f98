/*
 * Turns a setting into a motion source and replays recorded sensor tracks as one. Load reads the
 * whole track into memory, timed from its first sample; Read picks the sample due at the elapsed
 * time and converts it to radians, g and a heading. Until a Load succeeds, Read and Available
 * return false. Read keeps its place in the track between calls.
 */
#include "app/location/SensorTrackMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine-test-tool/src/sensor_track.h"
#include "engine/guidance/util/NaviText.h"
#include "platform/motion/MotionSources.h"

namespace tamor_platform {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kGravity = 9.80665;

double Radians(double degrees) { return degrees * kPi / 180.0; }

}  // namespace

std::shared_ptr<MotionSource> MotionSourceFrom(const std::string& setting, std::string* why) {
    if (setting == "none") return NoMotionSource();
    if (setting.rfind("track:", 0) == 0) {
        auto track = std::make_shared<SensorTrackMotionSource>();
        std::string reason;
        if (track->Load(setting.substr(6), &reason)) return track;
        if (why) *why = reason;
        return NoMotionSource();
    }
    // "iio:" with nothing after it takes the default root, as "iio" does; "iio:/x" gives "/x".
    if (setting == "iio" || setting.rfind("iio:", 0) == 0) {
        const std::string root = setting.size() > 4 ? setting.substr(4) : kDefaultIioRoot;
        auto iio = std::make_shared<IioMotionSource>(root);
        if (iio->Found()) return iio;
        if (why) *why = root + ": no motion sensor there";
        return NoMotionSource();
    }
    // Finding no accelerometer here leaves why untouched, unlike a setting that names a source.
    if (setting.empty()) {
        auto iio = std::make_shared<IioMotionSource>(kDefaultIioRoot);
        if (iio->Available(MotionSensor::kAccelerometer)) return iio;
        return NoMotionSource();
    }
    if (why) *why = "TAMOR_MOTION: \"" + setting + "\" is none of track:FILE, iio[:ROOT], none";
    return NoMotionSource();
}

std::shared_ptr<MotionSource> MotionSourceFromSetting(std::string* why) {
    const char* s = std::getenv("TAMOR_MOTION");
    return MotionSourceFrom(s ? s : "", why);
}

// why must not be null. The old samples go first, so a failed load leaves none behind.
bool SensorTrackMotionSource::Load(const std::string& path, std::string* why) {
    m_path = path;
    m_samples.clear();
    m_at = 0;
    std::vector<unsigned short> wide(navi::CGLGPSTrack::kPathUnits, 0);
    navi::CGLSensorTrack track;
    if (navi::NUtf8ToWide(path.c_str(), wide.data(), static_cast<int>(wide.size())) < 0 || !track.Open(wide.data())) {
        *why = path + ": cannot read the sensor track";
        return false;
    }
    uint32_t first = 0;
    for (;;) {
        navi::_NE_Sensor_Info_t s{};
        int end = 0;
        if (track.GetRecord(&s, &end, 0) != 1) continue;  // a malformed line is passed over
        if (end) break;
        if (m_samples.empty()) first = s.tick;
        // Ticks that go back keep the time of the sample before.
        const uint64_t t = s.tick >= first ? s.tick - first : 0;
        // Times never decrease, which the forward walk in Read relies on: ticks 5000, 5020, 4990,
        // 5040 become 0, 20, 20, 40.
        const uint64_t at = m_samples.empty() ? 0 : std::max<uint64_t>(t, m_samples.back().t);
        m_samples.push_back({at, s.yaw, s.pitch, s.roll, s.ax, s.ay, s.az});
    }
    if (m_samples.empty()) {
        *why = path + ": the sensor track holds no sample";
        return false;
    }
    return true;
}

bool SensorTrackMotionSource::Available(MotionSensor sensor) const {
    return !m_samples.empty() && sensor != MotionSensor::kMagnetometer;
}

bool SensorTrackMotionSource::Read(uint64_t elapsedMs, MotionReading* out) {
    if (m_samples.empty()) return false;
    // Walks on from the last sample read, or from the start when time went back. With samples at
    // 0, 20 and 40, 25 ms gives the second; past the end the last one holds.
    if (m_at >= m_samples.size() || m_samples[m_at].t > elapsedMs) m_at = 0;
    while (m_at + 1 < m_samples.size() && m_samples[m_at + 1].t <= elapsedMs) ++m_at;
    const Sample& s = m_samples[m_at];
    *out = MotionReading();
    out->hasAttitude = true;
    out->roll = Radians(s.roll);
    out->pitch = Radians(s.pitch);
    out->yaw = Radians(s.yaw);
    // The track holds the specific force the engine expects (a device face
    // up reads +9.8 on z); the phone's accelerometer gives it in g, turned.
    out->hasAcceleration = true;
    out->acceleration = {-s.ax / kGravity, -s.ay / kGravity, -s.az / kGravity};
    out->hasRotationRate = true;
    // The first sample, or one sharing its predecessor's time, has no interval to divide by and
    // keeps the rate MotionReading() set.
    if (m_at > 0 && s.t > m_samples[m_at - 1].t) {
        const Sample& p = m_samples[m_at - 1];
        const double dt = static_cast<double>(s.t - p.t) / 1000.0;
        double dyaw = s.yaw - p.yaw;
        // Takes the short way round: 359 to 1 degrees is -358, hence +2.
        if (dyaw > 180) dyaw -= 360;
        if (dyaw < -180) dyaw += 360;
        out->rotationRate = {Radians(s.pitch - p.pitch) / dt, Radians(s.roll - p.roll) / dt, Radians(dyaw) / dt};
    }
    out->hasHeading = true;
    // The second fmod brings negative yaw into 0 to 360: -10 becomes 350, and 370 becomes 10.
    out->trueHeading = std::fmod(std::fmod(s.yaw, 360.0) + 360.0, 360.0);
    out->headingAccuracy = kHeadingAccuracy;
    return true;
}

}  // namespace tamor_platform
