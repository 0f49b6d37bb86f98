// The map panels: the refresh protocol they share, zoom enabling by map
// level, the scale text, placement by host page, the compass position
// handed to the map, and taps reaching the page's delegate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/navigation/PanelImages_test.h"
#include "app/navigation/QNaviCompassAdapterView.h"
#include "app/navigation/QNaviMapButtonView.h"
#include "app/navigation/QNaviMapScaleView.h"
#include "app/navigation/QNaviZoomInOutView.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/device/Device.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Window.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using qnavi::QNaviBaseView;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;
using tamor_platform::Point;
using tamor_platform::Size;

const char* const kButtonKeys[] = {
    "q_navi_turn_around_hidden",  "q_navi_expand_road_view_hidden", "q_navi_roadcondition_view_hidden",
    "q_navi_network_view_hidden", "q_navi_map_scale_view_hidden",   "q_navi_zoom_in_out_view_hidden",
    "q_navi_show_traffic",        "q_navi_expand_height",           "q_navi_test_panel_hidden"};

class Panels : public ::testing::Test {
protected:
    Panels() : package_("TAMOR_APP_PACKAGE", navigation_test::PanelImagesFolder().c_str()) {}
    void SetUp() override { Clear(); }
    void TearDown() override {
        Clear();
        tamor_platform::Application::Shared().SetOrientation(1, true);
        if (window_) window_->SetRootViewController(nullptr);
    }
    static void Clear() {
        for (const char* k : kButtonKeys) global().removeValueForKey(k);
        for (const char* k : {"qmap_vc_poi_height", "qmap_vc_detail_height", "qmap_vc_map_height"})
            QCommonLiteStorage::getInstance()->getStorage().removeValueForKey(k);
    }
    static QMutableDictionary& global() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
    static void Refresh(const char* name) {
        PlistValue names(PlistValue::Array{std::string(name)});
        NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, &names);
    }
    // Puts a page of that class name on top.
    void ShowPage(const char* name) {
        struct Page : tamor_platform::ViewController {
            std::string name;
            const char* ClassName() const override { return name.c_str(); }
        };
        window_ = std::make_shared<tamor_platform::Window>(tamor_platform::Screen::Main().Bounds());
        window_->MakeKeyAndVisible();
        auto page = std::make_shared<Page>();
        page->name = name;
        nav_ = std::make_shared<tamor_platform::NavigationController>(page);
        window_->SetRootViewController(nav_);
    }
    static Size Screen() { return QNaviBaseView::portraitScreen(); }

    tamor_test::ScopedEnv package_;
    tamor_test::ScriptedNaviLogic logic_;
    std::shared_ptr<tamor_platform::Window> window_;
    std::shared_ptr<tamor_platform::NavigationController> nav_;
};

// A panel that counts the steps of its refreshes.
class CountingPanel : public QNaviBaseView {
    TAMOR_UI_CLASS(CountingPanel, QNaviBaseView)
public:
    int contents = 0, layouts = 0;

protected:
    const char* hiddenKey() const override { return "q_navi_test_panel_hidden"; }
    void updateContent() override { ++contents; }
    void layoutAfterRefresh() override { ++layouts; }
};

TEST_F(Panels, RefreshNamingAnotherClassOrOfAHiddenPanelDoesNoMore) {
    CountingPanel panel;
    global().setValue("0", "q_navi_test_panel_hidden");
    Refresh("QNaviMapScaleView");
    EXPECT_EQ(panel.contents + panel.layouts, 0);
    Refresh("CountingPanel");
    EXPECT_EQ(panel.contents, 1);
    EXPECT_EQ(panel.layouts, 1);
    EXPECT_FALSE(panel.hidden());
    // A missing key reads as the default (hidden); "1" hides as well.
    for (const char* stored : {static_cast<const char*>(nullptr), "1"}) {
        if (stored)
            global().setValue(stored, "q_navi_test_panel_hidden");
        else
            global().removeValueForKey("q_navi_test_panel_hidden");
        NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews);
        EXPECT_TRUE(panel.hidden());
        EXPECT_EQ(panel.contents, 1);
        EXPECT_EQ(panel.layouts, 1);
    }
}

TEST_F(Panels, ZoomButtonsFollowTheMapLevel) {
    QNaviZoomInOutView zoom(kHostMapSearch);
    // Columns: map level, zoom-in enabled, zoom-out enabled.
    const struct {
        float level;
        bool in, out;
    } cases[] = {{3.0f, true, false}, {3.5f, true, true}, {19.0f, false, true}, {12.0f, true, true}};
    for (const auto& c : cases) {
        logic_.mapStatus._Level = c.level;
        Refresh("QNaviZoomInOutView");
        EXPECT_EQ(zoom.zoomInButton()->enabled(), c.in) << c.level;
        EXPECT_EQ(zoom.zoomOutButton()->enabled(), c.out) << c.level;
    }
    // Without a map the level reads as 1: only zooming in.
    logic_.hasMap = false;
    Refresh("QNaviZoomInOutView");
    EXPECT_TRUE(zoom.zoomInButton()->enabled());
    EXPECT_FALSE(zoom.zoomOutButton()->enabled());
}

TEST_F(Panels, ZoomButtonsSitAboveTheBottomByHostPage) {
    QCommonLiteStorage::getInstance()->getStorage().setValue(PlistValue::Integer(200), "qmap_vc_poi_height");
    QCommonLiteStorage::getInstance()->getStorage().setValue(PlistValue::Integer(150), "qmap_vc_detail_height");
    const double h = Screen().height, w = Screen().width;
    // Columns: host type, bottom edge.
    const struct {
        int type;
        double bottom;
    } cases[] = {{kHostGuidance, h - 72},
                 {kHostMapPick, h - 39},
                 {kHostMapSearch, h - 39},
                 {kHostRouteDetail, h - 150 + 30},
                 {kHostPOIMap, h - 200 - 30}};
    global().setValue("0", "q_navi_zoom_in_out_view_hidden");
    for (const auto& c : cases) {
        QNaviZoomInOutView zoom(c.type);
        EXPECT_EQ(zoom.frame().size, (Size{39, 86}));
        // The right edge at w - 6, the centre cut to whole points.
        EXPECT_EQ(zoom.frame().center().x, std::floor(w - 6 - 39 / 2.0)) << c.type;
        EXPECT_EQ(zoom.frame().y() + 86, c.bottom) << c.type;
    }
}

TEST_F(Panels, ZoomButtonsOfAGuidancePageOpenedSidewaysLieSideBySide) {
    // The guidance page makes the panel, then gives it its landscape
    // layout; held sideways, its first refresh lays the two buttons side by
    // side, right edge 6 from the screen's, bottom 72 above its bottom.
    tamor_platform::Application::Shared().SetOrientation(3, true);
    global().setValue("0", "q_navi_zoom_in_out_view_hidden");
    QNaviZoomInOutView zoom(kHostGuidance);
    zoom.setNeedLandscape(true);
    Refresh("QNaviZoomInOutView");
    const double h = Screen().height, w = Screen().width;
    EXPECT_EQ(zoom.frame().size, (Size{86, 39}));
    EXPECT_EQ(zoom.zoomInButton()->frame(), tamor_platform::Rect(0, 0, 43, 39));
    EXPECT_EQ(zoom.zoomOutButton()->frame(), tamor_platform::Rect(43, 0, 43, 39));
    // The centre cut to whole points.
    EXPECT_EQ(zoom.frame().center().x, std::floor(h - 6 - 86 / 2.0));
    EXPECT_EQ(zoom.frame().center().y, std::floor(w - 72 - 39 / 2.0));
    // Upright again: one above the other.
    tamor_platform::Application::Shared().SetOrientation(1, true);
    Refresh("QNaviZoomInOutView");
    EXPECT_EQ(zoom.frame().size, (Size{39, 86}));
    EXPECT_EQ(zoom.zoomOutButton()->frame(), tamor_platform::Rect(0, 43, 39, 43));
}

// Great-circle distance in metres on the mean earth sphere.
double Haversine(double lon1, double lat1, double lon2, double lat2) {
    const double rad = M_PI / 180, dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * 6371008.8 * std::asin(std::sqrt(h));
}

// The metres a distance text names ("200米", "5公里"); 0 for another text.
double TextMetres(const std::string& text) {
    const double n = std::atof(text.c_str());
    if (text.find("公里") != std::string::npos) return n * 1000;
    if (text.find("米") != std::string::npos) return n;
    return 0;
}

TEST_F(Panels, TheScaleBarSpansTheDistanceItNames) {
    const tamor_platform::DisplayInfo saved = tamor_platform::Device::Display();
    QNaviMapScaleView scale(kHostMapSearch);
    // Two places on one parallel, a known distance apart: the map centred
    // between them; where they show follows from the map's plane (a pixel
    // covers 2^(18 - level) units) and the screen's pixels per point.
    // Columns: latitude, longitudes apart, map level, pixels per point.
    const struct {
        double lat, apart;
        float level;
        double ppp;
    } cases[] = {{39.9, 0.01, 17.0f, 2}, {39.9, 0.01, 17.9f, 2}, {22.5, 0.05, 14.7f, 3},
                 {0.5, 0.002, 19.0f, 1}, {60.0, 0.2, 12.3f, 2},  {45.0, 5.0, 6.0f, 2}};
    for (const auto& c : cases) {
        tamor_platform::DisplayInfo d = saved;
        d.scale = c.ppp;
        tamor_platform::Device::SetDisplay(d);
        const double lonA = 116.3, lonB = lonA + c.apart;
        double ax = 0, ay = 0, bx = 0, by = 0;
        ASSERT_EQ(navi::NE_CoordTransform("gcj02ll", "wz09mc", lonA, c.lat, &ax, &ay), 0);
        ASSERT_EQ(navi::NE_CoordTransform("gcj02ll", "wz09mc", lonB, c.lat, &bx, &by), 0);
        logic_.mapStatus._Level = c.level;
        logic_.mapStatus._CenterPt.x = (ax + bx) / 2;
        logic_.mapStatus._CenterPt.y = (ay + by) / 2;
        Refresh("QNaviMapScaleView");
        const double points = (bx - ax) / std::exp2(18.0 - c.level) / c.ppp;
        const double metresPerPoint = Haversine(lonA, c.lat, lonB, c.lat) / points;
        const double named = TextMetres(scale.scaleText());
        ASSERT_GT(named, 0) << scale.scaleText();
        EXPECT_EQ(scale.metres(), named);
        // The bracket is as long as the distance it names, within 1 %.
        EXPECT_NEAR(scale.barWidth() * metresPerPoint / named, 1.0, 0.01) << c.lat << " " << c.level;
        // The longest round distance (1, 2, 5 times ten to a power) within
        // the bar's 60 points: the next one up would not fit.
        EXPECT_LE(scale.barWidth(), 60);
        const double lead = named / std::pow(10, std::floor(std::log10(named)));
        const double next = named * (lead == 2 ? 2.5 : 2);
        EXPECT_GT(next / metresPerPoint, 60) << scale.scaleText();
    }
    tamor_platform::Device::SetDisplay(saved);
    // Over dark map labels the bracket keeps a light rim: just right of
    // its right tick and just under its base line the black ground turns
    // light; the base line itself is dark.
    {
        double x = 0, y = 0;
        ASSERT_EQ(navi::NE_CoordTransform("gcj02ll", "wz09mc", 116.3, 39.9, &x, &y), 0);
        logic_.mapStatus._Level = 17;
        logic_.mapStatus._CenterPt.x = x;
        logic_.mapStatus._CenterPt.y = y;
        Refresh("QNaviMapScaleView");
        tamor_platform::Canvas c(120, 40, 2);
        c.FillRect(tamor_platform::Rect(0, 0, 60, 20), tamor_platform::Color::Black());
        scale.drawInContext(c);
        auto grey = [&c](double x, double y) {
            const auto& px = c.pixels();
            const size_t i = (static_cast<size_t>(y * 2) * 120 + static_cast<size_t>(x * 2)) * 4;
            return (px[i] + px[i + 1] + px[i + 2]) / 3;
        };
        const double w = scale.barWidth();
        ASSERT_LT(w, 59);
        EXPECT_GT(grey(w + 0.5, 18), 200) << w;
        EXPECT_GT(grey(w / 2, 19.5), 200) << w;
        EXPECT_LT(grey(w / 2, 18), 60) << w;
    }
    // Level 20 or a negative level: no distance.
    for (float level : {20.0f, -1.0f}) {
        logic_.mapStatus._Level = level;
        Refresh("QNaviMapScaleView");
        EXPECT_EQ(scale.scaleText(), "");
        EXPECT_EQ(scale.VisibleText(), "");
    }
    // The same map does not set the text again.
    logic_.mapStatus._Level = 16.2f;
    Refresh("QNaviMapScaleView");
    const int changes = scale.textChanges();
    const std::string shown = scale.scaleText();
    Refresh("QNaviMapScaleView");
    EXPECT_EQ(scale.textChanges(), changes);
    // Hidden by its key: nothing more.
    global().setValue("1", "q_navi_map_scale_view_hidden");
    logic_.mapStatus._Level = 5;
    Refresh("QNaviMapScaleView");
    EXPECT_TRUE(scale.hidden());
    EXPECT_EQ(scale.scaleText(), shown);
}

TEST_F(Panels, ScaleSitsByItsHostPage) {
    QCommonLiteStorage::getInstance()->getStorage().setValue(PlistValue::Integer(10), "qmap_vc_map_height");
    QNaviMapScaleView search(kHostMapSearch), pick(kHostMapPick);
    EXPECT_EQ(search.frame().x(), 50);
    EXPECT_EQ(search.frame().y() + 20, Screen().height - 10 - 30);
    EXPECT_EQ(pick.frame().x(), 6);
    EXPECT_EQ(pick.frame().y() + 20, Screen().height - 30);
}

TEST_F(Panels, TrafficAndNetworkTopsOnTheGuidancePage) {
    global().setValue("0", "q_navi_roadcondition_view_hidden");
    global().setValue("0", "q_navi_network_view_hidden");
    QNaviRoadConditionView traffic(kHostGuidance);
    QNaviNetworkView network(kHostGuidance);
    // Columns: turn panel hidden, traffic top, network top.
    const struct {
        const char* turnHidden;
        double traffic, network;
    } cases[] = {{"0", 90, 133}, {"1", 9, 52}};
    for (const auto& c : cases) {
        global().setValue(c.turnHidden, "q_navi_turn_around_hidden");
        Refresh("QNaviRoadConditionView");
        Refresh("QNaviNetworkView");
        EXPECT_EQ(traffic.frame().y(), c.traffic);
        EXPECT_EQ(network.frame().y(), c.network);
        EXPECT_EQ(traffic.frame().x() + 39, Screen().width - 5);
        EXPECT_FALSE(traffic.hidden());
    }
    // The junction picture takes the traffic button away.
    global().setValue("0", "q_navi_expand_road_view_hidden");
    Refresh("QNaviRoadConditionView");
    EXPECT_TRUE(traffic.hidden());
}

TEST_F(Panels, TrafficButtonOnAMapPage) {
    QNaviRoadConditionView traffic(kHostMapSearch);
    QNaviNetworkView network(kHostMapSearch);
    EXPECT_EQ(traffic.frame().y(), 50);
    EXPECT_EQ(traffic.frame().x() + 39, Screen().width - 9);
    EXPECT_EQ(network.frame().y(), 93);
    EXPECT_FALSE(network.userInteractionEnabled());
    // The picture follows the traffic switch; a missing hidden key shows it.
    EXPECT_EQ(traffic.button()->ImageName(), "qnavi_icon_traffic_disable");
    global().setValue(PlistValue::Boolean(true), "q_navi_show_traffic");
    Refresh("QNaviRoadConditionView");
    EXPECT_FALSE(traffic.hidden());
    EXPECT_EQ(traffic.button()->ImageName(), "qnavi_icon_traffic_enable");
}

TEST_F(Panels, CompassPlacedOnlyUnderItsHostPage) {
    ShowPage("QNaviViewController");
    QNaviCompassAdapterView guidance(kHostGuidance);
    // No turn or junction keys: placed as if both showed (junction first).
    EXPECT_EQ(guidance.lastPosition(), (Point{20, 300 + 28}));
    // Columns: junction hidden, turn hidden, height, position.
    const struct {
        const char *expand, *turn;
        int height;
        Point at;
    } cases[] = {{"0", "0", 250, {20, 278}}, {"1", "0", 250, {20, 137}}, {"1", "1", 250, {20, 20}}};
    for (const auto& c : cases) {
        global().setValue(c.expand, "q_navi_expand_road_view_hidden");
        global().setValue(c.turn, "q_navi_turn_around_hidden");
        global().setValue(PlistValue::Integer(c.height), "q_navi_expand_height");
        Refresh("QNaviCompassAdapterView");
        EXPECT_EQ(guidance.lastPosition(), c.at);
    }
    // A map page's compass stays put while another page is on top.
    logic_.ClearLog();
    QNaviCompassAdapterView search(kHostMapSearch);
    EXPECT_EQ(search.lastPosition(), (Point{-1, -1}));
    ShowPage("QMapSearchViewController");
    logic_.ClearLog();
    Refresh("QNaviCompassAdapterView");
    EXPECT_EQ(search.lastPosition(), (Point{20, 65}));
    // In the map's pixels: the points times the display's pixels per point.
    const tamor_platform::DisplayInfo saved = tamor_platform::Device::Display();
    // Columns: pixels per point; the position the map is given.
    const std::pair<double, const char*> scales[] = {{2, "mapSetCompassPos 40,130 100000"},
                                                     {3, "mapSetCompassPos 60,195 100000"},
                                                     {1, "mapSetCompassPos 20,65 100000"}};
    for (const auto& [ppp, call] : scales) {
        tamor_platform::DisplayInfo d = saved;
        d.scale = ppp;
        tamor_platform::Device::SetDisplay(d);
        logic_.ClearLog();
        Refresh("QNaviCompassAdapterView");
        EXPECT_EQ(logic_.LogOf("mapSetCompassPos"), std::vector<std::string>{call}) << ppp;
    }
    tamor_platform::Device::SetDisplay(saved);
}

TEST_F(Panels, TapsReachTheDelegate) {
    struct Page : QNaviPanelDelegate {
        std::vector<std::string> log;
        void onZoomInButtonClicked() override { log.push_back("in"); }
        void onZoomOutButtonClicked() override { log.push_back("out"); }
        void onTrafficButtonClicked() override { log.push_back("traffic"); }
    } page;
    QNaviZoomInOutView zoom(kHostMapSearch);
    QNaviRoadConditionView traffic(kHostMapSearch);
    zoom.setDelegate(&page);
    traffic.setDelegate(&page);
    zoom.zoomInButton()->SendActions(tamor_platform::kTouchUpInside);
    zoom.zoomOutButton()->SendActions(tamor_platform::kTouchUpInside);
    traffic.button()->SendActions(tamor_platform::kTouchUpInside);
    EXPECT_EQ(page.log, (std::vector<std::string>{"in", "out", "traffic"}));
    // A delegate of another kind hears nothing.
    qnavi::QNaviSubviewDelayExecuteDelegate other;
    traffic.setDelegate(&other);
    traffic.button()->SendActions(tamor_platform::kTouchUpInside);
    EXPECT_EQ(page.log.size(), 3u);
}

}  // namespace
