#pragma once
// What the map buttons over the guidance page and the map pages tell their
// page's event delegate. A delegate overrides the actions it answers; the
// others do nothing.
#include "app/base/QNaviBaseView.h"

class QNaviPanelDelegate : public qnavi::QNaviSubviewDelayExecuteDelegate {
public:
    virtual void onZoomInButtonClicked() {}
    virtual void onZoomOutButtonClicked() {}
    virtual void onCarButtonViewClicked() {}
    virtual void onITSControlButtonClicked() {}
    virtual void onTrafficButtonClicked() {}
    virtual void onSpeedControlButtonClicked() {}
    virtual void onMapLocationButtonViewClicked() {}
    // The guidance page's turn panel and bottom bar.
    virtual void onTurnAroundIconViewClicked() {}
    virtual void onLeftBottomButtonClicked() {}
    virtual void onRightBottomButtonClicked() {}
    // The head-up display's button and the "more" menu's items (by tag).
    virtual void onHUDButtonViewClicked() {}
    virtual void onMenuButtonClicked(int /*tag*/) {}
    // The junction picture was tapped away; it came or went.
    virtual void onExpandRoadViewClicked() {}
    virtual void onExpandRoadViewHidenChange() {}
    // The route summary closed (tapped or timed out).
    virtual void onSummaryViewClicked() {}
    // The planning notice box closed; its close button was tapped.
    virtual void onMBNoticeTipsViewClicked() {}
    virtual void onMBNoticeTipsViewCloseClicked() {}
};

// The zoom buttons' delegate is the same interface.
using QNaviZoomInOutViewDelegate = QNaviPanelDelegate;

// Host pages of the panels (the panel's type).
enum QNaviHostType {
    kHostGuidance = 1,
    kHostMapPick = 2,
    kHostMapSearch = 3,
    kHostRouteDetail = 4,
    kHostPOIMap = 5,
};
