/*
 * Draws a progress bar and a spinner, and runs a sheet of buttons in its own window. The bar and
 * spinner keep a little state and ask for a redraw when it changes; the spinner's state is moved
 * on by a timer of the main run loop. A sheet is built and listed by Show, placed by
 * LayoutSubviews and taken down by Dismiss, which a pressed button, code or the departure of its
 * page can reach. The shown list and the current sheet are raw pointers shared by all sheets, so
 * both Dismiss and the destructor clear them.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

ProgressView::ProgressView(int style, const Rect& frame) : View(frame), style_(style) {}

void ProgressView::SetProgress(float p) {
    progress_ = std::clamp(p, 0.f, 1.f);
    SetNeedsDisplay();
}

void ProgressView::SetStyle(int style) {
    style_ = style;
    SetNeedsDisplay();
}

void ProgressView::Draw(Canvas& c) {
    const Rect r(0, 0, bounds().width(), bounds().height());
    const double radius = r.height() / 2;
    c.FillRoundedRect(r, radius, Color::Rgb(210, 210, 210));
    // Without this return an empty bar would still show the smallest fill, which is as wide as the
    // bar is high.
    if (progress_ <= 0) return;
    const Color fill = style_ == kStyleBar ? Color::Rgb(128, 128, 128) : Color::Rgb(0, 120, 230);
    // The fill is at least a full circle: on a 100 by 10 bar, progress 0.03 would be 3 wide but is
    // drawn 10 wide, so the rounded ends keep their shape.
    c.FillRoundedRect(Rect(0, 0, std::max(r.height(), r.width() * progress_), r.height()), radius, fill);
}

// ---- spinner ----

void DrawSpinner(Canvas& c, Point centre, double radius, int step, Color color) {
    const double dot = std::max(2.0, radius / 3);
    for (int i = 0; i < 12; ++i) {
        // Angles start at the top and grow clockwise, 30 degrees a dot: at step 3, dot 0 is at -90
        // degrees, left of the centre.
        const double a = (i - step) * M_PI / 6;
        // Dot 1 is the strongest at 0.25 + 0.75 * 11 / 12, about 0.94; the shades fall to 0.31 at
        // dot 11 and 0.25 at dot 0.
        const float shade = 0.25f + 0.75f * ((12 - i) % 12) / 12.f;
        c.FillRoundedRect(
            Rect(centre.x + radius * std::sin(a) - dot / 2, centre.y - radius * std::cos(a) - dot / 2, dot, dot),
            dot / 2, Color{color.r, color.g, color.b, color.a * shade});
    }
}

ActivityIndicatorView::ActivityIndicatorView(const Rect& frame) : View(frame) {
    SetUserInteractionEnabled(false);
    SetHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    // The timer's callback holds a plain this, so it must not outlive the view.
    if (timer_) RunLoop::Main().CancelTimer(timer_);
}

void ActivityIndicatorView::StartAnimating() {
    // A second start would overwrite the id of the running timer, which could then no longer be
    // cancelled.
    if (timer_) return;
    timer_ = RunLoop::Main().AddTimer(83, true, [this] {
        // Twelve steps of 83 ms make one turn in about a second.
        step_ = (step_ + 1) % 12;
        SetNeedsDisplay();
    });
    SetHidden(false);
}

void ActivityIndicatorView::StopAnimating() {
    if (timer_) RunLoop::Main().CancelTimer(timer_);
    // Zero means stopped, for isAnimating and for the next start. step_ is kept, so the dots go on
    // from where they stood.
    timer_ = 0;
    if (hidesWhenStopped_) SetHidden(true);
}

void ActivityIndicatorView::SetHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    // While the spinner runs, only the flag changes and StopAnimating applies it later.
    if (!timer_) SetHidden(on);
}

void ActivityIndicatorView::SetColor(Color c) {
    color_ = c;
    SetNeedsDisplay();
}

void ActivityIndicatorView::Draw(Canvas& c) {
    const double side = std::min(bounds().width(), bounds().height());
    // The radius leaves room for the dots: with a side of 24 it is 10, a dot is 3.3 wide, and its
    // outer edge reaches 11.7 of the 12 available.
    DrawSpinner(c, Point{bounds().width() / 2, bounds().height() / 2}, side / 2 - side / 12, step_, color_);
}

// ---- action sheet ----

namespace {
ActionSheet* g_currentSheet = nullptr;
constexpr double kRowHeight = 44, kGap = 8, kInset = 10;

std::vector<ActionSheet*>& ShownSheets() {
    static std::vector<ActionSheet*> shown;
    return shown;
}

// The page on top of the application's stack (the first window at the
// normal level that holds one).
std::shared_ptr<ViewController> PageOnTop() {
    for (Window* w : Screen::Main().Windows()) {
        if (w->level != kWindowLevelNormal) continue;
        if (auto* nav = dynamic_cast<NavigationController*>(w->rootViewController().get()))
            if (ViewController* top = nav->top()) return top->shared_from_this();
    }
    return nullptr;
}
}  // namespace

ActionSheet::ActionSheet(const std::string& t, const std::vector<std::string>& b, int cancel)
    : title(t), buttons(b), cancelIndex(cancel) {}

ActionSheet::~ActionSheet() {
    if (g_currentSheet == this) g_currentSheet = nullptr;
    auto& shown = ShownSheets();
    shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
}

ActionSheet* ActionSheet::Current() { return g_currentSheet; }

void ActionSheet::DismissSheetsOf(const ViewController* page) {
    // A sheet shown with no page, or whose page is gone, has an owner that locks to null; a null
    // page would match it.
    if (!page) return;
    // Collected first: a dismissal changes the list.
    std::vector<std::shared_ptr<ActionSheet>> mine;
    for (ActionSheet* a : ShownSheets())
        if (a->owner_.lock().get() == page)
            mine.push_back(std::static_pointer_cast<ActionSheet>(a->shared_from_this()));
    for (const auto& a : mine) a->Dismiss(-1);
}

void ActionSheet::Show() {
    if (window_) return;
    // The owner is fixed here, at the moment of showing. It is held weakly, so the sheet does not
    // keep its page alive.
    owner_ = PageOnTop();
    ShownSheets().push_back(this);
    const Rect screen = Screen::Main().Bounds();
    window_ = std::make_shared<Window>(screen);
    window_->level = kWindowLevelAlert;
    SetFrame(Rect(0, 0, screen.width(), screen.height()));
    SetBackgroundColor(Color{0, 0, 0, 0.4f});
    // shared_from_this needs the sheet to be held by a shared_ptr already, so one made on the
    // stack cannot be shown.
    window_->AddSubview(shared_from_this());
    panel_ = View::Make<View>();
    panel_->SetBackgroundColor(Color::Rgb(235, 235, 235));
    AddSubview(panel_);
    if (!title.empty()) {
        auto l = View::Make<Label>(Rect(), title);
        l->SetAlignment(TextAlignment::Center);
        l->SetFont("", 13);
        l->SetTextColor(Color::Rgb(102, 102, 102));
        // LayoutSubviews knows the title by this tag. Buttons carry their index from 0 up, which
        // is also what a press hands to Dismiss.
        l->SetTag(-1);
        panel_->AddSubview(l);
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto btn = View::Make<Button>();
        btn->SetTitle(buttons[i]);
        btn->SetTitleColor(static_cast<int>(i) == cancelIndex ? Color::Rgb(236, 0, 0) : Color::Rgb(0, 122, 255));
        btn->SetBackgroundColor(Color::White());
        btn->SetTag(static_cast<int>(i));
        btn->AddTarget(this, kTouchUpInside, [this](Control& c, unsigned) { Dismiss(c.tag()); });
        panel_->AddSubview(btn);
    }
    SetNeedsLayout();
    LayoutIfNeeded();
    window_->MakeVisible();
    g_currentSheet = this;
}

void ActionSheet::LayoutSubviews() {
    if (!panel_) return;
    const double w = bounds().width();
    double y = kInset;
    for (auto& v : panel_->subviews()) {
        if (v->tag() == -1) {
            v->SetFrame(Rect(kInset, y, w - 2 * kInset, 30));
            y += 30 + kGap;
        }
    }
    // The first pass places the ordinary buttons in their order and the second the cancel button,
    // so it comes last wherever it stands in buttons. With cancelIndex -1 the second pass places
    // nothing.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& v : panel_->subviews()) {
            if (v->tag() < 0) continue;
            const bool cancel = v->tag() == cancelIndex;
            if (cancel != (pass == 1)) continue;
            if (cancel) y += kGap;
            v->SetFrame(Rect(kInset, y, w - 2 * kInset, kRowHeight));
            y += kRowHeight + kGap;
        }
    }
    // Trades the gap after the last row for the bottom inset. With a title, two buttons and a
    // cancel button, y goes 10, 48, 152, then 212 after the cancel row, and the panel is 214 high.
    y += kInset - kGap;
    panel_->SetFrame(Rect(0, bounds().height() - y, w, y));
}

void ActionSheet::Dismiss(int buttonIndex) {
    if (!window_) return;
    // Keeps the sheet alive to the end of this method, as leaving its superview may drop the last
    // other reference.
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    // A finger still on the sheet hears its touch cancelled and nothing more.
    Screen::Main().CancelTouchesIn(window_.get());
    RemoveFromSuperview();
    window_->SetHidden(true);
    Screen::Main().RemoveWindow(window_.get());
    // From here visible() is false and a repeated Dismiss returns at once.
    window_.reset();
    if (g_currentSheet == this) g_currentSheet = nullptr;
    auto& shown = ShownSheets();
    shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
    // Told last, when the window is gone and the sheet is off the shown list, so the delegate may
    // show another sheet from here.
    if (buttonIndex >= 0 && delegate) delegate->Clicked(*this, buttonIndex);
}

}  // namespace tamor_platform
