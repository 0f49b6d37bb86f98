/*
 * Answers questions about street descriptions from what is already held and asks the service over
 * HTTP for the rest. A question goes to the memory cache first and then to the store on disk; when
 * neither has it, one GET is sent, replacing the request in flight. HTTP events collect the reply,
 * a serial number weeds out events of replaced requests, and the finished JSON is stored according
 * to its kind. A posted message then tells the caller to ask again, this time finding the answer
 * locally. Separate locks guard the request state, the cache pointer and the store, and the client
 * is called with none of them held, because it reports under a lock of its own.
 */
#include "framework/mapdata/street/DesRequest.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/component/IVHttpClientPoolInterface.h"
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/street/QVSDDesCache.h"
#include "framework/mapdata/street/QVSDescription.h"
#include "framework/storage/VDataStorage.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVBundle;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

namespace {

constexpr unsigned int kReplyStep = 1024;

// Checks the type as well as the presence, so GetInt is not applied to a string that a caller or
// the service put under the same key.
bool HasNumber(const CVBundle& b, const char* key) { return QVSBundleTyped(b, key, CVBundleValue::kNumber) != nullptr; }

// The pointer leads into the bundle's own value: it is good while the bundle lives and the value
// is not replaced. Null means missing or not a string.
const CVString* StringOf(const CVBundle& b, const char* key) {
    const CVBundleValue* v = QVSBundleTyped(b, key, CVBundleValue::kString);
    return v ? static_cast<const CVString*>(v->data) : nullptr;
}

bool IsOne(const CVBundle& b, const char* key) { return HasNumber(b, key) && b.GetInt(CVString(key)) == 1; }

CVString FromUtf8(const char* text, std::size_t length) {
    CVString s;
    if (text && length > 0)
        _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(text), static_cast<int>(length));
    return s;
}

// A JSON number as an int, clamped (NaN cannot come from cJSON's parser).
int ClampedInt(double d) {
    // NaN is the one value unequal to itself. It and the limits are dealt with before the cast,
    // because converting a double outside int's range is undefined; 3e9 becomes INT_MAX.
    if (!(d == d)) return 0;
    if (d <= INT_MIN) return INT_MIN;
    if (d >= INT_MAX) return INT_MAX;
    return static_cast<int>(d);
}

// 48 characters are enough: three ints of up to 11 characters, two underscores and the terminator
// need 36.
CVString Key3(int a, int b, int c) {
    char text[48];
    std::snprintf(text, sizeof text, "%d_%d_%d", a, b, c);
    return CVString(text);
}

// The id fits a tile id's name: the service is asked for it and it is
// stored.
bool IdFits(const CVString& id) {
    char name[CQVDBID::kNameBytes];
    return QVSDPanoramaName(id, name) == 1;
}

// An unknown kind gives 0, which Post takes as nothing to send.
int EventOf(int kind) {
    switch (kind) {
        case kQVSDKindById:
            return kQVSDEventById;
        case kQVSDKindAtPoint:
            return kQVSDEventAtPoint;
        case kQVSDKindIdAtPoint:
            return kQVSDEventIdAtPoint;
        default:
            return 0;
    }
}

// The outcome is 0 when the answer is now held, 1 when the request failed or gave no usable id,
// and 2 when a reply arrived but not all of it could be kept.
void Post(int event, int outcome) {
    if (event) _tamor_vi::CVMsg::PostMessage(kQVSDMapDataMessage, static_cast<unsigned int>(event), outcome);
}

// "result" with "error" among the values allowed and, when wanted, "action".
bool ResultIs(const cJSON* root, int action, bool allow404, int* error) {
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(root, "result");
    if (!cJSON_IsObject(result)) return false;
    const cJSON* e = cJSON_GetObjectItemCaseSensitive(result, "error");
    if (!cJSON_IsNumber(e)) return false;
    // Compared as a double, so a value such as 0.5 is not cut down to 0 and taken for success.
    const double v = e->valuedouble;
    if (v != 0 && !(allow404 && v == 404)) return false;
    *error = v == 0 ? 0 : 404;
    // A negative action skips the comparison; replies to id questions are checked that way.
    if (action >= 0) {
        const cJSON* a = cJSON_GetObjectItemCaseSensitive(result, "action");
        if (!cJSON_IsNumber(a) || a->valuedouble != action) return false;
    }
    return true;
}

}  // namespace

// Makes the key a point is held under: x 100, y 200 gives "100_200_0". If x, y or z is missing the
// key is empty and the result 0. Callers may ignore the result, because Find answers an empty key
// with nothing and AddToCache refuses it.
int QVSDPointKey(const CVBundle& bundle, CVString& out) {
    out.Empty();
    if (!HasNumber(bundle, "x") || !HasNumber(bundle, "y") || !HasNumber(bundle, "z")) return 0;
    // The third place stays 0: the service's answer is held under the
    // point the caller asked at, whatever its height.
    out = Key3(bundle.GetInt(CVString("x")), bundle.GetInt(CVString("y")), 0);
    return 1;
}

// ------------------------------------------------------------------ set-up

DesRequest::DesRequest()
    : m_catalogue(nullptr),
      m_buffer(nullptr),
      m_client(nullptr),
      m_pool(nullptr),
      m_serial(0),
      m_pendingKind(0),
      m_cache(nullptr),
      m_store(nullptr),
      m_sent(0) {
    m_requestLock.Create(CVString("QVSDDesRequest").GetBuffer());
    m_cacheLock.Create(CVString("QVSDDesCache").GetBuffer());
    m_storeLock.Create(CVString("QVSDDesStore").GetBuffer());
    // Store and client are both optional: if a component cannot be created its pointer stays null,
    // and the methods below check for that before using it.
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kDataStorageSqliteName), CVString(kDataStorageSqliteClassId),
                                            &out) == VCOM_OK)
        m_store = static_cast<IVDataStorageInterface*>(out);
    out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &out) ==
            VCOM_OK &&
        out) {
        m_pool = static_cast<IVHttpClientPoolInterface*>(out);
        m_client = m_pool->GetHttpClient();
    }
}

DesRequest::~DesRequest() {
    // The observer is detached before the request is cancelled, so that cancelling does not report
    // to an object being destroyed. The client goes back to its pool before the pool itself is
    // released.
    if (m_client) {
        m_client->DetachHttpEventObserver(this);
        m_client->CancelRequest();
        if (m_pool) m_pool->ReleaseHttpClient(m_client);
    }
    m_client = nullptr;
    if (m_pool) m_pool->Release();
    m_pool = nullptr;
    Release();
    if (m_store) {
        m_store->UnInit();
        m_store->Release();
    }
    m_store = nullptr;
}

int DesRequest::Init(const CVString& tmpRoot, const CVString& secondRoot, CQVDCCatalog* catalogue, CQVDBBuffer* buffer,
                     CQVSDDesCache* cache, int memoryCount, int fileCount, int sizeLimit) {
    // The second root is kept only: an engine without a folder of past
    // temporary data still has descriptions.
    if (tmpRoot.IsEmpty() || !catalogue || !buffer || !cache) return 0;
    m_root = tmpRoot;
    m_secondRoot = secondRoot;
    m_catalogue = catalogue;
    m_buffer = buffer;
    {
        // The cache is borrowed: Release merely forgets the pointer. It is swapped under the lock
        // because lookups may run on another thread.
        CQVAutoLock hold(&m_cacheLock);
        m_cache = cache;
    }
    if (!_tamor_vi::CVFile::IsDirectoryExist(tmpRoot.GetBuffer()))
        _tamor_vi::CVFile::CreateDirectory(tmpRoot.GetBuffer());
    if (m_store) {
        CQVAutoLock hold(&m_storeLock);
        m_store->Init(tmpRoot, CVString("SSDDESTempidx"), CVString("fifo"), memoryCount, fileCount, sizeLimit);
    }
    if (m_client) {
        m_client->SetKeepAlive(0);
        m_client->SetTimeOut(10000);
        m_client->SetMaxBodySize(kMapDataMaxReplyBytes);
        m_client->SetUseGzip(0);
        // Detaching first keeps a repeated Init from leaving this object attached twice.
        m_client->DetachHttpEventObserver(this);
        m_client->AttachHttpEventObserver(this);
    }
    CQVAutoLock hold(&m_requestLock);
    m_serial = 0;
    // Ids the service once left out are forgotten, so after a new Init they are asked for again.
    m_unknown.clear();
    return 1;
}

// Drops what Init was given. Store, client and pool stay until the destructor, so the object can
// be initialised again.
void DesRequest::Release() {
    m_root.Empty();
    m_secondRoot.Empty();
    m_catalogue = nullptr;
    m_buffer = nullptr;
    CQVAutoLock hold(&m_cacheLock);
    m_cache = nullptr;
}

int DesRequest::GetSerial() {
    CQVAutoLock hold(&m_requestLock);
    return m_serial;
}

int DesRequest::GetPendingKind() {
    CQVAutoLock hold(&m_requestLock);
    return m_pendingKind;
}

// Counts requests handed to the client. The count rises before the client accepts, so a refused
// request is included.
int DesRequest::GetRequestsSent() {
    CQVAutoLock hold(&m_requestLock);
    return m_sent;
}

// ------------------------------------------------------------ what is held

int DesRequest::AddToCache(const CVString& key, const CVString& value) {
    if (key.IsEmpty()) return 0;
    CQVAutoLock hold(&m_cacheLock);
    return m_cache ? m_cache->Add(key, value) : 0;
}

// Looks in memory first, then on disk, and copies a disk find into memory for the next time.
// jsonText chooses the decoding: UTF-8 JSON for descriptions, a zero-terminated name for point
// keys. An empty result means not held.
CVString DesRequest::Find(const CVString& key, bool jsonText) {
    if (key.IsEmpty()) return CVString();
    {
        CQVAutoLock hold(&m_cacheLock);
        if (m_cache) {
            const CVString v = m_cache->Find(key);
            if (!v.IsEmpty()) return v;
        }
    }
    // The cache lock has been released before this one is taken, and further down it is taken
    // again inside it. The order is therefore store before cache; taking the store lock while
    // holding the cache lock could deadlock.
    CQVAutoLock hold(&m_storeLock);
    if (!m_store) return CVString();
    void* bytes = nullptr;
    int length = 0;
    if (!m_store->Get(key, bytes, length) || !bytes || length <= 0) {
        // A failed read may still have handed over a buffer, which is ours to free.
        if (bytes) VFREE(bytes);
        return CVString();
    }
    CVString value;
    if (jsonText) {
        value = FromUtf8(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    } else {
        // GBK with its terminator; read up to the first zero whatever the
        // record holds.
        const std::string gbk(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
        // The std::string copy adds a terminator, so reading stops inside the copy even if the
        // record has none.
        value = CVString(gbk.c_str());
    }
    VFREE(bytes);
    if (!value.IsEmpty()) {
        CQVAutoLock cache(&m_cacheLock);
        if (m_cache) m_cache->Add(key, value);
    }
    return value;
}

// Rebuilds an answer from what is held. An empty bundle means not held, so text that does not
// parse is cleared instead of being returned half filled.
CVBundle DesRequest::ReadStored(int kind, const CVString& key) {
    CVBundle out;
    switch (kind) {
        case kQVSDKindById: {
            const CVString text = Find(key, true);
            if (!text.IsEmpty() && !out.InitWithString(text)) out.Clear();
            break;
        }
        case kQVSDKindAtPoint: {
            const CVString v = Find(key, false);
            if (v.IsEmpty()) break;
            // A point key leads either to the remembered text {"error":404}, which is itself the
            // answer, or to a panorama id, which needs a second lookup for the description.
            if (v.Find("error") >= 0) {
                if (!out.InitWithString(v)) out.Clear();
            } else {
                const CVString text = Find(v, true);
                if (!text.IsEmpty() && !out.InitWithString(text)) out.Clear();
            }
            break;
        }
        case kQVSDKindIdAtPoint: {
            const CVString v = Find(key, false);
            if (!v.IsEmpty()) out.SetString(CVString("sid"), v);
            break;
        }
        default:
            break;
    }
    return out;
}

bool DesRequest::IsStored(int kind, const CVString& key) { return ReadStored(kind, key).GetCount() > 0; }

// Answers from what is held, without sending anything. A bundle lacking the id or the coordinates
// gives an empty answer.
CVBundle DesRequest::Lookup(int code, const CVBundle& in) {
    CVString key;
    switch (code) {
        case kQVSDDesById: {
            const CVString* sid = StringOf(in, "sid");
            return sid ? ReadStored(kQVSDKindById, *sid) : CVBundle();
        }
        case kQVSDDesAtPoint:
            QVSDPointKey(in, key);
            return ReadStored(kQVSDKindAtPoint, key);
        case kQVSDDesIdAtPoint:
            QVSDPointKey(in, key);
            return ReadStored(kQVSDKindIdAtPoint, key);
        default:
            return CVBundle();
    }
}

// ---------------------------------------------------------------- requests

int DesRequest::Request(int code, CVBundle* in, CVBundle* out) {
    if (!in || code < kQVSDDesIdAtPoint || code > kQVSDDesById) return kQVSDWaiting;
    const bool getTopo = IsOne(*in, "getTopo");
    const bool forced = IsOne(*in, "request");
    CVBundle answer;
    // A forced request leaves the answer empty, so it falls through to the sending part even when
    // the description is held.
    if (!forced) answer = Lookup(code, *in);
    if (answer.GetCount() > 0 && !getTopo) {
        if (out) *out = answer;
        return kQVSDAnswered;
    }
    const CVString topoKey("Topo");
    const CVArray<CVBundle, CVBundle&>* topo = answer.GetCount() > 0 ? answer.GetBundleArray(topoKey) : nullptr;
    if (topo) {
        // The neighbours' positions and names come from their own
        // descriptions; those not held yet are asked for together.
        CVArray<CVBundle, CVBundle&> merged(*topo);
        // Collects ids as "a;b;", the form the id question takes once the last semicolon is
        // removed.
        CVString missing;
        for (int i = 0; i < merged.GetSize(); ++i) {
            CVBundle& entry = merged[i];
            const CVString* idp = StringOf(entry, "TopoID");
            if (!idp || idp->IsEmpty()) continue;
            // Copied, because the entry that idp points into is changed below.
            const CVString id = *idp;
            const CVString* namep = StringOf(entry, "TopoName");
            const CVString name = namep ? *namep : CVString();
            CVBundle q;
            q.SetString(CVString("sid"), id);
            const CVBundle t = Lookup(kQVSDDesById, q);
            if (t.GetCount() > 0) {
                // A held description that lacks a value gives what it has:
                // asking the service again would bring the same text back
                // after every reply.
                for (const char* k : {"X", "Y", "Z"})
                    if (HasNumber(t, k)) entry.SetInt(CVString(k), t.GetInt(CVString(k)));
                const CVString* rname = StringOf(t, "rname");
                // The name in the neighbour entry takes precedence; the rname of the neighbour's
                // own description fills in when there is none.
                if (!name.IsEmpty())
                    entry.SetString(CVString("rname"), name);
                else if (rname)
                    entry.SetString(CVString("rname"), *rname);
            } else if (IdFits(id) && !IsUnknown(id)) {
                // An id that cannot be asked for is never held: the answer
                // does not wait for it.
                missing += id;
                missing += ";";
            }
        }
        answer.SetBundleArray(topoKey, merged);
        if (missing.IsEmpty()) {
            if (out) *out = answer;
            return kQVSDAnswered;
        }
        CVBundle params;
        params.SetString(CVString("sid"), missing.Left(missing.GetLength() - 1));
        // The result is waiting whether or not the request went out, since the same question may
        // already be in flight. The caller asks again after the message, and by then the lookups
        // above find the neighbours.
        Send(kQVSDKindById, params);
        return kQVSDWaiting;
    }
    int sent = 0;
    switch (code) {
        case kQVSDDesById:
            sent = Send(kQVSDKindById, *in);
            break;
        case kQVSDDesAtPoint:
            // This writes into the caller's bundle. The service echoes the action, and the reply
            // handler accepts 1 for a description at a point and 0 for an id alone.
            in->SetInt(CVString("action"), 1);
            sent = Send(kQVSDKindAtPoint, *in);
            break;
        default:
            in->SetInt(CVString("action"), 0);
            sent = Send(kQVSDKindIdAtPoint, *in);
            break;
    }
    return sent ? kQVSDSent : kQVSDNotSent;
}

// Builds the address for one question, or returns 0 when the parameters do not make a valid one;
// nothing is sent in that case.
int DesRequest::BuildUrl(int kind, const CVBundle& params, CVString& url) {
    CQVDBUrl builder;
    url.Empty();
    if (kind == kQVSDKindById) {
        // Each id encoded on its own, ";" between them left as it is: an id
        // can add neither a parameter nor an id of its own.
        const CVString* sid = StringOf(params, "sid");
        if (!sid || sid->IsEmpty() || builder.streetBase.IsEmpty()) return 0;
        CVString list;
        const unsigned short* p = sid->GetBuffer();
        const int n = sid->GetLength();
        int start = 0;
        // Runs one step past the end, so the last id is handled like those followed by ";". Empty
        // pieces are skipped: "a;;b" gives a and b.
        for (int i = 0; i <= n; ++i) {
            if (i < n && p[i] != ';') continue;
            const CVString id = sid->Mid(start, i - start);
            start = i + 1;
            if (id.IsEmpty()) continue;
            // One id that does not fit refuses the whole list, as its description could not be
            // stored under that id anyway.
            if (!IdFits(id)) return 0;
            CVString encoded;
            if (!_tamor_vi::CVCMMap::UrlEncode(encoded, id)) return 0;
            if (!list.IsEmpty()) list += ";";
            list += encoded;
        }
        if (list.IsEmpty()) return 0;
        url = builder.streetBase;
        url += "?qt=sdata&sid=";
        url += list;
        return 1;
    }
    // The point questions send what the service reads: the point, the level
    // and the action.
    CVBundle sent;
    for (const char* k : {"x", "y", "l", "action"})
        if (HasNumber(params, k)) sent.SetInt(CVString(k), params.GetInt(CVString(k)));
    if (!HasNumber(sent, "x") || !HasNumber(sent, "y")) return 0;
    return builder.GetStreetDesUrl(sent, url);
}

// Tells whether the same question is already in flight. It reads the pending request, so the
// caller must hold m_requestLock. Id lists are compared as text: "a;b" and "b;a" count as
// different questions.
bool DesRequest::IsSamePending(int kind, const CVBundle& params) const {
    if (!m_pendingKind || kind != m_pendingKind) return false;
    if (kind == kQVSDKindById) {
        const CVString* a = StringOf(m_pending, "sid");
        const CVString* b = StringOf(params, "sid");
        return a && b && *a == *b;
    }
    // A value present on one side alone does not tell two questions apart; only differing numbers
    // do.
    for (const char* k : {"action", "l"})
        if (HasNumber(m_pending, k) && HasNumber(params, k) &&
            m_pending.GetInt(CVString(k)) != params.GetInt(CVString(k)))
            return false;
    CVString a, b;
    QVSDPointKey(m_pending, a);
    QVSDPointKey(params, b);
    return a == b;
}

// Makes a question the current request and hands it to the client. Returns 0 if no address can be
// built, there is no client, the same question is in flight, or the client refuses.
int DesRequest::Send(int kind, const CVBundle& params) {
    CVString url;
    if (!BuildUrl(kind, params, url) || !m_client) return 0;
    // Asked outside our lock: the client reports under its own lock.
    const bool busy = m_client->IsBusy() != 0;
    int serial = 0;
    {
        CQVAutoLock hold(&m_requestLock);
        // The same question in flight is not asked twice; one whose client
        // went idle without an answer reaching us is asked again.
        if (busy && IsSamePending(kind, params)) return 0;
        // From here on events of the earlier request carry an old number and are ignored, even
        // those that arrive before the cancel below takes effect.
        serial = ++m_serial;
        m_pending = params;
        m_pending.Remove(CVString("request"));
        m_pendingKind = kind;
        // A failed allocation is not treated as an error here: the buffer is asked to grow again
        // when data arrives, and that result is checked.
        if (m_reply.Allocate(kReplyStep)) std::memset(m_reply.GetData(), 0, kReplyStep);
        ++m_sent;
    }
    m_client->SetRequestType(kind);
    if (busy) m_client->CancelRequest();
    // The serial travels with the request and comes back in each event as requestParam, which ties
    // the event to this question.
    if (!m_client->RequestGet(url, serial, 1)) {
        CQVAutoLock hold(&m_requestLock);
        // Another thread may have sent a newer question since the lock was released; its pending
        // state must not be wiped.
        if (m_serial == serial) ClearPending();
        return 0;
    }
    return 1;
}

// Callers must hold m_requestLock. A pending kind of 0 means no request is open, and later events
// with the same serial are then ignored.
void DesRequest::ClearPending() {
    m_pending.Clear();
    m_pendingKind = 0;
}

void DesRequest::Fail(int kind) { Post(EventOf(kind), 1); }

// ------------------------------------------------------------------ replies

int DesRequest::OnHttpEvent(CVHttpClient*, int eventId, void* data, int length, const HttpEventRecord* record) {
    // Ours are tagged 103 to 105; the sequence number names the request.
    if (!record || record->requestType < kQVSDKindById || record->requestType > kQVSDKindIdAtPoint) return 0;
    const int serial = record->requestParam;
    switch (eventId) {
        case CVHttpClient::kEventData:
        case CVHttpClient::kEventComplete: {
            {
                CQVAutoLock hold(&m_requestLock);
                // Drops events of a replaced request and those arriving after the request has
                // ended.
                if (serial != m_serial || !m_pendingKind) return 0;
                // The completing event can bring bytes too, so both events append before
                // completion is handled.
                if (data && length > 0) {
                    unsigned char* to = m_reply.GetAppendBuffer(static_cast<unsigned int>(length), kReplyStep);
                    if (!to) {
                        // The kind is saved before clearing, which sets it to 0; the failure
                        // message needs it.
                        const int kind = m_pendingKind;
                        ClearPending();
                        Fail(kind);
                        return 0;
                    }
                    std::memcpy(to, data, static_cast<std::size_t>(length));
                    m_reply.length += static_cast<unsigned int>(length);
                }
            }
            // Called after the lock is released: Complete takes it in short steps of its own, and
            // a reply handler may send the next request.
            if (eventId == CVHttpClient::kEventComplete) Complete(serial, record->requestType);
            return 1;
        }
        case CVHttpClient::kEventNetworkFailure:
        case 1005:
        case CVHttpClient::kEventBadAnswer:
        case CVHttpClient::kEventOutOfMemory:
        case CVHttpClient::kEventRangeRefused:
        case CVHttpClient::kEventTimeOut:
        case CVHttpClient::kEventRedirect: {
            int kind = 0;
            {
                CQVAutoLock hold(&m_requestLock);
                // The first failure closes the request, so a second failure event for it posts no
                // further message.
                if (serial != m_serial || !m_pendingKind) return 0;
                kind = m_pendingKind;
                ClearPending();
            }
            Fail(kind);
            return 1;
        }
        default:
            return 1;
    }
}

// Parses the finished reply and passes it to the handler of its kind. Returns -1 when the request
// is no longer current or the text is not a JSON object, and 0 once a handler has run, whatever
// that handler made of the reply.
int DesRequest::Complete(int serial, int) {
    std::string text;
    CVBundle pending;
    int kind = 0;
    {
        CQVAutoLock hold(&m_requestLock);
        if (serial != m_serial || !m_pendingKind) return -1;
        if (m_reply.GetData() && m_reply.GetLength() > 0)
            text.assign(reinterpret_cast<const char*>(m_reply.GetData()), m_reply.GetLength());
        // Reply and question are copied out, so parsing can run without the lock while a new
        // request reuses the members.
        pending = m_pending;
        kind = m_pendingKind;
    }
    cJSON* root = text.empty() ? nullptr : cJSON_ParseWithLength(text.data(), text.size());
    // Frees the tree on every way out; cJSON_Delete accepts null.
    struct Free {
        cJSON* p;
        ~Free() { cJSON_Delete(p); }
    } hold{root};
    // A null root is not an object either, so an empty reply and a syntax error both end here.
    if (!cJSON_IsObject(root)) {
        {
            CQVAutoLock lock(&m_requestLock);
            if (serial == m_serial) ClearPending();
        }
        Fail(kind);
        return -1;
    }
    // The reply's own handler ends the request: a reply that asks for more
    // must not end the request it starts.
    {
        CQVAutoLock lock(&m_requestLock);
        // Checked again because a newer request may have come in during parsing. That one now owns
        // the pending state, so this reply is dropped without a message.
        if (serial != m_serial) return -1;
        ClearPending();
    }
    switch (kind) {
        case kQVSDKindIdAtPoint:
            Reply105(root, pending);
            break;
        case kQVSDKindAtPoint:
            Reply104(root, pending);
            break;
        default:
            Reply103(root, pending);
            break;
    }
    return 0;
}

void DesRequest::Reply105(const cJSON* root, const CVBundle& pending) {
    int error = 0;
    const cJSON* content = cJSON_GetObjectItemCaseSensitive(root, "content");
    if (!ResultIs(root, 0, false, &error) || !content) return Fail(kQVSDKindIdAtPoint);
    CVString key;
    QVSDPointKey(pending, key);
    const cJSON* id = cJSON_GetObjectItemCaseSensitive(content, "id");
    int added = 0;
    if (cJSON_IsString(id) && id->valuestring) {
        const CVString sid = FromUtf8(id->valuestring, std::strlen(id->valuestring));
        // The id is kept in memory under the point's key and not written to disk. Without a cache
        // nothing is added, and the message reports failure.
        if (IdFits(sid)) added = AddToCache(key, sid);
    }
    Post(kQVSDEventIdAtPoint, added ? 0 : 1);
}

void DesRequest::Reply104(const cJSON* root, const CVBundle& pending) {
    int error = 0;
    if (!ResultIs(root, 1, true, &error)) return Fail(kQVSDKindAtPoint);
    const bool getTopo = IsOne(pending, "getTopo");
    CVString key;
    QVSDPointKey(pending, key);
    bool kept = false;
    CVString missing;
    // That there is nothing at this point is an answer as well. It is remembered as {"error":404},
    // so the next question about the point is answered from memory instead of going to the
    // service.
    if (error == 404) {
        char text[32];
        std::snprintf(text, sizeof text, "{\"error\":%d}", error);
        kept = AddToCache(key, CVString(text)) == 1;
    } else {
        const cJSON* content = cJSON_GetObjectItemCaseSensitive(root, "content");
        if (!cJSON_IsArray(content)) return Fail(kQVSDKindAtPoint);
        kept = true;
        bool first = true, firstAdded = false;
        for (const cJSON* e = content->child; e; e = e->next) {
            // The first entry is the description for the point asked at, so its id goes under the
            // point's key. ReadStored later follows that id to the description.
            if (first) {
                const cJSON* id = cJSON_GetObjectItemCaseSensitive(e, "ID");
                if (cJSON_IsString(id) && id->valuestring) {
                    const CVString sid = FromUtf8(id->valuestring, std::strlen(id->valuestring));
                    if (IdFits(sid)) firstAdded = AddToCache(key, sid) == 1;
                }
                first = false;
            }
            // Stored before the flag is combined, so later entries are still kept after one has
            // failed.
            const bool stored = StoreDescription(e) == 1;
            kept = kept && stored;
            const cJSON* topo = cJSON_GetObjectItemCaseSensitive(e, "Topo");
            if (!stored || !getTopo || !cJSON_IsArray(topo)) continue;
            for (const cJSON* t = topo->child; t; t = t->next) {
                const cJSON* tid = cJSON_GetObjectItemCaseSensitive(t, "TopoID");
                if (!cJSON_IsString(tid) || !tid->valuestring || !*tid->valuestring) continue;
                const CVString id = FromUtf8(tid->valuestring, std::strlen(tid->valuestring));
                // Leaves out neighbours that cannot be asked for, that the service did not deliver
                // before, or that are already held.
                if (!IdFits(id) || IsUnknown(id) || IsStored(kQVSDKindById, id)) continue;
                missing += id;
                missing += ";";
            }
        }
        // An empty content array adds no id for the point, so it is reported as 2 and not as
        // success.
        kept = kept && firstAdded;
    }
    if (getTopo && !missing.IsEmpty()) {
        CVBundle params;
        params.SetString(CVString("sid"), missing.Left(missing.GetLength() - 1));
        // Complete has already closed the answered request, so the one started here stays the
        // pending one.
        Send(kQVSDKindById, params);
    }
    Post(kQVSDEventAtPoint, kept ? 0 : 2);
}

namespace {

// Gives the id as UTF-16 units in a standard string, which std::set can order.
std::u16string Units(const CVString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.GetBuffer()), static_cast<std::size_t>(s.GetLength()));
}

}  // namespace

// Tells whether the service left this id out of an earlier reply. It takes m_requestLock itself,
// and its callers do not hold it.
bool DesRequest::IsUnknown(const CVString& id) {
    CQVAutoLock hold(&m_requestLock);
    return m_unknown.count(Units(id)) > 0;
}

// Stores the descriptions of an id reply and remembers which ids of the question went unanswered.
// Without that memory, a question with getTopo would wait for such a neighbour again after every
// reply.
void DesRequest::Reply103(const cJSON* root, const CVBundle& pending) {
    int error = 0;
    const cJSON* content = cJSON_GetObjectItemCaseSensitive(root, "content");
    if (!ResultIs(root, -1, false, &error) || !cJSON_IsArray(content)) return Fail(kQVSDKindById);
    bool all = true;
    std::set<std::u16string> answered;
    for (const cJSON* e = content->child; e; e = e->next) {
        if (StoreDescription(e) != 1) {
            all = false;
            continue;
        }
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(e, "ID");
        // No null check is needed: StoreDescription returned 1, so ID is a non-empty string.
        answered.insert(Units(FromUtf8(id->valuestring, std::strlen(id->valuestring))));
    }
    // The ids asked for that the reply left out.
    if (const CVString* sid = StringOf(pending, "sid")) {
        const std::u16string list = Units(*sid);
        std::size_t start = 0;
        CQVAutoLock hold(&m_requestLock);
        while (start <= list.size()) {
            std::size_t end = list.find(u';', start);
            if (end == std::u16string::npos) end = list.size();
            const std::u16string id = list.substr(start, end - start);
            // For the question "a;b" answered with a alone, b is remembered here. The limit bounds
            // the memory used; beyond 4096 ids, further ones are not recorded and may be asked for
            // again.
            if (!id.empty() && !answered.count(id) && m_unknown.size() < 4096) m_unknown.insert(id);
            start = end + 1;
        }
    }
    Post(kQVSDEventById, all ? 0 : 2);
}

// Writes one description to disk under its id, and its id under its position. ID, X, Y and Z must
// be present with the right types, otherwise the result is 0 and nothing is written. The memory
// cache is not touched; Find fills it at the first lookup.
int DesRequest::StoreDescription(const cJSON* object) {
    if (!cJSON_IsObject(object)) return 0;
    const cJSON* id = cJSON_GetObjectItemCaseSensitive(object, "ID");
    const cJSON* x = cJSON_GetObjectItemCaseSensitive(object, "X");
    const cJSON* y = cJSON_GetObjectItemCaseSensitive(object, "Y");
    const cJSON* z = cJSON_GetObjectItemCaseSensitive(object, "Z");
    if (!cJSON_IsString(id) || !id->valuestring || !*id->valuestring || !cJSON_IsNumber(x) || !cJSON_IsNumber(y) ||
        !cJSON_IsNumber(z))
        return 0;
    const CVString sid = FromUtf8(id->valuestring, std::strlen(id->valuestring));
    char name[CQVDBID::kNameBytes];
    if (!QVSDPanoramaName(sid, name)) return 0;
    if (!m_store) return 1;
    char* text = cJSON_PrintUnformatted(object);
    if (!text) return 0;
    // Positions are divided by 100 and cut towards zero: X 12345, Y 678, Z 250 give the key
    // "123_6_2".
    const CVString pointKey =
        Key3(ClampedInt(x->valuedouble) / 100, ClampedInt(y->valuedouble) / 100, ClampedInt(z->valuedouble) / 100);
    int ok = 0;
    {
        CQVAutoLock hold(&m_storeLock);
        m_store->ReInit();
        // Old records under both keys are removed first, so the new ones take their place.
        m_store->Remove(pointKey);
        m_store->Remove(sid);
        // The name is stored with its terminator, as Find reads it up to the first zero. The JSON
        // below goes in without one, since Find uses the record's length for it.
        m_store->Put(pointKey, name, static_cast<int>(std::strlen(name)) + 1);
        m_store->Put(sid, text, static_cast<int>(std::strlen(text)));
        m_store->UnInit();
        ok = m_store->ReInit();
    }
    // The text was allocated by cJSON and has to go back through its own free function.
    cJSON_free(text);
    return ok ? 1 : 0;
}

// ---------------------------------------------------------------- commands

int DesRequest::Command(int code, CVBundle* in, CVBundle* out) {
    switch (code) {
        case 703:
        case 704:
        case 705:
            // These codes just look up what is held, without sending a request; an empty bundle in
            // out means not held.
            if (!in || !out) return 0;
            *out = Lookup(kQVSDDesIdAtPoint + (code - 703), *in);
            return 1;
        case 706: {
            CQVAutoLock hold(&m_storeLock);
            if (!m_store) return 0;
            m_store->Commit();
            return m_store->GetSize();
        }
        case 707: {
            {
                // Each lock is released before the next one is taken, so clearing cannot deadlock
                // with Find, which holds the store lock while it takes the cache lock.
                CQVAutoLock hold(&m_storeLock);
                if (m_store) {
                    m_store->Commit();
                    m_store->Clear();
                }
            }
            {
                CQVAutoLock hold(&m_cacheLock);
                if (m_cache) m_cache->Clear();
            }
            CQVAutoLock hold(&m_requestLock);
            // With the stored data gone, ids the service once left out may be asked for again too.
            m_unknown.clear();
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace _tamor_framework
