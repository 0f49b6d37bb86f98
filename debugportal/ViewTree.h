#pragma once
// The view tree as plain JSON dictionaries for the portal, the changes it may
// apply to a view, and the watch for changes of the tree. Everything here
// that touches views runs on the main thread.
#include <cstdint>
#include <string>

#include "debugportal/PortalJson.h"
#include "platform/ui/Geometry.h"

namespace tamor_platform {
class Application;
class View;
}  // namespace tamor_platform

namespace lvw {

// "{{x, y}, {w, h}}" in points: whole numbers without a fraction.
std::string RectToString(const tamor_platform::Rect& r);
// The same text back (spaces free); false for anything else or a number
// that is not finite.
bool RectFromString(const std::string& text, tamor_platform::Rect* out);

// A view's or an object's address as the tree names it.
int64_t AddressOf(const void* object);

// The node of the application: "className", "address", "bounds" (the
// screen's) and "subviews" (the windows, lowest level first).
JsonPtr toDict(const tamor_platform::Application& app);
// The node of a view with its subtree; null for the highlight overlay,
// which is never listed.
JsonPtr toDict(const tamor_platform::View& view);

// Applies "frame", "bounds" (rectangle text), "hidden" and "opaque" (true
// or false), in that order, each when present. Nothing is applied, and false
// is returned, when info is not a dictionary, one of them has a value of
// the wrong kind, or a rectangle has a negative size.
bool fromDict(tamor_platform::View& view, const cJSON* info);
// Checks info as fromDict would, without a view.
bool ValidViewInfo(const cJSON* info);

// The view with this address among the application's windows and their
// subviews, depth first; null when none (the application itself is never
// an answer).
tamor_platform::View* ViewWithAddress(const tamor_platform::Application& app, int64_t address);
tamor_platform::View* ViewWithAddress(tamor_platform::View& root, int64_t address);

// The watch: once started, every SetNeedsLayout, SetNeedsDisplay and
// SetFrame of any view sets needsRefresh. Flags are process-wide and atomic.
struct ViewObserver {
    static void startObserving();
    static void stopObserving();
    static bool observing();
    static bool needsRefresh();
    static void setNeedsRefresh(bool on);
};

}  // namespace lvw
