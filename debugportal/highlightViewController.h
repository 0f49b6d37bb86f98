#pragma once
// "highlightView": puts a translucent overlay on a view, or takes it off
// when it is already there. One overlay for the process, moved between views.
#include <memory>

#include "debugportal/WebServiceBaseController.h"
#include "platform/ui/View.h"

namespace tamor_platform {
class Application;
}

namespace lvw {

// The overlay; never listed in the view tree.
class HighlightView : public tamor_platform::View {
    TAMOR_UI_CLASS(HighlightView, View)
public:
    HighlightView();
};

class highlightViewController : public WebServiceBaseController {
public:
    // Query "address": {"msg": "highlight successfully."} once the toggle is
    // queued for the main thread, {"msg": "can not find the view."} when no
    // view of the tree has that address.
    JsonPtr handleRequest(const PortalRequest& request) override;
    // The overlay; null before the first highlight. Main thread.
    static std::shared_ptr<HighlightView> highlightView();
    // Toggles the overlay on the view of that address, when it is still in
    // the tree. Main thread.
    static void Toggle(const tamor_platform::Application& app, int64_t address);
};

// Finds a view by the request's "address" on the main thread: its address,
// or 0 with *found false when none (or the main thread did not answer).
bool FindRequestedView(const PortalRequest& request, int64_t* address, bool* answered);

}  // namespace lvw
