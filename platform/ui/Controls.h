#pragma once
// The toolkit's controls: label, button, image view, scroll view, table
// view, text field, switch, tap recogniser, progress overlay, alert, and the
// GL content view that draws by callback into a framebuffer of its own.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/View.h"

namespace tamor_platform {

// ---- gestures ----
// Recognisers see the touches of their view and of its subviews before the
// view does. A discrete one (tap, swipe) goes from Possible to Ended or
// Failed; a continuous one (pan, long press) to Began, Changed and Ended.
// Its action runs on Began, Changed and Ended. Once one has recognised, the
// others on the same touches fail, and unless told otherwise the view's
// touches are cancelled. One that must wait for others to fail recognises
// only when they have; it fails when one of them recognises.
enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer;
class GestureDelegate {
public:
    virtual ~GestureDelegate() = default;
    // False: the recogniser never sees this touch (a tap on a button left
    // to the button).
    virtual bool ShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    virtual ~GestureRecognizer();
    View* view() const { return view_; }
    bool enabled = true;
    // Off: the touch still ends normally in the view after the recogniser
    // fired (a tap outside a popup that must not steal the popup's taps).
    bool cancelsTouchesInView = true;
    GestureDelegate* delegate = nullptr;  // not owned
    GestureState state() const { return state_; }
    // Recognises only after other has failed.
    void RequireToFail(std::shared_ptr<GestureRecognizer> other);
    // Where the (first) touch is, in v's points (null: the window).
    Point LocationIn(const View* v) const;
    // The touch's screen point (window points) at the last event.
    Point touchLocation() const { return current_; }

    // ---- called by the screen ----
    void Handle(TouchPhase phase, const std::vector<Touch>& touches);
    // Runs the action for a state change unless others must fail first;
    // true when the recogniser recognised (now or before) on these touches.
    bool Settle();
    bool recognised() const { return recognised_; }
    // Another recogniser took the touches.
    void Fail();
    bool tracking() const { return !active_.empty(); }

protected:
    virtual void Began(const Touch&) {}
    virtual void Moved(const Touch&) {}
    virtual void Ended(const Touch&) = 0;
    virtual void Reset() {}
    virtual void Fire() = 0;
    void SetState(GestureState s);
    Point start_, current_;  // window points
    uint64_t startMs_ = 0, currentMs_ = 0;

private:
    friend class View;
    View* view_ = nullptr;
    GestureState state_ = GestureState::Possible;
    bool dirty_ = false, recognised_ = false;
    std::vector<int> active_;
    std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
};

// Fires when a finger lifts inside the view with the wanted tap count and
// did not move over 10 points.
class TapRecognizer : public GestureRecognizer {
public:
    TapRecognizer(int taps, std::function<void(TapRecognizer&)> action) : taps_(taps), action_(std::move(action)) {}
    Point location;  // in the view, at the last recognition

protected:
    void Moved(const Touch& t) override;
    void Ended(const Touch& t) override;
    void Fire() override {
        if (action_) action_(*this);
    }

private:
    int taps_;
    std::function<void(TapRecognizer&)> action_;
};

// A finger dragged over 10 points: Began, Changed as it moves, Ended.
class PanRecognizer : public GestureRecognizer {
public:
    explicit PanRecognizer(std::function<void(PanRecognizer&)> action) : action_(std::move(action)) {}
    // How far the finger went since it began (or since SetTranslation), in
    // v's points; its speed in v's points a second.
    Point TranslationIn(const View* v) const;
    void SetTranslation(Point p, const View* v);
    Point VelocityIn(const View* v) const;

protected:
    void Began(const Touch& t) override;
    void Moved(const Touch& t) override;
    void Ended(const Touch& t) override;
    void Fire() override {
        if (action_) action_(*this);
    }

private:
    std::function<void(PanRecognizer&)> action_;
    Point origin_;  // window point translations count from
    Point offset_;  // what SetTranslation put at the origin (in the last view given)
    const View* offsetView_ = nullptr;
    Point velocity_;  // window points per second
    Point last_;
    uint64_t lastMs_ = 0;
};

// Directions of a swipe (bits).
enum SwipeDirection : unsigned { kSwipeRight = 1, kSwipeLeft = 2, kSwipeUp = 4, kSwipeDown = 8 };

// A quick stroke of at least 30 points in one of the directions, mostly
// straight, within half a second.
class SwipeRecognizer : public GestureRecognizer {
public:
    SwipeRecognizer(unsigned directions, std::function<void(SwipeRecognizer&)> action)
        : direction(directions), action_(std::move(action)) {}
    unsigned direction;  // the directions it takes
    unsigned recognisedDirection = 0;

protected:
    void Moved(const Touch& t) override;
    void Ended(const Touch& t) override;
    void Fire() override {
        if (action_) action_(*this);
    }

private:
    bool Check(const Touch& t, bool final);
    std::function<void(SwipeRecognizer&)> action_;
};

// A finger held still (within 10 points) for minimumPressMs: Began then,
// Changed as it moves, Ended when it lifts.
class LongPressRecognizer : public GestureRecognizer {
public:
    explicit LongPressRecognizer(std::function<void(LongPressRecognizer&)> action) : action_(std::move(action)) {}
    ~LongPressRecognizer() override;
    uint64_t minimumPressMs = 500;
    double allowableMovement = 10;

protected:
    void Began(const Touch& t) override;
    void Moved(const Touch& t) override;
    void Ended(const Touch& t) override;
    void Reset() override;
    void Fire() override {
        if (action_) action_(*this);
    }

private:
    std::function<void(LongPressRecognizer&)> action_;
    unsigned long timer_ = 0;
};

// ---- controls ----
enum ControlEvent : unsigned {
    kTouchDown = 1 << 0,
    kTouchUpInside = 1 << 1,
    kTouchUpOutside = 1 << 2,
    kValueChanged = 1 << 3,
    kTouchCancel = 1 << 4,
};

enum ControlState : unsigned { kStateNormal = 0, kStateHighlighted = 1, kStateDisabled = 2, kStateSelected = 4 };

class Control : public View {
    TAMOR_UI_CLASS(Control, View)
public:
    using View::View;
    using Action = std::function<void(Control& sender, unsigned event)>;
    // Calls action for the events; owner removes them together.
    void AddTarget(const void* owner, unsigned events, Action action);
    void RemoveTargets(const void* owner);
    void SendActions(unsigned events);

    bool enabled() const { return enabled_; }
    void SetEnabled(bool on) {
        enabled_ = on;
        SetNeedsDisplay();
    }
    bool highlighted() const { return highlighted_; }
    void SetHighlighted(bool on) {
        highlighted_ = on;
        SetNeedsDisplay();
    }
    bool selected() const { return selected_; }
    void SetSelected(bool on) {
        selected_ = on;
        SetNeedsDisplay();
    }
    unsigned state() const;

    View* HitTest(Point p) override;
    void TouchesBegan(const std::vector<Touch>& t) override;
    void TouchesMoved(const std::vector<Touch>& t) override;
    void TouchesEnded(const std::vector<Touch>& t) override;
    void TouchesCancelled(const std::vector<Touch>& t) override;

private:
    struct Target {
        const void* owner;
        unsigned events;
        Action action;
    };
    std::vector<Target> targets_;
    bool enabled_ = true, highlighted_ = false, selected_ = false, tracking_ = false;
};

class Label : public View {
    TAMOR_UI_CLASS(Label, View)
public:
    explicit Label(const Rect& frame = {}, const std::string& text = {});
    const std::string& text() const { return text_; }
    void SetText(const std::string& t);
    void SetFont(const std::string& name, double size);
    double fontSize() const { return fontSize_; }
    // Empty for the system font.
    const std::string& fontName() const { return fontName_; }
    void SetTextColor(Color c);
    void SetAlignment(TextAlignment a);
    void SetNumberOfLines(int n);  // 0: as many as fit

    bool HasContent() const override { return !text_.empty(); }
    void Draw(Canvas& c) override;
    Size SizeThatFits(Size limit) const override;
    std::string VisibleText() const override { return text_; }

private:
    std::string text_, fontName_;
    double fontSize_ = 17;
    Color color_ = Color::Black();
    TextAlignment align_ = TextAlignment::Left;
    int lines_ = 1;
};

class Button : public Control {
    TAMOR_UI_CLASS(Button, Control)
public:
    explicit Button(const Rect& frame = {});
    void SetTitle(const std::string& t, unsigned state = kStateNormal);
    void SetTitleColor(Color c, unsigned state = kStateNormal);
    void SetImage(ImageRef img, unsigned state = kStateNormal);
    void SetBackgroundImage(ImageRef img, unsigned state = kStateNormal);
    void SetFont(const std::string& name, double size);
    EdgeInsets contentInsets, titleInsets, imageInsets;
    std::string CurrentTitle() const;
    ImageRef CurrentImage() const;
    ImageRef CurrentBackgroundImage() const;

    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;
    Size SizeThatFits(Size limit) const override;
    std::string VisibleText() const override { return CurrentTitle(); }
    std::string ImageName() const override;

private:
    template <class T>
    static T ForState(const std::map<unsigned, T>& m, unsigned state) {
        auto it = m.find(state);
        if (it == m.end() && (state & kStateHighlighted)) it = m.find(kStateHighlighted);
        if (it == m.end() && (state & kStateDisabled)) it = m.find(kStateDisabled);
        if (it == m.end() && (state & kStateSelected)) it = m.find(kStateSelected);
        if (it == m.end()) it = m.find(kStateNormal);
        return it == m.end() ? T{} : it->second;
    }
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> colors_;
    std::map<unsigned, ImageRef> images_, backgrounds_;
    std::string fontName_;
    double fontSize_ = 17;
};

enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center };

class ImageView : public View {
    TAMOR_UI_CLASS(ImageView, View)
public:
    explicit ImageView(const Rect& frame = {}, ImageRef image = nullptr);
    ~ImageView() override;
    const ImageRef& image() const { return image_; }
    void SetImage(ImageRef img);
    void SetContentMode(ContentMode m);
    // Cycling through images, each shown durationMs / count.
    void SetAnimationImages(std::vector<ImageRef> images, uint64_t durationMs);
    void StartAnimating();
    void StopAnimating();
    bool animating() const { return timer_ != 0; }

    bool HasContent() const override { return CurrentImage() != nullptr; }
    void Draw(Canvas& c) override;
    Size SizeThatFits(Size) const override { return image_ ? image_->size() : Size{}; }
    std::string ImageName() const override;

private:
    ImageRef CurrentImage() const;
    ImageRef image_;
    ContentMode mode_ = ContentMode::ScaleToFill;
    std::vector<ImageRef> frames_;
    uint64_t duration_ = 0;
    size_t frame_ = 0;
    RunLoop::Id timer_ = 0;
};

class ScrollView;
class ScrollDelegate {
public:
    virtual ~ScrollDelegate() = default;
    virtual void DidScroll(ScrollView&) {}
    virtual void WillBeginDragging(ScrollView&) {}
    virtual void DidEndDragging(ScrollView&, bool /*decelerate*/) {}
    virtual void DidEndDecelerating(ScrollView&) {}
};

class ScrollView : public View {
    TAMOR_UI_CLASS(ScrollView, View)
public:
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;
    Size contentSize() const { return contentSize_; }
    void SetContentSize(Size s) { contentSize_ = s; }
    Point contentOffset() const { return bounds().origin; }
    void SetContentOffset(Point p, bool animated = false);
    bool pagingEnabled = false;
    bool bounces = true;
    bool scrollEnabled = true;
    ScrollDelegate* delegate = nullptr;  // not owned
    bool dragging() const { return dragging_; }
    bool decelerating() const { return decel_ != 0; }
    // The furthest offset the content allows.
    Point MaxOffset() const;

    void TouchesBegan(const std::vector<Touch>& t) override;
    void TouchesMoved(const std::vector<Touch>& t) override;
    void TouchesEnded(const std::vector<Touch>& t) override;
    void TouchesCancelled(const std::vector<Touch>& t) override;
    bool ContentOffsetFor(Point* offset) const override {
        *offset = contentOffset();
        return true;
    }

protected:
    void ApplyAnimated(int property, const std::vector<double>& v) override;
    virtual void OffsetChanged() {}

private:
    void SetOffsetRaw(Point p);
    void StartDeceleration();
    void StopDeceleration();
    Size contentSize_;
    bool dragging_ = false;
    Point lastTouch_, velocity_, target_;
    uint64_t lastTime_ = 0;
    RunLoop::Id decel_ = 0;
    uint64_t decelTime_ = 0;
};

class TableViewCell : public View {
    TAMOR_UI_CLASS(TableViewCell, View)
public:
    explicit TableViewCell(const std::string& reuseId);
    const std::string& reuseId() const { return reuseId_; }
    Label& textLabel() { return *label_; }
    ImageView& imageView() { return *image_; }
    // Subclasses draw their own selected state (or none).
    virtual void SetSelectedLook(bool on);
    int row = -1;

protected:
    void LayoutSubviews() override;

private:
    std::string reuseId_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ImageView> image_;
};

class TableView;
class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    virtual int NumberOfRows(TableView&) = 0;
    virtual std::shared_ptr<TableViewCell> CellForRow(TableView&, int row) = 0;
    virtual double HeightForRow(TableView&, int /*row*/) { return 44; }
    virtual void DidSelectRow(TableView&, int /*row*/) {}
};

class TableView : public ScrollView {
    TAMOR_UI_CLASS(TableView, ScrollView)
public:
    explicit TableView(const Rect& frame = {});
    TableDataSource* dataSource = nullptr;  // not owned
    void ReloadData();
    // A cell put aside for reuse under the identifier, or null.
    std::shared_ptr<TableViewCell> DequeueReusableCell(const std::string& reuseId);
    std::vector<TableViewCell*> VisibleCells() const;
    int selectedRow() const { return selected_; }
    void SelectRow(int row);
    Rect RectForRow(int row) const;
    int RowAt(Point contentPoint) const;
    size_t cellsCreated = 0;  // for reuse checks

    void TouchesEnded(const std::vector<Touch>& t) override;

protected:
    void LayoutSubviews() override;
    void OffsetChanged() override { SetNeedsLayout(); }

private:
    std::vector<double> tops_;  // row tops, one more than the rows
    std::map<int, std::shared_ptr<TableViewCell>> visible_;
    std::multimap<std::string, std::shared_ptr<TableViewCell>> reuse_;
    int selected_ = -1;
};

class TextField : public Control {
    TAMOR_UI_CLASS(TextField, Control)
public:
    explicit TextField(const Rect& frame = {});
    const std::string& text() const { return text_; }
    void SetText(const std::string& t);
    std::string placeholder;
    std::function<void(TextField&)> onReturn;
    bool CanBecomeFirstResponder() const override { return true; }
    bool KeyPressed(const std::string& key) override;
    void InsertText(const std::string& text) override;
    void TouchesEnded(const std::vector<Touch>& t) override;
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;
    std::string VisibleText() const override { return text_.empty() ? placeholder : text_; }

private:
    std::string text_;
};

class Switch : public Control {
    TAMOR_UI_CLASS(Switch, Control)
public:
    explicit Switch(const Rect& frame = {});
    bool on() const { return on_; }
    void SetOn(bool on);
    void TouchesEnded(const std::vector<Touch>& t) override;
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;

private:
    bool on_ = false;
};

// A dimmed rounded box in the middle of its host with a spinner, a text
// and/or a custom view.
class ProgressOverlay : public View {
    TAMOR_UI_CLASS(ProgressOverlay, View)
public:
    explicit ProgressOverlay(View* host);
    ~ProgressOverlay() override;
    std::string text;
    ViewRef customView;
    double margin = 20;
    bool spinner = true;
    void Show(bool animated);
    void Hide(bool animated);
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;
    std::string VisibleText() const override { return text; }
    Rect BoxRect() const;

private:
    View* host_;
    RunLoop::Id spin_ = 0;
    int step_ = 0;
};

class AlertView;
class AlertDelegate {
public:
    virtual ~AlertDelegate() = default;
    virtual void WillPresent(AlertView&) {}
    virtual void Clicked(AlertView&, int /*buttonIndex*/) {}
    virtual void DidDismiss(AlertView&, int /*buttonIndex*/) {}
};

// A box centred over the dimmed screen with a title, a message and a row of
// buttons, shown in a window of its own above the others.
class AlertView : public View {
    TAMOR_UI_CLASS(AlertView, View)
public:
    AlertView(const std::string& title, const std::string& message, const std::vector<std::string>& buttons);
    ~AlertView() override;
    std::string title, message;
    std::vector<std::string> buttons;
    AlertDelegate* delegate = nullptr;  // not owned
    std::function<void(AlertView&, int)> onDismiss;
    void Show();
    // Dismisses as if button index was clicked (-1: by code, no button);
    // the delegate hears Clicked only for a real button.
    void Dismiss(int buttonIndex, bool animated);
    bool visible() const { return window_ != nullptr; }
    static AlertView* Current();
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;
    std::string VisibleText() const override { return title; }
    // Laid out in this view's points: the box, its title and its message
    // (empty rectangles for an empty title or message).
    const Rect& boxFrame() const { return box_; }
    const Rect& titleFrame() const { return titleRect_; }
    const Rect& messageFrame() const { return messageRect_; }

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<class Window> window_;
    Rect box_, titleRect_, messageRect_;
};

// Content drawn with GL by a callback into a framebuffer object of the
// view's pixel size (colour and 16-bit depth), composed in place like any
// other view. The callback gets the pixel size; the view's bounds map to
// it with the projection the callback sets.
class GLContentView : public View {
    TAMOR_UI_CLASS(GLContentView, View)
public:
    using DrawFn = std::function<void(int pixelWidth, int pixelHeight)>;
    explicit GLContentView(const Rect& frame = {});
    ~GLContentView() override;
    void SetDrawCallback(DrawFn fn) { draw_ = std::move(fn); }
    const DrawFn& drawCallback() const { return draw_; }
    // GL objects of the renderer (texture, framebuffer, depth buffer).
    unsigned texture = 0, framebuffer = 0, depth = 0;
    int texWidth = 0, texHeight = 0;

private:
    DrawFn draw_;
};

}  // namespace tamor_platform
