// The disclaimer, More, About, terms and feedback pages in the whole
// application (AppHarness, a home page of the test's own), the About and
// feedback pages against a loopback service.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/DeviceIdentifier.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviInfoConfig.h"
#include "app/offline/DownloadManager.h"
#include "app/settings/QSettingManager.h"
#include "app/settings/pages/QAboutViewController.h"
#include "app/settings/pages/QDeclarationViewController.h"
#include "app/settings/pages/QMoreCell.h"
#include "app/settings/pages/QMoreViewController.h"
#include "app/settings/pages/QSuggestionViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/widgets/SBGuideView.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInInfoService.h"
#include "platform/device/Device.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/TextView.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "stats/TamorUDID.h"
#include "testsupport/TempDir.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/page/QStandInPage.h"

namespace {

using qnavi::QBaseNavigationController;
using tamor_devkit::HttpReply;
using tamor_platform::PlistValue;
using tamor_test::AppHarness;

QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }
QMutableDictionary& Map() { return QMapLiteStorage::getInstance()->getStorage(); }

class InfoPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        tamor_test::WriteFileText(settings.file("info_service.json"),
                                  "{\"storeAppId\":\"123456\",\"tokenSuffix\":\"0123456789abcdef\"}");
        QNaviInfoConfig::SetPath(settings.file("info_service.json"));
        QNaviInfoConfig::SetServiceHost("127.0.0.1:" + std::to_string(server.port()));
        QSuggestionModel::getInstance()->resetModel();
    }
    void TearDown() override {
        app.reset();
        QNaviInfoConfig::SetServiceHost("");
        QNaviInfoConfig::SetPath("");
    }
    void Launch(bool disclaimer = false) {
        AppHarness::Options o;
        o.data = false;
        o.disclaimer = disclaimer;
        app = std::make_unique<AppHarness>(o);
        app->setHomePageFactory([] { return std::make_shared<qnavi::QStandInPage>("首页"); });
        std::string why;
        ASSERT_TRUE(app->Launch(&why)) << why;
    }
    void Run(const std::string& script) {
        std::string why;
        ASSERT_TRUE(app->Run(script, &why)) << why << "\n" << script;
    }
    template <class Page>
    std::shared_ptr<Page> Open() {
        auto page = std::make_shared<Page>();
        QBaseNavigationController::GetInstance()->Push(page, false);
        app->Wait(500);
        return page;
    }
    // Turns the main queue in real time until an alert shows (the request
    // runs on the socket thread); the bound only stops a hang.
    bool WaitForAlert() {
        for (int i = 0; i < 2000; ++i) {
            tamor_platform::MainQueue::RunPending();
            tamor_platform::RunLoop::Main().RunOnce();
            if (app->alert()) {
                // Faded in, as a finger would find it.
                tamor_platform::View::FinishAnimations();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::string AlertText() const {
        const auto a = app->alert();
        return a ? std::to_string(a->tag) + " " + a->title + "|" + a->message : "none";
    }
    bool Logged(const std::string& line) const {
        for (const auto& l : app->statistics())
            if (l == line) return true;
        return false;
    }

    tamor_test::TempDir settings;
    tamor_devkit::LoopbackHttpServer server;
    std::unique_ptr<AppHarness> app;
};

// ---- disclaimer ----

TEST_F(InfoPagesTest, TheDisclaimerShowsItsTermsTheTickedBoxAndTheGuideOncePerVersion) {
    Map().removeValueForKey(kIsGuidePageShowed);
    Map().removeValueForKey(kVersionNumberSaved);
    Launch(true);
    auto* page = dynamic_cast<QDeclarationViewController*>(app->window()->rootViewController().get());
    ASSERT_NE(page, nullptr);
    for (const char* p : QDeclarationViewController::kParagraphs) EXPECT_TRUE(app->showsText(p)) << p;
    EXPECT_TRUE(app->showsText("下次不再提示"));
    EXPECT_TRUE(page->ticked());
    // The guide lies over the page and is stored as shown at this version.
    ASSERT_NE(page->guide(), nullptr);
    EXPECT_EQ(page->guide()->superview(), page->view().get());
    EXPECT_TRUE(Map().boolValueForKey(kIsGuidePageShowed, false));
    EXPECT_EQ(Map().stringValueForKey(kVersionNumberSaved, "", 2), tamor_platform::Device::AppVersion());
    // Four swipes take it away; then the label toggles the box as the box does.
    Run("drag 300,240 20,240 200\nwait 400\ndrag 300,240 20,240 200\nwait 400\n"
        "drag 300,240 20,240 200\nwait 400\ndrag 300,240 20,240 200\nwait-idle\n");
    EXPECT_EQ(page->guide()->superview(), nullptr);
    Run("tap-text 下次不再提示\n");
    EXPECT_FALSE(page->ticked());
    page->onCheckButtonClick();
    EXPECT_TRUE(page->ticked());
    app.reset();

    // The same version again: no guide; another version: the guide again.
    // Column: the stored version, whether the guide shows.
    const std::pair<std::string, bool> cases[] = {{tamor_platform::Device::AppVersion(), false}, {"0.0.9", true}};
    for (const auto& [stored, shown] : cases) {
        Map().setValue(stored, kVersionNumberSaved);
        Launch(true);
        auto* again = dynamic_cast<QDeclarationViewController*>(app->window()->rootViewController().get());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->guide() != nullptr, shown) << stored;
        app.reset();
    }
}

TEST_F(InfoPagesTest, AgreeingStoresTheBoxsAnswerAndOpensHome) {
    Map().setValue(PlistValue::Boolean(true), kIsGuidePageShowed);
    Map().setValue(tamor_platform::Device::AppVersion(), kVersionNumberSaved);
    // Column: whether the box is unticked first; the setting after 同意.
    for (const bool untick : {false, true}) {
        Launch(true);
        if (untick) Run("tap-text 下次不再提示\n");
        Run("tap-text 同意\nwait-idle\n");
        EXPECT_EQ(app->stack(), std::vector<std::string>{"QStandInPage"});
        EXPECT_EQ(QSettingManager::sharedManager()->showAnnounces(), untick) << "unticked " << untick;
        app.reset();
    }
}

TEST_F(InfoPagesTest, HeldSidewaysTheInformationPagesTurnWithTheDevice) {
    tamor_platform::Application& shared = tamor_platform::Application::Shared();
    Map().setValue(PlistValue::Boolean(true), kIsGuidePageShowed);
    Map().setValue(tamor_platform::Device::AppVersion(), kVersionNumberSaved);
    // A first launch with the phone held sideways: the disclaimer stands
    // upright, the home screen after it (one that turns, as the
    // application's does) turns with the phone.
    struct TurningHome : qnavi::QStandInPage {
        TurningHome() : QStandInPage("首页") {}
        bool ShouldAutorotate(int o) const override { return qnavi::QBaseViewController::ShouldAutorotate(o); }
    };
    AppHarness::Options o;
    o.data = false;
    o.disclaimer = true;
    app = std::make_unique<AppHarness>(o);
    app->setHomePageFactory([] { return std::make_shared<TurningHome>(); });
    std::string why;
    ASSERT_TRUE(app->Launch(&why)) << why;
    shared.SetOrientation(tamor_platform::kLandscapeRight);
    EXPECT_EQ(shared.orientation(), tamor_platform::kPortrait);
    Run("tap-text 同意\nwait-idle\n");
    EXPECT_EQ(shared.orientation(), tamor_platform::kLandscapeRight);
    // More, feedback and About open sideways.
    Open<QMoreViewController>();
    EXPECT_EQ(shared.orientation(), tamor_platform::kLandscapeRight);
    Open<QSuggestionViewController>();
    EXPECT_EQ(shared.orientation(), tamor_platform::kLandscapeRight);
    auto about = Open<QAboutViewController>();
    EXPECT_EQ(shared.orientation(), tamor_platform::kLandscapeRight);
    // About's sideways layout on the 480-point page: the two keys side by
    // side, 5 points apart, centred; the title right of the icon.
    auto in = [&about](tamor_platform::View* x) { return x->ConvertRectTo(x->bounds(), about->view().get()); };
    const tamor_platform::Rect update = in(about->updateButton().get()), terms = in(about->servicButton().get());
    EXPECT_EQ(about->view()->bounds().width(), 480);
    EXPECT_EQ(update.y(), terms.y());
    EXPECT_NEAR(terms.x() - update.maxX(), 5, 1e-9);
    EXPECT_NEAR((update.x() + terms.maxX()) / 2, 240, 1e-9);
    EXPECT_GT(in(about->titleLabel().get()).x(), 240 - 150 + 72);
    // Turned upright: one centred column on the 320-point page.
    Run("orient 1\nwait-idle\n");
    const tamor_platform::Rect up = in(about->updateButton().get()), down = in(about->servicButton().get());
    EXPECT_EQ(about->view()->bounds().width(), 320);
    EXPECT_NEAR(up.x() + up.width() / 2, 160, 1e-9);
    EXPECT_NEAR(down.x() + down.width() / 2, 160, 1e-9);
    EXPECT_GT(down.y(), up.maxY());
}

// ---- More ----

TEST_F(InfoPagesTest, TheMorePageListsItsRowsAndOpensTheirPages) {
    Launch();
    auto more = Open<QMoreViewController>();
    for (const char* text : {"检查数据更新", "自动更新数据", "(仅WIFI)", "数据管理", "设置", "关于", "意见反馈"})
        EXPECT_TRUE(app->showsText(text)) << text;
    // Row text | the page it opens | the event logged.
    const struct {
        const char* row;
        const char* page;
        const char* event;
    } rows[] = {{"设置", "QSettingViewController", "event 1008 default"},
                {"关于", "QAboutViewController", "event 1009 default"},
                {"意见反馈", "QSuggestionViewController", "event 1010 default"}};
    for (const auto& r : rows) {
        Run(std::string("tap-text ") + r.row + "\nwait-idle\n");
        EXPECT_EQ(app->top(), r.page) << r.row;
        EXPECT_TRUE(Logged(r.event)) << r.row;
        Run("key Escape\nwait-idle\n");
        EXPECT_EQ(app->top(), "QMoreViewController");
    }
    EXPECT_EQ(more->tableView()->NumberOfRows(0), 3);
    EXPECT_EQ(more->tableView()->NumberOfRows(1), 3);
}

TEST_F(InfoPagesTest, AutoUpdateIsNeverOnWhileCheckingIsOff) {
    Launch();
    auto more = Open<QMoreViewController>();
    // Stored before (checking, auto) | the row switched and to what |
    // stored after | the event.
    const struct {
        bool detect, autoUpdate;
        int row;
        bool on;
        bool detectAfter, autoAfter;
        const char* event;
    } cases[] = {
        {false, false, 1, true, true, true, "event 2252 on"},    // auto on turns checking on
        {true, true, 0, false, false, false, "event 2249 off"},  // checking off turns auto off
        {false, false, 0, true, true, false, "event 2249 on"},   // checking on: alone
        {true, true, 1, false, true, false, "event 2252 off"},   // auto off: alone
    };
    for (const auto& c : cases) {
        Common().setValue(PlistValue::Boolean(c.detect), kMoreDetectUpdate);
        Common().setValue(PlistValue::Boolean(c.autoUpdate), kMoreAutoUpdate);
        more->tableView()->ReloadData();
        more->switchValueChanged(c.on, c.row);
        EXPECT_EQ(Common().boolValueForKey(kMoreDetectUpdate, true), c.detectAfter) << c.event;
        EXPECT_EQ(Common().boolValueForKey(kMoreAutoUpdate, true), c.autoAfter) << c.event;
        EXPECT_TRUE(Logged(c.event)) << c.event;
    }
    Common().removeValueForKey(kMoreDetectUpdate);
    Common().removeValueForKey(kMoreAutoUpdate);
}

// Both switches change by a finger at their centres: checking turned off
// takes automatic updates with it, and these come back on by a tap of their
// own (the "(仅WIFI)" hint lies over their switch).
TEST_F(InfoPagesTest, BothSwitchesTakeATapAtTheirCentres) {
    Launch();
    auto more = Open<QMoreViewController>();
    auto switchOf = [&](int row) -> tamor_platform::Switch& {
        auto* cell = dynamic_cast<QMoreOffOnCell*>(more->tableView()->CellForRow({0, row}));
        EXPECT_NE(cell, nullptr) << row;
        return cell->cellSwitch();
    };
    auto tap = [&](int row) {
        tamor_platform::Switch& s = switchOf(row);
        const tamor_platform::Point centre = tamor_platform::Screen::Main().ScreenToUpright(
            s.ConvertTo({s.bounds().width() / 2, s.bounds().height() / 2}, nullptr));
        Run("tap " + std::to_string(centre.x) + "," + std::to_string(centre.y) + "\nwait-idle\n");
    };
    // The row tapped | checking and automatic updates, on the switches and
    // stored, after the tap.
    const struct {
        int row;
        bool detect, autoUpdate;
    } taps[] = {{0, false, false}, {1, true, true}, {1, true, false}, {0, false, false}, {0, true, false}};
    for (const auto& t : taps) {
        tap(t.row);
        SCOPED_TRACE(t.row);
        EXPECT_EQ(switchOf(0).on(), t.detect);
        EXPECT_EQ(switchOf(1).on(), t.autoUpdate);
        EXPECT_EQ(Common().boolValueForKey(kMoreDetectUpdate, true), t.detect);
        EXPECT_EQ(Common().boolValueForKey(kMoreAutoUpdate, true), t.autoUpdate);
    }
    Common().removeValueForKey(kMoreDetectUpdate);
    Common().removeValueForKey(kMoreAutoUpdate);
}

TEST_F(InfoPagesTest, TheNewBadgeFollowsTheOfflineData) {
    Launch();
    DownloadManager* missions = DownloadManager::sharedInstance();
    auto act = [&](int action, int progress = 0) {
        missions->updateData(DownloadManager::request("29", action, progress));
    };
    auto badge = [&] { return app->showsText("new"); };
    missions->addMission("29");
    act(10, 100);  // downloaded
    Open<QMoreViewController>();
    EXPECT_FALSE(badge()) << "a finished package";
    // An update starts elsewhere; back on the page the badge shows while it
    // runs or pauses, and goes once the package is finished again.
    // Column: the action on the package, whether the badge shows.
    const std::pair<int, bool> steps[] = {{0, true}, {2, true}, {4, false}};
    for (const auto& [action, shown] : steps) {
        Run("tap-text 设置\nwait-idle\n");
        act(action);
        Run("key Escape\nwait-idle\n");
        EXPECT_EQ(badge(), shown) << "action " << action;
    }
    act(3);  // removed
}

// ---- About and terms ----

TEST_F(InfoPagesTest, TheVersionCheckComparesDottedNumbers) {
    Launch();
    const std::string local = tamor_platform::Device::AppVersion();
    ASSERT_EQ(local, "0.1.0") << "the cases below are written for this version";
    auto about = Open<QAboutViewController>();
    EXPECT_TRUE(app->showsText("曜途导航v0.1.0版"));
    // The reply | the alert (tag, message).
    const std::pair<HttpReply, std::string> cases[] = {
        {HttpReply::Ok("{\"results\":[{\"version\":\"0.2\"}]}"), "0 |发现新版本，是否更新?"},
        {HttpReply::Ok("{\"results\":[{\"version\":\"0.1.0\"}]}"), "1 |已经是最新版本。"},
        {HttpReply::Ok("{\"results\":[{\"version\":\"0.1\"}]}"), "1 |已经是最新版本。"},
        // 0.10 is the tenth minor version, newer than the first.
        {HttpReply::Ok("{\"results\":[{\"version\":\"0.10\"}]}"), "0 |发现新版本，是否更新?"},
        {HttpReply::Ok("{\"results\":[{\"version\":\"0.0.9\"}]}"), "1 |已经是最新版本。"},
        {HttpReply::Ok("{\"results\":[]}"), "1 |已经是最新版本。"},
        {HttpReply::Ok("{}"), "1 |已经是最新版本。"},
        {HttpReply::Ok("<html>busy</html>"), "2 |检查更新失败。"},
        {HttpReply::Status(503, "{}"), "2 |检查更新失败。"},
    };
    size_t n = 0;
    for (const auto& [reply, alert] : cases) {
        HttpReply slow = reply;
        // Slow enough to see the overlay while the check runs.
        slow.delayMs = 300;
        server.enqueue(slow);
        Run("tap-text 检查更新\n");
        tamor_platform::View::FinishAnimations();
        EXPECT_EQ(app->overlays(), std::vector<std::string>{"正在检查更新"});
        ASSERT_TRUE(WaitForAlert()) << alert;
        EXPECT_EQ(AlertText(), alert);
        EXPECT_TRUE(app->overlays().empty());
        ASSERT_EQ(server.requestCount(), ++n);
        const auto r = server.requests().back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/lookup?&id=123456");
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
        Run("tap-text " + app->alert()->buttons[0] + "\nwait-idle\n");
    }
    EXPECT_TRUE(Logged("event 1377 default"));

    // An answer without data says nothing.
    server.enqueue(HttpReply::Ok(""));
    Run("tap-text 检查更新\n");
    ASSERT_TRUE(server.waitForRequests(++n));
    // The box fades in: finished at once, it counts until the answer takes
    // it away (the bound only stops a hang).
    for (int i = 0; i < 1000; ++i) {
        tamor_platform::View::FinishAnimations();
        if (app->overlays().empty()) break;
        tamor_platform::MainQueue::RunPending();
        tamor_platform::RunLoop::Main().RunOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(app->overlays().empty());
    EXPECT_FALSE(app->alert());

    // No service there: the check failed.
    server.stop();
    Run("tap-text 检查更新\n");
    ASSERT_TRUE(WaitForAlert());
    EXPECT_EQ(AlertText(), "2 |检查更新失败。");
    about.reset();
}

TEST_F(InfoPagesTest, TheTermsShowThePackagesPageAndLinksOpenInTheBrowser) {
    Launch();
    tamor_test::WriteFileText(tamor_platform::Device::AppPackageDirectory() + "ServiceTamor.html",
                              "<h2>服务条款</h2><p>请阅读 <a href=\"http://example.invalid/t\">全文</a></p>");
    std::vector<std::string> opened;
    tamor_platform::Application::Shared().openURLHook = [&](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    Open<QAboutViewController>();
    Run("tap-text 服务条款\nwait-idle\n");
    ASSERT_EQ(app->top(), "QServiceItemsViewController");
    auto* terms = dynamic_cast<QServiceItemsViewController*>(QBaseNavigationController::GetInstance()->top());
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->webView()->DocumentText(), "服务条款\n请阅读 全文");
    EXPECT_TRUE(Logged("event 1378 default"));
    const tamor_platform::WebView::Piece* link = nullptr;
    for (const auto& p : terms->webView()->pieces())
        if (!p.href.empty()) link = &p;
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(terms->webView()->TapLinkAt(link->frame.center()));
    EXPECT_EQ(opened, std::vector<std::string>{"http://example.invalid/t"});
    EXPECT_EQ(terms->webView()->DocumentText(), "服务条款\n请阅读 全文");
    tamor_platform::Application::Shared().openURLHook = nullptr;
}

// ---- feedback ----

TEST_F(InfoPagesTest, AFormThatFailsItsChecksSendsNothing) {
    Launch();
    auto page = Open<QSuggestionViewController>();
    EXPECT_TRUE(app->showsText("请选择问题分类(必选)"));
    // Network | category row (-1 none) | description | contact | the message.
    const struct {
        const char* network;
        int row;
        const char* description;
        const char* contact;
        const char* message;
    } cases[] = {
        {"none", 5, "地图不清楚", "", "网络不通"},
        {"wifi", -1, "地图不清楚", "", "请选择问题类别"},
        {"wifi", 0, "", "", "请填写详细问题描述(详细描述不能全为空格)"},
        {"wifi", 0, "   ", "", "请填写详细问题描述(详细描述不能全为空格)"},
        {"wifi", 0, "地图", "12345678901234567890123456789012345678901", "联系方式不能超过40个字"},
    };
    for (const auto& c : cases) {
        Run(std::string("network ") + c.network + "\n");
        page->didSelectRow(c.row);
        if (c.row < 0) {
            QSuggestionModel::getInstance()->setSugguestionType(-1);
            page = Open<QSuggestionViewController>();
        }
        page->descriptionView()->SetText(c.description);
        page->contactField()->SetText(c.contact);
        page->submitButtonPressed();
        EXPECT_EQ(AlertText(), std::string("0 提交失败|") + c.message);
        Run("tap-text 我知道了\n");
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(InfoPagesTest, TheReportTravelsInTheQueryWithItsToken) {
    Launch();
    tamor_devkit::StandInInfoService service;
    service.Attach(server);
    auto page = Open<QSuggestionViewController>();
    // Chosen as the user does: the picker, then the text views.
    Run("tap-text 请选择问题分类(必选)\ntap-text 其他\n"
        "tap-text 文字长度300字以内\ntext 地图显示不清楚\nkey Return\ntext 第二行\n");
    EXPECT_EQ(page->categrotyType(), 6);
    EXPECT_TRUE(app->showsText("其他"));
    Run("tap-text 提交\n");
    ASSERT_TRUE(WaitForAlert());
    EXPECT_EQ(AlertText(), "1001 |提交成功，感谢您的反馈");
    ASSERT_EQ(server.requestCount(), 1u);
    const auto r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    std::string path;
    std::map<std::string, std::string> f;
    tamor_devkit::ParseQueryTarget(r.target, &path, &f);
    EXPECT_EQ(path, "/mis/reactor/suggest");
    EXPECT_EQ(f["suggestion_type"], "6");
    EXPECT_EQ(f["suggestion"], "地图显示不清楚\n第二行");
    EXPECT_EQ(f.count("contact"), 0u) << "an empty contact is left out";
    EXPECT_EQ(f["device_name"].find(' '), std::string::npos);
    EXPECT_EQ(f["app_version"], tamor_platform::Device::AppVersion());
    EXPECT_EQ(f["os_version"], tamor_platform::Device::OSVersion());
    // The ids against Debian's md5sum.
    const std::string id = uniqueGlobalDeviceIdentifier() + TamorUDID::macAddress();
    const std::string uid = tamor_test::Md5sum(settings, std::vector<unsigned char>(id.begin(), id.end()));
    EXPECT_EQ(f["device_uid"], uid);
    const std::string t = "suggest" + uid + "0123456789abcdef";
    EXPECT_EQ(f["token"], tamor_test::Md5sum(settings, std::vector<unsigned char>(t.begin(), t.end())));
    // Accepted: the model is cleared, 我知道了 leaves the page.
    EXPECT_EQ(QSuggestionModel::getInstance()->sugguestionType(), -1);
    EXPECT_EQ(QSuggestionModel::getInstance()->description(), "");
    page.reset();
    Run("tap-text 我知道了\nwait-idle\n");
    EXPECT_EQ(app->top(), "QStandInPage");
}

TEST_F(InfoPagesTest, OnlyAnAcceptedReportClearsTheForm) {
    Launch();
    auto page = Open<QSuggestionViewController>();
    page->didSelectRow(2);
    page->descriptionView()->SetText("\n\n");
    page->contactField()->SetText("a@b.c");
    QSuggestionModel::getInstance()->setDescription("\n\n");
    QSuggestionModel::getInstance()->setContact("a@b.c");
    // The reply | whether it was accepted.
    const std::pair<HttpReply, bool> cases[] = {
        {HttpReply::Ok("{\"errno\":1}"), false},
        {HttpReply::Ok("busy"), false},
        {HttpReply::Ok(""), false},
        {HttpReply::Ok("{}"), false},
        {HttpReply::Status(500), false},
        {HttpReply::Ok("{\"errno\":0}"), true},
    };
    for (const auto& [reply, accepted] : cases) {
        server.enqueue(reply);
        page->submitButtonPressed();
        // Nothing has run on the main queue yet: the overlay shows.
        tamor_platform::View::FinishAnimations();
        EXPECT_EQ(app->overlays(), std::vector<std::string>{"正在提交..."});
        ASSERT_TRUE(WaitForAlert()) << reply.body;
        EXPECT_EQ(AlertText(), accepted ? "1001 |提交成功，感谢您的反馈" : "0 |提交失败") << reply.body;
        EXPECT_EQ(QSuggestionModel::getInstance()->sugguestionType(), accepted ? -1 : 2) << reply.body;
        EXPECT_EQ(QSuggestionModel::getInstance()->contact(), accepted ? "" : "a@b.c") << reply.body;
        if (!accepted) Run("tap-text 我知道了\n");
    }
    // Line breaks only are a description; the contact went along.
    std::map<std::string, std::string> f;
    std::string path;
    tamor_devkit::ParseQueryTarget(server.requests().back().target, &path, &f);
    EXPECT_EQ(f["suggestion"], "\n\n");
    EXPECT_EQ(f["contact"], "a@b.c");
    EXPECT_EQ(f["suggestion_type"], "2");
}

TEST_F(InfoPagesTest, TypingAndPastingKeepTheLimits) {
    Launch();
    auto page = Open<QSuggestionViewController>();
    // Contact: 50 pasted into an empty field keeps 40.
    const std::string fifty(50, 'x');
    Run("tap-view TextField\ntext " + fifty + "\n");
    EXPECT_EQ(page->contactField()->text(), std::string(40, 'x'));
    // Description: 10 pasted after 295 keeps 5; a full one takes nothing.
    std::string d;
    for (int i = 0; i < 295; ++i) d += "路";
    page->descriptionView()->SetText(d);
    ASSERT_TRUE(page->descriptionView()->BeginEditing());
    Run("text 0123456789\n");
    const std::string& now = page->descriptionView()->text();
    EXPECT_TRUE(now == d + "01234") << QSuggestionViewController::characters(now) << " characters";
    Run("text 5\n");
    EXPECT_EQ(QSuggestionViewController::characters(page->descriptionView()->text()), 300u);
    // Leaving the text view stores it.
    page->contactField()->BeginEditing();
    EXPECT_TRUE(QSuggestionModel::getInstance()->description() == d + "01234");
    // limitedInsert directly: text | inserted | limit | line breaks allowed | the result.
    const struct {
        const char* text;
        const char* inserted;
        size_t limit;
        bool breaks;
        const char* result;
    } cases[] = {
        {"", "中文字符", 3, false, "中文字"}, {"ab", "c", 3, false, "abc"},    {"abc", "d", 3, false, "abc"},
        {"ab", "c\nd", 3, true, "abc\nd"},    {"ab", "c\nd", 3, false, "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QSuggestionViewController::limitedInsert(c.text, c.inserted, c.limit, c.breaks), c.result)
            << c.text << "+" << c.inserted;
    EXPECT_EQ(QSuggestionViewController::categoryText(6), "其他");
    EXPECT_EQ(QSuggestionViewController::categoryText(5), "");
    EXPECT_EQ(QSuggestionViewController::categoryText(-1), "请选择问题分类(必选)");
}

}  // namespace
