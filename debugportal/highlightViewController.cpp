/*
 * Serves a highlight request in two main-queue steps: the request thread first waits for a lookup
 * of the view, then queues the toggle and replies without waiting for it. Only the numeric address
 * passes between the steps, never a View pointer, so Toggle has to search the tree again.
 */
#include "debugportal/highlightViewController.h"

#include <atomic>
#include <cstdio>

#include "debugportal/ViewTree.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Window.h"

namespace lvw {

using namespace tamor_platform;

namespace {
std::shared_ptr<HighlightView> g_overlay;  // main thread only
}

HighlightView::HighlightView() { SetBackgroundColor(Color::Rgb(0, 129, 219, 0.4f)); }

// There are three outcomes: found, not found, and no answer from the main thread. A missing or
// malformed address counts as answered but not found, so the caller sends a message instead of
// returning null.
bool FindRequestedView(const PortalRequest& request, int64_t* address, bool* answered) {
    *address = 0;
    *answered = false;
    const std::string* text = request.Param("address");
    int64_t wanted = 0;
    if (!text || !ParseInt64(*text, &wanted)) {
        *answered = true;
        return false;
    }
    // Shared with the block because the block may run after a timeout, when this function's locals
    // are gone.
    auto found = std::make_shared<std::atomic<bool>>(false);
    *answered = WebServiceBaseController::OnMainQueue(
        [found, wanted] { found->store(ViewWithAddress(Application::Shared(), wanted) != nullptr); },
        WebServiceBaseController::kMainQueueTimeoutMs);
    if (!*answered || !found->load()) return false;
    *address = wanted;
    return true;
}

JsonPtr highlightViewController::handleRequest(const PortalRequest& request) {
    int64_t address = 0;
    bool answered = false;
    const bool found = FindRequestedView(request, &address, &answered);
    if (!answered) return nullptr;
    JsonPtr out(cJSON_CreateObject());
    if (!found) {
        cJSON_AddStringToObject(out.get(), "msg", "can not find the view.");
        return out;
    }
    MainQueue::Async([address] { Toggle(Application::Shared(), address); });
    cJSON_AddStringToObject(out.get(), "msg", "highlight successfully.");
    return out;
}

std::shared_ptr<HighlightView> highlightViewController::highlightView() { return g_overlay; }

void highlightViewController::Toggle(const Application& app, int64_t address) {
    // The view may have left the tree since the request found it.
    View* target = ViewWithAddress(app, address);
    if (!target) return;
    if (!g_overlay) g_overlay = std::make_shared<HighlightView>();
    // The overlay is part of the tree it covers, so its own address can match; a view cannot
    // become its own subview.
    if (target == g_overlay.get()) return;
    if (g_overlay->superview() == target) {
        g_overlay->RemoveFromSuperview();
        std::fprintf(stderr, "take highlightView off\n");
        return;
    }
    const Rect f = target->frame();
    // The overlay's frame is in the target's coordinates, so the origin is dropped: a target at
    // (20, 40) sized 100 by 50 gives (0, 0, 100, 50).
    g_overlay->SetFrame(Rect(0, 0, f.width(), f.height()));
    target->AddSubview(g_overlay);
    std::fprintf(stderr, "put highlightView on\n");
}

}  // namespace lvw
