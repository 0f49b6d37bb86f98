#pragma once
// A development page on the shared map that nothing in the application
// opens: a segmented control plans the route of the current nodes straight
// through the route-plan manager (shortest time, shortest distance, least
// toll; none of the request proxy's checks), and two buttons start
// simulated or real guidance of the route planned.
#include <memory>

#include "app/mappage/QBaseMapViewController.h"

namespace tamor_platform {
class SegmentedControl;
}

class QNaviRoutePlanTest : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QNaviRoutePlanTest, QBaseMapViewController)
public:
    QNaviRoutePlanTest();

    // The route preference of a segment: 2, 4, 8, else 1.
    static int preferenceOfSegment(int segment);
    // Plans with the selected segment's preference and the stored network
    // mode; the engine's answer goes where every plan's answer goes. The
    // manager's result code is returned (and not looked at otherwise).
    int segmentAction();
    void startNavi();
    void startDemoNavi();

    tamor_platform::SegmentedControl* segment() const { return segment_.get(); }

protected:
    void ViewDidLoad() override;

private:
    std::shared_ptr<tamor_platform::SegmentedControl> segment_;
};
