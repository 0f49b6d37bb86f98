#pragma once
// DesRequest: which panorama stands at a map point, and the descriptions of
// panoramas, from the street-view service. What is known is held twice: in
// the description cache (CQVSDDesCache, memory) and in the temporary store
// "SSDDESTempidx" (point key -> panorama id as GBK with its terminator,
// panorama id -> the description object as UTF-8 JSON text). A question
// answers at once from what is held, or sends one request on the single
// HTTP client; once the reply is held the message 65289 (64, 65 or 66) tells
// the map to ask again.
//
// Caller codes: 100 the panorama id at a point ("?qt=qsdata", action 0,
// request kind 105), 101 the description at a point (action 1, kind 104),
// 102 the description of "sid" ("?qt=sdata", kind 103). Bundle keys: "x",
// "y", "z" (the point), "l" (a level), "sid" (ids joined by ";"), "getTopo"
// 1 (every neighbour's description must be held too, their positions and
// names are merged into the answer), "request" 1 (ask the service whatever
// is held; never sent).
//
// Requests carry only what the service knows: "x", "y", "l" and "action",
// or "sid" with each id percent-encoded and the ids joined by a literal
// ";". An id that does not fit a tile id's 64-byte name with its terminator
// is never asked for nor stored.
//
// Locks: request lock (pending request, sequence number, reply bytes),
// cache lock, store lock; taken one at a time, except the cache lock inside
// the store lock. The HTTP client is never called with a lock held: its
// worker holds its own lock while it reports to us.
#include <cJSON.h>

#include <set>
#include <string>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/storage/IVDataStorageInterface.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCCatalog;
class CQVSDDesCache;
class IVHttpClientPoolInterface;

enum {
    // Caller codes.
    kQVSDDesIdAtPoint = 100,
    kQVSDDesAtPoint = 101,
    kQVSDDesById = 102,
    // Request kinds, the HTTP client's tags.
    kQVSDKindById = 103,
    kQVSDKindAtPoint = 104,
    kQVSDKindIdAtPoint = 105,
    // Events of message 65289.
    kQVSDEventById = 64,
    kQVSDEventIdAtPoint = 65,
    kQVSDEventAtPoint = 66,
};

// Request results.
enum {
    kQVSDWaiting = 0,   // waits for neighbours' descriptions (asked for)
    kQVSDAnswered = 1,  // out holds the answer
    kQVSDNotSent = 2,   // nothing held and no request could be sent
    kQVSDSent = 3,      // a request went out
};

// The point key "%d_%d_%d" of a bundle's "x", "y" and 0: 1, or 0 (out
// empty) unless "x", "y" and "z" are all numbers.
int QVSDPointKey(const _tamor_vi::CVBundle& bundle, _tamor_vi::CVString& out);

class DesRequest : public CVHttpEventObserver {
public:
    // Takes the store component and one client of the pool.
    DesRequest();
    ~DesRequest() override;
    DesRequest(const DesRequest&) = delete;
    DesRequest& operator=(const DesRequest&) = delete;

    // 1, or 0 for an empty temporary root or a missing pointer (the second
    // root is kept, and may be empty). Opens "SSDDESTempidx" in the
    // temporary root (made when missing).
    int Init(const _tamor_vi::CVString& tmpRoot, const _tamor_vi::CVString& secondRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, CQVSDDesCache* cache, int memoryCount, int fileCount, int sizeLimit);
    // Forgets the roots and pointers; client and store stay.
    void Release();
    // 703, 704, 705: out = what is held for codes 100, 101, 102 (1; 0
    // without in or out). 706 the store's bytes, 707 empties store and
    // cache and forgets the ids the service did not know (1). Other codes
    // 0.
    int Command(int code, _tamor_vi::CVBundle* in, _tamor_vi::CVBundle* out);
    // Codes 100 to 102: kQVSDAnswered, kQVSDSent, kQVSDNotSent or
    // kQVSDWaiting (also any other code).
    int Request(int code, _tamor_vi::CVBundle* in, _tamor_vi::CVBundle* out);
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // What is held for a caller code (empty when nothing).
    _tamor_vi::CVBundle Lookup(int code, const _tamor_vi::CVBundle& in);

    // For the commands and tests.
    _tamor_vi::CVHttpClient* GetClient() const { return m_client; }
    IVDataStorageInterface* GetStore() const { return m_store; }
    int GetSerial();
    // The kind of the request in flight, 0 when none.
    int GetPendingKind();
    int GetRequestsSent();

private:
    // The held value of a key: the cache's, else the store's (then cached).
    // Point keys hold panorama ids (GBK in the store), ids hold JSON text
    // (UTF-8 in the store).
    _tamor_vi::CVString Find(const _tamor_vi::CVString& key, bool jsonText);
    _tamor_vi::CVBundle ReadStored(int kind, const _tamor_vi::CVString& key);
    bool IsStored(int kind, const _tamor_vi::CVString& key);
    // Sends a request of a kind: 1 when the GET started.
    int Send(int kind, const _tamor_vi::CVBundle& params);
    int BuildUrl(int kind, const _tamor_vi::CVBundle& params, _tamor_vi::CVString& url);
    bool IsSamePending(int kind, const _tamor_vi::CVBundle& params) const;
    void ClearPending();
    int Complete(int serial, int type);
    // Replies: each clears the pending request and posts its message.
    void Reply105(const cJSON* root, const _tamor_vi::CVBundle& pending);
    void Reply104(const cJSON* root, const _tamor_vi::CVBundle& pending);
    void Reply103(const cJSON* root, const _tamor_vi::CVBundle& pending);
    // Stores one description object: 1 when stored (also without a store).
    int StoreDescription(const cJSON* object);
    int AddToCache(const _tamor_vi::CVString& key, const _tamor_vi::CVString& value);
    void Fail(int kind);

    _tamor_vi::CVString m_root;
    _tamor_vi::CVString m_secondRoot;
    CQVDCCatalog* m_catalogue;
    CQVDBBuffer* m_buffer;
    _tamor_vi::CVMutex m_requestLock;
    _tamor_vi::CVHttpClient* m_client;
    IVHttpClientPoolInterface* m_pool;
    int m_serial;
    _tamor_vi::CVBundle m_pending;
    int m_pendingKind;
    CQVDBBuffer m_reply;
    CQVSDDesCache* m_cache;
    _tamor_vi::CVMutex m_cacheLock;
    IVDataStorageInterface* m_store;
    _tamor_vi::CVMutex m_storeLock;
    int m_sent;
    // Ids the service was asked for and answered without: neighbours it
    // does not know are not asked for again and again (under the request
    // lock; emptied by 707).
    std::set<std::u16string> m_unknown;
    bool IsUnknown(const _tamor_vi::CVString& id);
};

}  // namespace _tamor_framework
