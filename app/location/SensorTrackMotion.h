#pragma once
// The application's motion source: the one the setting TAMOR_MOTION names,
//   "track:FILE"  a motion-sensor track of the engine's test tool, replayed
//                 on the process clock (a manual clock steps it)
//   "iio[:ROOT]"  Linux industrial-I/O sensors in sysfs (ROOT defaults to
//                 /sys/bus/iio/devices)
//   "none"        no sensor
// Unset: the IIO sensors when the machine has an accelerometer there, else
// none. The track replay reads the engine's track files, so it lives here
// above the engine rather than in the platform's motion service.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/motion/Motion.h"

namespace tamor_platform {

// The source the setting names (see above); an unknown setting or an
// unreadable track gives no sensor, with the reason in why (when given).
std::shared_ptr<MotionSource> MotionSourceFromSetting(std::string* why = nullptr);
std::shared_ptr<MotionSource> MotionSourceFrom(const std::string& setting, std::string* why = nullptr);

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

}  // namespace tamor_platform
