#pragma once
// The application delegate: owns the main window, runs the launch (resource
// pack, location, statistics, network monitor, screen lock, remote
// notifications, backup exclusion, the disclaimer page or the home screen
// under the launch image, text-to-speech), follows the application's life
// cycle (map and location paused and resumed, stores saved), relays the
// engine's messages to the page on top and to the guidance page beneath
// it, and registers the device's push token with the push service. The
// engine itself is started by the home screen. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/common/StorePaths.h"  // kStoreNotKeptMessage, the toast of a change not kept
#include "platform/ui/Window.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_vi {
class CVHttpClient;
}
class AppPushRequest;
class QNaviStatisticsManager;

// Life-cycle notifications posted by the delegate (no object).
inline constexpr const char* kQNaviNotificationWillResignActive = "qnavi_NotificationWillResignActive";
inline constexpr const char* kQNaviNotificationDidBecomeActive = "qnavi_NotificationDidBecomeActive";

// Settings of the launch, process-wide like the other service addresses.
struct AppDelegateSettings {
    // The push service's address ("http://host:port/", its path "r?" is
    // added); empty: no registration is sent.
    std::string pushServiceUrl;
    // The token this device receives for remote notifications; empty: the
    // registration fails (there is no notification service here).
    std::string pushToken;
    // The usage-statistics host ("host" or "host:port") the statistics log
    // is uploaded to; empty: the log stays in the Library folder and
    // nothing is sent.
    std::string statHost;
    // From TAMOR_PUSH_SERVICE, TAMOR_PUSH_TOKEN and TAMOR_STAT_HOST (all
    // empty when unset).
    static AppDelegateSettings FromEnvironment();
};

class AppDelegate : public tamor_platform::ApplicationDelegate {
public:
    using PageFactory = std::function<std::shared_ptr<tamor_platform::ViewController>()>;

    // The delegate set at launch, or null.
    static AppDelegate* GetInstance();

    explicit AppDelegate(AppDelegateSettings settings = AppDelegateSettings::FromEnvironment());
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Makes the home page (a QHomeViewController by default; tests give a
    // page of their own so that no engine starts).
    void setHomePageFactory(PageFactory factory) { homePageFactory_ = std::move(factory); }
    // The statistics the delegate reports to; the shared manager when unset.
    void setStatistics(QNaviStatisticsManager* stats) { stats_ = stats; }

    // ---- the launch and the root pages ----
    // The launch sequence; true.
    bool didFinishLaunchingWithOptions();
    // The home screen in the shared navigation controller becomes the root.
    void enterHomeVC();
    // The launch image over the home screen (only when it is on top).
    void showLaunchView();

    // ---- life cycle ----
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // Saves the stores and the download state.
    void saveBeforeTerminate();

    // ---- engine messages ----
    void registerNaviNotification();
    void unRegisterNaviNotification();
    void onNaviEngineMsg(const _tamor_vi::_MsgParam_t& value);

    // ---- remote notifications ----
    // Asks for a token of the given types (7: badge, sound, alert); the
    // answer comes through one of the two calls below.
    void registerForRemoteNotificationTypes(unsigned types);
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token);
    void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    // Push requests still running (tests wait for their ends).
    bool pushRequestRunning() const;

    // ---- orientation ----
    void willChangeStatusBarOrientation(int /*orientation*/, double /*duration*/) {}
    void didChangeStatusBarOrientation(int oldOrientation);

    // ---- addresses ----
    // http and https addresses, and the dial addresses (tel, telprompt),
    // are written to the log (nothing opens a browser or dials here);
    // other schemes are ignored. False in every case.
    bool openURL(const std::string& url);

    tamor_platform::Window* window() const { return window_.get(); }
    void setWindow(std::shared_ptr<tamor_platform::Window> window);

    // tamor_platform::ApplicationDelegate
    void DidFinishLaunching() override { didFinishLaunchingWithOptions(); }
    void WillResignActive() override { applicationWillResignActive(); }
    void DidEnterBackground() override { applicationDidEnterBackground(); }
    void WillEnterForeground() override { applicationWillEnterForeground(); }
    void DidBecomeActive() override { applicationDidBecomeActive(); }
    void WillTerminate() override { applicationWillTerminate(); }
    bool OpenURL(const std::string& url) override { return openURL(url); }

    // The map view back in the foreground, by the page on top: a map page
    // takes it out of the background; on the guidance page only while
    // neither the head-up nor the camera view covers the map.
    static void mapViewToForeground();

private:
    void pauseMap();

    AppDelegateSettings settings_;
    std::shared_ptr<tamor_platform::Window> window_;
    PageFactory homePageFactory_;
    QNaviStatisticsManager* stats_ = nullptr;
    bool observing_ = false;
    unsigned long orientationToken_ = 0;
    int lastOrientation_ = tamor_platform::kPortrait;
    std::unique_ptr<AppPushRequest> push_;
};
