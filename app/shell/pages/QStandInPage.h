#pragma once
// Pages of the screens still to come (navigation, search, places, offline
// data, settings, voice): each is a real page with the application's bar,
// its title and its class name in the middle, so that the home screen's
// entries lead somewhere and the navigation stack's rules by class name
// hold. A screen's own page replaces its stand-in when it lands.
#include <memory>
#include <string>

#include "app/base/QBaseViewController.h"
#include "app/mappage/QBaseMapViewController.h"

namespace qnavi {

class QStandInPage : public QBaseViewController {
    QNAVI_PAGE_CLASS(QStandInPage, QBaseViewController)
public:
    explicit QStandInPage(const std::string& title);
    // Portrait only, as the screens to come decide their own rotation.
    bool ShouldAutorotate(int orientation) const override { return orientation == tamor_platform::kPortrait; }

protected:
    void ViewDidLoad() override;
    std::shared_ptr<Label> nameLabel_;
};

// The same for pages that show the map: the shared map view with its
// gestures under the bar, the class name in a strip at the bottom.
class QStandInMapPage : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QStandInMapPage, QBaseMapViewController)
public:
    explicit QStandInMapPage(const std::string& title);
    bool ShouldAutorotate(int orientation) const override { return orientation == tamor_platform::kPortrait; }

protected:
    void ViewDidLoad() override;
    // Puts the map at the current position, else at the data's region, at
    // level 15 (the first time it is called for the page only).
    void showStartViewOnce();
    std::shared_ptr<Label> nameLabel_;

private:
    bool startViewShown_ = false;
};

}  // namespace qnavi
