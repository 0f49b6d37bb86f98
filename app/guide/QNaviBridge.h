#pragma once
// The only way into and out of guidance. The route result page and the
// route-plan test page start real or simulated guidance here; the guidance
// page leaves it here and opens the route editing, route detail and
// settings pages from its menu. Those pages lie above guidance, so the
// application's shell gives the bridge the means to make them, and the
// guidance page, (setPages) at launch. Main thread.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Window.h"

class QMSearchPoiInfo;

// What the route editing page starts from: the nodes of the current plan as
// places (start, destination, the waypoints between them in order).
struct QNaviRouteEditPoints {
    std::shared_ptr<QMSearchPoiInfo> startPoint;  // null with at most one node
    std::shared_ptr<QMSearchPoiInfo> endPoint;    // null with at most one node
    std::vector<std::shared_ptr<QMSearchPoiInfo>> middlePoints;
};

class QNaviBridge {
public:
    using PagePtr = std::shared_ptr<tamor_platform::ViewController>;
    // The pages the bridge pushes, made by the shell. A missing maker leaves
    // its operation without effect.
    struct Pages {
        // The one guidance page.
        std::function<PagePtr()> guidance;
        // A new route detail page without its bottom bar.
        std::function<PagePtr()> detail;
        // A new quick-navigation page in route-editing mode with these places.
        std::function<PagePtr(const QNaviRouteEditPoints&)> routePlan;
        // A new settings page opened from guidance (one row fewer).
        std::function<PagePtr()> setting;
    };

    static QNaviBridge& getInstance();
    static void releaseInstance();
    static void setPages(Pages pages);

    // Starts guidance: 0 real (GPS), 1 simulation. Without a calculated
    // route the common alert says so and nothing else happens.
    void starNavi(int type);
    // A calculated route is held for the current plan mode.
    bool hasRoute();
    // Leaves guidance: real guidance back to the home page, a simulation
    // back to the page that started it; the audio is given up (2 s later
    // when the user confirmed leaving, so that the last prompt ends).
    void exitNavi();
    void backToNavi();
    void gotoDetailPage();
    void gotoRoutePlanPage();
    void gotoSettingPage();
    // The location sources and the map's drawing around guidance.
    void beforeEnterNavi();
    void beforeExitNavi();

    // The places the route editing page gets for the current plan (the
    // destination node that is the vehicle's own position becomes a map
    // point).
    static QNaviRouteEditPoints routeEditPoints();
};

// The common alert's text when guidance is asked for without a route.
inline constexpr const char* kQNaviNoRouteText = "路线数据规划失败，请重新规划路线再发起导航。";
