/*
 * Shows short text messages, with or without a picture, one at a time in the middle of the key
 * window. A posted message joins a queue of at most two, and its front entry is the one on screen.
 * That entry fades in, stays for its reading time and fades out; only then is it removed and the
 * next one started. The steps are chained callbacks, and each compares the generation it was
 * started with to the current one, so that reset() can cut the chain at any point.
 */
#include "app/widgets/NaviTKAlertCenter.h"

#include <cctype>
#include <cmath>

#include "app/base/QBaseViewController.h"
#include "app/widgets/WidgetLog.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

namespace qnavi {

using tamor_platform::Application;
using tamor_platform::Color;
using tamor_platform::ImageRef;
using tamor_platform::Rect;
using tamor_platform::RunLoop;
using tamor_platform::Screen;
using tamor_platform::Size;
using tamor_platform::Transform;
using tamor_platform::View;

namespace {
constexpr double kFontSize = 14;
constexpr double kMaxTextWidth = 160, kMaxTextHeight = 200;
constexpr uint64_t kFadeMs = 200;
// Names the delayed call that ends the stay, so that reset() can cancel it.
const char* const kStayKey = "NaviTKAlertCenter.stay";

// The text's size wrapped to kMaxTextWidth, cut at kMaxTextHeight.
Size MeasureWrapped(const std::string& text) {
    // No text takes no room, which leaves adjust() with just the margins.
    if (text.empty()) return {};
    const Size line = tamor_platform::MeasureText(text, "", kFontSize);
    if (line.width <= kMaxTextWidth) return {std::ceil(line.width), std::ceil(line.height)};
    // The line count is estimated from the one-line width, not from real word breaks. A text 400
    // wide and 17 high gives 400 / 160 = 2.5, so 3 lines and a size of 160 by 51.
    const double lines = std::ceil(line.width / kMaxTextWidth);
    return {kMaxTextWidth, std::min(kMaxTextHeight, std::ceil(lines * line.height))};
}
}  // namespace

NavTKAlertView::NavTKAlertView() : View(Rect(0, 0, 100, 100)) {
    SetBackgroundColor(Color::Clear());
    messageRect_ = Rect(10, 10, 80, 80);
}

void NavTKAlertView::setMessageText(const std::string& text) {
    text_ = text;
    adjust();
}

void NavTKAlertView::setImage(ImageRef image) {
    image_ = std::move(image);
    adjust();
}

// Sizes the box around text and picture, with 20 points at each side and 15 above and below. With
// text of 100 by 17 and a picture 30 high, 37 are reserved, the box is 140 by 84 and the text
// starts at y 52, 7 below the picture.
void NavTKAlertView::adjust() {
    const Size t = MeasureWrapped(text_);
    const double reserved = image_ ? image_->size().height + 7 : 0;
    SetBounds(Rect(0, 0, t.width + 40, reserved + t.height + 30));
    messageRect_ = Rect(20, reserved + 15, t.width, t.height + 5);
    SetNeedsDisplay();
}

// The box is painted first because text and picture lie on it. The picture's top at 15 must match
// the space reserved in adjust().
void NavTKAlertView::Draw(tamor_platform::Canvas& c) {
    c.FillRoundedRect(bounds(), 10, Color{0, 0, 0, 0.8f});
    c.DrawText(text_, "", kFontSize, Color::White(), messageRect_, tamor_platform::TextAlignment::Center);
    if (image_) {
        const Size s = image_->size();
        c.DrawImage(*image_, Rect((bounds().width() - s.width) / 2, 15, s.width, s.height));
    }
}

NaviTKAlertCenter::NaviTKAlertCenter() : alertView_(std::make_shared<NavTKAlertView>()) {}

// Made on first use and never deleted, so callbacks that hold its pointer stay valid until the
// process ends.
NaviTKAlertCenter* NaviTKAlertCenter::defaultCenter() {
    static NaviTKAlertCenter* center = new NaviTKAlertCenter();
    return center;
}

void NaviTKAlertCenter::postAlertWithMessage(const std::string* message) { postAlertWithMessage(message, nullptr); }

// Drops a null message, a text already queued, and anything beyond two entries. The toast on
// screen counts: with A showing and B waiting, C is lost.
void NaviTKAlertCenter::postAlertWithMessage(const std::string* message, ImageRef image) {
    if (!message) return;
    if (alerts_.size() >= 2) return;
    // Only the text is compared, so the same message with another picture is still a duplicate.
    for (const Entry& e : alerts_)
        if (e.message == *message) return;
    alerts_.push_back({*message, std::move(image)});
    // While a toast is up nothing is started here; finishShown() will reach the new entry.
    if (!active_) showAlerts();
}

// Allows 200 words a minute, or 300 ms a word, and at least one second: three words give 900 and
// are raised to 1000, four give 1200.
uint64_t NaviTKAlertCenter::readingTimeMs(const std::string& message) {
    // Pieces between white space, as a word count.
    size_t pieces = 1;
    // Read as unsigned char because isspace() is undefined for negative values, which bytes of
    // UTF-8 text can be.
    for (unsigned char ch : message)
        if (std::isspace(ch)) ++pieces;
    const uint64_t ms = pieces * 60 * 1000 / 200;
    return ms < 1000 ? 1000 : ms;
}

Transform NaviTKAlertCenter::getBaseTransformByOritation(int orientation) {
    switch (orientation) {
        case tamor_platform::kPortraitUpsideDown:
            return Transform::Rotation(M_PI);
        case tamor_platform::kLandscapeRight:
            return Transform::Rotation(M_PI / 2);
        case tamor_platform::kLandscapeLeft:
            return Transform::Rotation(-M_PI / 2);
        default:
            return Transform::Identity();
    }
}

void NaviTKAlertCenter::poisitionInCenter(int orientation) {
    const Rect screen = Screen::Main().Bounds();
    // The toast sits in a window turned with the screen, never in a
    // text-effects window, so it is placed on the portrait screen and
    // turned itself.
    if (dynamic_cast<tamor_platform::Window*>(alertView_->superview()) || !alertView_->superview()) {
        // Applies to a toast directly in a window or not yet in any view: it is turned itself and
        // keeps the centre of the portrait screen.
        alertView_->SetTransform(getBaseTransformByOritation(orientation));
        alertView_->SetCenter(screen.center());
        return;
    }
    // Inside an ordinary view the parent is taken to be turned already, so only the centre
    // changes. On a 320 by 480 screen it is (240, 160) in landscape.
    alertView_->SetTransform(Transform::Identity());
    if (orientation == tamor_platform::kLandscapeRight || orientation == tamor_platform::kLandscapeLeft)
        alertView_->SetCenter({screen.height() / 2, screen.width() / 2});
    else
        alertView_->SetCenter(screen.center());
}

// Needs a non-empty queue; showAlerts() checks that before calling.
void NaviTKAlertCenter::updateInfo() {
    const Entry& e = alerts_.front();
    alertView_->setImage(e.image);
    alertView_->setMessageText(e.message);
}

// Starts the front entry, or marks the centre idle when the queue is empty. finishShown() comes
// back here, which makes the loop over the queue.
void NaviTKAlertCenter::showAlerts() {
    if (alerts_.empty()) {
        active_ = false;
        return;
    }
    active_ = true;
    // The one view is reused, and the last toast left it at half size.
    alertView_->SetTransform(Transform::Identity());
    // With no key window the toast is not attached, but it still runs through its times and leaves
    // the queue.
    if (tamor_platform::Window* w = Screen::Main().keyWindow()) w->AddSubview(alertView_);
    updateInfo();
    const int orientation = Application::Shared().orientation();
    poisitionInCenter(orientation);
    const Transform base = getBaseTransformByOritation(orientation);
    // Set after the placing, which resets the transform. The toast starts transparent at double
    // size and shrinks to normal as it fades in.
    alertView_->SetTransform(base.Concat(Transform::Scale(2, 2)));
    alertView_->SetAlpha(0);
    tamor_platform::NotificationCenter::Default().AddObserver(
        this, kOrientationWillChangeNotification, nullptr,
        [this](const tamor_platform::Notification& note) { willChangeOrientation(note); });

    // Captured by the callbacks below; reset() raises the member, which makes them stale.
    const uint64_t gen = generation_;
    View::Animate(
        kFadeMs,
        [this, base] {
            alertView_->SetAlpha(1);
            alertView_->SetTransform(base);
        },
        [this, gen](bool) {
            // Must come before alerts_.front(), as reset() has emptied the queue by then.
            if (gen != generation_) return;
            RunLoop::Main().PerformAfter(kStayKey, readingTimeMs(alerts_.front().message), [this, gen] {
                if (gen != generation_) return;
                // Read afresh, since the device may have been turned during the stay.
                const Transform b = getBaseTransformByOritation(Application::Shared().orientation());
                View::Animate(
                    kFadeMs,
                    [this, b] {
                        alertView_->SetTransform(b.Concat(Transform::Scale(0.5, 0.5)));
                        alertView_->SetAlpha(0);
                    },
                    [this, gen](bool) {
                        if (gen == generation_) finishShown();
                    });
            });
        });
}

// Frees the queue slot only after the fade out, so a text can be posted again from then on but not
// while it is showing.
void NaviTKAlertCenter::finishShown() {
    alertView_->RemoveFromSuperview();
    if (!alerts_.empty()) alerts_.erase(alerts_.begin());
    // The observer goes before the next toast adds its own.
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
    showAlerts();
}

// Places the toast for the orientation named in the notification; without that entry the change is
// only logged.
void NaviTKAlertCenter::willChangeOrientation(const tamor_platform::Notification& note) {
    auto it = note.userInfo.find(kOriNotificationDicOrientationKey);
    WidgetLog("NaviTKAlertCenter: orientation will change" +
              std::string(it == note.userInfo.end() ? "" : " to " + std::to_string(it->second.integerValue())));
    if (it != note.userInfo.end()) poisitionInCenter(static_cast<int>(it->second.integerValue()));
}

// Raises the generation first, so that callbacks of a running animation find themselves out of
// date. With the queue empty and active_ cleared, the next post starts a toast at once.
void NaviTKAlertCenter::reset() {
    ++generation_;
    RunLoop::Main().CancelPerforms(kStayKey);
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
    alertView_->RemoveFromSuperview();
    alerts_.clear();
    active_ = false;
}

}  // namespace qnavi
