#pragma once
// The home screen, the root of the navigation stack. It starts the engine
// in the background while the launch image (or a progress overlay) covers
// the screen, then re-applies the per-run settings, checks the offline data
// (inconsistent provinces, the country-wide base package, no data without
// a network), looks for new versions on a thread of its own, and shows the
// six-entry grid, the settings button and the data-update badge.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/common/QNaviTool.h"
#include "app/widgets/QNavGridView.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

class QNaviStatisticsManager;

namespace qnavi {

// The engine calls of the home screen and the network status it asks for,
// in one table, so that tests can put a scripted engine and network in
// place. The default goes to the application manager, the NL_ functions and
// the offline network monitor.
struct QHomeEngineCalls {
    int (*initEngine)();  // the whole engine start, blocking
    void* (*getMapHandle)();
    void* (*getGuidanceHandle)();
    void* (*getDataManagerHandle)();
    int (*switchSearchMode)(int mode);
    int (*checkVer)(void* handle, int ids[], unsigned* count);
    int (*checkNewVer)(void* handle, int* newApp, navi_engine_data_manager::_NE_DM_New_APK_Info_t* appInfo,
                       int* newData, int ids[], unsigned* count);
    int (*getDataItemTable)(void* handle, unsigned kind, navi_engine_data_manager::_NE_DM_DataItem_t items[],
                            unsigned* count);
    int (*setOverSpeedWarning)(void* guidance, int on);
    int (*setStraightWarning)(void* guidance, int on);
    void (*startMapDataRequest)(void* map);
    unsigned (*netStatus)();  // 0 not reachable, 1 mobile, 2 Wi-Fi
};
const QHomeEngineCalls& homeEngineCalls();
// Puts a table in place; nullptr restores the default.
void setHomeEngineCalls(const QHomeEngineCalls* calls);
const QHomeEngineCalls& defaultHomeEngineCalls();

// Alert tags of the home screen.
inline constexpr int kUnconsistAlertTag = 100009;
inline constexpr int kAppUpdateAlertTag = 10011;
inline constexpr int kLaunchImageTag = 888;

class QHomeViewController : public QBaseViewController,
                            public QNavGridViewTarget,
                            private tamor_platform::AlertDelegate {
    QNAVI_PAGE_CLASS(QHomeViewController, QBaseViewController)
public:
    QHomeViewController();
    // Waits for the version check's thread.
    ~QHomeViewController() override;

    // ---- engine start ----
    void InitEngine();
    void doInitEngine();
    void doAfterInitEngine();
    void InitSettingConfig();

    // ---- data checks ----
    void jumpDecision();
    // The names of the provinces whose data is inconsistent, joined by "、";
    // empty when all is consistent.
    std::string checkDataConsist();
    bool hasOtherMissionDownloaded();
    void checkDataUpdate();
    void afterCheckRequest();
    void autoUpdateData();
    void updateProvinceStatus();
    void showUpdateAlert();

    // ---- navigation bar, badge and messages ----
    void constructNavigationBar() override;
    void setDataUpdateButtonTextAndHidden();
    void handleDataUpdateButtonClicked();
    void handleSettingButtonClicked();
    void handleDataUpdateStart();
    void handleDataUpdateComplete(const tamor_platform::PlistValue::Dictionary* info);
    void showStatusBarMessage(const std::string& message, double hideAfterSeconds);

    // ---- grid ----
    void buildTableViewAccordingOrientation();
    void buildTableViewForOrientation(int orientation);
    void constructTableView();
    void constructIP5TableView();
    void constructLandscapeTableView();
    void performGridAction(const std::string& selector, tamor_platform::Button& sender) override;
    void handleIWillGoButtonClicked();
    void handleSearchButtonClicked();
    void handleShowMapButtonClicked();
    void handleNearBySearchButtonClicked();
    void handleFavSearchButtonClicked();
    void handleVoiceButtonClicked();

    // ---- state ----
    bool engineInited() const { return _engineInited.load(); }
    QNavGridView* gridView() const { return _gridView.get(); }
    tamor_platform::Button* dataUpdateButton() const { return _dataUpdateButton.get(); }
    int appNeedUpdate() const { return _appNeedUpdate; }
    int dataNeedUpdate() const { return _dataNeedUpdate; }
    unsigned provinceCount() const { return _provinceCount; }
    const std::vector<std::string>& updateProvinceIDArray() const { return _updateProvinceIDArray; }
    const std::vector<int>& unconsistProvinceArray() const { return _unconsistProvinceArray; }
    const std::string& updateURL() const { return _updateURL; }
    const navi_engine_data_manager::_NE_DM_New_APK_Info_t& appInfo() const { return *_appInfo; }
    // The window showing the status-bar message, while it is there.
    tamor_platform::Window* statusBarMessageWindow() const { return _messageWindow.get(); }
    // Waits until the version check's thread has ended (tests).
    void joinCheckThread();

    // The installed version offered updates are compared with (the
    // build's version unless set).
    void setInstalledVersion(std::string v) { _installedVersion = std::move(v); }
    // The statistics the page reports to; the shared manager when unset.
    void setStatistics(QNaviStatisticsManager* stats) { _stats = stats; }

    // ---- the toolkit's hooks ----
    void ViewWillAppear(bool animated) override;
    void WillRotate(int to, uint64_t durationMs) override;

protected:
    void ViewDidLoad() override;

private:
    void WillPresent(tamor_platform::AlertView& alert) override;
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    void logEvent(int id);
    // The application's main window: the page's own, else the key window.
    tamor_platform::Window* appWindow() const;
    // W of the bar and the badge: 320 in portrait, the screen's long side in
    // landscape.
    double barWidth() const;
    void placeGrid(std::shared_ptr<QNavGridView> grid);
    std::weak_ptr<QHomeViewController> weakSelf();
    // The engine start (blocking), then doAfterInitEngine on the main queue
    // when the page is still there.
    static void StartEngineThenReturn(std::weak_ptr<QHomeViewController> self);

    std::atomic<bool> _engineInited{false};
    std::shared_ptr<QNavGridView> _gridView;
    std::unique_ptr<navi_engine_data_manager::_NE_DM_New_APK_Info_t> _appInfo;
    // Written by the version check's thread before it hands over to the
    // main thread, which reads them after.
    int _appNeedUpdate = 0;
    int _dataNeedUpdate = 0;
    unsigned _provinceCount = 36;
    std::vector<std::string> _updateProvinceIDArray;
    std::vector<int> _unconsistProvinceArray;
    std::string _updateURL;
    std::shared_ptr<tamor_platform::Button> _dataUpdateButton;
    std::shared_ptr<tamor_platform::ImageView> _navgBarShadowView;
    std::shared_ptr<tamor_platform::Window> _messageWindow;
    std::string _installedVersion;
    QNaviStatisticsManager* _stats = nullptr;
    std::mutex _threadLock;
    std::thread _checkThread;
};

}  // namespace qnavi
