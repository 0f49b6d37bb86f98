/*
 * Shows an editable list of route stops and passes it on for planning. The list is held twice, as
 * the row count in rowsNumber_ and as the places in routesInfos_, and handlers change both before
 * they call reloadRows, which rebuilds the cells, the text fields and the enabled state of the
 * plan button. Where the row count changes, layoutButtons then moves the three buttons under the
 * rows. handleRequestRoutes copies the places that have a position into the shared route-plan
 * manager and starts the proxy. A picked departure time reaches that manager earlier, from
 * dateChanged.
 */
#include "app/routeplan/pages/QIWillGoRouteCustomView.h"

#include <cstdio>

#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/routeplan/pages/QIWillGoViewController.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

namespace {

void CustomLogEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }
Color CustomGrey(double v) { return Color{static_cast<float>(v), static_cast<float>(v), static_cast<float>(v), 1}; }
tamor_platform::ImageRef Stretch(const std::string& name, double x, double y) {
    return qnavi::loadImageStretch(name, {x, y}, {1, 1});
}

// A row: plain, without a selected look.
class QRouteCustomCell : public TableViewCell {
    TAMOR_UI_CLASS(QRouteCustomCell, TableViewCell)
public:
    QRouteCustomCell() : TableViewCell("") { SetBackgroundColor(Color::Clear()); }
    void SetSelectedLook(bool) override {}
};

// The rows' table: its cells in the view tree in row order, as they are
// on screen (a row's controls are then found as the N-th of their kind).
class QRouteCustomTableView : public TableView {
    TAMOR_UI_CLASS(QRouteCustomTableView, TableView)
public:
    using TableView::TableView;

protected:
    // The base layout runs first, then each row's cell is brought to the front in ascending order,
    // which leaves the cells last among the subviews and sorted by row. Rows for which the table
    // returns no cell are skipped.
    void LayoutSubviews() override {
        TableView::LayoutSubviews();
        for (int row = 0; row < NumberOfRows(0); ++row)
            if (TableViewCell* cell = CellForRow(tamor_platform::IndexPath{0, row})) BringSubviewToFront(cell);
    }
};

}  // namespace

// Fills the model first, because building the table already asks for rows. The places are shared
// with the caller, not copied.
QIWillGoRouteCustomView::QIWillGoRouteCustomView(const Rect& frame, QIWillGoViewController* viewController,
                                                 Place startPoint, Place endPoint,
                                                 const std::vector<Place>& middlePoints)
    : QBaseView(frame), viewController_(viewController) {
    SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleWidth |
                        tamor_platform::kFlexibleRightMargin | tamor_platform::kFlexibleTopMargin |
                        tamor_platform::kFlexibleHeight | tamor_platform::kFlexibleBottomMargin);
    auto background = View::Make<ImageView>(bounds(), Stretch("common_bg", 0, 5));
    background->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    background->SetUserInteractionEnabled(false);
    AddSubview(background);

    // At most three waypoints fit between the start and the destination.
    const int middles = std::min(static_cast<int>(middlePoints.size()), kMaxRows - 2);
    // Always 2 to 5: with no waypoints it is 2, and with seven given, min(7, 3) + 2 = 5 and the
    // last four are ignored.
    rowsNumber_ = middles + 2;
    // Each row starts with its own empty place, so a missing start, destination or waypoint leaves
    // an empty row and not a null entry.
    for (int i = 0; i < rowsNumber_; ++i) routesInfos_.push_back(std::make_shared<QMSearchPoiInfo>());
    if (startPoint) routesInfos_.front() = startPoint;
    if (endPoint) routesInfos_.back() = endPoint;
    // Waypoint k goes to row k + 1. A null one keeps its empty row; later waypoints do not move
    // up.
    for (int k = 0; k < middles; ++k)
        if (middlePoints[k]) routesInfos_[k + 1] = middlePoints[k];

    // The order matters: the buttons are added as subviews of the table, and the readiness check
    // can only set the plan button once it exists.
    constructTableView();
    constructButtons();
    determinIsRoutesInfoReady();
    // Only a missing start is filled in later. The task captures this, so it is queued under
    // performKey, which lets the destructor cancel it.
    if (!startPoint)
        tamor_platform::RunLoop::Main().PerformAfter(performKey(), kDefaultStartDelayMs,
                                                     [this] { handleSetDefaultStartPoint(); });
    constructPopupMenu();
}

QIWillGoRouteCustomView::~QIWillGoRouteCustomView() {
    QNaviSearchProxy::sharedProxy()->dropOperation(ReGeoOperation_);
    // A task still waiting would call into a destroyed view; the key must be the same as the one
    // used in the constructor.
    tamor_platform::RunLoop::Main().CancelPerforms(performKey());
    // The table, the grid and the fields are held by shared pointers and may outlive this view, so
    // their ways back to it are cut here.
    if (customRouteTableView_) customRouteTableView_->dataSource = nullptr;
    if (popupGrid_) popupGrid_->setDelegate(nullptr);
    for (auto& field : routesEditors_) field->shouldBeginEditing = field->shouldClear = nullptr;
    // The menu lies on the root page's view: it goes with this view, and a
    // finger still on it hears its touch cancelled.
    for (View* v : {popupView_.get(), blackOpaqueBg_.get()}) {
        if (!v) continue;
        tamor_platform::Screen::Main().CancelTouchesIn(v);
        v->RemoveFromSuperview();
    }
    qnavi::QAlertViewManager::getInstance()->dismiss();
}

// The object's address makes the key differ between live views, so one view's destructor does not
// cancel another's task. The buffer is large enough for a 64-bit address: 18 characters for 0x and
// 16 digits, 27 for the suffix and 1 for the terminator make 46 of 48.
std::string QIWillGoRouteCustomView::performKey() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%p/handleSetDefaultStartPoint", static_cast<const void*>(this));
    return buf;
}

void QIWillGoRouteCustomView::constructTableView() {
    customRouteTableView_ = View::Make<QRouteCustomTableView>(bounds());
    customRouteTableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    customRouteTableView_->SetBackgroundColor(Color::Clear());
    customRouteTableView_->bounces = false;
    customRouteTableView_->dataSource = this;
    // Editing mode stays on so that rows can be dragged at any time; the data source allows every
    // move and gives the editing style None.
    customRouteTableView_->SetEditing(true);
    auto tap = std::make_shared<tamor_platform::TapRecognizer>(
        1, [this](tamor_platform::TapRecognizer& t) { handleTapGesture(t.touchLocation()); });
    // The recognizer covers the whole table, so touches must still reach the buttons and fields
    // inside it.
    tap->cancelsTouchesInView = false;
    customRouteTableView_->AddGestureRecognizer(tap);
    AddSubview(customRouteTableView_);
    customRouteTableView_->ReloadData();
}

void QIWillGoRouteCustomView::constructButtons() {
    // The buttons scroll with the rows because they lie in the table. With 2 rows this one is at
    // 51 * 2 + 12 = 114 and the pair below it at 102 + 65 = 167. layoutButtons repeats the offsets
    // 12 and 65, so change them in both places.
    startTimeBtn_ = View::Make<Button>(Rect(6, kRowHeight * rowsNumber_ + 12, 308, 48));
    startTimeBtn_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    startTimeBtn_->SetTitle(startTimeTitle(startRouteTime_.get()));
    startTimeBtn_->SetTitleColor(CustomGrey(0.4));
    startTimeBtn_->SetBackgroundImage(Stretch("frame_enter", 5, 5));
    startTimeBtn_->SetBackgroundImage(Stretch("frame_enter", 5, 5), tamor_platform::kStateHighlighted);
    startTimeBtn_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](tamor_platform::Control&, unsigned) { showPicker(); });
    customRouteTableView_->AddSubview(startTimeBtn_);

    clearRoutesButton_ = View::Make<Button>(Rect(41, kRowHeight * rowsNumber_ + 65, 135, 40));
    clearRoutesButton_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleRightMargin);
    clearRoutesButton_->SetTitle("重置路线");
    clearRoutesButton_->SetTitleColor(CustomGrey(0.4));
    clearRoutesButton_->SetFont("bold", 16);
    clearRoutesButton_->SetBackgroundImage(Stretch("btn_white", 5, 5));
    clearRoutesButton_->SetBackgroundImage(Stretch("btn_white_press", 5, 5), tamor_platform::kStateHighlighted);
    clearRoutesButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                                  [this](tamor_platform::Control&, unsigned) { handleClearRoutes(); });
    customRouteTableView_->AddSubview(clearRoutesButton_);

    // Placed from the reset button's frame: 41 + 135 + 4 puts the plan button at x = 180, on the
    // same line.
    const Rect reset = clearRoutesButton_->frame();
    routePlanButton_ = View::Make<Button>(Rect(reset.x() + reset.width() + 4, reset.y(), 135, 40));
    routePlanButton_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleWidth);
    routePlanButton_->SetTitle("路线规划");
    routePlanButton_->SetTitleColor(Color::White());
    routePlanButton_->SetTitleColor(Color{0.5765f, 0.8902f, 0.7490f, 1}, tamor_platform::kStateDisabled);
    routePlanButton_->SetFont("bold", 16);
    routePlanButton_->SetBackgroundImage(Stretch("btn_gress", 5, 5));
    routePlanButton_->SetBackgroundImage(Stretch("btn_gress_press", 5, 5), tamor_platform::kStateHighlighted);
    routePlanButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                                [this](tamor_platform::Control&, unsigned) { handleRequestRoutes(); });
    customRouteTableView_->AddSubview(routePlanButton_);
    // The content height is taken from the plan button, which exists only now. For 2 rows it
    // becomes 167 + 40 + 100 = 307.
    customRouteTableViewReloadData();
}

// Moves the buttons to match rowsNumber_. Only y is set; x is read back from the frame, since
// autoresizing may have changed it.
void QIWillGoRouteCustomView::layoutButtons() {
    qnavi::setOrigin(startTimeBtn_.get(), {startTimeBtn_->frame().x(), kRowHeight * rowsNumber_ + 12});
    qnavi::setOrigin(clearRoutesButton_.get(), {clearRoutesButton_->frame().x(), kRowHeight * rowsNumber_ + 65});
    qnavi::setOrigin(routePlanButton_.get(), {routePlanButton_->frame().x(), kRowHeight * rowsNumber_ + 65});
}

void QIWillGoRouteCustomView::customRouteTableViewReloadData() {
    customRouteTableView_->ReloadData();
    // Uses the button's present position, so after a change in the row count the height is right
    // only once layoutButtons has run. Without a button an empty frame stands in.
    const Rect plan = routePlanButton_ ? routePlanButton_->frame() : Rect();
    customRouteTableView_->SetContentSize({320, plan.y() + plan.height() + 100});
}

// Expects rowsNumber_ and routesInfos_ to be up to date already. The old fields are dropped before
// the reload because CellForRow appends the new ones.
void QIWillGoRouteCustomView::reloadRows() {
    routesEditors_.clear();
    // The buttons below the rows stay within the content.
    customRouteTableViewReloadData();
    determinIsRoutesInfoReady();
}

// Home and office show a fixed word whatever their name is. My location and a map point add the
// name in brackets if there is one. Other sources show the name, or the description when the name
// is empty; if both are empty the field is left with its placeholder.
std::string QIWillGoRouteCustomView::rowText(const QMSearchPoiInfo& poi) {
    switch (poi.sourceType) {
        case kQNaviNodeMyLocation:
            return poi.strName.empty() ? "我的位置" : "我的位置(" + poi.strName + ")";
        case kQNaviNodeHome:
            return "家";
        case kQNaviNodeOffice:
            return "公司";
        case kQNaviNodeMapPoint:
            return poi.strName.empty() ? "图区选的点" : "图区选的点(" + poi.strName + ")";
        default:
            return poi.strName.empty() ? poi.strDiscription : poi.strName;
    }
}

std::shared_ptr<TableViewCell> QIWillGoRouteCustomView::CellForRow(TableView& table, int row) {
    // Row 0 starts a new set of fields and each row appends its own, so routesEditors_[i] is the
    // field of row i as long as the table asks for the rows in ascending order.
    if (row == 0) routesEditors_.clear();
    auto cell = std::make_shared<QRouteCustomCell>();
    cell->SetFrame(Rect(0, 0, table.bounds().width(), kRowHeight));
    auto box = View::Make<View>(Rect(0, 0, 320, kRowHeight));
    box->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    cell->AddSubview(box);
    auto frame = View::Make<ImageView>(Rect(41, 3, 274, 48), Stretch("frame_enter", 5, 5));
    frame->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    box->AddSubview(frame);
    auto divider = View::Make<ImageView>(Rect(279, 13, 1, 31), qnavi::packageImageNamed("line_1"));
    divider->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    box->AddSubview(divider);
    const bool first = row == 0, last = row == rowsNumber_ - 1;
    // Start offsets of the vertical lines, each 22 high, that join the icons of neighbouring rows.
    // A waypoint has two, 0 to 22 and 29 to 51, reaching both edges of the 51-point row; the start
    // has one going down and the destination one from the top. They are added before the left
    // button, which therefore lies over them.
    std::vector<double> connectors;
    if (first) connectors = {40};
    if (last) connectors = {0};
    if (!first && !last) connectors = {0, 29};
    for (double y : connectors)
        box->AddSubview(View::Make<ImageView>(Rect(23, y, 1, 22), qnavi::packageImageNamed("line_2")));

    auto left = View::Make<Button>(Rect(9, 12, 29, 29));
    if (first) {
        left->SetBackgroundImage(qnavi::packageImageNamed("icon_start"));
        left->SetUserInteractionEnabled(false);
    } else if (!last) {
        left->SetBackgroundImage(qnavi::packageImageNamed("btn_minus"));
        left->SetBackgroundImage(qnavi::packageImageNamed("btn_minus_press"), tamor_platform::kStateHighlighted);
        left->SetTag(row);
        // The row number is fixed when the cell is made. That holds because each change of the
        // list rebuilds the cells.
        left->AddTarget(this, tamor_platform::kTouchUpInside,
                        [this, row](tamor_platform::Control&, unsigned) { handleMinusRoute(row); });
    } else {
        left->SetBackgroundImage(qnavi::packageImageNamed("btn_plus"));
        left->SetBackgroundImage(qnavi::packageImageNamed("btn_plus_press"), tamor_platform::kStateHighlighted);
        left->SetBackgroundImage(qnavi::packageImageNamed("btn_plus_disable"), tamor_platform::kStateDisabled);
        // The plus button sits in the destination's row and is disabled at five rows, the same
        // limit that handleAddRoute checks.
        left->SetEnabled(rowsNumber_ < kMaxRows);
        left->AddTarget(this, tamor_platform::kTouchUpInside,
                        [this](tamor_platform::Control&, unsigned) { handleAddRoute(); });
    }
    box->AddSubview(left);

    auto menu = View::Make<qnavi::QPopupMenuButton>(Rect(50, 12, 27, 27));
    menu->SetBackgroundImage(qnavi::packageImageNamed("btn_menu"));
    menu->SetBackgroundImage(qnavi::packageImageNamed("btn_menu_press"), tamor_platform::kStateHighlighted);
    // One handler serves the menu buttons of all rows, and the tag carries the row to it.
    menu->SetTag(row);
    menu->AddTarget(this, tamor_platform::kTouchUpInside,
                    [this](tamor_platform::Control& c, unsigned) { handleShowPopupMenu(static_cast<Button&>(c)); });
    box->AddSubview(menu);

    auto field = View::Make<qnavi::QRouteCustomTextField>(Rect(86, 5, 199, 41));
    field->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    field->SetTextColor(CustomGrey(0.2));
    field->SetFont("", 14);
    field->clearButtonMode = tamor_platform::TextFieldViewMode::Always;
    if (first) {
        field->placeholder = "请输入起点";
    } else if (last) {
        field->placeholder = "请输入终点";
    } else {
        field->placeholder = "请输入途经点" + std::to_string(row);
    }
    // The index and null checks let a row without a place show just its placeholder.
    if (row < static_cast<int>(routesInfos_.size()) && routesInfos_[row]) field->SetText(rowText(*routesInfos_[row]));
    // Both callbacks hold a plain pointer to this view, which is why the destructor resets them.
    field->shouldBeginEditing = [this](tamor_platform::TextField& f) { return textFieldShouldBeginEditing(f); };
    field->shouldClear = [this](tamor_platform::TextField&) { return textFieldShouldClear(); };
    box->AddSubview(field);
    routesEditors_.push_back(field);
    // The row is laid out for 320 points and then stretched to the cell, so
    // that its controls follow the row when the table is made on a wider
    // screen and later narrowed (or the other way round).
    box->SetFrame(cell->bounds());
    return cell;
}

// ---- the list

bool QIWillGoRouteCustomView::isRoutesInfoFull() const {
    // Only the two ends decide. Start and destination with an empty waypoint between them pass,
    // since planning skips that waypoint; a start without a destination does not.
    bool start = true, dest = true;
    const int n = static_cast<int>(routesInfos_.size());
    for (int i = 0; i < n; ++i) {
        if (qnavi::hasPosition(routesInfos_[i].get())) continue;
        if (i == 0) start = false;
        if (i == n - 1) dest = false;
    }
    return start && dest;
}

void QIWillGoRouteCustomView::determinIsRoutesInfoReady() {
    if (routePlanButton_) routePlanButton_->SetEnabled(isRoutesInfoFull());
}

// The menu is hidden before the limit is tested, so that happens even when no row is added.
void QIWillGoRouteCustomView::handleAddRoute() {
    showPopupMenu(nullptr, false);
    if (rowsNumber_ >= kMaxRows) return;
    CustomLogEvent(1509);
    ++rowsNumber_;
    // Inserting before the last entry keeps the destination last: [S, A, D] becomes [S, A, new,
    // D].
    routesInfos_.insert(routesInfos_.end() - 1, std::make_shared<QMSearchPoiInfo>());
    reloadRows();
    layoutButtons();
    // reloadRows measured the content while the plan button was still at its old place, so it is
    // measured again after the move. Going from 2 to 3 rows, the height grows from 307 to 358.
    customRouteTableViewReloadData();
}

// The tag is the row of the pressed minus button. Erasing moves the later places up by one, and
// the rebuilt cells take their new numbers from that.
void QIWillGoRouteCustomView::handleMinusRoute(int tag) {
    showPopupMenu(nullptr, false);
    if (rowsNumber_ <= 0) return;
    --rowsNumber_;
    if (tag >= 0 && tag < static_cast<int>(routesInfos_.size())) routesInfos_.erase(routesInfos_.begin() + tag);
    reloadRows();
    layoutButtons();
    // The event depends on the row removed: 1505 for row 1, 1506 for row 2 and 1507 for any other.
    CustomLogEvent(tag == 1 ? 1505 : tag == 2 ? 1506 : 1507);
}

// A drag exchanges two places and does not insert: moving row 0 to row 2 in [A, B, C, D] gives [C,
// B, A, D].
void QIWillGoRouteCustomView::moveRow(int from, int to) {
    const int n = static_cast<int>(routesInfos_.size());
    if (n > 0 && from >= 0 && to >= 0 && from < n && to < n) {
        // The two rows change places; the rows between keep theirs.
        std::swap(routesInfos_[from], routesInfos_[to]);
        CustomLogEvent(1510);
    }
    // Reloads even when the indexes were refused, so the table shows the order of the list again
    // after the drag. The row count is unchanged and the buttons can stay where they are.
    reloadRows();
}

void QIWillGoRouteCustomView::handleClearRoutes() {
    CustomLogEvent(1511);
    rowsNumber_ = kMinRows;
    // Two separate objects, so that the start and destination never share one place. The departure
    // time is not reset here.
    routesInfos_ = {std::make_shared<QMSearchPoiInfo>(), std::make_shared<QMSearchPoiInfo>()};
    reloadRows();
    layoutButtons();
}

// Works on a copy of the pointers, so the rows on screen keep their duplicates. Coordinates must
// be exactly equal, and the earlier entry of a pair stays: [A, A, B] gives [A, B].
std::vector<QIWillGoRouteCustomView::Place> QIWillGoRouteCustomView::mergeTheSamePoiInfo() const {
    std::vector<Place> out = routesInfos_;
    // Each entry is compared with the last one kept, so a run of equal
    // neighbours leaves one: two left 0 m apart would be refused.
    size_t kept = 0;
    for (size_t i = 1; i < out.size();) {
        const QMSearchPoiInfo* a = out[kept].get();
        const QMSearchPoiInfo* b = out[i].get();
        // The size is tested again for each pair, so [A, A, A] shrinks to [A, A] and no further.
        // hasPosition comes before the coordinates because guidePoint is read only for places that
        // passed it.
        const bool same = out.size() > 2 && qnavi::hasPosition(a) && qnavi::hasPosition(b) &&
                          a->guidePoint->latitude == b->guidePoint->latitude &&
                          a->guidePoint->longitude == b->guidePoint->longitude;
        if (same) {
            // The next entry slides into position i, so i is not advanced.
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            kept = i;
            ++i;
        }
    }
    return out;
}

void QIWillGoRouteCustomView::handleRequestRoutes() {
    CustomLogEvent(1512);
    QNaviRoutePlanManager* manager = QNaviRoutePlanManager::getInstance();
    // Without a picked time the current one is sent, marked not valid. A picked time was already
    // given to the manager by dateChanged.
    if (!startRouteTime_) {
        auto now = getStartDateDescription(std::time(nullptr));
        now->bValid = false;
        manager->setRoutePlanTime(now);
    }
    // The manager is shared, so nodes of an earlier plan must go before new ones are set.
    manager->clearAllNode();
    // The index advances only for places with a position, which leaves no gaps: start, empty
    // waypoint and destination become nodes 0 and 1.
    int index = 0;
    for (const Place& p : mergeTheSamePoiInfo())
        if (qnavi::hasPosition(p.get())) manager->setNode(qnavi::routeNodeFromPoi(*p), index++);
    // Counts the waypoint rows, empty and duplicate ones included: five rows log 3.
    QNaviStatisticsManager::defaultManager()->logEventWithID(
        1513, std::optional<std::string>(std::to_string(static_cast<int>(routesInfos_.size()) - 2)));
    // If the manager refuses, no request is started. The page, not this view, is passed on to the
    // proxy.
    if (manager->isCanStartRoutePlan())
        QNaviRoutePlanProxy::getInstance()->startRoutePlan(qnavi::kIWillGoRoutePreference, viewController_, nullptr);
}

void QIWillGoRouteCustomView::requestFinished() {
    // A view that is not on screen has no window and then no overlay to hide, but touches are
    // enabled again in either case.
    if (tamor_platform::Window* w = window()) qnavi::QNaviProgressOverlay::hideAllHUDsForView(w, true);
    SetUserInteractionEnabled(true);
}

// ---- the departure time

std::string QIWillGoRouteCustomView::startTimeTitle(const QNaviCalcRouteTime* time) {
    if (!time) return "出发时间：现在出发";
    // The minutes are not padded: 8:05 reads "8点 5分".
    return "出发时间：" + std::to_string(time->unHour) + "点 " + std::to_string(time->unMin) + "分";
}

// Keeps only the hour and minute in the device's time zone; the day is dropped. The result is
// marked valid, and a caller that means "now" must clear that flag itself.
std::shared_ptr<QNaviCalcRouteTime> QIWillGoRouteCustomView::getStartDateDescription(std::time_t date) {
    std::tm local{};
    localtime_r(&date, &local);
    auto time = std::make_shared<QNaviCalcRouteTime>();
    time->unHour = local.tm_hour;
    time->unMin = local.tm_min;
    time->bValid = true;
    return time;
}

void QIWillGoRouteCustomView::showPicker() {
    const int o = tamor_platform::Application::Shared().orientation();
    const bool portrait = o == tamor_platform::kPortrait || o == tamor_platform::kPortraitUpsideDown;
    const Rect screen = tamor_platform::Screen::Main().Bounds();
    // In portrait the picker's top is 236 above the end of the longer side, for example 480 - 236
    // = 244. Taking the larger side gives the same result whether or not the bounds turn with the
    // device. Other orientations use a fixed 84.
    const double y = portrait ? std::max(screen.width(), screen.height()) - 236 : 84;
    // Removes the previous picker, so repeated taps do not stack several.
    if (datePicker_) datePicker_->RemoveFromSuperview();
    datePicker_ = View::Make<tamor_platform::DatePicker>(tamor_platform::Point{0, y});
    datePicker_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin);
    datePicker_->AddTarget(this, tamor_platform::kValueChanged,
                           [this](tamor_platform::Control&, unsigned) { dateChanged(); });
    AddSubview(datePicker_);
    CustomLogEvent(2201);
}

void QIWillGoRouteCustomView::dateChanged() {
    if (!datePicker_) return;
    auto time = getStartDateDescription(datePicker_->date());
    startTimeBtn_->SetTitle(startTimeTitle(time.get()));
    QNaviRoutePlanManager::getInstance()->setRoutePlanTime(time);
    // Once this is set, handleRequestRoutes no longer replaces the manager's time with the current
    // one.
    startRouteTime_ = time;
    CustomLogEvent(2202);
}

// Ends whatever is open on the page: field editing, the node menu and the date picker.
void QIWillGoRouteCustomView::handleTapGesture(tamor_platform::Point inWindow) {
    for (auto& field : routesEditors_)
        if (field->editing()) field->EndEditing();
    if (popupView_ && !popupView_->hidden()) {
        // The tap arrives in window coordinates, while the menu lies outside this view, so the
        // point is converted into the menu's own space. A tap inside, edges included, leaves the
        // menu open.
        const tamor_platform::Point p = popupView_->ConvertFrom(inWindow, nullptr);
        const bool inside =
            p.x >= 0 && p.x <= popupView_->bounds().width() && p.y >= 0 && p.y <= popupView_->bounds().height();
        if (!inside) showPopupMenu(nullptr, false);
    }
    // Closing the picker loses nothing, because dateChanged stores each new value as it is chosen.
    if (datePicker_) {
        datePicker_->RemoveFromSuperview();
        datePicker_.reset();
    }
}
