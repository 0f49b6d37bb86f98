#pragma once
// The scale bar over the map: a bracket with the distance it spans at the
// map's whole level above it, in the style's colour. The level's distance
// spans 120 pixels of the map as drawn: a bracket 60 points wide on a
// retina phone, as wide as those pixels are wherever the map has other
// pixels per point (EAGLView::pixelsPerPoint), so it measures the map shown.
#include <string>

#include "app/navigation/QNaviPanelDelegate.h"

class QNaviMapScaleView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviMapScaleView, QNaviBaseView)
public:
    explicit QNaviMapScaleView(int type = kHostGuidance);

    const std::string& scaleText() const { return _scaleText; }
    void setScaleText(const std::string& text);
    // The table index shown (the whole map level), -1 before the first.
    int level() const { return _level; }
    // How often the text was set from the table (an unchanged index is
    // not set again).
    int textChanges() const { return _textChanges; }
    // Places the bar by its host page and the orientation.
    void updateRectCenter();
    // The bracket's width in points, for the map's pixels per point.
    static double barWidth();
    // The text of a whole level; empty outside 1 to 19.
    static const std::string& textForLevel(int index);

    bool HasContent() const override { return true; }
    void Draw(tamor_platform::Canvas& c) override { drawInContext(c); }
    void drawInContext(tamor_platform::Canvas& c);
    std::string VisibleText() const override { return _scaleText; }

protected:
    const char* hiddenKey() const override { return "q_navi_map_scale_view_hidden"; }
    bool hiddenDefault() const override { return false; }
    void updateContent() override;
    // The style is looked at first, before the hidden key.
    bool refreshHidden() override;

private:
    std::string _scaleText;
    int _level = -1;
    int _textChanges = 0;
};
