#pragma once
// The map search page's location button: its picture shows the map mode
// ("q_map_location_button_status": 0 browsing, 1 following, 2 compass); a
// tap goes to the page's delegate.
#include "app/navigation/QNaviMapButtonView.h"

class QMapLocationButtonView : public QNaviMapButtonView {
    TAMOR_UI_CLASS(QMapLocationButtonView, QNaviMapButtonView)
public:
    QMapLocationButtonView();
    // Centre (25, V - 44 - h): V the screen's vertical extent, h the
    // page's bottom area "qmap_vc_map_height" (default 100); the picture
    // by the stored mode.
    void setFrameAndImage() override;
    // The picture of a mode; "" for another value.
    static const char* imageForStatus(int status);

protected:
    void layoutAfterRefresh() override { setFrameAndImage(); }
    void buttonClicked() override;
};
