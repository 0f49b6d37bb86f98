#pragma once
// What the picture-tile stores (satellite images, street-view roads) share:
// the components they take and give back, the set-up of their clients, the
// client events that end a request, and the key/value calls they make under
// their store lock (the records themselves go through CQVTileStore).
#include "framework/storage/IVDataStorageInterface.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class IVHttpClientPoolInterface;

// The sqlite store component and the client pool, or null.
IVDataStorageInterface* QVTakeTileStore();
IVHttpClientPoolInterface* QVTakeClientPool();
// Detaches the observer, withdraws the client's request and gives it back;
// the pointer becomes null.
void QVGiveBackClient(IVHttpClientPoolInterface* pool, _tamor_vi::CVHttpClient*& client, CVHttpEventObserver* observer);
// Releases the pool, and closes and releases the store; both become null.
void QVReleasePool(IVHttpClientPoolInterface*& pool);
void QVReleaseTileStore(IVDataStorageInterface*& store);

// Creates root when missing and opens the table in "fifo" mode under the
// lock (the outcome is the store's own business).
void QVOpenTileStore(IVDataStorageInterface* store, _tamor_vi::CVMutex& lock, const _tamor_vi::CVString& root,
                     const char* table, int memory, int files, int size);
// Keep-alive, the observer (once), the request type, 10 s, the map data's
// body limit, no gzip.
void QVConfigureClient(_tamor_vi::CVHttpClient* client, CVHttpEventObserver* observer, int requestType);

// The client's events that end a request without its body: 1004 to 1008,
// 1011 and 1120.
bool QVIsRequestFailure(int event);

// The tiles of one reply written in one transaction of the store: they
// arrive over many pieces of the reply, and one sync for all of them costs a
// view what a single tile cost on its own. Open begins the batch unless
// `open` says it is already; Close commits it when open. Both under the
// lock, which also guards the flag; nothing without a store.
void QVOpenTileBatch(IVDataStorageInterface* store, _tamor_vi::CVMutex& lock, bool& open);
void QVCloseTileBatch(IVDataStorageInterface* store, _tamor_vi::CVMutex& lock, bool& open);

}  // namespace _tamor_framework
