#pragma once
// The guidance views' automatic day/night switch. While the day/night
// setting ("q_navi_config_daynight" of the global store) is 0 (automatic),
// updateDayNightStyle works out from today's sunrise and sunset at the
// current position whether it is night, and when that differs from the
// style in force ("naviDayNightMode") it writes the new style, saves the
// global store and posts "Notification_QNavi_UpdateSubviews". Other
// settings leave everything as it is. Main thread.
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "app/common/SunTimeCalculator.h"

class QNaviLiteStorage;

// The day/night setting: 0 automatic, 1 always day, 2 always night.
extern const char* const kQNaviConfigDayNight;  // "q_navi_config_daynight"

class QNaviDayNightTimer {
public:
    // A position, degrees (WGS-84).
    struct Position {
        double longitude;
        double latitude;
    };
    // What the timer reads of the world; tests put fixed ones in place.
    struct Sources {
        // Seconds since 1970 (UTC).
        std::function<std::time_t()> now;
        // The last fix of the map's location source; nullopt without one.
        std::function<std::optional<Position>()> location;
        // Sunrise and sunset in China standard time for a date there.
        std::function<tagSunTime(double latitude, double longitude, int year, int month, int day)> sunTimes;
    };

    // The shared timer over the shared global store, the map location
    // manager, the system clock and the sunrise calculator.
    static QNaviDayNightTimer* getInstance();
    // A timer over another store (tools and tests); empty sources take the
    // shared ones.
    explicit QNaviDayNightTimer(QNaviLiteStorage* store, Sources sources = {});
    QNaviDayNightTimer(const QNaviDayNightTimer&) = delete;
    QNaviDayNightTimer& operator=(const QNaviDayNightTimer&) = delete;

    // Puts other sources in place, the empty ones taking the shared ones
    // (tests pin the shared timer's clock).
    void setSources(Sources sources);

    void updateDayNightStyle();
    // Stops a running timer, then decides at once and again every 60 s on
    // the main run loop until stopDayNightTimer.
    void startDayNightTimer();
    void stopDayNightTimer();
    bool timerRunning() const { return timer_ != 0; }
    ~QNaviDayNightTimer();

    // Night at hour:minute (24-hour) for the day's sunrise and sunset: from
    // the sunset minute on, up to and including the sunrise minute.
    static bool isNight(const tagSunTime& sun, int hour, int minute);

    // Where no fix is known: the capital's longitude and latitude.
    static constexpr double kDefaultLongitude = 116.0;
    static constexpr double kDefaultLatitude = 40.0;

    // Called with a line for each effect (style written, store saved,
    // notification posted); empty: nothing is told.
    std::function<void(const std::string&)> trace;

private:
    void Trace(const std::string& line) const {
        if (trace) trace(line);
    }

    QNaviLiteStorage* store_;
    Sources sources_;
    unsigned long timer_ = 0;  // the run loop's timer; 0 when stopped
};
