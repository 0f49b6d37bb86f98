/*
 * Runs the guidance page's logic: engine records, taps and delayed calls become a status, panel
 * values and camera moves. setStatus looks up an action by the old and new status and runs it.
 * Actions and event handlers write panel values into the global lite storage, then post a
 * notification naming the views to redraw, so values must be written before the refresh. Camera
 * moves read the map's status, change some fields and hand it back. reset comes before startNavi,
 * since it sets the type that many branches depend on. Delayed work runs on the main run loop
 * under keys that can be cancelled.
 */
#include "app/guide/QNaviModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QNaviBaseView.h"
#include "app/common/KFExtension.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviTool.h"
#include "app/guide/QNaviAlertViewManager.h"
#include "app/guide/QNaviBridge.h"
#include "app/guide/QNaviMath.h"
#include "app/guide/QNaviModelKeys.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/mapview/QMapView.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

using _tamor_framework::CMapStatus;
using tamor_platform::PlistValue;

namespace {

std::mutex g_modelLock;
std::unique_ptr<QNaviModel> g_model;
// Kept outside the model, so the value survives releaseInstance.
int64_t g_arStartTick = -1;

// Indexed by the status number and also used to build the transition keys, so the order must match
// the status constants.
const char* const kStatusNames[7] = {"StatusExit", "StatusCalc", "StatusReady", "StatusViewAll",
                                     "StatusMap",  "Status2D",   "Status3D"};

constexpr uint32_t kResultMissingData = 0x80000010u;
constexpr int kEventReplanSucceeded = 1875, kEventReplanFailed = 1876;
constexpr unsigned kAnimationMs = 300;
constexpr float kMinLevel = 15, kMaxLevel = 20, kDefaultLevel = 18, kCloseUpLevel = 19;
constexpr float kNorthUpRotation = 0.01f;
constexpr int kLayerNaviNode = 8, kLayerNaviRoute = 10, kLayerGuideLine = 15;

QMutableDictionary& ModelG() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
// Stores the strings "1" and "0", while Bool below stores a real boolean. Some keys, such as
// kQNaviNoticeHidden, are written both ways, so read them through GBool rather than by their
// stored type.
void Flag(const char* key, bool hidden) { ModelG().setValue(PlistValue(std::string(hidden ? "1" : "0")), key); }
void Bool(const char* key, bool on) { ModelG().setValue(PlistValue::Boolean(on), key); }
void Int(const char* key, int v) { ModelG().setValue(PlistValue::Integer(v), key); }
void Text(const char* key, const std::string& v) { ModelG().setValue(PlistValue(v), key); }
void Save() { QNaviLiteStorage::getInstance()->saveGlobalLiteStorage(); }
bool GBool(const char* key, bool def) { return ModelG().boolValueForKey(key, def); }
int GInt(const char* key, int def) { return ModelG().intValueForKey(key, def); }
std::string GText(const char* key) { return ModelG().stringValueForKey(key, "", 0); }

const NaviLogicCalls& NL() { return naviLogicCalls(); }
void* Guidance() { return NL().getGuidanceHandle(); }
void* Map() { return NL().getMapHandle(); }

// A UTF-16 field up to its first zero (at most its units), as UTF-8.
std::string Field(const unsigned short* units, int count) {
    // A field whose units are all in use has no terminator. The copy with a zero added keeps the
    // conversion from reading past the end.
    std::vector<uint16_t> z(units, units + count);
    z.push_back(0);
    return qnavi::convertToNSString(z.data());
}

bool Landscape() { return qnavi::QNaviBaseView::isLandscape(); }
double RetinaFactor() { return QNaviTool::isRetinaScreen() ? 2.0 : 1.0; }
// The portrait long side of the screen, in points.
double ScreenHeight() { return qnavi::QNaviBaseView::portraitScreen().height; }
double MapViewHeight() { return QMapView::getInstance()->frame().height(); }
// With nothing stored the picture counts as hidden, so the camera offsets leave no room for it.
bool JunctionShown() { return !GBool(kQNaviExpandHidden, true); }
double JunctionHeight() { return JunctionShown() ? GInt(kQNaviExpandHeight, 300) : 0; }

PlistValue Names(std::initializer_list<const char*> names) {
    PlistValue::Array a;
    for (const char* n : names) a.emplace_back(std::string(n));
    return PlistValue(std::move(a));
}

}  // namespace

// ---- the state machine ------------------------------------------------------------------

QNaviModel::Action QNaviModel::transition(const std::string& method) {
    // Built once, with keys such as "FSM_StatusReady_Status2D". A pair without a row gives null,
    // and setStatus then changes the status without running an action. Calc has no rows to the
    // overview or the following states, so callers pass through Ready to reach them.
    static const std::map<std::string, Action> table = [] {
        std::map<std::string, Action> t;
        auto add = [&t](int from, int to, Action a) {
            t[std::string("FSM_") + kStatusNames[from] + "_" + kStatusNames[to]] = a;
        };
        add(kQNaviStatusExit, kQNaviStatusExit, &QNaviModel::Arrival);
        // Leaving while a route is still being calculated is no arrival: no notice and no
        // count-down.
        add(kQNaviStatusCalc, kQNaviStatusExit, &QNaviModel::Nothing);
        add(kQNaviStatusCalc, kQNaviStatusCalc, &QNaviModel::Calculating);
        add(kQNaviStatusCalc, kQNaviStatusReady, &QNaviModel::CalcDone);
        add(kQNaviStatusReady, kQNaviStatusExit, &QNaviModel::Arrival);
        add(kQNaviStatusReady, kQNaviStatusReady, &QNaviModel::Ready);
        add(kQNaviStatusReady, kQNaviStatusViewAll, &QNaviModel::Overview);
        add(kQNaviStatusReady, kQNaviStatus2D, &QNaviModel::Follow2D);
        add(kQNaviStatusReady, kQNaviStatus3D, &QNaviModel::Follow3D);
        add(kQNaviStatusViewAll, kQNaviStatusExit, &QNaviModel::Arrival);
        add(kQNaviStatusViewAll, kQNaviStatusCalc, &QNaviModel::Calculating);
        add(kQNaviStatusViewAll, kQNaviStatusViewAll, &QNaviModel::Overview);
        // Leaving the overview for a following state has to switch off the engine's view-all mode
        // first, hence the combined actions. Other states go straight to Follow2D or Follow3D.
        add(kQNaviStatusViewAll, kQNaviStatus2D, &QNaviModel::ExitViewAllThen2D);
        add(kQNaviStatusViewAll, kQNaviStatus3D, &QNaviModel::ExitViewAllThen3D);
        // Browsing, 2D and 3D can move freely among each other, so they share their rows. These
        // are also the only states from which entering the browsing state runs Browse.
        for (int from : {kQNaviStatusMap, kQNaviStatus2D, kQNaviStatus3D}) {
            add(from, kQNaviStatusExit, &QNaviModel::Arrival);
            add(from, kQNaviStatusCalc, &QNaviModel::Calculating);
            add(from, kQNaviStatusViewAll, &QNaviModel::Overview);
            add(from, kQNaviStatusMap, &QNaviModel::Browse);
            add(from, kQNaviStatus2D, &QNaviModel::Follow2D);
            add(from, kQNaviStatus3D, &QNaviModel::Follow3D);
        }
        return t;
    }();
    auto it = table.find(method);
    return it == table.end() ? nullptr : it->second;
}

std::string QNaviModel::statusName(int status) { return status >= 0 && status <= 6 ? kStatusNames[status] : ""; }

QNaviModel* QNaviModel::getInstance() {
    std::lock_guard<std::mutex> g(g_modelLock);
    if (!g_model) g_model = std::make_unique<QNaviModel>();
    return g_model.get();
}

void QNaviModel::releaseInstance() {
    // Filled under the lock but destroyed after it is released. The lock is not recursive, so a
    // destructor that led back to getInstance while it was held would deadlock.
    std::unique_ptr<QNaviModel> gone;
    {
        std::lock_guard<std::mutex> g(g_modelLock);
        gone = std::move(g_model);
    }
}

QNaviModel::QNaviModel() = default;

QNaviModel::~QNaviModel() {
    // Delayed blocks capture this, so whatever is still queued must be cancelled before the model
    // goes.
    cancelAllDelayExecute();
    cancelRefeshZoomInoutButtons();
    cancelSaveUsersMapLevel();
    cancelUpdateNaviRouteNodeLayer();
    for (const char* s : {"onHandleAfterStartNavi", "HideTips", "exitNavi"}) CancelPerform(s);
}

int64_t QNaviModel::arStartTick() { return g_arStartTick; }
void QNaviModel::setArStartTick(int64_t tick) { g_arStartTick = tick; }

// Prepares the model for a new run of the given type: 1 is a simulation, 0 is real guidance.
// Values that a previous run left in the store are put back to their starting state.
void QNaviModel::reset(int type) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    type_ = type;
    recalculate_ = false;
    Text(kQNaviCallBackToMap, "0");
    Int(kQNaviSpeedControlType, 2);
    Bool(kQNaviDemoUserPause, false);
    Bool(kQNaviHudMirror, false);
    // Set directly first, so that the next call is a Ready to Ready transition whatever the status
    // was. Coming from Exit, for instance, the table has no row to Ready and the panels would not
    // be set up.
    status_ = kQNaviStatusReady;
    setStatus(kQNaviStatusReady);
}

// The action runs while status_ still holds the old value; the observer is called after the
// change. The lock is recursive because reset calls this while holding it. Setting the current
// status again is meaningful: it runs the row from that status to itself, which is used to redo
// the camera.
void QNaviModel::setStatus(int status) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const int from = status_;
    if (Action a = transition("FSM_" + statusName(from) + "_" + statusName(status))) (this->*a)();
    status_ = status;
    if (statusObserver) statusObserver(from, status);
}

// Relies on the numeric order of the states: overview, browsing, 2D and 3D are 3 to 6.
bool QNaviModel::checkNeedToResponse() const { return status_ >= kQNaviStatusViewAll && status_ <= kQNaviStatus3D; }

// The camera methods ask this first, so that the map is not moved for guidance while another page
// is on top. An empty stack gives false.
bool QNaviModel::isNaviProcessPageOnTop() const {
    const auto* top = qnavi::QBaseNavigationController::GetInstance()->top();
    return top && std::string(top->ClassName()) == "QNaviViewController";
}

// ---- refresh ----------------------------------------------------------------------------

bool QNaviModel::orignalMessage(const PlistValue* which, const std::string& name) {
    // Null stands for a refresh of all views, a string for one view and an array for a list. Array
    // entries that are not strings are passed over.
    if (!which || which->isNull()) return true;
    if (which->isString()) return which->stringValue() == name;
    if (which->isArray()) {
        const auto& a = which->arrayValue();
        return std::any_of(a.begin(), a.end(),
                           [&](const PlistValue& v) { return v.isString() && v.stringValue() == name; });
    }
    return false;
}

void QNaviModel::refreshUIViews(const PlistValue* which) {
    // An inactive application gets no redraw. The values stay in the store for a later refresh.
    if (!tamor_platform::Application::Shared().active()) return;
    // Declared outside the block because which may point to it until the notification has been
    // posted.
    PlistValue narrowed;
    if (QMapView::getInstance()->isBackground()) {
        // The head-up display or the camera page covers the map: only they
        // redraw, and only when named.
        if (!isNaviProcessPageOnTop()) return;
        if (!GBool(kQNaviHudViewHidden, true) && orignalMessage(which, "QNaviHeadUpDisplayView"))
            narrowed = PlistValue(std::string("QNaviHeadUpDisplayView"));
        else if (!GBool(kQNaviArViewHidden, true) && orignalMessage(which, "QNaviARView"))
            narrowed = PlistValue(std::string("QNaviARView"));
        else
            return;
        which = &narrowed;
    }
    tamor_platform::NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, which);
}

void QNaviModel::refreshOne(const char* name) {
    const PlistValue v{std::string(name)};
    refreshUIViews(&v);
}

void QNaviModel::refreshList(std::initializer_list<const char*> names) {
    const PlistValue v = Names(names);
    refreshUIViews(&v);
}

// ---- state actions ----------------------------------------------------------------------

void QNaviModel::Arrival() {
    // Clears the turn, the tips and the junction picture, and puts the arrival text into the
    // notice. onHandleGPSTips recognises that text and leaves it alone while it is shown.
    Flag(kQNaviTurnHidden, true);
    Flag(kQNaviTurnProgressHidden, true);
    ModelG().setValue(PlistValue(PlistValue::Array{}), kQNaviExtendTipsArray);
    Flag(kQNaviExpandHidden, true);
    Bool(kQNaviExpandSetToHidden, true);
    Bool(kQNaviArViewHidden, true);
    Flag(kQNaviNoticeHidden, false);
    Flag(kQNaviNoticeLoading, false);
    Text(kQNaviNoticeText, kQNaviArrivedText);
    refreshAll();
    // The common alert goes first, so that the count-down alert does not appear together with it.
    qnavi::QAlertViewManager::getInstance()->dismiss();
    QNaviAlertViewManager::getInstance()->exitNaviCountDown();
}

// Strips the page down to the bottom bar, the scale and a loading notice. The wording and the
// close button depend on recalculate_, so callers set that flag before they change the status.
void QNaviModel::Calculating() {
    for (const char* k : {kQNaviTurnHidden, kQNaviTurnProgressHidden, kQNaviExtendTipsHidden}) Flag(k, true);
    ModelG().setValue(PlistValue(PlistValue::Array{}), kQNaviExtendTipsArray);
    for (const char* k : {kQNaviRoadConditionHidden, kQNaviCarButtonHidden, kQNaviHudButtonHidden, kQNaviExpandHidden})
        Flag(k, true);
    Flag(kQNaviExpandSetToHidden, true);
    for (const char* k : {kQNaviSpeedControlHidden, kQNaviSummaryHidden, kQNaviMenuHidden, kQNaviItsHidden,
                          kQNaviZoomHidden, kQNaviNoticeHidden})
        Flag(k, true);
    // A recalculation in the middle of guidance leaves the head-up display or camera page as it
    // is; a first calculation closes both.
    if (!recalculate_) {
        Flag(kQNaviHudViewHidden, true);
        Flag(kQNaviArViewHidden, true);
    }
    for (const char* k : {kQNaviBottomViewHidden, kQNaviBottomButtonHidden, kQNaviMapScaleHidden, kQNaviMbNoticeHidden})
        Flag(k, false);
    Flag(kQNaviMbNoticeLoading, true);
    if (recalculate_) {
        Text(kQNaviMbNoticeText, "重新算路中...");
        Flag(kQNaviMbNoticeCloseHidden, false);
    } else {
        Text(kQNaviMbNoticeText, "路径规划中...");
        Flag(kQNaviMbNoticeCloseHidden, true);
    }
    refreshAll();
}

void QNaviModel::CalcDone() {
    Flag(kQNaviMbNoticeHidden, true);
    // After a recalculation the same notice stays up with a success text and without its loading
    // mark. After a first calculation it goes, and the summary of the route is shown instead.
    if (recalculate_) {
        Flag(kQNaviMbNoticeHidden, false);
        Flag(kQNaviMbNoticeLoading, false);
        Flag(kQNaviMbNoticeCloseHidden, true);
        Text(kQNaviMbNoticeText, "偏航规划成功");
    } else {
        QNaviRoutePlanManager* plan = QNaviRoutePlanManager::getInstance();
        // There may be no detail, and then distance and time are shown as 0. Likewise, a missing
        // or untitled last node falls back to a general word for the destination.
        const auto detail = plan->getCurRouteDetailInfo();
        Flag(kQNaviSummaryHidden, false);
        Int(kQNaviSummaryDistance, detail ? detail->unLength : 0);
        Int(kQNaviSummaryTime, detail ? detail->unPasstime : 0);
        std::string address;
        if (plan->getCurNodeCount() > 0)
            if (auto last = plan->getNodeAtIndex(plan->getCurNodeCount() - 1)) address = last->title;
        Text(kQNaviSummaryAddress, address.empty() ? "终点" : address);
    }
    refreshList({"QNaviMBNoticeTipsView", "QNaviSummaryView"});
    showViewsAfterStatusReady();
    // The controls just shown are hidden again after five seconds unless something restarts the
    // delay.
    autoHideViewsLater();
}

void QNaviModel::Ready() {
    for (const char* k : {kQNaviTurnHidden, kQNaviTurnProgressHidden, kQNaviExtendTipsHidden}) Flag(k, true);
    ModelG().setValue(PlistValue(PlistValue::Array{}), kQNaviExtendTipsArray);
    for (const char* k : {kQNaviHudViewHidden, kQNaviArViewHidden, kQNaviHudButtonHidden, kQNaviExpandHidden})
        Flag(k, true);
    Flag(kQNaviExpandSetToHidden, true);
    for (const char* k : {kQNaviSummaryHidden, kQNaviMenuHidden, kQNaviNoticeHidden, kQNaviMbNoticeHidden,
                          kQNaviCarButtonHidden, kQNaviSpeedControlHidden})
        Flag(k, true);
    for (const char* k : {kQNaviBottomViewHidden, kQNaviBottomButtonHidden, kQNaviMapScaleHidden,
                          kQNaviRoadConditionHidden, kQNaviZoomHidden, kQNaviItsHidden})
        Flag(k, false);
    // A simulation gets the speed control. Real guidance gets the car button and the head-up
    // display button instead.
    if (type_ == 1) {
        Flag(kQNaviSpeedControlHidden, false);
    } else {
        Flag(kQNaviCarButtonHidden, false);
        Flag(kQNaviHudButtonHidden, false);
    }
    refreshAll();
    autoHideViewsLater();
}

void QNaviModel::Overview() {
    // The saved last status becomes the overview, but kQNaviStatusBeforeViewAll is left alone, so
    // the choice between 2D and 3D outlasts the overview.
    enterViewAll();
    Int(kQNaviLastStatus, kQNaviStatusViewAll);
    Save();
}

void QNaviModel::Browse() { setBrowser(true); }

// The status is saved under two keys: the last status, which the overview may overwrite, and the
// one to go back to after it. Browsing ends before the camera moves. setCarRotateMode sets
// rotation, tilt, level and offset; moveCarToCenter then changes just the centre.
void QNaviModel::Follow2D() {
    Int(kQNaviLastStatus, kQNaviStatus2D);
    Int(kQNaviStatusBeforeViewAll, kQNaviStatus2D);
    Save();
    setBrowser(false);
    setCarRotateMode(true);
    moveCarToCenter();
}

// The same steps as Follow2D, but with the map turned to the car's heading and tilted.
void QNaviModel::Follow3D() {
    Int(kQNaviLastStatus, kQNaviStatus3D);
    Int(kQNaviStatusBeforeViewAll, kQNaviStatus3D);
    Save();
    setBrowser(false);
    setCarRotateMode(false);
    moveCarToCenter();
}

void QNaviModel::ExitViewAllThen2D() {
    exitViewAll();
    Follow2D();
}

void QNaviModel::ExitViewAllThen3D() {
    exitViewAll();
    Follow3D();
}

// ---- guidance control -------------------------------------------------------------------

void QNaviModel::prepareStartNavi() {
    // Selects the route of the current plan mode. The bridge calls this before it pushes the
    // guidance page, and startNavi relies on the selection having been made.
    NL().guidanceSelectRoute(Guidance(), QNaviRoutePlanManager::getInstance()->getCurRoutePlanMode());
}

void QNaviModel::startNavi() {
    void* h = Guidance();
    if (type_ == 1) {
        // One speed step is sent for each level above 1, at most two: level 1 sends none, level 2
        // one and level 3 two. reset stores 2, so a fresh simulation sends one.
        const int speed = GInt(kQNaviSpeedControlType, 1);
        for (int i = 1; i < speed && i < 3; ++i) NL().guidanceChangeDemoSpeed(h, 20);
        NL().guidanceSetLocateMode(h, 2);
    } else {
        NL().guidanceSetLocateMode(h, 1);
    }
    NL().guidanceStartRouteGuide(h);
}

void QNaviModel::pauseNavi() { NL().guidancePauseRouteGuide(Guidance()); }
void QNaviModel::resumeNavi() { NL().guidanceResumeRouteGuide(Guidance()); }

bool QNaviModel::IsGuidancePaused() {
    navi::_NE_NaviStatus_t s{};
    NL().guidanceGetNaviStatus(Guidance(), &s);
    // Paused counts only while a guide state is set. The record starts zeroed, so an engine that
    // fills in nothing reads as not paused.
    return s.guideState != 0 && s.paused != 0;
}

// A route calculation still under way is cancelled first. The view-all mode is cleared at the end,
// so it does not carry over into the next run.
void QNaviModel::stopNavi() {
    QNaviRoutePlanManager::getInstance()->cancelLastRoutePlan();
    NL().guidanceStopRouteGuide(Guidance());
    NL().guidanceSetViewAllStatus(Guidance(), 0);
}

void QNaviModel::exitNavi() { QNaviBridge::getInstance().exitNavi(); }

void QNaviModel::setBrowser(bool on) { NL().guidanceSetBrowseStatus(Guidance(), on ? 1 : 0); }

void QNaviModel::getBackRoute() {
    // Guidance stops before the node list is touched. Each later step runs only if the one before
    // it succeeded, and a failure at any point falls through to the alert below.
    stopNavi();
    QNaviRoutePlanManager* plan = QNaviRoutePlanManager::getInstance();
    bool ok = false;
    if (auto start = plan->getNodeAtIndex(0)) {
        // The old start becomes the destination: a copy, as the node list
        // is rebuilt.
        auto back = std::make_shared<QNaviRoutePlanNode>(*start);
        if (plan->clearAllNode() && plan->setStartNodeWithMyLoc()) {
            // The own-position title would be wrong for a destination, since the new start carries
            // that meaning. The address takes its place, or a general word when there is none.
            if (back->title == kQNaviMyLocationTitle) back->title = back->address.empty() ? "目的地" : back->address;
            plan->setNode(back, 1);
            if (QNaviRoutePlanProxy::getInstance()->getBackRoutePlan(plan->getCurRoutePlanMode()) == 1) {
                // Cleared before the status changes, so that Calculating treats this as a first
                // calculation and not as a reroute.
                recalculate_ = false;
                setStatus(kQNaviStatusCalc);
                ok = true;
            }
        }
    }
    if (ok) return;
    qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string(kQNaviPlanFailedText));
    // The delay leaves the message visible for a second before the page goes.
    PerformLater("exitNavi", 1000, [this] { exitNavi(); });
}

bool QNaviModel::MM2LL(double x, double y, double* lon, double* lat) {
    return navi::NE_CoordTransform("wz09mc", "gcj02ll", x, y, lon, lat) == 0;
}

// ---- camera -----------------------------------------------------------------------------

void QNaviModel::ApplyStatus(const CMapStatus& status) {
    NL().mapSetMapStatus(Map(), status);
    // The observer gets the status that was asked for, not one read back from the map.
    // AnimateStatus does the same and reports the end of the move at its start.
    if (cameraObserver) cameraObserver(status);
}

void QNaviModel::AnimateStatus(const CMapStatus& status, unsigned ms) {
    NL().mapAnimateToMapStatus(Map(), status, ms);
    if (cameraObserver) cameraObserver(status);
}

// Moves the car sideways just in landscape with a junction picture. For a long side of 480 points
// that is 240 / 2 = 120, or 240 on a retina screen. The argument has no effect.
int QNaviModel::getScreenCarXOffset(bool) const {
    int x = 0;
    if (Landscape() && JunctionShown()) x = static_cast<int>(ScreenHeight() * 0.5) / 2;
    return static_cast<int>(x * RetinaFactor());
}

// Callers negate the result. In portrait with a map 480 high, following the heading gives 480 / 4
// = 120 points. A junction picture 240 high makes it 720 / 4 - 55.5 = 124.5. North up gives 0
// without a picture and 240 / 2 - 37 = 83 with it. A retina screen doubles the values.
double QNaviModel::getScreenCarYOffset(bool northUp) const {
    const bool junction = JunctionShown();
    const double f = MapViewHeight();
    double y = 0;
    if (Landscape()) {
        if (!northUp) y = f * 0.25 - (junction ? 44 : 0);
    } else if (northUp) {
        y = junction ? static_cast<int>(JunctionHeight()) / 2 - 37 : 0;
    } else {
        y = (f + JunctionHeight()) * 0.25 - (junction ? 55.5 : 0);
    }
    return y * RetinaFactor();
}

void QNaviModel::setCarRotateMode(bool northUp) {
    if (!isNaviProcessPageOnTop()) return;
    NL().guidanceSetCarRotateMode(Guidance(), northUp ? 1 : 0);
    CMapStatus s;
    NL().mapGetMapStatus(Map(), &s);
    s._ptOffset.x = getScreenCarXOffset(northUp);
    s._ptOffset.y = static_cast<int>(-getScreenCarYOffset(northUp));
    // The stored level is raised to 15 if it is lower, and 18 is used when none is stored. There
    // is no upper limit here, unlike in restoreUserMapLevel.
    s._Level = std::max(kMinLevel, ModelG().floatValueForKey(kQNaviUserMapLevel, kDefaultLevel));
    if (northUp) {
        s._Rotation = kNorthUpRotation;
        s._Overlooking = 0;
    } else {
        double heading = 0;
        NL().guidanceGetCarDirection(Guidance(), &heading);
        // Rotation has a floor of 0.01, also used for north up, so a heading of 0 is passed on as
        // 0.01.
        s._Rotation = heading < kNorthUpRotation ? kNorthUpRotation : static_cast<float>(heading);
        s._Overlooking = -45;
    }
    ApplyStatus(s);
    autoUpdateNaviRouteNodeLayerLater(true);
    autoRefeshZoomInoutButtonsLater();
}

void QNaviModel::moveCarToCenter() {
    if (!isNaviProcessPageOnTop()) return;
    navi::_NE_Pos_t car{};
    // A zero in either coordinate counts as no position yet. The map stays where it is then, as it
    // does when the conversion fails.
    if (NL().guidanceGetCarPos(Guidance(), &car) != 0 || car.x == 0 || car.y == 0) return;
    double x = 0, y = 0;
    if (navi::NE_CoordTransform("gcj02ll", "wz09mc", car.x, car.y, &x, &y) != 0) return;
    CMapStatus s;
    NL().mapGetMapStatus(Map(), &s);
    s._CenterPt.x = x;
    s._CenterPt.y = y;
    AnimateStatus(s, kAnimationMs);
}

void QNaviModel::enterViewAll() {
    if (!isNaviProcessPageOnTop()) return;
    // A return to the car that was queued while browsing would otherwise still be waiting after
    // the overview has opened.
    cancelAutoReturnToCarPosition();
    NL().guidanceSetViewAllStatus(Guidance(), 1);
    autoUpdateNaviRouteNodeLayerLater(true);
    CMapStatus s;
    NL().mapGetMapStatus(Map(), &s);
    // Rotation, tilt and offset are cleared and applied before the level is asked for, so the fit
    // is computed for a flat, north-up, centred map.
    s._Rotation = kNorthUpRotation;
    s._Overlooking = 0;
    s._ptOffset.x = 0;
    s._ptOffset.y = 0;
    ApplyStatus(s);

    navi::_NE_Rect_Ex_t b{};
    if (NL().guidanceGetRouteBound(Guidance(), &b) == 0) {
        // Taken before the bounds grow, so the margin of a sixth on each side follows the route's
        // own size and not the enlarged one.
        const int width = b.right - b.left, height = b.top - b.bottom;
        if (JunctionShown()) {
            if (!Landscape()) {
                const double h = ScreenHeight();
                const double e = JunctionHeight() + 74;
                // Stretches the bounds so the route fits the part below the picture. With a screen
                // height of 480 and a picture of 240, e is 314 and k is 480 / 166 - 1, about 1.89.
                // A route 1000 high then grows by 945 at the top and the bottom. A picture that
                // leaves no room gives k = 0.
                const double k = e < h ? h / (h - e) - 1 : 0;
                const int grow = static_cast<int>(std::trunc(k * (b.top - b.bottom))) / 2;
                b.top += grow;
                b.bottom -= grow;
            } else {
                // In landscape the width doubles: half of it is added on either side.
                const int grow = (b.right - b.left) / 2;
                b.left -= grow;
                b.right += grow;
            }
        }
        const float level = NL().mapGetLevelByBound(Map(), b.left - width / 6, b.top + height / 6, b.right + width / 6,
                                                    b.bottom - height / 6);
        // 0 and -1 are not usable levels. The camera then keeps its level and centre, and just the
        // offset below is applied.
        if (level != 0 && level != -1) {
            s._Level = level;
            s._CenterPt.x = (b.left + b.right) / 2;
            s._CenterPt.y = (b.top + b.bottom) / 2;
            AnimateStatus(s, kAnimationMs);
        }
    }
    // The offset comes last, because the level was computed without one. It moves the fitted route
    // clear of the junction picture.
    s._ptOffset.x = getScreenCarXOffset(true);
    s._ptOffset.y = static_cast<int>(-getScreenCarYOffset(true));
    ApplyStatus(s);
    autoRefeshZoomInoutButtonsLater();
    autoUpdateNaviRouteNodeLayerLater(true);
}

void QNaviModel::exitViewAll() {
    if (!isNaviProcessPageOnTop()) return;
    NL().guidanceSetViewAllStatus(Guidance(), 0);
    autoRefeshZoomInoutButtonsLater();
}

void QNaviModel::saveUserMapLevel() {
    CMapStatus s;
    // A zero result leaves the stored level as it was. The guidance getters use the opposite
    // sense, where zero is success.
    if (NL().mapGetMapStatus(Map(), &s) == 0) return;
    ModelG().setValue(PlistValue::Real(s._Level), kQNaviUserMapLevel);
}

void QNaviModel::restoreUserMapLevel() {
    CMapStatus s;
    NL().mapGetMapStatus(Map(), &s);
    // Kept between 15 and 20, with 18 when nothing is stored.
    s._Level = std::clamp(ModelG().floatValueForKey(kQNaviUserMapLevel, kDefaultLevel), kMinLevel, kMaxLevel);
    ApplyStatus(s);
    NL().mapUpdateBaseLayers(Map());
}

void QNaviModel::updateRouteLayer() { NL().mapUpdateLayer(Map(), kLayerNaviRoute); }

void QNaviModel::updateNodeLayer() {
    NL().mapUpdateLayer(Map(), kLayerNaviNode);
    NL().mapUpdateLayer(Map(), kLayerGuideLine);
}

void QNaviModel::updateZoomInoutView() {
    NL().mapUpdateBaseLayers(Map());
    refreshOne("QNaviZoomInOutView");
}

// ---- panels -----------------------------------------------------------------------------

namespace {
// Shows or hides the controls that come and go with a tap or the five-second delay. The set
// depends on the type: a simulation has the speed control, real guidance the car and head-up
// display buttons. Another type changes nothing.
void ShowOrHide(int type, bool hide) {
    QNaviModel* m = QNaviModel::getInstance();
    if (type == 1) {
        for (const char* k : {kQNaviZoomHidden, kQNaviItsHidden, kQNaviSpeedControlHidden, kQNaviBottomButtonHidden})
            Flag(k, hide);
        m->refreshList({"QNaviZoomInOutView", "QNaviITSControlView", "QNaviSpeedControlView", "QNaviBottomView",
                        "QNaviMapScaleView"});
    } else if (type == 0) {
        for (const char* k : {kQNaviItsHidden, kQNaviZoomHidden, kQNaviBottomButtonHidden, kQNaviCarButtonHidden,
                              kQNaviHudButtonHidden})
            Flag(k, hide);
        // Hiding the controls also closes the menu, but showing them does not open it again.
        if (hide) {
            Flag(kQNaviMenuHidden, true);
            m->refreshList({"QNaviBottomView", "QNaviZoomInOutView", "QNaviITSControlView", "QNaviCarButtonView",
                            "QNaviHUDButtonView", "QNaviMapScaleView", "QNaviMenuView"});
        } else {
            m->refreshList({"QNaviBottomView", "QNaviZoomInOutView", "QNaviITSControlView", "QNaviCarButtonView",
                            "QNaviHUDButtonView", "QNaviMapScaleView"});
        }
    }
}
}  // namespace

void QNaviModel::showNaviViews() { ShowOrHide(type_, false); }
void QNaviModel::hideNaviViews() { ShowOrHide(type_, true); }

void QNaviModel::showViewsAfterStatusReady() {
    if (type_ == 1) {
        for (const char* k : {kQNaviZoomHidden, kQNaviItsHidden, kQNaviRoadConditionHidden, kQNaviSpeedControlHidden,
                              kQNaviBottomButtonHidden})
            Flag(k, false);
        refreshList({"QNaviZoomInOutView", "QNaviSpeedControlView", "QNaviITSControlView", "QNaviRoadConditionView",
                     "QNaviBottomView", "QNaviMapScaleView", "QNaviNetworkView"});
    } else {
        for (const char* k : {kQNaviZoomHidden, kQNaviItsHidden, kQNaviRoadConditionHidden, kQNaviCarButtonHidden,
                              kQNaviHudButtonHidden, kQNaviBottomButtonHidden})
            Flag(k, false);
        refreshList({"QNaviZoomInOutView", "QNaviITSControlView", "QNaviRoadConditionView", "QNaviBottomView",
                     "QNaviCarButtonView", "QNaviHUDButtonView", "QNaviMapScaleView", "QNaviNetworkView"});
    }
}

// Enters the present state once more so that its camera offsets are recomputed. From browsing it
// goes back to 2D or 3D, whichever was in use before. In the Exit, Calc and Ready states just the
// views are refreshed.
void QNaviModel::setNaviStatusSpin() {
    if (status_ == kQNaviStatusMap)
        setStatus(GInt(kQNaviStatusBeforeViewAll, kQNaviStatus3D) == kQNaviStatus3D ? kQNaviStatus3D : kQNaviStatus2D);
    else if (status_ == kQNaviStatusViewAll || status_ == kQNaviStatus2D || status_ == kQNaviStatus3D)
        setStatus(status_);
    refreshAll();
}

void QNaviModel::onExpandRoadViewHidenChange() {
    // The car's place on the screen depends on whether the junction picture is shown, so the
    // camera is redone before the panels around it are laid out.
    setNaviStatusSpin();
    refreshList({"QNaviNextRoadNameView", "QNaviTurnAroundIconView", "QNaviRemainDistTimeView", "QNaviExtendTipsView",
                 "QNaviRoadConditionView", "QNaviSpeedControlView", "QNaviCarButtonView", "QNaviHUDButtonView",
                 "QNaviMapScaleView", "QNaviBottomView", "QNaviITSControlView", "QNaviCompassAdapterView",
                 "QNaviNetworkView"});
}

void QNaviModel::onHandleGPSTips(const std::string& text, bool show) {
    const bool hidden = GBool(kQNaviNoticeHidden, false);
    const std::string shown = GText(kQNaviNoticeText);
    // Nothing to do when the tip is already hidden and should be hidden, or is already shown with
    // this very text.
    if (hidden == !show && (!show || text == shown)) return;
    // The arrival line stays while it is shown (a later run's tips are
    // not held back by the text it left in the store).
    if (!hidden && shown == kQNaviArrivedText) return;
    if (show) {
        // The weak-signal tip does not replace the acquiring tip: the text stays and the view is
        // just redrawn.
        if (shown == kQNaviGpsAcquiringText && text == kQNaviGpsWeakText) {
            refreshOne("QNaviNoticeTipsView");
            return;
        }
        Bool(kQNaviNoticeHidden, false);
        Text(kQNaviNoticeText, text);
        Flag(kQNaviNoticeLoading, text == kQNaviGpsAcquiringText);
    } else if (text.empty() || text == shown) {
        // A hide request takes down just the tip it names, or whatever is shown when its text is
        // empty. Asking to hide the acquiring tip therefore leaves a weak-signal tip standing.
        Bool(kQNaviNoticeHidden, true);
    }
    refreshOne("QNaviNoticeTipsView");
}

// ---- image names ------------------------------------------------------------------------

std::string QNaviModel::imageForCarButton() const {
    switch (status_) {
        case kQNaviStatusViewAll:
        case kQNaviStatusMap:
            return "qnavi_icon_location_unfixed";
        case kQNaviStatus2D:
            return "qnavi_icon_location_fixed";
        case kQNaviStatus3D:
            return "qnavi_icon_location_compass";
        default:
            break;
    }
    // Outside the overview, browsing and following states, the icon comes from the saved last
    // status, so during a calculation the button keeps the look of the mode guidance was in. With
    // nothing saved it is that of 3D.
    const int last = GInt(kQNaviLastStatus, kQNaviStatus3D);
    if (last == kQNaviStatus2D) return "qnavi_icon_location_fixed";
    if (last == kQNaviStatusViewAll) return "qnavi_icon_location_unfixed";
    return "qnavi_icon_location_compass";
}

std::string QNaviModel::imageForBottomRightButton() {
    if (type_ == 0) return "qnavi_btn_more_normal";
    // A simulation uses this button to pause and resume, so the image depends on the engine's
    // state at the moment of the call.
    return IsGuidancePaused() ? "qnavi_btn_play_normal" : "qnavi_btn_stop_normal";
}

std::string QNaviModel::imageForBottomRightButtonPressed() {
    if (type_ == 0) return "qnavi_btn_more_pressed";
    return IsGuidancePaused() ? "qnavi_btn_play_pressed" : "qnavi_btn_stop_pressed";
}

std::string QNaviModel::imageForITSButton() const {
    if (status_ == kQNaviStatusViewAll) return "qnavi_icon_scan_enable";
    if (status_ >= kQNaviStatusMap && status_ <= kQNaviStatus3D) return "qnavi_icon_scan";
    return GInt(kQNaviLastStatus, kQNaviStatus3D) == kQNaviStatusViewAll ? "qnavi_icon_scan_enable" : "qnavi_icon_scan";
}

// ---- delayed actions --------------------------------------------------------------------

std::string QNaviModel::PerformKey(const char* selector) const {
    // The object's address is part of the key, so cancelling on one model does not touch calls
    // queued by another.
    return "QNaviModel." + std::to_string(reinterpret_cast<uintptr_t>(this)) + "." + selector;
}

void QNaviModel::PerformLater(const char* selector, uint64_t ms, std::function<void()> block) {
    auto& loop = tamor_platform::RunLoop::Main();
    // The earlier call under the same selector is dropped first, so repeated requests restart the
    // delay and the block runs once, after the last of them.
    loop.CancelPerforms(PerformKey(selector));
    loop.PerformAfter(PerformKey(selector), ms, std::move(block));
}

void QNaviModel::CancelPerform(const char* selector) {
    tamor_platform::RunLoop::Main().CancelPerforms(PerformKey(selector));
}

void QNaviModel::autoHideViewsLater() {
    PerformLater("hideNaviViews", 5000, [this] { hideNaviViews(); });
}
void QNaviModel::cancelAutoHideViews() { CancelPerform("hideNaviViews"); }
void QNaviModel::autoReturnToCarPositionLater() {
    PerformLater("returnToCarPosition", 10000, [this] { returnToCarPosition(); });
}
void QNaviModel::cancelAutoReturnToCarPosition() { CancelPerform("returnToCarPosition"); }
void QNaviModel::autoReturnViewAllLater() {
    PerformLater("returnToViewAll", 3000, [this] { returnToViewAll(); });
}
void QNaviModel::cancelAutoReturnViewAll() { CancelPerform("returnToViewAll"); }
void QNaviModel::autoRefeshZoomInoutButtonsLater() {
    PerformLater("updateZoomInoutView", 500, [this] { updateZoomInoutView(); });
}
void QNaviModel::cancelRefeshZoomInoutButtons() { CancelPerform("updateZoomInoutView"); }
void QNaviModel::autoSaveUsersMapLevelLater() {
    PerformLater("saveUserMapLevel", 500, [this] { saveUserMapLevel(); });
}
void QNaviModel::cancelSaveUsersMapLevel() { CancelPerform("saveUserMapLevel"); }

void QNaviModel::autoUpdateNaviRouteNodeLayerLater(bool twice) {
    // All four keys are cleared up front, so a request for a single pass also removes the second
    // pass of an earlier request.
    cancelUpdateNaviRouteNodeLayer();
    auto& loop = tamor_platform::RunLoop::Main();
    loop.PerformAfter(PerformKey("updateRouteLayer"), 400, [this] { updateRouteLayer(); });
    loop.PerformAfter(PerformKey("updateNodeLayer"), 400, [this] { updateNodeLayer(); });
    if (!twice) return;
    // A second pass at 800 ms draws the layers again, for callers whose camera move may still be
    // running at the first.
    loop.PerformAfter(PerformKey("updateRouteLayer.again"), 800, [this] { updateRouteLayer(); });
    loop.PerformAfter(PerformKey("updateNodeLayer.again"), 800, [this] { updateNodeLayer(); });
}

void QNaviModel::cancelUpdateNaviRouteNodeLayer() {
    for (const char* s : {"updateRouteLayer", "updateNodeLayer", "updateRouteLayer.again", "updateNodeLayer.again"})
        CancelPerform(s);
}

// Both returns are queued, but their callbacks check the status: one acts just while browsing, the
// other just in the overview.
void QNaviModel::restartAllDealyExecute() {
    autoHideViewsLater();
    autoReturnToCarPositionLater();
    autoReturnViewAllLater();
}

void QNaviModel::cancelAllDelayExecute() {
    cancelAutoHideViews();
    cancelAutoReturnToCarPosition();
    cancelAutoReturnViewAll();
}

void QNaviModel::commonDelayExcuteAfterTapAction() {
    // The overview is fitted again 3 seconds after a tap; in other states the return to the car is
    // queued for 10 seconds and takes effect only while browsing.
    if (status_ == kQNaviStatusViewAll)
        autoReturnViewAllLater();
    else
        autoReturnToCarPositionLater();
    autoHideViewsLater();
}

void QNaviModel::returnToCarPosition() {
    // The status may have changed since the call was queued, so both conditions are checked again
    // when it runs.
    if (!isNaviProcessPageOnTop() || status_ != kQNaviStatusMap) return;
    setStatus(GInt(kQNaviStatusBeforeViewAll, kQNaviStatus3D) == kQNaviStatus3D ? kQNaviStatus3D : kQNaviStatus2D);
    refreshList({"QNaviCarButtonView"});
}

void QNaviModel::returnToViewAll() {
    if (!isNaviProcessPageOnTop() || status_ != kQNaviStatusViewAll) return;
    // Setting the overview again runs Overview once more, which fits the whole route back onto the
    // map after the user has moved it.
    setStatus(kQNaviStatusViewAll);
}

// ---- engine events ----------------------------------------------------------------------

int QNaviModel::FollowingState(bool overviewStays) const {
    // Chooses the state in which guidance goes on. The saved last status wins; a saved overview is
    // kept or becomes 3D as the caller asks. When neither fits, the status from before the
    // overview decides, with 3D as the default.
    const int last = GInt(kQNaviLastStatus, kQNaviStatus3D);
    if (last == kQNaviStatusViewAll) return overviewStays ? kQNaviStatusViewAll : kQNaviStatus3D;
    if (last == kQNaviStatus2D || last == kQNaviStatus3D) return last;
    return GInt(kQNaviStatusBeforeViewAll, kQNaviStatus3D) == kQNaviStatus2D ? kQNaviStatus2D : kQNaviStatus3D;
}

void QNaviModel::onhandleBeginYawing() {
    // Has to be set before the status changes: Calculating reads it for the text, the close button
    // and whether the head-up display stays.
    recalculate_ = true;
    setStatus(kQNaviStatusCalc);
}

void QNaviModel::onHandleRerouteEnd() {
    // The question whether to stop rerouting has lost its point once the reroute is over.
    QNaviAlertViewManager::getInstance()->dismissAlertView(kQNaviAlertStopReroute);
    // Two steps are needed. Calc to Ready runs CalcDone, and Ready to the following state sets the
    // camera. A direct change from Calc has no row in the table and would do neither.
    setStatus(kQNaviStatusReady);
    setStatus(FollowingState(true));
}

void QNaviModel::onHandleNaviEnd2() { setStatus(kQNaviStatusExit); }

void QNaviModel::onHandleRoutePlanResult() {
    navi::_NE_RoutePlan_Result_t r{};
    // No result to read (no guidance): nothing to report.
    if (NL().guidanceGetRoutePlanResult(Guidance(), &r) != 0) return;
    // The result itself says whether it belongs to a reroute, and this replaces whatever the flag
    // held before. The branches below depend on it.
    recalculate_ = r.async != 0;
    // This code is left without an alert, and the status does not change.
    if (r.status == kResultMissingData) return;
    if (r.status != 0) {
        std::string message = kQNaviPlanFailedText;
        if (recalculate_) {
            message = kQNaviReplanFailedText;
            QNaviAlertViewManager::getInstance()->dismissAlertView(kQNaviAlertStopReroute);
            QNaviStatisticsManager::defaultManager()->logEventWithID(kEventReplanFailed);
        }
        Flag(kQNaviMbNoticeHidden, true);
        refreshList({"QNaviMBNoticeTipsView"});
        // A first calculation that fails while another page is on top gives no alert and does not
        // leave. A failed reroute does both wherever the user is.
        if (isNaviProcessPageOnTop() || recalculate_) {
            qnavi::QAlertViewManager::getInstance()->dismiss();
            qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(message);
            PerformLater("exitNavi", 1000, [this] { exitNavi(); });
        }
        return;
    }
    // A successful reroute is just logged here; its status change is made by onHandleRerouteEnd. A
    // first calculation moves on to Ready at once.
    if (recalculate_)
        QNaviStatisticsManager::defaultManager()->logEventWithID(kEventReplanSucceeded);
    else
        setStatus(kQNaviStatusReady);
}

void QNaviModel::onHandleStartNavi() {
    startNavi();
    // The engine gets 300 ms to start before the camera follows the car.
    PerformLater("onHandleAfterStartNavi", 300, [this] { onHandleAfterStartNavi(); });
}

void QNaviModel::onHandleAfterStartNavi() {
    // A new run does not open in the overview: if that was the last saved status, 3D is used
    // instead.
    setStatus(FollowingState(false));
    refreshAll();
}

void QNaviModel::onHandleSimpleTips() {
    navi::_NE_SimpleMap_MessageContent_t r{};
    if (NL().guidanceGetSimpleMapInfo(Guidance(), &r) != 0) return;
    // The record: the announcement distance, then the remaining one.
    const int start = r.remainingDist, rest = r.refValue;
    if (r.action == 3) {
        Bool(kQNaviTurnHidden, true);
        Bool(kQNaviTurnProgressHidden, true);
    } else if (r.action == 1 || r.action == 2) {
        Text(kQNaviTurnTitle, Field(r.text, 32));
        Text(kQNaviTurnIcon, Field(r.picture, 32));
        // A new turn starts with its full distance, an update with what is left. For a turn
        // announced at 500 metres, the first record stores 500 and a later one perhaps 320, while
        // the start distance stays at 500.
        Int(kQNaviTurnRestDistance, r.action == 1 ? start : rest);
        // Never stored below 1, so a record without an announcement distance does not leave a zero
        // length for the progress.
        Int(kQNaviTurnStartDistance, std::max(start, 1));
        Bool(kQNaviTurnHidden, false);
        Bool(kQNaviTurnProgressHidden, false);
    }
    // An update changes the turn itself, so the five views that show it are enough. When a turn
    // appears or goes, the neighbouring panels are refreshed too.
    if (r.action == 2)
        refreshList({"QNaviTurnAroundIconView", "QNaviNextRoadNameView", "QNaviRemainDistTimeView",
                     "QNaviHeadUpDisplayView", "QNaviARView"});
    else
        refreshList({"QNaviTurnAroundIconView", "QNaviNextRoadNameView", "QNaviRemainDistTimeView",
                     "QNaviHeadUpDisplayView", "QNaviARView", "QNaviExtendTipsView", "QNaviNoticeTipsView",
                     "QNaviRoadConditionView", "QNaviNetworkView", "QNaviCompassAdapterView"});
}

// Handles both kinds of junction picture; board selects the engine call to read and is stored so
// that the panel knows which kind it has. A picture needs a base and an arrow, and a record
// lacking either is dropped.
void QNaviModel::onHandleExpandRoadMap(bool board) {
    navi::_NE_RasterExpandMap_MessageContent_t r{};
    const int got =
        board ? NL().guidanceGetDirectBoardInfo(Guidance(), &r) : NL().guidanceGetRasterExpandMapInfo(Guidance(), &r);
    if (got != 0) return;
    const std::string base = Field(r.names[0], 32), arrow = Field(r.names[1], 32);
    if (base.empty() || arrow.empty()) return;
    // The record: the approach the picture shows, then the distance left.
    const int length = r.remainingDist, rest = r.refValue;
    if (r.action == 1) {
        // When a new picture arrives while one is up, the panel is first refreshed with the
        // request to hide, so the old picture ends before the new values are written.
        if (!GBool(kQNaviExpandHidden, true)) {
            Bool(kQNaviExpandSetToHidden, true);
            refreshList({"QNaviExpandRoadView"});
        }
        Bool(kQNaviExpandDirectBoard, board);
        Bool(kQNaviExpandSetToHidden, false);
        Int(kQNaviExpandMaxProcess, length);
        Int(kQNaviExpandDistance, rest);
        Text(kQNaviExpandBaseId, base);
        Text(kQNaviExpandRoadIconId, arrow);
        Int(kQNaviExpandProcessValue, 0);
        // With another page on top the values are stored, but the hidden flag is not cleared.
        if (isNaviProcessPageOnTop()) {
            Flag(kQNaviExpandHidden, false);
            refreshList({"QNaviExpandRoadView"});
        }
    } else if (r.action == 2) {
        // An update for a picture that is not shown is dropped, so it cannot bring the panel up
        // halfway through an approach.
        if (GBool(kQNaviExpandHidden, true)) return;
        Bool(kQNaviExpandDirectBoard, board);
        Int(kQNaviExpandDistance, rest);
        // The distance covered so far: with a length of 400 and 300 left, the value is 100.
        Int(kQNaviExpandProcessValue, GInt(kQNaviExpandMaxProcess, rest) - rest);
        if (isNaviProcessPageOnTop()) refreshList({"QNaviExpandRoadView"});
    } else if (r.action == 3) {
        Bool(kQNaviExpandSetToHidden, true);
        Flag(kQNaviExpandHidden, true);
        refreshList({"QNaviExpandRoadView"});
    }
}

void QNaviModel::onHandleExtentSimpleTips() {
    navi::_NE_AssistantMap_MessageContent_t r{};
    if (NL().guidanceGetAssistantMapInfo(Guidance(), &r) != 0) return;
    // The record: the announcement distance, then the distance left.
    const int s = r.remainingDist, rest = r.refValue;
    const int type = r.signKind;
    // Tips are told apart by their type number alone. Entries that are not dictionaries, or have
    // no numeric type, never match.
    auto sameType = [type](const PlistValue& v) {
        if (!v.isDictionary()) return false;
        auto it = v.dictionaryValue().find("type");
        return it != v.dictionaryValue().end() && it->second.isNumber() && it->second.integerValue() == type;
    };
    // A working copy, so changes take effect just when the array is written back to the store.
    PlistValue::Array tips = ModelG().arrayValueForKey(kQNaviExtendTipsArray, {});
    if (r.action == 1) {
        // A tip of the same type is replaced and not doubled. If three others remain after that,
        // the oldest at the front makes room, so the list holds at most three.
        if (auto it = std::find_if(tips.begin(), tips.end(), sameType); it != tips.end()) tips.erase(it);
        if (tips.size() == 3) tips.erase(tips.begin());
        double progress = 0;
        // The covered share, cut to two decimals: 300 metres announced with 100 left gives 200 /
        // 300, stored as 0.66. An announcement of 0, or one shorter than the distance left, gives
        // 0.
        if (s >= 1 && s >= rest) progress = std::trunc((static_cast<double>(s - rest) / s) * 100) / 100;
        PlistValue::Dictionary tip;
        tip["type"] = PlistValue::Integer(type);
        tip["name"] = PlistValue(Field(r.icon, 32));
        // Type 8 carries a value from the record; for other types -1 marks that there is none.
        tip["speed"] = PlistValue::Integer(type == 8 ? r.signValue : -1);
        tip["progress"] = PlistValue::Real(progress);
        // False marks a tip that has just been placed, true one whose progress alone has changed.
        tip["isUpdate"] = PlistValue::Boolean(false);
        tips.emplace_back(std::move(tip));
        ModelG().setValue(PlistValue(std::move(tips)), kQNaviExtendTipsArray);
        Bool(kQNaviExtendTipsHidden, false);
        refreshList({"QNaviExtendTipsView"});
    } else if (r.action == 2) {
        auto it = std::find_if(tips.begin(), tips.end(), sameType);
        // An update for a tip that is gone, for instance pushed out by newer ones, does not bring
        // it back.
        if (it == tips.end()) return;
        // No approach to measure against: nothing covered yet.
        const float progress = s >= 1 && s >= rest ? static_cast<float>(s - rest) / static_cast<float>(s) : 0.0f;
        PlistValue::Dictionary tip = it->dictionaryValue();
        tip["progress"] = PlistValue::Real(progress);
        tip["isUpdate"] = PlistValue::Boolean(true);
        *it = PlistValue(std::move(tip));
        ModelG().setValue(PlistValue(std::move(tips)), kQNaviExtendTipsArray);
        refreshList({"QNaviExtendTipsView"});
    } else if (r.action == 3) {
        if (auto it = std::find_if(tips.begin(), tips.end(), sameType); it != tips.end()) tips.erase(it);
        // The remaining tips move up when one goes, so they are marked as placed anew and not as
        // progress updates.
        for (PlistValue& v : tips) {
            if (!v.isDictionary()) continue;
            PlistValue::Dictionary tip = v.dictionaryValue();
            tip["isUpdate"] = PlistValue::Boolean(false);
            v = PlistValue(std::move(tip));
        }
        ModelG().setValue(PlistValue(std::move(tips)), kQNaviExtendTipsArray);
        refreshList({"QNaviExtendTipsView"});
    }
}

void QNaviModel::onHandleRemainInfoUpdate() {
    navi::_NE_RemainInfo_t r{};
    // On failure the last known distance and time stay on the page.
    if (NL().guidanceGetRemainInfo(Guidance(), &r) != 0) return;
    Int(kQNaviRemainDistance, r.second);
    Int(kQNaviRemainTime, r.third);
    refreshList({"QNaviRemainDistTimeView"});
}

void QNaviModel::onHandleCurRoadNameUpdate() {
    // Zeroed and read as 32 units; Field copes with a name that fills them all.
    unsigned short name[32] = {};
    if (NL().guidanceGetCurRoadName(Guidance(), name) != 0) return;
    Text(kQNaviCurrentAddress, Field(name, 32));
    refreshList({"QNaviBottomView"});
}

void QNaviModel::onHandleGPSChange(bool fixed) {
    // A simulation does not depend on satellites, so it gets no signal tips.
    if (type_ != 0) return;
    // Each change of the signal cancels the pending hide, so a new loss gets its full 20 seconds.
    CancelPerform("HideTips");
    if (fixed) {
        onHandleGPSTips(kQNaviGpsAcquiringText, false);
    } else {
        onHandleGPSTips(kQNaviGpsAcquiringText, true);
        PerformLater("HideTips", 20000, [this] { HideTips(); });
    }
}

void QNaviModel::HideTips() { onHandleGPSTips(kQNaviGpsAcquiringText, false); }

void QNaviModel::onHandleSaveLevelAndZoomout() {
    if (!isNaviProcessPageOnTop() || (status_ != kQNaviStatus2D && status_ != kQNaviStatus3D)) return;
    CMapStatus s;
    NL().mapGetMapStatus(Map(), &s);
    // Moves to level 19 without writing to the store. The user's own level stays there for
    // onHandleRestoreLevelAndZoomin to bring back.
    s._Level = kCloseUpLevel;
    AnimateStatus(s, kAnimationMs);
    autoRefeshZoomInoutButtonsLater();
    autoUpdateNaviRouteNodeLayerLater(false);
}

void QNaviModel::onHandleRestoreLevelAndZoomin() {
    // Just the following states had their level changed for the close view, so the overview and
    // browsing are left alone here.
    if (!isNaviProcessPageOnTop() || (status_ != kQNaviStatus2D && status_ != kQNaviStatus3D)) return;
    restoreUserMapLevel();
    autoRefeshZoomInoutButtonsLater();
    autoUpdateNaviRouteNodeLayerLater(false);
}

void QNaviModel::onHandleNaviRouteUpdate() {
    if (!isNaviProcessPageOnTop()) return;
    navi::_NE_NaviStatus_t ns{};
    NL().guidanceGetNaviStatus(Guidance(), &ns);
    // Once guidance is running or a reroute is under way, the layers are redrawn at once and the
    // camera stays. Before that the engine is asked to show the whole route, and the layers follow
    // in two delayed passes.
    if (ns.guideState > 1 || recalculate_) {
        updateRouteLayer();
        updateNodeLayer();
    } else {
        NL().guidanceViewAllRoute(Guidance());
        autoUpdateNaviRouteNodeLayerLater(true);
    }
}

void QNaviModel::onHandleNaviCarUpdate() {
    // Used if the engine leaves the heading untouched: 0.1 falls into the northern sector.
    double heading = 0.1;
    NL().guidanceGetCarDirection(Guidance(), &heading);
    const int direction = QNaviMath::calcNaviDirection(static_cast<float>(heading));
    // The heading changes far more often than its compass sector, so the head-up display is
    // redrawn only when the direction differs from the stored one.
    if (direction != GInt(kQNaviHudCarDirection, -1)) {
        Int(kQNaviHudCarDirection, direction);
        refreshOne("QNaviHeadUpDisplayView");
    }
    updateNodeLayer();
    // The car's marker is redrawn in any state, but the camera follows just in 2D and 3D.
    if (!isNaviProcessPageOnTop() || (status_ != kQNaviStatus2D && status_ != kQNaviStatus3D)) return;
    CMapStatus s;
    NL().mapGetMapStatus(Map(), &s);
    navi::_NE_Pos_t car{};
    // Without a usable position the centre is kept, though the rotation below may still change.
    if (NL().guidanceGetCarPos(Guidance(), &car) == 0 && car.x != 0 && car.y != 0) {
        double x = 0, y = 0;
        if (navi::NE_CoordTransform("gcj02ll", "wz09mc", car.x, car.y, &x, &y) == 0) {
            s._CenterPt.x = x;
            s._CenterPt.y = y;
        }
    }
    // In 2D the rotation read from the map is left as it is, since that view does not turn with
    // the car.
    if (status_ == kQNaviStatus3D) s._Rotation = std::max(static_cast<float>(heading), kNorthUpRotation);
    ApplyStatus(s);
}

void QNaviModel::onHandleNaviNodeUpdate() { updateNodeLayer(); }
