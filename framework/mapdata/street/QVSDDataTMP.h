#pragma once
// CQVSDDataTMP: the panorama image tiles of the street-view kind. Every
// received tile's JPEG is kept whole in the key/value store "SSDTempdat"
// under the tile's cache key (panorama id "_LEVEL_ROW_COLUMN"); missing
// tiles are fetched ("?qt=pdata") over up to three clients from a queue,
// one tile per client at a time. A stored tile becomes an entity holding
// the decoded picture.
//
// Messages 65289: (60, 1) the whole-panorama tile stored, (60, 0) another
// tile stored; (69, 0) a whole-panorama or priority request went out and
// none was announced; (70, 0) / (70, -1) the announced request ended.
//
// A busy client goes on with its tile; it takes the next queued one when
// its tile ends. A tile is asked once: one that is out on a client or
// stored already when its turn comes is passed over. A tile whose reply is
// empty, or that fails on the network, is dropped; one whose reply cannot
// be stored goes back to the queue at most twice.
//
// Locks: the slot lock (slots, serials, buffers, waiting list) before the
// store lock (store and whole-panorama flag); the queue's lock alone. A
// client is never called with the slot lock held.
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVTileStore.h"
#include "framework/mapdata/dom/QVDDQuery.h"
#include "framework/storage/IVDataStorageInterface.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCCatalog;
class IVHttpClientPoolInterface;

enum {
    kQVSDRequestType = 102,  // the clients' tag of our requests
    kQVSDClients = 3,
    kQVSDMaxTiles = 500,
    kQVSDMaxRetries = 2,
    kQVSDEventStored = 60,
    kQVSDEventWholeAsked = 69,
    kQVSDEventWholeEnded = 70,
};

// The entity cache of the street-view kind: the satellite kind's cache of
// shared entities (an evicted entity lives on while a handed-out set holds
// it).
class CQVSDCache : public CQVDDCache {};

// Ids sent on one client (newest first; a reply belongs to the newest), or
// the ids of the last tile request (the waiting list).
struct CQVSDRequestSlot {
    CQVSDRequestSlot() { Reset(); }
    void Reset();
    // Whether an id of the slot is the same tile (IsSameSDTile).
    bool Has(const CQVDBID& id) const;

    _tamor_vi::CVArray<CQVDBID> ids;
    int count;
    int current;  // always 0, the newest
    const unsigned char* replyData;
    int replyLength;
};

// The tiles to send, first out first, each with the times it went back.
class CQVSDIDQueue {
public:
    CQVSDIDQueue();
    void Clear();
    void AddHead(const CQVDBID& id, int retries = 0);
    // 0 for an empty array, else 1.
    int AddAll(const _tamor_vi::CVArray<CQVDBID>& ids);
    // Appends unless the same tile (same panorama, level, column and row)
    // waits already.
    void AddTail(const CQVDBID& id, int retries = 0);
    int GetCount();
    // 0 when empty.
    int PopHead(CQVDBID* out, int* retries = nullptr);

private:
    _tamor_vi::CVMutex m_lock;
    _tamor_vi::CVArray<CQVDBID> m_ids;
    std::vector<int> m_retries;
};

class CQVSDDataTMP : public CVHttpEventObserver {
public:
    // Takes the store component and up to three clients of the pool.
    CQVSDDataTMP();
    ~CQVSDDataTMP() override;
    CQVSDDataTMP(const CQVSDDataTMP&) = delete;
    CQVSDDataTMP& operator=(const CQVSDDataTMP&) = delete;

    // 1, or 0 for an empty root or a null catalogue, buffer or cache.
    int Init(const _tamor_vi::CVString& root, const _tamor_vi::CVString& pastRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, CQVSDCache* cache, int memoryCount, int fileCount, int sizeLimit);
    // Forgets the roots and pointers; slots, queue and buffers emptied.
    void Release();

    // A new pass over the list of id pointers (walked from the last, at most
    // 500): 1, or 0 when there is nothing new.
    int RequestTiles(CQVDBID* const* ids, int count);
    // 1 when the tile is stored; else 0, after sending it ahead of the
    // queue unless it is in flight or waiting already.
    int RequestPriority(const CQVDBID& id);
    int IsStored(const CQVDBID& id);
    // The stored tile as an entity holding its picture, or null. A record
    // that does not decode is removed.
    QVDDEntityRef LoadImageEntity(const CQVDBID& id);
    // 700 set the current panorama id (in: CVString), 709 read it (out:
    // CVString), 710 the store's size, 711 store and entity cache emptied;
    // other codes 0.
    int Command(int code, void* in, void* out);
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // For the front and the tests.
    static bool IsWholePanorama(const CQVDBID& id);
    int GetClientCount() const { return m_clientCount; }
    _tamor_vi::CVHttpClient* GetClient(int i) const;
    IVDataStorageInterface* GetStore() const { return m_store; }
    int GetQueued() { return m_queue.GetCount(); }
    int GetWaitingCount();
    int GetInFlight();
    int GetWholeFlag();

private:
    int ClientIndex(const _tamor_vi::CVHttpClient* client) const;
    bool InFlight(const CQVDBID& id) const;  // slot lock held
    // Sends the id on the client when the client is idle: 1 started, -1 the
    // client is busy, 0 not sent (no URL, in flight on another client,
    // stored already, or failed).
    int Send(int client, const CQVDBID& id, int retries);
    // Pops queued ids until one goes out on the idle client (ids in flight
    // on another client or stored already are dropped).
    void SendNext(int client);
    // After a tile ended on a client: the next one, and the waiting list
    // emptied once nothing is queued.
    void Continue(int client);
    // Commits the pass's tiles once none waits in the queue or is out.
    void CommitWhenIdle();
    // 0 stored (or refused by the store: dropped), -1 to queue again
    // (*retry set), -2 dropped.
    int StoreReply(int client, CQVDBID* retry, int* retries);
    void AnnounceWhole();
    void EndWhole(int value);  // store lock held
    void Post(int event, int value);

    _tamor_vi::CVString m_root;
    _tamor_vi::CVString m_pastRoot;
    CQVDCCatalog* m_catalogue;
    CQVSDCache* m_cache;
    CQVDBBuffer* m_buffer;
    _tamor_vi::CVMutex m_slotLock;
    IVHttpClientPoolInterface* m_pool;
    _tamor_vi::CVHttpClient* m_clients[kQVSDClients];
    int m_clientCount;
    int m_serials[kQVSDClients];
    CQVDBBuffer m_replies[kQVSDClients];
    CQVSDRequestSlot m_slots[kQVSDClients];
    int m_retries[kQVSDClients];  // of the newest id of each slot
    CQVSDRequestSlot m_waiting;
    _tamor_vi::CVMutex m_storeLock;
    IVDataStorageInterface* m_store;
    CQVTileStore m_tiles{m_store, m_storeLock};
    bool m_batchOpen = false;  // a pass's tiles are being written in one transaction; under m_storeLock
    _tamor_vi::CVString m_currentID;
    CQVSDIDQueue m_queue;
    int m_wholeFlag;
};

}  // namespace _tamor_framework
