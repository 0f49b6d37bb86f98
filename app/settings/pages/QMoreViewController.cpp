/*
 * Fills a table of two cards from dataSource_ and acts on a row by its section and index. The
 * first two rows carry switches whose states live in the common store; switchValueChanged keeps
 * the two consistent and saves them. The other rows push a page and log the visit. Cells are
 * reused by kind, so whatever depends on the row is set again each time one is handed out.
 */
#include "app/settings/pages/QMoreViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/ViewAdditions.h"
#include "app/offline/OfflineResModel.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/settings/pages/QAboutViewController.h"
#include "app/settings/pages/QMoreCell.h"
#include "app/settings/pages/QSettingViewController.h"
#include "app/settings/pages/QSuggestionViewController.h"

using tamor_platform::Color;
using tamor_platform::Control;
using tamor_platform::ImageView;
using tamor_platform::IndexPath;
using tamor_platform::Label;
using tamor_platform::PlistValue;
using tamor_platform::Rect;
using tamor_platform::Switch;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

// The spelling is part of the stored key; correcting it would lose saved choices, and the switch
// would read as on again.
const char* const kMoreDetectUpdate = "morecontroller_dectectupdate";
const char* const kMoreAutoUpdate = "morecontroller_autoupdate";

namespace {

// SetBackgrounds finds the two card views of a cell by these tags.
constexpr int kBackgroundTag = 1001;
constexpr int kSelectedBackgroundTag = 1002;

QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }

// One row must be tested first, as it is both first and last. For three rows the pieces are top,
// middle and bottom.
std::string BackgroundName(int rows, int row) {
    if (rows == 1) return "search_poi_cell_single";
    if (row == 0) return "search_poi_cell_top";
    return row == rows - 1 ? "search_poi_cell_bottom" : "search_poi_cell_middle";
}

void MoreLogEvent(int id, const char* label = nullptr) {
    if (label)
        QNaviStatisticsManager::defaultManager()->logEventWithID(id, std::string(label));
    else
        QNaviStatisticsManager::defaultManager()->logEventWithID(id);
}

}  // namespace

QMoreViewController::QMoreViewController() { SetTitle("更多"); }

void QMoreViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    view()->SetBackgroundColor(Color::Rgb(236, 236, 236));
    // Positions are written out as numbers in CellForRowAt, DidSelectRowAt and switchValueChanged,
    // so moving a row here means changing all three.
    dataSource_ = {
        {QMoreItem::initWithIcon("more_icon_detect", "检查数据更新"),
         QMoreItem::initWithIcon("more_icon_update", "自动更新数据"),
         QMoreItem::initWithIcon("more_icon_data", "数据管理")},
        {QMoreItem::initWithIcon("more_icon_setting", "设置"), QMoreItem::initWithIcon("more_icon_about", "关于"),
         QMoreItem::initWithIcon("more_icon_suggest", "意见反馈")},
    };
    const Rect b = view()->bounds();
    // Cards 10 points in from the sides.
    tableView_ = View::Make<TableView>(Rect(10, 44, b.width() - 20, b.height() - 44));
    tableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    tableView_->SetBackgroundColor(Color::Clear());
    tableView_->dataSource = this;
    view()->AddSubview(tableView_);
    // The table was added last and would otherwise lie above the bar.
    view()->BringSubviewToFront(customNavigationBar().get());
}

void QMoreViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    // The badge and the switches as they stand now.
    if (tableView_) tableView_->ReloadData();
}

int QMoreViewController::NumberOfSections(TableView&) { return static_cast<int>(dataSource_.size()); }

int QMoreViewController::NumberOfRowsInSection(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(dataSource_.size())) return 0;
    return static_cast<int>(dataSource_[static_cast<size_t>(section)].size());
}

// Run for every cell handed out, since a reused one may come from another place in its card. A row
// that is not selectable gets no pressed picture, which also clears one left from earlier use.
void QMoreViewController::SetBackgrounds(TableViewCell& cell, IndexPath ip, bool selectable) {
    const std::string name = BackgroundName(NumberOfRowsInSection(*tableView_, ip.section), ip.row);
    if (auto* bg = dynamic_cast<ImageView*>(cell.ViewWithTag(kBackgroundTag)))
        bg->SetImage(qnavi::resizableImageNamed(name));
    if (auto* sel = dynamic_cast<ImageView*>(cell.ViewWithTag(kSelectedBackgroundTag)))
        sel->SetImage(selectable ? qnavi::resizableImageNamed(name + "_selected") : nullptr);
}

std::shared_ptr<TableViewCell> QMoreViewController::CellForRowAt(TableView& t, IndexPath ip) {
    // Indexed without a check: ip must lie within the counts reported by the two methods above.
    const QMoreItem& item = dataSource_[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)];
    const bool switchRow = ip.section == 0 && ip.row < 2;
    // Each kind of cell has its own reuse name, so a dequeued cell matches the cast below; when
    // there is none, the cast gives null and a new cell is built.
    const char* reuse = ip.section == 1 ? "QMoreCell" : switchRow ? "MoreOffOnCell" : "MoreWithNewCell";
    std::shared_ptr<TableViewCell> reused = t.DequeueReusableCell(reuse);
    // Called only for new cells; on a reused one it would stack a second pair of pictures.
    auto decorate = [](const std::shared_ptr<TableViewCell>& cell) {
        // The row's card, and its pressed form, behind everything.
        auto bg = View::Make<ImageView>();
        bg->SetTag(kBackgroundTag);
        bg->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
        cell->InsertSubview(bg, 0);
        auto selected = View::Make<ImageView>();
        selected->SetTag(kSelectedBackgroundTag);
        selected->SetHidden(true);
        selected->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
        cell->InsertSubview(selected, 1);
        cell->SetBackgroundColor(Color::Clear());
    };
    std::shared_ptr<TableViewCell> result;
    if (switchRow) {
        auto cell = std::dynamic_pointer_cast<QMoreOffOnCell>(reused);
        if (!cell) {
            cell = std::make_shared<QMoreOffOnCell>(reuse);
            decorate(cell);
            // Attached once, when the cell is made. The row is read from the tag when the switch
            // moves, so a reused cell reports the row it shows now. The cell is captured as a
            // plain pointer because it owns the switch: a shared one would form a cycle and keep
            // both alive.
            cell->cellSwitch().AddTarget(this, tamor_platform::kValueChanged,
                                         [this, c = cell.get()](Control& s, unsigned) {
                                             switchValueChanged(static_cast<Switch&>(s).on(), c->tag());
                                         });
        }
        const std::string hint = "(仅WIFI)";
        // Only the automatic update row has the hint. A switch never stored reads as on.
        cell->cellData(item, ip.row == 1 ? &hint : nullptr,
                       Common().boolValueForKey(ip.row == 0 ? kMoreDetectUpdate : kMoreAutoUpdate, true));
        cell->SetTag(ip.row);
        result = cell;
    } else if (ip.section == 0) {
        auto cell = std::dynamic_pointer_cast<QMoreWithNewCell>(reused);
        if (!cell) {
            cell = std::make_shared<QMoreWithNewCell>(reuse);
            decorate(cell);
        }
        cell->cellData(item);
        OfflineResModel* model = OfflineResModel::getInstance();
        // The badge shows while data waits for an update and also while one is running.
        cell->showNewTag(model->hasMissionNeedUpdate() || model->hasMissionUpdating());
        result = cell;
    } else {
        auto cell = std::dynamic_pointer_cast<QMoreCell>(reused);
        if (!cell) {
            cell = std::make_shared<QMoreCell>(reuse);
            decorate(cell);
        }
        cell->cellData(item);
        result = cell;
    }
    SetBackgrounds(*result, ip, !switchRow);
    return result;
}

void QMoreViewController::DidSelectRowAt(TableView& t, IndexPath ip) {
    // Row -1 is no row of the list, so the tapped one does not stay selected. A tap on a switch
    // row ends here, as no branch below matches it.
    t.SelectRowAt({0, -1});
    const auto& nav = qnavi::QBaseNavigationController::GetInstance();
    if (ip.section == 0 && ip.row == 2) {
        auto page = QDataManagerViewController::getInstance();
        // This page is a shared instance that may have been left in another view type, so the type
        // is set before each push; the other pages are made afresh.
        page->setViewType(0);
        nav->Push(page, true);
        MoreLogEvent(1007);
    } else if (ip.section == 1 && ip.row == 0) {
        auto page = std::make_shared<QSettingViewController>();
        page->setChangeRoutePlan(false);
        nav->Push(page, true);
        MoreLogEvent(1008);
    } else if (ip.section == 1 && ip.row == 1) {
        nav->Push(std::make_shared<QAboutViewController>(), true);
        MoreLogEvent(1009);
    } else if (ip.section == 1 && ip.row == 2) {
        nav->Push(std::make_shared<QSuggestionViewController>(), true);
        MoreLogEvent(1010);
    }
}

// Keeps the rule that automatic updating needs the update check. Turning row 1 on while row 0 is
// off turns both on; turning row 0 off while row 1 is on turns both off. The other two moves
// change one switch alone. The defaults of true match those in CellForRowAt, so a switch never
// touched counts as on here too.
void QMoreViewController::switchValueChanged(bool on, int row) {
    QMutableDictionary& common = Common();
    auto setSwitch = [this](int r, bool value) {
        if (!tableView_) return;
        // If the other row has no switch cell at hand, only its display is skipped; its value is
        // still stored and read when the cell is next filled.
        if (auto* cell = dynamic_cast<QMoreOffOnCell*>(tableView_->CellForRow({0, r}))) cell->cellSwitch().SetOn(value);
    };
    if (row == 1) {
        if (on && !common.boolValueForKey(kMoreDetectUpdate, true)) {
            setSwitch(0, true);
            common.setValue(PlistValue::Boolean(true), kMoreDetectUpdate);
        }
        common.setValue(PlistValue::Boolean(on), kMoreAutoUpdate);
        // Only the switch the user moved is logged, not the one that followed it.
        MoreLogEvent(2252, on ? "on" : "off");
    } else if (row == 0) {
        if (!on && common.boolValueForKey(kMoreAutoUpdate, true)) {
            setSwitch(1, false);
            common.setValue(PlistValue::Boolean(false), kMoreAutoUpdate);
        }
        common.setValue(PlistValue::Boolean(on), kMoreDetectUpdate);
        MoreLogEvent(2249, on ? "on" : "off");
    }
    // Saved once, after both values are set, so the stored pair keeps the rule.
    QCommonLiteStorage::getInstance()->saveStorage();
}
