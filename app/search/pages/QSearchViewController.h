#pragma once
// The keyword search page, one shared instance: while the user types it
// lists the matching history entries and the engine's input suggestions;
// on Return (or a tapped row) it searches by name in the selected city (or
// by category from the catalogue, when so set) and hands the result to the
// result list, or to the city list when the keyword lies in several
// cities. Callers open it over their page with showFromController and set
// their own values after shareSearchCtrl reset them.
#include <memory>
#include <string>
#include <vector>

#include "app/common/QReceiverRef.h"
#include "app/search/pages/QSearchRequestPage.h"

class QPOIPickerDelegate;

class QSearchViewController : public QSearchRequestPage,
                              private tamor_platform::TableDataSource,
                              private tamor_platform::ScrollDelegate {
    QNAVI_PAGE_CLASS(QSearchViewController, qnavi::QBaseViewController)
public:
    QSearchViewController();
    ~QSearchViewController() override;

    // The shared page, reset to its opening values on every call.
    static std::shared_ptr<QSearchViewController> shareSearchCtrl();
    // shareSearchCtrl, then the instance's showFromController.
    static std::shared_ptr<QSearchViewController> showFromController(tamor_platform::ViewController* from,
                                                                     tamor_platform::TextField* field);
    // Online search when the offline data is not ready; pushes the page with
    // a fade; copies the field's placeholder and text. YES.
    bool showFromControllerInstance(tamor_platform::ViewController* from, tamor_platform::TextField* field);
    void dismiss(bool animated = false);

    // ---- the caller's settings (reset by shareSearchCtrl)
    unsigned searchType = 1;  // bit 0 by name, bit 1 category from the catalogue
    int sortType = 2;
    QCoordinate location;
    bool showNaviBtnWhenPickingPOI = true;
    bool multiTarget = false;
    qnavi::QReceiverRef<QPOIPickerDelegate> delegate;  // null once the opener is gone
    void setShowCityPicker(bool show);
    bool showCityPicker() const { return showCityPicker_; }
    void setSelectedCityID(int id) { selectedCityID_ = id; }
    // The current search district while none was set.
    int selectedCityID() const;

    const std::vector<std::shared_ptr<QSearchSugModel>>& suggestList() const { return suggestList_; }
    const std::shared_ptr<QNaviSearchOperation>& SUGRequest() const { return sugRequest_; }
    tamor_platform::TextField* searchTextField();
    tamor_platform::Button* cityOptionBtn() const { return cityOptionBtn_.get(); }
    tamor_platform::Button* clearHistoryBtn() const { return clearHistoryBtn_.get(); }
    tamor_platform::TableView* tableView() const { return tableView_.get(); }
    // The province the suggestion library was made for (0 none, -1 released).
    static int sugLibProvince();

    // ---- the user's actions
    void textFieldEditingBeginAndChanged();
    bool textFieldShouldReturn();
    void selectRow(int row);
    void pressCancelBtn() { dismiss(true); }
    void pressClearBtn();
    void initSUGLibWithCityID(int provinceId);
    void handleStartRequestPOI();
    void startRequestPOI() override;
    void startRequestPOIWithType(unsigned kind);
    void startRequestSUG();
    void didReceiveMemoryWarning();

    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void searchFinished(QNaviSearchOperation* op) override;
    void searchFailed(QNaviSearchOperation* op) override;
    void showPOICtrlWithList(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& pois, const std::string& title,
                             const std::shared_ptr<QNaviSearchOperation>& op) override;
    void showCityListCtrl(const std::vector<std::shared_ptr<QMSearchPoiInfo>>& cities, const std::string& title,
                          const std::shared_ptr<QNaviSearchOperation>& op) override;

protected:
    void ViewDidLoad() override;

private:
    int NumberOfRows(tamor_platform::TableView&) override { return static_cast<int>(suggestList_.size()); }
    double HeightForRow(tamor_platform::TableView&, int) override { return 45; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView& table, int row) override;
    // The clear-history button as the list's footer.
    double HeightForFooter(tamor_platform::TableView&, int) override { return 35; }
    tamor_platform::ViewRef ViewForFooter(tamor_platform::TableView&, int) override { return clearHistoryBtn_; }
    // Dragging the list puts the keyboard away.
    void WillBeginDragging(tamor_platform::ScrollView&) override { searchTextField()->EndEditing(); }
    void reset();
    void reload();
    void layoutField();
    std::string trimmedText();

    bool showCityPicker_ = true;
    int selectedCityID_ = 0;
    std::vector<std::shared_ptr<QSearchSugModel>> suggestList_;
    std::shared_ptr<QNaviSearchOperation> sugRequest_;
    std::shared_ptr<tamor_platform::TextField> searchTextField_;
    std::shared_ptr<tamor_platform::Button> cityOptionBtn_, cancelButton_, clearHistoryBtn_;
    std::shared_ptr<tamor_platform::View> searchBar_;
    std::shared_ptr<tamor_platform::ImageView> searchTextFieldBg_;
    std::shared_ptr<tamor_platform::TableView> tableView_;
};
