// Every control of every page takes a tap at its centre: the whole
// application on the tiny region (the real engine, the phone standing in
// the region), walked page by page as a user reaches them; on each, every
// control and list row shown is tapped in thought at the centre of its
// frame in the window, and the view the screen gives that touch must be the
// control or a part of it (no label, picture or other view lying over it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/search/pages/QMapPOIViewController.h"
#include "platform/ui/View.h"
#include "testsupport/app/AppHarness.h"

namespace {

using tamor_test::AppHarness;

// A place about 1.5 km from where the phone stands, its page opened as a
// list of places opens it (the map pages keep where they were between
// tests: a press on the map finds what the last one left there).
void OpenPlace() {
    auto page = std::make_shared<QMapPOIViewController>();
    page->setControllerFrom(2);
    page->setNeedChangeScale(true);
    auto place = std::make_shared<QFavoriteItem>();
    place->poiName = "乙店";
    place->poiType = 1;
    place->poiLocation = {11502000, 3902500};
    page->initPoiArray({place});
    page->initSelectedPoiIndex(0);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

TEST(ControlsTakeTheirTaps, OnEveryPage) {
    // The pages keep what earlier applications of the process left (the
    // shared map and guidance pages): the walk runs in a process of its own
    // (ctest app_shell.controls_taps).
    if (!std::getenv("TAMOR_TAPS_ALONE")) GTEST_SKIP() << "run alone: ctest -R app_shell.controls_taps";
    AppHarness::Options standing;
    standing.location = "fix:115.012,39.013";
    AppHarness app(standing);
    std::string why;
    ASSERT_TRUE(app.Launch(&why)) << why;
    ASSERT_TRUE(app.Run("wait 1500\nwait-idle\n", &why)) << why;

    // The script that leads from the page before | the page it leads to.
    // A page's first-use picture guide is tapped away before its controls
    // are tried; the toasts are let go.
    const struct {
        const char* script;
        const char* page;
        void (*before)() = nullptr;
    } steps[] = {
        {"", "QHomeViewController"},
        {"tap-text 我要去\n", "QIWillGoViewController"},
        {"tap-text 路线规划\n", "QIWillGoViewController"},
        {"key Escape\ntap-text 搜索\n", "QSearchContainerViewController"},
        {"tap-view @city_picker_btn\n", "QCityPickerViewController"},
        {"key Escape\nwait-idle\nkey Escape\ntap-text 查地图\n", "QMapSearchViewController"},
        {"", "QMapPOIViewController", OpenPlace},
        {"tap 160,455\nwait 400\n", "QMapPOIViewController"},
        {"tap-text 搜周边\n", "QAroundViewController"},
        {"tap-text 更多\n", "QMoreCategoryViewController"},
        {"key Escape\nwait-idle\nkey Escape\ntap-view @search_distance_btn\nwait-page QMapDetailViewController "
         "30000\n",
         "QMapDetailViewController"},
        {"tap-text 模拟导航\nwait-page QNaviViewController 10000\nwait 1500\n", "QNaviViewController"},
        {"key Escape\nwait-idle\ntap-text 确定\nwait-idle\nkey Escape\nwait-idle\nkey Escape\nwait-idle\nkey "
         "Escape\ntap-text 收藏夹\n",
         "QFavoriteViewController"},
        {"key Escape\ntap-text 语音命令\n", "QASRViewController"},
        {"key Escape\ntap-view @set\nwait-page QMoreViewController 5000\n", "QMoreViewController"},
        {"tap-text 设置\n", "QSettingViewController"},
        {"tap-text 日夜模式切换\n", "QDayNightModePickerController"},
        {"key Escape\ntap-text 算路方式选择\n", "QRoutePlanModePickerController"},
        {"key Escape\ntap-text 历史/实时路况切换\n", "QTrafficModelPickerController"},
        {"key Escape\ntap-text 家庭地址\n", "QHomeOfficeRouteSettingViewController"},
        {"tap-text 地图选点\nwait-page QMapPickViewController 5000\n", "QMapPickViewController"},
        {"key Escape\nwait-idle\nkey Escape\nwait-idle\nkey Escape\ntap-text 关于\n", "QAboutViewController"},
        {"tap-text 服务条款\n", "QServiceItemsViewController"},
        {"key Escape\nwait-idle\nkey Escape\ntap-text 意见反馈\n", "QSuggestionViewController"},
        {"key Escape\ntap-text 数据管理\n", "QDataManagerViewController"},
        {"tap-text 省市列表\n", "QDataManagerViewController"},
    };
    int pages = 0, total = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.page) + " after: " + step.script);
        if (step.before) step.before();
        ASSERT_TRUE(app.Run(std::string(step.script) + "wait-idle\n", &why)) << why;
        // The first-use guides cover their page until tapped.
        {
            std::string none;  // no guide: nothing to tap away
            app.Run("tap-view UIGuideView\nwait 500\nwait-idle\n", &none);
        }
        // The toasts go (quickly: the route page starts guidance by itself
        // after a while).
        for (int i = 0; i < 40 && !app.toasts().empty(); ++i) app.Wait(100);
        ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
        ASSERT_EQ(app.top(), step.page);
        int tapped = 0;
        const std::vector<std::string> missed = app.controlsNotReached(&tapped);
        EXPECT_TRUE(missed.empty()) << ::testing::PrintToString(missed);
        EXPECT_GT(tapped, 0);
        ++pages;
        total += tapped;
    }
    std::printf("%d pages, %d controls tapped\n", pages, total);
}

}  // namespace
