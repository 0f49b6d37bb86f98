#pragma once
// The map pages' location source, a process-wide singleton: runs the
// location service at ten-metre accuracy, keeps the last good location and
// broadcasts success, denial and other failures as notifications
// ("q_notification_location_success", "q_notification_location_use_close",
// "q_notification_location_fail"; object: the last location, or null). Its
// last location falls back to the navigation manager's. Creating it
// installs the application manager's last-location provider, through which
// the map's location layer reads it from the map's worker thread.
//
// Main thread, except lastLocation and trusted, which any thread may call.
#include <mutex>
#include <optional>

#include "platform/location/LocationService.h"

class QMapLocationManager : public tamor_platform::LocationServiceDelegate {
public:
    static QMapLocationManager* getInstance();
    // Stops the updates and forgets the instance.
    static void releaseInstance();
    // As the navigation manager's.
    static int getLocationServicesStatus();

    QMapLocationManager();
    ~QMapLocationManager() override;
    QMapLocationManager(const QMapLocationManager&) = delete;
    QMapLocationManager& operator=(const QMapLocationManager&) = delete;

    // Restarts the service (stopUpdate first).
    void startUpdate();
    // Stops the service and forgets the last location.
    void stopUpdate();
    bool isUpdating() const { return _manager.UpdatingLocation(); }

    // Its own last location, else the navigation manager's.
    std::optional<tamor_platform::LocationFix> lastLocation() const;
    bool trusted() const;
    void setTrusted(bool trusted);

    // The service's callbacks.
    void locationManagerDidUpdateToLocation(const tamor_platform::LocationFix* location);
    void locationManagerDidFailWithError(const tamor_platform::LocationError& error);

    tamor_platform::LocationService& service() { return _manager; }

    // tamor_platform::LocationServiceDelegate
    void LocationServiceDidUpdate(const tamor_platform::LocationFix* fix) override {
        locationManagerDidUpdateToLocation(fix);
    }
    void LocationServiceDidFail(const tamor_platform::LocationError& error) override {
        locationManagerDidFailWithError(error);
    }

private:
    static void post(const char* name, const std::optional<tamor_platform::LocationFix>& last);

    mutable std::recursive_mutex _lock;
    tamor_platform::LocationService _manager;
    std::optional<tamor_platform::LocationFix> _lastLocation;
    int _aLoopCount = 0;
    bool _userClose = false;
    bool _trusted = false;
};
