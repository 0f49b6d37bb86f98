#pragma once
// "设置": the disclaimer and keep-screen-on switches; the traffic kind, the
// day/night style and the route-calculation mode (each opening its picker),
// the over-speed and go-straight prompt switches; the home and office
// addresses with their edit and clear buttons. Every change goes through
// the settings store at once. Opened from the guidance page the page has
// no route-calculation row (changeRoutePlan). The cells read the settings
// whenever the table is built, and it is built again on every appearance,
// so a value chosen in a picker shows on return.
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "platform/ui/Controls.h"

class QSettingManager;

class QSettingViewController : public qnavi::QBaseViewController,
                               private tamor_platform::TableDataSource,
                               private tamor_platform::AlertDelegate {
    QNAVI_PAGE_CLASS(QSettingViewController, qnavi::QBaseViewController)
public:
    // What a row is; its title and what it shows follow from it.
    enum class Row { Announce, KeepUnlock, Traffic, DayNight, CalcMode, OverSpeed, Straight, Home, Office };
    // Tags of a row's parts (scripts and tests reach them by these).
    enum Tag { kSwitchTag = 201, kValueTag = 202, kNameTag = 203, kEditTag = 204, kDeleteTag = 205, kArrowTag = 206 };
    // Alert tags.
    enum { kAlertClearHome = 0, kAlertClearOffice = 1 };

    QSettingViewController();
    ~QSettingViewController() override;

    void setChangeRoutePlan(bool fromGuidance) { changeRoutePlan_ = fromGuidance; }
    bool changeRoutePlan() const { return changeRoutePlan_; }
    // Rows per section, fixed when the view loads.
    const std::vector<int>& rowsArray() const { return rowsArray_; }
    Row rowAt(int section, int row) const { return rows_[section][row]; }
    tamor_platform::TableView* tableView() const { return tableView_.get(); }
    // The settings shown and changed (the shared manager unless set).
    void setSettingManager(QSettingManager* settings) { settings_ = settings; }

    // Switch actions, with the switch's new state. A setting changed
    // elsewhere (a picker answering after it left) reloads the rows.
    void mianzeSwitchChanged(bool on);
    void keepUnlockSwitchChanged(bool on);
    void overSpeedSwitchChanged(bool on);
    void straightSwitchChanged(bool on);
    // The landscape setting has no row; kept for its switch.
    void canLandscapeSwitchChanged(bool on);
    void pressEditHome();
    void pressEditOffice();
    void pressDelHome();
    void pressDelOffice();
    void alertViewClickedButtonAtIndex(int tag, int buttonIndex);

    void ViewWillAppear(bool animated) override;

protected:
    void ViewDidLoad() override;

private:
    QSettingManager* settings() const;
    // A switch's setter, its own change not reloading the rows.
    void setFromSwitch(void (QSettingManager::*setter)(bool), bool on);
    // Opens the home (true) or the office address's editor.
    void editAddress(bool home);
    int NumberOfSections(tamor_platform::TableView&) override { return static_cast<int>(rows_.size()); }
    int NumberOfRowsInSection(tamor_platform::TableView&, int section) override;
    double HeightForRowAt(tamor_platform::TableView&, tamor_platform::IndexPath) override { return 47; }
    double HeightForHeader(tamor_platform::TableView&, int) override { return 10; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRowAt(tamor_platform::TableView& table,
                                                                tamor_platform::IndexPath ip) override;
    void DidSelectRowAt(tamor_platform::TableView& table, tamor_platform::IndexPath ip) override;
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;

    bool changeRoutePlan_ = false;
    std::vector<std::vector<Row>> rows_;
    std::vector<int> rowsArray_;
    QSettingManager* settings_ = nullptr;
    std::shared_ptr<tamor_platform::TableView> tableView_;
    int settingWatch_ = 0;    // the observer's owner key
    bool ownChange_ = false;  // a switch of this page is setting its value
};
