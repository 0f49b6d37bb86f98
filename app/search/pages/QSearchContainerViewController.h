#pragma once
// "搜索", the search page of the home screen: the search history as a list
// (a tapped entry is searched for at once, by name, in the current search
// city) under a search field that opens the keyword search page over it.
#include <memory>
#include <string>
#include <vector>

#include "app/search/pages/QSearchRequestPage.h"

class QSearchContainerViewController : public QSearchRequestPage, private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QSearchContainerViewController, qnavi::QBaseViewController)
public:
    QSearchContainerViewController();

    const std::vector<std::shared_ptr<QSearchSugModel>>& suggestList() const { return suggestList_; }
    const std::string& curSearchString() const { return curSearchString_; }
    tamor_platform::TextField* searchTextField() const { return searchTextField_.get(); }
    tamor_platform::Button* cityOptionBtn() const { return cityOptionBtn_.get(); }
    tamor_platform::Button* clearHistoryBtn() const { return clearHistoryBtn_.get(); }
    tamor_platform::TableView* tableView() const { return tableView_.get(); }
    // The province this page made the suggestion library for (0 none).
    static int sugLibProvince();

    // Opens the keyword page; the field itself never edits.
    bool textFieldShouldBeginEditing();
    void selectRow(int row);
    void pressClearBtn();
    void initSUGLibWithCityID(int provinceId);
    void handleStartRequestPOI();
    void startRequestPOI() override;

    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void searchFinished(QNaviSearchOperation* op) override;
    void searchFailed(QNaviSearchOperation* op) override;
    void showPOICtrlWithList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois, const std::string& title,
                             const std::shared_ptr<QNaviSearchOperation>& op) override;
    void showCityListCtrl(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& cities, const std::string& title,
                          const std::shared_ptr<QNaviSearchOperation>& op) override;

protected:
    void ViewDidLoad() override;

private:
    int NumberOfRows(tamor_platform::TableView&) override { return static_cast<int>(suggestList_.size()); }
    double HeightForRow(tamor_platform::TableView&, int) override { return 45; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView& table, int row) override;
    double HeightForFooter(tamor_platform::TableView&, int) override { return 35; }
    tamor_platform::ViewRef ViewForFooter(tamor_platform::TableView&, int) override { return clearHistoryBtn_; }
    void reload();

    std::vector<std::shared_ptr<QSearchSugModel>> suggestList_;
    std::string curSearchString_;
    std::shared_ptr<tamor_platform::TextField> searchTextField_;
    std::shared_ptr<tamor_platform::Button> cityOptionBtn_, clearHistoryBtn_;
    std::shared_ptr<tamor_platform::View> searchBar_;
    std::shared_ptr<tamor_platform::ImageView> searchTextFieldBg_;
    std::shared_ptr<tamor_platform::TableView> tableView_;
};
