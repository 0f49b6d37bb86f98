#pragma once
// The pages that choose one value of a setting from a short list (the
// day/night style, the traffic kind, the route-calculation mode): one card
// of rows over the "common_bg" pattern, each with a mark at its right that
// shows ticked on the chosen row. The row of the current value is chosen
// on the next turn of the main queue, scrolled to the middle; a tapped row
// is stored at once and the page stays open. A value without a row of its
// own leaves every row unticked.
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "platform/ui/Controls.h"

class QSettingManager;

class QModePickerPage : public qnavi::QBaseViewController, protected tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QModePickerPage, qnavi::QBaseViewController)
public:
    struct Row {
        std::string title;
        std::string detail;  // empty: a title alone
    };

    tamor_platform::TableView* tableView() const { return tableView_.get(); }
    const std::vector<Row>& rows() const { return rows_; }
    // The settings written and read (the shared manager unless set).
    void setSettingManager(QSettingManager* settings) { settings_ = settings; }
    // Chooses a row as a tap does.
    void chooseRow(int row);

protected:
    QModePickerPage(const std::string& title, std::vector<Row> rows, double rowHeight);
    QSettingManager* settings() const;
    // The setting's value, which is the index of its row.
    virtual int currentValue() const = 0;
    // Stores the row and reports the choice.
    virtual void storeRow(int row) = 0;

    void ViewDidLoad() override;
    int NumberOfRows(tamor_platform::TableView&) override { return static_cast<int>(rows_.size()); }
    double HeightForRow(tamor_platform::TableView&, int) override { return rowHeight_; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView& table, int row) override;

private:
    std::vector<Row> rows_;
    double rowHeight_;
    QSettingManager* settings_ = nullptr;
    std::shared_ptr<tamor_platform::TableView> tableView_;
};

// The card piece of a row in a group ("search_poi_cell_top", "_middle",
// "_bottom"; "_single" for a group of one).
std::string groupPieceName(int row, int rows);
