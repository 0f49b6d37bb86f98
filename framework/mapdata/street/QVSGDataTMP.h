#pragma once
// CQVSGDataTMP: the street-road kind's temporary store. It keeps the PNG of
// every received road tile whole in the key/value store "SSGTempdat" (key
// "LEVEL_COLUMN_ROW"), fetches missing tiles one per request over three
// clients from a queue of waiting tiles ("?qt=proad"), and asks the
// street-view service whether the view's area has panoramas ("?qt=qmdata",
// answered by message 65289 (61, N)).
//
// Each client remembers what it fetches, a tile or the area, so that only
// the area client's reply is read as the area reply; a tile client goes on
// with the next queued tile as soon as its tile is stored, also while the
// area is asked. A tile whose reply is empty or cannot be stored is queued
// again at most twice, then dropped. Failures send no retry.
//
// Locks: the request lock (client states, serials, phase, buffers) before
// the store lock; the queue's lock alone. A client is never called with the
// request lock held: its worker holds its own lock while it reports to us.
#include <atomic>
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVTileStore.h"
#include "framework/mapdata/dom/QVImageryFront.h"
#include "framework/storage/IVDataStorageInterface.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCCatalog;
class CQVDDCache;
class IVHttpClientPoolInterface;

enum {
    kQVSGRequestType = 101,  // the clients' tag of our requests
    kQVSGClients = 3,
    kQVSGMaxQueued = 500,
    kQVSGMaxRetries = 2,  // a tile that cannot be stored goes back this often
    kQVSGPhaseIdle = -1,
    kQVSGPhaseTiles = 29,
    kQVSGPhaseArea = 30,
    kQVSGAreaEvent = 61,  // 65289 (61, N): N 1 panoramas, 0 none, 2 failed, 3 check code
};

// What a client fetches.
enum QVSGFetch { kQVSGFetchNone = 0, kQVSGFetchTile = 1, kQVSGFetchArea = 2 };

struct tagSGRequestState {
    tagSGRequestState() { Reset(); }
    void Reset();
    // Among the ids (data version, data level, column, row).
    bool Has(const CQVDBID& id) const;

    // In a client state the tiles sent on it, newest first (a reply belongs
    // to the newest); in the overall state the tiles of the request.
    _tamor_vi::CVArray<CQVDBID> ids;
    int count;
    const unsigned char* replyBytes;
    int replyLength;
};

// The tiles waiting for a free client, each with the times it went back.
class CQVSGIDQueue {
public:
    CQVSGIDQueue();
    void Clear();
    // Appends unless a tile with the same data version, data level, column
    // and row waits already; 1.
    int Push(const CQVDBID& id, int retries = 0);
    // Puts a tile taken from the front back there.
    void PushFront(const CQVDBID& id, int retries);
    // Takes the first: 1, or 0 when empty.
    int PopFront(CQVDBID* id, int* retries = nullptr);
    int GetCount();

private:
    _tamor_vi::CVMutex m_lock;
    _tamor_vi::CVArray<CQVDBID> m_ids;
    std::vector<int> m_retries;
};

class CQVSGDataTMP : public CVHttpEventObserver {
public:
    // Takes the store component and three clients of the pool.
    CQVSGDataTMP();
    ~CQVSGDataTMP() override;
    CQVSGDataTMP(const CQVSGDataTMP&) = delete;
    CQVSGDataTMP& operator=(const CQVSGDataTMP&) = delete;

    // 0 for an empty root or a null catalogue, buffer or cache; opens
    // "SSGTempdat" in root. quality 2 asks "&style=ph", 1 "&style=pl".
    int Init(const _tamor_vi::CVString& root, const _tamor_vi::CVString& pastRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, CQVDDCache* cache, int storeMemory, int storeFiles, int storeSize, int quality);
    // Root emptied, pointers null, buffers freed, client states reset.
    void Reset();
    // 701 GetSize, 702 Clean (1), 708 RequestArea(in: the map status's window corners, a tagQuadrangle); other
    // codes 0.
    int Command(int code, void* in);
    // Queues the tiles of a list of id pointers (walked from the last, so
    // nearest first) and starts the idle clients: 1, or 0 for nothing to
    // ask, all of it asked already, or no client.
    int Request(CQVDBID* const* ids, int count);
    int IsStored(const CQVDBID* id);
    // The tile's entity (one picture layer), or null outside every
    // street-view area, without a record, or for one that does not decode
    // (the record is then deleted).
    QVDDEntityRef Load(const CQVDBID* id);
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // Asks whether the view's area (the bound of the status's window
    // corners) holds panoramas: 1 sent, 0 without a client, an address or a
    // view.
    int RequestArea(const _tamor_vi::tagQuadrangle* round);
    // The store's bytes after committing pending writes.
    int GetSize();
    int Clean();

    // Inner steps, public for the tests. The client is an index 0 to 2.
    // The next queued tile on the client: 1 (also with nothing queued), 0
    // when it could not be sent.
    int SendNext(int client);
    // Bytes of the client's reply of request serial: 0 taken, -1 dropped.
    int Receive(int client, const unsigned char* data, int length, int serial);
    // The reply of request serial (-1: the client's current one) is
    // complete: 0 (tile stored, or area answered), -1 not stored or not the
    // current request.
    int Complete(int client, int serial = -1);
    // A readable area reply: whether it tells of panoramas.
    static bool CheckAreaReply(const char* json, int length);

    // For the commands and tests.
    _tamor_vi::CVHttpClient* GetClient(int i) const;
    IVDataStorageInterface* GetStore() const { return m_store; }
    int GetSerial(int client);
    int GetPhase();
    QVSGFetch GetFetch(int client);
    int GetQueued() { return m_queue.GetCount(); }
    int GetOverallCount();
    // Tiles in flight on the clients.
    int GetInFlight();
    int GetQuality() const { return m_quality; }
    // Requests handed to the clients, tiles and areas.
    int GetRequestsSent() const { return m_sent.load(); }
    // The client of an event, -1 for none of ours.
    int ClientIndex(const _tamor_vi::CVHttpClient* client) const;

private:
    // Under the request lock: the client's next request (new serial, empty
    // buffer), sent by the caller after the lock is let go; 0 without a URL,
    // -1 when the client is busy.
    int Prepare(int client, const CQVDBID& id, int retries, _tamor_vi::CVString& url);
    int Send(int client, const _tamor_vi::CVString& url, int serial);
    int PutTile(const _tamor_vi::CVString& key, const void* data, int length);
    int TileUrl(const CQVDBID& id, _tamor_vi::CVString& url) const;
    void PostArea(int value);

    _tamor_vi::CVString m_root;
    _tamor_vi::CVString m_pastRoot;
    CQVDCCatalog* m_catalogue;
    CQVDDCache* m_cache;
    CQVDBBuffer* m_buffer;
    _tamor_vi::CVMutex m_requestLock;
    _tamor_vi::CVHttpClient* m_clients[kQVSGClients];
    IVHttpClientPoolInterface* m_pool;
    int m_serials[kQVSGClients];
    int m_phase;
    CQVDBBuffer m_replies[kQVSGClients];
    tagSGRequestState m_states[kQVSGClients];
    QVSGFetch m_fetch[kQVSGClients];
    bool m_askedArea[kQVSGClients];  // the client's last request was the area's
    int m_retries[kQVSGClients];     // of the newest tile sent on the client
    tagSGRequestState m_overall;
    _tamor_vi::CVMutex m_storeLock;
    IVDataStorageInterface* m_store;
    CQVTileStore m_tiles{m_store, m_storeLock};
    bool m_batchOpen = false;  // a view's tiles are being written in one transaction; under m_storeLock
    CQVSGIDQueue m_queue;
    int m_quality;
    std::atomic<int> m_sent;
};

}  // namespace _tamor_framework
