// The route editor's node sources: the menu of a row ("我的位置", "地图点选",
// "收藏夹", "家", "公司", "取消"), the search opened from a row's field, the
// clear button, the default start and the first-use guide.
#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/ViewAdditions.h"
#include "app/location/QMapLocationManager.h"
#include "app/routeplan/QNaviRoutePlanNode.h"
#include "app/routeplan/pages/QIWillGoRouteCustomView.h"
#include "app/routeplan/pages/QIWillGoViewController.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/search/pages/QSearchViewController.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::EdgeInsets;
using tamor_platform::ImageView;
using tamor_platform::PlistValue;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

void SourcesLogEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }
// Clicked serves both alerts and tells them apart by these tags, so the two must stay different.
constexpr int kHomeAlertTag = 2, kOfficeAlertTag = 3;
constexpr uint64_t kMenuAnimationMs = 300;

// Upside down counts as portrait; any other value, also one that is neither upright nor sideways,
// gives the landscape frames.
bool Portrait() {
    const int o = tamor_platform::Application::Shared().orientation();
    return o == tamor_platform::kPortrait || o == tamor_platform::kPortraitUpsideDown;
}

// The view of the window's root page, where the menu lies over every page.
View* RootView() {
    tamor_platform::Window* window = qpage::appWindow();
    // With no window or root page the menu is still built but has no superview, which
    // constructPopupMenu and showPopupMenu both allow for.
    if (!window || !window->rootViewController()) return nullptr;
    return window->rootViewController()->view().get();
}

void PostMenuStatus(bool show) {
    tamor_platform::NotificationCenter::Default().Post(qnavi::kPopupMenuStatusChangedNotification, nullptr,
                                                       {{qnavi::kPopupMenuIsShowKey, PlistValue::Boolean(show)}});
}

}  // namespace

// ---- the menu

void QIWillGoRouteCustomView::constructPopupMenu() {
    const Rect screen = tamor_platform::Screen::Main().Bounds();
    // The longer side is the same however the phone is held: a 320 x 568 screen gives 568 both
    // ways.
    const double L = std::max(screen.width(), screen.height());
    const bool portrait = Portrait();
    // The frame fits the orientation at build time. The menu is built once and kept, so later
    // turns are left to the autoresizing masks.
    blackOpaqueBg_ = View::Make<View>(portrait ? Rect(0, 0, 320, L) : Rect(0, 0, L, 320));
    blackOpaqueBg_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    blackOpaqueBg_->SetBackgroundColor(Color{0, 0, 0, 0.5f});
    blackOpaqueBg_->SetHidden(true);

    // Sideways the panel is L - 17 wide: with L = 568 it runs from x = 7 to 558, leaving 10 at the
    // right, as upright, where 7 + 303 = 310 of 320.
    popupView_ = View::Make<View>(portrait ? Rect(7, 159, 303, 239) : Rect(7, 40, L - 17, 242));
    popupView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin |
                                    tamor_platform::kFlexibleBottomMargin);
    popupView_->SetHidden(true);
    auto bg = View::Make<ImageView>(popupView_->bounds(), qnavi::resizableImageNamed("popupbg"));
    bg->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    popupView_->AddSubview(bg);

    const std::string white = "white_button_no_edge";
    // The lists run in parallel, one entry per cell, and must stay equally long and in the same
    // order: six entries for 3 x 2 cells, with 182 = 2 x 91 in height. The last cell is a filler,
    // and its selector has no branch in performGridAction.
    popupGrid_ = View::Make<qnavi::QNavGridView>(
        Rect(2, 5, popupView_->bounds().width(), 182),
        std::vector<std::string>{"我的位置", "地图点选", "收藏夹", "家", "公司", ""},
        std::vector<std::string>{"icon_mylocation_blue_set", "icon_location_blue", "icon_home_Favorites_blue",
                                 "icon_home_blue", "icon_company_blue", ""},
        std::vector<std::string>{white, white, white, white, white, ""}, this,
        std::vector<std::string>{
            "handleMylocationClicked:", "handleMapSelectionButtonClicked:", "handleFavPickedButtonClicked:",
            "handleHomeButtonClicked:", "handleOfficeButtonClicked:", "handleEmpty:"},
        3, 2, 91);
    popupGrid_->setTitleColor(Color::Black());
    popupGrid_->setTitleFont(qnavi::QNavGridView::Font{"", 15});
    // One inset per cell, so the count of six here and in the next call follows the lists above.
    popupGrid_->setTitleEdgeInsets(std::vector<EdgeInsets>(6, EdgeInsets{0, 0, 5, 0}));
    popupGrid_->setIconImageEdgeInsets(std::vector<EdgeInsets>(6, qnavi::iconShift(EdgeInsets{0, 20, 20, 20})));
    popupGrid_->tableView()->ReloadData();
    popupView_->AddSubview(popupGrid_);

    // The grid ends at 5 + 182 = 187, so the button starts 10 below it and ends at 197 + 39 = 236,
    // inside the panel's 239 upright or 242 sideways.
    auto cancel = View::Make<Button>(Rect(5, 197, popupGrid_->bounds().width() - 10, 39));
    cancel->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    cancel->SetTitle("取消");
    cancel->SetTitleColor(Color::Black());
    cancel->SetFont("", 15);
    cancel->SetBackgroundImage(qnavi::resizableImageNamed(white));
    cancel->AddTarget(this, tamor_platform::kTouchUpInside,
                      [this](tamor_platform::Control&, unsigned) { handleCancelPopupMenu(); });
    popupView_->AddSubview(cancel);

    // The backdrop goes in first so that the panel lies over it. Both belong to the root view and
    // not to this one, so they don't move or vanish with the page and must be hidden explicitly.
    if (View* root = RootView()) {
        root->AddSubview(blackOpaqueBg_);
        root->AddSubview(popupView_);
    }
}

// The names must match the list in constructPopupMenu letter for letter. A name that matches no
// branch is dropped silently, so a new cell needs a line here too.
void QIWillGoRouteCustomView::performGridAction(const std::string& selector, Button&) {
    if (selector == "handleMylocationClicked:") handleMylocationClicked();
    if (selector == "handleMapSelectionButtonClicked:") handleMapSelectionButtonClicked();
    if (selector == "handleFavPickedButtonClicked:") handleFavPickedButtonClicked();
    if (selector == "handleHomeButtonClicked:") handleHomeButtonClicked();
    if (selector == "handleOfficeButtonClicked:") handleOfficeButtonClicked();
}

void QIWillGoRouteCustomView::handleShowPopupMenu(Button& button) {
    // The tag is the row's index. The place chosen from the menu, which may arrive long after the
    // menu has closed, is written to this row.
    currentPopupMenuBelongsBtnIndex_ = button.tag();
    button.SetBackgroundImage(qnavi::packageImageNamed("btn_menu_hold"), tamor_platform::kStateSelected);
    // A menu not yet built counts as hidden. A press while the menu is up therefore asks to hide
    // it, and the button's selected state follows the same answer.
    const bool show = !popupView_ || popupView_->hidden();
    button.SetSelected(show);
    showPopupMenu(show ? &button : nullptr, show);
}

// The button argument is not used. Hiding a menu that was never built does nothing, so the
// handlers and the page's tab switch may ask for it without checking first.
void QIWillGoRouteCustomView::showPopupMenu(Button*, bool visible) {
    View::Animate(kMenuAnimationMs, [this, visible] {
        if (visible) {
            if (popupView_) {
                // The menu lies over whatever the root view got since.
                if (View* root = popupView_->superview()) {
                    // The order matters: the backdrop is raised first and the panel after it,
                    // otherwise the dark layer would cover the panel.
                    root->BringSubviewToFront(blackOpaqueBg_.get());
                    root->BringSubviewToFront(popupView_.get());
                }
                popupView_->SetHidden(false);
                blackOpaqueBg_->SetHidden(false);
            } else {
                PostMenuStatus(true);
                constructPopupMenu();
            }
        } else if (popupView_) {
            PostMenuStatus(false);
            popupView_->SetHidden(true);
            blackOpaqueBg_->SetHidden(true);
        }
    });
}

// Tests both lists because the callers go on to index both, the field for its text and the stored
// place. The value -1, set once a pick is done, fails here.
bool QIWillGoRouteCustomView::validRow(int row) const {
    return row >= 0 && row < static_cast<int>(routesEditors_.size()) && row < static_cast<int>(routesInfos_.size());
}

// Does no range check of its own, so callers must have tested the row. The redraw follows the
// assignment so that the rows show the new place.
void QIWillGoRouteCustomView::replaceRow(int row, const Place& poi) {
    routesInfos_[row] = poi;
    reloadRows();
}

// ---- the current position

void QIWillGoRouteCustomView::handleMylocationClicked() {
    SourcesLogEvent(1518);
    // Status 1 or 2 ends in the services alert before any position is read; other values go on to
    // look for a fix.
    const int status = QMapLocationManager::getLocationServicesStatus();
    if (status == 1 || status == 2) {
        qnavi::showLocationServicesAlert();
        showPopupMenu(nullptr, false);
        return;
    }
    // The row is not filled here. searchFinished or searchFailed does that later, using the row
    // kept in currentPopupMenuBelongsBtnIndex_. Without a usable fix no request starts and the row
    // keeps its place.
    if (auto fix = qnavi::usableLastLocation()) {
        reverseGeo(*fix);  // the menu stays open until the answer
        return;
    }
    qnavi::showLocationFailedAlert();
    showPopupMenu(nullptr, false);
}

// Borrows the menu's row index, set to 0 for the start row, so that the same reverse-geocoding
// callbacks fill the start. Unlike the menu entry it needs a status of exactly 0, and it raises no
// alert when it gives up here.
void QIWillGoRouteCustomView::handleSetDefaultStartPoint() {
    currentPopupMenuBelongsBtnIndex_ = 0;
    if (QMapLocationManager::getLocationServicesStatus() != 0) return;
    if (auto fix = qnavi::usableLastLocation()) reverseGeo(*fix);
}

// ReGeoOperation_ identifies the request whose answer is wanted; both callbacks compare the
// reporting operation with it.
void QIWillGoRouteCustomView::reverseGeo(const tamor_platform::LocationFix& fix) {
    qnavi::startReverseGeo(fix, ReGeoOperation_, this);
}

void QIWillGoRouteCustomView::searchFinished(QNaviSearchOperation* operation) {
    // An answer from a request that is no longer the current one is ignored, so it can't overwrite
    // a newer choice.
    if (!operation || operation != ReGeoOperation_.get()) return;
    // The result is taken out before the reset, which may release the operation that holds it.
    const auto out = operation->result<QNaviSearchReverseGeoOutParam>();
    ReGeoOperation_.reset();
    if (out && out->poiInfo) {
        // A copy, so that marking it as the current position leaves the search result as it was.
        auto place = std::make_shared<QMSearchPoiInfo>(*out->poiInfo);
        place->sourceType = kQNaviNodeMyLocation;
        const int row = currentPopupMenuBelongsBtnIndex_;
        // This path sets no field text itself, so the row only has to lie within routesInfos_;
        // replaceRow redraws the rows.
        if (row >= 0 && row < static_cast<int>(routesInfos_.size())) replaceRow(row, place);
    }
    showPopupMenu(nullptr, false);
}

void QIWillGoRouteCustomView::searchFailed(QNaviSearchOperation* operation) {
    if (!operation || operation != ReGeoOperation_.get()) return;
    const auto out = operation->result<QNaviSearchReverseGeoOutParam>();
    ReGeoOperation_.reset();
    // Any other failure, or one without a result, ends here and the row keeps the place it had.
    if (!out || out->resultCode != kQNaviSearchDataNotReady) return;
    // The district is known but its search data is missing: the raw
    // position stands for the place.
    const std::optional<tamor_platform::LocationFix> fix = qnavi::usableLastLocation();
    // The fix is read afresh, so it may be newer than the one the request was sent with. A failed
    // conversion is treated like a missing fix.
    double lon = 0, lat = 0;
    if (!fix || !qnavi::toGcj02(*fix, &lon, &lat)) {
        qnavi::showLocationFailedAlert();
        return;
    }
    auto place = std::make_shared<QMSearchPoiInfo>();
    place->sourceType = kQNaviNodeMyLocation;
    // toGcj02 yields degrees, while the point is stored in search units, hence the second
    // conversion.
    place->guidePoint = std::make_shared<QMSearchPoint>(qnavi::unitsFromDegrees(lon), qnavi::unitsFromDegrees(lat));
    // Name and description get the same title, so the row reads alike whichever of the two is
    // shown.
    place->strName = place->strDiscription = kQNaviMyLocationTitle;
    const int row = currentPopupMenuBelongsBtnIndex_;
    if (row >= 0 && row < static_cast<int>(routesInfos_.size())) replaceRow(row, place);
    showPopupMenu(nullptr, false);
}

// ---- a point on the map, a favourite, home and office

void QIWillGoRouteCustomView::handleMapSelectionButtonClicked() {
    SourcesLogEvent(1519);
    // The point comes back through locationPicked, so the menu is hidden below without clearing
    // the row index, which is needed then.
    qnavi::pushMapPickPage(this);
    showPopupMenu(nullptr, false);
}

// Called with a place on confirm and with null when the map page is left by its return button.
// With null nothing is popped or replaced here, since the map page goes on to its own return
// handling.
void QIWillGoRouteCustomView::locationPicked(const Place& poi) {
    const int row = currentPopupMenuBelongsBtnIndex_;
    if (poi && validRow(row)) {
        qnavi::QBaseNavigationController::GetInstance()->Pop(true);
        auto place = std::make_shared<QMSearchPoiInfo>(*poi);
        // The description is preferred; a place without one shows its name.
        routesEditors_[row]->SetText(place->strDiscription.empty() ? place->strName : place->strDiscription);
        place->sourceType = kQNaviNodeMapPoint;
        replaceRow(row, place);
    }
    showPopupMenu(nullptr, false);
    // No row is waiting any more: a repeated confirm finds -1, fails validRow and neither pops nor
    // writes again.
    currentPopupMenuBelongsBtnIndex_ = -1;
}

void QIWillGoRouteCustomView::handleFavPickedButtonClicked() {
    SourcesLogEvent(1520);
    auto page = std::make_shared<QFavoriteViewController>();
    page->setControllerFrom(1);
    // The choice returns through favoriteViewControllerDidSelectFavorite, which still needs the
    // row index, so it is left set here.
    page->delegate = this;
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
    showPopupMenu(nullptr, false);
}

void QIWillGoRouteCustomView::favoriteViewControllerDidSelectFavorite(QFavoriteViewController&,
                                                                      const QFavoriteItemPtr& item) {
    // Pops before any check, so the favourites page closes even when the item is null or the row
    // no longer exists.
    qnavi::QBaseNavigationController::GetInstance()->Pop(true);
    const int row = currentPopupMenuBelongsBtnIndex_;
    if (item && validRow(row)) {
        routesEditors_[row]->SetText(item->poiName);
        if (auto place = QPoiHistoryManager::constructPoiInfoFromFavItem(item)) {
            place->sourceType = kQNaviNodeFavorite;
            routesInfos_[row] = place;
        }
    }
    reloadRows();
    showPopupMenu(nullptr, false);
    currentPopupMenuBelongsBtnIndex_ = -1;
}

void QIWillGoRouteCustomView::handleHomeButtonClicked() {
    SourcesLogEvent(1521);
    const int row = currentPopupMenuBelongsBtnIndex_;
    // With no home stored the row stays as it is and an alert offers to set one; Clicked handles
    // the answer.
    if (auto home = QPoiHistoryManager::getHomePoiInfo()) {
        if (validRow(row)) {
            routesEditors_[row]->SetText(home->strDiscription.empty() ? home->strName : home->strDiscription);
            home->sourceType = kQNaviNodeHome;
            routesInfos_[row] = home;
        }
    } else {
        const std::string other = "设置";
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
            kHomeAlertTag, "设置家庭地址", "家庭地址未设置，是否现在设置?", this, "取消", &other);
    }
    reloadRows();
    showPopupMenu(nullptr, false);
}

void QIWillGoRouteCustomView::handleOfficeButtonClicked() {
    SourcesLogEvent(1522);
    const int row = currentPopupMenuBelongsBtnIndex_;
    // Same course as the home button, but with its own tag, so that Clicked opens the setting page
    // for the office.
    if (auto office = QPoiHistoryManager::getOfficePoiInfo()) {
        if (validRow(row)) {
            routesEditors_[row]->SetText(office->strDiscription.empty() ? office->strName : office->strDiscription);
            office->sourceType = kQNaviNodeOffice;
            routesInfos_[row] = office;
        }
    } else {
        const std::string other = "设置";
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
            kOfficeAlertTag, "设置公司地址", "公司地址未设置，是否现在设置?", this, "取消", &other);
    }
    reloadRows();
    showPopupMenu(nullptr, false);
}

void QIWillGoRouteCustomView::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    // Index 1 is the "设置" button; any other index, such as that of "取消", changes nothing.
    if (buttonIndex != 1) return;
    if (alert.tag() == kHomeAlertTag) qnavi::pushHomeOfficeSettingPage(true);
    if (alert.tag() == kOfficeAlertTag) qnavi::pushHomeOfficeSettingPage(false);
}

// ---- a row's field

bool QIWillGoRouteCustomView::textFieldShouldClear() {
    // Consumed by the next textFieldShouldBeginEditing, which then empties the row's place instead
    // of opening the search.
    isAfterClear_ = true;
    return true;
}

// A field is never edited in place: a tap opens the search page, or finishes a clear. The result
// false refuses the focus in both cases.
bool QIWillGoRouteCustomView::textFieldShouldBeginEditing(tamor_platform::TextField& field) {
    SourcesLogEvent(1524);
    // Stays -1 when the field is not one of the rows, and the picker's answer is then dropped by
    // validRow.
    editingIndex_ = -1;
    for (size_t i = 0; i < routesEditors_.size(); ++i)
        if (routesEditors_[i].get() == &field) editingIndex_ = static_cast<int>(i);
    if (isAfterClear_) {
        // The index was found among the editors, so it is tested against the places too. The
        // cleared row gets an empty place, not a null one.
        if (editingIndex_ >= 0 && editingIndex_ < static_cast<int>(routesInfos_.size()))
            routesInfos_[editingIndex_] = std::make_shared<QMSearchPoiInfo>();
        determinIsRoutesInfoReady();
        isAfterClear_ = false;
    } else {
        const int last = static_cast<int>(routesEditors_.size()) - 1;
        // First and last are tested before the fixed positions, so the order decides: with three
        // rows index 2 is the last and logs 1503, with five it logs 1501 and index 3 logs 1502.
        SourcesLogEvent(editingIndex_ == 0      ? 1599
                        : editingIndex_ == last ? 1503
                        : editingIndex_ == 1    ? 1500
                        : editingIndex_ == 2    ? 1501
                                                : 1502);
        // The search page is a shared instance, so the delegate and the button flag are set again
        // at each use.
        auto page = QSearchViewController::shareSearchCtrl();
        page->delegate = this;
        page->showNaviBtnWhenPickingPOI = false;
        page->showFromControllerInstance(viewController_, &field);
    }
    showPopupMenu(nullptr, false);
    return false;
}

void QIWillGoRouteCustomView::POIPickerControllerDidFinishPickingResult(QPOIPickerViewController&, const Place& poi) {
    const int row = editingIndex_;
    // editingIndex_ is reset to -1 after a delivered result, so a second one for the same tap
    // stops here.
    if (!poi || !validRow(row)) return;
    routesEditors_[row]->SetText(poi->strDiscription.empty() ? poi->strName : poi->strDiscription);
    auto nav = qnavi::QBaseNavigationController::GetInstance();
    // Goes back to the route page itself, however many pages the search has put on top of it.
    if (viewController_) nav->PopTo(viewController_, true);
    // The source type is changed on a copy, leaving the picker's own object alone.
    auto place = std::make_shared<QMSearchPoiInfo>(*poi);
    place->sourceType = kQNaviNodePoi;
    replaceRow(row, place);
    editingIndex_ = -1;
}

// ---- the first-use guide

void QIWillGoRouteCustomView::setSelected(bool selected) {
    isSelected_ = selected;
    constructFirstLoadHelper();
}

void QIWillGoRouteCustomView::constructFirstLoadHelper() {
    // An existing guide blocks a second one, because setSelected(true) may come repeatedly, for
    // instance each time the page appears.
    if (qnavi::iWillGoGuideShown(qnavi::kRouteCustomFirstLoadFile) || !isSelected_ || firstLoadHelper_ ||
        !viewController_)
        return;
    // The guide is laid over the whole page, tabs included, and not just over this view.
    View* host = viewController_->view().get();
    firstLoadHelper_ = View::Make<qnavi::UIGuideView>(host->bounds(), "iwillgo_firstloadhelper_2");
    if (ImageView* image = firstLoadHelper_->imageView()) qnavi::setOrigin(image, {0, 0});
    firstLoadHelper_->AddGestureRecognizer(std::make_shared<tamor_platform::TapRecognizer>(
        1, [this](tamor_platform::TapRecognizer&) { handleFirstLoadHelpClick(); }));
    host->AddSubview(firstLoadHelper_);
}

void QIWillGoRouteCustomView::handleFirstLoadHelpClick() {
    if (!firstLoadHelper_) return;
    firstLoadHelper_->RemoveFromSuperview();
    firstLoadHelper_.reset();
    // Recorded at the tap and not when the guide opens, so a guide that was never tapped away can
    // come up again.
    qnavi::setIWillGoGuideShown(qnavi::kRouteCustomFirstLoadFile);
}
