/*
 * Fetches street panorama tiles over a few pooled HTTP clients and writes them to a data store.
 * RequestTiles fills a queue, SendNext pops from it, Send claims a client's slot for one tile,
 * OnHttpEvent gathers the reply, StoreReply writes it, and Continue gives the client its next
 * tile. Callers' threads and the clients' own meet here: m_slotLock guards slots, serials and the
 * waiting list, m_storeLock the store and the whole-panorama flag, and the queue has its own lock.
 * Where slot and store locks are both held, the slot lock is taken first. Init comes before
 * requests, as it attaches the observer that receives replies.
 */
#include "framework/mapdata/street/QVSDDataTMP.h"

#include <cstring>

#include "framework/component/IVHttpClientPoolInterface.h"
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/dom/QVDDDataTMP.h"
#include "framework/mapdata/dom/QVImageryStore.h"
#include "framework/mapdata/street/QVSDescription.h"
#include "framework/storage/VDataStorage.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

namespace {

// The client's events that end a request without its body.
bool IsFailure(int event) {
    // Data and complete events fall to the default because OnHttpEvent handles them itself. An
    // event that is neither of those nor listed here leaves the slot occupied.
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

// The id's name as text: at most 64 bytes even without a terminator.
CVString NameOf(const CQVDBID& id) {
    char text[CQVDBID::kNameBytes + 1];
    std::memcpy(text, id.name, CQVDBID::kNameBytes);
    text[CQVDBID::kNameBytes] = 0;
    return CVString(text);
}

}  // namespace

// ------------------------------------------------------------------- slots

void CQVSDRequestSlot::Reset() {
    // The reply pointer is merely dropped: the bytes belong to the client's buffer in m_replies,
    // not to the slot.
    ids.RemoveAll();
    count = 0;
    current = 0;
    replyData = nullptr;
    replyLength = 0;
}

bool CQVSDRequestSlot::Has(const CQVDBID& id) const {
    for (int i = 0; i < ids.GetSize(); ++i)
        if (ids[i].IsSameSDTile(id)) return true;
    return false;
}

// ------------------------------------------------------------------- queue

CQVSDIDQueue::CQVSDIDQueue() { m_lock.Create(CVString("QVSDIDQueue").GetBuffer()); }

// m_ids and m_retries run in parallel, entry i of one belonging to entry i of the other, so both
// must change together under one hold of the lock.
void CQVSDIDQueue::Clear() {
    CQVAutoLock hold(&m_lock);
    m_ids.RemoveAll();
    m_retries.clear();
}

// Makes the tile the next one PopHead gives. Unlike AddTail it does not look for a duplicate.
void CQVSDIDQueue::AddHead(const CQVDBID& id, int retries) {
    CQVAutoLock hold(&m_lock);
    m_ids.InsertAt(0, id);
    m_retries.insert(m_retries.begin(), retries);
}

// Appends in list order with a retry count of 0, without looking for duplicates. An empty list
// returns 0 and leaves the queue as it was.
int CQVSDIDQueue::AddAll(const CVArray<CQVDBID>& ids) {
    if (ids.GetSize() < 1) return 0;
    CQVAutoLock hold(&m_lock);
    for (int i = 0; i < ids.GetSize(); ++i) {
        m_ids.Add(ids[i]);
        m_retries.push_back(0);
    }
    return 1;
}

// A tile already queued keeps its place and its own retry count, and the new count is dropped.
// With A at 0 and B at 1 in the queue, adding A with 2 changes nothing.
void CQVSDIDQueue::AddTail(const CQVDBID& id, int retries) {
    CQVAutoLock hold(&m_lock);
    // The panorama's name counts too: two panoramas of one heading share
    // level, column and row but not their pictures.
    for (int i = 0; i < m_ids.GetSize(); ++i)
        if (m_ids[i].version == id.version && m_ids[i].IsSameSDTile(id)) return;
    m_ids.Add(id);
    m_retries.push_back(retries);
}

int CQVSDIDQueue::GetCount() {
    CQVAutoLock hold(&m_lock);
    return m_ids.GetSize();
}

// Returns 0 on an empty queue and leaves both outputs untouched. Either pointer may be null; the
// entry is removed all the same.
int CQVSDIDQueue::PopHead(CQVDBID* out, int* retries) {
    CQVAutoLock hold(&m_lock);
    if (m_ids.GetSize() < 1) return 0;
    if (out) *out = m_ids[0];
    if (retries) *retries = m_retries.front();
    m_ids.RemoveAt(0);
    m_retries.erase(m_retries.begin());
    return 1;
}

// ------------------------------------------------------------------- tiles

CQVSDDataTMP::CQVSDDataTMP()
    : m_catalogue(nullptr),
      m_cache(nullptr),
      m_buffer(nullptr),
      m_pool(nullptr),
      m_clients{},
      m_clientCount(0),
      m_serials{},
      m_retries{},
      m_store(nullptr),
      m_wholeFlag(0) {
    m_slotLock.Create(CVString("QVSDDataTMPSlot").GetBuffer());
    m_storeLock.Create(CVString("QVSDDataTMPStore").GetBuffer());
    // Neither component is required. Without the store IsStored answers 0 and replies are not
    // written; without the pool m_clientCount stays 0 and no request goes out.
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kDataStorageSqliteName), CVString(kDataStorageSqliteClassId),
                                            &out) == VCOM_OK)
        m_store = static_cast<IVDataStorageInterface*>(out);
    // Cleared because it may still hold the store, which the test below must not take for a pool.
    out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &out) ==
            VCOM_OK &&
        out) {
        m_pool = static_cast<IVHttpClientPoolInterface*>(out);
        // The clients obtained sit at the front: the count is how many.
        for (int i = 0; i < kQVSDClients; ++i)
            if (CVHttpClient* c = m_pool->GetHttpClient()) m_clients[m_clientCount++] = c;
    }
}

CQVSDDataTMP::~CQVSDDataTMP() {
    for (int i = 0; i < m_clientCount; ++i) {
        // Detached before the cancel, so that an event raised by cancelling does not reach an
        // object being destroyed.
        m_clients[i]->DetachHttpEventObserver(this);
        m_clients[i]->CancelRequest();
        if (m_pool) m_pool->ReleaseHttpClient(m_clients[i]);
        m_clients[i] = nullptr;
    }
    m_clientCount = 0;
    // The clients came from this pool, so they are handed back above before the pool itself is let
    // go.
    if (m_pool) m_pool->Release();
    m_pool = nullptr;
    Release();
    if (m_store) {
        m_store->UnInit();
        m_store->Release();
    }
    m_store = nullptr;
}

// Drops the roots, queue, replies and slots but keeps the clients, the pool and the store, so Init
// can follow. The catalogue, cache and buffer are forgotten, not freed: their owner is elsewhere.
void CQVSDDataTMP::Release() {
    m_root = CVString();
    m_pastRoot = CVString();
    m_catalogue = nullptr;
    m_cache = nullptr;
    m_buffer = nullptr;
    m_queue.Clear();
    CQVAutoLock hold(&m_slotLock);
    for (int i = 0; i < kQVSDClients; ++i) {
        m_replies[i].Release();
        m_slots[i].Reset();
        ++m_serials[i];  // what is still under way is stale now
    }
    m_waiting.Reset();
}

// Returns 0 with nothing changed when root is empty or one of the three pointers is null; pastRoot
// is not checked. The pointers are kept until Release, so the objects must live that long. A
// missing store does not make it fail.
int CQVSDDataTMP::Init(const CVString& root, const CVString& pastRoot, CQVDCCatalog* catalogue, CQVDBBuffer* buffer,
                       CQVSDCache* cache, int memoryCount, int fileCount, int sizeLimit) {
    if (root.IsEmpty() || !catalogue || !buffer || !cache) return 0;
    m_root = root;
    m_pastRoot = pastRoot;
    m_catalogue = catalogue;
    m_buffer = buffer;
    m_cache = cache;
    if (!_tamor_vi::CVFile::IsDirectoryExist(root.GetBuffer())) _tamor_vi::CVFile::CreateDirectory(root.GetBuffer());
    if (m_store) {
        CQVAutoLock hold(&m_storeLock);
        m_store->Init(root, CVString("SSDTempdat"), CVString("fifo"), memoryCount, fileCount, sizeLimit);
        m_wholeFlag = 0;
    }
    for (int i = 0; i < m_clientCount; ++i) {
        CVHttpClient* c = m_clients[i];
        c->SetKeepAlive(1);
        // Init may run again on the same clients, so an observer left from an earlier run is taken
        // off before it is attached.
        c->DetachHttpEventObserver(this);
        c->AttachHttpEventObserver(this);
        c->SetRequestType(kQVSDRequestType);
        c->SetTimeOut(10000);
        c->SetMaxBodySize(kMapDataMaxReplyBytes);
        c->SetUseGzip(0);
        c->SetUseRelay(1);
    }
    CQVAutoLock hold(&m_slotLock);
    for (int i = 0; i < kQVSDClients; ++i) m_serials[i] = 0;
    return 1;
}

// Level 1 at column 0, row 0 qualifies; the same place at level 2 does not.
bool CQVSDDataTMP::IsWholePanorama(const CQVDBID& id) { return id.dataLevel == 1 && id.column == 0 && id.row == 0; }

CVHttpClient* CQVSDDataTMP::GetClient(int i) const { return i >= 0 && i < m_clientCount ? m_clients[i] : nullptr; }

int CQVSDDataTMP::ClientIndex(const CVHttpClient* client) const {
    if (!client) return -1;
    for (int i = 0; i < m_clientCount; ++i)
        if (m_clients[i] == client) return i;
    return -1;
}

// This does not count down tile by tile: the list holds the last request plus priority tiles and
// is emptied in one go when the queue runs dry.
int CQVSDDataTMP::GetWaitingCount() {
    CQVAutoLock hold(&m_slotLock);
    return m_waiting.count;
}

int CQVSDDataTMP::GetInFlight() {
    CQVAutoLock hold(&m_slotLock);
    int n = 0;
    for (int i = 0; i < m_clientCount; ++i) n += m_slots[i].count > 0;
    return n;
}

int CQVSDDataTMP::GetWholeFlag() {
    CQVAutoLock hold(&m_storeLock);
    return m_wholeFlag;
}

// Reads the slots without locking, so the caller must hold m_slotLock, as Send and RequestPriority
// do.
bool CQVSDDataTMP::InFlight(const CQVDBID& id) const {
    for (int i = 0; i < m_clientCount; ++i)
        if (m_slots[i].ids.GetSize() > 0 && m_slots[i].ids[0].IsSameSDTile(id)) return true;
    return false;
}

void CQVSDDataTMP::Post(int event, int value) {
    _tamor_vi::CVMsg::PostMessage(kQVSDMapDataMessage, static_cast<unsigned>(event), value);
}

void CQVSDDataTMP::AnnounceWhole() {
    CQVAutoLock hold(&m_storeLock);
    // While the flag is up, further whole panoramas are not announced; one ending event answers
    // the one announcement.
    if (m_wholeFlag) return;
    m_wholeFlag = 1;
    Post(kQVSDEventWholeAsked, 0);
}

// The caller must hold m_storeLock. Without a raised flag nothing is posted, so it may be called
// for a failure that had no announcement.
void CQVSDDataTMP::EndWhole(int value) {
    if (!m_wholeFlag) return;
    m_wholeFlag = 0;
    Post(kQVSDEventWholeEnded, value);
}

// Returns 1 when the request is out, -1 when the client already has a tile, and 0 when this tile
// is not sent: no key or address, already in flight or stored, or the client refused the request.
// Callers put a tile back on -1 and let it go on 0.
int CQVSDDataTMP::Send(int client, const CQVDBID& id, int retries) {
    CVString key, url;
    CQVDBUrl builder;
    if (!id.GetSDTileKey(key) || !builder.GetStreetDataUrl(url, id.dataLevel, key, NameOf(id))) return 0;
    int serial = 0;
    {
        // Checked and claimed in one step: the caller's thread and the
        // client's own (taking the next tile when one ends) may both reach
        // here, and a tile queued again while it was out may have ended
        // since.
        CQVAutoLock hold(&m_slotLock);
        CQVSDRequestSlot& slot = m_slots[client];
        if (slot.count > 0) return -1;
        if (InFlight(id) || IsStored(id)) return 0;
        slot.current = 0;
        slot.replyData = nullptr;
        slot.replyLength = 0;
        // The number travels with the request and comes back in its events. If it goes from 7 to 8
        // here, a late event still carrying 7 is ignored by OnHttpEvent.
        serial = ++m_serials[client];
        m_replies[client].Allocate(1024);
        slot.ids.InsertAt(0, id);
        slot.count = slot.ids.GetSize();
        m_retries[client] = retries;
    }
    if (m_clients[client]->RequestGet(url, serial, 1)) return 1;
    CQVAutoLock hold(&m_slotLock);
    // The lock was free during RequestGet, so RequestPriority or Release may have taken the slot
    // over. It is cleared only while the serial shows that it is still this request's.
    if (m_serials[client] == serial) m_slots[client].Reset();
    return 0;
}

// Pops until one tile is sent or the queue is empty. Tiles for which Send returns 0 are passed
// over, so stored ones cost no request.
void CQVSDDataTMP::SendNext(int client) {
    {
        CQVAutoLock hold(&m_slotLock);
        if (m_slots[client].count > 0) return;
    }
    CQVDBID id;
    int retries = 0;
    while (m_queue.PopHead(&id, &retries)) {
        const int sent = Send(client, id, retries);
        if (sent == -1) {
            // Another thread gave the client a tile meanwhile.
            m_queue.AddHead(id, retries);
            return;
        }
        if (sent == 1) {
            if (IsWholePanorama(id)) AnnounceWhole();
            return;
        }
    }
}

// Idle means an empty queue and no tile in a slot. Closing the batch earlier would split one pass
// over several transactions.
void CQVSDDataTMP::CommitWhenIdle() {
    bool idle = m_queue.GetCount() == 0;
    {
        CQVAutoLock hold(&m_slotLock);
        for (int c = 0; c < m_clientCount && idle; ++c) idle = m_slots[c].ids.GetSize() == 0;
    }
    if (idle) QVCloseTileBatch(m_store, m_storeLock, m_batchOpen);
}

// Forgets the waiting list once the queue is empty, even if other clients are still busy; their
// tiles are then kept from a second request by InFlight in Send.
void CQVSDDataTMP::Continue(int client) {
    SendNext(client);
    if (m_queue.GetCount() == 0) {
        CQVAutoLock hold(&m_slotLock);
        m_waiting.Reset();
    }
}

int CQVSDDataTMP::RequestTiles(CQVDBID* const* ids, int count) {
    if (!ids || count < 1) return 0;
    CVArray<CQVDBID> list;
    {
        CQVAutoLock hold(&m_slotLock);
        // If all the tiles asked for are already waiting, the call changes nothing, not even their
        // order. Null entries are skipped, so a list of nulls also ends here.
        bool all = true;
        for (int i = 0; i < count && all; ++i)
            if (ids[i] && !m_waiting.Has(*ids[i])) all = false;
        if (all) return 0;
        // Taken from the back, so the last tile given is fetched first, and a list that is too
        // long loses its front. With B and D given, the queue becomes D, B.
        for (int i = count - 1; i >= 0 && list.GetSize() < kQVSDMaxTiles; --i)
            if (ids[i]) list.Add(*ids[i]);
        if (list.GetSize() < 1) return 0;
        m_waiting.Reset();
        m_waiting.ids = list;
        m_waiting.count = list.GetSize();
        // Tiles of the former list that were not sent yet are given up; those in flight carry on.
        m_queue.Clear();
        m_queue.AddAll(list);
    }
    // Idle clients start at once; a busy one takes the queue when its tile
    // ends.
    for (int i = 0; i < m_clientCount; ++i) SendNext(i);
    if (m_queue.GetCount() == 0) {
        // The pass ends with its queue, as when a tile ends (Continue): the
        // same list asked later, after a stored tile was found bad, is
        // fetched again.
        CQVAutoLock hold(&m_slotLock);
        m_waiting.Reset();
    }
    return 1;
}

// Returns 1 only if the tile is already stored. The 0 covers the rest, including a request just
// sent, whose result comes later as a posted message.
int CQVSDDataTMP::RequestPriority(const CQVDBID& id) {
    if (IsStored(id)) return 1;
    if (m_clientCount < 1) return 0;
    int client = -1;
    {
        CQVAutoLock hold(&m_slotLock);
        if (InFlight(id) || m_waiting.Has(id)) return 0;
        for (int i = 0; i < m_clientCount && client < 0; ++i)
            if (m_slots[i].count == 0) client = i;
        // Entered before sending, so that a second call for the same tile returns at the check
        // above.
        m_waiting.ids.InsertAt(0, id);
        m_waiting.count = m_waiting.ids.GetSize();
    }
    if (client < 0) {
        // Every client is busy: the first one gives its tile up, which waits
        // again behind the queue.
        client = 0;
        m_clients[0]->CancelRequest();
        CQVDBID interrupted;
        int retries = 0;
        bool requeue = false;
        {
            CQVAutoLock hold(&m_slotLock);
            // Makes the cancelled request's events stale, so they cannot touch the slot after it
            // is given to the priority tile.
            ++m_serials[0];
            if (m_slots[0].ids.GetSize() > 0) {
                interrupted = m_slots[0].ids[0];
                retries = m_retries[0];
                requeue = true;
            }
            m_slots[0].Reset();
        }
        // The retry count goes along unchanged: being interrupted is not a failed try.
        if (requeue) m_queue.AddTail(interrupted, retries);
    }
    const int sent = Send(client, id, 0);
    if (sent == 1)
        AnnounceWhole();
    else if (sent == -1)
        m_queue.AddHead(id);  // the client was taken meanwhile: the next free one sends it
    return 0;
}

// May be called with m_slotLock held, as Send does, but not the other way round: taking m_slotLock
// under m_storeLock could deadlock against Send or StoreReply.
int CQVSDDataTMP::IsStored(const CQVDBID& id) {
    CVString key;
    if (!m_store || !id.GetSDCacheKey(key)) return 0;
    CQVAutoLock hold(&m_storeLock);
    return m_store->Exists(key) ? 1 : 0;
}

// Gives null without a store or when the id yields no cache key.
QVDDEntityRef CQVSDDataTMP::LoadImageEntity(const CQVDBID& id) {
    CVString key;
    if (!m_store || !id.GetSDCacheKey(key)) return nullptr;
    return QVLoadPictureTile(m_tiles, key, id, false, 0);
}

int CQVSDDataTMP::Command(int code, void* in, void* out) {
    switch (code) {
        case 700:
            if (!in) return 0;
            m_currentID = *static_cast<const CVString*>(in);
            return 1;
        case 709:
            if (!out) return 0;
            *static_cast<CVString*>(out) = m_currentID;
            return 1;
        case 710: {
            if (!m_store) return 0;
            CQVAutoLock hold(&m_storeLock);
            // Committed first, so that the size is asked for after the open writes are ended.
            m_store->Commit();
            return m_store->GetSize();
        }
        case 711:
            m_tiles.Clean(m_root, m_pastRoot, {}, true);
            if (m_cache) m_cache->Clear();
            return 1;
        default:
            return 0;
    }
}

// Returns 0 when stored, -1 when the write failed and the tile may be fetched again, and -2 when
// there is nothing to retry: an empty slot or an empty body. On an empty slot the outputs are not
// set.
int CQVSDDataTMP::StoreReply(int client, CQVDBID* retry, int* retries) {
    // Held to the end, because removing the id below frees the slot: another thread could
    // otherwise claim it and reallocate the buffer while it is being written to the store.
    CQVAutoLock hold(&m_slotLock);
    CQVSDRequestSlot& slot = m_slots[client];
    if (slot.ids.GetSize() < 1) return -2;
    const CQVDBID id = slot.ids[0];
    *retry = id;
    *retries = m_retries[client];
    slot.ids.RemoveAt(0);
    slot.count = slot.ids.GetSize();
    const bool whole = IsWholePanorama(id);
    CQVDBBuffer& reply = m_replies[client];
    if (!reply.GetData() || reply.GetLength() < 1) {
        // An empty body is no tile: dropped like a failure.
        CQVAutoLock store(&m_storeLock);
        if (whole) EndWhole(-1);
        return -2;
    }
    slot.replyData = reply.GetData();
    slot.replyLength = static_cast<int>(reply.GetLength());
    CVString key;
    id.GetSDCacheKey(key);
    CQVAutoLock store(&m_storeLock);
    if (!m_store) return -1;
    // The tiles of a pass arrive one reply each; they are written in one
    // transaction, which CommitWhenIdle ends.
    QVOpenTileBatch(m_store, m_storeLock, m_batchOpen);
    if (!m_tiles.Store(key, slot.replyData, slot.replyLength)) return -1;
    if (whole) {
        // Reached only after a successful write. If the write fails the flag stays up, so sending
        // the tile again posts no second announcement.
        EndWhole(0);
        Post(kQVSDEventStored, 1);
    } else {
        Post(kQVSDEventStored, 0);
    }
    return 0;
}

// Returns 0 for events of another request type and 1 for those of this type, including stale ones
// that are ignored.
int CQVSDDataTMP::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                              const HttpEventRecord* record) {
    if (!record || record->requestType != kQVSDRequestType) return 0;
    const int i = ClientIndex(client);
    if (i < 0) return 1;
    {
        CQVAutoLock hold(&m_slotLock);
        if (record->requestParam != m_serials[i]) return 1;  // an earlier request's event
        // The completing event can bring body bytes too, so it is appended like a data event
        // before the reply is stored.
        if ((eventId == CVHttpClient::kEventData || eventId == CVHttpClient::kEventComplete) && data && length > 0) {
            unsigned char* to = m_replies[i].GetAppendBuffer(static_cast<unsigned int>(length), 1024);
            if (to) {
                std::memcpy(to, data, static_cast<std::size_t>(length));
                // GetAppendBuffer gives room at the end, and the length is moved on by hand:
                // pieces of 700 and 300 bytes add 1000.
                m_replies[i].length += static_cast<unsigned int>(length);
            }
        }
    }
    if (eventId == CVHttpClient::kEventComplete) {
        CQVDBID id;
        int retries = 0;
        // Only a failed write is tried again, behind the queue and with its count raised. A tile
        // queued at 0 returns with 1, then 2, until the count reaches kQVSDMaxRetries. This must
        // precede Continue, which would otherwise see an empty queue and drop the waiting list.
        if (StoreReply(i, &id, &retries) == -1 && retries < kQVSDMaxRetries) m_queue.AddTail(id, retries + 1);
        Continue(i);
        CommitWhenIdle();
    } else if (IsFailure(eventId)) {
        {
            CQVAutoLock hold(&m_slotLock);
            CQVSDRequestSlot& slot = m_slots[i];
            // A failed request is not queued again. Removing its id frees the slot, without which
            // SendNext would take the client for busy.
            if (slot.ids.GetSize() > 0) slot.ids.RemoveAt(0);
            slot.count = slot.ids.GetSize();
        }
        {
            CQVAutoLock store(&m_storeLock);
            EndWhole(-1);
        }
        Continue(i);
        // Comes after Continue, which may have given this client another tile; the batch then
        // stays open.
        CommitWhenIdle();
    }
    return 1;
}

}  // namespace _tamor_framework
