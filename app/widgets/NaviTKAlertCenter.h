#pragma once
// Toasts: short messages in the middle of the screen that fade in, stay
// for a reading time and fade out by themselves, one after the other. At
// most two wait; a text already waiting is not queued again.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/View.h"

namespace qnavi {

// The toast's picture: a dark rounded box with an optional image over
// white bold text.
class NavTKAlertView : public tamor_platform::View {
    TAMOR_UI_CLASS(NavTKAlertView, View)
public:
    NavTKAlertView();
    void setMessageText(const std::string& text);
    void setImage(tamor_platform::ImageRef image);
    // Sizes the view to the text and image.
    void adjust();
    const std::string& text() const { return text_; }
    const tamor_platform::ImageRef& image() const { return image_; }
    const tamor_platform::Rect& messageRect() const { return messageRect_; }

    bool HasContent() const override { return true; }
    void Draw(tamor_platform::Canvas& c) override;
    std::string VisibleText() const override { return text_; }

private:
    tamor_platform::Rect messageRect_;
    std::string text_;
    tamor_platform::ImageRef image_;
};

class NaviTKAlertCenter {
public:
    struct Entry {
        std::string message;
        tamor_platform::ImageRef image;  // null: none
    };

    // Made on first call, never destroyed.
    static NaviTKAlertCenter* defaultCenter();

    void postAlertWithMessage(const std::string* message);
    void postAlertWithMessage(const std::string& message) { postAlertWithMessage(&message); }
    // A null message is ignored.
    void postAlertWithMessage(const std::string* message, tamor_platform::ImageRef image);

    // The base turn of the toast for an interface orientation.
    static tamor_platform::Transform getBaseTransformByOritation(int orientation);
    void poisitionInCenter(int orientation);
    // How long a message stays between its animations: 200 words a minute,
    // at least a second.
    static uint64_t readingTimeMs(const std::string& message);

    const std::vector<Entry>& alerts() const { return alerts_; }
    bool active() const { return active_; }
    NavTKAlertView* alertView() const { return alertView_.get(); }

    // Forgets every toast and takes the view off screen (tests).
    void reset();

private:
    NaviTKAlertCenter();
    void showAlerts();
    void updateInfo();
    void willChangeOrientation(const tamor_platform::Notification& note);
    void finishShown();

    std::vector<Entry> alerts_;
    bool active_ = false;
    std::shared_ptr<NavTKAlertView> alertView_;
    uint64_t generation_ = 0;  // a reset voids the animations in flight
};

}  // namespace qnavi
