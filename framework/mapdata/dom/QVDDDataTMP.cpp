/*
 * Fetches satellite picture tiles over HTTP, keeps them in a tile store and turns stored ones into
 * picture entities. Request opens a numbered request; the HTTP events pass their bytes to Receive,
 * which collects the reply and stores each tile as soon as it is whole. When the service answers
 * with fewer items than were asked for, a follow-up request is prepared under the request lock and
 * sent after it is released. The request lock guards the serial, the request state and the reply
 * buffer, and the store lock guards the store; events with an outdated serial change nothing in
 * the current request.
 */
#include "framework/mapdata/dom/QVDDDataTMP.h"

#include <cstring>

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
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"
#include "vi/vos/vsi/VOSJpeg.h"
#include "vi/vos/vsi/VOSPng.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

namespace {

constexpr unsigned int kMapDataMessage = 65289;

bool SameTile(const CQVDBID& a, const CQVDBID& b) { return a.IsSameTile(&b) != 0; }

}  // namespace

// Takes over pixels: a buffer that SetImage refuses is freed here, so callers must not touch or
// free it after the call, whatever the result.
QVDDEntityRef QVMakeImageEntity(const CQVDBID& id, unsigned char* pixels, int size, int width, int height, int bpp,
                                int lineLayers) {
    auto image = new CQVDBGeoImage();
    if (!image->SetImage(pixels, size, width, height, bpp)) {
        VFREE(pixels);
        delete image;
        return nullptr;
    }
    auto entity = std::make_shared<CQVDBEntiy>();
    entity->SetID(id);
    CQVDBGeoLayer picture;
    picture.kind = QV_GEO_IMAGE;
    picture.AddGeoObj(QV_GEO_IMAGE, 0, image);
    delete image;
    entity->AddGeoLayer(picture);
    // The empty line layers come after the picture, which therefore stays the entity's first
    // layer.
    for (int i = 0; i < lineLayers; ++i) {
        CQVDBGeoLayer lines;
        lines.kind = QV_GEO_BARC;
        entity->AddGeoLayer(lines);
    }
    return entity;
}

// The pixels are decoded inside the store's read callback, while the stored bytes are at hand, and
// the entity is built after it. If the callback does not run or the decoder fails, pixels stays
// null and so does the answer.
QVDDEntityRef QVLoadPictureTile(CQVTileStore& tiles, const CVString& key, const CQVDBID& id, bool png, int lineLayers) {
    int size = 0, width = 0, height = 0, bpp = 0;
    unsigned char* pixels = nullptr;
    tiles.Load(key, [&](const unsigned char* bytes, int length) {
        // The decoder receives the byte length through size, and the same variable later goes to
        // SetImage together with the pixels.
        size = length;
        pixels = png ? _tamor_vi::VOSPngDecode(bytes, &size, &width, &height, &bpp)
                     : _tamor_vi::VOSJpegDecode(bytes, &size, &width, &height, &bpp);
        // The answer tells the store whether the bytes it holds could be decoded.
        return pixels ? QVTileRead::kDecoded : QVTileRead::kBroken;
    });
    if (!pixels) return nullptr;
    return QVMakeImageEntity(id, pixels, size, width, height, bpp, lineLayers);
}

// ------------------------------------------------------------ request state

void tagDOMRequestState::Reset() {
    requestedIds.RemoveAll();
    // A count of 0 means that no request is open: ParseHeader then leaves the state alone, and
    // IsRequested and IsReceived answer no.
    requestedCount = 0;
    itemCount = 0;
    completeCount = 0;
    firstNew = 0;
    failed = 0;
    dataOffset = 0;
    std::memset(itemData, 0, sizeof itemData);
    std::memset(itemSize, 0, sizeof itemSize);
}

// Reads the reply from its first byte on each call, with more bytes received each time. It starts
// with the header length h and the item count n, followed by n pairs of offset and size, the
// offsets counting from h. The answer is received in each case and says nothing about success; a
// bad header shows in failed.
unsigned int tagDOMRequestState::ParseHeader(const unsigned char* bytes, unsigned int received) {
    if (!bytes || received < 8 || requestedCount <= 0 || failed) return received;
    _tamor_vi::CVByteReader reader(bytes, received);
    const int32_t h = reader.S32();
    const int32_t n = reader.S32();
    // The header must have room for its pairs: with n = 2, h must be at least 8 + 16 = 24. A count
    // above kQVDDMaxItems would overrun the item arrays.
    if (n < 0 || n > requestedCount || n > kQVDDMaxItems || static_cast<int64_t>(h) < 8 + 8 * static_cast<int64_t>(n)) {
        failed = 1;
        return received;
    }
    // The pairs are read only once the whole header has arrived; until then the state stays as it
    // was.
    if (received < static_cast<unsigned int>(h)) return received;
    itemCount = n;
    dataOffset = h;
    // The old count must be saved before it is replaced below: the items from firstNew to
    // completeCount are those that this call has completed.
    firstNew = completeCount;
    // A reply without items completes nothing; OnHttpEvent gives the request up when the reply
    // ends.
    if (n == 0) return received;
    int complete = 0;
    bool walking = true;
    for (int i = 0; i < n; ++i) {
        const int32_t offset = reader.S32();
        int32_t size = reader.S32();
        // A picture that says it lies before the data area is no picture.
        if (size > 0 && offset < 0) size = -1;
        itemSize[i] = size;
        // The sum is made in 64 bits, since header length, offset and size could together exceed
        // 32 bits.
        const int64_t at = static_cast<int64_t>(h) + offset;
        const bool there = size > 0 && at + static_cast<int64_t>(size) <= static_cast<int64_t>(received);
        // The pointers lead into the buffer of this call and are set anew each time, because the
        // reply buffer may move as it grows.
        itemData[i] = there ? bytes + at : nullptr;
        // Only the unbroken run from the first item counts. With h = 24 and pairs (0, 100) and
        // (100, 50), 130 received bytes complete one item and 174 complete both. An item with size
        // 0 or below has no bytes to wait for and counts at once.
        if (walking && (size <= 0 || there))
            ++complete;
        else
            walking = false;
    }
    completeCount = complete;
    return received;
}

bool tagDOMRequestState::HasNew() const { return requestedCount >= 1 && itemCount >= 1 && firstNew < completeCount; }

bool tagDOMRequestState::IsRequested(const CQVDBID& id) const {
    // Giving up a request sets only requestedCount to 0 and leaves the ids in the list, so the
    // count decides and not the size of the list.
    const int n = requestedCount < requestedIds.GetSize() ? requestedCount : requestedIds.GetSize();
    for (int i = 0; i < n; ++i)
        if (SameTile(requestedIds[i], id)) return true;
    return false;
}

// Items answer the requested tiles by position, so the first completeCount ids are the finished
// ones, including those for which no picture came.
bool tagDOMRequestState::IsReceived(const CQVDBID& id) const {
    if (requestedCount <= 0) return false;
    const int n = completeCount < requestedIds.GetSize() ? completeCount : requestedIds.GetSize();
    for (int i = 0; i < n; ++i)
        if (SameTile(requestedIds[i], id)) return true;
    return false;
}

// ------------------------------------------------------------------ store

CQVDDDataTMP::CQVDDDataTMP()
    : m_catalogue(nullptr),
      m_cache(nullptr),
      m_buffer(nullptr),
      m_client(nullptr),
      m_pool(nullptr),
      m_serial(0),
      m_phase(kQVDDPhaseIdle),
      m_store(nullptr),
      m_pendingSerial(0),
      m_sent(0) {
    m_requestLock.Create(CVString("QVDDDataTMPRequest").GetBuffer());
    m_storeLock.Create(CVString("QVDDDataTMPStore").GetBuffer());
    m_store = QVTakeTileStore();
    m_pool = QVTakeClientPool();
    if (m_pool) m_client = m_pool->GetHttpClient();
}

CQVDDDataTMP::~CQVDDDataTMP() {
    // The client goes back before the pool it came from is released and before the members its
    // events would use are gone.
    QVGiveBackClient(m_pool, m_client, this);
    QVReleasePool(m_pool);
    Reset();
    QVReleaseTileStore(m_store);
}

// Drops the pointers that Init was given without deleting anything, as their objects belong to the
// caller.
void CQVDDDataTMP::Reset() {
    m_root = CVString();
    m_catalogue = nullptr;
    m_cache = nullptr;
    m_buffer = nullptr;
}

int CQVDDDataTMP::Init(const CVString& root, const CVString& pastRoot, CQVDCCatalog* catalogue, CQVDBBuffer* buffer,
                       CQVDDCache* cache, int storeMemory, int storeFiles, int storeSize) {
    // The arguments are checked before a member changes, so a refused call leaves the object as it
    // was.
    if (root.IsEmpty() || !catalogue || !buffer || !cache) return 0;
    m_root = root;
    m_pastRoot = pastRoot;
    m_catalogue = catalogue;
    m_cache = cache;
    m_buffer = buffer;
    QVOpenTileStore(m_store, m_storeLock, root, "DMTempdat", storeMemory, storeFiles, storeSize);
    QVConfigureClient(m_client, this, kQVDDRequestType);
    CQVAutoLock hold(&m_requestLock);
    m_serial = 0;
    m_phase = kQVDDPhaseIdle;
    m_state.Reset();
    return 1;
}

int CQVDDDataTMP::Command(int code) {
    switch (code) {
        case 500: {
            CQVAutoLock hold(&m_storeLock);
            return m_store ? m_store->GetSize() : 0;
        }
        case 501:
            return Clean();
        case 502:
            return Save();
        default:
            return 0;
    }
}

int CQVDDDataTMP::GetSerial() {
    CQVAutoLock hold(&m_requestLock);
    return m_serial;
}

int CQVDDDataTMP::GetRequestedCount() {
    CQVAutoLock hold(&m_requestLock);
    return m_state.requestedCount;
}

// Measured against the tiles asked for, not the items announced: with 3 items for 5 tiles it still
// answers yes, since the other two need a follow-up.
int CQVDDDataTMP::IsWaiting() {
    CQVAutoLock hold(&m_requestLock);
    return m_state.requestedCount > 0 && (m_state.itemCount == 0 || m_state.completeCount < m_state.requestedCount);
}

// The URL carries a single level, that of the first id, so the ids should share it. Ids past
// kQVDDBatchTiles stay out of the URL; they remain in the request and RequestRest asks for them
// later. Both callers leave out ids without a tile key, which keeps the keys in step with the
// requested positions.
int CQVDDDataTMP::BuildUrl(const CVArray<CQVDBID>& ids, CVString& url) {
    if (ids.GetSize() < 1) return 0;
    CVString keys;
    for (int i = 0; i < ids.GetSize() && i < kQVDDBatchTiles; ++i) {
        CVString key;
        if (!ids[i].GetDOMTileKey(key)) continue;
        if (!keys.IsEmpty()) keys += ",";
        keys += key;
    }
    CQVDBUrl builder;
    return builder.GetSatelliteUrl(url, ids[0].queryLevel, keys);
}

// Starts a request that replaces the running one, or answers 0 if nothing new is wanted. If A and
// B are running with A received, asking for A, B and C sends C and B: the list is walked from its
// end and received tiles are left out.
int CQVDDDataTMP::Request(CQVDBID* const* ids, int count) {
    if (!ids || count < 1) return 0;
    CVArray<CQVDBID> list;
    {
        CQVAutoLock hold(&m_requestLock);
        bool all = true;
        for (int i = count - 1; i >= 0 && all; --i)
            if (ids[i] && !m_state.IsRequested(*ids[i])) all = false;
        // If the running request already covers each tile, it goes on undisturbed. Null entries do
        // not count, so an array of nulls ends here too.
        if (all) return 0;
        for (int i = count - 1; i >= 0 && list.GetSize() < kQVDDMaxItems; --i) {
            if (!ids[i] || m_state.IsReceived(*ids[i])) continue;
            CVString key;
            if (!ids[i]->GetDOMTileKey(key)) continue;
            list.Add(*ids[i]);
        }
    }
    CVString url;
    if (list.GetSize() < 1 || !BuildUrl(list, url)) return 0;
    if (!m_client) return 0;  // nothing would be in flight: the tiles stay askable
    // From here on the serial has changed, and bytes that still arrive for the previous request
    // are dropped.
    const int serial = BeginRequest(list);
    ++m_sent;
    if (!m_client->RequestGet(url, serial, 1)) {
        CQVAutoLock hold(&m_requestLock);
        // The tiles become askable again, but only if no newer request has taken over the state in
        // the meantime.
        if (m_serial == serial) m_state.Reset();
        return 0;
    }
    return 1;
}

int CQVDDDataTMP::BeginRequest(const CVArray<CQVDBID>& ids) {
    CQVAutoLock hold(&m_requestLock);
    ++m_serial;
    m_phase = kQVDDPhaseRequest;
    m_state.Reset();
    // The order of the ids is kept, because reply items are matched to them by index.
    m_state.requestedIds = ids;
    m_state.requestedCount = ids.GetSize();
    // ParseHeader reads from byte 0 of the reply, so the buffer is set up anew together with the
    // state.
    m_reply.Allocate(1024);
    return m_serial;
}

int CQVDDDataTMP::OnHttpEvent(CVHttpClient* client, int eventId, void* data, int length,
                              const HttpEventRecord* record) {
    if (!record || record->requestType != kQVDDRequestType) return 0;
    const int serial = record->requestParam;
    const bool body = eventId == CVHttpClient::kEventData || eventId == CVHttpClient::kEventComplete;
    // An error answer (a service that is down answers 503) fails the
    // request like a lost connection: its body is no imagery.
    const int status = client ? client->GetResponseCode() : 200;
    const bool errorStatus = body && (status < 200 || status > 299);
    if (body && !errorStatus) {
        // The completing event may carry the last bytes, so it passes through here before the
        // request is checked for missing items.
        Receive(static_cast<const unsigned char*>(data), data ? length : 0, serial);
        if (eventId == CVHttpClient::kEventComplete) {
            // A reply cut short leaves no batch open behind it.
            QVCloseTileBatch(m_store, m_storeLock, m_batchOpen);
            // The serial test also protects a follow-up: if Receive has just started one for the
            // rest, m_serial has moved on and the new request must not be given up here.
            CQVAutoLock hold(&m_requestLock);
            // Items still missing at the end: the request ends so that its
            // tiles can be asked for again.
            if (serial == m_serial && m_state.requestedCount > 0 &&
                (m_state.itemCount == 0 || m_state.completeCount < m_state.itemCount))
                GiveUpLocked(CVHttpClient::kEventBadAnswer);
        }
        return 1;
    }
    if (eventId == CVHttpClient::kEventComplete || QVIsRequestFailure(eventId)) {
        QVCloseTileBatch(m_store, m_storeLock, m_batchOpen);
        CQVAutoLock hold(&m_requestLock);
        // An error status says more than the event it led to (a parallel
        // download turns a 503 into a bad answer).
        if (serial == m_serial && m_state.requestedCount > 0)
            GiveUpLocked(status >= 400 || errorStatus ? status : eventId);
    }
    return 1;
}

// The caller holds the request lock. Setting the count to 0 is enough to end the request: its
// tiles count as not requested, and later bytes with the same serial store nothing. The reason is
// either an HTTP status or an event id.
void CQVDDDataTMP::GiveUpLocked(int why) {
    m_state.requestedCount = 0;
    ++m_givenUp;
    m_lastFailure.store(why);
}

int CQVDDDataTMP::Receive(const unsigned char* data, int length, int serial) {
    {
        CQVAutoLock hold(&m_requestLock);
        // A newer request has begun, so these bytes belong to a reply nobody waits for.
        if (serial != m_serial) return -1;
        if (data && length > 0) {
            unsigned char* to = m_reply.GetAppendBuffer(static_cast<unsigned int>(length), 1024);
            if (!to) return -1;
            std::memcpy(to, data, static_cast<std::size_t>(length));
            // The length grows only after the copy, so the parser never sees bytes that have not
            // been written.
            m_reply.length += static_cast<unsigned int>(length);
        }
        if (m_phase == kQVDDPhaseRequest) StoreTiles(m_reply.GetData(), m_reply.GetLength());
    }
    // StoreTiles may have prepared a follow-up; it is sent here because the request lock is now
    // released.
    SendPending();
    return 0;
}

void CQVDDDataTMP::SendPending() {
    CVString url;
    int serial = 0;
    {
        CQVAutoLock hold(&m_requestLock);
        if (m_pendingUrl.IsEmpty()) return;
        url = m_pendingUrl;
        serial = m_pendingSerial;
        // The URL is taken out under the lock, so that two threads arriving here cannot send the
        // same follow-up twice.
        m_pendingUrl = CVString();
    }
    if (!m_client) return;
    ++m_sent;
    if (!m_client->RequestGet(url, serial, 1)) {
        CQVAutoLock hold(&m_requestLock);
        if (m_serial == serial) m_state.Reset();
    }
}

int CQVDDDataTMP::PutTile(const CVString& key, const void* data, int length) {
    return m_tiles.Store(key, data, length);
}

// Runs under the request lock and passes the store lock to the batch calls, so code that holds the
// store lock must not then wait for the request lock. It may run many times for one reply; each
// run stores only the newly completed items, and the batch stays open in between.
void CQVDDDataTMP::StoreTiles(const unsigned char* bytes, unsigned int received) {
    m_state.ParseHeader(bytes, received);
    if (m_state.failed) {
        // A header that can never be right: nothing of it is stored.
        if (m_state.requestedCount > 0) GiveUpLocked(CVHttpClient::kEventBadAnswer);
        return;
    }
    if (!m_state.HasNew()) return;
    int lastPut = 0;
    const CQVDCStyleFile* style = m_catalogue ? &m_catalogue->satelliteStyle : nullptr;
    QVOpenTileBatch(m_store, m_storeLock, m_batchOpen);
    for (int i = m_state.firstNew; i < m_state.completeCount && i < m_state.requestedIds.GetSize(); ++i) {
        CVString key;
        if (!m_state.requestedIds[i].GetDOMCacheKey(key)) continue;
        const int32_t size = m_state.itemSize[i];
        if (size > 0 && m_state.itemData[i]) {
            lastPut = PutTile(key, m_state.itemData[i], size);
        } else if (size == 0 && style && style->imagePresent && style->imageData && style->imageLength > 0) {
            lastPut = PutTile(key, style->imageData, style->imageLength);
        }
    }
    // The reply's last tile ends the batch.
    if (m_state.itemCount > 0 && m_state.completeCount >= m_state.itemCount)
        QVCloseTileBatch(m_store, m_storeLock, m_batchOpen);
    // Five tiles asked for and three items answered leave two to request. This must come after the
    // loop and the batch check, because RequestRest resets the state they read.
    if (m_state.itemCount == m_state.completeCount && m_state.completeCount < m_state.requestedCount) RequestRest();
    if (lastPut) _tamor_vi::CVMsg::PostMessage(kMapDataMessage, kQVDDStoredEvent, 0);
}

// Opens the next request for the unanswered tiles, with the request lock held by the caller. It
// only leaves the URL and serial for SendPending. If no tile with a key is left, the current state
// stays unchanged.
void CQVDDDataTMP::RequestRest() {
    CVArray<CQVDBID> rest;
    for (int i = m_state.completeCount; i < m_state.requestedCount && i < m_state.requestedIds.GetSize(); ++i) {
        CVString key;
        if (m_state.requestedIds[i].GetDOMTileKey(key)) rest.Add(m_state.requestedIds[i]);
    }
    CVString url;
    if (rest.GetSize() < 1 || !BuildUrl(rest, url)) return;
    ++m_serial;
    m_phase = kQVDDPhaseRequest;
    m_state.Reset();
    m_state.requestedIds = rest;
    m_state.requestedCount = rest.GetSize();
    m_reply.Allocate(1024);
    m_pendingUrl = url;
    m_pendingSerial = m_serial;
}

// Looks under the cache key, the one StoreTiles writes with, and not under the tile key used in
// the URL.
int CQVDDDataTMP::IsStored(const CQVDBID* id) {
    CVString key;
    if (!id || !id->GetDOMCacheKey(key) || !m_store) return 0;
    CQVAutoLock hold(&m_storeLock);
    return m_store->Exists(key) ? 1 : 0;
}

QVDDEntityRef CQVDDDataTMP::Load(const CQVDBID* id) {
    CVString key;
    if (!id || !id->GetDOMCacheKey(key) || !m_catalogue) return nullptr;
    // Where the directory reports imagery, only the store is asked: a tile not yet stored gives
    // null, not the style's picture. Elsewhere the style's picture stands in for the tile.
    if (m_catalogue->directory.IsDOMAvailable(id->requestLevel, &id->bound))
        return QVLoadPictureTile(m_tiles, key, *id, false, 2);
    const CQVDCStyleFile& style = m_catalogue->satelliteStyle;
    if (!style.imagePresent || !style.imageData || style.imageLength <= 0) return nullptr;
    int size = style.imageLength, width = 0, height = 0, bpp = 0;
    unsigned char* pixels = _tamor_vi::VOSJpegDecode(style.imageData, &size, &width, &height, &bpp);
    if (!pixels) return nullptr;
    return QVMakeImageEntity(*id, pixels, size, width, height, bpp, 2);
}

// Clears the memory cache after the files, so that pictures of removed tiles are not served from
// it.
int CQVDDDataTMP::Clean() {
    m_tiles.Clean(m_root, m_pastRoot, {"DMTempidx.tmp", "DMTempdat.tmp"});
    if (m_cache) m_cache->Clear();
    return 1;
}

int CQVDDDataTMP::Save() {
    // The wait for the lock has a limit, so a busy store makes the save answer 0 instead of
    // blocking the caller for good.
    if (!m_store || !m_storeLock.Lock(2000)) return 0;
    const int r = m_store->Commit();
    m_storeLock.Unlock();
    return r;
}

// The store object is kept after closing, which is what lets ReopenStore bring it back.
int CQVDDDataTMP::CloseStore() {
    CQVAutoLock hold(&m_storeLock);
    return m_store ? m_store->UnInit() : 0;
}

int CQVDDDataTMP::ReopenStore() {
    CQVAutoLock hold(&m_storeLock);
    return m_store && m_store->ReInit() ? 1 : 0;
}

}  // namespace _tamor_framework
