/*
 * Turns the location service's callbacks and a one-second timer into typed reports for one
 * delegate. Fixes reset the second counters that checkpoint() advances, and counters that reach
 * their limits restart the service or report a loss. A denial stops the counting until the service
 * next calls back with an update. The state sits behind a recursive lock, since methods call each
 * other and the delegate runs while it is held; the instance pointer has its own mutex, taken
 * first where both are needed.
 */
#include "app/location/QNaviLocationManager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/common/QNaviTool.h"
#include "app/location/QNaviGuidanceFeed.h"

using tamor_platform::LocationError;
using tamor_platform::LocationFix;
using tamor_platform::LocationService;
using tamor_platform::RunLoop;

namespace {

std::mutex g_naviClassLock;
QNaviLocationManager* g_naviInstance = nullptr;

}  // namespace

QNaviLocationManager* QNaviLocationManager::getInstance() {
    std::lock_guard<std::mutex> lock(g_naviClassLock);
    if (!g_naviInstance) g_naviInstance = new QNaviLocationManager;
    return g_naviInstance;
}

// The class lock is held through the delete, so sharedLastLocation() on another thread finds
// either a live instance or none. Pointers kept from getInstance() dangle afterwards.
void QNaviLocationManager::releaseInstance() {
    std::lock_guard<std::mutex> lock(g_naviClassLock);
    if (!g_naviInstance) return;
    g_naviInstance->stopUpdate();
    delete g_naviInstance;
    g_naviInstance = nullptr;
}

std::optional<LocationFix> QNaviLocationManager::sharedLastLocation() {
    std::lock_guard<std::mutex> lock(g_naviClassLock);
    return g_naviInstance ? g_naviInstance->getLastLocation() : std::nullopt;
}

int QNaviLocationManager::getLocationServicesStatus() {
    if (!LocationService::LocationServicesEnabled()) return 1;
    // Access that is not decided yet counts as usable and gives 0, like granted access.
    const auto status = LocationService::AuthorizationStatus();
    if (status != tamor_platform::LocationAuthorization::kNotDetermined &&
        status != tamor_platform::LocationAuthorization::kAuthorized)
        return 2;
    return 0;
}

QNaviLocationManager::QNaviLocationManager() {
    _manager.SetDelegate(this);
    _manager.SetDesiredAccuracy(QNaviTool::systemVersionAbove(4.0f) ? tamor_platform::kLocationAccuracyBestForNavigation
                                                                    : tamor_platform::kLocationAccuracyBest);
}

QNaviLocationManager::~QNaviLocationManager() {
    stopUpdate();
    _manager.SetDelegate(nullptr);
}

void QNaviLocationManager::startUpdate() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // Cancels an earlier timer first: the limits are counted in timer ticks, so two live timers
    // would halve them.
    stopUpdate();
    _timer = RunLoop::Main().AddTimer(1000, true, [this] { checkpoint(); });
    _manager.StartUpdatingLocation();
}

void QNaviLocationManager::stopUpdate() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _manager.StopUpdatingLocation();
    if (_timer) RunLoop::Main().CancelTimer(_timer);
    _timer = 0;
    // From here the state equals that of a new manager: the next good fix is a first fix and a
    // loss may be reported again.
    _lastLocation.reset();
    _firstTime = true;
    _aLoopCount = _bLoopCount = _cLoopCount = 0;
    _needReport = true;
    _userClose = false;
}

bool QNaviLocationManager::getLastLocationInfo(QNaviGPSInfo* info) const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    std::memset(info, 0, sizeof *info);
    if (!_lastLocation) return false;
    getGPSDetailInfo(info, &*_lastLocation);
    return true;
}

void QNaviLocationManager::getGPSDetailInfo(QNaviGPSInfo* info, const LocationFix* location) {
    std::memset(info, 0, sizeof *info);
    if (!location) return;
    info->valid = 1;
    info->longitude = location->longitude;
    info->latitude = location->latitude;
    info->course = location->course;
    info->speed = location->speed;
    info->altitude = location->hasAltitude ? location->altitude : 0;
    // The detour through float changes the value: 0.1 comes out as about 0.1000000015.
    info->horizontalAccuracy = static_cast<float>(location->horizontalAccuracy);
    info->flag = 1;
}

// Without a last location the delegate still gets the report, with a zeroed record. It runs under
// the lock and may call back into the manager on the same thread.
void QNaviLocationManager::updateNavi(int type) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    QNaviGPSInfo info;
    getGPSDetailInfo(&info, _lastLocation ? &*_lastLocation : nullptr);
    if (_delegate) _delegate->updateLocationInfo(info, type);
}

std::optional<LocationFix> QNaviLocationManager::getLastLocation() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _lastLocation;
}

// Unlike startUpdate(), keeps the timer, the counters and the last location, so a restart does not
// hide how long the loss has lasted.
void QNaviLocationManager::restartService() {
    _manager.StopUpdatingLocation();
    _manager.StartUpdatingLocation();
}

// _aLoopCount holds the seconds since a plausible fix of whatever accuracy and decides restarts;
// _bLoopCount holds those since a good fix and decides loss reports; _cLoopCount counts the
// hold-off down. With a 10,001 m fix each second the first stays low and nothing restarts, while
// the second still reaches 60 and reports the loss.
void QNaviLocationManager::checkpoint() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_userClose) return;
    ++_aLoopCount;
    ++_bLoopCount;
    if (_cLoopCount > 0) --_cLoopCount;
    bool restarted = false;
    if (_aLoopCount % kLossSeconds == 0) {
        restartService();
        restarted = true;
    }
    if (_bLoopCount % kLongLossSeconds == 0) {
        // Coarse fixes can keep _aLoopCount off its limit, so the restart may still be due here;
        // the flag prevents two in one tick. As 72,000 is also a multiple of 60, this branch comes
        // first and replaces the plain loss report.
        if (!restarted) restartService();
        updateNavi(kQNaviLocationLongLoss);
        _firstTime = true;
    } else if (_bLoopCount % kLossSeconds == 0 && _cLoopCount == 0 && _needReport) {
        updateNavi(kQNaviLocationLost);
        _cLoopCount = kReportHoldOff;
        // Stays false until the next good fix, so seconds 120, 180 and so on of the same loss are
        // silent.
        _needReport = false;
    }
}

void QNaviLocationManager::locationManagerDidUpdateToLocation(const LocationFix* location) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_userClose) {
        // Access had been denied and a location arrives: it is back.
        _userClose = false;
        _aLoopCount = _bLoopCount = _cLoopCount = 0;
        _needReport = true;
    }
    if (!location) return;
    // Fixes within one degree of (0, 0) are a receiver's empty answer.
    if (std::abs(static_cast<int>(location->latitude)) + std::abs(static_cast<int>(location->longitude)) == 0) return;
    // Resets before the accuracy is judged: a coarse fix proves the service is alive and puts off
    // the restart, but not the loss report.
    _aLoopCount = 0;
    if (location->horizontalAccuracy > kAccuracyLimit) return;
    navi::_NE_GPS_Precision_t precision{location->verticalAccuracy, location->horizontalAccuracy};
    QNaviGuidanceFeed::TriggerGPSPrecisionInfo(precision);
    _bLoopCount = 0;
    // Must be stored before updateNavi(), which builds its record from it.
    _lastLocation = *location;
    if (_firstTime) {
        _firstTime = false;
        updateNavi(kQNaviLocationFirstFix);
    } else {
        updateNavi(kQNaviLocationFix);
    }
    _needReport = true;
}

void QNaviLocationManager::locationManagerDidFailWithError(const LocationError& error) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (error.domain != tamor_platform::kLocationErrorDomain) return;
    if (error.code == tamor_platform::kLocationErrorDenied) {
        // The last location is kept, so the denial report carries it if there is one.
        updateNavi(kQNaviLocationDenied);
        _needReport = false;
        _userClose = true;
        _firstTime = true;
    } else {
        updateNavi(kQNaviLocationFailure);
    }
}
