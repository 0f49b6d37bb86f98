#pragma once
// The floating buttons the map pages lay over the shared map: zoom, scale,
// compass, traffic and the network indicator, made for the host page's
// type with the page's event delegate.
#include <memory>

#include "app/navigation/QNaviCompassAdapterView.h"
#include "app/navigation/QNaviMapButtonView.h"
#include "app/navigation/QNaviMapScaleView.h"
#include "app/navigation/QNaviPanelDelegate.h"
#include "app/navigation/QNaviZoomInOutView.h"

struct QMapFloatingButtons {
    std::shared_ptr<QNaviZoomInOutView> zoomView;
    std::shared_ptr<QNaviMapScaleView> scaleView;
    std::shared_ptr<QNaviCompassAdapterView> compassView;
    std::shared_ptr<QNaviRoadConditionView> roadConditionView;
    std::shared_ptr<QNaviNetworkView> networkView;

    // Makes them for the host type and adds them to the view: the scale and
    // the compass keep their portrait places, the traffic button shows at
    // once, the network indicator stays hidden and takes no touch until a
    // map request shows it.
    void build(int hostType, QNaviPanelDelegate* delegate, tamor_platform::View* into);
    // The buttons forget the delegate (its page goes).
    void clearDelegates();
};
