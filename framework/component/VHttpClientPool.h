#pragma once
// CVHttpClientPool: one object per process that creates 40 HTTP clients up
// front and lends them out. The data kinds that talk to the map data
// services borrow one client each when they are built, configure it and keep
// it for their lifetime.
#include "framework/component/IVHttpClientPoolInterface.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_vi {
class CVHttpClient;
}

namespace _tamor_framework {

constexpr const char* kHttpClientPoolName = "tamor_base_httpclientpool_0";
constexpr const char* kHttpClientPoolClassId = "tamor_base_httpclientpool_control";

// The most bytes a map data answer may decode to (units, traffic tiles and
// events, imagery and street-view tiles, descriptions; a few hundred
// kilobytes in practice), so that a small gzip answer cannot inflate
// without bound. Each data kind passes it to the client it borrows.
constexpr int kMapDataMaxReplyBytes = 8 * 1024 * 1024;
// The same for what the vector map downloads whole: offline city packages,
// styles and catalogue files.
constexpr int kMapPackageMaxReplyBytes = 128 * 1024 * 1024;

// One client of the pool and whether it is lent out.
struct tagHttpClientItem {
    _tamor_vi::CVHttpClient* client;
    int inUse;  // 0 = free

    enum { kSlots = 3, kBlockSize = 20480, kTimeOutMs = 10000 };

    // Creates the client when the item has none, marks the item free and
    // initialises the client with 3 slots and 20,480-byte blocks. 0, with no
    // client kept, when the client cannot be created or initialised: the
    // pool then lends out the others.
    int Init();
    // Marks the item free and destroys its client.
    void UnInit();
    // Puts the client back into its lent-out state and marks the item free:
    // parallel ranged transfer allowed again, relay, gzip and keep-alive off,
    // a 10,000 ms time-out, no body limit of its own and no observers. A
    // running request goes on.
    void ReleaseHttpClient();
};

class CVHttpClientPool : public IVHttpClientPoolInterface {
public:
    enum { kClientCount = 40 };

    // Builds the pool: the mutex and 40 initialised clients.
    CVHttpClientPool();
    // Uninitialises and destroys every client.
    ~CVHttpClientPool() override;
    CVHttpClientPool(const CVHttpClientPool&) = delete;
    CVHttpClientPool& operator=(const CVHttpClientPool&) = delete;

    static int AnswersTo(const _tamor_vi::CVString& classId);

    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override;
    int AddRef() override;
    _tamor_vi::CVHttpClient* GetHttpClient() override;
    int ReleaseHttpClient(_tamor_vi::CVHttpClient* client) override;

private:
    _tamor_vi::CVMutex m_mutex;
    _tamor_vi::CVArray<tagHttpClientItem> m_items;
    CVRefCount m_ref;
};

// The factory of "tamor_base_httpclientpool_0": the process-wide pool.
int CreateHttpClientPoolInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
