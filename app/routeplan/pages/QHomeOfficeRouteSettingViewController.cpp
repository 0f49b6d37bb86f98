/*
 * Lets the user choose the place kept as the home or the office address, isHomeSetting_ deciding
 * which. A place can come from the search page, a history row, the current location, a point
 * picked on the map or a favourite. Each route ends in storeChoice, which saves the place and
 * updates the text field, and then in showStoredAlert; confirming the success alert closes the
 * page. The current location takes a detour: its coordinates go out as a reverse geocoding
 * request, and the answer comes back later through searchFinished or searchFailed. The views are
 * built once in ViewDidLoad, while the history list, the content size and the background are
 * worked out again when the history changes.
 */
#include "app/routeplan/pages/QHomeOfficeRouteSettingViewController.h"

#include <algorithm>
#include <cstdio>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStyle.h"
#include "app/common/StorePaths.h"
#include "app/common/ViewAdditions.h"
#include "app/commonmap/QMapSearchModel.h"
#include "app/location/QMapLocationManager.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/routeplan/pages/QIWillGoCommon.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/search/QSearchManager.h"
#include "app/search/pages/QHistoryListCells.h"
#include "app/search/pages/QSearchViewController.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "engine/guidance/util/CoordTransform.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::EdgeInsets;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::View;

namespace {

// Both heights also fix where the scroll view starts and where the shadow hangs: 39 + 45 = 84
// below the top of the page.
constexpr double kHomeOfficeBarHeight = 39, kSearchBarHeight = 45;
constexpr double kGridHeight = 90;
// The list's height beyond its place rows: header 32 and clear row 35.
constexpr double kListExtra = 67;

// The titles, icons, backgrounds and selectors are parallel lists: entry i of each describes grid
// button i. A button added, removed or moved has to change in all four, and in the three-entry
// edge inset vectors of constructQuickNavPane.
const std::vector<std::string> kGridTitles = {"我的位置", "地图选点", "收藏夹"};
const std::vector<std::string> kGridIcons = {"icon_mylocation_blue_set", "icon_location_blue_set",
                                             "icon_home_Favorites_blue_set"};
const std::vector<std::string> kGridBackgrounds = {"btn_grids_set_1", "btn_grids_set_2", "btn_grids_set_3"};
// performGridAction compares against these entries by index, so their order also decides which
// handler a button reaches.
const std::vector<std::string> kGridSelectors = {
    "handleMyLocationButtonClicked:", "handleMapSelectClicked:", "handleFavPickedButtonClicked:"};

Color Grey(float g) { return Color{g, g, g, 1}; }

tamor_platform::ImageRef Stretched(const std::string& name) { return qnavi::loadImageStretch(name, {5, 5}, {1, 1}); }

}  // namespace

QHomeOfficeRouteSettingViewController::QHomeOfficeRouteSettingViewController() = default;

// The page hands itself to the proxy, the alert manager and several views as a raw pointer or a
// captured this. Those links are cut here so that none of them calls back into a destroyed page.
// The view checks cover a page destroyed before its views were built.
QHomeOfficeRouteSettingViewController::~QHomeOfficeRouteSettingViewController() {
    QNaviSearchProxy::sharedProxy()->dropOperation(reGeoOperation_);
    qnavi::QAlertViewManager::getInstance()->dismiss();
    if (gridView_) gridView_->setDelegate(nullptr);
    if (historyTableView_) historyTableView_->dataSource = nullptr;
    if (textField_) textField_->shouldBeginEditing = nullptr;
}

// ---- building

void QHomeOfficeRouteSettingViewController::constructNavigationBar() {
    const double w = view()->bounds().width();
    _customNavigationBar = View::Make<View>(Rect(0, 0, w, kHomeOfficeBarHeight));
    // The shadow sits at y = 84 inside a bar only 39 high, so clipping would hide it.
    _customNavigationBar->SetClipsToBounds(false);
    _customNavigationBar->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _navigationBarBackgroundView =
        View::Make<ImageView>(Rect(0, 0, w, kHomeOfficeBarHeight), Stretched("iwillgo_navigation_bar_bg"));
    _navigationBarBackgroundView->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _customNavigationBar->AddSubview(_navigationBarBackgroundView);
    // Under the search bar, which lies below the bar.
    shadowView_ = View::Make<ImageView>(Rect(0, kHomeOfficeBarHeight + kSearchBarHeight, w, 3),
                                        qnavi::resizableImageNamed("navigation_shadow"));
    shadowView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _customNavigationBar->AddSubview(shadowView_);
}

// The order of the construct calls matters: the grid is added to the scroll view, and the history
// list takes its top from the grid's frame and its width from the scroll view. The base class runs
// first.
void QHomeOfficeRouteSettingViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    view()->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    SetTitle(isHomeSetting_ ? "设置回家地址" : "设置公司地址");
    constructSearchField();
    constructScrollView();
    constructQuickNavPane();
    constructHistoryTableView();
    // The shadow hangs over the top of the scroll view.
    view()->BringSubviewToFront(_customNavigationBar.get());
}

void QHomeOfficeRouteSettingViewController::constructSearchField() {
    const double w = view()->bounds().width();
    searchBar_ = View::Make<View>(Rect(0, kHomeOfficeBarHeight, w, kSearchBarHeight));
    searchBar_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    auto background = View::Make<ImageView>(Rect(0, 0, w, kSearchBarHeight), Stretched("iwillgo_navigation_bar_bg2"));
    background->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    searchBar_->AddSubview(background);

    areaBtn_ = View::Make<Button>(Rect(8, 6, 55, 33));
    areaBtn_->SetBackgroundImage(Stretched("btn_city_title"), tamor_platform::kStateNormal);
    areaBtn_->SetBackgroundImage(Stretched("btn_city_title_hold"), tamor_platform::kStateHighlighted);
    areaBtn_->SetFont("", 14);
    areaBtn_->AddTarget(this, tamor_platform::kTouchUpInside,
                        [this](tamor_platform::Control&, unsigned) { handleAreaBtnClicked(); });
    searchBar_->AddSubview(areaBtn_);

    // The field starts where the area button ends, 8 + 55 = 63, and its width of w - 71 leaves a
    // margin of 8 on the right. For w = 320 it is 249 wide and ends at 312.
    const Rect fieldFrame(63, 6, w - 71, 33);
    auto fieldBackground = View::Make<ImageView>(fieldFrame, Stretched("frame_search"));
    fieldBackground->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    searchBar_->AddSubview(fieldBackground);
    textField_ = View::Make<qnavi::QRouteSettingTextField>(fieldFrame);
    // The left offset of 25 keeps the text clear of the 18 wide search icon.
    textField_->textLeftOffset = 25;
    textField_->textRightOffset = 25;
    textField_->placeholder = "输入目的地";
    textField_->SetFont("", 14);
    textField_->SetBackgroundColor(Color::Clear());
    textField_->SetLeftView(View::Make<ImageView>(Rect(0, 0, 18, 18), qnavi::packageImageNamed("icom_search")));
    textField_->leftViewMode = tamor_platform::TextFieldViewMode::Always;
    textField_->clearButtonMode = tamor_platform::TextFieldViewMode::Always;
    textField_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    // The handler returns false, so a tap opens the search page and the field itself only displays
    // the chosen place.
    textField_->shouldBeginEditing = [this](tamor_platform::TextField&) { return textFieldShouldBeginEditing(); };
    searchBar_->AddSubview(textField_);
    view()->AddSubview(searchBar_);
}

void QHomeOfficeRouteSettingViewController::constructScrollView() {
    const Rect b = view()->bounds();
    const double top = kHomeOfficeBarHeight + kSearchBarHeight;
    // The scroll view fills what is left below the two bars: a page 480 high gives 480 - 84 = 396.
    // The max keeps the height from going negative on a page shorter than 84.
    scrollview_ = View::Make<tamor_platform::ScrollView>(Rect(0, top, b.width(), std::max(0.0, b.height() - top)));
    scrollview_->bounces = false;
    scrollview_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    view()->AddSubview(scrollview_);
}

void QHomeOfficeRouteSettingViewController::constructQuickNavPane() {
    gridView_ = View::Make<qnavi::QNavGridView>(Rect(5, 3, scrollview_->bounds().width() - 10, kGridHeight),
                                                kGridTitles, kGridIcons, kGridBackgrounds, this, kGridSelectors, 3, 1,
                                                static_cast<int32_t>(kGridHeight));
    gridView_->setIsBgNeedSpread(true);
    gridView_->setTitleColor(Grey(0.4f));
    // The toolkit's system font is the CJK font, which has no bold face.
    gridView_->setTitleFont(qnavi::QNavGridView::Font{"", 15});
    gridView_->setTitleEdgeInsets(std::vector<EdgeInsets>(3, EdgeInsets{0, 0, 5, 0}));
    gridView_->setIconImageEdgeInsets(std::vector<EdgeInsets>(3, EdgeInsets{0, 20, 20, 20}));
    gridView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    // The grid holds a table of its own when tableView() is not null. Its scrolling is turned off
    // so that a drag moves the page's scroll view and not the buttons.
    if (gridView_->tableView()) {
        gridView_->tableView()->bounces = false;
        gridView_->tableView()->scrollEnabled = false;
    }
    scrollview_->AddSubview(gridView_);
}

// Gives the full height of the list, so no row needs inner scrolling. It relies on historyItems_
// being current; with an empty list it would still return 67, which is why the caller checks for
// that first.
double QHomeOfficeRouteSettingViewController::historyListHeight() const {
    return kPlaceRowHeight * static_cast<double>(historyItems_.size()) + kListExtra;
}

// Reloads the stored history into historyItems_ and creates the table, or resizes the existing
// one. An empty history leaves an existing table untouched, so whoever empties the list has to
// remove the table first, as handleClearAllHistoryClicked does. The content size is updated in
// either case.
void QHomeOfficeRouteSettingViewController::constructHistoryTableView() {
    historyItems_.clear();
    if (const auto list = QPoiHistoryManager::getNormalPoiInfos()) historyItems_ = *list;
    if (!historyItems_.empty()) {
        // The grid ends at 3 + 90 = 93, so the list starts at y = 95.
        const Rect frame(0, gridView_->frame().maxY() + 2, scrollview_->bounds().width(), historyListHeight());
        if (!historyTableView_) {
            historyTableView_ = View::Make<tamor_platform::TableView>(frame);
            historyTableView_->SetBackgroundColor(Color::Clear());
            // The table is as tall as its rows, and the surrounding scroll view moves it together
            // with the grid.
            historyTableView_->scrollEnabled = false;
            historyTableView_->bounces = false;
            historyTableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
            historyTableView_->dataSource = this;
            scrollview_->AddSubview(historyTableView_);
            historyTableView_->ReloadData();
        } else {
            historyTableView_->SetFrame(frame);
            historyTableView_->ReloadData();
        }
    }
    recalContentSize();
}

void QHomeOfficeRouteSettingViewController::recalContentSize() {
    const auto list = QPoiHistoryManager::getNormalPoiInfos();
    const size_t count = list ? list->size() : 0;
    const Rect b = scrollview_->bounds();
    if (count > 0) {
        // Beyond the rows and the 67 of header and clear row, this adds 90 + 12 = 102. The list
        // starts at 95, so 7 remain as a margin below it.
        scrollview_->SetContentSize(
            Size{b.width(), kPlaceRowHeight * static_cast<double>(count) + kListExtra + kGridHeight + 12});
        scrollview_->scrollEnabled = true;
    } else {
        // Without history the content is exactly the visible area and scrolling is off.
        scrollview_->SetContentSize(b.size);
        scrollview_->scrollEnabled = false;
    }
    // The background takes its height from the content size, so it has to be rebuilt after that
    // size is set.
    setBackgroundImage();
}

// Replaces the background view with a new one for the current width and content size. The old view
// is removed first, or the views would pile up with each call. The new one is twice as high as the
// content and goes to the back, since adding it last would otherwise cover the grid and the list.
void QHomeOfficeRouteSettingViewController::setBackgroundImage() {
    if (scrollviewBgImgView_) scrollviewBgImgView_->RemoveFromSuperview();
    const Size content = scrollview_->contentSize();
    scrollviewBgImgView_ = View::Make<ImageView>(Rect(0, 0, scrollview_->bounds().width(), content.height * 2),
                                                 qnavi::resizableImageNamed("common_bg"));
    scrollviewBgImgView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    scrollview_->AddSubview(scrollviewBgImgView_);
    scrollview_->SendSubviewToBack(scrollviewBgImgView_.get());
}

void QHomeOfficeRouteSettingViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    // The current search city, which follows the city picker's choice.
    const std::shared_ptr<QCityModel> city = QSearchManager::shareManager()->curSearchDistrict();
    // Without a current city the button gets an empty title.
    if (areaBtn_) areaBtn_->SetTitle(city ? city->cityName : std::string(), tamor_platform::kStateNormal);
}

void QHomeOfficeRouteSettingViewController::DidRotate(int from) {
    QBaseViewController::DidRotate(from);
    // Rotation can change the width of the scroll view, and the check covers a rotation before the
    // views are built.
    if (scrollview_) setBackgroundImage();
}

// ---- the history list

int QHomeOfficeRouteSettingViewController::NumberOfRows(tamor_platform::TableView&) {
    // A filled list has two extra rows, the header at the top and the clear row at the bottom.
    // Three places give five rows: 0 is the header, 1 to 3 are places and 4 is the clear row. An
    // empty list shows neither extra row.
    return historyItems_.empty() ? 0 : static_cast<int>(historyItems_.size()) + 2;
}

double QHomeOfficeRouteSettingViewController::HeightForRow(tamor_platform::TableView&, int row) {
    if (row == 0) return kHeaderRowHeight;
    // With three places, row 4 is greater than 3 and so is the clear row.
    if (row > static_cast<int>(historyItems_.size())) return kClearRowHeight;
    return kPlaceRowHeight;
}

std::shared_ptr<tamor_platform::TableViewCell> QHomeOfficeRouteSettingViewController::CellForRow(
    tamor_platform::TableView& table, int row) {
    // A place row is chosen by selecting it (DidSelectRow).
    return qnavi::QHistoryListCells::cell(table, row, historyItems_, nullptr,
                                          [this] { handleClearAllHistoryClicked(); });
}

void QHomeOfficeRouteSettingViewController::selectHistoryRow(int row) {
    // Lets only place rows through: the header is row 0 and the clear row lies past the last
    // place. Row 1 maps to index 0 below.
    if (row <= 0 || row > static_cast<int>(historyItems_.size())) return;
    const std::shared_ptr<QMSearchPoiInfo> item = historyItems_[static_cast<size_t>(row - 1)];
    // A place without a description shows its name, as its row does.
    const bool stored = storeChoice(item->strDiscription.empty() ? item->strName : item->strDiscription, item);
    showStoredAlert(stored);
}

// Deletes the stored history first and touches the page only once that has worked, so the list on
// screen keeps matching what is stored. After a failure the rows stay and a message appears.
void QHomeOfficeRouteSettingViewController::handleClearAllHistoryClicked() {
    // As on the quick navigation page: a history not deleted stays, said.
    if (!QPoiHistoryManager::deleteAllNormalPoiInfos()) {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(kStoreNotKeptMessage);
        return;
    }
    historyItems_.clear();
    if (historyTableView_) {
        // The table is detached from the page before it is released, so it can't ask for rows of
        // the emptied list if something else still holds it.
        historyTableView_->dataSource = nullptr;
        historyTableView_->RemoveFromSuperview();
        historyTableView_.reset();
    }
    // Reads the now emptied history again. With no entries it creates no table and just shrinks
    // the content size and turns scrolling off.
    constructHistoryTableView();
}

// ---- storing a choice

bool QHomeOfficeRouteSettingViewController::storeChoice(const std::string& text,
                                                        const std::shared_ptr<QMSearchPoiInfo>& poi) {
    // The text changes only after a successful save, so the field never shows a place that was
    // refused. The caller has to pass the result on to showStoredAlert, because nothing is
    // reported here.
    const bool stored =
        isHomeSetting_ ? QPoiHistoryManager::setHomePoiInfo(poi) : QPoiHistoryManager::setOfficePoiInfo(poi);
    if (stored) textField_->SetText(text);
    return stored;
}

void QHomeOfficeRouteSettingViewController::showStoredAlert(bool stored) {
    // A place the Documents folder refused is not said to be set: the page
    // stays for another try.
    if (stored)
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kAlertStored, "", "设置成功", this, "确认",
                                                                      nullptr);
    else
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kAlertNotStored, "", kPlaceNotStoredMessage, this,
                                                                      "确认", nullptr);
}

// Both alerts that lead somewhere are told apart by tag. Button 0 is the confirm or cancel button
// and button 1 is the extra one, here the download. The not-stored and services-off alerts match
// neither branch, so closing them leaves the page open.
void QHomeOfficeRouteSettingViewController::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    if (alert.tag() == kAlertStored && buttonIndex == 0) {
        qnavi::QBaseNavigationController::GetInstance()->Pop(true);
    } else if (alert.tag() == kAlertDataMissing && buttonIndex == 1) {
        const auto page = QDataManagerViewController::getInstance();
        page->setViewType(0);
        qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
    }
}

// ---- the five ways

bool QHomeOfficeRouteSettingViewController::textFieldShouldBeginEditing() {
    const std::shared_ptr<QSearchViewController> search = QSearchViewController::shareSearchCtrl();
    search->delegate = this;
    search->showNaviBtnWhenPickingPOI = false;
    search->showFromControllerInstance(this, textField_.get());
    return false;
}

void QHomeOfficeRouteSettingViewController::POIPickerControllerDidFinishPickingResult(
    QPOIPickerViewController&, const std::shared_ptr<QMSearchPoiInfo>& poi) {
    if (!poi) return;
    // The place is stored before the pop and the alert is shown after it, so the alert appears
    // over this page. PopTo returns here however many pages the search has opened on top.
    const bool stored = storeChoice(poi->strName, poi);
    qnavi::QBaseNavigationController::GetInstance()->PopTo(this, true);
    showStoredAlert(stored);
}

// The three selectors differ, so at most one of the checks matches; an unknown selector does
// nothing.
void QHomeOfficeRouteSettingViewController::performGridAction(const std::string& selector, Button&) {
    if (selector == kGridSelectors[0]) handleMyLocationButtonClicked();
    if (selector == kGridSelectors[1]) handleMapSelectClicked();
    if (selector == kGridSelectors[2]) handleFavPickedButtonClicked();
}

void QHomeOfficeRouteSettingViewController::handleMyLocationButtonClicked() {
    // A status other than 0 counts as location services being off, and the last known position is
    // then not consulted.
    if (QMapLocationManager::getLocationServicesStatus() != 0) {
        const std::string ok = "我知道了";
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
            kAlertServicesOff, "开启定位服务", "定位服务未开启，请到系统设置中打开定位服务。", this, ok, nullptr);
        return;
    }
    const std::optional<tamor_platform::LocationFix> fix = QMapLocationManager::getInstance()->lastLocation();
    // The fix is optional, so it is tested before being dereferenced. A missing or invalid fix
    // falls through to the message asking the user to retry later.
    if (fix && QMapSearchLocationValid(*fix)) {
        reverseGeo(*fix);
        return;
    }
    qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string("暂时无法获取您的位置,请稍后重试"));
}

void QHomeOfficeRouteSettingViewController::reverseGeo(const tamor_platform::LocationFix& location) {
    double lon = 0, lat = 0;
    // The position arrives as WGS-84 while the search works on GCJ-02 coordinates, so it is
    // converted first. A non-zero return ends the attempt without sending a request.
    if (navi::NE_CoordTransform("wgs84ll", "gcj02ll", location.longitude, location.latitude, &lon, &lat) != 0) return;
    // Only the latest request counts: an earlier one's answer is dropped.
    QNaviSearchProxy::sharedProxy()->replaceReverseGeo(
        reGeoOperation_, std::make_shared<QMSearchPoint>(qnavi::unitsFromDegrees(lon), qnavi::unitsFromDegrees(lat)),
        this);
}

void QHomeOfficeRouteSettingViewController::searchFinished(QNaviSearchOperation* operation) {
    // An answer counts only if it belongs to the request held in reGeoOperation_. After a newer
    // request or a finished one the pointers differ, and the late answer is ignored.
    if (!operation || operation != reGeoOperation_.get()) return;
    // The result is taken out before the reset, because the reset may release the operation. The
    // operation pointer must not be used after that.
    const auto out = operation->result<QNaviSearchReverseGeoOutParam>();
    reGeoOperation_.reset();
    if (!out || out->resultCode != kQNaviSearchSucceeded || !out->poiInfo) return;
    // A place named X appears in the field as 我的位置(X), while the stored record is the place
    // itself.
    const bool stored = storeChoice("我的位置(" + out->poiInfo->strName + ")", out->poiInfo);
    showStoredAlert(stored);
}

void QHomeOfficeRouteSettingViewController::searchFailed(QNaviSearchOperation* operation) {
    if (!operation || operation != reGeoOperation_.get()) return;
    const auto out = operation->result<QNaviSearchReverseGeoOutParam>();
    reGeoOperation_.reset();
    // Only missing map data leads to an alert, since the user can fix that by downloading. Other
    // failures end here without a message.
    if (!out || out->resultCode != kQNaviSearchDataNotReady) return;
    // Without district information the name is empty and the message speaks of missing map data in
    // general.
    const std::string district = out->districtInfo ? out->districtInfo->strName : std::string();
    const std::string cancel = "取消", download = "下载";
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
        kAlertDataMissing, "缺少地图数据", "缺少" + district + "地图数据，请进入数据管理下载地图数据。", this, cancel,
        &download, nullptr);
}

void QHomeOfficeRouteSettingViewController::handleMapSelectClicked() { qnavi::pushMapPickPage(this); }

void QHomeOfficeRouteSettingViewController::locationPicked(const std::shared_ptr<QMSearchPoiInfo>& poi) {
    if (!poi) return;
    // Closes the map page before storing, so the alert that follows belongs to this page.
    qnavi::QBaseNavigationController::GetInstance()->Pop(true);
    // A bare point has no description: it shows its name.
    const bool stored = storeChoice(poi->strDiscription.empty() ? poi->strName : poi->strDiscription, poi);
    showStoredAlert(stored);
}

void QHomeOfficeRouteSettingViewController::handleFavPickedButtonClicked() {
    auto page = std::make_shared<QFavoriteViewController>();
    page->setControllerFrom(1);
    page->delegate = this;
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

void QHomeOfficeRouteSettingViewController::favoriteViewControllerDidSelectFavorite(QFavoriteViewController&,
                                                                                    const QFavoriteItemPtr& item) {
    if (!item) return;
    // A favourite is a different type from a search place, so it is converted before being stored,
    // while the field shows the favourite's own name.
    const bool stored = storeChoice(item->poiName, QPoiHistoryManager::constructPoiInfoFromFavItem(item));
    qnavi::QBaseNavigationController::GetInstance()->PopTo(this, true);
    showStoredAlert(stored);
}

void QHomeOfficeRouteSettingViewController::handleAreaBtnClicked() {
    auto page = std::make_shared<QCityPickerViewController>();
    page->setDelegate(this);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

// Only logs the choice; ViewWillAppear reads the search city again and sets the button's title.
void QHomeOfficeRouteSettingViewController::cityPickerControllerDidSelectedCityID(QCityPickerViewController&,
                                                                                  unsigned cityId,
                                                                                  const std::string& cityName) {
    // The button follows the search city when the page shows again.
    std::fprintf(stderr, "%s , %u\n", cityName.c_str(), cityId);
}
