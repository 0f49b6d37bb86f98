#pragma once
// The province and city list tab of the data manager page: every package
// the engine offers with its size and state, a tap requesting its
// download or update through the controller.
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/offlineui/OfflineResCells.h"
#include "app/offlineui/OfflineResSubController.h"

class OfflineResSubPage : public qnavi::QBaseViewController,
                          public OfflineResControllerDelegate,
                          public tamor_platform::TableDataSource,
                          public OfflineResCityCellDelegate {
    QNAVI_PAGE_CLASS(OfflineResSubPage, qnavi::QBaseViewController)
public:
    OfflineResSubPage();
    ~OfflineResSubPage() override;
    bool ShouldAutorotate(int orientation) const override { return orientation == tamor_platform::kPortrait; }

    // Re-reads every item and redraws the list.
    void updateAllCityAndView();

    // ---- the controller's calls ----
    void updateAllLocationList(std::vector<CityResInfo>* cities) override;
    void updateLocationList(const std::string& cityID) override;
    bool displayWarningOfNoWifiAlertView(int tag) override;
    void displayNotifyMessage(const std::string& message) override;

    // ---- the rows' calls ----
    void onDownloadButtonPressed(OfflineResCityCell* cell) override;
    void onUpdateButtonPressed(OfflineResCityCell* cell) override;

    // ---- the table ----
    int NumberOfRows(tamor_platform::TableView&) override;
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView&, int row) override;
    double HeightForRow(tamor_platform::TableView&, int) override { return 48; }
    void DidSelectRow(tamor_platform::TableView&, int row) override;

    OfflineResSubController* controller() const { return _controller.get(); }
    tamor_platform::TableView* tableView() const { return _tableView.get(); }

protected:
    void ViewDidLoad() override;

private:
    CityResInfo* itemAt(int row) const;

    std::shared_ptr<tamor_platform::TableView> _tableView;
    std::vector<CityResInfo>* _allCity = nullptr;  // the model's, not owned
    int _viewStatus = 0;
    std::unique_ptr<OfflineResSubController> _controller;
};

// The row picture for row r of n: "search_poi_cell_single" alone, else
// "…_top", "…_middle", "…_bottom".
std::string offlineResSubRowPicture(int row, int rows);
