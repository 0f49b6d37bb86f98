/*
 * Builds the panels, fills them from the global store and places them for portrait or landscape.
 * Each QNaviBaseView panel creates its children in the constructor, lays them out and runs a first
 * refresh; later refreshes go through updateContent, which copies store values into labels, and
 * layoutAfterRefresh, which places them. Placement reads the sizes of labels and pictures, so
 * text, font and image have to be set before it. Two hidden flags in the store, for the turn and
 * for the junction picture, together decide whether the turn panels show. Taps travel the other
 * way, to the QNaviPanelDelegate.
 */
#include "app/navigation/QNaviTurnPanels.h"

#include <cmath>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStyle.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;

namespace {

constexpr const char* kTurnHidden = "q_navi_turn_around_hidden";
constexpr const char* kExpandHidden = "q_navi_expand_road_view_hidden";

// A text of the global store, trimmed and unescaped; def when missing.
std::string StoreText(const char* key, const char* def) {
    // A key that is present but blank gives an empty text, not def; def stands in for a missing
    // key.
    return QNaviLiteStorage::getInstance()->getGlobalLiteStorage().stringValueForKey(key, def, 1);
}

// The store holds a "hidden" flag, so it is negated here. A missing flag counts as hidden, which
// means no junction picture.
bool JunctionShown() { return !qnavi::QNaviBaseView::naviBool(kExpandHidden, true); }

// An image view sized to its picture (empty without one).
void SetSizedImage(ImageView& v, tamor_platform::ImageRef img) {
    // The size is read before the move below, which leaves img empty.
    const Size s = img ? img->size() : Size{0, 0};
    v.SetImage(std::move(img));
    const Rect f = v.frame();
    // The origin stays and the size changes, so the picture's centre shifts; a caller that wants
    // it centred has to place it again, as placeContent does.
    v.SetFrame(Rect(f.x(), f.y(), s.width, s.height));
}

std::function<std::string(bool, bool)>& BottomImageProvider() {
    // One function shared by all bottom bars, created on first use so that it exists whenever
    // setImageProvider or BottomImage is first called.
    static std::function<std::string(bool, bool)> f;
    return f;
}

std::string BottomImage(bool right, bool pressed) {
    // An empty std::function tests false and falls through to the built-in names; calling it would
    // throw.
    if (BottomImageProvider()) return BottomImageProvider()(right, pressed);
    if (right) return pressed ? "qnavi_btn_more_pressed" : "qnavi_btn_more_normal";
    return pressed ? "qnavi_btn_exitnavi_pressed" : "qnavi_btn_exitnavi_normal";
}

// Gives number and unit the same colour and weight but their own font sizes. Shadows are left to
// the caller.
void StyleDistTime(QNaviDistTimeView& v, double number, double unit, Color c, bool bold) {
    v.setNumericFont(bold ? "bold" : "", number);
    v.setUnitFont(bold ? "bold" : "", unit);
    v.setNumericAlign(1);
    v.setUnitAlign(0);
    v.setNumericTextColor(c);
    v.setUnitTextColor(c);
}

}  // namespace

// ---- turn icon --------------------------------------------------------------------------

QNaviTurnAroundIconView::QNaviTurnAroundIconView() : QNaviBaseView(Rect(0, 0, 95, 121)) {
    SetBackgroundColor(Color::Clear());
    _backgroundImageView = View::Make<ImageView>(Rect(0, 0, 95, 121));
    _imageView = View::Make<ImageView>(Rect());
    _distText = View::Make<QNaviDistTimeView>(QNaviDistTimeView::kDistance);
    StyleDistTime(*_distText, 22, 15, QNaviStyle::getNaviTurnAroundIconViewTextColor(), true);
    _distText->setNumericShadowOffset(Size{0, 1});
    _distText->setUnitShadowOffset(Size{0, 1});
    AddSubview(_backgroundImageView);
    AddSubview(_imageView);
    AddSubview(_distText);
    // The handler keeps a bare this, so the recognizer must not fire once the view is gone.
    AddGestureRecognizer(std::make_shared<tamor_platform::TapRecognizer>(
        1, [this](tamor_platform::TapRecognizer&) { onTurnAroundIconViewClicked(); }));
    // All children must exist by now, since placeContent dereferences them.
    setFrameAndImage();
    // Virtual calls made during construction reach this class's overrides, not those of a class
    // derived from it. The first refresh therefore already fills the distance and the icon.
    updateNaviSubviews(nullptr);
}

int QNaviTurnAroundIconView::adjustDist(int d) {
    // Unsigned so that a negative distance takes the last rule.
    const unsigned u = static_cast<unsigned>(d);
    // Below 10 m the value is exact. Each later band adds half its step and cuts down to a
    // multiple of the step, so halves round up: 95 gives 100 / 10 * 10 = 100, while 124 gives 149
    // / 50 * 50 = 100 and 125 gives 150.
    if (u < 10) return d;
    if (u < 100) return static_cast<int>((u + 5) / 10 * 10);
    if (u < 500) return static_cast<int>((u + 25) / 50 * 50);
    if (u < 5000) return static_cast<int>((u + 50) / 100 * 100);
    if (u < 10000) return static_cast<int>((u + 100) / 200 * 200);
    // The addition can wrap for negative input: -1 is 4294967295 unsigned, plus 500 wraps to 499,
    // and the division makes it 0. The same happens down to -500; anything lower stays just under
    // the unsigned limit and converts back to a negative number.
    return static_cast<int>((u + 500) / 1000 * 1000);
}

void QNaviTurnAroundIconView::updateRemainDist(int metres) {
    _distText->setNumericValue(metres);
    ++_distanceChanges;
}

void QNaviTurnAroundIconView::onTurnAroundIconViewClicked() {
    // The cast gives null both for no delegate and for one of another type; the tap is then
    // dropped.
    if (auto* d = dynamic_cast<QNaviPanelDelegate*>(delegate())) d->onTurnAroundIconViewClicked();
}

void QNaviTurnAroundIconView::updateContent() {
    // Colours are taken from the style on each refresh, outside the change checks below, so a new
    // style shows even while distance and icon stay the same.
    _distText->setNumericTextColor(QNaviStyle::getNaviTurnAroundIconViewTextColor());
    _distText->setUnitTextColor(QNaviStyle::getNaviTurnAroundIconViewTextColor());
    _distText->setNumericShadowColor(QNaviStyle::getNaviTurnAroundIconViewTextShadowColor());
    _distText->setUnitShadowColor(QNaviStyle::getNaviTurnAroundIconViewTextShadowColor());
    const int d = adjustDist(naviInt("q_navi_turn_around_REST_distance", 0));
    // The rounded value is compared, so 380 m and then 390 m, both 400, set the label once. The
    // field starts at -1, which adjustDist can't return, so the first refresh sets the label even
    // for 0 m.
    if (d != _lastRestDistance) {
        _lastRestDistance = d;
        updateRemainDist(d);
    }
    const std::string icon = StoreText("q_navi_turn_around_icon", "turn_back");
    if (icon != _strTurnAroundIcon) {
        _strTurnAroundIcon = icon;
        // The new picture may differ in size from the last one; placeContent centres it again.
        SetSizedImage(*_imageView, qnavi::loadImage(icon));
        ++_iconChanges;
    }
}

void QNaviTurnAroundIconView::setFrameAndImage() {
    // Landscape applies to a panel that asked for it through _needLandscape; otherwise the
    // portrait layout stays even on a turned screen.
    const bool landscape = _needLandscape && isLandscape();
    // The landscape height of 112 is also the top of QNaviRemainDistTimeView in landscape, which
    // sits right below with the same width of 95. Change both together.
    SetFrame(Rect(0, 0, 95, landscape ? 112 : 121));
    _backgroundImageView->SetFrame(bounds());
    _backgroundImageView->SetImage(
        qnavi::loadImage(landscape ? "qnavi_bk_turnaround_icon_landscape" : "qnavi_bk_turnaround_icon"));
    placeContent();
}

void QNaviTurnAroundIconView::placeContent() {
    const double w = bounds().width(), h = bounds().height();
    // Centres the picture in the part above the bottom 28 points, 2 points left of the middle. In
    // portrait that is x = 95 / 2 - 2 = 45.5 and y = (121 - 28) / 2 = 46.5.
    _imageView->SetCenter(Point{w / 2 - 2, (h - 28) / 2});
    // Subtracting half the label's height keeps its lower edge 9 points above the panel's,
    // whatever the font size.
    _distText->SetCenter(Point{w / 2, h - _distText->bounds().height() / 2 - 9});
}

void QNaviTurnAroundIconView::layoutAfterRefresh() {
    placeContent();
    // The junction picture takes precedence over the turn's own flag, and a missing flag hides the
    // panel.
    SetHidden(JunctionShown() || naviBool(kTurnHidden, true));
}

// ---- next road name ---------------------------------------------------------------------

QNaviNextRoadNameView::QNaviNextRoadNameView() : QNaviBaseView(Rect(95, 0, portraitScreen().width - 95, 45)) {
    SetBackgroundColor(Color::Clear());
    SetUserInteractionEnabled(false);
    _bgView = View::Make<ImageView>(bounds());
    _addressLabel = View::Make<Label>(bounds());
    _addressLabel->SetFont("bold", 21);
    _addressLabel->SetAlignment(tamor_platform::TextAlignment::Center);
    _addressLabel->SetNumberOfLines(2);
    _addressLabel->SetBackgroundColor(Color::Clear());
    AddSubview(_bgView);
    AddSubview(_addressLabel);
    setIconImage();
    setFrameAndImage();
    updateNaviSubviews(nullptr);
}

void QNaviNextRoadNameView::setIconImage() {
    // Kept apart from setFrameAndImage so that reloadStyle can swap the background without
    // touching the layout.
    _bgView->SetImage(qnavi::loadImageStretch("qnavi_bk_turnaround_text", Point{10, 10}, Size{1, 1}));
}

void QNaviNextRoadNameView::updateContent() {
    _addressLabel->SetTextColor(QNaviStyle::getNaviTurnAroundTextViewAddressTextColor());
    _addressLabel->SetText(StoreText("q_navi_turn_around_title", "未知路"));
}

void QNaviNextRoadNameView::setFrameAndImage() {
    // Tests the orientation alone, without _needLandscape, so this panel is hidden in landscape in
    // any case. Its old frame can stay, because the next portrait pass sets it again.
    if (isLandscape()) {
        SetHidden(true);
        return;
    }
    // Starts at 95, the right edge of the turn icon, and takes the rest of the width: 225 points
    // on a screen 320 wide.
    SetFrame(Rect(95, 0, portraitScreen().width - 95, 45));
    _bgView->SetFrame(bounds());
    _addressLabel->SetFrame(bounds());
    SetHidden(JunctionShown() || naviBool(kTurnHidden, true));
}

// ---- remaining distance and time --------------------------------------------------------

QNaviRemainDistTimeView::QNaviRemainDistTimeView() : QNaviBaseView(Rect(0, 0, 221, 33)) {
    SetBackgroundColor(Color::Clear());
    _distView = View::Make<ImageView>(Rect());
    _timeView = View::Make<ImageView>(Rect());
    _distIcon = View::Make<ImageView>(Rect(0, 0, 16, 16));
    _timeIcon = View::Make<ImageView>(Rect(0, 0, 16, 16));
    _distText = View::Make<QNaviDistTimeView>(QNaviDistTimeView::kDistance);
    _timeText1 = View::Make<QNaviDistTimeView>(QNaviDistTimeView::kDuration);
    _timeText2 = View::Make<QNaviDistTimeView>(QNaviDistTimeView::kDuration);
    // Icons and labels are children of the two background pictures, so the adjust methods compute
    // their positions relative to those, not to the panel.
    _distView->AddSubview(_distIcon);
    _distView->AddSubview(_distText);
    _timeView->AddSubview(_timeIcon);
    _timeView->AddSubview(_timeText1);
    _timeView->AddSubview(_timeText2);
    AddSubview(_distView);
    AddSubview(_timeView);
    setUIStyle();
    setFrameAndImage();
    updateNaviSubviews(nullptr);
}

void QNaviRemainDistTimeView::setUIStyle() {
    _distIcon->SetImage(qnavi::loadImage("qnavi_icon_remain_dist"));
    _timeIcon->SetImage(qnavi::loadImage("qnavi_icon_remain_time"));
}

void QNaviRemainDistTimeView::updateRemainDist(int metres) { _distText->setNumericValue(metres); }

void QNaviRemainDistTimeView::updateRemainTime(int seconds) {
    // Splits the time over at most two labels and hides the second when it isn't needed: 7260 s
    // fills both with hours and minutes, 7200 s just the first.
    QNaviDistTimeView::setPairedDuration(*_timeText1, *_timeText2, seconds);
}

void QNaviRemainDistTimeView::updateContent() {
    const Color dist = QNaviStyle::getNaviTurnAroundTextViewRemainDistTextColor();
    const Color time = QNaviStyle::getNaviTurnAroundTextViewRemainTimeTextColor();
    _distText->setNumericTextColor(dist);
    _distText->setUnitTextColor(dist);
    // Missing values show as 1000 m and 100 s. The new text can change a label's width, which
    // setFrameAndImage then measures again.
    updateRemainDist(naviInt("q_navi_turn_around_remain_distance", 1000));
    for (QNaviDistTimeView* t : {_timeText1.get(), _timeText2.get()}) {
        t->setNumericTextColor(time);
        t->setUnitTextColor(time);
    }
    updateRemainTime(naviInt("q_navi_turn_around_remain_time", 100));
}

void QNaviRemainDistTimeView::setFrameAndImage() {
    const bool landscape = _needLandscape && isLandscape();
    const Size screen = portraitScreen();
    if (landscape) {
        SetFrame(Rect(0, 112, 95, 59));
        // The two parts fill the panel exactly: heights 28 + 31 = 59 here, widths 112 + 109 = 221
        // in portrait.
        _distView->SetFrame(Rect(0, 0, 95, 28));
        _timeView->SetFrame(Rect(0, 28, 95, 31));
    } else {
        // Keeps 6 points free at the right edge and starts 3 points below the road name panel,
        // which is 45 high.
        SetFrame(Rect(screen.width - 6 - 221, 48, 221, 33));
        _distView->SetFrame(Rect(0, 0, 112, 33));
        _timeView->SetFrame(Rect(112, 0, 109, 33));
    }
    _distView->SetImage(qnavi::loadImage(landscape ? "qnavi_bk_remain_dist_landscape" : "qnavi_bk_remain_dist"));
    _timeView->SetImage(qnavi::loadImage(landscape ? "qnavi_bk_remain_time_landscape" : "qnavi_bk_remain_time"));
    // Left margin plus half of the 16 point icon: in portrait the centre is at 14 and the icon
    // spans 6 to 22, in landscape 12 and 4 to 20.
    const double iconX = (landscape ? 4 : 6) + 8;
    _distIcon->SetCenter(Point{iconX, _distView->bounds().height() / 2});
    _timeIcon->SetCenter(Point{iconX, _timeView->bounds().height() / 2 - (landscape ? 2 : 0)});
    const double number = landscape ? 13 : 18, unit = landscape ? 11 : 14;
    // Fonts come before sizeToFit, and sizeToFit before the two adjust calls, which position the
    // labels by their measured sizes.
    for (QNaviDistTimeView* t : {_distText.get(), _timeText1.get(), _timeText2.get()}) {
        t->setNumericFont("", number);
        t->setUnitFont("", unit);
        t->setNumericAlign(1);
        t->setUnitAlign(0);
        t->sizeToFit();
    }
    adjustDistViewCoords();
    adjustTimeViewCoords();
    SetHidden(JunctionShown() || naviBool(kTurnHidden, true));
}

void QNaviRemainDistTimeView::adjustDistViewCoords() {
    const bool landscape = _needLandscape && isLandscape();
    const Rect icon = _distIcon->frame();
    const double pw = _distView->bounds().width(), ph = _distView->bounds().height();
    const double w = _distText->bounds().width(), h = _distText->bounds().height();
    // Landscape starts the text 4 points after the icon. Portrait centres it between the icon and
    // the right edge: with the icon ending at 22 and a part 112 wide, the middle is 67, so a text
    // 60 wide starts at 37.
    if (landscape)
        _distText->setFrame(Rect(icon.maxX() + 4, (ph - h) / 2, w, h));
    else
        _distText->setFrame(Rect((icon.maxX() + pw) / 2 - w / 2, (ph - h) / 2, w, h));
}

void QNaviRemainDistTimeView::adjustTimeViewCoords() {
    const bool landscape = _needLandscape && isLandscape();
    const Rect icon = _timeIcon->frame();
    const double pw = _timeView->bounds().width(), ph = _timeView->bounds().height();
    const Size a = _timeText1->bounds().size, b = _timeText2->bounds().size;
    const bool two = !_timeText2->hidden();
    if (landscape) {
        // The second label is placed even while hidden, since here it doesn't affect where the
        // first one goes. The 2 points upwards match the shift of the time icon.
        const double x1 = icon.maxX() + 4;
        _timeText1->setFrame(Rect(x1, ph / 2 - 2 - a.height / 2, a.width, a.height));
        _timeText2->setFrame(Rect(x1 + a.width + 2, ph / 2 - 2 - b.height / 2, b.width, b.height));
        return;
    }
    const double mid = (icon.maxX() + pw) / 2;
    // A hidden second label must not count towards the width, or the first would sit left of the
    // middle.
    if (!two) {
        _timeText1->setFrame(Rect(std::floor(mid - a.width / 2), (ph - a.height) / 2, a.width, a.height));
        return;
    }
    // Centres both labels and their 2 point gap as one block. With widths 50 and 30 and a middle
    // of 65.5, x1 = floor(65.5 - 41) = 24 and the second starts at 76. Flooring keeps both on
    // whole points.
    const double x1 = std::floor(mid - (a.width + 2 + b.width) / 2);
    _timeText1->setFrame(Rect(x1, (ph - a.height) / 2, a.width, a.height));
    _timeText2->setFrame(Rect(std::floor(x1 + a.width + 2), (ph - b.height) / 2, b.width, b.height));
}

// ---- current road strip -----------------------------------------------------------------

QNaviCurRoadNameView::QNaviCurRoadNameView(const Rect& frame) : ImageView(frame) {
    _curRoadNameView = View::Make<Label>(Rect());
    _nextRoadNameView = View::Make<Label>(Rect());
    _arrowIconView = View::Make<ImageView>(Rect(0, 0, 14, 10), qnavi::loadImage("qnavi_icon_bottomview_arrow"));
    for (Label* l : {_curRoadNameView.get(), _nextRoadNameView.get()}) {
        l->SetFont("", 18);
        l->SetAlignment(tamor_platform::TextAlignment::Center);
        l->SetTextColor(Color::White());
        l->SetBackgroundColor(Color::Clear());
    }
    AddSubview(_curRoadNameView);
    AddSubview(_nextRoadNameView);
    AddSubview(_arrowIconView);
    // Also does the first layout, as the labels were created with empty frames.
    setIsCompress(true);
}

void QNaviCurRoadNameView::setIsCompress(bool on) {
    _isCompress = on;
    // Everything is computed from the current bounds, so call this again after each change of the
    // strip's frame. Texts sit 4 points below the middle.
    const double w = bounds().width(), h = bounds().height(), cy = h / 2 + 4;
    _arrowIconView->SetHidden(on);
    _nextRoadNameView->SetHidden(on);
    if (on) {
        _curRoadNameView->SetFrame(Rect(0, 0, w, h));
        _curRoadNameView->SetCenter(Point{w / 2, cy});
        return;
    }
    // The arrow's 14 points are taken off before halving. A strip 454 wide gives labels 220 wide,
    // centred on its quarter points 113.5 and 340.5.
    const double half = std::floor((w - 14) / 2);
    _arrowIconView->SetCenter(Point{w / 2, cy});
    _curRoadNameView->SetFrame(Rect(0, 0, half, h));
    _curRoadNameView->SetCenter(Point{w / 4, cy});
    _nextRoadNameView->SetFrame(Rect(0, 0, half, h));
    _nextRoadNameView->SetCenter(Point{3 * w / 4, cy});
}

// ---- bottom bar -------------------------------------------------------------------------

QNaviBottomView::QNaviBottomView() : QNaviBaseView(Rect(0, 0, portraitScreen().width, 46)) {
    SetBackgroundColor(Color::Clear());
    _leftButton = View::Make<Button>(Rect(0, 0, 57, 46));
    _rightButton = View::Make<Button>(Rect(0, 0, 57, 46));
    _middleView = View::Make<QNaviCurRoadNameView>(Rect(0, 0, portraitScreen().width - 114, 46));
    auto wire = [this](Button& b, bool right) {
        // The flag is captured by value because the handler outlives this call. The click is
        // reported before the delay restarts, so the delegate sees the action first.
        b.AddTarget(this, tamor_platform::kTouchUpInside, [this, right](tamor_platform::Control&, unsigned) {
            if (right)
                onRightBottomButtonClicked();
            else
                onLeftBottomButtonClicked();
            restartDealyExecuteWhenTouchEnd();
        });
        // A touch going down suspends the delayed action; both kinds of release, inside and
        // outside the button, start it again.
        b.AddTarget(this, tamor_platform::kTouchDown,
                    [this](tamor_platform::Control&, unsigned) { cancelDelayExecuteWhenTouchBegin(); });
        b.AddTarget(this, tamor_platform::kTouchUpOutside,
                    [this](tamor_platform::Control&, unsigned) { restartDealyExecuteWhenTouchEnd(); });
    };
    wire(*_leftButton, false);
    wire(*_rightButton, true);
    AddSubview(_middleView);
    AddSubview(_leftButton);
    AddSubview(_rightButton);
    setFrameAndImage();
    updateNaviSubviews(nullptr);
}

void QNaviBottomView::setImageProvider(std::function<std::string(bool right, bool pressed)> provider) {
    // Applies to all bars, and an empty function brings back the default pictures. Nothing is
    // redrawn here; a bar asks for its pictures at its next setFrameAndImage.
    BottomImageProvider() = std::move(provider);
}

void QNaviBottomView::onLeftBottomButtonClicked() {
    if (QNaviPanelDelegate* d = panelDelegate()) d->onLeftBottomButtonClicked();
}

void QNaviBottomView::onRightBottomButtonClicked() {
    if (QNaviPanelDelegate* d = panelDelegate()) d->onRightBottomButtonClicked();
}

void QNaviBottomView::updateContent() {
    // Both names are set even while the strip shows one, so the second is ready when the layout
    // widens. It uses the same key as QNaviNextRoadNameView.
    _middleView->setCurRoadName(StoreText("q_navi_current_address", "当前路名未知"));
    _middleView->setNextRoadName(StoreText("q_navi_turn_around_title", "未知路"));
    _middleView->setCurRoadNameColor(Color::White());
    _middleView->setNextRoadNameColor(Color::White());
}

void QNaviBottomView::setFrameAndImage() {
    // In an orientation that is neither of the two, the last layout stays.
    if (!isPortrait() && !isLandscape()) return;
    const Size s = portraitScreen();
    const bool landscape = _needLandscape && isLandscape();
    const bool junction = JunctionShown();
    double width = s.width;
    Point centre{s.width / 2, s.height - 43};
    if (landscape) {
        // The screen size is the portrait one, so in landscape its height is the width. On 320 by
        // 480 the bar is 480 wide, or with the junction picture starts at 480 / 2 + 8 = 248 and is
        // 232 wide.
        const double f = junction ? s.height / 2 + 8 : 0;
        width = s.height - f;
        centre = Point{(f + s.height) / 2, s.width - 43};
    }
    SetFrame(Rect(0, 0, width, 46));
    // The frame above sets just the size; the centre then moves the bar into place.
    SetCenter(centre);
    _leftButton->SetFrame(Rect(0, 0, 57, 46));
    _rightButton->SetFrame(Rect(width - 57, 0, 57, 46));
    _middleView->SetFrame(Rect(57, 0, width - 114, 46));
    _middleView->SetImage(qnavi::loadImageStretch("qnavi_bk_curroadname", Point{10, 10}, Size{1, 1}));
    // Must follow the strip's SetFrame, whose bounds it reads. Both names show just in landscape
    // without the junction picture, where the strip is widest.
    _middleView->setIsCompress(!landscape || junction);
    for (const bool right : {false, true}) {
        Button& b = right ? *_rightButton : *_leftButton;
        // Pictures are looked up on each layout, so a provider that changes its answer takes
        // effect with the next refresh.
        b.SetImage(qnavi::loadImage(BottomImage(right, false)), tamor_platform::kStateNormal);
        const auto pressed = qnavi::loadImage(BottomImage(right, true));
        b.SetImage(pressed, tamor_platform::kStateHighlighted);
        b.SetImage(pressed, tamor_platform::kStateSelected);
    }
}
