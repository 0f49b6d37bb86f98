/*
 * Turns a count of metres or seconds into a number text and a unit text, then fits the view around
 * the two labels. setNumericValue picks the unit, writes the labels and ends in sizeToFit, which
 * measures them and hands the new size to setFrame, which calls placeLabels. The order matters,
 * since each step reads the sizes left by the one before. setPairedDuration spreads one total over
 * two such views.
 */
#include "app/navigation/QNaviDistTimeView.h"

#include <algorithm>
#include <cstdio>

using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::TextAlignment;

namespace {

TextAlignment Alignment(int a) {
    return a == 1 ? TextAlignment::Center : a == 2 ? TextAlignment::Right : TextAlignment::Left;
}

// With a one-number format b is passed but ignored, as printf allows. Two full-length ints and a
// dot take 23 characters, so 32 bytes hold both formats used below.
std::string Format(const char* fmt, int a, int b = 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

}  // namespace

QNaviDistTimeView::QNaviDistTimeView(int type) : _calcType(type) {
    _numericLabel = View::Make<Label>(Rect());
    _unitLabel = View::Make<Label>(Rect());
    _numericLabel->SetFont("", 24);
    _unitLabel->SetFont("", 14);
    for (Label* l : {_numericLabel.get(), _unitLabel.get()}) l->SetBackgroundColor(tamor_platform::Color::Clear());
    SetBackgroundColor(tamor_platform::Color::Clear());
    AddSubview(_numericLabel);
    AddSubview(_unitLabel);
}

void QNaviDistTimeView::setNumericAlign(int a) { _numericLabel->SetAlignment(Alignment(a)); }
void QNaviDistTimeView::setUnitAlign(int a) { _unitLabel->SetAlignment(Alignment(a)); }

void QNaviDistTimeView::setNumericValue(int v) {
    if (v < 0) return;
    std::string number, unit;
    if (_calcType == kDuration) {
        if (v < 60) {
            number = Format("%d", v), unit = "秒";
        } else if (v < 3600) {
            number = Format("%d", v / 60), unit = "分";
        } else if (v < 86400) {
            number = Format("%d", v / 3600), unit = "小时";
        } else {
            number = Format("%d", v / 86400), unit = "天";
        }
    } else if (_calcType == kDistance) {
        // A remainder under 100 m drops the decimal, so 1,099 shows 1 and 1,100 shows 1.1. From
        // 100,000 m on there is no tenth at all: 123,456 shows 123.
        if (v <= 999) {
            number = Format("%d", v), unit = "米";
        } else if (v <= 99999) {
            // The tenth is cut, not rounded: 1,999 m is 1.9.
            number = v % 1000 < 100 ? Format("%d", v / 1000) : Format("%d.%d", v / 1000, v % 1000 / 100);
            unit = "公里";
        } else {
            number = Format("%d", v / 1000), unit = "公里";
        }
    }
    // An unknown type leaves unit empty and the old texts standing; the layout below still runs.
    if (!unit.empty()) {
        _numericLabel->SetText(number);
        _unitLabel->SetText(unit);
    }
    sizeToFit();
}

void QNaviDistTimeView::sizeToFit() {
    _numericLabel->SizeToFit();
    _unitLabel->SizeToFit();
    const Size n = _numericLabel->frame().size, u = _unitLabel->frame().size;
    const Rect f = frame();
    setFrame(Rect(f.x(), f.y(), n.width + u.width + 1, std::max(n.height, u.height)));
}

void QNaviDistTimeView::setFrame(const Rect& frame) {
    // Must come first: placeLabels measures from the new bounds.
    SetFrame(frame);
    placeLabels();
}

void QNaviDistTimeView::placeLabels() {
    const double h = bounds().height();
    const Size n = _numericLabel->frame().size, u = _unitLabel->frame().size;
    _numericLabel->SetFrame(Rect(0, h - n.height, n.width, n.height));
    _unitLabel->SetFrame(Rect(n.width + 1, h - u.height, u.width, u.height));
}

std::string QNaviDistTimeView::getRemainDist() const { return _numericLabel->text() + _unitLabel->text(); }

void QNaviDistTimeView::setPairedDuration(QNaviDistTimeView& first, QNaviDistTimeView& second, int t) {
    first.SetHidden(false);
    second.SetHidden(false);
    first.setNumericValue(t);
    // Stays -1 when the remainder is less than one of the next unit: 3,630 s leaves 30 s, so the
    // second label is hidden. 90,061 s leaves 3,661 s, which the second view itself cuts to 1
    // hour.
    int rest = -1;
    if (t >= 86400) {
        if (t % 86400 >= 3600) rest = t % 86400;
    } else if (t >= 3600) {
        if (t % 3600 >= 60) rest = t % 3600;
    }
    if (rest >= 0)
        second.setNumericValue(rest);
    else
        second.SetHidden(true);
}
