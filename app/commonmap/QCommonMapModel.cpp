/*
 * Resets, zooms and turns the one shared map through the logic call table, and tells the floating
 * buttons what to redraw by posting their names as a notification. Page and compass hooks read the
 * whole map status, clear offset, rotation and tilt and write it back, so centre and level
 * survive. Both refreshUIViews overloads end in one post function, which drops a request while
 * nothing can be drawn. Button hooks act first and then log an event that counts on the map search
 * page alone.
 */
#include "app/commonmap/QCommonMapModel.h"

#include <string>

#include "app/base/QNaviBaseView.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/mapview/QMapView.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"

using tamor_platform::PlistValue;

namespace {

const NaviLogicCalls& NL() { return naviLogicCalls(); }

// The posted object is a pointer to this parameter and dies when the function returns, so an
// observer that needs the names later must copy them during the call.
void PostRefresh(PlistValue names) {
    if (!tamor_platform::Application::Shared().active() || QMapView::getInstance()->isBackground()) return;
    tamor_platform::NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, &names);
}

}  // namespace

QNaviStatisticsManager* QCommonMapModel::statistics() { return QNaviStatisticsManager::defaultManager(); }

void QCommonMapModel::animateMapTo(const _tamor_framework::CMapStatus& status, unsigned durationMs) {
    // The animation moves with the frames drawn; a map view that draws none
    // (in background, or without a GL context) gets the status at once, so that the map stands where
    // the page put it when drawing resumes.
    QMapView* view = QMapView::getInstance();
    // isAnimating is asked after the start, so its answer tells whether the view is really running
    // now.
    view->startAnimation();
    if (view->isAnimating() && view->eaglView()->context())
        NL().mapAnimateToMapStatus(NL().getMapHandle(), status, durationMs);
    else
        NL().mapSetMapStatus(NL().getMapHandle(), status);
}

bool QCommonMapModel::isMapSearchModel() const { return std::string(ClassName()) == "QMapSearchModel"; }

void QCommonMapModel::logMapSearchEvent(int eventId) {
    if (isMapSearchModel()) statistics()->logEventWithID(eventId, std::string("map_search"));
}

void QCommonMapModel::onHandleBeforeEnterPage() {
    void* map = NL().getMapHandle();
    _tamor_framework::CMapStatus status;
    NL().mapGetMapStatus(map, &status);
    status._ptOffset.x = 0;
    status._ptOffset.y = 0;
    status._Rotation = 0;
    status._Overlooking = 0;
    NL().mapSetMapStatus(map, status);
    refreshUIViews(std::string("QNaviCompassAdapterView"));
    for (int layer : {15, 10, 8, 13, 4, 3}) NL().mapShowLayer(map, layer, 0);
}

void QCommonMapModel::onHandleZoomInButtonClicked() {
    int atLimit = 0;
    NL().mapZoomIn(NL().getMapHandle(), &atLimit);
    refreshUIViews(std::vector<std::string>{"QNaviZoomInOutView"});
    logMapSearchEvent(1481);
}

void QCommonMapModel::onHandleZoomOutButtonClicked() {
    int atLimit = 0;
    NL().mapZoomOut(NL().getMapHandle(), &atLimit);
    refreshUIViews(std::vector<std::string>{"QNaviZoomInOutView"});
    logMapSearchEvent(1482);
}

void QCommonMapModel::onHandleCompassClicked() {
    void* map = NL().getMapHandle();
    _tamor_framework::CMapStatus status;
    // When the status cannot be read the map is left as it is, but the click is still logged.
    if (NL().mapGetMapStatus(map, &status)) {
        status._ptOffset.x = 0;
        status._ptOffset.y = 0;
        status._Rotation = 0;
        status._Overlooking = 0;
        animateMapTo(status);
    }
    logMapSearchEvent(1490);
}

void QCommonMapModel::onHandleDoubleTap() { logMapSearchEvent(1483); }

void QCommonMapModel::onHandleLongPress(tamor_platform::Point) { logMapSearchEvent(1485); }

void QCommonMapModel::onHandleScale(float) { refreshUIViews(std::vector<std::string>{"QNaviZoomInOutView"}); }

void QCommonMapModel::refreshUIViews(const std::vector<std::string>& names) {
    PlistValue::Array a;
    for (const std::string& n : names) a.emplace_back(n);
    PostRefresh(PlistValue(std::move(a)));
}

// One name travels as a plain string, while the vector overload sends an array even for a single
// name, so observers must take both forms.
void QCommonMapModel::refreshUIViews(const std::string& name) { PostRefresh(PlistValue(name)); }
