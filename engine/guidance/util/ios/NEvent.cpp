/*
 * Implements an event on a pthread mutex and condition variable: SetEvent raises a flag and wakes
 * one waiter, and WaitEvent sleeps until the flag is up, then lowers it again. One set therefore
 * releases one wait, and sets that come before a wait merge into one. Without a state, or once it
 * is marked closed, both calls report failure.
 */
#include "engine/guidance/util/ios/NEvent.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "engine/guidance/util/NaviMem.h"

// Lives in raw memory from NMALLOC, so no constructor runs and the constructor of CNEvent must set
// every field itself.
struct CNEvent::State {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int32_t set;
    int32_t closed;
};

CNEvent::CNEvent() {
    auto* s = static_cast<State*>(NMALLOC(sizeof(State)));
    if (!s) return;
    if (pthread_mutex_init(&s->mutex, nullptr) != 0) {
        NFree(s);
        return;
    }
    // Deadlines run on the monotonic clock so that setting the system time
    // neither cuts a wait short nor stretches it.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(&s->cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0) {
        pthread_mutex_destroy(&s->mutex);
        NFree(s);
        return;
    }
    s->set = 0;
    s->closed = 0;
    // Assigned last, so m_state never points to a half-built state; the failure paths above undo
    // what had succeeded and return before this.
    m_state = s;
}

CNEvent::~CNEvent() {
    State* s = m_state;
    if (!s) return;
    pthread_mutex_lock(&s->mutex);
    s->closed = 1;
    if (s->set == 0) pthread_cond_broadcast(&s->cond);
    pthread_mutex_unlock(&s->mutex);
    pthread_cond_destroy(&s->cond);
    pthread_mutex_destroy(&s->mutex);
    NFree(s);
    m_state = nullptr;
}

int CNEvent::SetEvent() {
    State* s = m_state;
    if (!s) return 0;
    pthread_mutex_lock(&s->mutex);
    if (s->closed) {
        pthread_mutex_unlock(&s->mutex);
        return 0;
    }
    int wasSet = s->set;
    s->set = 1;
    // A flag already up needs no second wake-up.
    if (!wasSet) pthread_cond_signal(&s->cond);
    pthread_mutex_unlock(&s->mutex);
    return 1;
}

// Any ms below 1 waits without limit, so 0 is not a poll.
int CNEvent::WaitEvent(int ms) {
    State* s = m_state;
    if (!s) return kWaitFailed;
    pthread_mutex_lock(&s->mutex);
    if (s->closed) {
        pthread_mutex_unlock(&s->mutex);
        return kWaitFailed;
    }
    int result = kWaitSignaled;
    if (!s->set) {
        if (ms < 1) {
            // Spurious wake-ups are not a signal: wait until set or closed.
            while (!s->set && !s->closed) {
                if (pthread_cond_wait(&s->cond, &s->mutex) != 0) break;
            }
            if (!s->set) result = kWaitFailed;
        } else {
            timespec deadline;
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += ms / 1000;
            deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
            // pthread_cond_timedwait rejects nanoseconds of a full second or more. Adding 1500 ms
            // to 10 s 700000000 ns gives 11 s 1200000000 ns, carried to 12 s 200000000 ns.
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            int rc = 0;
            while (!s->set && !s->closed && rc == 0) rc = pthread_cond_timedwait(&s->cond, &s->mutex, &deadline);
            // The flag is looked at before rc, so an event that arrives just as the time runs out
            // still counts as signaled.
            if (!s->set) result = (rc == ETIMEDOUT) ? kWaitTimeout : kWaitFailed;
        }
    }
    s->set = 0;
    pthread_mutex_unlock(&s->mutex);
    return result;
}
