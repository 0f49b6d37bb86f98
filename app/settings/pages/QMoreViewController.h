#pragma once
// The "更多" page of the home screen's settings button: the two switches of
// the offline-data updates (checking, and updating by itself over Wi-Fi),
// the data manager with its "new" badge, the settings, About and feedback
// pages. Auto-update is never on while checking is off: the page turns the
// other switch along when a change would break that.
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/settings/pages/QMoreItem.h"
#include "platform/ui/Controls.h"

// Keys of the common store (default YES).
extern const char* const kMoreDetectUpdate;  // "morecontroller_dectectupdate"
extern const char* const kMoreAutoUpdate;    // "morecontroller_autoupdate"

class QMoreViewController : public qnavi::QBaseViewController, private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QMoreViewController, qnavi::QBaseViewController)
public:
    QMoreViewController();

    const std::vector<std::vector<QMoreItem>>& dataSource() const { return dataSource_; }
    void setDataSource(std::vector<std::vector<QMoreItem>> d) { dataSource_ = std::move(d); }
    const std::shared_ptr<tamor_platform::TableView>& tableView() const { return tableView_; }

    // A switch row changed: row 0 checking, row 1 auto-update.
    void switchValueChanged(bool on, int row);

    void ViewWillAppear(bool animated) override;

protected:
    void ViewDidLoad() override;

private:
    int NumberOfSections(tamor_platform::TableView&) override;
    int NumberOfRowsInSection(tamor_platform::TableView&, int section) override;
    std::shared_ptr<tamor_platform::TableViewCell> CellForRowAt(tamor_platform::TableView&,
                                                                tamor_platform::IndexPath ip) override;
    double HeightForRowAt(tamor_platform::TableView&, tamor_platform::IndexPath) override { return 49; }
    double HeightForHeader(tamor_platform::TableView&, int) override { return 10; }
    void DidSelectRowAt(tamor_platform::TableView&, tamor_platform::IndexPath ip) override;
    void SetBackgrounds(tamor_platform::TableViewCell& cell, tamor_platform::IndexPath ip, bool selectable);

    std::vector<std::vector<QMoreItem>> dataSource_;
    std::shared_ptr<tamor_platform::TableView> tableView_;
};
