#pragma once
// CVMutex: the engine's recursive lock. The owning thread may lock it again
// and it is released after as many unlocks. Waiting for it polls in 10 ms
// steps (see VPoll.h), so a finite time-out counts attempts.
#include <pthread.h>

namespace _tamor_vi {

class CVMutex {
public:
    // Zero-filled; not usable until Create.
    CVMutex();
    virtual ~CVMutex();
    CVMutex(const CVMutex&) = delete;
    CVMutex& operator=(const CVMutex&) = delete;

    // Makes the mutex usable as a recursive mutex. The name is only a label.
    // A second Create leaves the live mutex alone: re-initialising it could
    // pull it from under a thread that holds it.
    void Create(const unsigned short* name);
    // Non-zero once Create has run, so that owners can create lazily.
    int IsCreated() const;
    // 1 when the mutex is held, 0 when the time-out ran out; -1 waits for
    // ever. A time-out of t makes 1 + t/10 attempts.
    int Lock(int timeoutMs = -1);
    // Releases one level. 1, or 0 when the calling thread does not hold it.
    int Unlock();

private:
    pthread_mutex_t native;
    // Kept apart from the native mutex: its first word is the lock word,
    // which is 0 again after initialisation and says nothing.
    int created;
};

}  // namespace _tamor_vi
