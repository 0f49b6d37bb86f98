#pragma once
// "路线规划", the second page of "我要去": a start, up to three waypoints
// and a destination in rows of a table (2 to 5 rows), each row filled from
// its node-source menu ("我的位置", "地图点选", "收藏夹", "家", "公司") or
// by a search from its field; waypoints added before the destination,
// removed, and two rows exchanged by dragging one onto the other; a
// departure time; "重置路线" and "路线规划". Planning drops empty
// waypoints and neighbouring duplicates and starts the route-plan proxy
// with the page as its delegate. Row i always shows routesInfos[i].
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/base/QNaviBaseView.h"
#include "app/routeplan/pages/QIWillGoCommon.h"
#include "app/search/pages/QCityPickerViewController.h"
#include "app/search/pages/QFavoriteViewController.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/widgets/QIWillGoWidgets.h"
#include "app/widgets/QNavGridView.h"
#include "app/widgets/UIGuideView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DatePicker.h"

class QIWillGoViewController;
class QNaviCalcRouteTime;

class QIWillGoRouteCustomView : public qnavi::QBaseView,
                                public qnavi::QNavGridViewTarget,
                                public qnavi::QIWillGoPickReceiver,
                                public QPOIPickerDelegate,
                                public QFavoriteViewControllerDelegate,
                                public QNaviSearchOperationDelegate,
                                public tamor_platform::AlertDelegate,
                                private tamor_platform::TableDataSource {
    TAMOR_UI_CLASS(QIWillGoRouteCustomView, QBaseView)
public:
    using Place = std::shared_ptr<QMSearchPoiInfo>;
    static constexpr int kMinRows = 2, kMaxRows = 5;
    static constexpr double kRowHeight = 51;
    // The default start is filled this long after construction.
    static constexpr uint64_t kDefaultStartDelayMs = 100;

    QIWillGoRouteCustomView(const tamor_platform::Rect& frame, QIWillGoViewController* viewController, Place startPoint,
                            Place endPoint, const std::vector<Place>& middlePoints);
    ~QIWillGoRouteCustomView() override;

    void updateData() {}
    void customRouteTableViewReloadData();
    void determinIsRoutesInfoReady();
    bool isRoutesInfoFull() const;
    void requestFinished();
    void setSelected(bool selected);
    bool isSelected() const { return isSelected_; }

    // ---- the list
    void handleAddRoute();
    void handleMinusRoute(int tag);
    void handleClearRoutes();
    void handleRequestRoutes();
    void moveRow(int from, int to);
    // Copy of the list with neighbouring duplicates dropped (never below
    // two entries).
    std::vector<Place> mergeTheSamePoiInfo() const;

    // ---- the departure time
    void showPicker();
    void dateChanged();
    static std::shared_ptr<QNaviCalcRouteTime> getStartDateDescription(std::time_t date);
    // "出发时间：现在出发", or "出发时间：H点 M分".
    static std::string startTimeTitle(const QNaviCalcRouteTime* time);

    // ---- the node sources
    void constructPopupMenu();
    void handleShowPopupMenu(tamor_platform::Button& button);
    void showPopupMenu(tamor_platform::Button* button, bool visible);
    void handleCancelPopupMenu() { showPopupMenu(nullptr, false); }
    void handleMylocationClicked();
    void handleMapSelectionButtonClicked();
    void handleFavPickedButtonClicked();
    void handleHomeButtonClicked();
    void handleOfficeButtonClicked();
    void handleSetDefaultStartPoint();
    void reverseGeo(const tamor_platform::LocationFix& fix);
    bool textFieldShouldBeginEditing(tamor_platform::TextField& field);
    bool textFieldShouldClear();
    void handleTapGesture(tamor_platform::Point inWindow);
    void handleFirstLoadHelpClick();

    void locationPicked(const Place& poi) override;
    void POIPickerControllerDidFinishPickingResult(QPOIPickerViewController& picker, const Place& poi) override;
    void favoriteViewControllerDidSelectFavorite(QFavoriteViewController& page, const QFavoriteItemPtr& item) override;
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    void searchFinished(QNaviSearchOperation* operation) override;
    void searchFailed(QNaviSearchOperation* operation) override;
    void performGridAction(const std::string& selector, tamor_platform::Button& sender) override;

    // The row's text for its node.
    static std::string rowText(const QMSearchPoiInfo& poi);

    // ---- read by tests
    int rowsNumber() const { return rowsNumber_; }
    const std::vector<Place>& routesInfos() const { return routesInfos_; }
    const std::vector<std::shared_ptr<qnavi::QRouteCustomTextField>>& routesEditors() const { return routesEditors_; }
    int editingIndex() const { return editingIndex_; }
    int currentPopupMenuBelongsBtnIndex() const { return currentPopupMenuBelongsBtnIndex_; }
    tamor_platform::TableView* customRouteTableView() const { return customRouteTableView_.get(); }
    tamor_platform::Button* startTimeBtn() const { return startTimeBtn_.get(); }
    tamor_platform::Button* clearRoutesButton() const { return clearRoutesButton_.get(); }
    tamor_platform::Button* routePlanButton() const { return routePlanButton_.get(); }
    tamor_platform::DatePicker* datePicker() const { return datePicker_.get(); }
    const std::shared_ptr<QNaviCalcRouteTime>& startRouteTime() const { return startRouteTime_; }
    tamor_platform::View* popupView() const { return popupView_.get(); }
    tamor_platform::View* blackOpaqueBg() const { return blackOpaqueBg_.get(); }
    qnavi::UIGuideView* firstLoadHelper() const { return firstLoadHelper_.get(); }

private:
    void constructTableView();
    void constructButtons();
    void layoutButtons();
    void reloadRows();
    // Puts the place into a row and refreshes.
    void replaceRow(int row, const Place& poi);
    bool validRow(int row) const;
    void constructFirstLoadHelper();
    std::string performKey() const;

    int NumberOfRows(tamor_platform::TableView&) override { return rowsNumber_; }
    double HeightForRow(tamor_platform::TableView&, int) override { return kRowHeight; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    bool CanEditRow(tamor_platform::TableView&, tamor_platform::IndexPath) override { return true; }
    tamor_platform::EditingStyle EditingStyleForRow(tamor_platform::TableView&, tamor_platform::IndexPath) override {
        return tamor_platform::EditingStyle::None;
    }
    bool CanMoveRow(tamor_platform::TableView&, tamor_platform::IndexPath) override { return true; }
    void MoveRow(tamor_platform::TableView&, tamor_platform::IndexPath from, tamor_platform::IndexPath to) override {
        moveRow(from.row, to.row);
    }

    int rowsNumber_ = kMinRows;
    std::vector<Place> routesInfos_;
    std::vector<std::shared_ptr<qnavi::QRouteCustomTextField>> routesEditors_;
    int editingIndex_ = -1;
    int currentPopupMenuBelongsBtnIndex_ = -1;
    bool isAfterClear_ = false;
    bool isSelected_ = false;
    QIWillGoViewController* viewController_;  // not owned
    std::shared_ptr<tamor_platform::TableView> customRouteTableView_;
    std::shared_ptr<tamor_platform::Button> startTimeBtn_, clearRoutesButton_, routePlanButton_;
    std::shared_ptr<tamor_platform::DatePicker> datePicker_;
    std::shared_ptr<QNaviCalcRouteTime> startRouteTime_;
    std::shared_ptr<tamor_platform::View> popupView_, blackOpaqueBg_;
    std::shared_ptr<qnavi::QNavGridView> popupGrid_;
    std::shared_ptr<QNaviSearchOperation> ReGeoOperation_;
    std::shared_ptr<qnavi::UIGuideView> firstLoadHelper_;
};
