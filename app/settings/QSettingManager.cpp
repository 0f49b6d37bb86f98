/*
 * Connects each user setting to its stored value and to whatever must react to it. A getter reads
 * straight through to one of two stores, so nothing is cached here. A setter combines a store
 * write, any engine, timer or idle-timer effect, a save of that store and a change notification,
 * with trace lines on the way. Engine calls go through a replaceable table of functions that is
 * looked up anew on each use. The change notification comes last, so an observer that calls a
 * getter reads the new value.
 */
#include "app/settings/QSettingManager.h"

#include <atomic>

#include "app/base/QNaviBaseView.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/navi/QNaviDayNightTimer.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_guidance.h"
#include "logic/src/navi_logic_map_if.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"

using tamor_platform::PlistValue;

const char* const kQNaviSettingChangedNotification = "qnavi_SettingChanged";
// These strings are the keys in the saved stores. Changing one leaves the user's saved value
// unread, and the getter falls back to its default.
const char* const kQNaviConfigShowDeclaration = "q_navi_config_show_declaration";
const char* const kQNaviConfigScreenLight = "q_navi_config_screen_light";
const char* const kQNaviConfigOrientation = "q_navi_config_orientation";
const char* const kQNaviConfigShowOverSpeed = "q_navi_config_show_over_speed";
const char* const kQNaviConfigShowStraight = "q_navi_config_show_straight";
const char* const kQNaviConfigCalcNetMode = "q_navi_config_calcnetmode";
const char* const kQNaviConfigTrafficMode = "q_navi_config_trafficmode";

namespace {

// Looked up on every call and never kept, so a setter used before the application manager exists
// gets null and a later one gets the live handle.
void* appGuidance() {
    CAppMan* app = CAppMan::GetInstance();
    return app ? app->GetGuidanceHandle() : nullptr;
}

void* appMap() {
    CAppMan* app = CAppMan::GetInstance();
    return app ? app->GetMapHandle() : nullptr;
}

// Filled by position, so the order must match SettingLogicCalls. The three guidance functions
// share one signature, and swapping two of them would still compile.
const SettingLogicCalls kDefault = {
    appGuidance,
    appMap,
    navi::NL_Guidance_SetOverSpeedWarning,
    navi::NL_Guidance_SetStraightWarning,
    navi::NL_Guidance_SetNetMode,
    navi::NL_Map_SwitchITSMode,
};

// Holds a pointer, not a copy: a table put in place must outlive its use. Null stands for
// kDefault.
std::atomic<const SettingLogicCalls*> g_calls{nullptr};

const char* Bool(bool v) { return v ? "true" : "false"; }

std::string Write(const char* store, const char* key, const std::string& value) {
    return std::string(store) + "[\"" + key + "\"] = " + value;
}

// A null handle is marked in the text: "map", a null handle and 1 give "NL_Map_SwitchITSMode(map
// null, 1)".
std::string Call(const char* name, const char* handleName, const void* handle, int arg) {
    return std::string(name) + "(" + handleName + (handle ? "" : " null") + ", " + std::to_string(arg) + ")";
}

}  // namespace

const SettingLogicCalls& defaultSettingLogicCalls() { return kDefault; }

const SettingLogicCalls& settingLogicCalls() {
    // Loaded once, so the null check and the dereference see the same pointer even if the table is
    // replaced in between.
    const SettingLogicCalls* c = g_calls.load();
    return c ? *c : kDefault;
}

void setSettingLogicCalls(const SettingLogicCalls* calls) { g_calls.store(calls); }

QSettingManager* QSettingManager::sharedManager() {
    // Made once (thread-safe) and never destroyed.
    static QSettingManager* manager = new QSettingManager(
        QCommonLiteStorage::getInstance(), QNaviLiteStorage::getInstance(), QNaviDayNightTimer::getInstance());
    return manager;
}

// The three pointers are borrowed and must outlive the manager. The timer has to work on the same
// global store as navi, because setDayNightType saves that store to keep what the timer wrote.
QSettingManager::QSettingManager(QCommonLiteStorage* common, QNaviLiteStorage* navi, QNaviDayNightTimer* dayNightTimer)
    : common_(common), navi_(navi), dayNightTimer_(dayNightTimer) {}

void QSettingManager::SaveCommon() {
    // A failed save shows only in the trace line; the setter carries on and still posts its
    // change.
    const bool ok = common_->saveStorage();
    Trace(std::string("save common store") + (ok ? "" : " (failed)"));
}

void QSettingManager::SaveGlobal() {
    const bool ok = navi_->saveGlobalLiteStorage();
    Trace(std::string("save global store") + (ok ? "" : " (failed)"));
}

// Adds no trace line, so a traced setKeepScreenUnlock ends with its save line.
void QSettingManager::Changed() {
    tamor_platform::NotificationCenter::Default().Post(kQNaviSettingChangedNotification, this);
}

// ---- getters ----

bool QSettingManager::showAnnounces() const {
    return common_->getStorage().boolValueForKey(kQNaviConfigShowDeclaration, true);
}
bool QSettingManager::keepScreenUnlock() const {
    return common_->getStorage().boolValueForKey(kQNaviConfigScreenLight, true);
}
bool QSettingManager::canLandscape() const {
    return common_->getStorage().boolValueForKey(kQNaviConfigOrientation, true);
}
bool QSettingManager::overSpeedWarning() const {
    // The typed getter converts other kinds: a stored string "0" reads as false, not as the
    // default.
    return navi_->getGlobalLiteStorage().boolValueForKey(kQNaviConfigShowOverSpeed, true);
}
bool QSettingManager::straightWarning() const {
    return navi_->getGlobalLiteStorage().boolValueForKey(kQNaviConfigShowStraight, false);
}
int QSettingManager::dayNightType() const {
    return navi_->getGlobalLiteStorage().intValueForKey(kQNaviConfigDayNight, 0);
}
int QSettingManager::calcNetMode() const {
    // A stored string without digits, such as "abc", reads as 0, while an array gives the default.
    return navi_->getGlobalLiteStorage().intValueForKey(kQNaviConfigCalcNetMode, 0);
}
int QSettingManager::trafficMode() const {
    // No range check: a stored 5 is returned as 5.
    return navi_->getGlobalLiteStorage().intValueForKey(kQNaviConfigTrafficMode, 1);
}

// ---- setters ----

void QSettingManager::setShowAnnounces(bool v) {
    common_->getStorage().setValue(PlistValue::Boolean(v), kQNaviConfigShowDeclaration);
    Trace(Write("common", kQNaviConfigShowDeclaration, Bool(v)));
    SaveCommon();
    Changed();
}

void QSettingManager::setKeepScreenUnlock(bool v) {
    common_->getStorage().setValue(PlistValue::Boolean(v), kQNaviConfigScreenLight);
    Trace(Write("common", kQNaviConfigScreenLight, Bool(v)));
    // The platform records the switch; nothing dims a screen here.
    tamor_platform::Application::Shared().idleTimerDisabled = v;
    Trace(std::string("idle timer disabled = ") + Bool(v));
    SaveCommon();
    Changed();
}

void QSettingManager::setCanLandscape(bool v) {
    common_->getStorage().setValue(PlistValue::Boolean(v), kQNaviConfigOrientation);
    Trace(Write("common", kQNaviConfigOrientation, Bool(v)));
    SaveCommon();
    Changed();
}

void QSettingManager::setOverSpeedWarning(bool v) {
    const SettingLogicCalls& calls = settingLogicCalls();
    void* guidance = calls.getGuidanceHandle();
    // The engine is told before the store is written, and the tests pin this order. The result is
    // only traced, so the -1 for a null handle does not stop the choice from being stored.
    const int r = calls.setOverSpeedWarning(guidance, v ? 1 : 0);
    Trace(Call("NL_Guidance_SetOverSpeedWarning", "guidance", guidance, v ? 1 : 0) + " = " + std::to_string(r));
    navi_->getGlobalLiteStorage().setValue(PlistValue::Boolean(v), kQNaviConfigShowOverSpeed);
    Trace(Write("global", kQNaviConfigShowOverSpeed, Bool(v)));
    SaveGlobal();
    Changed();
}

// Unlike the over-speed setter, this one stores first and then calls the engine; the tests expect
// the trace lines as write, call, save.
void QSettingManager::setStraightWarning(bool v) {
    navi_->getGlobalLiteStorage().setValue(PlistValue::Boolean(v), kQNaviConfigShowStraight);
    Trace(Write("global", kQNaviConfigShowStraight, Bool(v)));
    const SettingLogicCalls& calls = settingLogicCalls();
    void* guidance = calls.getGuidanceHandle();
    const int r = calls.setStraightWarning(guidance, v ? 1 : 0);
    Trace(Call("NL_Guidance_SetStraightWarning", "guidance", guidance, v ? 1 : 0) + " = " + std::to_string(r));
    SaveGlobal();
    Changed();
}

void QSettingManager::setDayNightType(int t) {
    QMutableDictionary& global = navi_->getGlobalLiteStorage();
    // Stored as given, also outside 0..2: the settings page then shows
    // night while the guidance style stays as it was.
    global.setValue(PlistValue::Integer(t), kQNaviConfigDayNight);
    Trace(Write("global", kQNaviConfigDayNight, std::to_string(t)));
    // The style in force is saved with the choice, never after it: a kill
    // between the two would leave the page showing one style and the
    // guidance drawn in the other.
    if (t == 1 || t == 2) {
        // Type 2 stores true (night) and type 1 stores false (day). A type of 7 enters neither
        // branch, so the earlier style stays.
        global.setValue(PlistValue::Boolean(t == 2), kNaviDayNightMode);
        Trace(Write("global", kNaviDayNightMode, Bool(t == 2)));
    } else if (t == 0) {
        Trace("day/night timer: updateDayNightStyle");
        // The timer writes the style itself when it changes and then posts the subviews
        // notification too. Choosing automatic at night with the day style in force therefore
        // gives two posts, one from the timer and one from below.
        dayNightTimer_->updateDayNightStyle();
    }
    // Has to follow the timer call as well as the writes above, so that one save holds both the
    // choice and the style.
    SaveGlobal();
    // Sent for every type, even when the style did not change.
    tamor_platform::NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, nullptr);
    Trace(std::string("post ") + qnavi::kNotificationQNaviUpdateSubviews);
    Changed();
}

void QSettingManager::applyDayNightType() {
    const int t = dayNightType();
    // Automatic is left to the timer, and an out-of-range type has no style to enforce.
    if (t != 1 && t != 2) return;
    QMutableDictionary& global = navi_->getGlobalLiteStorage();
    // A missing style counts as day: with type 1 nothing is written or saved, with type 2 true is
    // stored.
    if (global.boolValueForKey(kNaviDayNightMode, false) == (t == 2)) return;
    global.setValue(PlistValue::Boolean(t == 2), kNaviDayNightMode);
    Trace(Write("global", kNaviDayNightMode, Bool(t == 2)));
    // No notification is posted here, so a view already on screen is not told of the new style.
    SaveGlobal();
}

void QSettingManager::setCalcNetMode(int m) {
    navi_->getGlobalLiteStorage().setValue(PlistValue::Integer(m), kQNaviConfigCalcNetMode);
    Trace(Write("global", kQNaviConfigCalcNetMode, std::to_string(m)));
    const SettingLogicCalls& calls = settingLogicCalls();
    void* guidance = calls.getGuidanceHandle();
    // The mode is passed as it is. The logic layer adds 1 before the engine sees it, so adding it
    // here would shift it twice.
    const int r = calls.setNetMode(guidance, m);
    Trace(Call("NL_Guidance_SetNetMode", "guidance", guidance, m) + " = " + std::to_string(r));
    SaveGlobal();
    Changed();
}

void QSettingManager::setTrafficMode(int m) {
    navi_->getGlobalLiteStorage().setValue(PlistValue::Integer(m), kQNaviConfigTrafficMode);
    Trace(Write("global", kQNaviConfigTrafficMode, std::to_string(m)));
    const SettingLogicCalls& calls = settingLogicCalls();
    void* map = calls.getMapHandle();
    // ITS mode 1 is real-time traffic, 0 historical.
    const int its = m == 0 ? 1 : 0;
    // The two numberings run opposite ways: mode 0 gives ITS 1, mode 1 gives 0, and any other
    // mode, such as 5, also gives 0 while the store keeps the 5.
    calls.switchITSMode(map, its);
    Trace(Call("NL_Map_SwitchITSMode", "map", map, its));
    SaveGlobal();
    Changed();
}
