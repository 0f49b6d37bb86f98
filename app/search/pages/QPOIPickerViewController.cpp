/*
 * Presents found places as a table of cards and sends each choice onward. A tapped card goes to
 * the delegate if there is one, else a delayed task pushes the map page with the whole list; the
 * card's button plans a route, whose end comes back in routePlanFinished. An online repeat of
 * lastSearchOp returns through searchFinished, which either replaces list_ or pushes a city list.
 * That city list gets the page's settings in a QPoiPickerProxy, so that a result list made later
 * can take them over. Openers set location before the view loads, because ViewDidLoad decides
 * there whether distances are shown.
 */
#include "app/search/pages/QPOIPickerViewController.h"

#include <cmath>
#include <cstdio>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"
#include "app/location/QMapLocationManager.h"
#include "app/routedetail/QMapDetailViewController.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/pages/QMapPOIViewController.h"
#include "app/search/pages/QPOITableViewCell.h"
#include "app/search/pages/QSearchCityListViewController.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "platform/ui/RunLoop.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::View;

namespace {
constexpr double kPickerBarHeight = 44;
constexpr int kPickerRoutePreference = 2;
}  // namespace

QPOIPickerViewController::QPOIPickerViewController() { SetTitle("POI检索"); }

QPOIPickerViewController::QPOIPickerViewController(std::vector<std::shared_ptr<QMSearchPoiInfo>> list)
    : QPOIPickerViewController(std::move(list), "搜索结果") {}

QPOIPickerViewController::QPOIPickerViewController(std::vector<std::shared_ptr<QMSearchPoiInfo>> list,
                                                   const std::string& title)
    : list_(std::move(list)) {
    SetTitle(title);
}

QPOIPickerViewController::~QPOIPickerViewController() {
    // startRoutePlan was given this page as its receiver, so the registration has to end before
    // the object does.
    QNaviRoutePlanProxy::getInstance()->setDelegateNil(this);
    // Has to be spelled exactly as in mapPerformKey(), or the pending map task would not be found.
    // The task holds only a weak reference, but its key contains this address, which a later page
    // could get again.
    tamor_platform::RunLoop::Main().CancelPerforms("QPOIPickerViewController." +
                                                   std::to_string(reinterpret_cast<uintptr_t>(this)));
}

void QPOIPickerViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    view()->SetBackgroundColor(Color::Rgb(238, 238, 238));
    // The top 44 are left to the navigation bar: a view 460 high gives a table from y 44 with
    // height 416.
    tableView_ = View::Make<TableView>(Rect(0, kPickerBarHeight, b.width(), b.height() - kPickerBarHeight));
    tableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    tableView_->SetBackgroundColor(Color::Clear());
    tableView_->contentInset = {10, 0, 10, 0};
    tableView_->dataSource = this;
    view()->AddSubview(tableView_);

    // The origin of the distances: the page's location, else the last
    // position while location services may be used.
    if (location.valid()) {
        showDistance_ = true;
    } else if (QMapLocationManager::getLocationServicesStatus() == 0) {
        const QCoordinate last = QSearchManager::shareManager()->lastLocation();
        if (last.valid()) {
            showDistance_ = true;
            // Written back into the page's own field, so the row distances, the map page and the
            // settings for a city list share one origin.
            location = last;
        }
    }

    searchButton_ = View::Make<Button>(Rect(b.width() - 80, 5, 70, 34));
    searchButton_->SetBackgroundImage(qnavi::loadImageStretch("navigation_bar_btn.png", {5, 5}, {1, 0}));
    searchButton_->SetBackgroundImage(qnavi::loadImageStretch("navigation_bar_btn_highlighted.png", {5, 5}, {1, 0}),
                                      tamor_platform::kStateHighlighted);
    searchButton_->SetTitle("联网搜索");
    searchButton_->SetFont("", 14);
    searchButton_->SetTitleColor(Color::White());
    searchButton_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    searchButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](tamor_platform::Control&, unsigned) { onClickSearchOnline(); });
    // Mode 1 is the one onClickSearchOnline switches to, so the button has nothing to offer when
    // the engine is already in it.
    searchButton_->SetHidden(qsearch::searchMode() == 1);
    if (_customNavigationBar) {
        _customNavigationBar->AddSubview(searchButton_);
        // The table was added to the view above; raising the bar keeps it and its new button on
        // top.
        view()->BringSubviewToFront(_customNavigationBar.get());
    }
    tableView_->ReloadData();
}

void QPOIPickerViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    // Read by routePlanFinished: a plan that ends while another page covers this one must not push
    // the detail page.
    isAppearing_ = true;
}

void QPOIPickerViewController::ViewWillDisappear(bool animated) {
    QBaseViewController::ViewWillDisappear(animated);
    isAppearing_ = false;
    // Left before the chosen place's map page opened: it does not open, and
    // the overlay that waited for it goes with the page.
    if (mapPending_) {
        mapPending_ = false;
        tamor_platform::RunLoop::Main().CancelPerforms(mapPerformKey());
        hideOverlays();
    }
}

std::string QPOIPickerViewController::mapPerformKey() const {
    return "QPOIPickerViewController." + std::to_string(reinterpret_cast<uintptr_t>(this));
}

// A reused cell still carries its former row's look, so position, type, texts and callback are set
// again here. A row outside the list yields a cell without new texts, not a null pointer.
std::shared_ptr<tamor_platform::TableViewCell> QPOIPickerViewController::CellForRow(TableView& table, int row) {
    auto reused = std::dynamic_pointer_cast<QPOITableViewCell>(table.DequeueReusableCell("POI_Cell"));
    auto cell = reused ? reused : View::Make<QPOITableViewCell>("POI_Cell");
    const int n = static_cast<int>(list_.size());
    // The card's shape follows its place in the list: one row gives 0; three rows give 1, 2 and 3;
    // further rows in between give 2 as well.
    cell->setPosition(n == 1 ? 0 : row == 0 ? 1 : row == n - 1 ? 3 : 2);
    // The button shows a distance and starts a route, so it needs both an origin to measure from
    // and the opener's consent.
    const bool withButton = showDistance_ && showNaviBtn;
    cell->setType(withButton ? 2 : 1);
    if (row < 0 || row >= n) return cell;
    cell->titleLabel().SetText(list_[row]->strName);
    cell->detailLabel().SetText(list_[row]->strDiscription);
    if (withButton) cell->setDistanceTitle(distanceStrOfIndex(row));
    // The row is taken from the cell at the moment of the tap, not captured here.
    cell->pressNaviBtn = [this](QPOITableViewCell& c) { pressNaviBtn(c.row); };
    return cell;
}

void QPOIPickerViewController::DidSelectRow(TableView& table, int row) {
    table.SelectRow(-1);
    selectRow(row);
}

void QPOIPickerViewController::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(list_.size())) return;
    // A delegate takes over completely: no overlay, no map page, and this page is not popped here.
    if (delegate) {
        delegate->POIPickerControllerDidFinishPickingResult(*this, list_[row]);
        qsearch::logEvent(1743);
        return;
    }
    if (View* window = qpage::appWindow()) qnavi::QNaviProgressOverlay::showHUDAddedTo(window, "", true);
    // The task must not keep a closed page alive. This relies on the page being owned by a
    // shared_ptr; otherwise the lock fails and no map opens.
    std::weak_ptr<ViewController> weak = weak_from_this();
    mapPending_ = true;
    tamor_platform::RunLoop::Main().PerformAfter(mapPerformKey(), 100, [weak, row] {
        if (auto page = std::static_pointer_cast<QPOIPickerViewController>(weak.lock())) {
            // Cleared before the push, so that the ViewWillDisappear that follows from it does not
            // take the opening for an abandoned one.
            page->mapPending_ = false;
            page->showPOIMapViewController(row);
        }
    });
}

void QPOIPickerViewController::showPOIMapViewController(int row) {
    pushPOIMap(list_, row, multiTarget, location);
    hideOverlays();
}

void QPOIPickerViewController::pushPOIMap(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& list, int row,
                                          bool multiTarget, QCoordinate location) {
    auto page = std::make_shared<QMapPOIViewController>();
    page->setControllerFrom(multiTarget ? 3 : 2);
    page->setNeedChangeScale(true);
    page->setLocation(location);
    // The row is passed on unchanged as the index into the converted array, so the conversion has
    // to keep the number and order of the places.
    page->initPoiArray(QSearchManager::searchPoi2FavoritePoi(list));
    page->initSelectedPoiIndex(row);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

double QPOIPickerViewController::distanceOfIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(list_.size())) return 0;
    return distanceTo(location, *list_[index]);
}

double QPOIPickerViewController::distanceTo(QCoordinate from, const QMSearchPoiInfo& poi) {
    if (!poi.guidePoint) return 0;
    QCoordinate to;
    // Guide points are stored in map units, while the origin is in degrees; both ends must be in
    // degrees before they are checked and measured.
    to.longitude = qnavi::degreesFromUnits(poi.guidePoint->longitude);
    to.latitude = qnavi::degreesFromUnits(poi.guidePoint->latitude);
    if (!to.valid() || !from.valid()) return 0;
    return QSearchManager::distanceFrom(from, to);
}

std::string QPOIPickerViewController::distanceText(double d) { return QSearchManager::distanceText(d); }

std::string QPOIPickerViewController::distanceStrOfIndex(int index) const {
    return distanceText(distanceOfIndex(index));
}

void QPOIPickerViewController::pressNaviBtn(int row) {
    if (row < 0 || row >= static_cast<int>(list_.size())) return;
    startRoutePlanWithPOI(*list_[row]);
}

void QPOIPickerViewController::startRoutePlanWithPOI(const QMSearchPoiInfo& poi) {
    auto node = std::make_shared<QNaviRoutePlanNode>();
    node->title = poi.strName;
    node->address = poi.strDiscription;
    // The distance uses guidePoint, but the route's destination uses viewPoint. Without one, pos
    // is left as the node was created, and title and address still go along. Longitude comes first
    // in the constructor.
    if (poi.viewPoint)
        node->pos = std::make_shared<QNaviPoint>(qnavi::degreesFromUnits(poi.viewPoint->longitude),
                                                 qnavi::degreesFromUnits(poi.viewPoint->latitude));
    node->sourceType = kQNaviNodePoi;
    // A refused destination ends here with a message; no planning is started, so routePlanFinished
    // is not to be expected.
    if (!QNaviRoutePlanManager::getInstance()->setRouteToPlace(node)) {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("无法发起导航");
        return;
    }
    QNaviRoutePlanProxy::getInstance()->startRoutePlan(kPickerRoutePreference, this, nullptr);
}

void QPOIPickerViewController::routePlanFinished(const QNaviRoutePlanUserInfo&) {
    if (isAppearing_ && showNaviBtn)
        qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<QMapDetailViewController>(), true);
}

void QPOIPickerViewController::onClickSearchOnline() {
    if (!lastSearchOp) return;
    // Checked before the mode is switched, so without a network the search mode, the list and the
    // button stay as they were.
    if (!QNaviSearchHelper::getInstance()->IsNetReachable()) {
        QNaviSearchHelper::getInstance()->showNetUnReachaleTip(nullptr);
        return;
    }
    qsearch::switchSearchMode(1);
    auto op = std::make_shared<QNaviSearchOperation>(lastSearchOp->inParam(), this);
    // searchFinished takes the new title from one of these entries, so they must travel with the
    // repeated request. Looking them up with find leaves the old request's entries untouched.
    for (const char* key : {"keywords", "catName"}) {
        auto it = lastSearchOp->userInfo().find(key);
        if (it != lastSearchOp->userInfo().end()) op->userInfo()[key] = it->second;
    }
    // The request has to be stored before it is queued, because searchFinished accepts only the
    // operation held in poiRequest_.
    replacePOIRequest(op);
    if (queuePOIRequest(OfflineOverlay::Closable)) qsearch::logEvent(2196);
}

void QPOIPickerViewController::searchFinished(QNaviSearchOperation* op) {
    hideOverlays();
    // The overlay is already gone by now, whatever the outcome. An answer from a replaced request
    // is dropped without a message.
    if (!op || op != poiRequest_.get() || !op->resultParam() || op->resultParam()->resultCode != kQNaviSearchSucceeded)
        return;
    // The raw pointer alone owns nothing; this reference holds the operation through the calls
    // below and then becomes lastSearchOp.
    auto keep = op->shared_from_this();
    const auto pois = resultPois(*op);
    // The type of the result tells the kind of search, and with it which entry holds the title:
    // "keywords" by name, "catName" by category.
    const bool byName = static_cast<bool>(op->result<QNaviSearchByNameOutParam>());
    const bool byCategory = static_cast<bool>(op->result<QNaviSearchPoiByCircleOutParam>());
    if (!byName && !byCategory) return;
    // With nothing found, the old list, its title and the online button all remain.
    if (pois.empty()) {
        qsearch::logEvent(1123);
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(
            "在" + QSearchManager::shareManager()->curSearchDistrict()->cityName + "没有找到搜索结果");
        return;
    }
    if (searchButton_) searchButton_->SetHidden(true);
    // The first entry speaks for the whole answer: a nonzero eType there means cities to choose
    // from. This page then keeps its present list beneath the city list.
    if (byName && pois.front()->eType != 0) {
        showCityListCtrl(pois, op->userInfo()["keywords"], keep);
        return;
    }
    SetTitle(op->userInfo()[byName ? "keywords" : "catName"]);
    // Title, request and list change together, so lastSearchOp keeps describing the rows on show.
    // The list must be in place before the reload, which counts its rows.
    lastSearchOp = keep;
    list_ = pois;
    if (tableView_) tableView_->ReloadData();
}

void QPOIPickerViewController::searchFailed(QNaviSearchOperation*) {
    // Only the overlay goes; rows, title and button are not touched, so the search can be tried
    // again.
    hideOverlays();
    qsearch::logEvent(1123);
    qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("搜索失败");
}

void QPOIPickerViewController::showCityListCtrl(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& cities,
                                                const std::string&, const std::shared_ptr<QNaviSearchOperation>& op) {
    QPoiPickerProxy::pushCityList(cities, op, QPoiPickerProxy::make(delegate, showNaviBtn, multiTarget, location));
}

std::shared_ptr<QPoiPickerProxy> QPoiPickerProxy::make(qnavi::QReceiverRef<QPOIPickerDelegate> delegate,
                                                       bool showNaviBtn, bool multiTarget, QCoordinate location) {
    auto proxy = std::make_shared<QPoiPickerProxy>();
    proxy->delegate = delegate;
    proxy->showNaviBtn = showNaviBtn;
    proxy->multiTarget = multiTarget;
    proxy->location = location;
    return proxy;
}

void QPoiPickerProxy::pushResultList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois,
                                     const std::string& title, const std::shared_ptr<QNaviSearchOperation>& op,
                                     const QPoiPickerProxy* proxy) {
    auto page = std::make_shared<QPOIPickerViewController>(pois, title);
    // Without a proxy the page's own defaults hold, and they differ: showNaviBtn starts true in
    // the page but false in a proxy.
    if (proxy) {
        page->delegate = proxy->delegate;
        page->showNaviBtn = proxy->showNaviBtn;
        page->multiTarget = proxy->multiTarget;
        page->location = proxy->location;
    }
    // Kept so that the new page can repeat this search online; without it onClickSearchOnline does
    // nothing.
    page->lastSearchOp = op;
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

void QPoiPickerProxy::pushCityList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& cities,
                                   const std::shared_ptr<QNaviSearchOperation>& op,
                                   std::shared_ptr<QPoiPickerProxy> proxy) {
    auto page = std::make_shared<QSearchCityListViewController>();
    page->cityArray = cities;
    page->poiPickerProxy = std::move(proxy);
    page->curNetMode = qsearch::searchMode();
    page->lastSearchOp = op;
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}
