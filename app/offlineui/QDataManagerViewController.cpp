/*
 * Shows two offline-data pages behind a pair of tab buttons and imports map archives on a separate
 * thread. An import runs from the action sheet or an appearance to getResFileList, whose alert
 * (tag 1) leads to alertViewClickedButtonAtIndex; that pauses downloads and starts UnZipRes. The
 * thread touches no view: it posts progress and its result to the main queue, where the overlay
 * and alerts are handled. Both outcomes end in startAllLater, and startAll then resumes the paused
 * downloads. The atomic _importing keeps a second thread from starting, and the destructor joins
 * the thread before anything it uses goes away.
 */
#include "app/offlineui/QDataManagerViewController.h"

#include <cstdio>
#include <filesystem>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNLayout.h"
#include "app/common/QNaviNotifications.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/ViewAdditions.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineResUnZip.h"
#include "app/offline/OfflineResUtil.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/offlineui/OfflineResPages.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/device/Device.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Control;
using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

// The tab buttons sit at y 44 and are 32 high, so they end at 76 and leave 4 points of the bar
// below them.
constexpr double kDataBarHeight = 80;
// Names the delayed startAll call in the run loop, so that the destructor can cancel it.
constexpr const char* kStartAllKey = "QDataManagerViewController.startAll";

// Guards g_instance only; the page's own members are not covered by it.
std::mutex g_lock;
std::shared_ptr<QDataManagerViewController> g_instance;

void logEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }

// The tag comes back in alertViewClickedButtonAtIndex and selects the action: 1 is the offer to
// unpack, 3 the question about mobile data, while 0 and 10 are plain notices with no action there.
// Button index 0 is `first`, 1 is `second`; a null `second` gives an alert with one button.
void DataAlert(int tag, const std::string& title, const std::string& message, tamor_platform::AlertDelegate* delegate,
               const char* first, const char* second = nullptr) {
    const std::string other = second ? second : "";
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(tag, title, message, delegate, first,
                                                                  second ? &other : nullptr);
}

// Trailing slashes are cut so that "/TamorNavi" can be appended directly: "/a/b//" becomes "/a/b".
// A lone "/" is kept.
std::string documents() {
    std::string d = tamor_platform::Device::DocumentsDirectory();
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

}  // namespace

std::shared_ptr<QDataManagerViewController> QDataManagerViewController::getInstance() {
    std::lock_guard<std::mutex> g(g_lock);
    // The constructor runs with g_lock held, and the mutex is not recursive, so nothing in it may
    // call getInstance. Ownership by shared_ptr also matters: weak_from_this, used by the import,
    // depends on it.
    if (!g_instance) g_instance = std::make_shared<QDataManagerViewController>();
    return g_instance;
}

void QDataManagerViewController::releaseInstance() {
    std::shared_ptr<QDataManagerViewController> old;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // The pointer is moved out under the lock but destroyed after it is released. The
        // destructor may wait long for an import, and other callers of getInstance should not be
        // held up meanwhile. If someone else still holds the page, it lives on.
        old = std::move(g_instance);
    }
}

QDataManagerViewController::QDataManagerViewController() {
    SetTitle("数据管理");
    // Captures nothing, so the default unpacker reads no member of the page from the import
    // thread. It gets one archive per call, which lets UnZipRes report progress between archives.
    unzipArchive = [](const std::string& docs, const std::string& archive) {
        OfflineResUnZip unzip(OfflineResModel::getInstance());
        return unzip.unZipLocalRes(docs, 1, {archive});
    };
}

QDataManagerViewController::~QDataManagerViewController() {
    // Has to come first: the thread still uses unzipArchive and _importing, and destroying a
    // joinable std::thread ends the program.
    joinImport();
    NotificationCenter::Default().RemoveObserversOf(this);
    tamor_platform::RunLoop::Main().CancelPerforms(kStartAllKey);
    // From here on the page withdraws its raw pointer from objects that may outlive it. The
    // current alert can belong to someone else, so its delegate is cleared only if it is this
    // page.
    if (tamor_platform::AlertView* a = tamor_platform::AlertView::Current(); a && a->delegate == this)
        a->delegate = nullptr;
    if (_sheet) _sheet->delegate = nullptr;
    if (_backgroundView) _backgroundView->delegate = nullptr;
    if (_downloadPage) _downloadPage->setDelegate(nullptr);
    for (Button* b : {_downloadBtn.get(), _provinceListBtn.get(), _importBtn.get()})
        if (b) b->RemoveTargets(this);
    releaseHUD();
}

void QDataManagerViewController::joinImport() {
    // Not joinable before the first import or after an earlier join, so repeated calls do nothing.
    // Otherwise this blocks until UnZipRes returns.
    if (_thread.joinable()) _thread.join();
}

void QDataManagerViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const double w = view()->bounds().width(), h = view()->bounds().height();
    // A title row and a tab row.
    _customNavigationBar->SetFrame(Rect(0, 0, w, kDataBarHeight));
    qnavi::setLayout(_customNavigationBar.get(), [] {
        qnavi::QNLayout l;
        l.top = 0, l.left = 0, l.right = 0, l.height = kDataBarHeight;
        return l;
    }());
    _navigationBarBackgroundView->SetImage(
        qnavi::resizableImageInCenter(OfflineResUtil::loadImage("search_navigation_bar_bg")));
    _navigationBarBackgroundView->SetFrame(Rect(0, 0, w, kDataBarHeight));

    _downloadPage = std::make_shared<OfflineResMainPage>();
    _downloadPage->setDelegate(this);
    _provincePage = std::make_shared<OfflineResSubPage>();

    auto tab = [this, w](double x) {
        // The two buttons meet in the middle with 8 points free at each side: on a 320-point page
        // they cover 8 to 160 and 160 to 312.
        auto b = View::Make<Button>(Rect(x, 44, w / 2 - 8, 32));
        b->SetFont("", 16);
        b->SetTitleColor(Color::White());
        _customNavigationBar->AddSubview(b);
        return b;
    };
    _downloadBtn = tab(8);
    _provinceListBtn = tab(w / 2);
    // The page is built for the upright screen: the tabs share the bar and
    // the two pages the pager however wide the page becomes.
    for (Button* b : {_downloadBtn.get(), _provinceListBtn.get()})
        b->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleWidth |
                               tamor_platform::kFlexibleRightMargin);
    _provinceListBtn->SetTitle("省市列表");
    _downloadBtn->AddTarget(this, tamor_platform::kTouchUpInside,
                            [this](Control& c, unsigned) { onClickDownloadButton(&c); });
    _provinceListBtn->AddTarget(this, tamor_platform::kTouchUpInside,
                                [this](Control& c, unsigned) { onClickProvinceListButton(&c); });
    setDownloadButtonTitle();

    _backgroundView = View::Make<qnavi::QPagingScrollView>(Rect(0, kDataBarHeight, w, h - kDataBarHeight));
    _backgroundView->setPageCount(2);
    // Dragging is off; the tab buttons move the pager through SetContentOffset.
    _backgroundView->scrollEnabled = false;
    _backgroundView->bounces = false;
    _backgroundView->pagingEnabled = true;
    _backgroundView->SetBackgroundColor(Color::Rgb(242, 242, 242));  // "common_bg"'s tone
    _backgroundView->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    if (auto bg = OfflineResUtil::loadImage("common_bg")) {
        // Spans both pages and is added before them, so it lies beneath their views. Without the
        // picture the plain colour set above remains.
        auto pattern = View::Make<tamor_platform::ImageView>(Rect(0, 0, 2 * w, h - kDataBarHeight), bg);
        pattern->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
        _backgroundView->containerView()->AddSubview(pattern);
    }
    view()->InsertSubviewBelow(_backgroundView, _customNavigationBar.get());
    const auto& container = _backgroundView->containerView();
    _downloadPage->view()->SetFrame(Rect(0, 0, w, h - kDataBarHeight));
    // The province page starts one page width to the right, which is the offset
    // onClickProvinceListButton scrolls to.
    _provincePage->view()->SetFrame(Rect(w, 0, w, h - kDataBarHeight));
    for (const auto& page : {_downloadPage->view(), _provincePage->view()}) {
        page->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleWidth |
                                  tamor_platform::kFlexibleRightMargin | tamor_platform::kFlexibleHeight);
        container->AddSubview(page);
    }
    _backgroundView->SetContentSize({2 * w, h - kDataBarHeight});
    _backgroundView->delegate = this;
    _provincePage->updateAllCityAndView();

    // Keeps 10 points to the right edge (x = 265 on a 320-point page); the flexible left margin
    // preserves that distance when the bar widens.
    _importBtn = View::Make<Button>(Rect(w - 10 - 45, 5, 45, 34));
    _importBtn->SetTitle("导入");
    _importBtn->SetFont("", 14);
    _importBtn->SetTitleColor(Color::White());
    _importBtn->SetBackgroundImage(OfflineResUtil::loadImage("navigation_bar_btn.png"));
    _importBtn->SetBackgroundImage(OfflineResUtil::loadImage("navigation_bar_btn_highlighted.png"),
                                   tamor_platform::kStateHighlighted);
    _importBtn->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    _importBtn->AddTarget(this, tamor_platform::kTouchUpInside, [this](Control&, unsigned) { onClickImpotButton(); });
    _customNavigationBar->AddSubview(_importBtn);
    _customNavigationBar->BringSubviewToFront(_titleLabel.get());
}

void QDataManagerViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    if (_viewType != 0)
        onClickProvinceListButton(nullptr);
    else
        onClickDownloadButton(nullptr);
    // Asked beforehand because getResFileList also raises an alert when it finds nothing, and a
    // mere appearance should stay silent then.
    if (!_downloadPage->importNaviOfflineRes().empty()) getResFileList();
}

// ---- tabs ----

void QDataManagerViewController::setDownloadButtonTitle() {
    // A count change can be reported before ViewDidLoad has made the button. With one download the
    // title reads "下载管理(1)", with none the number is dropped.
    if (!_downloadBtn) return;
    const unsigned n = _downloadPage ? _downloadPage->getDownloadingCount() : 0;
    _downloadBtn->SetTitle(n == 0 ? std::string("下载管理") : "下载管理(" + std::to_string(n) + ")");
}

void QDataManagerViewController::downloadingCityChange() { setDownloadButtonTitle(); }

// Changes the button pictures and the statistics only; scrolling the pager is the caller's part,
// since DidEndDecelerating arrives with the pager already in place.
void QDataManagerViewController::showDownloadTab(bool logged) {
    _downloadBtn->SetBackgroundImage(OfflineResUtil::loadImage("btn_tab_left_press.png"));
    _provinceListBtn->SetBackgroundImage(OfflineResUtil::loadImage("btn_tab_right.png"));
    if (logged) logEvent(1259);
}

void QDataManagerViewController::showProvinceTab(bool logged) {
    if (logged) logEvent(1258);
    _downloadBtn->SetBackgroundImage(OfflineResUtil::loadImage("btn_tab_left.png"));
    _provinceListBtn->SetBackgroundImage(OfflineResUtil::loadImage("btn_tab_right_press.png"));
    // The list is refreshed on each switch to this tab, including switches made by the program.
    _provincePage->updateAllCityAndView();
}

void QDataManagerViewController::onClickDownloadButton(const void* sender) {
    // Makes sure the view is loaded: the buttons and the pager used below exist only after
    // ViewDidLoad.
    view();
    showDownloadTab(sender != nullptr);
    _backgroundView->SetContentOffset({0, 0}, true);
}

void QDataManagerViewController::onClickProvinceListButton(const void* sender) {
    view();
    showProvinceTab(sender != nullptr);
    // Takes the pager's present width rather than the one at loading time, which may differ after
    // a rotation.
    _backgroundView->SetContentOffset({_backgroundView->bounds().width(), 0}, true);
}

void QDataManagerViewController::DidEndDecelerating(tamor_platform::ScrollView& scroll) {
    if (scroll.contentOffset().x == 0)
        showDownloadTab(true);
    else
        showProvinceTab(true);
}

void QDataManagerViewController::WillAnimateRotation(int to, uint64_t durationMs) {
    QBaseViewController::WillAnimateRotation(to, durationMs);
    // An offset left from the old width would show parts of both pages: 320 is the second page at
    // width 320 but not at 480. The download tab stays at 0 and needs no correction.
    if (_backgroundView && _backgroundView->contentOffset().x > 0.1)
        _backgroundView->SetContentOffset({_backgroundView->bounds().width(), 0}, true);
}

// ---- the import ----

void QDataManagerViewController::onClickImpotButton() {
    logEvent(2256);
    // Index −1 matches no branch in actionSheetClickedButtonAtIndex, so dropping an earlier sheet
    // starts nothing.
    if (_sheet) _sheet->Dismiss(-1);
    _sheet = View::Make<tamor_platform::ActionSheet>(
        "", std::vector<std::string>{"手动导入离线导航数据", "查看教程", "取消"}, 2);
    _sheet->delegate = this;
    _sheet->Show();
}

void QDataManagerViewController::Clicked(tamor_platform::ActionSheet&, int buttonIndex) {
    actionSheetClickedButtonAtIndex(buttonIndex);
}

void QDataManagerViewController::actionSheetClickedButtonAtIndex(int buttonIndex) {
    if (buttonIndex == 0) {
        logEvent(2257);
        getResFileList();
    } else if (buttonIndex == 1) {
        logEvent(2258);
        qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<OfflineResImportTutorialsPage>(), true);
    }
}

void QDataManagerViewController::getResFileList() {
    view();
    _resList = _downloadPage->importNaviOfflineRes();
    if (!_resList.empty()) {
        char message[64];
        // The text fits the buffer: 9 bytes before the number, at most 11 for an int, 18 after it
        // and the terminator make 39 of 64.
        std::snprintf(message, sizeof message, "%s%d%s", "检测到", static_cast<int>(_resList.size()), "个离线数据包");
        DataAlert(1, "离线数据包", message, this, "开始解压", "稍后再说");
        return;
    }
    // With nothing to import, getUnImportRes decides between two explanations: packages were
    // detected but do not match the screen's resolution, or none were found.
    DataAlert(0, "离线包导入",
              _downloadPage->getUnImportRes() ? "检测到的离线资源包与手机分辨率无法匹配，请下载适合手机分辨率的资源包"
                                              : "没有找到离线数据包",
              this, "确定");
}

void QDataManagerViewController::Clicked(tamor_platform::AlertView& a, int buttonIndex) {
    alertViewClickedButtonAtIndex(a.tag(), buttonIndex);
}

void QDataManagerViewController::alertViewClickedButtonAtIndex(int tag, int buttonIndex) {
    if (tag == 1 && buttonIndex == 0) {
        logEvent(1284);
        // Registers the foreground observer once, however many imports are started; startAll
        // removes it and clears the flag.
        if (!_observingForeground) {
            NotificationCenter::Default().AddObserver(
                this, kQNaviNotificationDidEnterForeground, nullptr,
                [this](const tamor_platform::Notification&) { OnPrcessForEnterForeground(); });
            _observingForeground = true;
        }
        _model1 = OfflineResModel::getInstance();
        if (_importing.load()) return;  // one import at a time
        // Downloads are paused before the thread starts; startAll later resumes them through the
        // same _model1.
        if (_model1->getDownloadingCount() > 0) _model1->stopAll(0);
        joinImport();  // the last import's thread has ended; collect it
        // Set before the thread exists, so that a second start already returns at the check above.
        // The thread clears it when it is done.
        _importing = true;
        // Read afresh, because the archives may have changed since the alert was shown. The thread
        // works on its own copy of the list.
        std::vector<std::string> list = _downloadPage->importNaviOfflineRes();
        // The overlay is up from the tap on; the thread moves it on.
        if (!list.empty()) showUnziping(1);
        // The join above is required here: assigning to a std::thread that is still joinable ends
        // the program.
        _thread = std::thread([this, list] { UnZipRes(list); });
    } else if (tag == 1 && buttonIndex == 1) {
        logEvent(1285);
    } else if (tag == 3 && buttonIndex == 0) {
        OfflineResModel::getInstance()->startAll(0);
    }
}

void QDataManagerViewController::UnZipRes(std::vector<std::string> list) {
    // Every report goes to the main queue, to the page if it is still there
    // (its destructor waits for this thread, not for the reports).
    std::weak_ptr<tamor_platform::ViewController> weak = weak_from_this();
    // The queued call holds only a weak reference and locks it on the main queue, so a report
    // arriving after the page is gone is dropped. While a report runs, the locked reference keeps
    // the page alive.
    auto post = [weak](std::function<void(QDataManagerViewController&)> f) {
        MainQueue::Async([weak, f] {
            if (auto self = weak.lock()) f(static_cast<QDataManagerViewController&>(*self));
        });
    };
    const std::string docs = documents();
    if (list.empty()) {
        // The archives went away after the offer: say so and resume.
        post([](QDataManagerViewController& p) { p.showUnzipResult(0); });
        _importing = false;
        return;
    }
    std::error_code ec;
    // Done once before the loop, so that archives of the same import do not remove each other's
    // files. The error_code form is used because a filesystem exception leaving the thread's
    // function would end the program.
    std::filesystem::remove_all(docs + "/TamorNavi", ec);  // a failure is ignored
    const int n = static_cast<int>(list.size());
    bool failed = false;
    // i is the number shown to the user, hence list[i - 1]. If the third of five archives fails,
    // the overlay has shown 1 to 3, archives 4 and 5 are not touched and ImportSucceed is not
    // posted; what the first two installed is not undone here.
    for (int i = 1; i <= n && !failed; ++i) {
        post([i](QDataManagerViewController& p) { p.showUnziping(i); });
        const int code = unzipArchive(docs, list[i - 1]);
        if (code != kOfflineResImportInstalled) {
            post([code](QDataManagerViewController& p) { p.showUnzipResult(code); });
            failed = true;
        }
    }
    if (!failed) post([n](QDataManagerViewController& p) { p.ImportSucceed(n); });
    // Cleared after the last report is queued: whoever sees importing() turn false can rely on the
    // result already being in the main queue.
    _importing = false;
}

void QDataManagerViewController::showUnziping(int index) {
    // The window is preferred as host, so the overlay can cover more than this page; before the
    // page is in a window its own view serves.
    View* host = view()->window() ? static_cast<View*>(view()->window()) : view().get();
    char text[96];
    std::snprintf(text, sizeof text, "正在解压第%d个离线地图压缩包", index);
    // Number 1 arrives twice, from the tap and from the thread. The first call creates the
    // overlay, later ones only replace its text and ask for a redraw.
    if (!_hud) {
        _hud = qnavi::QNaviProgressOverlay::showHUDAddedTo(host, text, true);
    } else {
        _hud->text = text;
        _hud->SetNeedsDisplay();
    }
}

void QDataManagerViewController::showUnzipResult(int code) {
    // The overlay goes before the alert comes up, whichever result arrived.
    releaseHUD();
    switch (code) {
        case 0:
            // Nothing was there to import by the time the thread started.
            DataAlert(0, "离线包导入", "没有找到离线数据包", this, "确定");
            break;
        case kOfflineResImportNoSpace:
            DataAlert(10, "内存不足", "您手机的磁盘空间不足，请确保有足够空间再导入资源包", this, "确定");
            break;
        case kOfflineResImportBadArchive:
            DataAlert(10, "解压出错", "", this, "确定");
            break;
        case kOfflineResImportFailed:
            DataAlert(10, "导入出错", "", this, "确定");
            break;
        default:
            // Codes up to the installed one without a case of their own count as an unknown error.
            // A higher code brings no alert, but the downloads are still resumed below.
            if (code <= kOfflineResImportInstalled) DataAlert(10, "出现未知错误", "", this, "确定");
            break;
    }
    startAllLater();
}

void QDataManagerViewController::ImportSucceed(int count) {
    logEvent(1288);
    releaseHUD();
    // The advice to restart begins with 11 archives: 12 show it, 10 leave the message empty.
    DataAlert(10, "离线数据包导入成功", count > 10 ? "您本次导入的离线数据包较多，建议先关闭app重新启动" : "", this,
              "确定");
    // Kept in memory: the store is written when the application saves it.
    if (QCommonLiteStorage* common = QCommonLiteStorage::getInstance())
        common->getStorage().setValue(PlistValue::Boolean(true), kNeedRestartEngine);
    startAllLater();
}

void QDataManagerViewController::startAllLater() {
    std::weak_ptr<tamor_platform::ViewController> weak = weak_from_this();
    // The weak reference covers a page that disappears within the 2000 ms; the call then does
    // nothing.
    tamor_platform::RunLoop::Main().PerformAfter(kStartAllKey, 2000, [weak] {
        if (auto self = weak.lock()) static_cast<QDataManagerViewController*>(self.get())->startAll();
    });
}

void QDataManagerViewController::startAll() {
    if (_downloadPage) _downloadPage->updateView();
    // _model1 is null until an import has been confirmed. In either case there is nothing to
    // resume, and the foreground observer stays registered.
    if (!_model1 || _model1->getDownloadingCount() == 0) return;
    // Removes whatever observers are registered for this page, not just the foreground one. The
    // flag is reset with it so that the next import registers again.
    NotificationCenter::Default().RemoveObserversOf(this);
    _observingForeground = false;
    switch (QNaviOfflineNetworkManager::getInstance()->netStatus()) {
        case QNaviOfflineNetworkManager::kWiFi:
            _model1->startAll(0);
            break;
        case QNaviOfflineNetworkManager::kMobile:
            // Tag 3 brings the answer back to alertViewClickedButtonAtIndex, where "下载" starts the
            // downloads and "取消" leaves them paused.
            DataAlert(3, "", "当前非wifi状态，是否继续下载数据包？", this, "下载", "取消");
            break;
        default:
            break;
    }
}

void QDataManagerViewController::OnPrcessForEnterForeground() {
    if (_downloadPage && _downloadPage->controller()) _downloadPage->controller()->initController();
}

void QDataManagerViewController::releaseHUD() {
    if (!_hud) return;
    _hud->Hide(false);
    _hud->RemoveFromSuperview();
    // An empty _hud makes the next showUnziping create a new overlay instead of writing into the
    // removed one.
    _hud.reset();
}
