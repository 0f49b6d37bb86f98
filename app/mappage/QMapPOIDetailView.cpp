/*
 * Builds the panel's labels and button once, then fits them to each POI from the top down: the
 * name's measured height places the address and sets the panel's height. Until the first update
 * the labels have no width. The button stores no receiver; each press searches the views above the
 * panel at that moment.
 */
#include "app/mappage/QMapPOIDetailView.h"

#include <algorithm>
#include <cfloat>

#include "app/common/QNLayout.h"
#include "app/common/ViewAdditions.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::Size;

namespace {

// 10 + 10 + 55 + 10: the margins and the button.
constexpr double kLabelInset = 85;
constexpr double kMinAddressHeight = 10;

// The label keeps its width and takes the height its text needs (none
// without text, where the toolkit would still measure one line).
double FitHeight(Label& label) {
    // Needs the label's final width and text already set. The unbounded height lets the text and
    // the line limit alone decide the result.
    const Rect f = label.frame();
    const double h = label.text().empty() ? 0 : label.SizeThatFits(Size{f.width(), DBL_MAX}).height;
    label.SetFrame(Rect(f.x(), f.y(), f.width(), h));
    return h;
}

}  // namespace

QMapPOIDetailView::QMapPOIDetailView() {
    _poiNameLabel = View::Make<Label>(Rect(10, 15, 0, 0));
    _poiNameLabel->SetNumberOfLines(1);
    _poiNameLabel->SetFont("", 16);
    _poiNameLabel->SetTextColor(Color{0.2f, 0.2f, 0.2f, 1});
    _poiNameLabel->SetBackgroundColor(Color::Clear());
    AddSubview(_poiNameLabel);

    // Only the x of 10 lasts; each update works out the y from the name's height.
    _addressLabel = View::Make<Label>(Rect(10, 40, 0, 0));
    _addressLabel->SetNumberOfLines(2);
    _addressLabel->SetFont("", 14);
    _addressLabel->SetTextColor(Color{0.6f, 0.6f, 0.6f, 1});
    _addressLabel->SetBackgroundColor(Color::Clear());
    AddSubview(_addressLabel);

    _naviButton = View::Make<Button>();
    _naviButton->SetFont("", 12);
    _naviButton->SetTitleColor(Color{55 / 255.f, 149 / 255.f, 1, 1});
    _naviButton->SetImage(qnavi::packageImageNamed("search_distance_btn"));
    _naviButton->titleInsets = tamor_platform::EdgeInsets{30, -40, -2, -13};
    // The search starts at the superview and stops at the first target; without one the press does
    // nothing. The panel is the key under which the destructor removes this handler.
    _naviButton->AddTarget(this, tamor_platform::kTouchUpInside, [this](tamor_platform::Control&, unsigned) {
        for (View* v = superview(); v; v = v->superview())
            if (auto* target = dynamic_cast<QMapPOIDetailNaviTarget*>(v)) return target->pressNaviBtn();
    });
    AddSubview(_naviButton);
    qnavi::QNLayout button;
    button.top = 20;
    button.right = 12;
    button.width = 55;
    button.height = 40;
    qnavi::setLayout(_naviButton.get(), button);
}

QMapPOIDetailView::~QMapPOIDetailView() {
    // The handler captures the panel, and the button is shared through naviButton() and may
    // outlive it, so the handler goes first.
    _naviButton->RemoveTargets(this);
    _poiNameLabel.reset();
    _addressLabel.reset();
    _naviButton.reset();
}

void QMapPOIDetailView::updateWithPOI(const QMapPOIDetailItem& poi, int orientation) {
    const double top = _poiNameLabel->frame().y();
    const Rect screen = tamor_platform::Screen::Main().Bounds();
    const bool landscape =
        orientation == tamor_platform::kLandscapeRight || orientation == tamor_platform::kLandscapeLeft;
    // The screen's bounds are read as portrait: with 320 by 480, landscape gives a width of 480.
    const double width = landscape ? screen.height() : screen.width();

    Rect f = _poiNameLabel->frame();
    _poiNameLabel->SetFrame(Rect(f.x(), f.y(), width - kLabelInset, f.height()));
    _poiNameLabel->SetText(poi.poiName());
    const double h = FitHeight(*_poiNameLabel);

    f = _addressLabel->frame();
    _addressLabel->SetFrame(Rect(f.x(), top + h + 5, width - kLabelInset, f.height()));
    _addressLabel->SetText(poi.address());
    FitHeight(*_addressLabel);
    f = _addressLabel->frame();
    if (f.height() < kMinAddressHeight) _addressLabel->SetFrame(Rect(f.x(), f.y(), f.width(), kMinAddressHeight));

    // 35 + 7 below the address's top.
    const Rect me = frame();
    // A name 20 high gives 15 + 20 + 5 + 42 = 82; a taller address does not add to it.
    SetFrame(Rect(me.x(), me.y(), width, top + h + 5 + 42));
}
