/*
 * Turns touches into gestures, control events, scrolling and row editing, and lays out and draws
 * the stock widgets built on them. A recogniser only records a change of state while touches are
 * handled, and Settle later delivers it once the recognisers it waits for have given way; a
 * control turns its touches into event masks for its targets. Setters store a value and ask for a
 * redraw, and the drawing and measuring code reads it back. The scroll view keeps its offset as
 * the origin of its bounds, and the table adds section geometry, a map of cells on screen and a
 * reuse pool, which its layout brings into line with that offset. Timers and display links capture
 * the bare object, so they are cancelled before it goes, and code that runs outside actions first
 * takes a shared pointer where the action may release the object.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/clock/ProcessClock.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

// ---- gestures ----

namespace {
// Points from where the finger went down before a pan begins. The test is strict, so a move of
// exactly 10 is not yet a pan.
constexpr double kGestureSlop = 10;
// Least travel in points along the stronger axis for a swipe; exactly 30 is enough.
constexpr double kSwipeMin = 30;
// Longest time in ms from touch down to recognition of a swipe; exactly 500 still passes.
constexpr uint64_t kSwipeMaxMs = 500;

// The vector from a to b, so the order sets the sign: from {10, 0} to {4, 0} gives {-6, 0}, a move
// to the left.
Point Delta(Point a, Point b) { return {b.x - a.x, b.y - a.y}; }
}  // namespace

GestureRecognizer::~GestureRecognizer() = default;

// The other recogniser is held weakly, so two that wait for each other do not keep each other
// alive. Waiting for itself is refused because Settle would then find its own Began and take it
// for a rival that won.
void GestureRecognizer::RequireToFail(std::shared_ptr<GestureRecognizer> other) {
    if (other && other.get() != this) mustFail_.push_back(other);
}

// current_ is in window points and follows the first finger; a null view leaves it in the window's
// coordinates.
Point GestureRecognizer::LocationIn(const View* v) const { return v ? v->ConvertFrom(current_, nullptr) : current_; }

// Only records the state: the action runs later, from Settle. Began, Changed and Ended mark a
// change to be delivered. Failed and Cancelled do not, so a caller that wants a cancel heard has
// to set dirty_ itself.
void GestureRecognizer::SetState(GestureState s) {
    state_ = s;
    if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended) dirty_ = true;
}

// Makes an undecided recogniser give way to another. Once the action has heard something this does
// nothing, because a gesture that was reported as begun must also be reported as ended or
// cancelled.
void GestureRecognizer::Fail() {
    if (recognised_) return;
    state_ = GestureState::Failed;
    dirty_ = false;
    Reset();
}

// Takes the touches of one phase. The ids in active_ are the fingers of the current sequence: the
// front one drives the subclass through Began, Moved and Ended, and the others only keep the
// sequence open. State changes made here are not delivered until Settle is called.
void GestureRecognizer::Handle(TouchPhase phase, const std::vector<Touch>& touches) {
    if (!enabled || touches.empty()) return;
    auto mine = [&](const Touch& t) { return std::find(active_.begin(), active_.end(), t.id) != active_.end(); };
    // Once ended, failed or cancelled, a recogniser ignores moves and lifts until every finger it
    // tracks is up and a new sequence sets it back to Possible.
    const bool live =
        state_ == GestureState::Possible || state_ == GestureState::Began || state_ == GestureState::Changed;
    for (const Touch& t : touches) {
        if (phase == TouchPhase::Began) {
            // The reset depends on active_ being empty and not on the state, so a failed
            // recogniser starts again only with a fresh first finger. It comes before the delegate
            // is asked, so it happens even when this touch is then refused.
            if (active_.empty()) {
                // A new sequence.
                state_ = GestureState::Possible;
                dirty_ = recognised_ = false;
                Reset();
            }
            // The id of a refused touch is not stored, so its later moves and its end are dropped
            // by the mine test below.
            if (delegate && !delegate->ShouldReceiveTouch(*this, t)) continue;
            active_.push_back(t.id);
            if (active_.size() > 1) continue;  // later fingers only keep the sequence going
            // Set before Began runs, so that the subclass can already read where and when the
            // finger went down.
            start_ = current_ = t.location;
            startMs_ = currentMs_ = t.timestampMs;
            Began(t);
            continue;
        }
        if (!mine(t)) continue;
        // Worked out before the erase below, which would make the next finger the front one.
        const bool first = t.id == active_.front();
        if (first) {
            current_ = t.location;
            currentMs_ = t.timestampMs;
        }
        if (phase == TouchPhase::Moved || phase == TouchPhase::Stationary) {
            if (first && live) Moved(t);
        } else {
            // The finger is struck off even when the recogniser is no longer live. Otherwise
            // active_ would never become empty and no new sequence could start.
            active_.erase(std::remove(active_.begin(), active_.end(), t.id), active_.end());
            if (!first || !live) continue;
            if (phase == TouchPhase::Ended) {
                Ended(t);
            } else if (state_ == GestureState::Began || state_ == GestureState::Changed) {
                SetState(GestureState::Cancelled);
                // SetState does not mark Cancelled for delivery. Without this mark the action
                // would never hear that a gesture in progress was cut off.
                dirty_ = true;
            } else {
                // Nothing was reported yet, so there is nothing to take back: the recogniser fails
                // without firing.
                state_ = GestureState::Failed;
            }
        }
    }
}

// Delivers a recorded change, if the recognisers in mustFail_ allow it, and returns whether this
// gesture has been recognised in the current sequence. While it has to wait it returns false and
// leaves dirty_ set, so that a later call tries again with the newest state.
bool GestureRecognizer::Settle() {
    if (state_ == GestureState::Failed) dirty_ = false;
    if (!dirty_) return recognised_;
    for (auto& w : mustFail_) {
        auto other = w.lock();
        // A recogniser that no longer exists cannot win, so it counts as failed.
        if (!other) continue;
        const GestureState o = other->state();
        if (o == GestureState::Began || o == GestureState::Changed || o == GestureState::Ended) {
            // The other one took the touches.
            state_ = GestureState::Failed;
            dirty_ = false;
            // Lets the subclass drop what it has pending, such as the long press timer, now that
            // the gesture is lost.
            Reset();
            return false;
        }
        // Still undecided with a finger down. A pan that must wait for a swipe passes its 10
        // points first and is held here while the swipe is short of 30 points.
        if (o == GestureState::Possible && other->tracking()) return false;  // wait for it
    }
    // Cleared before Fire, so that a call of Settle from inside the action does not deliver the
    // same change twice.
    dirty_ = false;
    // A cancel is delivered but does not itself count as recognition; after an earlier Began the
    // flag is already true and stays so.
    if (state_ != GestureState::Cancelled) recognised_ = true;
    auto keep = weak_from_this().lock();  // the action may drop the recogniser
    Fire();
    return recognised_;
}

void TapRecognizer::Moved(const Touch& t) {
    // The distance is judged by whoever fills in the touch; the recogniser keeps no threshold of
    // its own.
    if (t.movedFar) SetState(GestureState::Failed);
}

// The count has to match exactly. A recogniser for two taps fails when the finger first lifts with
// a count of 1, then gets a fresh chance because the second touch opens a new sequence.
void TapRecognizer::Ended(const Touch& t) {
    const Point p = t.LocationIn(view());
    // Two fingers together make no tap of one.
    if (t.tapCount != taps_ || t.multiTouch || !view() || !view()->bounds().Contains(p)) {
        SetState(GestureState::Failed);
        return;
    }
    // Stored in the view's own coordinates, and only on success, before the state change that
    // leads to the action.
    location = p;
    SetState(GestureState::Ended);
}

// Both ends are converted separately and then subtracted, so the view's position cancels out while
// a scale or turn still counts. The offset from SetTranslation is added only for the same view
// pointer it was given for; another view gets the bare movement.
Point PanRecognizer::TranslationIn(const View* v) const {
    const Point a = v ? v->ConvertFrom(origin_, nullptr) : origin_;
    const Point b = v ? v->ConvertFrom(current_, nullptr) : current_;
    const Point base = v == offsetView_ ? offset_ : Point{};
    return {b.x - a.x + base.x, b.y - a.y + base.y};
}

// Moves the zero point to the finger's present place. With origin 100 and finger at 130 the
// translation is 30; after setting {0, 0} here and a further move to 135 it reads 5, which suits
// actions that apply each step and then reset it.
void PanRecognizer::SetTranslation(Point p, const View* v) {
    origin_ = current_;
    offset_ = p;
    offsetView_ = v;
}

// A velocity is a direction and not a place, so the window's origin is converted as well and taken
// away; otherwise the view's position would be added to the speed.
Point PanRecognizer::VelocityIn(const View* v) const {
    if (!v) return velocity_;
    const Point a = v->ConvertFrom({0, 0}, nullptr), b = v->ConvertFrom(velocity_, nullptr);
    return Delta(a, b);
}

// Starts from a clean slate, so a translation or speed left by the previous drag cannot leak into
// this one.
void PanRecognizer::Began(const Touch& t) {
    origin_ = last_ = t.location;
    lastMs_ = t.timestampMs;
    offset_ = {};
    offsetView_ = nullptr;
    velocity_ = {};
}

void PanRecognizer::Moved(const Touch& t) {
    // The stamps are unsigned, so one that did not advance has to be caught before the
    // subtraction. With dt 0 the earlier velocity is kept.
    const uint64_t dt = t.timestampMs > lastMs_ ? t.timestampMs - lastMs_ : 0;
    if (dt > 0) {
        const Point d = Delta(last_, t.location);
        // Points per second from the last two samples: 5 points in 10 ms give 500.
        velocity_ = {d.x * 1000 / dt, d.y * 1000 / dt};
    }
    last_ = t.location;
    lastMs_ = t.timestampMs;
    if (state() == GestureState::Possible) {
        const Point d = Delta(start_, t.location);
        // Measured from touch down and not from the last sample, so a slow drag in tiny steps
        // still adds up. origin_ stays at the touch down point too, so the first translation
        // reported is already more than 10 points long.
        if (std::hypot(d.x, d.y) > kGestureSlop) SetState(GestureState::Began);
        return;
    }
    // Still waiting for others to fail: the action has not heard Began.
    SetState(recognised() ? GestureState::Changed : GestureState::Began);
}

// Still Possible means the finger never left the slop, so it was no pan.
void PanRecognizer::Ended(const Touch&) {
    SetState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Ended);
}

// Judges the movement since touch down, on each move and, with final set, on the lift. Success
// needs no lift: the gesture ends as soon as the distance is reached. Returns true only then.
bool SwipeRecognizer::Check(const Touch& t, bool final) {
    // The time is checked before the distance, so a long but slow drag fails and cannot turn into
    // a swipe later.
    if (t.timestampMs - startMs_ > kSwipeMaxMs) {
        SetState(GestureState::Failed);
        return false;
    }
    const View* v = view();
    const Point a = v ? v->ConvertFrom(start_, nullptr) : start_;
    const Point b = v ? v->ConvertFrom(t.location, nullptr) : t.location;
    const Point d = Delta(a, b);
    const double ax = std::fabs(d.x), ay = std::fabs(d.y);
    // An exact diagonal counts as horizontal.
    const bool horizontal = ax >= ay;
    const unsigned dir = horizontal ? (d.x > 0 ? kSwipeRight : kSwipeLeft) : (d.y > 0 ? kSwipeDown : kSwipeUp);
    const double along = horizontal ? ax : ay, across = horizontal ? ay : ax;
    if (along >= kSwipeMin) {
        // The direction must be one that was asked for, and the sideways drift at most half the
        // travel: 40 right with 15 down passes because 15 is not above 20, while 40 right with 25
        // down fails.
        if (!(direction & dir) || across > along / 2) {
            SetState(GestureState::Failed);
            return false;
        }
        recognisedDirection = dir;
        SetState(GestureState::Ended);
        return true;
    }
    // Too short so far. While the finger is down this stays undecided; on the lift it becomes a
    // failure.
    if (final) SetState(GestureState::Failed);
    return false;
}

void SwipeRecognizer::Moved(const Touch& t) { Check(t, false); }

void SwipeRecognizer::Ended(const Touch& t) { Check(t, true); }

// Leaves no timer in the run loop for a recogniser that is gone.
LongPressRecognizer::~LongPressRecognizer() { Reset(); }

// 0 stands for no timer, so calling this repeatedly does no harm. The base class calls it for each
// new sequence and whenever the gesture fails or gives way.
void LongPressRecognizer::Reset() {
    if (timer_) RunLoop::Main().CancelTimer(timer_);
    timer_ = 0;
}

void LongPressRecognizer::Began(const Touch&) {
    Reset();
    std::weak_ptr<GestureRecognizer> self = weak_from_this();
    // The weak pointer tells whether the recogniser still exists before this is touched, and the
    // lock keeps it alive while the action runs.
    timer_ = RunLoop::Main().AddTimer(minimumPressMs, false, [this, self] {
        auto keep = self.lock();
        if (!keep) return;
        // The timer has just fired, so its id is forgotten first; a later Reset would otherwise
        // cancel a spent one.
        timer_ = 0;
        // The press may have been decided, or the finger lifted, while the timer was waiting.
        if (state() != GestureState::Possible || !tracking()) return;
        SetState(GestureState::Began);
        // A finger held still need not cause another touch event, so Began is delivered from here
        // and does not wait for the next one.
        Settle();
    });
}

// Movement matters only until the press is recognised: farther than allowableMovement before that
// fails it and stops the timer, and afterwards each move is reported as a change.
void LongPressRecognizer::Moved(const Touch& t) {
    if (state() == GestureState::Possible) {
        const Point d = Delta(start_, t.location);
        if (std::hypot(d.x, d.y) > allowableMovement) {
            Reset();
            SetState(GestureState::Failed);
        }
        return;
    }
    // While the action is held back by another recogniser it has not heard Began, so the state
    // stays Began until recognised() turns true.
    SetState(recognised() ? GestureState::Changed : GestureState::Began);
}

// A lift before the timer fired is a failure, and the timer has to go with it.
void LongPressRecognizer::Ended(const Touch&) {
    Reset();
    SetState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Ended);
}

// ---- control ----

unsigned Control::state() const {
    // The flags combine, so a control can be highlighted and selected at once. Button looks up its
    // titles, colours and images with this combined value.
    unsigned s = kStateNormal;
    if (highlighted_) s |= kStateHighlighted;
    if (!enabled_) s |= kStateDisabled;
    if (selected_) s |= kStateSelected;
    return s;
}

// The owner pointer serves only as a key for RemoveTargets. The target is entered as not watched,
// so SendActions never treats it as expired: what the action captures must stay valid until the
// target is removed.
void Control::AddTarget(const void* owner, unsigned events, Action action) {
    targets_.push_back({owner, {}, false, events, std::move(action)});
}

void Control::RemoveTargets(const void* owner) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.owner == owner; }),
                   targets_.end());
}

void Control::SendActions(unsigned events) {
    auto keep = weak_from_this().lock();  // an action may remove the control
    // A copy, because an action may add or remove targets while the list is walked; such changes
    // count from the next event on. Each action receives only the bits it asked for: when
    // kEditingChanged | kValueChanged is sent, a target registered for kValueChanged sees just
    // that one.
    auto targets = targets_;
    for (auto& t : targets)
        if ((t.events & events) && !(t.watched && t.life.expired())) t.action(*this, events & t.events);
}

View* Control::HitTest(Point p) {
    // A disabled control swallows nothing and passes nothing on.
    if (!enabled_) return nullptr;
    return View::HitTest(p);
}

void Control::TouchesBegan(const std::vector<Touch>&) {
    tracking_ = true;
    SetHighlighted(true);
    SendActions(kTouchDown);
}

// A finger that wanders off only loses the highlight. Tracking goes on, so coming back lights the
// control again and a lift there still counts as inside.
void Control::TouchesMoved(const std::vector<Touch>& t) {
    if (!tracking_ || t.empty()) return;
    // The finger may stray 70 points past each edge: a control 100 wide accepts x from -70 to 170.
    const Rect slop(-70, -70, bounds().width() + 140, bounds().height() + 140);
    SetHighlighted(slop.Contains(t.front().LocationIn(this)));
}

void Control::TouchesEnded(const std::vector<Touch>& t) {
    if (!tracking_) return;
    // Cleared before the action is sent. If the action causes this touch to be cancelled, as
    // dismissing an alert from its button can, TouchesCancelled finds nothing tracked and sends no
    // second event.
    tracking_ = false;
    SetHighlighted(false);
    // Out of its window (its page or alert went while the finger was down)
    // a control acts no more.
    if (!window()) return;
    const Rect slop(-70, -70, bounds().width() + 140, bounds().height() + 140);
    const bool inside = !t.empty() && slop.Contains(t.front().LocationIn(this));
    SendActions(inside ? kTouchUpInside : kTouchUpOutside);
}

void Control::TouchesCancelled(const std::vector<Touch>&) {
    if (!tracking_) return;
    tracking_ = false;
    SetHighlighted(false);
    if (window()) SendActions(kTouchCancel);
}

// ---- label ----

Label::Label(const Rect& frame, const std::string& text) : View(frame), text_(text) {}

void Label::SetText(const std::string& t) {
    // Setting the same text again costs no redraw.
    if (t == text_) return;
    text_ = t;
    SetNeedsDisplay();
}
void Label::SetFont(const std::string& name, double size) {
    fontName_ = name;
    fontSize_ = size;
    SetNeedsDisplay();
}
void Label::SetTextColor(Color c) {
    color_ = c;
    SetNeedsDisplay();
}
void Label::SetAlignment(TextAlignment a) {
    align_ = a;
    SetNeedsDisplay();
}
// 1 keeps the text on one line, a larger number caps the height that SizeThatFits reports, and 0
// sets no limit.
void Label::SetNumberOfLines(int n) {
    lines_ = n;
    SetNeedsDisplay();
}

void Label::SetShadowColor(Color c) {
    shadowColor_ = c;
    SetNeedsDisplay();
}
void Label::SetShadowOffset(Size offset) {
    shadowOffset_ = offset;
    SetNeedsDisplay();
}

void Label::Draw(Canvas& c) {
    const Rect r(0, 0, bounds().width(), bounds().height());
    // A copy, so that flattening line breaks for a single line leaves the stored text as it was
    // set.
    std::string text = text_;
    // One line never wraps: the measured width is what is drawn.
    if (lines_ == 1) std::replace(text.begin(), text.end(), '\n', ' ');
    // The shadow goes first so that the text lies over it. It is the same text in a rectangle of
    // the same size, shifted by the offset; an alpha of 0 means no shadow.
    if (shadowColor_.a > 0)
        c.DrawText(text, fontName_, fontSize_, shadowColor_,
                   Rect(shadowOffset_.width, shadowOffset_.height, r.width(), r.height()), align_);
    c.DrawText(text, fontName_, fontSize_, color_, r, align_);
}

// Measures the text unwrapped. For a single line, for a limit that is not above 0, or when the
// text already fits, that size is the answer; otherwise the number of lines is estimated from the
// total width.
Size Label::SizeThatFits(Size limit) const {
    const Size s = MeasureText(text_, fontName_, fontSize_);
    if (lines_ == 1 || !(limit.width > 0) || s.width <= limit.width) return {std::ceil(s.width), std::ceil(s.height)};
    // Wrapped to the width as Draw wraps it (at most numberOfLines lines).
    const double breaks = static_cast<double>(std::count(text_.begin(), text_.end(), '\n')) + 1;
    // The measured height covers the lines made by explicit breaks, so this gives the height of
    // one.
    const double lineHeight = s.height / breaks;
    // Text 250 wide and 20 high in a limit of 100 needs ceil(2.5) = 3 lines, so the result is 100
    // by 60; with numberOfLines 2 it is 100 by 40. Explicit breaks set the least number of lines.
    double lines = std::max(breaks, std::ceil(s.width / limit.width));
    if (lines_ > 0) lines = std::min(lines, static_cast<double>(lines_));
    return {std::ceil(limit.width), std::ceil(lines * lineHeight)};
}

// ---- rich text ----

namespace {

// The value of name=VALUE in a tag's attributes (quoted or not).
std::string Attribute(const std::string& tag, const std::string& name) {
    // Names are compared with their case as written. An empty result means the attribute is absent
    // or has an empty value; callers do not tell the two apart.
    size_t at = 0;
    while ((at = tag.find(name, at)) != std::string::npos) {
        // The name has to start a word, so a search for size does not stop inside a longer name
        // that ends in it.
        const bool wordStart = at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\t';
        size_t p = at + name.size();
        while (p < tag.size() && tag[p] == ' ') ++p;
        if (!wordStart || p >= tag.size() || tag[p] != '=') {
            // Steps past this hit; without it the search would find the same place for ever.
            at += name.size();
            continue;
        }
        ++p;
        while (p < tag.size() && tag[p] == ' ') ++p;
        if (p < tag.size() && (tag[p] == '\'' || tag[p] == '"')) {
            const char q = tag[p];
            const size_t e = tag.find(q, p + 1);
            // A quoted value may hold spaces. If the closing quote is missing, the rest of the tag
            // is the value.
            return tag.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
        }
        // An unquoted value ends at a space or a slash, so size=20/ gives 20.
        size_t e = p;
        while (e < tag.size() && tag[e] != ' ' && tag[e] != '/') ++e;
        return tag.substr(p, e - p);
    }
    return {};
}

// Accepts only # and six hex digits in either case: #FF8000 gives 255, 128, 0. On failure *out is
// left untouched.
bool HexColor(const std::string& s, Color* out) {
    if (s.size() != 7 || s[0] != '#') return false;
    unsigned v = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = s[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *out = Color::Rgb((v >> 16) & 255, (v >> 8) & 255, v & 255);
    return true;
}

std::string Lower(std::string s) {
    // Taken through unsigned char because tolower is undefined for negative values, which bytes of
    // UTF-8 text can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One UTF-8 character's length from its first byte.
size_t CharLength(unsigned char c) {
    // The leading bits give the length: 0xE5 shifted right by 4 is 14, so three bytes. A byte that
    // cannot start a character counts as 1, so a scan always moves forward.
    return c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
}

}  // namespace

RichTextLabel::RichTextLabel(const Rect& frame, const std::string& markup) : Label(frame, markup) {
    SetNumberOfLines(0);
}

// Reads the markup once from left to right and returns stretches of text with one style each. Tags
// other than font, b and br vanish while their content stays. A run with size 0 or without a
// colour takes the label's own in Layout.
std::vector<RichTextLabel::Run> RichTextLabel::Parse(const std::string& markup) {
    std::vector<Run> runs;
    // The bottom entry is the plain style and is never popped. styles therefore always holds one
    // entry more than fontTag, and styles.back() is valid throughout.
    std::vector<Run> styles{Run{}};  // the open tags' styles, innermost last
    std::vector<bool> fontTag;       // which open tags are <font> (else <b>)
    auto add = [&](const std::string& text) {
        if (text.empty()) return;
        const Run& st = styles.back();
        // Text in the same style as the run before is joined to it, so a tag that changes nothing
        // does not split the text into more runs.
        if (!runs.empty() && runs.back().size == st.size && runs.back().hasColor == st.hasColor &&
            runs.back().color == st.color && runs.back().bold == st.bold) {
            runs.back().text += text;
            return;
        }
        Run r = st;
        r.text = text;
        runs.push_back(std::move(r));
    };
    std::string text;
    for (size_t i = 0; i < markup.size();) {
        const char c = markup[i];
        if (c == '<') {
            const size_t close = markup.find('>', i);
            if (close == std::string::npos) {  // not a tag: shown as it is
                text += markup.substr(i);
                break;
            }
            // The text collected so far belongs to the style before the tag, so it is stored
            // before the style changes.
            add(text);
            text.clear();
            std::string tag = markup.substr(i + 1, close - i - 1);
            i = close + 1;
            // The name ends at a blank or a slash, so br and br/ are both br. For a closing tag it
            // comes out empty, and the closing branch reads the name after the slash.
            const std::string name = Lower(tag.substr(0, tag.find_first_of(" \t/")));
            const bool closing = !tag.empty() && tag[0] == '/';
            if (closing) {
                const std::string closed = Lower(tag.substr(1));
                const bool isFont = closed.rfind("font", 0) == 0;
                // A closing tag counts only when it matches the innermost open one. In
                // <b><font>x</b> the </b> is ignored and both styles stay open.
                if ((isFont || closed == "b") && !fontTag.empty() && fontTag.back() == isFont) {
                    styles.pop_back();
                    fontTag.pop_back();
                }
                continue;
            }
            if (name == "br") {
                add("\n");
            } else if (name == "font" || name == "b") {
                // Starts from the enclosing style, so a nested tag changes only what it names.
                Run st = styles.back();
                if (name == "b") {
                    st.bold = true;
                } else {
                    char* end = nullptr;
                    const std::string size = Attribute(tag, "size");
                    const double v = std::strtod(size.c_str(), &end);
                    // The whole value must be a number above 0 and below 1000. With 20px the parse
                    // stops before the end, so the enclosing size stays.
                    if (!size.empty() && end == size.c_str() + size.size() && v > 0 && v < 1000) st.size = v;
                    Color col;
                    if (HexColor(Attribute(tag, "color"), &col)) {
                        st.hasColor = true;
                        st.color = col;
                    }
                }
                // Pushed even when no attribute was usable, so that the matching closing tag has
                // its own entry to pop.
                styles.push_back(st);
                fontTag.push_back(name == "font");
            }
            continue;
        }
        if (c == '&') {
            static const std::pair<const char*, const char*> kEntities[] = {
                {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&nbsp;", " "}};
            bool matched = false;
            for (const auto& [from, to] : kEntities) {
                // Each entity is replaced once and then stepped over: &amp;lt; becomes &lt; as
                // visible text and is not decoded again.
                if (markup.compare(i, std::strlen(from), from) == 0) {
                    text += to;
                    i += std::strlen(from);
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        // An ampersand that starts no known entity ends up here and is shown as it is. Copying
        // byte by byte keeps UTF-8 whole, since < and & never occur inside a longer character.
        text += c;
        ++i;
    }
    add(text);
    return runs;
}

// What a reader would see without styles: br becomes a line break and entities are decoded.
std::string RichTextLabel::PlainText(const std::string& markup) {
    std::string out;
    for (const Run& r : Parse(markup)) out += r.text;
    return out;
}

// Sets the runs into lines no wider than width, measuring one character at a time; a width of 0 or
// less means no wrapping. A piece is the part of one run that lies on one line. SizeThatFits and
// Draw both use this, so the measured and the drawn lines agree. There is always at least one
// line, even for empty markup.
std::vector<RichTextLabel::Line> RichTextLabel::Layout(double width) const {
    std::vector<Line> lines(1);
    const double base = fontSize();
    for (const Run& run : Parse(text())) {
        const double size = run.size > 0 ? run.size : base;
        const Color col = run.hasColor ? run.color : textColor();
        // Taken from one fixed sample character, so a run's line height depends on font and size
        // and not on which letters it holds.
        const double lineH = std::ceil(MeasureText("国", fontName(), size).height);
        Piece piece;
        auto flush = [&] {
            Line& line = lines.back();
            // The tallest run on a line sets its height, and this is done even when the piece is
            // empty.
            line.height = std::max(line.height, lineH);
            if (piece.text.empty()) return;
            piece.size = size;
            piece.color = col;
            piece.bold = run.bold;
            // The line's width is where its last piece ends, which is also where the next piece
            // will start.
            line.width = piece.x + piece.width;
            line.pieces.push_back(piece);
            piece = Piece();
        };
        for (size_t i = 0; i < run.text.size();) {
            // A character cut off at the end of the run is limited to the bytes that are there.
            const size_t n = std::min(CharLength(static_cast<unsigned char>(run.text[i])), run.text.size() - i);
            const std::string ch = run.text.substr(i, n);
            i += n;
            if (ch == "\n") {
                flush();
                lines.emplace_back();
                // Gives the new line a height at once, so that a blank line between two breaks
                // still takes room.
                lines.back().height = lineH;
                continue;
            }
            const double w = MeasureText(ch, fontName(), size).width;
            // Where this character would start: at the end of the piece being built, or at the end
            // of the line if the piece is still empty.
            const double x = (piece.text.empty() ? lines.back().width : piece.x + piece.width);
            // At x 95 a character 10 wide passes a width of 100 and moves down. The test x > 0
            // leaves a character wider than the whole line where it is; otherwise it would be
            // pushed to a new line without fitting there either.
            if (width > 0 && x + w > width && x > 0) {
                // The character starts the next line.
                flush();
                lines.emplace_back();
            }
            // Read again after a possible break, since on a fresh line the width is 0.
            if (piece.text.empty()) piece.x = lines.back().width;
            piece.text += ch;
            piece.width += w;
        }
        // Closes the piece at the end of the run, because the next run has its own size, colour
        // and weight.
        flush();
    }
    return lines;
}

// The size of the text wrapped to the label's present width.
Size RichTextLabel::OptimumSize() const { return SizeThatFits({bounds().width(), 0}); }

Size RichTextLabel::SizeThatFits(Size limit) const {
    double w = 0, h = 0;
    for (const Line& l : Layout(limit.width)) {
        w = std::max(w, l.width);
        h += l.height;
    }
    return {std::ceil(w), std::ceil(h)};
}

void RichTextLabel::Draw(Canvas& c) {
    const double W = bounds().width();
    double y = 0;
    for (const Line& l : Layout(W)) {
        // Each line is aligned on its own. In a label 200 wide a line of 120 starts at 40 when
        // centred and at 80 when set to the right.
        const double shift = alignment() == TextAlignment::Center  ? (W - l.width) / 2
                             : alignment() == TextAlignment::Right ? W - l.width
                                                                   : 0;
        for (const Piece& p : l.pieces) {
            // Some room beyond the measured width, so that the piece is
            // never wrapped again.
            const Rect r(shift + p.x, y, p.width + p.size, l.height);
            c.DrawText(p.text, fontName(), p.size, p.color, r);
            // Bold is made by drawing the same text a second time 0.6 points to the right. Layout
            // does not count that extra width.
            if (p.bold)
                c.DrawText(p.text, fontName(), p.size, p.color, Rect(r.x() + 0.6, r.y(), r.width(), r.height()));
        }
        y += l.height;
    }
}

// ---- button ----

Button::Button(const Rect& frame) : Control(frame) {}

// The title is stored under exactly this combination of state flags, so highlighted together with
// selected is an entry of its own.
void Button::SetTitle(const std::string& t, unsigned state) {
    titles_[state] = t;
    SetNeedsDisplay();
}
void Button::SetTitleColor(Color c, unsigned state) {
    colors_[state] = c;
    SetNeedsDisplay();
}
void Button::SetImage(ImageRef img, unsigned state) {
    images_[state] = std::move(img);
    SetNeedsDisplay();
}
void Button::SetBackgroundImage(ImageRef img, unsigned state) {
    backgrounds_[state] = std::move(img);
    SetNeedsDisplay();
}
void Button::SetFont(const std::string& name, double size) {
    fontName_ = name;
    fontSize_ = size;
    SetNeedsDisplay();
}

std::string Button::CurrentTitle() const { return ForState(titles_, state()); }
ImageRef Button::CurrentImage() const { return ForState(images_, state()); }
ImageRef Button::CurrentBackgroundImage() const { return ForState(backgrounds_, state()); }
// A button without a picture is known by its background.
std::string Button::ImageName() const {
    ImageRef i = CurrentImage();
    if (!i) i = CurrentBackgroundImage();
    return i ? i->name() : std::string();
}

namespace {

// The title's rectangle and alignment as the button lays them out.
struct TitleLayout {
    Rect rect;
    TextAlignment align = TextAlignment::Center;
    // Keeps its default value when the button has no image.
    Rect image;
};

}  // namespace

// Looks for a colour set for exactly the current state, then for the normal one, then falls back
// to a fixed blue.
Color Button::CurrentTitleColor() const {
    auto it = colors_.find(state());
    Color col = it != colors_.end()                ? it->second
                : colors_.count(kStateNormal) != 0 ? colors_.at(kStateNormal)
                                                   : Color::Rgb(0, 122, 255);
    // Dimming comes on top of the lookup, so a colour set for the disabled state is halved as
    // well.
    if (!enabled()) col.a *= 0.5f;
    return col;
}

// Centres image and title as one group in the content area, image first. With 200 points, an image
// of 20 and a title of 80, the group starts at (200 - 80 - 20) / 2 = 50: the image takes 50 to 70
// and the title starts at 70. Draw and TitleFrame share this, so the reported frame matches what
// is drawn. Insets are applied last and move each part without moving the other.
static TitleLayout LayOutTitle(const Rect& all, const EdgeInsets& contentInsets, const EdgeInsets& titleInsets,
                               const EdgeInsets& imageInsets, const Size& ts, const ImageRef& img) {
    TitleLayout l;
    const Rect content = contentInsets.Inset(all);
    const Size is = img ? img->size() : Size{};
    double x = content.x() + (content.width() - ts.width - is.width) / 2;
    if (img) {
        l.image = imageInsets.Inset(Rect(x, content.y() + (content.height() - is.height) / 2, is.width, is.height));
        x += is.width;
    }
    // Beside an image the title gets the room up to the right edge and is set to the left, so it
    // stays next to the image. Alone it gets the whole content area and is centred.
    l.rect = titleInsets.Inset(img ? Rect(x, content.y(), content.maxX() - x, content.height()) : content);
    l.align = img ? TextAlignment::Left : TextAlignment::Center;
    return l;
}

// The horizontal extent of the title as drawn, in the button's coordinates; the height is that of
// the title's rectangle. No title gives an empty rectangle.
Rect Button::TitleFrame() const {
    const std::string title = CurrentTitle();
    if (title.empty()) return Rect();
    const Size ts = MeasureText(title, fontName_, fontSize_);
    const TitleLayout l = LayOutTitle(Rect(0, 0, bounds().width(), bounds().height()), contentInsets, titleInsets,
                                      imageInsets, ts, CurrentImage());
    // A title wider than its rectangle is reported only as wide as the rectangle.
    const double w = std::min(ts.width, l.rect.width());
    const double x = l.align == TextAlignment::Left ? l.rect.x() : l.rect.x() + (l.rect.width() - w) / 2;
    return Rect(x, l.rect.y(), w, l.rect.height());
}

void Button::Draw(Canvas& c) {
    const Rect all(0, 0, bounds().width(), bounds().height());
    // Background, image and title are drawn in this order, so each lies over the one before.
    if (ImageRef bg = CurrentBackgroundImage()) c.DrawImage(*bg, all);
    const std::string title = CurrentTitle();
    ImageRef img = CurrentImage();
    const Size ts = title.empty() ? Size{} : MeasureText(title, fontName_, fontSize_);
    const TitleLayout l = LayOutTitle(all, contentInsets, titleInsets, imageInsets, ts, img);
    if (img) c.DrawImage(*img, l.image);
    if (!title.empty()) c.DrawText(title, fontName_, fontSize_, CurrentTitleColor(), l.rect, l.align);
}

// The limit passed in is not used. Only the content insets add to the size; the title and image
// insets merely shift their parts inside it.
Size Button::SizeThatFits(Size) const {
    const std::string title = CurrentTitle();
    const Size ts = title.empty() ? Size{} : MeasureText(title, fontName_, fontSize_);
    ImageRef img = CurrentImage();
    const Size is = img ? img->size() : Size{};
    return {std::ceil(ts.width + is.width + contentInsets.left + contentInsets.right),
            std::ceil(std::max(ts.height, is.height) + contentInsets.top + contentInsets.bottom)};
}

// ---- image view ----

ImageView::ImageView(const Rect& frame, ImageRef image) : View(frame), image_(std::move(image)) {
    // Touches are off from the start, so an owner that wants them has to turn them on.
    SetUserInteractionEnabled(false);
}

// The timer's callback uses this, so it must not outlive the view.
ImageView::~ImageView() { StopAnimating(); }

void ImageView::SetImage(ImageRef img) {
    image_ = std::move(img);
    SetNeedsDisplay();
}
void ImageView::SetContentMode(ContentMode m) {
    mode_ = m;
    SetNeedsDisplay();
}
// The step time is worked out in StartAnimating, so new images or a new duration call for a fresh
// start.
void ImageView::SetAnimationImages(std::vector<ImageRef> images, uint64_t durationMs) {
    frames_ = std::move(images);
    duration_ = durationMs;
}

void ImageView::StartAnimating() {
    // Stops a running timer first, so calling this twice does not leave two timers stepping the
    // same frame.
    StopAnimating();
    if (frames_.empty()) return;
    // The duration is for the whole cycle: 500 ms over 10 images is 50 ms each. With 0 each image
    // gets 33 ms. A step is at least 1 ms, even where the division gives 0.
    const uint64_t step = std::max<uint64_t>(1, (duration_ ? duration_ : frames_.size() * 33) / frames_.size());
    frame_ = 0;
    timer_ = RunLoop::Main().AddTimer(step, true, [this] {
        frame_ = (frame_ + 1) % frames_.size();
        SetNeedsDisplay();
    });
    SetNeedsDisplay();
}

void ImageView::StopAnimating() {
    if (!timer_) return;
    RunLoop::Main().CancelTimer(timer_);
    timer_ = 0;
    // The fixed image shows again once the timer is gone, so the view has to be redrawn.
    SetNeedsDisplay();
}

// timer_ doubles as the sign that the animation runs.
ImageRef ImageView::CurrentImage() const { return timer_ && !frames_.empty() ? frames_[frame_] : image_; }

std::string ImageView::ImageName() const {
    ImageRef i = CurrentImage();
    // A picture without a name is given as (image), which keeps it apart from the empty string for
    // no picture.
    return i ? (i->name().empty() ? std::string("(image)") : i->name()) : std::string();
}

void ImageView::Draw(Canvas& c) {
    ImageRef img = CurrentImage();
    if (!img) return;
    const double W = bounds().width(), H = bounds().height();
    const Size s = img->size();
    Rect r(0, 0, W, H);
    // The scale below divides by both sides, so an image with an empty side is left at the full
    // bounds.
    if (s.width > 0 && s.height > 0) {
        if (mode_ == ContentMode::AspectFit || mode_ == ContentMode::AspectFill) {
            // For an image of 100 by 50 in a view of 60 by 60, fit takes 0.6 and gives 60 by 30 at
            // y 15, while fill takes 1.2 and gives 120 by 60 starting at x -30.
            const double k = mode_ == ContentMode::AspectFit ? std::min(W / s.width, H / s.height)
                                                             : std::max(W / s.width, H / s.height);
            r = Rect((W - s.width * k) / 2, (H - s.height * k) / 2, s.width * k, s.height * k);
        } else if (mode_ == ContentMode::Center) {
            r = Rect((W - s.width) / 2, (H - s.height) / 2, s.width, s.height);
        }
    }
    c.DrawImage(*img, r);
}

// ---- scroll view ----

ScrollView::ScrollView(const Rect& frame) : View(frame) { SetClipsToBounds(true); }

// The display link's callback uses this, so it has to be removed before the view goes.
ScrollView::~ScrollView() { StopDeceleration(); }

// Never below MinOffset, so content shorter than the view has a single resting place and the
// clamps elsewhere get a valid range. Content 1000 high with a bottom inset of 50 in a view of 400
// can scroll to 650.
Point ScrollView::MaxOffset() const {
    const Point lo = MinOffset();
    return {std::max(lo.x, contentSize_.width + contentInset.right - bounds().width()),
            std::max(lo.y, contentSize_.height + contentInset.bottom - bounds().height())};
}

// Sideways only content wider than the view can move. Vertically a bouncing view moves even when
// its content is short.
bool ScrollView::CanScroll(bool horizontal) const {
    if (!scrollEnabled) return false;
    if (horizontal) return contentSize_.width > bounds().width();
    return bounces || MaxOffset().y > MinOffset().y;
}

// Chooses the one finger that moves the view and returns whether the first touch given is that
// finger. A negative touchId_ means that none is followed.
bool ScrollView::Follow(const std::vector<Touch>& t) {
    if (t.empty()) return false;
    // A finger followed before and still down keeps the view; one whose
    // end never came here (its view left meanwhile) no longer counts.
    if (touchId_ >= 0 && touchId_ != t.front().id && Screen::Main().TouchActive(touchId_)) return false;
    touchId_ = t.front().id;
    return true;
}

// Picks the followed finger out of a batch, or gives null when the batch concerns other fingers.
const Touch* ScrollView::Followed(const std::vector<Touch>& t) const {
    for (const Touch& each : t)
        if (FollowsTouch(each.id)) return &each;
    return nullptr;
}

void ScrollView::DidMoveToWindow() {
    if (window() || !decel_) return;
    // Off screen nothing coasts: the content rests where it was going,
    // and the owner, which may be going too, hears nothing more.
    StopDeceleration();
    Rect b = bounds();
    // The bounds are set directly because SetOffsetRaw would call the delegate.
    b.origin = target_;
    SetBounds(b);
    OffsetChanged();
    velocity_ = {};
}

// Stores the offset as the origin of the bounds and tells the delegate, unless nothing changed. It
// does not clamp: a bouncing drag needs to pass the edge, so callers that want a limit apply it
// first.
void ScrollView::SetOffsetRaw(Point p) {
    Rect b = bounds();
    if (b.origin == p) return;
    b.origin = p;
    SetBounds(b);
    OffsetChanged();
    if (delegate) delegate->DidScroll(*this);
}

void ScrollView::SetContentOffset(Point p, bool animated) {
    if (animated) {
        // The change of bounds made inside the block is what gets animated. The steps then arrive
        // through ApplyAnimated.
        View::Animate(300, [&] { SetOffsetRaw(p); });
        return;
    }
    SetOffsetRaw(p);
}

// Animation steps set the bounds without passing through SetOffsetRaw, so the same notices are
// given here.
void ScrollView::ApplyAnimated(int property, const std::vector<double>& v) {
    View::ApplyAnimated(property, v);
    if (property == kAnimBounds) {
        OffsetChanged();
        if (delegate) delegate->DidScroll(*this);
    }
}

void ScrollView::TouchesBegan(const std::vector<Touch>& t) {
    if (!scrollEnabled || t.empty()) return View::TouchesBegan(t);
    if (!Follow(t)) return;
    // A finger put down on coasting content holds it where it is.
    StopDeceleration();
    dragging_ = false;
    lastTouch_ = t.front().location;
    lastTime_ = t.front().timestampMs;
    velocity_ = {};
}

void ScrollView::TouchesMoved(const std::vector<Touch>& t) {
    if (!scrollEnabled || t.empty()) return View::TouchesMoved(t);
    const Touch* finger = Followed(t);
    if (!finger) return;
    const Point p = finger->location;
    if (!dragging_) {
        // The first move of the followed finger starts the drag; until then a touch can still end
        // as a tap.
        dragging_ = true;
        if (delegate) delegate->WillBeginDragging(*this);
    }
    // Finger motion in window points, turned into our own axes.
    const Point a = ConvertFrom(lastTouch_, nullptr), b = ConvertFrom(p, nullptr);
    const double dx = b.x - a.x, dy = b.y - a.y;
    Point o = contentOffset();
    const Point maxO = MaxOffset(), minO = MinOffset();
    auto step = [&](double cur, double d, double minV, double maxV) {
        double n = cur - d;
        // Past an edge a bouncing view moves half as far as the finger, and any other stops there.
        // At offset 0 with a minimum of 0, pulling down by 20 gives -10 with bounce and 0 without.
        if (n < minV || n > maxV) n = bounces ? cur - d / 2 : std::clamp(n, minV, maxV);
        return n;
    };
    o.x = contentSize_.width > bounds().width() || bounces ? step(o.x, dx, minO.x, maxO.x) : o.x;
    o.y = step(o.y, dy, minO.y, maxO.y);
    // Content that fits across never moves sideways, whatever the bounce above gave.
    if (contentSize_.width <= bounds().width()) o.x = minO.x;
    // At least 1 ms, so two samples with the same stamp do not divide by zero.
    const uint64_t dt = std::max<uint64_t>(1, finger->timestampMs - lastTime_);
    // The offset runs against the finger: dragging up raises it, hence the minus signs.
    velocity_ = {-dx / dt, -dy / dt};  // points per ms
    lastTouch_ = p;
    lastTime_ = finger->timestampMs;
    // Comes last because it runs the delegate, which then finds the drag's own state up to date.
    SetOffsetRaw(o);
}

void ScrollView::TouchesEnded(const std::vector<Touch>& t) {
    if (!scrollEnabled) return View::TouchesEnded(t);
    if (!Followed(t)) return;
    Unfollow();
    const bool wasDragging = dragging_;
    dragging_ = false;
    // Without a drag this was a plain touch, which is left to the base class.
    if (!wasDragging) return View::TouchesEnded(t);
    StartDeceleration();
    // Sent after the coast was started, so that decel_ tells the delegate whether more scrolling
    // follows.
    if (delegate) delegate->DidEndDragging(*this, decel_ != 0);
}

void ScrollView::TouchesCancelled(const std::vector<Touch>& t) {
    if (!scrollEnabled) return View::TouchesCancelled(t);
    if (!Followed(t)) return;
    Unfollow();
    const bool wasDragging = dragging_;
    dragging_ = false;
    // A cancelled drag coasts too, which also brings an offset pulled past an edge back into
    // range.
    if (wasDragging) StartDeceleration();
}

// Works out where the content should come to rest and runs a display link that moves it there. The
// target always lies within the limits, so this serves both for coasting and for springing back
// after a bounce.
void ScrollView::StartDeceleration() {
    // One coast at a time: a link left running would outlive the view.
    StopDeceleration();
    const Point maxO = MaxOffset(), minO = MinOffset();
    Point o = contentOffset();
    if (pagingEnabled) {
        // At least 1, since the page number comes from dividing by these.
        const double pw = std::max(1.0, bounds().width()), ph = std::max(1.0, bounds().height());
        // The page the finger left, moved on by one when flicked.
        auto page = [](double off, double size, double v, double maxV) {
            double p = std::round(off / size);
            // With pages 320 wide and the offset at 400, which is page 1.25, a slow release rounds
            // to page 1 at 320. A flick forward gives floor 1 plus 1, page 2 at 640, and a flick
            // back gives ceil 2 minus 1, page 1 at 320.
            if (v > 0.3) p = std::floor(off / size) + 1;
            if (v < -0.3) p = std::ceil(off / size) - 1;
            return std::clamp(p * size, 0.0, maxV);
        };
        target_ = {page(o.x, pw, velocity_.x, maxO.x), page(o.y, ph, velocity_.y, maxO.y)};
    } else {
        // Friction: the offset coasts v / k further (k per ms), clamped.
        const double k = 0.004;
        // A release at 1 point per ms aims 1 / 0.004 * 0.25 = 62.5 points ahead.
        target_ = {std::clamp(o.x + velocity_.x / k * 0.25, minO.x, maxO.x),
                   std::clamp(o.y + velocity_.y / k * 0.25, minO.y, maxO.y)};
        if (contentSize_.width <= bounds().width()) target_.x = minO.x;
    }
    // Already at rest in the right place. No link is made, so decel_ stays 0 and no end of
    // coasting is reported.
    if (target_ == o) {
        velocity_ = {};
        return;
    }
    // The first step measures its time from here.
    decelTime_ = ProcessClock::NowMs();
    decel_ = RunLoop::Main().AddDisplayLink(1, [this](uint64_t now) {
        const double dt = static_cast<double>(now - decelTime_);
        decelTime_ = now;
        Point cur = contentOffset();
        // Exponential approach: 1 - e^(-dt/tau), tau 80 ms.
        const double f = 1 - std::exp(-dt / 80.0);
        cur.x += (target_.x - cur.x) * f;
        cur.y += (target_.y - cur.y) * f;
        // The approach alone would only creep closer, so within half a point of the target on both
        // axes it snaps, which lets the comparison below end the coast.
        if (std::fabs(cur.x - target_.x) < 0.5 && std::fabs(cur.y - target_.y) < 0.5) cur = target_;
        SetOffsetRaw(cur);
        if (cur == target_) {
            // Stopped before the delegate hears of it, so a new scroll started from there is not
            // stopped again by this one.
            StopDeceleration();
            if (delegate) delegate->DidEndDecelerating(*this);
        }
    });
}

void ScrollView::StopDeceleration() {
    if (!decel_) return;
    RunLoop::Main().RemoveDisplayLink(decel_);
    decel_ = 0;
}

// ---- table ----

namespace {
// Both how far a swiped row moves aside and how wide the button behind it is, so the button fills
// the gap exactly.
constexpr double kDeleteButtonWidth = 64;
// The width of the grip and also the room the cell's label leaves for it.
constexpr double kReorderWidth = 40;
constexpr uint64_t kRowAnimationMs = 300;

// The grip at a row's right end in editing mode: three short lines.
class TableViewReorderControl : public View {
    TAMOR_UI_CLASS(TableViewReorderControl, View)
public:
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override {
        const double w = bounds().width(), h = bounds().height();
        // Three bars of 18 by 2 points around the centre, with tops 6 above, 1 above and 4 below
        // the middle.
        for (int i = -1; i <= 1; ++i) c.FillRect(Rect(w / 2 - 9, h / 2 + i * 5 - 1, 18, 2), Color::Rgb(160, 160, 160));
    }
};

// Where a row's new place comes from (or its old place goes), as a change
// of its frame and alpha.
void RowMotion(RowAnimation a, const Rect& r, Rect* moved, float* alpha) {
    *moved = r;
    *alpha = 1;
    // The same result serves both ways: a new row starts from it and a leaving row ends at it. Top
    // for a row at y 88 and 44 high gives y 44. Middle and Automatic act as Fade.
    switch (a) {
        case RowAnimation::None:
            break;
        case RowAnimation::Fade:
        case RowAnimation::Middle:
        case RowAnimation::Automatic:
            *alpha = 0;
            break;
        case RowAnimation::Top:
            *moved = Rect(r.x(), r.y() - r.height(), r.width(), r.height());
            break;
        case RowAnimation::Bottom:
            *moved = Rect(r.x(), r.y() + r.height(), r.width(), r.height());
            break;
        case RowAnimation::Left:
            *moved = Rect(r.x() - r.width(), r.y(), r.width(), r.height());
            break;
        case RowAnimation::Right:
            *moved = Rect(r.x() + r.width(), r.y(), r.width(), r.height());
            break;
    }
}

}  // namespace

TableViewCell::TableViewCell(const std::string& reuseId) : reuseId_(reuseId) {
    SetBackgroundColor(Color::White());
    label_ = std::make_shared<Label>();
    image_ = std::make_shared<ImageView>();
    AddSubview(image_);
    AddSubview(label_);
}

void TableViewCell::SetSelectedLook(bool on) { SetBackgroundColor(on ? Color::Rgb(217, 217, 217) : Color::White()); }

// Places image, label and grip from left to right. In a cell 320 wide with an image of 40 the
// label starts at 15 + 40 + 10 = 65 and is 245 wide; with the grip it leaves 40 at the right in
// place of 10 and is 215 wide.
void TableViewCell::LayoutSubviews() {
    double x = 15;
    if (image_->image()) {
        const Size s = image_->image()->size();
        image_->SetFrame(Rect(x, (bounds().height() - s.height) / 2, s.width, s.height));
        x += s.width + 10;
    } else {
        image_->SetFrame(Rect(x, 0, 0, 0));
    }
    const double right = reorderControl_ ? kReorderWidth : 10;
    label_->SetFrame(Rect(x, 0, std::max(0.0, bounds().width() - x - right), bounds().height()));
    if (reorderControl_)
        reorderControl_->SetFrame(Rect(bounds().width() - kReorderWidth, 0, kReorderWidth, bounds().height()));
}

TableView::TableView(const Rect& frame) : ScrollView(frame) { SetBackgroundColor(Color::White()); }

int TableView::NumberOfRows(int section) const {
    if (section < 0 || section >= NumberOfSections()) return 0;
    // tops holds the upper edge of each row and then the lower edge of the last, so it is one
    // longer than the number of rows.
    return static_cast<int>(sections_[section].tops.size()) - 1;
}

// Asks the data source for every count, height and header or footer view and rebuilds the geometry
// that the other methods look up. Cells are not touched, so callers recycle or keep them first and
// lay out afterwards. Negative counts and heights are taken as 0.
void TableView::Measure() {
    // The old views leave the table before the list that refers to them is cleared, or they would
    // stay on screen with nothing left to remove them by.
    for (auto& sec : sections_) {
        if (sec.headerView) sec.headerView->RemoveFromSuperview();
        if (sec.footerView) sec.footerView->RemoveFromSuperview();
    }
    sections_.clear();
    double y = tableHeader_ ? tableHeader_->bounds().height() : 0;
    const int n = dataSource ? std::max(0, dataSource->NumberOfSections(*this)) : 0;
    for (int s = 0; s < n; ++s) {
        Section sec;
        sec.top = y;
        sec.header = std::max(0.0, dataSource->HeightForHeader(*this, s));
        // A header view is asked for only when the header has a height.
        if (sec.header > 0) sec.headerView = dataSource->ViewForHeader(*this, s);
        // For a section at y 0 with a header of 20 and two rows of 44 the list becomes 20, 64,
        // 108.
        sec.tops.push_back(y + sec.header);
        const int rows = std::max(0, dataSource->NumberOfRowsInSection(*this, s));
        for (int r = 0; r < rows; ++r)
            sec.tops.push_back(sec.tops.back() + std::max(0.0, dataSource->HeightForRowAt(*this, {s, r})));
        sec.footer = std::max(0.0, dataSource->HeightForFooter(*this, s));
        if (sec.footer > 0) sec.footerView = dataSource->ViewForFooter(*this, s);
        y = sec.bottom();
        sections_.push_back(std::move(sec));
    }
    // A second pass, since the rectangles are read from sections_ and so need the sections in
    // place.
    for (int s = 0; s < n; ++s) {
        Section& sec = sections_[s];
        if (sec.headerView) {
            sec.headerView->SetFrame(RectForHeader(s));
            AddSubview(sec.headerView);
        }
        if (sec.footerView) {
            sec.footerView->SetFrame(RectForFooter(s));
            AddSubview(sec.footerView);
        }
    }
    // As wide as the table itself, so a table scrolls only up and down.
    SetContentSize({bounds().width(), y});
}

// Puts a cell in the pool in a neutral state: alpha back to 1 in case a row animation faded it,
// and no slot, so that the next layout places it afresh.
void TableView::Recycle(const std::shared_ptr<TableViewCell>& cell) {
    cell->RemoveFromSuperview();
    cell->SetAlpha(1);
    cell->slot_ = Rect();
    reuse_.emplace(cell->reuseId(), cell);
}

// Starts over from the data source. The cells go to the pool before the new layout asks for rows,
// so they can be used again at once, and the new ones are in place when this returns.
void TableView::ReloadData() {
    HideDeleteConfirmation();
    gesture_ = Gesture::None;
    for (auto& [ip, cell] : visible_) Recycle(cell);
    visible_.clear();
    Measure();
    // A selection past the new end is dropped; row -1 means no row. A section that is gone has 0
    // rows, so a selection in it goes too.
    if (selected_.row >= NumberOfRows(selected_.section)) selected_ = {0, -1};
    SetNeedsLayout();
    LayoutIfNeeded();
}

void TableView::SetTableHeaderView(ViewRef v) {
    if (tableHeader_) tableHeader_->RemoveFromSuperview();
    tableHeader_ = std::move(v);
    if (tableHeader_) {
        // The header keeps its own height and takes the table's width.
        tableHeader_->SetFrame(Rect(0, 0, bounds().width(), tableHeader_->bounds().height()));
        AddSubview(tableHeader_);
    }
    // All rows start below the header, so the whole geometry has to be measured again.
    ReloadData();
}

ViewRef TableView::HeaderView(int section) const {
    return section >= 0 && section < NumberOfSections() ? sections_[section].headerView : nullptr;
}

ViewRef TableView::FooterView(int section) const {
    return section >= 0 && section < NumberOfSections() ? sections_[section].footerView : nullptr;
}

// Hands a pooled cell over to the caller and takes it out of the pool. Null means the data source
// has to make a new one. The layout compares the size of the pool before and after to tell the two
// apart.
std::shared_ptr<TableViewCell> TableView::DequeueReusableCell(const std::string& reuseId) {
    auto it = reuse_.find(reuseId);
    if (it == reuse_.end()) return nullptr;
    auto cell = it->second;
    reuse_.erase(it);
    return cell;
}

// A row that does not exist gives an empty rectangle, which callers use as the test for it.
Rect TableView::RectForRowAt(IndexPath ip) const {
    if (ip.section < 0 || ip.section >= NumberOfSections() || ip.row < 0 || ip.row >= NumberOfRows(ip.section))
        return {};
    const auto& tops = sections_[ip.section].tops;
    return Rect(0, tops[ip.row], bounds().width(), tops[ip.row + 1] - tops[ip.row]);
}

Rect TableView::RectForSection(int s) const {
    if (s < 0 || s >= NumberOfSections()) return {};
    return Rect(0, sections_[s].top, bounds().width(), sections_[s].bottom() - sections_[s].top);
}

Rect TableView::RectForHeader(int s) const {
    if (s < 0 || s >= NumberOfSections()) return {};
    return Rect(0, sections_[s].top, bounds().width(), sections_[s].header);
}

Rect TableView::RectForFooter(int s) const {
    if (s < 0 || s >= NumberOfSections()) return {};
    return Rect(0, sections_[s].bottom() - sections_[s].footer, bounds().width(), sections_[s].footer);
}

IndexPath TableView::IndexPathForRowAtPoint(Point p) const {
    for (int s = 0; s < NumberOfSections(); ++s) {
        const auto& tops = sections_[s].tops;
        // Headers and footers belong to no row, so a point on them finds none, as does a section
        // without rows.
        if (tops.size() < 2 || p.y < tops.front() || p.y >= tops.back()) continue;
        // Finds the first edge below the point, and the row is the one before it. With edges 20,
        // 64, 108 a y of 64 finds 108 at index 2 and so row 1: an edge belongs to the row beneath
        // it, and rows of height 0 are never hit.
        auto it = std::upper_bound(tops.begin(), tops.end(), p.y);
        return {s, static_cast<int>(it - tops.begin()) - 1};
    }
    return {0, -1};
}

// Borrowed pointers, in the order of their index paths; the table may recycle the cells at its
// next layout or reload.
std::vector<TableViewCell*> TableView::VisibleCells() const {
    std::vector<TableViewCell*> out;
    for (auto& [ip, cell] : visible_) out.push_back(cell.get());
    return out;
}

// Null for a row that is off screen, even when the row exists.
TableViewCell* TableView::CellForRow(IndexPath ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second.get();
}

// Adds or removes the grip to match the editing mode. It does nothing when the cell is already
// right, so each layout can call it. It asks about the cell's own index path, so row and section
// must be set first.
void TableView::DecorateEditing(TableViewCell& cell) {
    const bool grip = editing_ && dataSource && dataSource->CanMoveRow(*this, cell.indexPath());
    if (grip == (cell.reorderControl_ != nullptr)) return;
    cell.WillTransitionToState(grip ? static_cast<unsigned>(kCellStateEditing) : 0u);
    if (grip) {
        cell.reorderControl_ = std::make_shared<TableViewReorderControl>();
        cell.AddSubview(cell.reorderControl_);
    } else {
        cell.reorderControl_->RemoveFromSuperview();
        cell.reorderControl_.reset();
    }
    cell.SetNeedsLayout();
}

// Makes visible_ match the rows that cut the present bounds. Cells out of sight are recycled
// before new ones are asked for, so that they can be used again in the same pass.
void TableView::LayoutSubviews() {
    if (tableHeader_) {
        const Rect f = tableHeader_->frame();
        if (f.width() != bounds().width()) tableHeader_->SetFrame(Rect(0, 0, bounds().width(), f.height()));
    }
    if (!dataSource) return;
    const double top = contentOffset().y, bottom = top + bounds().height();
    // Cells scrolled away go back for reuse; the dragged row stays.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const Rect r = RectForRowAt(it->first);
        // A row being dragged follows the finger and keeps its cell even when its old place has
        // scrolled away.
        const bool dragged = gesture_ == Gesture::Reorder && it->first == touchRow_;
        // A row goes only when no part of it shows: one from 0 to 44 leaves at offset 44 but not
        // at 43. An empty rectangle means that the row no longer exists or has no height.
        if (!dragged && (r.Empty() || r.maxY() <= top || r.y() >= bottom)) {
            Recycle(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (int s = 0; s < NumberOfSections(); ++s) {
        const Section& sec = sections_[s];
        if (sec.tops.size() < 2 || sec.tops.back() <= top || sec.tops.front() >= bottom) continue;
        for (int row = 0; row + 1 < static_cast<int>(sec.tops.size()) && sec.tops[row] < bottom; ++row) {
            if (sec.tops[row + 1] <= top) continue;
            const IndexPath ip{s, row};
            Rect r = RectForRowAt(ip);
            // The swiped row rests to the left of its place, which uncovers the delete button.
            if (ip == swiped_) r.origin.x -= kDeleteButtonWidth;
            auto found = visible_.find(ip);
            if (found != visible_.end()) {
                TableViewCell& cell = *found->second;
                // Renewed each time, since rows added or deleted above give a kept cell a new
                // index.
                cell.row = row;
                cell.section = s;
                const bool dragged = gesture_ == Gesture::Reorder && ip == touchRow_;
                // slot_ is the place the layout last gave the cell. Comparing with it, and not
                // with the frame, leaves a cell alone that a swipe or an animation has moved in
                // the meantime; clearing slot_ is how other methods ask for a cell to be put back.
                if (!dragged && !(cell.slot_ == r)) {
                    cell.slot_ = r;
                    cell.SetFrame(r);
                }
                DecorateEditing(cell);
                continue;
            }
            const size_t pooled = reuse_.size();
            auto cell = dataSource->CellForRowAt(*this, ip);
            // A row without a cell stays blank and is asked for again at the next layout.
            if (!cell) continue;
            if (reuse_.size() == pooled) ++cellsCreated;  // not taken from the pool
            cell->row = row;
            cell->section = s;
            cell->slot_ = r;
            cell->SetFrame(r);
            cell->SetSelectedLook(ip == selected_);
            cell->SetNeedsLayout();
            // Put at the bottom, so headers, footers and a dragged row stay above cells that come
            // in later.
            InsertSubview(cell, 0);
            visible_[ip] = cell;
            DecorateEditing(*cell);
        }
    }
    if (deleteButton_) {
        const Rect r = RectForRowAt(swiped_);
        deleteButton_->SetFrame(Rect(r.maxX() - kDeleteButtonWidth, r.y(), kDeleteButtonWidth, r.height()));
        // Raised again after each layout, since other views may have been brought above it.
        BringSubviewToFront(deleteButton_.get());
    }
}

// Changes only the selection and the look; the data source is told when a tap chooses a row. An
// index path with row -1 clears the selection.
void TableView::SelectRowAt(IndexPath ip) {
    selected_ = ip;
    for (auto& [r, cell] : visible_) cell->SetSelectedLook(r == ip);
}

void TableView::ScrollToRow(IndexPath ip, ScrollPosition at, bool animated) {
    const Rect r = RectForRowAt(ip);
    if (r.Empty()) return;
    const double h = bounds().height(), y0 = contentOffset().y;
    double y = y0;
    // Top, Middle and Bottom say where in the view the row should lie: for a row from 500 to 544
    // in a view 400 high, Bottom gives 144.
    switch (at) {
        case ScrollPosition::Top:
            y = r.y();
            break;
        case ScrollPosition::Middle:
            y = r.center().y - h / 2;
            break;
        case ScrollPosition::Bottom:
            y = r.maxY() - h;
            break;
        case ScrollPosition::None:
            // Only as far as the row needs to be seen whole.
            if (r.y() < y0)
                y = r.y();
            else if (r.maxY() > y0 + h)
                y = r.maxY() - h;
            break;
    }
    // Rows near either end cannot reach the wanted place, so the offset stops at the limit.
    y = std::clamp(y, MinOffset().y, MaxOffset().y);
    SetContentOffset({contentOffset().x, y}, animated);
}

// A section taller than the view is treated as if it were just as tall, which shows its start. In
// a view 400 high a section at 1000 gives 700 for Bottom when it is 100 high, but 1000 when it is
// 600 high. None acts as Top.
void TableView::ScrollToSection(int section, ScrollPosition at, bool animated) {
    const Rect r = RectForSection(section);
    if (section < 0 || section >= NumberOfSections()) return;
    const double h = bounds().height();
    double y = r.y();
    if (at == ScrollPosition::Middle) y = r.y() + std::min(r.height(), h) / 2 - h / 2;
    if (at == ScrollPosition::Bottom) y = r.y() + std::min(r.height(), h) - h;
    y = std::clamp(y, MinOffset().y, MaxOffset().y);
    SetContentOffset({contentOffset().x, y}, animated);
}

// Calls may nest; the changes are applied when the outermost pair closes.
void TableView::BeginUpdates() { ++updateDepth_; }

void TableView::EndUpdates() {
    // An end without a begin is ignored, and an inner end only lowers the count.
    if (updateDepth_ == 0 || --updateDepth_ > 0) return;
    Updates u = std::move(pending_);
    // Emptied before the changes are applied, so that anything the data source queues meanwhile
    // forms a batch of its own.
    pending_ = Updates();
    ApplyUpdates(u);
}

namespace {
template <class T>
void Append(std::vector<T>& to, const std::vector<T>& items) {
    to.insert(to.end(), items.begin(), items.end());
}
}  // namespace

// Wraps one change in its own pair of updates: outside a batch it is applied at once, inside one
// it joins the rest. The batch has a single animation, the last one given other than None.
void TableView::Queue(const std::function<void()>& add, RowAnimation a) {
    BeginUpdates();
    add();
    if (a != RowAnimation::None) pending_.animation = a;
    EndUpdates();
}

void TableView::InsertRows(const std::vector<IndexPath>& rows, RowAnimation a) {
    Queue([&] { Append(pending_.inserted, rows); }, a);
}

void TableView::DeleteRows(const std::vector<IndexPath>& rows, RowAnimation a) {
    Queue([&] { Append(pending_.deleted, rows); }, a);
}

void TableView::ReloadRows(const std::vector<IndexPath>& rows, RowAnimation a) {
    Queue([&] { Append(pending_.reloaded, rows); }, a);
}

void TableView::ReloadSections(const std::vector<int>& sections, RowAnimation a) {
    Queue([&] { Append(pending_.sections, sections); }, a);
}

// Applies a batch to the cells on screen. The data source must already hold the new rows, since
// Measure asks it for them. Deleted rows are numbered as they were before the batch and inserted
// ones as they are after it. The cells that stay are moved to their new index, everything is laid
// out in its final place, and then the cells are set back to where they came from and animated
// forward.
void TableView::ApplyUpdates(const Updates& u) {
    HideDeleteConfirmation();
    auto has = [](const std::vector<IndexPath>& v, IndexPath ip) {
        return std::find(v.begin(), v.end(), ip) != v.end();
    };
    auto sectionReloaded = [&](int s) {
        return std::find(u.sections.begin(), u.sections.end(), s) != u.sections.end();
    };
    // An old row's new place: rows deleted before it (as they were), then
    // rows inserted at or before it (as they are).
    auto remap = [&](IndexPath ip) {
        // With row 1 deleted and a row inserted at 0, old row 3 first drops to 2 and then rises to
        // 3.
        int row = ip.row;
        for (const IndexPath& d : u.deleted)
            if (d.section == ip.section && d.row < ip.row) --row;
        std::vector<int> ins;
        for (const IndexPath& i : u.inserted)
            if (i.section == ip.section) ins.push_back(i.row);
        // The order matters, because each insertion shifts the row that the next is compared with.
        // For old row 0 with insertions at 0 and 1, ascending order gives 2; taking 1 first would
        // give 1.
        std::sort(ins.begin(), ins.end());
        for (int i : ins)
            if (i <= row) ++row;
        return IndexPath{ip.section, row};
    };
    const bool animated = u.animation != RowAnimation::None;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> kept;
    std::vector<std::shared_ptr<TableViewCell>> leaving;
    std::map<TableViewCell*, Rect> oldFrames;
    for (auto& [ip, cell] : visible_) {
        // Taken before anything moves, since these are the places the animation starts from.
        oldFrames[cell.get()] = cell->frame();
        if (has(u.deleted, ip) || has(u.reloaded, ip) || sectionReloaded(ip.section)) {
            // With an animation a deleted cell is kept out of the pool, so the layout below cannot
            // give it to another row while it is still leaving. Reloaded cells go to the pool at
            // once and their rows are asked for again.
            if (animated && has(u.deleted, ip))
                leaving.push_back(cell);
            else
                Recycle(cell);
        } else {
            kept[remap(ip)] = cell;
        }
    }
    visible_ = std::move(kept);
    // The selection follows its row to the new index and is lost when that row is deleted or its
    // section reloaded.
    if (selected_.row >= 0) {
        if (has(u.deleted, selected_) || sectionReloaded(selected_.section))
            selected_ = {0, -1};
        else
            selected_ = remap(selected_);
    }
    Measure();
    if (selected_.row >= NumberOfRows(selected_.section)) selected_ = {0, -1};
    // Kept cells stay where they were for the animation; new ones start
    // where the animation brings them from.
    std::map<TableViewCell*, Rect> keptOld;
    // Holds only the cells that stayed. oldFrames also lists recycled ones, and one of those used
    // again for a new row would otherwise seem to have moved there.
    for (auto& [ip, cell] : visible_) keptOld[cell.get()] = oldFrames[cell.get()];
    SetNeedsLayout();
    // Makes the missing cells and gives each one its final slot, which the code below takes as the
    // target.
    LayoutIfNeeded();
    if (!animated) {
        for (auto& cell : leaving) Recycle(cell);
        return;
    }
    std::vector<std::pair<std::shared_ptr<TableViewCell>, Rect>> moves;
    for (auto& [ip, cell] : visible_) {
        const Rect target = cell->slot_;
        auto it = keptOld.find(cell.get());
        if (it != keptOld.end()) {
            if (!(it->second == target)) {
                // Back to the old place for now; the animation below brings it to the target.
                cell->SetFrame(it->second);
                moves.emplace_back(cell, target);
            }
        } else if (has(u.inserted, ip) || has(u.reloaded, ip) || sectionReloaded(ip.section)) {
            // Only rows named in the batch make an entrance. A row that came into view because
            // others went away simply stands in its place.
            Rect from;
            float alpha = 1;
            RowMotion(u.animation, target, &from, &alpha);
            cell->SetFrame(from);
            cell->SetAlpha(alpha);
            moves.emplace_back(cell, target);
        }
    }
    for (auto& cell : leaving) {
        // Below the rows that stay, so that a row sliding up goes under them.
        InsertSubview(cell, 0);
    }
    // Keeps the table alive until the animation has ended, which requires that the table is owned
    // by a shared pointer.
    auto self = std::static_pointer_cast<TableView>(shared_from_this());
    View::Animate(
        kRowAnimationMs,
        [&] {
            for (auto& [cell, target] : moves) {
                cell->SetFrame(target);
                cell->SetAlpha(1);
            }
            for (auto& cell : leaving) {
                Rect to;
                float alpha = 1;
                RowMotion(u.animation, cell->frame(), &to, &alpha);
                cell->SetFrame(to);
                // Top and Bottom shift a row by just its own height, onto its neighbour, so it
                // also fades. Left and Right carry it a full table width aside, where no fade is
                // needed.
                cell->SetAlpha(u.animation == RowAnimation::Top || u.animation == RowAnimation::Bottom ? 0 : alpha);
            }
        },
        [self, leaving](bool) {
            // Only now can the cells be used again, as they are no longer on their way out.
            for (auto& cell : leaving) self->Recycle(cell);
        });
}

void TableView::SetEditing(bool on) {
    if (on == editing_) return;
    // Put away while editing_ still has its old value, which is the state this call reports to the
    // cell.
    HideDeleteConfirmation();
    editing_ = on;
    for (auto& [ip, cell] : visible_) DecorateEditing(*cell);
}

// Moves the row aside and puts a delete button in the gap. Any earlier confirmation goes first, so
// there is one at a time, and a row without a cell on screen gets none.
void TableView::ShowDeleteConfirmation(IndexPath ip) {
    HideDeleteConfirmation();
    TableViewCell* cell = CellForRow(ip);
    if (!cell) return;
    cell->WillTransitionToState(kCellStateShowingDeleteConfirmation);
    // swiped_ and deleteButton_ belong together: the layout shifts the row named here and places
    // the button at its right end.
    swiped_ = ip;
    deleteButton_ = std::make_shared<Button>();
    deleteButton_->SetBackgroundColor(Color::Rgb(230, 50, 40));
    if (cell->deleteConfirmationImage) {
        deleteButton_->SetImage(cell->deleteConfirmationImage);
    } else {
        deleteButton_->SetTitle("删除");
        deleteButton_->SetTitleColor(Color::White());
    }
    std::weak_ptr<View> weak = weak_from_this();
    deleteButton_->AddTarget(this, kTouchUpInside, [this, weak](Control&, unsigned) {
        auto keep = weak.lock();
        if (!keep) return;
        // Copied, because hiding the confirmation resets swiped_. The table does not remove the
        // row itself; that is left to the data source in CommitEditing.
        const IndexPath row = swiped_;
        HideDeleteConfirmation();
        if (dataSource) dataSource->CommitEditing(*this, EditingStyle::Delete, row);
    });
    AddSubview(deleteButton_);
    SetNeedsLayout();
    LayoutIfNeeded();
}

void TableView::HideDeleteConfirmation() {
    if (!deleteButton_) return;
    auto button = deleteButton_;
    // Cleared before the button leaves the table, so a layout caused by the removal finds no
    // button to place.
    deleteButton_.reset();
    button->RemoveFromSuperview();
    const IndexPath was = swiped_;
    swiped_ = {0, -1};
    if (TableViewCell* cell = CellForRow(was)) {
        cell->WillTransitionToState(editing_ ? static_cast<unsigned>(kCellStateEditing) : 0u);
        cell->slot_ = Rect();  // put back in place by the layout
    }
    SetNeedsLayout();
}

// Decides what the finger may do: put a confirmation away, drag a row by its grip, or a choice
// left open until it has moved far enough. gesture_ holds that decision for the moves and the end.
void TableView::TouchesBegan(const std::vector<Touch>& t) {
    // One finger works the rows; the others touch nothing.
    if (!Follow(t)) return;
    const Point p = t.front().LocationIn(this);
    touchStart_ = p;
    touchRow_ = IndexPathForRowAtPoint(p);
    if (deleteButton_) {
        // A touch anywhere else only puts the confirmation away.
        HideDeleteConfirmation();
        gesture_ = Gesture::Dismiss;
        return;
    }
    // The touch may have landed in a view inside the grip, so the parents are searched up to the
    // table.
    for (View* v = t.front().view; v && v != this; v = v->superview()) {
        if (editing_ && v->IsKindOf("TableViewReorderControl") && touchRow_.valid()) {
            gesture_ = Gesture::Reorder;
            // How far below the row's top the finger took hold; keeping that distance stops the
            // row from jumping to the finger.
            grab_ = p.y - RectForRowAt(touchRow_).y();
            if (TableViewCell* cell = CellForRow(touchRow_)) BringSubviewToFront(cell);
            return;
        }
    }
    gesture_ = Gesture::Undecided;
    ScrollView::TouchesBegan(t);
}

void TableView::TouchesMoved(const std::vector<Touch>& t) {
    const Touch* finger = Followed(t);
    if (!finger || gesture_ == Gesture::Dismiss) return;
    const Point p = finger->LocationIn(this);
    if (gesture_ == Gesture::Reorder) {
        if (TableViewCell* cell = CellForRow(touchRow_)) {
            const Rect f = cell->frame();
            // The row stays within the content. Its slot_ is not changed, and the layout leaves
            // the dragged cell alone.
            const double y = std::clamp(p.y - grab_, 0.0, std::max(0.0, contentSize().height - f.height()));
            cell->SetFrame(Rect(f.x(), y, f.width(), f.height()));
        }
        return;
    }
    if (gesture_ == Gesture::Undecided) {
        const double dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
        // After 10 points the choice falls once and holds until the lift. A swipe has to go left,
        // more across than down, outside editing mode, on a row the data source lets be deleted;
        // everything else scrolls.
        if (std::hypot(dx, dy) > 10) {
            const bool swipe = dx < 0 && std::fabs(dx) > std::fabs(dy) && !editing_ && touchRow_.valid() &&
                               dataSource && dataSource->CanEditRow(*this, touchRow_) &&
                               dataSource->EditingStyleForRow(*this, touchRow_) == EditingStyle::Delete;
            gesture_ = swipe ? Gesture::Swipe : Gesture::Scroll;
        }
    }
    if (gesture_ == Gesture::Swipe) {
        if (TableViewCell* cell = CellForRow(touchRow_)) {
            const Rect r = RectForRowAt(touchRow_);
            // At most 1.5 times the button, 96 points to the left, and never to the right of the
            // row's place.
            const double dx = std::clamp(p.x - touchStart_.x, -kDeleteButtonWidth * 1.5, 0.0);
            cell->SetFrame(Rect(r.x() + dx, r.y(), r.width(), r.height()));
        }
        return;
    }
    ScrollView::TouchesMoved(t);
}

void TableView::TouchesEnded(const std::vector<Touch>& t) {
    const Touch* finger = Followed(t);
    if (!finger) return;
    const Touch touch = *finger;
    const Gesture g = gesture_;
    // Cleared first, so the layouts below no longer treat the cell as held by the finger.
    gesture_ = Gesture::None;
    // The scroll view's own handling of the end needs the finger still followed, so for the
    // gestures that reach it the release comes after that call.
    if (g != Gesture::Undecided && g != Gesture::Scroll) Unfollow();
    if (g == Gesture::Dismiss) return;
    const Point p = touch.LocationIn(this);
    if (g == Gesture::Reorder) {
        const IndexPath from = touchRow_;
        IndexPath to = from;
        if (TableViewCell* cell = CellForRow(from)) {
            // The row goes to where its middle lies; the x plays no part in the lookup. Over a
            // header or past the last row it stays where it was.
            const IndexPath under = IndexPathForRowAtPoint({1, cell->frame().center().y});
            if (under.valid()) to = under;
        }
        if (to != from && dataSource) dataSource->MoveRow(*this, from, to);
        // Done even when the row did not move, since the cell still lies where the finger left it.
        ReloadData();
        return;
    }
    if (g == Gesture::Swipe) {
        const IndexPath row = touchRow_;
        // More than 30 points to the left opens the confirmation. Less clears the slot, so that
        // the layout puts the cell back.
        if (p.x - touchStart_.x < -30)
            ShowDeleteConfirmation(row);
        else if (TableViewCell* cell = CellForRow(row))
            cell->slot_ = Rect();
        SetNeedsLayout();
        LayoutIfNeeded();
        return;
    }
    // Read before the scroll view handles the end, which clears it.
    const bool wasDragging = dragging();
    ScrollView::TouchesEnded(t);
    Unfollow();
    // A row is chosen by a tap: not by a drag, nor by several fingers.
    if (wasDragging || g != Gesture::Undecided || !IsTap(touch)) return;
    const IndexPath ip = IndexPathForRowAtPoint(p);
    if (!ip.valid()) return;
    // Selected before the data source hears of it, so it may change the selection again from
    // there.
    SelectRowAt(ip);
    if (dataSource) dataSource->DidSelectRowAt(*this, ip);
}

void TableView::TouchesCancelled(const std::vector<Touch>& t) {
    if (!Followed(t)) return;
    const Gesture g = gesture_;
    gesture_ = Gesture::None;
    if (g == Gesture::Reorder || g == Gesture::Swipe) {
        Unfollow();
        // The cell goes back to its row, and the data source is told of no move or deletion.
        ReloadData();
        return;
    }
    ScrollView::TouchesCancelled(t);
    Unfollow();
}

// ---- text field ----

namespace {
constexpr double kClearButtonSize = 19;

bool ModeShows(TextFieldViewMode m, bool editing) {
    return m == TextFieldViewMode::Always || (m == TextFieldViewMode::WhileEditing && editing) ||
           (m == TextFieldViewMode::UnlessEditing && !editing);
}
}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) { SetBackgroundColor(Color::White()); }

// Sends no event; typing and the clear button report their changes themselves.
void TextField::SetText(const std::string& t) {
    text_ = t;
    SetNeedsDisplay();
}

void TextField::SetFont(const std::string& name, double size) {
    fontName_ = name;
    fontSize_ = size;
    SetNeedsDisplay();
}

void TextField::SetTextColor(Color c) {
    color_ = c;
    SetNeedsDisplay();
}

void TextField::SetLeftView(ViewRef v) {
    if (left_) left_->RemoveFromSuperview();
    left_ = std::move(v);
    if (left_) AddSubview(left_);
    SetNeedsLayout();
    SetNeedsDisplay();
}

// Depends on whether the field is being edited, which is why starting and ending that ask for a
// new layout.
bool TextField::LeftViewShown() const { return left_ && ModeShows(leftViewMode, editing()); }

bool TextField::ClearButtonShown() const { return !text_.empty() && ModeShows(clearButtonMode, editing()); }

Rect TextField::LeftViewRectForBounds(const Rect& b) const {
    if (!left_) return {};
    const Size s = left_->bounds().size;
    return Rect(b.x(), b.y() + (b.height() - s.height) / 2, s.width, s.height);
}

// A square of 19 points, 6 from the right edge and centred in height: in a field of 200 by 30 it
// starts at 175, 5.5.
Rect TextField::ClearButtonRectForBounds(const Rect& b) const {
    return Rect(b.maxX() - kClearButtonSize - 6, b.y() + (b.height() - kClearButtonSize) / 2, kClearButtonSize,
                kClearButtonSize);
}

// The room between whatever is shown on each side. In a field 200 wide with the clear button and
// no left view the text runs from 6 to 171. The width never falls below 0, however narrow the
// field.
Rect TextField::TextRectForBounds(const Rect& b) const {
    double x0 = b.x() + 6, x1 = b.maxX() - 6;
    if (LeftViewShown()) x0 = LeftViewRectForBounds(b).maxX() + 4;
    if (ClearButtonShown()) x1 = ClearButtonRectForBounds(b).x() - 4;
    return Rect(x0, b.y(), std::max(0.0, x1 - x0), b.height());
}

void TextField::LayoutSubviews() {
    if (!left_) return;
    left_->SetHidden(!LeftViewShown());
    left_->SetFrame(LeftViewRectForBounds(Rect(0, 0, bounds().width(), bounds().height())));
}

// Returns whether the field has the keyboard afterwards. shouldBeginEditing can refuse, and so can
// the change of first responder; in both cases no event is sent.
bool TextField::BeginEditing() {
    if (editing()) return true;
    if (shouldBeginEditing && !shouldBeginEditing(*this)) return false;
    // Asked before the change, since afterwards the answer would be this field.
    View* before = FirstResponder();
    if (!BecomeFirstResponder()) return false;
    // The text control that had the keyboard hears that its editing ended.
    if (auto* other = dynamic_cast<Control*>(before); other && other != this) other->SendActions(kEditingDidEnd);
    SetNeedsLayout();
    SetNeedsDisplay();
    // Comes after the end event of the previous control, so listeners never see two fields begun
    // at once.
    SendActions(kEditingDidBegin);
    return true;
}

void TextField::EndEditing() {
    // An end is reported only when there was something to end.
    if (!editing()) return;
    ResignFirstResponder();
    SetNeedsLayout();
    SetNeedsDisplay();
    SendActions(kEditingDidEnd);
}

// Returns whether the key was used. Backspace counts as used, and reports a change, even in an
// empty field.
bool TextField::KeyPressed(const std::string& key) {
    if (key == "Backspace") {
        // Drop one UTF-8 character.
        while (!text_.empty()) {
            const unsigned char c = static_cast<unsigned char>(text_.back());
            text_.pop_back();
            // Bytes of the form 10xxxxxx continue a character, so removal goes on to its first
            // byte. For C3 A9 it takes off A9, continues, and stops after C3.
            if ((c & 0xC0) != 0x80) break;
        }
        SetNeedsDisplay();
        SendActions(kEditingChanged | kValueChanged);
        return true;
    }
    if (key == "Return") {
        // Either callback may release the field, so it is held until both have run.
        auto keep = weak_from_this().lock();
        if (shouldReturn) shouldReturn(*this);
        if (onReturn) onReturn(*this);
        return true;
    }
    return false;
}

// Adds the text at the end. A refusal by shouldInsertText drops the whole piece, and no event is
// sent.
void TextField::InsertText(const std::string& text) {
    if (shouldInsertText && !shouldInsertText(*this, text)) return;
    text_ += text;
    SetNeedsDisplay();
    SendActions(kEditingChanged | kValueChanged);
}

void TextField::TouchesEnded(const std::vector<Touch>& t) {
    Control::TouchesEnded(t);
    if (t.empty()) return;
    const Rect b(0, 0, bounds().width(), bounds().height());
    if (ClearButtonShown() && ClearButtonRectForBounds(b).Contains(t.front().LocationIn(this))) {
        if (shouldClear && !shouldClear(*this)) return;
        SetText("");
        // SetText is silent, so the change is reported here as if the user had deleted the text.
        SendActions(kEditingChanged | kValueChanged);
        SetNeedsLayout();
        if (!editing()) BeginEditing();
        return;
    }
    BeginEditing();
}

void TextField::Draw(Canvas& c) {
    const Rect b(0, 0, bounds().width(), bounds().height());
    if (text_.empty())
        c.DrawText(placeholder, fontName_, fontSize_, Color::Rgb(180, 180, 180), PlaceholderRectForBounds(b));
    else
        c.DrawText(text_, fontName_, fontSize_, color_, editing() ? EditingRectForBounds(b) : TextRectForBounds(b));
    if (ClearButtonShown()) {
        // A grey disc with a white cross.
        const Rect r = ClearButtonRectForBounds(b);
        c.FillRoundedRect(r, r.width() / 2, Color::Rgb(190, 190, 190));
        c.DrawText("×", "", r.height() * 0.8, Color::White(), r, TextAlignment::Center);
    }
}

// ---- switch ----

Switch::Switch(const Rect& frame) : Control(frame) {}

void Switch::SetOn(bool on) {
    on_ = on;
    SetNeedsDisplay();
}

void Switch::TouchesEnded(const std::vector<Touch>& t) {
    // Unlike other controls a switch allows no slop: the finger has to lift inside it.
    const bool inside = !t.empty() && bounds().Contains(t.front().LocationIn(this));
    if (inside && window()) {
        SetOn(!on_);
        // The change is reported before the base class sends its touch up event.
        SendActions(kValueChanged);
    }
    Control::TouchesEnded(t);
}

void Switch::Draw(Canvas& c) {
    const Rect r(0, 0, bounds().width(), bounds().height());
    c.FillRoundedRect(r, r.height() / 2, on_ ? Color::Rgb(76, 217, 100) : Color::Rgb(200, 200, 200));
    // The knob leaves 2 points free around it. In a switch of 51 by 31 it is 27 across and starts
    // at x 2 when off and at 51 - 27 - 2 = 22 when on.
    const double d = r.height() - 4;
    c.FillRoundedRect(Rect(on_ ? r.width() - d - 2 : 2, 2, d, d), d / 2, Color::White());
}

// ---- progress overlay ----

namespace {
// Every overlay alive, so that a page leaving can take its own away.
std::vector<ProgressOverlay*>& LiveOverlays() {
    // Bare pointers: the constructor enters an overlay and the destructor strikes it out, so the
    // list keeps none of them alive.
    static std::vector<ProgressOverlay*> overlays;
    return overlays;
}

// The page on top of the navigation stack that host's window shows.
std::shared_ptr<ViewController> TopPageOver(View* host) {
    // Null at any step ends in null: no host, a host outside a window, a root that is no
    // navigation controller, or an empty stack.
    Window* w = host ? host->window() : nullptr;
    auto* nav = w ? dynamic_cast<NavigationController*>(w->rootViewController().get()) : nullptr;
    ViewController* top = nav ? nav->top() : nullptr;
    return top ? top->shared_from_this() : nullptr;
}
}  // namespace

ProgressOverlay::ProgressOverlay(View* host) : host_(host) { LiveOverlays().push_back(this); }

ProgressOverlay::~ProgressOverlay() {
    // The spinner's callback uses this, so it has to stop with the overlay.
    if (spin_) RunLoop::Main().CancelTimer(spin_);
    auto& live = LiveOverlays();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Hides the overlays still on screen that were put up while this page was on top. An overlay whose
// page is gone, or that had none, is left alone.
void ProgressOverlay::HideOverlaysOf(const ViewController* page) {
    if (!page) return;
    // Collected first: hiding one may let it go.
    std::vector<std::shared_ptr<ProgressOverlay>> mine;
    for (ProgressOverlay* o : LiveOverlays())
        if (o->superview() && o->owner_.lock().get() == page)
            mine.push_back(std::static_pointer_cast<ProgressOverlay>(o->shared_from_this()));
    for (const auto& o : mine) o->Hide(true);
}

Rect ProgressOverlay::BoxRect() const {
    const Size ts = text.empty() ? Size{} : MeasureText(text, "", 16);
    // The box fits the wider of text and content, the spinner counting as 37 points square. With
    // only the spinner and a margin of 20 it is 77 by 77. The text size has to match the one in
    // Draw.
    double w = std::max(ts.width, customView ? customView->bounds().width() : (spinner ? 37.0 : 0.0));
    double h =
        (customView ? customView->bounds().height() : (spinner ? 37.0 : 0.0)) + (text.empty() ? 0 : ts.height + 8);
    w += 2 * margin;
    h += 2 * margin;
    return Rect((bounds().width() - w) / 2, (bounds().height() - h) / 2, w, h);
}

void ProgressOverlay::Show(bool animated) {
    if (!host_) return;
    // Noted when the overlay is shown, because by the time the page leaves another one may be on
    // top.
    owner_ = TopPageOver(host_);
    SetFrame(Rect(0, 0, host_->bounds().width(), host_->bounds().height()));
    SetAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    host_->AddSubview(shared_from_this());
    if (customView) {
        // Worked out after SetFrame, since the box is centred in the overlay's bounds.
        const Rect b = BoxRect();
        customView->SetCenter({b.center().x, b.y() + margin + customView->bounds().height() / 2});
        AddSubview(customView);
    }
    // One timer at most, even when Show is called again. Twelve steps of 83 ms make a turn in
    // about a second.
    if (spinner && !customView && !spin_)
        spin_ = RunLoop::Main().AddTimer(83, true, [this] {
            step_ = (step_ + 1) % 12;
            SetNeedsDisplay();
        });
    if (animated) {
        SetAlpha(0);
        View::Animate(300, [this] { SetAlpha(1); });
    }
}

void ProgressOverlay::Hide(bool animated) {
    if (spin_) RunLoop::Main().CancelTimer(spin_);
    spin_ = 0;
    // Held until the fade has ended, since taking the overlay out of its host may drop the last
    // other reference.
    auto self = shared_from_this();
    if (!animated) return RemoveFromSuperview();
    View::Animate(
        300, [this] { SetAlpha(0); }, [self](bool) { self->RemoveFromSuperview(); });
}

void ProgressOverlay::Draw(Canvas& c) {
    const Rect b = BoxRect();
    c.FillRoundedRect(b, 10, Color{0, 0, 0, 0.8f});
    double y = b.y() + margin;
    if (spinner && !customView) {
        // The spinner stands in the middle of its 37 point square, and the text starts 8 below it,
        // as BoxRect allows for.
        DrawSpinner(c, Point{b.center().x, y + 18.5}, 12, step_, Color::White());
        y += 37 + 8;
    } else if (customView) {
        y += customView->bounds().height() + 8;
    }
    if (!text.empty())
        c.DrawText(text, "", 16, Color::White(), Rect(b.x(), y, b.width(), b.maxY() - margin - y),
                   TextAlignment::Center);
}

// ---- alert ----

namespace {
// The alert shown last. It is a bare pointer, so both the end of a dismissal and the destructor
// clear it.
AlertView* g_currentAlert = nullptr;
constexpr double kAlertWidth = 270, kAlertButtonHeight = 44, kAlertInset = 20;
constexpr double kAlertFieldTop = 50, kAlertFieldHeight = 25;

// Every alert alive, so that a delegate going away can be let go of.
std::vector<AlertView*>& LiveAlerts() {
    static std::vector<AlertView*> alerts;
    return alerts;
}
}  // namespace

AlertDelegate::~AlertDelegate() {
    for (AlertView* a : LiveAlerts())
        if (a->delegate == this) a->delegate = nullptr;
}

AlertView::AlertView(const std::string& t, const std::string& m, const std::vector<std::string>& b)
    : title(t), message(m), buttons(b) {
    LiveAlerts().push_back(this);
}

AlertView::~AlertView() {
    if (g_currentAlert == this) g_currentAlert = nullptr;
    auto& alerts = LiveAlerts();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), this), alerts.end());
}

AlertView* AlertView::Current() { return g_currentAlert; }

// An alert has one field: a second call returns the first one and ignores its arguments.
TextField* AlertView::AddTextField(int tag, const std::string& placeholder) {
    if (field_) return field_.get();
    field_ = std::make_shared<TextField>();
    field_->SetTag(tag);
    field_->placeholder = placeholder;
    field_->SetFont("", 14);
    field_->SetBackgroundColor(Color::White());
    AddSubview(field_);
    SetNeedsLayout();
    return field_.get();
}

void AlertView::Show() {
    // window_ exists only while the alert is up, so it also tells whether Show has already been
    // called.
    if (window_) return;
    // Called before the window and the layout are made, so the delegate can still change the
    // alert.
    if (delegate) delegate->WillPresent(*this);
    const Rect screen = Screen::Main().Bounds();
    window_ = std::make_shared<Window>(screen);
    window_->level = kWindowLevelAlert;
    SetFrame(Rect(0, 0, screen.width(), screen.height()));
    SetBackgroundColor(Color{0, 0, 0, 0.4f});
    window_->AddSubview(shared_from_this());
    SetAlpha(1);
    // Buttons from an earlier Show stay as subviews, so showing the alert again does not add a
    // second set.
    const bool made =
        std::any_of(subviews().begin(), subviews().end(), [](const ViewRef& v) { return v->IsKindOf("Button"); });
    for (size_t i = 0; i < (made ? 0 : buttons.size()); ++i) {
        auto b = std::make_shared<Button>();
        b->SetTitle(buttons[i]);
        // The tag is the button's index, which the action passes on to Dismiss.
        b->SetTag(static_cast<int>(i));
        b->AddTarget(this, kTouchUpInside, [this](Control& c, unsigned) { Dismiss(c.tag(), true); });
        AddSubview(b);
    }
    SetNeedsLayout();
    LayoutIfNeeded();
    window_->MakeVisible();
    g_currentAlert = this;
    // Only once the alert is in a visible window does its field ask for the keyboard.
    if (field_) field_->BeginEditing();
    // The box pops in.
    SetAlpha(0);
    View::Animate(200, [this] { SetAlpha(1); });
}

void AlertView::LayoutSubviews() {
    // An empty title takes no room: the message starts at the top inset.
    const Size ts = title.empty() ? Size{} : MeasureText(title, "", 17);
    const Size ms = message.empty() ? Size{} : MeasureText(message, "", 14);
    // The number of lines is estimated from the unwrapped width over 238 points: a message 500
    // wide gets ceil(2.1) = 3.
    const double lines = std::max(1.0, std::ceil(ms.width / (kAlertWidth - 32)));
    const double gap = title.empty() || message.empty() ? 0 : 6;
    const double messageH = message.empty() ? 0 : lines * ms.height;
    // A title 20 high and a message of two lines of 17 give 20 + 20 + 6 + 34 + 20 + 44 = 144.
    double h = kAlertInset + ts.height + gap + messageH + kAlertInset + kAlertButtonHeight;
    // The field has a fixed place, so the box must reach at least 50 + 25 + 20 + 44 = 139 to hold
    // it above the buttons.
    if (field_) h = std::max(h, kAlertFieldTop + kAlertFieldHeight + kAlertInset + kAlertButtonHeight);
    // Centred in the screen as the user sees it (the alert window is upright).
    box_ = Rect((bounds().width() - kAlertWidth) / 2, (bounds().height() - h) / 2, kAlertWidth, h);
    const double textW = kAlertWidth - 32;
    titleRect_ = title.empty() ? Rect() : Rect(box_.x() + 16, box_.y() + kAlertInset, textW, ts.height);
    messageRect_ =
        message.empty() ? Rect() : Rect(box_.x() + 16, box_.y() + kAlertInset + ts.height + gap, textW, messageH);
    if (field_) field_->SetFrame(Rect(box_.x() + 27, box_.y() + kAlertFieldTop, 230, kAlertFieldHeight));
    // The buttons share one row: two of them get 135 points each.
    const double bw = buttons.empty() ? kAlertWidth : kAlertWidth / buttons.size();
    size_t i = 0;
    // The order of the subviews sets the order from left to right, which is the order in which the
    // buttons were added.
    for (auto& s : subviews()) {
        if (!s->IsKindOf("Button")) continue;
        s->SetFrame(Rect(box_.x() + bw * i, box_.maxY() - kAlertButtonHeight, bw, kAlertButtonHeight));
        ++i;
    }
}

void AlertView::Draw(Canvas& c) {
    // The rectangles come from the last layout, so what is drawn always matches where the buttons
    // were placed.
    c.FillRoundedRect(box_, 12, Color{0.97f, 0.97f, 0.97f, 1});
    if (!title.empty()) c.DrawText(title, "", 17, Color::Black(), titleRect_, TextAlignment::Center);
    if (!message.empty()) c.DrawText(message, "", 14, Color::Black(), messageRect_, TextAlignment::Center);
    c.FillRect(Rect(box_.x(), box_.maxY() - kAlertButtonHeight - 0.5, box_.width(), 0.5), Color::Rgb(190, 190, 190));
}

// Takes the alert down. Clicked comes at once, while DidDismiss and onDismiss follow when the fade
// is over. A negative index closes the alert without counting as a click.
void AlertView::Dismiss(int buttonIndex, bool animated) {
    if (!window_) return;
    // A finger still on the alert hears its touch cancelled and nothing
    // more: the alert acts no more once it is on its way out.
    Screen::Main().CancelTouchesIn(window_.get());
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (buttonIndex >= 0 && delegate) delegate->Clicked(*this, buttonIndex);
    auto finish = [self, buttonIndex] {
        // Two dismissals may overlap, for example when the delegate calls this again from Clicked;
        // only the first to get here does the work.
        if (!self->window_) return;
        // Done while the field is still in its window, so that the end of editing is reported in
        // the normal way.
        if (self->field_) self->field_->EndEditing();
        self->RemoveFromSuperview();
        self->window_->SetHidden(true);
        Screen::Main().RemoveWindow(self->window_.get());
        // The alert counts as closed before the delegate and onDismiss are told, so either of them
        // may show it again.
        self->window_.reset();
        if (g_currentAlert == self.get()) g_currentAlert = nullptr;
        if (self->delegate) self->delegate->DidDismiss(*self, buttonIndex);
        if (self->onDismiss) self->onDismiss(*self, buttonIndex);
    };
    if (!animated || !window_) return finish();  // the delegate may have taken it away
    // While it fades the screen below takes the touches again.
    window_->SetUserInteractionEnabled(false);
    View::Animate(
        200, [this] { SetAlpha(0); }, [finish](bool) { finish(); });
}

// ---- GL content ----

GLContentView::GLContentView(const Rect& frame) : View(frame) {}

GLContentView::~GLContentView() {
    // The GL objects belong to the host's context, current on this thread
    // while views live.
    ReleaseGLObjects(texture, framebuffer, depth);
}

}  // namespace tamor_platform
