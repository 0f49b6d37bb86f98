/*
 * Keeps the view tree with its geometry, coordinate conversion, hit testing and first responder,
 * and runs two animation engines on the main run loop's display links. Property setters go through
 * RecordAnimation: inside Animate it notes old and new values as tracks, which Animator later
 * plays back through ApplyAnimated into the view's real fields. LayerAnimator plays key-frame
 * scales and transitions instead, writing the view's presentation_ and a snapshot laid over it.
 * The engines, the hooks and the first responder are process-wide and have no lock.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/clock/ProcessClock.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

namespace {

// A static inside a function is built on first use, so the hook can be set from another file's
// static initialiser whatever the order.
View::MoveHook& MoveHookRef() {
    static View::MoveHook hook;
    return hook;
}
View::DestroyHook& DestroyHookRef() {
    static View::DestroyHook hook;
    return hook;
}
// Does not own the view: the destructor, RemoveFromSuperview and ResignFirstResponder clear it so
// that it does not dangle.
View* g_firstResponder = nullptr;

}  // namespace

// ---- animation engine ----

class Animator {
public:
    // The weak reference lets a view die in mid-animation. Both vectors have the same length, in
    // the order ApplyAnimated reads for that property.
    struct Track {
        std::weak_ptr<View> view;
        int property;
        std::vector<double> from, to;
    };
    // The work of one Animate call: its tracks share a start, a duration in milliseconds and a
    // curve.
    struct Group {
        uint64_t start = 0, duration = 0;
        View::Curve curve = View::Curve::EaseInOut;
        std::vector<Track> tracks;
        std::function<void(bool)> completion;
    };

    static Animator& Get() {
        // Never deleted, so views destroyed during program exit can still reach it.
        static Animator* a = new Animator;
        return *a;
    }

    // Set only while an Animate block runs its changes; setters look here to learn whether to
    // record.
    Group* recording = nullptr;
    std::vector<std::shared_ptr<Group>> groups;
    RunLoop::Id link = 0;

    void Start(std::shared_ptr<Group> g) {
        groups.push_back(std::move(g));
        // One display link serves all groups; zero means that none is registered.
        if (!link) link = RunLoop::Main().AddDisplayLink(1, [this](uint64_t now) { Tick(now); });
    }

    // Maps 0..1 onto 0..1. At t = 0.5 EaseIn gives 0.25 and EaseOut 0.75; the last formula starts
    // and ends slowly, giving 0.15625 at t = 0.25.
    static double Ease(double t, View::Curve c) {
        if (c == View::Curve::Linear) return t;
        if (c == View::Curve::EaseIn) return t * t;
        if (c == View::Curve::EaseOut) return t * (2 - t);
        return t * t * (3 - 2 * t);
    }

    void Apply(Group& g, double t) {
        const double k = Ease(std::clamp(t, 0.0, 1.0), g.curve);
        for (auto& tr : g.tracks) {
            auto v = tr.view.lock();
            if (!v) continue;
            std::vector<double> cur(tr.from.size());
            for (size_t i = 0; i < cur.size(); ++i) cur[i] = tr.from[i] + (tr.to[i] - tr.from[i]) * k;
            // Takes the target itself, since the interpolated sum can miss it by a rounding error.
            if (t >= 1) cur = tr.to;
            v->ApplyAnimated(tr.property, cur);
        }
    }

    void Tick(uint64_t now) {
        // Works on a copy, because applying a value can run layout code that starts another
        // animation and changes the list.
        auto running = groups;
        std::vector<std::shared_ptr<Group>> done;
        for (auto& g : running) {
            // A delayed group has not begun; its views rest at the old values that Animate put
            // back.
            if (now < g->start) continue;
            // With a duration of 200 ms, 50 ms after the start gives 0.25. A zero duration is
            // complete on its first tick instead of dividing by zero.
            const double t = g->duration ? static_cast<double>(now - g->start) / g->duration : 1.0;
            Apply(*g, t);
            if (t >= 1) done.push_back(g);
        }
        Finish(done, true);
    }

    void Finish(const std::vector<std::shared_ptr<Group>>& done, bool finished) {
        for (auto& g : done) {
            groups.erase(std::remove(groups.begin(), groups.end(), g), groups.end());
            if (g->completion) {
                auto c = g->completion;
                // Posted to the run loop rather than called here, so the callback finds the group
                // list already settled. The function is copied because the group may be gone by
                // then.
                RunLoop::Main().PerformAfter("", 0, [c, finished] { c(finished); });
            }
        }
        // No ticks are wanted while nothing runs; Start registers the link again.
        if (groups.empty() && link) {
            RunLoop::Main().RemoveDisplayLink(link);
            link = 0;
        }
    }

    // A view's property animated anew: the older track stops where it is.
    void DropTracks(View* v, int property) {
        // Only the tracks go. A group left without any stays in the list, so its completion still
        // comes at the planned time.
        for (auto& g : groups)
            g->tracks.erase(
                std::remove_if(g->tracks.begin(), g->tracks.end(),
                               [&](const Track& t) { return t.view.lock().get() == v && t.property == property; }),
                g->tracks.end());
    }
};

// ---- layer animations ----

// Key-frame scales and transitions: each runs on a display link, writes only
// the view's presentation (and its snapshot's), and ends by itself.
class LayerAnimator {
public:
    // One running animation. A view has at most one for each key, since Add removes the older one
    // first.
    struct Item {
        std::weak_ptr<View> view;
        std::string key;
        uint64_t start = 0, duration = 0;
        View::Curve curve = View::Curve::Linear;
        bool transition = false;
        View::KeyframeScale scale;
        View::Transition move;
        ViewRef snapshot, clip;  // the old picture of a transition, and what clips it
        std::function<void(bool)> onStop;
    };

    static LayerAnimator& Get() {
        static LayerAnimator* a = new LayerAnimator;
        return *a;
    }

    std::vector<std::shared_ptr<Item>> items;
    RunLoop::Id link = 0;

    void Add(std::shared_ptr<Item> item) {
        // The animation being replaced ends as unfinished, so its onStop receives false.
        if (auto v = item->view.lock()) Remove(v.get(), item->key, false);
        item->start = ProcessClock::NowMs();
        items.push_back(item);
        // Shows the starting state at once instead of leaving the view unchanged until the first
        // tick.
        Apply(*item, 0);
        if (!link) link = RunLoop::Main().AddDisplayLink(1, [this](uint64_t now) { Tick(now); });
    }

    // Interpolates in a straight line between neighbouring values and holds the end values outside
    // the key times. Values 1, 2, 1 without key times fall at 0, 0.5 and 1, so t = 0.25 gives 1.5.
    // An empty list means no scaling.
    static double ScaleAt(const View::KeyframeScale& k, double t) {
        if (k.values.empty()) return 1;
        const size_t n = k.values.size();
        // Key times default to even steps.
        auto time = [&](size_t i) {
            return i < k.keyTimes.size() ? k.keyTimes[i] : (n == 1 ? 0.0 : static_cast<double>(i) / (n - 1));
        };
        if (t <= time(0)) return k.values.front();
        for (size_t i = 1; i < n; ++i) {
            if (t <= time(i)) {
                const double span = time(i) - time(i - 1);
                const double f = span > 0 ? (t - time(i - 1)) / span : 1;
                return k.values[i - 1] + (k.values[i] - k.values[i - 1]) * f;
            }
        }
        return k.values.back();
    }

    static void Apply(Item& it, double t) {
        auto v = it.view.lock();
        if (!v) return;
        View::Presentation& p = v->presentation_;
        // Key frames take the raw time; the easing curve below is for transitions only.
        if (!it.transition) {
            p.scaleX = p.scaleY = ScaleAt(it.scale, t);
            return;
        }
        const double k = Animator::Ease(std::clamp(t, 0.0, 1.0), it.curve);
        View* old = it.snapshot.get();
        const double w = v->bounds().width(), h = v->bounds().height();
        switch (it.move.type) {
            case View::TransitionType::Fade:
                // The old picture lies on top, so fading it out is enough to reveal the view
                // beneath.
                if (old) old->SetAlpha(static_cast<float>(1 - k));
                break;
            case View::TransitionType::Push: {
                double dx = 0, dy = 0;  // the way the pictures travel, in full sizes
                switch (it.move.from) {
                    case View::TransitionFrom::Right:
                        dx = -w;
                        break;
                    case View::TransitionFrom::Left:
                        dx = w;
                        break;
                    case View::TransitionFrom::Top:
                        dy = h;
                        break;
                    case View::TransitionFrom::Bottom:
                        dy = -h;
                        break;
                }
                // Both pictures travel by the same amount. From the right at width 100, dx is
                // -100: the new one goes from offset 100 to 0 while the old one goes from 0 to
                // -100.
                p.offset = {-dx * (1 - k), -dy * (1 - k)};
                if (old) old->SetTransform(Transform::Translation(dx * k, dy * k));
                break;
            }
            case View::TransitionType::Flip:
                // The old picture turns away in the first half, the new one
                // turns in during the second.
                if (old) old->SetTransform(Transform::Scale(std::max(0.0, 1 - 2 * k), 1));
                if (old) old->SetHidden(k >= 0.5);
                // At k = 0.25 the old picture is at half width and the new one at zero; at k =
                // 0.75 the old one is hidden and the new one at half width.
                p.scaleX = k < 0.5 ? 0 : 2 * k - 1;
                break;
        }
    }

    // The single way out for an item, whether it ran to its end, was removed or lost its view. It
    // restores the presentation, takes the snapshot out of the tree and reports to onStop through
    // the run loop.
    void End(const std::shared_ptr<Item>& it, bool finished) {
        items.erase(std::remove(items.begin(), items.end(), it), items.end());
        if (auto v = it->view.lock()) {
            // A key-frame animation that ends by itself may keep its last
            // value; anything else gives the model back.
            const bool keep = !it->transition && !it->scale.removedOnCompletion && finished;
            v->presentation_ = View::Presentation();
            if (keep) v->presentation_.scaleX = v->presentation_.scaleY = ScaleAt(it->scale, 1);
        }
        // The clip holds the snapshot as its subview, so removing it takes both away.
        if (it->clip) it->clip->RemoveFromSuperview();
        if (it->onStop) {
            auto stop = it->onStop;
            RunLoop::Main().PerformAfter("", 0, [stop, finished] { stop(finished); });
        }
        if (items.empty() && link) {
            RunLoop::Main().RemoveDisplayLink(link);
            link = 0;
        }
    }

    void Tick(uint64_t now) {
        // End erases from items, so the loop needs its own copy.
        auto running = items;
        for (auto& it : running) {
            // The clip belongs to the superview and can outlive the view, so the item is still
            // ended properly.
            if (it->view.expired()) {
                End(it, false);
                continue;
            }
            const double t = it->duration ? static_cast<double>(now - it->start) / it->duration : 1.0;
            Apply(*it, std::min(t, 1.0));
            if (t >= 1) End(it, true);
        }
    }

    // Jumps every item to its last state and reports it as finished, however much time was left.
    void FinishAll() {
        auto running = items;
        for (auto& it : running) {
            Apply(*it, 1);
            End(it, true);
        }
    }

    // Ends the view's item with this key, or all of its items when `all` is set and the key does
    // not count.
    void Remove(const View* v, const std::string& key, bool all) {
        auto running = items;
        for (auto& it : running)
            if (it->view.lock().get() == v && (all || it->key == key)) End(it, false);
    }
};

void View::AddScaleAnimation(const std::string& key, KeyframeScale animation) {
    auto it = std::make_shared<LayerAnimator::Item>();
    // The view must be owned by a shared pointer. Otherwise this reference is empty and the first
    // tick ends the animation as unfinished.
    it->view = weak_from_this();
    it->key = key;
    it->duration = animation.durationMs;
    it->onStop = animation.onStop;
    // Moved last, after the duration and the callback have been read from it.
    it->scale = std::move(animation);
    LayerAnimator::Get().Add(it);
}

void View::AddTransition(const std::string& key, Transition transition) {
    auto it = std::make_shared<LayerAnimator::Item>();
    it->view = weak_from_this();
    it->key = key;
    it->transition = true;
    it->duration = transition.durationMs;
    it->curve = transition.curve;
    it->onStop = transition.onStop;
    it->move = std::move(transition);
    // Without a superview or an area there is no old picture, but the item still runs its time on
    // the view itself. The picture is taken during this call, so the view's content must be
    // changed after it, not before.
    if (superview_ && !bounds_.Empty()) {
        // The old picture lies over the view, in a box of the view's frame
        // that clips it while it slides out.
        auto clip = std::make_shared<View>();
        clip->SetTransform(transform_);
        clip->SetBounds(Rect(0, 0, bounds_.width(), bounds_.height()));
        clip->SetAnchorPoint(anchor_);
        // Set after the anchor point, because SetAnchorPoint moves the centre.
        clip->SetCenter(center_);
        clip->SetClipsToBounds(it->move.type == TransitionType::Push);
        // Makes HitTest skip the picture, so touches reach the view below it.
        clip->SetUserInteractionEnabled(false);
        auto shot = std::make_shared<ImageView>(Rect(0, 0, bounds_.width(), bounds_.height()), Capture());
        clip->AddSubview(shot);
        superview_->InsertSubviewAbove(clip, this);
        it->clip = clip;
        it->snapshot = shot;
    }
    LayerAnimator::Get().Add(it);
}

void View::RemoveAnimation(const std::string& key) { LayerAnimator::Get().Remove(this, key, false); }

void View::RemoveAllAnimations() { LayerAnimator::Get().Remove(this, "", true); }

bool View::HasAnimation(const std::string& key) const {
    for (auto& it : LayerAnimator::Get().items)
        if (it->view.lock().get() == this && it->key == key) return true;
    return false;
}

std::vector<std::string> View::AnimationKeys() const {
    std::vector<std::string> out;
    for (auto& it : LayerAnimator::Get().items)
        if (it->view.lock().get() == this) out.push_back(it->key);
    return out;
}

namespace {

// Paints a view and then its subviews in order, back to front, with the alpha multiplied on the
// way down. A hidden or almost clear view leaves out its whole subtree.
void CaptureInto(View* root, View* v, Canvas& canvas, float alpha) {
    if (v->hidden()) return;
    alpha *= v->alpha();
    if (alpha <= 0.001f) return;
    Rect r = v->ConvertRectTo(v->bounds(), root);
    // Takes off the root's bounds origin: if the root is scrolled to y = 200, content at 200 lands
    // at the top of the picture.
    r.origin.x -= root->bounds().x();
    r.origin.y -= root->bounds().y();
    Color bg = v->backgroundColor();
    if (bg.a > 0) {
        bg.a *= alpha;
        canvas.FillRect(r, bg);
    }
    const double scale = canvas.scale();
    if (v->HasContent() && !v->bounds().Empty()) {
        // Sizes are in points and the canvas in pixels, rounded up: 50.5 points at scale 2 make
        // 101 pixels.
        const int w = std::max(1, static_cast<int>(std::ceil(v->bounds().width() * scale)));
        const int h = std::max(1, static_cast<int>(std::ceil(v->bounds().height() * scale)));
        // Draw works in the view's own coordinates on its own canvas; the result is then fitted to
        // the rectangle and blended with the inherited alpha.
        Canvas own(w, h, scale);
        v->Draw(own);
        const ImageRef img = Image::FromPixels(w, h, scale, std::move(own.pixels()));
        canvas.DrawImage(*img, r, alpha);
    }
    auto subs = v->subviews();
    for (auto& s : subs) CaptureInto(root, s.get(), canvas, alpha);
}

}  // namespace

ImageRef View::Capture() {
    const double scale = Screen::Main().scale();
    const int w = std::max(1, static_cast<int>(std::ceil(bounds_.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(bounds_.height() * scale)));
    Canvas canvas(w, h, scale);
    // Pending layout is done first, so the picture shows the subviews in their current places.
    LayoutIfNeeded();
    // Cancels the view's own alpha, which whoever shows the picture can apply: at 0.5 the start
    // value 2 gives 1. The floor of 0.01 avoids a division by zero.
    CaptureInto(this, this, canvas, 1 / std::max(alpha_, 0.01f));
    return Image::FromPixels(w, h, scale, std::move(canvas.pixels()));
}

void View::Animate(uint64_t durationMs, const std::function<void()>& changes, std::function<void(bool)> completion,
                   Curve curve, uint64_t delayMs) {
    Animator& a = Animator::Get();
    auto g = std::make_shared<Animator::Group>();
    g->start = ProcessClock::NowMs() + delayMs;
    g->duration = durationMs;
    g->curve = curve;
    g->completion = std::move(completion);
    // Remembered so that an Animate call inside `changes` records into its own group and the outer
    // one then goes on recording.
    Animator::Group* outer = a.recording;
    a.recording = g.get();
    if (changes) changes();
    a.recording = outer;
    // Properties start from their old values; the first frame moves them.
    for (auto& tr : g->tracks)
        if (auto v = tr.view.lock()) v->ApplyAnimated(tr.property, tr.from);
    // With nothing to move and no time to wait, only the completion is posted. An empty group with
    // a duration or delay is still started, and so works as a timer for its completion.
    if (g->tracks.empty() && durationMs == 0 && delayMs == 0) {
        if (g->completion) {
            auto c = g->completion;
            RunLoop::Main().PerformAfter("", 0, [c] { c(true); });
        }
        return;
    }
    a.Start(g);
}

// Groups still waiting out their delay count as running.
bool View::AnimationsRunning() { return !Animator::Get().groups.empty() || !LayerAnimator::Get().items.empty(); }

// Does by hand what the display links do, for the current time.
void View::AdvanceAnimations() {
    const uint64_t now = ProcessClock::NowMs();
    if (!Animator::Get().groups.empty()) Animator::Get().Tick(now);
    if (!LayerAnimator::Get().items.empty()) LayerAnimator::Get().Tick(now);
}

void View::FinishAnimations() {
    Animator& a = Animator::Get();
    auto all = a.groups;
    // Time 1 sets the targets, even for groups whose delay has not passed.
    for (auto& g : all) a.Apply(*g, 1);
    // Passes the copy, since Finish erases from the engine's own list while it walks its argument.
    a.Finish(all, true);
    LayerAnimator::Get().FinishAll();
}

// Returns true when the change was recorded. Outside an Animate block it cancels any running track
// for the property instead, or the next tick would overwrite the value just set.
bool View::RecordAnimation(int property, const std::vector<double>& from, const std::vector<double>& to) {
    Animator& a = Animator::Get();
    if (!a.recording) {
        a.DropTracks(this, property);
        return false;
    }
    for (auto& t : a.recording->tracks) {
        if (t.view.lock().get() == this && t.property == property) {
            // A second change in the same block keeps the first starting value: alpha set from 1
            // to 0.5 and then to 0 makes one track from 1 to 0.
            t.to = to;
            return true;
        }
    }
    // Started groups give up the property, and the new track begins from the value they had
    // reached.
    a.DropTracks(this, property);
    a.recording->tracks.push_back({weak_from_this(), property, from, to});
    return true;
}

// Writes the fields directly; going through this view's setters would drop the very track being
// played.
void View::ApplyAnimated(int property, const std::vector<double>& v) {
    switch (property) {
        case kAnimBounds: {
            const Size old = bounds_.size;
            bounds_ = Rect(v[0], v[1], v[2], v[3]);
            // A moved bounds origin alone needs no layout, so only a new size does this work.
            if (!(old == bounds_.size)) {
                ResizeSubviews(old);
                BoundsSizeChanged(old);
                SetNeedsLayout();
                SetNeedsDisplay();
            }
            break;
        }
        case kAnimCenter:
            center_ = {v[0], v[1]};
            break;
        case kAnimAlpha:
            alpha_ = static_cast<float>(v[0]);
            break;
        case kAnimTransform:
            // The same order in which SetTransform lists the values.
            transform_.a = v[0];
            transform_.b = v[1];
            transform_.c = v[2];
            transform_.d = v[3];
            transform_.tx = v[4];
            transform_.ty = v[5];
            transform_.rotationX = v[6];
            break;
        case kAnimColor:
            background_ = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                           static_cast<float>(v[3])};
            break;
        default:
            break;
    }
}

// ---- view ----

View::View() = default;

View::View(const Rect& frame) { SetFrame(frame); }

View::~View() {
    if (g_firstResponder == this) g_firstResponder = nullptr;
    // Subviews may be held elsewhere and outlive this view, so their plain back pointers are
    // cleared.
    for (auto& s : subviews_) s->superview_ = nullptr;
    // The subclass parts are already destroyed here, so the hook can use the pointer as little
    // more than an identity.
    if (DestroyHookRef()) DestroyHookRef()(this);
}

std::vector<std::string> View::ClassChain() const {
    std::vector<std::string> out;
    ClassNames(out);
    return out;
}

bool View::IsKindOf(const std::string& className) const {
    const auto chain = ClassChain();
    return std::find(chain.begin(), chain.end(), className) != chain.end();
}

// Derived, not stored: with a transform it is the box around the four transformed corners. A 100 x
// 50 view centred at (50, 25) and turned by a quarter, with its anchor in the middle, gives (25,
// -25, 50, 100).
Rect View::frame() const {
    const double w = bounds_.width(), h = bounds_.height();
    const double ax = anchor_.x * w, ay = anchor_.y * h;
    if (transform_.IsIdentity()) return Rect(center_.x - ax, center_.y - ay, w, h);
    const Transform t = transform_.Flat();
    const Point corners[4] = {{-ax, -ay}, {w - ax, -ay}, {-ax, h - ay}, {w - ax, h - ay}};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Point& c : corners) {
        const Point p = t.Apply(c);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return Rect(center_.x + x0, center_.y + y0, x1 - x0, y1 - y0);
}

std::atomic<View::ChangeObserver> View::changeObserver_{nullptr};

void View::SetFrame(const Rect& f) {
    // With a transform the frame is only a bounding box: keep the size.
    if (transform_.IsIdentity()) {
        // The bounds origin is kept, so setting a frame does not lose a scroll position.
        SetBounds(Rect(bounds_.x(), bounds_.y(), f.width(), f.height()));
        SetCenter({f.x() + anchor_.x * f.width(), f.y() + anchor_.y * f.height()});
    } else {
        SetCenter(f.center());
    }
    NotifyChange();
}

// Keeps the view where it is on screen by moving the centre along. At width 100 without a
// transform, going from 0.5 to 0 moves the centre 50 to the left. The change is not recorded, so
// it takes effect at once even inside Animate.
void View::SetAnchorPoint(Point p) {
    if (p == anchor_) return;
    // The anchor's new place on screen: the old position moved by the
    // turned and scaled difference.
    const double dx = (p.x - anchor_.x) * bounds_.width(), dy = (p.y - anchor_.y) * bounds_.height();
    const Transform t = transform_.Flat();
    center_ = {center_.x + t.a * dx + t.c * dy, center_.y + t.b * dx + t.d * dy};
    anchor_ = p;
    NotifyChange();
}

void View::SetBounds(const Rect& b) {
    if (b == bounds_) return;
    const Size old = bounds_.size;
    if (RecordAnimation(kAnimBounds, {bounds_.x(), bounds_.y(), old.width, old.height},
                        {b.x(), b.y(), b.width(), b.height()})) {
        bounds_ = b;  // ApplyAnimated puts the old value back for the first frame
        return;
    }
    bounds_ = b;
    if (!(old == b.size)) {
        ResizeSubviews(old);
        BoundsSizeChanged(old);
        SetNeedsLayout();
        SetNeedsDisplay();
    }
}

// Needs no branch on the recording's result, since a new centre causes no further work; Animate
// puts the old value back later.
void View::SetCenter(Point c) {
    if (c == center_) return;
    RecordAnimation(kAnimCenter, {center_.x, center_.y}, {c.x, c.y});
    center_ = c;
}

void View::SetTransform(const Transform& t) {
    if (t == transform_) return;
    const Transform& o = transform_;
    RecordAnimation(kAnimTransform, {o.a, o.b, o.c, o.d, o.tx, o.ty, o.rotationX},
                    {t.a, t.b, t.c, t.d, t.tx, t.ty, t.rotationX});
    transform_ = t;
}

void View::SetAlpha(float a) {
    // Clamped before the comparison, so setting 1.5 on an opaque view changes nothing.
    a = std::clamp(a, 0.f, 1.f);
    if (a == alpha_) return;
    RecordAnimation(kAnimAlpha, {alpha_}, {a});
    alpha_ = a;
}

// Not animatable: it takes effect at once, also inside an Animate block.
void View::SetHidden(bool h) { hidden_ = h; }

void View::SetBackgroundColor(Color c) {
    if (c == background_) return;
    const Color& o = background_;
    RecordAnimation(kAnimColor, {o.r, o.g, o.b, o.a}, {c.r, c.g, c.b, c.a});
    background_ = c;
}

// Fits the subviews to a size change of this view. The old size is needed because their right and
// bottom margins are measured against it.
void View::ResizeSubviews(Size old) {
    if (!autoresizesSubviews_) return;
    const double dw = bounds_.width() - old.width, dh = bounds_.height() - old.height;
    if (dw == 0 && dh == 0) return;
    for (auto& s : subviews_) {
        const unsigned m = s->autoresizing_;
        if (m == kResizeNone) continue;
        Rect f = s->frame();
        // The change is shared among the flexible parts in proportion to
        // their sizes (equally when all are zero).
        auto share = [](double delta, double full, bool flexA, double a, bool flexS, double size, bool flexB, double b,
                        double* na, double* ns) {
            (void)full;
            // Growing from 200 to 300 with left margin 50, width 100 and right margin 50, all
            // flexible, gives parts = 200, so the left margin becomes 75 and the width 150. The
            // right margin is not returned; it is what remains.
            const double parts = (flexA ? a : 0) + (flexS ? size : 0) + (flexB ? b : 0);
            const int n = flexA + flexS + flexB;
            if (n == 0) return;
            auto part = [&](bool flex, double v) { return !flex ? 0.0 : parts > 0 ? delta * v / parts : delta / n; };
            *na = a + part(flexA, a);
            *ns = size + part(flexS, size);
        };
        double left = f.x(), width = f.width();
        share(dw, old.width, m & kFlexibleLeftMargin, f.x(), m & kFlexibleWidth, f.width(), m & kFlexibleRightMargin,
              old.width - f.maxX(), &left, &width);
        double top = f.y(), height = f.height();
        share(dh, old.height, m & kFlexibleTopMargin, f.y(), m & kFlexibleHeight, f.height(), m & kFlexibleBottomMargin,
              old.height - f.maxY(), &top, &height);
        // Shrinking can take more than a part has, so the size stops at zero.
        s->SetFrame(Rect(left, top, std::max(0.0, width), std::max(0.0, height)));
    }
}

void View::SetSuperview(View* s) {
    // Read before the pointer changes, so a move within the same window sends no window
    // notification.
    Window* before = window();
    superview_ = s;
    DidMoveToSuperview();
    if (MoveHookRef()) MoveHookRef()(this, s);
    if (window() != before) NotifyMovedToWindow();
}

// Tells the view first and then its subtree, parents before children.
void View::NotifyMovedToWindow() {
    DidMoveToWindow();
    for (auto& s : subviews_) s->NotifyMovedToWindow();
}

void View::AddSubview(const ViewRef& v) { InsertSubview(v, subviews_.size()); }

void View::InsertSubview(const ViewRef& v, size_t index) {
    // Adding a view to itself or to one of its own descendants would close a loop in the tree and
    // make the walks up and down it endless.
    if (!v || v.get() == this || IsDescendantOf(v.get())) return;
    // Holds the view while its old parent lets go of what may be the last reference.
    ViewRef keep = v;
    // Leaves the old parent without a SetSuperview(nullptr), so the callbacks see one move, and a
    // first responder inside the view keeps its role.
    if (v->superview_) {
        auto& sib = v->superview_->subviews_;
        sib.erase(std::remove(sib.begin(), sib.end(), v), sib.end());
    }
    // Limited after the removal, which may have shortened this same list: adding the last of three
    // subviews again asks for index 3 but gets 2.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), v);
    v->SetSuperview(this);
    SetNeedsLayout();
}

void View::InsertSubviewBelow(const ViewRef& v, const View* sibling) {
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) return InsertSubview(v, i);
    // When the sibling is not found, the view goes to the front.
    AddSubview(v);
}

void View::InsertSubviewAbove(const ViewRef& v, const View* sibling) {
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) return InsertSubview(v, i + 1);
    AddSubview(v);
}

// Only the order changes: the superview stays, so no move callbacks run and no layout is
// requested.
void View::BringSubviewToFront(const View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewRef& s) { return s.get() == v; });
    if (it == subviews_.end()) return;
    ViewRef keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::SendSubviewToBack(const View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewRef& s) { return s.get() == v; });
    if (it == subviews_.end()) return;
    ViewRef keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

void View::RemoveFromSuperview() {
    if (!superview_) return;
    // The superview may hold the last reference, and the steps below still use this view.
    ViewRef keep = shared_from_this();
    // A detached subtree must not go on holding the first responder, whether it is this view or
    // one deeper down.
    if (g_firstResponder && (g_firstResponder == this || g_firstResponder->IsDescendantOf(this)))
        g_firstResponder = nullptr;
    auto& sib = superview_->subviews_;
    sib.erase(std::remove(sib.begin(), sib.end(), keep), sib.end());
    // Must come before SetSuperview, which clears the pointer.
    superview_->SetNeedsLayout();
    SetSuperview(nullptr);
}

// A view counts as its own descendant; null is nobody's ancestor and gives false.
bool View::IsDescendantOf(const View* v) const {
    for (const View* p = this; p; p = p->superview_)
        if (p == v) return true;
    return false;
}

// Searches depth first, starting with the view itself, so among equal tags the first in that order
// wins.
View* View::ViewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* v = s->ViewWithTag(tag)) return v;
    return nullptr;
}

Window* View::window() const { return superview_ ? superview_->window() : nullptr; }

void View::SetMoveHook(MoveHook hook) { MoveHookRef() = std::move(hook); }
void View::SetDestroyHook(DestroyHook hook) { DestroyHookRef() = std::move(hook); }

void View::LayoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so that a request made during LayoutSubviews stays for the next
        // pass.
        needsLayout_ = false;
        LayoutSubviews();
    }
    // Subviews are visited even when this view needed no layout, since each keeps its own flag.
    // The copy allows their layout to change the list.
    auto subs = subviews_;
    for (auto& s : subs) s->LayoutIfNeeded();
}

void View::Draw(Canvas&) {}

Size View::SizeThatFits(Size) const { return bounds_.size; }

void View::SizeToFit() {
    // A limit so large that it hardly constrains the answer. The default SizeThatFits ignores it
    // and returns the present size.
    const Size s = SizeThatFits({1e6, 1e6});
    const Rect f = frame();
    SetFrame(Rect(f.x(), f.y(), s.width, s.height));
}

bool View::PointInside(Point p) const { return bounds_.Contains(p); }

// Finds the deepest view under the point, given in this view's own coordinates. A point outside a
// view never reaches its subviews, even where they stick out.
View* View::HitTest(Point p) {
    if (hidden_ || alpha_ < 0.01f || !interaction_) return nullptr;
    if (!PointInside(p)) return nullptr;
    // Backwards, because the last subview is in front.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* s = it->get();
        if (View* hit = s->HitTest(s->ConvertFrom(p, this))) return hit;
    }
    // Null lets the search in the superview go on to the sibling behind.
    return TakesOwnTouches() ? this : nullptr;
}

Transform View::ToWindow() const {
    // bounds point -> superview: centre + T(p - anchor).
    const Point bc = AnchorInBounds();
    Transform local = Transform::Translation(center_.x, center_.y)
                          .Concat(transform_.Flat())
                          .Concat(Transform::Translation(-bc.x, -bc.y));
    if (!superview_) {
        // The window itself: its frame is the screen.
        return local;
    }
    // The argument of Concat is applied first: the point goes into the superview's coordinates and
    // from there up to the window.
    return superview_->ToWindow().Concat(local);
}

// Goes through window coordinates, which are also the result when `to` is null. A transform
// without an inverse, such as a scale of zero, returns the window point unchanged.
Point View::ConvertTo(Point p, const View* to) const {
    const Point w = ToWindow().Apply(p);
    if (!to) return w;
    Transform inv;
    if (!to->ToWindow().Invert(&inv)) return w;
    return inv.Apply(w);
}

Point View::ConvertFrom(Point p, const View* from) const {
    const Point w = from ? from->ToWindow().Apply(p) : p;
    Transform inv;
    if (!ToWindow().Invert(&inv)) return w;
    return inv.Apply(w);
}

Rect View::ConvertRectTo(const Rect& r, const View* to) const {
    const Point a = ConvertTo(r.origin, to), b = ConvertTo({r.maxX(), r.maxY()}, to);
    // A mirroring transform swaps the corners; taking minimum and absolute difference keeps the
    // size from going negative.
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

Point Touch::LocationIn(const View* v) const { return v ? v->ConvertFrom(location, nullptr) : location; }

// Touches a view does not handle go to its superview, as on the phone.
void View::TouchesBegan(const std::vector<Touch>& t) {
    if (superview_) superview_->TouchesBegan(t);
}
void View::TouchesMoved(const std::vector<Touch>& t) {
    if (superview_) superview_->TouchesMoved(t);
}
void View::TouchesEnded(const std::vector<Touch>& t) {
    if (superview_) superview_->TouchesEnded(t);
}
void View::TouchesCancelled(const std::vector<Touch>& t) {
    if (superview_) superview_->TouchesCancelled(t);
}

bool View::KeyPressed(const std::string&) { return false; }
void View::InsertText(const std::string&) {}

bool View::BecomeFirstResponder() {
    if (!CanBecomeFirstResponder()) return false;
    // Replaces the previous responder without asking or telling it.
    g_firstResponder = this;
    return true;
}

void View::ResignFirstResponder() {
    if (g_firstResponder == this) g_firstResponder = nullptr;
}

View* View::FirstResponder() { return g_firstResponder; }

void View::AddGestureRecognizer(std::shared_ptr<GestureRecognizer> g) {
    if (!g) return;
    // A plain back pointer to the view, set while `g` still holds the recogniser; the next line
    // moves it away.
    g->view_ = this;
    gestures_.push_back(std::move(g));
}

}  // namespace tamor_platform
