/*
 * Builds the settings page as a table whose rows are listed by kind in rows_, and turns taps,
 * switches and alert answers into writes to the settings manager or the saved places. ViewDidLoad
 * fixes the rows, CellForRowAt reads the current values into a new cell, and DidSelectRowAt pushes
 * a picker or the address editor. Since values are read only while a cell is built, showing a
 * change means reloading the table: on appearance, after a confirmed clearing, or when the manager
 * reports a change. ownChange_ keeps a switch's own write out of that last path.
 */
#include "app/settings/pages/QSettingViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/common/StorePaths.h"
#include "app/routeplan/pages/QHomeOfficeRouteSettingViewController.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/settings/QSettingManager.h"
#include "app/settings/pages/QDayNightModePickerController.h"
#include "app/settings/pages/QModePickerPage.h"
#include "app/settings/pages/QRoutePlanModePickerController.h"
#include "app/settings/pages/QTrafficModelPickerController.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/ui/NotificationCenter.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::IndexPath;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::TextAlignment;
using tamor_platform::View;
using Row = QSettingViewController::Row;

namespace {

// Has to agree with HeightForRowAt in the header, which also gives 47: the card pictures and the
// centred controls are placed by this value.
constexpr double kRowHeight = 47;
constexpr double kCardLeft = 10, kCardWidth = 300;

const char* TitleOf(Row row) {
    switch (row) {
        case Row::Announce:
            return "免责声明";
        case Row::KeepUnlock:
            return "屏幕保持唤醒";
        case Row::Traffic:
            return "历史/实时路况切换";
        case Row::DayNight:
            return "日夜模式切换";
        case Row::CalcMode:
            return "算路方式选择";
        case Row::OverSpeed:
            return "开启超速提示";
        case Row::Straight:
            return "开启直行提示";
        case Row::Home:
            return "家庭地址";
        case Row::Office:
            return "公司地址";
    }
    return "";
}

// Decides how a row is built: CellForRowAt gives these four a switch and returns early, and their
// cell shows no pressed look. A new switch row needs listing here and a case in CellForRowAt's
// inner switch.
bool IsSwitch(Row row) {
    return row == Row::Announce || row == Row::KeepUnlock || row == Row::OverSpeed || row == Row::Straight;
}

// A row's card piece by its place in the section, pressed while selected
// (switch rows show no pressed look).
class SettingCell : public TableViewCell {
    TAMOR_UI_CLASS(SettingCell, TableViewCell)
public:
    SettingCell(const std::string& piece, bool highlights) : TableViewCell("SettingCell"), highlights_(highlights) {
        SetBackgroundColor(Color::Clear());
        // Laid out for the upright screen; the card stretches with the row
        // (see Pin).
        SetFrame(Rect(0, 0, kCardLeft * 2 + kCardWidth, kRowHeight));
        bg_ = View::Make<ImageView>(Rect(kCardLeft, 0, kCardWidth, kRowHeight), qnavi::stretchedPageImage(piece));
        pressed_ = View::Make<ImageView>(Rect(kCardLeft, 0, kCardWidth, kRowHeight),
                                         qnavi::stretchedPageImage(piece + "_selected"));
        bg_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        pressed_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        pressed_->SetHidden(true);
        AddSubview(bg_);
        AddSubview(pressed_);
    }
    // Exactly one of the two pictures shows afterwards. With highlights_ false, on is forced to
    // false, so a switch row keeps its plain picture even while the table has it selected.
    void SetSelectedLook(bool on) override {
        on = on && highlights_;
        pressed_->SetHidden(!on);
        bg_->SetHidden(on);
    }

protected:
    void LayoutSubviews() override {
        // The base lays out first, then its own label and image are hidden at each layout, because
        // the row draws its text with labels added as subviews.
        TableViewCell::LayoutSubviews();
        textLabel().SetHidden(true);
        imageView().SetHidden(true);
    }

private:
    bool highlights_;
    std::shared_ptr<ImageView> bg_, pressed_;
};

std::shared_ptr<Label> RowLabel(const Rect& frame, const std::string& text, double size, Color color,
                                TextAlignment align = TextAlignment::Left) {
    auto label = View::Make<Label>(frame, text);
    label->SetFont("", size);
    label->SetTextColor(color);
    label->SetAlignment(align);
    return label;
}

// The row's parts follow the row's width (the screen turned sideways): what
// sits at the card's right end stays there, the place's name takes the room
// between, the title stays at the left.
void Pin(View& cell) {
    using Tag = QSettingViewController::Tag;
    // Goes by tags, so it must run after the parts are added and tagged; the title has no tag and
    // stays put. In a row 160 wider than the upright 320, an arrow at x 283 moves to 443 and a
    // name 206 wide grows to 366.
    for (const auto& part : cell.subviews()) {
        const int tag = part->tag();
        if (tag == Tag::kNameTag)
            part->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        else if (tag == Tag::kArrowTag || tag == Tag::kValueTag || tag == Tag::kSwitchTag || tag == Tag::kEditTag ||
                 tag == Tag::kDeleteTag)
            part->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    }
}

}  // namespace

QSettingViewController::QSettingViewController() { SetTitle("设置"); }

QSettingViewController::~QSettingViewController() {
    // The observer's closure holds a bare pointer to this page, so it has to go before the page
    // does. The address of settingWatch_ is the key, different for each page.
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(&settingWatch_);
    if (tableView_) tableView_->dataSource = nullptr;
    // A clearing alert left open would answer a page that is gone.
    qnavi::QAlertViewManager::getInstance()->dismiss();
}

QSettingManager* QSettingViewController::settings() const {
    return settings_ ? settings_ : QSettingManager::sharedManager();
}

void QSettingViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    rows_ = {{Row::Announce, Row::KeepUnlock}, {Row::Traffic, Row::DayNight}, {Row::Home, Row::Office}};
    // The rows are settled here, so setChangeRoutePlan has to be called before the view loads. The
    // middle section gets five rows with the calculation mode and four without; the two switches
    // are added after it to keep the order.
    if (!changeRoutePlan_) rows_[1].push_back(Row::CalcMode);
    rows_[1].push_back(Row::OverSpeed);
    rows_[1].push_back(Row::Straight);
    rowsArray_.clear();
    for (const auto& s : rows_) rowsArray_.push_back(static_cast<int>(s.size()));
    qpage::addPatternBackground(view().get());
    tableView_ = qpage::addTableUnderBar(*this, this);
    tableView_->ReloadData();
    // The switch that set a value already shows it (and is still in its
    // own action): only changes from elsewhere reload.
    tamor_platform::NotificationCenter::Default().AddObserver(
        &settingWatch_, kQNaviSettingChangedNotification, nullptr, [this](const tamor_platform::Notification& note) {
            // note.object tells which manager changed; one that this page does not show is passed
            // over.
            if (note.object == settings() && !ownChange_ && tableView_) tableView_->ReloadData();
        });
}

void QSettingViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    if (tableView_) tableView_->ReloadData();
}

int QSettingViewController::NumberOfRowsInSection(TableView&, int section) {
    return section >= 0 && section < static_cast<int>(rows_.size()) ? static_cast<int>(rows_[section].size()) : 0;
}

std::shared_ptr<TableViewCell> QSettingViewController::CellForRowAt(TableView&, IndexPath ip) {
    if (ip.section < 0 || ip.section >= static_cast<int>(rows_.size()) || ip.row < 0 ||
        ip.row >= static_cast<int>(rows_[ip.section].size()))
        return nullptr;
    const Row row = rows_[ip.section][ip.row];
    const int count = static_cast<int>(rows_[ip.section].size());
    // A new cell each time: parts are added below and never taken out, so a reused cell would
    // gather old ones.
    auto cell = View::Make<SettingCell>(groupPieceName(ip.row, count), !IsSwitch(row));
    const Color dark = qpage::grey(0.2), grey = qpage::grey(0.5);
    const double right = kCardLeft + kCardWidth;
    QSettingManager* s = settings();
    auto arrow = [&] {
        auto a = View::Make<ImageView>(Rect(right - 10 - 17, (kRowHeight - 17) / 2, 17, 17),
                                       qnavi::pageImage("cell_icon_arrow"));
        a->SetTag(kArrowTag);
        cell->AddSubview(a);
    };
    auto value = [&](const std::string& text) {
        // With the card's right edge at 310, the text box runs from x 139 to 279, right aligned,
        // so a value ends 4 short of the arrow at 283 whatever its length.
        auto v = RowLabel(Rect(right - 10 - 17 - 4 - 140, 0, 140, kRowHeight), text, 15, grey, TextAlignment::Right);
        v->SetTag(kValueTag);
        cell->AddSubview(v);
        arrow();
    };
    auto title = RowLabel(Rect(kCardLeft + 10, 0, 150, kRowHeight), TitleOf(row), 16, dark);
    cell->AddSubview(title);
    if (IsSwitch(row)) {
        auto sw = View::Make<tamor_platform::Switch>(Rect(right - 10 - 51, (kRowHeight - 31) / 2, 51, 31));
        sw->SetTag(kSwitchTag);
        bool on = false;
        // Each case pairs the value shown with the action that writes the same setting; a mismatch
        // would have the switch change another row's value.
        void (QSettingViewController::*action)(bool) = nullptr;
        switch (row) {
            case Row::Announce:
                on = s->showAnnounces();
                action = &QSettingViewController::mianzeSwitchChanged;
                break;
            case Row::KeepUnlock:
                on = s->keepScreenUnlock();
                action = &QSettingViewController::keepUnlockSwitchChanged;
                break;
            case Row::OverSpeed:
                on = s->overSpeedWarning();
                action = &QSettingViewController::overSpeedSwitchChanged;
                break;
            default:
                on = s->straightWarning();
                action = &QSettingViewController::straightSwitchChanged;
                break;
        }
        sw->SetOn(on);
        // Attached after SetOn, so filling in the stored state cannot be taken for a change by the
        // user. action is copied into the closure since the local ends with this call.
        sw->AddTarget(this, tamor_platform::kValueChanged, [this, action](tamor_platform::Control& c, unsigned) {
            (this->*action)(static_cast<tamor_platform::Switch&>(c).on());
        });
        cell->AddSubview(sw);
        // This branch returns early and needs its own Pin, else the switch would keep its
        // upright-screen place in a wider row.
        Pin(*cell);
        return cell;
    }
    switch (row) {
        case Row::Traffic:
            value(s->trafficMode() == 0 ? "实时路况" : "历史路况");
            break;
        case Row::DayNight: {
            const int t = s->dayNightType();
            value(t == 0 ? "自动" : t == 1 ? "白天模式" : "黑夜模式");
            break;
        }
        case Row::CalcMode: {
            const int m = s->calcNetMode();
            // Modes 0 and 2 both read as offline first, while the picker itself stores its row, 0
            // or 1.
            value(m == 0 || m == 2 ? "离线优先" : "在线优先");
            break;
        }
        // Left for Home and Office alone: a new row kind without a case of its own would be shown
        // as the office address.
        default: {
            const bool home = row == Row::Home;
            const auto place = home ? QPoiHistoryManager::getHomePoiInfo() : QPoiHistoryManager::getOfficePoiInfo();
            auto edit = View::Make<Button>(Rect(right - 80, (kRowHeight - 34) / 2, 34, 34));
            edit->SetTag(kEditTag);
            edit->SetImage(qnavi::pageImage("icon_edit"));
            edit->AddTarget(this, tamor_platform::kTouchUpInside, [this, home](tamor_platform::Control&, unsigned) {
                home ? pressEditHome() : pressEditOffice();
            });
            auto del = View::Make<Button>(Rect(right - 42, (kRowHeight - 34) / 2, 34, 34));
            del->SetTag(kDeleteTag);
            del->SetImage(qnavi::pageImage("icon_delete"));
            del->AddTarget(this, tamor_platform::kTouchUpInside, [this, home](tamor_platform::Control&, unsigned) {
                home ? pressDelHome() : pressDelOffice();
            });
            cell->AddSubview(edit);
            cell->AddSubview(del);
            if (place) {
                // Two lines in a row of 47: the title moves up to y 4 to 24 and the name takes 24
                // to 44. The name is 310 - 84 - 10 - 10 = 206 wide from x 20, ending at 226, 4
                // before the edit button.
                title->SetFrame(Rect(kCardLeft + 10, 4, 200, 20));
                auto name =
                    RowLabel(Rect(kCardLeft + 10, 24, right - 84 - kCardLeft - 10, 20), place->strName, 14, grey);
                name->SetTag(kNameTag);
                cell->AddSubview(name);
            } else {
                // Nothing to edit or clear yet. The value brings the arrow with it, and a tap on
                // the row still opens the editor through DidSelectRowAt.
                edit->SetHidden(true);
                del->SetHidden(true);
                value("未设置");
            }
            break;
        }
    }
    Pin(*cell);
    return cell;
}

void QSettingViewController::DidSelectRowAt(TableView& table, IndexPath ip) {
    if (ip.section >= 0 && ip.section < static_cast<int>(rows_.size()) && ip.row >= 0 &&
        ip.row < static_cast<int>(rows_[ip.section].size())) {
        std::shared_ptr<ViewController> page;
        switch (rows_[ip.section][ip.row]) {
            case Row::Traffic:
                page = std::make_shared<QTrafficModelPickerController>();
                break;
            case Row::DayNight:
                page = std::make_shared<QDayNightModePickerController>();
                break;
            case Row::CalcMode:
                page = std::make_shared<QRoutePlanModePickerController>();
                break;
            case Row::Home:
                pressEditHome();
                break;
            case Row::Office:
                pressEditOffice();
                break;
            default:
                break;
        }
        if (page) {
            // The cast is unchecked, so each page made above has to derive from QModePickerPage.
            // The manager is handed over before the push so that the picker works on the same one
            // as this page.
            if (settings_) static_cast<QModePickerPage&>(*page).setSettingManager(settings_);
            qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
        }
    }
    // Reached after a tap on a switch row too. Row -1 names no row, which drops the selection and
    // with it the pressed look.
    table.SelectRowAt({0, -1});
}

void QSettingViewController::mianzeSwitchChanged(bool on) {
    setFromSwitch(&QSettingManager::setShowAnnounces, on);
    // Both directions are logged here, each with its own number; the over-speed and landscape
    // switches log only turning on.
    QNaviStatisticsManager::defaultManager()->logEventWithID(on ? 1368 : 1369);
}

void QSettingViewController::keepUnlockSwitchChanged(bool on) {
    setFromSwitch(&QSettingManager::setKeepScreenUnlock, on);
    QNaviStatisticsManager::defaultManager()->logEventWithID(on ? 1370 : 1371);
}

void QSettingViewController::overSpeedSwitchChanged(bool on) {
    setFromSwitch(&QSettingManager::setOverSpeedWarning, on);
    if (on) QNaviStatisticsManager::defaultManager()->logEventWithID(1386);
}

void QSettingViewController::straightSwitchChanged(bool on) { setFromSwitch(&QSettingManager::setStraightWarning, on); }

void QSettingViewController::setFromSwitch(void (QSettingManager::*setter)(bool), bool on) {
    // Covers notifications that arrive before the setter returns. The observer sees ownChange_ and
    // leaves the table alone; a reload at this point would replace the very switch whose action is
    // running.
    ownChange_ = true;
    (settings()->*setter)(on);
    ownChange_ = false;
}

void QSettingViewController::canLandscapeSwitchChanged(bool on) {
    setFromSwitch(&QSettingManager::setCanLandscape, on);
    if (on) QNaviStatisticsManager::defaultManager()->logEventWithID(1385);
}

void QSettingViewController::pressEditHome() { editAddress(true); }

void QSettingViewController::pressEditOffice() { editAddress(false); }

void QSettingViewController::editAddress(bool home) {
    auto page = std::make_shared<QHomeOfficeRouteSettingViewController>();
    page->setIsHomeSetting(home);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

void QSettingViewController::pressDelHome() {
    const std::string ok = "确定";
    // Nothing is cleared yet: the tag comes back through Clicked and tells
    // alertViewClickedButtonAtIndex which address was meant.
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kAlertClearHome, "清空家庭地址",
                                                                  "确定要清空家庭地址吗？", this, "取消", &ok);
}

void QSettingViewController::pressDelOffice() {
    const std::string ok = "确定";
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kAlertClearOffice, "清空公司地址",
                                                                  "确定要清空公司地址吗？", this, "取消", &ok);
}

void QSettingViewController::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    alertViewClickedButtonAtIndex(alert.tag(), buttonIndex);
}

void QSettingViewController::alertViewClickedButtonAtIndex(int tag, int buttonIndex) {
    // Button 0 is the cancel title and 1 the confirming one; any other answer leaves the address
    // as it is.
    if (buttonIndex != 1) return;
    bool cleared = false;
    if (tag == kAlertClearHome)
        cleared = QPoiHistoryManager::deleteHomePoiInfo();
    else if (tag == kAlertClearOffice)
        cleared = QPoiHistoryManager::deleteOfficePoiInfo();
    else
        return;
    // The Documents folder kept the address (read-only): it stays listed.
    if (!cleared) qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(kStoreNotKeptMessage);
    // Runs after a failure as well, so the row shows what the store really holds.
    if (tableView_) tableView_->ReloadData();
}
