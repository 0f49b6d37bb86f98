// The launch and life cycle of the application delegate: the disclaimer
// page or the home screen under the launch image, the launch picture by
// screen, the engine message relay, the map back from the background on the
// guidance page, the push registration against a loopback push service,
// the addresses opened, and the device identifier kept in Library.
#include "app/shell/AppDelegate.h"
#include "app/offlineui/QDataManagerViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/AppLog.h"
#include "app/common/DeviceIdentifier.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/RecordingStat_test.h"
#include "app/guide/QNaviViewController.h"
#include "app/mapview/QMapView.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/settings/pages/QDeclarationViewController.h"
#include "app/shell/QHomeViewController.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/device/Device.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Image.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "stats/TamorMobStatLogManager.h"
#include "stats/TamorUserDefaults.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

using namespace tamor_platform;
using qnavi::QBaseNavigationController;

// Stands in for the home screen: it takes the page class name the tests look for on the stack and
// in the statistics log, without the content of the real page.
class Home : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QHomeViewController, qnavi::QBaseViewController)
};
// A page that takes no engine messages.
class Quiet : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QMoreViewController, qnavi::QBaseViewController)
public:
    // The flag alone should keep messages away. onMsgProc still counts, so a relay that ignored
    // the flag would show up as a number above 0.
    Quiet() { setIsNeedHandleNaviMsg(false); }
    void onMsgProc(int, int, int) override { ++received; }
    int received = 0;
};
// A page that takes them.
class Listening : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QSearchViewController, qnavi::QBaseViewController)
public:
    // The constructor sets no flag, so this page relies on the base class taking engine messages
    // by default.
    void onMsgProc(int, int, int) override { ++received; }
    int received = 0;
};

// The store belongs to a singleton and outlives each test. A key a test sets stays for the next
// one unless SetUp or the test itself removes it.
QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }

// Views of the window with the tag, depth first.
int CountTagged(const View* v, int tag) {
    // The view passed in counts as well as everything beneath it, so a window with one launch
    // image directly under it gives 1.
    int n = v->tag() == tag ? 1 : 0;
    for (const auto& s : v->subviews()) n += CountTagged(s.get(), tag);
    return n;
}

// The form body with its %XX escapes undone.
std::string FormDecoded(const std::string& body) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        // An escape needs two characters after the percent sign; a shorter tail is copied as it
        // stands. For example "a%3Cb+c" becomes "a<b c". Two characters that are no hex number
        // make std::stoi throw.
        if (body[i] == '%' && i + 2 < body.size()) {
            out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step then passes the percent sign.
            i += 2;
        } else {
            out += body[i] == '+' ? ' ' : body[i];
        }
    }
    return out;
}

void WritePicture(const std::string& path) {
    // A picture of 2 by 2 pixels with 4 bytes each takes the 16 bytes given. A failed assertion
    // leaves only this helper, so the caller goes on with the test marked as failed.
    std::string why;
    ASSERT_TRUE(WritePng(path, 2, 2, std::vector<uint8_t>(16, 255), &why)) << why;
}

// Each test gets its own package folder, delegate and log, but the stores, the navigation
// controller, the guidance page and the map are shared by the process. SetUp and TearDown
// therefore put the shared parts back to a known state.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        WritePicture(package.file("Default.png"));
        WritePicture(package.file("Default-568h@2x.png"));
        Device::SetDisplay(DisplayInfo{});
        // With these keys gone the launch behaves like a first start: the disclaimer is due and a
        // push token counts as new. A test that wants the home screen stores the first key as
        // false before it launches.
        Common().removeValueForKey("q_navi_config_show_declaration");
        Common().removeValueForKey("q_hasshowannounces");
        Common().removeValueForKey("PUSH_TOKEN");
        // The sink writes into this fixture's own list, so TearDown has to remove it before the
        // fixture is destroyed.
        SetAppLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        // Animations and one turn of the loop are finished while the delegate still exists, so
        // that what they call back finds it alive. Only then is it destroyed and the page stack
        // emptied.
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        app.reset();
        QBaseNavigationController::GetInstance()->initWithRootViewController(nullptr);
        // The guidance page is a singleton and keeps its received messages; left there, they would
        // add to the counts the relay tests expect.
        QNaviViewController::getInstance()->clearMessages();
        // The launch made the offline model and the network monitor; other
        // tests make their own over fakes.
        QDataManagerViewController::releaseInstance();
        OfflineResModel::releaseInstance();
        QNaviOfflineNetworkManager::releaseInstance();
        SetAppLogSink(nullptr);
        Device::SetDisplay(DisplayInfo{});
        // Work still queued runs here instead of in the next test. The sink is gone by now, so a
        // late log line can't reach this fixture.
        MainQueue::RunPending();
    }
    void Launch(AppDelegateSettings settings = {}) {
        // The new delegate is constructed before the assignment destroys the old one. A test that
        // launches twice resets app first, so that two delegates never exist together.
        app = std::make_unique<AppDelegate>(settings);
        // The factory has to be in place before the launch, which may build the home page at once.
        app->setHomePageFactory([] { return std::make_shared<Home>(); });
        ASSERT_TRUE(app->didFinishLaunchingWithOptions());
    }
    std::string Has(const std::string& text) const {
        // Gives the first line that contains the text, or an empty string when none does, so
        // callers compare the result with "".
        for (const auto& l : log)
            if (l.find(text) != std::string::npos) return l;
        return "";
    }

    // Members are built in the order written: the folder has to exist before the environment
    // variable below is made from its path.
    tamor_test::TempDir package;
    tamor_test::ScopedEnv packageEnv{"TAMOR_APP_PACKAGE", (package.path() + "/").c_str()};
    std::unique_ptr<AppDelegate> app;
    std::vector<std::string> log;
};

TEST_F(AppDelegateTest, TheDisclaimerIsTheRootUntilTheUserAgrees) {
    Launch();
    EXPECT_EQ(AppDelegate::GetInstance(), app.get());
    auto* page = dynamic_cast<QDeclarationViewController*>(app->window()->rootViewController().get());
    ASSERT_NE(page, nullptr);
    // The fallback is an empty string, so a launch that stored nothing would fail here.
    EXPECT_EQ(Common().stringValueForKey("q_hasshowannounces", "", 0), "1");
    EXPECT_EQ(CountTagged(app->window(), qnavi::kLaunchImageTag), 0);

    // Agreeing with the box ticked stores the setting off and builds the
    // navigation stack with the home screen.
    page->agreeButton()->SendActions(kTouchUpInside);
    const auto& nav = QBaseNavigationController::GetInstance();
    EXPECT_EQ(app->window()->rootViewController(), nav);
    EXPECT_TRUE(qnavi::isKindOfPage(nav->top(), "QHomeViewController"));
    // The fallback is true, so the check passes only if agreeing really stored false; a missing
    // key would fail it.
    EXPECT_FALSE(Common().boolValueForKey("q_navi_config_show_declaration", true));
    EXPECT_EQ(CountTagged(app->window(), qnavi::kLaunchImageTag), 0);
}

TEST_F(AppDelegateTest, WithoutTheDisclaimerTheLaunchImageCoversTheHomeScreen) {
    Common().setValue(PlistValue::Boolean(false), "q_navi_config_show_declaration");
    // The keep-screen-on setting is applied again at every launch.
    Common().setValue(PlistValue::Boolean(false), "q_navi_config_screen_light");
    // Starts from the opposite value, so that the false checked below can only come from the
    // launch.
    Application::Shared().idleTimerDisabled = true;
    Launch();
    EXPECT_FALSE(Application::Shared().idleTimerDisabled);
    // SetUp doesn't clear this key, so the test removes it itself.
    Common().removeValueForKey("q_navi_config_screen_light");
    const auto& nav = QBaseNavigationController::GetInstance();
    EXPECT_EQ(app->window()->rootViewController(), nav);
    EXPECT_TRUE(qnavi::isKindOfPage(nav->top(), "QHomeViewController"));
    EXPECT_EQ(Common().stringValueForKey("q_hasshowannounces", "", 0), "0");
    ASSERT_EQ(CountTagged(app->window(), qnavi::kLaunchImageTag), 1);
    // The last subview is drawn on top. Together with the frame equal to the window's bounds this
    // shows that the picture hides the home screen completely.
    const View* top = app->window()->subviews().back().get();
    EXPECT_EQ(top->tag(), qnavi::kLaunchImageTag);
    EXPECT_EQ(top->frame(), app->window()->bounds());
    EXPECT_EQ(top->ImageName(), "Default");
}

TEST_F(AppDelegateTest, OnlyA640By1136ScreenGetsTheTallLaunchPicture) {
    Common().setValue(PlistValue::Boolean(false), "q_navi_config_show_declaration");
    // Columns: points wide, high, scale; the picture.
    const struct {
        // The choice goes by pixels, points times scale: 320 by 568 at 2 is 640 by 1136 and gets
        // the tall picture. The same points at 1 are only 320 by 568 pixels, and 320 by 480 at 2
        // is 640 by 960, so both get the plain one.
        int w, h;
        double scale;
        const char* picture;
    } cases[] = {
        {320, 568, 2, "Default-568h"},
        {320, 480, 2, "Default"},
        {320, 568, 1, "Default"},
        {375, 667, 2, "Default"},
    };
    for (const auto& c : cases) {
        DisplayInfo d;
        d.width = c.w;
        d.height = c.h;
        d.scale = c.scale;
        // The display is set before the launch because the picture is chosen while launching.
        Device::SetDisplay(d);
        Launch();
        // Calling back() on an empty list is undefined, so the test stops here if the window has
        // no views.
        ASSERT_FALSE(app->window()->subviews().empty());
        EXPECT_EQ(app->window()->subviews().back()->ImageName(), c.picture) << c.w << "x" << c.h << "@" << c.scale;
        app.reset();
    }
}

class RelayTest : public AppDelegateTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it removes the disclaimer key. In the other order
        // the launch would show the disclaimer and there would be no home screen to push pages on.
        AppDelegateTest::SetUp();
        Common().setValue(PlistValue::Boolean(false), "q_navi_config_show_declaration");
        Launch();
    }
    static void PostEngineMessage(int id) {
        // The message lives on this function's stack and is posted by address, so an observer has
        // to read it during Post. The tests rely on the same thing: they check their counts right
        // after the call.
        const _tamor_vi::_MsgParam_t value{static_cast<unsigned>(id), 1, 2};
        NotificationCenter::Default().Post(navi::kNotificationUpdateUI, &value);
    }
    const std::vector<QNaviViewController::Message>& guidance() {
        return QNaviViewController::getInstance()->messages();
    }
};

TEST_F(RelayTest, APageThatTakesNoMessagesOverTheGuidancePageLeavesThemToIt) {
    const auto& nav = QBaseNavigationController::GetInstance();
    nav->Push(QNaviViewController::getInstance(), false);
    auto quiet = std::make_shared<Quiet>();
    nav->Push(quiet, false);
    // The top page has the message flag off, so the relay passes it by and the guidance page one
    // level down gets the message with both parameters unchanged.
    PostEngineMessage(4099);
    EXPECT_EQ(quiet->received, 0);
    ASSERT_EQ(guidance().size(), 1u);
    EXPECT_EQ(guidance()[0].id, 4099);
    EXPECT_EQ(guidance()[0].wParam, 1);
    EXPECT_EQ(guidance()[0].lParam, 2);
}

TEST_F(RelayTest, TheGuidancePageOnTopHearsAMessageOnce) {
    QBaseNavigationController::GetInstance()->Push(QNaviViewController::getInstance(), false);
    PostEngineMessage(4100);
    // Here one page is both the top of the stack and the guidance page. The exact count of 1
    // catches a relay that delivers once for each role.
    EXPECT_EQ(guidance().size(), 1u);
}

TEST_F(RelayTest, APageThatTakesMessagesHearsThemWithTheGuidanceBeneath) {
    const auto& nav = QBaseNavigationController::GetInstance();
    auto listening = std::make_shared<Listening>();
    nav->Push(listening, false);
    PostEngineMessage(4101);
    EXPECT_EQ(listening->received, 1);
    EXPECT_TRUE(guidance().empty());  // no guidance page on the stack

    // The first listener leaves the stack, so the second round has just the new page over the
    // guidance page. The message before it reached no guidance page, which is why the count below
    // is 1 and not 2.
    nav->Pop(false);
    nav->Push(QNaviViewController::getInstance(), false);
    auto over = std::make_shared<Listening>();
    nav->Push(over, false);
    PostEngineMessage(4101);
    EXPECT_EQ(over->received, 1);
    EXPECT_EQ(guidance().size(), 1u);

    // After the end of the application nothing is relayed.
    app->applicationWillTerminate();
    PostEngineMessage(4101);
    EXPECT_EQ(over->received, 1);
}

TEST_F(RelayTest, BackInTheForegroundTheHeadUpViewKeepsTheMapInTheBackground) {
    QNaviLiteStorage* navi = QNaviLiteStorage::getInstance();
    QBaseNavigationController::GetInstance()->Push(QNaviViewController::getInstance(), false);
    // Columns: head-up view hidden, camera view hidden; map in the
    // background after the return.
    const struct {
        bool hud, ar, background;
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto& c : cases) {
        // The stored settings say hidden, not shown: false in the first column means the head-up
        // view is visible, and the map then stays in the background. Only the last row, with both
        // views hidden, brings the map back.
        navi->getGlobalLiteStorage().setValue(PlistValue::Boolean(c.hud), "q_navi_hud_view_hidden");
        navi->getGlobalLiteStorage().setValue(PlistValue::Boolean(c.ar), "q_navi_ar_view_hidden");
        app->applicationWillResignActive();
        app->applicationDidEnterBackground();
        // Going to the background puts the map there in every row, so the result below can't be
        // left over from the row before.
        EXPECT_TRUE(QMapView::getInstance()->isBackground());
        app->applicationWillEnterForeground();
        app->applicationDidBecomeActive();
        EXPECT_EQ(QMapView::getInstance()->isBackground(), c.background) << c.hud << c.ar;
    }
    navi->getGlobalLiteStorage().removeValueForKey("q_navi_hud_view_hidden");
    navi->getGlobalLiteStorage().removeValueForKey("q_navi_ar_view_hidden");
    // A page without the map leaves it in the background.
    QBaseNavigationController::GetInstance()->PopToRoot(false);
    app->applicationDidEnterBackground();
    app->applicationWillEnterForeground();
    EXPECT_TRUE(QMapView::getInstance()->isBackground());
    // The map view is shared by the process, so it is put back to the foreground for later tests.
    QMapView::getInstance()->setIsBackground(false);
}

class PushTest : public AppDelegateTest {
protected:
    AppDelegateSettings Settings(const std::string& token) {
        AppDelegateSettings s;
        // The delegate adds its own path to this address; the server sees the target "/r?".
        s.pushServiceUrl = server.url("/");
        s.pushToken = token;
        return s;
    }
    void WaitForPush() {
        // The bound only stops a hang.
        for (int i = 0; i < 6000 && app->pushRequestRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop above gives up after 6000 waits of 10 ms, about a minute; a request still
        // running then is a failure.
        ASSERT_FALSE(app->pushRequestRunning());
    }
    // TearDown destroys the delegate before this member goes, so the server outlives the client
    // that talks to it.
    tamor_devkit::LoopbackHttpServer server;
};

TEST_F(PushTest, ANewTokenIsRegisteredAndKeptWhenTheServiceAccepts) {
    // The reply is queued before the launch, because the launch itself sends the request.
    server.enqueue(tamor_devkit::HttpReply::Ok("{\"error\":0}"));
    Launch(Settings("<0a1b 2c3d>"));
    ASSERT_TRUE(server.waitForRequests(1));
    // The arrival of the request doesn't mean the reply has been handled. The token is stored
    // after the reply, so the test also waits for the request to end.
    WaitForPush();
    const auto r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/r?");
    // With an ampersand at both ends each field can be looked up whole: "&st=1&" doesn't match
    // "st=12", and the first and last fields are found like the others.
    const std::string body = "&" + FormDecoded(r.body) + "&";
    for (const char* field : {"qt=r", "did=0a1b2c3d", "ap=tamor_navi", "st=1", "os=ios"})
        EXPECT_NE(body.find("&" + std::string(field) + "&"), std::string::npos) << field << " in " << body;
    EXPECT_NE(body.find("&d=" + uniqueGlobalDeviceIdentifier() + "&"), std::string::npos) << body;
    // The angle brackets and the space of "<0a1b 2c3d>" are dropped before the token is sent and
    // stored.
    EXPECT_EQ(Common().stringValueForKey("PUSH_TOKEN", "", 0), "0a1b2c3d");
    // The token itself is never written to the log.
    for (const auto& l : log) EXPECT_EQ(l.find("0a1b"), std::string::npos) << l;
    EXPECT_NE(Has("token for remote notifications arrived"), "");

    // The same token again: no request.
    app.reset();
    Launch(Settings("<0a1b 2c3d>"));
    // A request that must not come can't be waited for, so the test allows 100 ms and then checks
    // that the count is still 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(PushTest, ARefusalOrAReplyThatIsNoJsonKeepsNoToken) {
    // Columns: the reply body; whether the token is kept.
    const struct {
        const char* body;
        bool kept;
    } cases[] = {{"{\"error\":-3}", false}, {"not json", false}, {"{}", true}, {"{\"error\":\"2\"}", true}};
    size_t n = 0;
    for (const auto& c : cases) {
        // Without this the token kept by the third row would make the fourth launch see a known
        // token and send nothing.
        Common().removeValueForKey("PUSH_TOKEN");
        server.enqueue(tamor_devkit::HttpReply::Ok(c.body));
        Launch(Settings("abcd"));
        // The server counts requests over all rows, so the number to wait for grows from 1 to 4.
        ASSERT_TRUE(server.waitForRequests(++n));
        WaitForPush();
        // An object without an error field is taken as accepted, and so is the text "2"; the
        // number -3 and a body that doesn't parse are refused, which leaves the store without a
        // token.
        EXPECT_EQ(Common().stringValueForKey("PUSH_TOKEN", "", 0), c.kept ? "abcd" : "") << c.body;
        app.reset();
    }
}

TEST_F(PushTest, NoTokenOrNoServiceSendsNothing) {
    Launch(Settings(""));
    EXPECT_NE(Has("Failed to get token, error: "), "");
    app.reset();
    AppDelegateSettings s;
    // Only the token is set and the service address stays at its default, so this launch has a
    // token but nowhere to send it.
    s.pushToken = "abcd";
    Launch(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(Common().stringValueForKey("PUSH_TOKEN", "", 0), "");
}

TEST_F(AppDelegateTest, GoingToTheBackgroundSavesTheStores) {
    Common().setValue(PlistValue::Boolean(false), "q_navi_config_show_declaration");
    Launch();
    const std::string path = QCommonLiteStorage::getInstance()->path();
    // The old file is removed first, so that the probe can be found only if it was written during
    // this test.
    std::remove(path.c_str());
    Common().setValue(std::string("kept"), "e16-background-probe");
    app->applicationWillResignActive();
    // Losing the active state alone doesn't write the store: the new value is so far only in
    // memory. Entering the background writes it.
    EXPECT_EQ(tamor_test::ReadFileText(path).find("e16-background-probe"), std::string::npos);
    app->applicationDidEnterBackground();
    EXPECT_NE(tamor_test::ReadFileText(path).find("e16-background-probe"), std::string::npos);
    Common().removeValueForKey("e16-background-probe");
    app->applicationWillEnterForeground();
    app->applicationDidBecomeActive();
    QMapView::getInstance()->setIsBackground(false);
}

// Records the events with their labels.
using EventStat = tamor_test::LabelledRecordingStat;

TEST_F(AppDelegateTest, TurningTheInterfaceIsCounted) {
    Common().setValue(PlistValue::Boolean(false), "q_navi_config_show_declaration");
    EventStat library;
    QNaviStatisticsManager stats(&library, QNaviStatisticsSettings{}, [](const std::string&) {});
    // Launch isn't used here because the statistics have to be set between the construction and
    // the launch.
    app = std::make_unique<AppDelegate>(AppDelegateSettings{});
    app->setHomePageFactory([] { return std::make_shared<Home>(); });
    app->setStatistics(&stats);
    ASSERT_TRUE(app->didFinishLaunchingWithOptions());
    // Each turn counts, not just a change between upright and sideways: right then left gives two
    // landscape events, upside down then upright two portrait ones.
    for (int o : {kLandscapeRight, kLandscapeLeft, kPortraitUpsideDown, kPortrait})
        Application::Shared().SetOrientation(o, true);
    EXPECT_EQ(library.events,
              (std::vector<std::string>{"2203 转到横屏", "2203 转到横屏", "2203 转到竖屏", "2203 转到竖屏"}));
    // The delegate holds a pointer to the local statistics object, so it has to go before this
    // function ends; TearDown would be too late.
    app.reset();
}

// The launch installs the statistics library: a page view ends up in its log
// in the Library folder, and without a statistics host nothing is sent (a
// sent log would be emptied).
TEST_F(AppDelegateTest, APageViewReachesTheStatisticsLogInLibraryAndStaysThereWithoutAHost) {
    Common().setValue(PlistValue::Boolean(false), "q_navi_config_show_declaration");
    Launch();
    TamorMobStatLogManager& statLog = TamorMobStatLogManager::sharedManager();
    EXPECT_EQ(statLog.statHost(), "");
    // The home screen's page view ends as another page covers it.
    QBaseNavigationController::GetInstance()->Push(std::make_shared<Quiet>(), false);
    // The log is handled in the background. Waiting before sendLog makes sure the page view is in
    // it, and waiting after it gives a wrong sending the time to empty the log.
    statLog.waitUntilIdle();
    statLog.sendLog();
    statLog.waitUntilIdle();

    // rfind from position 0 can match only at the start, so 0 means that the path begins with the
    // Library folder.
    EXPECT_EQ(TamorUserDefaults::path().rfind(Device::LibraryDirectory(), 0), 0u) << TamorUserDefaults::path();
    TamorUserDefaults::standardUserDefaults().reload();
    const std::string stored = TamorUserDefaults::ToJson(
        TamorUserDefaults::standardUserDefaults().objectForKey(TamorMobStatLogManager::kLogKey));
    EXPECT_NE(stored.find("\"n\":\"QHomeViewController\""), std::string::npos) << stored;
}

TEST_F(AppDelegateTest, TheStatisticsHostIsASetting) {
    // Expects the variable to be unset in the environment the tests run in. The settings read it
    // at each call, so the value set next is seen at once.
    EXPECT_EQ(AppDelegateSettings::FromEnvironment().statHost, "");
    tamor_test::ScopedEnv host("TAMOR_STAT_HOST", "127.0.0.1:8999");
    EXPECT_EQ(AppDelegateSettings::FromEnvironment().statHost, "127.0.0.1:8999");
}

TEST_F(AppDelegateTest, OnlyWebAndDialAddressesAreLoggedWhenOpened) {
    // This delegate is never launched: opening an address needs no window and no page. The log
    // sink from SetUp still collects its lines.
    AppDelegate delegate;
    // Columns: the address; whether it is logged.
    const struct {
        const char* url;
        bool logged;
    } cases[] = {{"http://127.0.0.1/app", true}, {"HTTPS://127.0.0.1/app", true}, {"tel:10086", true},
                 {"telprompt://010-1234", true}, {"file:///etc/passwd", false},   {"no scheme", false}};
    for (const auto& c : cases) {
        // Each row starts with an empty log, so a line from an earlier address can't answer for
        // this one.
        log.clear();
        // Opening reports false in every row, even for addresses that are logged. The upper-case
        // "HTTPS" row shows that the scheme is compared without regard to case.
        EXPECT_FALSE(delegate.openURL(c.url));
        EXPECT_EQ(!Has(c.url).empty(), c.logged) << c.url;
    }
}

TEST_F(AppDelegateTest, TheDeviceIdentifierIsKeptInLibrary) {
    // A folder of its own keeps the test away from the identifier in the real Library folder.
    tamor_test::TempDir library;
    const std::string id = uniqueGlobalDeviceIdentifier(library.path());
    EXPECT_GE(id.size(), 16u);
    EXPECT_EQ(uniqueGlobalDeviceIdentifier(library.path()), id);
    // The file holds exactly the identifier, with no line end or other text around it.
    EXPECT_EQ(tamor_test::ReadFileText(library.file("QNaviCaches/DeviceIdentifier")), id);
    // A damaged file gives a new identifier, kept again.
    tamor_test::WriteFileText(library.file("QNaviCaches/DeviceIdentifier"), "../../etc\n");
    const std::string fresh = uniqueGlobalDeviceIdentifier(library.path());
    // The new identifier differs from the first, so it isn't simply worked out again from fixed
    // facts about the device.
    EXPECT_NE(fresh, id);
    EXPECT_EQ(uniqueGlobalDeviceIdentifier(library.path()), fresh);
}

}  // namespace
