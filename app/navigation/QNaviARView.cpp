/*
 * Shows the camera picture with an arrow and a line of road text over it, and a button bar that
 * hides itself. The constructor builds the views and setFrameAndImage places them for the current
 * screen. The data comes from the global store: refreshHidden decides by the stored flag whether
 * the page shows, and updateContent turns the stored distance, road and icon into text and
 * picture. Visibility and camera go together through setHidden; the two leaving buttons also write
 * the stored flag, so that the next refresh does not bring the page back.
 */
#include "app/navigation/QNaviARView.h"

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStyle.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::PlistValue;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::View;

namespace {

constexpr const char* kArHidden = "q_navi_ar_view_hidden";
const Color kBlueTitle{55 / 255.0f, 149 / 255.0f, 1, 1};

QMutableDictionary& G() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }

}  // namespace

// ---- camera preview ---------------------------------------------------------------------

CameraView::CameraView(const Rect& frame) : View(frame) {
    SetBackgroundColor(Color::White());
    _capSession = std::make_shared<tamor_platform::CaptureSession>();
    // No camera: the session stays without input and the preview black.
    _capSession->AddInput(tamor_platform::CaptureSession::DefaultSource());
    _lay = View::Make<tamor_platform::CameraPreviewView>(_capSession, bounds());
    _lay->SetUserInteractionEnabled(false);
    AddSubview(_lay);
    tamor_platform::NotificationCenter::Default().AddObserver(
        this, tamor_platform::kAppOrientationChanged, nullptr, [this](const tamor_platform::Notification&) {
            deviceOrientationDidChange(tamor_platform::Application::Shared().orientation());
        });
    _orientation = 1;
    _lay->SetVideoOrientation(_orientation);
}

CameraView::~CameraView() {
    // The orientation callback captures this and would run on a destroyed view if it stayed
    // registered.
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
    _capSession->StopRunning();
}

void CameraView::deviceOrientationDidChange(int deviceOrientation) {
    if (deviceOrientation >= 1 && deviceOrientation <= 4) _orientation = deviceOrientation;
    _lay->SetVideoOrientation(_orientation);
}

void CameraView::LayoutSubviews() { _lay->SetFrame(bounds()); }

// ---- the page ---------------------------------------------------------------------------

int QNaviARView::adjustDist(int d) {
    if (d < 0 || d >= 10000) return d / 1000 * 1000;
    if (d < 10) return d;
    if (d < 50) return (d + 2) / 5 * 5;
    if (d < 100) return (d + 5) / 10 * 10;
    if (d < 200) return (d + 12) / 25 * 25;
    if (d < 1000) return (d + 25) / 50 * 50;
    return (d + 250) / 500 * 500;
}

std::string QNaviARView::arrowImageName(int metres, const std::string& icon) {
    // 80 m with "turn_left.png" gives "ar_turn_left". The length is tested first because size() -
    // 4 is unsigned and would wrap round for a shorter name.
    if (metres >= 120 || icon.size() < 4) return "ar_turn_front";
    return "ar_" + icon.substr(0, icon.size() - 4);
}

QNaviARView::QNaviARView() : QNaviBaseView(Rect(0, 0, qnavi::orientedScreen().width, qnavi::orientedScreen().height)) {
    const double W = bounds().width(), H = bounds().height();
    SetBackgroundColor(Color::Black());
    _cameraView = View::Make<CameraView>(Rect(0, 0, W, H));
    _cameraView->AddGestureRecognizer(
        std::make_shared<tamor_platform::TapRecognizer>(1, [this](tamor_platform::TapRecognizer&) { singleTap(); }));
    AddSubview(_cameraView);

    _bottomView = View::Make<View>(Rect(0, H - 41, W, 41));
    _bottomView->SetBackgroundColor(Color::White());
    _exitButton = View::Make<Button>(Rect(0, 0, 105, 42));
    qnavi::styleDarkBarButton(*_exitButton, Size{105, 42});
    _exitButton->SetImage(qnavi::loadImage("qnavi_icon_hud_exit"));
    _exitButton->AddTarget(this, tamor_platform::kTouchDown,
                           [this](tamor_platform::Control&, unsigned) { onExitButtonClicked(); });
    // One point stays free on either side: on a 375-point width this button spans 106 to 269, and
    // the AR button starts at 270.
    _hudButton = View::Make<Button>(Rect(106, 0, W - 212, 42));
    _hudButton->SetTitle("HUD");
    _hudButton->SetTitleColor(Color::White());
    _hudButton->SetFont("", 16);
    _hudButton->AddTarget(this, tamor_platform::kTouchDown,
                          [this](tamor_platform::Control&, unsigned) { arTohudButtonClicked(); });
    // Marks the mode shown; it does nothing.
    _arButton = View::Make<Button>(Rect(W - 105, 0, 105, 42));
    _arButton->SetTitle("AR实景");
    _arButton->SetTitleColor(kBlueTitle);
    _arButton->SetFont("", 16);
    for (Button* b : {_exitButton.get(), _hudButton.get(), _arButton.get()}) {
        b->SetBackgroundColor(Color::Black());
        _bottomView->AddSubview(b->shared_from_this());
    }
    AddSubview(_bottomView);
    _barHider.setBar(_bottomView);

    _bgView =
        View::Make<ImageView>(Rect(6, 0, W - 12, 42), qnavi::loadImageStretch("bg_AR", Point{10, 20}, Size{1, 1}));
    _nextRoadName = View::Make<Label>(_bgView->bounds(), "未名路");
    _nextRoadName->SetBackgroundColor(Color::Clear());
    _nextRoadName->SetAlignment(tamor_platform::TextAlignment::Center);
    _nextRoadName->SetTextColor(Color::White());
    _nextRoadName->SetFont("bold", 21);
    _bgView->AddSubview(_nextRoadName);
    _bgView->SetUserInteractionEnabled(false);
    AddSubview(_bgView);

    // Not added as a subview: it serves to turn the rounded metres into text, which updateContent
    // reads back.
    _remainDist = View::Make<QNaviDistTimeView>(QNaviDistTimeView::kDistance);
    _imageview = qnavi::loadImage("turn_front_ar");
    const Size arrow = _imageview ? _imageview->size() : Size{0, 0};
    _turnAroundIcon = View::Make<ImageView>(Rect(100, 250, arrow.width, arrow.height));
    _turnAroundIcon->SetBackgroundColor(Color::Clear());
    _turnAroundIcon->SetUserInteractionEnabled(false);
    AddSubview(_turnAroundIcon);
    // Has to follow the building steps, because it uses the views made above and the bar given to
    // _barHider.
    setFrameAndImage();
    autoHideViewsLater();
}

void QNaviARView::setFrameAndImage() {
    const Size s = qnavi::orientedScreen();
    const double W = s.width, H = s.height;
    SetFrame(Rect(0, 0, W, H));
    _cameraView->SetFrame(Rect(0, 0, W, H));
    _barHider.layOut(Rect(0, H - 41 - 20.5, W, 41));
    _arButton->SetFrame(Rect(W - 105, 0, 105, 42));
    _hudButton->SetFrame(Rect(106, 0, W - 212, 42));
    // The style is made for a given size, and this button's width follows the screen, so a
    // rotation needs it again.
    qnavi::styleDarkBarButton(*_hudButton, Size{W - 212, 42});
    _bgView->SetFrame(Rect(6, 2, W - 12, 42));
    _nextRoadName->SetFrame(_bgView->bounds());
    // The frame comes from the picture loaded in the constructor, so it does not change with the
    // arrow that updateContent puts in.
    const Size arrow = _imageview ? _imageview->size() : Size{0, 0};
    _turnAroundIcon->SetFrame(Rect((W - arrow.width) / 2, isLandscape() ? 100 : 190, arrow.width, arrow.height));
}

bool QNaviARView::refreshHidden() {
    // A missing key counts as hidden, so the page stays away until false is stored.
    const bool hidden = naviBool(kArHidden, true);
    setHidden(hidden);
    return hidden;
}

void QNaviARView::setHidden(bool hidden) {
    // Read before SetHidden, as the bar comes back only when the page goes from hidden to shown; a
    // refresh of a page already showing leaves the bar's hiding alone.
    const bool was = this->hidden();
    SetHidden(hidden);
    tamor_platform::CaptureSession& session = *_cameraView->capSession();
    if (hidden) {
        if (session.isRunning()) session.StopRunning();
    } else if (!session.isRunning()) {
        session.StartRunning();
    }
    if (was && !hidden) {
        showButtonViews();
        autoHideViewsLater();
    }
}

void QNaviARView::updateContent() {
    const int metres = naviInt("q_navi_turn_around_REST_distance", 0);
    const int d = adjustDist(metres);
    // _remainDist has to take the new value first, as the text is read from it in the next step.
    // The text for zero selects the arrival wording, and a missing distance is read as 0 too.
    updateRemainDist(d);
    const std::string t = _remainDist->getRemainDist();
    const std::string road = G().stringValueForKey("q_navi_turn_around_title", "未知路", 1);
    _nextRoadName->SetText(t == "0米" ? "前方到达" + road : "前方" + t + "行驶至" + road);
    const std::string icon = G().stringValueForKey("q_navi_turn_around_icon", "turn_back", 0);
    // By the metres themselves: the rounding would take 113 to 119 m to
    // 125 and show the straight arrow before the turn.
    _turnAroundIcon->SetImage(qnavi::loadImage(arrowImageName(metres, icon)));
}

void QNaviARView::arTohudButtonClicked() {
    cancelAutoHideViews();
    // The delegate is told before this page hides, whereas onExitButtonClicked tells it at the
    // end.
    if (_delegateAR) _delegateAR->arTohudButtonClicked();
    G().setValue(PlistValue::Boolean(true), kArHidden);
    setHidden(true);
    autoHideViewsLater();
}

void QNaviARView::onExitButtonClicked() {
    cancelAutoHideViews();
    G().setValue(PlistValue::Boolean(true), kArHidden);
    setHidden(true);
    qnavi::resumeMapAfterFullScreenPage();
    autoHideViewsLater();
    // Told last, after the page is hidden, the camera stopped and the map resumed.
    if (_delegateAR) _delegateAR->onARExitButtonClicked();
}

void QNaviARView::singleTap() {
    showButtonViews();
    autoHideViewsLater();
}
