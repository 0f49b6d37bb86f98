/*
 * Builds the quick navigation page and turns each of its shortcuts into a route request. Whatever
 * the destination's origin, the request ends in handleRequestMyLocationToSomeWhereRoutes, which
 * clears the shared route plan manager, sets the start and destination nodes and starts the plan.
 * Separately, updateData reloads the history and starts a reverse geocode whose answer, kept in
 * myLocationPoiInfo_, may later name the start. Pages and alerts opened here answer later through
 * delegate calls on this view.
 */
#include "app/routeplan/pages/QIWillGoQuickNavView.h"

#include <algorithm>

#include "app/base/QBaseNavigationController.h"
#include "app/common/AppLog.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/common/StorePaths.h"
#include "app/common/ViewAdditions.h"
#include "app/location/QMapLocationManager.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/routeplan/pages/QIWillGoViewController.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/search/QSearchManager.h"
#include "app/search/pages/QHistoryListCells.h"
#include "app/search/pages/QSearchViewController.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::EdgeInsets;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

namespace {

void QuickNavLogEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }
Color QuickNavGrey(double v) { return Color{static_cast<float>(v), static_cast<float>(v), static_cast<float>(v), 1}; }

constexpr double kQuickNavBarHeight = 47;
// The grid ends at 47 + 212 = 259, so the history list starts 3 below it.
constexpr double kHistoryTop = 262;
// Clicked tells the two alerts apart by these tags; 0 is the tag of the shared location alerts.
constexpr int kQuickNavHomeAlertTag = 1, kQuickNavOfficeAlertTag = 2;

}  // namespace

// The history is built first, which also sets the content size and the background; the search bar
// and the grid are then added above. The reverse geocode waits for updateData and the first-use
// guide for setSelected.
QIWillGoQuickNavView::QIWillGoQuickNavView(const Rect& frame, QIWillGoViewController* viewcontroller)
    : ScrollView(frame), viewcontroller_(viewcontroller) {
    SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleWidth |
                        tamor_platform::kFlexibleRightMargin | tamor_platform::kFlexibleHeight);
    bounces = false;
    constructHistoryTableView();
    constructSearchBar();
    constructGridView();
}

// The search operation, table, grid, text field and alert can call back into this view through a
// plain pointer. Some of them may have other owners that keep them alive longer, so the links are
// cut before the members go.
QIWillGoQuickNavView::~QIWillGoQuickNavView() {
    QNaviSearchProxy::sharedProxy()->dropOperation(ReGeoOperation_);
    if (historyTableView_) historyTableView_->dataSource = nullptr;
    if (gridView_) gridView_->setDelegate(nullptr);
    if (textField_) textField_->shouldBeginEditing = nullptr;
    qnavi::QAlertViewManager::getInstance()->dismiss();
}

double QIWillGoQuickNavView::pageWidth() const { return bounds().width(); }

void QIWillGoQuickNavView::constructSearchBar() {
    // The 304 wide bar is split into the 55 wide button and the 249 wide field. Of the two, the
    // field is the one given a flexible width, so it takes up the extra room.
    auto bar = View::Make<View>(Rect(8, 0, 304, kQuickNavBarHeight));
    bar->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    areaBtn_ = View::Make<Button>(Rect(0, 10, 55, 33));
    areaBtn_->SetFont("bold", 14);
    areaBtn_->SetTitleColor(QuickNavGrey(0.4));
    areaBtn_->SetBackgroundImage(qnavi::loadImageStretch("btn_city", {5, 5}, {1, 1}));
    if (auto city = QSearchManager::shareManager()->curSearchDistrict()) areaBtn_->SetTitle(city->cityName);
    areaBtn_->AddTarget(this, tamor_platform::kTouchUpInside,
                        [this](tamor_platform::Control&, unsigned) { handleAreaBtnClicked(); });
    bar->AddSubview(areaBtn_);

    textField_ = View::Make<qnavi::QRouteSettingTextField>(Rect(55, 10, 249, 33));
    textField_->textLeftOffset = 30;
    textField_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    textField_->placeholder = "请输入目的地";
    textField_->SetTextColor(QuickNavGrey(0.6));
    textField_->SetFont("", 14);
    textField_->SetLeftView(View::Make<ImageView>(Rect(0, 0, 18, 18), qnavi::packageImageNamed("icom_search")));
    textField_->leftViewMode = tamor_platform::TextFieldViewMode::Always;
    auto bg = View::Make<ImageView>(Rect(0, 0, 249, 33), qnavi::loadImageStretch("frame_search", {5, 5}, {1, 1}));
    bg->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    // The frame image sits inside the field; with interaction off, taps go to the field and not to
    // the image.
    bg->SetUserInteractionEnabled(false);
    textField_->InsertSubview(bg, 0);
    textField_->shouldBeginEditing = [this](tamor_platform::TextField&) { return textFieldShouldBeginEditing(); };
    bar->AddSubview(textField_);
    AddSubview(bar);
}

void QIWillGoQuickNavView::constructGridView() {
    // The four lists run in parallel: the same position in each describes the same cell. The
    // selector strings must match those compared in performGridAction, colon included, or a tap
    // does nothing. Two rows of 106 make up kGridHeight, 212.
    gridView_ = View::Make<qnavi::QNavGridView>(
        Rect(5, kQuickNavBarHeight, 315, kGridHeight), std::vector<std::string>{"回家", "去公司", "地图选点", "收藏夹"},
        std::vector<std::string>{"icon_home_blue", "icon_company_blue", "icon_location_blue",
                                 "icon_home_Favorites_blue"},
        std::vector<std::string>{"btn_grids_iwillgo1", "btn_grids_iwillgo2", "btn_grids_iwillgo3",
                                 "btn_grids_iwillgo4"},
        this,
        std::vector<std::string>{
            "handleGoHomeClicked:", "handleGoOfficeClicked:", "handleMapSelectClicked:", "handleFavPickClicked:"},
        2, 2, 106);
    gridView_->setTitleEdgeInsets(
        {EdgeInsets{0, 0, 12, 0}, EdgeInsets{0, 0, 12, 0}, EdgeInsets{0, 3, 18, 0}, EdgeInsets{0, 0, 18, 0}});
    // A bottom inset of 20 against a top of 0 lifts the icon by 10, and 35 lifts it by 17.5. The
    // equal side insets of 20 cancel out, so nothing moves sideways.
    gridView_->setIconImageEdgeInsets(
        {qnavi::iconShift(EdgeInsets{0, 20, 20, 20}), qnavi::iconShift(EdgeInsets{0, 20, 20, 20}),
         qnavi::iconShift(EdgeInsets{0, 20, 35, 20}), qnavi::iconShift(EdgeInsets{0, 20, 35, 20})});
    gridView_->setTitleColor(QuickNavGrey(0.4));
    gridView_->setTitleFont(qnavi::QNavGridView::Font{"bold", 15});
    gridView_->setIsBgNeedSpread(true);
    gridView_->SetBackgroundColor(Color::Clear());
    gridView_->tableView()->bounces = false;
    gridView_->tableView()->ReloadData();
    AddSubview(gridView_);
}

void QIWillGoQuickNavView::performGridAction(const std::string& selector, Button&) {
    if (selector == "handleGoHomeClicked:") handleGoHomeClicked();
    if (selector == "handleGoOfficeClicked:") handleGoOfficeClicked();
    if (selector == "handleMapSelectClicked:") handleMapSelectClicked();
    if (selector == "handleFavPickClicked:") handleFavPickClicked();
}

// ---- the history

void QIWillGoQuickNavView::constructHistoryTableView() {
    // The list is rebuilt from the store on each call. Null entries are left out because
    // handleHistoryItemClicked dereferences an entry without testing it.
    historyItems_.clear();
    if (auto list = QPoiHistoryManager::getNormalPoiInfos())
        for (const auto& p : *list)
            if (p) historyItems_.push_back(p);
    const int n = static_cast<int>(historyItems_.size());
    if (n > 0) {
        const Rect frame(0, kHistoryTop, pageWidth(), qnavi::QHistoryListCells::height(historyItems_.size()));
        // The table is created for the first non-empty history; later calls resize it. The reload
        // comes after both the list and the frame are current, because the data source methods
        // read historyItems_.
        if (!historyTableView_) {
            auto table = View::Make<TableView>(frame);
            table->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
            table->SetBackgroundColor(Color::Clear());
            // The table gets the height of its whole list and does not scroll itself; the page
            // around it scrolls.
            table->scrollEnabled = false;
            table->dataSource = this;
            historyTableView_ = table.get();
            AddSubview(table);
        } else {
            historyTableView_->SetFrame(frame);
        }
        historyTableView_->ReloadData();
    }
    recalContentSize();
}

void QIWillGoQuickNavView::recalContentSize() {
    auto list = QPoiHistoryManager::getNormalPoiInfos();
    const int n = list ? static_cast<int>(list->size()) : 0;
    // Without history the content is 212 + 59 = 271 high. A list of height h makes it 271 + h
    // while the list ends at 262 + h, which leaves 9 below it. The background is remade last
    // because its height follows the content size.
    double height = kGridHeight + 59;
    if (n > 0) {
        height += qnavi::QHistoryListCells::height(static_cast<size_t>(n));
        scrollEnabled = true;
    }
    SetContentSize({320, height});
    setBackgroundImage();
}

void QIWillGoQuickNavView::handleClearAllHistoryClicked() {
    // A history the Documents folder would not let go stays listed, and
    // the user is told.
    if (!QPoiHistoryManager::deleteAllNormalPoiInfos()) {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(kStoreNotKeptMessage);
        return;
    }
    historyItems_.clear();
    // With no places left constructHistoryTableView builds no table, so the old one is taken down
    // here. Its data source is cleared first in case something else still holds the table, and the
    // plain pointer is cleared because it owns nothing.
    if (historyTableView_) {
        historyTableView_->dataSource = nullptr;
        historyTableView_->RemoveFromSuperview();
        historyTableView_ = nullptr;
    }
    constructHistoryTableView();
}

// Two rows are added to the places: the header at row 0 and the clear row at the end. Three places
// give 5 rows, with places at 1 to 3 and the clear row at 4.
int QIWillGoQuickNavView::NumberOfRows(TableView&) { return static_cast<int>(historyItems_.size()) + 2; }

double QIWillGoQuickNavView::HeightForRow(TableView&, int row) {
    return qnavi::QHistoryListCells::rowHeight(row, historyItems_.size());
}

std::shared_ptr<TableViewCell> QIWillGoQuickNavView::CellForRow(TableView& table, int row) {
    // The tag passed to the first callback counts from 1, as handleHistoryItemClicked expects.
    return qnavi::QHistoryListCells::cell(
        table, row, historyItems_, [this](int tag) { handleHistoryItemClicked(tag); },
        [this] { handleClearAllHistoryClicked(); });
}

void QIWillGoQuickNavView::setBackgroundImage() {
    // The previous image is removed first, otherwise each recalculation would leave another one
    // behind. The new one goes in at index 0, behind the other content, and is twice the content
    // height: 542 for the 271 high page without history.
    if (scrollviewBgImgView_) scrollviewBgImgView_->RemoveFromSuperview();
    scrollviewBgImgView_ = View::Make<ImageView>(Rect(0, 0, pageWidth(), 2 * contentSize().height),
                                                 qnavi::resizableImageNamed("common_bg"));
    scrollviewBgImgView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    scrollviewBgImgView_->SetUserInteractionEnabled(false);
    InsertSubview(scrollviewBgImgView_, 0);
}

// ---- being shown

void QIWillGoQuickNavView::setSelected(bool selected) {
    // The flag is set first because constructFirstLoadHelper reads it. Passing false does not take
    // down a guide that is already up.
    isSelected_ = selected;
    constructFirstLoadHelper();
}

void QIWillGoQuickNavView::updateData() {
    // The city picker's answer is only logged by this view, so a changed district reaches the
    // button through this re-read.
    if (auto city = QSearchManager::shareManager()->curSearchDistrict()) areaBtn_->SetTitle(city->cityName);
    constructHistoryTableView();
    initMylocationInfo();
}

void QIWillGoQuickNavView::initMylocationInfo() {
    const std::optional<tamor_platform::LocationFix> fix = qnavi::usableLastLocation();
    // Without a usable fix nothing is asked and the earlier place stays; startNode checks its
    // distance before using it.
    if (fix) qnavi::startReverseGeo(*fix, ReGeoOperation_, this);
}

void QIWillGoQuickNavView::searchFinished(QNaviSearchOperation* operation) {
    // Just the held operation counts; an answer from one that has been replaced meanwhile is
    // dropped.
    if (!operation || operation != ReGeoOperation_.get()) return;
    const auto out = operation->result<QNaviSearchReverseGeoOutParam>();
    if (out && out->resultCode == kQNaviSearchSucceeded && out->poiInfo) {
        // A copy is marked as the current position, so the operation's own result keeps its source
        // type.
        auto place = std::make_shared<QMSearchPoiInfo>(*out->poiInfo);
        place->sourceType = kQNaviNodeMyLocation;
        myLocationPoiInfo_ = place;
    }
    // Released last, since this may be the last owner of the operation read above. An unsuccessful
    // answer also ends here and leaves the earlier place as it was.
    ReGeoOperation_.reset();
}

void QIWillGoQuickNavView::searchFailed(QNaviSearchOperation* operation) {
    // A failure frees the held operation but keeps the place from an earlier success.
    if (operation && operation == ReGeoOperation_.get()) ReGeoOperation_.reset();
}

void QIWillGoQuickNavView::requestFinished() {
    // Hiding the overlay needs a window; interaction is restored even when the view is in none.
    if (tamor_platform::Window* w = window()) qnavi::QNaviProgressOverlay::hideAllHUDsForView(w, true);
    SetUserInteractionEnabled(true);
}

bool QIWillGoQuickNavView::resignFirstResponder() {
    if (textField_ && textField_->editing()) textField_->EndEditing();
    return true;
}

bool QIWillGoQuickNavView::becomeFirstResponder() { return textField_ && textField_->BeginEditing(); }

// ---- planning

std::shared_ptr<QNaviRoutePlanNode> QIWillGoQuickNavView::startNode() {
    const std::optional<tamor_platform::LocationFix> fix = qnavi::usableLastLocation();
    double lon = 0, lat = 0;
    const bool converted = fix && qnavi::toGcj02(*fix, &lon, &lat);
    // After a failed conversion this node sits at 0, 0, but neither return hands it out then.
    // Otherwise it is the reference for the distance test: a place 150 away becomes the start,
    // while one 250 away is over the limit of 200 and the raw position is used.
    auto raw = std::make_shared<QNaviRoutePlanNode>();
    raw->pos = std::make_shared<QNaviPoint>(lon, lat);
    raw->sourceType = kQNaviNodeMyLocation;
    raw->title = raw->address = kQNaviMyLocationTitle;
    if (myLocationPoiInfo_ && myLocationPoiInfo_->guidePoint) {
        auto place = qnavi::routeNodeFromPoi(*myLocationPoiInfo_);
        place->sourceType = kQNaviNodeMyLocation;
        // A place found for an earlier position would start the route
        // where the car no longer is.
        if (converted && QNaviRoutePlanManager::calcGeoSphereDistance(place.get(), raw.get()) <= kMaxStartPlaceDistance)
            return place;
    }
    return converted ? raw : nullptr;
}

void QIWillGoQuickNavView::handleRequestMyLocationToSomeWhereRoutes(const std::shared_ptr<QMSearchPoiInfo>& dest,
                                                                    bool) {
    QNaviRoutePlanManager* manager = QNaviRoutePlanManager::getInstance();
    // Nodes of an earlier plan are dropped before the checks, so a request that stops at an alert
    // leaves no old start or destination behind.
    manager->clearAllNode();
    // Services are tested before the fix so that switched-off services get their own alert, not
    // the general failure one.
    if (QMapLocationManager::getLocationServicesStatus() != 0) {
        qnavi::showLocationServicesAlert();
        return;
    }
    // Without a fix even a reverse-geocoded place cannot be told near.
    if (!qnavi::usableLastLocation()) {
        qnavi::showLocationFailedAlert();
        return;
    }
    // Index 0 is the start and 1 the destination. A node that cannot be made is simply not set,
    // and isCanStartRoutePlan decides whether planning goes on.
    if (auto start = startNode()) manager->setNode(start, 0);
    if (dest) manager->setNode(qnavi::routeNodeFromPoi(*dest), 1);
    if (!manager->isCanStartRoutePlan()) return;
    QNaviRoutePlanProxy::getInstance()->startRoutePlan(qnavi::kIWillGoRoutePreference, viewcontroller_, nullptr);
}

void QIWillGoQuickNavView::handleGoHomeClicked() {
    QuickNavLogEvent(1114);
    auto home = QPoiHistoryManager::getHomePoiInfo();
    // Without a stored address there is nothing to plan. The tag and this view as delegate let
    // Clicked open the setting page.
    if (!home) {
        const std::string other = "设置";
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
            kQuickNavHomeAlertTag, "设置家庭地址", "家庭地址未设置，是否现在设置?", this, "取消", &other);
        return;
    }
    // Set before the request because routeNodeFromPoi copies the source type into the destination
    // node.
    home->sourceType = kQNaviNodeHome;
    handleRequestMyLocationToSomeWhereRoutes(home, true);
}

void QIWillGoQuickNavView::handleGoOfficeClicked() {
    QuickNavLogEvent(1115);
    auto office = QPoiHistoryManager::getOfficePoiInfo();
    // The course is the same as for home, but the tag makes Clicked open the office page.
    if (!office) {
        const std::string other = "设置";
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
            kQuickNavOfficeAlertTag, "设置公司地址", "公司地址未设置，是否现在设置?", this, "取消", &other);
        return;
    }
    office->sourceType = kQNaviNodeOffice;
    handleRequestMyLocationToSomeWhereRoutes(office, true);
}

void QIWillGoQuickNavView::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    // Index 1 is the "设置" button, so "取消" ends here. The answer only opens the setting page; no
    // route is planned until the shortcut is tapped again.
    if (buttonIndex != 1) return;
    if (alert.tag() == kQuickNavHomeAlertTag) qnavi::pushHomeOfficeSettingPage(true);
    if (alert.tag() == kQuickNavOfficeAlertTag) qnavi::pushHomeOfficeSettingPage(false);
}

void QIWillGoQuickNavView::handleMapSelectClicked() {
    QuickNavLogEvent(1116);
    qnavi::pushMapPickPage(this);
}

void QIWillGoQuickNavView::locationPicked(const std::shared_ptr<QMSearchPoiInfo>& poi) {
    if (!poi) return;
    // Copied because the place is shared with its sender, which should not see the new source
    // type.
    auto dest = std::make_shared<QMSearchPoiInfo>(*poi);
    dest->sourceType = kQNaviNodeMapPoint;
    handleRequestMyLocationToSomeWhereRoutes(dest, false);
}

void QIWillGoQuickNavView::handleFavPickClicked() {
    QuickNavLogEvent(1117);
    auto page = std::make_shared<QFavoriteViewController>();
    page->setControllerFrom(1);
    // The choice comes back through favoriteViewControllerDidSelectFavorite, which starts the
    // plan.
    page->delegate = this;
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

void QIWillGoQuickNavView::favoriteViewControllerDidSelectFavorite(QFavoriteViewController&,
                                                                   const QFavoriteItemPtr& item) {
    auto dest = QPoiHistoryManager::constructPoiInfoFromFavItem(item);
    // An item that gives no place ends the request without an alert.
    if (!dest) return;
    dest->sourceType = kQNaviNodeFavorite;
    handleRequestMyLocationToSomeWhereRoutes(dest, false);
}

void QIWillGoQuickNavView::handleHistoryItemClicked(int tag) {
    QuickNavLogEvent(1118);
    // Tags count from 1: with three items, 1 to 3 pass and tag 1 reads index 0, while 0 and 4 are
    // refused.
    if (tag < 1 || tag > static_cast<int>(historyItems_.size())) return;
    // The copy lets the listed entry keep its own source type.
    auto dest = std::make_shared<QMSearchPoiInfo>(*historyItems_[tag - 1]);
    dest->sourceType = kQNaviNodeHistory;
    handleRequestMyLocationToSomeWhereRoutes(dest, false);
}

bool QIWillGoQuickNavView::textFieldShouldBeginEditing() {
    QuickNavLogEvent(1113);
    // The pick returns through POIPickerControllerDidFinishPickingResult, so the delegate is set
    // as soon as there is a page.
    if (auto page = QSearchViewController::showFromController(viewcontroller_, textField_.get())) {
        page->showNaviBtnWhenPickingPOI = false;
        page->delegate = this;
    }
    // False keeps the field from editing, whether or not a search page opened.
    return false;
}

void QIWillGoQuickNavView::POIPickerControllerDidFinishPickingResult(QPOIPickerViewController&,
                                                                     const std::shared_ptr<QMSearchPoiInfo>& poi) {
    if (!poi) return;
    auto dest = std::make_shared<QMSearchPoiInfo>(*poi);
    dest->sourceType = kQNaviNodePoi;
    handleRequestMyLocationToSomeWhereRoutes(dest, false);
}

void QIWillGoQuickNavView::handleAreaBtnClicked() {
    auto page = std::make_shared<QCityPickerViewController>();
    page->setDelegate(this);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

void QIWillGoQuickNavView::cityPickerControllerDidSelectedCityID(QCityPickerViewController&, unsigned cityId,
                                                                 const std::string& cityName) {
    AppLog("quick navigation: city " + std::to_string(cityId) + " " + cityName);
}

// ---- the first-use guide

void QIWillGoQuickNavView::constructFirstLoadHelper() {
    // The guide needs an unset flag, a selected page and a controller whose view can carry it. The
    // test of firstLoadHelper_ keeps a second setSelected(true) from stacking another guide on the
    // first.
    if (qnavi::iWillGoGuideShown(qnavi::kIWillGoFirstLoadFile) || !isSelected_ || firstLoadHelper_ || !viewcontroller_)
        return;
    View* host = viewcontroller_->view().get();
    // The guide covers the controller's whole view and not just this scroll view, so the button's
    // position is converted to the host's coordinates below.
    firstLoadHelper_ = View::Make<qnavi::UIGuideView>(host->bounds(), "iwillgo_firstloadhelper_1");
    if (ImageView* image = firstLoadHelper_->imageView()) qnavi::setOrigin(image, {0, 0});
    // The city button shows undimmed through the guide.
    auto snapshot = View::Make<ImageView>(
        Rect(qnavi::offsetFromView(areaBtn_.get(), host).x, qnavi::offsetFromView(areaBtn_.get(), host).y,
             areaBtn_->bounds().width(), areaBtn_->bounds().height()),
        qnavi::capture(areaBtn_.get()));
    // With interaction off, a tap on the snapshot goes to the guide and closes it like a tap
    // elsewhere.
    snapshot->SetUserInteractionEnabled(false);
    firstLoadHelper_->AddSubview(snapshot);
    firstLoadHelper_->AddGestureRecognizer(std::make_shared<tamor_platform::TapRecognizer>(
        1, [this](tamor_platform::TapRecognizer&) { handleFirstLoadHelpClick(); }));
    host->AddSubview(firstLoadHelper_);
}

void QIWillGoQuickNavView::handleFirstLoadHelpClick() {
    if (!firstLoadHelper_) return;
    firstLoadHelper_->RemoveFromSuperview();
    firstLoadHelper_.reset();
    // The flag is written on the closing tap and not when the guide appears, so a guide still open
    // when the app ends is shown again.
    qnavi::setIWillGoGuideShown(qnavi::kIWillGoFirstLoadFile);
}
