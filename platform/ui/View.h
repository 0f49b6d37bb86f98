#pragma once
// Views of the toolkit: a tree of rectangles with a frame in the superview,
// bounds of their own (the origin scrolls the content), a centre, a
// transform, alpha, colour and clipping; autoresizing of subviews when a
// view's size changes; hit tests and point conversions; touches; and
// content drawn once into a cached bitmap until the view asks to redraw.
// Main thread only. Views are shared: a superview holds its subviews.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Life.h"

namespace tamor_platform {

class View;
using ViewRef = std::shared_ptr<View>;

// Gives a view class its name and its ancestors' names (pages are found by
// name in tests and dumps).
#define TAMOR_UI_CLASS(Name, Base)                                  \
public:                                                             \
    const char* ClassName() const override { return #Name; }        \
    void ClassNames(std::vector<std::string>& out) const override { \
        out.push_back(#Name);                                       \
        Base::ClassNames(out);                                      \
    }                                                               \
                                                                    \
private:

enum Autoresizing : unsigned {
    kResizeNone = 0,
    kFlexibleLeftMargin = 1 << 0,
    kFlexibleWidth = 1 << 1,
    kFlexibleRightMargin = 1 << 2,
    kFlexibleTopMargin = 1 << 3,
    kFlexibleHeight = 1 << 4,
    kFlexibleBottomMargin = 1 << 5,
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    int id = 0;  // the same for one finger from began to ended
    TouchPhase phase = TouchPhase::Began;
    Point location;          // in the window (screen points)
    Point previousLocation;  // in the window
    uint64_t timestampMs = 0;
    int tapCount = 1;
    View* view = nullptr;   // the view the touch began in
    Point startLocation;    // where it began (window points)
    uint64_t startMs = 0;   // when it began
    bool movedFar = false;  // went over the tap slop
    // Another finger was down at some moment of this one: a gesture of
    // several fingers, never a tap of one.
    bool multiTouch = false;
    // The location in view's coordinates.
    Point LocationIn(const View* view) const;
};

class Window;

class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <class T, class... A>
    static std::shared_ptr<T> Make(A&&... args) {
        return std::make_shared<T>(std::forward<A>(args)...);
    }

    virtual const char* ClassName() const { return "View"; }
    virtual void ClassNames(std::vector<std::string>& out) const { out.push_back("View"); }
    // Own class and its ancestors', most derived first.
    std::vector<std::string> ClassChain() const;
    bool IsKindOf(const std::string& className) const;

    // ---- geometry ----
    Rect frame() const;
    void SetFrame(const Rect& frame);
    const Rect& bounds() const { return bounds_; }
    void SetBounds(const Rect& bounds);
    Point center() const { return center_; }
    void SetCenter(Point c);
    const Transform& transform() const { return transform_; }
    void SetTransform(const Transform& t);
    // The point of the bounds, in fractions of its sides, that center()
    // places in the superview and the transform turns and scales about;
    // (0.5, 0.5) unless set.
    Point anchorPoint() const { return anchor_; }
    // Moves the anchor without moving the view on screen (center() follows).
    void SetAnchorPoint(Point p);
    // The anchor in bounds points.
    Point AnchorInBounds() const {
        return {bounds_.x() + anchor_.x * bounds_.width(), bounds_.y() + anchor_.y * bounds_.height()};
    }

    float alpha() const { return alpha_; }
    void SetAlpha(float a);
    bool hidden() const { return hidden_; }
    void SetHidden(bool h);
    // A promise that the view fills its bounds with opaque colour.
    bool opaque() const { return opaque_; }
    void SetOpaque(bool on) { opaque_ = on; }
    int tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    Color backgroundColor() const { return background_; }
    void SetBackgroundColor(Color c);
    bool clipsToBounds() const { return clips_; }
    void SetClipsToBounds(bool c) { clips_ = c; }
    // Off: neither the view nor its subviews take touches. A view that only
    // shows something (a label, a picture) takes none itself until this is
    // turned on for it or it has a gesture recogniser: a touch on it goes to
    // what lies beneath, while its subviews still take theirs.
    bool userInteractionEnabled() const { return interaction_; }
    void SetUserInteractionEnabled(bool on) {
        interaction_ = on;
        interactionAsked_ = on;
    }
    // A touch that lands on the view and on none of its subviews is the
    // view's own.
    bool TakesOwnTouches() const { return !ShowsOnly() || interactionAsked_ || !gestures_.empty(); }
    bool multipleTouchEnabled() const { return multiTouch_; }
    void SetMultipleTouchEnabled(bool on) { multiTouch_ = on; }
    unsigned autoresizingMask() const { return autoresizing_; }
    void SetAutoresizingMask(unsigned mask) { autoresizing_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void SetAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

    // ---- tree ----
    View* superview() const { return superview_; }
    const std::vector<ViewRef>& subviews() const { return subviews_; }
    void AddSubview(const ViewRef& v);
    void InsertSubview(const ViewRef& v, size_t index);
    void InsertSubviewBelow(const ViewRef& v, const View* sibling);
    void InsertSubviewAbove(const ViewRef& v, const View* sibling);
    void BringSubviewToFront(const View* v);
    void SendSubviewToBack(const View* v);
    void RemoveFromSuperview();
    bool IsDescendantOf(const View* v) const;
    // Depth first, this view included; null when none has the tag.
    View* ViewWithTag(int tag);
    // The window the view is in, null when not in one.
    virtual Window* window() const;
    // Expires when the view is destroyed (watched from its constructor on).
    std::weak_ptr<const void> life() const { return life_.Watch(); }

    // Called on every view after it moved to a new superview (null when
    // removed) and when it is destroyed: for leak and layout checks.
    using MoveHook = std::function<void(View* view, View* newSuperview)>;
    using DestroyHook = std::function<void(View* view)>;
    static void SetMoveHook(MoveHook hook);
    static void SetDestroyHook(DestroyHook hook);

    // One process-wide observer, called after every SetNeedsLayout,
    // SetNeedsDisplay and SetFrame, wherever they run (a debugging aid
    // watches the tree for changes with it; it only sets a flag). Null: none.
    using ChangeObserver = void (*)();
    static void SetChangeObserver(ChangeObserver observer) { changeObserver_.store(observer); }
    static ChangeObserver changeObserver() { return changeObserver_.load(); }

    // ---- layout and drawing ----
    void SetNeedsLayout() {
        needsLayout_ = true;
        NotifyChange();
    }
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view (when asked) and then its subviews.
    void LayoutIfNeeded();
    // Content must be drawn again before the next frame.
    void SetNeedsDisplay() {
        ++contentVersion_;
        NotifyChange();
    }
    uint64_t contentVersion() const { return contentVersion_; }
    // Draws the view's own content over its background; views that draw
    // nothing leave HasContent false and no bitmap is kept for them.
    virtual bool HasContent() const { return false; }
    virtual void Draw(Canvas& canvas);
    // The size that fits the content (label text, button title...).
    virtual Size SizeThatFits(Size limit) const;
    void SizeToFit();

    // ---- hit tests and conversions ----
    virtual bool PointInside(Point p) const;
    // The deepest visible, interactive view at p (in this view's points),
    // last subviews first; null when p is outside or the view takes no
    // touches (hidden, alpha < 0.01, interaction off, or p on a view that
    // only shows and on none of its subviews).
    virtual View* HitTest(Point p);
    Point ConvertTo(Point p, const View* to) const;  // null: the window
    Point ConvertFrom(Point p, const View* from) const;
    Rect ConvertRectTo(const Rect& r, const View* to) const;
    // This view's points to window points and back.
    Transform ToWindow() const;

    // ---- touches ----
    virtual void TouchesBegan(const std::vector<Touch>& touches);
    virtual void TouchesMoved(const std::vector<Touch>& touches);
    virtual void TouchesEnded(const std::vector<Touch>& touches);
    virtual void TouchesCancelled(const std::vector<Touch>& touches);

    // Keys for the first responder ("Escape", "Return", "Backspace" or text).
    virtual bool KeyPressed(const std::string& key);
    virtual void InsertText(const std::string& text);
    virtual bool CanBecomeFirstResponder() const { return false; }
    bool BecomeFirstResponder();
    void ResignFirstResponder();
    static View* FirstResponder();

    // What a dump and "tap-text" see: the text and image the view shows.
    virtual std::string VisibleText() const { return {}; }
    virtual std::string ImageName() const { return {}; }
    // A scroll position to report; false for views that do not scroll.
    virtual bool ContentOffsetFor(Point* /*offset*/) const { return false; }

    // Gesture recognisers attached to the view see its touches first.
    void AddGestureRecognizer(std::shared_ptr<class GestureRecognizer> g);
    const std::vector<std::shared_ptr<class GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // ---- animation ----
    // Runs changes, and animates every frame, bounds, centre, alpha,
    // transform, colour and content-offset change they make from the old
    // value to the new over durationMs; completion(finished) runs on the run
    // loop when all are done.
    // EaseIn starts slowly and ends at full speed (t squared); EaseOut
    // starts at full speed and slows to the end.
    enum class Curve { EaseInOut, Linear, EaseIn, EaseOut };
    static void Animate(uint64_t durationMs, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = nullptr, Curve curve = Curve::EaseInOut,
                        uint64_t delayMs = 0);
    static bool AnimationsRunning();
    // Jumps every running animation to its end (tests, shots).
    static void FinishAnimations();
    // Brings every running animation to the clock's reading now (a shot
    // between two frames shows the moment it is taken).
    static void AdvanceAnimations();

    // ---- layer animations ----
    // These change only what is drawn (the presentation), never the view's
    // properties; a key names each, and a new one under a key replaces the
    // old. onStop(finished) runs on the run loop when one ends (false when
    // it was removed or replaced).
    struct Presentation {
        Point offset;                   // added to center()
        double scaleX = 1, scaleY = 1;  // about the anchor point, after the transform
        float alpha = 1;
    };
    const Presentation& presentation() const { return presentation_; }
    // Key-frame animation of the scale ("transform.scale"): values at key
    // times (fractions of the duration, rising from 0 to 1), linear in
    // between. Kept at its last value when it ends unless removedOnCompletion.
    struct KeyframeScale {
        std::vector<double> values, keyTimes;
        uint64_t durationMs = 250;
        bool removedOnCompletion = true;
        std::function<void(bool finished)> onStop;
    };
    void AddScaleAnimation(const std::string& key, KeyframeScale animation);
    // A transition of the view's picture: what it shows now is captured and
    // gives way to what it shows after the changes that follow, over the
    // duration. Fade cross-fades; Push slides the new picture in from the
    // side named and the old one out the other way; Flip turns the view
    // about its vertical axis. Nothing is drawn for a view with no superview.
    enum class TransitionType { Fade, Push, Flip };
    enum class TransitionFrom { Right, Left, Top, Bottom };
    struct Transition {
        TransitionType type = TransitionType::Fade;
        TransitionFrom from = TransitionFrom::Right;  // Push: the side the new picture comes from
        uint64_t durationMs = 250;
        Curve curve = Curve::EaseInOut;
        std::function<void(bool finished)> onStop;
    };
    void AddTransition(const std::string& key, Transition transition);
    void RemoveAnimation(const std::string& key);
    void RemoveAllAnimations();
    bool HasAnimation(const std::string& key) const;
    std::vector<std::string> AnimationKeys() const;
    // The view and its subviews drawn into an image of its bounds at the
    // screen's scale (GL content is left out).
    std::shared_ptr<const class Image> Capture();

protected:
    // True for views that show and do not act (labels, pictures).
    virtual bool ShowsOnly() const { return false; }
    virtual void LayoutSubviews() {}
    virtual void DidMoveToSuperview() {}
    virtual void DidMoveToWindow() {}
    virtual void BoundsSizeChanged(Size /*old*/) {}
    // Records a property change for a running Animate; false when none runs.
    bool RecordAnimation(int property, const std::vector<double>& from, const std::vector<double>& to);
    virtual void ApplyAnimated(int property, const std::vector<double>& v);

    void ResizeSubviews(Size old);
    void NotifyMovedToWindow();
    void SetSuperview(View* s);

private:
    friend class Animator;
    friend class LayerAnimator;
    Presentation presentation_;
    Point anchor_{0.5, 0.5};
    static void NotifyChange() {
        if (ChangeObserver o = changeObserver_.load(std::memory_order_relaxed)) o();
    }
    static std::atomic<ChangeObserver> changeObserver_;
    Rect bounds_;
    Point center_;
    Transform transform_;
    float alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = false;
    int tag_ = 0;
    Color background_ = Color::Clear();
    bool clips_ = false;
    bool interaction_ = true;
    bool interactionAsked_ = false;  // turned on by the view's owner
    bool multiTouch_ = false;
    unsigned autoresizing_ = kResizeNone;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    uint64_t contentVersion_ = 1;
    View* superview_ = nullptr;
    std::vector<ViewRef> subviews_;
    std::vector<std::shared_ptr<class GestureRecognizer>> gestures_;
    Life life_;
};

// Animatable properties (RecordAnimation / ApplyAnimated).
enum AnimatedProperty { kAnimBounds = 1, kAnimCenter, kAnimAlpha, kAnimTransform, kAnimColor, kAnimOffset };

}  // namespace tamor_platform
