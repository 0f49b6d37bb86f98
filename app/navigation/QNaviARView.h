#pragma once
// The camera page of real guidance: the rear camera's picture with a large
// manoeuvre arrow and one line of text over it ("前方 300米 行驶至 …", or
// "前方 到达 …"), and a bar (leave, back to the head-up display, the page's
// own title) that slides away 5 s after the last touch. The camera runs
// only while the page shows; without one the picture is black.
#include <memory>
#include <string>

#include "app/navigation/QNaviHeadUpDisplayView.h"
#include "platform/ui/CameraView.h"

// The camera preview: a session over the default camera and a preview that
// fills the view, turned with the device.
class CameraView : public tamor_platform::View {
    TAMOR_UI_CLASS(CameraView, View)
public:
    explicit CameraView(const tamor_platform::Rect& frame);
    ~CameraView() override;
    // The device turned: portrait and landscape (1 to 4) are kept and given
    // to the preview; lying flat or unknown keeps the last one.
    void deviceOrientationDidChange(int deviceOrientation);
    int orientation() const { return _orientation; }
    const std::shared_ptr<tamor_platform::CaptureSession>& capSession() const { return _capSession; }
    void setCapSession(std::shared_ptr<tamor_platform::CaptureSession> s) { _capSession = std::move(s); }
    tamor_platform::CameraPreviewView* lay() const { return _lay.get(); }

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<tamor_platform::CaptureSession> _capSession;
    std::shared_ptr<tamor_platform::CameraPreviewView> _lay;
    int _orientation = 1;
};

// What the camera page tells the guidance page.
class ARViewDelegate {
public:
    virtual ~ARViewDelegate() = default;
    virtual void arTohudButtonClicked() = 0;
    virtual void onARExitButtonClicked() = 0;
};

class QNaviARView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviARView, QNaviBaseView)
public:
    // Metres as the page shows them: coarser steps the farther away.
    static int adjustDist(int d);
    // The arrow's picture for the metres to the manoeuvre and the stored
    // icon name: straight on from 120 m, else "ar_" and the name without its
    // last four characters (".png"); a name too short for that shows
    // straight on.
    static std::string arrowImageName(int metres, const std::string& icon);

    QNaviARView();
    void setFrameAndImage() override;
    // The camera runs only while the page shows; showing it also brings
    // the bar back.
    void setHidden(bool hidden);
    void updateRemainDist(int d) { _remainDist->setNumericValue(d); }
    void arTohudButtonClicked();
    void onExitButtonClicked();
    void singleTap();
    void autoHideViewsLater() { _barHider.autoHideViewsLater(); }
    void cancelAutoHideViews() { _barHider.cancelAutoHideViews(); }
    void showButtonViews() { _barHider.showButtonViews(); }
    void hideButtonViews() { _barHider.hideButtonViews(); }
    void onHandleShowButtonViews() {}
    void onHandleHideButtonViews() { _barHider.onHandleHideButtonViews(); }

    ARViewDelegate* delegateAR() const { return _delegateAR; }
    // Not owned; cleared by the owner before the delegate goes.
    void setDelegateAR(ARViewDelegate* d) { _delegateAR = d; }

    CameraView* cameraView() const { return _cameraView.get(); }
    tamor_platform::Label* nextRoadName() const { return _nextRoadName.get(); }
    tamor_platform::ImageView* turnAroundIcon() const { return _turnAroundIcon.get(); }
    tamor_platform::View* bottomView() const { return _bottomView.get(); }
    tamor_platform::Button* exitButton() const { return _exitButton.get(); }
    tamor_platform::Button* hudButton() const { return _hudButton.get(); }
    tamor_platform::Button* arButton() const { return _arButton.get(); }
    QNaviAutoHideBar& barHider() { return _barHider; }

protected:
    bool refreshHidden() override;
    void updateContent() override;
    void reloadStyle() override {}
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    std::shared_ptr<CameraView> _cameraView;
    std::shared_ptr<tamor_platform::Button> _exitButton, _hudButton, _arButton;
    std::shared_ptr<tamor_platform::ImageView> _bgView, _turnAroundIcon;
    std::shared_ptr<tamor_platform::Label> _nextRoadName;
    std::shared_ptr<QNaviDistTimeView> _remainDist;
    std::shared_ptr<tamor_platform::View> _bottomView;
    tamor_platform::ImageRef _imageview;
    QNaviAutoHideBar _barHider;
    ARViewDelegate* _delegateAR = nullptr;
};
