#pragma once
// The voice command page ("语音命令"): the driver speaks a command, the
// dialogue shows in a speech bubble, a missing target is asked for (and
// listening restarts once the question has had time to be spoken), the
// search the command implies runs, and its results or the recognised
// names are listed. A chosen place ends in a route plan, the POI map page,
// or the stored home or office address. The recogniser is reached through
// the voice command control (whose delegate the page is) and the
// recognition manager's status notification and spoken texts.
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/search/QNaviSearchOperation.h"
#include "app/search/QSearchManager.h"
#include "app/voice/ASRChatBubbleView.h"
#include "app/voice/ASRControlManager.h"
#include "app/voice/ASRRecordButton.h"
#include "platform/ui/Controls.h"

class QASRViewController : public qnavi::QBaseViewController,
                           public QNaviSearchOperationDelegate,
                           public ASRControlDelegate,
                           public QNaviRoutePlanDelegate,
                           private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QASRViewController, qnavi::QBaseViewController)
public:
    // Over the shared voice command control, or another one (tests).
    explicit QASRViewController(ASRControlManager* control = nullptr);
    ~QASRViewController() override;

    // ---- life cycle
    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void WillAnimateRotation(int to, uint64_t durationMs) override;
    // A location fetch with the overlay (at each appearance and return to
    // the foreground).
    void enterPage();

    // ---- actions
    void pressRecordBtn();
    void pressCityBtn();
    void pressKeywordsBtn();
    // The distance button of a result row: a route to its place.
    void pressNaviBtn(int row);
    void selectRow(int row);

    // ---- recognition and orders
    void recordStateChanged();
    void orderSuccess(const std::shared_ptr<ASROrder>& order) override;
    void orderFail(int error) override;

    // ---- dialogue
    // Speaks a text, shows another (marked up) and, when asked, listens
    // again after 0.5 s per UTF-16 unit of the spoken text. Keyword button
    // mode: 0 hide, 1 show, 2 unchanged.
    void speak(const std::string& spoken, const std::string& shown, bool autoRecord, int keywordsBtnMode);
    void speak(const std::string& spoken, bool autoRecord);
    void pleaseSayTargetName(bool autoRecord);
    void canNotFindAnyResult(const std::string& keyword, bool autoRecord);
    void updateBubbleView(const std::string& text, bool showIcon, int keywordsBtnMode = 0);

    // ---- searches
    void searchByName(const std::string& name);
    void searchByName(const std::string& name, bool sortByDistance, bool autoReturn);
    void searchByCategoryName(const std::string& name, bool autoReturn = false);
    void searchByCategoryID(int typeId, const tamor_platform::LocationFix& position);
    void cancelSearching();
    void searchFinished(QNaviSearchOperation* op) override;
    void searchFailed(QNaviSearchOperation* op) override;
    void searchCancelHandler();

    // ---- lists and views
    void showPOIList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois, const std::string& keywords);
    void showKeywordsList(bool speakIt);
    void showKeywordsSelectBtn();
    // The keyword key's title, on one line.
    void setKeywordsTitle(const std::string& text);
    void hideKeywordsSelectBtn();
    void showInitialView();
    void showGuideView();
    void hideGuideView();
    double distanceOfIndex(int index) const;
    std::string distanceStrOfIndex(int index) const;

    // ---- location and route
    void startRoutePlanWithPOI(const QMSearchPoiInfo& poi);
    void routePlanFinished(const QNaviRoutePlanUserInfo& userInfo) override;
    // The bubble keeps the failure in view (the proxy's toast passes in a
    // second); the listed places stay to choose another.
    void routePlanFailed(const QNaviRoutePlanUserInfo& userInfo) override;
    void showPOIMapViewController(int index, bool multiTarget);

    // ---- what the page holds and shows
    const std::shared_ptr<ASROrder>& order() const { return order_; }
    // The rows: places, or names (when names is set).
    const std::vector<std::shared_ptr<QMSearchPoiInfo>>& poiList() const { return pois_; }
    const std::vector<std::string>& nameList() const { return names_; }
    bool listIsNames() const { return listIsNames_; }
    int rowCount() const;
    const std::vector<std::shared_ptr<QMSearchPoiInfo>>& lastPOIList() const { return lastPOIList_; }
    const std::shared_ptr<QNaviSearchOperation>& request() const { return request_; }
    QCoordinate location() const { return location_; }
    bool showNaviBtn() const { return showNaviBtn_; }
    bool isAppear() const { return isAppear_; }
    ASRRecordButton* recordButton() const { return recordButton_.get(); }
    ASRChatBubbleView* chatBubbleView() const { return chatBubbleView_.get(); }
    ASRChatBubbleView* keywordsSelectBtn() const { return keywordsSelectBtn_.get(); }
    tamor_platform::Button* cityPickerButton() const { return cityPickerButton_.get(); }
    tamor_platform::ImageView* guideView() const { return guideView_.get(); }
    tamor_platform::TableView* tableView() const { return tableView_.get(); }
    tamor_platform::ImageView* downloadBubbleTip() const { return downloadBubbleTip_.get(); }
    tamor_platform::View* blackMaskView() const { return blackMaskView_.get(); }
    // The shown text of the bubble, without its markup.
    std::string bubbleText() const;
    // The key of the pending restart on the main run loop.
    std::string restartKey() const;

protected:
    void ViewDidLoad() override;

private:
    int NumberOfRows(tamor_platform::TableView&) override { return rowCount(); }
    double HeightForRow(tamor_platform::TableView&, int) override { return 56; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView& table, int row) override;

    void routeActionOrder();
    void setActionOrder();
    void searchNameActionOrder();
    void searchAroundActionOrder();
    void cancelActionOrder();
    void setPOIs(std::vector<std::shared_ptr<QMSearchPoiInfo>> pois);
    void setNames(std::vector<std::string> names);
    void clearList();
    void reload();
    // Queues request_ with the closable overlay.
    void queueRequest();
    // A row of a name found in several cities is a city: the name is
    // searched again in it.
    static bool isCityRow(const QMSearchPoiInfo& poi) { return poi.eType != 0; }
    void searchInCity(const QMSearchPoiInfo& city);
    void hideOverlays();
    void updateLocationAsync(bool quiet, std::function<void(QCoordinate)> success);
    void showLocationAlert();
    void setBubbleRightMargin(double margin);
    void setKeywordsRightMargin(double margin);
    std::vector<std::string> orderNames() const;
    void logEvent(int id, const std::string& label = "");

    ASRControlManager* control_;
    std::shared_ptr<ASROrder> order_;
    std::vector<std::shared_ptr<QMSearchPoiInfo>> pois_;
    std::vector<std::string> names_;
    bool listIsNames_ = false;
    std::vector<std::shared_ptr<QMSearchPoiInfo>> lastPOIList_;
    std::shared_ptr<QNaviSearchOperation> request_;
    // The overlay of the last location fetch with one.
    std::weak_ptr<tamor_platform::ProgressOverlay> locatingHud_;
    // The name search whose answer is listed.
    std::shared_ptr<QNaviSearchOperation> listed_;
    QCoordinate location_;
    bool showNaviBtn_ = false;
    bool isAppear_ = false;
    bool useAmination_ = false;
    std::shared_ptr<ASRRecordButton> recordButton_;
    std::shared_ptr<ASRChatBubbleView> chatBubbleView_, keywordsSelectBtn_;
    std::shared_ptr<tamor_platform::Button> cityPickerButton_;
    std::shared_ptr<tamor_platform::ImageView> guideView_, downloadBubbleTip_;
    std::shared_ptr<tamor_platform::Label> tipLabel_;
    std::shared_ptr<tamor_platform::TableView> tableView_;
    std::shared_ptr<tamor_platform::View> tableHeader_, blackMaskView_;
    int statusWatch_ = 0, foregroundWatch_ = 0, cancelWatch_ = 0;  // observer owner keys
};
