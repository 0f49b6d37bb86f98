/*
 * Puts a three-way segmented control and two red buttons on the map page and wires them to the
 * shared route-plan manager and the navigation bridge. Choosing a segment plans at once with that
 * segment's preference. The buttons hand the bridge just a mode number and no route, so planning
 * and starting guidance meet only in shared state outside this page.
 */
#include "app/routeplan/pages/QNaviRoutePlanTest.h"

#include "app/guide/QNaviBridge.h"
#include "app/mapview/QBaseMapViewDelegate.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/settings/QSettingManager.h"
#include "platform/ui/SegmentedControl.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {
const Color kRed = Color::Rgb(220, 40, 40);
}  // namespace

QNaviRoutePlanTest::QNaviRoutePlanTest() { setDelegate(std::make_unique<QBaseMapViewDelegate>()); }

int QNaviRoutePlanTest::preferenceOfSegment(int segment) {
    switch (segment) {
        case 0:
            return 2;
        case 1:
            return 4;
        case 2:
            return 8;
        default:
            return 1;
    }
}

void QNaviRoutePlanTest::ViewDidLoad() {
    QBaseMapViewController::ViewDidLoad();
    segment_ = View::Make<tamor_platform::SegmentedControl>(
        std::vector<std::string>{"最短时间", "最小距离", "最少收费"}, Rect(20, 20, 280, 50));
    // The handler is attached only after this, so setting the first segment cannot start a plan
    // while the page loads.
    segment_->SetSelectedSegmentIndex(0);
    segment_->tintColor = kRed;
    segment_->AddTarget(this, tamor_platform::kValueChanged,
                        [this](tamor_platform::Control&, unsigned) { segmentAction(); });
    view()->AddSubview(segment_);
    // Both buttons are 100 wide, so the x values 40 and 180 leave a gap of 40. The tap handler
    // copies the member pointer, because this call's locals are gone by the time of a tap.
    auto button = [this](const char* title, double x, void (QNaviRoutePlanTest::*action)()) {
        auto b = View::Make<Button>(Rect(x, 400, 100, 30));
        b->SetTitle(title);
        b->SetTitleColor(Color::White());
        b->SetBackgroundColor(kRed);
        b->AddTarget(this, tamor_platform::kTouchUpInside,
                     [this, action](tamor_platform::Control&, unsigned) { (this->*action)(); });
        view()->AddSubview(b);
    };
    button("模拟导航", 40, &QNaviRoutePlanTest::startDemoNavi);
    button("导航", 180, &QNaviRoutePlanTest::startNavi);
}

int QNaviRoutePlanTest::segmentAction() {
    // Before the view has loaded there is no control; -1 then falls to the default case and plans
    // with preference 1.
    const int preference = preferenceOfSegment(segment_ ? segment_->selectedSegmentIndex() : -1);
    return QNaviRoutePlanManager::getInstance()
        ->startRoutePlan(preference, QSettingManager::sharedManager()->calcNetMode())
        .resultCode;
}

void QNaviRoutePlanTest::startDemoNavi() { QNaviBridge::getInstance().starNavi(1); }

void QNaviRoutePlanTest::startNavi() { QNaviBridge::getInstance().starNavi(0); }
