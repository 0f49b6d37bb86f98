/*
 * Runs at most one joinable thread per object and frees its handle block after a join, or after
 * the destructor detaches it. A non-null threadHandle means there is a thread still to join or
 * detach; no lock guards it.
 */
#include "vi/vos/vsi/VThread.h"

#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

void FreeHandle(VThreadHandle* h) {
    pthread_attr_destroy(&h->attr);
    VDelete(h);
}

}  // namespace

CVThread::CVThread() : threadHandle(nullptr) {}

CVThread::~CVThread() {
    if (!threadHandle) return;
    pthread_detach(threadHandle->id);
    FreeHandle(threadHandle);
    threadHandle = nullptr;
}

int CVThread::CreateThread(void* (*proc)(void*), void* arg) {
    if (threadHandle || !proc) return 0;
    VThreadHandle* h = VNew(VThreadHandle, 1);
    if (!h) return 0;
    pthread_attr_init(&h->attr);
    if (pthread_create(&h->id, nullptr, proc, arg) != 0) {
        FreeHandle(h);
        return 0;
    }
    // Stored only after pthread_create succeeded, so the new thread may already be running while
    // threadHandle is still null.
    threadHandle = h;
    return 1;
}

void* CVThread::GetHandle() const { return threadHandle ? &threadHandle->id : nullptr; }

int CVThread::TerminateThread() {
    if (!threadHandle) return 0;
    // Joining itself would never return; the handle stays for the owner.
    if (pthread_equal(threadHandle->id, pthread_self())) return 0;
    if (pthread_join(threadHandle->id, nullptr) != 0) return 0;
    FreeHandle(threadHandle);
    threadHandle = nullptr;
    return 1;
}

}  // namespace _tamor_vi
