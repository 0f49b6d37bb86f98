#pragma once
// "设置回家地址" / "设置公司地址": the user sets the home or the office
// address that the quick navigation page routes to with one tap. The place
// comes from the search (tapping the field), the current position
// reverse geocoded ("我的位置"), a point on the map ("地图选点"), the
// favourites ("收藏夹") or the destination history listed below; it is
// stored at once, the field shows it, and the alert "设置成功" confirms;
// its "确认" closes the page.
//
// Opening it:
//     auto page = std::make_shared<QHomeOfficeRouteSettingViewController>();
//     page->setIsHomeSetting(true);  // false: the office address
//     qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
// The opener reads the new address from QPoiHistoryManager when it shows
// again (getHomePoiInfo / getOfficePoiInfo).
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/routeplan/pages/QMapPickViewController.h"
#include "app/search/QMSearchPoiInfo.h"
#include "app/search/QNaviSearchOperation.h"
#include "app/search/pages/QCityPickerViewController.h"
#include "app/search/pages/QFavoriteViewController.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/widgets/QNavGridView.h"
#include "app/widgets/QRouteSettingTextField.h"
#include "platform/location/LocationService.h"

class QHomeOfficeRouteSettingViewController : public qnavi::QBaseViewController,
                                              public qnavi::QNavGridViewTarget,
                                              public QNaviSearchOperationDelegate,
                                              public QPOIPickerDelegate,
                                              public QMapPickVCProtocol,
                                              public QFavoriteViewControllerDelegate,
                                              public QCityPickViewControllerDelegate,
                                              public tamor_platform::AlertDelegate,
                                              private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QHomeOfficeRouteSettingViewController, qnavi::QBaseViewController)
public:
    // Alert tags: stored, location services off, offline data missing.
    enum { kAlertStored = 0, kAlertServicesOff = 1, kAlertDataMissing = 2, kAlertNotStored = 3 };
    // Row heights of the history list: header, place, clear button.
    static constexpr double kHeaderRowHeight = 32, kPlaceRowHeight = 52, kClearRowHeight = 35;

    QHomeOfficeRouteSettingViewController();
    // Drops a pending reverse request and the alert on screen.
    ~QHomeOfficeRouteSettingViewController() override;

    // Set by the opener before the push: true home, false office.
    void setIsHomeSetting(bool home) { isHomeSetting_ = home; }
    bool isHomeSetting() const { return isHomeSetting_; }

    tamor_platform::View* searchBar() const { return searchBar_.get(); }
    qnavi::QRouteSettingTextField* textField() const { return textField_.get(); }
    tamor_platform::Button* areaBtn() const { return areaBtn_.get(); }
    tamor_platform::ScrollView* scrollview() const { return scrollview_.get(); }
    tamor_platform::ImageView* scrollviewBgImgView() const { return scrollviewBgImgView_.get(); }
    qnavi::QNavGridView* gridView() const { return gridView_.get(); }
    const std::vector<std::shared_ptr<QMSearchPoiInfo>>& historyItems() const { return historyItems_; }
    tamor_platform::TableView* historyTableView() const { return historyTableView_.get(); }
    const std::shared_ptr<QNaviSearchOperation>& ReGeoOperation() const { return reGeoOperation_; }

    // ---- the user's actions
    void handleAreaBtnClicked();
    void handleMyLocationButtonClicked();
    void handleMapSelectClicked();
    void handleFavPickedButtonClicked();
    void handleClearAllHistoryClicked();
    // Opens the search page; never edits (false).
    bool textFieldShouldBeginEditing();
    // A row of the history list (0 the header, count + 1 the clear row).
    void selectHistoryRow(int row);

    // Reverse geocoding of a position (WGS-84) for "我的位置".
    void reverseGeo(const tamor_platform::LocationFix& location);

    // ---- the answers of the pages it opens
    void POIPickerControllerDidFinishPickingResult(QPOIPickerViewController& picker,
                                                   const std::shared_ptr<QMSearchPoiInfo>& poi) override;
    void locationPicked(const std::shared_ptr<QMSearchPoiInfo>& poi) override;
    void favoriteViewControllerDidSelectFavorite(QFavoriteViewController& page, const QFavoriteItemPtr& item) override;
    void cityPickerControllerDidSelectedCityID(QCityPickerViewController& picker, unsigned cityId,
                                               const std::string& cityName) override;
    void searchFinished(QNaviSearchOperation* operation) override;
    void searchFailed(QNaviSearchOperation* operation) override;
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    void performGridAction(const std::string& selector, tamor_platform::Button& sender) override;

    // ---- building
    void constructNavigationBar() override;
    void constructSearchField();
    void constructScrollView();
    void constructQuickNavPane();
    void constructHistoryTableView();
    void recalContentSize();
    void setBackgroundImage();

    void ViewWillAppear(bool animated) override;
    void DidRotate(int from) override;

protected:
    void ViewDidLoad() override;

private:
    // The place is stored as home or office and the field shows the text;
    // false (the field as it was) when the place could not be written.
    bool storeChoice(const std::string& text, const std::shared_ptr<QMSearchPoiInfo>& poi);
    // The alert saying whether the place was stored.
    void showStoredAlert(bool stored);
    double historyListHeight() const;

    int NumberOfRows(tamor_platform::TableView&) override;
    double HeightForRow(tamor_platform::TableView&, int row) override;
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView&, int row) override { selectHistoryRow(row); }

    bool isHomeSetting_ = true;
    std::shared_ptr<tamor_platform::View> searchBar_;
    std::shared_ptr<qnavi::QRouteSettingTextField> textField_;
    std::shared_ptr<tamor_platform::Button> areaBtn_;
    std::shared_ptr<tamor_platform::ScrollView> scrollview_;
    std::shared_ptr<tamor_platform::ImageView> scrollviewBgImgView_;
    std::shared_ptr<qnavi::QNavGridView> gridView_;
    std::vector<std::shared_ptr<QMSearchPoiInfo>> historyItems_;
    std::shared_ptr<tamor_platform::TableView> historyTableView_;
    std::shared_ptr<QNaviSearchOperation> reGeoOperation_;
};
