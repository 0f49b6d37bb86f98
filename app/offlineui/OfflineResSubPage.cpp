/*
 * Shows the provinces in a table and stands between that table, its cells and the controller,
 * serving all three as their delegate or data source. Loading the view makes the controller and an
 * empty table; the rows come only when updateAllCityAndView has the controller hand over the
 * model's list. The page keeps a pointer to that list, so a reloaded row shows the item's current
 * state. Taps pass the item to the controller, and its answers come back as a reload of one row or
 * of all, a message or an alert.
 */
#include "app/offlineui/OfflineResSubPage.h"

#include "app/common/DeviceInfo.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/ViewAdditions.h"
#include "app/offlineui/OfflineResMainPage.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

std::string offlineResSubRowPicture(int row, int rows) {
    // Checked first, because a lone row is both first and last. With four rows, row 0 is top, 1
    // and 2 are middle and 3 is bottom; with two there is no middle.
    if (rows == 1) return "search_poi_cell_single";
    if (row == 0) return "search_poi_cell_top";
    return row == rows - 1 ? "search_poi_cell_bottom" : "search_poi_cell_middle";
}

OfflineResSubPage::OfflineResSubPage() = default;

OfflineResSubPage::~OfflineResSubPage() {
    // The table and the controller hold plain pointers to this page, so both are cut before it
    // goes. Either may be null if the view was never loaded.
    if (_tableView) _tableView->dataSource = nullptr;
    if (_controller) _controller->setDelegate(nullptr);
}

void OfflineResSubPage::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    // The height without the top 20 points: 548 for screen type 3, else 460.
    const double h = (qnavi::UIDevice::currentScreenType() == 3 ? 568 : 480) - 20;
    view()->SetFrame(Rect(0, 0, 320, h));
    if (_customNavigationBar) _customNavigationBar->SetHidden(true);

    _controller = std::make_unique<OfflineResSubController>();
    _controller->setDelegate(this);

    auto content = View::Make<View>(Rect(0, 0, 320, h));
    content->SetBackgroundColor(Color::Clear());
    content->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    view()->InsertSubview(content, 0);
    auto container = View::Make<View>(Rect(0, 0, 320, h));
    container->SetClipsToBounds(true);
    container->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    view()->AddSubview(container);
    // 8 points stay free on each side: 8 + 304 + 8 = 320.
    _tableView = View::Make<TableView>(Rect(8, 0, 304, h));
    _tableView->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    _tableView->contentInset.top = _tableView->contentInset.bottom = 10;
    _tableView->SetBackgroundColor(Color::Clear());
    _tableView->dataSource = this;
    container->AddSubview(_tableView);
}

void OfflineResSubPage::updateAllCityAndView() {
    // The controller is made in ViewDidLoad, so a call before the view is loaded does nothing.
    if (!_controller) return;
    _controller->updateAllCities();
    _controller->notifyToUpdateCityListOfSubPage(nullptr);
}

void OfflineResSubPage::updateAllLocationList(std::vector<CityResInfo>* cities) {
    // Only the pointer is kept, so the vector must live as long as the page shows it.
    _allCity = cities;
    _viewStatus = 0;
    if (_tableView) _tableView->ReloadData();
}

void OfflineResSubPage::updateLocationList(const std::string& cityID) {
    if (!_allCity || !_tableView) return;
    // The first item with the id is the only one reloaded; an unknown id changes nothing.
    for (size_t i = 0; i < _allCity->size(); ++i) {
        if ((*_allCity)[i].cityID != cityID) continue;
        // The vector can have grown since the table last counted its rows, so a row the table does
        // not have yet is not reloaded.
        if (static_cast<int>(i) < _tableView->NumberOfRows(0))
            _tableView->ReloadRows({{0, static_cast<int>(i)}}, tamor_platform::RowAnimation::None);
        return;
    }
}

bool OfflineResSubPage::displayWarningOfNoWifiAlertView(int tag) {
    const std::string cancel = "取消";
    // The controller is given as the one to answer, so the choice goes to its Clicked and not back
    // through the page.
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(tag, "", kOfflineMobileNetworkQuestion,
                                                                  _controller.get(), "确定", &cancel);
    // Tells the network check that the question is up, so the request stops until it is answered.
    return true;
}

void OfflineResSubPage::displayNotifyMessage(const std::string& message) {
    qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(message);
}

// The result points into the model's vector, so it should be used at once and not kept over a
// change of the list. A row outside the list gives null.
CityResInfo* OfflineResSubPage::itemAt(int row) const {
    if (!_allCity || row < 0 || row >= static_cast<int>(_allCity->size())) return nullptr;
    return &(*_allCity)[row];
}

void OfflineResSubPage::onDownloadButtonPressed(OfflineResCityCell* cell) {
    CityResInfo* item = cell ? itemAt(cell->row) : nullptr;
    // An item with status 8 already has a request on its way, so a second press is dropped.
    if (item && item->status != 8) _controller->onSelectedCity(item, _viewStatus);
}

void OfflineResSubPage::onUpdateButtonPressed(OfflineResCityCell* cell) {
    if (CityResInfo* item = cell ? itemAt(cell->row) : nullptr) _controller->onSelectedCity(item, _viewStatus);
}

int OfflineResSubPage::NumberOfRows(TableView&) { return _allCity ? static_cast<int>(_allCity->size()) : 0; }

void OfflineResSubPage::DidSelectRow(TableView& table, int row) {
    // Clears the selection at once, so the tapped row does not stay marked.
    table.SelectRow(-1);
    CityResInfo* item = itemAt(row);
    if (!item) return;
    // Copied before the request, which may change the list that item points into; the log line
    // below then needs only the copy.
    const std::string name = item->cityName;
    if (item->status != 8) _controller->onSelectedCity(item, _viewStatus);
    QNaviStatisticsManager::defaultManager()->logEventWithID(1270, name);
}

std::shared_ptr<TableViewCell> OfflineResSubPage::CellForRow(TableView& table, int row) {
    const CityResInfo* item = itemAt(row);
    if (!item) return nullptr;
    const std::string reuseId = "OfflineResCityCell";
    std::shared_ptr<TableViewCell> reused = table.DequeueReusableCell(reuseId);
    // Null when there is no cell to reuse, and a new one is made below.
    std::shared_ptr<OfflineResCityCell> cell = std::dynamic_pointer_cast<OfflineResCityCell>(reused);
    if (!cell) {
        cell = View::Make<OfflineResCityCell>(reuseId);
        cell->delegate = this;
        // The row's pictures, made once and given a new image on each use.
        for (auto* slot : {&cell->backgroundImageView, &cell->selectedBackgroundImageView}) {
            *slot = View::Make<ImageView>(Rect(0, 0, 304, 48));
            cell->InsertSubview(*slot, 0);
        }
        cell->selectedBackgroundImageView->SetHidden(true);
        // Both pictures went in at index 0, so the selected one, inserted last, lies lowest.
        // Inserting the normal one there again puts it beneath the selected one.
        cell->InsertSubview(cell->backgroundImageView, 0);
    }
    // The row's size, whatever the cell's frame is before the table sets it.
    for (ImageView* v : {cell->backgroundImageView.get(), cell->selectedBackgroundImageView.get()})
        v->SetFrame(Rect(0, 0, 304, 48));
    // Worked out on each use, since a reused cell may have been drawn for another position, such
    // as the top row.
    const std::string picture = offlineResSubRowPicture(row, NumberOfRows(table));
    cell->backgroundImageView->SetImage(qnavi::resizableImageNamed(picture));
    cell->selectedBackgroundImageView->SetImage(qnavi::resizableImageNamed(picture + "_selected"));
    cell->setCityLabelText(item->rowTitle());
    cell->setStatus(*item);
    return cell;
}
