/*
 * Keeps a fixed array of HTTP clients and lends them out one at a time under a single mutex. The
 * constructor fills the array, GetHttpClient marks an entry as taken, and ReleaseHttpClient resets
 * the client and frees the entry. The pool object itself is shared by the process and lives by its
 * reference count.
 */
#include "framework/component/VHttpClientPool.h"

#include "framework/component/QVAutoLock.h"
#include "framework/component/VSharedComponent.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

// client must be null or point to a live client beforehand, since its value decides whether a new
// one is made.
int tagHttpClientItem::Init() {
    if (!client) client = VNew(CVHttpClient, 1);
    inUse = 0;
    if (!client) return 0;
    if (!client->Init(kSlots, kBlockSize)) {
        UnInit();
        return 0;
    }
    return 1;
}

void tagHttpClientItem::UnInit() {
    inUse = 0;
    if (!client) return;
    client->UnInit();
    VDelete(client);
    client = nullptr;
}

// Runs with the pool's mutex held, so nobody can borrow the client half reset. With 3 slots
// parallel becomes 1; with 1 slot it becomes 0.
void tagHttpClientItem::ReleaseHttpClient() {
    if (client) {
        client->dataLock.Lock(-1);
        client->parallel = client->slotCount >= 2 ? 1 : 0;
        client->dataLock.Unlock();
        client->SetUseRelay(0);
        client->SetUseGzip(0);
        client->SetKeepAlive(0);
        client->SetTimeOut(kTimeOutMs);
        client->SetMaxBodySize(0);
        client->DetachHttpEventObserver(nullptr);
    }
    inUse = 0;
}

CVHttpClientPool::CVHttpClientPool() {
    m_mutex.Create(reinterpret_cast<const unsigned short*>(u"HttpClientPool_Mutex"));
    CQVAutoLock hold(&m_mutex);
    if (!m_items.SetSize(kClientCount)) return;
    // A failed Init leaves a null client, which GetHttpClient skips.
    for (int i = 0; i < m_items.GetSize(); ++i) m_items[i].Init();
}

// Lent clients are destroyed too, so a borrower must keep its pool reference while it uses one.
CVHttpClientPool::~CVHttpClientPool() {
    CQVAutoLock hold(&m_mutex);
    for (int i = 0; i < m_items.GetSize(); ++i) m_items[i].UnInit();
    m_items.RemoveAll();
}

int CVHttpClientPool::AnswersTo(const CVString& classId) { return classId.Compare(kHttpClientPoolClassId) == 0; }

int CVHttpClientPool::QueryInterface(const CVString& classId, void** out) {
    if (!out || !AnswersTo(classId)) return VCOM_NOTIMPL;
    AddRef();
    *out = static_cast<IVHttpClientPoolInterface*>(this);
    return VCOM_OK;
}

int CVHttpClientPool::Release() { return CVSharedComponent<CVHttpClientPool>::Release(this, m_ref); }

int CVHttpClientPool::AddRef() { return m_ref.Add(); }

CVHttpClient* CVHttpClientPool::GetHttpClient() {
    CQVAutoLock hold(&m_mutex);
    for (int i = 0; i < m_items.GetSize(); ++i) {
        tagHttpClientItem& item = m_items[i];
        if (!item.inUse && item.client) {
            item.inUse = 1;
            return item.client;
        }
    }
    return nullptr;
}

int CVHttpClientPool::ReleaseHttpClient(CVHttpClient* client) {
    // Without this check null would match an entry whose client failed to initialise.
    if (!client) return 0;
    CQVAutoLock hold(&m_mutex);
    for (int i = 0; i < m_items.GetSize(); ++i) {
        if (m_items[i].client == client) {
            m_items[i].ReleaseHttpClient();
            return 1;
        }
    }
    return 0;
}

int CreateHttpClientPoolInstance(const CVString& classId, void** out) {
    return CVSharedComponent<CVHttpClientPool>::Create(classId, out);
}

}  // namespace _tamor_framework
