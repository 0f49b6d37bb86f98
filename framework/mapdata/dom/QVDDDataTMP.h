#pragma once
// CQVDDDataTMP: the satellite kind's temporary store. It keeps the JPEG bytes
// of every received tile in the key/value store "DMTempdat" (key "LEVEL_
// COLUMN_ROW"), asks the imagery service for missing tiles in batches of 30
// through the relay, stores each tile as soon as its bytes are complete, and
// turns stored bytes into an entity holding the decoded picture.
//
// Reply (little-endian int32): data offset H, item count N, then N pairs
// {offset within the data area, size}, then the data area at H. Size > 0 a
// JPEG, 0 the tile takes the placeholder picture, < 0 nothing. Replies are
// outside input: N must not exceed the tiles asked for, H must lie past the
// item table, and an item counts as complete only once H + offset + size (in
// 64 bits) lies within the bytes received; a positive size with a negative
// offset is read as "nothing". A header that fails stores nothing and ends
// the request, as does a reply that completes with items still missing.
//
// Locks: the request lock (state, serial, phase, reply buffer) before the
// store lock. The HTTP client is never called with the request lock held:
// the client's worker holds its own lock while it reports to us.
#include <atomic>
#include <memory>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVTileStore.h"
#include "framework/storage/IVDataStorageInterface.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCCatalog;
class CQVDDCache;
class IVHttpClientPoolInterface;

using QVDDEntityRef = std::shared_ptr<CQVDBEntiy>;

// An entity of the id holding one decoded picture (taken over, freed with
// the entity) in a picture layer, then lineLayers empty line layers; null
// when the picture is refused (it is freed then).
QVDDEntityRef QVMakeImageEntity(const CQVDBID& id, unsigned char* pixels, int size, int width, int height, int bpp,
                                int lineLayers);

// The picture tiles' load: the record of key decoded (JPEG, or PNG when png
// is set) into such an entity of the id; null when there is no record or it
// does not decode (it is removed from the store then).
QVDDEntityRef QVLoadPictureTile(CQVTileStore& tiles, const _tamor_vi::CVString& key, const CQVDBID& id, bool png,
                                int lineLayers);

enum {
    kQVDDRequestType = 17,  // the client's tag of our requests
    kQVDDMaxItems = 500,    // ids the request state keeps
    kQVDDBatchTiles = 30,   // tiles one request names
    kQVDDPhaseIdle = -1,
    kQVDDPhaseRequest = 11,
    kQVDDStoredEvent = 31,  // 65289 (31, 0): new satellite tiles stored
};

// The reply being received: item i answers requested id i.
struct tagDOMRequestState {
    tagDOMRequestState() { Reset(); }
    void Reset();

    // Reads the header and item table from the reply so far (the whole
    // reply, which may have moved since the last call) and advances the
    // complete count. Returns received. Sets failed when the header can
    // never be valid (N negative or above the requested count, H inside the
    // item table).
    unsigned int ParseHeader(const unsigned char* bytes, unsigned int received);
    // Items became complete at the last parse.
    bool HasNew() const;
    // Among the ids of the request in flight (data version, data level,
    // column, row).
    bool IsRequested(const CQVDBID& id) const;
    // Among its complete items.
    bool IsReceived(const CQVDBID& id) const;

    _tamor_vi::CVArray<CQVDBID> requestedIds;
    int requestedCount;
    int itemCount;
    int completeCount;
    int firstNew;
    int failed;
    int dataOffset;
    const unsigned char* itemData[kQVDDMaxItems];
    int32_t itemSize[kQVDDMaxItems];
};

class CQVDDDataTMP : public CVHttpEventObserver {
public:
    // Takes the store component and one client of the pool.
    CQVDDDataTMP();
    ~CQVDDDataTMP() override;
    CQVDDDataTMP(const CQVDDDataTMP&) = delete;
    CQVDDDataTMP& operator=(const CQVDDDataTMP&) = delete;

    // 0 for an empty root or a null catalogue, buffer or cache; opens
    // "DMTempdat" in root (its outcome does not change the answer).
    int Init(const _tamor_vi::CVString& root, const _tamor_vi::CVString& pastRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, CQVDDCache* cache, int storeMemory, int storeFiles, int storeSize);
    // Root emptied, pointers null; request state, serial, client and store
    // stay.
    void Reset();
    // 500 the store's bytes, 501 Clean (1), 502 Save; other codes 0.
    int Command(int code);
    // Asks for the tiles of a list of id pointers (walked from the last, so
    // nearest first): 1 when a request was sent; 0 for nothing to ask, all
    // of it in flight already, no address, no client or a refused request.
    int Request(CQVDBID* const* ids, int count);
    int IsStored(const CQVDBID* id);
    // The tile's entity (a picture layer and two empty line layers), the
    // placeholder picture where there is no imagery, or null.
    QVDDEntityRef Load(const CQVDBID* id);
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // The request state of a request for ids about to be sent: a new
    // serial (returned), the ids, an empty reply buffer.
    int BeginRequest(const _tamor_vi::CVArray<CQVDBID>& ids);
    // Bytes of the reply of request serial: 0 taken, -1 dropped. The next
    // batch it makes due is sent after the request lock is let go.
    int Receive(const unsigned char* data, int length, int serial);
    int Clean();
    int Save();
    // The map control's cache commands: the store closed (pending writes
    // committed) and opened again with its parameters.
    int CloseStore();
    int ReopenStore();

    // For the commands and tests.
    _tamor_vi::CVHttpClient* GetClient() const { return m_client; }
    IVDataStorageInterface* GetStore() const { return m_store; }
    int GetSerial();
    int GetRequestedCount();
    // A request whose items have not all arrived.
    int IsWaiting();
    int GetRequestsSent() const { return m_sent.load(); }
    // Requests given up since the start (an error answer, a failed or
    // timed-out connection, a reply that is no imagery or ends with tiles
    // missing), and why the last one was: the HTTP status of an error
    // answer (any status but 2xx; its body is no imagery), else the
    // client's event (1004 network failure, 1006 bad answer, 1011 time-out
    // ...), 1006 for a reply that could not be read.
    int GivenUpRequests() const { return m_givenUp.load(); }
    int LastFailure() const { return m_lastFailure.load(); }

private:
    // Under the request lock: parse, store what completed, prepare the next
    // batch (url and serial into the pending fields).
    void StoreTiles(const unsigned char* bytes, unsigned int received);
    void RequestRest();
    int PutTile(const _tamor_vi::CVString& key, const void* data, int length);
    // Builds the key text and the URL of the ids; 0 when nothing fits.
    int BuildUrl(const _tamor_vi::CVArray<CQVDBID>& ids, _tamor_vi::CVString& url);
    void SendPending();
    // Under the request lock: the request in flight has failed for why.
    void GiveUpLocked(int why);

    _tamor_vi::CVString m_root;
    _tamor_vi::CVString m_pastRoot;
    CQVDCCatalog* m_catalogue;
    CQVDDCache* m_cache;
    CQVDBBuffer* m_buffer;
    _tamor_vi::CVMutex m_requestLock;
    _tamor_vi::CVHttpClient* m_client;
    IVHttpClientPoolInterface* m_pool;
    int m_serial;
    int m_phase;
    CQVDBBuffer m_reply;
    tagDOMRequestState m_state;
    _tamor_vi::CVMutex m_storeLock;
    IVDataStorageInterface* m_store;
    CQVTileStore m_tiles{m_store, m_storeLock};
    bool m_batchOpen = false;  // a reply's tiles are being written in one transaction; under m_storeLock
    // A batch made due under the request lock, sent after it.
    _tamor_vi::CVString m_pendingUrl;
    int m_pendingSerial;
    // Counted by the loading thread and by the HTTP client's thread.
    std::atomic<int> m_sent;
    std::atomic<int> m_givenUp{0};
    std::atomic<int> m_lastFailure{0};
};

}  // namespace _tamor_framework
