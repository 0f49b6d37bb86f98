/*
 * Checks the request on the calling thread and leaves the change of the view to a job on the main
 * queue, so a success answer means accepted, not yet applied.
 */
#include "debugportal/moveViewController.h"

#include <memory>

#include "debugportal/ViewTree.h"
#include "debugportal/highlightViewController.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Window.h"

namespace lvw {

using namespace tamor_platform;

JsonPtr moveViewController::handleRequest(const PortalRequest& request) {
    int64_t address = 0;
    bool answered = false;
    const bool found = FindRequestedView(request, &address, &answered);
    // Without an answer, found and address mean nothing, so this test comes first.
    if (!answered) return nullptr;
    JsonPtr out(cJSON_CreateObject());
    if (!found) {
        cJSON_AddStringToObject(out.get(), "msg", "can not find the view.");
        return out;
    }
    const std::string* text = request.Param("info");
    std::shared_ptr<cJSON> info;
    if (text) info.reset(cJSON_ParseWithLength(text->data(), text->size()), cJSON_Delete);
    // A dictionary with values of the right kinds only: anything else would
    // change the view half-way or not at all.
    if (!info || !ValidViewInfo(info.get())) {
        cJSON_AddStringToObject(out.get(), "msg", "info can not be empty.");
        return out;
    }
    // The job holds the address and a share of info, not a View pointer: the view may be gone by
    // the time it runs, and then nothing is changed.
    MainQueue::Async([address, info] {
        if (View* v = ViewWithAddress(Application::Shared(), address)) fromDict(*v, info.get());
    });
    cJSON_AddStringToObject(out.get(), "msg", "success");
    return out;
}

}  // namespace lvw
