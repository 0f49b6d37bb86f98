/*
 * Creates the portal's services by name and provides the waits they share. One mutex and one
 * condition variable cover the stop flag and the done flag of each main-queue call, so every
 * notification wakes all waiters and each rechecks its own condition.
 */
#include "debugportal/WebServiceBaseController.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "debugportal/highlightViewController.h"
#include "debugportal/loadLogController.h"
#include "debugportal/loadViewTreeController.h"
#include "debugportal/moveViewController.h"
#include "platform/dispatch/MainQueue.h"

namespace lvw {

namespace {

std::mutex g_mutex;
std::condition_variable g_wake;
bool g_stopping = false;

// One finished flag per main-queue call, shared with the block so that a
// block running after its caller gave up touches nothing freed.
struct Call {
    bool done = false;
};

}  // namespace

std::unique_ptr<WebServiceBaseController> WebServiceBaseController::ForService(const std::string& name) {
    // A fixed table: no other name reaches anything.
    if (name == "loadViewTree") return std::make_unique<loadViewTreeController>();
    if (name == "moveView") return std::make_unique<moveViewController>();
    if (name == "highlightView") return std::make_unique<highlightViewController>();
    if (name == "loadLog") return std::make_unique<loadLogController>();
    return nullptr;
}

void WebServiceBaseController::SetStopping(bool stopping) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stopping = stopping;
    }
    g_wake.notify_all();
}

bool WebServiceBaseController::Stopping() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_stopping;
}

void WebServiceBaseController::Pause(int ms) {
    std::unique_lock<std::mutex> lock(g_mutex);
    // The predicate sends the thread back to sleep for the remaining time when another call's
    // completion wakes it, and returns at once if stopping is already set.
    g_wake.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_stopping; });
}

// Call this off the main thread: waiting there would hold up the queue that has to run the block.
bool WebServiceBaseController::OnMainQueue(std::function<void()> block, int timeoutMs) {
    auto call = std::make_shared<Call>();
    tamor_platform::MainQueue::Async([call, block = std::move(block)] {
        if (WebServiceBaseController::Stopping()) return;
        // Runs without g_mutex held, so the block may itself call Stopping() or take its time
        // without stalling other waiters.
        block();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            call->done = true;
        }
        g_wake.notify_all();
    });
    std::unique_lock<std::mutex> lock(g_mutex);
    g_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return call->done || g_stopping; });
    // A stop can end the wait too, so done alone decides the result.
    return call->done;
}

bool ParseInt64(const std::string& text, int64_t* out) {
    // The longest int64_t text, "-9223372036854775808", has 20 characters.
    if (text.empty() || text.size() > 20) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    // strtoll sets errno only on failure, so an old ERANGE must be cleared first.
    // "9223372036854775808" passes the digit check and is refused by this one.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    *out = static_cast<int64_t>(v);
    return true;
}

}  // namespace lvw
