/*
 * Builds the guidance page over the map and joins it to the guidance model. Taps on the panels,
 * engine messages, location reports and alert answers all go to one delegate, while the model is
 * told when the page appears, disappears or rotates and is asked for the button pictures. The
 * delegate must outlive each raw pointer handed out to it, which is why the destructor detaches
 * panels, providers and location manager. Loading comes first: it creates the panels, lets the
 * model refresh them and only then starts taking location reports.
 */
#include "app/guide/QNaviViewController.h"

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStyle.h"
#include "app/guide/QNaviAlertViewManager.h"
#include "app/guide/QNaviModel.h"
#include "app/location/QNaviLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/navi/QNaviDayNightTimer.h"
#include "app/tts/NaviTTS.h"

using tamor_platform::PlistValue;

namespace {
// The trace keeps only the latest messages: guidance posts many.
constexpr size_t kKeptMessages = 256;
// Style numbers passed to mapSetStyleMode.
constexpr int kStyleDay = 2, kStyleNight = 3;

// The store shared with the model and the panels. It is returned by reference, so a value set here
// is seen by them.
QMutableDictionary& ViewG() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
}  // namespace

// Made on first use and kept until the program ends. The constructor must not call this, directly
// or through a callback, because the static is still being initialised then.
const std::shared_ptr<QNaviViewController>& QNaviViewController::getInstance() {
    static const auto instance = std::make_shared<QNaviViewController>();
    return instance;
}

QNaviViewController::QNaviViewController() {
    auto delegate = std::make_unique<QNaviViewControllerDelegate>();
    // The plain pointer is taken before the move, which leaves the local unique_ptr empty. It
    // stays valid only while the delegate given to setDelegate is kept.
    _naviDelegate = delegate.get();
    setDelegate(std::move(delegate));
    _naviDelegate->startObserving();
    setIsNeedHandleNaviMsg(true);
    // The bottom bar's pictures and the map buttons' follow the guidance.
    QNaviBottomView::setImageProvider([](bool right, bool pressed) {
        // The model is looked up at each call and not captured, so the provider still works after
        // the model has been released and made again.
        QNaviModel* m = QNaviModel::getInstance();
        if (!right) return pressed ? m->imageForBottomLeftButtonPressed() : m->imageForBottomLeftButton();
        return pressed ? m->imageForBottomRightButtonPressed() : m->imageForBottomRightButton();
    });
    QNaviCarButtonView::setImageProvider([] { return QNaviModel::getInstance()->imageForCarButton(); });
    QNaviITSControlView::setImageProvider([] { return QNaviModel::getInstance()->imageForITSButton(); });
}

// The location manager is cleared only if it still reports to this page, so a delegate set by
// another page is left in place. Panels are shared and may outlive the page, hence their pointers
// are reset. The head-up display and camera page are null if the view was never loaded.
QNaviViewController::~QNaviViewController() {
    if (QNaviLocationManager::getInstance()->delegate() == _naviDelegate)
        QNaviLocationManager::getInstance()->setDelegate(nullptr);
    for (const auto& p : _panels) p->setDelegate(nullptr);
    if (_headUpDisplayView) _headUpDisplayView->setDeleagate(nullptr);
    if (_arView) _arView->setDelegateAR(nullptr);
    QNaviBottomView::setImageProvider(nullptr);
    QNaviCarButtonView::setImageProvider(nullptr);
    QNaviITSControlView::setImageProvider(nullptr);
}

// Puts the panel on top of those added before and keeps it in _panels, which the destructor walks
// to detach delegates. Without withDelegate the panel gets no general delegate here.
template <class T>
std::shared_ptr<T> QNaviViewController::addPanel(std::shared_ptr<T> panel, bool delayExecute, bool withDelegate,
                                                 bool hidden) {
    panel->setNeedDelayExecute(delayExecute);
    if (withDelegate) panel->setDelegate(_naviDelegate);
    panel->SetHidden(hidden);
    view()->AddSubview(panel);
    _panels.push_back(panel);
    return panel;
}

void QNaviViewController::ViewDidLoad() {
    QBaseMapViewController::ViewDidLoad();
    _mapView->setDelegate(_naviDelegate);
    // A missing setting reads as 0 and therefore starts the timer too.
    if (ViewG().intValueForKey("q_navi_config_daynight", 0) == 0)
        QNaviDayNightTimer::getInstance()->startDayNightTimer();
    const NaviLogicCalls& nl = naviLogicCalls();
    // Applied at once, so the map has the right style from the start whether or not the timer
    // runs.
    nl.mapSetStyleMode(nl.getMapHandle(), QNaviStyle::isNightMode() ? kStyleNight : kStyleDay);

    // Later panels lie above earlier ones. Each is made with the guidance
    // page's type and a landscape layout before its first refresh.
    auto make = [](auto panel) {
        panel->setType(kHostGuidance);
        panel->setNeedLandscape(true);
        return panel;
    };
    _mapScaleView = addPanel(make(tamor_platform::View::Make<QNaviMapScaleView>(kHostGuidance)), false, false, true);
    _zoomInOutView = addPanel(make(tamor_platform::View::Make<QNaviZoomInOutView>(kHostGuidance)), true, true, true);
    _turnAroundIconView = addPanel(make(tamor_platform::View::Make<QNaviTurnAroundIconView>()), false, true, true);
    _nextRoadNameView = addPanel(make(tamor_platform::View::Make<QNaviNextRoadNameView>()), false, false, true);
    _remainDistTimeView = addPanel(make(tamor_platform::View::Make<QNaviRemainDistTimeView>()), false, false, true);
    _extendTipsView = addPanel(make(tamor_platform::View::Make<QNaviExtendTipsView>()), false, false, true);
    _extendTipsView->setNeedWillChangeOrientation(true);
    _extendTipsView->setNeedDidChangeOrientation(true);
    _roadConditionView =
        addPanel(make(tamor_platform::View::Make<QNaviRoadConditionView>(kHostGuidance)), false, true, true);
    // The panel is created hidden, and the stored flag is made to say the same.
    ViewG().setValue(PlistValue(std::string("1")), "q_navi_roadcondition_view_hidden");
    _networkView = addPanel(make(tamor_platform::View::Make<QNaviNetworkView>(kHostGuidance)), false, true, true);
    _bottomView = addPanel(make(tamor_platform::View::Make<QNaviBottomView>()), true, true, false);
    // The overview button keeps the portrait layout and no host type.
    auto its = tamor_platform::View::Make<QNaviITSControlView>();
    its->setType(0);
    _itsControlView = addPanel(its, false, true, true);
    _carButtonView = addPanel(make(tamor_platform::View::Make<QNaviCarButtonView>()), true, true, true);
    _hudButtonView = addPanel(make(tamor_platform::View::Make<QNaviHUDButtonView>()), true, true, true);
    _speedControlView = addPanel(make(tamor_platform::View::Make<QNaviSpeedControlView>()), true, true, true);
    _menuView = addPanel(make(tamor_platform::View::Make<QNaviMenuView>()), true, true, true);
    _summaryView = addPanel(make(tamor_platform::View::Make<QNaviSummaryView>()), false, true, true);
    _noticeTipsView = addPanel(make(tamor_platform::View::Make<QNaviNoticeTipsView>()), false, false, true);
    _expandRoadView = addPanel(make(tamor_platform::View::Make<QNaviExpandRoadView>()), false, true, true);
    _expandRoadView->setNeedWillChangeOrientation(true);
    _expandRoadView->setNeedDidChangeOrientation(true);
    _compassAdapterView =
        addPanel(make(tamor_platform::View::Make<QNaviCompassAdapterView>(kHostGuidance)), false, false, false);
    // The head-up display and the camera page answer through delegates of
    // their own.
    _headUpDisplayView = addPanel(make(tamor_platform::View::Make<QNaviHeadUpDisplayView>()), false, false, true);
    _headUpDisplayView->setDeleagate(_naviDelegate);
    _mbNoticeTipsView = addPanel(make(tamor_platform::View::Make<QNaviMBNoticeTipsView>()), false, true, true);
    _arView = addPanel(make(tamor_platform::View::Make<QNaviARView>()), false, false, true);
    _arView->setDelegateAR(_naviDelegate);

    NaviTTS_Start();
    QNaviModel* model = QNaviModel::getInstance();
    // Captures nothing and finds the page through getInstance, so the model holds no pointer to
    // it.
    model->showNaviAlertView = [](int kind) { getInstance()->showNaviAlertView(kind); };
    // Comes after the last addPanel, so that no panel misses the first refresh.
    model->refreshAll();
    QNaviLocationManager::getInstance()->setDelegate(_naviDelegate);
}

void QNaviViewController::ViewWillAppear(bool animated) {
    QBaseMapViewController::ViewWillAppear(animated);
    QNaviModel* model = QNaviModel::getInstance();
    // Set again on each appearance, because a model made since loading is a new object without
    // this callback.
    model->showNaviAlertView = [](int kind) { getInstance()->showNaviAlertView(kind); };
    model->handleBeforeEnterNaviPage();
}

void QNaviViewController::ViewDidDisappear(bool animated) {
    QBaseMapViewController::ViewDidDisappear(animated);
    QNaviModel::getInstance()->handleBeforeExitNaviPage();
}

void QNaviViewController::WillAnimateRotation(int to, uint64_t durationMs) {
    QBaseMapViewController::WillAnimateRotation(to, durationMs);
    QNaviModel::getInstance()->setNaviStatusSpin();
}

// The back request takes the same way as the bottom-left button, which asks before leaving.
// Returning true marks it as handled, so the page is not closed before the driver has answered.
bool QNaviViewController::BackRequested() {
    _naviDelegate->onLeftBottomButtonClicked();
    return true;
}

// The alert gets the page's delegate, so the answer arrives there and is told apart by the alert's
// tag.
void QNaviViewController::showNaviAlertView(int kind) {
    QNaviAlertViewManager::getInstance()->activeUIAlertView(kind, _naviDelegate);
}

// The oldest entry goes before the new one is added, so the trace holds at most 256. The message
// is recorded before the delegate acts on it, which keeps the order of arrival even if handling it
// posts another.
void QNaviViewController::onMsgProc(int msgId, int wParam, int lParam) {
    if (_messages.size() >= kKeptMessages) _messages.erase(_messages.begin());
    _messages.push_back({msgId, wParam, lParam});
    _naviDelegate->onMsgProc(msgId, wParam, lParam);
}
