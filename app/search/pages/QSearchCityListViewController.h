#pragma once
// "请选择城市": the cities in which a name search found the keyword when it
// found none in the city searched. A tapped city runs the same search again
// in that city (keeping the province of the search) and opens the result
// list with what it finds. The engine's search mode the list was made in
// comes back whenever the list appears, so that per-city searches run in
// it even after another page changed it.
#include <memory>
#include <string>
#include <vector>

#include "app/search/pages/QSearchRequestPage.h"

class QPoiPickerProxy;

class QSearchCityListViewController : public QSearchRequestPage, private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QSearchCityListViewController, qnavi::QBaseViewController)
public:
    QSearchCityListViewController();

    // ---- set by the opener before the push
    std::vector<std::shared_ptr<QMSearchPoiInfo>> cityArray;
    std::shared_ptr<QNaviSearchOperation> lastSearchOp;
    std::shared_ptr<QPoiPickerProxy> poiPickerProxy;  // null from the home screen's search page
    int curNetMode = 0;

    tamor_platform::TableView* tableView() const { return tableView_.get(); }
    void selectCityRow(int row);

    void ViewWillAppear(bool animated) override;
    void searchFinished(QNaviSearchOperation* op) override;
    void searchFailed(QNaviSearchOperation* op) override;
    void startRequestPOI() override {}
    void showPOICtrlWithList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois, const std::string& title,
                             const std::shared_ptr<QNaviSearchOperation>& op) override;

protected:
    void ViewDidLoad() override;
    void showCityListCtrl(const std::vector<std::shared_ptr<QMSearchPoiInfo>>&, const std::string&,
                          const std::shared_ptr<QNaviSearchOperation>&) override {}

private:
    int NumberOfRows(tamor_platform::TableView&) override { return static_cast<int>(cityArray.size()); }
    double HeightForRow(tamor_platform::TableView&, int) override { return 44; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView& table, int row) override;

    std::shared_ptr<tamor_platform::TableView> tableView_;
};
