#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "platform/clock/ProcessClock.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

// ---- gestures ----

namespace {
constexpr double kGestureSlop = 10;
constexpr double kSwipeMin = 30;
constexpr uint64_t kSwipeMaxMs = 500;

Point Delta(Point a, Point b) { return {b.x - a.x, b.y - a.y}; }
}  // namespace

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::RequireToFail(std::shared_ptr<GestureRecognizer> other) {
    if (other && other.get() != this) mustFail_.push_back(other);
}

Point GestureRecognizer::LocationIn(const View* v) const { return v ? v->ConvertFrom(current_, nullptr) : current_; }

void GestureRecognizer::SetState(GestureState s) {
    state_ = s;
    if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended) dirty_ = true;
}

void GestureRecognizer::Fail() {
    if (state_ == GestureState::Possible) state_ = GestureState::Failed;
    dirty_ = false;
    Reset();
}

void GestureRecognizer::Handle(TouchPhase phase, const std::vector<Touch>& touches) {
    if (!enabled || touches.empty()) return;
    auto mine = [&](const Touch& t) { return std::find(active_.begin(), active_.end(), t.id) != active_.end(); };
    const bool live = state_ == GestureState::Possible || state_ == GestureState::Began ||
                      state_ == GestureState::Changed;
    for (const Touch& t : touches) {
        if (phase == TouchPhase::Began) {
            if (active_.empty()) {
                // A new sequence.
                state_ = GestureState::Possible;
                dirty_ = recognised_ = false;
                Reset();
            }
            if (delegate && !delegate->ShouldReceiveTouch(*this, t)) continue;
            active_.push_back(t.id);
            if (active_.size() > 1) continue;  // later fingers only keep the sequence going
            start_ = current_ = t.location;
            startMs_ = currentMs_ = t.timestampMs;
            Began(t);
            continue;
        }
        if (!mine(t)) continue;
        const bool first = t.id == active_.front();
        if (first) {
            current_ = t.location;
            currentMs_ = t.timestampMs;
        }
        if (phase == TouchPhase::Moved || phase == TouchPhase::Stationary) {
            if (first && live) Moved(t);
        } else {
            active_.erase(std::remove(active_.begin(), active_.end(), t.id), active_.end());
            if (!first || !live) continue;
            if (phase == TouchPhase::Ended) {
                Ended(t);
            } else if (state_ == GestureState::Began || state_ == GestureState::Changed) {
                SetState(GestureState::Cancelled);
                dirty_ = true;
            } else {
                state_ = GestureState::Failed;
            }
        }
    }
}

bool GestureRecognizer::Settle() {
    if (state_ == GestureState::Failed) dirty_ = false;
    if (!dirty_) return recognised_;
    for (auto& w : mustFail_) {
        auto other = w.lock();
        if (!other) continue;
        const GestureState o = other->state();
        if (o == GestureState::Began || o == GestureState::Changed || o == GestureState::Ended) {
            // The other one took the touches.
            state_ = GestureState::Failed;
            dirty_ = false;
            Reset();
            return false;
        }
        if (o == GestureState::Possible && other->tracking()) return false;  // wait for it
    }
    dirty_ = false;
    if (state_ != GestureState::Cancelled) recognised_ = true;
    auto keep = shared_from_this();
    Fire();
    return recognised_;
}

void TapRecognizer::Moved(const Touch& t) {
    if (t.movedFar) SetState(GestureState::Failed);
}

void TapRecognizer::Ended(const Touch& t) {
    const Point p = t.LocationIn(view());
    if (t.tapCount != taps_ || !view() || !view()->bounds().Contains(p)) {
        SetState(GestureState::Failed);
        return;
    }
    location = p;
    SetState(GestureState::Ended);
}

Point PanRecognizer::TranslationIn(const View* v) const {
    const Point a = v ? v->ConvertFrom(origin_, nullptr) : origin_;
    const Point b = v ? v->ConvertFrom(current_, nullptr) : current_;
    const Point base = v == offsetView_ ? offset_ : Point{};
    return {b.x - a.x + base.x, b.y - a.y + base.y};
}

void PanRecognizer::SetTranslation(Point p, const View* v) {
    origin_ = current_;
    offset_ = p;
    offsetView_ = v;
}

Point PanRecognizer::VelocityIn(const View* v) const {
    if (!v) return velocity_;
    const Point a = v->ConvertFrom({0, 0}, nullptr), b = v->ConvertFrom(velocity_, nullptr);
    return Delta(a, b);
}

void PanRecognizer::Began(const Touch& t) {
    origin_ = last_ = t.location;
    lastMs_ = t.timestampMs;
    offset_ = {};
    offsetView_ = nullptr;
    velocity_ = {};
}

void PanRecognizer::Moved(const Touch& t) {
    const uint64_t dt = t.timestampMs > lastMs_ ? t.timestampMs - lastMs_ : 0;
    if (dt > 0) {
        const Point d = Delta(last_, t.location);
        velocity_ = {d.x * 1000 / dt, d.y * 1000 / dt};
    }
    last_ = t.location;
    lastMs_ = t.timestampMs;
    if (state() == GestureState::Possible) {
        const Point d = Delta(start_, t.location);
        if (std::hypot(d.x, d.y) > kGestureSlop) SetState(GestureState::Began);
        return;
    }
    SetState(GestureState::Changed);
}

void PanRecognizer::Ended(const Touch&) {
    SetState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Ended);
}

bool SwipeRecognizer::Check(const Touch& t, bool final) {
    if (t.timestampMs - startMs_ > kSwipeMaxMs) {
        SetState(GestureState::Failed);
        return false;
    }
    const View* v = view();
    const Point a = v ? v->ConvertFrom(start_, nullptr) : start_;
    const Point b = v ? v->ConvertFrom(t.location, nullptr) : t.location;
    const Point d = Delta(a, b);
    const double ax = std::fabs(d.x), ay = std::fabs(d.y);
    const bool horizontal = ax >= ay;
    const unsigned dir = horizontal ? (d.x > 0 ? kSwipeRight : kSwipeLeft) : (d.y > 0 ? kSwipeDown : kSwipeUp);
    const double along = horizontal ? ax : ay, across = horizontal ? ay : ax;
    if (along >= kSwipeMin) {
        if (!(direction & dir) || across > along / 2) {
            SetState(GestureState::Failed);
            return false;
        }
        recognisedDirection = dir;
        SetState(GestureState::Ended);
        return true;
    }
    if (final) SetState(GestureState::Failed);
    return false;
}

void SwipeRecognizer::Moved(const Touch& t) { Check(t, false); }

void SwipeRecognizer::Ended(const Touch& t) { Check(t, true); }

LongPressRecognizer::~LongPressRecognizer() { Reset(); }

void LongPressRecognizer::Reset() {
    if (timer_) RunLoop::Main().CancelTimer(timer_);
    timer_ = 0;
}

void LongPressRecognizer::Began(const Touch&) {
    Reset();
    std::weak_ptr<GestureRecognizer> self = weak_from_this();
    timer_ = RunLoop::Main().AddTimer(minimumPressMs, false, [this, self] {
        auto keep = self.lock();
        if (!keep) return;
        timer_ = 0;
        if (state() != GestureState::Possible || !tracking()) return;
        SetState(GestureState::Began);
        Settle();
    });
}

void LongPressRecognizer::Moved(const Touch& t) {
    if (state() == GestureState::Possible) {
        const Point d = Delta(start_, t.location);
        if (std::hypot(d.x, d.y) > allowableMovement) {
            Reset();
            SetState(GestureState::Failed);
        }
        return;
    }
    SetState(GestureState::Changed);
}

void LongPressRecognizer::Ended(const Touch&) {
    Reset();
    SetState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Ended);
}

// ---- control ----

unsigned Control::state() const {
    unsigned s = kStateNormal;
    if (highlighted_) s |= kStateHighlighted;
    if (!enabled_) s |= kStateDisabled;
    if (selected_) s |= kStateSelected;
    return s;
}

void Control::AddTarget(const void* owner, unsigned events, Action action) {
    targets_.push_back({owner, events, std::move(action)});
}

void Control::RemoveTargets(const void* owner) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.owner == owner; }),
                   targets_.end());
}

void Control::SendActions(unsigned events) {
    auto keep = weak_from_this().lock();  // an action may remove the control
    auto targets = targets_;
    for (auto& t : targets)
        if (t.events & events) t.action(*this, events & t.events);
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

void Control::TouchesMoved(const std::vector<Touch>& t) {
    if (!tracking_ || t.empty()) return;
    const Rect slop(-70, -70, bounds().width() + 140, bounds().height() + 140);
    SetHighlighted(slop.Contains(t.front().LocationIn(this)));
}

void Control::TouchesEnded(const std::vector<Touch>& t) {
    if (!tracking_) return;
    tracking_ = false;
    SetHighlighted(false);
    const Rect slop(-70, -70, bounds().width() + 140, bounds().height() + 140);
    const bool inside = !t.empty() && slop.Contains(t.front().LocationIn(this));
    SendActions(inside ? kTouchUpInside : kTouchUpOutside);
}

void Control::TouchesCancelled(const std::vector<Touch>&) {
    if (!tracking_) return;
    tracking_ = false;
    SetHighlighted(false);
    SendActions(kTouchCancel);
}

// ---- label ----

Label::Label(const Rect& frame, const std::string& text) : View(frame), text_(text) {}

void Label::SetText(const std::string& t) {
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
void Label::SetNumberOfLines(int n) {
    lines_ = n;
    SetNeedsDisplay();
}

void Label::Draw(Canvas& c) {
    Rect r(0, 0, bounds().width(), bounds().height());
    if (lines_ == 1) {
        // One line never wraps: the measured width is what is drawn.
        std::string one = text_;
        std::replace(one.begin(), one.end(), '\n', ' ');
        c.DrawText(one, fontName_, fontSize_, color_, r, align_);
        return;
    }
    c.DrawText(text_, fontName_, fontSize_, color_, r, align_);
}

Size Label::SizeThatFits(Size) const {
    const Size s = MeasureText(text_, fontName_, fontSize_);
    return {std::ceil(s.width), std::ceil(s.height)};
}

// ---- button ----

Button::Button(const Rect& frame) : Control(frame) {}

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

void Button::Draw(Canvas& c) {
    const Rect all(0, 0, bounds().width(), bounds().height());
    if (ImageRef bg = CurrentBackgroundImage()) c.DrawImage(*bg, all);
    const Rect content = contentInsets.Inset(all);
    const std::string title = CurrentTitle();
    ImageRef img = CurrentImage();
    const Size ts = title.empty() ? Size{} : MeasureText(title, fontName_, fontSize_);
    const Size is = img ? img->size() : Size{};
    double x = content.x() + (content.width() - ts.width - is.width) / 2;
    if (img) {
        const Rect ir =
            imageInsets.Inset(Rect(x, content.y() + (content.height() - is.height) / 2, is.width, is.height));
        c.DrawImage(*img, ir);
        x += is.width;
    }
    if (!title.empty()) {
        auto it = colors_.find(state());
        Color col = it != colors_.end()           ? it->second
                    : colors_.count(kStateNormal) ? colors_[kStateNormal]
                                                  : Color::Rgb(0, 122, 255);
        if (!enabled()) col.a *= 0.5f;
        const Rect tr = titleInsets.Inset(img ? Rect(x, content.y(), content.maxX() - x, content.height()) : content);
        c.DrawText(title, fontName_, fontSize_, col, tr, img ? TextAlignment::Left : TextAlignment::Center);
    }
}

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
    SetUserInteractionEnabled(false);
}

ImageView::~ImageView() { StopAnimating(); }

void ImageView::SetImage(ImageRef img) {
    image_ = std::move(img);
    SetNeedsDisplay();
}
void ImageView::SetContentMode(ContentMode m) {
    mode_ = m;
    SetNeedsDisplay();
}
void ImageView::SetAnimationImages(std::vector<ImageRef> images, uint64_t durationMs) {
    frames_ = std::move(images);
    duration_ = durationMs;
}

void ImageView::StartAnimating() {
    StopAnimating();
    if (frames_.empty()) return;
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
    SetNeedsDisplay();
}

ImageRef ImageView::CurrentImage() const { return timer_ && !frames_.empty() ? frames_[frame_] : image_; }

std::string ImageView::ImageName() const {
    ImageRef i = CurrentImage();
    return i ? (i->name().empty() ? std::string("(image)") : i->name()) : std::string();
}

void ImageView::Draw(Canvas& c) {
    ImageRef img = CurrentImage();
    if (!img) return;
    const double W = bounds().width(), H = bounds().height();
    const Size s = img->size();
    Rect r(0, 0, W, H);
    if (s.width > 0 && s.height > 0) {
        if (mode_ == ContentMode::AspectFit || mode_ == ContentMode::AspectFill) {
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

ScrollView::~ScrollView() { StopDeceleration(); }

Point ScrollView::MaxOffset() const {
    return {std::max(0.0, contentSize_.width - bounds().width()),
            std::max(0.0, contentSize_.height - bounds().height())};
}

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
        View::Animate(300, [&] { SetOffsetRaw(p); });
        return;
    }
    SetOffsetRaw(p);
}

void ScrollView::ApplyAnimated(int property, const std::vector<double>& v) {
    View::ApplyAnimated(property, v);
    if (property == kAnimBounds) {
        OffsetChanged();
        if (delegate) delegate->DidScroll(*this);
    }
}

void ScrollView::TouchesBegan(const std::vector<Touch>& t) {
    if (!scrollEnabled || t.empty()) return View::TouchesBegan(t);
    StopDeceleration();
    dragging_ = false;
    lastTouch_ = t.front().location;
    lastTime_ = t.front().timestampMs;
    velocity_ = {};
}

void ScrollView::TouchesMoved(const std::vector<Touch>& t) {
    if (!scrollEnabled || t.empty()) return View::TouchesMoved(t);
    const Point p = t.front().location;
    if (!dragging_) {
        dragging_ = true;
        if (delegate) delegate->WillBeginDragging(*this);
    }
    // Finger motion in window points, turned into our own axes.
    const Point a = ConvertFrom(lastTouch_, nullptr), b = ConvertFrom(p, nullptr);
    const double dx = b.x - a.x, dy = b.y - a.y;
    Point o = contentOffset();
    const Point maxO = MaxOffset();
    auto step = [&](double cur, double d, double maxV) {
        double n = cur - d;
        if (n < 0 || n > maxV) n = bounces ? cur - d / 2 : std::clamp(n, 0.0, maxV);
        return n;
    };
    o.x = contentSize_.width > bounds().width() || bounces ? step(o.x, dx, maxO.x) : o.x;
    o.y = step(o.y, dy, maxO.y);
    if (contentSize_.width <= bounds().width()) o.x = 0;
    const uint64_t dt = std::max<uint64_t>(1, t.front().timestampMs - lastTime_);
    velocity_ = {-dx / dt, -dy / dt};  // points per ms
    lastTouch_ = p;
    lastTime_ = t.front().timestampMs;
    SetOffsetRaw(o);
}

void ScrollView::TouchesEnded(const std::vector<Touch>& t) {
    if (!scrollEnabled) return View::TouchesEnded(t);
    const bool wasDragging = dragging_;
    dragging_ = false;
    if (!wasDragging) return View::TouchesEnded(t);
    StartDeceleration();
    if (delegate) delegate->DidEndDragging(*this, decel_ != 0);
}

void ScrollView::TouchesCancelled(const std::vector<Touch>&) {
    dragging_ = false;
    StartDeceleration();
}

void ScrollView::StartDeceleration() {
    const Point maxO = MaxOffset();
    Point o = contentOffset();
    if (pagingEnabled) {
        const double pw = std::max(1.0, bounds().width()), ph = std::max(1.0, bounds().height());
        // The page the finger left, moved on by one when flicked.
        auto page = [](double off, double size, double v, double maxV) {
            double p = std::round(off / size);
            if (v > 0.3) p = std::floor(off / size) + 1;
            if (v < -0.3) p = std::ceil(off / size) - 1;
            return std::clamp(p * size, 0.0, maxV);
        };
        target_ = {page(o.x, pw, velocity_.x, maxO.x), page(o.y, ph, velocity_.y, maxO.y)};
    } else {
        // Friction: the offset coasts v / k further (k per ms), clamped.
        const double k = 0.004;
        target_ = {std::clamp(o.x + velocity_.x / k * 0.25, 0.0, maxO.x),
                   std::clamp(o.y + velocity_.y / k * 0.25, 0.0, maxO.y)};
        if (contentSize_.width <= bounds().width()) target_.x = 0;
    }
    if (target_ == o) {
        velocity_ = {};
        return;
    }
    decelTime_ = ProcessClock::NowMs();
    decel_ = RunLoop::Main().AddDisplayLink(1, [this](uint64_t now) {
        const double dt = static_cast<double>(now - decelTime_);
        decelTime_ = now;
        Point cur = contentOffset();
        // Exponential approach: 1 - e^(-dt/tau), tau 80 ms.
        const double f = 1 - std::exp(-dt / 80.0);
        cur.x += (target_.x - cur.x) * f;
        cur.y += (target_.y - cur.y) * f;
        if (std::fabs(cur.x - target_.x) < 0.5 && std::fabs(cur.y - target_.y) < 0.5) cur = target_;
        SetOffsetRaw(cur);
        if (cur == target_) {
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

TableViewCell::TableViewCell(const std::string& reuseId) : reuseId_(reuseId) {
    SetBackgroundColor(Color::White());
    label_ = std::make_shared<Label>();
    image_ = std::make_shared<ImageView>();
    AddSubview(image_);
    AddSubview(label_);
}

void TableViewCell::SetSelectedLook(bool on) { SetBackgroundColor(on ? Color::Rgb(217, 217, 217) : Color::White()); }

void TableViewCell::LayoutSubviews() {
    double x = 15;
    if (image_->image()) {
        const Size s = image_->image()->size();
        image_->SetFrame(Rect(x, (bounds().height() - s.height) / 2, s.width, s.height));
        x += s.width + 10;
    } else {
        image_->SetFrame(Rect(x, 0, 0, 0));
    }
    label_->SetFrame(Rect(x, 0, std::max(0.0, bounds().width() - x - 10), bounds().height()));
}

TableView::TableView(const Rect& frame) : ScrollView(frame) { SetBackgroundColor(Color::White()); }

void TableView::ReloadData() {
    for (auto& [row, cell] : visible_) {
        cell->RemoveFromSuperview();
        reuse_.emplace(cell->reuseId(), cell);
    }
    visible_.clear();
    tops_.assign(1, 0);
    const int n = dataSource ? std::max(0, dataSource->NumberOfRows(*this)) : 0;
    for (int i = 0; i < n; ++i) tops_.push_back(tops_.back() + std::max(0.0, dataSource->HeightForRow(*this, i)));
    SetContentSize({bounds().width(), tops_.back()});
    if (selected_ >= n) selected_ = -1;
    SetNeedsLayout();
    LayoutIfNeeded();
}

std::shared_ptr<TableViewCell> TableView::DequeueReusableCell(const std::string& reuseId) {
    auto it = reuse_.find(reuseId);
    if (it == reuse_.end()) return nullptr;
    auto cell = it->second;
    reuse_.erase(it);
    return cell;
}

Rect TableView::RectForRow(int row) const {
    if (row < 0 || row + 1 >= static_cast<int>(tops_.size())) return {};
    return Rect(0, tops_[row], bounds().width(), tops_[row + 1] - tops_[row]);
}

int TableView::RowAt(Point p) const {
    if (tops_.size() < 2 || p.y < 0 || p.y >= tops_.back()) return -1;
    auto it = std::upper_bound(tops_.begin(), tops_.end(), p.y);
    return static_cast<int>(it - tops_.begin()) - 1;
}

std::vector<TableViewCell*> TableView::VisibleCells() const {
    std::vector<TableViewCell*> out;
    for (auto& [row, cell] : visible_) out.push_back(cell.get());
    return out;
}

void TableView::LayoutSubviews() {
    if (!dataSource || tops_.size() < 2) return;
    const double top = contentOffset().y, bottom = top + bounds().height();
    int first = RowAt({0, std::max(0.0, top)});
    if (first < 0) first = top < 0 ? 0 : static_cast<int>(tops_.size()) - 2;
    // Cells scrolled away go back for reuse.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const Rect r = RectForRow(it->first);
        if (r.maxY() <= top || r.y() >= bottom) {
            it->second->RemoveFromSuperview();
            reuse_.emplace(it->second->reuseId(), it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row + 1 < static_cast<int>(tops_.size()) && tops_[row] < bottom; ++row) {
        if (visible_.count(row)) continue;
        const size_t pooled = reuse_.size();
        auto cell = dataSource->CellForRow(*this, row);
        if (!cell) continue;
        if (reuse_.size() == pooled) ++cellsCreated;  // not taken from the pool
        cell->row = row;
        cell->SetFrame(RectForRow(row));
        cell->SetSelectedLook(row == selected_);
        cell->SetNeedsLayout();
        InsertSubview(cell, 0);
        visible_[row] = cell;
    }
}

void TableView::SelectRow(int row) {
    selected_ = row;
    for (auto& [r, cell] : visible_) cell->SetSelectedLook(r == row);
}

void TableView::TouchesEnded(const std::vector<Touch>& t) {
    const bool wasDragging = dragging();
    ScrollView::TouchesEnded(t);
    if (wasDragging || t.empty()) return;
    const int row = RowAt(t.front().LocationIn(this));
    if (row < 0) return;
    SelectRow(row);
    if (dataSource) dataSource->DidSelectRow(*this, row);
}

// ---- text field ----

TextField::TextField(const Rect& frame) : Control(frame) { SetBackgroundColor(Color::White()); }

void TextField::SetText(const std::string& t) {
    text_ = t;
    SetNeedsDisplay();
}

bool TextField::KeyPressed(const std::string& key) {
    if (key == "Backspace") {
        // Drop one UTF-8 character.
        while (!text_.empty()) {
            const unsigned char c = static_cast<unsigned char>(text_.back());
            text_.pop_back();
            if ((c & 0xC0) != 0x80) break;
        }
        SetNeedsDisplay();
        SendActions(kValueChanged);
        return true;
    }
    if (key == "Return") {
        if (onReturn) onReturn(*this);
        return true;
    }
    return false;
}

void TextField::InsertText(const std::string& text) {
    text_ += text;
    SetNeedsDisplay();
    SendActions(kValueChanged);
}

void TextField::TouchesEnded(const std::vector<Touch>& t) {
    Control::TouchesEnded(t);
    BecomeFirstResponder();
}

void TextField::Draw(Canvas& c) {
    const Rect r(6, 0, std::max(0.0, bounds().width() - 12), bounds().height());
    if (text_.empty())
        c.DrawText(placeholder, "", 17, Color::Rgb(180, 180, 180), r);
    else
        c.DrawText(text_, "", 17, Color::Black(), r);
}

// ---- switch ----

Switch::Switch(const Rect& frame) : Control(frame) {}

void Switch::SetOn(bool on) {
    on_ = on;
    SetNeedsDisplay();
}

void Switch::TouchesEnded(const std::vector<Touch>& t) {
    const bool inside = !t.empty() && bounds().Contains(t.front().LocationIn(this));
    if (inside) {
        SetOn(!on_);
        SendActions(kValueChanged);
    }
    Control::TouchesEnded(t);
}

void Switch::Draw(Canvas& c) {
    const Rect r(0, 0, bounds().width(), bounds().height());
    c.FillRoundedRect(r, r.height() / 2, on_ ? Color::Rgb(76, 217, 100) : Color::Rgb(200, 200, 200));
    const double d = r.height() - 4;
    c.FillRoundedRect(Rect(on_ ? r.width() - d - 2 : 2, 2, d, d), d / 2, Color::White());
}

// ---- progress overlay ----

ProgressOverlay::ProgressOverlay(View* host) : host_(host) {}

ProgressOverlay::~ProgressOverlay() {
    if (spin_) RunLoop::Main().CancelTimer(spin_);
}

Rect ProgressOverlay::BoxRect() const {
    const Size ts = text.empty() ? Size{} : MeasureText(text, "", 16);
    double w = std::max(ts.width, customView ? customView->bounds().width() : (spinner ? 37.0 : 0.0));
    double h =
        (customView ? customView->bounds().height() : (spinner ? 37.0 : 0.0)) + (text.empty() ? 0 : ts.height + 8);
    w += 2 * margin;
    h += 2 * margin;
    return Rect((bounds().width() - w) / 2, (bounds().height() - h) / 2, w, h);
}

void ProgressOverlay::Show(bool animated) {
    if (!host_) return;
    SetFrame(Rect(0, 0, host_->bounds().width(), host_->bounds().height()));
    SetAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    host_->AddSubview(shared_from_this());
    if (customView) {
        const Rect b = BoxRect();
        customView->SetCenter({b.center().x, b.y() + margin + customView->bounds().height() / 2});
        AddSubview(customView);
    }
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
        const Point ctr{b.center().x, y + 18.5};
        for (int i = 0; i < 12; ++i) {
            const double a = (i - step_) * M_PI / 6;
            const float shade = 0.25f + 0.75f * ((12 - i) % 12) / 12.f;
            c.FillRoundedRect(Rect(ctr.x + 12 * std::sin(a) - 2, ctr.y - 12 * std::cos(a) - 2, 4, 4), 2,
                              Color{1, 1, 1, shade});
        }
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
AlertView* g_currentAlert = nullptr;
constexpr double kAlertWidth = 270, kAlertButtonHeight = 44, kAlertInset = 20;
}  // namespace

AlertView::AlertView(const std::string& t, const std::string& m, const std::vector<std::string>& b)
    : title(t), message(m), buttons(b) {}

AlertView::~AlertView() {
    if (g_currentAlert == this) g_currentAlert = nullptr;
}

AlertView* AlertView::Current() { return g_currentAlert; }

void AlertView::Show() {
    if (window_) return;
    if (delegate) delegate->WillPresent(*this);
    const Rect screen = Screen::Main().Bounds();
    window_ = std::make_shared<Window>(screen);
    window_->level = kWindowLevelAlert;
    SetFrame(Rect(0, 0, screen.width(), screen.height()));
    SetBackgroundColor(Color{0, 0, 0, 0.4f});
    window_->AddSubview(shared_from_this());
    SetAlpha(1);
    const bool made =
        std::any_of(subviews().begin(), subviews().end(), [](const ViewRef& v) { return v->IsKindOf("Button"); });
    for (size_t i = 0; i < (made ? 0 : buttons.size()); ++i) {
        auto b = std::make_shared<Button>();
        b->SetTitle(buttons[i]);
        b->SetTag(static_cast<int>(i));
        b->AddTarget(this, kTouchUpInside, [this](Control& c, unsigned) { Dismiss(c.tag(), true); });
        AddSubview(b);
    }
    SetNeedsLayout();
    LayoutIfNeeded();
    window_->MakeVisible();
    g_currentAlert = this;
    // The box pops in.
    SetAlpha(0);
    View::Animate(200, [this] { SetAlpha(1); });
}

void AlertView::LayoutSubviews() {
    // An empty title takes no room: the message starts at the top inset.
    const Size ts = title.empty() ? Size{} : MeasureText(title, "", 17);
    const Size ms = message.empty() ? Size{} : MeasureText(message, "", 14);
    const double lines = std::max(1.0, std::ceil(ms.width / (kAlertWidth - 32)));
    const double gap = title.empty() || message.empty() ? 0 : 6;
    const double messageH = message.empty() ? 0 : lines * ms.height;
    const double h = kAlertInset + ts.height + gap + messageH + kAlertInset + kAlertButtonHeight;
    // Centred in the screen as the user sees it (the alert window is upright).
    box_ = Rect((bounds().width() - kAlertWidth) / 2, (bounds().height() - h) / 2, kAlertWidth, h);
    const double textW = kAlertWidth - 32;
    titleRect_ = title.empty() ? Rect() : Rect(box_.x() + 16, box_.y() + kAlertInset, textW, ts.height);
    messageRect_ =
        message.empty() ? Rect() : Rect(box_.x() + 16, box_.y() + kAlertInset + ts.height + gap, textW, messageH);
    const double bw = buttons.empty() ? kAlertWidth : kAlertWidth / buttons.size();
    size_t i = 0;
    for (auto& s : subviews()) {
        if (!s->IsKindOf("Button")) continue;
        s->SetFrame(Rect(box_.x() + bw * i, box_.maxY() - kAlertButtonHeight, bw, kAlertButtonHeight));
        ++i;
    }
}

void AlertView::Draw(Canvas& c) {
    c.FillRoundedRect(box_, 12, Color{0.97f, 0.97f, 0.97f, 1});
    if (!title.empty()) c.DrawText(title, "", 17, Color::Black(), titleRect_, TextAlignment::Center);
    if (!message.empty()) c.DrawText(message, "", 14, Color::Black(), messageRect_, TextAlignment::Center);
    c.FillRect(Rect(box_.x(), box_.maxY() - kAlertButtonHeight - 0.5, box_.width(), 0.5), Color::Rgb(190, 190, 190));
}

void AlertView::Dismiss(int buttonIndex, bool animated) {
    if (!window_) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (buttonIndex >= 0 && delegate) delegate->Clicked(*this, buttonIndex);
    auto finish = [self, buttonIndex] {
        if (!self->window_) return;
        self->RemoveFromSuperview();
        self->window_->SetHidden(true);
        Screen::Main().RemoveWindow(self->window_.get());
        self->window_.reset();
        if (g_currentAlert == self.get()) g_currentAlert = nullptr;
        if (self->delegate) self->delegate->DidDismiss(*self, buttonIndex);
        if (self->onDismiss) self->onDismiss(*self, buttonIndex);
    };
    if (!animated) return finish();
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
