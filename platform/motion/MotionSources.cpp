/*
 * Turns the sysfs files of Linux industrial-I/O sensors into motion readings. The constructor
 * scans the device directories once and remembers where each kind of channel was found; Available
 * answers from that scan alone, while Read opens the files again, scales the numbers and converts
 * units and signs. A channel that cannot be read leaves its has-flag false, and the others still
 * arrive. Attitude comes from the accelerometer, with a yaw only when the same call also read a
 * compass heading.
 */
#include "platform/motion/MotionSources.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tamor_platform {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kGravity = 9.80665;

double Radians(double degrees) { return degrees * kPi / 180.0; }

// The first number of a small sysfs file.
bool ReadNumber(const std::string& path, double* out) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buf[64] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    char* end = nullptr;
    const double v = std::strtod(buf, &end);
    // end == buf means there was no number at the start of the text. On failure out stays
    // untouched, so callers preload it with a default.
    if (end == buf || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool Exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::vector<std::string> Devices(const std::string& root) {
    std::vector<std::string> out;
    DIR* d = opendir(root.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("iio:device", 0) == 0) out.push_back(root + "/" + name);
    }
    closedir(d);
    // readdir gives no fixed order, and the constructor keeps the first match, so sorting makes
    // the choice repeatable. The order is that of text: iio:device10 comes before iio:device2.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// ---- IIO ---------------------------------------------------------------------

IioMotionSource::IioMotionSource(std::string root) : m_root(std::move(root)) {
    for (const std::string& dev : Devices(m_root)) {
        auto probe = [&dev](Channel3* c, const char* prefix) {
            // A device is taken only when all three axes exist, and c->empty() keeps an earlier
            // device from being replaced by a later one.
            if (c->empty() && Exists(dev + "/" + prefix + "_x_raw") && Exists(dev + "/" + prefix + "_y_raw") &&
                Exists(dev + "/" + prefix + "_z_raw")) {
                c->dir = dev;
                c->prefix = prefix;
            }
        };
        probe(&m_accel, "in_accel");
        probe(&m_gyro, "in_anglvel");
        probe(&m_magn, "in_magn");
        if (m_compass.empty()) {
            // True north is preferred within one device only; a magnetic compass on an earlier
            // device still wins over a true one on a later device.
            for (const char* f : {"in_rot_from_north_true_tilt_comp_raw", "in_rot_from_north_magnetic_tilt_comp_raw"})
                if (Exists(dev + "/" + f)) {
                    m_compass = dev + "/" + f;
                    break;
                }
        }
    }
}

bool IioMotionSource::Available(MotionSensor sensor) const {
    switch (sensor) {
        // Tilt alone is enough for an attitude; without a compass the yaw is simply not set.
        case MotionSensor::kAttitude:
        case MotionSensor::kAccelerometer:
            return !m_accel.empty();
        case MotionSensor::kGyroscope:
            return !m_gyro.empty();
        case MotionSensor::kMagnetometer:
            return !m_magn.empty();
        case MotionSensor::kHeading:
            return !m_compass.empty();
    }
    return false;
}

bool IioMotionSource::ReadVector(const Channel3& c, MotionVector* out) const {
    if (c.empty()) return false;
    const std::string base = c.dir + "/" + c.prefix;
    double common = 1;
    const bool hasCommon = ReadNumber(base + "_scale", &common);
    double v[3];
    const char* axes[3] = {"_x", "_y", "_z"};
    for (int i = 0; i < 3; ++i) {
        double raw = 0, offset = 0, scale = common;
        if (!ReadNumber(base + axes[i] + "_raw", &raw)) return false;
        ReadNumber(base + axes[i] + "_offset", &offset);
        // An axis's own scale wins, then the common one already in scale, then 1. A missing offset
        // counts as 0. Raw 1000 with offset -10 and scale 0.0098 gives 9.702.
        if (!ReadNumber(base + axes[i] + "_scale", &scale) && !hasCommon) scale = 1;
        v[i] = (raw + offset) * scale;
    }
    *out = {v[0], v[1], v[2]};
    return true;
}

// The result is wrapped into 0 up to 360 by the double fmod: raw 4500 at scale 0.01 gives 45,
// while -90 becomes 270.
bool IioMotionSource::ReadCompass(double* degrees) const {
    if (m_compass.empty()) return false;
    double raw = 0, scale = 1, offset = 0;
    if (!ReadNumber(m_compass, &raw)) return false;
    const std::string base = m_compass.substr(0, m_compass.size() - 4);  // without "_raw"
    ReadNumber(base + "_offset", &offset);
    if (!ReadNumber(base + "_scale", &scale)) {
        // Without a scale named after the channel itself, the device's in_rot_scale is used, and 1
        // when that is missing too.
        const std::string dir = m_compass.substr(0, m_compass.rfind('/'));
        if (!ReadNumber(dir + "/in_rot_scale", &scale)) scale = 1;
    }
    *degrees = std::fmod(std::fmod((raw + offset) * scale, 360.0) + 360.0, 360.0);
    return true;
}

bool IioMotionSource::Read(uint64_t, MotionReading* out) {
    *out = MotionReading();
    MotionVector a;
    if (ReadVector(m_accel, &a)) {
        // IIO gives the specific force in m/s^2 (face up: +9.8 on z); the
        // phone's accelerometer reads it in g with the sign turned.
        out->hasAcceleration = true;
        out->acceleration = {-a.x / kGravity, -a.y / kGravity, -a.z / kGravity};
        out->hasAttitude = true;
        out->roll = std::atan2(-a.x, a.z);
        // The square root is not negative, so pitch stays within a quarter turn either way; roll
        // covers the full circle.
        out->pitch = std::atan2(a.y, std::sqrt(a.x * a.x + a.z * a.z));
    }
    MotionVector w;
    if (ReadVector(m_gyro, &w)) {
        out->hasRotationRate = true;
        out->rotationRate = w;
    }
    MotionVector m;
    if (ReadVector(m_magn, &m)) {
        out->hasMagneticField = true;
        out->magneticField = {m.x * 100, m.y * 100, m.z * 100};  // gauss to microtesla
    }
    double heading = 0;
    if (ReadCompass(&heading)) {
        out->hasHeading = true;
        out->trueHeading = heading;
        out->headingAccuracy = 10;
        // The sign is turned: a heading of 90 degrees gives a yaw of -pi/2.
        if (out->hasAttitude) out->yaw = -Radians(heading);
    }
    // Attitude needs no test of its own, as it is set only together with the acceleration.
    return out->hasAcceleration || out->hasRotationRate || out->hasMagneticField || out->hasHeading;
}

}  // namespace tamor_platform
