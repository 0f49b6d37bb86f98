/*
 * Acquires, configures and gives back the store and HTTP clients that tile code works with, and
 * brackets its writes in batches. The functions keep no state: the caller owns the pointers, the
 * mutex and the batch flag and passes them in. Clients go back before the pool is released,
 * because returning one needs the pool, and a batch is closed before its store is.
 */
#include "framework/mapdata/dom/QVImageryStore.h"

#include "framework/component/IVHttpClientPoolInterface.h"
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/storage/VDataStorage.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

IVDataStorageInterface* QVTakeTileStore() {
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kDataStorageSqliteName), CVString(kDataStorageSqliteClassId),
                                            &out) != VCOM_OK)
        return nullptr;
    return static_cast<IVDataStorageInterface*>(out);
}

IVHttpClientPoolInterface* QVTakeClientPool() {
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &out) !=
        VCOM_OK)
        return nullptr;
    return static_cast<IVHttpClientPoolInterface*>(out);
}

void QVGiveBackClient(IVHttpClientPoolInterface* pool, CVHttpClient*& client, CVHttpEventObserver* observer) {
    if (!client) return;
    // Detached before the cancel, so that the observer hears nothing of the withdrawal.
    client->DetachHttpEventObserver(observer);
    client->CancelRequest();
    if (pool) pool->ReleaseHttpClient(client);
    client = nullptr;
}

void QVReleasePool(IVHttpClientPoolInterface*& pool) {
    if (pool) pool->Release();
    pool = nullptr;
}

void QVReleaseTileStore(IVDataStorageInterface*& store) {
    if (store) {
        // UnInit must precede Release, after which the object may be gone.
        store->UnInit();
        store->Release();
    }
    store = nullptr;
}

void QVOpenTileStore(IVDataStorageInterface* store, _tamor_vi::CVMutex& lock, const CVString& root, const char* table,
                     int memory, int files, int size) {
    // Comes before Init, which needs the directory; it is created even when there is no store.
    if (!_tamor_vi::CVFile::IsDirectoryExist(root.GetBuffer())) _tamor_vi::CVFile::CreateDirectory(root.GetBuffer());
    if (!store) return;
    CQVAutoLock hold(&lock);
    store->Init(root, CVString(table), CVString("fifo"), memory, files, size);
}

void QVConfigureClient(CVHttpClient* client, CVHttpEventObserver* observer, int requestType) {
    if (!client) return;
    client->SetKeepAlive(1);
    // Detaching first keeps a client that is configured twice from holding the observer twice.
    client->DetachHttpEventObserver(observer);
    client->AttachHttpEventObserver(observer);
    client->SetRequestType(requestType);
    client->SetTimeOut(10000);
    client->SetMaxBodySize(kMapDataMaxReplyBytes);
    client->SetUseGzip(0);
}

bool QVIsRequestFailure(int event) {
    switch (event) {
        case CVHttpClient::kEventNetworkFailure:
        case 1005:
        case CVHttpClient::kEventBadAnswer:
        case CVHttpClient::kEventOutOfMemory:
        case CVHttpClient::kEventRangeRefused:
        case CVHttpClient::kEventTimeOut:
        case CVHttpClient::kEventRedirect:
            return true;
        default:
            return false;
    }
}

void QVOpenTileBatch(IVDataStorageInterface* store, _tamor_vi::CVMutex& lock, bool& open) {
    if (!store) return;
    CQVAutoLock hold(&lock);
    // Tested under the lock, so two threads cannot both begin a batch. When BeginBatch answers 0
    // the flag stays false and the next call tries again.
    if (open) return;
    open = store->BeginBatch() != 0;
}

void QVCloseTileBatch(IVDataStorageInterface* store, _tamor_vi::CVMutex& lock, bool& open) {
    if (!store) return;
    CQVAutoLock hold(&lock);
    if (!open) return;
    // Cleared whatever Commit does, so the next open begins a new batch.
    open = false;
    store->Commit();
}

}  // namespace _tamor_framework
