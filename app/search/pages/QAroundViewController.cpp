/*
 * Runs the page that searches for places of a chosen category, or by keyword, around a centre
 * point. The centre is location_: with selectedAroundScopeType_ at 1 it stays as given, otherwise
 * it follows the user's position through updateLocationAsync. A tap on the grid or a pick from the
 * category page stores catName_ and typeIDs_, settles the centre, then passes through searchOrAsk,
 * which searches or first asks about missing offline data. The answer returns to searchFinished,
 * which opens a result list or reports that nothing was found. Location answers count only while
 * the locating_ token lives, and that token is dropped when the page goes away.
 */
#include "app/search/pages/QAroundViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/common/QNaviStyle.h"
#include "app/offline/OfflineResModel.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/search/pages/QSearchViewController.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::NotificationCenter;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

// Used for the bar's height, the shadow's top edge and the scroll view's top edge, so the three
// stay joined when it changes.
constexpr double kAroundBarHeight = 75;
constexpr double kGridHeight = 260;
// Follows from the grid: its top at 46 plus kGridHeight of 260 gives 306. Change the three
// together, or the last row may not scroll fully into view.
constexpr double kContentHeight = 306;
constexpr const char* kLocating = "正在定位...";
// The missing-data messages of a tapped category (after a position
// request) and of one decided at once.
constexpr const char* kMissingAfterLocating = "缺少【%@】离线数据,请进入数据管理下载地图数据,或者联网搜索";
constexpr const char* kMissing = "缺少[%@]离线数据,请进入数据管理下载地图数据,或者联网搜索";

// Puts the word in place of the first %@ only; the 2 is the length of that mark. A format without
// the mark comes back unchanged.
std::string Fill(const char* format, const std::string& word) {
    std::string s(format);
    const std::size_t at = s.find("%@");
    if (at != std::string::npos) s.replace(at, 2, word);
    return s;
}

// Packs the province into the upper 16 bits and the city into the lower 16. Province 2 with city 5
// gives 2 * 65536 + 5 = 131077. The mask keeps a city id that is negative or wider than 16 bits
// from spilling into the province half.
int DistrictId(const QCityModel& city) {
    return static_cast<int>((static_cast<uint32_t>(city.provinceID) << 16) |
                            (static_cast<uint32_t>(city.cityID) & 0xFFFFu));
}

}  // namespace

QAroundViewController::QAroundViewController() : hotCatalogs(QSearchManager::hotCatalogList()) { SetTitle("搜周边"); }

// The grid and the notification centre were both handed this object's address, so both are told to
// forget it before it goes.
QAroundViewController::~QAroundViewController() {
    NotificationCenter::Default().RemoveObserversOf(this);
    if (gridView_) {
        gridView_->setDataSource(nullptr);
        gridView_->setDelegate(nullptr);
    }
}

void QAroundViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    qpage::addPatternBackground(view().get());
    // The taller bar with the centre's address.
    if (_customNavigationBar) {
        _customNavigationBar->SetFrame(Rect(0, 0, b.width(), kAroundBarHeight));
        _customNavigationBar->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        if (_navigationBarBackgroundView) {
            _navigationBarBackgroundView->SetFrame(Rect(0, 0, b.width(), kAroundBarHeight));
            _navigationBarBackgroundView->SetImage(qnavi::stretchedPageImage("around_navigation_bar_bg"));
            _navigationBarBackgroundView->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        }
        // The taller bar shifts the title and the return button up by two points; either may be
        // absent.
        for (View* v : {static_cast<View*>(_titleLabel.get()), static_cast<View*>(_returnBtn.get())})
            if (v) {
                const Rect f = v->frame();
                v->SetFrame(Rect(f.x(), f.y() - 2, f.width(), f.height()));
            }
        _customNavigationBar->AddSubview(
            View::Make<ImageView>(Rect(8, 44, 20, 25), qnavi::pageImage("around_location_icon")));
        // Starts with the locating text, which stands until setLocation or refreshCentre writes
        // something else.
        locationLabel_ = View::Make<Label>(Rect(30, 45, 270, 21), kLocating);
        locationLabel_->SetFont("bold", 14);
        locationLabel_->SetTextColor(Color::White());
        locationLabel_->SetBackgroundColor(Color::Clear());
        locationLabel_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        _customNavigationBar->AddSubview(locationLabel_);
    }
    if (shadowView_) shadowView_->SetFrame(Rect(0, kAroundBarHeight, b.width(), shadowView_->frame().height()));

    scrollView_ =
        View::Make<tamor_platform::ScrollView>(Rect(0, kAroundBarHeight, b.width(), b.height() - kAroundBarHeight));
    scrollView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    scrollView_->SetContentSize({0, kContentHeight});
    view()->AddSubview(scrollView_);
    auto fieldBg =
        View::Make<ImageView>(Rect(8, 8, b.width() - 16, 33), qnavi::stretchedPageImage("around_search_text_bg"));
    fieldBg->SetUserInteractionEnabled(true);
    fieldBg->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    scrollView_->AddSubview(fieldBg);
    keywordField_ = View::Make<tamor_platform::TextField>(Rect(35, 8, b.width() - 16 - 35 - 15, 26));
    keywordField_->placeholder = "请输入关键字,如酒店";
    keywordField_->SetFont("", 14);
    // The framed background image shows through: the field runs a point
    // past its bottom line.
    keywordField_->SetBackgroundColor(tamor_platform::Color::Clear());
    keywordField_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    // The handler returns false, so the field acts as a button that opens the search page and
    // never takes text itself.
    keywordField_->shouldBeginEditing = [this](tamor_platform::TextField&) { return textFieldShouldBeginEditing(); };
    fieldBg->AddSubview(keywordField_);
    gridView_ = View::Make<qnavi::QGridView>(Rect(7, 46, b.width() - 14, kGridHeight));
    gridView_->SetTag(kGridTag);
    gridView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    gridView_->setDataSource(this);
    gridView_->setDelegate(this);
    scrollView_->AddSubview(gridView_);
    // Comes after the data source is set, since the cells and row heights are supplied by this
    // object from hotCatalogs.
    gridView_->reload();
    // The scroll view was added after the bar, so the bar has to be raised above it again.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
}

// The outer rows are slightly taller than the inner ones. Nine entries make (9 + 2) / 3 = 3 rows
// of 88, 85 and 86, 259 in total, which fits kGridHeight. With a single row the first test wins
// and gives 88.
std::optional<double> QAroundViewController::gridViewHeightOfRow(qnavi::QGridView&, int row) {
    const int rows = (static_cast<int>(hotCatalogs.size()) + 2) / 3;
    return row == 0 ? 88.0 : row == rows - 1 ? 86.0 : 85.0;
}

// Builds the image name from the cell's place: 0 for the first, 2 for the last, 1 between, row
// digit before column digit. In a 3 by 3 grid, index 5 is row 1, column 2, so the name is
// grid_bg_12. When there is only one row, its digit is 0, not 2.
std::string QAroundViewController::cellBackgroundName(int row, int column, int rows, int columns) {
    auto code = [](int i, int n) { return i == 0 ? '0' : i == n - 1 ? '2' : '1'; };
    return std::string("grid_bg_") + code(row, rows) + code(column, columns);
}

std::shared_ptr<qnavi::QGridViewCell> QAroundViewController::gridViewCellAtIndex(qnavi::QGridView& grid, int index) {
    auto cell = grid.createCellAtIndex(index);
    // Rounds up so that a partly filled last row counts: 7 entries give 3 rows. The three columns
    // must agree with the row count in gridViewHeightOfRow.
    const int columns = 3, rows = (static_cast<int>(hotCatalogs.size()) + columns - 1) / columns;
    const std::string bg = cellBackgroundName(index / columns, index % columns, rows, columns);
    const Rect cb = cell->bounds();
    auto normal = View::Make<ImageView>(cb, qnavi::stretchedPageImage(bg));
    auto pressed = View::Make<ImageView>(cb, qnavi::stretchedPageImage(bg + "_pressed"));
    for (auto* v : {normal.get(), pressed.get()})
        v->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    cell->setBackgroundView(normal);
    cell->setSelectedBackgroundView(pressed);
    // An index outside the catalogue still yields a cell with both backgrounds, but without icon
    // or label.
    if (index >= 0 && index < static_cast<int>(hotCatalogs.size())) {
        const QHotCatalog& entry = hotCatalogs[index];
        auto icon = View::Make<ImageView>(Rect((cb.width() - 30) / 2, 17, 30, 30), qnavi::pageImage(entry.iconName));
        icon->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleRightMargin);
        cell->AddSubview(icon);
        auto label = View::Make<Label>(Rect(0, 51, cb.width(), 25), entry.catalogName);
        label->SetFont("bold", 14);
        label->SetTextColor(qpage::grey(0.4));
        label->SetBackgroundColor(Color::Clear());
        label->SetAlignment(tamor_platform::TextAlignment::Center);
        label->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        cell->AddSubview(label);
    }
    return cell;
}

void QAroundViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    // Each appearance starts again from mode 0, the offline one, and moves to mode 1 when the
    // offline data is not ready. A switch to online search made during an earlier stay therefore
    // does not carry over.
    qsearch::switchSearchMode(0);
    if (!OfflineResModel::getInstance()->isDataReady()) qsearch::switchSearchMode(1);
    refreshCentre();
    // Removing first keeps a repeated appearance from registering twice, which would run
    // refreshCentre twice for one return to the foreground.
    NotificationCenter::Default().RemoveObserversOf(this);
    NotificationCenter::Default().AddObserver(this, kQNaviNotificationDidEnterForeground, nullptr,
                                              [this](const tamor_platform::Notification&) { refreshCentre(); });
}

// Undoes what appearing set up: foreground notices stop, and location answers still on their way
// are ignored.
void QAroundViewController::ViewWillDisappear(bool animated) {
    QBaseViewController::ViewWillDisappear(animated);
    NotificationCenter::Default().RemoveObserversOf(this);
    dropLocationRequest();
}

void QAroundViewController::WillRotate(int to, uint64_t durationMs) {
    QBaseViewController::WillRotate(to, durationMs);
    if (gridView_) {
        const Rect f = gridView_->frame();
        // The autoresizing mask covers only the width, so the height is put back to its fixed
        // value here.
        gridView_->SetFrame(Rect(f.x(), f.y(), f.width(), kGridHeight));
    }
    if (scrollView_) scrollView_->SetContentSize({0, kContentHeight});
}

// Stores the centre even when it is invalid or the label does not exist yet; later steps read
// location_, not the label. An invalid point, or one without a description, leaves the label
// blank.
void QAroundViewController::setLocation(QCoordinate location) {
    location_ = location;
    if (!locationLabel_) return;
    std::optional<std::string> text;
    if (location.valid()) text = QSearchManager::shareManager()->getDescriptionWithLocation(location);
    locationLabel_->SetText(text.value_or(""));
}

void QAroundViewController::refreshCentre() {
    // A fixed centre is only described again; the user's position is not requested, as the answer
    // would overwrite it.
    if (selectedAroundScopeType_ == 1) {
        if (location_.valid()) setLocation(location_);
        return;
    }
    // A known last position is shown at once and refreshed without an overlay. Without one there
    // is nothing useful to show, so the request runs with the overlay.
    const QCoordinate last = QSearchManager::shareManager()->lastLocation();
    if (last.valid()) {
        setLocation(last);
        updateLocationAsync(true);
    } else {
        if (locationLabel_) locationLabel_->SetText(kLocating);
        updateLocationAsync(false);
    }
}

void QAroundViewController::hideLocationOverlay() {
    if (auto hud = locatingHud_.lock()) hud->Hide(true);
    locatingHud_.reset();
}

// Releasing the token makes the weak references held by pending callbacks expire, so they return
// before touching this object.
void QAroundViewController::dropLocationRequest() {
    locating_.reset();
    hideLocationOverlay();
}

// Requests the position and stores it as the centre. The completion runs only on success and after
// setLocation, so callers can read location_ and ignore the argument. When the request fails or
// cannot start, the centre becomes invalid and the completion is skipped. The silent flag
// suppresses only the overlay; failure messages still appear.
void QAroundViewController::updateLocationAsync(bool silent, std::function<void(QCoordinate)> completion) {
    if (!silent) {
        // Only one overlay is tracked, so an earlier one is taken down before its reference is
        // overwritten.
        hideLocationOverlay();
        if (View* window = qpage::appWindow()) locatingHud_ = qnavi::QNaviProgressOverlay::showHUDAddedTo(window, true);
    }
    // Answers are heard while the page shows: leaving it drops them.
    if (!locating_) locating_ = std::make_shared<bool>(true);
    // Requests made during one stay share the token, so a second does not cancel the first. Coming
    // back creates a new token, and callbacks from the earlier stay remain dead.
    std::weak_ptr<bool> alive = locating_;
    const bool asked = QSearchManager::shareManager()->getLocation(
        [this, alive, silent, completion](QCoordinate found) {
            if (!alive.lock()) return;
            setLocation(found);
            if (!silent) hideLocationOverlay();
            if (completion) completion(found);
        },
        [this, alive, silent] {
            if (!alive.lock()) return;
            if (!silent) hideLocationOverlay();
            setLocation(QCoordinate::invalid());
            qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("暂时无法获取您的位置,请稍后重试");
        });
    // A false return means the request was not started, so the lines below do the clean-up that
    // the failure callback would otherwise do.
    if (asked) return;
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
        0, "开启定位服务", "定位服务未开启,请到系统设置中打开定位服务。", nullptr, "我知道了", nullptr);
    setLocation(QCoordinate::invalid());
    if (!silent) hideLocationOverlay();
}

bool QAroundViewController::textFieldShouldBeginEditing() {
    qsearch::logEvent(1125);
    if (keywordField_) keywordField_->EndEditing();
    if (selectedAroundScopeType_ == 1) {
        showSearchCtrlWithTextField();
    } else {
        std::weak_ptr<bool> alive = alive_;
        // The search page needs a centre, so it opens only once the position has been found; on
        // failure the user stays here with the message.
        updateLocationAsync(false, [this, alive](QCoordinate) {
            if (alive.lock()) showSearchCtrlWithTextField();
        });
    }
    return false;
}

// Null when the centre is invalid, so callers test the result before using it.
std::shared_ptr<QCityModel> QAroundViewController::centreCity() const {
    return location_.valid() ? QSearchManager::shareManager()->getCityWithLocation(location_) : nullptr;
}

void QAroundViewController::showSearchCtrlWithTextField() {
    // The search page is a shared instance, so its settings are written again before each showing.
    auto search = QSearchViewController::shareSearchCtrl();
    if (auto city = centreCity()) search->setSelectedCityID(DistrictId(*city));
    search->setShowCityPicker(false);
    search->multiTarget = true;
    search->location = location_;
    search->sortType = 1;
    search->showFromControllerInstance(this, keywordField_.get());
}

// The lookup key is the province id, not the city id. An unknown centre counts as not downloaded
// and so leads to the missing-data path.
bool QAroundViewController::checkCityDownloaded() {
    const auto city = centreCity();
    return city && QSearchManager::shareManager()->getCityWithID(city->provinceID).has_value();
}

// Chooses one of three ways: with local data it searches at once; with the stored flag set it
// switches to online search without asking; otherwise it shows the alert and starts nothing here.
// catName_, typeIDs_ and the centre must be set before the call.
void QAroundViewController::searchOrAsk(const char* missingDataFormat) {
    if (checkCityDownloaded()) {
        startRequestPOI();
        return;
    }
    if (QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(kQSearchHasShowAlert, false)) {
        qsearch::switchSearchMode(1);
        startRequestPOI();
        return;
    }
    const auto city = centreCity();
    const std::string online = "联网搜索", download = "下载离线数据";
    // With no known city, the mark in the message is filled with an empty string.
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kQSearchAlertLackData, "缺少地图数据",
                                                                  Fill(missingDataFormat, city ? city->cityName : ""),
                                                                  this, "取消", &online, &download);
}

void QAroundViewController::gridViewDidSelectCellAtIndex(qnavi::QGridView&, int index) {
    if (index < 0 || index >= static_cast<int>(hotCatalogs.size())) return;
    const QHotCatalog& entry = hotCatalogs[index];
    catName_ = entry.catalogName;
    typeIDs_ = entry.typeIDs;
    // An entry without type ids is looked up by name, so typeIDs_ holds at least one value from
    // here on, if only 0.
    if (typeIDs_.empty()) {
        // The catalogue's id for the name; 0 when it has none.
        int id = 0;
        if (const auto* table = QSearchManager::shareManager()->catalogStorage()) {
            const auto it = table->find(entry.catalogName);
            if (it != table->end()) id = static_cast<int>(it->second);
        }
        typeIDs_ = {id};
    }
    if (catName_.empty()) return;
    qsearch::logEvent(1127, catName_);
    // This entry is no category to search for: it opens the full list, whose pick comes back
    // through categoryViewController and replaces the name and ids stored above.
    if (catName_ == "更多") {
        auto more = std::make_shared<QMoreCategoryViewController>();
        more->delegate = this;
        qnavi::QBaseNavigationController::GetInstance()->Push(more, true);
        return;
    }
    // When the centre follows the user, a fresh position is fetched first, so the data check and
    // the search both use the current place.
    if (selectedAroundScopeType_ == 0) {
        std::weak_ptr<bool> alive = alive_;
        updateLocationAsync(false, [this, alive](QCoordinate) {
            if (alive.lock()) searchOrAsk(kMissingAfterLocating);
        });
    } else {
        searchOrAsk(kMissing);
    }
}

void QAroundViewController::categoryViewController(QMoreCategoryViewController&, const std::vector<int>& typeIDs,
                                                   const std::string& typeName) {
    typeIDs_ = typeIDs;
    catName_ = typeName;
    if (selectedAroundScopeType_ == 0) {
        // Returns to offline mode before the check; searchOrAsk may switch to online again if the
        // data is missing.
        qsearch::switchSearchMode(0);
        std::weak_ptr<bool> alive = alive_;
        updateLocationAsync(false, [this, alive](QCoordinate) {
            if (alive.lock()) searchOrAsk(kMissing);
        });
    } else {
        searchOrAsk(kMissing);
    }
}

void QAroundViewController::startRequestPOIWithTypeIDs(const std::vector<int>& typeIDs, const std::string& name) {
    auto circle = qsearch::searchCircle(location_);
    if (typeIDs.empty()) {
        std::weak_ptr<bool> alive = alive_;
        // Reports the failure from the main queue, after this call has returned, so the caller
        // does not get searchFailed in the middle of its own work.
        tamor_platform::MainQueue::Async([this, alive] {
            if (alive.lock()) searchFailed(nullptr);
        });
        return;
    }
    auto in = std::make_shared<QNaviSearchPoiByCircleInParam>();
    if (auto city = centreCity()) in->nDistrictID = DistrictId(*city);
    for (int id : typeIDs) in->typeIDArray.emplace_back(id);  // made in place: no variant moved
    in->circleRegion = circle;
    in->enSortType = 1;
    in->unPoiCnt = 100;
    auto op = std::make_shared<QNaviSearchOperation>(in, this);
    // The name travels with the operation, so the results are titled by the search that produced
    // them even if catName_ has changed meanwhile.
    op->userInfo()["catName"] = name;
    // Must come before queueing, because searchFinished accepts only the operation that
    // poiRequest_ holds.
    replacePOIRequest(op);
    queuePOIRequest(OfflineOverlay::Closable);
}

void QAroundViewController::searchFinished(QNaviSearchOperation* op) {
    hideOverlays();
    // An answer from an operation other than the current one is treated as a failure, as are a
    // missing result, a code other than success and a result of another type.
    if (!op || op != poiRequest_.get() || !op->resultParam() ||
        op->resultParam()->resultCode != kQNaviSearchSucceeded || !op->result<QNaviSearchPoiByCircleOutParam>()) {
        searchFailed(op);
        return;
    }
    // Shared ownership lets the result list hold on to the operation through lastSearchOp after
    // this method returns.
    auto keep = op->shared_from_this();
    const auto pois = resultPois(*op);
    if (!pois.empty()) {
        auto list = std::make_shared<QPOIPickerViewController>(pois, op->userInfo()["catName"]);
        list->multiTarget = true;
        list->lastSearchOp = keep;
        // Only a fixed centre is handed on to the list.
        if (selectedAroundScopeType_ == 1) list->location = location_;
        qnavi::QBaseNavigationController::GetInstance()->Push(list, true);
        return;
    }
    // The current search district is the fallback name; the centre's own city replaces it when
    // known.
    std::string place = QSearchManager::shareManager()->curSearchDistrict()->cityName;
    if (auto city = centreCity()) place = city->cityName;
    // An empty offline result gets its own prompt naming the place, while an empty online one gets
    // a short message with the category.
    if (qsearch::searchMode() == 0)
        showNoOfflineResult(place);
    else
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("在周边没有找到" + op->userInfo()["catName"]);
}

// The operation is not read, so the null sent for an empty id list is fine. No message is shown
// from here.
void QAroundViewController::searchFailed(QNaviSearchOperation*) { hideOverlays(); }

void QAroundViewController::searchCancelHandler() {
    hideOverlays();
    replacePOIRequest(nullptr);
}
