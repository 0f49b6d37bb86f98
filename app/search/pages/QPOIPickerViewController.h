#pragma once
// The result list of a search: every POI found as a card with its name,
// its address and, when the page has a position to measure from, a button
// with the distance that plans a route to the POI at once. A tapped card
// goes to the page that asked for a place (QPOIPickerDelegate), else opens
// the POI map page with the whole list. While the results came from the
// offline data, "联网搜索" runs the same request again online and puts the
// online results in their place.
#include <memory>
#include <string>
#include <vector>

#include "app/common/QReceiverRef.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/search/pages/QSearchRequestPage.h"

class QPOIPickerViewController;

// The page that asked for a place.
class QPOIPickerDelegate : public qnavi::QReceiverLife {
public:
    virtual ~QPOIPickerDelegate() = default;
    virtual void POIPickerControllerDidFinishPickingResult(QPOIPickerViewController& picker,
                                                           const std::shared_ptr<QMSearchPoiInfo>& poi) = 0;
    // Never sent by the list.
    virtual void POIPickerControllerCancelPicking(QPOIPickerViewController&) {}
};

// The picking settings a search page hands to the city list, which makes
// the result list later.
class QPoiPickerProxy {
public:
    QCoordinate location;
    bool multiTarget = false;
    bool showNaviBtn = false;
    qnavi::QReceiverRef<QPOIPickerDelegate> delegate;  // null once it is gone

    static std::shared_ptr<QPoiPickerProxy> make(qnavi::QReceiverRef<QPOIPickerDelegate> delegate, bool showNaviBtn,
                                                 bool multiTarget, QCoordinate location);
    // Pushes the result list of the POIs (title; the search that found
    // them) with these settings, or with the list's own without a proxy.
    static void pushResultList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois, const std::string& title,
                               const std::shared_ptr<QNaviSearchOperation>& op, const QPoiPickerProxy* proxy);
    // Pushes the city list of the entries the search found, made in the
    // engine's current search mode; the proxy (may be null) goes with it.
    static void pushCityList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& cities,
                             const std::shared_ptr<QNaviSearchOperation>& op, std::shared_ptr<QPoiPickerProxy> proxy);
};

class QPOIPickerViewController : public QSearchRequestPage,
                                 public QNaviRoutePlanDelegate,
                                 private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QPOIPickerViewController, qnavi::QBaseViewController)
public:
    // Titled "POI检索".
    QPOIPickerViewController();
    // Titled "搜索结果".
    explicit QPOIPickerViewController(std::vector<std::shared_ptr<QMSearchPoiInfo>> list);
    QPOIPickerViewController(std::vector<std::shared_ptr<QMSearchPoiInfo>> list, const std::string& title);
    ~QPOIPickerViewController() override;

    // ---- set by the opener before the push
    qnavi::QReceiverRef<QPOIPickerDelegate> delegate;  // null once the opener is gone
    bool showNaviBtn = true;
    bool multiTarget = false;
    QCoordinate location;  // origin of the distances; invalid: the last position
    std::shared_ptr<QNaviSearchOperation> lastSearchOp;

    const std::vector<std::shared_ptr<QMSearchPoiInfo>>& list() const { return list_; }
    bool showDistance() const { return showDistance_; }
    bool isAppearing() const { return isAppearing_; }
    tamor_platform::TableView* tableView() const { return tableView_.get(); }
    tamor_platform::Button* searchButton() const { return searchButton_.get(); }

    // Metres from the page location to row i's guide point (0 outside the
    // list or without a point).
    double distanceOfIndex(int index) const;
    std::string distanceStrOfIndex(int index) const;
    static std::string distanceText(double metres);
    // Metres from a position to a place's guide point (0 without either).
    static double distanceTo(QCoordinate from, const QMSearchPoiInfo& poi);

    void selectRow(int row);
    void pressNaviBtn(int row);
    void startRoutePlanWithPOI(const QMSearchPoiInfo& poi);
    void showPOIMapViewController(int row);
    // Pushes the POI map page on the places, the one at row chosen (2 a
    // single-target list, 3 with multiTarget a nearby list).
    static void pushPOIMap(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& list, int row, bool multiTarget,
                           QCoordinate location);
    void onClickSearchOnline();

    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void searchFinished(QNaviSearchOperation* op) override;
    void searchFailed(QNaviSearchOperation* op) override;
    void routePlanFinished(const QNaviRoutePlanUserInfo& userInfo) override;
    void startRequestPOI() override {}

protected:
    void ViewDidLoad() override;
    void showPOICtrlWithList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>&, const std::string&,
                             const std::shared_ptr<QNaviSearchOperation>&) override {}
    void showCityListCtrl(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& cities, const std::string& title,
                          const std::shared_ptr<QNaviSearchOperation>& op) override;

private:
    int NumberOfRows(tamor_platform::TableView&) override { return static_cast<int>(list_.size()); }
    double HeightForRow(tamor_platform::TableView&, int) override { return 56; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView& table, int row) override;

    std::vector<std::shared_ptr<QMSearchPoiInfo>> list_;
    std::shared_ptr<tamor_platform::TableView> tableView_;
    std::shared_ptr<tamor_platform::Button> searchButton_;
    bool showDistance_ = false;
    bool isAppearing_ = false;
    // The chosen place's map page opens on the run loop's next turn.
    std::string mapPerformKey() const;
    bool mapPending_ = false;
};
