#pragma once
// The head-up display of real guidance: a black full-screen page showing
// only the next manoeuvre (road, icon, distance) and the driving direction
// in large white type, flipped upside down on request so that its
// reflection in the windscreen reads right; and the map button that opens
// it. A bar of three buttons at the bottom slides away 5 s after the last
// touch; the camera page's bar follows the same rule (QNaviAutoHideBar).
#include <memory>
#include <string>

#include "app/navigation/QNaviDistTimeView.h"
#include "app/navigation/QNaviMapButtonView.h"
#include "platform/ui/Controls.h"

// The bottom bar of a full-screen guidance page: slides down out of sight
// 5 s after the last touch and back up on a tap.
class QNaviAutoHideBar {
public:
    static constexpr uint64_t kHideAfterMs = 5000, kSlideMs = 300;
    QNaviAutoHideBar();
    ~QNaviAutoHideBar();
    QNaviAutoHideBar(const QNaviAutoHideBar&) = delete;
    QNaviAutoHideBar& operator=(const QNaviAutoHideBar&) = delete;
    void setBar(std::shared_ptr<tamor_platform::View> bar) { _bar = std::move(bar); }
    // The bar's frame at rest; a slide under way keeps its course and ends
    // there.
    void layOut(const tamor_platform::Rect& rest);
    // Cancels a pending hide and hides the bar 5 s from now.
    void autoHideViewsLater();
    void cancelAutoHideViews();
    // Only while hidden: from one bar height below, up into place (0.3 s).
    void showButtonViews();
    // Only while shown: down by its height (0.3 s), then hidden.
    void hideButtonViews();
    // The end of the hide: hidden, and back in place unless it was moved
    // meanwhile.
    void onHandleHideButtonViews();
    tamor_platform::Point preButtonViewCenter() const { return _preButtonViewCenter; }

private:
    std::shared_ptr<tamor_platform::View> _bar;
    tamor_platform::Point _preButtonViewCenter, _home;
    bool _sliding = false;
    std::string _key;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// What the display tells the guidance page.
class QNaviHeadUpDisplayDelegate {
public:
    virtual ~QNaviHeadUpDisplayDelegate() = default;
    virtual void onARButtonClicked() = 0;
    // Optional; the guidance page does not answer it.
    virtual void onHUDExitButtonClicked() {}
};

// The button over the guidance map that opens the display (real guidance).
class QNaviHUDButtonView : public QNaviMapButtonView {
    TAMOR_UI_CLASS(QNaviHUDButtonView, QNaviMapButtonView)
public:
    QNaviHUDButtonView();
    void setFrameAndImage() override;
    void onHUDButtonViewClicked();

protected:
    const char* hiddenKey() const override { return "q_navi_hudbutton_view_hidden"; }
    void layoutAfterRefresh() override { setFrameAndImage(); }
    void buttonClicked() override { onHUDButtonViewClicked(); }
};

class QNaviHeadUpDisplayView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviHeadUpDisplayView, QNaviBaseView)
public:
    // The driving direction in words (0 north, clockwise by eighths); "--"
    // for anything else.
    static std::string directionText(int direction);

    QNaviHeadUpDisplayView();
    void setFrameAndImage() override;
    // Going from hidden to shown brings the flip in line with the stored
    // mirror state and shows the bar; going to hidden stores the state.
    void setHidden(bool hidden);
    void onHandleMirrorTransform();
    void onMirrorButtonClicked();
    void onARButtonClicked();
    void onExitButtonClicked();
    void singleTap();
    void autoHideViewsLater() { _barHider.autoHideViewsLater(); }
    void cancelAutoHideViews() { _barHider.cancelAutoHideViews(); }
    void showButtonViews() { _barHider.showButtonViews(); }
    void hideButtonViews() { _barHider.hideButtonViews(); }
    void onHandleShowButtonViews() {}
    void onHandleHideButtonViews() { _barHider.onHandleHideButtonViews(); }

    QNaviHeadUpDisplayDelegate* deleagate() const { return _deleagate; }
    // Not owned; cleared by the owner before the delegate goes.
    void setDeleagate(QNaviHeadUpDisplayDelegate* d) { _deleagate = d; }

    bool isMirrorStatus() const { return _isMirrorStatus; }
    const std::string& strTurnAroundIcon() const { return _strTurnAroundIcon; }
    // How often the manoeuvre picture was loaded (an unchanged name is not).
    int iconLoads() const { return _iconLoads; }
    tamor_platform::View* mirrorBgView() const { return _mirrorBgView.get(); }
    tamor_platform::Label* nextRoadName() const { return _nextRoadName.get(); }
    tamor_platform::ImageView* turnAroundIcon() const { return _turnAroundIcon.get(); }
    QNaviDistTimeView* remainDist() const { return _remainDist.get(); }
    tamor_platform::Label* direction() const { return _direction.get(); }
    tamor_platform::View* bottomButtonView() const { return _bottomButtonView.get(); }
    tamor_platform::Button* exitButton() const { return _exitButton.get(); }
    tamor_platform::Button* ARButton() const { return _ARButton.get(); }
    tamor_platform::Button* mirrorButton() const { return _mirrorButton.get(); }
    QNaviAutoHideBar& barHider() { return _barHider; }

protected:
    bool refreshHidden() override;
    void updateContent() override;
    void reloadStyle() override {}
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    std::shared_ptr<tamor_platform::View> _mirrorBgView, _bottomButtonView;
    std::shared_ptr<tamor_platform::Label> _nextRoadName, _direction;
    std::shared_ptr<tamor_platform::ImageView> _turnAroundIcon;
    std::shared_ptr<QNaviDistTimeView> _remainDist;
    std::shared_ptr<tamor_platform::Button> _exitButton, _ARButton, _mirrorButton;
    QNaviAutoHideBar _barHider;
    QNaviHeadUpDisplayDelegate* _deleagate = nullptr;
    bool _isMirrorStatus = false;
    std::string _strTurnAroundIcon;
    int _iconLoads = 0;
};

namespace qnavi {
// The screen's width and height in the current orientation.
tamor_platform::Size orientedScreen();
// A black key of the size, lit in the pressed colour when held: the bars of
// the display and the camera page.
void styleDarkBarButton(tamor_platform::Button& b, tamor_platform::Size size);
// After leaving a full-screen page for the map: the map draws again and
// the screen may dim as the setting says.
void resumeMapAfterFullScreenPage();
// The font size at which the label's one line fits its width, from its
// size down to the floor.
double fitFontSize(const tamor_platform::Label& label, double from, double floor);
}  // namespace qnavi
