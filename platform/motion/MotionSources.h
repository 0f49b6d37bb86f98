#pragma once
// The motion sources behind MotionManager and HeadingService.
#include <memory>
#include <string>
#include <vector>

#include "platform/motion/Motion.h"

namespace tamor_platform {

// A motion-sensor track of the engine's test tool ("yaw,pitch,roll,ax,ay,
// az,tick" in degrees and m/s^2 including gravity, read with its own
// reader): time 0 is the first sample; a reading is the last sample due by
// then. The heading is the yaw (accuracy 5 degrees), the accelerometer the
// acceleration turned into g with the phone's sign, the rotation rate the
// change of attitude since the sample before. No magnetometer.
class SensorTrackMotionSource : public MotionSource {
public:
    static constexpr double kHeadingAccuracy = 5.0;

    // false with why when the file holds no sample.
    bool Load(const std::string& path, std::string* why);

    bool Available(MotionSensor sensor) const override;
    bool Read(uint64_t elapsedMs, MotionReading* out) override;
    std::string Describe() const override { return "track " + m_path; }
    std::size_t SampleCount() const { return m_samples.size(); }

private:
    struct Sample {
        uint64_t t;  // ms after the first sample
        double yaw, pitch, roll, ax, ay, az;
    };
    std::string m_path;
    std::vector<Sample> m_samples;
    std::size_t m_at = 0;  // last sample read, to walk forward cheaply
};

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
