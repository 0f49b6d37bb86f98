/*
 * Builds the recursive lock on a pthread mutex; Lock waits by repeated trylock with sleeps
 * between, so Create must have succeeded first.
 */
#include "vi/vos/vsi/VMutex.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "vi/vos/vsi/VPoll.h"

namespace _tamor_vi {

void VPollSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

CVMutex::CVMutex() : created(0) { std::memset(static_cast<void*>(&native), 0, sizeof(native)); }

CVMutex::~CVMutex() {
    if (created) pthread_mutex_destroy(&native);
}

void CVMutex::Create(const unsigned short*) {
    if (created) return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // A failed init leaves created at 0, so the destructor skips the destroy and a later Create
    // tries again.
    created = pthread_mutex_init(&native, &attr) == 0 ? 1 : 0;
    pthread_mutexattr_destroy(&attr);
}

int CVMutex::IsCreated() const { return created; }

int CVMutex::Lock(int timeoutMs) {
    return VPollLock(
        timeoutMs, [this] { return pthread_mutex_trylock(&native) == 0; }, VPollSleep);
}

int CVMutex::Unlock() { return pthread_mutex_unlock(&native) == 0 ? 1 : 0; }

}  // namespace _tamor_vi
