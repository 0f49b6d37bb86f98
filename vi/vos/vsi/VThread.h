#pragma once
// CVThread: the handle of one worker thread; the engine's worker classes
// derive from it and run their own loop in the thread procedure.
//
// Threads are stopped cooperatively. An owner that wants its worker gone
// sets the stop flag its worker's loop polls, wakes the worker (its event)
// and then calls TerminateThread, which waits for the thread to end and
// releases the handle. No thread is ever cancelled from outside: a cancelled
// worker could die holding a lock or half way through a queue update.
#include <pthread.h>

namespace _tamor_vi {

// The handle block, allocated as a one-element counted array. The handle
// the owner sees is the address of the thread id.
struct VThreadHandle {
    pthread_t id;
    pthread_attr_t attr;  // initialised; the thread starts with defaults
};

class CVThread {
public:
    CVThread();
    // Frees the handle. A thread still running is not stopped; it is
    // detached so that its resources go back to the system when it ends.
    virtual ~CVThread();
    CVThread(const CVThread&) = delete;
    CVThread& operator=(const CVThread&) = delete;

    // Starts proc(arg) on a new thread. 0 when this object already has a
    // thread or the system refuses one (no handle is kept then); else 1.
    int CreateThread(void* (*proc)(void*), void* arg);
    // The handle, or null when no thread was started.
    void* GetHandle() const;
    // Waits for the thread to end and releases the handle. The owner must
    // have asked its worker to stop first, or this waits for as long as the
    // worker runs. 0 when there is no thread, or when the thread cannot be
    // joined (called from the thread itself); else 1.
    int TerminateThread();

private:
    VThreadHandle* threadHandle;
};

}  // namespace _tamor_vi
