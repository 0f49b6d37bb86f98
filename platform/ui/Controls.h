#pragma once
// The toolkit's controls: label, button, image view, scroll view, table
// view, text field, switch, tap recogniser, progress overlay, alert, and the
// GL content view that draws by callback into a framebuffer of its own.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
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

// A recogniser whose action takes the recogniser itself.
template <class Self>
class ActionRecognizer : public GestureRecognizer {
public:
    explicit ActionRecognizer(std::function<void(Self&)> action) : action_(std::move(action)) {}

protected:
    void Fire() override {
        if (action_) action_(static_cast<Self&>(*this));
    }

private:
    std::function<void(Self&)> action_;
};

// Fires when a finger lifts inside the view with the wanted tap count, did
// not move over 10 points and had no other finger down beside it.
class TapRecognizer : public ActionRecognizer<TapRecognizer> {
public:
    TapRecognizer(int taps, std::function<void(TapRecognizer&)> action)
        : ActionRecognizer(std::move(action)), taps_(taps) {}
    Point location;  // in the view, at the last recognition

protected:
    void Moved(const Touch& t) override;
    void Ended(const Touch& t) override;

private:
    int taps_;
};

// A finger dragged over 10 points: Began, Changed as it moves, Ended.
class PanRecognizer : public ActionRecognizer<PanRecognizer> {
public:
    using ActionRecognizer::ActionRecognizer;
    // How far the finger went since it began (or since SetTranslation), in
    // v's points; its speed in v's points a second.
    Point TranslationIn(const View* v) const;
    void SetTranslation(Point p, const View* v);
    Point VelocityIn(const View* v) const;

protected:
    void Began(const Touch& t) override;
    void Moved(const Touch& t) override;
    void Ended(const Touch& t) override;

private:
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
class SwipeRecognizer : public ActionRecognizer<SwipeRecognizer> {
public:
    SwipeRecognizer(unsigned directions, std::function<void(SwipeRecognizer&)> action)
        : ActionRecognizer(std::move(action)), direction(directions) {}
    unsigned direction;  // the directions it takes
    unsigned recognisedDirection = 0;

protected:
    void Moved(const Touch& t) override;
    void Ended(const Touch& t) override;

private:
    bool Check(const Touch& t, bool final);
};

// A finger held still (within 10 points) for minimumPressMs: Began then,
// Changed as it moves, Ended when it lifts.
class LongPressRecognizer : public ActionRecognizer<LongPressRecognizer> {
public:
    using ActionRecognizer::ActionRecognizer;
    ~LongPressRecognizer() override;
    uint64_t minimumPressMs = 500;
    double allowableMovement = 10;

protected:
    void Began(const Touch& t) override;
    void Moved(const Touch& t) override;
    void Ended(const Touch& t) override;
    void Reset() override;

private:
    unsigned long timer_ = 0;
};

// ---- controls ----
enum ControlEvent : unsigned {
    kTouchDown = 1 << 0,
    kTouchUpInside = 1 << 1,
    kTouchUpOutside = 1 << 2,
    kValueChanged = 1 << 3,
    kTouchCancel = 1 << 4,
    // Text fields: editing began, the text changed, editing ended.
    kEditingDidBegin = 1 << 5,
    kEditingChanged = 1 << 6,
    kEditingDidEnd = 1 << 7,
};

enum ControlState : unsigned { kStateNormal = 0, kStateHighlighted = 1, kStateDisabled = 2, kStateSelected = 4 };

class Control : public View {
    TAMOR_UI_CLASS(Control, View)
public:
    using View::View;
    using Action = std::function<void(Control& sender, unsigned event)>;
    // Calls action for the events; owner removes them together.
    void AddTarget(const void* owner, unsigned events, Action action);
    // An owner with a life (a view, a page, an alert) is held weakly: once
    // it has gone its actions are never called (a button may outlive the
    // page it calls, kept by a finger still on it).
    template <class Owner, class = decltype(std::declval<const Owner&>().life())>
    void AddTarget(const Owner* owner, unsigned events, Action action) {
        targets_.push_back({owner, owner->life(), true, events, std::move(action)});
    }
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
        std::weak_ptr<const void> life;
        bool watched;  // life is the owner's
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
    // The text drawn once more beneath itself, moved by the offset (points;
    // one up by default), in the colour; none while the colour is clear
    // (the default).
    void SetShadowColor(Color c);
    void SetShadowOffset(Size offset);
    Color textColor() const { return color_; }
    TextAlignment alignment() const { return align_; }
    int numberOfLines() const { return lines_; }
    Color shadowColor() const { return shadowColor_; }
    Size shadowOffset() const { return shadowOffset_; }

    bool HasContent() const override { return !text_.empty(); }
    void Draw(Canvas& c) override;
    // One line: the text's own size. More lines: wrapped to the limit's
    // width (at most numberOfLines of them).
    Size SizeThatFits(Size limit) const override;
    std::string VisibleText() const override { return text_; }

protected:
    bool ShowsOnly() const override { return true; }

private:
    std::string text_, fontName_;
    double fontSize_ = 17;
    Color color_ = Color::Black();
    TextAlignment align_ = TextAlignment::Left;
    int lines_ = 1;
    Color shadowColor_ = Color::Clear();
    Size shadowOffset_{0, -1};
};

// A label of marked-up text: <font size=N color='#RRGGBB'> (either
// attribute may be left out), <b>, <br> and the entities &lt; &gt; &amp;
// &quot; &nbsp;; other tags are dropped. Text outside the tags takes the
// label's font and colour. The runs wrap at the label's width, lines set
// from the top; dumps and tap-text see the text without its markup.
class RichTextLabel : public Label {
    TAMOR_UI_CLASS(RichTextLabel, Label)
public:
    explicit RichTextLabel(const Rect& frame = {}, const std::string& markup = {});
    struct Run {
        std::string text;
        double size = 0;  // 0: the label's
        bool hasColor = false;
        Color color;
        bool bold = false;
    };
    static std::vector<Run> Parse(const std::string& markup);
    static std::string PlainText(const std::string& markup);
    // The size the text takes at the label's width (unbounded when 0).
    Size OptimumSize() const;

    void Draw(Canvas& c) override;
    Size SizeThatFits(Size limit) const override;
    std::string VisibleText() const override { return PlainText(text()); }

private:
    struct Piece {
        std::string text;
        double x = 0, width = 0, size = 0;
        Color color;
        bool bold = false;
    };
    struct Line {
        std::vector<Piece> pieces;
        double width = 0, height = 0;
    };
    std::vector<Line> Layout(double width) const;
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
    Color CurrentTitleColor() const;
    // Where the title's text is drawn in the button's bounds (its measured
    // width from where it starts; empty without a title).
    Rect TitleFrame() const;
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

protected:
    bool ShowsOnly() const override { return true; }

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
    // Room around the content: the offset may go from (-left, -top) to the
    // content's far edges plus right and bottom.
    EdgeInsets contentInset;
    // The nearest and furthest offsets the content allows.
    Point MinOffset() const { return {-contentInset.left, -contentInset.top}; }
    Point MaxOffset() const;
    // A drag that way moves the content (sideways only over wider content;
    // up and down over taller content, or bouncing).
    bool CanScroll(bool horizontal) const;
    // The view scrolls with this finger (it follows one finger at a time).
    bool FollowsTouch(int id) const { return touchId_ >= 0 && touchId_ == id; }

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
    void DidMoveToWindow() override;
    virtual void OffsetChanged() {}
    // Takes the first of the touches as the finger to follow; false when
    // another finger is followed already (the touches are not for us).
    bool Follow(const std::vector<Touch>& t);
    // The followed finger among the touches; null when it is not there.
    const Touch* Followed(const std::vector<Touch>& t) const;
    void Unfollow() { touchId_ = -1; }
    // A finger that lifts without having moved over the slop and alone on
    // the screen: a tap on the content.
    static bool IsTap(const Touch& t) { return !t.movedFar && !t.multiTouch; }
    // Coasts from the offset to where the last drag's speed (or the page)
    // takes it; the delegate hears the end. A coast running is stopped
    // first.
    void StartDeceleration();
    void StopDeceleration();

private:
    void SetOffsetRaw(Point p);
    Size contentSize_;
    bool dragging_ = false;
    int touchId_ = -1;
    Point lastTouch_, velocity_, target_;
    uint64_t lastTime_ = 0;
    RunLoop::Id decel_ = 0;
    uint64_t decelTime_ = 0;
};

// A row of a table: its section and its row in it.
struct IndexPath {
    int section = 0, row = 0;
    bool operator==(const IndexPath& o) const { return section == o.section && row == o.row; }
    bool operator!=(const IndexPath& o) const { return !(*this == o); }
    bool operator<(const IndexPath& o) const { return section != o.section ? section < o.section : row < o.row; }
    bool valid() const { return section >= 0 && row >= 0; }
};

// How rows come and go: None at once; Fade; the others slide the row
// (Top: a deleted row slides up under its neighbour, an inserted one comes
// down from above).
enum class RowAnimation { None, Fade, Right, Left, Top, Bottom, Middle, Automatic };
enum class EditingStyle { None, Delete, Insert };
enum class ScrollPosition { None, Top, Middle, Bottom };

// Cell states a cell hears of (bits).
enum CellState : unsigned { kCellStateEditing = 1, kCellStateShowingDeleteConfirmation = 2 };

class TableViewCell : public View {
    TAMOR_UI_CLASS(TableViewCell, View)
public:
    explicit TableViewCell(const std::string& reuseId);
    const std::string& reuseId() const { return reuseId_; }
    Label& textLabel() { return *label_; }
    ImageView& imageView() { return *image_; }
    // Subclasses draw their own selected state (or none).
    virtual void SetSelectedLook(bool on);
    // Before the cell shows or hides its delete confirmation or the editing
    // controls (CellState bits); a cell may set its confirmation picture here.
    virtual void WillTransitionToState(unsigned /*state*/) {}
    // Shown on the delete confirmation instead of the word "删除".
    ImageRef deleteConfirmationImage;
    int row = -1;
    int section = 0;
    IndexPath indexPath() const { return {section, row}; }

protected:
    void LayoutSubviews() override;

private:
    friend class TableView;
    std::string reuseId_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ImageView> image_;
    Rect slot_;  // where the table last put the cell
    ViewRef reorderControl_;
};

class TableView;
// A table's rows and what happens to them. A table of one section answers
// the row methods; a table of sections answers the ...At methods and the
// section methods (each falls back to the one-section form).
class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    virtual int NumberOfRows(TableView&) { return 0; }
    virtual std::shared_ptr<TableViewCell> CellForRow(TableView&, int /*row*/) { return nullptr; }
    virtual double HeightForRow(TableView&, int /*row*/) { return 44; }
    virtual void DidSelectRow(TableView&, int /*row*/) {}

    virtual int NumberOfSections(TableView&) { return 1; }
    virtual int NumberOfRowsInSection(TableView& t, int section) { return section == 0 ? NumberOfRows(t) : 0; }
    virtual std::shared_ptr<TableViewCell> CellForRowAt(TableView& t, IndexPath ip) { return CellForRow(t, ip.row); }
    virtual double HeightForRowAt(TableView& t, IndexPath ip) { return HeightForRow(t, ip.row); }
    virtual void DidSelectRowAt(TableView& t, IndexPath ip) { DidSelectRow(t, ip.row); }
    // Header and footer of a section: asked for a view only when the height
    // is above 0; a section with a height and no view leaves a gap.
    virtual double HeightForHeader(TableView&, int /*section*/) { return 0; }
    virtual double HeightForFooter(TableView&, int /*section*/) { return 0; }
    virtual ViewRef ViewForHeader(TableView&, int /*section*/) { return nullptr; }
    virtual ViewRef ViewForFooter(TableView&, int /*section*/) { return nullptr; }

    // Editing: a row that can be edited with the Delete style can be swiped
    // left to show its delete confirmation; tapping it commits the delete.
    virtual bool CanEditRow(TableView&, IndexPath) { return false; }
    virtual EditingStyle EditingStyleForRow(TableView&, IndexPath) { return EditingStyle::Delete; }
    virtual void CommitEditing(TableView&, EditingStyle, IndexPath) {}
    // Reordering (in editing mode, by the control at a row's right end): the
    // row dropped elsewhere is reported; the table then reloads.
    virtual bool CanMoveRow(TableView&, IndexPath) { return false; }
    virtual void MoveRow(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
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
    TableViewCell* CellForRow(IndexPath ip) const;
    int NumberOfSections() const { return static_cast<int>(sections_.size()); }
    int NumberOfRows(int section) const;

    // A view above the first section, scrolling with the rows.
    void SetTableHeaderView(ViewRef v);
    const ViewRef& tableHeaderView() const { return tableHeader_; }
    ViewRef HeaderView(int section) const;
    ViewRef FooterView(int section) const;

    // Selection (the one-section forms take the row of section 0).
    int selectedRow() const { return selected_.row; }
    IndexPath selectedIndexPath() const { return selected_; }
    void SelectRow(int row) { SelectRowAt({0, row}); }
    void SelectRowAt(IndexPath ip);

    // Geometry in content points.
    Rect RectForRow(int row) const { return RectForRowAt({0, row}); }
    Rect RectForRowAt(IndexPath ip) const;
    Rect RectForSection(int section) const;  // header, rows and footer
    Rect RectForHeader(int section) const;
    Rect RectForFooter(int section) const;
    // The row at a content point; row -1 when none is there.
    IndexPath IndexPathForRowAtPoint(Point contentPoint) const;
    // The row under a content point in its section; -1 when none.
    int RowAt(Point contentPoint) const { return IndexPathForRowAtPoint(contentPoint).row; }

    void ScrollToRow(IndexPath ip, ScrollPosition at, bool animated);
    // To the section's top (its header).
    void ScrollToSection(int section, ScrollPosition at, bool animated);

    // Rows the data source has already added, removed or changed. Inside
    // BeginUpdates / EndUpdates they are applied together at the end:
    // deletions and reloads name rows as they were, insertions as they are.
    void BeginUpdates();
    void EndUpdates();
    void InsertRows(const std::vector<IndexPath>& rows, RowAnimation animation);
    void DeleteRows(const std::vector<IndexPath>& rows, RowAnimation animation);
    void ReloadRows(const std::vector<IndexPath>& rows, RowAnimation animation);
    void ReloadSections(const std::vector<int>& sections, RowAnimation animation);

    // Editing mode shows the reorder control on rows that can move.
    bool editing() const { return editing_; }
    void SetEditing(bool on);
    // The row showing its delete confirmation (row -1: none).
    IndexPath deleteConfirmationRow() const { return swiped_; }
    void HideDeleteConfirmation();

    size_t cellsCreated = 0;  // for reuse checks

    void TouchesBegan(const std::vector<Touch>& t) override;
    void TouchesMoved(const std::vector<Touch>& t) override;
    void TouchesEnded(const std::vector<Touch>& t) override;
    void TouchesCancelled(const std::vector<Touch>& t) override;

protected:
    void LayoutSubviews() override;
    void OffsetChanged() override { SetNeedsLayout(); }

private:
    struct Section {
        double top = 0, header = 0, footer = 0;
        std::vector<double> tops;  // row tops, one more than the rows
        ViewRef headerView, footerView;
        double bottom() const { return (tops.empty() ? top + header : tops.back()) + footer; }
    };
    struct Updates {
        std::vector<IndexPath> inserted, deleted, reloaded;
        std::vector<int> sections;
        RowAnimation animation = RowAnimation::None;
    };
    void Measure();
    void Recycle(const std::shared_ptr<TableViewCell>& cell);
    void ApplyUpdates(const Updates& u);
    // Runs add (which appends to pending_) as one batch of updates.
    void Queue(const std::function<void()>& add, RowAnimation animation);
    void ShowDeleteConfirmation(IndexPath ip);
    void DecorateEditing(TableViewCell& cell);
    std::vector<Section> sections_;
    ViewRef tableHeader_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::multimap<std::string, std::shared_ptr<TableViewCell>> reuse_;
    IndexPath selected_{0, -1};
    int updateDepth_ = 0;
    Updates pending_;
    bool editing_ = false;
    // Swipe to delete and reordering, while a finger is down.
    enum class Gesture { None, Undecided, Swipe, Scroll, Reorder, Dismiss } gesture_ = Gesture::None;
    IndexPath touchRow_{0, -1}, swiped_{0, -1};
    Point touchStart_;
    double grab_ = 0;  // finger to the dragged row's top
    std::shared_ptr<Button> deleteButton_;
};

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class ReturnKey { Default, Go, Search, Done, Next, Send };

// One line of editable text: a placeholder while empty, a view at its left
// end, a clear button at its right end (when its mode says), hooks that may
// refuse to begin editing, to clear or to act on Return, and rectangles a
// subclass may place otherwise. The text changing sends kEditingChanged
// (and kValueChanged); editing sends kEditingDidBegin and kEditingDidEnd.
class TextField : public Control {
    TAMOR_UI_CLASS(TextField, Control)
public:
    explicit TextField(const Rect& frame = {});
    const std::string& text() const { return text_; }
    void SetText(const std::string& t);
    std::string placeholder;
    void SetFont(const std::string& name, double size);
    double fontSize() const { return fontSize_; }
    void SetTextColor(Color c);
    ReturnKey returnKeyType = ReturnKey::Default;
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    TextFieldViewMode leftViewMode = TextFieldViewMode::Always;
    void SetLeftView(ViewRef v);
    const ViewRef& leftView() const { return left_; }
    // Hooks; unset ones allow.
    std::function<bool(TextField&)> shouldBeginEditing, shouldClear, shouldReturn;
    // Called on Return after shouldReturn (which it does not depend on).
    std::function<void(TextField&)> onReturn;
    // Asked before typed or pasted text is added at the end; false drops it
    // (the hook may set the text itself).
    std::function<bool(TextField&, const std::string& inserted)> shouldInsertText;

    // Asks shouldBeginEditing, then takes the keyboard; false when refused.
    bool BeginEditing();
    void EndEditing();
    bool editing() const { return FirstResponder() == this; }
    bool ClearButtonShown() const;

    virtual Rect TextRectForBounds(const Rect& bounds) const;
    virtual Rect EditingRectForBounds(const Rect& bounds) const { return TextRectForBounds(bounds); }
    virtual Rect PlaceholderRectForBounds(const Rect& bounds) const { return TextRectForBounds(bounds); }
    virtual Rect LeftViewRectForBounds(const Rect& bounds) const;
    virtual Rect ClearButtonRectForBounds(const Rect& bounds) const;

    bool CanBecomeFirstResponder() const override { return true; }
    bool KeyPressed(const std::string& key) override;
    void InsertText(const std::string& text) override;
    void TouchesEnded(const std::vector<Touch>& t) override;
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;
    std::string VisibleText() const override { return text_.empty() ? placeholder : text_; }

protected:
    void LayoutSubviews() override;

private:
    bool LeftViewShown() const;
    std::string text_, fontName_;
    double fontSize_ = 17;
    Color color_ = Color::Black();
    ViewRef left_;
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

class ViewController;

// A dimmed rounded box in the middle of its host with a spinner, a text
// and/or a custom view.
//
// An overlay belongs to the page on top of its window's navigation stack
// when it is shown: it goes when that page leaves the top (popped, or
// another page pushed over it), whatever answer it still waits for, so a
// page that leaves cannot keep the next one covered.
class ProgressOverlay : public View {
    TAMOR_UI_CLASS(ProgressOverlay, View)
public:
    explicit ProgressOverlay(View* host);
    ~ProgressOverlay() override;
    // Hides every overlay shown that belongs to page.
    static void HideOverlaysOf(const ViewController* page);
    // The page the overlay belongs to; null for none (or one gone).
    std::shared_ptr<ViewController> owner() const { return owner_.lock(); }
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
    std::weak_ptr<ViewController> owner_;
};

class AlertView;
// A delegate that goes while an alert still names it (the page that showed
// it popped while the alert fades out) is forgotten by that alert.
class AlertDelegate {
public:
    virtual ~AlertDelegate();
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
    // A white one-line field in the box at (27, 50), 230 x 25, with the tag
    // and the placeholder; it takes the keyboard when the alert shows. The
    // box grows to hold it. Once per alert: a second call answers the first
    // field.
    TextField* AddTextField(int tag, const std::string& placeholder);
    TextField* textField() const { return field_.get(); }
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
    std::shared_ptr<TextField> field_;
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
