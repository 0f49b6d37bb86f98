#pragma once
// The scale bar over the map: a bracket with the distance it spans above
// it, in the style's colour. The distance is the longest round one (1, 2 or
// 5 times a power of ten) whose bracket fits the bar's 60 points, and the
// bracket is as long as that distance is on the map shown: from the metres a
// map pixel covers at the map's level and at the latitude of its centre,
// and the map's pixels per point (EAGLView::pixelsPerPoint).
#include <string>

#include "framework/mapcontrol/MapStatus.h"

#include "app/navigation/QNaviPanelDelegate.h"

class QNaviMapScaleView : public qnavi::QNaviBaseView {
    TAMOR_UI_CLASS(QNaviMapScaleView, QNaviBaseView)
public:
    explicit QNaviMapScaleView(int type = kHostGuidance);

    const std::string& scaleText() const { return _scaleText; }
    void setScaleText(const std::string& text);
    // The whole map level shown, -1 before the first; 0 outside 1 to 19,
    // where the bar shows no distance.
    int level() const { return _level; }
    // The distance the bracket spans, in metres (0 with no text), and its
    // length in points.
    double metres() const { return _metres; }
    double barWidth() const { return _barWidth; }
    // How often the text was set (an unchanged distance is not set again).
    int textChanges() const { return _textChanges; }
    // Places the bar by its host page and the orientation.
    void updateRectCenter();

    // What the bar shows for a map covering that many metres a point.
    struct Scale {
        double metres = 0, width = 0;
        std::string text;
    };
    static Scale scaleFor(double metresPerPoint);
    // The metres a point covers east-west through the centre of the map
    // shown with that status, at that many map pixels a point; 0 when the
    // status gives none.
    static double metresPerPoint(const _tamor_framework::CMapStatus& status, double pixelsPerPoint);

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
    double _metres = 0, _barWidth = 0;
    int _textChanges = 0;
};
