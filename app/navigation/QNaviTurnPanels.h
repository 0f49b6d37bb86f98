#pragma once
// The turn-by-turn panels of the guidance page: the next manoeuvre's icon
// with the distance to it, the name of the road after it, the remaining
// distance and time of the route, and the bottom bar with the exit and
// "more" buttons around the current road's name. They read the global
// store only; the guidance model fills it.
#include <functional>
#include <memory>
#include <string>

#include "app/navigation/QNaviDistTimeView.h"
#include "app/navigation/QNaviPanelDelegate.h"
#include "platform/ui/Controls.h"

// The turn icon and the distance to the manoeuvre, top left.
class QNaviTurnAroundIconView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviTurnAroundIconView, QNaviBaseView)
public:
    QNaviTurnAroundIconView();
    void setFrameAndImage() override;
    // The distance rounded for display (a negative one counts as very large).
    static int adjustDist(int d);
    void updateRemainDist(int metres);
    void onTurnAroundIconViewClicked();

    tamor_platform::ImageView* imageView() const { return _imageView.get(); }
    QNaviDistTimeView* distText() const { return _distText.get(); }
    const std::string& strTurnAroundIcon() const { return _strTurnAroundIcon; }
    int lastRestDistance() const { return _lastRestDistance; }
    // How often the label and the icon were set (an unchanged value is not
    // set again).
    int distanceChanges() const { return _distanceChanges; }
    int iconChanges() const { return _iconChanges; }

protected:
    const char* hiddenKey() const override { return "q_navi_turn_around_hidden"; }
    void updateContent() override;
    void layoutAfterRefresh() override;

private:
    void placeContent();
    std::shared_ptr<tamor_platform::ImageView> _backgroundImageView, _imageView;
    std::shared_ptr<QNaviDistTimeView> _distText;
    std::string _strTurnAroundIcon;
    int _lastRestDistance = -1;
    int _distanceChanges = 0, _iconChanges = 0;
};

// The road after the manoeuvre, right of the turn icon (portrait only).
class QNaviNextRoadNameView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviNextRoadNameView, QNaviBaseView)
public:
    QNaviNextRoadNameView();
    void setIconImage();
    void setFrameAndImage() override;
    tamor_platform::Label* addressLabel() const { return _addressLabel.get(); }

protected:
    const char* hiddenKey() const override { return "q_navi_turn_around_hidden"; }
    void updateContent() override;
    void reloadStyle() override { setIconImage(); }
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    std::shared_ptr<tamor_platform::ImageView> _bgView;
    std::shared_ptr<tamor_platform::Label> _addressLabel;
};

// The remaining distance and time of the route.
class QNaviRemainDistTimeView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviRemainDistTimeView, QNaviBaseView)
public:
    QNaviRemainDistTimeView();
    void updateRemainDist(int metres);
    void updateRemainTime(int seconds);
    void adjustDistViewCoords();
    void adjustTimeViewCoords();
    void setUIStyle();
    void setFrameAndImage() override;

    QNaviDistTimeView* distText() const { return _distText.get(); }
    QNaviDistTimeView* timeText1() const { return _timeText1.get(); }
    QNaviDistTimeView* timeText2() const { return _timeText2.get(); }
    tamor_platform::ImageView* distView() const { return _distView.get(); }
    tamor_platform::ImageView* timeView() const { return _timeView.get(); }

protected:
    const char* hiddenKey() const override { return "q_navi_turn_around_hidden"; }
    void updateContent() override;
    void reloadStyle() override { setUIStyle(); }
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    std::shared_ptr<tamor_platform::ImageView> _distView, _timeView, _distIcon, _timeIcon;
    std::shared_ptr<QNaviDistTimeView> _distText, _timeText1, _timeText2;
};

// The strip between the bottom buttons: the current road, or the current
// and the next road with an arrow between them.
class QNaviCurRoadNameView : public tamor_platform::ImageView {
    TAMOR_UI_CLASS(QNaviCurRoadNameView, ImageView)
public:
    explicit QNaviCurRoadNameView(const tamor_platform::Rect& frame = {});
    void setCurRoadName(const std::string& name) { _curRoadNameView->SetText(name); }
    void setNextRoadName(const std::string& name) { _nextRoadNameView->SetText(name); }
    void setCurRoadNameColor(tamor_platform::Color c) { _curRoadNameView->SetTextColor(c); }
    void setNextRoadNameColor(tamor_platform::Color c) { _nextRoadNameView->SetTextColor(c); }
    // Compressed: the current road alone over the whole strip.
    void setIsCompress(bool on);
    bool isCompress() const { return _isCompress; }
    std::string curRoadName() const { return _curRoadNameView->text(); }
    std::string nextRoadName() const { return _nextRoadNameView->text(); }
    tamor_platform::Label* curRoadNameView() const { return _curRoadNameView.get(); }
    tamor_platform::Label* nextRoadNameView() const { return _nextRoadNameView.get(); }
    tamor_platform::ImageView* arrowIconView() const { return _arrowIconView.get(); }

private:
    std::shared_ptr<tamor_platform::Label> _curRoadNameView, _nextRoadNameView;
    std::shared_ptr<tamor_platform::ImageView> _arrowIconView;
    bool _isCompress = true;
};

// The bottom bar: exit on the left, "more" (or pause and resume in a
// simulation) on the right, the road names between.
class QNaviBottomView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviBottomView, QNaviBaseView)
public:
    QNaviBottomView();
    void setFrameAndImage() override;
    void onLeftBottomButtonClicked();
    void onRightBottomButtonClicked();
    // The buttons' pictures (right or left, pressed or normal); the
    // guidance model sets it. Unset: the exit and "more" pictures.
    static void setImageProvider(std::function<std::string(bool right, bool pressed)> provider);

    tamor_platform::Button* leftButton() const { return _leftButton.get(); }
    tamor_platform::Button* rightButton() const { return _rightButton.get(); }
    QNaviCurRoadNameView* middleView() const { return _middleView.get(); }

protected:
    const char* hiddenKey() const override { return "q_navi_bottom_view_hidden"; }
    void updateContent() override;
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    QNaviPanelDelegate* panelDelegate() const { return dynamic_cast<QNaviPanelDelegate*>(delegate()); }
    std::shared_ptr<tamor_platform::Button> _leftButton, _rightButton;
    std::shared_ptr<QNaviCurRoadNameView> _middleView;
};
