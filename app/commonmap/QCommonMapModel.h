#pragma once
// The page model of the map pages that lay their own buttons over the one
// shared map (the map search, POI map and map pick pages): the hooks the
// page's event delegate calls, and what the pages share: the reset when a
// page appears (north up, flat, no route layers), zoom, north up on the
// compass, and the redraw requests to the floating buttons.
#include <string>
#include <vector>

#include "framework/mapcontrol/MapStatus.h"
#include "platform/ui/Geometry.h"

class QNaviStatisticsManager;

// The hooks of a map page model, in the order the page meets them. Every
// one may be left as it is.
class QCommonMapModelDelegate {
public:
    virtual ~QCommonMapModelDelegate() = default;
    virtual void onHandleBeforeEnterPage() {}
    virtual void onHandleBeforeExitPage() {}
    // Asked before any touch or button is acted on; false drops it.
    virtual bool checkNeedToResponse() { return true; }
    virtual void onHandleZoomInButtonClicked() {}
    virtual void onHandleZoomOutButtonClicked() {}
    virtual void onMapLocationButtonViewClicked() {}
    virtual void onHandleCompassClicked() {}
    virtual void onHandleSingleTap() {}
    virtual void onHandleDoubleTap() {}
    virtual void onHandleTwoFignerTap() {}
    virtual void onHandleLongPress(tamor_platform::Point) {}
    virtual void onHandleNormalPress() {}
    virtual void onHandleBeginTouch() {}
    virtual void onHandleMoveTouch() {}
    virtual void onHandleEndTouch() {}
    virtual void onHandleFlying() {}
    virtual void onHandleOverlook(float) {}
    virtual void onHandleRotate(float) {}
    virtual void onHandleScale(float) {}
    // Asks the floating buttons named to redraw.
    virtual void refreshUIViews(const std::vector<std::string>&) {}
    virtual void refreshUIViews(const std::string&) {}
};

class QCommonMapModel : public QCommonMapModelDelegate {
public:
    // The class name the shared behaviour tells the pages apart by.
    virtual const char* ClassName() const { return "QCommonMapModel"; }

    // Map rotation and tilt back to 0 at once, the compass placed, and the
    // route layers (15, 10, 8, 13, 4, 3) hidden.
    void onHandleBeforeEnterPage() override;
    void onHandleZoomInButtonClicked() override;
    void onHandleZoomOutButtonClicked() override;
    // North up and flat, animated over 300 ms.
    void onHandleCompassClicked() override;
    void onHandleDoubleTap() override;
    void onHandleLongPress(tamor_platform::Point p) override;
    void onHandleScale(float) override;
    // Posts the panels' refresh with the names, unless the application is
    // not active or the shared map view is in background.
    void refreshUIViews(const std::vector<std::string>& names) override;
    void refreshUIViews(const std::string& name) override;

    // Event id with the label "map_search", on the map search page only.
    void logMapSearchEvent(int eventId);
    bool isMapSearchModel() const;
    static QNaviStatisticsManager* statistics();
    // Animates the map to the status over the duration, the map view
    // drawing the frames that carry the animation; at once when it draws
    // none.
    static void animateMapTo(const _tamor_framework::CMapStatus& status, unsigned durationMs = 300);
};
