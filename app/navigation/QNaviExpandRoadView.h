#pragma once
// The junction picture over the top of the guidance map (the left half in
// landscape): a drawn junction or a direction board, each a background
// with an arrow over it, a strip naming the next road and the distance
// left, and a bar filling as the car comes closer. The guidance model
// writes the picture's names and lengths into the global store; this view
// loads the pair through the picture provider and tells the page's
// delegate when it comes and goes, so that the other panels make room.
#include <memory>
#include <string>

#include "app/navigation/QNaviPanelDelegate.h"
#include "platform/ui/Controls.h"

class QNaviExpandRoadView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviExpandRoadView, QNaviBaseView)
public:
    QNaviExpandRoadView();

    // The refresh: the hidden key, the pair (loaded once per show; a pair of
    // other names replaces the one shown), the approach, the distance, the
    // layout.
    void updateNaviSubviews(const qnavi::Notification* note) override;
    // Shows the pair and sets the picture height from the background's shape.
    void setBigImage(tamor_platform::ImageRef base, tamor_platform::ImageRef icon);
    // Above 0: the approach length (the covered metres back to 0); else
    // nothing.
    void setMaxProcessValue(int value);
    // The distance label: the text followed by "米", empty for no text.
    void updateDisLabel(const std::string& text);
    // Hiding while the store still says shown, or while the model asked for
    // it, slides the picture away and tells the delegate; every hide stops
    // the fill until the next approach.
    void setHidden(bool hidden);
    void handleGesture();
    void setFrameAndImage() override;
    void will_setFrameAndImage() override;
    void did_setFrameAndImage() override;

    tamor_platform::ImageView* bgImageView() const { return _bgImageView.get(); }
    tamor_platform::ImageView* baseImgView() const { return _baseImgView.get(); }
    tamor_platform::ImageView* roadIconImgView() const { return _roadIconImgView.get(); }
    tamor_platform::ImageView* barBgView() const { return _barBgView.get(); }
    tamor_platform::Label* distLabel() const { return _distLabel.get(); }
    tamor_platform::Label* nextRoadLabel() const { return _nextRoadLabel.get(); }
    tamor_platform::ImageView* processBarBg() const { return _processBarBg.get(); }
    tamor_platform::ImageView* processView() const { return _processView.get(); }
    int maxProcessValue() const { return _maxProcessValue; }
    int curProcessValue() const { return _curProcessValue; }
    const std::string& strBaseID() const { return _strBaseID; }
    const std::string& strIconID() const { return _strIconID; }
    int height() const { return _height; }

private:
    void initProcessBar(const tamor_platform::Rect& frame);
    void initDisLabel();
    QNaviPanelDelegate* panelDelegate() const { return dynamic_cast<QNaviPanelDelegate*>(delegate()); }
    // The pair named in the store onto the screen; false (the panel hidden
    // and the store saying so) when it cannot be read.
    bool loadPair();
    void forgetPair();

    std::shared_ptr<tamor_platform::ImageView> _bgImageView, _baseImgView, _roadIconImgView, _barBgView;
    std::shared_ptr<tamor_platform::Label> _distLabel, _nextRoadLabel;
    std::shared_ptr<tamor_platform::ImageView> _processBarBg, _processView;
    tamor_platform::ImageRef _processImg, _processImgV;
    int _maxProcessValue = 0, _curProcessValue = 0;
    std::string _strBaseID, _strIconID;
    bool _pairLoaded = false;
    int _height = 0;
};
