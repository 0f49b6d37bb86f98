/*
 * Samples the motion sensors on a repeating main-loop timer and feeds each sample to the guidance
 * engine. Compass headings arrive by callback and are kept until the next tick, while attitude and
 * acceleration are read at the tick itself. Starting always stops first, and one recursive mutex
 * guards the shared state, since these methods call each other while holding it.
 */
#include "app/location/QNaviGpsReckoner.h"

#include "app/location/QNaviGuidanceFeed.h"
#include "app/location/SensorTrackMotion.h"
#include "engine/guidance/util/NaviLog.h"
#include "platform/ui/RunLoop.h"

namespace {

constexpr double kReckonerPi = 3.141592653589793;

std::mutex g_instanceMutex;
QNaviGpsReckoner* g_reckoner = nullptr;

}  // namespace

QNaviGpsReckoner* QNaviGpsReckoner::getInstance() {
    std::lock_guard<std::mutex> l(g_instanceMutex);
    if (!g_reckoner) g_reckoner = new QNaviGpsReckoner(tamor_platform::MotionSourceFromSetting());
    return g_reckoner;
}

void QNaviGpsReckoner::releaseInstance() {
    std::lock_guard<std::mutex> l(g_instanceMutex);
    if (!g_reckoner) return;
    g_reckoner->stopUpdate();
    delete g_reckoner;
    g_reckoner = nullptr;
}

QNaviGpsReckoner::QNaviGpsReckoner(std::shared_ptr<tamor_platform::MotionSource> source)
    : m_manager(source), m_locationManager(source) {
    // The compass at navigation accuracy (the best the service knows).
    m_locationManager.SetDesiredAccuracy(-2);
    m_locationManager.SetHeadingFilter(kHeadingFilter);
}

QNaviGpsReckoner::~QNaviGpsReckoner() { stopUpdate(); }

void QNaviGpsReckoner::startUpdate() {
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    // Without this a second start would overwrite m_timer and leave the earlier timer running with
    // no way to cancel it.
    stopUpdate();
    // The accelerometer stands for all four sensors here and in stopUpdate, so they must be
    // started and stopped together.
    if (!m_manager.IsAccelerometerActive()) {
        // Z vertical with an arbitrary X axis, and the magnetometer beside it.
        m_manager.StartDeviceMotionUpdates(1);
        m_manager.StartMagnetometerUpdates();
        m_manager.StartAccelerometerUpdates();
        m_manager.StartGyroUpdates();
    }
    if (m_locationManager.HeadingAvailable())
        m_locationManager.StartUpdatingHeading([this](const tamor_platform::Heading& h) { didUpdateHeading(h); });
    // Sample ticks count from this moment, so each restart begins again near 0.
    m_tickCountStartTime = NGetTickCount();
    m_timer = tamor_platform::RunLoop::Main().AddTimer(kIntervalMs, true, [this] { checkpoint(); });
}

void QNaviGpsReckoner::stopUpdate() {
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    if (m_manager.IsAccelerometerActive()) {
        m_manager.StopAccelerometerUpdates();
        m_manager.StopDeviceMotionUpdates();
        m_manager.StopGyroUpdates();
        m_manager.StopMagnetometerUpdates();
    }
    m_locationManager.StopUpdatingHeading();
    if (m_timer) tamor_platform::RunLoop::Main().CancelTimer(m_timer);
    // Zero means no timer, which is what isUpdating tests. m_lastHeading is kept, so a restart
    // uses the old heading until a valid one arrives.
    m_timer = 0;
}

bool QNaviGpsReckoner::isUpdating() const {
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    return m_timer != 0;
}

void QNaviGpsReckoner::didUpdateHeading(const tamor_platform::Heading& heading) {
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    if (heading.headingAccuracy >= 0) m_lastHeading = heading;
}

navi::_NE_Sensor_Info_t QNaviGpsReckoner::currentSample() {
    std::lock_guard<std::recursive_mutex> l(m_mutex);
    // The engine's record holds the attitude in degrees, the heading as its
    // yaw, and the specific force in m/s^2 (the accelerometer's g turned).
    navi::_NE_Sensor_Info_t s{};
    // Yaw is 0 until the first valid heading. The device-motion yaw read below is not used, as its
    // X axis is arbitrary.
    s.yaw = m_lastHeading ? m_lastHeading->trueHeading : 0;
    double roll = 0, pitch = 0, yaw = 0;
    if (m_manager.DeviceMotion(&roll, &pitch, &yaw)) {
        // Radians to degrees: a roll of pi/2 becomes 90. If the attitude can't be read, roll and
        // pitch stay 0.
        s.roll = roll * 180.0 / kReckonerPi;
        s.pitch = pitch * 180.0 / kReckonerPi;
    }
    tamor_platform::MotionVector g;
    if (m_manager.AccelerometerData(&g)) {
        // The sign flips as well as the unit: a reading of -1 g on z gives az = 9.80665.
        s.ax = g.x * -kGravity;
        s.ay = g.y * -kGravity;
        s.az = g.z * -kGravity;
    } else {
        // Negative zero is also what a reading of 0 g gives above, 0 times -kGravity.
        s.ax = s.ay = s.az = -0.0;
    }
    s.tick = NGetTickCount() - m_tickCountStartTime;
    return s;
}

void QNaviGpsReckoner::checkpoint() {
    // currentSample releases the mutex on return, so the timer's call into the engine runs without
    // holding it.
    const navi::_NE_Sensor_Info_t s = currentSample();
    QNaviGuidanceFeed::TriggerSensorInfo(s);
}
