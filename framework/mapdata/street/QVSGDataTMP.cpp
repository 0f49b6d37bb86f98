/*
 * Fetches street road tiles over a few HTTP clients, writes them to a key/value store and reads
 * them back as picture entities. Request fills a queue and starts the idle clients; OnHttpEvent
 * then gathers each reply through Receive, has Complete store it and lets SendNext take the next
 * tile. RequestArea takes the first client away from its tile to ask about panoramas, and the
 * answer goes out as a message. The client states are shared between the caller's thread and the
 * clients' threads under the request lock, and a serial per client tells live events from stale
 * ones. Init has to run before tiles are asked for or loaded.
 */
#include "framework/mapdata/street/QVSGDataTMP.h"

#include <cJSON.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/component/IVHttpClientPoolInterface.h"
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/dom/QVDDQuery.h"
#include "framework/mapdata/dom/QVImageryStore.h"
#include "framework/storage/VDataStorage.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

namespace {

constexpr unsigned int kMapDataMessage = 65289;

// A member by name, whatever its case.
const cJSON* Member(const cJSON* object, const char* name) {
    // Null is refused here as well, so lookups can be chained without a check after each, as
    // CheckAreaReply does with "result" and "error".
    if (!cJSON_IsObject(object)) return nullptr;
    return cJSON_GetObjectItem(object, name);
}

}  // namespace

// ------------------------------------------------------------ request state

void tagSGRequestState::Reset() {
    ids.RemoveAll();
    count = 0;
    // The bytes belong to the client's reply buffer, so the pointer is only dropped and nothing is
    // freed.
    replyBytes = nullptr;
    replyLength = 0;
}

bool tagSGRequestState::Has(const CQVDBID& id) const {
    // The smaller of the two sizes bounds the search, so a count that differs from the list never
    // reads past its end.
    const int n = count < ids.GetSize() ? count : ids.GetSize();
    for (int i = 0; i < n; ++i)
        if (ids[i].IsSameTile(&id)) return true;
    return false;
}

// ------------------------------------------------------------------ queue

CQVSGIDQueue::CQVSGIDQueue() { m_lock.Create(CVString("QVSGIDQueue").GetBuffer()); }

// Ids and retry counts are two lists paired by index, so every change to one has to be made to the
// other under the same lock.
void CQVSGIDQueue::Clear() {
    CQVAutoLock hold(&m_lock);
    m_ids.RemoveAll();
    m_retries.clear();
}

// A tile that waits already keeps its place and its own retry count, the count passed in is
// ignored, and the result is 1 all the same.
int CQVSGIDQueue::Push(const CQVDBID& id, int retries) {
    CQVAutoLock hold(&m_lock);
    for (int i = 0; i < m_ids.GetSize(); ++i)
        if (m_ids[i].IsSameTile(&id)) return 1;
    m_ids.Add(id);
    m_retries.push_back(retries);
    return 1;
}

void CQVSGIDQueue::PushFront(const CQVDBID& id, int retries) {
    CQVAutoLock hold(&m_lock);
    m_ids.InsertAt(0, id);
    m_retries.insert(m_retries.begin(), retries);
}

// Either output may be null. An empty queue returns 0 and leaves both outputs untouched.
int CQVSGIDQueue::PopFront(CQVDBID* id, int* retries) {
    CQVAutoLock hold(&m_lock);
    if (m_ids.GetSize() < 1) return 0;
    if (id) *id = m_ids[0];
    if (retries) *retries = m_retries.front();
    m_ids.RemoveAt(0);
    m_retries.erase(m_retries.begin());
    return 1;
}

int CQVSGIDQueue::GetCount() {
    CQVAutoLock hold(&m_lock);
    return m_ids.GetSize();
}

// ------------------------------------------------------------------ store

CQVSGDataTMP::CQVSGDataTMP()
    : m_catalogue(nullptr),
      m_cache(nullptr),
      m_buffer(nullptr),
      m_clients{},
      m_pool(nullptr),
      m_serials{},
      m_phase(kQVSGPhaseIdle),
      m_fetch{},
      m_askedArea{},
      m_retries{},
      m_store(nullptr),
      m_quality(1),
      m_sent(0) {
    m_requestLock.Create(CVString("QVSGDataTMPRequest").GetBuffer());
    m_storeLock.Create(CVString("QVSGDataTMPStore").GetBuffer());
    m_store = QVTakeTileStore();
    m_pool = QVTakeClientPool();
    // Without a pool the client slots stay null, so the methods that use a client test for null
    // first.
    if (m_pool)
        for (CVHttpClient*& c : m_clients) c = m_pool->GetHttpClient();
}

CQVSGDataTMP::~CQVSGDataTMP() {
    // The clients go back first because their events end in Receive, which writes into the buffers
    // that Reset releases.
    for (CVHttpClient*& c : m_clients) QVGiveBackClient(m_pool, c, this);
    QVReleasePool(m_pool);
    Reset();
    QVReleaseTileStore(m_store);
}

void CQVSGDataTMP::Reset() {
    m_root = CVString();
    m_catalogue = nullptr;
    m_cache = nullptr;
    m_buffer = nullptr;
    m_queue.Clear();
    CQVAutoLock hold(&m_requestLock);
    for (int i = 0; i < kQVSGClients; ++i) {
        m_replies[i].Release();
        m_states[i].Reset();
        m_fetch[i] = kQVSGFetchNone;
        m_askedArea[i] = false;
    }
    m_overall.Reset();
}

int CQVSGDataTMP::Init(const CVString& root, const CVString& pastRoot, CQVDCCatalog* catalogue, CQVDBBuffer* buffer,
                       CQVDDCache* cache, int storeMemory, int storeFiles, int storeSize, int quality) {
    // Checked before anything is assigned, so a refused call leaves the current root, pointers and
    // store as they are.
    if (root.IsEmpty() || !catalogue || !buffer || !cache) return 0;
    m_root = root;
    m_pastRoot = pastRoot;
    m_quality = quality;
    m_catalogue = catalogue;
    m_cache = cache;
    m_buffer = buffer;
    QVOpenTileStore(m_store, m_storeLock, root, "SSGTempdat", storeMemory, storeFiles, storeSize);
    for (CVHttpClient* c : m_clients) {
        QVConfigureClient(c, this, kQVSGRequestType);
        // Ranges ride in the address, as the street-view service takes them.
        if (c) c->SetUseRelay(1);
    }
    CQVAutoLock hold(&m_requestLock);
    // Prepare raises the serial before it uses it, so the first request carries 1. That keeps 0
    // and -1 free as Prepare's results for no address and for a busy client.
    for (int i = 0; i < kQVSGClients; ++i) m_serials[i] = 0;
    m_phase = kQVSGPhaseIdle;
    return 1;
}

int CQVSGDataTMP::Command(int code, void* in) {
    switch (code) {
        case 701:
            return GetSize();
        case 702:
            return Clean();
        case 708:
            return in ? RequestArea(static_cast<const _tamor_vi::tagQuadrangle*>(in)) : 0;
        default:
            return 0;
    }
}

CVHttpClient* CQVSGDataTMP::GetClient(int i) const { return i >= 0 && i < kQVSGClients ? m_clients[i] : nullptr; }

int CQVSGDataTMP::ClientIndex(const CVHttpClient* client) const {
    // Slots without a client are null too, so a null argument would match one of them if it were
    // not turned away here.
    if (!client) return -1;
    for (int i = 0; i < kQVSGClients; ++i)
        if (m_clients[i] == client) return i;
    return -1;
}

int CQVSGDataTMP::GetSerial(int client) {
    CQVAutoLock hold(&m_requestLock);
    return client >= 0 && client < kQVSGClients ? m_serials[client] : 0;
}

int CQVSGDataTMP::GetPhase() {
    CQVAutoLock hold(&m_requestLock);
    return m_phase;
}

QVSGFetch CQVSGDataTMP::GetFetch(int client) {
    CQVAutoLock hold(&m_requestLock);
    return client >= 0 && client < kQVSGClients ? m_fetch[client] : kQVSGFetchNone;
}

int CQVSGDataTMP::GetOverallCount() {
    CQVAutoLock hold(&m_requestLock);
    return m_overall.count;
}

int CQVSGDataTMP::GetInFlight() {
    CQVAutoLock hold(&m_requestLock);
    int n = 0;
    // Complete takes a stored tile off the state before SendNext frees the client, so the count is
    // tested as well as the mark. A client that asks for the area is not counted.
    for (int i = 0; i < kQVSGClients; ++i) n += m_fetch[i] == kQVSGFetchTile && m_states[i].count > 0;
    return n;
}

int CQVSGDataTMP::TileUrl(const CQVDBID& id, CVString& url) const {
    // The address uses the DOM tile key, whereas the store is read and written under
    // GetDOMCacheKey.
    CVString key;
    if (!id.GetDOMTileKey(key)) return 0;
    CQVDBUrl builder;
    return builder.GetStreetRoadUrl(url, id.queryLevel, key, m_quality);
}

int CQVSGDataTMP::Prepare(int client, const CQVDBID& id, int retries, CVString& url) {
    if (!TileUrl(id, url)) return 0;
    CQVAutoLock hold(&m_requestLock);
    // The caller's thread (a new request) and the client's own (its tile
    // ended) may both find the client free: the first to get here takes it.
    if (m_fetch[client] != kQVSGFetchNone) return -1;
    tagSGRequestState& state = m_states[client];
    state.replyBytes = nullptr;
    state.replyLength = 0;
    // From here on, events of the client's earlier request no longer match and are dropped by
    // OnHttpEvent and Receive.
    ++m_serials[client];
    m_replies[client].Allocate(1024);
    // The newest tile goes to the front because Complete takes ids[0] as the tile that the reply
    // belongs to.
    state.ids.InsertAt(0, id);
    state.count = state.ids.GetSize();
    m_fetch[client] = kQVSGFetchTile;
    m_askedArea[client] = false;
    m_retries[client] = retries;
    return m_serials[client];
}

int CQVSGDataTMP::Send(int client, const CVString& url, int serial) {
    ++m_sent;
    if (m_clients[client]->RequestGet(url, serial, 1)) return 1;
    CQVAutoLock hold(&m_requestLock);
    // RequestGet runs without the request lock, so RequestArea may have taken the client in the
    // meantime. Its state may be cleared only while the serial is still the one sent here.
    if (m_serials[client] == serial) {
        m_states[client].Reset();
        m_fetch[client] = kQVSGFetchNone;
    }
    return 0;
}

int CQVSGDataTMP::Request(CQVDBID* const* ids, int count) {
    if (!ids || count < 1) return 0;
    bool any = false;
    for (const CVHttpClient* c : m_clients) any = any || c;
    if (!any) return 0;  // nothing would be fetched: the tiles stay askable
    CVArray<CQVDBID> list;
    {
        CQVAutoLock hold(&m_requestLock);
        bool all = true;
        // Null entries are passed over, so a list of nulls alone also counts as asked already.
        // Returning at this point leaves the queue and the clients undisturbed.
        for (int i = count - 1; i >= 0 && all; --i)
            if (ids[i] && !m_overall.Has(*ids[i])) all = false;
        if (all) return 0;
        // The queue's lock is taken inside the request lock here. No queue method takes the
        // request lock, so the two cannot wait for each other; keep it that way.
        m_queue.Clear();
        // The walk starts at the end of the list and stops at the limit: of 600 usable ids, 599
        // down to 100 are queued and the first hundred are left out.
        for (int i = count - 1; i >= 0 && list.GetSize() < kQVSGMaxQueued; --i) {
            if (!ids[i] || m_overall.Has(*ids[i])) continue;
            CVString key;
            if (!ids[i]->GetDOMTileKey(key)) continue;
            m_queue.Push(*ids[i]);
            list.Add(*ids[i]);
        }
        if (list.GetSize() < 1) return 0;
        m_phase = kQVSGPhaseTiles;
        // The overall state remembers this request, so asking for the same tiles again returns 0
        // until OnHttpEvent resets it when the request ends or a client fails.
        m_overall.Reset();
        m_overall.ids = list;
        m_overall.count = list.GetSize();
    }
    // Idle clients start at once; busy ones take the queue as they finish.
    for (int i = 0; i < kQVSGClients; ++i) {
        if (!m_clients[i]) continue;
        {
            CQVAutoLock hold(&m_requestLock);
            // A busy client is passed over before a tile is popped. The lock is let go again
            // before Prepare, so another thread can still take the client, and Prepare tests the
            // mark a second time.
            if (m_fetch[i] != kQVSGFetchNone) continue;
        }
        CQVDBID id;
        int retries = 0;
        if (!m_queue.PopFront(&id, &retries)) break;
        CVString url;
        const int serial = Prepare(i, id, retries, url);
        // A positive serial means the client is reserved and must be sent to. A negative one means
        // it was taken meanwhile, so the tile returns to the front; 0 means no address could be
        // built, and the tile is let go.
        if (serial > 0)
            Send(i, url, serial);
        else if (serial < 0)
            m_queue.PushFront(id, retries);
    }
    return 1;
}

int CQVSGDataTMP::SendNext(int client) {
    if (client < 0 || client >= kQVSGClients || !m_clients[client]) return 1;
    CQVDBID id;
    int retries = 0;
    {
        CQVAutoLock hold(&m_requestLock);
        // The phase goes back to tiles only if this very client was asking for the area, so a tile
        // client that finishes during an area request leaves the phase alone.
        m_phase = m_phase == kQVSGPhaseArea && m_fetch[client] == kQVSGFetchArea ? kQVSGPhaseTiles : m_phase;
        // Freed before Prepare, which refuses a client that is still marked. With an empty queue
        // the client stays free, and the next Request can start it.
        m_fetch[client] = kQVSGFetchNone;
    }
    if (!m_queue.PopFront(&id, &retries)) return 1;
    CVString url;
    const int serial = Prepare(client, id, retries, url);
    if (serial < 0) {
        m_queue.PushFront(id, retries);  // a new request took the client meanwhile
        return 1;
    }
    if (!serial) return 0;
    return Send(client, url, serial);
}

int CQVSGDataTMP::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                              const HttpEventRecord* record) {
    // An event of another request type returns 0. Events with our type return 1, also when they
    // are stale or come from an unknown client.
    if (!record || record->requestType != kQVSGRequestType) return 0;
    const int i = ClientIndex(client);
    if (i < 0) return 1;
    QVSGFetch fetch;
    bool area;
    {
        CQVAutoLock hold(&m_requestLock);
        // An event of an earlier request on this client is stale.
        if (record->requestParam != m_serials[i]) return 1;
        // Copied under the lock because the rest of the method runs without it, and RequestArea
        // may change the client's mark while a tile event is being handled.
        fetch = m_fetch[i];
        // A failure clears the fetch mark but not this flag, so a check code event that follows
        // the failure can still be told to belong to the area.
        area = m_askedArea[i];
    }
    if (eventId == CVHttpClient::kEventData) {
        Receive(i, static_cast<const unsigned char*>(data), data ? length : 0, record->requestParam);
    } else if (eventId == CVHttpClient::kEventComplete) {
        // The completion event may bring the last bytes itself, so they are added before Complete
        // looks at the reply.
        Receive(i, static_cast<const unsigned char*>(data), data ? length : 0, record->requestParam);
        const int serial = record->requestParam;
        if (Complete(i, serial) != 0 && fetch == kQVSGFetchTile) {
            // Not stored: the tile goes back to the queue, at most twice.
            CQVDBID id;
            int retries = 0;
            bool again = false;
            {
                CQVAutoLock hold(&m_requestLock);
                tagSGRequestState& state = m_states[i];
                // Complete lets go of the request lock before this runs, so the serial is tested
                // again. The list may also be empty, since Complete removes a tile that has no
                // store key.
                if (serial == m_serials[i] && state.ids.GetSize() > 0) {
                    id = state.ids[0];
                    retries = m_retries[i];
                    state.ids.RemoveAt(0);
                    state.count = state.ids.GetSize();
                    // A tile first sent with 0 retries goes back as 1 and then as 2. When it fails
                    // with 2 it is dropped, so it is sent three times at most.
                    again = retries < kQVSGMaxRetries;
                }
            }
            if (again) m_queue.Push(id, retries + 1);
        }
        bool current;
        {
            CQVAutoLock hold(&m_requestLock);
            current = serial == m_serials[i];
        }
        // If an area request has taken the client by now, SendNext would clear the mark of that
        // new request.
        if (current) SendNext(i);
        if (m_queue.GetCount() == 0) {
            CQVAutoLock hold(&m_requestLock);
            bool busy = false;
            // Only tile fetches count as busy, so the view's tiles can be committed while the area
            // is still being asked.
            for (int c = 0; c < kQVSGClients; ++c) busy = busy || m_fetch[c] == kQVSGFetchTile;
            // The request is over once nothing waits or runs: the same tiles
            // can be asked again, and the view's tiles are committed.
            if (!busy) {
                m_overall.Reset();
                QVCloseTileBatch(m_store, m_storeLock, m_batchOpen);
            }
        }
    } else if (QVIsRequestFailure(eventId)) {
        // The message goes out before the state is cleared and relies on the copy in fetch, so a
        // failed tile does not report a failed area.
        if (fetch == kQVSGFetchArea) PostArea(2);
        CQVAutoLock hold(&m_requestLock);
        // The failed client's tile is dropped (no retry) and the view may
        // ask again; the other clients' tiles in flight are still stored.
        // The client waits for the next request.
        m_states[i].Reset();
        m_fetch[i] = kQVSGFetchNone;
        m_overall.Reset();
        QVCloseTileBatch(m_store, m_storeLock, m_batchOpen);
    } else if (eventId == CVHttpClient::kEventCheckCodeMismatch) {
        // It may follow the failure that ended the area request.
        if (area) PostArea(3);
    }
    return 1;
}

int CQVSGDataTMP::Receive(int client, const unsigned char* data, int length, int serial) {
    CQVAutoLock hold(&m_requestLock);
    // The lock was let go after OnHttpEvent tested the serial, so it is tested again before bytes
    // of an old reply could get into a new buffer.
    if (client < 0 || client >= kQVSGClients || serial != m_serials[client]) return -1;
    if (!data || length < 1) return 0;
    unsigned char* to = m_replies[client].GetAppendBuffer(static_cast<unsigned int>(length), 1024);
    if (!to) return -1;
    std::memcpy(to, data, static_cast<std::size_t>(length));
    // The length moves on only once the bytes are copied, so a piece that finds no room leaves the
    // reply as it was.
    m_replies[client].length += static_cast<unsigned int>(length);
    return 0;
}

void CQVSGDataTMP::PostArea(int value) { _tamor_vi::CVMsg::PostMessage(kMapDataMessage, kQVSGAreaEvent, value); }

bool CQVSGDataTMP::CheckAreaReply(const char* json, int length) {
    if (!json || length < 1) return false;
    cJSON* root = cJSON_ParseWithLength(json, static_cast<std::size_t>(length));
    if (!root) return false;
    const cJSON* result = Member(root, "result");
    const cJSON* error = Member(result, "error");
    const cJSON* content = Member(root, "content");
    const cJSON* count = Member(content, "ptcnt");
    // Both members have to be numbers: {"result":{"error":0},"content":{"ptcnt":3}} holds, while a
    // ptcnt of "3" as a string, a ptcnt of 0 or a missing error does not.
    const bool holds =
        cJSON_IsNumber(error) && error->valuedouble == 0 && cJSON_IsNumber(count) && count->valuedouble > 0;
    // The answer is worked out before this call because error and count point into the tree that
    // is freed here.
    cJSON_Delete(root);
    return holds;
}

int CQVSGDataTMP::Complete(int client, int serial) {
    if (client < 0 || client >= kQVSGClients) return -1;
    // Held until the tile is written, so the reply buffer cannot be reused meanwhile. The store
    // lock is taken inside it, never the other way round.
    CQVAutoLock hold(&m_requestLock);
    // An area request may have taken the client since the event came.
    if (serial != -1 && serial != m_serials[client]) return -1;
    CQVDBBuffer& reply = m_replies[client];
    if (m_fetch[client] == kQVSGFetchArea) {
        const char* text = reinterpret_cast<const char*>(reply.GetData());
        const int n = static_cast<int>(reply.GetLength());
        cJSON* root = text && n > 0 ? cJSON_ParseWithLength(text, static_cast<std::size_t>(n)) : nullptr;
        const bool readable = root != nullptr;
        cJSON_Delete(root);
        // An empty or unreadable reply is reported as 0, the same as an area without panoramas.
        // The method then returns 0, so OnHttpEvent queues nothing again.
        PostArea(readable && CheckAreaReply(text, n) ? 1 : 0);
        return 0;
    }
    // The tile stays in the client's state, where OnHttpEvent finds it and puts it back in the
    // queue. A failed write further down works the same way.
    if (!reply.GetData() || reply.GetLength() < 1) return -1;
    tagSGRequestState& state = m_states[client];
    state.replyBytes = reply.GetData();
    state.replyLength = static_cast<int>(reply.GetLength());
    if (state.ids.GetSize() < 1) return -1;
    CVString key;
    if (!state.ids[0].GetDOMCacheKey(key)) {
        // Without a store key the tile would fail again on every attempt, so it is taken off here
        // and does not go back to the queue.
        state.ids.RemoveAt(0);
        state.count = state.ids.GetSize();
        return -1;
    }
    // The tiles of a view arrive one reply each; they are written in one
    // transaction, which ends once nothing waits or runs.
    QVOpenTileBatch(m_store, m_storeLock, m_batchOpen);
    if (!PutTile(key, state.replyBytes, state.replyLength)) return -1;
    state.ids.RemoveAt(0);
    state.count = state.ids.GetSize();
    return 0;
}

int CQVSGDataTMP::PutTile(const CVString& key, const void* data, int length) {
    return m_tiles.Store(key, data, length);
}

int CQVSGDataTMP::RequestArea(const _tamor_vi::tagQuadrangle* round) {
    if (!m_clients[0] || !round) return 0;
    const CVRect area = round->GetBoundRect();
    if (area.IsRectEmpty()) return 0;
    CVString url;
    CQVDBUrl builder;
    // The smaller value of each axis goes first, whichever way the rectangle's top and bottom run.
    // The address is built before the client is cancelled, so a failure here costs no running
    // tile.
    if (!builder.GetStreetMoveUrl(url, std::min(area.left, area.right), std::min(area.top, area.bottom),
                                  std::max(area.left, area.right), std::max(area.top, area.bottom)))
        return 0;
    // The first client leaves its tile for the area: the tile waits again.
    m_clients[0]->CancelRequest();
    CQVDBID interrupted;
    int retries = 0;
    bool requeue = false;
    int serial = 0;
    {
        CQVAutoLock hold(&m_requestLock);
        // Remembered before the state is reset, as the reset drops the only record of the tile
        // that was under way.
        if (m_fetch[0] == kQVSGFetchTile && m_states[0].ids.GetSize() > 0) {
            interrupted = m_states[0].ids[0];
            retries = m_retries[0];
            requeue = true;
        }
        m_states[0].Reset();
        m_phase = kQVSGPhaseArea;
        m_fetch[0] = kQVSGFetchArea;
        m_askedArea[0] = true;
        m_replies[0].Allocate(1024);
        // The new serial makes late events of the cancelled tile stale, so its bytes cannot end up
        // in the area reply.
        serial = ++m_serials[0];
    }
    // The tile keeps its retry count, because being interrupted is not a failed attempt to store
    // it.
    if (requeue) m_queue.Push(interrupted, retries);
    ++m_sent;
    if (m_clients[0]->RequestGet(url, serial, 1)) return 1;
    CQVAutoLock hold(&m_requestLock);
    if (m_serials[0] == serial) m_fetch[0] = kQVSGFetchNone;
    return 0;
}

int CQVSGDataTMP::IsStored(const CQVDBID* id) {
    CVString key;
    if (!id || !id->GetDOMCacheKey(key) || !m_store) return 0;
    CQVAutoLock hold(&m_storeLock);
    return m_store->Exists(key) ? 1 : 0;
}

QVDDEntityRef CQVSGDataTMP::Load(const CQVDBID* id) {
    CVString key;
    if (!id || !id->GetDOMCacheKey(key) || !m_catalogue) return nullptr;
    // Road pictures exist only inside the street-view areas; there is no
    // placeholder.
    {
        // This lock covers the area test only and is let go before the picture is read, so reading
        // a tile does not hold up other users of the street areas.
        CQVAutoLock areas(m_catalogue->streetCfg.GetLock());
        if (!m_catalogue->streetCfg.IsInStreetArea(static_cast<uint8_t>(id->requestLevel), &id->bound)) return nullptr;
    }
    return QVLoadPictureTile(m_tiles, key, *id, true, 0);
}

int CQVSGDataTMP::GetSize() {
    if (!m_store) return 0;
    CQVAutoLock hold(&m_storeLock);
    // Pending writes are committed first, so tiles of a view still being written are part of the
    // size.
    m_store->Commit();
    return m_store->GetSize();
}

int CQVSGDataTMP::Clean() {
    m_tiles.Clean(m_root, m_pastRoot, {}, true);
    // The cache is emptied along with the store, so that pictures of removed tiles do not live on
    // in it. The pointer is null before Init and after Reset.
    if (m_cache) m_cache->Clear();
    return 1;
}

}  // namespace _tamor_framework
