#pragma once
// The motion service stand-in: device motion (attitude), accelerometer,
// gyroscope, magnetometer and compass heading, read from a source its owner
// gives it: Linux industrial-I/O sensors in sysfs (MotionSources.h), no
// sensor, or a source of the owner's own (the application chooses one by
// the setting TAMOR_MOTION, app/location/SensorTrackMotion.h). The
// readings are polled, as the phone's motion manager keeps the latest
// sample of each sensor for its owner to read. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tamor_platform {

struct MotionVector {
    double x = 0, y = 0, z = 0;
};

// One reading of everything a source offers at a moment.
struct MotionReading {
    bool hasAttitude = false;
    double roll = 0, pitch = 0, yaw = 0;  // radians
    bool hasAcceleration = false;
    MotionVector acceleration;  // g; a device lying face up reads z = -1
    bool hasRotationRate = false;
    MotionVector rotationRate;  // rad/s
    bool hasMagneticField = false;
    MotionVector magneticField;  // microtesla
    bool hasHeading = false;
    double trueHeading = 0;       // degrees from true north, clockwise
    double headingAccuracy = -1;  // degrees; negative: the heading is not valid
};

enum class MotionSensor { kAttitude, kAccelerometer, kGyroscope, kMagnetometer, kHeading };

class MotionSource {
public:
    virtual ~MotionSource() = default;
    virtual bool Available(MotionSensor sensor) const = 0;
    // The reading current elapsedMs after the source began (the source's
    // own time, which only runs while it is in use); false when it has none.
    virtual bool Read(uint64_t elapsedMs, MotionReading* out) = 0;
    // What the source is, for messages ("track FILE", "iio ROOT", "none").
    virtual std::string Describe() const = 0;
};

// A source with no sensor.
std::shared_ptr<MotionSource> NoMotionSource();

// The motion manager: each sensor is started and stopped on its own; the
// source's time runs while any of them is active and stands still while
// none is, so a stop and a start continue where the replay was.
class MotionManager {
public:
    explicit MotionManager(std::shared_ptr<MotionSource> source);

    bool IsDeviceMotionAvailable() const { return m_source->Available(MotionSensor::kAttitude); }
    bool IsAccelerometerAvailable() const { return m_source->Available(MotionSensor::kAccelerometer); }
    bool IsGyroAvailable() const { return m_source->Available(MotionSensor::kGyroscope); }
    bool IsMagnetometerAvailable() const { return m_source->Available(MotionSensor::kMagnetometer); }

    // referenceFrame: 1 an arbitrary X axis with Z vertical (the only frame
    // the sources give); kept for the owner to read back.
    void StartDeviceMotionUpdates(int referenceFrame = 1);
    void StopDeviceMotionUpdates();
    void StartAccelerometerUpdates();
    void StopAccelerometerUpdates();
    void StartGyroUpdates();
    void StopGyroUpdates();
    void StartMagnetometerUpdates();
    void StopMagnetometerUpdates();
    bool IsDeviceMotionActive() const { return m_active[0]; }
    bool IsAccelerometerActive() const { return m_active[1]; }
    bool IsGyroActive() const { return m_active[2]; }
    bool IsMagnetometerActive() const { return m_active[3]; }
    int ReferenceFrame() const { return m_frame; }

    // The latest data of an active, available sensor; false otherwise.
    bool DeviceMotion(double* roll, double* pitch, double* yaw);
    bool AccelerometerData(MotionVector* g);
    bool GyroData(MotionVector* radPerS);
    bool MagnetometerData(MotionVector* microtesla);

    MotionSource& Source() { return *m_source; }

private:
    void SetActive(int sensor, bool on);
    bool Current(MotionReading* out);

    std::shared_ptr<MotionSource> m_source;
    bool m_active[4] = {false, false, false, false};
    int m_frame = 1;
    uint64_t m_elapsedBase = 0;   // source time when the sensors last went idle
    uint64_t m_runningSince = 0;  // clock reading when one of them started
    bool m_running = false;
};

struct Heading {
    double trueHeading = 0;       // degrees
    double headingAccuracy = -1;  // degrees; negative: invalid
    uint64_t timestampMs = 0;     // process clock
};

// The compass side of the location service: headings polled from the
// source ten times a second on the main run loop and delivered to the
// callback when they moved by the heading filter or more (every one with a
// filter of 0) or when their validity changed. Shares the source's time
// rules with MotionManager.
class HeadingService {
public:
    static constexpr uint64_t kPollMs = 100;

    explicit HeadingService(std::shared_ptr<MotionSource> source);
    ~HeadingService();
    HeadingService(const HeadingService&) = delete;
    HeadingService& operator=(const HeadingService&) = delete;

    bool HeadingAvailable() const { return m_source->Available(MotionSensor::kHeading); }
    void SetHeadingFilter(double degrees) { m_filter = degrees; }
    double HeadingFilter() const { return m_filter; }
    void SetDesiredAccuracy(double metres) { m_accuracy = metres; }
    double DesiredAccuracy() const { return m_accuracy; }

    // false when the source has no heading.
    bool StartUpdatingHeading(std::function<void(const Heading&)> onHeading);
    void StopUpdatingHeading();
    bool Updating() const { return m_timer != 0; }

private:
    void Poll();

    std::shared_ptr<MotionSource> m_source;
    std::function<void(const Heading&)> m_onHeading;
    double m_filter = 1;
    double m_accuracy = 0;
    unsigned long m_timer = 0;
    uint64_t m_elapsedBase = 0, m_runningSince = 0;
    bool m_delivered = false;
    Heading m_last;
};

}  // namespace tamor_platform
