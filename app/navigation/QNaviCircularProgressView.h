#pragma once
// The round gauge of a warning ahead: a circle filled with the tint
// colour, a wedge in the track colour from the top clockwise over the part
// of the approach covered, the warning's picture and a number over them.
// A rising progress sweeps to its new value in a quarter second; a falling
// one is drawn at once.
#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/RunLoop.h"

// What the gauge draws: its progress and colours, and the progress drawn
// now, which trails the progress while it sweeps.
class QNaviCircularProgressLayer {
public:
    QNaviCircularProgressLayer() = default;
    // A copy of another gauge's values (the progress drawn included).
    explicit QNaviCircularProgressLayer(const QNaviCircularProgressLayer& other) = default;
    QNaviCircularProgressLayer& operator=(const QNaviCircularProgressLayer&) = default;
    // Whether a change of the property redraws: only "progress".
    static bool needsDisplayForKey(const std::string& key) { return key == "progress"; }

    float progress = 0;
    float presentationProgress = 0;
    tamor_platform::Color tintColor = tamor_platform::Color::Clear();
    tamor_platform::Color trackColor = tamor_platform::Color::Rgb(255, 165, 0);

    // The circle of radius min(w, h) / 2 - 3 and the wedge of the drawn
    // progress, in the bounds.
    void drawInContext(tamor_platform::Canvas& c, tamor_platform::Size bounds) const;
};

class QNaviCircularProgressView : public tamor_platform::View {
    TAMOR_UI_CLASS(QNaviCircularProgressView, View)
public:
    explicit QNaviCircularProgressView(const tamor_platform::Rect& frame = {});
    ~QNaviCircularProgressView() override;

    float progress() const { return _layer.progress; }
    // Kept within 0 and 1; an unchanged value does nothing.
    void setProgress(float progress);
    // A null image is ignored: the last one stays.
    void setBgImage(tamor_platform::ImageRef image);
    const tamor_platform::ImageRef& bgImage() const { return _bgImage; }
    // Below 1 the number is hidden.
    void setNumText(int n);
    void setTintColor(tamor_platform::Color c);
    void setTrackColor(tamor_platform::Color c);
    // The picture and the number fill the gauge.
    void setFrame(const tamor_platform::Rect& frame);

    const QNaviCircularProgressLayer& layer() const { return _layer; }
    tamor_platform::ImageView* backgroundView() const { return _backgroundView.get(); }
    tamor_platform::Label* textView() const { return _textView.get(); }
    // A sweep is running.
    bool animating() const { return _link != 0; }

    bool HasContent() const override { return true; }
    void Draw(tamor_platform::Canvas& c) override;

private:
    void stopSweep();
    QNaviCircularProgressLayer _layer;
    std::shared_ptr<tamor_platform::ImageView> _backgroundView;
    std::shared_ptr<tamor_platform::Label> _textView;
    tamor_platform::ImageRef _bgImage;
    tamor_platform::RunLoop::Id _link = 0;
    uint64_t _sweepStart = 0;
    float _sweepFrom = 0;
};
