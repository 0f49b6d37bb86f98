#include "framework/sysconfig/VSysConfig.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "framework/component/VComponentRegistry.h"
#include "framework/component/VSharedComponent.h"
#include "framework/storage/VDataStorage.h"
#include "testsupport/TempDir.h"

namespace {

using _tamor_framework::CreateDataStorageInstance;
using _tamor_framework::CreateSysConfigInstance;
using _tamor_framework::CVComponentRegistry;
using _tamor_framework::CVSharedComponent;
using _tamor_framework::CVSysConfig;
using _tamor_framework::IVSysConfigInterface;
using _tamor_framework::kDataStorageSqliteName;
using _tamor_framework::kSysConfigClassId;
using _tamor_framework::kSysConfigName;
using _tamor_framework::VCOM_NOTIMPL;
using _tamor_framework::VCOM_OK;
using _tamor_vi::CVString;

CVString S(const std::string& ascii) { return CVString(ascii.c_str()); }

class SysConfig : public ::testing::Test {
protected:
    void SetUp() override {
        CVComponentRegistry::UnregisterAll();
        ASSERT_EQ(CVComponentRegistry::Register(S(kDataStorageSqliteName), CreateDataStorageInstance), VCOM_OK);
        ASSERT_EQ(CVComponentRegistry::Register(S(kSysConfigName), CreateSysConfigInstance), VCOM_OK);
    }
    void TearDown() override {
        EXPECT_EQ(CVSharedComponent<CVSysConfig>::Instance(), nullptr) << "a test kept a reference";
        CVComponentRegistry::UnregisterAll();
    }

    static IVSysConfigInterface* Create(int* result = nullptr) {
        void* out = nullptr;
        int r = CVComponentRegistry::CreateInstance(S(kSysConfigName), S(kSysConfigClassId), &out);
        if (result) *result = r;
        return static_cast<IVSysConfigInterface*>(out);
    }
    int Open(IVSysConfigInterface* c) {
        return c->Init(S(dir.path()), S("sysconfig"), S("fifo"), 16, 20480, -1, CVString());
    }

    tamor_test::TempDir dir;
};

TEST_F(SysConfig, TheFactoryAnswersItsClassIdOnly) {
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(CVComponentRegistry::CreateInstance(S(kSysConfigName), S("tamor_map_sysconfig_control"), &out),
              VCOM_NOTIMPL);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(CVSharedComponent<CVSysConfig>::Instance(), nullptr);  // nothing was built
    EXPECT_EQ(CreateSysConfigInstance(S(kSysConfigClassId), nullptr), VCOM_NOTIMPL);
    EXPECT_EQ(CVSharedComponent<CVSysConfig>::Instance(), nullptr);
    int r = -1;
    IVSysConfigInterface* c = Create(&r);
    EXPECT_EQ(r, VCOM_OK);
    ASSERT_NE(c, nullptr);
    out = &sentinel;
    EXPECT_EQ(c->QueryInterface(S("tamor_base_datastorage_sqlite_engine"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, OneInstanceIsSharedAndMadeAgainAfterItsLastRelease) {
    IVSysConfigInterface* a = Create();
    IVSysConfigInterface* b = Create();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->AddRef(), 3);
    EXPECT_EQ(a->Release(), 2);
    EXPECT_EQ(b->Release(), 1);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(CVSharedComponent<CVSysConfig>::Instance(), nullptr);
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    // A fresh instance has a fresh, unopened storage.
    int32_t v = 0;
    EXPECT_EQ(c->SetInt(S("flaxsave"), 1), 0);
    EXPECT_EQ(c->GetInt(S("flaxsave"), v), 0);
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, AnIntSurvivesCloseAndReopenAndSetIntReplacesIt) {
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Open(c), 1);
    EXPECT_EQ(c->SetInt(S("flaxsave"), 1000), 1);
    EXPECT_EQ(c->SetInt(S("flaxsave"), 123456), 1);
    EXPECT_EQ(c->SetInt(S("cityid"), -131), 1);
    int32_t v = 0;
    EXPECT_EQ(c->GetInt(S("flaxsave"), v), 1);
    EXPECT_EQ(v, 123456);
    EXPECT_EQ(c->Save(), 1);
    EXPECT_EQ(c->Release(), 0);

    // One row per setting in the table of the store.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dir.file("sysconfig.sdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sysconfig WHERE key = 'flaxsave'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);

    c = Create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetInt(S("flaxsave"), v), 0);  // not opened yet
    ASSERT_EQ(Open(c), 1);
    EXPECT_EQ(c->GetInt(S("flaxsave"), v), 1);
    EXPECT_EQ(v, 123456);
    EXPECT_EQ(c->GetInt(S("cityid"), v), 1);
    EXPECT_EQ(v, -131);
    EXPECT_EQ(c->GetInt(S("month"), v), 0);
    EXPECT_EQ(c->Release(), 0);
}

TEST_F(SysConfig, WithoutAStorageOrAFolderNothingWorks) {
    IVSysConfigInterface* c = Create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Init(CVString(), S("sysconfig"), S("fifo"), 16, 20480, -1, CVString()), 0);
    EXPECT_EQ(c->Init(S(dir.path()), S("sysconfig"), S("lifo"), 16, 20480, -1, CVString()), 0);
    EXPECT_EQ(c->Release(), 0);

    // The storage factory is not registered: the configuration has none.
    CVComponentRegistry::UnregisterAll();
    ASSERT_EQ(CVComponentRegistry::Register(S(kSysConfigName), CreateSysConfigInstance), VCOM_OK);
    c = Create();
    ASSERT_NE(c, nullptr);
    int32_t v = 0;
    EXPECT_EQ(Open(c), 0);
    EXPECT_EQ(c->SetInt(S("flaxsave"), 1), 0);
    EXPECT_EQ(c->GetInt(S("flaxsave"), v), 0);
    EXPECT_EQ(c->Save(), 0);
    EXPECT_EQ(c->Release(), 0);
}

}  // namespace
