#include "debugportal/loadViewTreeController.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "debugportal/ViewTree.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/Window.h"

namespace lvw {

using namespace tamor_platform;

namespace {
std::once_flag g_firstRequest;
std::atomic<int64_t> g_lastServed{0};
}  // namespace

int64_t loadViewTreeController::lastServed() { return g_lastServed.load(); }

JsonPtr loadViewTreeController::handleRequest(const PortalRequest& request) {
    // Observation starts before any request can wait on it.
    std::call_once(g_firstRequest, [] { ViewObserver::startObserving(); });
    int64_t since = 0;
    if (const std::string* t = request.Param("lastupdate")) {
        if (!ParseInt64(*t, &since)) since = 0;
    }
    const uint64_t arrival = ProcessClock::NowMs();
    if (since == g_lastServed.load()) {
        // Checks every half second of the process clock; a test on the
        // manual clock steps it, so the real pause is kept short there.
        uint64_t nextCheck = arrival;
        while (!ViewObserver::needsRefresh() && !Stopping()) {
            const uint64_t now = ProcessClock::NowMs();
            if (now - arrival >= kWaitMs) break;
            if (now >= nextCheck) {
                nextCheck = now + kCheckMs;
                if (ViewObserver::needsRefresh()) break;
            }
            Pause(ProcessClock::IsManual() ? 2 : static_cast<int>(nextCheck - now));
        }
    }
    JsonPtr out(cJSON_CreateObject());
    if (!ViewObserver::needsRefresh() && since == g_lastServed.load()) {
        cJSON_AddNumberToObject(out.get(), "code", 304);
        return out;
    }
    ViewObserver::setNeedsRefresh(false);
    // The tree belongs to the main thread: read it there.
    auto tree = std::make_shared<JsonPtr>();
    if (!OnMainQueue([tree] { *tree = toDict(Application::Shared()); }, kMainQueueTimeoutMs) || !*tree) {
        // Nothing served: the change is still to be seen.
        ViewObserver::setNeedsRefresh(true);
        return nullptr;
    }
    const int64_t stamp = static_cast<int64_t>(std::time(nullptr));
    g_lastServed.store(stamp);
    cJSON_AddNumberToObject(out.get(), "code", 200);
    cJSON_AddStringToObject(out.get(), "lastUpdate", std::to_string(stamp).c_str());
    cJSON_AddItemToObject(out.get(), "content", tree->release());
    return out;
}

}  // namespace lvw
