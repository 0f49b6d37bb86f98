#pragma once
// CQVAutoLock: holds a base-library mutex for the life of a scope. A null
// mutex is allowed and locks nothing.
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVAutoLock {
public:
    // Locks mutex without time limit when it is given.
    explicit CQVAutoLock(_tamor_vi::CVMutex* mutex) : m_mutex(mutex) {
        if (m_mutex) m_mutex->Lock(-1);
    }
    ~CQVAutoLock() {
        if (m_mutex) m_mutex->Unlock();
    }
    CQVAutoLock(const CQVAutoLock&) = delete;
    CQVAutoLock& operator=(const CQVAutoLock&) = delete;

private:
    _tamor_vi::CVMutex* m_mutex;
};

}  // namespace _tamor_framework
