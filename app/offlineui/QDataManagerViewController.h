#pragma once
// The data manager page "数据管理": the download manager (tab 0) and the
// province list (tab 1) side by side in a two-page paging view under a
// taller bar with the two tab buttons, and "导入": the import of offline
// data archives the user copied into the Documents folder (choice sheet,
// confirmation, the unpacking thread, its progress overlay, the result
// alerts, the engine-restart flag, and the downloads paused for the import
// resumed 2 s after the result). One shared page.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/offline/OfflineResModel.h"
#include "app/offlineui/OfflineResMainPage.h"
#include "app/offlineui/OfflineResSubPage.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "app/widgets/QPagingScrollView.h"
#include "platform/ui/ProgressView.h"

class QDataManagerViewController : public qnavi::QBaseViewController,
                                   public OfflineResMainPageDelegate,
                                   public tamor_platform::AlertDelegate,
                                   public tamor_platform::ActionSheetDelegate,
                                   private tamor_platform::ScrollDelegate {
    QNAVI_PAGE_CLASS(QDataManagerViewController, qnavi::QBaseViewController)
public:
    // The shared page, made on first use under the class's lock.
    static std::shared_ptr<QDataManagerViewController> getInstance();
    // Drops the shared page (a running import is waited for).
    static void releaseInstance();

    QDataManagerViewController();
    ~QDataManagerViewController() override;

    // The tab the next appearance shows: 0 download manager, 1 province list.
    void setViewType(int type) { _viewType = type; }
    int viewType() const { return _viewType; }

    // Tab switches; a null sender is the program's (no statistics).
    void onClickDownloadButton(const void* sender);
    void onClickProvinceListButton(const void* sender);
    // "导入": the choice sheet.
    void onClickImpotButton();
    // Looks for archives and offers them (tag 1), or says why not (tag 0).
    void getResFileList();
    void downloadingCityChange() override;
    // The unpacking thread's body.
    void UnZipRes(std::vector<std::string> list);
    // The overlay's "正在解压第N个离线地图压缩包" for archive index (main thread).
    void showUnziping(int index);
    // The import stopped on a result other than success (main thread).
    void showUnzipResult(int code);
    void ImportSucceed(int count);
    // After an import: the download list again, and the downloads paused
    // for it resumed (Wi-Fi), offered (mobile) or left (no network).
    void startAll();
    void OnPrcessForEnterForeground();
    void releaseHUD();

    void WillAnimateRotation(int to, uint64_t durationMs) override;
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    void Clicked(tamor_platform::ActionSheet& sheet, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(int tag, int buttonIndex);
    void actionSheetClickedButtonAtIndex(int buttonIndex);

    tamor_platform::Button* downloadBtn() const { return _downloadBtn.get(); }
    tamor_platform::Button* provinceListBtn() const { return _provinceListBtn.get(); }
    tamor_platform::Button* importBtn() const { return _importBtn.get(); }
    qnavi::QPagingScrollView* backgroundView() const { return _backgroundView.get(); }
    OfflineResMainPage* downloadPage() const { return _downloadPage.get(); }
    OfflineResSubPage* provincePage() const { return _provincePage.get(); }
    qnavi::QNaviProgressOverlay* hud() const { return _hud.get(); }
    const std::vector<std::string>& resList() const { return _resList; }
    // An import thread runs.
    bool importing() const { return _importing.load(); }

    // How one archive is unpacked and installed (the Documents folder,
    // the archive's name) → the unpacker's code; OfflineResUnZip unless
    // set (tests). Runs on the unpacking thread.
    std::function<int(const std::string& documents, const std::string& archive)> unzipArchive;

    // Shows the tab of viewType, then offers the archives lying in Documents.
    void ViewWillAppear(bool animated) override;

protected:
    void ViewDidLoad() override;

private:
    void DidEndDecelerating(tamor_platform::ScrollView& scroll) override;
    void setDownloadButtonTitle();
    void showDownloadTab(bool logged);
    void showProvinceTab(bool logged);
    // startAll 2.0 s from now.
    void startAllLater();
    void joinImport();

    std::vector<std::string> _resList;
    std::thread _thread;
    std::atomic<bool> _importing{false};
    OfflineResModel* _model1 = nullptr;
    int _viewType = 0;
    bool _observingForeground = false;
    std::shared_ptr<tamor_platform::Button> _downloadBtn, _provinceListBtn, _importBtn;
    std::shared_ptr<qnavi::QPagingScrollView> _backgroundView;
    std::shared_ptr<OfflineResMainPage> _downloadPage;
    std::shared_ptr<OfflineResSubPage> _provincePage;
    std::shared_ptr<qnavi::QNaviProgressOverlay> _hud;
    std::shared_ptr<tamor_platform::ActionSheet> _sheet;
};
