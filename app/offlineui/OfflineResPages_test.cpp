/*
 * Drives the offline main page and the province list against a shared test world, and checks their
 * rows, pictures, texts, alerts and toasts. A test seeds the items it needs before it builds the
 * page under test, then acts on the page through the table, the buttons, simulated touches or
 * posted notifications. The world, the toast center and the current alert outlive a single test,
 * so the fixture clears them around each one. Two recursive helpers look into a cell's views to
 * find its background picture and to count its image views.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/offlineui/OfflineResMainPage.h"
#include "app/offlineui/OfflineResSubPage.h"
#include "app/offlineui/OfflineResTestWorld_test.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/ui/Window.h"

using offline_test::World;
using tamor_platform::AlertView;
using tamor_platform::IndexPath;
using tamor_platform::NetworkKind;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

namespace {

// Visits the view itself before its subviews, depth first, so a count made with it includes the
// root.
void ForEach(const View* v, const std::function<void(const View*)>& f) {
    f(v);
    for (const auto& s : v->subviews()) ForEach(s.get(), f);
}

// The row picture a cell shows ("" without one).
std::string RowPicture(const View* cell) {
    std::string name;
    ForEach(cell, [&](const View* v) {
        const std::string n = v->ImageName();
        // Hidden views and the "_selected" pictures are passed over, so the name is that of the
        // normal background. If several views match, the last one visited wins.
        if (!v->hidden() && n.rfind("search_poi_cell", 0) == 0 && n.find("_selected") == std::string::npos) name = n;
    });
    return name;
}

int ImageViews(const View* cell) {
    int n = 0;
    // Hidden image views count too, so a background added again at each redraw would show up as a
    // growing number.
    ForEach(cell, [&](const View* v) { n += dynamic_cast<const tamor_platform::ImageView*>(v) != nullptr; });
    return n;
}

class OfflinePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The world and the toast center are shared objects; without the resets, items and toasts
        // of an earlier test would be counted in this one.
        w.Reset();
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
    }
    void TearDown() override {
        // Tests read AlertView::Current(), so an alert that one test opened is closed before the
        // next one starts.
        qnavi::QAlertViewManager::getInstance()->dismiss();
        View::FinishAnimations();
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
    }
    // The page with its view built and laid out.
    static std::shared_ptr<OfflineResMainPage> MainPage() {
        auto page = std::make_shared<OfflineResMainPage>();
        page->view()->LayoutIfNeeded();
        // Running animations are brought to their end first, so the table is laid out, and the
        // tests measure, with the final frames.
        View::FinishAnimations();
        page->tableView()->LayoutIfNeeded();
        return page;
    }
    World& w = World::Get();
};

TEST_F(OfflinePagesTest, WithoutItemsTheGuideShowsAlone) {
    auto page = MainPage();
    EXPECT_FALSE(page->guide().view->hidden());
    EXPECT_TRUE(page->tableView()->superview()->hidden());
    // A margin of -48 pushes the bar down until its top lies on the lower edge of the page, which
    // the next check measures.
    EXPECT_EQ(page->bottomView()->bottomMargin(), -48);
    EXPECT_EQ(page->bottomView()->frame().y(), page->view()->bounds().height());  // below the edge
    EXPECT_EQ(page->getDownloadingCount(), 0u);
    EXPECT_EQ(page->guide().loadIcon->subviews().at(0)->ImageName(), "navi_icon_loadmap");
}

TEST_F(OfflinePagesTest, OnlyDownloadedItemsTakeTheSecondSectionWithoutGap) {
    // The arguments are the id, a state and the percentage: 3 with 100 gives a finished item, 2
    // with 40 one that reads 正在下载 40%. These states are not those of CityResInfo, where 2 means
    // paused.
    w.Mission("0", 3, 100);
    auto page = MainPage();
    TableView& t = *page->tableView();
    EXPECT_TRUE(page->guide().view->hidden());
    ASSERT_EQ(t.NumberOfSections(), 2);
    // The section for downloading items still exists when it is empty, so finished items are
    // always looked up in section 1.
    EXPECT_EQ(t.NumberOfRows(0), 0);
    // One item makes two rows: row 0 is the header 下载完成 and row 1 the item.
    EXPECT_EQ(t.NumberOfRows(1), 2);
    // The gap separates two groups; with the first one empty there is nothing to separate. The
    // next test expects 10 here.
    EXPECT_EQ(t.RectForHeader(1).height(), 0);
    auto* header = dynamic_cast<OfflineResDownloadedCell*>(t.CellForRow({1, 0}));
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->_headerLabel->hidden());
    EXPECT_EQ(header->_headerLabel->text(), "下载完成");
    auto* row = dynamic_cast<OfflineResDownloadedCell*>(t.CellForRow({1, 1}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->_cityLabel->text(), "全国基础包(30M)");
    EXPECT_EQ(page->bottomView()->bottomMargin(), 0);
}

TEST_F(OfflinePagesTest, OneDownloadingItemIsAGroupOfTwoRows) {
    w.Mission("5", 2, 40);
    w.Mission("1", 3, 100);
    auto page = MainPage();
    TableView& t = *page->tableView();
    ASSERT_EQ(t.NumberOfRows(0), 2);
    EXPECT_EQ(t.RectForRowAt({0, 0}).height(), 32);
    EXPECT_EQ(t.RectForRowAt({0, 1}).height(), 56);
    // The header row takes the top picture, so a lone item below it closes the group with the
    // bottom picture instead of the single one.
    EXPECT_EQ(RowPicture(t.CellForRow({0, 0})), "search_poi_cell_top");
    EXPECT_EQ(RowPicture(t.CellForRow({0, 1})), "search_poi_cell_bottom");
    auto* row = dynamic_cast<OfflineResDownloadingCell*>(t.CellForRow({0, 1}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->_cityLabel->text(), "河北省(25M)");
    EXPECT_EQ(row->_statusLabel->text(), "正在下载 40%");
    EXPECT_FLOAT_EQ(row->_progressView->progress(), 0.4f);
    EXPECT_EQ(t.RectForHeader(1).height(), 10);  // the gap between the groups
    EXPECT_EQ(page->getDownloadingCount(), 1u);
}

TEST_F(OfflinePagesTest, ThreeDownloadedItemsEndInTheBottomPicture) {
    for (const char* id : {"0", "1", "5"}) w.Mission(id, 3, 100);
    auto page = MainPage();
    TableView& t = *page->tableView();
    // The header and three items make rows 0 to 3; rows 1 and 2 lie inside the group and row 3
    // closes it.
    ASSERT_EQ(t.NumberOfRows(1), 4);
    EXPECT_EQ(RowPicture(t.CellForRow({1, 1})), "search_poi_cell_middle");
    EXPECT_EQ(RowPicture(t.CellForRow({1, 2})), "search_poi_cell_middle");
    EXPECT_EQ(RowPicture(t.CellForRow({1, 3})), "search_poi_cell_bottom");
    // Redrawn rows take a new background in place of the old one.
    const int views = ImageViews(t.CellForRow({1, 2}));
    for (int k = 0; k < 4; ++k) t.ReloadData(), t.LayoutIfNeeded();
    EXPECT_EQ(ImageViews(t.CellForRow({1, 2})), views);
    // Header rows cannot be deleted; item rows ask first.
    EXPECT_FALSE(page->CanEditRow(t, {1, 0}));
    EXPECT_TRUE(page->CanEditRow(t, {1, 3}));
    // Committing the edit only opens the question with tag 9 and notes which item it is about; row
    // 3 holds the third item, id "5".
    page->CommitEditing(t, tamor_platform::EditingStyle::Delete, {1, 3});
    ASSERT_NE(AlertView::Current(), nullptr);
    EXPECT_EQ(AlertView::Current()->tag(), 9);
    EXPECT_EQ(AlertView::Current()->message, "删除后需要重新下载，确定删除？");
    EXPECT_EQ(page->controller()->selectedCityID().value_or(""), "5");
}

// A downloading row swiped open keeps its red cross while the download
// goes on: its progress shows in the open row, and the tap on the cross
// asks whether to delete the package (not the pause button the row slid
// back over).
TEST_F(OfflinePagesTest, ADownloadingRowSwipedOpenStaysOpenThroughItsProgress) {
    w.Mission("5", 2, 40);
    auto page = MainPage();
    auto window = View::Make<tamor_platform::Window>(tamor_platform::Screen::Main().Bounds());
    window->SetRootViewController(page);
    window->MakeKeyAndVisible();
    // Takes the page off the window on every way out of the test, including a failed ASSERT, which
    // returns from the function early.
    struct Unhook {
        tamor_platform::Window& window;
        ~Unhook() { window.SetRootViewController(nullptr); }
    } unhook{*window};
    View::FinishAnimations();
    TableView& t = *page->tableView();
    t.LayoutIfNeeded();
    tamor_platform::Screen& screen = tamor_platform::Screen::Main();
    // A finger on the row's name slides 100 points to the left.
    const tamor_platform::Rect row = t.RectForRowAt({0, 1});
    // The touches are sent to the screen, so the point is converted out of the table's own
    // coordinates.
    const tamor_platform::Point from = t.ConvertTo({row.x() + 100, row.y() + 18}, nullptr);
    screen.TouchBegan(71, from);
    // Five moves of 20 points each, so the swipe arrives as a drag and not as one jump; the last
    // move is already at the place where the finger lifts.
    for (int dx = 20; dx <= 100; dx += 20) screen.TouchMoved(71, {from.x - dx, from.y});
    screen.TouchEnded(71, {from.x - 100, from.y});
    ASSERT_EQ(t.deleteConfirmationRow(), (IndexPath{0, 1}));

    // Columns: the progress the engine reports next; the row's status text.
    const std::pair<int, const char*> steps[] = {{41, "正在下载 41%"}, {42, "正在下载 42%"}};
    for (const auto& [percent, text] : steps) {
        // The data changes before the notification is posted, so a row that is redrawn in answer
        // to it finds 41 and not the old 40.
        DownloadManager::sharedInstance()->updateData(DownloadManager::request("5", 10, percent));
        World::PostDownload("5", 2);
        // The first thing to hold after each report is that the swiped row is still the open one;
        // only then is its text compared.
        EXPECT_EQ(t.deleteConfirmationRow(), (IndexPath{0, 1})) << percent;
        auto* cell = dynamic_cast<OfflineResDownloadingCell*>(t.CellForRow({0, 1}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->_statusLabel->text(), text);
    }
    View* cross = nullptr;
    // The cross is looked for among the table's direct subviews, not inside the cell, whose own
    // pause button must not be taken for it.
    for (const auto& v : t.subviews())
        if (v->IsKindOf("Button") && !v->hidden()) cross = v.get();
    ASSERT_TRUE(cross);
    const tamor_platform::Point at = cross->ConvertTo(cross->bounds().center(), nullptr);
    // Cleared just before the tap, so that the last check sees only the calls this tap caused.
    w.calls.clear();
    screen.TouchBegan(72, at);
    screen.TouchEnded(72, at);
    ASSERT_NE(AlertView::Current(), nullptr);
    EXPECT_EQ(AlertView::Current()->tag(), 9);
    EXPECT_EQ(page->controller()->selectedCityID().value_or(""), "5");
    EXPECT_TRUE(w.calls.empty()) << "nothing paused";
}

TEST_F(OfflinePagesTest, NetworkToastsOnlyWhileSomethingDownloads) {
    // With no item seeded, even the change to mobile must stay silent.
    auto idle = MainPage();
    w.setNetwork(NetworkKind::Mobile);
    EXPECT_TRUE(qnavi::NaviTKAlertCenter::defaultCenter()->alerts().empty());
    w.setNetwork(NetworkKind::WiFi);
    // The idle page goes away before an item is seeded, so the toasts below can only come from the
    // second page.
    idle.reset();

    w.Mission("5", 2, 40);
    auto page = MainPage();
    // Columns: the network after the change, the toast ("" none).
    struct Case {
        NetworkKind to;
        const char* toast;
    } steps[] = {
        {NetworkKind::Mobile, "非wifi，暂停数据下载"},
        {NetworkKind::NotReachable, "网络异常，暂停数据下载"},
        {NetworkKind::WiFi, ""},
        {NetworkKind::NotReachable, "网络异常，暂停数据下载"},
        {NetworkKind::Mobile, "非wifi，暂停数据下载"},
        {NetworkKind::WiFi, ""},
    };
    // The steps depend on their order, since each change starts from the network the step before
    // left; the first starts from the WiFi set above. Together they enter both bad states from
    // WiFi and from each other.
    for (const Case& s : steps) {
        // Clearing the toasts at each step makes front() the toast of this step.
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        w.setNetwork(s.to);
        const auto& alerts = qnavi::NaviTKAlertCenter::defaultCenter()->alerts();
        SCOPED_TRACE(s.toast);
        if (*s.toast) {
            ASSERT_FALSE(alerts.empty());
            EXPECT_EQ(alerts.front().message, s.toast);
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
}

TEST_F(OfflinePagesTest, PausingAllSwapsTheBarButtons) {
    w.Mission("5", 2, 40);
    auto page = MainPage();
    OfflineResBottomView& bar = *page->bottomView();
    // The only item is downloading, so there is nothing to start; once it is paused there is
    // nothing left to pause, and the two buttons trade places.
    EXPECT_FALSE(bar._allStartButton->enabled());
    EXPECT_TRUE(bar._allPauseButton->enabled());
    bar._allPauseButton->SendActions(tamor_platform::kTouchUpInside);
    EXPECT_TRUE(bar._allStartButton->enabled());
    EXPECT_FALSE(bar._allPauseButton->enabled());
}

TEST_F(OfflinePagesTest, ProvinceListRowsAndTheirPictures) {
    OfflineResSubPage page;
    page.view()->LayoutIfNeeded();
    // Until this call the page has no list and its table reports no rows.
    page.updateAllCityAndView();
    TableView& t = *page.tableView();
    t.LayoutIfNeeded();
    ASSERT_EQ(t.NumberOfRows(0), 4);
    EXPECT_EQ(RowPicture(t.CellForRow({0, 0})), "search_poi_cell_top");
    EXPECT_EQ(RowPicture(t.CellForRow({0, 1})), "search_poi_cell_middle");
    EXPECT_EQ(RowPicture(t.CellForRow({0, 3})), "search_poi_cell_bottom");
    auto* row = dynamic_cast<OfflineResCityCell*>(t.CellForRow({0, 2}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->_cityLabel->text(), "河北省(25M)");
    EXPECT_FALSE(row->_downloadButton->hidden());
    // A list of four never has a single row, so this picture is asked of the function directly.
    EXPECT_EQ(offlineResSubRowPicture(0, 1), "search_poi_cell_single");

    // A reused row takes new pictures into the views it has.
    const int views = ImageViews(row);
    for (int k = 0; k < 5; ++k) t.ReloadData(), t.LayoutIfNeeded();
    for (TableViewCell* c : t.VisibleCells()) EXPECT_EQ(ImageViews(c), views);

    // A tap on a province asks for it at once: the row reads 请求下载中.
    t.dataSource->DidSelectRow(t, 2);
    auto* tapped = dynamic_cast<OfflineResCityCell*>(t.CellForRow({0, 2}));
    ASSERT_NE(tapped, nullptr);
    EXPECT_EQ(tapped->_statusLabel->text(), "请求下载中");
    // The requests are recorded later, from the main queue, so the test runs the queue until two
    // have come in or the limit is reached.
    tamor_platform::MainQueue::RunUntil([&] { return w.calls.size() >= 2; }, 10000);
    EXPECT_EQ(w.stat.events.back(), "1270");
}

// A province the data announces no package for reads its name alone beside
// 暂无数据: a size of nothing would only contradict it.
TEST_F(OfflinePagesTest, AProvinceWithoutPackageReadsNoSize) {
    std::vector<CityResInfo>& all = OfflineResModel::getInstance()->allCities;
    CityResInfo anhui;
    anhui.cityID = "12";
    anhui.cityName = "安徽省";
    all.push_back(anhui);
    // The list belongs to the shared model, so the extra item is removed on every way out. The
    // guard stands before the page and is therefore destroyed after it: the page reads this very
    // vector, and the item is still there as long as the page is.
    struct Drop {
        std::vector<CityResInfo>& all;
        ~Drop() { all.pop_back(); }
    } drop{all};
    OfflineResSubPage page;
    page.view()->LayoutIfNeeded();
    page.updateAllCityAndView();
    TableView& t = *page.tableView();
    t.LayoutIfNeeded();
    ASSERT_EQ(t.NumberOfRows(0), 5);
    auto* sized = dynamic_cast<OfflineResCityCell*>(t.CellForRow({0, 2}));
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->_cityLabel->text(), "河北省(25M)");
    // The item was appended, so it follows the four known ones as row 4.
    auto* none = dynamic_cast<OfflineResCityCell*>(t.CellForRow({0, 4}));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->_cityLabel->text(), "安徽省");
    EXPECT_FALSE(none->_statusLabel->hidden());
    EXPECT_EQ(none->_statusLabel->text(), "暂无数据");
    EXPECT_TRUE(none->_downloadButton->hidden());
}

}  // namespace
