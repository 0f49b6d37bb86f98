#pragma once
// "快速导航", the first page of "我要去": one tap plans from the current
// position to home, the office, a point picked on the map, a favourite, a
// recent destination or a searched place. From the top: the city button
// and the destination field, the grid of four shortcuts, the recent
// destinations. The current position is reverse geocoded each time the
// page is shown so that the route's start carries a place name.
#include <memory>
#include <string>
#include <vector>

#include "app/routeplan/pages/QIWillGoCommon.h"
#include "app/search/pages/QCityPickerViewController.h"
#include "app/search/pages/QFavoriteViewController.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/widgets/QNavGridView.h"
#include "app/widgets/QRouteSettingTextField.h"
#include "app/widgets/UIGuideView.h"
#include "platform/ui/Controls.h"

class QIWillGoViewController;

class QIWillGoQuickNavView : public tamor_platform::ScrollView,
                             public qnavi::QNavGridViewTarget,
                             public qnavi::QIWillGoPickReceiver,
                             public QPOIPickerDelegate,
                             public QFavoriteViewControllerDelegate,
                             public QCityPickViewControllerDelegate,
                             public QNaviSearchOperationDelegate,
                             public tamor_platform::AlertDelegate,
                             private tamor_platform::TableDataSource {
    TAMOR_UI_CLASS(QIWillGoQuickNavView, ScrollView)
public:
    // A reverse-geocoded place further than this from the current fix is
    // not taken as the start.
    static constexpr double kMaxStartPlaceDistance = 200.0;
    static constexpr double kGridHeight = 212;

    QIWillGoQuickNavView(const tamor_platform::Rect& frame, QIWillGoViewController* viewcontroller);
    ~QIWillGoQuickNavView() override;

    void setSelected(bool selected);
    bool isSelected() const { return isSelected_; }
    void updateData();
    void requestFinished();
    void setBackgroundImage();
    bool resignFirstResponder();
    bool becomeFirstResponder();

    // Plans from the current position to the destination.
    void handleRequestMyLocationToSomeWhereRoutes(const std::shared_ptr<QMSearchPoiInfo>& dest, bool fromHomeOrOffice);

    // ---- the controls
    void handleGoHomeClicked();
    void handleGoOfficeClicked();
    void handleMapSelectClicked();
    void handleFavPickClicked();
    void handleHistoryItemClicked(int tag);
    void handleClearAllHistoryClicked();
    void handleAreaBtnClicked();
    bool textFieldShouldBeginEditing();
    void handleFirstLoadHelpClick();

    // ---- answers of the pages it opens
    void locationPicked(const std::shared_ptr<QMSearchPoiInfo>& poi) override;
    void POIPickerControllerDidFinishPickingResult(QPOIPickerViewController& picker,
                                                   const std::shared_ptr<QMSearchPoiInfo>& poi) override;
    void favoriteViewControllerDidSelectFavorite(QFavoriteViewController& page, const QFavoriteItemPtr& item) override;
    void cityPickerControllerDidSelectedCityID(QCityPickerViewController& picker, unsigned cityId,
                                               const std::string& cityName) override;
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    void searchFinished(QNaviSearchOperation* operation) override;
    void searchFailed(QNaviSearchOperation* operation) override;
    void performGridAction(const std::string& selector, tamor_platform::Button& sender) override;

    // ---- read by tests
    tamor_platform::TextField* textField() const { return textField_.get(); }
    tamor_platform::Button* areaBtn() const { return areaBtn_.get(); }
    qnavi::QNavGridView* gridView() const { return gridView_.get(); }
    tamor_platform::TableView* historyTableView() const { return historyTableView_; }
    const std::vector<std::shared_ptr<QMSearchPoiInfo>>& historyItems() const { return historyItems_; }
    const std::shared_ptr<QMSearchPoiInfo>& myLocationPoiInfo() const { return myLocationPoiInfo_; }
    qnavi::UIGuideView* firstLoadHelper() const { return firstLoadHelper_.get(); }
    tamor_platform::ImageView* scrollviewBgImgView() const { return scrollviewBgImgView_.get(); }

private:
    void constructSearchBar();
    void constructGridView();
    void constructHistoryTableView();
    void recalContentSize();
    void initMylocationInfo();
    void constructFirstLoadHelper();
    // The start node: the reverse-geocoded place when near the fix, else
    // the raw position; null without a converted fix.
    std::shared_ptr<QNaviRoutePlanNode> startNode();
    double pageWidth() const;

    int NumberOfRows(tamor_platform::TableView&) override;
    double HeightForRow(tamor_platform::TableView&, int row) override;
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;

    bool isSelected_ = false;
    QIWillGoViewController* viewcontroller_;  // not owned
    std::shared_ptr<qnavi::QRouteSettingTextField> textField_;
    std::shared_ptr<tamor_platform::Button> areaBtn_;
    std::shared_ptr<qnavi::QNavGridView> gridView_;
    std::vector<std::shared_ptr<QMSearchPoiInfo>> historyItems_;
    tamor_platform::TableView* historyTableView_ = nullptr;  // owned by the view tree
    std::shared_ptr<tamor_platform::ImageView> scrollviewBgImgView_;
    std::shared_ptr<QMSearchPoiInfo> myLocationPoiInfo_;
    std::shared_ptr<QNaviSearchOperation> ReGeoOperation_;
    std::shared_ptr<qnavi::UIGuideView> firstLoadHelper_;
};
