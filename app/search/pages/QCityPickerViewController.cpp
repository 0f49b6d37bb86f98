/*
 * Shows the provinces as sections of a table that unfold one at a time, with the open section, the
 * chosen ids and the scroll offset all kept in the shared model. A header press changes the
 * model's open section and reloads the sections concerned, and the table then asks this page for
 * rows again. A row press writes the choice to the model, tells the delegate and pops the page.
 * The model is refreshed on each appearance and saved when the page is destroyed.
 */
#include "app/search/pages/QCityPickerViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/search/QCityPickerModel.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/pages/QCityCell.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::IndexPath;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

namespace {

constexpr double kHeaderWidth = 320, kHeaderHeight = 44;

// Rows of an open province: the whole-province row and one per city, or
// the one row of a province of one city, or none without cities.
int OpenRows(const ProvinceObject& p) {
    // A province of 5 cities has 6 rows, because row 0 stands for the whole province. One city
    // gives 1 row, as a separate province row would only repeat it.
    const int cities = static_cast<int>(p.pCities().size());
    return cities >= 2 ? cities + 1 : cities;
}

}  // namespace

QCityPickerViewController::QCityPickerViewController() {
    SetTitle("选择省市");
    _cityPickerModel = QCityPickerModel::getInstance();
}

QCityPickerViewController::~QCityPickerViewController() {
    _delegate = nullptr;
    // The table is held by a shared pointer and may outlive this page, so its link back is cut
    // first.
    if (_tableView) _tableView->dataSource = nullptr;
    if (_cityPickerModel) _cityPickerModel->saveState();
}

bool QCityPickerViewController::ready(int provinceId) const {
    // A dataReady function, when set, replaces the helper's check altogether.
    return dataReady ? dataReady(provinceId) : QNaviSearchHelper::getInstance()->checkDataReady(provinceId);
}

void QCityPickerViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    qpage::addPatternBackground(view().get());
    _tableView = qpage::addTableUnderBar(*this, this);
}

void QCityPickerViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    // The order matters: the model is refreshed first because the reload reads its provinces, and
    // the offset is restored last so that it applies to the reloaded contents.
    if (_cityPickerModel) _cityPickerModel->updateData();
    if (!_tableView) return;
    _tableView->ReloadData();
    if (_cityPickerModel && _cityPickerModel->tableViewOffsetY() > 0)
        _tableView->SetContentOffset({0, _cityPickerModel->tableViewOffsetY()}, false);
}

// When the open section is not the chosen province, the offset already in the model is left as it
// was.
void QCityPickerViewController::ViewDidDisappear(bool animated) {
    QBaseViewController::ViewDidDisappear(animated);
    // The place in the list is worth keeping only around the chosen province.
    if (_cityPickerModel && _tableView && _cityPickerModel->selectedSection() == _cityPickerModel->selectedPIndex())
        _cityPickerModel->setTableViewOffsetY(static_cast<float>(_tableView->contentOffset().y));
}

int QCityPickerViewController::NumberOfSections(TableView&) {
    return _cityPickerModel ? static_cast<int>(_cityPickerModel->provinceArray().size()) : 0;
}

int QCityPickerViewController::NumberOfRowsInSection(TableView&, int section) {
    // Folding works through this test: any section but the open one reports no rows. The lower
    // bound is needed as well, because the model uses -1 for "none open" and a section of -1 would
    // otherwise match it.
    if (!_cityPickerModel || section != _cityPickerModel->selectedSection() || section < 0 ||
        section >= static_cast<int>(_cityPickerModel->provinceArray().size()))
        return 0;
    return OpenRows(_cityPickerModel->provinceArray()[section]);
}

tamor_platform::ViewRef QCityPickerViewController::ViewForHeader(TableView&, int section) {
    if (!_cityPickerModel || section < 0 || section >= static_cast<int>(_cityPickerModel->provinceArray().size()))
        return nullptr;
    const ProvinceObject& p = _cityPickerModel->provinceArray()[section];
    auto header = View::Make<Button>(Rect(0, 0, kHeaderWidth, kHeaderHeight));
    // The tag carries the section number to pressHeaderBtn, which has only the button to go by.
    header->SetTag(section);
    header->SetBackgroundImage(qnavi::stretchedPageImage("around_more_header_bg"));
    header->SetBackgroundImage(qnavi::stretchedPageImage("around_more_header_bg_selected"),
                               tamor_platform::kStateSelected);
    header->SetSelected(section == _cityPickerModel->selectedSection());
    auto name = View::Make<Label>(Rect(10, 10, 70, 22), p.pName());
    name->SetTag(kHeaderNameTag);
    name->SetFont("", 16);
    name->SetTextColor(Color::Rgb(51, 51, 51));
    const bool isReady = ready(static_cast<int>(p.pID()));
    auto state = View::Make<Label>(Rect(name->frame().maxX() + 5, 10, 200, 22), isReady ? "(已下载)" : "(未下载)");
    state->SetTag(kHeaderStateTag);
    state->SetFont("", 12);
    state->SetTextColor(isReady ? Color::Rgb(153, 153, 153) : Color::Rgb(51, 51, 51));
    // The labels take no touches: the whole header is the button.
    name->SetUserInteractionEnabled(false);
    state->SetUserInteractionEnabled(false);
    header->AddSubview(name);
    header->AddSubview(state);
    header->AddTarget(this, tamor_platform::kTouchUpInside,
                      [this](tamor_platform::Control& c, unsigned) { pressHeaderBtn(static_cast<Button&>(c)); });
    return header;
}

std::shared_ptr<TableViewCell> QCityPickerViewController::CellForRowAt(TableView& table, IndexPath ip) {
    if (!_cityPickerModel || ip.section < 0 || ip.section >= static_cast<int>(_cityPickerModel->provinceArray().size()))
        return nullptr;
    const ProvinceObject& p = _cityPickerModel->provinceArray()[ip.section];
    const auto& cities = p.pCities();
    if (ip.row == 0) {
        auto cell = std::static_pointer_cast<QProvinceCell>(table.DequeueReusableCell("QProvinceCell"));
        if (!cell) {
            cell = View::Make<QProvinceCell>("QProvinceCell");
            // Added only when a cell is made. A reused cell still has its target, and adding
            // another would open the download page more than once per press.
            cell->downloadBtn().AddTarget(this, tamor_platform::kTouchUpInside,
                                          [this](tamor_platform::Control&, unsigned) { downloadBtnPressed(); });
        }
        cell->titleLabel().SetText(cities.size() == 1 ? p.pName() : "全省");
        // Set on every pass, since a reused cell still shows the button state of the province it
        // served before.
        cell->downloadBtn().SetAlpha(ready(static_cast<int>(p.pID())) ? 0.f : 1.f);
        cell->SetTag(ip.section);
        return cell;
    }
    auto cell = std::static_pointer_cast<QCityCell>(table.DequeueReusableCell("QCityCell"));
    if (!cell) cell = View::Make<QCityCell>("QCityCell");
    // City rows are shifted by one because of the province row: row 1 shows cities[0]. A row past
    // the end gets an empty title.
    cell->titleLabel().SetText(ip.row - 1 < static_cast<int>(cities.size()) ? cities[ip.row - 1].cName() : "");
    return cell;
}

void QCityPickerViewController::pressHeaderBtn(Button& header) {
    if (!_cityPickerModel || !_tableView) return;
    const int s = header.tag();
    const int count = static_cast<int>(_cityPickerModel->provinceArray().size());
    if (s < 0 || s >= count) return;
    // The reload replaces the headers; this one stays alive until the end.
    auto keep = header.shared_from_this();
    const bool wasSelected = header.selected();
    if (wasSelected) {
        // The model changes before the reload, here and in the other branch, because the table
        // gets its row counts from the model's open section.
        _cityPickerModel->setSelectedSection(-1);
        _tableView->BeginUpdates();
        _tableView->ReloadSections({s}, tamor_platform::RowAnimation::None);
        _tableView->EndUpdates();
    } else {
        std::vector<int> sections;
        const int open = _cityPickerModel->selectedSection();
        // The section open until now is reloaded too, so that it folds. With section 2 open and 5
        // pressed, both 2 and 5 are reloaded; with none open (-1), only 5 is.
        if (open >= 0 && open < count && open != s) sections.push_back(open);
        sections.push_back(s);
        _cityPickerModel->setSelectedSection(s);
        _tableView->BeginUpdates();
        _tableView->ReloadSections(sections, tamor_platform::RowAnimation::None);
        _tableView->EndUpdates();
        // A province without cities has no first row: its header goes to
        // the top instead.
        if (_tableView->NumberOfRows(s) > 0)
            _tableView->ScrollToRow({s, 0}, tamor_platform::ScrollPosition::Top, true);
        else
            _tableView->ScrollToSection(s, tamor_platform::ScrollPosition::Top, true);
    }
    header.SetSelected(!wasSelected);
}

void QCityPickerViewController::DidSelectRowAt(TableView& table, IndexPath ip) {
    table.SelectRowAt({0, -1});
    if (!_delegate || !_delegate->respondsToDidSelectedCity() || !_cityPickerModel) return;
    auto& provinces = _cityPickerModel->provinceArray();
    if (ip.section < 0 || ip.section >= static_cast<int>(provinces.size())) return;
    const ProvinceObject& p = provinces[ip.section];
    const auto& cities = p.pCities();
    // A row equal to the number of cities is valid because of the shift by one: with 5 cities,
    // rows 0 to 5 are accepted and row 5 is cities[4].
    if (ip.row < 0 || ip.row > static_cast<int>(cities.size())) return;
    _cityPickerModel->setBHasSelected(true);
    _cityPickerModel->setSelectedPID(static_cast<int>(p.pID()));
    // The indexes follow the ids, so that the model answers for the new
    // choice before it is read again.
    _cityPickerModel->setSelectedPIndex(ip.section);
    // The delegate receives a city's id and name for rows from 1 on, and the province's for row 0.
    unsigned id = 0;
    std::string name;
    if (ip.row >= 1) {
        const CityObject& c = cities[ip.row - 1];
        _cityPickerModel->setSelectedCID(static_cast<int>(c.cID()));
        _cityPickerModel->setSelectedCIndex(ip.row - 1);
        id = c.cID();
        name = c.cName();
    } else {
        // A province of one city is that city.
        const bool single = cities.size() == 1;
        // For row 0 of a province with several cities the model stores -1 as city id and index,
        // meaning the whole province. With a single city it stores that city's id and index 0,
        // though the delegate is still given the province's id and name.
        _cityPickerModel->setSelectedCID(single ? static_cast<int>(cities[0].cID()) : -1);
        _cityPickerModel->setSelectedCIndex(single ? 0 : -1);
        id = p.pID();
        name = p.pName();
    }
    // Holds the page until this method returns, since the delegate or the pop may release its last
    // other owner.
    auto self = shared_from_this();
    _delegate->cityPickerControllerDidSelectedCityID(*this, id, name);
    qnavi::QBaseNavigationController::GetInstance()->Pop(true);
}

// Serves the button of every province row, and opens the shared offline-data page without passing
// on which province was pressed.
void QCityPickerViewController::downloadBtnPressed() {
    qnavi::QBaseNavigationController::GetInstance()->Push(QDataManagerViewController::getInstance(), true);
    QNaviStatisticsManager::defaultManager()->logEventWithID(2193);
}
