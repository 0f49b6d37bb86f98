/*
 * Hands each reported call state to the handlers of the call centres alive at that moment. A
 * centre shares its state block with the registry, so a report under way can go on using the block
 * after the centre is gone. Reports copy the registry and each handler under the lock but call the
 * handler without it; the destructor waits for calls on other threads.
 */
#include "platform/telephony/CallCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tamor_platform {

struct CallCenter::Shared {
    Handler handler;
    bool closed = false;
    std::vector<std::thread::id> runners;  // the threads of the calls in progress
};

namespace {

// Every live centre; one lock for the registry and the centres' state.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::condition_variable& Idle() {
    static std::condition_variable c;
    return c;
}
std::vector<std::shared_ptr<CallCenter::Shared>>& Live() {
    // Never freed, so a centre destroyed during program exit still finds the registry.
    static auto* v = new std::vector<std::shared_ptr<CallCenter::Shared>>;
    return *v;
}
}  // namespace

const char* CallStateText(CallState state) {
    switch (state) {
        case CallState::Dialing:
            return "dialing";
        case CallState::Incoming:
            return "incoming";
        case CallState::Connected:
            return "connected";
        case CallState::Disconnected:
            return "disconnected";
    }
    return "unknown";
}

CallCenter::CallCenter() : shared_(std::make_shared<Shared>()) {
    std::lock_guard<std::mutex> g(Lock());
    Live().push_back(shared_);
}

CallCenter::~CallCenter() {
    std::unique_lock<std::mutex> lock(Lock());
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), shared_), live.end());
    // A report that copied the registry earlier sees this and skips the centre.
    shared_->closed = true;
    // A handler may end its own centre; it does not wait for itself.
    const auto self = std::this_thread::get_id();
    Idle().wait(lock, [&] {
        const auto& r = shared_->runners;
        return std::all_of(r.begin(), r.end(), [&](std::thread::id id) { return id == self; });
    });
}

void CallCenter::SetCallEventHandler(Handler handler) {
    std::lock_guard<std::mutex> g(Lock());
    shared_->handler = std::move(handler);
}

void CallCenter::ReportCallState(CallState state) {
    std::vector<std::shared_ptr<Shared>> targets;
    {
        std::lock_guard<std::mutex> g(Lock());
        targets = Live();
    }
    for (const auto& s : targets) {
        Handler h;
        {
            std::lock_guard<std::mutex> g(Lock());
            if (s->closed || !s->handler) continue;
            // A copy, because the handler may replace itself or end its centre while it runs.
            h = s->handler;
            s->runners.push_back(std::this_thread::get_id());
        }
        h(state);
        {
            std::lock_guard<std::mutex> g(Lock());
            auto& r = s->runners;
            // Removes one entry only: a handler that reports again on its own thread is listed
            // twice.
            r.erase(std::find(r.begin(), r.end(), std::this_thread::get_id()));
        }
        Idle().notify_all();
    }
}

}  // namespace tamor_platform
