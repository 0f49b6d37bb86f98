#pragma once
// The guidance page's short-lived messages: the notice tip under the turn
// panel (GPS search, weak signal, arrival), the planning notice box in the
// middle (planning, re-planning and their results, with a spinner and a
// close button), the route summary once a route is ready, and the column
// of up to three warning gauges. The guidance model writes their keys; the
// panels show, time out and report taps.
#include <memory>
#include <string>

#include "app/navigation/QNaviCircularProgressView.h"
#include "app/navigation/QNaviDistTimeView.h"
#include "app/navigation/QNaviPanelDelegate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ProgressView.h"

// The notice tip. Showing it takes the junction picture away.
class QNaviNoticeTipsView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviNoticeTipsView, QNaviBaseView)
public:
    QNaviNoticeTipsView();
    void setFrameAndImage() override;

    tamor_platform::ImageView* bgView() const { return _bgView.get(); }
    tamor_platform::Label* tipsLabel() const { return _tipsLabel.get(); }
    tamor_platform::ActivityIndicatorView* indicator() const { return _indicator.get(); }

protected:
    const char* hiddenKey() const override { return "q_navi_notice_tips_view_hidden"; }
    void updateContent() override;
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    std::shared_ptr<tamor_platform::ImageView> _bgView;
    std::shared_ptr<tamor_platform::Label> _tipsLabel;
    std::shared_ptr<tamor_platform::ActivityIndicatorView> _indicator;
};

// The planning notice box: a result closes itself after a second, a
// planning message with the spinner stays until the model changes it.
class QNaviMBNoticeTipsView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviMBNoticeTipsView, QNaviBaseView)
public:
    QNaviMBNoticeTipsView();
    ~QNaviMBNoticeTipsView() override;
    // Cancels the pending close; showing a box that does not load schedules
    // its close 1.0 s later.
    void setHidden(bool hidden);
    // Closes the box (its hidden key "1") and tells the delegate.
    void onMBNoticeTipsViewClicked();
    void onMBNoticeTipsViewCloseClicked();
    void setFrameAndImage() override;

    tamor_platform::ImageView* bgView() const { return _bgView.get(); }
    tamor_platform::Label* tipsLabel() const { return _tipsLabel.get(); }
    tamor_platform::ActivityIndicatorView* indicator() const { return _indicator.get(); }
    tamor_platform::Button* closeButton() const { return _closeButton.get(); }

protected:
    const char* hiddenKey() const override { return "q_navi_mb_notice_tips_view_hidden"; }
    bool refreshHidden() override;
    void updateContent() override;
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    std::string performKey() const;
    QNaviPanelDelegate* panelDelegate() const { return dynamic_cast<QNaviPanelDelegate*>(delegate()); }
    std::shared_ptr<tamor_platform::ImageView> _bgView;
    std::shared_ptr<tamor_platform::Label> _tipsLabel;
    std::shared_ptr<tamor_platform::ActivityIndicatorView> _indicator;
    std::shared_ptr<tamor_platform::Button> _closeButton;
};

// The route summary: length, time and destination of the whole route over
// the whole screen; a tap or 3 s close it, and the model then starts
// guidance on the selected route.
class QNaviSummaryView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviSummaryView, QNaviBaseView)
public:
    QNaviSummaryView();
    ~QNaviSummaryView() override;
    // Cancels the pending close; showing it schedules the close 3.0 s later.
    void setHidden(bool hidden);
    void singleTap();
    // Closes the summary (its hidden key "1") and tells the delegate.
    void onSummaryViewClicked();
    void setImageAndColor();
    void setFrameAndImage() override;

    tamor_platform::View* bkView() const { return _bkView.get(); }
    tamor_platform::ImageView* bkImageView() const { return _bkImageView.get(); }
    tamor_platform::Label* textLabel() const { return _textLabel.get(); }
    QNaviDistTimeView* distText() const { return _distText.get(); }
    QNaviDistTimeView* timeText1() const { return _timeText1.get(); }
    QNaviDistTimeView* timeText2() const { return _timeText2.get(); }
    tamor_platform::ImageView* iconView() const { return _iconView.get(); }
    tamor_platform::Label* addressLabel() const { return _addressLabel.get(); }
    int lastDist() const { return _lastDist; }
    int lastTime() const { return _lastTime; }

protected:
    const char* hiddenKey() const override { return "q_navi_summary_view_hidden"; }
    bool refreshHidden() override;
    void updateContent() override;
    void reloadStyle() override { setImageAndColor(); }
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    std::string performKey() const;
    QNaviPanelDelegate* panelDelegate() const { return dynamic_cast<QNaviPanelDelegate*>(delegate()); }
    std::shared_ptr<tamor_platform::View> _bkView;
    std::shared_ptr<tamor_platform::ImageView> _bkImageView, _iconView;
    std::shared_ptr<tamor_platform::Label> _textLabel, _addressLabel;
    std::shared_ptr<QNaviDistTimeView> _distText, _timeText1, _timeText2;
    int _lastDist = -1, _lastTime = -1;
};

// The warnings ahead: a column of up to three gauges, oldest on top.
class QNaviExtendTipsView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviExtendTipsView, QNaviBaseView)
public:
    QNaviExtendTipsView();
    void setFrameAndImage() override;
    void will_setFrameAndImage() override;
    void did_setFrameAndImage() override;

    QNaviCircularProgressView* imageView(int i) const { return _gauges[i].get(); }

protected:
    const char* hiddenKey() const override { return "q_navi_extend_tips_hidden"; }
    void updateContent() override;
    void layoutAfterRefresh() override { setFrameAndImage(); }

private:
    std::shared_ptr<QNaviCircularProgressView> _gauges[3];
};
