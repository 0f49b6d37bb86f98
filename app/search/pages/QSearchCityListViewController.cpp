/*
 * Lists the cities a name search came back with and repeats that search in the one tapped. A tap
 * goes through selectCityRow, which rebuilds the request from lastSearchOp; the answer returns to
 * searchFinished, which opens the result list or says that nothing was found. The opener's fields
 * must be filled before the view loads, because ViewDidLoad loads the table from cityArray and
 * nothing here reloads it later.
 */
#include "app/search/pages/QSearchCityListViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/common/QNaviStyle.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/widgets/NaviTKAlertCenter.h"

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::View;

namespace {
constexpr int kNameTag = 100;
}  // namespace

QSearchCityListViewController::QSearchCityListViewController() { SetTitle("请选择城市"); }

void QSearchCityListViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    view()->SetBackgroundColor(Color::Rgb(238, 238, 238));
    tableView_ = qpage::addTableUnderBar(*this, this);
    tableView_->ReloadData();
}

void QSearchCityListViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    // The per-city searches run in the mode that found the cities.
    qsearch::switchSearchMode(curNetMode);
}

std::shared_ptr<tamor_platform::TableViewCell> QSearchCityListViewController::CellForRow(TableView& table, int row) {
    auto cell = table.DequeueReusableCell("cellIdentifier");
    if (!cell) {
        cell = View::Make<tamor_platform::TableViewCell>("cellIdentifier");
        auto bg = View::Make<ImageView>(Rect(0, 0, 320, 44), qnavi::pageImage("around_more_cell_bg"));
        bg->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
        cell->AddSubview(bg);
        auto name = View::Make<Label>(Rect(10, 10, 300, 20));
        name->SetTag(kNameTag);
        name->SetFont("", 15);
        name->SetTextColor(Color::Rgb(68, 68, 68));
        cell->AddSubview(name);
    }
    auto* name = static_cast<Label*>(cell->ViewWithTag(kNameTag));
    // A reused cell still carries the name of its former row, so it is blanked even when the row
    // turns out to be out of range.
    name->SetText("");
    if (row >= 0 && row < static_cast<int>(cityArray.size())) name->SetText(cityArray[row]->strName);
    return cell;
}

void QSearchCityListViewController::DidSelectRow(TableView& table, int row) {
    table.SelectRow(-1);
    if (row >= 0 && row < static_cast<int>(cityArray.size())) selectCityRow(row);
}

void QSearchCityListViewController::selectCityRow(int row) {
    // The row is checked again because this method is public and can be called without a tap.
    if (!lastSearchOp || row < 0 || row >= static_cast<int>(cityArray.size())) return;
    // Only a by-name request has the keyword, circle and sort order that the new search copies;
    // with any other input the tap does nothing.
    auto last = std::dynamic_pointer_cast<QNaviSearchByNameInParam>(lastSearchOp->inParam());
    if (!last || last->enActionType != kQNaviSearchByName) return;
    searchAgainInCity(*lastSearchOp, *cityArray[row]);
}

void QSearchCityListViewController::searchFinished(QNaviSearchOperation* op) {
    hideOverlays();
    if (isNameResultOfRequest(op)) {
        // The result list takes a shared owner of the operation, and op is only a raw pointer
        // here.
        auto keep = op->shared_from_this();
        const auto pois = resultPois(*op);
        if (!pois.empty()) {
            showPOICtrlWithList(pois, op->userInfo()["keywords"], keep);
        } else {
            qsearch::logEvent(1123);
            // The city's name was put into userInfo by searchAgainInCity when it built this
            // request.
            qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("在" + op->userInfo()["cityname"] +
                                                                            "没有找到搜索结果");
        }
        return;
    }
    searchFailed(op);
}

void QSearchCityListViewController::searchFailed(QNaviSearchOperation* op) {
    hideOverlays();
    // An operation that is null or has no by-name result ends without a message, with the overlays
    // already down.
    if (op && op->result<QNaviSearchByNameOutParam>()) {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("搜索失败");
        qsearch::logEvent(1123);
    }
}

void QSearchCityListViewController::showPOICtrlWithList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois,
                                                        const std::string& title,
                                                        const std::shared_ptr<QNaviSearchOperation>& op) {
    QPoiPickerProxy::pushResultList(pois, title, op, poiPickerProxy.get());
}
