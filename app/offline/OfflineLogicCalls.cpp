#include "app/offline/OfflineLogicCalls.h"

#include <atomic>

namespace {

// What the NL_ functions answer for a null handle: 1 (failed) from the
// data manager's requests, 0 (not done) from the rename, the folder check
// and the map's record import.
constexpr int kFailed = 1;
constexpr int kNotDone = 0;

const OfflineLogicCalls kDetached = {
    [] { return static_cast<void*>(nullptr); },
    [] { return static_cast<void*>(nullptr); },
    [](void*, unsigned, navi_engine_data_manager::_NE_DM_DataItem_t[], unsigned*) { return kFailed; },
    [](void*, unsigned) { return kFailed; },
    [](void*, unsigned) { return kFailed; },
    [](void*, int) { return kFailed; },
    [](void*, unsigned) { return kFailed; },
    [](void*, unsigned) { return kFailed; },
    [](void*, int) { return kNotDone; },
    [](void*, int) { return kNotDone; },
    [](void*) { return kNotDone; },
};

std::atomic<const OfflineLogicCalls*> g_calls{nullptr};

}  // namespace

const OfflineLogicCalls& detachedOfflineLogicCalls() { return kDetached; }

const OfflineLogicCalls& offlineLogicCalls() {
    const OfflineLogicCalls* c = g_calls.load();
    return c ? *c : kDetached;
}

void setOfflineLogicCalls(const OfflineLogicCalls* calls) { g_calls.store(calls); }
