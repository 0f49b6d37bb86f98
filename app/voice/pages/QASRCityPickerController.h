#pragma once
// The voice city picker ("选择城市"): the nine cities that have voice
// models, whether each one's offline data is downloaded, a mark on the
// voice city. A downloaded city becomes the voice city at once and the
// page goes back; a city without data opens the offline data manager on
// its province list instead.
#include <memory>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/voice/ASRControlManager.h"
#include "platform/ui/Controls.h"

class QASRCityPickerController : public qnavi::QBaseViewController, private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QASRCityPickerController, qnavi::QBaseViewController)
public:
    // The tag of a row's mark.
    static constexpr int kMarkTag = 967;
    // Over the shared voice command control, or another one (tests).
    explicit QASRCityPickerController(ASRControlManager* control = nullptr);

    void ViewWillAppear(bool animated) override;
    void selectRow(int row);

    const std::vector<ASRCityInfo>& list() const { return list_; }
    tamor_platform::TableView* tableView() const { return tableView_.get(); }

protected:
    void ViewDidLoad() override;

private:
    int NumberOfRows(tamor_platform::TableView&) override { return static_cast<int>(list_.size()); }
    double HeightForRow(tamor_platform::TableView&, int) override { return 56; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView& table, int row) override;
    double HeightForFooter(tamor_platform::TableView&, int) override { return 30; }
    tamor_platform::ViewRef ViewForFooter(tamor_platform::TableView&, int) override;

    ASRControlManager* control_;
    std::vector<ASRCityInfo> list_;
    std::shared_ptr<tamor_platform::TableView> tableView_;
};
