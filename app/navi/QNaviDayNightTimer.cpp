/*
 * Switches navigation between day and night style by comparing the time of day with sunrise and
 * sunset at the current position. Starting the timer checks at once and then every minute on the
 * main run loop. A check gets position, clock and sun times through replaceable sources, and when
 * the result differs from the stored mode it updates the global store, saves it and posts a
 * notification.
 */
#include "app/navi/QNaviDayNightTimer.h"

#include <utility>

#include "app/base/QNaviBaseView.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/location/QMapLocationManager.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"

const char* const kQNaviConfigDayNight = "q_navi_config_daynight";

namespace {

// The sunrise calculator answers in China standard time, so the clock is
// read there too (whatever the machine's time zone), and always as a
// 24-hour time of day.
constexpr std::time_t kChinaOffsetSeconds = 8 * 3600;
constexpr uint64_t kIntervalMs = 60000;

// Fills in just the functions left empty, so a caller may replace one source and the rest of the
// class can call all three unchecked.
QNaviDayNightTimer::Sources WithDefaults(QNaviDayNightTimer::Sources s) {
    if (!s.now) s.now = [] { return std::time(nullptr); };
    if (!s.location) {
        s.location = []() -> std::optional<QNaviDayNightTimer::Position> {
            const auto fix = QMapLocationManager::getInstance()->lastLocation();
            if (!fix) return std::nullopt;
            return QNaviDayNightTimer::Position{fix->longitude, fix->latitude};
        };
    }
    if (!s.sunTimes) {
        s.sunTimes = [](double latitude, double longitude, int year, int month, int day) {
            tagSunTime t{};
            CSunTimeCalculator::GetInstance()->CalcSunriseSunset(&t, latitude, longitude, year, month, day);
            return t;
        };
    }
    return s;
}

}  // namespace

QNaviDayNightTimer* QNaviDayNightTimer::getInstance() {
    // Made once and never destroyed.
    static QNaviDayNightTimer* timer = new QNaviDayNightTimer(QNaviLiteStorage::getInstance());
    return timer;
}

QNaviDayNightTimer::QNaviDayNightTimer(QNaviLiteStorage* store, Sources sources)
    : store_(store), sources_(WithDefaults(std::move(sources))) {}

void QNaviDayNightTimer::setSources(Sources sources) { sources_ = WithDefaults(std::move(sources)); }

// Both limits count as night: with sunrise 6:10 (370) and sunset 18:30 (1110), day runs from 371
// to 1109.
bool QNaviDayNightTimer::isNight(const tagSunTime& sun, int hour, int minute) {
    const int now = hour * 60 + minute;
    const int sunrise = sun.sunriseHour * 60 + sun.sunriseMinute;
    const int sunset = sun.sunsetHour * 60 + sun.sunsetMinute;
    return !(sunrise < now && now < sunset);
}

void QNaviDayNightTimer::updateDayNightStyle() {
    QMutableDictionary& global = store_->getGlobalLiteStorage();
    // Any value but 0 turns the automatic switch off; a missing one counts as 0.
    if (global.intValueForKey(kQNaviConfigDayNight, 0) != 0) return;

    Position at{kDefaultLongitude, kDefaultLatitude};
    if (const auto fix = sources_.location()) at = *fix;
    // Shifting before gmtime_r moves the date too: 20:30 UTC becomes 04:30 the next day, and the
    // sun times are asked for that day.
    const std::time_t local = sources_.now() + kChinaOffsetSeconds;
    std::tm tm{};
    gmtime_r(&local, &tm);
    const tagSunTime sun = sources_.sunTimes(at.latitude, at.longitude, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    const bool night = isNight(sun, tm.tm_hour, tm.tm_min);

    if (night == global.boolValueForKey(kNaviDayNightMode, false)) return;
    global.setValue(tamor_platform::PlistValue::Boolean(night), kNaviDayNightMode);
    Trace(std::string("global[\"") + kNaviDayNightMode + "\"] = " + (night ? "true" : "false"));
    // A failed save is traced and the notification still goes out, since the value in memory has
    // changed.
    const bool saved = store_->saveGlobalLiteStorage();
    Trace(std::string("save global store") + (saved ? "" : " (failed)"));
    tamor_platform::NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, nullptr);
    Trace(std::string("post ") + qnavi::kNotificationQNaviUpdateSubviews);
}

void QNaviDayNightTimer::startDayNightTimer() {
    // Starting twice must not leave two timers running.
    stopDayNightTimer();
    timer_ = tamor_platform::RunLoop::Main().AddTimer(kIntervalMs, true, [this] { updateDayNightStyle(); });
    updateDayNightStyle();
}

void QNaviDayNightTimer::stopDayNightTimer() {
    if (timer_) tamor_platform::RunLoop::Main().CancelTimer(timer_);
    timer_ = 0;
}

QNaviDayNightTimer::~QNaviDayNightTimer() { stopDayNightTimer(); }
