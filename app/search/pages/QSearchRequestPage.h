#pragma once
// What the search pages share around their POI request: the one running
// request and its replacement (the old one detached from the search
// proxy so that its report is dropped), queueing it in the engine's
// search mode with the right progress overlay, the cancel button of the
// overlay the page put up (another page's cancel leaves this request
// running), the search again in the single city a name search named, the
// missing-data and no-result alerts and what their buttons do, and the
// city button's city picker.
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/search/QNaviSearchOperation.h"
#include "app/search/QSearchManager.h"
#include "app/search/pages/QCityPickerViewController.h"
#include "platform/ui/Controls.h"

namespace qnavi {
class QNaviProgressOverlay;
}
class QCityPickerView;
class QPoiPickerProxy;

// Alert tags of the search pages.
enum QSearchAlertTag {
    kQSearchAlertLackData = 77,         // "缺少地图数据": 取消, 联网搜索, 下载离线数据
    kQSearchAlertNoOfflineResult = 78,  // "无结果提示": 取消, 确定
    kQSearchAlertNoOnlineResult = 79,   // "在%@没有找到搜索结果": 我知道了
};
// The common store's flag: the user chose "联网搜索" once.
inline constexpr const char* kQSearchHasShowAlert = "q_search_hasshowalert";

namespace qsearch {

// The engine's search mode (0 offline, 1 online) and its switch.
int searchMode();
void switchSearchMode(int mode);
// The usage statistics (an empty label: "default").
void logEvent(int id, const std::string& label = "");
// The circle of a request: the centre in 1e-5 degree (truncated), radius
// 5000 in the same units.
std::shared_ptr<QMSearchCircleRegion> searchCircle(QCoordinate centre);
// The name search in one city of a multi-city answer: the last search's
// circle, name, sort and count; its province with the entry's city half.
std::shared_ptr<QNaviSearchByNameInParam> citySearchParam(const QNaviSearchByNameInParam& last,
                                                          const QMSearchPoiInfo& city);
// The name of a district id for the alerts: the city of the low half, else
// the province of the high half, else "".
std::string districtName(int districtId);
// The list rows of history and suggestions ("SugestionCell").
std::shared_ptr<tamor_platform::TableViewCell> sugCell(tamor_platform::TableView& table, const QSearchSugModel& entry);
// The clear-history footer button (320 x 35).
std::shared_ptr<tamor_platform::Button> clearHistoryButton(const std::string& title);
// The search history as type-0 rows (with a text: the entries holding it).
std::vector<std::shared_ptr<QSearchSugModel>> historyRows(const std::string& text = "");
// The clear button shows only over a list that begins with history.
void showClearButton(const std::vector<std::shared_ptr<QSearchSugModel>>& rows, tamor_platform::Button* button);
// Clears the stored history and removes the leading run of history rows
// from the list (the suggestions below stay).
void clearHistory(std::vector<std::shared_ptr<QSearchSugModel>>& rows, tamor_platform::TableView* table,
                  tamor_platform::Button* button);

}  // namespace qsearch

class QSearchRequestPage : public qnavi::QBaseViewController,
                           public QNaviSearchOperationDelegate,
                           public tamor_platform::AlertDelegate,
                           public QCityPickViewControllerDelegate {
public:
    QSearchRequestPage();
    ~QSearchRequestPage() override;

    const std::shared_ptr<QNaviSearchOperation>& POIRequest() const { return poiRequest_; }
    // The overlay of the running request (null when none is shown).
    const std::shared_ptr<qnavi::QNaviProgressOverlay>& overlay() const { return overlay_; }

    // The cancel button of this page's overlay: the engine's search is
    // cancelled and the request dropped.
    virtual void searchCancelHandler();
    // The answer came after the page left: its overlay goes.
    void searchDropped(QNaviSearchOperation* op) override;
    // The alerts' buttons (tags 77 and 78).
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    // Pushes the city picker with the page as its delegate.
    void pressCityBtn();
    void cityPickerControllerDidSelectedCityID(QCityPickerViewController&, unsigned, const std::string&) override {}

    // The city drop-down a caller may give the page; dismissed when the
    // page goes.
    std::shared_ptr<QCityPickerView> cityPicker;

    // Builds and queues the request of the page (after the data check).
    virtual void startRequestPOI() = 0;

protected:
    enum class OfflineOverlay { Closable, Plain };
    // The city button of the search bar (its tap: pressCityBtn).
    std::shared_ptr<tamor_platform::Button> makeCityButton();
    // The running request reported a name result (code 6).
    bool isNameResultOfRequest(QNaviSearchOperation* op) const;
    // Replaces the running request (the old one detached from the proxy).
    void replacePOIRequest(std::shared_ptr<QNaviSearchOperation> op);
    // Queues the running request in the engine's mode: online without
    // network the network tip and false; online the network overlay (and
    // the cancel watch); offline the closable overlay (watched) or the
    // plain one.
    bool queuePOIRequest(OfflineOverlay offline);
    // Hides the overlays and stops watching the cancel button.
    void hideOverlays();
    // With the data of the province: true. Else after the user's consent
    // once: online and true. Else the missing-data alert naming the place.
    bool checkDataOrAsk(int provinceId, const std::string& placeName, bool logAlert);
    // The hand-over of a name result with POIs: city entries (eType non-0)
    // go to the city list, or a single one is searched again at once;
    // ordinary POIs to the result list.
    void handOverNameResult(QNaviSearchOperation& op, const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois);
    // The search again in the single city named.
    void searchAgainInCity(QNaviSearchOperation& op, const QMSearchPoiInfo& city);
    // The offline no-result alert (tag 78).
    void showNoOfflineResult(const std::string& place);
    virtual void showPOICtrlWithList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois,
                                     const std::string& title, const std::shared_ptr<QNaviSearchOperation>& op) = 0;
    virtual void showCityListCtrl(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& cities, const std::string& title,
                                  const std::shared_ptr<QNaviSearchOperation>& op) = 0;

    std::shared_ptr<QNaviSearchOperation> poiRequest_;

private:
    std::shared_ptr<qnavi::QNaviProgressOverlay> overlay_;
    int cancelWatch_ = 0;  // the observer's owner key
};

// The POIs of a name or category result (empty when none).
std::vector<std::shared_ptr<QMSearchPoiInfo>> resultPois(const QNaviSearchOperation& op);
