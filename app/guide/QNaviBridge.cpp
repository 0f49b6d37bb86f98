/*
 * Takes the application into guidance and out again, keeping the model, the page stack, the
 * location sources and the audio in step. starNavi refuses without a route, then resets the model,
 * selects the route, switches the location sources and pushes the page. exitNavi switches the
 * sources back, stops the engine, pops pages according to the model's type and releases the audio
 * last. The other pages are pushed over guidance without stopping it, and backToNavi reapplies the
 * entry settings.
 */
#include "app/guide/QNaviBridge.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "app/base/QBaseNavigationController.h"
#include "app/guide/QNaviModel.h"
#include "app/location/QMapLocationManager.h"
#include "app/location/QNaviGpsReckoner.h"
#include "app/location/QNaviLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/mapview/QMapView.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/search/QMSearchPoiInfo.h"
#include "app/tts/QNaviTTSPlayManager.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/ui/RunLoop.h"

namespace {

std::mutex g_bridgeLock;
std::unique_ptr<QNaviBridge> g_bridge;
// Held apart from the bridge instance, so the makers can be set before the bridge exists and
// outlive releaseInstance.
QNaviBridge::Pages& PagesInUse() {
    static QNaviBridge::Pages pages;
    return pages;
}

// The audio stays up this long after a confirmed leave: the last prompt ends.
constexpr uint64_t kAudioReleaseDelayMs = 2000;

qnavi::QBaseNavigationController* Nav() { return qnavi::QBaseNavigationController::GetInstance().get(); }

// A plan node has one position, so the place gets it twice, as separate view and guide point
// objects.
std::shared_ptr<QMSearchPoiInfo> PlaceOfNode(const QNaviRoutePlanNode& node) {
    auto place = std::make_shared<QMSearchPoiInfo>();
    const navi::_NE_Pos_t pos = node.getNEPos();
    place->viewPoint = std::make_shared<QMSearchPoint>(&pos);
    place->guidePoint = std::make_shared<QMSearchPoint>(&pos);
    place->strDiscription = node.address;
    place->strName = node.title;
    place->sourceType = node.sourceType;
    return place;
}

}  // namespace

QNaviBridge& QNaviBridge::getInstance() {
    std::lock_guard<std::mutex> g(g_bridgeLock);
    if (!g_bridge) g_bridge = std::make_unique<QNaviBridge>();
    return *g_bridge;
}

void QNaviBridge::releaseInstance() {
    std::lock_guard<std::mutex> g(g_bridgeLock);
    g_bridge.reset();
}

void QNaviBridge::setPages(Pages pages) { PagesInUse() = std::move(pages); }

bool QNaviBridge::hasRoute() {
    const NaviLogicCalls& nl = naviLogicCalls();
    void* guidance = nl.getGuidanceHandle();
    // The mode is read first because the route question is asked for one mode; it stays 0 if the
    // engine leaves it untouched.
    int mode = 0;
    nl.guidanceGetCalcMode(guidance, &mode);
    return nl.guidanceHasRoute(guidance, mode) != 0;
}

void QNaviBridge::starNavi(int type) {
    if (!hasRoute()) {
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(0, "", kQNaviNoRouteText, nullptr, "确定",
                                                                      nullptr, nullptr);
        return;
    }
    QNaviModel* model = QNaviModel::getInstance();
    // The type has to be in the model before beforeEnterNavi, which reads it to choose the
    // location sources.
    model->reset(type);
    model->prepareStartNavi();
    beforeEnterNavi();
    if (PagesInUse().guidance) Nav()->Push(PagesInUse().guidance(), true);
}

void QNaviBridge::exitNavi() {
    beforeExitNavi();
    QNaviModel* model = QNaviModel::getInstance();
    model->stopNavi();
    // The type decides how far to go back: real guidance clears the stack to its root, while a
    // simulation removes just the top page.
    if (model->type() == 0)
        Nav()->PopToRoot(true);
    else
        Nav()->Pop(true);
    QNaviTTSPlayManager* tts = QNaviTTSPlayManager::getInstance();
    // The block captures nothing and looks the player up when it runs, so it does not depend on
    // this bridge still existing.
    if (tts->leaveNavi())
        tamor_platform::RunLoop::Main().PerformAfter(
            "QNaviBridge.unInitAudioSessionAndVolume", kAudioReleaseDelayMs,
            [] { QNaviTTSPlayManager::getInstance()->unInitAudioSessionAndVolume(); });
    else
        tts->unInitAudioSessionAndVolume();
}

void QNaviBridge::backToNavi() { beforeEnterNavi(); }

void QNaviBridge::gotoDetailPage() {
    if (PagesInUse().detail) Nav()->Push(PagesInUse().detail(), false);
}

QNaviRouteEditPoints QNaviBridge::routeEditPoints() {
    QNaviRouteEditPoints points;
    QNaviRoutePlanManager* plan = QNaviRoutePlanManager::getInstance();
    const int count = plan->getCurNodeCount();
    // One node cannot be both start and destination, so the result stays empty.
    if (count <= 1) return points;
    if (auto first = plan->getNodeAtIndex(0)) points.startPoint = PlaceOfNode(*first);
    if (auto last = plan->getNodeAtIndex(count - 1)) {
        auto place = PlaceOfNode(*last);
        if (last->sourceType == kQNaviNodeMyLocation) {
            // The vehicle will have moved: the destination stays where it is.
            last->sourceType = kQNaviNodeMapPoint;
            place->sourceType = 0;
        }
        points.endPoint = std::move(place);
    }
    // With four nodes this takes indexes 1 and 2, leaving out both ends.
    for (int i = 1; i < count - 1; ++i)
        if (auto node = plan->getNodeAtIndex(i)) points.middlePoints.push_back(PlaceOfNode(*node));
    return points;
}

void QNaviBridge::gotoRoutePlanPage() {
    if (PagesInUse().routePlan) Nav()->Push(PagesInUse().routePlan(routeEditPoints()), false);
}

void QNaviBridge::gotoSettingPage() {
    if (PagesInUse().setting) Nav()->Push(PagesInUse().setting(), false);
}

void QNaviBridge::beforeEnterNavi() {
    QMapView::getInstance()->stopAnimation();
    // A simulation needs no live position, so the guidance location sources start for real
    // guidance alone. The map's own location updates stop in both cases.
    if (QNaviModel::getInstance()->type() == 0) {
        QNaviLocationManager::getInstance()->startUpdate();
        QNaviGpsReckoner::getInstance()->startUpdate();
    }
    QMapLocationManager::getInstance()->stopUpdate();
}

// The reverse of entering, but without asking for the type: both guidance sources are told to stop
// even after a simulation.
void QNaviBridge::beforeExitNavi() {
    QNaviLocationManager::getInstance()->stopUpdate();
    QNaviGpsReckoner::getInstance()->stopUpdate();
    QMapView::getInstance()->stopAnimation();
    QMapLocationManager::getInstance()->startUpdate();
}
