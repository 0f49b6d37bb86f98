/*
 * Runs the home page: a grid of six tiles under a navigation bar, with the engine start and the
 * offline data checks behind it. ViewDidLoad queues the engine start on the background queue; its
 * end comes back on the main queue in doAfterInitEngine, which uncovers the screen, hands the
 * stored settings to the engine and goes on to jumpDecision. Unless inconsistent data stops it
 * there, a version check runs on a thread of its own and returns through the main queue to the
 * update alert, the automatic updates and the badge. Engine calls go through a replaceable table
 * of functions. Blocks queued on the main queue hold the page weakly, while the check thread uses
 * it directly and is joined before the page dies.
 */
#include "app/shell/QHomeViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/routeplan/pages/QIWillGoViewController.h"
#include "app/search/pages/QAroundViewController.h"
#include "app/search/pages/QFavoriteViewController.h"
#include "app/search/pages/QMapSearchViewController.h"
#include "app/search/pages/QSearchContainerViewController.h"
#include "app/settings/QSettingManager.h"
#include "app/settings/pages/QMoreViewController.h"
#include "app/voice/QVoiceRegManager.h"
#include "app/voice/pages/QASRViewController.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "app/widgets/WidgetLog.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_datamanager.h"
#include "logic/src/navi_logic_guidance.h"
#include "logic/src/navi_logic_map_if.h"
#include "platform/device/Device.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace qnavi {

using navi_engine_data_manager::_NE_DM_DataItem_t;
using navi_engine_data_manager::_NE_DM_New_APK_Info_t;
using tamor_platform::Application;
using tamor_platform::Color;
using tamor_platform::EdgeInsets;
using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;
using tamor_platform::Rect;
using tamor_platform::Screen;
using tamor_platform::Transform;
using tamor_platform::Window;

namespace {

// ---- the engine table ----

int appInit() { return CAppMan::GetInstance()->Init(); }
// The handles are asked of the application manager at each call and not kept, so a caller sees the
// state after the engine start without any refresh here.
void* appMap() { return CAppMan::GetInstance()->GetMapHandle(); }
void* appGuidance() { return CAppMan::GetInstance()->GetGuidanceHandle(); }
void* appDataManager() { return CAppMan::GetInstance()->GetDataManagerHandle(); }
int appSwitchSearchMode(int mode) { return CAppMan::GetInstance()->SwitchSearchMode(mode); }
unsigned appNetStatus() { return QNaviOfflineNetworkManager::getInstance()->netStatus(); }

// Filled by position, so the entries must stand in the order of the struct's fields. The three
// handle getters share one signature: two of them swapped would still compile and hand the wrong
// handle to the engine.
const QHomeEngineCalls kDefaultCalls = {
    appInit,
    appMap,
    appGuidance,
    appDataManager,
    appSwitchSearchMode,
    navi::NL_DataManager_CheckVer,
    navi::NL_DataManager_CheckNewVer,
    navi::NL_DataManager_GetDataItemTable,
    navi::NL_Guidance_SetOverSpeedWarning,
    navi::NL_Guidance_SetStraightWarning,
    navi::NL_Map_StartMapDataRequest,
    appNetStatus,
};

// Null means the default table. Atomic because the background queue and the check thread read it
// as well as the main thread.
std::atomic<const QHomeEngineCalls*> g_calls{nullptr};

// Looked up at every use, so a table set later counts from the next call on.
const QHomeEngineCalls& E() { return homeEngineCalls(); }

// ---- store keys ----

constexpr const char* kHasShowAnnounces = "q_hasshowannounces";
// This switch and the two below count as on while the store has no value for them: their readers
// pass true as the default.
constexpr const char* kDetectUpdate = "morecontroller_dectectupdate";
constexpr const char* kAutoUpdate = "morecontroller_autoupdate";
constexpr const char* kShowUpdateAlert = "showUpdateAlert";

QMutableDictionary& HomeCommon() { return QCommonLiteStorage::getInstance()->getStorage(); }
QMutableDictionary& NaviGlobal() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }

// ---- layout ----

constexpr int kProvinceCapacity = 36;
// Room for one read of a data table; ReadTable cuts a larger reported count down to it.
constexpr int kTableCapacity = 36;
constexpr double kBarHeight = 59;
constexpr uint64_t kBadgeSlideMs = 200;

// Titles, icons and selectors run in parallel: entry i of each list belongs to tile i. Moving a
// tile means moving its entry in all three, and in performGridAction, which goes by the position
// in kSelectors.
const std::vector<std::string> kTitles = {"我要去", "搜索", "查地图", "搜周边", "收藏夹", "语音命令"};
const std::vector<std::string> kIcons = {"icon_1_index", "icon_2_index", "icon_3_index",
                                         "icon_4_index", "icon_5_index", "icon_6_index"};
const std::vector<std::string> kSelectors = {
    "handleIWillGoButtonClicked:",      "handleSearchButtonClicked:",    "handleShowMapButtonClicked:",
    "handleNearBySearchButtonClicked:", "handleFavSearchButtonClicked:", "handleVoiceButtonClicked:"};

// Builds the six image names of one layout, numbered from 1: "btn_grids_index_" with "_ip4" gives
// btn_grids_index_1_ip4 to btn_grids_index_6_ip4, and an empty prefix with "_landscape" gives
// 1_landscape to 6_landscape.
std::vector<std::string> Backgrounds(const char* prefix, const char* suffix) {
    std::vector<std::string> v;
    for (int i = 1; i <= 6; ++i) v.push_back(prefix + std::to_string(i) + suffix);
    return v;
}

// Insets that move an icon up by d points, its size kept, to leave room for
// the title under it.
EdgeInsets Lift(double d) { return EdgeInsets{-d, 0, d, 0}; }

// Every other value, upside down included, takes the upright layouts.
bool IsLandscape(int orientation) {
    return orientation == tamor_platform::kLandscapeLeft || orientation == tamor_platform::kLandscapeRight;
}

// The screen's bounds are used as upright ones here, as in barWidth, so the landscape grid can ask
// this too.
bool IsFourInch() { return Screen::Main().Bounds().height() == 568; }

// A fixed-size text field of the engine's record, up to its first zero.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Takes 16-bit units up to the first zero, or all of the capacity when there is none, so a
// completely filled field is not read past its end.
std::string Utf8Of(const unsigned short* units, size_t capacity) {
    size_t n = 0;
    while (n < capacity && units[n]) ++n;
    if (n == 0) return std::string();
    // One 16-bit unit needs at most 3 bytes in UTF-8, and one more byte holds the terminator: 10
    // units get 31 bytes.
    std::string out(n * 3 + 1, '\0');
    const int written = _tamor_vi::CVCMMap::UnicodeToUtf8(
        units, static_cast<int>(n), reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()));
    // The length is measured up to the terminator rather than taken from the returned count; a
    // result of zero or less gives an empty text.
    out.resize(written > 0 ? std::strlen(out.c_str()) : 0);
    return out;
}

// The items of one data table; an unreadable table counts as empty.
std::vector<_NE_DM_DataItem_t> ReadTable(unsigned kind) {
    std::vector<_NE_DM_DataItem_t> items(kTableCapacity);
    // Goes in as the room in the buffer and comes back as the number of items.
    unsigned count = kTableCapacity;
    if (!E().getDataItemTable || E().getDataItemTable(E().getDataManagerHandle(), kind, items.data(), &count) != 0)
        return {};
    // A reported count above the room is cut: 40 would leave 36 items, the ones the buffer can
    // hold.
    items.resize(count < static_cast<unsigned>(kTableCapacity) ? count : kTableCapacity);
    return items;
}

}  // namespace

const QHomeEngineCalls& defaultHomeEngineCalls() { return kDefaultCalls; }
// The pointer is loaded once, so the null test and the use see the same table even when another
// thread sets a new one in between.
const QHomeEngineCalls& homeEngineCalls() {
    const QHomeEngineCalls* c = g_calls.load();
    return c ? *c : kDefaultCalls;
}
// Only the pointer is kept: the table must outlive every call made through it. Null brings the
// default table back.
void setHomeEngineCalls(const QHomeEngineCalls* calls) { g_calls.store(calls); }

// ---- page ----

QHomeViewController::QHomeViewController() : _appInfo(std::make_unique<_NE_DM_New_APK_Info_t>()) {
    // A zeroed record reads as empty texts until the version check has filled it.
    std::memset(_appInfo.get(), 0, sizeof(*_appInfo));
}

// The check thread is joined first, because it works on this page's fields; destruction therefore
// waits for as long as a running check takes. After that the button's target and the notification
// observers go, whose blocks hold a bare pointer to the page, and the manager's alert, which may
// have the page as its delegate.
QHomeViewController::~QHomeViewController() {
    joinCheckThread();
    if (_dataUpdateButton) _dataUpdateButton->RemoveTargets(this);
    QAlertViewManager::getInstance()->dismiss();
    NotificationCenter::Default().RemoveObserversOf(this);
}

std::weak_ptr<QHomeViewController> QHomeViewController::weakSelf() {
    // Null once the page is going (a late thread then hands nothing back).
    return std::static_pointer_cast<QHomeViewController>(weak_from_this().lock());
}

// The thread is moved out under the lock and joined outside it, so nobody waits for the lock while
// the check runs. A second call finds a thread that is not joinable and returns at once.
void QHomeViewController::joinCheckThread() {
    std::thread t;
    {
        std::lock_guard<std::mutex> g(_threadLock);
        t = std::move(_checkThread);
    }
    if (t.joinable()) t.join();
}

// Goes to the page's own statistics manager when one is set, otherwise to the shared one.
void QHomeViewController::logEvent(int id) {
    (_stats ? _stats : QNaviStatisticsManager::defaultManager())->logEventWithID(id);
}

// Finds the window the application's pages live in: the page's own, else the key window, else the
// first at the normal level. The level test keeps out windows such as the status bar message,
// which makes itself key while it shows. Null when there is none, so callers must test it.
Window* QHomeViewController::appWindow() const {
    if (viewLoaded())
        if (Window* w = const_cast<QHomeViewController*>(this)->view()->window()) return w;
    if (Window* w = Screen::Main().keyWindow(); w && w->level == tamor_platform::kWindowLevelNormal) return w;
    for (Window* w : Screen::Main().Windows())
        if (w->level == tamor_platform::kWindowLevelNormal) return w;
    return nullptr;
}

double QHomeViewController::barWidth() const {
    // The bar is built in the page's view, which is born upright and then
    // stretched (the bar with it) to the screen turned sideways: its width
    // is the view's, whatever the orientation is when it is built.
    if (_customNavigationBar) return _customNavigationBar->bounds().width();
    if (viewLoaded()) return const_cast<QHomeViewController*>(this)->view()->bounds().width();
    // With neither bar nor view to measure, the upright screen's height serves as the width when
    // sideways: 568 points high gives a bar 568 wide.
    return IsLandscape(Application::Shared().orientation()) ? Screen::Main().Bounds().height() : 320;
}

// The fields are reset before InitEngine. What follows the engine start is queued on the main
// queue, so it runs only after this method has also built the grid and added the observers.
void QHomeViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    view()->SetBackgroundColor(Color{230 / 255.f, 230 / 255.f, 230 / 255.f, 1});
    view()->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _updateURL.clear();
    _appNeedUpdate = 0;
    _dataNeedUpdate = 0;
    _provinceCount = kProvinceCapacity;
    _updateProvinceIDArray.clear();
    _unconsistProvinceArray.clear();
    InitEngine();
    buildTableViewAccordingOrientation();
    NotificationCenter::Default().AddObserver(this, kNotificationDataUpdateStart, nullptr,
                                              [this](const tamor_platform::Notification&) { handleDataUpdateStart(); });
    // The notification's object is cast without a check: whoever posts this name must pass a
    // PlistValue::Dictionary or null. The handler ignores null.
    NotificationCenter::Default().AddObserver(
        this, kNotificationDataUpdateComplete, nullptr, [this](const tamor_platform::Notification& n) {
            handleDataUpdateComplete(static_cast<const PlistValue::Dictionary*>(n.object));
        });
}

void QHomeViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    // Before the engine start has come back nothing is asked of it here; InitSettingConfig and
    // jumpDecision then make the same two calls themselves.
    if (_engineInited.load()) {
        E().switchSearchMode(0);
        setDataUpdateButtonTextAndHidden();
    }
    buildTableViewForOrientation(Application::Shared().orientation());
}

// The grid is built for the orientation being turned to, passed on as given, rather than for the
// one the application reports while the turn is only beginning.
void QHomeViewController::WillRotate(int to, uint64_t durationMs) {
    QBaseViewController::WillRotate(to, durationMs);
    buildTableViewForOrientation(to);
}

// ---- engine start ----

void QHomeViewController::InitEngine() {
    // With the disclaimer shown on this launch no launch image covers the
    // screen: an overlay does. The window is made key after the home page
    // is built, so the overlay goes up on the main queue's next pass, which
    // also comes before the engine start can hand back.
    if (HomeCommon().boolValueForKey(kHasShowAnnounces, false)) {
        std::weak_ptr<QHomeViewController> self = weakSelf();
        MainQueue::Async([self] {
            auto page = self.lock();
            // If the start has already come back, doAfterInitEngine has taken the overlays down,
            // and one put up now would have nothing here to remove it.
            if (!page || page->engineInited()) return;
            if (Window* w = page->appWindow()) QNaviProgressOverlay::showHUDAddedTo(w, true);
        });
    }
    std::weak_ptr<QHomeViewController> self = weakSelf();
    // The page is not held while the engine starts.
    tamor_platform::BackgroundQueue::Shared().Async([self] { StartEngineThenReturn(self); });
}

// Does the same start on the caller's own thread and returns only when the engine call has; the
// steps after it still come through the main queue.
void QHomeViewController::doInitEngine() { StartEngineThenReturn(weakSelf()); }

// Works without the page, since it may run off the main thread and the page may go meanwhile. The
// weak pointer is locked only on the main queue; when the page is gone the engine has still been
// started and the rest is dropped.
void QHomeViewController::StartEngineThenReturn(std::weak_ptr<QHomeViewController> self) {
    // The result is not looked at here: doAfterInitEngine tells a failed start by the missing map
    // handle.
    E().initEngine();
    MainQueue::Async([self] {
        if (auto page = self.lock()) page->doAfterInitEngine();
    });
}

// Uncovers the screen before it tests the map handle, so that after a failed start the alert is
// not left behind a launch image or an overlay. Runs on the main queue, as it works on windows and
// views.
void QHomeViewController::doAfterInitEngine() {
    // Says that the start call has returned, not that it succeeded.
    _engineInited.store(true);
    Window* window = appWindow();
    if (window) {
        // Every overlay of the window goes, the engine start's and any other.
        qnavi::QNaviProgressOverlay::hideAllHUDsForView(window, true);
    }
    Application::Shared().SetStatusBarHidden(false);
    if (window) window->OrientationChanged();
    if (NavigationController* nav = navigationController()) nav->view()->SetNeedsLayout();
    if (window) {
        // The search can return the window itself when it carries the tag; only a view inside it
        // may be faded out and removed.
        if (View* found = window->ViewWithTag(kLaunchImageTag); found && found != window) {
            // Both blocks share ownership of the view, which keeps it alive until the animation's
            // end has removed it.
            std::shared_ptr<View> launch = found->shared_from_this();
            View::Animate(
                500,
                [launch] {
                    launch->SetAlpha(0);
                    launch->SetTransform(Transform::Scale(2, 2));
                },
                [launch](bool) { launch->RemoveFromSuperview(); });
        }
    }
    // Without a map the engine did not come up: nothing below can work.
    if (!E().getMapHandle()) {
        WidgetLog("QHomeViewController: the engine did not start (no map handle)");
        // With no delegate the tap does not reach Clicked, where tag 0 would open the data
        // manager.
        QAlertViewManager::getInstance()->showAlertViewWithTag(0, "", "导航引擎启动失败", nullptr, "我知道了", nullptr);
        return;
    }
    // The settings reach the engine before the checks in jumpDecision, which may put up alerts and
    // start downloads.
    InitSettingConfig();
    jumpDecision();
    // Called only so that the manager exists from here on; the result is not used.
    QVoiceRegManager::getInstance();
}

// Writes fixed values over some stored marks, so that what they held in an earlier run does not
// carry over, then hands the user's stored choices to the engine. Needs a started engine: the
// caller has returned already when there is no map handle.
void QHomeViewController::InitSettingConfig() {
    QMutableDictionary& common = HomeCommon();
    common.setValue("0", "q_search_hasshowalert");
    common.setValue("0", "q_calcroute_hasshowalert");
    common.setValue("0", "q_calcroute_avoidjam_alert");
    QMutableDictionary& navi = NaviGlobal();
    navi.setValue("1", "q_navi_network_view_hidden");
    common.setValue(PlistValue::Integer(0), "q_map_show_online");
    // The route network mode and the traffic mode, read and written back
    // through the settings manager, which hands them to the engine.
    QSettingManager* settings = QSettingManager::sharedManager();
    settings->setCalcNetMode(settings->calcNetMode());
    settings->setTrafficMode(settings->trafficMode());
    navi.setValue("0", "q_navi_show_traffic");
    void* guidance = E().getGuidanceHandle();
    // With nothing stored, the over-speed warning is on and the straight warning is off; the
    // engine takes them as 1 and 0.
    E().setOverSpeedWarning(guidance, navi.boolValueForKey("q_navi_config_show_over_speed", true) ? 1 : 0);
    E().setStraightWarning(guidance, navi.boolValueForKey("q_navi_config_show_straight", false) ? 1 : 0);
    E().switchSearchMode(0);
    E().startMapDataRequest(E().getMapHandle());
}

// ---- data checks ----

std::string QHomeViewController::checkDataConsist() {
    // Returns the names of the provinces whose data the engine finds inconsistent, as one text for
    // the alert, and leaves their ids in _unconsistProvinceArray for Clicked to remove. The count
    // goes in as the room in ids and comes back as the number found.
    int ids[kProvinceCapacity] = {};
    unsigned count = kProvinceCapacity;
    const int r = E().checkVer(E().getDataManagerHandle(), ids, &count);
    // Nothing to report: the text is empty and the list of ids stays as it was.
    if (r == 0 || count == 0) return std::string();
    // Keeps the loop inside ids when the engine reports more than the 36 there is room for.
    if (count > static_cast<unsigned>(kProvinceCapacity)) count = kProvinceCapacity;
    _unconsistProvinceArray.clear();
    std::vector<CityResInfo>& cities = OfflineResModel::getInstance()->getAllCity();
    std::string text;
    for (unsigned k = 0; k < count; ++k) {
        _unconsistProvinceArray.push_back(ids[k]);
        const CityResInfo* city = nullptr;
        for (const CityResInfo& c : cities)
            if (std::atoi(c.cityID.c_str()) == ids[k]) {
                city = &c;
                break;
            }
        // An id with no city adds no name, but it is already in the list and so is removed with
        // the others.
        if (!city) continue;
        // The first id's name stands alone; later names follow "、", even
        // when the first id had no city.
        text = k == 0 ? city->cityName : text + "、" + city->cityName;
    }
    return text;
}

// True when some offline data is there but the base package, id 0, is not. Tables holding ids 3
// and 7, with nothing generated, give true; ids 0 and 3 give false; no data at all gives false
// too, as that case has its own alert in jumpDecision.
bool QHomeViewController::hasOtherMissionDownloaded() {
    size_t total = 0;
    for (unsigned kind : {2u, 3u, 4u})
        for (const _NE_DM_DataItem_t& item : ReadTable(kind)) {
            if (item.id == 0) return false;
            ++total;
        }
    // The engine's tables hold what it downloaded or took in; the data the
    // generator wrote is on disk all the same, the base package among it.
    const std::set<int> generated = generatedProvinces();
    if (generated.count(0)) return false;
    return total + generated.size() > 0;
}

// Goes through the data checks in order of weight. Inconsistent data stops everything else, the
// missing base package is only told, then the badge is set and the version check started, and last
// comes the offer to download when there is neither a network nor ready data.
void QHomeViewController::jumpDecision() {
    const std::string unconsist = checkDataConsist();
    if (!unconsist.empty()) {
        QAlertViewManager::getInstance()->showAlertViewWithTag(
            kUnconsistAlertTag, "", unconsist + "数据不一致，请删除不一致数据后重新下载。", this, "删除", nullptr);
        // Neither the badge nor the version check is reached while inconsistent data waits to be
        // deleted.
        return;
    }
    if (hasOtherMissionDownloaded())
        QAlertViewManager::getInstance()->showAlertViewWithTag(
            0, "", "全国基础包不存在。必须下载全国基础包，才可以使用离线功能。", nullptr, "我知道了", nullptr);
    setDataUpdateButtonTextAndHidden();
    {
        // The previous check (of an earlier start) is waited for first.
        std::lock_guard<std::mutex> g(_threadLock);
        // Assigning to a thread that is still joinable would end the process (std::terminate). The
        // wait happens under _threadLock, so checkDataUpdate must never take that lock itself.
        if (_checkThread.joinable()) _checkThread.join();
        // Joined by the destructor, so the page outlives it.
        _checkThread = std::thread([this] { checkDataUpdate(); });
    }
    if (E().netStatus() == QNaviOfflineNetworkManager::kNotReachable &&
        !OfflineResModel::getInstance()->isDataReady()) {
        const std::string later = "稍后再说";
        // Tag 0 with the page as delegate: the first button opens the data manager through
        // Clicked, the second does nothing there.
        QAlertViewManager::getInstance()->showAlertViewWithTag(0, "",
                                                               "您未下载任何地图数据，请连接网络下载或联网使用。您也可"
                                                               "以通过PC登陆官网，下载对应版本数据后，在数据管理中手动"
                                                               "导入。",
                                                               this, "立刻下载", &later);
    }
}

// Runs on the check thread. It fills the page's fields without a lock; showUpdateAlert reads the
// record on the main thread only because it is queued after the engine call has filled it.
// Anything that touches views has to go through the main queue as well.
void QHomeViewController::checkDataUpdate() {
    // With detection switched off only the question to the engine is left out; the step after the
    // check is queued all the same.
    if (HomeCommon().boolValueForKey(kDetectUpdate, true)) {
        int ids[kProvinceCapacity] = {};
        _provinceCount = kProvinceCapacity;
        const int r = E().checkNewVer(E().getDataManagerHandle(), &_appNeedUpdate, _appInfo.get(), &_dataNeedUpdate,
                                      ids, &_provinceCount);
        // Must come before the loop below, which reads ids up to this count.
        if (_provinceCount > static_cast<unsigned>(kProvinceCapacity)) _provinceCount = kProvinceCapacity;
        if (_appNeedUpdate != 0) {
            std::weak_ptr<QHomeViewController> self = weakSelf();
            MainQueue::Async([self] {
                if (auto page = self.lock()) page->showUpdateAlert();
            });
        }
        // All three must hold, otherwise the list keeps what it had. The ids are stored as text,
        // the form in which the offline model's calls here take them.
        if (r == 1 && _dataNeedUpdate == 1 && _provinceCount != 0) {
            _updateProvinceIDArray.clear();
            for (unsigned k = 0; k < _provinceCount; ++k) _updateProvinceIDArray.push_back(std::to_string(ids[k]));
        }
    }
    std::weak_ptr<QHomeViewController> self = weakSelf();
    MainQueue::Async([self] {
        if (auto page = self.lock()) page->afterCheckRequest();
    });
}

// The updates are asked for first, so that the refreshed status and the badge can already take
// them into account.
void QHomeViewController::afterCheckRequest() {
    autoUpdateData();
    updateProvinceStatus();
}

void QHomeViewController::autoUpdateData() {
    // Automatic updates are on unless switched off, and run on WiFi only: any other network state,
    // none included, leaves them undone.
    if (!HomeCommon().boolValueForKey(kAutoUpdate, true) || E().netStatus() != QNaviOfflineNetworkManager::kWiFi)
        return;
    // The loop goes over a copy of each table, so an update may change the engine's own tables
    // meanwhile.
    for (unsigned kind : {4u, 3u})
        for (const _NE_DM_DataItem_t& item : ReadTable(kind))
            OfflineResModel::getInstance()->update(std::to_string(item.id));
}

void QHomeViewController::updateProvinceStatus() {
    OfflineResModel::getInstance()->refreshUpdateStatusAccordingEngine();
    PlistValue::Dictionary object;
    // The key is present with an empty value, as the update concerns no single item.
    object["currentID"] = PlistValue();
    object["currentAction"] = "5";
    // The dictionary is a local one and only its address is passed: an observer must copy what it
    // wants to keep.
    NotificationCenter::Default().Post(kNaviNotificationOfflineResDownloadUpdate, &object);
    setDataUpdateButtonTextAndHidden();
}

void QHomeViewController::showUpdateAlert() {
    const std::string version = FieldText(_appInfo->cApkVer, sizeof _appInfo->cApkVer);
    const std::string notes = Utf8Of(_appInfo->usApkInfo, sizeof _appInfo->usApkInfo / sizeof _appInfo->usApkInfo[0]);
    // Kept before the test below; Clicked opens it when the update button is tapped.
    _updateURL = FieldText(_appInfo->cUrl, sizeof _appInfo->cUrl);
    // A version set on the page takes the place of the one the device reports.
    const std::string installed = _installedVersion.empty() ? tamor_platform::Device::AppVersion() : _installedVersion;
    // An installed version equal to or newer than the offered one shows nothing, nor does a user's
    // earlier choice not to be told again.
    if (compareVersions(installed, version) >= 0 || !HomeCommon().boolValueForKey(kShowUpdateAlert, true)) return;
    // The order of the buttons is what Clicked tests: 0 cancels, 1 opens the update's address, 2
    // turns this alert off for good.
    auto alert = std::make_shared<tamor_platform::AlertView>("发现新版本" + version, notes,
                                                             std::vector<std::string>{"取消", "立即更新", "不再提示"});
    alert->SetTag(kAppUpdateAlertTag);
    alert->delegate = this;
    // The alert window holds the alert while it is shown.
    alert->Show();
}

void QHomeViewController::WillPresent(tamor_platform::AlertView&) {
    // The toolkit's alert lays its message out itself; release notes read
    // well centred there, so nothing is moved.
}

// Answers for the alerts that name this page as delegate, told apart by their tag. A new alert
// with tag 0 and this delegate would open the data manager on its first button.
void QHomeViewController::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    switch (alert.tag()) {
        case kUnconsistAlertTag:
            // The button index is not tested, since this alert has a single button.
            for (int id : _unconsistProvinceArray) OfflineResModel::getInstance()->remove(std::to_string(id));
            break;
        case kAppUpdateAlertTag:
            if (buttonIndex == 1 && !_updateURL.empty()) Application::Shared().OpenURL(_updateURL);
            if (buttonIndex == 2) HomeCommon().setValue(PlistValue::Boolean(false), kShowUpdateAlert);
            break;
        case 0:
            if (buttonIndex == 0) {
                const auto& page = QDataManagerViewController::getInstance();
                page->setViewType(1);
                QBaseNavigationController::GetInstance()->Push(page, true);
            }
            break;
        default:
            break;
    }
}

// ---- navigation bar and badge ----

void QHomeViewController::constructNavigationBar() {
    const double w = barWidth();
    _customNavigationBar = View::Make<View>(Rect(0, 0, w, kBarHeight));
    _customNavigationBar->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    // The shadow lies below the bar's own frame, from 59 to 62 points, and would be cut off by
    // clipping.
    _customNavigationBar->SetClipsToBounds(false);
    _navigationBarBackgroundView = View::Make<tamor_platform::ImageView>(
        Rect(0, 0, w, kBarHeight), loadImageStretch("title_home", Point{5, 5}, Size{1, 1}));
    _navigationBarBackgroundView->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _customNavigationBar->AddSubview(_navigationBarBackgroundView);

    _customNavigationBar->AddSubview(
        View::Make<tamor_platform::ImageView>(Rect(16, 10, 40, 40), packageImageNamed("icon_Navigation")));
    auto title = View::Make<Label>(Rect(60, 22, 131, 20), "曜途导航");
    // The toolkit's system font is the CJK font, which has no bold face.
    title->SetFont("", 20);
    title->SetTextColor(Color::White());
    title->SetBackgroundColor(Color::Clear());
    _customNavigationBar->AddSubview(title);

    _dataUpdateButton = View::Make<Button>(Rect(w - 107, 22, 50, 20));
    // Keeps the distance from the right edge when the bar is stretched, so the badge moves along
    // with the settings button.
    _dataUpdateButton->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    _dataUpdateButton->SetBackgroundImage(packageImageNamed("btn_data_update"));
    _dataUpdateButton->contentInsets.left = 5;
    _dataUpdateButton->SetFont("", 9);
    _dataUpdateButton->AddTarget(this, tamor_platform::kTouchUpInside,
                                 [this](tamor_platform::Control&, unsigned) { handleDataUpdateButtonClicked(); });
    // Stays out of sight until setDataUpdateButtonTextAndHidden finds something to tell.
    _dataUpdateButton->SetHidden(true);
    _customNavigationBar->AddSubview(_dataUpdateButton);

    auto setting = View::Make<Button>(Rect(w - 60, 15, 30, 30));
    setting->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    setting->SetBackgroundImage(packageImageNamed("set"));
    setting->AddTarget(this, tamor_platform::kTouchUpInside,
                       [this](tamor_platform::Control&, unsigned) { handleSettingButtonClicked(); });
    _customNavigationBar->AddSubview(setting);

    _navgBarShadowView =
        View::Make<tamor_platform::ImageView>(Rect(0, kBarHeight, w, 3), resizableImageNamed("navigation_shadow"));
    _navgBarShadowView->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _customNavigationBar->AddSubview(_navgBarShadowView);
}

// Sets the badge from the offline model's state; a running update goes before a waiting one. It
// may be called before the bar is built and then does nothing.
void QHomeViewController::setDataUpdateButtonTextAndHidden() {
    if (!_dataUpdateButton) return;
    OfflineResModel* model = OfflineResModel::getInstance();
    const double w = barWidth();
    Button* badge = _dataUpdateButton.get();
    // A hidden badge slides in 100 points from the left; one already shown is only put in its new
    // place, so repeated calls do not replay the slide. On a bar 320 wide the updating badge goes
    // from 113 to 213 and NEW from 123 to 223, and both end at 263.
    auto show = [badge](const std::string& title, const Rect& from, const Rect& to) {
        badge->SetTitle(title);
        if (badge->hidden()) {
            badge->SetFrame(from);
            badge->SetHidden(false);
            View::Animate(kBadgeSlideMs, [badge, to] { badge->SetFrame(to); });
        } else {
            badge->SetFrame(to);
        }
    };
    if (model->hasMissionUpdating()) {
        show("正在更新", Rect(w - 207, 22, 50, 20), Rect(w - 107, 22, 50, 20));
        // Logged at every call that finds an update running, not only when the badge appears.
        logEvent(2174);
    } else if (model->hasMissionNeedUpdate()) {
        show("NEW", Rect(w - 197, 22, 40, 20), Rect(w - 97, 22, 40, 20));
        logEvent(2176);
    } else {
        badge->SetHidden(true);
    }
}

void QHomeViewController::handleDataUpdateButtonClicked() {
    // The event is chosen by the title on show, so the text compared here must stay the same as
    // the one set in setDataUpdateButtonTextAndHidden.
    logEvent(_dataUpdateButton && _dataUpdateButton->CurrentTitle() == "正在更新" ? 2175 : 2177);
    const auto& page = QDataManagerViewController::getInstance();
    page->setViewType(0);
    QBaseNavigationController::GetInstance()->Push(page, true);
}

void QHomeViewController::handleSettingButtonClicked() {
    logEvent(1006);
    QBaseNavigationController::GetInstance()->Push(std::make_shared<QMoreViewController>(), true);
}

void QHomeViewController::handleDataUpdateStart() { setDataUpdateButtonTextAndHidden(); }

// A missing city id gives an empty name and a missing number gives 0; the message is shown either
// way. Only a null dictionary is passed over, before the badge is touched.
void QHomeViewController::handleDataUpdateComplete(const PlistValue::Dictionary* info) {
    if (!info) return;
    setDataUpdateButtonTextAndHidden();
    auto id = info->find("cityID");
    auto poi = info->find("poiNumber");
    const std::string cityID = id != info->end() ? id->second.stringValue() : std::string();
    const long long count = poi != info->end() ? poi->second.integerValue() : 0;
    std::string name;
    for (const CityResInfo& c : OfflineResModel::getInstance()->getAllCity())
        if (c.cityID == cityID) {
            name = c.cityName;
            break;
        }
    char number[32];
    std::snprintf(number, sizeof number, "%lld", count);
    showStatusBarMessage(name + "数据更新完毕，本次更新" + number + "个新地点", 3);
}

void QHomeViewController::showStatusBarMessage(const std::string& message, double hideAfterSeconds) {
    // The status bar as the user sees it, turned into the portrait screen's
    // points for the window; the label turns with the interface.
    Screen& screen = Screen::Main();
    Rect bar = Application::Shared().StatusBarFrame();
    // A hidden status bar has an empty frame: a strip 20 points high across the top, as the user
    // sees it, is taken instead.
    if (bar.Empty()) bar = Rect(0, 0, screen.UprightSize().width, 20);
    // Turning can change which corner lies top left, so the frame is rebuilt from two opposite
    // ones: (320, 0) and (300, 568) give origin (300, 0), 20 wide and 568 high.
    const Point a = screen.UprightToScreen(bar.origin), b = screen.UprightToScreen(Point{bar.maxX(), bar.maxY()});
    const Rect frame(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y));
    auto window = std::make_shared<Window>(frame);
    window->level = tamor_platform::kWindowLevelStatusBar + 1;
    // The label has the bar's size as the user reads it and is centred in the window. Sideways, a
    // label of 568 by 20 fits a window of 20 by 568 once it is turned about its centre.
    auto label = View::Make<Label>(Rect(0, 0, bar.width(), bar.height()), message);
    label->SetCenter(Point{frame.width() / 2, frame.height() / 2});
    label->SetAlignment(tamor_platform::TextAlignment::Center);
    label->SetBackgroundColor(Color::Black());
    label->SetTextColor(Color{0.5f, 0.5f, 0.5f, 1});
    label->SetFont("", 13);
    window->AddSubview(label);
    // Edge on at first, then turned into view about the horizontal axis.
    const Transform upright = Transform::Rotation(Screen::RotationFor(Application::Shared().orientation()));
    Transform edgeOn = upright;
    edgeOn.rotationX = M_PI / 2;
    label->SetTransform(edgeOn);
    // A new message replaces the one on show at once; the old one's animation still runs to its
    // end on a window already taken off the screen.
    if (_messageWindow) Screen::Main().RemoveWindow(_messageWindow.get());
    _messageWindow = window;
    window->MakeKeyAndVisible();
    std::weak_ptr<QHomeViewController> self = weakSelf();
    // A negative time counts as none. For 3 seconds the message takes 700 ms to turn in, 3000 to
    // stay and 500 to turn away.
    const uint64_t holdMs = hideAfterSeconds > 0 ? static_cast<uint64_t>(hideAfterSeconds * 1000) : 0;
    View::Animate(
        700, [label, upright] { label->SetTransform(upright); },
        [self, window, label, holdMs, upright](bool) {
            // The blocks own the window and the label, so the message runs its course and is
            // removed even when the page has gone.
            MainQueue::AsyncAfter(holdMs, [self, window, label, upright] {
                Transform away = upright;
                away.rotationX = -M_PI / 2;
                View::Animate(
                    500, [label, away] { label->SetTransform(away); },
                    [self, window](bool) {
                        Screen::Main().RemoveWindow(window.get());
                        auto page = self.lock();
                        if (!page) return;
                        // Another message may have taken the place meanwhile; its window must not
                        // be dropped by the end of this one.
                        if (page->_messageWindow == window) page->_messageWindow.reset();
                        // The message window had made itself key, so the application's window is
                        // made key again.
                        if (Window* main = page->appWindow()) main->MakeKeyAndVisible();
                    });
            });
        });
}

// ---- grid ----

void QHomeViewController::buildTableViewAccordingOrientation() {
    buildTableViewForOrientation(Application::Shared().orientation());
}

// Landscape is tested first, as its grid serves both screen heights; only the upright layouts
// differ by screen.
void QHomeViewController::buildTableViewForOrientation(int orientation) {
    if (IsLandscape(orientation))
        constructLandscapeTableView();
    else if (IsFourInch())
        constructIP5TableView();
    else
        constructTableView();
}

// Puts a newly made grid in place of the old one. The old grid loses its delegate before it is
// removed, so that it calls nothing here if something still holds it.
void QHomeViewController::placeGrid(std::shared_ptr<QNavGridView> grid) {
    if (_gridView) {
        _gridView->setDelegate(nullptr);
        _gridView->RemoveFromSuperview();
    }
    grid->setTitleColor(Color{0.4f, 0.4f, 0.4f, 1});
    grid->setTitleFont(QNavGridView::Font{"", 19});
    // The grid is rebuilt for every layout rather than stretched.
    grid->SetAutoresizingMask(tamor_platform::kResizeNone);
    grid->tableView()->SetAutoresizingMask(tamor_platform::kResizeNone);
    _gridView = std::move(grid);
    // The grid made its rows when it was made: again, with the looks set.
    _gridView->tableView()->ReloadData();
    view()->AddSubview(_gridView);
    // The grid was added last and would lie over the bar, whose shadow hangs below it.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
}

// Two columns and three rows of 129 points fill the height of 387 exactly.
void QHomeViewController::constructTableView() {
    auto grid = std::make_shared<QNavGridView>(Rect(14, 69, 292, 387), kTitles, kIcons,
                                               Backgrounds("btn_grids_index_", "_ip4"), this, kSelectors, 2, 3, 129);
    grid->setIsBgNeedSpread(true);
    grid->setIconImageEdgeInsets(std::vector<EdgeInsets>(6, Lift(12)));
    grid->setTitleEdgeInsets(std::vector<EdgeInsets>(6, EdgeInsets{0, 0, 6, 0}));
    placeGrid(std::move(grid));
}

// The grid's height follows the screen: 568 less 111 gives 457, and the division in whole numbers
// makes rows of 152, which together take 456 of it.
void QHomeViewController::constructIP5TableView() {
    const int h = static_cast<int>(Screen::Main().Bounds().height());
    auto grid =
        std::make_shared<QNavGridView>(Rect(10, 83, 300, h - 111), kTitles, kIcons, Backgrounds("btn_grids_index_", ""),
                                       this, kSelectors, 2, 3, (h - 111) / 3);
    grid->setIconImageEdgeInsets(std::vector<EdgeInsets>(6, Lift(14)));
    grid->setTitleEdgeInsets(std::vector<EdgeInsets>(6, EdgeInsets{0, 0, 8, 0}));
    grid->tableView()->bounces = false;
    placeGrid(std::move(grid));
}

// Three columns and two rows of 115 points fill the height of 230; the wider screen gets a wider
// grid with rows of the same height.
void QHomeViewController::constructLandscapeTableView() {
    const double w = IsFourInch() ? 540 : 450;
    auto grid = std::make_shared<QNavGridView>(Rect(20, 64, w, 230), kTitles, kIcons, Backgrounds("", "_landscape"),
                                               this, kSelectors, 3, 2, 115);
    grid->setIconImageEdgeInsets(std::vector<EdgeInsets>(6, Lift(10)));
    grid->setTitleEdgeInsets(std::vector<EdgeInsets>(6, EdgeInsets{0, 0, 4, 0}));
    placeGrid(std::move(grid));
}

// The strings in kSelectors differ from one another, so at most one handler runs; an unknown
// selector does nothing.
void QHomeViewController::performGridAction(const std::string& selector, Button&) {
    if (selector == kSelectors[0]) handleIWillGoButtonClicked();
    if (selector == kSelectors[1]) handleSearchButtonClicked();
    if (selector == kSelectors[2]) handleShowMapButtonClicked();
    if (selector == kSelectors[3]) handleNearBySearchButtonClicked();
    if (selector == kSelectors[4]) handleFavSearchButtonClicked();
    if (selector == kSelectors[5]) handleVoiceButtonClicked();
}

void QHomeViewController::handleIWillGoButtonClicked() {
    logEvent(1001);
    QBaseNavigationController::GetInstance()->Push(std::make_shared<QIWillGoViewController>(), true);
}

// The event ids keep the meaning the statistics table gives them (1002
// search, 1003 nearby, 1004 map): the counts are read by those meanings.
void QHomeViewController::handleSearchButtonClicked() {
    logEvent(1002);
    QBaseNavigationController::GetInstance()->Push(std::make_shared<QSearchContainerViewController>(), true);
}

void QHomeViewController::handleShowMapButtonClicked() {
    logEvent(1004);
    NavigationController* nav = navigationController();
    // A page outside any navigation controller falls back to the shared one, which the other tiles
    // use directly.
    if (!nav) nav = QBaseNavigationController::GetInstance().get();
    nav->Push(std::make_shared<QMapSearchViewController>(), true);
}

void QHomeViewController::handleNearBySearchButtonClicked() {
    logEvent(1003);
    QBaseNavigationController::GetInstance()->Push(std::make_shared<QAroundViewController>(), true);
}

void QHomeViewController::handleFavSearchButtonClicked() {
    logEvent(1005);
    auto page = std::make_shared<QFavoriteViewController>();
    page->setControllerFrom(0);
    QBaseNavigationController::GetInstance()->Push(page, true);
}

void QHomeViewController::handleVoiceButtonClicked() {
    logEvent(2173);
    QBaseNavigationController::GetInstance()->Push(std::make_shared<QASRViewController>(), true);
}

}  // namespace qnavi
