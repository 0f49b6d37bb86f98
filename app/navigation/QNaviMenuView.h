#pragma once
// The "more" menu of real guidance: a panel that grows out of the bottom
// bar's right button with the title "更多" and four large items (route
// details, route planning, the return trip, settings) over a dark layer
// that closes it when tapped. The page's delegate carries out the items.
#include <memory>
#include <string>

#include "app/navigation/QNaviPanelDelegate.h"
#include "platform/ui/Controls.h"

// A button with an icon above its caption.
class QNaviRoundBorderedIconButton : public tamor_platform::Button {
    TAMOR_UI_CLASS(QNaviRoundBorderedIconButton, Button)
public:
    explicit QNaviRoundBorderedIconButton(const tamor_platform::Rect& frame = {});
    void setIcon(const std::string& name);
    void setText(const std::string& text);
    void setTextColor(tamor_platform::Color c);
    void setBackgroundImage(const std::string& normal, const std::string& highlighted);
    void setFrame(const tamor_platform::Rect& frame);
    // Icon and caption centred with a 5-point gap when they fit the height;
    // else the icon on the top edge and the caption on the bottom edge.
    void sizeToFit();

    tamor_platform::ImageView* iconView() const { return _iconView.get(); }
    tamor_platform::Label* textLabel() const { return _textLabel.get(); }

protected:
    void LayoutSubviews() override { sizeToFit(); }

private:
    std::shared_ptr<tamor_platform::ImageView> _iconView;
    std::shared_ptr<tamor_platform::Label> _textLabel;
};

class QNaviMenuView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviMenuView, QNaviBaseView)
public:
    // The key of the opening animation.
    static constexpr const char* kShowAnimation = "QNaviMenuViewAnimationShow";

    QNaviMenuView();
    void setFrameAndImage() override;
    // Nothing when already so; closing is at once, opening grows the menu
    // from its bottom-right corner and then shows the dark layer.
    void setHidden(bool hidden);
    void setAnchorPoint(tamor_platform::Point p) { SetAnchorPoint(p); }
    void animationDidStop(bool finished);
    void onMenuButtonClicked(tamor_platform::Button& item);
    // The dark layer: closes the menu without telling the delegate.
    void singleTap();
    void setUIStyle();

    tamor_platform::View* bkView() const { return _bkView.get(); }
    tamor_platform::ImageView* backgroundView() const { return _backgroundView.get(); }
    tamor_platform::Label* titleLabel() const { return _titleLabel.get(); }
    tamor_platform::ImageView* whiteBoardView() const { return _whiteBoardView.get(); }
    QNaviRoundBorderedIconButton* buttonA() const { return _buttonA.get(); }
    QNaviRoundBorderedIconButton* buttonB() const { return _buttonB.get(); }
    QNaviRoundBorderedIconButton* buttonC() const { return _buttonC.get(); }
    QNaviRoundBorderedIconButton* buttonD() const { return _buttonD.get(); }
    tamor_platform::ImageView* seperatorView(int i) const { return _seperators[i].get(); }
    // How often the opening animation was started.
    int openings() const { return _openings; }

protected:
    bool refreshHidden() override;
    void reloadStyle() override { setUIStyle(); }
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    std::shared_ptr<tamor_platform::View> _bkView;
    std::shared_ptr<tamor_platform::ImageView> _backgroundView, _whiteBoardView;
    std::shared_ptr<tamor_platform::Label> _titleLabel;
    std::shared_ptr<QNaviRoundBorderedIconButton> _buttonA, _buttonB, _buttonC, _buttonD;
    std::shared_ptr<tamor_platform::ImageView> _seperators[3];
    int _openings = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
