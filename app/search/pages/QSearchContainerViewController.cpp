/*
 * Shows the search history under a bar whose text field opens the keyword page instead of editing.
 * Each appearance reads the history and the current city afresh. A tapped row stores its text in
 * curSearchString_ and sets mode 0; handleStartRequestPOI then checks the city's data and
 * startRequestPOI queues the search. The answer comes to searchFinished, which hands it on to a
 * result list, a city list or one more search. The province last loaded for suggestions is a
 * file-level variable, so it outlives the page.
 */
#include "app/search/pages/QSearchContainerViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNaviStyle.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/pages/QCityPickerView.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/search/pages/QSearchCityListViewController.h"
#include "app/search/pages/QSearchViewController.h"
#include "app/widgets/NaviTKAlertCenter.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TextField;
using tamor_platform::View;

namespace {

constexpr double kContainerBarHeight = 75;
int g_containerSugProvince = 0;  // this page's own memory of the suggestion library

}  // namespace

QSearchContainerViewController::QSearchContainerViewController() { SetTitle("搜索"); }

int QSearchContainerViewController::sugLibProvince() { return g_containerSugProvince; }

void QSearchContainerViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    view()->SetBackgroundColor(Color::White());
    if (_customNavigationBar) {
        _customNavigationBar->SetFrame(Rect(0, 0, b.width(), kContainerBarHeight));
        if (_navigationBarBackgroundView) {
            _navigationBarBackgroundView->SetFrame(Rect(0, 0, b.width(), kContainerBarHeight));
            if (auto bg = qnavi::stretchedPageImage("search_navigation_bar_bg"))
                _navigationBarBackgroundView->SetImage(bg);
        }
        if (_titleLabel) {
            const Rect f = _titleLabel->frame();
            _titleLabel->SetFrame(Rect(f.x(), f.y() - 2, f.width(), f.height()));
        }
        // In the title row, clear of the city button below it.
        if (_returnBtn) _returnBtn->SetFrame(Rect(_returnBtn->frame().x(), 0, 36, 36));
    }
    // The bar starts at 31 and is 44 high, so it ends at 75, kContainerBarHeight, exactly where
    // the table begins.
    searchBar_ = View::Make<View>(Rect(0, 31, b.width(), 44));
    searchBar_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    searchBar_->SetBackgroundColor(Color::Clear());
    cityOptionBtn_ = makeCityButton();
    searchBar_->AddSubview(cityOptionBtn_);
    // The box begins at 63, where the city button (8 + 55) ends. Its icon spans 66 to 90, and the
    // text field starts at 90, so the text never runs under the icon.
    searchTextFieldBg_ =
        View::Make<ImageView>(Rect(63, 6, b.width() - 70, 33), qnavi::stretchedPageImage("search_textfield_bg"));
    searchTextFieldBg_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    searchTextFieldBg_->AddSubview(
        View::Make<ImageView>(Rect(3, 4, 24, 24), qnavi::pageImage("search_suggestion_icon")));
    searchBar_->AddSubview(searchTextFieldBg_);
    searchTextField_ = View::Make<TextField>(Rect(90, 12, b.width() - 105, 21));
    searchTextField_->placeholder = "请输入关键字,如酒店";
    searchTextField_->SetFont("", 15);
    searchTextField_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    searchTextField_->shouldBeginEditing = [this](TextField&) { return textFieldShouldBeginEditing(); };
    searchBar_->AddSubview(searchTextField_);
    // The whole framed box takes the tap, not only the text's line.
    searchTextFieldBg_->SetUserInteractionEnabled(true);
    // The recognizer holds the field weakly, so a tap after the field is gone does nothing.
    searchTextFieldBg_->AddGestureRecognizer(std::make_shared<tamor_platform::TapRecognizer>(
        1, [field = std::weak_ptr<TextField>(searchTextField_)](tamor_platform::TapRecognizer&) {
            if (auto f = field.lock()) f->BeginEditing();
        }));
    if (_customNavigationBar)
        _customNavigationBar->AddSubview(searchBar_);
    else
        view()->AddSubview(searchBar_);

    tableView_ = View::Make<TableView>(Rect(0, kContainerBarHeight, b.width(), b.height() - kContainerBarHeight));
    tableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    tableView_->dataSource = this;
    view()->AddSubview(tableView_);
    clearHistoryBtn_ = qsearch::clearHistoryButton("清空历史记录");
    clearHistoryBtn_->AddTarget(this, tamor_platform::kTouchUpInside,
                                [this](tamor_platform::Control&, unsigned) { pressClearBtn(); });
    // Stays hidden until reload() finds history rows to clear.
    clearHistoryBtn_->SetHidden(true);
    // The table was added last, so the navigation bar is put in front of it.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
}

// History and city can both change while the keyword page or the city picker is on top, so they
// are read on each appearance and not once in ViewDidLoad.
void QSearchContainerViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    suggestList_ = qsearch::historyRows();
    const auto city = QSearchManager::shareManager()->curSearchDistrict();
    cityOptionBtn_->SetTitle(city ? city->cityName : "");
    if (city) initSUGLibWithCityID(city->provinceID);
    reload();
}

void QSearchContainerViewController::ViewWillDisappear(bool animated) {
    QBaseViewController::ViewWillDisappear(animated);
    if (cityPicker) cityPicker->dismiss();
}

// Ids below 1 are ignored, and the province loaded last is not loaded again. Only that one is
// remembered: the calls 5, 5, 7, 5 initialise the library three times.
void QSearchContainerViewController::initSUGLibWithCityID(int provinceId) {
    if (provinceId < 1 || provinceId == g_containerSugProvince) return;
    QNaviSearchHelper::getInstance()->InitSuggestSubSystem(provinceId);
    g_containerSugProvince = provinceId;
}

void QSearchContainerViewController::reload() {
    // Nothing to refresh before ViewDidLoad has made the table and the button.
    if (!tableView_) return;
    qsearch::showClearButton(suggestList_, clearHistoryBtn_.get());
    tableView_->ReloadData();
}

// Returning false keeps this field from editing; the typing happens on the keyword page, which is
// given the field.
bool QSearchContainerViewController::textFieldShouldBeginEditing() {
    QSearchViewController::showFromController(this, searchTextField_.get());
    return false;
}

std::shared_ptr<tamor_platform::TableViewCell> QSearchContainerViewController::CellForRow(TableView& table, int row) {
    // The row is not checked here, so the table's idea of the row count must match suggestList_:
    // any change to the list has to be followed by a reload or by deleting the same rows from the
    // table.
    return qsearch::sugCell(table, *suggestList_[row]);
}

void QSearchContainerViewController::DidSelectRow(TableView& table, int row) {
    table.SelectRow(-1);
    selectRow(row);
}

void QSearchContainerViewController::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(suggestList_.size())) return;
    qsearch::logEvent(1121);
    curSearchString_ = suggestList_[row]->name;
    // The mode goes to 0 before the data check, because checkDataOrAsk may switch it to 1; done
    // afterwards, this would undo that choice.
    qsearch::switchSearchMode(0);
    handleStartRequestPOI();
}

void QSearchContainerViewController::handleStartRequestPOI() {
    QSearchManager* manager = QSearchManager::shareManager();
    const auto city = manager->curSearchDistrict();
    // The upper 16 bits of the district id are the province: 0x00050007 gives 5. On false the
    // alert is showing, and its online button calls startRequestPOI later, which is why the
    // keyword is kept in a member.
    if (checkDataOrAsk(manager->getCurSearchDistrictID() >> 16, city ? city->cityName : "", false)) startRequestPOI();
}

// Takes all its input from members and the search manager, so that the alerts' handler in the base
// class can run it again without arguments.
void QSearchContainerViewController::startRequestPOI() {
    QSearchManager* manager = QSearchManager::shareManager();
    auto in = std::make_shared<QNaviSearchByNameInParam>();
    in->nDistrictID = manager->getCurSearchDistrictID();
    // The last position as it is, even when there is none.
    in->circleRegion = qsearch::searchCircle(manager->lastLocation());
    in->strName = curSearchString_;
    in->eSortType = 2;
    in->unPoiCount = 100;
    auto op = std::make_shared<QNaviSearchOperation>(in, this);
    // searchFinished reads the keyword back from here, for the history and for the result page's
    // title, so each request must carry it.
    op->userInfo()["keywords"] = curSearchString_;
    // The request must be stored first: queuePOIRequest sends whatever poiRequest_ holds.
    replacePOIRequest(op);
    queuePOIRequest(OfflineOverlay::Closable);
}

void QSearchContainerViewController::searchFinished(QNaviSearchOperation* op) {
    hideOverlays();
    if (isNameResultOfRequest(op)) {
        // With a single city found, handOverNameResult starts a new search and replaces
        // poiRequest_, which may be the last owner of op; this reference keeps op alive until the
        // end of the block.
        auto keep = op->shared_from_this();
        const auto pois = resultPois(*op);
        if (!pois.empty()) {
            // Only keywords that found something enter the history.
            QSearchManager::shareManager()->addSearchHistory(op->userInfo()["keywords"]);
            handOverNameResult(*op, pois);
            return;
        }
        const auto city = QSearchManager::shareManager()->curSearchDistrict();
        const std::string place = city ? city->cityName : "";
        // A miss online ends with a message, while a miss in mode 0 offers to search online.
        // Accepting sets mode 1 and searches again, so a second miss takes the message branch and
        // the question does not repeat.
        if (qsearch::searchMode() != 0)
            qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("在" + place + "没有找到搜索结果");
        else
            showNoOfflineResult(place);
        return;
    }
    searchFailed(op);
}

void QSearchContainerViewController::searchFailed(QNaviSearchOperation* op) {
    hideOverlays();
    // Only an operation that carries a by-name result is reported as failed; the others end
    // silently.
    if (op && op->result<QNaviSearchByNameOutParam>())
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("搜索失败");
}

void QSearchContainerViewController::pressClearBtn() {
    // suggestList_ is edited in place and is also what NumberOfRows counts, so the list and the
    // table shrink together.
    qsearch::clearHistory(suggestList_, tableView_.get(), clearHistoryBtn_.get());
}

void QSearchContainerViewController::showPOICtrlWithList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois,
                                                         const std::string& title,
                                                         const std::shared_ptr<QNaviSearchOperation>& op) {
    // Only the search: a tapped row opens the POI map page.
    QPoiPickerProxy::pushResultList(pois, title, op, nullptr);
}

// The title is not needed: the city list finds the keyword in the operation's userInfo when it
// searches again.
void QSearchContainerViewController::showCityListCtrl(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& cities,
                                                      const std::string&,
                                                      const std::shared_ptr<QNaviSearchOperation>& op) {
    QPoiPickerProxy::pushCityList(cities, op, nullptr);
}
