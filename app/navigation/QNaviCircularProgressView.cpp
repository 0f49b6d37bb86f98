/*
 * Draws a round gauge and moves its wedge smoothly when the progress rises. setProgress stores the
 * target in the layer and starts a display link; each tick moves the drawn value towards the
 * target and asks for a redraw, and Draw paints that drawn value. The link exists only during a
 * sweep, and a non-zero _link is what marks one.
 */
#include "app/navigation/QNaviCircularProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/clock/ProcessClock.h"

using tamor_platform::Color;
using tamor_platform::ImageRef;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::RunLoop;
using tamor_platform::Size;

namespace {
constexpr uint64_t kSweepMs = 250;
}  // namespace

void QNaviCircularProgressLayer::drawInContext(tamor_platform::Canvas& c, Size bounds) const {
    const double r = std::min(bounds.width, bounds.height) / 2 - 3;
    // A gauge 6 points or less across has no radius left after the margin.
    if (r <= 0) return;
    const Point centre{bounds.width / 2, bounds.height / 2};
    c.FillCircle(centre, r, tintColor);
    // Angles grow clockwise here, so 3π/2 is the top; a progress of 0.25 ends at 2π, the
    // right-hand side.
    const double start = 3 * M_PI / 2;
    c.FillArc(centre, r, 0, start, start + presentationProgress * 2 * M_PI, trackColor);
}

QNaviCircularProgressView::QNaviCircularProgressView(const Rect& frame) : View(frame) {
    SetBackgroundColor(Color::Clear());
    _backgroundView = View::Make<ImageView>(bounds());
    _textView = View::Make<Label>(bounds());
    _textView->SetTextColor(Color::Rgb(78, 78, 78));
    _textView->SetAlignment(tamor_platform::TextAlignment::Center);
    _textView->SetBackgroundColor(Color::Clear());
    _textView->SetHidden(true);
    AddSubview(_backgroundView);
    AddSubview(_textView);
}

// The link's callback captures this, so it must not outlive the view.
QNaviCircularProgressView::~QNaviCircularProgressView() { stopSweep(); }

void QNaviCircularProgressView::stopSweep() {
    if (_link) RunLoop::Main().RemoveDisplayLink(_link);
    _link = 0;
}

void QNaviCircularProgressView::setProgress(float x) {
    if (x == _layer.progress) return;
    x = std::clamp(x, 0.f, 1.f);
    // Compared with the target, not the drawn value: during a sweep to 0.8, a call with 0.5 ends
    // the sweep and draws 0.5 at once.
    if (x <= _layer.progress) {
        stopSweep();
        _layer.progress = _layer.presentationProgress = x;
        SetNeedsDisplay();
        return;
    }
    // From what is drawn now, so that a sweep that takes over another does
    // not jump.
    _sweepFrom = _layer.presentationProgress;
    _layer.progress = x;
    _sweepStart = tamor_platform::ProcessClock::NowMs();
    // A running link is kept: its callback reads the start and the target from the members, which
    // have just been replaced.
    if (!_link)
        _link = RunLoop::Main().AddDisplayLink(1, [this](uint64_t now) {
            // The comparison keeps the unsigned difference from wrapping. On a sweep from 0.2 to
            // 0.6, 125 ms give t = 0.5 and a drawn value of 0.4.
            const double t = now <= _sweepStart ? 0 : std::min(1.0, double(now - _sweepStart) / kSweepMs);
            _layer.presentationProgress = static_cast<float>(_sweepFrom + (_layer.progress - _sweepFrom) * t);
            SetNeedsDisplay();
            if (t >= 1) stopSweep();
        });
}

void QNaviCircularProgressView::setBgImage(ImageRef image) {
    if (!image) return;
    _bgImage = image;
    _backgroundView->SetImage(std::move(image));
}

void QNaviCircularProgressView::setNumText(int n) {
    if (n < 1) {
        _textView->SetHidden(true);
        return;
    }
    _textView->SetHidden(false);
    // Bold system font: two digits at 24, three or more at 15 to fit.
    _textView->SetFont("bold", n < 100 ? 24 : 15);
    _textView->SetText(std::to_string(n));
}

void QNaviCircularProgressView::setTintColor(Color c) {
    _layer.tintColor = c;
    SetNeedsDisplay();
}

void QNaviCircularProgressView::setTrackColor(Color c) {
    _layer.trackColor = c;
    SetNeedsDisplay();
}

void QNaviCircularProgressView::setFrame(const Rect& frame) {
    SetFrame(frame);
    _backgroundView->SetFrame(bounds());
    _textView->SetFrame(bounds());
}

void QNaviCircularProgressView::Draw(tamor_platform::Canvas& c) { _layer.drawInContext(c, bounds().size); }
