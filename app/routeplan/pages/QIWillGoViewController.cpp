/*
 * Holds two planning pages side by side in one paging scroll area and switches between them by tab
 * or swipe. ViewDidLoad builds the tabs, pages and scroll area that the other methods work on. A
 * tab press goes through selectedBtnPressed, which hides the editor's menu, repaints the tabs,
 * scrolls and tells both pages; a swipe ends in scrollViewDidEndDecelerating, which works out the
 * tab from the offset. When a plan ends, both pages are released, and a finished one has its nodes
 * read from the shared manager into the history while the result page is pushed.
 */
#include "app/routeplan/pages/QIWillGoViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNLayout.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"
#include "app/routedetail/QMapDetailViewController.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/routeplan/pages/QIWillGoQuickNavView.h"
#include "app/routeplan/pages/QIWillGoRouteCustomView.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QIWillGoWidgets.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

// The toast of a route whose destinations the Documents folder refused.
constexpr const char* kHistoryNotKeptMessage = "存储空间已满或无法写入，目的地未能记入历史";

void LogEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }
// Together 39 + 36 = 75, the top of both the paging area and the shadow strip.
constexpr double kBarHeight = 39, kTabHeight = 36;

tamor_platform::ImageRef TabImage(const std::string& name) { return qnavi::loadImageStretch(name, {10, 10}, {1, 1}); }

}  // namespace

QIWillGoViewController::QIWillGoViewController() { isCustomRoute_ = false; }

QIWillGoViewController::~QIWillGoViewController() {
    // The proxy is a singleton and outlives the page, so it must drop its pointer before the page
    // is gone.
    QNaviRoutePlanProxy::getInstance()->setDelegateNil(this);
    // The scroll view is shared and could live longer than the page it reports to.
    if (swipeRootView_) swipeRootView_->delegate = nullptr;
    // An open home or office alert has customView_ as its delegate, which may go together with the
    // page.
    qnavi::QAlertViewManager::getInstance()->dismiss();
}

void QIWillGoViewController::constructNavigationBar() {
    _customNavigationBar = View::Make<View>(Rect(0, 0, 320, kBarHeight));
    // The shadow is a child of the bar but sits at y = 75, outside the bar's height of 39;
    // clipping would cut it off.
    _customNavigationBar->SetClipsToBounds(false);
    _customNavigationBar->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _navigationBarBackgroundView = View::Make<ImageView>(
        Rect(0, 0, 320, kBarHeight), qnavi::loadImageStretch("iwillgo_navigation_bar_bg", {5, 5}, {1, 1}));
    _navigationBarBackgroundView->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _customNavigationBar->AddSubview(_navigationBarBackgroundView);
    // Below the tab strip, over the top of the pages.
    shadowView_ = View::Make<ImageView>(Rect(0, kBarHeight + kTabHeight, 320, 3),
                                        qnavi::loadImageStretch("navigation_shadow", {1, 1}, {1, 1}));
    shadowView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    // Lets touches on the strip reach the page beneath it.
    shadowView_->SetUserInteractionEnabled(false);
    _customNavigationBar->AddSubview(shadowView_);
}

void QIWillGoViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    SetTitle("我要去");
    view()->SetBackgroundColor(Color::White());
    constructTabs();

    const double W = view()->bounds().width();
    const double H = tamor_platform::Screen::Main().Bounds().height();
    quickNavView_ = View::Make<QIWillGoQuickNavView>(Rect(0, 0, W, H - 95), this);
    // Placed one page width to the right, so offset 0 shows the quick page and offset W the
    // editor: with W = 320 the content is 640 wide and the editor starts at 320. The points are
    // read now, so setting them later has no effect on it.
    customView_ =
        View::Make<QIWillGoRouteCustomView>(Rect(W, 0, W, H - 95), this, startPoint_, endPoint_, middlePoints_);
    swipeRootView_ = View::Make<qnavi::QNScrollView>(Rect(0, kBarHeight + kTabHeight, W, H - 59));
    swipeRootView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    swipeRootView_->bounces = false;
    swipeRootView_->pagingEnabled = true;
    swipeRootView_->SetContentSize({2 * W, H - 59});
    swipeRootView_->delegate = this;
    swipeRootView_->AddSubview(quickNavView_);
    swipeRootView_->AddSubview(customView_);
    view()->AddSubview(swipeRootView_);
    // The bar's shadow lies over the pages.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());

    // Marks the pages without scrolling; a page opened with isCustomRoute_ is moved to the editor
    // by ViewWillAppear.
    quickNavView_->setSelected(!isCustomRoute_);
    customView_->setSelected(isCustomRoute_);
}

void QIWillGoViewController::constructTabs() {
    auto strip = View::Make<View>(Rect(0, kBarHeight, 320, kTabHeight));
    strip->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    auto bg = View::Make<ImageView>(Rect(0, 0, 320, kTabHeight),
                                    qnavi::loadImageStretch("iwillgo_navigation_bar_bg2", {5, 5}, {1, 1}));
    bg->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    strip->AddSubview(bg);
    const unsigned resize =
        tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleRightMargin;
    quickNavTab_ = View::Make<Button>(Rect(8, 0, 152, 32));
    customRouteTab_ = View::Make<Button>(Rect(160, 0, 152, 32));
    for (auto& [tab, title, quick] :
         {std::tuple{quickNavTab_, "快速导航", true}, std::tuple{customRouteTab_, "路线规划", false}}) {
        tab->SetAutoresizingMask(resize);
        tab->SetTitle(title);
        tab->SetTitleColor(Color::White());
        tab->SetFont("bold", 16);
        // A plain copy, because a structured binding can't be captured portably by a lambda.
        const bool q = quick;
        tab->AddTarget(this, tamor_platform::kTouchUpInside,
                       [this, q](tamor_platform::Control&, unsigned) { selectedBtnPressed(q); });
        strip->AddSubview(tab);
    }
    setTabImages(true);
    view()->AddSubview(strip);
}

// Each branch sets both states of both tabs, since the buttons still carry the images of the
// previous choice. The chosen tab has one image for both states and so looks the same while
// touched.
void QIWillGoViewController::setTabImages(bool quick) {
    using tamor_platform::kStateHighlighted;
    using tamor_platform::kStateNormal;
    if (quick) {
        quickNavTab_->SetBackgroundImage(TabImage("btn_tab_left_press"), kStateNormal);
        quickNavTab_->SetBackgroundImage(TabImage("btn_tab_left_press"), kStateHighlighted);
        customRouteTab_->SetBackgroundImage(TabImage("btn_tab_right"), kStateNormal);
        customRouteTab_->SetBackgroundImage(nullptr, kStateHighlighted);
    } else {
        quickNavTab_->SetBackgroundImage(TabImage("btn_tab_left"), kStateNormal);
        quickNavTab_->SetBackgroundImage(nullptr, kStateHighlighted);
        customRouteTab_->SetBackgroundImage(TabImage("btn_tab_right_press"), kStateNormal);
        customRouteTab_->SetBackgroundImage(TabImage("btn_tab_right_press"), kStateHighlighted);
    }
}

void QIWillGoViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    if (!quickNavView_) return;
    quickNavView_->updateData();
    customView_->updateData();
    // The second test covers a page opened on the quick tab whose user moved to the editor, so
    // coming back from a pushed page lands there again. This takes the same path as a tab press
    // and logs 1119 as well.
    if (isCustomRoute_ || customView_->isSelected()) selectedBtnPressed(false);
}

void QIWillGoViewController::selectedBtnPressed(bool quick) {
    // The menu lies in the window's root view, so scrolling the pages would not carry it away.
    customView_->showPopupMenu(nullptr, false);
    if (quick) {
        LogEvent(1112);
        setTabImages(true);
        swipeRootView_->SetContentOffset({0, 0}, true);
    } else {
        LogEvent(1119);
        setTabImages(false);
        swipeRootView_->SetContentOffset({swipeRootView_->bounds().width(), 0}, true);
    }
    quickNavView_->setSelected(quick);
    customView_->setSelected(!quick);
}

void QIWillGoViewController::scrollViewDidEndDecelerating() {
    // Paging stops at 0 or at one page width, so any offset other than 0 means the editor.
    const bool quick = swipeRootView_->contentOffset().x == 0;
    setTabImages(quick);
    LogEvent(quick ? 1112 : 1119);
}

void QIWillGoViewController::DidRotate(int from) {
    QBaseViewController::DidRotate(from);
    // The route editor, when it is the page shown, stays in place at the
    // new width: turned upright again as well as turned sideways.
    if (swipeRootView_->contentOffset().x != 0) {
        // The old offset is in the old width: turned from 320 to 568 wide, 320 would show parts of
        // both pages, so it is moved to 568, at once and without animation.
        swipeRootView_->SetContentOffset({swipeRootView_->bounds().width(), 0}, false);
        customView_->customRouteTableViewReloadData();
    }
    quickNavView_->setBackgroundImage();
}

void QIWillGoViewController::routePlanFinished(const QNaviRoutePlanUserInfo&) {
    // The callback's argument is not used to find out which page asked, so both are released.
    quickNavView_->requestFinished();
    customView_->requestFinished();
    QNaviRoutePlanManager* manager = QNaviRoutePlanManager::getInstance();
    // Each destination is kept as the route is planned, in order (the
    // history orders entries of one second by the order they came in).
    bool kept = true;
    // Index 0 is the start and is left out: four nodes store 1, 2 and 3, the waypoints and then
    // the destination. A count of 0 or 1 stores nothing.
    for (int i = 1; manager->getCurNodeCount() > 1 && i < manager->getCurNodeCount(); ++i) {
        auto node = manager->getNodeAtIndex(i);
        if (!node || node->sourceType == kQNaviNodeHome || node->sourceType == kQNaviNodeOffice) continue;
        auto poi = std::make_shared<QMSearchPoiInfo>();
        // A node without a position gets the point 0, 0; isHistoryPlace below decides whether such
        // a place is kept.
        const double x = node->pos ? node->pos->x : 0, y = node->pos ? node->pos->y : 0;
        poi->guidePoint = std::make_shared<QMSearchPoint>(qnavi::unitsFromDegrees(x), qnavi::unitsFromDegrees(y));
        poi->sourceType = node->sourceType;
        poi->strName = node->title;
        poi->strDiscription = node->address;
        // A place that doesn't belong in the history is skipped without counting as a failure. A
        // refused write is remembered, and the loop goes on with the remaining nodes.
        if (QPoiHistoryManager::isHistoryPlace(poi) && !QPoiHistoryManager::addNormalPoiInfos(poi)) kept = false;
    }
    qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<QMapDetailViewController>(), true);
    // One message at most, however many writes were refused; the result page opens either way.
    if (!kept) qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(kHistoryNotKeptMessage);
}

// Failure and cancel only release the pages: nothing enters the history and the user stays here
// with the rows as entered.
void QIWillGoViewController::routePlanFailed(const QNaviRoutePlanUserInfo&) {
    quickNavView_->requestFinished();
    customView_->requestFinished();
}

void QIWillGoViewController::routePlanUserCanceled(const QNaviRoutePlanUserInfo&) {
    quickNavView_->requestFinished();
    customView_->requestFinished();
}
