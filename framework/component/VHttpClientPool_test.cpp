/*
 * Checks the HTTP client pool through the component registry, as its users would reach it. The
 * fixture registers the pool's factory under its instance name, and each test creates the pool,
 * borrows clients and releases the pool down to 0. That last step matters because the pool is
 * shared by the process: a reference left over would carry lent clients into the next test.
 */
#include "framework/component/VHttpClientPool.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/component/VSharedComponent.h"
#include "vi/com/http/VHttpClient.h"

namespace {

using _tamor_framework::CreateHttpClientPoolInstance;
using _tamor_framework::CVComponentRegistry;
using _tamor_framework::CVHttpClientPool;
using _tamor_framework::CVSharedComponent;
using _tamor_framework::IVHttpClientPoolInterface;
using _tamor_framework::kHttpClientPoolClassId;
using _tamor_framework::kHttpClientPoolName;
using _tamor_framework::VCOM_NOTIMPL;
using _tamor_framework::VCOM_OK;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

// Does nothing with events; it exists only to be attached, so that its removal can be seen.
class Observer : public CVHttpEventObserver {
public:
    int OnHttpEvent(CVHttpClient*, int, void*, int, const HttpEventRecord*) override { return 0; }
};

class Pool : public ::testing::Test {
protected:
    void SetUp() override {
        CVComponentRegistry::UnregisterAll();
        ASSERT_EQ(CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance), VCOM_OK);
    }
    void TearDown() override { CVComponentRegistry::UnregisterAll(); }

    static IVHttpClientPoolInterface* Create() {
        void* out = nullptr;
        int r =
            CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &out);
        // Each successful call adds a reference to the one shared pool, so every result needs its
        // own Release.
        return r == VCOM_OK ? static_cast<IVHttpClientPoolInterface*>(out) : nullptr;
    }
};

TEST_F(Pool, LendsFortyClientsAndTheReturnedOneAgain) {
    IVHttpClientPoolInterface* pool = Create();
    ASSERT_NE(pool, nullptr);
    std::vector<CVHttpClient*> lent;
    for (int i = 0; i < 40; ++i) {
        CVHttpClient* c = pool->GetHttpClient();
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->slotCount, 3);
        EXPECT_EQ(c->blockSize, 20480);
        lent.push_back(c);
    }
    // With all 40 lent the pool answers null at once instead of waiting or adding a client.
    EXPECT_EQ(pool->GetHttpClient(), nullptr);
    EXPECT_EQ(pool->ReleaseHttpClient(lent[17]), 1);
    // Entry 17 is the only free one, so the search from the start of the array must end there.
    EXPECT_EQ(pool->GetHttpClient(), lent[17]);

    // Null and foreign clients are refused.
    CVHttpClient foreign;
    EXPECT_EQ(pool->ReleaseHttpClient(nullptr), 0);
    EXPECT_EQ(pool->ReleaseHttpClient(&foreign), 0);
    EXPECT_EQ(pool->GetHttpClient(), nullptr);
    EXPECT_EQ(pool->Release(), 0);
}

TEST_F(Pool, AReturnedClientIsResetWhateverItsBorrowerSet) {
    IVHttpClientPoolInterface* pool = Create();
    ASSERT_NE(pool, nullptr);
    CVHttpClient* c = pool->GetHttpClient();
    ASSERT_NE(c, nullptr);
    Observer observer;
    c->AttachHttpEventObserver(&observer);
    // These values differ from the ones a return restores, so an omitted reset would show up
    // below.
    c->SetTimeOut(1234);
    c->SetKeepAlive(1);
    c->SetUseGzip(1);
    c->SetUseRelay(1);
    c->parallel = 0;
    EXPECT_EQ(pool->ReleaseHttpClient(c), 1);
    EXPECT_EQ(c->observers.GetSize(), 0);
    EXPECT_EQ(c->timeOutMs, 10000);
    EXPECT_EQ(c->keepAlive, 0);
    EXPECT_EQ(c->useGzip, 0);
    EXPECT_EQ(c->relay, 0);
    // The client has 3 slots, and 2 or more turn parallel transfer back on.
    EXPECT_EQ(c->parallel, 1);
    EXPECT_EQ(pool->Release(), 0);
}

TEST_F(Pool, OnePoolPerProcessBuiltAfreshAfterTheLastRelease) {
    IVHttpClientPoolInterface* a = Create();
    IVHttpClientPoolInterface* b = Create();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    CVHttpClient* first = a->GetHttpClient();
    ASSERT_NE(first, nullptr);
    // Both pointers name one object holding two references, so the first release leaves 1.
    EXPECT_EQ(b->Release(), 1);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(CVSharedComponent<CVHttpClientPool>::Instance(), nullptr);

    // A fresh pool: every client is free again.
    IVHttpClientPoolInterface* c = Create();
    ASSERT_NE(c, nullptr);
    // The client borrowed from the earlier pool was never returned, yet 40 are free: the count
    // belongs to a new set of clients.
    int free = 0;
    while (c->GetHttpClient()) ++free;
    EXPECT_EQ(free, 40);
    EXPECT_EQ(c->Release(), 0);

    // The pool answers to its own class id only.
    int sentinel = 0;
    void* out = &sentinel;
    // Calls the factory directly; the foreign id is refused before any pool is built, so out keeps
    // its value.
    EXPECT_EQ(CreateHttpClientPoolInstance(CVString("tamor_map_vmapdata_engine"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, &sentinel);
}

}  // namespace
