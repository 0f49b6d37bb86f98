/*
 * Reads motion samples from a MotionSource in two ways: MotionManager fetches one whenever its
 * owner asks, and HeadingService polls from a repeating timer and calls back on a change. Both
 * give the source an elapsed time made of a saved base plus the clock since the last start, so it
 * stands still while they are idle. Each object keeps its own such time, even if two share a
 * source.
 */
#include "platform/motion/Motion.h"

#include <cmath>

#include "platform/clock/ProcessClock.h"
#include "platform/ui/RunLoop.h"

namespace tamor_platform {

namespace {

// Takes the place of a null source in both constructors, so m_source can be used without a null
// check.
class NoMotion : public MotionSource {
public:
    bool Available(MotionSensor) const override { return false; }
    bool Read(uint64_t, MotionReading*) override { return false; }
    std::string Describe() const override { return "none"; }
};

// The source's own time: it runs from a start and stands still from a stop.
uint64_t SourceTime(bool running, uint64_t base, uint64_t since) {
    // With a base of 4000, a start at 10000 and the clock at 10500, the source's time is 4500.
    return running ? base + (ProcessClock::NowMs() - since) : base;
}

}  // namespace

std::shared_ptr<MotionSource> NoMotionSource() { return std::make_shared<NoMotion>(); }

// ---- MotionManager ---------------------------------------------------------

MotionManager::MotionManager(std::shared_ptr<MotionSource> source)
    : m_source(source ? std::move(source) : NoMotionSource()) {}

// Index 0 is attitude, 1 accelerometer, 2 gyroscope and 3 magnetometer; the value is not
// range-checked. The clock is touched only when the first sensor starts or the last one stops, so
// starting another in between does not set the time back.
void MotionManager::SetActive(int sensor, bool on) {
    m_active[sensor] = on;
    const bool any = m_active[0] || m_active[1] || m_active[2] || m_active[3];
    if (any && !m_running) {
        m_running = true;
        m_runningSince = ProcessClock::NowMs();
    } else if (!any && m_running) {
        m_elapsedBase = SourceTime(true, m_elapsedBase, m_runningSince);
        m_running = false;
    }
}

void MotionManager::StartDeviceMotionUpdates(int referenceFrame) {
    m_frame = referenceFrame;
    SetActive(0, true);
}
void MotionManager::StopDeviceMotionUpdates() { SetActive(0, false); }
void MotionManager::StartAccelerometerUpdates() { SetActive(1, true); }
void MotionManager::StopAccelerometerUpdates() { SetActive(1, false); }
void MotionManager::StartGyroUpdates() { SetActive(2, true); }
void MotionManager::StopGyroUpdates() { SetActive(2, false); }
void MotionManager::StartMagnetometerUpdates() { SetActive(3, true); }
void MotionManager::StopMagnetometerUpdates() { SetActive(3, false); }

bool MotionManager::Current(MotionReading* out) {
    return m_running && m_source->Read(SourceTime(true, m_elapsedBase, m_runningSince), out);
}

bool MotionManager::DeviceMotion(double* roll, double* pitch, double* yaw) {
    MotionReading r;
    // The sensor's own switch is tested as well, because a reading may hold data of sensors that
    // were not started. The outputs are written only on success.
    if (!m_active[0] || !Current(&r) || !r.hasAttitude) return false;
    *roll = r.roll;
    *pitch = r.pitch;
    *yaw = r.yaw;
    return true;
}

bool MotionManager::AccelerometerData(MotionVector* g) {
    MotionReading r;
    if (!m_active[1] || !Current(&r) || !r.hasAcceleration) return false;
    *g = r.acceleration;
    return true;
}

bool MotionManager::GyroData(MotionVector* radPerS) {
    MotionReading r;
    if (!m_active[2] || !Current(&r) || !r.hasRotationRate) return false;
    *radPerS = r.rotationRate;
    return true;
}

bool MotionManager::MagnetometerData(MotionVector* microtesla) {
    MotionReading r;
    if (!m_active[3] || !Current(&r) || !r.hasMagneticField) return false;
    *microtesla = r.magneticField;
    return true;
}

// ---- HeadingService --------------------------------------------------------

HeadingService::HeadingService(std::shared_ptr<MotionSource> source)
    : m_source(source ? std::move(source) : NoMotionSource()) {}

// The timer's callback holds a plain this, so it must be cancelled before the object goes.
HeadingService::~HeadingService() { StopUpdatingHeading(); }

bool HeadingService::StartUpdatingHeading(std::function<void(const Heading&)> onHeading) {
    if (!HeadingAvailable()) return false;
    m_onHeading = std::move(onHeading);
    // A start while already running only swaps the callback; timer, elapsed time and last heading
    // go on.
    if (m_timer) return true;
    m_runningSince = ProcessClock::NowMs();
    // Lets the first heading after a start through whatever the filter says.
    m_delivered = false;
    m_timer = RunLoop::Main().AddTimer(kPollMs, true, [this] { Poll(); });
    return true;
}

void HeadingService::StopUpdatingHeading() {
    // Without this, a second stop would add the time since the old start once more.
    if (!m_timer) return;
    RunLoop::Main().CancelTimer(m_timer);
    m_timer = 0;
    m_elapsedBase = SourceTime(true, m_elapsedBase, m_runningSince);
}

void HeadingService::Poll() {
    MotionReading r;
    if (!m_source->Read(SourceTime(true, m_elapsedBase, m_runningSince), &r) || !r.hasHeading) return;
    Heading h;
    h.trueHeading = r.trueHeading;
    h.headingAccuracy = r.headingAccuracy;
    h.timestampMs = ProcessClock::NowMs();
    if (m_delivered) {
        double d = std::fabs(h.trueHeading - m_last.trueHeading);
        // Takes the shorter way round: 359 and 2 differ by 357, which becomes 3.
        if (d > 180) d = 360 - d;
        const bool validityChanged = (h.headingAccuracy < 0) != (m_last.headingAccuracy < 0);
        // A change equal to the filter is delivered. A switch between valid and invalid passes
        // however small the turn.
        if (!validityChanged && m_filter > 0 && d < m_filter) return;
    }
    m_delivered = true;
    // Holds the last delivered heading, not the last polled one, so a slow turn adds up: with a
    // filter of 1, steps of 0.4 are delivered at the third, at 1.2.
    m_last = h;
    if (m_onHeading) m_onHeading(h);
}

}  // namespace tamor_platform
