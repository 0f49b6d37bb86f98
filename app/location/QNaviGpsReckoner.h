#pragma once
// The motion-sensor reckoner: fifty times a second it takes the last valid
// compass heading, the device-motion attitude and the accelerometer and
// hands them as one sample to the guidance engine's dead reckoning
// (NL_Guidance_TriggerSensorInfo through QNaviGuidanceFeed). The guidance
// page starts it for real guidance beside the navigation location manager
// and stops it afterwards. Main thread only (its timer runs on the main
// run loop); its state is guarded all the same, as the sensor readers may
// be asked from elsewhere.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "platform/motion/Motion.h"

class QNaviGpsReckoner {
public:
    static constexpr uint64_t kIntervalMs = 20;
    static constexpr double kHeadingFilter = 5.0;  // degrees
    static constexpr double kGravity = 9.80665;

    // The shared reckoner on the motion source of the setting TAMOR_MOTION.
    static QNaviGpsReckoner* getInstance();
    // Stops sampling and releases the shared reckoner.
    static void releaseInstance();

    // A reckoner over source (the shared one uses the setting's).
    explicit QNaviGpsReckoner(std::shared_ptr<tamor_platform::MotionSource> source);
    ~QNaviGpsReckoner();
    QNaviGpsReckoner(const QNaviGpsReckoner&) = delete;
    QNaviGpsReckoner& operator=(const QNaviGpsReckoner&) = delete;

    // Restarts sampling: the sensors (when not yet running), the compass
    // when there is one, the start tick and the timer.
    void startUpdate();
    void stopUpdate();
    bool isUpdating() const;

    // The compass's callback: a heading with a negative accuracy is not
    // valid and leaves the last one in place.
    void didUpdateHeading(const tamor_platform::Heading& heading);
    // One sample to the guidance engine.
    void checkpoint();
    // The sample checkpoint would hand over now.
    navi::_NE_Sensor_Info_t currentSample();

    tamor_platform::MotionManager& motionManager() { return m_manager; }
    tamor_platform::HeadingService& headingService() { return m_locationManager; }

private:
    mutable std::recursive_mutex m_mutex;
    tamor_platform::MotionManager m_manager;
    tamor_platform::HeadingService m_locationManager;
    unsigned long m_timer = 0;
    std::optional<tamor_platform::Heading> m_lastHeading;
    uint32_t m_tickCountStartTime = 0;
};
