/*
 * Builds a panel of four icon buttons over a dimming layer, and opens and closes it. The
 * constructor creates the views once; setUIStyle fills in images, colours and captions and
 * setFrameAndImage places them, and both may run again later. The flag under kMenuHidden decides
 * whether the menu shows: refreshHidden reads it and hands it to setHidden, which closes at once
 * or starts the growing animation, and animationDidStop then brings in the dimming layer. A click
 * on a button goes to the delegate with the button's tag, while a tap on the layer sets the flag
 * and closes the menu.
 */
#include "app/navigation/QNaviMenuView.h"

#include <cmath>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStyle.h"
#include "platform/plist/PlistValue.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::PlistValue;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::View;

namespace {

constexpr const char* kMenuHidden = "q_navi_menu_view_hidden";
constexpr double kGap = 5;

// The items left to right: field, tag, icon, caption.
struct Item {
    // Handed to the delegate on a click. It differs from the position in the row: the first item
    // has tag 1 and the second tag 0.
    int tag;
    const char* icon;
    const char* caption;
};
constexpr Item kItems[4] = {
    {1, "ic_RouteDetail_ViaPoint", "路线详情"},
    {0, "ic_more_panel_set_end_point", "路线规划"},
    {2, "ic_RouteDetail_GetBack", "获取返程"},
    {3, "ic_more_panel_setting", "设置"},
};

}  // namespace

// ---- item -------------------------------------------------------------------------------

QNaviRoundBorderedIconButton::QNaviRoundBorderedIconButton(const Rect& frame) : Button(frame) {
    _iconView = View::Make<ImageView>(Rect());
    _textLabel = View::Make<Label>(Rect());
    // The casts give the braced list a single element type, without which the loop wouldn't
    // compile.
    for (View* v : {static_cast<View*>(_iconView.get()), static_cast<View*>(_textLabel.get())}) {
        v->SetBackgroundColor(Color::Clear());
        v->SetUserInteractionEnabled(false);
    }
    _textLabel->SetAlignment(tamor_platform::TextAlignment::Center);
    AddSubview(_iconView);
    AddSubview(_textLabel);
}

void QNaviRoundBorderedIconButton::setIcon(const std::string& name) {
    const auto img = qnavi::loadImage(name);
    _iconView->SetImage(img);
    // A missing image counts as size zero. The frame has to be set before sizeToFit, which takes
    // the icon's size from the view's bounds.
    const Size s = img ? img->size() : Size{0, 0};
    _iconView->SetFrame(Rect(0, 0, s.width, s.height));
    sizeToFit();
}

void QNaviRoundBorderedIconButton::setText(const std::string& text) {
    _textLabel->SetFont("", 11);
    _textLabel->SetText(text);
    sizeToFit();
}

void QNaviRoundBorderedIconButton::setTextColor(Color c) { _textLabel->SetTextColor(c); }

void QNaviRoundBorderedIconButton::setBackgroundImage(const std::string& normal, const std::string& highlighted) {
    SetBackgroundImage(qnavi::loadImageStretch(normal, Point{1, 1}, Size{1, 1}), tamor_platform::kStateNormal);
    SetBackgroundImage(qnavi::loadImageStretch(highlighted, Point{1, 1}, Size{1, 1}),
                       tamor_platform::kStateHighlighted);
}

void QNaviRoundBorderedIconButton::setFrame(const Rect& frame) {
    SetFrame(frame);
    sizeToFit();
}

void QNaviRoundBorderedIconButton::sizeToFit() {
    const double W = bounds().width(), H = bounds().height();
    Size t = _textLabel->SizeThatFits(Size{W, H});
    t = Size{std::min(t.width, W), std::min(t.height, H)};
    const Size i = _iconView->bounds().size;
    const double d = i.height + t.height;
    double iconTop = 0, textTop = 0;
    // With a height of 61, an icon of 30 and a caption of 14, the icon starts at 6 and the caption
    // at 41.
    if (d + kGap <= H) {
        iconTop = (H - d - kGap) / 2;
        textTop = iconTop + i.height + kGap;
    } else {
        // At a height of 46 the same icon stays at 0 and the caption starts at 32, ending on the
        // bottom edge. If the two are taller than the button the difference is negative and the
        // caption moves up over the icon.
        textTop = i.height + std::trunc(H - d);
    }
    _iconView->SetFrame(Rect((W - i.width) / 2, iconTop, i.width, i.height));
    _textLabel->SetFrame(Rect((W - t.width) / 2, textTop, t.width, t.height));
}

// ---- menu -------------------------------------------------------------------------------

QNaviMenuView::QNaviMenuView() {
    SetBackgroundColor(Color::Clear());
    _bkView = View::Make<View>(Rect());
    _bkView->SetBackgroundColor(Color{0, 0, 0, 0.5f});
    _bkView->SetHidden(true);
    _bkView->AddGestureRecognizer(
        std::make_shared<tamor_platform::TapRecognizer>(1, [this](tamor_platform::TapRecognizer&) { singleTap(); }));
    // Added before the panel, so that the panel lies above the dark layer.
    AddSubview(_bkView);
    _backgroundView = View::Make<ImageView>(Rect());
    _backgroundView->SetUserInteractionEnabled(true);
    _titleLabel = View::Make<Label>(Rect(), "更多");
    _titleLabel->SetFont("", 13);
    _titleLabel->SetAlignment(tamor_platform::TextAlignment::Center);
    _titleLabel->SetBackgroundColor(Color::Clear());
    _backgroundView->AddSubview(_titleLabel);
    _whiteBoardView = View::Make<ImageView>(Rect());
    _whiteBoardView->SetUserInteractionEnabled(true);
    _whiteBoardView->SetBackgroundColor(Color{0.85f, 0.85f, 0.85f, 1});
    _backgroundView->AddSubview(_whiteBoardView);
    // The order is that of kItems, left to right, with _buttonB first. setUIStyle and
    // setFrameAndImage repeat it, so a change of order has to be made in all three.
    std::shared_ptr<QNaviRoundBorderedIconButton>* fields[4] = {&_buttonB, &_buttonA, &_buttonC, &_buttonD};
    for (int k = 0; k < 4; ++k) {
        auto b = View::Make<QNaviRoundBorderedIconButton>(Rect());
        b->SetTag(kItems[k].tag);
        b->AddTarget(this, tamor_platform::kTouchUpInside, [this](tamor_platform::Control& c, unsigned) {
            onMenuButtonClicked(static_cast<Button&>(c));
            restartDealyExecuteWhenTouchEnd();
        });
        // A press cancels the inherited delayed action, and lifting the finger inside or outside
        // the button starts it again. Without the outside case, a press dragged off the button
        // would leave it cancelled.
        b->AddTarget(this, tamor_platform::kTouchDown,
                     [this](tamor_platform::Control&, unsigned) { cancelDelayExecuteWhenTouchBegin(); });
        b->AddTarget(this, tamor_platform::kTouchUpOutside,
                     [this](tamor_platform::Control&, unsigned) { restartDealyExecuteWhenTouchEnd(); });
        _whiteBoardView->AddSubview(b);
        *fields[k] = b;
    }
    for (auto& s : _seperators) {
        s = View::Make<ImageView>(Rect());
        s->SetUserInteractionEnabled(false);
        _whiteBoardView->AddSubview(s);
    }
    AddSubview(_backgroundView);
    // The buttons still have empty frames here, so their contents only get their final places when
    // setFrameAndImage sets the sizes.
    setUIStyle();
    setFrameAndImage();
}

void QNaviMenuView::setUIStyle() {
    _backgroundView->SetImage(qnavi::loadImageStretch("ic_more_panel_option_bg", Point{11, 15}, Size{1, 1}));
    _titleLabel->SetTextColor(QNaviStyle::getNaviMenuViewTitleTextColor());
    _whiteBoardView->SetImage(qnavi::loadImageStretch("NaviMainPanelButtonBg", Point{1, 1}, Size{1, 1}));
    QNaviRoundBorderedIconButton* items[4] = {_buttonB.get(), _buttonA.get(), _buttonC.get(), _buttonD.get()};
    for (int k = 0; k < 4; ++k) {
        items[k]->setBackgroundImage("NaviMainPanelButtonBg", "NaviMainPanelButtonLightBg");
        items[k]->setTextColor(QNaviStyle::getNaviMenuViewButtonTextColor());
        items[k]->setIcon(kItems[k].icon);
        items[k]->setText(kItems[k].caption);
    }
    for (auto& s : _seperators) s->SetImage(qnavi::loadImage("ic_more_panel_search_spe_line"));
}

void QNaviMenuView::setFrameAndImage() {
    const Size p = portraitScreen();
    const bool landscape = _needLandscape && isLandscape();
    const double across = landscape ? p.height : p.width, down = landscape ? p.width : p.height;
    // Landscape has less height, so the panel, the board and the buttons each lose these 15
    // points.
    const double b = landscape ? 15 : 0;
    // The frame is set with the anchor at the middle, then the anchor goes
    // back where the opening animation grows from.
    const Point anchor = anchorPoint();
    SetAnchorPoint(Point{0.5, 0.5});
    SetFrame(Rect(0, 0, across, down - 62));
    SetAnchorPoint(anchor);
    _bkView->SetFrame(bounds());
    // b is added to the top and taken from the height, so the bottom edge stays at down - 57 in
    // both orientations, 5 points below this view's own edge.
    _backgroundView->SetFrame(Rect(0, down - 171 + b, across, 114 - b));
    const Size t = _titleLabel->SizeThatFits(Size{across, 18});
    _titleLabel->SetFrame(Rect((across - t.width) / 2, 10, t.width, std::min(t.height, 18.0)));
    const double boardW = across - 20;
    _whiteBoardView->SetFrame(Rect(10, 29, boardW, 68 - b));
    // The 44 points are the board's margins of 10 on both sides, 3 before the first and after the
    // last button, and three gaps of 6. For 375 across, v is 82 and the buttons start at 3, 91,
    // 179 and 267.
    const int v = static_cast<int>((across - 44) / 4);
    QNaviRoundBorderedIconButton* items[4] = {_buttonB.get(), _buttonA.get(), _buttonC.get(), _buttonD.get()};
    for (int k = 0; k < 4; ++k) items[k]->setFrame(Rect(3 + k * (v + 6), 3, v, 61 - b));
    const double q = boardW / 4;
    double x = 0;
    for (auto& s : _seperators) {
        // Cut to whole points at each step: a board of 355 gives 88, 176 and 264, each in the
        // middle of a gap between buttons.
        x = std::trunc(x + q);
        s->SetFrame(Rect(x, 0, 1, 68 - b));
    }
}

bool QNaviMenuView::refreshHidden() {
    // Without a stored value the menu stays closed.
    const bool hidden = naviBool(kMenuHidden, true);
    setHidden(hidden);
    return hidden;
}

void QNaviMenuView::setHidden(bool hidden) {
    // refreshHidden may call this repeatedly with the same state; returning here keeps an open
    // menu from starting its animation again.
    if (hidden == this->hidden()) return;
    if (hidden) {
        SetHidden(true);
        // The layer is hidden along with the menu, so that the next opening starts without it.
        _bkView->SetHidden(true);
        return;
    }
    SetHidden(false);
    setAnchorPoint(Point{0.9, 1.0});
    KeyframeScale grow;
    grow.values = {0, 1};
    grow.keyTimes = {0, 1};
    grow.durationMs = 200;
    grow.removedOnCompletion = false;
    // The callback may come after the view is gone. _alive ends with the view, so an expired
    // pointer stops the call before this is used.
    std::weak_ptr<bool> alive = _alive;
    grow.onStop = [this, alive](bool finished) {
        if (!alive.expired()) animationDidStop(finished);
    };
    ++_openings;
    AddScaleAnimation(kShowAnimation, std::move(grow));
}

void QNaviMenuView::animationDidStop(bool finished) {
    // If the menu was closed while it was still growing, the layer must stay hidden.
    if (finished && !hidden()) _bkView->SetHidden(false);
    // Needed because the animation is set not to remove itself on completion; this also runs when
    // it was interrupted.
    RemoveAllAnimations();
}

void QNaviMenuView::onMenuButtonClicked(Button& item) {
    // A delegate that is absent or of another type fails the cast, and the click is dropped.
    if (auto* d = dynamic_cast<QNaviPanelDelegate*>(delegate())) d->onMenuButtonClicked(item.tag());
}

void QNaviMenuView::singleTap() {
    // Hiding the view alone would not last, since refreshHidden takes its state from this key and
    // would open the menu again.
    QNaviLiteStorage::getInstance()->getGlobalLiteStorage().setValue(PlistValue::Boolean(true), kMenuHidden);
    setHidden(true);
}
