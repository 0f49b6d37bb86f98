/*
 * Fetches map units over HTTP in batches, keeps their bytes in a persistent store and decodes them
 * on demand. Request turns wanted ids into one url and a record; reply bytes gather in received,
 * and ParseReply passes each newly finished unit to HandleUnit, which stores, marks or restamps
 * it. HasUnit and GetUnit work on the stored side. The sequence number ties events to the current
 * request. requestLock covers the record and received bytes; handling a unit may take storeLock
 * inside it, so the two must not be taken in the opposite order.
 */
#include "framework/mapdata/vmap/QVMDDataTMP.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/component/IVHttpClientPoolInterface.h"
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/vmap/QVMDCache.h"
#include "framework/mapdata/vmap/QVMDDataVMP.h"
#include "framework/storage/VDataStorage.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVString;

namespace {

// Assembles the value from its lowest byte up, independent of host byte order and alignment: E8 03
// 00 00 gives 1000 and FE FF FF FF gives -2. The unsigned casts keep the shift by 24 out of the
// sign bit.
int32_t ReadS32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void WriteU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Stands for a unit known to have no content. Its length of 1 tells it apart from a record, which
// has at least 16 bytes.
const unsigned char kEmptyMarker[1] = {0};

// The store's trace lines are debug lines of the base library's log (its
// level 4 is the error level).
const unsigned kTraceLevel = 1;

}  // namespace

// With requested at 0, ParseReply takes nothing more from a reply until a new request fills the
// record.
void tagVMDRequestRecord::Reset() {
    ids.RemoveAll();
    requested = answered = complete = handled = 0;
    std::memset(starts, 0, sizeof starts);
    std::memset(sizes, 0, sizeof sizes);
}

const char* CQVMDDataTMP::StoreName(int kind) {
    return kind == 1 ? "DTTempdat" : kind == 16 ? "DTBakTempdat" : kind == 256 ? "DTLabTempdat" : nullptr;
}

CQVMDDataTMP::CQVMDDataTMP() {
    // A component that cannot be created is not an error here; the methods below test store and
    // client before using them.
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kDataStorageSqliteName), CVString(kDataStorageSqliteClassId),
                                            &out) == VCOM_OK)
        store = static_cast<IVDataStorageInterface*>(out);
    out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &out) ==
            VCOM_OK &&
        out) {
        pool = static_cast<IVHttpClientPoolInterface*>(out);
        client = pool->GetHttpClient();
    }
    requestLock.Create(nullptr);
    storeLock.Create(nullptr);
}

CQVMDDataTMP::~CQVMDDataTMP() {
    if (client) {
        // Detached before the cancel, so that no event of the cancelled request reaches an object
        // being destroyed. The client goes back to the pool before the pool itself is released.
        client->DetachHttpEventObserver(this);
        client->CancelRequest();
        if (pool) pool->ReleaseHttpClient(client);
    }
    client = nullptr;
    if (pool) pool->Release();
    pool = nullptr;
    Reset();
    if (store) {
        store->UnInit();
        store->Release();
    }
    store = nullptr;
}

// Closes the store but keeps the object, so that ReopenStore can bring it back with ReInit.
int CQVMDDataTMP::CloseStore() {
    CQVAutoLock hold(&storeLock);
    return store ? store->UnInit() : 0;
}

int CQVMDDataTMP::ReopenStore() {
    CQVAutoLock hold(&storeLock);
    return store && store->ReInit() ? 1 : 0;
}

int CQVMDDataTMP::Init(const CVString& r, const CVString& past, CQVDCCatalog* cat, CQVDBBuffer* buf, CQVMDCache* c,
                       int memoryCount, int fileCount, int sizeLimit) {
    // Missing arguments or an unknown kind are refused before any member changes.
    if (r.IsEmpty() || !cat || !buf || !c) return 0;
    const char* name = StoreName(kind);
    if (!name) return 0;
    root = r;
    pastRoot = past;
    catalogue = cat;
    buffer = buf;
    cache = c;
    if (!_tamor_vi::CVFile::IsDirectoryExist(root.GetBuffer())) _tamor_vi::CVFile::CreateDirectory(root.GetBuffer());
    _tamor_vi::CVLog::Log(kTraceLevel, "strRoot START");
    {
        std::string text;  // the folder is ASCII in practice; others shown as '?'
        for (int i = 0; i < root.GetLength(); ++i) {
            const unsigned short ch = root.GetBuffer()[i];
            text += ch < 128 ? static_cast<char>(ch) : '?';
        }
        _tamor_vi::CVLog::Log(kTraceLevel, "%s", text.c_str());
    }
    _tamor_vi::CVLog::Log(kTraceLevel, "strRoot END");
    if (store) {
        CQVAutoLock hold(&storeLock);
        // Closed first, so Init can be repeated with another folder or other limits.
        store->UnInit();
        if (!store->Init(root, CVString(name), CVString("fifo"), memoryCount, fileCount, sizeLimit)) return 0;
    }
    if (client) {
        client->SetKeepAlive(1);
        client->SetRequestType(14);
        client->SetTimeOut(10000);
        client->SetMaxBodySize(kMapDataMaxReplyBytes);
        client->SetUseGzip(0);
        // Detaching first leaves this object attached once when Init is repeated.
        client->DetachHttpEventObserver(this);
        client->AttachHttpEventObserver(this);
    }
    CQVAutoLock hold(&requestLock);
    sequence = 0;
    // OnData parses only in state 7, which the request methods set.
    requestState = -1;
    record.Reset();
    return 1;
}

// The catalogue, cache and buffer are borrowed from the caller of Init, so they are dropped, not
// deleted.
void CQVMDDataTMP::Reset() {
    root.Empty();
    versionCheck = 1;
    catalogue = nullptr;
    cache = nullptr;
    buffer = nullptr;
}

int CQVMDDataTMP::SetPackageManager(CQVMDDataVMP* manager) {
    if (!manager) return 0;
    packageManager = manager;
    return 1;
}

// ------------------------------------------------------------------ requests

int CQVMDDataTMP::BuildUrl(const CVArray<CQVDBID>& taken, CVString& url) const {
    // Entry i of both lists belongs to the same unit. Ids beyond kQVMDMaxUnitsPerUrl are left out
    // of the url but stay in the record, so RequestRemaining can ask for them after a shorter
    // reply.
    CVString c, v;
    for (int i = 0; i < taken.GetSize() && i < kQVMDMaxUnitsPerUrl; ++i) {
        CVString unit, version;
        taken[i].GetUnitID(unit);
        taken[i].GetVersionKey(version);
        if (i) {
            c += ",";
            v += ",";
        }
        c += unit;
        v += version;
    }
    CQVDBUrl builder;
    if (kind == 1) return builder.GetUnitUrl(url, c, v);
    if (kind == 16) return builder.GetBakUnitUrl(url, c, v);
    if (kind == 256) return builder.GetLabUnitUrl(url, c, v);
    return 0;
}

// Replaces the current request only when at least one id is new to it. With A, B, C recorded and A
// complete, a call for A and B returns 0 and leaves the request running; a call for A, B, D asks
// for D and B, since ids are taken from the last to the first and complete ones are skipped.
int CQVMDDataTMP::Request(CQVDBID** ids, int count) {
    if (!ids || count < 1) return 0;
    CVArray<CQVDBID> taken;
    {
        CQVAutoLock hold(&requestLock);
        bool anyNew = false;
        for (int i = count - 1; i >= 0 && !anyNew; --i) {
            if (!ids[i]) continue;
            bool known = false;
            // An abandoned request has requested at 0, so its ids count as new again.
            for (int k = 0; k < record.requested && k < record.ids.GetSize() && !known; ++k)
                known = record.ids[k].IsSameUnit(*ids[i]) != 0;
            anyNew = !known;
        }
        if (!anyNew) return 0;
        for (int i = count - 1; i >= 0 && taken.GetSize() < kQVMDMaxRequestUnits; --i) {
            if (!ids[i]) continue;
            bool done = false;
            for (int k = 0; k < record.complete && k < record.ids.GetSize() && !done; ++k)
                done = record.ids[k].IsSameUnit(*ids[i]) != 0;
            CVString unit, version;
            // Ids without a unit id or version key are dropped here because BuildUrl does not
            // check for them.
            if (done || !ids[i]->GetUnitID(unit) || !ids[i]->GetVersionKey(version)) continue;
            taken.Add(*ids[i]);
        }
    }
    CVString url;
    if (taken.GetSize() == 0 || !BuildUrl(taken, url)) return 0;
    int param = 0;
    {
        CQVAutoLock hold(&requestLock);
        retried = 0;
        // Events of the earlier request carry the old number and are ignored from here on.
        param = ++sequence;
        requestState = 7;
        record.Reset();
        record.ids = taken;
        record.requested = taken.GetSize();
        received.Allocate(1024);
        // While sending is stopped the record is still filled, and StartRequest sends it later.
        // After a failed send the record is emptied, so the same ids can be asked for again.
        if (sendingAllowed && client && !client->RequestGet(url, param, 1)) {
            record.Reset();
            return 0;
        }
    }
    _tamor_vi::CVMsg::PostMessage(kQVMDMsgRequestStarted, 0, 0);
    return 1;
}

// Starts a new request for the ids that are not complete: with 10 requested and 6 complete, ids 6
// to 9 become 0 to 3 of the new record. ParseReply calls this while OnData holds requestLock, so
// the lock has to admit the same thread twice.
int CQVMDDataTMP::RequestRemaining() {
    CQVAutoLock hold(&requestLock);
    CVArray<CQVDBID> taken;
    for (int i = record.complete; i < record.requested && i < record.ids.GetSize(); ++i) {
        CVString unit, version;
        if (!record.ids[i].GetUnitID(unit) || !record.ids[i].GetVersionKey(version)) continue;
        taken.Add(record.ids[i]);
    }
    CVString url;
    if (taken.GetSize() == 0 || !BuildUrl(taken, url)) return 0;
    const int param = ++sequence;
    requestState = 7;
    // The ids were copied into taken first, because Reset empties record.ids.
    record.Reset();
    record.ids = taken;
    record.requested = taken.GetSize();
    received.Allocate(1024);
    if (!client) return 1;
    return client->RequestGet(url, param, 1) ? 1 : 0;
}

// Sends what Request recorded while sending was stopped. A request still running is replaced by
// one for its incomplete units.
int CQVMDDataTMP::StartRequest() {
    sendingAllowed = 1;
    RequestRemaining();
    return 1;
}

// A running request still delivers and its units are handled; ParseReply just no longer asks for
// the remainder.
int CQVMDDataTMP::StopRequest() {
    sendingAllowed = 0;
    return 1;
}

// ------------------------------------------------------------------ receiving

int CQVMDDataTMP::OnHttpEvent(_tamor_vi::CVHttpClient* c, int eventId, void* data, int length,
                              const HttpEventRecord* rec) {
    // Without an event record, the length argument carries the request's number.
    const int param = rec ? rec->requestParam : length;
    switch (eventId) {
        case _tamor_vi::CVHttpClient::kEventData:
        case _tamor_vi::CVHttpClient::kEventComplete:
            OnData(data, length, param);
            break;
        case _tamor_vi::CVHttpClient::kEventRangeRefused: {
            CQVAutoLock hold(&requestLock);
            // A late refusal of a replaced request must not disturb the current one.
            if (param != sequence) break;
            // Once with the range as a parameter; a second refusal ends it.
            if (!retried && c) {
                // The sequence stays unchanged, so the data of the retry still matches the
                // request.
                retried = 1;
                c->rangeInQuery = 1;
                c->Retry();
            } else {
                record.requested = 0;
            }
            break;
        }
        default:
            // Every other event that ends the request abandons it; its
            // units are asked again when a later query still misses them.
            if (eventId == 1005 || _tamor_vi::CVHttpClient::IsTerminalEvent(eventId)) {
                CQVAutoLock hold(&requestLock);
                if (param == sequence) record.requested = 0;
            }
            break;
    }
    return 1;
}

// A completion event also comes through here; when it brings no bytes, what has gathered so far is
// parsed once more.
void CQVMDDataTMP::OnData(const void* data, int length, int requestParam) {
    CQVAutoLock hold(&requestLock);
    if (requestParam != sequence) return;
    if (length > 0 && data) {
        unsigned char* to = received.GetAppendBuffer(static_cast<unsigned>(length), 1024);
        if (!to) return;
        std::memcpy(to, data, static_cast<std::size_t>(length));
        received.length += static_cast<unsigned>(length);
    }
    if (requestState == 7) ParseReply(received.GetData(), received.GetLength());
}

// The reply is a count, then 8 bytes per unit starting with its size, then the bodies back to
// back. For two units of sizes 100 and -1 the head takes 20 bytes and the starts are 20 and 120;
// at 119 bytes neither is complete, at 120 both are. It is parsed from the front each time, and
// starts holds offsets, so the buffer may move as it grows.
void CQVMDDataTMP::ParseReply(const unsigned char* data, uint64_t length) {
    tagVMDRequestRecord& r = record;
    if (r.requested >= 1 && length > 4 && data) {
        do {
            if (r.answered <= 0) {
                r.answered = ReadS32(data);
                if (r.answered < 0) break;  // ignored
            }
            // The count indexes starts, sizes and the requested ids, so a larger one than was
            // asked for is not used.
            if (r.answered > r.requested || r.answered > kQVMDMaxRequestUnits) break;
            const uint64_t n = static_cast<uint64_t>(r.answered);
            const uint64_t head = 4 + 8 * n;
            if (length < head || n == 0) break;
            uint64_t at = head;
            for (uint64_t i = 0; i < n; ++i) {
                const int32_t size = ReadS32(data + 4 + 8 * i);
                if (size > kQVMDMaxUnitSize) {
                    r.requested = 0;  // no unit is that large: the reply is not ours
                    return;
                }
                r.sizes[i] = size;
                r.starts[i] = at;
                // A size of -1 or -2 is a status without a body and takes no room in the reply.
                if (size > 0) at += static_cast<uint64_t>(size);
            }
            r.handled = r.complete;
            int complete = 0;
            for (uint64_t i = 0; i < n; ++i) {
                // Only an unbroken run from the front counts, so complete can serve as the index
                // of the first unfinished unit.
                if (r.sizes[i] >= 1 && r.starts[i] + static_cast<uint64_t>(r.sizes[i]) > length) break;
                ++complete;
            }
            if (complete > r.complete) r.complete = complete;
        } while (false);
    }
    if (r.requested < 1 || r.answered < 1 || r.handled >= r.complete) return;
    int lastWrite = 0;
    for (int i = r.handled; i < r.complete; ++i) lastWrite = HandleUnit(i, data);
    // Later data then hands over only units finished since.
    r.handled = r.complete;
    // If 10 were asked for and the reply held 6, the other 4 are requested once all 6 are in. This
    // resets the record that r refers to, so it has to follow the handling, and r must not be read
    // afterwards.
    if (sendingAllowed && r.complete == r.answered && r.answered < r.requested) RequestRemaining();
    if (lastWrite) _tamor_vi::CVMsg::PostMessage(kQVMDMsgMapData, 11, 1);
    _tamor_vi::CVMsg::PostMessage(kQVMDMsgUnitsHandled, 0, 0);
}

uint32_t CQVMDDataTMP::CurrentVersion() const {
    // Version 0 makes no stored unit outdated, since HasUnit compares unsigned values.
    if (!catalogue) return 0;
    const CQVDCVersion& v = catalogue->version;
    return static_cast<uint32_t>(kind == 16    ? v.GetBackgroundDataVersion()
                                 : kind == 256 ? v.GetLabelDataVersion()
                                               : v.GetBaseDataVersion());
}

int CQVMDDataTMP::PutValue(const CVString& key, const void* data, int length) { return tiles.Store(key, data, length); }

// Marks a stored unit as current without fetching it again, by rewriting the 4 version bytes at
// the given offset. With offset 16 the value needs at least 20 bytes; a shorter one stays as it is
// and 0 is returned.
int CQVMDDataTMP::RestampVersion(const CVString& key, int at, uint32_t version) {
    CQVAutoLock hold(&storeLock);
    if (!store) return 0;
    void* value = nullptr;
    int length = 0;
    if (!store->Get(key, value, length) || !value) return 0;
    int ok = 0;
    // The empty marker and a short value have no version to refresh.
    if (length >= 16 && length >= at + 4) {
        WriteU32(static_cast<unsigned char*>(value) + at, version);
        store->Remove(key);
        ok = store->Put(key, value, length) ? 1 : 0;
    }
    VFREE(value);
    return ok;
}

// A size of 1 or more means a body, -1 a unit without content and -2 a stored copy that is still
// current. ParseReply calls this only for complete units, so the body's bytes are all present.
int CQVMDDataTMP::HandleUnit(int i, const unsigned char* data) {
    if (i >= record.ids.GetSize()) return 0;
    CVString key;
    if (!record.ids[i].GetUnitStoreKey(key)) return 0;
    const int32_t size = record.sizes[i];
    const unsigned char* unit = data + record.starts[i];
    if (kind == 1) {
        if (size >= 1) {
            // Shorter than its header, a record could never be read, yet
            // would count as stored for good.
            if (size < 16 || ReadS32(unit + 4) != 1000) return 0;
            return PutValue(key, unit, size);
        }
        if (size == -1) return PutValue(key, kEmptyMarker, 1);
        // The version offsets agree with HasUnit, which reads it at 0 in format 1000 and at 16 in
        // format 2000.
        if (size == -2) return RestampVersion(key, 0, CurrentVersion());
        return 0;
    }
    if (size != -1 && size != -2) return 0;
    // The package manager gets the first chance; the store is used when it does not take the unit.
    if (packageManager && packageManager->UpdateUnit(&record.ids[i], unit, size, kind)) return 1;
    if (size == -1) return PutValue(key, kEmptyMarker, 1);
    return RestampVersion(key, 16, CurrentVersion());
}

// ------------------------------------------------------------------ stored units

int CQVMDDataTMP::HasUnit(CQVDBID* id) {
    CVString key;
    if (!id || !store || !id->GetUnitStoreKey(key)) return 0;
    CQVAutoLock hold(&storeLock);
    // With the check off, the key's presence is enough and the value is not examined.
    if (!versionCheck) return store->Exists(key) ? 1 : 0;
    void* value = nullptr;
    int length = 0;
    if (!store->Get(key, value, length) || !value) return 0;
    // Frees the store's copy on every return below.
    std::unique_ptr<void, void (*)(void*)> own(value, [](void* p) { VFREE(p); });
    if (length == 1) return 1;  // the empty marker
    if (length < 16) {
        // A value too short for its header is removed, so the unit counts as absent from then on.
        store->Remove(key);
        return 0;
    }
    const unsigned char* v = static_cast<const unsigned char*>(value);
    const int32_t format = ReadS32(v + 4);
    if ((format != 1000 && format != 2000) || (format == 2000 && length < 20)) {
        store->Remove(key);
        return 0;
    }
    const uint32_t dataLength = static_cast<uint32_t>(ReadS32(v + 8));
    const uint32_t stored = static_cast<uint32_t>(ReadS32(v + 12));
    // A stored length of 0 means an uncompressed body; otherwise it is the compressed size and has
    // to be smaller than the data: 1800 for 5000 passes, 5000 for 5000 does not.
    if (dataLength == 0 || (stored != 0 && stored >= dataLength)) return 0;
    const uint32_t version = static_cast<uint32_t>(ReadS32(v + (format == 2000 ? 16 : 0)));
    if (version < CurrentVersion()) {
        // Hands the outdated version back through the id: stored 41 against current 42 sets 41 and
        // returns 0.
        id->version = static_cast<int32_t>(version);
        return 0;
    }
    return 1;
}

// Decodes a stored unit into a new object that the caller owns, or returns null. The callback's
// result tells tiles.Load whether the value was decoded, unused or broken. The version is not
// looked at, so a unit that HasUnit calls outdated can still be decoded.
CQVDBEntiy* CQVMDDataTMP::GetUnit(const CQVDBID& id) {
    CVString key;
    if (!id.GetUnitStoreKey(key)) return nullptr;
    std::unique_ptr<CQVDBEntiy> entity;
    tiles.Load(key, [&](const unsigned char* value, int length) {
        // A unit without content becomes an object with the empty mark, which callers can tell
        // from the null of an absent one.
        if (length == 1 && value[0] == 0) {
            entity.reset(new (std::nothrow) CQVDBEntiy);
            if (!entity) return QVTileRead::kUnused;
            entity->SetID(id);
            entity->SetEmptyMark(1);
            return QVTileRead::kDecoded;
        }
        if (length < 16) return QVTileRead::kUnused;
        const int32_t format = ReadS32(value + 4);
        const uint32_t dataLength = static_cast<uint32_t>(ReadS32(value + 8));
        const uint32_t stored = static_cast<uint32_t>(ReadS32(value + 12));
        const uint64_t head = format == 2000 ? 48 : 16;
        if ((format != 1000 && format != 2000) || dataLength == 0 || (stored != 0 && stored >= dataLength))
            return QVTileRead::kUnused;
        // Checked before anything is allocated: no unit is larger.
        if (dataLength > kQVMDMaxUnitSize) return QVTileRead::kUnused;
        const uint64_t bodyBytes = stored ? stored : dataLength;
        // The sum is made in 64 bits and cannot wrap. A format 2000 unit with 300 stored bytes
        // needs 348 in all.
        if (head + bodyBytes > static_cast<uint64_t>(length)) return QVTileRead::kBroken;
        const unsigned char* body = value + head;
        std::vector<unsigned char> inflated;
        if (stored) {
            inflated.resize(dataLength);
            // uncompress takes the room in out and leaves the size written there. A stream that
            // ends early but properly also gives Z_OK, so the size is compared as well.
            uLongf out = dataLength;
            if (uncompress(inflated.data(), &out, body, stored) != Z_OK || out != dataLength)
                return QVTileRead::kBroken;
            body = inflated.data();
        }
        entity.reset(new (std::nothrow) CQVDBEntiy);
        if (!entity) return QVTileRead::kUnused;
        entity->SetID(id);
        if (entity->Read(body, dataLength, format) != static_cast<int>(dataLength)) {
            // Without this, release would hand out a partly read object.
            entity.reset();
            return QVTileRead::kBroken;
        }
        return QVTileRead::kDecoded;
    });
    return entity.release();
}

// ------------------------------------------------------------------ commands

int CQVMDDataTMP::Command(int code, void* input) {
    switch (code) {
        case 300:
            // A null input leaves the setting as it is and still returns 1.
            if (input) versionCheck = *static_cast<int*>(input);
            return 1;
        case 301: {
            CQVAutoLock hold(&storeLock);
            return store ? store->GetSize() : 0;
        }
        case 302:
            return Clean();
        case 303:
            return OnTemporySave();
        default:
            return 0;
    }
}

int CQVMDDataTMP::Clean() {
    const char* name = StoreName(kind);
    if (!name) return 0;
    const CVString stem(name);
    // StoreName has already refused other kinds, so the last name stands for 256.
    const char* idx = kind == 1 ? "DTTempidx" : kind == 16 ? "DTBakTempidx" : "DTLabTempidx";
    tiles.Clean(root, pastRoot, {CVString(idx) + ".tmp", stem + ".tmp", stem + ".sdb"});
    // Objects decoded from the deleted data would otherwise still be found in the cache.
    if (cache) cache->Clear();
    return 1;
}

int CQVMDDataTMP::OnTemporySave() {
    _tamor_vi::CVLog::Log(kTraceLevel, "(%d)CQVMDDataTMP::OnTemporySave", 1674);
    int result = 0;
    if (store) {
        _tamor_vi::CVLog::Log(kTraceLevel, "(%d)CQVMDDataTMP::OnTemporySave", 1677);
        // If Lock does not return 1, the commit is skipped and the result stays 0.
        if (storeLock.Lock(2000) == 1) {
            _tamor_vi::CVLog::Log(kTraceLevel, "(%d)CQVMDDataTMP::OnTemporySave", 1680);
            result = store->Commit();
            storeLock.Unlock();
        }
    }
    _tamor_vi::CVLog::Log(kTraceLevel, "(%d)CQVMDDataTMP::OnTemporySave", 1686);
    return result;
}

}  // namespace _tamor_framework
