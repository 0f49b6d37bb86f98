#pragma once
// The model and controller of the turn-by-turn guidance page, one for the
// process: the guidance type and re-plan flag, the seven-state view machine
// whose transitions decide which panels show and how the camera follows the
// car, the camera operations of the page, the delayed auto-actions, and the
// handlers of the engine's guidance events. It never draws: it writes the
// panels' state into the global store of QNaviLiteStorage and posts
// "Notification_QNavi_UpdateSubviews" naming the panels to redraw; the
// engine is reached through the logic-layer calls only. Main thread.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>

#include "framework/mapcontrol/MapStatus.h"
#include "platform/plist/PlistValue.h"

enum QNaviStatus {
    kQNaviStatusExit = 0,     // no guidance on the page; entered on arrival
    kQNaviStatusCalc = 1,     // a route is being (re)calculated
    kQNaviStatusReady = 2,    // a route is selected, guidance about to start
    kQNaviStatusViewAll = 3,  // the whole route fitted on screen
    kQNaviStatusMap = 4,      // the user browses; the camera stays
    kQNaviStatus2D = 5,       // following the car, north up, flat
    kQNaviStatus3D = 6,       // following the car, heading up, tilted
};

class QNaviModel {
public:
    static QNaviModel* getInstance();
    static void releaseInstance();
    QNaviModel();
    ~QNaviModel();
    QNaviModel(const QNaviModel&) = delete;
    QNaviModel& operator=(const QNaviModel&) = delete;

    // The name of a state ("StatusExit" … "Status3D"); "" outside 0..6.
    static std::string statusName(int status);

    // ---- life and shared state
    // Before the page shows: the type, the start keys, then Ready.
    void reset(int type);
    // Runs the transition method "FSM_<from>_<to>" when there is one, then
    // stores the new state (a nested change made by the action is
    // overwritten).
    void setStatus(int status);
    int status() const { return status_; }
    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    bool recalculate() const { return recalculate_; }
    void setRecalculate(bool on) { recalculate_ = on; }
    // The page takes gestures and most buttons (states 3 to 6).
    bool checkNeedToResponse() const;
    // The guidance page is the top page.
    bool isNaviProcessPageOnTop() const;

    // ---- the refresh protocol: null (every panel), a class name or an
    // array of class names.
    void refreshUIViews(const tamor_platform::PlistValue* which);
    void refreshAll() { refreshUIViews(nullptr); }
    void refreshOne(const char* name);
    void refreshList(std::initializer_list<const char*> names);
    // `which` names `name`: yes for null, equality for a string,
    // membership for an array.
    static bool orignalMessage(const tamor_platform::PlistValue* which, const std::string& name);

    // ---- guidance control
    void prepareStartNavi();
    void startNavi();
    void pauseNavi();
    void resumeNavi();
    bool IsGuidancePaused();
    void stopNavi();
    void exitNavi();
    void setBrowser(bool on);
    // Plans the way back to where the route started.
    void getBackRoute();
    void deleteRoute() {}
    void delViaPoint() {}
    // "wz09mc" to "gcj02ll"; false when the conversion fails.
    static bool MM2LL(double x, double y, double* lon, double* lat);

    // ---- camera and layers
    void moveCarToCenter();
    void setCarRotateMode(bool northUp);
    void enterViewAll();
    void exitViewAll();
    void saveUserMapLevel();
    void restoreUserMapLevel();
    // Pixels from the screen centre to the car (doubled on a retina screen).
    int getScreenCarXOffset(bool northUp) const;
    double getScreenCarYOffset(bool northUp) const;
    void updateRouteLayer();
    void updateNodeLayer();
    void updateZoomInoutView();

    // ---- panels
    void showNaviViews();
    void hideNaviViews();
    void showViewsAfterStatusReady();
    void setNaviStatusSpin();
    void onExpandRoadViewHidenChange();
    void onHandleGPSTips(const std::string& text, bool show);

    // ---- image names for the panels
    std::string imageForCarButton() const;
    std::string imageForBottomLeftButton() const { return "qnavi_btn_exitnavi_normal"; }
    std::string imageForBottomLeftButtonPressed() const { return "qnavi_btn_exitnavi_pressed"; }
    std::string imageForBottomRightButton();
    std::string imageForBottomRightButtonPressed();
    std::string imageForITSButton() const;

    // ---- delayed auto-actions (a new request restarts the delay)
    void autoHideViewsLater();
    void cancelAutoHideViews();
    void autoReturnToCarPositionLater();
    void cancelAutoReturnToCarPosition();
    void autoReturnViewAllLater();
    void cancelAutoReturnViewAll();
    void autoRefeshZoomInoutButtonsLater();
    void cancelRefeshZoomInoutButtons();
    void autoSaveUsersMapLevelLater();
    void cancelSaveUsersMapLevel();
    void autoUpdateNaviRouteNodeLayerLater(bool twice);
    void cancelUpdateNaviRouteNodeLayer();
    void restartAllDealyExecute();
    void cancelAllDelayExecute();
    void commonDelayExcuteAfterTapAction();
    void returnToCarPosition();
    void returnToViewAll();

    // ---- engine events
    void onhandleBeginYawing();
    void onHandleRerouteEnd();
    void onHandleNaviEnd1() {}
    void onHandleNaviEnd2();
    void onHandleRoutePlanResult();
    void onHandleStartNavi();
    void onHandleAfterStartNavi();
    void onHandleSimpleTips();
    void onHandleExpandRoadMap(bool board);
    void onHandleExtentSimpleTips();
    void onHandleRemainInfoUpdate();
    void onHandleCurRoadNameUpdate();
    void onHandleGPSChange(bool fixed);
    void HideTips();
    void onHandleSaveLevelAndZoomout();
    void onHandleRestoreLevelAndZoomin();
    void onHandleNaviRouteUpdate();
    void onHandleNaviCarUpdate();
    void onHandleNaviNodeUpdate();
    void onHandleVehicleLine() {}

    // ---- the driver's actions: buttons (QNaviModelActions.cpp)
    void onCarButtonViewClicked();
    void onHandleCompassClicked();
    void onHandleITSControlButtonClicked();
    void onHandleZoomInButtonClicked();
    void onHandleZoomOutButtonClicked();
    void onHandleTrafficButtonClicked();
    void onHandleSpeedControlButtonClicked();
    void onHUDButtonViewClicked();
    void onARButtonClicked();
    void onArToHUDButtonClicked();
    void onARExitButtonClicked();
    void onHandleBottomLeftButtonClicked();
    void onHandleBottomMiddleButtonClicked() {}
    void onHandleRightBottomButtonClicked();
    void onHandleSummaryViewClicked();
    void onHandleExpandRoadViewClicked() {}
    void onTurnAroundIconViewClicked() {}
    void onHandleMBNoticeTipsViewClicked() {}
    // ---- gestures
    void onHandleSingleTap() {}
    void onHandleDoubleTap();
    void onHandleTwoFignerTap();
    void onHandleLongPress() {}
    void onHandleNormalPress() {}
    void onHandleBeginTouch();
    void onHandleMoveTouch();
    void onHandleEndTouch();
    void onHandleFlying();
    void onHandleOverlook(float amount);
    void onHandleRotate(float degrees);
    void onHandleScale(float scale);
    // ---- the page's and the application's life cycle
    void handleBeforeEnterNaviPage();
    void handleBeforeExitNaviPage();
    void handleAppBecomeActive();
    void handleAppResignActive();
    void handleAppEnterBackground() {}
    void handleAppEnterForeground();
    // The zoom buttons' new level from the map's (floor, one step, 3 to 19).
    static float zoomLevel(float level, bool in);
    // Shows a navigation alert with the guidance page's delegate; the page
    // sets it when it loads (unset: the alert has no delegate).
    std::function<void(int kind)> showNaviAlertView;

    // The tick (ms) at which the AR page was opened; -1 while no visit is
    // timed.
    static int64_t arStartTick();
    static void setArStartTick(int64_t tick);

    // Tools that trace the page: every stored state change (from, to) and
    // every map status the model applies or animates to.
    std::function<void(int from, int to)> statusObserver;
    std::function<void(const _tamor_framework::CMapStatus& status)> cameraObserver;

    // The actions of the transitions, by method name ("FSM_Status2D_StatusMap").
    using Action = void (QNaviModel::*)();
    static Action transition(const std::string& method);

private:
    // Self-transition bodies and the cross transitions built on them.
    void Arrival();
    void Calculating();
    void CalcDone();
    void Ready();
    void Overview();
    void Browse();
    void Follow2D();
    void Follow3D();
    void ExitViewAllThen2D();
    void ExitViewAllThen3D();
    void Nothing() {}

    void ApplyStatus(const _tamor_framework::CMapStatus& status);
    void AnimateStatus(const _tamor_framework::CMapStatus& status, unsigned ms);
    std::string PerformKey(const char* selector) const;
    void PerformLater(const char* selector, uint64_t ms, std::function<void()> block);
    void CancelPerform(const char* selector);
    // The following state after a start or a re-plan.
    int FollowingState(bool overviewStays) const;

    std::recursive_mutex lock_;
    int type_ = 0;
    int status_ = kQNaviStatusExit;
    bool recalculate_ = false;
};
