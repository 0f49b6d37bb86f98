/*
 * Fills the "more" page with two groups of rows and acts on them: two update switches, and entries
 * that push further pages. CellForRowAt builds or recycles a MoreRow and sets it from dataSource_,
 * the common storage and the offline data model; ViewWillAppear reloads the table so that these
 * are read again. Taps on entries arrive in DidSelectRowAt, while switches report to
 * switchValueChanged, which keeps the two settings consistent and saves the storage. Rows are
 * recognised by section and row number throughout, so the order in dataSource_ and the tests on
 * those numbers must change together.
 */
#include "app/shell/pages/QMoreViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/ViewAdditions.h"
#include "app/offline/OfflineResModel.h"
#include "app/shell/pages/QAboutViewController.h"
#include "app/shell/pages/QDataManagerViewController.h"
#include "app/shell/pages/QSettingViewController.h"
#include "app/shell/pages/QSuggestionViewController.h"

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

// The storage keys of the two switches. Both are read with true as the default, so renaming a key
// would lose the user's stored "off".
const char* const kMoreDetectUpdate = "morecontroller_dectectupdate";
const char* const kMoreAutoUpdate = "morecontroller_autoupdate";

namespace {

// SetBackgrounds finds the two image views by these tags. They stay clear of 0 and 1, which switch
// cells carry as their own tag.
constexpr int kBackgroundTag = 1001;
constexpr int kSelectedBackgroundTag = 1002;

QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }

// A row: icon, text, and (by kind) a hint and a switch, or a "new" badge.
class MoreRow : public TableViewCell {
    TAMOR_UI_CLASS(MoreRow, TableViewCell)
public:
    // Creates the parts for every kind of row at once; CellForRowAt then hides the ones a row does
    // not use. The two backgrounds go in at index 0 and 1 so that they lie beneath the rest.
    explicit MoreRow(const std::string& reuseId) : TableViewCell(reuseId) {
        SetBackgroundColor(Color::Clear());
        background = View::Make<ImageView>();
        background->SetTag(kBackgroundTag);
        InsertSubview(background, 0);
        selected = View::Make<ImageView>();
        selected->SetTag(kSelectedBackgroundTag);
        selected->SetHidden(true);
        InsertSubview(selected, 1);
        icon = View::Make<ImageView>();
        AddSubview(icon);
        text = View::Make<Label>();
        text->SetFont("", 17);
        text->SetTextColor(Color::Rgb(51, 51, 51));
        AddSubview(text);
        hint = View::Make<Label>();
        hint->SetFont("", 13);
        hint->SetTextColor(Color::Rgb(150, 150, 150));
        AddSubview(hint);
        toggle = View::Make<Switch>();
        AddSubview(toggle);
        badge = View::Make<Label>(Rect(), "new");
        badge->SetFont("Bold", 12);
        badge->SetTextColor(Color::White());
        badge->SetBackgroundColor(Color::Rgb(230, 80, 60));
        badge->SetAlignment(tamor_platform::TextAlignment::Center);
        AddSubview(badge);
        arrow = View::Make<ImageView>(Rect(), qnavi::packageImageNamed("cell_icon_arrow"));
        AddSubview(arrow);
    }
    void SetSelectedLook(bool on) override {
        // Switch rows have no selected image, so their normal look stays when they are selected.
        if (selected->image()) selected->SetHidden(!on);
    }
    std::shared_ptr<ImageView> background, selected, icon, arrow;
    std::shared_ptr<Label> text, hint, badge;
    std::shared_ptr<Switch> toggle;

protected:
    // Places the parts from the current bounds. With a width of 320 the card spans 10 to 310, the
    // switch 240 to 300, the badge 242 to 274 and the arrow 278 to 295. Switch and badge overlap,
    // which works because no row shows both.
    void LayoutSubviews() override {
        const double W = bounds().width(), H = bounds().height();
        background->SetFrame(Rect(10, 0, W - 20, H));
        selected->SetFrame(Rect(10, 0, W - 20, H));
        icon->SetFrame(Rect(22, (H - 24) / 2, 24, 24));
        // The text gets just its measured width, so that the hint can start 4 points after its
        // end.
        const double textW = text->SizeThatFits({W, H}).width;
        text->SetFrame(Rect(56, 0, textW, H));
        hint->SetFrame(Rect(60 + textW, 0, 80, H));
        toggle->SetFrame(Rect(W - 20 - 60, (H - 28) / 2, 60, 28));
        badge->SetFrame(Rect(W - 20 - 22 - 36, (H - 16) / 2, 32, 16));
        arrow->SetFrame(Rect(W - 20 - 22, (H - 17) / 2, 17, 17));
    }
};

std::string BackgroundName(int rows, int row) {
    if (rows == 1) return "search_poi_cell_single";
    if (row == 0) return "search_poi_cell_top";
    return row == rows - 1 ? "search_poi_cell_bottom" : "search_poi_cell_middle";
}

void LogEvent(int id, const char* label = nullptr) {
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
    // The first group's rows 0 and 1 are the switches and row 2 carries the "new" badge; the
    // second group's rows each open a page.
    dataSource_ = {
        {QMoreItem::initWithIcon("more_icon_detect.png", "检查数据更新"),
         QMoreItem::initWithIcon("more_icon_update.png", "自动更新数据"),
         QMoreItem::initWithIcon("more_icon_data.png", "数据管理")},
        {QMoreItem::initWithIcon("more_icon_setting.png", "设置"), QMoreItem::initWithIcon("more_icon_about.png", "关于"),
         QMoreItem::initWithIcon("more_icon_suggest.png", "意见反馈")},
    };
    const Rect b = view()->bounds();
    tableView_ = View::Make<TableView>(Rect(0, 44, b.width(), b.height() - 44));
    tableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    tableView_->SetBackgroundColor(Color::Clear());
    tableView_->dataSource = this;
    view()->AddSubview(tableView_);
    view()->BringSubviewToFront(customNavigationBar().get());
}

void QMoreViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    // The badge and the switches as they stand now.
    if (tableView_) tableView_->ReloadData();
}

int QMoreViewController::NumberOfSections(TableView&) { return static_cast<int>(dataSource_.size()); }

int QMoreViewController::NumberOfRowsInSection(TableView&, int section) {
    // An unknown section counts as empty.
    if (section < 0 || section >= static_cast<int>(dataSource_.size())) return 0;
    return static_cast<int>(dataSource_[static_cast<size_t>(section)].size());
}

// Sets the card piece for the row's place in its group. A row that is not selectable gets a null
// selected image, which SetSelectedLook takes as the sign to show none; this also clears the image
// of a recycled cell.
void QMoreViewController::SetBackgrounds(TableViewCell& cell, IndexPath ip, bool selectable) {
    const std::string name = BackgroundName(NumberOfRowsInSection(*tableView_, ip.section), ip.row);
    if (auto* bg = dynamic_cast<ImageView*>(cell.ViewWithTag(kBackgroundTag)))
        bg->SetImage(qnavi::resizableImageNamed(name));
    if (auto* sel = dynamic_cast<ImageView*>(cell.ViewWithTag(kSelectedBackgroundTag)))
        sel->SetImage(selectable ? qnavi::resizableImageNamed(name + "_selected") : nullptr);
}

std::shared_ptr<TableViewCell> QMoreViewController::CellForRowAt(TableView& t, IndexPath ip) {
    // The index path must lie within dataSource_, as the table gets its counts from the two
    // methods above.
    const QMoreItem& item = dataSource_[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)];
    const bool switchRow = ip.section == 0 && ip.row < 2;
    const bool dataRow = ip.section == 0 && ip.row == 2;
    // Switch cells have a reuse id of their own, because only they get the switch handler when
    // they are created.
    const char* reuse = ip.section == 1 ? "QMoreCell" : switchRow ? "MoreOffOnCell" : "MoreWithNewCell";
    auto cell = std::dynamic_pointer_cast<MoreRow>(t.DequeueReusableCell(reuse));
    if (!cell) {
        cell = std::make_shared<MoreRow>(reuse);
        // The handler is attached once, at creation, and reads the cell's tag when the switch
        // changes, so a recycled cell reports the row it shows now. It captures a plain pointer,
        // since a shared one would let the cell own itself through its switch.
        if (switchRow)
            cell->toggle->AddTarget(this, tamor_platform::kValueChanged, [this, c = cell.get()](Control& s, unsigned) {
                switchValueChanged(static_cast<Switch&>(s).on(), c->tag());
            });
    }
    // Cuts the extension: "more_icon_data.png" has 18 characters and keeps the first 14. The size
    // test comes first so that the subtraction cannot wrap around for a shorter name.
    std::string icon = item.icon;
    if (icon.size() > 4 && icon.compare(icon.size() - 4, 4, ".png") == 0) icon.resize(icon.size() - 4);
    cell->icon->SetImage(qnavi::packageImageNamed(icon));
    cell->text->SetText(item.string);
    cell->hint->SetText(ip.section == 0 && ip.row == 1 ? "(仅WIFI)" : "");
    cell->toggle->SetHidden(!switchRow);
    cell->arrow->SetHidden(switchRow);
    if (switchRow) {
        // The row number that the switch handler passes on to switchValueChanged.
        cell->SetTag(ip.row);
        cell->toggle->SetOn(Common().boolValueForKey(ip.row == 0 ? kMoreDetectUpdate : kMoreAutoUpdate, true));
    }
    // Offline data that waits for an update or is being updated puts the badge on the data row.
    // Other rows hide it explicitly, as a recycled cell may still show it.
    bool showNew = false;
    if (dataRow) {
        OfflineResModel* model = OfflineResModel::getInstance();
        showNew = model->hasMissionNeedUpdate() || model->hasMissionUpdating();
    }
    cell->badge->SetHidden(!showNew);
    SetBackgrounds(*cell, ip, !switchRow);
    // The positions depend on the width of the text, which may have changed in a recycled cell.
    cell->SetNeedsLayout();
    return cell;
}

void QMoreViewController::DidSelectRowAt(TableView& t, IndexPath ip) {
    // Moves the selection to row -1, which matches no row, before a page is pushed. A tap on a
    // switch row matches none of the branches below and ends here.
    t.SelectRowAt({0, -1});
    const auto& nav = QBaseNavigationController::GetInstance();
    if (ip.section == 0 && ip.row == 2) {
        auto page = QDataManagerViewController::getInstance();
        // The page is a shared instance and may still have the type set by an earlier visit, so
        // the type is set before each push.
        page->setViewType(0);
        nav->Push(page, true);
        LogEvent(1007);
    } else if (ip.section == 1 && ip.row == 0) {
        auto page = std::make_shared<QSettingViewController>();
        page->setChangeRoutePlan(false);
        nav->Push(page, true);
        LogEvent(1008);
    } else if (ip.section == 1 && ip.row == 1) {
        nav->Push(std::make_shared<QAboutViewController>(), true);
        LogEvent(1009);
    } else if (ip.section == 1 && ip.row == 2) {
        nav->Push(std::make_shared<QSuggestionViewController>(), true);
        LogEvent(1010);
    }
}

// Stores a switch change and keeps the rule that automatic update needs detection. Turning row 1
// on while detection is off turns detection on first; turning row 0 off while automatic update is
// on turns that off first. Detection off with automatic update on is therefore never what a change
// leaves behind.
void QMoreViewController::switchValueChanged(bool on, int row) {
    QMutableDictionary& common = Common();
    // Moves the other switch to match. If its row has no cell at the moment, the stored value is
    // enough, since CellForRowAt reads it when it sets up the row.
    auto setSwitch = [this](int r, bool value) {
        if (!tableView_) return;
        if (auto* cell = dynamic_cast<MoreRow*>(tableView_->CellForRow({0, r}))) cell->toggle->SetOn(value);
    };
    if (row == 1) {
        if (on && !common.boolValueForKey(kMoreDetectUpdate, true)) {
            setSwitch(0, true);
            common.setValue(PlistValue::Boolean(true), kMoreDetectUpdate);
        }
        common.setValue(PlistValue::Boolean(on), kMoreAutoUpdate);
        LogEvent(2252, on ? "on" : "off");
    } else if (row == 0) {
        if (!on && common.boolValueForKey(kMoreAutoUpdate, true)) {
            setSwitch(1, false);
            common.setValue(PlistValue::Boolean(false), kMoreAutoUpdate);
        }
        common.setValue(PlistValue::Boolean(on), kMoreDetectUpdate);
        LogEvent(2249, on ? "on" : "off");
    }
    // Saved once at the end, so both values of a linked change are written together.
    QCommonLiteStorage::getInstance()->saveStorage();
}
