/*
 * Draws and lays out the small views of the offline data screens: a picture-built progress bar, a
 * row of equal items, bordered buttons, section headers and row backgrounds. The views place their
 * children by hand: a setter fills a label or picture, sizes it to its content, then computes a
 * frame from the current bounds, so the view needs its final size before the setter runs. Buttons
 * keep pictures for their enabled and disabled looks and swap them when the state changes. Row
 * backgrounds share one line-drawing routine, which subclasses alter through a colour hook or
 * replace outright.
 */
#include "app/offlineui/OfflineResWidgets.h"

#include <cmath>

#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"
#include "app/offline/OfflineResUtil.h"
#include "app/offlineui/OfflineResStyle.h"
#include "platform/ui/Canvas.h"

using tamor_platform::Canvas;
using tamor_platform::Color;
using tamor_platform::ImageRef;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::View;

namespace {

Color grey(int level) { return Color::Rgb(level, level, level); }

}  // namespace

// ---- progress bar ----

OfflineResProgressView::OfflineResProgressView(int style, const Rect& frame) : ProgressView(style, frame) {}

// Pure geometry, kept apart from Draw so the layout can be computed without loading a picture.
// With a rect 100 wide at x 0, progress 0.5 and caps of 3, filled is 50 and middle is 44: the left
// cap covers 0 to 3, the middle 2.5 to 46.5, the right cap 46 to 49.
std::vector<OfflineResProgressView::Piece> OfflineResProgressView::Pieces(const Rect& r, int style, float p,
                                                                          double leftCap, double rightCap) {
    std::vector<Piece> out{{"navi_progress_bottom", r}};
    // Zero or negative progress, or a style other than the two known ones, leaves the bare track.
    if (p <= 0 || (style != kStyleDefault && style != kStyleBar)) return out;
    const std::string base = style == kStyleBar ? "navi_progress_pause_" : "navi_progress_";
    const double filled = r.width() * p;
    const double middle = filled <= 4 ? 0 : filled - 2 * leftCap;
    // The half point taken off here, and again for the right cap, makes neighbouring pieces
    // overlap so that no gap shows at the joins.
    const double midX = r.x() + leftCap - 0.5;
    out.push_back({base + "left", Rect(r.x(), r.y(), leftCap, r.height())});
    if (middle > 0) out.push_back({base + "mid", Rect(midX, r.y(), middle, r.height())});
    out.push_back({base + "right", Rect(midX + middle - 0.5, r.y(), rightCap, r.height())});
    return out;
}

void OfflineResProgressView::Draw(Canvas& c) {
    // The caps are loaded before the loop because Pieces needs their natural widths. A missing cap
    // counts as width 0, and a piece whose picture can't be loaded is skipped while the others are
    // still drawn.
    const std::string base = style() == kStyleBar ? "navi_progress_pause_" : "navi_progress_";
    const ImageRef left = OfflineResUtil::loadImage(base + "left"), right = OfflineResUtil::loadImage(base + "right");
    const Rect r(0, 0, bounds().width(), bounds().height());
    for (const Piece& piece :
         Pieces(r, style(), progress(), left ? left->size().width : 0, right ? right->size().width : 0)) {
        // The middle and the track stretch whole (no caps of their own).
        if (ImageRef img = OfflineResUtil::loadImage(piece.image)) c.DrawImage(*img, piece.rect);
    }
}

// ---- tool button ----

OfflineResCustomToolButton::OfflineResCustomToolButton(const Rect& frame) : Control(frame) {
    SetBackgroundColor(Color::Clear());
}

ImageRef OfflineResCustomToolButton::backgroundImage() {
    return OfflineResUtil::loadImage("navi_navigation_button", {1, 1}, {1, 1});
}

ImageRef OfflineResCustomToolButton::seperatorImage() {
    return OfflineResUtil::loadImage("navi_icon_customseg_line", {0, 0}, {1, 1});
}

// Splits the width into n whole-point columns. With a background, one point is set aside for the
// separators: width 320 and three items give u = floor(319 / 3) = 106, separators at x 106 and
// 213, and items at 0 to 107, 107 to 213 and 213 to 320. The outer items are one point wider than
// the inner ones. An empty list returns before anything is touched, which also avoids dividing by
// zero.
void OfflineResCustomToolButton::setItems(const std::vector<tamor_platform::ViewRef>& items, bool background) {
    const size_t n = items.size();
    if (n == 0) return;
    const double W = bounds().width(), H = bounds().height();
    const double b = background ? 1 : 0;
    const double u = std::floor((W - b) / n);
    separators_.clear();
    if (background) {
        AddSubview(View::Make<ImageView>(Rect(0, 0, W, H), backgroundImage()));
        for (size_t k = 0; k + 1 < n; ++k) {
            auto line = View::Make<ImageView>(Rect(u + k * (u + 1), 1, 1, H - 2), seperatorImage());
            // The line must not take touches meant for the items beside it.
            line->SetUserInteractionEnabled(false);
            AddSubview(line);
            separators_.push_back(line);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const tamor_platform::ViewRef& item = items[i];
        // Items are added after the background and separators, so they lie above them. A single
        // item takes the first branch and gets the full u + b.
        AddSubview(item);
        if (i == 0)
            item->SetFrame(Rect(0, 0, u + b, H));
        else if (i == n - 1)
            item->SetFrame(Rect((n - 1) * (u + b) - b, 0, u + b, H));
        else
            item->SetFrame(Rect(i * (u + b), 0, u, H));
    }
}

// ---- bordered buttons ----

OfflineResRoundBorderedIconButton::OfflineResRoundBorderedIconButton(const Rect& frame) : Button(frame) {
    SetBackgroundColor(Color::Clear());
    _icon = View::Make<ImageView>();
    _label = offlineres::label(16, grey(51));
    _label->SetBackgroundColor(Color::Clear());
    AddSubview(_icon);
    AddSubview(_label);
}

// Highlighted is tested first, so a pressed look wins whatever the enabled flag says.
void OfflineResRoundBorderedIconButton::colorsFor(bool enabled, bool highlighted, Color* stroke, Color* fill) {
    if (highlighted) {
        *stroke = grey(224), *fill = grey(229);
    } else if (enabled) {
        *stroke = grey(224), *fill = Color::White();
    } else {
        *stroke = grey(229), *fill = grey(247);
    }
}

void OfflineResRoundBorderedIconButton::Draw(Canvas& c) {
    Color stroke, fill;
    colorsFor(enabled(), highlighted(), &stroke, &fill);
    const Rect r(0, 0, bounds().width(), bounds().height());
    // The filling goes down first so that the outline stays visible on top of it.
    c.FillRoundedRect(r, 1, fill);
    c.StrokeRect(r, offlineres::lineWidth() / 2, stroke);
}

// Null stands for an absent text or icon, and the matching view is hidden rather than removed, so
// a later call can show it again.
void OfflineResRoundBorderedIconButton::setText(const std::string* text, const std::string* icon) {
    const double W = bounds().width(), H = bounds().height();
    _label->SetHidden(!text);
    if (text) {
        _label->SetText(*text);
        _label->SizeToFit();
    }
    if (!icon) {
        _icon->SetHidden(true);
        if (text) {  // the title fills the key
            _label->SetFrame(Rect(0, 0, W, H));
            // The label is now as wide as the button, so centring has to come from the text
            // alignment instead of the frame.
            _label->SetAlignment(tamor_platform::TextAlignment::Center);
        }
        return;
    }
    _icon->SetHidden(false);
    _icon->SetImage(OfflineResUtil::loadImage(*icon));
    _icon->SizeToFit();
    const Size is = _icon->bounds().size, ls = text ? _label->bounds().size : Size{};
    // Equal gaps go above the icon, between icon and title, and below the title. Height 60 with an
    // icon of 24 and a title of 18 gives g = 6, so the icon sits at y 6 and the title at 36,
    // ending at 54. Without a title its height counts as 0, and the icon sits a third of the free
    // height down.
    const double g = std::floor((H - is.height - ls.height) / 3);
    _icon->SetFrame(Rect(std::floor((W - is.width) / 2), g, is.width, is.height));
    if (text) _label->SetFrame(Rect(std::floor((W - ls.width) / 2), 2 * g + is.height, ls.width, ls.height));
}

void OfflineResRoundBorderedIconButton::setIcon(const std::string* icon, const std::string* text) {
    const double W = bounds().width(), H = bounds().height();
    _icon->SetHidden(!icon);
    if (icon) {
        _icon->SetImage(OfflineResUtil::loadImage(*icon));
        _icon->SizeToFit();
        const Size is = _icon->bounds().size;
        _icon->SetFrame(Rect(_iconPaddingLeft, std::floor((H - is.height) / 2), is.width, is.height));
    }
    _label->SetHidden(!text);
    if (text) {
        _label->SetText(*text);
        _label->SizeToFit();
        const Size ls = _label->bounds().size;
        // Beside an icon the title starts at the fixed padding, not at the icon's right edge, so a
        // wider icon does not push it along. Changed paddings take effect at the next call.
        const double x = icon ? _textPaddingLeft : std::floor((W - ls.width) / 2);
        _label->SetFrame(Rect(x, std::floor((H - ls.height) / 2), ls.width, ls.height));
    }
}

// Moves the same icon view that setIcon and setText place, so a button has one icon, at the
// position given by the last call. Width 100 with an icon 20 wide and the default padding of 5
// puts it at x 75. Null leaves the current icon alone.
void OfflineResRoundBorderedIconButton::setRightIcon(const std::string* icon) {
    if (!icon) return;
    _icon->SetHidden(false);
    _icon->SetImage(OfflineResUtil::loadImage(*icon));
    _icon->SizeToFit();
    const Size is = _icon->bounds().size;
    _icon->SetFrame(Rect(bounds().width() - _iconPaddingRight - is.width,
                         std::floor((bounds().height() - is.height) / 2), is.width, is.height));
}

OfflineResRightBarBorderedIconButton::OfflineResRightBarBorderedIconButton(const Rect& frame)
    : OfflineResRoundBorderedIconButton(frame) {
    m_bgImage = View::Make<ImageView>(Rect(0, 0, frame.width(), frame.height()),
                                      OfflineResUtil::loadImage("NaviMainPanelButtonBg"));
    m_bgImage->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    // Index 0 puts the picture beneath the icon and label, which the base constructor has already
    // added.
    InsertSubview(m_bgImage, 0);
    SetBackgroundImage(OfflineResUtil::loadImage("NaviMainPanelButtonLightBg"), tamor_platform::kStateHighlighted);
    _label->SetFont("", 14);
    _label->SetAlignment(tamor_platform::TextAlignment::Center);
}

void OfflineResRightBarBorderedIconButton::setTitle(const std::string& title, const std::string& address) {
    const double W = bounds().width(), H = bounds().height();
    // Nothing in this class adds the icon back, so after this call the icon setters still update
    // the view but it is no longer shown in the button.
    _icon->RemoveFromSuperview();
    _label->SetText(title);
    _label->SizeToFit();
    const Size ts = _label->bounds().size;
    // A third of the free height goes above the title, and the address follows 8 points below it.
    // Height 60 and a title of 18 give y = 14 and the address at 40.
    const double y = std::floor((H - ts.height) / 3);
    _label->SetFrame(Rect(std::floor((W - ts.width) / 2), y, ts.width, ts.height));
    // The second label is made on the first call and reused afterwards, so repeated calls don't
    // stack labels.
    if (!m_address) {
        m_address = offlineres::label(16, grey(51));
        AddSubview(m_address);
    }
    m_address->SetText(address);
    m_address->SizeToFit();
    const Size as = m_address->bounds().size;
    m_address->SetFrame(Rect(std::floor((W - as.width) / 2), y + ts.height + 8, as.width, as.height));
}

// Shows the normal picture at once and hands the highlighted one to the button's own state
// handling. The disabled picture is just stored until stateChanged picks it.
void OfflineResRightBarBorderedIconButton::setNormalBgImage(ImageRef normal, ImageRef highlighted, ImageRef disabled) {
    m_normalBgImage = std::move(normal);
    m_highlightedImage = std::move(highlighted);
    m_disableBgImage = std::move(disabled);
    m_bgImage->SetImage(m_normalBgImage);
    SetBackgroundImage(m_highlightedImage, tamor_platform::kStateHighlighted);
}

void OfflineResRightBarBorderedIconButton::setNormalIcon(const std::string& icon, const std::string& disabledIcon,
                                                         const std::string& text) {
    // The frame is fitted to the normal icon here. stateChanged later swaps the picture without a
    // new layout, so the disabled icon is shown in that same frame.
    setIcon(&icon, &text);
    m_iconImage = OfflineResUtil::loadImage(icon);
    m_iconDisabledImage = OfflineResUtil::loadImage(disabledIcon);
}

// These three setters change content without laying out again: the label and icon keep their last
// frames. A colour set here lasts until stateChanged next runs, as does an icon when a stored one
// exists for that state.
void OfflineResRightBarBorderedIconButton::changeButtonText(const std::string& text) { _label->SetText(text); }
void OfflineResRightBarBorderedIconButton::changeButtonTextColor(Color c) { _label->SetTextColor(c); }
void OfflineResRightBarBorderedIconButton::changeButtonIconImage(ImageRef image) { _icon->SetImage(std::move(image)); }

// The stored state pictures are left as they were, so the next stateChanged may replace this one.
void OfflineResRightBarBorderedIconButton::changeButtonBackgroundImage(ImageRef image, ImageRef) {
    m_bgImage->SetImage(image);
    SetBackgroundImage(image, tamor_platform::kStateHighlighted);
}

// Reached through setButtonClickEnabled, after the enabled flag is set, so enabled() already gives
// the new state.
void OfflineResRightBarBorderedIconButton::stateChanged() {
    // The look of the state: its pictures when given, the title's grey.
    const bool on = enabled();
    // A null picture for the new state keeps what is on show, so a button given no disabled
    // picture simply stays on its normal one.
    if (ImageRef bg = on ? m_normalBgImage : m_disableBgImage) m_bgImage->SetImage(bg);
    if (ImageRef icon = on ? m_iconImage : m_iconDisabledImage) _icon->SetImage(icon);
    _label->SetTextColor(grey(on ? 51 : 137));
}

// ---- headers and row backgrounds ----

OfflineResFillHeaderView::OfflineResFillHeaderView(const Rect& frame) : View(frame) {
    SetBackgroundColor(grey(153));
    _titleLabel = offlineres::label(14, Color::White());
    AddSubview(_titleLabel);
}

// The label is fitted to the text before its height is read for the vertical centring: a header 24
// high with a label of 17 puts it at y 3.
void OfflineResFillHeaderView::setTitle(const std::string& title) {
    _titleLabel->SetText(title);
    _titleLabel->SizeToFit();
    const Size s = _titleLabel->bounds().size;
    _titleLabel->SetFrame(Rect(10, std::floor((bounds().height() - s.height) / 2), s.width, s.height));
}

void OfflineResFillHeaderView::Draw(Canvas& c) {
    c.StrokeLine({0, 0}, {bounds().width(), 0}, offlineres::lineWidth(), grey(128));
}

OfflineResEmptyHeaderView::OfflineResEmptyHeaderView(const Rect& frame) : View(frame) {
    SetBackgroundColor(Color::Clear());
}

OfflineResCellBackgroundView::OfflineResCellBackgroundView(const Rect& frame) : View(frame) {
    SetBackgroundColor(Color::Clear());
}

// Virtual so that a subclass can recolour the lines while keeping the Draw below.
Color OfflineResCellBackgroundView::lineColor() const { return grey(224); }

void OfflineResCellBackgroundView::Draw(Canvas& c) {
    const double w = bounds().width(), h = bounds().height(), lw = offlineres::lineWidth();
    // Two independent tests, because type 1 must pass both to get both lines; a value such as 3
    // passes neither.
    if (m_cellLineType == 0 || m_cellLineType == 1) c.StrokeLine({0, 0}, {w, 0}, lw, lineColor());
    if (m_cellLineType == 1 || m_cellLineType == 2) c.StrokeLine({0, h}, {w, h}, lw, lineColor());
}

// Replaces the base drawing without calling it, so the line type has no effect on this view.
void OfflineResCellSelBackgroundView::Draw(Canvas& c) {
    c.FillRect(Rect(0, 0, bounds().width(), bounds().height()), grey(229));
}

// Just the colour differs here; which lines appear still follows the line type set on this view.
Color OfflineResSubCellSelBackgroundView::lineColor() const { return grey(212); }
