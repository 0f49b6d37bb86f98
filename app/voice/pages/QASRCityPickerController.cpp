/*
 * Lists the voice cities in a table and acts on the one tapped. Each appearance takes the list
 * from the voice control anew, and the rows ask the control for download state and current city as
 * they are drawn, so nothing about a city is cached besides the list. A tap ends in selectRow,
 * which either stores the city and pops the page or pushes the data manager.
 */
#include "app/voice/pages/QASRCityPickerController.h"

#include <string>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNaviStyle.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/search/pages/QPOITableViewCell.h"
#include "app/voice/ASRWidgetImages.h"
#include "platform/ui/Window.h"

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::View;

namespace {
constexpr double kCityPickerBarHeight = 44;
}  // namespace

// The control is held as a plain pointer and not owned, so one passed in must outlive the page.
QASRCityPickerController::QASRCityPickerController(ASRControlManager* control)
    : control_(control ? control : ASRControlManager::sharedManager()) {
    SetTitle("选择城市");
}

void QASRCityPickerController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    asrPageBackground(*view());
    tableView_ = View::Make<TableView>(Rect(0, kCityPickerBarHeight, b.width(), b.height() - kCityPickerBarHeight));
    tableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    tableView_->SetBackgroundColor(Color::Clear());
    tableView_->contentInset = {10, 0, 10, 0};
    tableView_->dataSource = this;
    view()->AddSubview(tableView_);
    // Views added later lie over earlier ones, so the bar is raised again after the table went in.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
}

void QASRCityPickerController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    // Afresh each time: back from the data manager the states are new.
    list_ = control_->ASRCityList();
    if (tableView_) tableView_->ReloadData();
}

tamor_platform::ViewRef QASRCityPickerController::ViewForFooter(TableView&, int) {
    // The table stretches the footer to its width; the edge and the note
    // stretch with it.
    auto footer = View::Make<View>(Rect(0, 0, 320, 30));
    auto edge = View::Make<ImageView>(Rect(7, 0, 320 - 14, 30));
    edge->SetImage(qnavi::stretchedPageImage("search_poi_cell_bottom"));
    edge->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    footer->AddSubview(edge);
    auto note = View::Make<Label>(Rect(0, 0, 320, 30), "更多城市正在开发，敬请期待");
    note->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    note->SetFont("", 14);
    note->SetTextColor(Color::Rgb(51, 51, 51));
    note->SetAlignment(tamor_platform::TextAlignment::Center);
    footer->AddSubview(note);
    return footer;
}

std::shared_ptr<tamor_platform::TableViewCell> QASRCityPickerController::CellForRow(TableView& table, int row) {
    auto reused = std::dynamic_pointer_cast<QPOITableViewCell>(table.DequeueReusableCell("ASR_CITY_CELL"));
    auto cell = reused ? reused : View::Make<QPOITableViewCell>("ASR_CITY_CELL");
    // The footer closes the list: no row is drawn as the bottom one.
    cell->setPosition(row == 0 ? (list_.size() == 1 ? 0 : 1) : 2);
    cell->setType(1);
    cell->distanceBtn().SetHidden(true);
    // A recycled cell already carries its mark, so one is added only where the tag finds nothing.
    // The cast relies on the tag being used for an ImageView alone.
    auto* mark = static_cast<ImageView*>(cell->ViewWithTag(kMarkTag));
    if (!mark) {
        // 26 from the row's right edge, however wide the row is made.
        auto view = View::Make<ImageView>(Rect(cell->bounds().width() - 26 - 26, 16, 26, 26));
        view->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
        view->SetTag(kMarkTag);
        cell->AddSubview(view);
        mark = view.get();
    }
    if (row < 0 || row >= static_cast<int>(list_.size())) return cell;
    // std::stoi throws on text that does not start with a number, so the list must carry numeric
    // city ids.
    const int cityId = std::stoi(list_[row].at("cityID"));
    cell->titleLabel().SetText(list_[row].at("cityName") + "市");
    cell->detailLabel().SetText(control_->checkIfDownloadByCityID(cityId) ? "已下载" : "未下载离线数据,点击下载");
    // The mark is set on both branches, because a recycled cell may still show the state of
    // another city.
    mark->SetImage(qnavi::pageImage(cityId == control_->lastASRCityID() ? "item_icon_selected" : "item_icon_normal"));
    return cell;
}

void QASRCityPickerController::DidSelectRow(TableView& table, int row) {
    table.SelectRow(-1);
    selectRow(row);
}

// Works on list_ alone, so it can be called without a tap; a row outside the list is ignored.
void QASRCityPickerController::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(list_.size())) return;
    const int cityId = std::stoi(list_[row].at("cityID"));
    if (control_->checkIfDownloadByCityID(cityId)) {
        // Stored before the pop: the voice page reads the last city as it reappears and sets up
        // its title and record button from it.
        control_->setLastASRCityID(cityId);
        qnavi::QBaseNavigationController::GetInstance()->Pop(true);
        return;
    }
    tamor_platform::Window* key = tamor_platform::Screen::Main().keyWindow();
    // The data manager is pushed only when the key window's root is a navigation controller;
    // otherwise the tap has no effect.
    if (!key || !std::dynamic_pointer_cast<tamor_platform::NavigationController>(key->rootViewController())) return;
    const auto& page = QDataManagerViewController::getInstance();
    // Set before the push, so that the page has its type by the time it is shown.
    page->setViewType(1);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}
