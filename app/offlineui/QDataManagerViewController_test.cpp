// The data manager page: its tabs and title, and the import of archives on
// its own thread (progress, results, the restart flag, the downloads
// resumed after it), with a scripted unpacker and engine.
#include "app/offlineui/QDataManagerViewController.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

#include "app/base/QBaseNavigationController.h"
#include "app/common/DeviceInfo.h"
#include "app/common/QLiteStorage.h"
#include "app/offlineui/OfflineResTestWorld_test.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

namespace {

using tamor_platform::AlertView;
using tamor_platform::MainQueue;
using tamor_platform::NetworkKind;
using tamor_platform::RunLoop;
using tamor_platform::View;

// The unpacker of the test: archive k (from 1) answers codes[k] (101 when
// not given), each waiting until the test lets it go.
struct Unpacker {
    std::mutex lock;
    std::condition_variable changed;
    int allowed = 1000;  // archives that may finish
    int started = 0;
    std::map<int, int> codes;
    int Unzip() {
        std::unique_lock<std::mutex> g(lock);
        const int k = ++started;
        changed.notify_all();
        changed.wait(g, [&] { return k <= allowed; });
        auto it = codes.find(k);
        return it == codes.end() ? 101 : it->second;
    }
    void Allow(int k) {
        std::lock_guard<std::mutex> g(lock);
        allowed = k;
        changed.notify_all();
    }
    // Archives begun so far (the import thread counts them).
    int Started() {
        std::lock_guard<std::mutex> g(lock);
        return started;
    }
    void SetStarted(int n) {
        std::lock_guard<std::mutex> g(lock);
        started = n;
    }
};

class DataManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.emplace();
        world->Reset();
        // The archive list the package ships: high density in the first
        // array, low in the second.
        std::ofstream plist(world->package.path() + "/provinceZipFileNames.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
        for (const char* d : {"h", "l"}) {
            plist << "<array>";
            for (int i = 0; i < 40; ++i) plist << "<string>TamorNavi_" << i << "_" << d << ".zip</string>";
            plist << "</array>";
        }
        plist << "</array></plist>\n";
        plist.close();
        QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue::Boolean(false),
                                                                 kNeedRestartEngine);
        page = std::make_shared<QDataManagerViewController>();
        page->unzipArchive = [this](const std::string&, const std::string&) { return unpacker.Unzip(); };
        page->view();
    }
    void TearDown() override {
        unpacker.Allow(1000);
        MainQueue::RunUntil([&] { return !page->importing(); }, 10000);
        qnavi::QAlertViewManager::getInstance()->dismiss();
        View::FinishAnimations();
        page.reset();
        RunLoop::Main().RunFor(3000);
        world.reset();
    }
    // n archives of this screen's density in the Documents folder.
    void Archives(int n) {
        const char* d = qnavi::UIDevice::currentScreenType() == 1 ? "l" : "h";
        for (int i = 0; i < 40; ++i)
            std::remove((world->docs.path() + "/TamorNavi_" + std::to_string(i) + "_" + d + ".zip").c_str());
        for (int i = 1; i <= n; ++i)
            std::ofstream(world->docs.path() + "/TamorNavi_" + std::to_string(i) + "_" + d + ".zip") << "zip";
    }
    static std::optional<std::pair<int, std::string>> Alert() {
        const AlertView* a = AlertView::Current();
        if (!a) return std::nullopt;
        return std::make_pair(a->tag(), a->title + "|" + a->message);
    }
    // Starts the import as the offer's "开始解压" does.
    void StartImport() { page->alertViewClickedButtonAtIndex(1, 0); }
    // The overlay's texts as the archives go, then the alert at the end.
    std::vector<std::string> Follow(int archives) {
        std::vector<std::string> seen;
        for (int k = 1; k <= archives; ++k) {
            const std::string text = "正在解压第" + std::to_string(k) + "个离线地图压缩包";
            if (!MainQueue::RunUntil([&] { return page->hud() && page->hud()->text == text; }, 10000)) break;
            seen.push_back(page->hud()->text);
            unpacker.Allow(k);
            MainQueue::RunUntil([&] { return unpacker.Started() > k || !page->importing(); }, 10000);
        }
        MainQueue::RunUntil([&] { return !page->importing() && MainQueue::Pending() == 0; }, 10000);
        MainQueue::RunPending();
        return seen;
    }
    bool RestartFlag() {
        return QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(kNeedRestartEngine, false);
    }

    tamor_platform::ManualClockScope clock{1000};
    std::optional<offline_test::World> world;
    Unpacker unpacker;
    std::shared_ptr<QDataManagerViewController> page;
};

std::vector<std::string> Indexes(int from, int to) {
    std::vector<std::string> out;
    for (int k = from; k <= to; ++k) out.push_back("正在解压第" + std::to_string(k) + "个离线地图压缩包");
    return out;
}

TEST_F(DataManagerTest, TabsAndTheirTitles) {
    EXPECT_EQ(page->title(), "数据管理");
    EXPECT_EQ(page->customNavigationBar()->frame().height(), 80);
    EXPECT_EQ(page->provinceListBtn()->CurrentTitle(), "省市列表");
    EXPECT_EQ(page->downloadBtn()->CurrentTitle(), "下载管理");
    EXPECT_EQ(page->importBtn()->frame(), tamor_platform::Rect(320 - 55, 5, 45, 34));
    world->Mission("5", 2, 40);
    world->PostDownload("5", 4);
    EXPECT_EQ(page->downloadBtn()->CurrentTitle(), "下载管理(1)");

    page->setViewType(1);
    page->ViewWillAppear(false);
    View::FinishAnimations();
    EXPECT_EQ(page->backgroundView()->contentOffset().x, 320);
    EXPECT_TRUE(world->stat.events.empty());  // the program's switch logs nothing
    page->onClickDownloadButton(page->downloadBtn());
    View::FinishAnimations();
    EXPECT_EQ(page->backgroundView()->contentOffset().x, 0);
    EXPECT_EQ(world->stat.events, std::vector<std::string>{"1259"});
}

TEST_F(DataManagerTest, TheDownloadTabFitsTheScreenWithItsGuideOrItsList) {
    // The page lies below the 20-point status bar of the 480-point screen;
    // the download tab's guide (no package yet) and, with packages, its
    // bottom bar end on screen.
    auto* host = page->view().get();
    const double bottom = 480 - 20;
    ASSERT_LE(host->bounds().height(), bottom);
    auto* tab = page->downloadPage();
    ASSERT_TRUE(tab);
    auto inHost = [&](const View& v) { return v.ConvertRectTo(v.bounds(), host); };
    tab->displayOfflineResUseGuide();
    View::FinishAnimations();
    EXPECT_LE(inHost(*tab->guide().loadIcon).maxY(), bottom);
    for (const auto& label : tab->guide().labels) {
        ASSERT_TRUE(label);
        EXPECT_LE(inHost(*label).maxY(), bottom) << label->text();
    }
    tab->displayTableViewOfDownloadRecord();
    View::FinishAnimations();
    ASSERT_TRUE(tab->bottomView());
    EXPECT_LE(inHost(*tab->bottomView()).maxY(), bottom);
}

// Held sideways the page is 300 points high below the status bar, less
// than the guide's ten lines take: the guide scrolls, its first line at the
// top and its last one brought into view at the end.
TEST_F(DataManagerTest, HeldSidewaysTheGuideScrollsToItsLastLine) {
    auto* host = page->view().get();
    host->SetFrame(tamor_platform::Rect(0, 0, 480, 320 - 20));
    host->LayoutIfNeeded();
    auto* tab = page->downloadPage();
    ASSERT_TRUE(tab);
    tab->displayOfflineResUseGuide();
    View::FinishAnimations();
    const OfflineResGuideView& guide = tab->guide();
    auto inHost = [&](const View& v) { return v.ConvertRectTo(v.bounds(), host); };
    const tamor_platform::Rect shown = inHost(*guide.view);
    ASSERT_LE(shown.maxY(), 300);
    ASSERT_GT(inHost(*guide.labels.back()).maxY(), shown.maxY()) << "the lines fit: nothing to scroll";
    auto* scroll = dynamic_cast<tamor_platform::ScrollView*>(guide.view.get());
    ASSERT_TRUE(scroll) << "the guide cannot scroll";
    EXPECT_GE(inHost(*guide.labels.front()).y(), shown.y());
    scroll->SetContentOffset(scroll->MaxOffset());
    EXPECT_LE(inHost(*guide.labels.back()).maxY(), shown.maxY());
    EXPECT_GE(inHost(*guide.labels.back()).y(), shown.y());
}

TEST_F(DataManagerTest, AnAppearanceWithArchivesOffersTheImportOnEitherTab) {
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        page->setViewType(type);
        page->ViewWillAppear(false);
        EXPECT_FALSE(Alert());
        Archives(3);
        page->ViewWillAppear(false);
        ASSERT_TRUE(Alert());
        EXPECT_EQ(*Alert(), std::make_pair(1, std::string("离线数据包|检测到3个离线数据包")));
        EXPECT_EQ(AlertView::Current()->buttons, (std::vector<std::string>{"开始解压", "稍后再说"}));
        qnavi::QAlertViewManager::getInstance()->dismiss();
        View::FinishAnimations();
        Archives(0);
    }
    // Without archives the import button says none were found.
    page->actionSheetClickedButtonAtIndex(0);
    ASSERT_TRUE(Alert());
    EXPECT_EQ(*Alert(), std::make_pair(0, std::string("离线包导入|没有找到离线数据包")));
}

TEST_F(DataManagerTest, ASecondStartWhileUnpackingStartsNoThread) {
    Archives(2);
    unpacker.Allow(0);
    StartImport();
    MainQueue::RunUntil([&] { return unpacker.Started() == 1; }, 10000);
    StartImport();
    EXPECT_TRUE(page->importing());
    EXPECT_EQ(Follow(2), Indexes(1, 2));
    EXPECT_EQ(unpacker.Started(), 2);  // one thread went through the two archives
    EXPECT_EQ(Alert()->second, "离线数据包导入成功|");
}

TEST_F(DataManagerTest, TwelveArchivesAdviseARestartTenDoNot) {
    // Columns: archives, the success alert's message.
    const struct {
        int archives;
        const char* message;
    } cases[] = {{12, "您本次导入的离线数据包较多，建议先关闭app重新启动"}, {10, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archives);
        QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue::Boolean(false),
                                                                 kNeedRestartEngine);
        Archives(c.archives);
        unpacker.SetStarted(0);
        unpacker.Allow(0);
        StartImport();
        EXPECT_EQ(Follow(c.archives), Indexes(1, c.archives));
        ASSERT_TRUE(Alert());
        EXPECT_EQ(*Alert(), std::make_pair(10, std::string("离线数据包导入成功|") + c.message));
        EXPECT_EQ(page->hud(), nullptr);
        EXPECT_TRUE(RestartFlag());
        EXPECT_EQ(world->stat.events.back(), "1288");
        qnavi::QAlertViewManager::getInstance()->dismiss();
        View::FinishAnimations();
    }
}

TEST_F(DataManagerTest, AFailingArchiveStopsTheImportWithItsCause) {
    Archives(5);
    unpacker.Allow(0);
    unpacker.codes[3] = 103;
    StartImport();
    EXPECT_EQ(Follow(5), Indexes(1, 3));
    ASSERT_TRUE(Alert());
    EXPECT_EQ(*Alert(), std::make_pair(10, std::string("解压出错|")));
    EXPECT_EQ(unpacker.Started(), 3);
    EXPECT_FALSE(RestartFlag());
    EXPECT_EQ(page->hud(), nullptr);
    // Past a hundred archives the indexes and the results stay apart.
    page->showUnziping(101);
    EXPECT_EQ(page->hud()->text, "正在解压第101个离线地图压缩包");
    page->releaseHUD();
}

TEST_F(DataManagerTest, DownloadsPausedForTheImportResumeTwoSecondsAfterTheResult) {
    // Columns: network, the alert 2 s after the result (tag, 0 none),
    // whether the download was started again at once.
    const struct {
        NetworkKind network;
        int alertTag;
        bool resumed;
    } cases[] = {{NetworkKind::Mobile, 3, false}, {NetworkKind::WiFi, 0, true}, {NetworkKind::NotReachable, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.network));
        world->Mission("5", 2, 40);
        world->PostDownload("5", 4);
        Archives(1);
        unpacker.SetStarted(0);
        StartImport();
        Follow(1);
        EXPECT_EQ(DownloadManager::sharedInstance()->getValue("5")->status, 0);  // paused for the import
        world->calls.clear();
        // The network changed during the import; the monitor's own pause
        // and resume are not what is looked at here.
        QNaviOfflineNetworkManager::getInstance()->reachabilityChanged(c.network);
        DownloadManager::sharedInstance()->updateData(DownloadManager::request("5", 2));
        world->calls.clear();
        qnavi::QAlertViewManager::getInstance()->dismiss();
        View::FinishAnimations();
        RunLoop::Main().RunFor(1900);
        EXPECT_FALSE(Alert());
        RunLoop::Main().RunFor(200);
        EXPECT_EQ(Alert() ? Alert()->first : 0, c.alertTag);
        EXPECT_EQ(world->calls == std::vector<std::string>{"download 5"}, c.resumed);
        if (c.alertTag == 3) {
            EXPECT_EQ(Alert()->second, "|当前非wifi状态，是否继续下载数据包？");
            page->alertViewClickedButtonAtIndex(3, 0);  // 下载
            EXPECT_EQ(world->calls, std::vector<std::string>{"download 5"});
        }
        qnavi::QAlertViewManager::getInstance()->dismiss();
        View::FinishAnimations();
        world->Reset();
    }
}

TEST_F(DataManagerTest, AnEmptyListAtTheThreadsStartSaysSoAndResumes) {
    world->Mission("5", 2, 40);
    world->PostDownload("5", 4);
    // The archives went away between the offer and the start.
    StartImport();
    MainQueue::RunUntil([&] { return Alert().has_value(); }, 10000);
    ASSERT_TRUE(Alert());
    EXPECT_EQ(*Alert(), std::make_pair(0, std::string("离线包导入|没有找到离线数据包")));
    EXPECT_EQ(unpacker.Started(), 0);
    EXPECT_EQ(DownloadManager::sharedInstance()->getValue("5")->status, 0);
    world->calls.clear();
    RunLoop::Main().RunFor(2100);
    EXPECT_EQ(world->calls, std::vector<std::string>{"download 5"});
}

TEST_F(DataManagerTest, TheSheetOffersTheImportAndTheTutorial) {
    page->onClickImpotButton();
    ASSERT_NE(tamor_platform::ActionSheet::Current(), nullptr);
    EXPECT_EQ(tamor_platform::ActionSheet::Current()->buttons,
              (std::vector<std::string>{"手动导入离线导航数据", "查看教程", "取消"}));
    tamor_platform::ActionSheet::Current()->Dismiss(2);
    EXPECT_FALSE(Alert());
    EXPECT_EQ(world->stat.events, std::vector<std::string>{"2256"});
}

class Below : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(Below, qnavi::QBaseViewController)
};

bool SheetShown() {
    const tamor_platform::ActionSheet* sheet = tamor_platform::ActionSheet::Current();
    return sheet && sheet->visible();
}

// The import sheet goes with the page that put it up, popped (back) or
// covered by another page, so that its buttons never act for a page that is
// not shown (the tutorial over the home screen).
TEST_F(DataManagerTest, TheSheetGoesWithItsPage) {
    auto window = View::Make<tamor_platform::Window>(tamor_platform::Screen::Main().Bounds());
    const auto& nav = qnavi::QBaseNavigationController::GetInstance();
    auto below = std::make_shared<Below>();
    nav->initWithRootViewController(below);
    window->SetRootViewController(nav);
    window->MakeKeyAndVisible();
    for (bool covered : {false, true}) {
        nav->Push(page, false);
        View::FinishAnimations();
        page->onClickImpotButton();
        ASSERT_TRUE(SheetShown());
        if (covered)
            nav->Push(std::make_shared<Below>(), false);
        else
            nav->Pop(false);
        View::FinishAnimations();
        EXPECT_FALSE(SheetShown()) << (covered ? "covered" : "popped");
        EXPECT_EQ(nav->stack().size(), covered ? 3u : 1u);
        nav->PopToRoot(false);
        View::FinishAnimations();
    }
    nav->initWithRootViewController(nullptr);
    window->SetRootViewController(nullptr);
    MainQueue::RunPending();
}

}  // namespace
