#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/StatusBar.h"

namespace tamor_platform {

namespace {
// Page slides of the navigation controllers still running (main thread).
int g_slides = 0;
}  // namespace

const char* const kAppDidEnterBackground = "ApplicationDidEnterBackground";
const char* const kAppWillEnterForeground = "ApplicationWillEnterForeground";
const char* const kAppDidBecomeActive = "ApplicationDidBecomeActive";
const char* const kAppWillResignActive = "ApplicationWillResignActive";
const char* const kAppWillTerminate = "ApplicationWillTerminate";
const char* const kAppStatusBarFrameChanged = "ApplicationDidChangeStatusBarFrame";
const char* const kAppOrientationChanged = "ApplicationDidChangeStatusBarOrientation";

namespace {
constexpr double kStatusBarHeight = 20;
constexpr double kBarHeight = 44;
constexpr double kTapSlop = 10;
constexpr uint64_t kMultiTapMs = 350;
}  // namespace

// ---- window ----

Window::Window(const Rect& frame) : View(frame) {}

Window::~Window() { Screen::Main().RemoveWindow(this); }

void Window::SetRootViewController(std::shared_ptr<ViewController> vc) {
    if (root_ && root_->viewLoaded()) root_->view()->RemoveFromSuperview();
    root_ = std::move(vc);
    if (!root_) return;
    const ViewRef& v = root_->view();
    // A new first page on a window that shows: turned for it, to the
    // device's orientation when it takes it (a home screen after a
    // portrait-only first page on a device held sideways).
    const std::vector<Window*> shown = Screen::Main().Windows();
    if (!hidden() && std::find(shown.begin(), shown.end(), this) != shown.end()) Application::Shared().TurnFor(*root_);
    Orient(v.get(), true);
    root_->ViewWillAppear(false);
    AddSubview(v);
    root_->ViewDidAppear(false);
}

void Window::Orient(View* v, bool belowStatusBar) const {
    const Screen& s = Screen::Main();
    const Size up = s.UprightSize();
    const double top = belowStatusBar ? Application::Shared().StatusBarFrame().height() : 0;
    const Rect r(0, top, up.width, up.height - top);
    v->SetTransform(Transform::Rotation(Screen::RotationFor(Application::Shared().orientation())));
    v->SetBounds(Rect(v->bounds().x(), v->bounds().y(), r.width(), r.height()));
    v->SetCenter(s.UprightToScreen(r.center()));
}

void Window::OrientationChanged() {
    if (root_ && root_->viewLoaded()) Orient(root_->view().get(), true);
    for (auto& sub : subviews())
        if (sub->IsKindOf("AlertView")) Orient(sub.get(), false);
}

void Window::MakeKeyAndVisible() {
    MakeVisible();
    Screen::Main().SetKeyWindow(this);
}

void Window::MakeVisible() {
    SetHidden(false);
    Screen::Main().AddWindow(this);
    // A page is never shown in an orientation it refuses (a display held
    // sideways from the start, a portrait-only first page).
    if (root_) Application::Shared().TurnFor(*root_);
    OrientationChanged();
}

bool Window::isKey() const { return Screen::Main().keyWindow() == this; }

// ---- screen ----

Screen& Screen::Main() {
    static Screen* s = new Screen;
    return *s;
}

double Screen::zoom() const {
    const DisplayInfo d = Device::Display();
    if (layout_.width <= 0 || layout_.height <= 0 || d.width <= 0 || d.height <= 0) return 1;
    return std::min(d.width / layout_.width, d.height / layout_.height);
}

Rect Screen::Bounds() const {
    const DisplayInfo d = Device::Display();
    if (layout_.width <= 0 || layout_.height <= 0) return Rect(0, 0, d.width, d.height);
    // Whole points, so that a layout asking for the 568-point screen finds it
    // on a display a shade taller.
    const double tall = std::floor(d.height / zoom() + 1e-6);
    return Rect(0, 0, layout_.width, std::max(layout_.height, tall));
}

double Screen::scale() const { return displayScale() * zoom(); }

double Screen::displayScale() const {
    const DisplayInfo d = Device::Display();
    return d.scale > 0 ? d.scale : 1;
}

Point Screen::DisplayToUpright(Point p) const {
    const Size d = DisplayUprightSize(), up = UprightSize();
    const double k = zoom();
    return {(p.x - d.width / 2) / k + up.width / 2, (p.y - d.height / 2) / k + up.height / 2};
}

Size Screen::DisplayUprightSize() const {
    const DisplayInfo d = Device::Display();
    const int o = Application::Shared().orientation();
    if (o == kLandscapeLeft || o == kLandscapeRight) return {d.height, d.width};
    return {d.width, d.height};
}

std::vector<Window*> Screen::Windows() const {
    std::vector<Window*> out = windows_;
    std::stable_sort(out.begin(), out.end(), [](Window* a, Window* b) { return a->level < b->level; });
    return out;
}

void Screen::AddWindow(Window* w) {
    if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
    if (w->level >= kWindowLevelStatusBar) return;
    if (!statusBar_) statusBar_ = View::Make<StatusBarWindow>();
    if (std::find(windows_.begin(), windows_.end(), statusBar_.get()) == windows_.end()) {
        windows_.push_back(statusBar_.get());
        statusBar_->SetFrame(Bounds());
        statusBar_->OrientationChanged();
        // Texts at once, for a dump taken before the first frame.
        statusBar_->bar().Refresh();
    }
}

void Screen::RemoveWindow(Window* w) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    if (statusBar_ && w != statusBar_.get() &&
        std::none_of(windows_.begin(), windows_.end(), [](Window* o) { return o->level < kWindowLevelStatusBar; }))
        windows_.erase(std::remove(windows_.begin(), windows_.end(), statusBar_.get()), windows_.end());
    if (key_ == w) key_ = nullptr;
    for (auto& [id, t] : touches_)
        if (t.view && t.view->IsDescendantOf(w)) t.view = nullptr;
}

double Screen::RotationFor(int o) {
    switch (o) {
        case kLandscapeRight:
            return M_PI / 2;
        case kLandscapeLeft:
            return -M_PI / 2;
        case kPortraitUpsideDown:
            return M_PI;
        default:
            return 0;
    }
}

Size Screen::UprightSize() const {
    const Rect b = Bounds();
    const int o = Application::Shared().orientation();
    if (o == kLandscapeLeft || o == kLandscapeRight) return {b.height(), b.width()};
    return b.size;
}

Point Screen::UprightToScreen(Point p) const {
    const Size up = UprightSize();
    const Transform r = Transform::Rotation(RotationFor(Application::Shared().orientation()));
    const Point q = r.Apply({p.x - up.width / 2, p.y - up.height / 2});
    const Rect b = Bounds();
    // Round away the sine's tiny error so that points stay exact.
    return {std::round((q.x + b.width() / 2) * 1e6) / 1e6, std::round((q.y + b.height() / 2) * 1e6) / 1e6};
}

Point Screen::ScreenToUpright(Point p) const {
    const Size up = UprightSize();
    const Rect b = Bounds();
    const Transform r = Transform::Rotation(-RotationFor(Application::Shared().orientation()));
    const Point q = r.Apply({p.x - b.width() / 2, p.y - b.height() / 2});
    return {std::round((q.x + up.width / 2) * 1e6) / 1e6, std::round((q.y + up.height / 2) * 1e6) / 1e6};
}

void Screen::LayoutAll() {
    if (statusBar_ && std::find(windows_.begin(), windows_.end(), statusBar_.get()) != windows_.end())
        statusBar_->Refresh();
    for (Window* w : Windows()) w->LayoutIfNeeded();
}

Touch& Screen::Update(int id, TouchPhase phase, Point upright) {
    Touch& t = touches_[id];
    const Point s = UprightToScreen(upright);
    t.id = id;
    t.previousLocation = phase == TouchPhase::Began ? s : t.location;
    t.location = s;
    t.phase = phase;
    t.timestampMs = ProcessClock::NowMs();
    return t;
}

Touch& Screen::Began(int id, Point p) {
    Touch& t = Update(id, TouchPhase::Began, p);
    const uint64_t now = t.timestampMs;
    const bool near = haveLastTap_ && std::hypot(p.x - lastTapAt_.x, p.y - lastTapAt_.y) <= kTapSlop &&
                      now - lastTapMs_ <= kMultiTapMs;
    t.tapCount = near ? lastTapCount_ + 1 : 1;
    t.view = ViewAt(p);
    t.startMs = now;
    t.movedFar = false;
    t.multiTouch = false;
    // Fingers down together make a gesture of several fingers: none of them
    // is a tap any more.
    if (touches_.size() > 1)
        for (auto& [other, each] : touches_) each.multiTouch = true;
    // The touch keeps its view until it ends: a page closed while the
    // finger is down still hears the end (a view held by value is shared
    // by nothing and stays with its owner).
    touchViews_[id] = t.view ? t.view->weak_from_this().lock() : nullptr;
    // Where the finger went down, for the tap slop.
    touches_[id].previousLocation = t.location;
    return t;
}

View* Screen::ViewAt(Point p) {
    const Point at = UprightToScreen(p);
    auto wins = Windows();
    for (auto it = wins.rbegin(); it != wins.rend(); ++it) {
        Window* w = *it;
        if (w->hidden()) continue;
        if (View* v = w->HitTest(w->ConvertFrom(at, nullptr))) return v;
        // An alert takes every touch, until it is on its way out.
        if (w->level >= kWindowLevelAlert && w->userInteractionEnabled()) break;
    }
    return nullptr;
}

Touch* Screen::Ended(int id, Point p) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return nullptr;
    Touch& t = Update(id, TouchPhase::Ended, p);
    if (t.tapCount > 0) {
        haveLastTap_ = true;
        lastTapAt_ = p;
        lastTapMs_ = t.timestampMs;
        lastTapCount_ = t.tapCount;
    } else {
        haveLastTap_ = false;
    }
    return &t;
}

void Screen::TouchBegan(int id, Point p) {
    LayoutAll();
    Deliver(Began(id, p));
}

void Screen::TouchMoved(int id, Point p) {
    if (touches_.find(id) == touches_.end()) return;
    Deliver(Update(id, TouchPhase::Moved, p));
}

void Screen::TouchEnded(int id, Point p) {
    Touch* t = Ended(id, p);
    if (!t) return;
    Deliver(*t);
    Forget(id);
}

void Screen::TouchCancelled(int id) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    it->second.phase = TouchPhase::Cancelled;
    Deliver(it->second);
    Forget(id);
}

void Screen::TouchesBegan(const std::vector<std::pair<int, Point>>& touches) {
    LayoutAll();
    std::vector<int> ids;
    for (const auto& [id, p] : touches) {
        Began(id, p);
        ids.push_back(id);
    }
    DeliverGroup(ids);
}

void Screen::TouchesMoved(const std::vector<std::pair<int, Point>>& touches) {
    std::vector<int> ids;
    for (const auto& [id, p] : touches) {
        if (touches_.find(id) == touches_.end()) continue;
        Update(id, TouchPhase::Moved, p);
        ids.push_back(id);
    }
    DeliverGroup(ids);
}

void Screen::TouchesEnded(const std::vector<std::pair<int, Point>>& touches) {
    std::vector<int> ids;
    for (const auto& [id, p] : touches)
        if (Ended(id, p)) ids.push_back(id);
    DeliverGroup(ids);
    for (int id : ids) Forget(id);
}

void Screen::CancelTouchesIn(View* root) {
    std::vector<int> ids;
    for (const auto& [id, t] : touches_)
        if (t.view && (t.view == root || t.view->IsDescendantOf(root)) && t.phase != TouchPhase::Ended &&
            t.phase != TouchPhase::Cancelled)
            ids.push_back(id);
    for (int id : ids) {
        auto it = touches_.find(id);
        if (it == touches_.end() || !it->second.view) continue;
        // Held until the view has heard the cancel; the touch itself stays
        // (its end still counts for taps) but reaches no view any more.
        ViewRef keep = touchViews_[id];
        View* v = it->second.view;
        Touch cancelled = it->second;
        cancelled.phase = TouchPhase::Cancelled;
        it->second.view = nullptr;
        DeliverTo(v, {cancelled});
        taken_.erase(std::remove(taken_.begin(), taken_.end(), id), taken_.end());
        touchViews_.erase(id);
    }
}

void Screen::Forget(int id) {
    touches_.erase(id);
    touchViews_.erase(id);
}

std::vector<Touch> Screen::ActiveTouches() const {
    std::vector<Touch> out;
    for (auto& [id, t] : touches_) out.push_back(t);
    return out;
}

void Screen::Prepare(Touch& t) {
    if (t.phase == TouchPhase::Moved) {
        // Moved over the slop: no longer a tap, and a scroll where a scroll
        // view around its view can scroll that way.
        if (!t.movedFar) {
            const Point a = ScreenToUpright(t.startLocation), b = ScreenToUpright(t.location);
            if (std::hypot(a.x - b.x, a.y - b.y) > kTapSlop) {
                t.movedFar = true;
                HandOverToScrollView(t);
            }
        }
        if (t.movedFar) t.tapCount = 0;
    }
    if (t.phase == TouchPhase::Began) t.startLocation = t.location;
}

void Screen::HandOverToScrollView(Touch& t) {
    View* v = t.view;
    if (!v || std::find(taken_.begin(), taken_.end(), t.id) != taken_.end()) return;
    // The nearest scroll view that follows the finger already keeps it (a
    // table hearing its cells' touches); otherwise the nearest that can
    // scroll the way the finger went takes it.
    ScrollView* scroll = nullptr;
    for (View* a = v; a && !scroll; a = a->superview()) {
        auto* s = a->IsKindOf("ScrollView") ? static_cast<ScrollView*>(a) : nullptr;
        if (!s) continue;
        if (s->FollowsTouch(t.id)) return;
        const Point from = s->ConvertFrom(t.startLocation, nullptr), to = s->ConvertFrom(t.location, nullptr);
        if (s->CanScroll(std::fabs(to.x - from.x) > std::fabs(to.y - from.y))) scroll = s;
    }
    if (!scroll || scroll == v) return;
    // A recogniser below the scroll view that already took the touch keeps
    // it.
    for (View* a = v; a != scroll; a = a->superview())
        for (auto& g : a->gestureRecognizers())
            if (g->enabled && g->recognised() && g->tracking()) return;
    ViewRef keepOld = touchViews_[t.id];
    ViewRef keepNew = scroll->weak_from_this().lock();
    Touch cancelled = t;
    cancelled.phase = TouchPhase::Cancelled;
    for (View* a = v; a != scroll; a = a->superview())
        for (auto& g : a->gestureRecognizers())
            if (g->enabled) {
                g->Handle(TouchPhase::Cancelled, {cancelled});
                g->Settle();
            }
    t.view = scroll;
    touchViews_[t.id] = keepNew;
    v->TouchesCancelled({cancelled});
    // The scroll view follows the finger from where it went down.
    Touch began = t;
    began.phase = TouchPhase::Began;
    began.location = began.previousLocation = t.startLocation;
    began.timestampMs = t.startMs;
    scroll->TouchesBegan({began});
}

bool Screen::TouchActive(int id) const {
    auto it = touches_.find(id);
    return it != touches_.end() && it->second.phase != TouchPhase::Ended && it->second.phase != TouchPhase::Cancelled;
}

void Screen::Deliver(Touch& t) {
    Prepare(t);
    if (t.view) DeliverTo(t.view, {t});
}

void Screen::DeliverGroup(const std::vector<int>& ids) {
    // One call per view, with its touches in the order given.
    std::vector<View*> views;
    std::map<View*, std::vector<Touch>> byView;
    for (int id : ids) {
        Touch& t = touches_[id];
        Prepare(t);
        if (!t.view) continue;
        if (!byView.count(t.view)) views.push_back(t.view);
        byView[t.view].push_back(t);
    }
    std::vector<ViewRef> keep;
    for (View* v : views) keep.push_back(v->weak_from_this().lock());
    for (View* v : views) DeliverTo(v, byView[v]);
}

void Screen::DeliverTo(View* v, const std::vector<Touch>& ts) {
    // Keeps the view alive while it handles the touch; a view no one shares
    // (a window held by value) is delivered to all the same.
    ViewRef keep = v->weak_from_this().lock();
    const TouchPhase phase = ts.front().phase;
    // Recognisers on the view and its ancestors (nearest first) see the
    // touches first; one that recognises takes them from the others and,
    // unless told otherwise, from the view.
    std::vector<std::shared_ptr<GestureRecognizer>> chain;
    for (View* a = v; a; a = a->superview())
        for (auto& g : a->gestureRecognizers())
            if (g->enabled) chain.push_back(g);
    for (auto& g : chain) g->Handle(phase, ts);
    // One that recognised earlier on these touches (a long press) keeps
    // them.
    for (auto& g : chain)
        if (g->recognised()) {
            for (auto& other : chain)
                if (other != g) other->Fail();
            break;
        }
    GestureRecognizer* winner = nullptr;
    for (int pass = 0; pass < 2; ++pass)
        for (auto& g : chain)
            if (g->Settle() && !winner) winner = g.get();
    if (winner)
        for (auto& g : chain)
            if (g.get() != winner) g->Fail();
    const bool ending = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    std::vector<Touch> left;
    for (const Touch& t : ts) {
        const bool taken = std::find(taken_.begin(), taken_.end(), t.id) != taken_.end();
        if (ending) taken_.erase(std::remove(taken_.begin(), taken_.end(), t.id), taken_.end());
        if (!taken) left.push_back(t);
    }
    if (left.empty()) return;
    if (winner && winner->cancelsTouchesInView) {
        if (!ending)
            for (const Touch& t : left) taken_.push_back(t.id);
        v->TouchesCancelled(left);
        return;
    }
    switch (phase) {
        case TouchPhase::Began:
            v->TouchesBegan(left);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            v->TouchesMoved(left);
            break;
        case TouchPhase::Ended:
            v->TouchesEnded(left);
            break;
        case TouchPhase::Cancelled:
            v->TouchesCancelled(left);
            break;
    }
}

void Screen::Key(const std::string& name) {
    if (View* r = View::FirstResponder())
        if (r->KeyPressed(name)) return;
    if (name != "Escape") return;
    if (AlertView* a = AlertView::Current()) {
        a->Dismiss(-1, false);
        return;
    }
    if (Window* w = key_ ? key_ : (windows_.empty() ? nullptr : windows_.front())) {
        if (auto* nav = dynamic_cast<NavigationController*>(w->rootViewController().get())) {
            if (nav->top() && nav->top()->BackRequested()) return;
            if (nav->stack().size() > 1) nav->Pop(true);
        }
    }
}

void Screen::Text(const std::string& text) {
    if (View* r = View::FirstResponder()) r->InsertText(text);
}

namespace {

// Visible on screen: no hidden or transparent view up the chain.
bool Shown(const View* v) {
    for (const View* p = v; p; p = p->superview())
        if (p->hidden() || p->alpha() < 0.01f) return false;
    // Scrolled out of a clipping ancestor (a page of a paging area beside
    // the one shown) is not on screen either.
    Rect r = v->ConvertRectTo(v->bounds(), nullptr);
    for (const View* p = v->superview(); p; p = p->superview())
        if (p->clipsToBounds() || !p->superview()) r = r.Intersect(p->ConvertRectTo(p->bounds(), nullptr));
    return r.width() > 0 && r.height() > 0;
}

View* FindText(View* v, const std::string& text) {
    if (v->hidden() || v->alpha() < 0.01f) return nullptr;
    // Front-most first, as a finger would meet them.
    for (auto it = v->subviews().rbegin(); it != v->subviews().rend(); ++it)
        if (View* f = FindText(it->get(), text)) return f;
    if (v->VisibleText() == text && Shown(v)) return v;
    return nullptr;
}

}  // namespace

View* Screen::FindVisibleText(const std::string& text) const {
    auto wins = Windows();
    for (auto it = wins.rbegin(); it != wins.rend(); ++it)
        if (View* v = FindText(*it, text)) return v;
    return nullptr;
}

// ---- view controller ----

ViewController::~ViewController() = default;

const ViewRef& ViewController::view() {
    if (!view_) {
        LoadView();
        if (!view_) view_ = std::make_shared<View>(Screen::Main().Bounds());
        ViewDidLoad();
    }
    return view_;
}

void ViewController::LoadView() {
    view_ = std::make_shared<View>(Screen::Main().Bounds());
    view_->SetBackgroundColor(Color::White());
}

void ViewController::SetTitle(const std::string& t) {
    title_ = t;
    if (titleChanged) titleChanged(*this);
    TitleDidChange();
}

// ---- navigation ----

NavigationBar::NavigationBar() {
    SetBackgroundColor(Color::Rgb(247, 247, 247));
    title_ = std::make_shared<Label>();
    title_->SetAlignment(TextAlignment::Center);
    title_->SetFont("", 17);
    back_ = std::make_shared<Button>();
    back_->SetFont("", 16);
    AddSubview(title_);
    AddSubview(back_);
}

void NavigationBar::LayoutSubviews() {
    const double w = bounds().width(), h = bounds().height();
    title_->SetFrame(Rect(80, 0, std::max(0.0, w - 160), h));
    back_->SetFrame(Rect(4, 0, 72, h));
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) stack_.push_back(std::move(root));
}

NavigationController::~NavigationController() {
    for (auto& vc : stack_) vc->nav_ = nullptr;
}

void NavigationController::LoadView() {
    ViewController::LoadView();
    bar_ = std::make_shared<NavigationBar>();
    bar_->SetAutoresizingMask(kFlexibleWidth);
    bar_->backButton().AddTarget(this, kTouchUpInside, [this](Control&, unsigned) { Pop(true); });
    for (auto& vc : stack_) vc->nav_ = this;
    view()->AddSubview(bar_);
    Show(nullptr, false, true);
}

Rect NavigationController::ContentFrame() const {
    const Rect b = view_ ? view_->bounds() : Rect();
    const double top = barHidden_ ? 0 : kBarHeight;
    return Rect(0, top, b.width(), std::max(0.0, b.height() - top));
}

void NavigationController::SetBarHidden(bool hidden) {
    barHidden_ = hidden;
    if (!bar_) return;
    bar_->SetHidden(hidden);
    if (top()) top()->view()->SetFrame(ContentFrame());
}

// Shows the top controller's view in place of from's.
void NavigationController::Show(ViewController* from, bool animated, bool forward) {
    if (!bar_) return;
    // A page is never shown in an orientation it refuses: the interface
    // turns before it appears (Application::TurnFor).
    if (ViewController* next = top(); next && next != from && view_->window()) Application::Shared().TurnFor(*next);
    const Rect b = view_->bounds();
    bar_->SetFrame(Rect(0, 0, b.width(), kBarHeight));
    ViewController* to = top();
    if (to == from) return;
    if (from) {
        from->ViewWillDisappear(animated);
        // Its overlays go with it: an answer still on its way no longer
        // keeps the page that comes covered.
        ProgressOverlay::HideOverlaysOf(from);
        ActionSheet::DismissSheetsOf(from);
    }
    if (to) {
        to->nav_ = this;
        const ViewRef& v = to->view();
        v->SetFrame(ContentFrame());
        v->SetAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
        to->ViewWillAppear(animated);
        view_->InsertSubviewBelow(v, bar_.get());
        bar_->titleLabel().SetText(to->title());
        to->titleChanged = [this](ViewController& vc) {
            if (&vc == top()) bar_->titleLabel().SetText(vc.title());
        };
        const bool canGoBack = stack_.size() > 1;
        bar_->backButton().SetHidden(!canGoBack);
        if (canGoBack) {
            const std::string& prev = stack_[stack_.size() - 2]->title();
            bar_->backButton().SetTitle(prev.empty() || prev.size() > 12 ? "返回" : prev);
        }
    }
    ViewRef fromView = from && from->viewLoaded() ? from->view() : nullptr;
    // The page that leaves takes no touch while it slides out.
    const bool fromTouchable = fromView && fromView->userInteractionEnabled();
    if (fromView && animated && to && fromView != to->view()) fromView->SetUserInteractionEnabled(false);
    // Both pages are held until the slide ends: another push or pop during
    // it may take either off the stack.
    auto done = [fromView, fromTouchable, from, to, animated, keepFrom = from ? from->shared_from_this() : nullptr,
                 keepTo = to ? to->shared_from_this() : nullptr, nav = weak_from_this()](bool) {
        // The page that left may be on top again by now (a pop during a
        // push's slide brings it back): its view stays.
        bool shownAgain = false;
        if (auto self = nav.lock()) {
            ViewController* now = static_cast<NavigationController*>(self.get())->top();
            shownAgain = now && now->viewLoaded() && now->view() == fromView;
        }
        if (fromView && !shownAgain && (!to || fromView != to->view())) {
            // A finger still on the page that went hears the touch cancelled
            // and nothing more: its page may be gone when the finger lifts.
            Screen::Main().CancelTouchesIn(fromView.get());
            fromView->RemoveFromSuperview();
        }
        if (fromView) {
            fromView->SetTransform(Transform::Identity());
            fromView->SetUserInteractionEnabled(fromTouchable);
        }
        if (from) from->ViewDidDisappear(animated);
        if (to) to->ViewDidAppear(animated);
    };
    if (!animated || !from || !to) return done(true);
    // Slide: the new page comes in from the right going forward, the old
    // one leaves to the right going back.
    const double w = b.width();
    const ViewRef& toView = to->view();
    toView->SetTransform(Transform::Translation(forward ? w : -w * 0.3, 0));
    ++g_slides;
    View::Animate(
        300,
        [&] {
            toView->SetTransform(Transform::Identity());
            fromView->SetTransform(Transform::Translation(forward ? -w * 0.3 : w, 0));
        },
        [done](bool finished) {
            --g_slides;
            done(finished);
        });
}

bool NavigationController::SlideRunning() { return g_slides > 0; }

void NavigationController::Push(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
    ViewController* from = top();
    vc->nav_ = this;
    stack_.push_back(std::move(vc));
    if (bar_) Show(from, animated, true);
}

std::shared_ptr<ViewController> NavigationController::Pop(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    if (bar_) Show(popped.get(), animated, false);
    popped->nav_ = nullptr;
    return popped;
}

void NavigationController::PopTo(const ViewController* vc, bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& p) { return p.get() == vc; });
    if (it == stack_.end() || it + 1 == stack_.end()) return;
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    if (bar_) Show(from.get(), animated, false);
}

void NavigationController::PopToRoot(bool animated) {
    if (!stack_.empty()) PopTo(stack_.front().get(), animated);
}

void NavigationController::SetStack(std::vector<std::shared_ptr<ViewController>> stack, bool animated) {
    auto from = stack_.empty() ? nullptr : stack_.back();
    for (auto& vc : stack_)
        if (vc != from && vc->viewLoaded()) vc->view()->RemoveFromSuperview();
    stack_ = std::move(stack);
    for (auto& vc : stack_) vc->nav_ = this;
    if (bar_) Show(from.get(), animated, true);
}

// ---- application ----

Application& Application::Shared() {
    static Application* a = new Application;
    return *a;
}

Rect Application::StatusBarFrame() const {
    if (statusBarHidden_) return {};
    return Rect(0, 0, Screen::Main().UprightSize().width, kStatusBarHeight);
}

void Application::SetStatusBarHidden(bool hidden) {
    if (hidden == statusBarHidden_) return;
    statusBarHidden_ = hidden;
    for (Window* w : Screen::Main().Windows()) w->OrientationChanged();
    NotificationCenter::Default().Post(kAppStatusBarFrameChanged, this);
}

void Application::TurnFor(const ViewController& page) {
    int to = deviceOrientation_;
    if (!page.ShouldAutorotate(to)) to = orientation_;
    if (!page.ShouldAutorotate(to))
        for (int o : {kPortrait, kLandscapeRight, kLandscapeLeft, kPortraitUpsideDown})
            if (page.ShouldAutorotate(o)) {
                to = o;
                break;
            }
    Turn(to, true);
}

void Application::SetOrientation(int o, bool forced) {
    if (o < kPortrait || o > kLandscapeLeft) return;
    deviceOrientation_ = o;
    Turn(o, forced);
}

void Application::Turn(int o, bool forced) {
    if (o < kPortrait || o > kLandscapeLeft || o == orientation_) return;
    std::vector<ViewController*> roots;
    for (Window* w : Screen::Main().Windows())
        if (w->rootViewController()) roots.push_back(w->rootViewController().get());
    if (!forced)
        for (ViewController* vc : roots)
            if (!vc->ShouldAutorotate(o)) return;
    const int from = orientation_;
    for (ViewController* vc : roots) vc->WillRotate(o, 300);
    orientation_ = o;
    for (Window* w : Screen::Main().Windows()) w->OrientationChanged();
    for (ViewController* vc : roots) vc->WillAnimateRotation(o, 300);
    for (ViewController* vc : roots) vc->DidRotate(from);
    NotificationCenter::Default().Post(kAppOrientationChanged, this);
    NotificationCenter::Default().Post(kAppStatusBarFrameChanged, this);
}

void Application::Launch() {
    if (delegate) delegate->DidFinishLaunching();
    active_ = true;
    if (delegate) delegate->DidBecomeActive();
    NotificationCenter::Default().Post(kAppDidBecomeActive, this);
}

void Application::EnterBackground() {
    if (background_) return;
    if (delegate) delegate->WillResignActive();
    NotificationCenter::Default().Post(kAppWillResignActive, this);
    active_ = false;
    background_ = true;
    if (delegate) delegate->DidEnterBackground();
    NotificationCenter::Default().Post(kAppDidEnterBackground, this);
}

void Application::EnterForeground() {
    if (!background_) return;
    background_ = false;
    if (delegate) delegate->WillEnterForeground();
    NotificationCenter::Default().Post(kAppWillEnterForeground, this);
    active_ = true;
    if (delegate) delegate->DidBecomeActive();
    NotificationCenter::Default().Post(kAppDidBecomeActive, this);
}

void Application::Terminate() {
    if (delegate) delegate->WillTerminate();
    NotificationCenter::Default().Post(kAppWillTerminate, this);
    active_ = false;
}

bool Application::OpenURL(const std::string& url) {
    if (openURLHook && openURLHook(url)) return true;
    return delegate && delegate->OpenURL(url);
}

}  // namespace tamor_platform
