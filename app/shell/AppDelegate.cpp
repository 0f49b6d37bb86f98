/*
 * Turns the application's life-cycle calls into work on shared singletons: the launch fills the
 * stores, hands page makers to other modules and picks the root page, and later calls pause,
 * resume and save. Two notification observers feed engine messages to onNaviEngineMsg, which
 * passes them on by what the navigation stack holds. A device token goes from the settings through
 * a clean-up and a comparison with the stored one to AppPushRequest, whose HTTP events report the
 * outcome. The launch has to come first, since it creates the window and makes this delegate the
 * one GetInstance returns.
 */
#include "app/shell/AppDelegate.h"

#include <cJSON.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "app/base/QBaseNavigationController.h"
#include "app/common/AppLog.h"
#include "app/common/DeviceIdentifier.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviTool.h"
#include "app/common/StorePaths.h"
#include "app/common/ViewAdditions.h"
#include "app/commonmap/QCommonMapViewControllerDelegate.h"
#include "app/guide/QNaviBridge.h"
#include "app/guide/QNaviViewController.h"
#include "app/location/QMapLocationManager.h"
#include "app/mapview/QMapModel.h"
#include "app/mapview/QMapView.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/routedetail/QMapDetailViewController.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/routeplan/pages/QIWillGoViewController.h"
#include "app/search/QSearchManager.h"
#include "app/search/pages/QRoutePageLink.h"
#include "app/settings/QSettingManager.h"
#include "app/settings/pages/QDeclarationViewController.h"
#include "app/settings/pages/QSettingViewController.h"
#include "app/shell/QHomeViewController.h"
#include "app/tts/NaviTTS.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NotificationCenter.h"
#include "stats/TamorMobStatLogManager.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VLog.h"

using qnavi::QBaseNavigationController;
using tamor_platform::Application;
using tamor_platform::Image;
using tamor_platform::ImageView;
using tamor_platform::Notification;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::ViewController;
using tamor_platform::Window;

namespace {

// Set by the launch, not by the constructor, so a delegate that was built but not launched is not
// found here. The destructor clears it only if it still points to the delegate being destroyed.
AppDelegate* g_instance = nullptr;

constexpr const char* kRespackVersionKey = "qnavi_config_respack_version";
constexpr const char* kHasShowAnnouncesKey = "q_hasshowannounces";
// Holds the last token the push service accepted, not the last one received; the comparison at the
// next registration relies on this.
constexpr const char* kPushTokenKey = "PUSH_TOKEN";
constexpr int kPushTimeoutMs = 30000;

// getenv returns null for an unset variable, and a std::string must not be built from null. Unset
// and empty variables therefore look the same to the caller.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Returns a reference into the shared store, so a value set through it changes the store in
// memory; it reaches the disk when saveStorage is called.
QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }

// The pages the navigation bridge pushes.
QNaviBridge::Pages GuidancePages() {
    QNaviBridge::Pages pages;
    // The guidance page is the one shared instance, the same object onNaviEngineMsg sends messages
    // to. The other three makers build a new page on each call.
    pages.guidance = [] { return QNaviBridge::PagePtr(QNaviViewController::getInstance()); };
    pages.detail = [] { return QNaviBridge::PagePtr(std::make_shared<QMapDetailViewController>(false)); };
    pages.routePlan = [](const QNaviRouteEditPoints& points) {
        auto page = std::make_shared<QIWillGoViewController>();
        page->setIsCustomRoute(true);
        // Points that are absent are not passed on, so the page keeps what it was built with for
        // them.
        if (points.startPoint) page->setStartPoint(points.startPoint);
        if (points.endPoint) page->setEndPoint(points.endPoint);
        if (!points.middlePoints.empty()) page->setMiddlePoints(points.middlePoints);
        return QNaviBridge::PagePtr(page);
    };
    pages.setting = [] {
        auto page = std::make_shared<QSettingViewController>();
        page->setChangeRoutePlan(true);
        return QNaviBridge::PagePtr(page);
    };
    return pages;
}

}  // namespace

// One registration with the push service: a form POST whose reply, JSON
// with an "error" member of 0 or more, makes the token the stored one.
class AppPushRequest : public CVHttpEventObserver {
public:
    // The client is set up once and reused by each Send. The observer is attached here, before a
    // request can be made, so the events of the first one are seen too.
    AppPushRequest() {
        client_.Init(1, 16 * 1024);
        client_.SetUseGzip(0);
        client_.SetKeepAlive(0);
        client_.SetTimeOut(kPushTimeoutMs);
        client_.SetUseRelay(0);
        client_.AttachHttpEventObserver(this);
    }
    ~AppPushRequest() override {
        // Detached before the cancel, so that ending a running request does not call back into an
        // object that is being destroyed.
        client_.DetachHttpEventObserver(this);
        client_.CancelRequest();
        client_.UnInit();
    }

    // Starts one registration and returns without waiting for the reply; false means that the
    // request could not be started. The outcome comes through OnHttpEvent, and running() tells
    // when it has ended.
    bool Send(const std::string& url, const std::string& token, const std::string& deviceId) {
        {
            // OnHttpEvent and Finish use the token and the body under the same lock. The body is
            // emptied so that this reply is not appended to that of an earlier request.
            std::lock_guard<std::mutex> g(lock_);
            token_ = token;
            body_.clear();
        }
        // The client is reused, so the fields of an earlier request would otherwise be posted
        // again along with the new ones.
        client_.ClearPostData();
        const std::pair<const char*, std::string> fields[] = {
            {"qt", "r"}, {"did", token}, {"ap", "tamor_navi"}, {"st", "1"}, {"os", "ios"}, {"d", deviceId},
        };
        for (const auto& f : fields)
            client_.AddPostParam(_tamor_vi::CVString(f.first), _tamor_vi::CVString(f.second.c_str()));
        // Set before the request starts: its last event may arrive before RequestPost returns, and
        // setting the flag afterwards would leave it true for good.
        running_ = true;
        _tamor_vi::CVHttpClient::StartSocketManager();
        // Each request carries a new number, which comes back in the event record. The first one
        // sent is 1, because the counter is raised before it is passed.
        if (!client_.RequestPost(_tamor_vi::CVString(url.c_str()), ++param_)) {
            running_ = false;
            return false;
        }
        return true;
    }
    bool running() const { return running_; }

    // Collects the reply piece by piece and acts on it at the terminal event. The return value is
    // 0 on all paths.
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override {
        if (client != &client_) return 0;
        // The complete event may carry data as well, so it is collected like a data event before
        // the end of the request is handled below.
        if ((eventId == _tamor_vi::CVHttpClient::kEventData || eventId == _tamor_vi::CVHttpClient::kEventComplete) &&
            data && length > 0) {
            std::lock_guard<std::mutex> g(lock_);
            // A reply of the push service is a few bytes; a flood is no reply.
            if (body_.size() + static_cast<size_t>(length) <= kMaxReply)
                body_.append(static_cast<const char*>(data), static_cast<size_t>(length));
            else
                overflow_ = true;
        }
        if (!_tamor_vi::CVHttpClient::IsTerminalEvent(eventId)) return 0;
        // An end that belongs to an earlier request must not clear the flag of the current one: if
        // request 1 ends after request 2 was sent, 1 differs from 2 and the event is dropped. An
        // event without a record counts as the current request's.
        if (record && record->requestParam != param_) return 0;
        // Finish runs before the flag is cleared, so whoever waits for running() to turn false
        // then finds an accepted token already in the store. A status other than 200 ends the
        // request without a change to the stored token.
        if (eventId == _tamor_vi::CVHttpClient::kEventComplete && client_.GetResponseCode() == 200) Finish();
        running_ = false;
        return 0;
    }

private:
    // Tested before the append, so the body never grows beyond this: with 60 KB held, a piece of 8
    // KB would make 68 KB and is left out whole.
    static constexpr size_t kMaxReply = 64 * 1024;

    // Judges a complete reply and stores the token it was sent for. The body and the token are
    // copied under the lock, so that parsing, logging and the store's change happen without
    // holding it.
    void Finish() {
        std::string body, token;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (overflow_) return;
            body = body_;
            token = token_;
        }
        cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
        if (!root) {
            AppLog("push service: the reply is no JSON; the token is not kept");
            return;
        }
        const cJSON* error = cJSON_GetObjectItemCaseSensitive(root, "error");
        // The number may come as a JSON number or as text: -3 and "-3" both give -3 and are
        // refused below. The value is read out before cJSON_Delete, because error points into the
        // tree that call frees.
        const long long code = cJSON_IsNumber(error)   ? static_cast<long long>(error->valuedouble)
                               : cJSON_IsString(error) ? std::atoll(error->valuestring)
                                                       : 0;
        cJSON_Delete(root);
        if (code < 0) {
            AppLog("push service: registration refused (error " + std::to_string(code) + ")");
            return;
        }
        // Saved with the store's next save.
        Common().setValue(token, kPushTokenKey);
        AppLog("push service: registration accepted");
    }

    _tamor_vi::CVHttpClient client_;
    std::mutex lock_;
    std::string body_, token_;
    bool overflow_ = false;
    // The number of the latest request, compared with the one in an event's record to tell its end
    // from that of an older request.
    std::atomic<int> param_{0};
    std::atomic<bool> running_{false};
};

AppDelegateSettings AppDelegateSettings::FromEnvironment() {
    AppDelegateSettings s;
    s.pushServiceUrl = Env("TAMOR_PUSH_SERVICE");
    s.pushToken = Env("TAMOR_PUSH_TOKEN");
    s.statHost = Env("TAMOR_STAT_HOST");
    return s;
}

AppDelegate* AppDelegate::GetInstance() { return g_instance; }

AppDelegate::AppDelegate(AppDelegateSettings settings) : settings_(std::move(settings)) {}

// The observers hold a plain pointer to this delegate, so they are removed first, while its
// members still exist. The push request is then dropped, which cancels it.
AppDelegate::~AppDelegate() {
    unRegisterNaviNotification();
    if (orientationToken_) NotificationCenter::Default().RemoveObserver(orientationToken_);
    push_.reset();
    if (window_) window_->SetRootViewController(nullptr);
    // If another delegate has launched since, the listener in place is that one's and has to stay.
    if (g_instance == this) {
        qnavi::SetStoreNotKeptListener(nullptr);
        g_instance = nullptr;
    }
}

void AppDelegate::setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

bool AppDelegate::didFinishLaunchingWithOptions() {
    // Set before the pages are made, because the disclaimer page's callback finds the delegate
    // through GetInstance.
    g_instance = this;
    window_ = View::Make<Window>(Screen::Main().Bounds());

    // A change the disk refuses to keep is said when it is made, on any
    // page; the launch's save below says so of a Library that cannot be
    // written before the user changes anything.
    qnavi::SetStoreNotKeptListener([](const std::string& why) {
        _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kWarning, "store not kept: %s\n", why.c_str());
        // Queued rather than shown at once, so the toast is raised on the main queue whatever
        // thread reports the failure, and not in the middle of the store's work.
        tamor_platform::MainQueue::Async(
            [] { qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(kStoreNotKeptMessage); });
    });
    // The resource pack: installed or brought up to date, its version kept.
    QCommonLiteStorage* common = QCommonLiteStorage::getInstance();
    // With no version stored yet, 0 is handed to the check.
    int version = common->getStorage().intValueForKey(kRespackVersionKey, 0);
    CAppMan* app = CAppMan::GetInstance();
    // Both calls get the address of the same variable, so the version written back below is the
    // one they leave in it. A check that returns 0 skips the update.
    if (app->CheckResPack(&version) != 0) app->UpdateResPack(&version);
    common->getStorage().setValue(PlistValue::Integer(version), kRespackVersionKey);
    common->saveStorage();

    QMapLocationManager::getInstance()->startUpdate();
    // The missing-data alerts of the route-plan proxy and of the search
    // manager open the offline-data page on its province list.
    const auto openDataPage = [] {
        // The lambda captures nothing, so the copies handed to the proxy and to the search manager
        // stay usable after the launch has returned.
        const auto& page = QDataManagerViewController::getInstance();
        page->setViewType(1);
        qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
    };
    QNaviRoutePlanProxy::setDataManagerPageOpener(openDataPage);
    QSearchManager::setDataManagerOpener(openDataPage);
    // The pages into and out of guidance.
    QNaviBridge::setPages(GuidancePages());
    // The quick-navigation page the map pages open.
    qsearch::setRoutePageMaker([](bool customRoute, const qsearch::Place& start, const qsearch::Place& end) {
        auto page = std::make_shared<QIWillGoViewController>();
        page->setIsCustomRoute(customRoute);
        if (start) page->setStartPoint(start);
        if (end) page->setEndPoint(end);
        return qsearch::PagePtr(page);
    });
    // The map pages' traffic alert opens it on the view it last showed.
    QCommonMapViewControllerDelegate::setDataManagerPageOpener(
        [] { qnavi::QBaseNavigationController::GetInstance()->Push(QDataManagerViewController::getInstance(), true); });
    // The statistics library of the application (unless a test put its own
    // in place), its log uploaded to the configured host only.
    TamorMobStatLogManager::sharedManager().setStatHost(settings_.statHost);
    if (!QNaviMobStat::hasInstalledStat()) {
        // Static because only its address is handed over: the object has to outlive this function.
        static TamorMobStatLibrary library;
        QNaviMobStat::setDefaultStat(&library);
    }
    QNaviStatisticsManager::defaultManager()->start();
    QNaviOfflineNetworkManager::getInstance()->start();

    // The keep-screen-on setting and the day/night style, applied again.
    QSettingManager* settings = QSettingManager::sharedManager();
    settings->setKeepScreenUnlock(settings->keepScreenUnlock());
    settings->applyDayNightType();

    registerForRemoteNotificationTypes(7);
    QNaviTool::addSkipBackupAttributeToDocuments();
    registerNaviNotification();
    if (!orientationToken_) {
        // Read before the observer is added, so the first notification is compared with the real
        // orientation and not with the member's initial portrait. The token test keeps a repeated
        // launch from adding a second observer.
        lastOrientation_ = Application::Shared().orientation();
        orientationToken_ = NotificationCenter::Default().AddObserver(
            this, tamor_platform::kAppOrientationChanged, nullptr, [this](const Notification&) {
                const int old = lastOrientation_;
                lastOrientation_ = Application::Shared().orientation();
                // A notification that leaves the orientation as it was is not reported, so the
                // statistics count real turns.
                if (old != lastOrientation_) didChangeStatusBarOrientation(old);
            });
    }

    window_->SetRootViewController(nullptr);
    if (settings->showAnnounces()) {
        // Agreeing goes on to the home screen.
        window_->SetRootViewController(std::make_shared<QDeclarationViewController>([] {
            // Looks the delegate up when the user agrees instead of capturing it, so nothing
            // happens if it is gone by then.
            if (AppDelegate* app = AppDelegate::GetInstance()) app->enterHomeVC();
        }));
        Application::Shared().SetStatusBarHidden(false);
        common->getStorage().setValue(std::string("1"), kHasShowAnnouncesKey);
    } else {
        common->getStorage().setValue(std::string("0"), kHasShowAnnouncesKey);
        enterHomeVC();
    }
    window_->MakeKeyAndVisible();
    // Has to follow the choice of the root page: it looks at the root and at the page on top. With
    // the disclaimer as root it returns without adding the image.
    showLaunchView();
    NaviTTS_Start();
    return true;
}

// Called by the launch when no disclaimer is due, otherwise once the user has agreed to it.
void AppDelegate::enterHomeVC() {
    if (!window_) return;
    // The navigation controller is a shared object and may already be the root here. It is taken
    // off the window first, so its pages are not replaced while the window shows it.
    window_->SetRootViewController(nullptr);
    std::shared_ptr<ViewController> home =
        homePageFactory_ ? homePageFactory_() : std::make_shared<qnavi::QHomeViewController>();
    const auto& nav = QBaseNavigationController::GetInstance();
    nav->initWithRootViewController(home);
    window_->SetRootViewController(nav);
}

void AppDelegate::showLaunchView() {
    if (!window_) return;
    const auto& nav = QBaseNavigationController::GetInstance();
    // The image belongs over the home screen alone, so another root or another page on top ends
    // the call.
    if (window_->rootViewController() != nav || !qnavi::isKindOfPage(nav->top(), "QHomeViewController")) return;
    // The 4-inch screen has a picture of its own.
    const Screen& screen = Screen::Main();
    // Compares pixels, not points: bounds of 320 by 568 at scale 2 give 640 by 1136, and the tall
    // picture is taken.
    const bool tall =
        screen.Bounds().width() * screen.scale() == 640 && screen.Bounds().height() * screen.scale() == 1136;
    const char* name = tall ? "Default-568h" : "Default";
    tamor_platform::ImageRef picture = qnavi::packageImageNamed(name);
    // Without its picture the launch image still covers the start.
    if (!picture) picture = Image::Filled(tamor_platform::Color::White(), window_->bounds().size)->Renamed(name);
    auto launch = View::Make<ImageView>(window_->bounds(), picture);
    // The tag lets the view be found among the window's subviews later, since no pointer to it is
    // kept and this method does not remove it. With interaction enabled it takes the touches meant
    // for the page beneath.
    launch->SetTag(qnavi::kLaunchImageTag);
    launch->SetUserInteractionEnabled(true);
    window_->AddSubview(launch);
}

// Runs on resigning active and again on entering the background, so a normal trip to the
// background calls it twice and its steps have to bear repetition.
void AppDelegate::pauseMap() {
    QMapLocationManager::getInstance()->stopUpdate();
    QMapView* mapView = QMapView::getInstance();
    mapView->setIsBackground(true);
    mapView->stopAnimation();
    // The handle is null while there is no map, and then the engine has nothing to pause.
    if (void* map = QMapModel::mapHandle()) navi::NL_Map_OnPause(map);
}

void AppDelegate::applicationWillResignActive() {
    // Posted before the pause, so observers still find the map running. On the way back the order
    // is reversed: the notification follows the resume.
    NotificationCenter::Default().Post(kQNaviNotificationWillResignActive);
    pauseMap();
}

void AppDelegate::applicationDidEnterBackground() {
    NotificationCenter::Default().Post(kQNaviNotificationDidEnterBackground);
    pauseMap();
    // The system may end an application in the background without another call, so the stores are
    // not left for applicationWillTerminate.
    saveBeforeTerminate();
}

void AppDelegate::mapViewToForeground() {
    ViewController* top = QBaseNavigationController::GetInstance()->top();
    QMapView* mapView = QMapView::getInstance();
    if (qnavi::isKindOfPage(top, "QNaviViewController")) {
        // Not while the head-up or the camera view covers the map.
        const QMutableDictionary& global = QNaviLiteStorage::getInstance()->getGlobalLiteStorage();
        // A missing key counts as hidden, so the map comes forward unless one of the views was
        // recorded as shown. The guidance page is tested ahead of the map pages so that this rule
        // is not bypassed.
        if (global.boolValueForKey("q_navi_hud_view_hidden", true) &&
            global.boolValueForKey("q_navi_ar_view_hidden", true))
            mapView->setIsBackground(false);
    } else if (qnavi::isMapPage(top)) {
        mapView->setIsBackground(false);
    }
}

void AppDelegate::applicationWillEnterForeground() {
    mapViewToForeground();
    if (void* map = QMapModel::mapHandle()) navi::NL_Map_OnResume(map);
    // With guidance in the navigation stack, this method does not restart location updates itself.
    if (!QBaseNavigationController::GetInstance()->containsNavi()) QMapLocationManager::getInstance()->startUpdate();
    NotificationCenter::Default().Post(kQNaviNotificationDidEnterForeground);
}

// Repeats the steps of applicationWillEnterForeground because it also follows a short interruption
// that never reached the background, where pauseMap has run but that method is not called.
void AppDelegate::applicationDidBecomeActive() {
    if (!QBaseNavigationController::GetInstance()->containsNavi()) QMapLocationManager::getInstance()->startUpdate();
    mapViewToForeground();
    if (void* map = QMapModel::mapHandle()) navi::NL_Map_OnResume(map);
    NotificationCenter::Default().Post(kQNaviNotificationDidBecomeActive);
}

void AppDelegate::applicationWillTerminate() {
    // Done first, so no engine message reaches a page while the stores are being written. The
    // destructor's later call then finds observing_ false and does nothing.
    unRegisterNaviNotification();
    saveBeforeTerminate();
}

void AppDelegate::saveBeforeTerminate() {
    QNaviLiteStorage* navi = QNaviLiteStorage::getInstance();
    navi->saveGlobalLiteStorage();
    navi->saveUserLiteStorage();
    // This also writes a push token accepted since the last save, which until then is only in
    // memory.
    QCommonLiteStorage::getInstance()->saveStorage();
    QMapLiteStorage::getInstance()->saveStorage();
    OfflineResModel::getInstance()->saveDownloadStatusStorage();
}

void AppDelegate::registerNaviNotification() {
    if (observing_) return;
    observing_ = true;
    for (const char* name : {navi::kNotificationUpdateUI, navi::kNotificationUpdateMapview})
        NotificationCenter::Default().AddObserver(&observing_, name, nullptr, [this](const Notification& note) {
            // The object is cast without a check of its type, so whoever posts under these two
            // names has to pass a _MsgParam_t, valid for the length of the call, or null.
            if (note.object) onNaviEngineMsg(*static_cast<const _tamor_vi::_MsgParam_t*>(note.object));
        });
}

void AppDelegate::unRegisterNaviNotification() {
    if (!observing_) return;
    NotificationCenter::Default().RemoveObserversOf(&observing_);
    observing_ = false;
}

// Offers a message to the page on top and then to a covered guidance page. Messages are dropped
// until the navigation controller is the window's root, for instance while the disclaimer is
// shown.
void AppDelegate::onNaviEngineMsg(const _tamor_vi::_MsgParam_t& value) {
    const int id = static_cast<int>(value.msgId), wParam = static_cast<int>(value.param1), lParam = value.param2;
    const auto& nav = QBaseNavigationController::GetInstance();
    if (!window_ || window_->rootViewController() != nav || !nav->top()) return;
    ViewController* top = nav->top();
    auto* page = dynamic_cast<qnavi::QBaseViewController*>(top);
    if (page && page->isNeedHandleNaviMsg()) page->onMsgProc(id, wParam, lParam);
    // The guidance page on top has had its chance above; going on would deliver the message to it
    // twice. With a settings page over guidance, the settings page is asked first and guidance
    // gets the message below.
    if (qnavi::isKindOfPage(top, "QNaviViewController")) return;
    // Guidance goes on while another page covers it.
    if (nav->containsNavi()) QNaviViewController::getInstance()->onMsgProc(id, wParam, lParam);
}

// The answer comes before this returns: one of the two handlers is called directly, chosen by
// whether the settings hold a token.
void AppDelegate::registerForRemoteNotificationTypes(unsigned /*types*/) {
    if (settings_.pushToken.empty())
        didFailToRegisterForRemoteNotificationsWithError("no token for remote notifications on this device");
    else
        didRegisterForRemoteNotificationsWithDeviceToken(settings_.pushToken);
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) {
    // The token is an address of this device: it is not written to the log.
    AppLog("a token for remote notifications arrived");
    std::string text;
    // Strips the marks of a token printed as grouped bytes: "<12ab 34cd>" becomes "12ab34cd". The
    // stored token has this form too, so the two can be compared.
    for (char c : token)
        if (c != '<' && c != '>' && c != ' ') text += c;
    // A token already accepted is not sent again. One that was refused or got no answer was never
    // stored, so it differs here and is tried again at the next launch.
    if (Common().stringValueForKey(kPushTokenKey, "", 0) == text) return;
    if (settings_.pushServiceUrl.empty()) {
        AppLog("no push service is set; the token is not registered");
        return;
    }
    const std::string url = _tamor_vi::VJoinPath(settings_.pushServiceUrl, "r?");
    // Kept as a member because the request goes on after this method returns; a later token reuses
    // the same object.
    if (!push_) push_ = std::make_unique<AppPushRequest>();
    if (!push_->Send(url, text, uniqueGlobalDeviceIdentifier()))
        AppLog("push service: the registration could not be sent to " + settings_.pushServiceUrl);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    AppLog("Failed to get token, error: " + error);
}

bool AppDelegate::pushRequestRunning() const { return push_ && push_->running(); }

void AppDelegate::didChangeStatusBarOrientation(int /*oldOrientation*/) {
    const int now = Application::Shared().orientation();
    // Both portrait positions count as portrait; every other value is logged as landscape.
    const bool portrait = now == tamor_platform::kPortrait || now == tamor_platform::kPortraitUpsideDown;
    QNaviStatisticsManager* stats = stats_ ? stats_ : QNaviStatisticsManager::defaultManager();
    stats->logEventWithID(2203, std::string(portrait ? "转到竖屏" : "转到横屏"));
}

bool AppDelegate::openURL(const std::string& url) {
    // Without a colon find gives npos and substr returns the whole text, so the tests below look
    // for the colon again: a bare "http" is not taken for an address.
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (url.find(':') != std::string::npos && (scheme == "http" || scheme == "https"))
        AppLog("open " + url + " (no browser is started here)");
    else if (url.find(':') != std::string::npos && (scheme == "tel" || scheme == "telprompt"))
        AppLog("dial " + url + " (no dialer here)");
    return false;
}
