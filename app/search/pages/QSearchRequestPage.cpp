/*
 * Gives the search pages their common ground: helpers for the engine's mode, request parameters
 * and history rows, and a base class that holds one POI request at a time. A page stores its
 * request with replacePOIRequest, then queuePOIRequest hands it to the search proxy and puts up an
 * overlay. The overlay comes down through hideOverlays or searchDropped, which also stop listening
 * for its cancel notice. When local data or results are lacking, an alert asks what to do, and
 * Clicked answers by switching the mode and calling the subclass's startRequestPOI, or by opening
 * the data page.
 */
#include "app/search/pages/QSearchRequestPage.h"

#include <cmath>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/search/QCityPickerModel.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::NotificationCenter;
using tamor_platform::Rect;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::Window;

namespace qsearch {

namespace {
constexpr const char* kNetSearching = "联网搜索中...";
constexpr const char* kSearching = "正在搜索中...";
}  // namespace

int searchMode() { return naviLogicCalls().getSearchMode(); }

void switchSearchMode(int mode) { naviLogicCalls().switchSearchMode(mode); }

void logEvent(int id, const std::string& label) {
    if (label.empty())
        QNaviStatisticsManager::defaultManager()->logEventWithID(id);
    else
        QNaviStatisticsManager::defaultManager()->logEventWithID(id, label);
}

std::shared_ptr<QMSearchCircleRegion> searchCircle(QCoordinate centre) {
    auto circle = std::make_shared<QMSearchCircleRegion>();
    circle->centerPoint = std::make_shared<QMSearchPoint>();
    // The request holds its centre in the units of unitsFromDegrees, so both axes must be
    // converted; plain degrees would place the circle elsewhere.
    circle->centerPoint->longitude = qnavi::unitsFromDegrees(centre.longitude);
    circle->centerPoint->latitude = qnavi::unitsFromDegrees(centre.latitude);
    circle->radius = 5000;
    return circle;
}

// Builds a new parameter object and leaves the last one untouched, because the city list uses the
// same earlier search for every city tapped.
std::shared_ptr<QNaviSearchByNameInParam> citySearchParam(const QNaviSearchByNameInParam& last,
                                                          const QMSearchPoiInfo& city) {
    auto in = std::make_shared<QNaviSearchByNameInParam>();
    in->circleRegion = last.circleRegion;
    in->strName = last.strName;
    in->eSortType = last.eSortType;
    in->unPoiCount = last.unPoiCount;
    // Keeps the province half of the last search and takes only the city half from the entry:
    // 0x00050001 with city 0x00990007 gives 0x00050007. The casts to unsigned keep the masks clear
    // of the sign bit.
    const auto lastId = static_cast<uint32_t>(last.nDistrictID), cityId = static_cast<uint32_t>(city.nDistrictID);
    in->nDistrictID = static_cast<int>((lastId & 0xFFFF0000u) | (cityId & 0xFFFFu));
    return in;
}

// Tries the search data, then the picker's cities, then its provinces, and returns an empty string
// when none knows the id.
std::string districtName(int districtId) {
    // The search data's own name first: the city picker's list numbers its
    // cities otherwise.
    auto in = std::make_shared<QNaviGetDistrictInfoByIdInParam>();
    in->nDistrictID = districtId;
    // The operation lives on the stack and has no delegate, since its result is read directly
    // after the synchronous call.
    QNaviSearchOperation op(in, nullptr);
    op.startSearchSync();
    if (const auto out = op.result<QNaviGetDistrictInfoByIdOutParam>();
        out && out->resultCode == kQNaviSearchSucceeded && out->districtInfo && !out->districtInfo->strName.empty())
        return out->districtInfo->strName;
    QCityPickerModel* model = QCityPickerModel::getInstance();
    if (!model) return "";
    // The id is split as in citySearchParam: 0x00050007 is looked up as city 7 first, and as
    // province 5 only if there is no such city.
    if (const CityObject* city = model->getCityWithID(static_cast<uint32_t>(districtId) & 0xFFFFu))
        return city->cName();
    if (const ProvinceObject* province = model->getProvinceWithID(static_cast<uint32_t>(districtId) >> 16))
        return province->pName();
    return "";
}

std::shared_ptr<tamor_platform::TableViewCell> sugCell(tamor_platform::TableView& table, const QSearchSugModel& entry) {
    constexpr int kIconTag = 11, kNameTag = 12;
    auto cell = table.DequeueReusableCell("SugestionCell");
    if (!cell) {
        cell = View::Make<tamor_platform::TableViewCell>("SugestionCell");
        auto icon = View::Make<ImageView>(Rect(8, 11, 24, 24));
        icon->SetTag(kIconTag);
        cell->AddSubview(icon);
        auto name = View::Make<Label>(Rect(38, 13, 280, 20));
        name->SetTag(kNameTag);
        name->SetFont("", 16);
        name->SetTextColor(qpage::grey(0.2));
        cell->AddSubview(name);
    }
    // Icon and text are set on each call, because a reused cell still shows those of its former
    // row.
    static_cast<ImageView*>(cell->ViewWithTag(kIconTag))
        ->SetImage(qnavi::pageImage(entry.type == 0 ? "search_history_icon" : "search_suggestion_icon"));
    static_cast<Label*>(cell->ViewWithTag(kNameTag))->SetText(entry.name);
    return cell;
}

std::shared_ptr<Button> clearHistoryButton(const std::string& title) {
    auto button = View::Make<Button>(Rect(0, 0, 320, 35));
    button->SetTitle(title);
    button->SetFont("", 14);
    button->SetTitleColor(qpage::grey(0.4));
    button->SetTitleColor(qpage::grey(0.2), tamor_platform::kStateHighlighted);
    button->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    return button;
}

std::vector<std::shared_ptr<QSearchSugModel>> historyRows(const std::string& text) {
    // The 0 passed here becomes the rows' type, which showClearButton, clearHistory and sugCell
    // take as the mark of a history row.
    return QSearchManager::modelsByNames(QSearchManager::shareManager()->getHistoryListByKeywords(text), 0);
}

void showClearButton(const std::vector<std::shared_ptr<QSearchSugModel>>& rows, Button* button) {
    // Looking at the first row is enough as long as history rows come before suggestions. The
    // empty test must stand first, since front() needs a row.
    if (button) button->SetHidden(rows.empty() || rows.front()->type != 0);
}

// Removes only the leading run of history rows: with types 0, 0, 1, 1 rows 0 and 1 go and the two
// suggestions stay.
void clearHistory(std::vector<std::shared_ptr<QSearchSugModel>>& rows, tamor_platform::TableView* table,
                  Button* button) {
    QSearchManager::shareManager()->clearSearchHistory();
    size_t n = 0;
    while (n < rows.size() && rows[n]->type == 0) ++n;
    // The vector shrinks before the table is told, because the page's data source counts this same
    // vector and must already give the new number when the rows are deleted.
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n));
    if (table && n > 0) {
        std::vector<tamor_platform::IndexPath> gone;
        for (size_t i = 0; i < n; ++i) gone.push_back({0, static_cast<int>(i)});
        table->DeleteRows(gone, tamor_platform::RowAnimation::Top);
    }
    showClearButton(rows, button);
}

}  // namespace qsearch

// Accepts the results of a name search or a circle search and gives an empty list for anything
// else. Each place is copied into an object of its own, so the list stays valid after the
// operation is gone.
std::vector<std::shared_ptr<QMSearchPoiInfo>> resultPois(const QNaviSearchOperation& op) {
    std::shared_ptr<std::vector<QMSearchPoiInfo>> array;
    if (auto name = op.result<QNaviSearchByNameOutParam>())
        array = name->poiArray;
    else if (auto category = op.result<QNaviSearchPoiByCircleOutParam>())
        array = category->poiArray;
    std::vector<std::shared_ptr<QMSearchPoiInfo>> out;
    if (array)
        for (const auto& poi : *array) out.push_back(std::make_shared<QMSearchPoiInfo>(poi));
    return out;
}

QSearchRequestPage::QSearchRequestPage() = default;

// The cancel observer captures this page, and the queued operation was given it as delegate, so
// both are withdrawn before the page goes. The address of cancelWatch_ serves as the key under
// which the observer is added and removed.
QSearchRequestPage::~QSearchRequestPage() {
    NotificationCenter::Default().RemoveObserversOf(&cancelWatch_);
    if (poiRequest_) QNaviSearchProxy::sharedProxy()->removeOperation(poiRequest_.get());
}

std::shared_ptr<Button> QSearchRequestPage::makeCityButton() {
    auto button = View::Make<Button>(Rect(8, 6, 55, 33));
    button->SetBackgroundImage(qnavi::pageImage("city_picker_btn"));
    button->SetBackgroundImage(qnavi::pageImage("city_picker_btn_pressed"), tamor_platform::kStateHighlighted);
    button->SetFont("bold", 14);
    button->AddTarget(this, tamor_platform::kTouchUpInside,
                      [this](tamor_platform::Control&, unsigned) { pressCityBtn(); });
    return button;
}

// Turns down a null operation, one that is no longer the current request, a failed one and one of
// another kind. An empty result still passes, so callers must check the list themselves.
bool QSearchRequestPage::isNameResultOfRequest(QNaviSearchOperation* op) const {
    return op && op == poiRequest_.get() && op->resultParam() &&
           op->resultParam()->resultCode == kQNaviSearchSucceeded && op->result<QNaviSearchByNameOutParam>();
}

void QSearchRequestPage::replacePOIRequest(std::shared_ptr<QNaviSearchOperation> op) {
    // The old request leaves the proxy before the pointer is overwritten, as it could not be named
    // afterwards. Passing null just drops the current request.
    if (poiRequest_) QNaviSearchProxy::sharedProxy()->removeOperation(poiRequest_.get());
    poiRequest_ = std::move(op);
}

// False means that nothing was queued: there is no request, or the mode is online and the network
// cannot be reached. True only says that the request was handed over, even if there is no window
// for an overlay.
bool QSearchRequestPage::queuePOIRequest(OfflineOverlay offline) {
    if (!poiRequest_) return false;
    const bool online = qsearch::searchMode() != 0;
    if (online && !QNaviSearchHelper::getInstance()->IsNetReachable()) {
        QNaviSearchHelper::getInstance()->showNetUnReachaleTip(nullptr);
        return false;
    }
    QNaviSearchProxy::sharedProxy()->addOperation(poiRequest_);
    View* window = qpage::appWindow();
    if (!window) return true;
    // Online searches and closable offline ones listen for the cancel notice; a plain offline
    // overlay does not.
    const bool watched = online || offline == OfflineOverlay::Closable;
    if (online)
        overlay_ = qnavi::QNaviProgressOverlay::showNetHud(window, qsearch::kNetSearching, true);
    else if (offline == OfflineOverlay::Closable)
        overlay_ = qnavi::QNaviProgressOverlay::showClosableHUD(window, qsearch::kSearching, true);
    else
        overlay_ = qnavi::QNaviProgressOverlay::showHUDAddedTo(window, qsearch::kSearching, true);
    // Drops the observer of an earlier request first; otherwise one cancel would run the handler
    // twice.
    NotificationCenter::Default().RemoveObserversOf(&cancelWatch_);
    if (watched)
        NotificationCenter::Default().AddObserver(&cancelWatch_, qnavi::kQNaviSearchCancelNotification, nullptr,
                                                  [this](const tamor_platform::Notification& n) {
                                                      // Only the overlay this page put up.
                                                      if (overlay_ && n.object == overlay_.get()) searchCancelHandler();
                                                  });
    return true;
}

// Clears every progress overlay on the window, whoever put it up, whereas searchDropped touches
// only overlay_.
void QSearchRequestPage::hideOverlays() {
    NotificationCenter::Default().RemoveObserversOf(&cancelWatch_);
    if (View* window = qpage::appWindow()) qnavi::QNaviProgressOverlay::hideAllHUDsForView(window, true);
    overlay_.reset();
}

void QSearchRequestPage::searchDropped(QNaviSearchOperation*) {
    // Only the overlay this page put up: the page now shown may have its own.
    NotificationCenter::Default().RemoveObserversOf(&cancelWatch_);
    if (overlay_) overlay_->Hide(true);
    overlay_.reset();
}

void QSearchRequestPage::searchCancelHandler() {
    hideOverlays();
    // The engine's running search is stopped first, then the request is dropped. With poiRequest_
    // null, an answer that still arrives is no longer accepted by isNameResultOfRequest.
    naviLogicCalls().searchCancel(naviLogicCalls().currentSearchHandle());
    replacePOIRequest(nullptr);
}

// True means the caller may search now, though possibly in mode 1 instead of the mode it had set.
// On false the alert has been shown and the caller must not start; Clicked goes on from there.
bool QSearchRequestPage::checkDataOrAsk(int provinceId, const std::string& placeName, bool logAlert) {
    if (QNaviSearchHelper::getInstance()->checkDataReady(provinceId)) return true;
    // Clicked stores this flag when online search is chosen. From then on missing data switches to
    // online search without asking, whatever the province; ready local data is still preferred, as
    // it is checked first.
    if (QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(kQSearchHasShowAlert, false)) {
        qsearch::switchSearchMode(1);
        return true;
    }
    const std::string online = "联网搜索", download = "下载离线数据";
    // Clicked tells the buttons apart by index, so online must stay first (1) and download second
    // (2).
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
        kQSearchAlertLackData, "缺少地图数据",
        "缺少[" + placeName + "]地图数据,请进入数据管理下载地图数据,或者联网搜索", this, "取消", &online, &download);
    if (logAlert) qsearch::logEvent(2195);
    return false;
}

// Any other index, such as the cancel button's, matches no branch and leaves mode and request as
// they are.
void QSearchRequestPage::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    if (alert.tag() == kQSearchAlertLackData && buttonIndex == 1) {
        QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue(std::string("1")),
                                                                 kQSearchHasShowAlert);
        // The mode must change before the request starts, because queuePOIRequest reads it to test
        // the network and to choose the overlay.
        qsearch::switchSearchMode(1);
        startRequestPOI();
    } else if (alert.tag() == kQSearchAlertLackData && buttonIndex == 2) {
        const auto& page = QDataManagerViewController::getInstance();
        page->setViewType(1);
        qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
    } else if (alert.tag() == kQSearchAlertNoOfflineResult && buttonIndex == 1) {
        // Unlike the missing-data alert, this choice is not stored, so the next offline miss asks
        // again.
        qsearch::switchSearchMode(1);
        startRequestPOI();
    }
}

void QSearchRequestPage::pressCityBtn() {
    auto picker = std::make_shared<QCityPickerViewController>();
    picker->setDelegate(this);
    qnavi::QBaseNavigationController::GetInstance()->Push(picker, true);
}

void QSearchRequestPage::showNoOfflineResult(const std::string& place) {
    const std::string ok = "确定";
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kQSearchAlertNoOfflineResult, "无结果提示",
                                                                  "在" + place + "离线检索没有结果，是否尝试在线搜索?",
                                                                  this, "取消", &ok);
}

// The list must not be empty, since its first entry decides. Type 0 there means places, which go
// to the result list; otherwise the entries are cities: three of them open the city list, while a
// single one is searched straight away.
void QSearchRequestPage::handOverNameResult(QNaviSearchOperation& op,
                                            const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois) {
    const std::string keywords = op.userInfo()["keywords"];
    auto self = op.shared_from_this();
    if (pois.front()->eType == 0) {
        showPOICtrlWithList(pois, keywords, self);
    } else if (pois.size() > 1) {
        showCityListCtrl(pois, keywords, self);
    } else {
        searchAgainInCity(op, *pois.front());
    }
}

// The new request has this page as delegate, so its answer comes back to the same searchFinished.
// Input other than a by-name search is ignored.
void QSearchRequestPage::searchAgainInCity(QNaviSearchOperation& op, const QMSearchPoiInfo& city) {
    auto last = std::dynamic_pointer_cast<QNaviSearchByNameInParam>(op.inParam());
    if (!last) return;
    auto next = std::make_shared<QNaviSearchOperation>(qsearch::citySearchParam(*last, city), this);
    next->userInfo()["cityname"] = city.strName;
    // Read from op before replacePOIRequest, which may release the operation that op refers to.
    next->userInfo()["keywords"] = op.userInfo()["keywords"];
    replacePOIRequest(next);
    queuePOIRequest(OfflineOverlay::Plain);
}
