#pragma once
// The message bus: any thread posts a message id (above 16) with two
// integers; the main thread, draining the main queue, hands it to the
// observers registered for that id, in registration order, until one
// returns non-zero. Posting never blocks and never calls an observer itself.
#include <cstdint>

namespace _tamor_vi {

// The three words that cross from the posting thread to the main thread.
struct _MsgParam_t {
    uint32_t msgId;
    uint32_t param1;
    int32_t param2;
};
static_assert(sizeof(_MsgParam_t) == 12, "three 32-bit words");

class CVMsgObserver {
public:
    virtual ~CVMsgObserver() {}
    // Non-zero: handled, no later observer sees the message.
    virtual int Update(unsigned int msgId, unsigned int param1, int param2) = 0;
};

struct _VMsgCmdIDObserverPair_t {
    CVMsgObserver* observer;
    unsigned int msgId;
};

// The main-thread relay: puts messages on the main queue and, there, hands
// them to the bus.
class EnvPostMsg {
public:
    // Queues the message for the main thread; returns 1.
    int PostMessage(unsigned int msgId, unsigned int param1, int param2);
    // Runs on the main thread: dispatches ids above 16; returns 0.
    int onUserCommand(const _MsgParam_t& value);
};

class CVMsg {
public:
    enum { kLastReservedId = 16 };

    // Creates the bus once; 1 when it exists, 0 when memory is out.
    static int Init();
    // 1 when queued for the main thread; 0 before Init or for ids <= 16.
    static int PostMessage(unsigned int msgId, unsigned int param1, int param2);
    // 0 for ids <= 16, a null observer, a bus not started, or a pair already registered.
    static int AttachMsgObserver(unsigned int msgId, CVMsgObserver* observer);
    // Removes that registration; 1 when there was one.
    static int DetachMsgObserver(unsigned int msgId, CVMsgObserver* observer);
    // Removes every registration of the observer; 1 when there was one.
    static int DetachAllMsgObserver(CVMsgObserver* observer);
    // Main thread: calls the observers of msgId; 1 when at least one was called.
    static int DispatchMessage(unsigned int msgId, unsigned int param1, int param2);
};

}  // namespace _tamor_vi
