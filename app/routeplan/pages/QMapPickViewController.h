#pragma once
// "地图选点": the user picks a point on the shared map. A pin starts at the
// user's position and moves to every single tap; "确定" hands the pin's
// place (reverse geocoded, or a bare point named "地图点选" before the
// answer and "地图的点" when none was found) to the receiver, the return
// button hands it null and leaves.
//
// Opening it:
//     auto page = std::make_shared<QMapPickViewController>();
//     page->setPickDelegate(receiver);  // a QMapPickVCProtocol
//     qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
// The receiver may go first (a view inside another page, a page the stack
// can drop under this one): the page then hands nothing back.
// The receiver gets exactly one locationPicked per confirm (when there is
// a pin) or return. The page does not leave on "确定": a receiver that is
// done with it pops it.
#include <memory>

#include "app/common/QReceiverRef.h"
#include "app/commonmap/QMapFloatingButtons.h"
#include "app/commonmap/QMapPickModel.h"
#include "app/commonmap/QMapPickViewControllerDelegate.h"
#include "app/mappage/QBaseMapViewController.h"
#include "app/search/QMSearchPoiInfo.h"

// The page that asked for a point: a place for "确定", null when the user
// backed out.
class QMapPickVCProtocol : public qnavi::QReceiverLife {
public:
    virtual ~QMapPickVCProtocol() = default;
    virtual void locationPicked(const std::shared_ptr<QMSearchPoiInfo>& poi) = 0;
};

class QMapPickViewController : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QMapPickViewController, QBaseMapViewController)
public:
    // The map position shown when the user's position is unknown, in
    // "wz09mc".
    static constexpr double kDefaultCentreX = 12958162.0, kDefaultCentreY = 4825907.0;

    QMapPickViewController();
    ~QMapPickViewController() override;

    void setPickDelegate(QMapPickVCProtocol* receiver) { pickDelegate_ = receiver; }
    // Null once the receiver is gone.
    QMapPickVCProtocol* pickDelegate() const { return pickDelegate_.get(); }

    QMapPickModel* model() const { return model_.get(); }
    QMapPickViewControllerDelegate* pageDelegate() const { return pageDelegate_; }
    tamor_platform::Button* confirmButton() const { return confirmBtn_.get(); }

    // "确定": the pin's place to the receiver (nothing without a pin), then
    // the pin is gone.
    void handleConformBtn();
    // Null to the receiver first, then the page leaves.
    void handleReturnBtnPress() override;

    void ViewWillAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

protected:
    void ViewDidLoad() override;

private:
    qnavi::QReceiverRef<QMapPickVCProtocol> pickDelegate_;
    std::unique_ptr<QMapPickModel> model_;
    QMapPickViewControllerDelegate* pageDelegate_ = nullptr;  // owned by the base
    std::shared_ptr<tamor_platform::Button> confirmBtn_;
    QMapFloatingButtons buttons_;
};
