#pragma once
// The route result page ("路线概览"): the planned route on the shared map, a
// banner that pages through the route one manoeuvre at a time (page 0 the
// whole route), a list of every manoeuvre the user pulls up over the map,
// and a bottom bar with the route-preference picker, "模拟导航" and "导航".
// With the bottom bar a ten-second count-down on "导航" starts guidance by
// itself unless the user touches the page. Another preference plans again
// through the route-plan proxy and reloads the page. The guidance page
// opens the page without the bottom bar to show the route being driven.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mappage/QBaseMapViewController.h"
#include "app/navigation/QNaviCompassAdapterView.h"
#include "app/navigation/QNaviMapButtonView.h"
#include "app/navigation/QNaviMapScaleView.h"
#include "app/navigation/QNaviZoomInOutView.h"
#include "app/routedetail/QMapDetailModel.h"
#include "app/routedetail/QRouteOverviewView.h"
#include "app/routedetail/QRouteSegBannerView.h"
#include "app/routedetail/QRouteSegView.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/widgets/QFloatPicker.h"
#include "platform/ui/RunLoop.h"

namespace qnavi {
class QNaviProgressOverlay;
}

// The list's states.
enum QMapDetailListType { kQDetailListCollapsed = 0, kQDetailListOpen = 1, kQDetailListDragging = 2 };

// The store keys of the page (common store).
inline constexpr const char* kQMapDetailFirstShowKey = "map_detail_first_show";
inline constexpr const char* kQMapDetailHeightKey = "qmap_vc_detail_height";
// The tag of the first-use guide on the key window.
inline constexpr int kQMapDetailGuideTag = 2013;

// The rectangle (Mercator units, top above bottom) the map is fitted to for
// the step between two manoeuvre points: the corners ordered, widened by a
// sixth on each side and heightened by a sixth (a quarter in landscape).
struct QMapDetailRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
QMapDetailRect QMapDetailStepRect(int x1, int y1, int x2, int y2, bool landscape);

// The map view's size and the bars over its top and bottom, in points: the
// map shows between them.
struct QMapDetailBand {
    double width = 0, height = 0, top = 0, bottom = 0;
};
// What the map is fitted to so that a rectangle shows whole in the band
// and in its middle: the rectangle the whole view holds at the scale that
// fits `r` in the band, and its centre (map units, north up).
struct QMapDetailFit {
    QMapDetailRect bound;
    double centerX = 0, centerY = 0;
};
QMapDetailFit QMapDetailFitInBand(const QMapDetailRect& r, const QMapDetailBand& band);

class QMapDetailViewController : public QBaseMapViewController,
                                 public QRouteSegBannerViewDelegate,
                                 public QMapDetailModelDelegate,
                                 public QNaviRoutePlanDelegate,
                                 private qnavi::QFloatPickerDelegate,
                                 private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QMapDetailViewController, QBaseMapViewController)
public:
    // init (showBottomBar YES) and initWithShowBottomBar:.
    explicit QMapDetailViewController(bool showBottomBar = true);
    ~QMapDetailViewController() override;

    // ---- the page's state
    const std::shared_ptr<QRouteDetailModel>& routeModel() const { return _routeModel; }
    int routeCount() const { return _routeCount; }
    bool showBottomBar() const { return _showBottomBar; }
    double bannerHeight() const { return _bannerHeight; }
    int detailListType() const { return _detailListType; }
    int lastIndex() const { return _lastIndex; }
    bool isViewall() const { return _isViewall; }
    double mapHeight() const { return _mapHeight; }
    bool counting() const { return _timer != 0; }
    int countingNum() const { return _countingNum; }
    QMapDetailModel* model() const { return _model.get(); }

    // ---- the views
    QRouteSegBannerView* bannerView() const { return _bannerView.get(); }
    tamor_platform::TableView* tableView() const { return _tableView.get(); }
    tamor_platform::View* detailList() const { return _detailList.get(); }
    tamor_platform::Button* panningBar() const { return _panningBar.get(); }
    tamor_platform::View* blackMaskView() const { return _blackMaskView.get(); }
    tamor_platform::View* bottomBar() const { return _bottomBar.get(); }
    tamor_platform::Button* routeTypePickerBtn() const { return _routeTypePickerBtn.get(); }
    tamor_platform::Button* simulateNaviBtn() const { return _simulateNaviBtn.get(); }
    tamor_platform::Button* startNaviBtn() const { return _startNaviBtn.get(); }
    qnavi::QFloatPicker* routeTypePicker() const { return _routeTypePicker.get(); }
    QRouteOverviewView* routeOverviewView() const { return _routeOverviewView.get(); }

    // ---- actions
    void pressRouteTypePickerBtn();
    void routeTypePickerChanged();
    void pressSimulateNaviBtn();
    void pressStartNaviBtn();
    void pressPanningBtn();
    void tapGestureReceive();
    void paningGestureReceive(tamor_platform::PanRecognizer& pan);
    void selectRow(int row);

    // ---- internal steps
    void reloadData();
    void updateRouteTypePicker();
    void updateSpecLayer();
    void setDetailListType(int type);
    void setMapHeight(double h);
    tamor_platform::ViewRef segViewForIndex(int index);
    std::shared_ptr<tamor_platform::TableViewCell> cellForIndex(int index);
    double cellHeightForIndex(int index);
    void SetFocusAt(int index);
    void SetCenter(int index);
    void setOverView();
    void setMapFocusItem(int item);
    void resetFocus();
    void startTimer();
    void timerFired();
    void stopTimer();
    void enableButton(bool enable, double seconds);
    void showHUD();
    void hideHUD();
    void showGuideView();
    static void removeGuideView();
    void updateMapScaleView();
    void updateZoomInOutView();
    void updateROuteConditionButton();

    // The option texts of the picker ("躲避拥堵" when it was offered) and
    // the option shown on the preference button.
    const std::vector<std::string>& routeTypeOptions() const { return _options; }
    int routeTypeIndex() const { return _routeTypeIndex; }

    // ---- delegates
    int numberOfViewInBannerView(QRouteSegBannerView& banner) override;
    tamor_platform::ViewRef bannerViewViewForIndex(QRouteSegBannerView& banner, int index) override;
    std::optional<double> bannerViewHeightForIndex(QRouteSegBannerView& banner, int index) override;
    void bannerViewWillShowViewAtIndex(QRouteSegBannerView& banner, int index) override;
    void bannerViewDidSelectIndex(QRouteSegBannerView& banner, int index) override;
    // Any map touch or map button stops the count-down.
    bool checkNeedToResponse() override;
    void routePlanFinished(const QNaviRoutePlanUserInfo& userInfo) override;
    void routePlanFailed(const QNaviRoutePlanUserInfo& userInfo) override;
    void routePlanUserCanceled(const QNaviRoutePlanUserInfo& userInfo) override;

    // ---- life cycle
    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    void WillRotate(int to, uint64_t durationMs) override;
    void DidRotate(int from) override;

protected:
    void ViewDidLoad() override;

private:
    void pickerDidCancel(qnavi::QFloatPicker& picker) override;
    int NumberOfRows(tamor_platform::TableView&) override { return _routeCount; }
    double HeightForRow(tamor_platform::TableView&, int row) override { return cellHeightForIndex(row); }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView&, int row) override {
        return cellForIndex(row);
    }
    void DidSelectRow(tamor_platform::TableView&, int row) override { selectRow(row); }

    void buildFloatingButtons();
    void buildList();
    void buildBottomBar();
    // The screen's vertical extent in the current orientation.
    static double verticalExtent();
    // The screen's horizontal extent for the current orientation.
    static double horizontalExtent();
    double collapsedListTop() const;
    // The banner's height for page i (66 for the overview).
    double pageHeight(int index);
    // The banner changed its height: the table lays its rows out again.
    void bannerHeightChanged();
    void setStartButtonsEnabled(bool on);
    // The shown page of the banner and the selected row after a list change.
    void openFromCollapsed();
    void collapseToLastIndex();
    const QNaviRouteItem* item(int index) const;
    std::string nodeTitle(bool last) const;
    bool landscape() const;
    QMapDetailBand mapBand() const;
    void logEvent(int id);

    std::unique_ptr<QMapDetailModel> _model;
    QMapDetailViewControllerDelegate* _pageDelegate = nullptr;  // owned by the base
    std::shared_ptr<QRouteDetailModel> _routeModel;
    int _routeCount = 0;
    bool _showBottomBar = true;
    double _bottomBarHeight = 45;
    double _bannerHeight = 66;
    int _detailListType = kQDetailListCollapsed;
    int _lastIndex = 0;
    bool _isViewall = false;
    bool _isPanning = false;
    double _startPanningY = 0, _startPanningInnerY = 0;
    double _mapHeight = 0;
    tamor_platform::RunLoop::Id _timer = 0;
    signed char _countingNum = 0;
    // Built rows' heights of the route (0: not built yet).
    std::vector<double> _rowHeights;
    std::vector<std::string> _options;
    int _routeTypeIndex = 0;

    std::shared_ptr<qnavi::QFloatPicker> _routeTypePicker;
    std::shared_ptr<tamor_platform::Button> _routeTypePickerBtn, _simulateNaviBtn, _startNaviBtn;
    std::shared_ptr<QRouteSegBannerView> _bannerView;
    std::shared_ptr<tamor_platform::View> _detailList, _blackMaskView, _bottomBar;
    std::shared_ptr<tamor_platform::TableView> _tableView;
    std::shared_ptr<tamor_platform::Button> _panningBar;
    std::shared_ptr<tamor_platform::ImageView> _shadowImageView;
    std::shared_ptr<QRouteOverviewView> _routeOverviewView;
    std::shared_ptr<qnavi::QNaviProgressOverlay> _hud;

    std::shared_ptr<QNaviMapScaleView> _scaleView;
    std::shared_ptr<QNaviCompassAdapterView> _compassView;
    std::shared_ptr<QNaviZoomInOutView> _zoomView;
    std::shared_ptr<QNaviRoadConditionView> _roadConditionView;
    std::shared_ptr<QNaviNetworkView> _networkView;

    // Deferred work checks the page still lives through this.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // The page has been shown once: a later appearance is a return.
    bool _appeared = false;
};
