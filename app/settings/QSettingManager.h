#pragma once
// The user's settings. The manager holds no values of its own: each
// setting lives under its key in the common store or the global store, a
// getter reads it (the default when the key is missing or null) and a
// setter writes it and makes it take effect at once: in the engine's prompt
// switches, its route-calculation network mode, the map's traffic mode,
// the idle timer or the guidance views' day/night style. Main thread.
//
// Every setter saves its store at once: a value the user set is kept
// even when the application dies in the foreground.
#include <functional>
#include <string>

class QCommonLiteStorage;
class QNaviLiteStorage;
class QNaviDayNightTimer;

// The logic-layer calls the setters make, in one table so that tests can
// record them. The default table goes to the application manager's handles
// and the NL_ functions (which do nothing on a null handle).
struct SettingLogicCalls {
    void* (*getGuidanceHandle)();
    void* (*getMapHandle)();
    int (*setOverSpeedWarning)(void* guidance, int on);
    int (*setStraightWarning)(void* guidance, int on);
    int (*setNetMode)(void* guidance, int mode);
    void (*switchITSMode)(void* map, int itsMode);
};
// The calls in use (the default table unless one was put in place).
const SettingLogicCalls& settingLogicCalls();
// Puts a table in place; nullptr restores the default.
void setSettingLogicCalls(const SettingLogicCalls* calls);
const SettingLogicCalls& defaultSettingLogicCalls();

// Posted (the manager as object) once a setter has stored its value, so
// that a page showing the settings shows what is stored whoever set it.
extern const char* const kQNaviSettingChangedNotification;  // "qnavi_SettingChanged"

// Keys of the common store.
extern const char* const kQNaviConfigShowDeclaration;  // "q_navi_config_show_declaration"
extern const char* const kQNaviConfigScreenLight;      // "q_navi_config_screen_light"
extern const char* const kQNaviConfigOrientation;      // "q_navi_config_orientation"
// Keys of the global store ("q_navi_config_daynight" is the day/night
// timer's kQNaviConfigDayNight).
extern const char* const kQNaviConfigShowOverSpeed;  // "q_navi_config_show_over_speed"
extern const char* const kQNaviConfigShowStraight;   // "q_navi_config_show_straight"
extern const char* const kQNaviConfigCalcNetMode;    // "q_navi_config_calcnetmode"
extern const char* const kQNaviConfigTrafficMode;    // "q_navi_config_trafficmode"

class QSettingManager {
public:
    // The shared manager over the shared stores and day/night timer; made
    // on the first call and never released.
    static QSettingManager* sharedManager();
    // A manager over other stores (tools and tests).
    QSettingManager(QCommonLiteStorage* common, QNaviLiteStorage* navi, QNaviDayNightTimer* dayNightTimer);
    QSettingManager(const QSettingManager&) = delete;
    QSettingManager& operator=(const QSettingManager&) = delete;

    // YES: the disclaimer page opens before the home screen (default YES).
    bool showAnnounces() const;
    void setShowAnnounces(bool v);
    // YES: the idle timer is off, the screen stays on (default YES).
    bool keepScreenUnlock() const;
    void setKeepScreenUnlock(bool v);
    // Landscape allowed (default YES).
    bool canLandscape() const;
    void setCanLandscape(bool v);
    // Guidance speaks the over-speed warning (default YES).
    bool overSpeedWarning() const;
    void setOverSpeedWarning(bool v);
    // Guidance speaks the go-straight prompt (default NO).
    bool straightWarning() const;
    void setStraightWarning(bool v);
    // 0 automatic, 1 always day, 2 always night (default 0). Another value
    // is stored as given and leaves the style as it is.
    int dayNightType() const;
    void setDayNightType(int t);
    // At launch: the style in force follows an always-day or always-night
    // choice (a store an earlier build left with the two apart keeps
    // showing one and drawing the other). Saves only what it changed.
    void applyDayNightType();
    // Route calculation: 0 offline first, 1 online first (default 0).
    int calcNetMode() const;
    void setCalcNetMode(int m);
    // Traffic on the map: 0 real-time, 1 historical (default 1).
    int trafficMode() const;
    void setTrafficMode(int m);

    // Called with a line for each effect of a setter, in order (store
    // write, save, engine call, idle timer, notification); empty: nothing
    // is told.
    std::function<void(const std::string&)> trace;

private:
    void Trace(const std::string& line) const {
        if (trace) trace(line);
    }
    void SaveCommon();
    void SaveGlobal();
    void Changed();

    QCommonLiteStorage* common_;
    QNaviLiteStorage* navi_;
    QNaviDayNightTimer* dayNightTimer_;
};
