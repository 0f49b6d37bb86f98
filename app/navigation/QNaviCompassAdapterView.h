#pragma once
// An invisible point that tells the map where to draw its compass: below
// the turn panel or the junction picture on the guidance page, at (20, 65)
// on the map pages, only while its host page is on top.
#include "app/navigation/QNaviPanelDelegate.h"
#include "platform/ui/Geometry.h"

class QNaviCompassAdapterView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviCompassAdapterView, QNaviBaseView)
public:
    explicit QNaviCompassAdapterView(int type = kHostGuidance);
    // Places the compass (every refresh that concerns the view).
    void setFrameAndImage() override;
    // The last position handed to the map, in points; (-1, -1) before.
    tamor_platform::Point lastPosition() const { return _lastPosition; }

    // The class name of a map page's type ("" for the guidance page and
    // unknown types).
    static const char* hostPageName(int type);

protected:
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    tamor_platform::Point _lastPosition{-1, -1};
};
