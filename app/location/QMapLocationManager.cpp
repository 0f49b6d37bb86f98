/*
 * Turns location-service callbacks into a stored last fix, a trust flag and broadcasts, and serves
 * the fix to the map's worker thread. A callback changes the state under the instance lock, copies
 * what it needs and posts after unlocking. Two locks are taken in a fixed order, class lock then
 * instance lock, so code holding the instance lock must not call getInstance or releaseInstance,
 * or two threads can deadlock.
 */
#include "app/location/QMapLocationManager.h"

#include <cstdlib>

#include "app/common/QNaviNotifications.h"
#include "app/location/QNaviLocationManager.h"
#include "logic/src/AppMan.h"
#include "platform/ui/NotificationCenter.h"

using tamor_platform::LocationError;
using tamor_platform::LocationFix;

namespace {

// Held while the instance is made, released or read by the provider, so the
// map's worker never reads a manager being destroyed.
std::mutex g_classLock;
QMapLocationManager* g_instance = nullptr;

// Holding the class lock through the whole read keeps releaseInstance from deleting the object
// midway. When it returns false, out is left untouched.
bool LastLocationProvider(_AppMan_Location_t* out) {
    std::lock_guard<std::mutex> lock(g_classLock);
    if (!g_instance) return false;
    const std::optional<LocationFix> fix = g_instance->lastLocation();
    if (!fix) return false;
    out->longitude = fix->longitude;
    out->latitude = fix->latitude;
    out->horizontalAccuracy = fix->horizontalAccuracy;
    out->course = fix->course;
    return true;
}

}  // namespace

QMapLocationManager* QMapLocationManager::getInstance() {
    std::lock_guard<std::mutex> lock(g_classLock);
    if (!g_instance) {
        g_instance = new QMapLocationManager;
        // The provider stays installed after releaseInstance; it then finds a null instance and
        // reports no location until getInstance makes a new one.
        CAppMan::SetLastLocationProvider(&LastLocationProvider);
    }
    return g_instance;
}

void QMapLocationManager::releaseInstance() {
    std::lock_guard<std::mutex> lock(g_classLock);
    if (!g_instance) return;
    g_instance->stopUpdate();
    delete g_instance;
    g_instance = nullptr;
}

int QMapLocationManager::getLocationServicesStatus() { return QNaviLocationManager::getLocationServicesStatus(); }

QMapLocationManager::QMapLocationManager() {
    _manager.SetDelegate(this);
    _manager.SetDesiredAccuracy(tamor_platform::kLocationAccuracyNearestTenMeters);
}

QMapLocationManager::~QMapLocationManager() {
    stopUpdate();
    _manager.SetDelegate(nullptr);
}

void QMapLocationManager::startUpdate() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // Stopping first also clears the old fix, so lastLocation falls back to the navigation manager
    // until a new one arrives. The nested locking relies on the mutex being recursive.
    stopUpdate();
    _manager.StartUpdatingLocation();
}

void QMapLocationManager::stopUpdate() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _manager.StopUpdatingLocation();
    _lastLocation.reset();
    _aLoopCount = 0;
    _userClose = false;
    _trusted = false;
}

std::optional<LocationFix> QMapLocationManager::lastLocation() const {
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (_lastLocation) return _lastLocation;
    }
    // The existing navigation manager only: one made here, off the main
    // thread, would have no fix either.
    return QNaviLocationManager::sharedLastLocation();
}

bool QMapLocationManager::trusted() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _trusted;
}

void QMapLocationManager::setTrusted(bool trusted) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _trusted = trusted;
}

// Posted after the manager's lock is let go: an observer may reach the
// class (getInstance) while the map's worker, holding the class lock, waits
// for the manager's.
void QMapLocationManager::post(const char* name, const std::optional<LocationFix>& last) {
    // The object points into the caller's local copy, so an observer that needs the fix later must
    // copy it.
    tamor_platform::NotificationCenter::Default().Post(name, last ? &*last : nullptr);
}

void QMapLocationManager::locationManagerDidUpdateToLocation(const LocationFix* location) {
    std::optional<LocationFix> last;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (_userClose) {
            _userClose = false;
            _aLoopCount = 0;
        }
        // A null location posts nothing and keeps the last fix and the trust flag. So does a
        // near-zero one: (0.9, -0.5) truncates to 0 + 0 and is dropped, while (1.2, 0.3) gives 1
        // and passes.
        if (!location) return;
        // Fixes within one degree of (0, 0) are a receiver's empty answer.
        if (std::abs(static_cast<int>(location->latitude)) + std::abs(static_cast<int>(location->longitude)) == 0)
            return;
        _aLoopCount = 0;
        _lastLocation = *location;
        _trusted = true;
        last = _lastLocation;
    }
    post(kQNotificationLocationSuccess, last);
}

void QMapLocationManager::locationManagerDidFailWithError(const LocationError& error) {
    std::optional<LocationFix> last;
    const char* name = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        // Trust is dropped before the domain check, so an error from a foreign domain clears it
        // too, though it posts nothing. The last fix survives a failure and goes out with the
        // notification.
        _trusted = false;
        if (error.domain != tamor_platform::kLocationErrorDomain) return;
        if (error.code == tamor_platform::kLocationErrorDenied) {
            _userClose = true;
            name = kQNotificationLocationUseClose;
        } else {
            name = kQNotificationLocationFail;
        }
        last = _lastLocation;
    }
    post(name, last);
}
