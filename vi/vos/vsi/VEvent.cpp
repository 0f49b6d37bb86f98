#include "vi/vos/vsi/VEvent.h"

#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VPoll.h"

namespace _tamor_vi {

CVEvent::CVEvent() : state(nullptr) {}

CVEvent::~CVEvent() { VDelete(state); }

int CVEvent::Create(int manualReset) {
    VDelete(state);
    state = VNew(VEventState, 1);
    if (!state) return 0;
    state->manualReset = manualReset;
    return 1;
}

int CVEvent::SetEvent() {
    if (!state) return 0;
    state->signalCount.fetch_add(1);
    return 1;
}

int CVEvent::Wait(int timeoutMs) {
    if (!state) return 1;
    VEventState* s = state;
    auto take = [s] {
        int n = s->signalCount.load();
        if (s->manualReset) return n != 0;
        // Take one signal only while one is pending; a plain read-then-
        // decrement would let two waiters share a single signal.
        while (n > 0) {
            if (s->signalCount.compare_exchange_weak(n, n - 1)) return true;
        }
        return false;
    };
    return VPollWait(timeoutMs, take, VPollSleep);
}

}  // namespace _tamor_vi
