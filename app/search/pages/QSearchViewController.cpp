/*
 * Runs a search field with a list below it and turns the typed text into one of two requests. An
 * edit shows the stored history when the trimmed text is empty and otherwise queues a suggestion
 * request; Return or a tapped row queues a POI request once the data check passes. Both kinds of
 * answer arrive in searchFinished, which tells them apart by comparing the operation with the
 * stored request pointers, so a request has to be stored before it is queued. District ids carry
 * the province in their high 16 bits, and that half selects the suggestion library and the data to
 * check.
 */
#include "app/search/pages/QSearchViewController.h"

#include <algorithm>

#include "app/base/QBaseNavigationController.h"
#include "app/common/KFExtension.h"
#include "app/common/QNaviStyle.h"
#include "app/location/QMapLocationManager.h"
#include "app/offline/OfflineResModel.h"
#include "app/search/QCityPickerModel.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/pages/QCityPickerView.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/search/pages/QSearchCityListViewController.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/dispatch/MainQueue.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TextField;
using tamor_platform::View;

namespace {

constexpr double kBarHeight = 44;
// Changes after a successful initialisation or a release. It is file-wide rather than a page
// member because the suggestion subsystem it describes belongs to a shared helper.
int g_sugProvince = 0;  // the province the suggestion library was made for

}  // namespace

QSearchViewController::QSearchViewController() = default;

// The suggestion operation was built with this page as its delegate, so it is taken out of the
// proxy before the page goes.
QSearchViewController::~QSearchViewController() {
    if (sugRequest_) QNaviSearchProxy::sharedProxy()->removeOperation(sugRequest_.get());
}

std::shared_ptr<QSearchViewController> QSearchViewController::shareSearchCtrl() {
    // Made once and kept for the process's life, as every opener shares it.
    static auto* shared = new std::shared_ptr<QSearchViewController>(std::make_shared<QSearchViewController>());
    (*shared)->reset();
    return *shared;
}

// Restores the settings a caller may change but leaves suggestList_ and the requests alone; the
// list is rebuilt when the page next appears. It can run before the view is loaded, so what it
// calls must cope with missing views.
void QSearchViewController::reset() {
    searchType = 1;
    // An invalid location tells startRequestPOI that the caller named no place, so the last known
    // one may be used.
    location = QCoordinate::invalid();
    setShowCityPicker(true);
    // 0 means no city of its own: selectedCityID() then follows the current search district.
    selectedCityID_ = 0;
    showNaviBtnWhenPickingPOI = true;
    sortType = 2;
    searchTextField()->SetText("");
    delegate = {};
    multiTarget = false;
    cityPicker.reset();
}

// The reset comes before the push, so a caller has to apply its own settings to the returned page
// afterwards; values set earlier on the shared instance are lost.
std::shared_ptr<QSearchViewController> QSearchViewController::showFromController(tamor_platform::ViewController* from,
                                                                                 TextField* field) {
    auto page = shareSearchCtrl();
    return page->showFromControllerInstance(from, field) ? page : nullptr;
}

// The first argument is unused: the page goes onto the shared navigation controller, whatever page
// the caller passes.
bool QSearchViewController::showFromControllerInstance(tamor_platform::ViewController*, TextField* field) {
    if (!OfflineResModel::getInstance()->isDataReady()) qsearch::switchSearchMode(1);
    const auto& nav = qnavi::QBaseNavigationController::GetInstance();
    if (nav->view()) {
        View::Transition fade;
        fade.type = View::TransitionType::Fade;
        fade.durationMs = 300;
        fade.curve = View::Curve::EaseInOut;
        nav->view()->AddTransition("fade", fade);
    }
    // Pushed without the controller's own animation, since the fade added above serves as the
    // transition.
    nav->Push(shared_from_this(), false);
    if (field) {
        searchTextField()->placeholder = field->placeholder;
        searchTextField()->SetText(field->text());
    }
    return true;
}

// The flag has no effect; the pop is not animated either way.
void QSearchViewController::dismiss(bool) {
    if (searchTextField_) searchTextField_->EndEditing();
    auto nav = qnavi::QBaseNavigationController::GetInstance();
    // Pops only while this page is on top, as the pop would otherwise remove a page lying above
    // it.
    if (nav->top() == this) nav->Pop(false);
}

// The id packs two halves: 1179651 is 18 * 65536 + 3, so callers shifting right by 16 get province
// 18, and the low half is city 3.
int QSearchViewController::selectedCityID() const {
    return selectedCityID_ != 0 ? selectedCityID_ : QSearchManager::shareManager()->getCurSearchDistrictID();
}

int QSearchViewController::sugLibProvince() { return g_sugProvince; }

// Made on first use because reset() and the openers set its text before ViewDidLoad has run. Use
// this accessor instead of the member, which may still be null.
TextField* QSearchViewController::searchTextField() {
    if (!searchTextField_) {
        searchTextField_ = View::Make<TextField>(Rect(70, 12, 185, 21));
        searchTextField_->SetFont("", 15);
        searchTextField_->returnKeyType = tamor_platform::ReturnKey::Search;
        searchTextField_->clearButtonMode = tamor_platform::TextFieldViewMode::WhileEditing;
        searchTextField_->placeholder = "输入目的地";
        searchTextField_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        searchTextField_->AddTarget(this, tamor_platform::kEditingDidBegin, [this](tamor_platform::Control&, unsigned) {
            // The library for the city's province is prepared first, as the next call may already
            // queue a suggestion request.
            initSUGLibWithCityID(selectedCityID() >> 16);
            textFieldEditingBeginAndChanged();
        });
        searchTextField_->AddTarget(this, tamor_platform::kEditingChanged,
                                    [this](tamor_platform::Control&, unsigned) { textFieldEditingBeginAndChanged(); });
        searchTextField_->shouldReturn = [this](TextField&) { return textFieldShouldReturn(); };
    }
    return searchTextField_.get();
}

void QSearchViewController::setShowCityPicker(bool show) {
    showCityPicker_ = show;
    layoutField();
}

void QSearchViewController::layoutField() {
    // The field and its background move left when the city button is hidden.
    const double width = searchBar_ ? searchBar_->bounds().width() : 320;
    // With a 320 wide bar and the city button shown, the background spans 63 to 263 and the field
    // 70 to 255. Hidden, they start at 8 and 15 and the right edges stay, clear of the cancel
    // button at 270.
    const double bgLeft = showCityPicker_ ? 63 : 8, fieldLeft = showCityPicker_ ? 70 : 15;
    if (searchTextFieldBg_) searchTextFieldBg_->SetFrame(Rect(bgLeft, 6, width - 57 - bgLeft, 33));
    searchTextField()->SetFrame(Rect(fieldLeft, 12, width - 65 - fieldLeft, 21));
    if (cityOptionBtn_) cityOptionBtn_->SetHidden(!showCityPicker_);
}

void QSearchViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    view()->SetBackgroundColor(Color::White());
    searchBar_ = View::Make<View>(Rect(0, 0, b.width(), kBarHeight));
    searchBar_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    searchBar_->SetBackgroundColor(Color::Clear());
    cityOptionBtn_ = makeCityButton();
    searchBar_->AddSubview(cityOptionBtn_);
    searchTextFieldBg_ =
        View::Make<ImageView>(Rect(63, 6, b.width() - 120, 33), qnavi::stretchedPageImage("search_textfield_bg"));
    searchTextFieldBg_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    searchBar_->AddSubview(searchTextFieldBg_);
    searchBar_->AddSubview(std::static_pointer_cast<View>(searchTextField()->shared_from_this()));
    cancelButton_ = View::Make<Button>(Rect(b.width() - 50, 6, 42, 34));
    cancelButton_->SetBackgroundImage(qnavi::pageImage("navigation_btn"));
    cancelButton_->SetBackgroundImage(qnavi::pageImage("navigation_btn_pressed"), tamor_platform::kStateHighlighted);
    cancelButton_->SetTitle("取消");
    cancelButton_->SetFont("", 14);
    // White on the blue bar (the toolkit's default title is blue).
    cancelButton_->SetTitleColor(Color::White());
    cancelButton_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    cancelButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](tamor_platform::Control&, unsigned) { pressCancelBtn(); });
    searchBar_->AddSubview(cancelButton_);
    // With a custom navigation bar the search bar takes the place of its title and return button;
    // without one it sits at the top of the page's view.
    if (_customNavigationBar) {
        if (_titleLabel) _titleLabel->SetHidden(true);
        if (_returnBtn) _returnBtn->SetHidden(true);
        _customNavigationBar->AddSubview(searchBar_);
    } else {
        view()->AddSubview(searchBar_);
    }
    // setShowCityPicker may have been called before these views existed, so its choice is applied
    // now.
    layoutField();

    tableView_ = View::Make<TableView>(Rect(0, kBarHeight, b.width(), b.height() - kBarHeight));
    tableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    tableView_->dataSource = this;
    tableView_->delegate = this;
    view()->AddSubview(tableView_);
    clearHistoryBtn_ = qsearch::clearHistoryButton("清除历史记录");
    clearHistoryBtn_->AddTarget(this, tamor_platform::kTouchUpInside,
                                [this](tamor_platform::Control&, unsigned) { pressClearBtn(); });
    // Not added as a subview here: the table gets it through ViewForFooter. It stays hidden until
    // reload() finds history at the head of the list.
    clearHistoryBtn_->SetHidden(true);
    // The table was added after the bar, so the bar is raised again to keep the table from
    // covering it.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
    searchTextField()->BeginEditing();
}

// Runs on every return to the page too, so the district is read afresh: the button title,
// suggestion library and list then follow a city changed meanwhile. The button exists only after
// ViewDidLoad.
void QSearchViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    qsearch::switchSearchMode(0);
    const int district = selectedCityID();
    initSUGLibWithCityID(district >> 16);
    cityOptionBtn_->SetTitle(qsearch::districtName(district));
    textFieldEditingBeginAndChanged();
    searchTextField()->BeginEditing();
}

void QSearchViewController::ViewDidAppear(bool animated) {
    QBaseViewController::ViewDidAppear(animated);
    if (QMapLocationManager::getLocationServicesStatus() != 0)
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
            0, "开启定位服务", "定位服务未开启,请到系统设置中打开定位服务。", nullptr, "我知道了", nullptr);
}

void QSearchViewController::ViewWillDisappear(bool animated) {
    QBaseViewController::ViewWillDisappear(animated);
    // The drop-down is closed with the page so that it does not stay up over the next one.
    if (cityPicker) cityPicker->dismiss();
}

// Ids below 1 name no province and are ignored, as is the province already loaded. When
// initialisation fails the old number stays, so the next call for the same province tries again.
void QSearchViewController::initSUGLibWithCityID(int provinceId) {
    if (provinceId < 1 || provinceId == g_sugProvince) return;
    if (QNaviSearchHelper::getInstance()->InitSuggestSubSystem(provinceId)) g_sugProvince = provinceId;
}

void QSearchViewController::didReceiveMemoryWarning() {
    // While the page is in a navigation stack its suggestions may still be needed, so the library
    // is kept.
    if (navigationController()) return;
    QNaviSearchHelper::getInstance()->releaseSuggestSubSystem();
    // -1 equals no province that initSUGLibWithCityID accepts, so its next valid call builds the
    // library again.
    g_sugProvince = -1;
}

std::string QSearchViewController::trimmedText() { return qnavi::trim(searchTextField()->text()); }

// Clearing the field leaves a pending suggestion request running, but its answer cannot replace
// the history: a request made for "ab" carries that prefix, which no longer equals the empty text.
void QSearchViewController::textFieldEditingBeginAndChanged() {
    const std::string text = trimmedText();
    if (!text.empty()) {
        startRequestSUG();
        return;
    }
    suggestList_ = qsearch::historyRows();
    reload();
}

void QSearchViewController::startRequestSUG() {
    QCityPickerModel* picker = QCityPickerModel::getInstance();
    const ProvinceObject* chosen = picker ? picker->theLastSelectedProvince() : nullptr;
    // With no province chosen, 0 is passed to the check. Missing data puts the engine in online
    // mode before the request is queued.
    if (!QNaviSearchHelper::getInstance()->checkDataReady(chosen ? static_cast<int>(chosen->pID()) : 0))
        qsearch::switchSearchMode(1);
    // The earlier request is withdrawn, so fast typing does not pile up requests whose answers
    // would be out of date.
    if (sugRequest_) QNaviSearchProxy::sharedProxy()->removeOperation(sugRequest_.get());
    auto in = std::make_shared<QNaviGetInputSugInParam>();
    in->preFix = trimmedText();
    sugRequest_ = std::make_shared<QNaviSearchOperation>(in, this);
    // The prefix travels with the operation so that searchFinished can compare it with the field's
    // text at that time.
    sugRequest_->userInfo()["preFix"] = in->preFix;
    QNaviSearchProxy::sharedProxy()->addOperation(sugRequest_);
}

void QSearchViewController::reload() {
    if (!tableView_) return;
    qsearch::showClearButton(suggestList_, clearHistoryBtn_.get());
    tableView_->ReloadData();
}

// The row is not checked here: it is valid as long as reload() follows each change of
// suggestList_, which also supplies the row count.
std::shared_ptr<tamor_platform::TableViewCell> QSearchViewController::CellForRow(TableView& table, int row) {
    return qsearch::sugCell(table, *suggestList_[row]);
}

void QSearchViewController::DidSelectRow(TableView& table, int row) {
    table.SelectRow(-1);
    selectRow(row);
}

void QSearchViewController::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(suggestList_.size())) return;
    // Copies the shared pointer, so the entry stays alive even if setting the text leads to a new
    // list.
    const auto entry = suggestList_[row];
    searchTextField()->SetText(entry->name);
    // Type 0 marks a history row; suggestions have type 1 and are not logged here.
    if (entry->type == 0) qsearch::logEvent(1121);
    // Each submission starts from offline mode; the data check that follows may switch to online
    // after the user's consent.
    qsearch::switchSearchMode(0);
    handleStartRequestPOI();
}

// Returns false on both paths. Blank text starts nothing, and the log entry is written even if the
// data check held the search back.
bool QSearchViewController::textFieldShouldReturn() {
    const std::string text = trimmedText();
    if (text.empty()) return false;
    qsearch::switchSearchMode(0);
    handleStartRequestPOI();
    qsearch::logEvent(1120, text);
    return false;
}

// When the check returns false no request is built, and the alert it raised takes over.
void QSearchViewController::handleStartRequestPOI() {
    const int district = selectedCityID();
    if (checkDataOrAsk(district >> 16, qsearch::districtName(district), true)) startRequestPOI();
}

void QSearchViewController::startRequestPOI() {
    if (!location.valid() && QMapLocationManager::getLocationServicesStatus() == 0) {
        const QCoordinate last = QSearchManager::shareManager()->lastLocation();
        // The place is kept in the page, so later searches reuse it until reset() or the caller
        // changes it. It also counts as valid when searchFinished picks the city for its no-result
        // alert.
        if (last.valid()) location = last;
    }
    startRequestPOIWithType(searchType);
}

void QSearchViewController::startRequestPOIWithType(unsigned kind) {
    // Passing 0 means the page's own searchType.
    if (kind == 0) kind = searchType;
    searchTextField()->EndEditing();
    const QCoordinate centre = location.valid() ? location : QSearchManager::shareManager()->lastLocation();
    const std::string text = trimmedText();
    std::shared_ptr<QNaviSearchBaseInParam> in;
    // The category bit wins when both are set: searchType 3 searches the catalogue first, and
    // searchFinished falls back to the name search if that finds nothing.
    if (kind & 2u) {
        const auto* catalog = QSearchManager::shareManager()->catalogStorage();
        // The empty iterator merely gives the expression its type; without a catalogue the test
        // below stops before comparing it.
        const auto it = catalog ? catalog->find(text) : decltype(catalog->end()){};
        if (!catalog || it == catalog->end()) {
            // Not a category: the request ends silently, a turn later.
            std::weak_ptr<ViewController> weak = weak_from_this();
            // The weak pointer keeps the queued call from prolonging the page's life. With a null
            // operation searchFailed just hides the overlays and shows no message.
            tamor_platform::MainQueue::Async([weak] {
                if (auto page = std::static_pointer_cast<QSearchViewController>(weak.lock()))
                    page->searchFailed(nullptr);
            });
            return;
        }
        auto category = std::make_shared<QNaviSearchPoiByCircleInParam>();
        category->nDistrictID = selectedCityID();
        category->typeIDArray = {static_cast<int>(it->second)};
        category->circleRegion = qsearch::searchCircle(centre);
        // Fixed for categories; the caller's sortType applies to name searches alone.
        category->enSortType = 3;
        category->unPoiCnt = 100;
        in = category;
    } else {
        auto name = std::make_shared<QNaviSearchByNameInParam>();
        name->nDistrictID = selectedCityID();
        name->circleRegion = qsearch::searchCircle(centre);
        name->strName = text;
        name->eSortType = sortType;
        name->unPoiCount = 100;
        in = name;
    }
    auto op = std::make_shared<QNaviSearchOperation>(in, this);
    // The keywords later become the title of a category's result list.
    op->userInfo()["keywords"] = text;
    // Must come before queuePOIRequest, which queues whatever request is stored as the running
    // one.
    replacePOIRequest(op);
    if (queuePOIRequest(OfflineOverlay::Closable) && qsearch::searchMode() != 0) qsearch::logEvent(2194);
}

// Tries the name result, then the category result, then the suggestions; an answer none of them
// takes ends in searchFailed.
void QSearchViewController::searchFinished(QNaviSearchOperation* op) {
    hideOverlays();
    if (!op) return;
    // Holds the operation for the whole call: a fallback search replaces poiRequest_, which could
    // otherwise drop the last reference while op is in use.
    auto keep = op->shared_from_this();
    const bool succeeded = op->resultParam() && op->resultParam()->resultCode == kQNaviSearchSucceeded;
    if (isNameResultOfRequest(op)) {
        const auto pois = resultPois(*op);
        if (pois.empty()) {
            qsearch::logEvent(1123);
            std::string place = QSearchManager::shareManager()->curSearchDistrict()->cityName;
            // The alert names the current district's city, unless a multi-target page has a valid
            // location that lies in a known city.
            if (location.valid() && multiTarget)
                if (auto city = QSearchManager::shareManager()->getCityWithLocation(location)) place = city->cityName;
            if (qsearch::searchMode() != 0)
                qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
                    kQSearchAlertNoOnlineResult, "", "在" + place + "没有找到搜索结果", nullptr, "我知道了", nullptr);
            else
                showNoOfflineResult(place);
            return;
        }
        // Reached only with POIs in hand, so keywords that found nothing do not enter the history.
        QSearchManager::shareManager()->addSearchHistory(searchTextField()->text());
        handOverNameResult(*op, pois);
        return;
    }
    if (op == poiRequest_.get() && succeeded && op->result<QNaviSearchPoiByCircleOutParam>()) {
        const auto pois = resultPois(*op);
        if (!pois.empty()) {
            showPOICtrlWithList(pois, op->userInfo()["keywords"], keep);
            return;
        }
        // A category without hits is repeated as a name search if bit 0 is set. With searchType 2
        // it falls through to searchFailed, which stays silent for this result type.
        if (searchType & 1u) {
            startRequestPOIWithType(1);
            return;
        }
    }
    if (op == sugRequest_.get() && succeeded) {
        auto sug = op->result<QNaviGetInputSugOutParam>();
        // Only the answer to what the field still shows.
        if (sug && op->userInfo()["preFix"] == searchTextField()->text()) {
            const auto history = QSearchManager::shareManager()->getHistoryListByKeywords(op->userInfo()["preFix"]);
            // Suggestions already in the history are left out so that no word shows twice: history
            // a, b and suggestions b, c give the rows a, b, c, with c alone as type 1.
            std::vector<std::string> words;
            if (sug->sugArray)
                for (const auto& w : *sug->sugArray)
                    if (std::find(history.begin(), history.end(), w) == history.end()) words.push_back(w);
            // History has to come first, because the clear button shows only over a list beginning
            // with history and clearing removes just that leading run.
            suggestList_ = QSearchManager::modelsByNames(history, 0);
            for (const auto& m : QSearchManager::modelsByNames(words, 1)) suggestList_.push_back(m);
            reload();
            return;
        }
    }
    searchFailed(op);
}

// Accepts a null operation. The message and log entry are for operations holding a name result;
// failed suggestions and categories pass quietly, so typing is not interrupted.
void QSearchViewController::searchFailed(QNaviSearchOperation* op) {
    hideOverlays();
    if (op && op->result<QNaviSearchByNameOutParam>()) {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("搜索失败");
        qsearch::logEvent(1123, qsearch::searchMode() != 0 ? "online" : "offline");
    }
}

// Edits suggestList_ in place: rows of types 0, 0, 1 become the single type 1 row.
void QSearchViewController::pressClearBtn() {
    qsearch::clearHistory(suggestList_, tableView_.get(), clearHistoryBtn_.get());
}

void QSearchViewController::showPOICtrlWithList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois,
                                                const std::string& title,
                                                const std::shared_ptr<QNaviSearchOperation>& op) {
    // The opener's settings are read when the result arrives, not when the request was queued, so
    // a shareSearchCtrl call in between changes what the list receives.
    const auto proxy = QPoiPickerProxy::make(delegate, showNaviBtnWhenPickingPOI, multiTarget, location);
    QPoiPickerProxy::pushResultList(pois, title, op, proxy.get());
}

// The title is not used; the city list gets the operation itself and the same opener settings as
// the result list.
void QSearchViewController::showCityListCtrl(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& cities,
                                             const std::string&, const std::shared_ptr<QNaviSearchOperation>& op) {
    QPoiPickerProxy::pushCityList(cities, op,
                                  QPoiPickerProxy::make(delegate, showNaviBtnWhenPickingPOI, multiTarget, location));
}
