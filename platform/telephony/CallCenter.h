#pragma once
// The phone's call-state source. A call centre calls its handler with the
// state of each call as it changes, on the thread that reports the change
// (the telephony queue of the phone). This system places no calls, so no
// state arrives unless one is reported through ReportCallState, the hook
// through which a test or a simulation plays a call.
#include <functional>
#include <memory>

namespace tamor_platform {

enum class CallState {
    Dialing,       // an outgoing call is being set up
    Incoming,      // a call rings
    Connected,     // a call is in progress
    Disconnected,  // a call ended
};

const char* CallStateText(CallState state);

class CallCenter {
public:
    using Handler = std::function<void(CallState state)>;

    CallCenter();
    // Waits for a handler call running on another thread; none comes after.
    ~CallCenter();
    CallCenter(const CallCenter&) = delete;
    CallCenter& operator=(const CallCenter&) = delete;

    // The handler for the state changes that follow (an empty one drops them).
    void SetCallEventHandler(Handler handler);

    // Delivers a call's state to the handler of every live call centre, on
    // the calling thread.
    static void ReportCallState(CallState state);

    struct Shared;  // the handler and its calls in progress, kept by the registry too

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace tamor_platform
