/*
 * Tests the tile store through a small fake kind that owns a real storage instance, its lock and a
 * decoder. Records go in through Put, come back through Load, and Has asks the storage directly,
 * so that a test can tell an evicted record from one that was merely not decoded. One test uses a
 * null store pointer instead of the fake kind, and the last one works with two temporary folders
 * to see which files Clean removes.
 */
#include "framework/mapdata/QVTileStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "framework/storage/VDataStorage.h"
#include "testsupport/TempDir.h"

namespace {

using _tamor_framework::CQVTileStore;
using _tamor_framework::CreateDataStorageInstance;
using _tamor_framework::IVDataStorageInterface;
using _tamor_framework::kDataStorageSqliteClassId;
using _tamor_framework::QVTileRead;
using _tamor_framework::QVTileReadText;
using _tamor_framework::VCOM_OK;
using _tamor_vi::CVMutex;
using _tamor_vi::CVString;
using tamor_test::TempDir;
using tamor_test::WriteFileText;

CVString S(const std::string& ascii) { return CVString(ascii.c_str()); }

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A small kind over a memory store: a tile record is "TILE" and a payload;
// a record beginning "OLD" is of another version, kept but not read;
// anything else is broken.
class FakeKind {
public:
    FakeKind() {
        m_lock.Create(nullptr);
        void* out = nullptr;
        EXPECT_EQ(CreateDataStorageInstance(CVString(kDataStorageSqliteClassId), &out), VCOM_OK);
        // m_tiles was bound to the pointer variable itself, not to its value, so it sees this
        // assignment although it was constructed while m_store was still null.
        m_store = static_cast<IVDataStorageInterface*>(out);
        m_store->Init(CVString(), CVString(), S("fifo"), 100, 0, 0);
    }
    ~FakeKind() {
        m_store->UnInit();
        m_store->Release();
    }

    int Put(const std::string& key, const std::string& bytes) {
        return m_tiles.Store(S(key), bytes.data(), static_cast<int>(bytes.size()));
    }
    QVTileRead Load(const std::string& key, std::string* payload) {
        // Load runs the decoder before it returns, so capturing payload by reference is sound. The
        // payload is written only for a "TILE" record; the other outcomes leave it as the caller
        // passed it.
        return m_tiles.Load(S(key), [&](const unsigned char* bytes, int length) {
            const std::string record(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test: "OLDpixels" gives 0, "garbage" gives npos and falls through to kBroken.
            if (record.rfind("OLD", 0) == 0) return QVTileRead::kUnused;
            if (record.rfind("TILE", 0) != 0) return QVTileRead::kBroken;
            *payload = record.substr(4);
            return QVTileRead::kDecoded;
        });
    }
    bool Has(const std::string& key) { return m_store->Exists(S(key)) != 0; }

    IVDataStorageInterface* m_store = nullptr;
    CVMutex m_lock;
    // Declared after m_store and m_lock because it keeps references to both; members are destroyed
    // in reverse order, so the references outlive their user.
    CQVTileStore m_tiles{m_store, m_lock};
};

TEST(QVTileStore, LoadDecodesKeepsOrEvictsByWhatTheDecoderSays) {
    // key, stored record, outcome, payload, record still stored afterwards
    struct Case {
        const char* key;
        const char* record;
        QVTileRead read;
        const char* payload;
        bool kept;
    } cases[] = {
        {"1_2_3", "TILEpixels", QVTileRead::kDecoded, "pixels", true},
        {"1_2_4", "OLDpixels", QVTileRead::kUnused, "", true},
        {"1_2_5", "garbage", QVTileRead::kBroken, "", false},
        {"1_2_6", nullptr, QVTileRead::kMissing, "", false},
    };
    FakeKind kind;
    // The null record of "1_2_6" is skipped here, which leaves that key without a record for the
    // kMissing case.
    for (const Case& c : cases)
        if (c.record) ASSERT_EQ(kind.Put(c.key, c.record), 1) << c.key;
    for (const Case& c : cases) {
        std::string payload;
        // The streamed text is evaluated only when the comparison fails, so on success the decoder
        // runs once per key. After a failure the second Load may report another outcome, as a
        // broken record is gone by then.
        EXPECT_EQ(kind.Load(c.key, &payload), c.read) << c.key << ": " << QVTileReadText(kind.Load(c.key, &payload));
        EXPECT_EQ(payload, c.payload) << c.key;
        EXPECT_EQ(kind.Has(c.key), c.kept) << c.key;
    }
    // An evicted tile is missing from then on, and a new record of it reads.
    std::string payload;
    EXPECT_EQ(kind.Load("1_2_5", &payload), QVTileRead::kMissing);
    ASSERT_EQ(kind.Put("1_2_5", "TILEagain"), 1);
    EXPECT_EQ(kind.Load("1_2_5", &payload), QVTileRead::kDecoded);
    EXPECT_EQ(payload, "again");
}

TEST(QVTileStore, StoreReplacesTheRecordOfItsKey) {
    FakeKind kind;
    ASSERT_EQ(kind.Put("7_1_1", "TILEfirst"), 1);
    ASSERT_EQ(kind.Put("7_1_1", "TILEsecond"), 1);
    std::string payload;
    EXPECT_EQ(kind.Load("7_1_1", &payload), QVTileRead::kDecoded);
    EXPECT_EQ(payload, "second");
}

TEST(QVTileStore, WithoutAStoreNothingIsStoredOrRead) {
    IVDataStorageInterface* none = nullptr;
    CVMutex lock;
    lock.Create(nullptr);
    CQVTileStore tiles(none, lock);
    EXPECT_EQ(tiles.Store(S("k"), "TILE", 4), 0);
    // Stays false only if Load returns before it reaches the decoder, which it must do when there
    // are no bytes to pass on.
    bool called = false;
    EXPECT_EQ(tiles.Load(S("k"),
                         [&](const unsigned char*, int) {
                             called = true;
                             return QVTileRead::kDecoded;
                         }),
              QVTileRead::kMissing);
    EXPECT_FALSE(called);
    tiles.Clean(CVString(), CVString(), {S("a.tmp")});  // no crash, nothing to do
}

TEST(QVTileStore, CleanEmptiesTheStoreAndRemovesOnlyThePastFolderFiles) {
    TempDir current, past;
    // "other.tmp" is not in the list given to Clean, so it must survive even in the past folder.
    const std::string names[] = {"KTempidx.tmp", "KTempdat.tmp", "other.tmp"};
    for (const std::string& n : names) {
        // Both folders hold the same names, so a removal in the wrong folder shows up as a missing
        // current file.
        WriteFileText(current.file(n), "current");
        WriteFileText(past.file(n), "past");
    }
    FakeKind kind;
    ASSERT_EQ(kind.Put("1_1_1", "TILEa"), 1);
    // The past folder given with and without its trailing separator.
    for (const std::string& pastRoot : {past.path(), past.path() + "/"}) {
        kind.m_tiles.Clean(S(current.path()), S(pastRoot), {S("KTempidx.tmp"), S("KTempdat.tmp")});
        // The record is put once, before the loop: the first round shows that Clean emptied the
        // store, the second is about joining the path with its extra separator.
        EXPECT_FALSE(kind.Has("1_1_1"));
        EXPECT_FALSE(FileExists(past.file("KTempidx.tmp"))) << pastRoot;
        EXPECT_FALSE(FileExists(past.file("KTempdat.tmp"))) << pastRoot;
        EXPECT_TRUE(FileExists(past.file("other.tmp"))) << pastRoot;
        for (const std::string& n : names) EXPECT_TRUE(FileExists(current.file(n))) << n;
        // Puts back what Clean removed, so that the next round again has files to remove.
        WriteFileText(past.file("KTempidx.tmp"), "past");
        WriteFileText(past.file("KTempdat.tmp"), "past");
    }
    // No past folder, or the past folder is the current one: the store's
    // own files stay.
    for (const std::string& pastRoot : {std::string(), current.path()}) {
        // Needed in each round, since the Clean of the round before emptied the store. The last
        // argument of Clean also takes the path that commits before clearing.
        ASSERT_EQ(kind.Put("1_1_1", "TILEa"), 1);
        kind.m_tiles.Clean(S(current.path()), S(pastRoot), {S("KTempidx.tmp"), S("KTempdat.tmp")}, true);
        EXPECT_FALSE(kind.Has("1_1_1"));
        for (const std::string& n : names) EXPECT_TRUE(FileExists(current.file(n))) << n;
    }
}

}  // namespace
