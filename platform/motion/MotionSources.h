#pragma once
// The platform's motion source behind MotionManager and HeadingService.
#include <memory>
#include <string>
#include <vector>

#include "platform/motion/Motion.h"

namespace tamor_platform {

// Where the Linux industrial-I/O sensors are found.
constexpr char kDefaultIioRoot[] = "/sys/bus/iio/devices";

// Linux industrial-I/O sensors: the first device under root with an
// accelerometer ("in_accel_x_raw" with "in_accel_scale" or per-axis scales,
// m/s^2), and the first with each of angular velocity ("in_anglvel_*",
// rad/s), magnetic field ("in_magn_*", gauss) and a tilt-compensated
// compass ("in_rot_from_north_true_tilt_comp_raw" or the magnetic one,
// degrees). Offsets ("in_*_offset") are applied. Attitude comes from the
// accelerometer's tilt and the compass. Files are read at each reading.
class IioMotionSource : public MotionSource {
public:
    explicit IioMotionSource(std::string root);

    // An accelerometer, gyroscope, magnetometer or compass was found.
    bool Found() const { return !m_accel.empty() || !m_gyro.empty() || !m_magn.empty() || !m_compass.empty(); }
    bool Available(MotionSensor sensor) const override;
    bool Read(uint64_t elapsedMs, MotionReading* out) override;
    std::string Describe() const override { return "iio " + m_root; }

private:
    struct Channel3 {
        std::string dir, prefix;  // empty dir: not found
        bool empty() const { return dir.empty(); }
    };
    bool ReadVector(const Channel3& c, MotionVector* out) const;
    bool ReadCompass(double* degrees) const;

    std::string m_root;
    Channel3 m_accel, m_gyro, m_magn;
    std::string m_compass;  // the compass's raw file
};

}  // namespace tamor_platform
