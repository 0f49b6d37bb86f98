/*
 * Runs the map mode as a three-state machine and does the work each mode needs on entry. The
 * location button and the map gestures end in setStatus, which builds a transition name from both
 * modes and hands it to performTransition, where the target picks the entry work. Entering
 * Following can fail and call setStatus again from inside, so the lock and the generation counter
 * allow for nested changes. The button's stored value is updated along with the mode.
 */
#include "app/commonmap/QMapSearchModel.h"

#include <cstdio>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/plist/PlistValue.h"

namespace {

const char* const kButtonStatus = "q_map_location_button_status";

QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }

std::string StatusKey(int status) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", status);
    return buf;
}

}  // namespace

// Both limits are inclusive, and a NaN coordinate fails the comparisons, so it counts as invalid.
// A fix at 0, 0 passes.
bool QMapSearchLocationValid(const tamor_platform::LocationFix& fix) {
    return fix.latitude >= -90 && fix.latitude <= 90 && fix.longitude >= -180 && fix.longitude <= 180;
}

QMapSearchModel::QMapSearchModel() {
    _statusDict[StatusKey(QMapStatusBrowsing)] = "QMapStatusBrowsing";
    _statusDict[StatusKey(QMapStatusFollowing)] = "QMapStatusFollowing";
    _statusDict[StatusKey(QMapStatusCompassing)] = "QMapStatusCompassing";
    // The names must be in _statusDict by now: setStatus returns early for a status it cannot find
    // there, and the entry work would not run.
    setStatus(QMapStatusFollowing);
}

int QMapSearchModel::status() const {
    std::lock_guard<std::recursive_mutex> g(_lock);
    return _status;
}

void QMapSearchModel::setStatus(int status) {
    // Held through the whole transition, so it has to be recursive: enterFollowing can come back
    // here on the same thread.
    std::lock_guard<std::recursive_mutex> g(_lock);
    const auto from = _statusDict.find(StatusKey(_status));
    const auto to = _statusDict.find(StatusKey(status));
    if (to == _statusDict.end()) return;
    // With _generation at 0, a failed follow calls setStatus(QMapStatusBrowsing) inside the
    // transition, which sets the mode and raises the counter to 1; the two values then differ, so
    // this outer call leaves Browsing in place.
    const unsigned generation = _generation;
    if (from != _statusDict.end()) performTransition("FSM_" + from->second + "_" + to->second);
    // A transition that moved the machine itself (a failed follow) keeps
    // the mode it moved to.
    if (_generation == generation) _status = status;
    ++_generation;
}

bool QMapSearchModel::performTransition(const std::string& selector) {
    static const char* const kNames[] = {"QMapStatusBrowsing", "QMapStatusFollowing", "QMapStatusCompassing"};
    for (const char* from : kNames)
        for (int to = 0; to < 3; ++to) {
            if (selector != std::string("FSM_") + from + "_" + kNames[to]) continue;
            if (to == QMapStatusBrowsing)
                enterBrowsing();
            else if (to == QMapStatusFollowing) {
                // Stored before the entry work, because a failed follow then finds 1 and puts 0
                // back; the other order would leave the button at 1 while the mode is Browsing.
                storeButtonStatus(1);
                enterFollowing();
            } else {
                storeButtonStatus(2);
                enterCompassing();
            }
            return true;
        }
    return false;
}

void QMapSearchModel::storeButtonStatus(int value) {
    Common().setValue(tamor_platform::PlistValue::Integer(value), kButtonStatus);
    refreshUIViews(std::string("QMapLocationButtonView"));
}

void QMapSearchModel::enterBrowsing() {
    // Gestures come here even when the mode is already Browsing, so the write and the button
    // refresh are skipped if the value is 0 or missing.
    if (Common().intValueForKey(kButtonStatus, 0) != 0) storeButtonStatus(0);
}

void QMapSearchModel::enterFollowing() {
    QNaviStatisticsManager* stats = statistics();
    if (QMapLocationManager::getLocationServicesStatus() != 0) {
        stats->logEventWithID(1486, std::string("map_search_close"));
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string("请到设置中开启GPS"));
        setStatus(QMapStatusBrowsing);
        return;
    }
    const std::optional<tamor_platform::LocationFix> fix = QMapLocationManager::getInstance()->lastLocation();
    if (!fix || !QMapSearchLocationValid(*fix)) {
        stats->logEventWithID(1486, std::string("map_search_fail"));
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string("无法获取当前位置"));
        setStatus(QMapStatusBrowsing);
        return;
    }
    double x = 0, y = 0;
    navi::NE_CoordTransform("wgs84ll", "wz09mc", fix->longitude, fix->latitude, &x, &y);
    if (x != 0 && y != 0) {
        const NaviLogicCalls& nl = naviLogicCalls();
        void* map = nl.getMapHandle();
        _tamor_framework::CMapStatus st;
        // Read first, so that the fields not set below keep their current values.
        nl.mapGetMapStatus(map, &st);
        st._CenterPt.x = x;
        st._CenterPt.y = y;
        // Only ever zooms in: level 12 becomes 17, while 18 stays.
        if (st._Level < 17) st._Level = 17;
        st._Rotation = 0;
        st._Overlooking = 0;
        animateMapTo(st);
    }
    stats->logEventWithID(1486, std::string("map_search_ok"));
}

void QMapSearchModel::onMapLocationButtonViewClicked() {
    const int s = status();
    if (s == QMapStatusBrowsing)
        setStatus(QMapStatusFollowing);
    else if (s == QMapStatusFollowing)
        setStatus(QMapStatusBrowsing);
}

void QMapSearchModel::onHandleMoveTouch() {
    QCommonMapModel::onHandleMoveTouch();
    setStatus(QMapStatusBrowsing);
}

void QMapSearchModel::onHandleFlying() {
    QCommonMapModel::onHandleFlying();
    setStatus(QMapStatusBrowsing);
}

void QMapSearchModel::onHandleRotate(float degrees) {
    QCommonMapModel::onHandleRotate(degrees);
    setStatus(QMapStatusBrowsing);
}

void QMapSearchModel::onHandleBeforeEnterPage() {
    QCommonMapModel::onHandleBeforeEnterPage();
    const NaviLogicCalls& nl = naviLogicCalls();
    nl.mapShowLayer(nl.getMapHandle(), 14, 1);
}
