/*
 * Keeps owned objects in an array ordered from oldest to newest and searches it linearly from the
 * newest end. Find and Add first call TakeUser, which records the calling thread and carries out a
 * pending clear. Clear consults that record to choose between emptying at once and leaving the
 * flag for the using thread.
 */
#include "framework/mapdata/vmap/QVMDCache.h"

namespace _tamor_framework {

CQVMDCache::~CQVMDCache() { ClearNow(); }

int CQVMDCache::SetLimit(int n) {
    ClearNow();
    limit = n;
    return 1;
}

void CQVMDCache::ClearNow() {
    for (int i = 0; i < elements.GetSize(); ++i) delete elements[i].object;
    elements.SetSize(0, 16);
    clearPending_ = false;
}

void CQVMDCache::Clear() {
    const std::thread::id user = user_.load();
    if (user == std::thread::id() || user == std::this_thread::get_id()) {
        ClearNow();
        return;
    }
    clearPending_ = true;
}

void CQVMDCache::TakeUser() {
    user_.store(std::this_thread::get_id());
    if (clearPending_.exchange(false)) ClearNow();
}

int CQVMDCache::Add(const CQVDBID& key, CQVDBBase* object) {
    TakeUser();
    if (!object || limit < 1) return 0;
    CQVMDCacheElement e;
    e.key = key;
    e.object = object;
    elements.Add(e);
    // With a limit of 2, adding C to A and B destroys A. Entries holding the pointer just added
    // are passed over, so the new object survives.
    if (elements.GetSize() > limit) {
        for (int i = 0; i < elements.GetSize() - 1; ++i) {
            if (elements[i].object && elements[i].object != object) {
                delete elements[i].object;
                elements.RemoveAt(i, 1);
                break;
            }
        }
    }
    return 1;
}

CQVDBBase* CQVMDCache::Find(const CQVDBID& key) {
    TakeUser();
    for (int i = elements.GetSize() - 1; i >= 0; --i) {
        if (elements[i].key == key) {
            CQVMDCacheElement e = elements[i];
            if (i != elements.GetSize() - 1) {
                elements.RemoveAt(i, 1);
                elements.Add(e);
            }
            return e.object;
        }
    }
    return nullptr;
}

}  // namespace _tamor_framework
