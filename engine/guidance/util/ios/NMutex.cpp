/*
 * Wraps a heap-allocated pthread mutex that exists only after a successful Create; until then Lock
 * and Unlock do nothing and return 0.
 */
#include "engine/guidance/util/ios/NMutex.h"

#include "engine/guidance/util/NaviMem.h"

CNMutex::~CNMutex() {
    if (m_mutex) {
        pthread_mutex_destroy(m_mutex);
        NFree(m_mutex);
        m_mutex = nullptr;
    }
}

int CNMutex::Create(const unsigned short*) {
    if (m_mutex) return 1;
    auto* m = static_cast<pthread_mutex_t*>(NMALLOC(sizeof(pthread_mutex_t)));
    if (!m) return 0;
    if (pthread_mutex_init(m, nullptr) != 0) {
        NFree(m);
        return 0;
    }
    // Stored only after initialisation succeeded, so the destructor never destroys an
    // uninitialised mutex.
    m_mutex = m;
    return 1;
}

int CNMutex::Lock(int) {
    if (!m_mutex) return 0;
    pthread_mutex_lock(m_mutex);
    return 1;
}

int CNMutex::Unlock() {
    if (!m_mutex) return 0;
    pthread_mutex_unlock(m_mutex);
    return 1;
}
