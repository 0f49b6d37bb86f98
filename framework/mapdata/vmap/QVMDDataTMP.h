#pragma once
// CQVMDDataTMP: the temporary store of online vector-map units of one kind
// (1 base "?qt=vUnit", 16 background "?qt=vBak", 256 label "?qt=vLab").
// Units that no installed package holds are asked from the map data service
// up to 30 ids at a time through a client of the HTTP client pool; the
// binary reply is parsed while it arrives and every completed unit is put
// into a data-storage store under its store key, so that one record serves
// every level of its row. Progress goes out on the message bus (4197 a
// request started, 4198 units handled, 65289 (11, 1) after a good write).
//
// Reply (little-endian): int32 n, n pairs (int32 size, int32 unread), then
// the records of the units of size >= 1 back to back. Size -1: the unit
// exists without content; -2: unchanged since the version the request
// named; anything else below 1: nothing to do.
//
// Nothing of a reply is trusted: unit starts are offsets into the receive
// buffer (which moves when it grows), sums are 64-bit, and a unit size
// above 262,144 bytes abandons the request.
#include <cstdint>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVTileStore.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCCatalog;
class CQVMDCache;
class CQVMDDataVMP;
class IVHttpClientPoolInterface;

enum {
    kQVMDMaxUnitsPerUrl = 30,
    kQVMDMaxRequestUnits = 500,
    kQVMDMaxUnitSize = 262144,
    kQVMDMsgRequestStarted = 4197,
    kQVMDMsgUnitsHandled = 4198,
    kQVMDMsgMapData = 65289,
};

// The current request and the parse state of its reply.
struct tagVMDRequestRecord {
    _tamor_vi::CVArray<CQVDBID> ids;  // request order; the reply answers in it
    int32_t requested = 0;            // 0: none, or abandoned
    int32_t answered = 0;
    int32_t complete = 0;                        // leading units fully arrived; never decreases
    int32_t handled = 0;                         // leading units written to the store
    uint64_t starts[kQVMDMaxRequestUnits] = {};  // offsets into the receive buffer
    int32_t sizes[kQVMDMaxRequestUnits] = {};

    void Reset();
};

class CQVMDDataTMP : public CVHttpEventObserver {
public:
    // Creates the store component and takes a client from the pool (either
    // may be missing: nothing is stored, or nothing is sent).
    CQVMDDataTMP();
    ~CQVMDDataTMP() override;
    CQVMDDataTMP(const CQVMDDataTMP&) = delete;
    CQVMDDataTMP& operator=(const CQVMDDataTMP&) = delete;

    // Keeps the folders and the dataset's objects, opens the kind's store
    // in root and configures the client. 0 for an empty root, a missing
    // catalogue, buffer or cache, or a kind other than 1, 16, 256.
    int Init(const _tamor_vi::CVString& root, const _tamor_vi::CVString& pastRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, CQVMDCache* cache, int memoryCount, int fileCount, int sizeLimit);
    void Reset();
    // 1, 0 for null.
    int SetPackageManager(CQVMDDataVMP* manager);
    // Replaces the current request by the missing units of ids (taken from
    // the end: the dataset hands them farthest first). 1 when recorded.
    int Request(CQVDBID** ids, int count);
    // Sends the ids of the current request not yet answered; 1 when sent
    // (or recorded without client).
    int RequestRemaining();
    // 1 when the unit is stored and current; a stored version older than
    // the catalogue's is written into the id's version.
    int HasUnit(CQVDBID* id);
    // The stored unit as a new entity (the caller's), or null.
    CQVDBEntiy* GetUnit(const CQVDBID& key);
    // 300 version check, 301 size, 302 clean, 303 save; other 0.
    int Command(int code, void* input);
    // The store closed (pending writes committed) and opened again with its
    // parameters, for the map control's cache commands: 1/0.
    int CloseStore();
    int ReopenStore();
    int StartRequest();
    int StopRequest();
    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // The kind's store name ("DTTempdat" ...); null for another kind.
    static const char* StoreName(int kind);

    int32_t kind = 0;
    _tamor_vi::CVString root;
    _tamor_vi::CVString pastRoot;
    CQVDCCatalog* catalogue = nullptr;
    CQVMDCache* cache = nullptr;
    CQVDBBuffer* buffer = nullptr;  // the engine's; kept, not used here
    CQVMDDataVMP* packageManager = nullptr;
    int32_t versionCheck = 1;
    _tamor_vi::CVMutex requestLock;
    _tamor_vi::CVHttpClient* client = nullptr;
    IVHttpClientPoolInterface* pool = nullptr;
    int32_t sequence = 0;
    int32_t requestState = -1;
    int32_t retried = 0;
    CQVDBBuffer received;
    tagVMDRequestRecord record;
    _tamor_vi::CVMutex storeLock;
    IVDataStorageInterface* store = nullptr;
    CQVTileStore tiles{store, storeLock};
    int32_t sendingAllowed = 1;

    // For tests: the reply bytes of the current request, as the client
    // hands them over.
    void OnData(const void* data, int length, int requestParam);

private:
    void ParseReply(const unsigned char* data, uint64_t length);
    // 1 when the store answered success (0 also when nothing was written).
    int HandleUnit(int index, const unsigned char* data);
    int PutValue(const _tamor_vi::CVString& key, const void* data, int length);
    int RestampVersion(const _tamor_vi::CVString& key, int at, uint32_t version);
    uint32_t CurrentVersion() const;
    int Send(const _tamor_vi::CVArray<CQVDBID>& taken);
    int BuildUrl(const _tamor_vi::CVArray<CQVDBID>& taken, _tamor_vi::CVString& url) const;
    int Clean();
    int OnTemporySave();
};

}  // namespace _tamor_framework
