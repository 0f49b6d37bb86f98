// The settings page and its pickers over a settings store of the test's
// own: the rows by where the page was opened from, the values shown for
// every stored value, the address rows and their clearing alerts, what the
// switches store and log, and the pickers' choices showing on return.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/RecordingStat_test.h"
#include "app/navi/QNaviDayNightTimer.h"
#include "app/routeplan/pages/QHomeOfficeRouteSettingViewController.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/settings/QSettingManager.h"
#include "app/settings/pages/QDayNightModePickerController.h"
#include "app/settings/pages/QRoutePlanModePickerController.h"
#include "app/settings/pages/QSettingViewController.h"
#include "app/settings/pages/QTrafficModelPickerController.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

using namespace tamor_platform;
using qnavi::QBaseNavigationController;
using Row = QSettingViewController::Row;

class Root : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QMoreViewController, qnavi::QBaseViewController)
};

// The engine's calls of the settings store are of no interest here.
const SettingLogicCalls kQuietEngine = {
    [] { return static_cast<void*>(nullptr); },
    [] { return static_cast<void*>(nullptr); },
    [](void*, int) { return 0; },
    [](void*, int) { return 0; },
    [](void*, int) { return 0; },
    [](void*, int) {},
};

tamor_test::LabelledRecordingStat* Stat() {
    static auto* stat = new tamor_test::LabelledRecordingStat;
    return stat;
}

// The texts a view shows, depth first, hidden views left out.
void Texts(const View* v, std::vector<std::string>& out) {
    if (v->hidden()) return;
    if (dynamic_cast<const Label*>(v) && !v->VisibleText().empty()) out.push_back(v->VisibleText());
    for (const auto& s : v->subviews()) Texts(s.get(), out);
}

class SettingPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setSettingLogicCalls(&kQuietEngine);
        QNaviDayNightTimer::Sources sources;
        sources.now = [] { return std::time_t(1700000000); };
        sources.location = [] { return std::optional<QNaviDayNightTimer::Position>(); };
        sources.sunTimes = [](double, double, int, int, int) { return tagSunTime{5, 10, 18, 40}; };
        timer = std::make_unique<QNaviDayNightTimer>(&navi, sources);
        settings = std::make_unique<QSettingManager>(&common, &navi, timer.get());
        QNaviStatisticsManager::defaultManager()->useStat(Stat());
        Stat()->events.clear();
        nav->initWithRootViewController(std::make_shared<Root>());
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        qnavi::QAlertViewManager::getInstance()->dismiss();
        View::FinishAnimations();
        nav->initWithRootViewController(nullptr);
        window->SetRootViewController(nullptr);
        MainQueue::RunPending();
        setSettingLogicCalls(nullptr);
    }

    std::shared_ptr<QSettingViewController> Open(bool fromGuidance) {
        auto page = std::make_shared<QSettingViewController>();
        page->setChangeRoutePlan(fromGuidance);
        page->setSettingManager(settings.get());
        nav->Push(page, false);
        View::FinishAnimations();
        MainQueue::RunPending();
        return page;
    }
    // The texts of a row as it shows now.
    static std::vector<std::string> RowTexts(QSettingViewController& page, int section, int row) {
        page.tableView()->LayoutIfNeeded();
        std::vector<std::string> out;
        if (TableViewCell* cell = page.tableView()->CellForRow({section, row})) Texts(cell, out);
        return out;
    }
    static std::vector<std::string> Titles(QSettingViewController& page, int section) {
        std::vector<std::string> out;
        for (int r = 0; r < page.tableView()->NumberOfRows(section); ++r) out.push_back(RowTexts(page, section, r)[0]);
        return out;
    }
    void Tap(QSettingViewController& page, int section, int row) {
        page.tableView()->SelectRowAt({section, row});
        page.tableView()->dataSource->DidSelectRowAt(*page.tableView(), {section, row});
        View::FinishAnimations();
        MainQueue::RunPending();
    }
    static View* Part(QSettingViewController& page, int section, int row, int tag) {
        page.tableView()->LayoutIfNeeded();
        TableViewCell* cell = page.tableView()->CellForRow({section, row});
        return cell ? cell->ViewWithTag(tag) : nullptr;
    }
    std::string Top() const { return static_cast<qnavi::QBaseViewController*>(nav->top())->ClassName(); }
    void Back() {
        nav->Pop(false);
        View::FinishAnimations();
        MainQueue::RunPending();
    }

    tamor_test::TempDir dir;
    tamor_test::ScopedEnv docs{"TAMOR_DOCUMENTS", dir.path().c_str()};
    QCommonLiteStorage common{dir.path()};
    QNaviLiteStorage navi{dir.path()};
    std::unique_ptr<QNaviDayNightTimer> timer;
    std::unique_ptr<QSettingManager> settings;
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
    std::shared_ptr<QBaseNavigationController> nav = QBaseNavigationController::GetInstance();
};

// From the guidance page the route-calculation row is left out; from More
// it is the third row of the second section and opens its picker.
TEST_F(SettingPagesTest, TheRowsFollowWhereThePageWasOpenedFrom) {
    {
        auto page = Open(true);
        EXPECT_EQ(page->rowsArray(), (std::vector<int>{2, 4, 2}));
        EXPECT_EQ(Titles(*page, 0), (std::vector<std::string>{"免责声明", "屏幕保持唤醒"}));
        EXPECT_EQ(Titles(*page, 1),
                  (std::vector<std::string>{"历史/实时路况切换", "日夜模式切换", "开启超速提示", "开启直行提示"}));
        EXPECT_EQ(Titles(*page, 2), (std::vector<std::string>{"家庭地址", "公司地址"}));
        // The third row is the over-speed switch: its tap opens nothing.
        Tap(*page, 1, 2);
        EXPECT_EQ(Top(), "QSettingViewController");
        Back();
    }
    auto page = Open(false);
    EXPECT_EQ(page->rowsArray(), (std::vector<int>{2, 5, 2}));
    EXPECT_EQ(Titles(*page, 1), (std::vector<std::string>{"历史/实时路况切换", "日夜模式切换", "算路方式选择",
                                                          "开启超速提示", "开启直行提示"}));
    // Columns: the row tapped in the second section, the page it opens.
    const struct {
        int row;
        const char* opens;
    } cases[] = {
        {0, "QTrafficModelPickerController"},  {1, "QDayNightModePickerController"},
        {2, "QRoutePlanModePickerController"}, {3, "QSettingViewController"},
        {4, "QSettingViewController"},
    };
    for (const auto& c : cases) {
        Tap(*page, 1, c.row);
        EXPECT_EQ(Top(), c.opens) << c.row;
        EXPECT_EQ(page->tableView()->selectedIndexPath().row, -1) << c.row;
        if (Top() != "QSettingViewController") Back();
    }
}

// Two fingers swiped or tapped over the list open no row (wherever in the
// row they land); one finger's tap does.
TEST_F(SettingPagesTest, TwoFingersOverTheListOpenNoRow) {
    auto page = Open(false);
    TableView& table = *page->tableView();
    table.LayoutIfNeeded();
    // The middle of 算路方式选择 on the screen.
    const Rect r = table.RectForRowAt({1, 2});
    const Point at = table.ConvertTo(r.center(), nullptr);
    Screen& s = Screen::Main();
    int id = 1;
    // Columns: the two fingers' x; how far they go up.
    const struct {
        double x1, x2, dy;
    } cases[] = {{20, 60, 40}, {140, 180, 40}, {20, 200, 40}, {20, 200, 0}, {140, 180, 0}};
    for (const auto& c : cases) {
        const int a = id++, b = id++;
        s.TouchesBegan({{a, {c.x1, at.y}}, {b, {c.x2, at.y}}});
        for (int k = 1; k <= 4; ++k) {
            RunLoop::Main().RunFor(16);
            s.TouchesMoved({{a, {c.x1, at.y - c.dy * k / 4}}, {b, {c.x2, at.y - c.dy * k / 4}}});
        }
        s.TouchesEnded({{a, {c.x1, at.y - c.dy}}, {b, {c.x2, at.y - c.dy}}});
        RunLoop::Main().RunFor(600);
        View::FinishAnimations();
        MainQueue::RunPending();
        EXPECT_EQ(Top(), "QSettingViewController") << c.x1 << " " << c.x2 << " " << c.dy;
        if (Top() != "QSettingViewController") Back();
        table.SetContentOffset({0, 0});
        table.LayoutIfNeeded();
    }
    s.TouchBegan(id, {160, at.y});
    s.TouchEnded(id, {160, at.y});
    View::FinishAnimations();
    MainQueue::RunPending();
    EXPECT_EQ(Top(), "QRoutePlanModePickerController");
    Back();
}

// Every stored value shows as its text; values outside the listed ones
// show as historical, night and online first.
TEST_F(SettingPagesTest, StoredValuesShowAsTheirTexts) {
    // Columns: traffic mode, day/night type, calculation mode; the texts.
    const struct {
        int traffic, dayNight, calc;
        const char *trafficText, *dayNightText, *calcText;
    } cases[] = {
        {0, 0, 0, "实时路况", "自动", "离线优先"},
        {1, 1, 1, "历史路况", "白天模式", "在线优先"},
        {5, 2, 2, "历史路况", "黑夜模式", "离线优先"},
        {-1, 7, 3, "历史路况", "黑夜模式", "在线优先"},
    };
    for (const auto& c : cases) {
        navi.getGlobalLiteStorage().setValue(PlistValue::Integer(c.traffic), kQNaviConfigTrafficMode);
        navi.getGlobalLiteStorage().setValue(PlistValue::Integer(c.dayNight), "q_navi_config_daynight");
        navi.getGlobalLiteStorage().setValue(PlistValue::Integer(c.calc), kQNaviConfigCalcNetMode);
        auto page = Open(false);
        EXPECT_EQ(RowTexts(*page, 1, 0), (std::vector<std::string>{"历史/实时路况切换", c.trafficText}));
        EXPECT_EQ(RowTexts(*page, 1, 1), (std::vector<std::string>{"日夜模式切换", c.dayNightText}));
        EXPECT_EQ(RowTexts(*page, 1, 2), (std::vector<std::string>{"算路方式选择", c.calcText}));
        Back();
    }
}

// Without an address: "未设置" with the arrow and no buttons, the tap opens
// the editor. With one: its name, the two buttons and no arrow; clearing
// asks first and only "确定" clears.
TEST_F(SettingPagesTest, AddressRowsAndTheirClearingAlerts) {
    auto page = Open(false);
    for (int row : {0, 1}) {
        EXPECT_EQ(RowTexts(*page, 2, row)[1], "未设置");
        EXPECT_TRUE(Part(*page, 2, row, QSettingViewController::kEditTag)->hidden());
        EXPECT_TRUE(Part(*page, 2, row, QSettingViewController::kDeleteTag)->hidden());
        EXPECT_FALSE(Part(*page, 2, row, QSettingViewController::kArrowTag)->hidden());
        Tap(*page, 2, row);
        EXPECT_EQ(Top(), "QHomeOfficeRouteSettingViewController");
        EXPECT_EQ(static_cast<QHomeOfficeRouteSettingViewController*>(nav->top())->isHomeSetting(), row == 0);
        Back();
    }
    auto place = std::make_shared<QMSearchPoiInfo>();
    place->strName = "甲市一路1号";
    ASSERT_TRUE(QPoiHistoryManager::setHomePoiInfo(place));
    place->strName = "乙市大厦";
    ASSERT_TRUE(QPoiHistoryManager::setOfficePoiInfo(place));
    page->ViewWillAppear(false);
    EXPECT_EQ(RowTexts(*page, 2, 0), (std::vector<std::string>{"家庭地址", "甲市一路1号"}));
    EXPECT_EQ(RowTexts(*page, 2, 1), (std::vector<std::string>{"公司地址", "乙市大厦"}));
    EXPECT_EQ(Part(*page, 2, 0, QSettingViewController::kArrowTag), nullptr);
    // Columns: the row, the alert's tag, title and message, the button
    // pressed; whether the address is still stored afterwards.
    const struct {
        int row, tag;
        const char *title, *message;
        int button;
        bool kept;
    } cases[] = {
        {0, 0, "清空家庭地址", "确定要清空家庭地址吗？", 0, true},
        {1, 1, "清空公司地址", "确定要清空公司地址吗？", 0, true},
        {1, 1, "清空公司地址", "确定要清空公司地址吗？", 1, false},
        {0, 0, "清空家庭地址", "确定要清空家庭地址吗？", 1, false},
    };
    for (const auto& c : cases) {
        static_cast<Button*>(Part(*page, 2, c.row, QSettingViewController::kDeleteTag))->SendActions(kTouchUpInside);
        AlertView* alert = AlertView::Current();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->tag(), c.tag);
        EXPECT_EQ(alert->title, c.title);
        EXPECT_EQ(alert->message, c.message);
        EXPECT_EQ(alert->buttons, (std::vector<std::string>{"取消", "确定"}));
        alert->Dismiss(c.button, false);
        const bool stored =
            (c.row == 0 ? QPoiHistoryManager::getHomePoiInfo() : QPoiHistoryManager::getOfficePoiInfo()) != nullptr;
        EXPECT_EQ(stored, c.kept) << c.title << " " << c.button;
        EXPECT_EQ(RowTexts(*page, 2, c.row)[1] == "未设置", !c.kept);
    }
    // Cleared, the row's tap opens the editor again.
    Tap(*page, 2, 0);
    EXPECT_EQ(Top(), "QHomeOfficeRouteSettingViewController");
    Back();
    ASSERT_TRUE(QPoiHistoryManager::setHomePoiInfo(place));
    page->ViewWillAppear(false);
    static_cast<Button*>(Part(*page, 2, 0, QSettingViewController::kEditTag))->SendActions(kTouchUpInside);
    EXPECT_EQ(Top(), "QHomeOfficeRouteSettingViewController");
}

TEST_F(SettingPagesTest, AnAlertLeftOpenGoesWithThePage) {
    auto place = std::make_shared<QMSearchPoiInfo>();
    place->strName = "甲";
    ASSERT_TRUE(QPoiHistoryManager::setHomePoiInfo(place));
    {
        auto page = Open(false);
        page->pressDelHome();
        ASSERT_NE(AlertView::Current(), nullptr);
        Back();
    }
    EXPECT_EQ(AlertView::Current(), nullptr);
    EXPECT_NE(QPoiHistoryManager::getHomePoiInfo(), nullptr);
}

// A switch's change is stored at once; the over-speed switch logs only
// when turned on and the go-straight switch never.
TEST_F(SettingPagesTest, SwitchesStoreAndLogTheirChange) {
    auto page = Open(false);
    // Columns: section, row, the switch's new state; the events logged and
    // the setting read back.
    const struct {
        int section, row;
        bool on;
        std::vector<std::string> events;
        std::function<bool(QSettingManager&)> read;
    } cases[] = {
        {0, 0, false, {"1369 default"}, [](QSettingManager& s) { return s.showAnnounces(); }},
        {0, 0, true, {"1368 default"}, [](QSettingManager& s) { return s.showAnnounces(); }},
        {0, 1, false, {"1371 default"}, [](QSettingManager& s) { return s.keepScreenUnlock(); }},
        {0, 1, true, {"1370 default"}, [](QSettingManager& s) { return s.keepScreenUnlock(); }},
        {1, 3, false, {}, [](QSettingManager& s) { return s.overSpeedWarning(); }},
        {1, 3, true, {"1386 default"}, [](QSettingManager& s) { return s.overSpeedWarning(); }},
        {1, 4, true, {}, [](QSettingManager& s) { return s.straightWarning(); }},
        {1, 4, false, {}, [](QSettingManager& s) { return s.straightWarning(); }},
    };
    for (const auto& c : cases) {
        auto* sw = dynamic_cast<Switch*>(Part(*page, c.section, c.row, QSettingViewController::kSwitchTag));
        ASSERT_NE(sw, nullptr) << c.section << "/" << c.row;
        EXPECT_NE(sw->on(), c.on) << c.section << "/" << c.row;
        Stat()->events.clear();
        sw->SetOn(c.on);
        sw->SendActions(kValueChanged);
        EXPECT_EQ(Stat()->events, c.events) << c.section << "/" << c.row << " " << c.on;
        EXPECT_EQ(c.read(*settings), c.on) << c.section << "/" << c.row;
    }
}

// Each picker opens on the stored value's row, stores a tapped row at once,
// logs it (again for the same row) and stays open; the settings page shows
// the choice on return.
TEST_F(SettingPagesTest, PickersStoreTheTappedRowAndTheSettingsRowFollows) {
    settings->setCalcNetMode(1);
    auto page = Open(false);
    // Columns: the settings row, the picker's title and rows, the row
    // ticked on opening, the rows tapped, the events; the settings row's
    // value afterwards.
    const struct {
        int row;
        const char* title;
        std::vector<std::string> rows;
        int ticked;
        std::vector<int> taps;
        std::vector<std::string> events;
        const char* shown;
    } cases[] = {
        {1, "日夜模式切换", {"自动", "白天模式", "黑夜模式"}, 0, {2}, {"1374 default"}, "黑夜模式"},
        {0, "历史与实时路况切换", {"实时路况", "历史路况"}, 1, {0}, {"2259 实时"}, "实时路况"},
        {2,
         "算路模式选择",
         {"离线优先", "在线优先"},
         1,
         {1, 1, 0},
         {"2262 在线优先", "2262 在线优先", "2262 离线优先"},
         "离线优先"},
    };
    for (const auto& c : cases) {
        Tap(*page, 1, c.row);
        auto* picker = dynamic_cast<QModePickerPage*>(nav->top());
        ASSERT_NE(picker, nullptr) << c.title;
        EXPECT_EQ(picker->title(), c.title);
        std::vector<std::string> rows;
        for (const auto& r : picker->rows()) rows.push_back(r.title);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(picker->tableView()->selectedRow(), c.ticked) << c.title;
        Stat()->events.clear();
        for (int r : c.taps) {
            picker->tableView()->SelectRow(r);
            picker->tableView()->dataSource->DidSelectRow(*picker->tableView(), r);
            EXPECT_EQ(picker->tableView()->selectedRow(), r);
        }
        EXPECT_EQ(Stat()->events, c.events) << c.title;
        EXPECT_EQ(nav->top(), picker) << c.title;
        Back();
        EXPECT_EQ(RowTexts(*page, 1, c.row)[1], c.shown) << c.title;
    }
    EXPECT_TRUE(navi.getGlobalLiteStorage().boolValueForKey("naviDayNightMode", false));
    EXPECT_EQ(settings->trafficMode(), 0);
    EXPECT_EQ(settings->calcNetMode(), 0);
}

}  // namespace

// A finger held on a picker's row while back is pressed, lifted once the
// settings page shows again: the choice the lift stores shows on the page
// at once, not only when it is opened again.
TEST_F(SettingPagesTest, APickersChoiceAfterBackShowsOnTheSettingsPage) {
    auto page = Open(false);
    ASSERT_EQ(RowTexts(*page, 1, 2)[1], "离线优先");
    Tap(*page, 1, 2);
    auto picker = std::dynamic_pointer_cast<QModePickerPage>(nav->top()->shared_from_this());
    ASSERT_NE(picker, nullptr);
    Back();
    ASSERT_EQ(Top(), "QSettingViewController");
    picker->tableView()->SelectRow(1);
    picker->tableView()->dataSource->DidSelectRow(*picker->tableView(), 1);
    EXPECT_EQ(settings->calcNetMode(), 1);
    EXPECT_EQ(RowTexts(*page, 1, 2)[1], "在线优先");
}
