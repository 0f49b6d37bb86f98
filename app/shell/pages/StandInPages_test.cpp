// The stand-in pages: each shows the application's bar with its title and
// its class name; the map pages hold the one map view under the bar; the
// shared pages are shared; the settings the home screen gives them stay.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/mapview/QMapView.h"
#include "app/search/QCityPickerModel.h"
#include "app/shell/pages/QCityPickerViewController.h"
#include "app/shell/pages/QDataManagerViewController.h"
#include "app/shell/pages/QMoreViewController.h"
#include "app/shell/pages/QNaviViewController.h"
#include "app/shell/pages/QSettingViewController.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/TempDir.h"

namespace {

using namespace tamor_platform;
using qnavi::QBaseNavigationController;

class Root : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QHomeViewController, qnavi::QBaseViewController)
};

bool Shows(const View* v, const std::string& text) {
    if (!v->hidden() && v->VisibleText() == text) return true;
    for (const auto& s : v->subviews())
        if (!s->hidden() && Shows(s.get(), text)) return true;
    return false;
}

bool HoldsMapView(const View* v) {
    for (const auto& s : v->subviews())
        if (s.get() == QMapView::getInstance()) return true;
    return false;
}

class StandInPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        View::FinishAnimations();
        nav->initWithRootViewController(nullptr);
        window->SetRootViewController(nullptr);
        QMapView::getInstance()->stopAnimation();
        QMapView::getInstance()->setDelegate(nullptr);
        QMapView::getInstance()->RemoveFromSuperview();
    }
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
    std::shared_ptr<QBaseNavigationController> nav =
        std::make_shared<QBaseNavigationController>(std::make_shared<Root>());
};

TEST_F(StandInPagesTest, EachPageShowsItsBarTitleAndName) {
    // Columns: the page, its title, whether it is a map page.
    const struct {
        std::function<std::shared_ptr<qnavi::QBaseViewController>()> make;
        const char* title;
        bool map;
    } cases[] = {
        {[] { return std::make_shared<QMoreViewController>(); }, "更多", false},
        {[] { return std::make_shared<QSettingViewController>(); }, "设置", false},
        {[] { return std::make_shared<QCityPickerViewController>(); }, "选择省市", false},
    };
    for (const auto& c : cases) {
        auto page = c.make();
        nav->Push(page, false);
        View::FinishAnimations();
        ASSERT_EQ(nav->top(), page.get()) << c.title;
        const View* v = page->view().get();
        EXPECT_TRUE(Shows(v, c.title)) << c.title;
        EXPECT_TRUE(Shows(v, page->ClassName())) << c.title;
        EXPECT_TRUE(page->returnBtn() != nullptr) << c.title;
        EXPECT_EQ(qnavi::isMapPage(page.get()), c.map) << c.title;
        EXPECT_EQ(HoldsMapView(v), c.map) << c.title;
        if (c.map) {
            // The bar lies above the map.
            EXPECT_EQ(v->subviews().back(), page->customNavigationBar()) << c.title;
        }
        nav->Pop(false);
        View::FinishAnimations();
    }
}

// The buttons of a view, depth first, by title.
tamor_platform::Button* ButtonTitled(View* v, const std::string& title) {
    if (auto* b = dynamic_cast<tamor_platform::Button*>(v); b && b->VisibleText() == title) return b;
    for (const auto& s : v->subviews())
        if (auto* b = ButtonTitled(s.get(), title)) return b;
    return nullptr;
}

class PickedCities : public QCityPickerDelegate {
public:
    void cityPickerControllerDidSelectedCityID(QCityPickerViewController&, int id, const std::string& name) override {
        picked.push_back(std::to_string(id) + " " + name);
    }
    std::vector<std::string> picked;
};

// A row chosen on the city picker: the choice recorded in the model (a
// province of one city is that city), the delegate told, the page gone.
TEST_F(StandInPagesTest, TheCityPickerRecordsTheChoiceAndTellsItsDelegate) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("d.cfg"), R"({"wl": [
      {"pi": 4, "pn": "河北省", "py": "hebei", "pl": [{"ci": 401, "cn": "石家庄"}, {"ci": 402, "cn": "长安"}]},
      {"pi": 9, "pn": "北京市", "py": "beijing", "pl": [{"ci": 900, "cn": "北京"}]}]})");
    QCommonLiteStorage store(dir.path());
    auto model = QCityPickerModel::initWithDistrictFilePath(dir.file("d.cfg"), &store, [](int) { return false; });
    ASSERT_TRUE(model);
    // Provinces by pinyin. Columns: the row tapped; what the delegate hears;
    // the province and city recorded.
    const struct {
        const char* row;
        const char* heard;
        int province, city;
    } cases[] = {
        {"长安", "402 长安", 4, 402},
        {"河北省", "4 河北省", 4, -1},
        {"北京市", "9 北京市", 9, 900},
    };
    for (const auto& c : cases) {
        auto page = std::make_shared<QCityPickerViewController>();
        page->setModel(model.get());
        PickedCities delegate;
        page->setDelegate(&delegate);
        nav->Push(page, false);
        View::FinishAnimations();
        EXPECT_EQ(page->rowTitles(), (std::vector<std::string>{"北京市", "北京", "河北省", "石家庄", "长安"}));
        Button* row = ButtonTitled(page->view().get(), c.row);
        ASSERT_NE(row, nullptr) << c.row;
        row->SendActions(kTouchUpInside);
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        EXPECT_EQ(delegate.picked, std::vector<std::string>{c.heard}) << c.row;
        EXPECT_TRUE(model->bHasSelected()) << c.row;
        EXPECT_EQ(model->selectedPID(), c.province) << c.row;
        EXPECT_EQ(model->selectedCID(), c.city) << c.row;
        EXPECT_NE(nav->top(), page.get()) << c.row;
        // Saved: a model read again finds the choice.
        auto again = QCityPickerModel::initWithDistrictFilePath(dir.file("d.cfg"), &store, [](int) { return false; });
        again->updateData();
        EXPECT_EQ(again->selectedCID(), c.city) << c.row;
    }
}

TEST_F(StandInPagesTest, SharedPagesAndWhatTheHomeScreenGivesThem) {
    EXPECT_EQ(QDataManagerViewController::getInstance(), QDataManagerViewController::getInstance());
    EXPECT_EQ(QNaviViewController::getInstance(), QNaviViewController::getInstance());
    QDataManagerViewController::getInstance()->setViewType(1);
    EXPECT_EQ(QDataManagerViewController::getInstance()->viewType(), 1);
    QDataManagerViewController::releaseInstance();
    // The guidance page keeps a trace of the latest messages.
    auto guidance = QNaviViewController::getInstance();
    guidance->clearMessages();
    for (int i = 0; i < 300; ++i) guidance->onMsgProc(4000 + i, i, -i);
    ASSERT_EQ(guidance->messages().size(), 256u);
    EXPECT_EQ(guidance->messages().front().id, 4044);
    EXPECT_EQ(guidance->messages().back().lParam, -299);
    guidance->clearMessages();
    auto settings = std::make_shared<QSettingViewController>();
    EXPECT_FALSE(settings->changeRoutePlan());
    settings->setChangeRoutePlan(true);
    EXPECT_TRUE(settings->changeRoutePlan());
}

}  // namespace
