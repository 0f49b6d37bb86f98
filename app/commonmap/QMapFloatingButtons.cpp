/*
 * Builds the five controls laid over a map page and ties three of them to the page's event
 * delegate. The members are empty pointers until build has run. clearDelegates cuts the ties again
 * when the page goes, but leaves the views in the parent view.
 */
#include "app/commonmap/QMapFloatingButtons.h"

#include <initializer_list>

using tamor_platform::View;

void QMapFloatingButtons::build(int hostType, QNaviPanelDelegate* delegate, View* into) {
    zoomView = View::Make<QNaviZoomInOutView>(hostType);
    zoomView->setDelegate(delegate);
    scaleView = View::Make<QNaviMapScaleView>(hostType);
    scaleView->setNeedLandscape(false);
    compassView = View::Make<QNaviCompassAdapterView>(hostType);
    compassView->setNeedLandscape(false);
    roadConditionView = View::Make<QNaviRoadConditionView>(hostType);
    roadConditionView->setNeedLandscape(true);
    roadConditionView->setNeedDelayExecute(false);
    roadConditionView->setDelegate(delegate);
    roadConditionView->SetHidden(false);
    networkView = View::Make<QNaviNetworkView>(hostType);
    networkView->setNeedLandscape(true);
    networkView->setNeedDelayExecute(false);
    networkView->setDelegate(delegate);
    networkView->SetUserInteractionEnabled(false);
    networkView->SetHidden(true);
    for (const tamor_platform::ViewRef& v : std::initializer_list<tamor_platform::ViewRef>{
             zoomView, scaleView, compassView, roadConditionView, networkView})
        into->AddSubview(v);
}

// The null checks let this run even when build has not. The scale and the compass are left out
// because build gives them no delegate.
void QMapFloatingButtons::clearDelegates() {
    if (zoomView) zoomView->setDelegate(nullptr);
    if (roadConditionView) roadConditionView->setDelegate(nullptr);
    if (networkView) networkView->setDelegate(nullptr);
}
