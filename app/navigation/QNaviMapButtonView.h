#pragma once
// The one-button map panels: the car (view mode) button, the traffic
// button, the simulation speed button, the overview button and the network
// indicator. Each is a 39 x 39 button on the map-button background pair,
// hidden by its key of the global store, placed by its host page.
#include <functional>
#include <memory>
#include <string>

#include "app/navigation/QNaviPanelDelegate.h"
#include "platform/ui/Controls.h"

class QNaviMapButtonView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviMapButtonView, QNaviBaseView)
public:
    tamor_platform::Button* button() const { return _button.get(); }
    // The page delegate as the panels' delegate, null when it is not one.
    QNaviPanelDelegate* panelDelegate() const { return dynamic_cast<QNaviPanelDelegate*>(delegate()); }

protected:
    // A 39 x 39 view with the button; background the normal and pressed
    // (selected) map-button pictures.
    explicit QNaviMapButtonView(int type);
    // The button's touch-up-inside.
    virtual void buttonClicked() {}
    // The button's picture for the normal state.
    void setIcon(const std::string& name);
    void reloadBackground();
    // The junction picture is shown.
    static bool expandShown(bool def = true);

    std::shared_ptr<tamor_platform::Button> _button;
};

// The car button of the guidance page: follows the view state.
class QNaviCarButtonView : public QNaviMapButtonView {
    TAMOR_UI_CLASS(QNaviCarButtonView, QNaviMapButtonView)
public:
    QNaviCarButtonView();
    void setFrameAndImage() override;
    // The picture by the guidance view state; until the guidance model
    // gives one, by the stored "q_navi_last_status" (5 fixed, 3 unfixed,
    // else compass). The guidance model sets it.
    static void setImageProvider(std::function<std::string()> provider);
    static std::string imageForCarButton();

protected:
    const char* hiddenKey() const override { return "q_navi_carbutton_view_hidden"; }
    void buttonClicked() override;
    void layoutAfterRefresh() override { setFrameAndImage(); }
};

// The traffic button: its picture follows "q_navi_show_traffic".
class QNaviRoadConditionView : public QNaviMapButtonView {
    TAMOR_UI_CLASS(QNaviRoadConditionView, QNaviMapButtonView)
public:
    // The host page sets the first visibility (no first refresh).
    explicit QNaviRoadConditionView(int type);
    void createUI();
    void setImage();
    void setFrameAndImage() override;

protected:
    const char* hiddenKey() const override { return "q_navi_roadcondition_view_hidden"; }
    bool hiddenDefault() const override { return false; }
    void updateContent() override { setImage(); }
    void reloadStyle() override { setImage(); }
    void layoutAfterRefresh() override { setFrameAndImage(); }
    void buttonClicked() override;
};

// The simulation speed button: "qnavi_icon_speed_x1" to "_x3".
class QNaviSpeedControlView : public QNaviMapButtonView {
    TAMOR_UI_CLASS(QNaviSpeedControlView, QNaviMapButtonView)
public:
    QNaviSpeedControlView();
    void setFrameAndImage() override;

protected:
    const char* hiddenKey() const override { return "q_navi_speed_control_hidden"; }
    void updateContent() override;
    void reloadStyle() override { reloadBackground(); }
    void layoutAfterRefresh() override { setFrameAndImage(); }
    void buttonClicked() override;
};

// The overview button of the guidance page.
class QNaviITSControlView : public QNaviMapButtonView {
    TAMOR_UI_CLASS(QNaviITSControlView, QNaviMapButtonView)
public:
    QNaviITSControlView();
    void setFrameAndImage() override;
    // As the car button's: the guidance model sets it; until then by
    // "q_navi_last_status" (3: "qnavi_icon_scan_enable", else "qnavi_icon_scan").
    static void setImageProvider(std::function<std::string()> provider);
    static std::string imageForITSButton();

protected:
    const char* hiddenKey() const override { return "q_navi_its_control_hidden"; }
    void updateContent() override;
    void layoutAfterRefresh() override { setFrameAndImage(); }
    void buttonClicked() override;
};

// The network indicator: "lianwang" of the package, takes no touches.
class QNaviNetworkView : public QNaviMapButtonView {
    TAMOR_UI_CLASS(QNaviNetworkView, QNaviMapButtonView)
public:
    // The host page sets the first visibility (no first refresh).
    explicit QNaviNetworkView(int type);
    void setFrameAndImage() override;

protected:
    const char* hiddenKey() const override { return "q_navi_network_view_hidden"; }
    void layoutAfterRefresh() override { setFrameAndImage(); }
};
