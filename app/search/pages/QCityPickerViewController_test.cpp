// The city picker page over a district file of the test's own: the rows of
// an open province, choosing a city, a whole province or a province of one
// city, opening and closing provinces by their headers, what the headers
// and the download button show for data that is ready, an opener that does
// not take the choice, and the scroll offset kept across visits.
#include "app/search/pages/QCityPickerViewController.h"

#include <gtest/gtest.h>

#include <set>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/search/QCityPickerModel.h"
#include "app/search/pages/QCityCell.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/TempDir.h"

namespace {

using namespace tamor_platform;
using qnavi::QBaseNavigationController;

class Root : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QSearchContainerViewController, qnavi::QBaseViewController)
};

class Opener : public QCityPickViewControllerDelegate {
public:
    bool responds = true;
    std::vector<std::string> heard;
    bool respondsToDidSelectedCity() const override { return responds; }
    void cityPickerControllerDidSelectedCityID(QCityPickerViewController&, unsigned id,
                                               const std::string& name) override {
        heard.push_back(std::to_string(id) + " " + name);
    }
};

// Provinces by pinyin: 安徽 (two cities), 北京 (one city), 重庆 (none),
// then twenty filler provinces of two cities each, so that the list
// scrolls. 北京's data is ready, so it sorts first.
std::string DistrictFile() {
    std::string wl =
        R"({"pi": 12, "pn": "安徽省", "py": "anhui", "pl": [{"ci": 1201, "cn": "合肥"}, {"ci": 1202, "cn": "芜湖"}]},)"
        R"({"pi": 1, "pn": "北京市", "py": "beijing", "pl": [{"ci": 131, "cn": "北京"}]},)"
        R"({"pi": 4, "pn": "重庆市", "py": "chongqing", "pl": []})";
    for (int i = 0; i < 20; ++i) {
        const std::string id = std::to_string(40 + i);
        wl += R"(,{"pi": )" + id + R"(, "pn": "省)" + id + R"(", "py": "z)" + id + R"(", "pl": [{"ci": )" + id +
              R"(01, "cn": "市)" + id + R"(甲"}, {"ci": )" + id + R"(02, "cn": "市)" + id + R"(乙"}]})";
    }
    return R"({"wl": [)" + wl + "]}";
}

class CityPickerPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        tamor_test::WriteFileText(dir.file("d.cfg"), DistrictFile());
        Reload();
        nav->initWithRootViewController(std::make_shared<Root>());
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        View::FinishAnimations();
        nav->initWithRootViewController(nullptr);
        window->SetRootViewController(nullptr);
        MainQueue::RunPending();
    }
    // The model as a new launch reads it.
    void Reload() {
        model = QCityPickerModel::initWithDistrictFilePath(dir.file("d.cfg"), &store,
                                                           [this](int id) { return ready.count(id) > 0; });
        ASSERT_TRUE(model);
    }
    std::shared_ptr<QCityPickerViewController> Open() {
        auto page = std::make_shared<QCityPickerViewController>();
        page->setCityPickerModel(model.get());
        page->dataReady = [this](int id) { return ready.count(id) > 0; };
        page->setDelegate(&opener);
        nav->Push(page, false);
        View::FinishAnimations();
        page->tableView()->LayoutIfNeeded();
        return page;
    }
    // Pops the page and lets it go.
    void Close(std::shared_ptr<QCityPickerViewController>& page) {
        if (nav->top() == page.get()) nav->Pop(false);
        View::FinishAnimations();
        MainQueue::RunPending();
        RunLoop::Main().RunOnce();
        page.reset();
    }
    static int SectionOf(QCityPickerViewController& page, const std::string& province) {
        const auto& all = page.cityPickerModel()->provinceArray();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].pName() == province) return static_cast<int>(i);
        return -1;
    }
    static Button& Header(QCityPickerViewController& page, int section) {
        return static_cast<Button&>(*page.tableView()->HeaderView(section));
    }
    static void TapHeader(QCityPickerViewController& page, int section) {
        Header(page, section).SendActions(kTouchUpInside);
        View::FinishAnimations();
        page.tableView()->LayoutIfNeeded();
    }
    static std::vector<std::string> Rows(QCityPickerViewController& page, int section) {
        std::vector<std::string> out;
        for (int r = 0; r < page.tableView()->NumberOfRows(section); ++r) {
            page.tableView()->ScrollToRow({section, r}, ScrollPosition::None, false);
            page.tableView()->LayoutIfNeeded();
            auto* cell = dynamic_cast<QCityCell*>(page.tableView()->CellForRow({section, r}));
            out.push_back(cell ? cell->titleLabel().text() : "?");
        }
        return out;
    }
    void Choose(QCityPickerViewController& page, int section, int row) {
        page.tableView()->SelectRowAt({section, row});
        page.tableView()->dataSource->DidSelectRowAt(*page.tableView(), {section, row});
        View::FinishAnimations();
    }

    tamor_test::TempDir dir;
    QCommonLiteStorage store{dir.path()};
    std::set<int> ready{1};
    std::unique_ptr<QCityPickerModel> model;
    Opener opener;
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
    std::shared_ptr<QBaseNavigationController> nav = QBaseNavigationController::GetInstance();
};

// A province of one city opens to one row titled by the province; choosing
// it reports the province and stores its city. Other rows report their city,
// the whole-province row the province.
TEST_F(CityPickerPageTest, ChoosingARowStoresAndReportsIt) {
    // Columns: the province opened, its rows, the row chosen; what the
    // opener hears; the province and city stored.
    const struct {
        const char* province;
        std::vector<std::string> rows;
        int row;
        const char* heard;
        int pid, cid;
    } cases[] = {
        {"北京市", {"北京市"}, 0, "1 北京市", 1, 131},
        {"安徽省", {"全省", "合肥", "芜湖"}, 2, "1202 芜湖", 12, 1202},
        {"安徽省", {"全省", "合肥", "芜湖"}, 0, "12 安徽省", 12, -1},
    };
    for (const auto& c : cases) {
        auto page = Open();
        const int s = SectionOf(*page, c.province);
        if (!Header(*page, s).selected()) TapHeader(*page, s);
        EXPECT_EQ(Rows(*page, s), c.rows) << c.province;
        opener.heard.clear();
        Choose(*page, s, c.row);
        EXPECT_EQ(opener.heard, std::vector<std::string>{c.heard});
        EXPECT_TRUE(model->bHasSelected());
        EXPECT_EQ(model->selectedPID(), c.pid) << c.heard;
        EXPECT_EQ(model->selectedCID(), c.cid) << c.heard;
        EXPECT_NE(nav->top(), page.get()) << c.heard;
        Close(page);
        // Saved when the page went: the next launch finds the choice, its
        // province open.
        Reload();
        EXPECT_EQ(model->selectedCID(), c.cid) << c.heard;
        EXPECT_EQ(model->provinceArray()[model->selectedSection()].pName(), c.province);
    }
}

// One section open at most: a header opens its province (scrolled to its
// first row) and closes the open one; the open one's header closes it. A
// province without cities opens to no rows, its header at the top.
TEST_F(CityPickerPageTest, HeadersOpenAndCloseTheirProvinces) {
    auto page = Open();
    TableView& table = *page->tableView();
    const int anhui = SectionOf(*page, "安徽省");
    const int chongqing = SectionOf(*page, "重庆市");
    auto openSections = [&] {
        std::vector<int> open;
        for (int s = 0; s < table.NumberOfSections(); ++s)
            if (table.NumberOfRows(s) > 0 || Header(*page, s).selected()) open.push_back(s);
        return open;
    };
    EXPECT_EQ(openSections(), std::vector<int>{});
    TapHeader(*page, anhui);
    EXPECT_EQ(openSections(), std::vector<int>{anhui});
    EXPECT_EQ(table.NumberOfRows(anhui), 3);
    TapHeader(*page, 8);
    EXPECT_EQ(openSections(), std::vector<int>{8});
    EXPECT_EQ(model->selectedSection(), 8);
    EXPECT_DOUBLE_EQ(table.contentOffset().y, table.RectForRowAt({8, 0}).y());
    TapHeader(*page, 8);
    EXPECT_EQ(openSections(), std::vector<int>{});
    EXPECT_EQ(model->selectedSection(), -1);
    TapHeader(*page, chongqing);
    EXPECT_EQ(openSections(), std::vector<int>{chongqing});
    EXPECT_EQ(table.NumberOfRows(chongqing), 0);
    EXPECT_DOUBLE_EQ(table.contentOffset().y, table.RectForHeader(chongqing).y());
    // A header past the list does nothing.
    auto stray = View::Make<Button>();
    stray->SetTag(table.NumberOfSections());
    page->pressHeaderBtn(*stray);
    EXPECT_EQ(model->selectedSection(), chongqing);
    Close(page);
}

// Ready data: "(已下载)" in grey and an invisible download button; else
// "(未下载)" in dark text and the button, which opens the data manager page.
TEST_F(CityPickerPageTest, ReadyProvincesShowDownloadedAndNoButton) {
    ready = {1, 12};
    Reload();
    auto page = Open();
    // Columns: the province; the state text, its grey; the button's alpha.
    const struct {
        const char* province;
        const char* state;
        int grey;
        float alpha;
    } cases[] = {
        {"北京市", "(已下载)", 153, 0},
        {"安徽省", "(已下载)", 153, 0},
        {"省45", "(未下载)", 51, 1},
    };
    for (const auto& c : cases) {
        const int s = SectionOf(*page, c.province);
        auto* state = static_cast<Label*>(Header(*page, s).ViewWithTag(QCityPickerViewController::kHeaderStateTag));
        EXPECT_EQ(state->text(), c.state) << c.province;
        EXPECT_EQ(state->textColor(), Color::Rgb(c.grey, c.grey, c.grey)) << c.province;
        EXPECT_GE(state->frame().x(), 10 + 70 + 5);
        TapHeader(*page, s);
        auto* cell = dynamic_cast<QProvinceCell*>(page->tableView()->CellForRow({s, 0}));
        ASSERT_NE(cell, nullptr) << c.province;
        EXPECT_EQ(cell->downloadBtn().alpha(), c.alpha) << c.province;
        EXPECT_EQ(cell->tag(), s);
    }
    auto* cell = dynamic_cast<QProvinceCell*>(page->tableView()->CellForRow({SectionOf(*page, "省45"), 0}));
    cell->downloadBtn().SendActions(kTouchUpInside);
    View::FinishAnimations();
    EXPECT_STREQ(static_cast<qnavi::QBaseViewController*>(nav->top())->ClassName(), "QDataManagerViewController");
    nav->Pop(false);
    View::FinishAnimations();
    QDataManagerViewController::releaseInstance();
    Close(page);
}

// An opener that does not take the choice: the row changes nothing.
TEST_F(CityPickerPageTest, AnOpenerWithoutTheCallKeepsThePageAndTheModel) {
    opener.responds = false;
    auto page = Open();
    const int s = SectionOf(*page, "安徽省");
    TapHeader(*page, s);
    Choose(*page, s, 1);
    EXPECT_EQ(nav->top(), page.get());
    EXPECT_FALSE(model->bHasSelected());
    EXPECT_EQ(model->selectedPID(), -1);
    EXPECT_EQ(model->selectedCID(), -1);
    EXPECT_TRUE(opener.heard.empty());
    EXPECT_EQ(page->tableView()->selectedIndexPath().row, -1);
    Close(page);
}

// The scroll offset is kept when the page goes with the chosen province's
// section open, and comes back on the next visit; with another section
// open it is left as it was.
TEST_F(CityPickerPageTest, TheOffsetIsKeptOnlyForTheChosenSection) {
    auto page = Open();
    const int chosen = page->tableView()->NumberOfSections() - 8;
    TapHeader(*page, chosen);
    Choose(*page, chosen, 1);
    Close(page);
    const float kept = model->tableViewOffsetY();
    EXPECT_GT(kept, 0);
    // Back again: the chosen province open, the list where it was.
    page = Open();
    EXPECT_EQ(model->selectedSection(), chosen);
    EXPECT_DOUBLE_EQ(page->tableView()->contentOffset().y, kept);
    // Scrolled elsewhere with the chosen section open: kept anew.
    page->tableView()->SetContentOffset({0, kept - 100});
    Close(page);
    EXPECT_FLOAT_EQ(model->tableViewOffsetY(), kept - 100);
    // Another section open: the offset stays.
    opener.responds = false;
    page = Open();
    TapHeader(*page, 2);
    page->tableView()->SetContentOffset({0, 10});
    Close(page);
    EXPECT_FLOAT_EQ(model->tableViewOffsetY(), kept - 100);
}

}  // namespace
