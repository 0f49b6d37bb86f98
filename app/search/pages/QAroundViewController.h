#pragma once
// "搜周边": places of a category within 5000 units (1e-5 degree) of a
// centre: the user's position (scope 0, refreshed on every appearance and
// on return to the foreground) or a given point (scope 1, from the POI map
// page). The bar names the centre; a keyword field opens the keyword page
// bound to the centre; a 3 x 3 grid holds the hot categories, the last of
// which ("更多") opens the category tree. A category search shows its
// results on the result list; missing offline data asks first (alert 77),
// an empty offline result offers the online search (alert 78), each
// repeating the current category.
#include <memory>
#include <string>
#include <vector>

#include "app/search/QSearchManager.h"
#include "app/search/pages/QMoreCategoryViewController.h"
#include "app/search/pages/QSearchRequestPage.h"
#include "app/widgets/QGridView.h"

class QAroundViewController : public QSearchRequestPage,
                              public QMoreCategoryViewControllerDelegate,
                              private qnavi::QGridViewDataSource,
                              private qnavi::QGridViewDelegate {
    QNAVI_PAGE_CLASS(QAroundViewController, qnavi::QBaseViewController)
public:
    enum { kGridTag = 777 };

    // Titled "搜周边", no centre yet, scope 0.
    QAroundViewController();
    ~QAroundViewController() override;

    // The centre (GCJ-02); the address label follows it.
    void setLocation(QCoordinate location);
    QCoordinate location() const { return location_; }
    void setSelectedAroundScopeType(int scope) { selectedAroundScopeType_ = scope; }
    int selectedAroundScopeType() const { return selectedAroundScopeType_; }
    const std::vector<int>& typeIDs() const { return typeIDs_; }
    const std::string& catName() const { return catName_; }

    // The grid's categories (the search manager's hot list unless set).
    std::vector<QHotCatalog> hotCatalogs;

    qnavi::QGridView* gridView() const { return gridView_.get(); }
    tamor_platform::Label* locationLabel() const { return locationLabel_.get(); }
    tamor_platform::TextField* keywordField() const { return keywordField_.get(); }

    // ---- what the page does
    void refreshCentre();
    // A position request, with the overlay unless silent; the completion
    // runs with the position found.
    void updateLocationAsync(bool silent, std::function<void(QCoordinate)> completion = nullptr);
    bool textFieldShouldBeginEditing();
    void showSearchCtrlWithTextField();
    bool checkCityDownloaded();
    void gridViewDidSelectCellAtIndex(qnavi::QGridView& grid, int index) override;
    void categoryViewController(QMoreCategoryViewController& page, const std::vector<int>& typeIDs,
                                const std::string& typeName) override;
    void startRequestPOIWithTypeIDs(const std::vector<int>& typeIDs, const std::string& catName);
    void startRequestPOI() override { startRequestPOIWithTypeIDs(typeIDs_, catName_); }
    void searchFinished(QNaviSearchOperation* op) override;
    void searchFailed(QNaviSearchOperation* op) override;
    // The overlay's cancel: the request is dropped, the engine's search left
    // to end by itself.
    void searchCancelHandler() override;
    // The background picture of a grid cell ("grid_bg_" and the row and
    // column codes, 0 first, 2 last, 1 between).
    static std::string cellBackgroundName(int row, int column, int rows, int columns);

    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void WillRotate(int to, uint64_t durationMs) override;

protected:
    void ViewDidLoad() override;
    void showPOICtrlWithList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>&, const std::string&,
                             const std::shared_ptr<QNaviSearchOperation>&) override {}
    void showCityListCtrl(const std::vector<std::shared_ptr<QMSearchPoiInfo>>&, const std::string&,
                          const std::shared_ptr<QNaviSearchOperation>&) override {}

private:
    std::optional<int> gridViewNumberOfCells(qnavi::QGridView&) override {
        return static_cast<int>(hotCatalogs.size());
    }
    std::optional<int> gridViewNumberOfColumns(qnavi::QGridView&) override { return 3; }
    std::optional<double> gridViewHeightOfRow(qnavi::QGridView&, int row) override;
    std::shared_ptr<qnavi::QGridViewCell> gridViewCellAtIndex(qnavi::QGridView& grid, int index) override;
    // Searches when the centre's data is there or the user chose online
    // once; else the missing-data alert with the message (its "%@" the
    // centre's city).
    void searchOrAsk(const char* missingDataFormat);
    // The centre's city (null when none).
    std::shared_ptr<QCityModel> centreCity() const;
    void hideLocationOverlay();
    // Ends a location request in flight: its overlay goes and its answer is
    // dropped (the page is leaving).
    void dropLocationRequest();

    QCoordinate location_;
    int selectedAroundScopeType_ = 0;
    std::vector<int> typeIDs_;
    std::string catName_;
    std::shared_ptr<qnavi::QGridView> gridView_;
    std::shared_ptr<tamor_platform::Label> locationLabel_;
    std::shared_ptr<tamor_platform::TextField> keywordField_;
    std::shared_ptr<tamor_platform::ScrollView> scrollView_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The location requests of this visit of the page (their answers are
    // heard while it lives) and the overlay they put up.
    std::shared_ptr<bool> locating_;
    std::weak_ptr<tamor_platform::ProgressOverlay> locatingHud_;
};
