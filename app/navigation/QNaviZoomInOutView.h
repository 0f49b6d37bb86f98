#pragma once
// The zoom buttons over the map: zoom-in above zoom-out (side by side in
// landscape), enabled by the map level (in only below 19, out only above 3).
#include <memory>

#include "app/navigation/QNaviPanelDelegate.h"
#include "platform/ui/Controls.h"

class QNaviZoomInOutView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviZoomInOutView, QNaviBaseView)
public:
    // type: the host page (QNaviHostType); the guidance page's by default.
    explicit QNaviZoomInOutView(int type = kHostGuidance);
    void setFrameAndImage() override;

    tamor_platform::Button* zoomInButton() const { return _zoomInButton.get(); }
    tamor_platform::Button* zoomOutButton() const { return _zoomOutButton.get(); }
    tamor_platform::ImageView* lineView() const { return _lineView.get(); }

    // The map's level, 1 when the map can't be asked.
    static float mapLevel(float def);

protected:
    // Only the guidance page hides it by the store; other pages decide.
    const char* hiddenKey() const override {
        return _type == kHostGuidance ? "q_navi_zoom_in_out_view_hidden" : nullptr;
    }
    void updateContent() override;
    void layoutAfterRefresh() override;

private:
    void placeBottomRight();
    QNaviPanelDelegate* panelDelegate() const { return dynamic_cast<QNaviPanelDelegate*>(delegate()); }
    bool _landscapeLayout = false;
    std::shared_ptr<tamor_platform::Button> _zoomInButton, _zoomOutButton;
    std::shared_ptr<tamor_platform::ImageView> _lineView;
};
