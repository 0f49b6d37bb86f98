#pragma once
// The engine's plain (non-recursive) mutex: a thread must not lock a CNMutex
// it already holds.
#include <pthread.h>

class CNMutex {
public:
    CNMutex() = default;
    virtual ~CNMutex();
    CNMutex(const CNMutex&) = delete;
    CNMutex& operator=(const CNMutex&) = delete;

    // Allocates and initialises the system mutex: 1, or 0 when memory is out.
    // The name is for diagnostics only. A second call keeps the first mutex.
    int Create(const unsigned short* name);
    // Locks and returns 1; the timeout is not used. 0 before Create.
    int Lock(int timeoutMs = -1);
    // 1, or 0 before Create.
    int Unlock();
    int IsCreated() const { return m_mutex != nullptr; }

private:
    pthread_mutex_t* m_mutex = nullptr;
};
