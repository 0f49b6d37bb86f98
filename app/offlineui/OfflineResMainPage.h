#pragma once
// The download manager tab of the data manager page: the downloading and
// the downloaded packages in two sections (row 0 of each its header), each
// row with its progress and buttons, swipe to delete, the bottom bar with
// start all and pause all, the empty-state guide, and the alerts and short
// messages of the download process. The logic is the controller's; the
// page shows the model's own lists.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/offlineui/OfflineResCells.h"
#include "app/offlineui/OfflineResGuideView.h"
#include "app/offlineui/OfflineResMainController.h"

class OfflineResMainPageDelegate {
public:
    virtual ~OfflineResMainPageDelegate() = default;
    // After every full redraw of the lists.
    virtual void downloadingCityChange() {}
};

class OfflineResMainPage : public qnavi::QBaseViewController,
                           public OfflineResControllerDelegate,
                           public tamor_platform::TableDataSource,
                           public OfflineResDownloadingCellDelegate,
                           public OfflineResDownloadedCellDelegate,
                           public OfflineResBottomViewDelegate {
    QNAVI_PAGE_CLASS(OfflineResMainPage, qnavi::QBaseViewController)
public:
    // Creates the controller and gives it its first display (the lists it
    // hands over are kept; the views come with the view).
    OfflineResMainPage();
    ~OfflineResMainPage() override;
    bool ShouldAutorotate(int orientation) const override { return orientation == tamor_platform::kPortrait; }

    OfflineResMainPageDelegate* delegate() const { return _delegate; }
    void setDelegate(OfflineResMainPageDelegate* d) { _delegate = d; }
    void updateView();
    unsigned getDownloadingCount() const;
    // The archives in the Documents folder that can be imported.
    std::vector<std::string> importNaviOfflineRes() const;
    // Archives made for the other screen density lie there.
    bool getUnImportRes() const;

    // ---- the controller's calls ----
    void getDownloadingCities(std::vector<CityResInfo>* cities) override;
    void getDownloadedCities(std::vector<CityResInfo>* cities) override;
    void updateDownloadCityList(std::vector<CityResInfo>* downloaded, std::vector<CityResInfo>* downloading) override;
    void updateDownloadingCityListCell(int row) override;
    void updateDownloadedCityListCell(int row) override;
    void displayOfflineResUseGuide() override;
    void displayTableViewOfDownloadRecord() override;
    void displayDeleteAlertView() override;
    void displayCannotDeleteBasicAlertView() override;
    void displayDeleteFailedAlertView() override;
    void displayDiskFullAlertView() override;
    void displayNetworkErrorAlertView() override;
    void displayDownloadFailAlertView() override;
    void displayDownloadMD5ErrorAlertView() override;
    bool displayWarningOfNoWifiAlertView(int tag) override;
    void displayNotifyMessage(const std::string& message) override;

    // ---- the rows' and the bar's calls ----
    void onDownloadingPauseButtonPressed(OfflineResDownloadingCell* cell) override;
    void onDownloadingStartButtonPressed(OfflineResDownloadingCell* cell) override;
    void onDownloadingDeleteButtonPressed(OfflineResDownloadingCell* cell) override;
    void onDownloadedUpdateButtonPressed(OfflineResDownloadedCell* cell) override;
    void onDownloadedPauseButtonPressed(OfflineResDownloadedCell* cell) override;
    void onDownloadedStartButtonPressed(OfflineResDownloadedCell* cell) override;
    void onDownloadedDeleteButtonPressed(OfflineResDownloadedCell* cell) override;
    void onAllStartButtonPressed() override;
    void onAllPauseButtonPressed() override;
    // Network messages while something downloads.
    void onNotificationWifiStatus();

    // ---- the table ----
    int NumberOfSections(tamor_platform::TableView&) override;
    int NumberOfRowsInSection(tamor_platform::TableView&, int section) override;
    std::shared_ptr<tamor_platform::TableViewCell> CellForRowAt(tamor_platform::TableView&,
                                                                tamor_platform::IndexPath ip) override;
    double HeightForRowAt(tamor_platform::TableView&, tamor_platform::IndexPath ip) override;
    double HeightForHeader(tamor_platform::TableView&, int section) override;
    bool CanEditRow(tamor_platform::TableView&, tamor_platform::IndexPath ip) override;
    void CommitEditing(tamor_platform::TableView&, tamor_platform::EditingStyle, tamor_platform::IndexPath ip) override;

    OfflineResMainController* controller() const { return m_controller.get(); }
    tamor_platform::TableView* tableView() const { return m_tableView.get(); }
    OfflineResBottomView* bottomView() const { return m_bottomView.get(); }
    const OfflineResGuideView& guide() const { return m_guide; }
    // The page's height: 568 less the bars on a tall screen, else 480 less.
    static double pageHeight();

protected:
    void ViewDidLoad() override;

private:
    void setBottomButtonsEnabled();
    void selectRow(tamor_platform::IndexPath ip);
    void selectCell(const tamor_platform::TableViewCell* cell);
    const std::vector<CityResInfo>* sectionList(int section) const;
    // The row's item shown anew in its cell, if it is on screen.
    void refreshRow(tamor_platform::IndexPath ip);
    // An item row's texts, status and progress (section 0 downloading, 1 downloaded).
    static void showItem(tamor_platform::TableViewCell* cell, int section, const CityResInfo& item);

    OfflineResGuideView m_guide;
    std::shared_ptr<tamor_platform::View> m_container;
    std::shared_ptr<tamor_platform::TableView> m_tableView;
    std::shared_ptr<OfflineResBottomView> m_bottomView;
    std::vector<CityResInfo>* m_downloadedCities = nullptr;   // the model's, not owned
    std::vector<CityResInfo>* m_downloadingCities = nullptr;  // the model's, not owned
    std::unique_ptr<OfflineResMainController> m_controller;
    unsigned _netStatus = 0;
    OfflineResMainPageDelegate* _delegate = nullptr;  // not owned
};

// The question before a download on a mobile network.
extern const char* const kOfflineMobileNetworkQuestion;
// The rows' background picture for row r of a section of n items (row 0
// its header): "search_poi_cell_top", "…_middle" or "…_bottom".
std::string offlineResMainRowPicture(int row, int items);
