/*
 * Runs the storage component through its factory and interface and compares what it returns with
 * what really reached the disk. Tests on the BothEngines fixture run once for each engine class id
 * and hold what the two engines share; the SqliteStorage and FileStorage tests hold what differs.
 * The Store wrapper turns keys and values into the component's types and back, while the outside
 * view comes from a second SQLite connection, md5sum and the raw bytes of the files. Each store
 * lives in a temporary folder that is declared before it, so the store is released before its
 * folder goes.
 */
#include "framework/storage/VDataStorage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/FileSizeLimit.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using _tamor_framework::CreateDataStorageInstance;
using _tamor_framework::CVDataStorage;
using _tamor_framework::IVDataStorageInterface;
using _tamor_framework::kDataStorageFileClassId;
using _tamor_framework::kDataStorageSqliteClassId;
using _tamor_framework::VCOM_NOTIMPL;
using _tamor_framework::VCOM_OK;
using _tamor_vi::CVArray;
using _tamor_vi::CVString;
using tamor_test::TempDir;
using Bytes = std::vector<unsigned char>;
using Keys = CVArray<CVString, CVString&>;

// Stops at the first zero byte because it passes c_str(); the keys and names used here contain
// none.
CVString StorageS(const std::string& ascii) { return CVString(ascii.c_str()); }

// Keeps just the low byte of each UTF-16 unit, so it suits ASCII text such as plain keys and MD5
// digits. A unit like 0x4E2D would come out as 0x2D, a "-".
std::string A(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

// Keeps the order of the array, since several tests compare the order in which keys are listed.
std::vector<std::string> List(Keys& keys) {
    std::vector<std::string> out;
    for (int i = 0; i < keys.GetSize(); ++i) out.push_back(A(keys[i]));
    return out;
}

// A storage from the factory, released at the end of the scope.
class Store {
public:
    // Uses EXPECT because a constructor cannot return a value and so cannot hold an ASSERT. If the
    // factory fails, p_ stays null: the destructor copes with that, but calls through the wrapper
    // do not.
    explicit Store(const char* classId) {
        void* out = nullptr;
        EXPECT_EQ(CreateDataStorageInstance(CVString(classId), &out), VCOM_OK);
        p_ = static_cast<IVDataStorageInterface*>(out);
    }
    // Gives back the reference the factory handed out. Tests that reopen a store end the scope of
    // the first one for this, and then expect its values in the file.
    ~Store() {
        if (p_) p_->Release();
    }
    IVDataStorageInterface* operator->() const { return p_; }

    // Hands over an explicit length, so values may hold zero bytes. The result of the component is
    // passed on for the test to check.
    int Put(const std::string& key, const std::string& value) {
        return p_->Put(StorageS(key), value.data(), static_cast<int>(value.size()));
    }
    // The value, or "<missing>".
    std::string Get(const char* key) { return GetKey(StorageS(key)); }
    std::string Get(const std::string& key) { return GetKey(StorageS(key)); }
    std::string Get(const CVString& key) { return GetKey(key); }
    // A miss must leave the pointer null, which is checked here for every test that reads a
    // missing key. On a hit the buffer belongs to the caller, so its n bytes are copied into the
    // string and it is then freed with VFREE.
    std::string GetKey(const CVString& key) {
        void* data = nullptr;
        int n = -1;
        if (!p_->Get(key, data, n)) {
            EXPECT_EQ(data, nullptr);
            return "<missing>";
        }
        std::string v(static_cast<const char*>(data), static_cast<std::size_t>(n));
        VFREE(data);
        return v;
    }
    // Starts from a fresh array because GetKeys refuses one that already has entries. The result
    // is not checked, so a refusal would look like an empty list.
    std::vector<std::string> AllKeys() {
        Keys keys;
        p_->GetKeys(keys);
        return List(keys);
    }

private:
    IVDataStorageInterface* p_ = nullptr;
};

// What another connection to the database file sees.
int CountRows(const std::string& file, const std::string& table, const std::string& where = "") {
    // Sees committed rows only, being a connection of its own; this is how the tests tell a
    // pending change from a committed one. It gives -1 when the file cannot be opened or the table
    // does not exist, which keeps those cases apart from a table with 0 rows. The table name and
    // condition are pasted into the SQL, so pass fixed text.
    sqlite3* db = nullptr;
    int n = -1;
    // Read-only without the create flag, so counting never makes a database file that the store
    // itself did not make.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT count(*) FROM " + table + where;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        // Must come before the close: sqlite3_close refuses while a statement is still open.
        // Finalizing a null statement, after a failed prepare, does nothing.
        sqlite3_finalize(st);
    }
    // Stands outside the condition because SQLite usually hands out a handle even when the open
    // fails, and that handle has to be closed too.
    sqlite3_close(db);
    return n;
}

// The MD5 that md5sum gives for the bytes of a file.
std::string Md5sum(const std::string& path) {
    // The path sits between single quotes for the shell, so it must not contain one. For a missing
    // file md5sum prints nothing to standard output, the line stays empty and the result is "",
    // which a later test uses to show that no file is there.
    std::FILE* p = popen(("md5sum '" + path + "'").c_str(), "r");
    char line[128] = {};
    if (p) {
        if (!std::fgets(line, sizeof line, p)) line[0] = 0;
        pclose(p);
    }
    return std::string(line).substr(0, 32);
}

// The parameter is the class id given to the factory. The folder is a member of the fixture, so it
// outlives the Store that each test body declares as a local.
class BothEngines : public ::testing::TestWithParam<const char*> {
protected:
    bool IsFile() const { return std::strcmp(GetParam(), kDataStorageFileClassId) == 0; }
    // By default a memory level of 4 values, a file count of 100 and, through the -1, no size
    // limit.
    int Open(Store& s, int memory = 4, int files = 100, const std::string& name = "T") {
        return s->Init(StorageS(dir.path()), StorageS(name), StorageS("fifo"), memory, files, -1);
    }
    TempDir dir;
};

// Runs each TEST_P once per class id and ends its name in "file" or "sqlite". The choice looks for
// "file" in the id, which the SQLite id does not contain.
INSTANTIATE_TEST_SUITE_P(Storage, BothEngines, ::testing::Values(kDataStorageSqliteClassId, kDataStorageFileClassId),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).find("file") != std::string::npos ? "file" : "sqlite";
                         });

TEST_P(BothEngines, InitRefusesOtherModesLargeCountsAndUnsafeNames) {
    // The same store goes through every refusal and then a good Init, so a refused Init must not
    // spoil a later one.
    Store s(GetParam());
    // mode, memory count, file count, name
    struct Case {
        const char* mode;
        int memory, files;
        const char* name;
    } refused[] = {
        {"FIFO", 4, 100, "T"},     {"", 4, 100, "T"},       {"lru", 4, 100, "T"},
        {"fifo", 20481, 100, "T"}, {"fifo", 4, 20481, "T"}, {"fifo", 4, 100, "a/b"},
        {"fifo", 4, 100, "../T"},  {"fifo", 4, 100, "T x"}, {"fifo", 4, 100, "T'; DROP TABLE T; --"},
    };
    // The mode is matched exactly, including case; 20481 is one above kMaxCount; the names each
    // hold a character outside letters, digits and underscore. The put after each refusal shows
    // that not even a memory level was left open.
    for (const Case& c : refused) {
        EXPECT_EQ(s->Init(StorageS(dir.path()), StorageS(c.name), StorageS(c.mode), c.memory, c.files, -1), 0)
            << c.mode << " " << c.name;
        EXPECT_EQ(s.Put("k", "v"), 0) << c.name;
    }
    // Memory only needs a memory count.
    EXPECT_EQ(s->Init(CVString(), CVString(), StorageS("fifo"), 0, 100, -1), 0);
    // A file count of 0 makes this a memory-only store in spite of its path and name, and with a
    // memory count of 0 it would have nowhere to keep a value.
    EXPECT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 0, 0, -1), 0);
    // 20480 is itself allowed for both counts, so the limit is inclusive.
    EXPECT_EQ(s->Init(StorageS(dir.path()), StorageS("T_2"), StorageS("fifo"), 20480, 20480, -1), 1);
    EXPECT_EQ(s.Put("k", "v"), 1);
    // A storage the factory did not make has no engine.
    CVDataStorage bare;
    EXPECT_EQ(bare.Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 4, 100, -1), 0);
}

TEST_P(BothEngines, AMemoryOnlyStoreOfTwoKeepsTheTwoNewest) {
    Store s(GetParam());
    // An empty path and name give a store without files, for either engine. With room for two
    // values, the put of "c" pushes out "a".
    ASSERT_EQ(s->Init(CVString(), CVString(), StorageS("fifo"), 2, 100, -1), 1);
    EXPECT_EQ(s.Put("a", "1"), 1);
    EXPECT_EQ(s.Put("b", "2"), 1);
    EXPECT_EQ(s.Put("c", "3"), 1);
    EXPECT_EQ(s.Get("a"), "<missing>");
    EXPECT_EQ(s.Get("b"), "2");
    EXPECT_EQ(s.Get("c"), "3");
    // Memory lists the newest key first: "b" was put and read before "c", so "c" leads.
    EXPECT_EQ(s.AllKeys(), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(s->GetSize(), 0);
    EXPECT_EQ(s->Commit(), 0);  // no database
    EXPECT_EQ(s->BeginBatch(), 0);
}

TEST_P(BothEngines, ValuesSurviveCloseAndReopenInTheNamedFolder) {
    Store s(GetParam());
    // A folder given without its final "/" holds the store, and is made.
    const std::string folder = dir.file("sub/dir");
    // Neither "sub" nor "dir" exists yet, so Init has to make both levels.
    ASSERT_EQ(s->Init(StorageS(folder), StorageS("T"), StorageS("fifo"), 2, 100, -1), 1);
    const std::string big(5000, 'x');
    EXPECT_EQ(s.Put("a", "first"), 1);
    EXPECT_EQ(s.Put("b", big), 1);
    // The put reports success although the key is taken, and reads go on giving the earlier value.
    // Callers who want to replace a value must remove the key first.
    EXPECT_EQ(s.Put("a", "second"), 1);  // the first value stays
    EXPECT_EQ(s->UnInit(), 1);
    EXPECT_EQ(s.Get("a"), "<missing>");  // closed
    ASSERT_EQ(s->ReInit(), 1);
    // UnInit closed the store, so from here on the values have to come from the files and not from
    // the memory level.
    EXPECT_EQ(s.Get("a"), "first");
    EXPECT_EQ(s.Get("b"), big);
    const std::vector<std::string> files =
        IsFile() ? std::vector<std::string>{"T.idx", "T.dat"} : std::vector<std::string>{"T.sdb"};
    for (const std::string& f : files) EXPECT_FALSE(tamor_test::ReadFileBytes(folder + "/" + f).empty()) << f;
    // Guards the joining of folder and name: without a "/" put between them, "sub/dir" and "T"
    // would give "sub/dirT.sdb" beside the folder.
    EXPECT_TRUE(tamor_test::ReadFileBytes(dir.file("sub/dirT.sdb")).empty());
    const int size = s->GetSize();
    EXPECT_GT(size, 5000);
    if (IsFile()) {
        // For the file engine the size is the exact length of the block file; the index is not
        // counted.
        EXPECT_EQ(size, static_cast<int>(tamor_test::ReadFileBytes(folder + "/T.dat").size()));
    }
}

TEST_P(BothEngines, KeysOf32UnitsOrMoreAreStoredAsTheirMd5) {
    Store s(GetParam());
    ASSERT_EQ(Open(s), 1);
    const std::string k31(31, 'a'), k40(40, 'b');
    // A 32-unit key with a unit outside ASCII, so both bytes of each unit count.
    CVString long32 = StorageS(k31);
    // Makes 31 + 1 = 32 units, the shortest key that is hashed, while k31 is the longest that is
    // stored as it is.
    long32 += static_cast<unsigned short>(0x4E2D);
    EXPECT_EQ(s.Put(k31, "thirty-one"), 1);
    EXPECT_EQ(s->Put(long32, "32", 2), 1);
    EXPECT_EQ(s.Put(k40, "forty"), 1);
    EXPECT_EQ(s.Get(long32), "32");
    EXPECT_EQ(s.Get(k40), "forty");

    // The digests as md5sum computes them from the UTF-16LE units.
    auto digest = [this](const CVString& key) {
        std::string bytes;
        for (int i = 0; i < key.GetLength(); ++i) {
            bytes += static_cast<char>(key.GetAt(i) & 0xFF);
            bytes += static_cast<char>(key.GetAt(i) >> 8);
        }
        const std::string f = dir.file("key.bin");
        tamor_test::WriteFileText(f, bytes);
        return Md5sum(f);
    };
    std::vector<std::string> keys = s.AllKeys();
    // Both lists are sorted because the order of digests is of no interest here.
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected = {k31, digest(long32), digest(StorageS(k40))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    CVString stored;
    EXPECT_EQ(CVDataStorage::StoredKey(StorageS(k40), stored), 1);
    EXPECT_EQ(A(stored), digest(StorageS(k40)));
    // An empty key has no stored form, which is why the put below is refused as well.
    EXPECT_EQ(CVDataStorage::StoredKey(CVString(), stored), 0);
    EXPECT_EQ(s.Put("", "x"), 0);
}

TEST_P(BothEngines, OldestAndNewestKeys) {
    Store s(GetParam());
    ASSERT_EQ(Open(s), 1);
    for (const char* k : {"a", "b", "c"}) ASSERT_EQ(s.Put(k, k), 1);
    // oldest first?, offset, count, keys listed
    struct Case {
        int newest, offset, count;
        std::vector<std::string> keys;
    } cases[] = {
        {0, 0, 5, {"a", "b", "c"}},
        {1, 0, 5, {"c", "b", "a"}},
        {0, 1, 1, {"b"}},
        {1, 1, 5, {"b", "a"}},
        {0, 3, 5, {}},
        {1, 0, 0, {}},
        {0, -1, 2, {}},
    };
    // The result is the number of keys listed, and a count past the end is cut short. With c, b, a
    // as the newest-first order, offset 1 and count 5 skip "c" and give "b", "a". An offset at the
    // end, a negative offset or a count of 0 gives no keys.
    for (const Case& c : cases) {
        Keys keys;
        int n = c.newest ? s->GetNewestKeys(keys, c.offset, c.count) : s->GetOldestKeys(keys, c.offset, c.count);
        EXPECT_EQ(n, static_cast<int>(c.keys.size())) << c.newest << " " << c.offset << " " << c.count;
        EXPECT_EQ(List(keys), c.keys) << c.newest << " " << c.offset << " " << c.count;
    }
}

TEST_P(BothEngines, TypedValuesRoundTripAsLittleEndianBytes) {
    Store s(GetParam());
    ASSERT_EQ(Open(s), 1);
    EXPECT_EQ(s->PutInt(StorageS("i"), -2), 1);
    EXPECT_EQ(s->PutUInt(StorageS("u"), 0xF1020304u), 1);
    // A "long" is 32 bits here whatever the platform's long is, so it takes four bytes in the
    // store.
    EXPECT_EQ(s->PutLong(StorageS("l"), 0x7FFFFFFF), 1);
    EXPECT_EQ(s->PutShort(StorageS("s"), -300), 1);
    EXPECT_EQ(s->PutInt64(StorageS("q"), 0x0102030405060708LL), 1);
    CVString text = StorageS("ab");
    text += static_cast<unsigned short>(0x5317);
    EXPECT_EQ(s->PutString(StorageS("t"), text), 1);
    EXPECT_EQ(s->PutString(StorageS("e"), CVString()), 0);  // an empty value is refused

    // key, bytes as stored
    const std::pair<const char*, std::string> bytes[] = {
        {"i", std::string("\xFE\xFF\xFF\xFF", 4)},
        {"u", std::string("\x04\x03\x02\xF1", 4)},
        {"l", std::string("\xFF\xFF\xFF\x7F", 4)},
        {"s", std::string("\xD4\xFE", 2)},
        {"q", std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)},
        {"t", std::string("a\0b\0\x17\x53", 6)},
    };
    // Reads the raw bytes, which pins the stored format that existing files depend on. For example
    // -300 is 0xFED4 and is stored as D4 FE, and the unit 0x5317 ends the text as 17 53. The
    // expected strings carry their lengths because some contain zero bytes.
    for (const auto& b : bytes) EXPECT_EQ(s.Get(b.first), b.second) << b.first;

    int32_t i = 0;
    uint32_t u = 0;
    int16_t sh = 0;
    int64_t q = 0;
    CVString t;
    EXPECT_EQ(s->GetInt(StorageS("i"), i), 1);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(s->GetUInt(StorageS("u"), u), 1);
    EXPECT_EQ(u, 0xF1020304u);
    // Reuses i, which still holds -2, so the check below also shows that the value was
    // overwritten.
    EXPECT_EQ(s->GetLong(StorageS("l"), i), 1);
    EXPECT_EQ(i, 0x7FFFFFFF);
    EXPECT_EQ(s->GetShort(StorageS("s"), sh), 1);
    EXPECT_EQ(sh, -300);
    EXPECT_EQ(s->GetInt64(StorageS("q"), q), 1);
    EXPECT_EQ(q, 0x0102030405060708LL);
    EXPECT_EQ(s->GetString(StorageS("t"), t), 1);
    EXPECT_EQ(t, text);

    // A value shorter than the type reads as nothing; a longer one gives
    // its first bytes.
    ASSERT_EQ(s.Put("three", std::string("\x01\x02\x03", 3)), 1);
    ASSERT_EQ(s.Put("one", std::string("\x41", 1)), 1);
    // The 77 shows that a failed read leaves the caller's variable untouched, so a default set
    // beforehand survives.
    i = 77;
    EXPECT_EQ(s->GetInt(StorageS("three"), i), 0);
    EXPECT_EQ(i, 77);
    // "i" holds four bytes, too few for the eight of an int64.
    EXPECT_EQ(s->GetInt64(StorageS("i"), q), 0);
    EXPECT_EQ(s->GetShort(StorageS("three"), sh), 1);
    // The first two of the bytes 01 02 03, low byte first, make 0x0201.
    EXPECT_EQ(sh, 0x0201);
    // A string needs at least one whole unit of two bytes. One byte gives nothing; three bytes
    // give one unit and the odd byte is dropped.
    EXPECT_EQ(s->GetString(StorageS("one"), t), 0);
    EXPECT_EQ(s->GetString(StorageS("three"), t), 1);
    EXPECT_EQ(t.GetLength(), 1);
    EXPECT_EQ(s->GetInt(StorageS("missing"), i), 0);
}

TEST_P(BothEngines, KeysWithQuotesAreJustKeys) {
    Store s(GetParam());
    ASSERT_EQ(Open(s), 1);
    // Each of these would change the meaning of a statement if it were pasted into SQL. As bound
    // parameters they are plain text and must come back unchanged.
    const std::string keys[] = {"it's", "a' OR '1'='1", "x'; DROP TABLE T; --"};
    for (const std::string& k : keys) EXPECT_EQ(s.Put(k, "v:" + k), 1) << k;
    EXPECT_EQ(s.Put("plain", "p"), 1);
    for (const std::string& k : keys) {
        EXPECT_EQ(s.Get(k), "v:" + k) << k;
        EXPECT_EQ(s->Exists(StorageS(k)), 1) << k;
    }
    // Keys match whole: "a'" is merely the beginning of the second key.
    EXPECT_EQ(s->Exists(StorageS("a'")), 0);
    // Pasted into a DELETE, this key would match every row. The other values must survive it,
    // leaving 4 - 1 = 3.
    EXPECT_EQ(s->Remove(StorageS(keys[1])), 1);
    EXPECT_EQ(s.Get("plain"), "p");
    EXPECT_EQ(s.Get(keys[2]), "v:" + keys[2]);
    EXPECT_EQ(s->GetCount(), 3);
}

TEST_P(BothEngines, RemoveClearAndCount) {
    Store s(GetParam());
    ASSERT_EQ(Open(s), 1);
    EXPECT_EQ(s->Remove(StorageS("a")), 0);
    for (const char* k : {"a", "b", "c"}) ASSERT_EQ(s.Put(k, k), 1);
    EXPECT_EQ(s->GetCount(), 3);
    EXPECT_EQ(s->Remove(StorageS("b")), 1);
    // Removing a key that is no longer there reports 0, the same as on the empty store above.
    EXPECT_EQ(s->Remove(StorageS("b")), 0);
    EXPECT_EQ(s->Exists(StorageS("b")), 0);
    EXPECT_EQ(s->GetCount(), 2);
    Keys notEmpty;
    CVString x = StorageS("x");
    notEmpty.Add(x);
    // Asking for keys with an array that already has an entry is refused, not appended to.
    EXPECT_EQ(s->GetKeys(notEmpty), 0);
    // The store stays open after Clear and takes new values without another Init. The reopening
    // below shows that "a" and "c" do not come back from the files.
    EXPECT_EQ(s->Clear(), 1);
    EXPECT_EQ(s->GetCount(), 0);
    EXPECT_EQ(s.Get("a"), "<missing>");
    EXPECT_EQ(s.Put("d", "4"), 1);
    EXPECT_EQ(s->UnInit(), 1);
    ASSERT_EQ(s->ReInit(), 1);
    EXPECT_EQ(s.Get("d"), "4");
    EXPECT_EQ(s->GetCount(), 1);
}

TEST(SqliteStorage, APutOfAKeyAgainAddsARow) {
    TempDir dir;
    Store s(kDataStorageSqliteClassId);
    // A memory count of 0 sends every read to the table, so the results below are those of the
    // rows themselves.
    ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 0, 100, -1), 1);
    EXPECT_EQ(s.Put("k", "one"), 1);
    EXPECT_EQ(s.Put("k", "two"), 1);
    EXPECT_EQ(s->GetCount(), 2);
    EXPECT_EQ(s.AllKeys(), (std::vector<std::string>{"k", "k"}));
    // Of the two rows, the one put first answers the read.
    EXPECT_EQ(s.Get("k"), "one");
    EXPECT_EQ(s->Remove(StorageS("k")), 1);  // every row of the key
    EXPECT_EQ(s->GetCount(), 0);
}

// The stores are caches and settings: a damaged file is set aside beside
// the store, byte for byte, and the store starts empty and works.
TEST(SqliteStorage, ADamagedFileIsSetAsideAndTheStoreStartsEmpty) {
    // damage done to a store of 300 values of 1 KiB (some 80 pages)
    const struct {
        const char* what;
        void (*spoil)(const std::string& file);
    } cases[] = {
        // what | spoil
        {"zeroed",
         [](const std::string& f) {
             // Mode "r+b" writes over the file without cutting it first. 100 blocks of 4096 bytes
             // are more than the roughly 80 pages in use, so no original byte is left.
             std::FILE* o = std::fopen(f.c_str(), "r+b");
             std::string z(4096, '\0');
             for (int i = 0; i < 100; ++i) std::fwrite(z.data(), 1, z.size(), o);
             std::fclose(o);
         }},
        {"cut in half", [](const std::string& f) { EXPECT_EQ(truncate(f.c_str(), 160 * 1024), 0); }},
        {"header overwritten",
         [](const std::string& f) {
             std::FILE* o = std::fopen(f.c_str(), "r+b");
             // Covers exactly the 16 bytes of the text with which an SQLite database file begins;
             // the pages after it stay intact.
             std::fwrite("not a database!!", 1, 16, o);
             std::fclose(o);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.file("T.sdb");
        {
            // The inner scope closes the store before the damage is done, so all 300 rows are in
            // the file and no open connection holds it.
            Store s(kDataStorageSqliteClassId);
            ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 0, 1000, -1), 1);
            for (int i = 0; i < 300; ++i)
                s.Put("k" + std::to_string(i), std::string(1024, static_cast<char>('a' + i % 26)));
        }
        EXPECT_EQ(CountRows(file, "T"), 300);
        c.spoil(file);
        // Taken before the next Init, which moves the file, so that the copy set aside can be
        // compared with it.
        const std::string spoilt = Md5sum(file);
        Store s(kDataStorageSqliteClassId);
        ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 0, 1000, -1), 1);
        EXPECT_EQ(s->GetCount(), 0);
        EXPECT_EQ(s.Put("new", "value"), 1);
        EXPECT_EQ(s.Get("new"), "value");
        EXPECT_EQ(Md5sum(file + ".damaged"), spoilt);
    }
    // A sound file stays where it is.
    TempDir dir;
    {
        Store s(kDataStorageSqliteClassId);
        ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 0, 10, -1), 1);
        s.Put("k", "v");
    }
    Store s(kDataStorageSqliteClassId);
    ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 0, 10, -1), 1);
    EXPECT_EQ(s.Get("k"), "v");
    // md5sum finds no such file and the digest is empty, so nothing was moved aside.
    EXPECT_EQ(Md5sum(dir.file("T.sdb.damaged")), "");
}

TEST(SqliteStorage, The41stPendingChangeIsCommittedByTheNextRead) {
    TempDir dir;
    const std::string file = dir.file("T.sdb");
    Store s(kDataStorageSqliteClassId);
    // With a memory level, a get could be answered without a database read and would then not
    // trigger the commit. The count of 0 rules that out.
    ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 0, 100, -1), 1);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(s.Put("k" + std::to_string(i), "v"), 1);
    EXPECT_EQ(s.Get("k0"), "v");
    EXPECT_EQ(CountRows(file, "T"), 0);  // 40 pending: the read does not commit
    ASSERT_EQ(s.Put("k40", "v"), 1);
    EXPECT_EQ(CountRows(file, "T"), 0);  // nor does the 41st change itself
    EXPECT_EQ(s.Get("missing"), "<missing>");
    EXPECT_EQ(CountRows(file, "T"), 0);  // a read that finds nothing commits nothing
    EXPECT_EQ(s.Get("k7"), "v");
    EXPECT_EQ(CountRows(file, "T"), 41);
    // The transaction has ended: each change is now committed by itself.
    ASSERT_EQ(s.Put("k41", "v"), 1);
    // 41 + 1: no commit was called, yet the other connection sees the row at once.
    EXPECT_EQ(CountRows(file, "T"), 42);
    // A batch opens one again, and the next commit ends it.
    EXPECT_EQ(s->BeginBatch(), 1);
    ASSERT_EQ(s.Put("k42", "v"), 1);
    ASSERT_EQ(s.Put("k43", "v"), 1);
    EXPECT_EQ(CountRows(file, "T"), 42);
    EXPECT_EQ(s->Commit(), 1);
    EXPECT_EQ(CountRows(file, "T"), 44);
    ASSERT_EQ(s.Put("k44", "v"), 1);
    EXPECT_EQ(CountRows(file, "T"), 45);
    // Commit and UnInit end what Init and Clear begin.
    EXPECT_EQ(s->Clear(), 1);
    // Clear has committed the emptied table and begun a new transaction. The other connection
    // therefore sees 0 rows, not the earlier 45, and does not see "c" until the Commit below.
    ASSERT_EQ(s.Put("c", "v"), 1);
    EXPECT_EQ(CountRows(file, "T"), 0);
    EXPECT_EQ(s->BeginBatch(), 1);  // joins the transaction Clear began
    ASSERT_EQ(s.Put("c2", "v"), 1);
    EXPECT_EQ(CountRows(file, "T"), 0);
    EXPECT_EQ(s->Commit(), 1);
    EXPECT_EQ(CountRows(file, "T"), 2);
    ASSERT_EQ(s->ReInit(), 1);
    ASSERT_EQ(s.Put("d", "v"), 1);
    // "c" and "c2" were committed before, and closing commits "d", which makes 3.
    EXPECT_EQ(s->UnInit(), 1);
    EXPECT_EQ(CountRows(file, "T"), 3);
}

// A change the disk refuses can take the open transaction with it: SQLite
// rolls it back, so the change before it is lost too, and the commit says
// so instead of finding nothing to commit.
TEST(SqliteStorage, ACommitSaysTheChangesAFailedChangeRolledBack) {
    TempDir dir;
    const std::string file = dir.file("T.sdb");
    Store s(kDataStorageSqliteClassId);
    ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 0, 100, -1), 1);
    ASSERT_EQ(s.Put("kept", "1"), 1);
    ASSERT_EQ(s->Commit(), 1);
    ASSERT_EQ(s->BeginBatch(), 1);
    ASSERT_EQ(s.Put("before", "2"), 1);
    {
        // Lasts just for this block. The disk accepts writes again before the Commit below, so the
        // failure that Commit reports is the remembered one and not a new one.
        tamor_test::FileSizeLimit full(0);
        EXPECT_EQ(s.Put("refused", std::string(100000, 'x')), 0);
    }
    // Empties the last failure, so the message read next can only come from the Commit.
    _tamor_vi::VClearLastFailure();
    EXPECT_EQ(s->Commit(), 0);
    const std::string said = _tamor_vi::VLastFailure().message;
    EXPECT_NE(said.find(file + ": the changes were not kept: "), std::string::npos) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
    // "kept" was committed before the batch; "before" went with the rolled-back transaction.
    EXPECT_EQ(CountRows(file, "T"), 1);
    // Said once: the changes after it commit as usual.
    ASSERT_EQ(s.Put("after", "3"), 1);
    EXPECT_EQ(s->Commit(), 1);
    EXPECT_EQ(CountRows(file, "T"), 2);
    EXPECT_EQ(s.Get("before"), "<missing>");
}

// A reader of the file (another connection in the middle of a read) holds
// it when a batch is committed: the commit waits for the read to end instead
// of failing and leaving the batch uncommitted.
TEST(SqliteStorage, ACommitWaitsForAReaderOfTheFile) {
    TempDir dir;
    const std::string file = dir.file("T.sdb");
    Store s(kDataStorageSqliteClassId);
    ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 0, 100, -1), 1);
    ASSERT_EQ(s.Put("before", "v"), 1);
    EXPECT_EQ(s->BeginBatch(), 1);
    ASSERT_EQ(s.Put("a", "v"), 1);
    ASSERT_EQ(s.Put("b", "v"), 1);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
    // The explicit begin is needed: a select alone would give up its lock on the file as soon as
    // it finished, while inside a transaction the lock stays until the commit.
    ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from T;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The lock has to be released from another thread, because this one is waiting inside Commit.
    // Until the join the reader connection belongs to that thread.
    std::thread done([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sqlite3_exec(reader, "commit", nullptr, nullptr, nullptr);
    });
    // Must stay an EXPECT: a failing ASSERT would return with the thread still joinable, and its
    // destructor would end the whole test program.
    EXPECT_EQ(s->Commit(), 1);
    done.join();
    sqlite3_close(reader);
    EXPECT_EQ(CountRows(file, "T"), 3);
}

TEST(SqliteStorage, DestroyDropsTheTableAndLaterPutsReachOnlyMemory) {
    TempDir dir;
    const std::string file = dir.file("T.sdb");
    // One round with a memory level and one without, on the same database file. Only the first has
    // anywhere to put a value once the table is gone.
    for (int memory : {4, 0}) {
        Store s(kDataStorageSqliteClassId);
        ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), memory, 100, -1), 1);
        ASSERT_EQ(s.Put("a", "1"), 1);
        EXPECT_EQ(s->Destroy(), 1);
        // The 0 also shows that the file is still a readable database, since an unreadable one
        // would count as -1.
        EXPECT_EQ(CountRows(file, "sqlite_master", " WHERE name = 'T'"), 0);
        EXPECT_EQ(s.Put("b", "2"), memory ? 1 : 0) << memory;
        EXPECT_EQ(s.Get("b"), memory ? "2" : "<missing>") << memory;
        EXPECT_EQ(s.Get("a"), "<missing>") << memory;
        // The count comes from the table, so "b", held in memory in the first round, is not
        // counted.
        EXPECT_EQ(s->GetCount(), 0);
        // Init makes the table again.
        ASSERT_EQ(s->ReInit(), 1);
        EXPECT_EQ(CountRows(file, "sqlite_master", " WHERE name = 'T'"), 1);
    }
}

TEST(SqliteStorage, TheTableAndIndexAreMadeAsTheSchemaSays) {
    TempDir dir;
    {
        Store s(kDataStorageSqliteClassId);
        // The path ends in "/" here, unlike in the other tests; the file must still be found as
        // DTTempdat.sdb in that folder.
        ASSERT_EQ(s->Init(StorageS(dir.path() + "/"), StorageS("DTTempdat"), StorageS("fifo"), 16, 20480, -1), 1);
        ASSERT_EQ(s.Put("k", "v"), 1);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("DTTempdat.sdb").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type IN ('table','index') ORDER BY name", -1,
                           &st, nullptr),
        SQLITE_OK);
    std::vector<std::string> rows;
    // SQLite keeps the text of a CREATE statement as it was written, so the comparison below
    // covers spacing too. The sql column is null for indexes SQLite makes by itself, hence the
    // check before it is used.
    while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* sql = sqlite3_column_text(st, 1);
        rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + ": " +
                       (sql ? reinterpret_cast<const char*>(sql) : ""));
    }
    sqlite3_finalize(st);
    sqlite3_stmt* v = nullptr;
    int autoVacuum = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA auto_vacuum", -1, &v, nullptr) == SQLITE_OK && sqlite3_step(v) == SQLITE_ROW)
        autoVacuum = sqlite3_column_int(v, 0);
    sqlite3_finalize(v);
    sqlite3_close(db);
    // sqlite_sequence is not created by the store: SQLite adds it for AUTOINCREMENT. It sorts last
    // because upper-case letters come before lower-case ones.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "DTTempdat: CREATE TABLE DTTempdat ( id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(64), "
                        "value blob )",
                        "DTTempdat_idx_key: CREATE INDEX DTTempdat_idx_key ON DTTempdat( key )",
                        "sqlite_sequence: CREATE TABLE sqlite_sequence(name,seq)",
                    }));
    // 1 is full auto-vacuum. The setting is kept in the file, so this separate connection can read
    // it, and it has to be chosen before the first table is made.
    EXPECT_EQ(autoVacuum, 1);
}

TEST(FileStorage, DestroyDeletesBothFiles) {
    TempDir dir;
    Store s(kDataStorageFileClassId);
    ASSERT_EQ(s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 4, 100, 1 << 20), 1);
    ASSERT_EQ(s.Put("a", std::string(3000, 'a')), 1);
    // 3000 bytes take two blocks of 2048, and block 0 comes before them: 3 * 2048 = 6144.
    EXPECT_EQ(s->GetSize(), 3 * 2048);
    EXPECT_EQ(s->Destroy(), 1);
    EXPECT_TRUE(tamor_test::ReadFileBytes(dir.file("T.idx")).empty());
    EXPECT_TRUE(tamor_test::ReadFileBytes(dir.file("T.dat")).empty());
    EXPECT_EQ(s->Destroy(), 0);  // nothing left to delete
    // Unlike the SQLite engine, a destroyed file store refuses puts even though it was given a
    // memory level.
    EXPECT_EQ(s.Put("b", "2"), 0);
}

// The file engine on a full disk (4 KiB: block 0 and block 1 of the block
// file). A value the block file cannot grow for is refused; a commit whose
// index the disk refuses leaves the older index, which the next open reads.
// Over a thousand blocks freed first make the index longer than 4 KiB, and
// free block 1 first, where the next value is written in place.
TEST(FileStorage, WhatTheDiskRefusesIsSaidAndTheOlderValuesStay) {
    TempDir dir;
    const auto open = [&dir](Store& s) {
        return s->Init(StorageS(dir.path()), StorageS("T"), StorageS("fifo"), 2, 100, -1);
    };
    const auto said = [] { return std::string(_tamor_vi::VLastFailure().message); };
    {
        Store s(kDataStorageFileClassId);
        ASSERT_EQ(open(s), 1);
        // 1025 blocks hold 2,099,200 bytes, so this value needs 1026 of them. It goes in before
        // "old" and is removed after it, which leaves its blocks free at the front of the file.
        ASSERT_EQ(s.Put("freed", std::string(2100000, 'f')), 1);
        ASSERT_EQ(s.Put("old", "before"), 1);
        ASSERT_EQ(s->Remove(StorageS("freed")), 1);
    }
    {
        Store s(kDataStorageFileClassId);
        ASSERT_EQ(open(s), 1);
        // Set after the open, so the store starts from the sound index written by the scope above.
        tamor_test::FileSizeLimit full(4096);
        _tamor_vi::VClearLastFailure();
        // Needs 1465 blocks, more than the 1026 that were freed, so the file would have to grow.
        EXPECT_EQ(s.Put("grows", std::string(3000000, 'g')), 0);
        EXPECT_EQ(said(), dir.file("T.dat") + ": the value cannot be written: File too large");
        EXPECT_EQ(s.Get("grows"), "<missing>");
        ASSERT_EQ(s.Put("new", "in block 1"), 1);
        _tamor_vi::VClearLastFailure();
        EXPECT_EQ(s->Commit(), 0);
        EXPECT_EQ(said(), "cannot write " + dir.file("T.idx") + ": File too large");
    }
    Store s(kDataStorageFileClassId);
    ASSERT_EQ(open(s), 1);
    // "new" did reach block 1, but the older index does not name it, so it does not exist for this
    // store.
    EXPECT_EQ(s.AllKeys(), std::vector<std::string>{"old"});
    EXPECT_EQ(s.Get("old"), "before");
    ASSERT_EQ(s.Put("new", "in block 1"), 1);
    EXPECT_EQ(s->Commit(), 1);
    EXPECT_EQ(s.Get("new"), "in block 1");
}

TEST(StorageComponent, QueryInterfaceAnswersBothClassIds) {
    Store s(kDataStorageSqliteClassId);
    int sentinel = 0;
    // Points at something known, so a refused call that still wrote to the output would be
    // noticed.
    void* out = &sentinel;
    EXPECT_EQ(s->QueryInterface(StorageS("tamor_base_datastorage_other_engine"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, &sentinel);
    // Either id is answered, whichever engine the store was made with, and both give the same
    // interface pointer.
    for (const char* id : {kDataStorageSqliteClassId, kDataStorageFileClassId}) {
        EXPECT_EQ(s->QueryInterface(StorageS(id), &out), VCOM_OK);
        EXPECT_EQ(out, static_cast<void*>(static_cast<IVDataStorageInterface*>(s.operator->())));
        // Each successful query adds a reference. Giving it back leaves 1, the one the Store
        // releases at the end of the scope.
        EXPECT_EQ(s->Release(), 1);
    }
    out = &sentinel;
    EXPECT_EQ(CreateDataStorageInstance(StorageS("tamor_map_style_engine"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(CreateDataStorageInstance(StorageS(kDataStorageFileClassId), nullptr), VCOM_NOTIMPL);
}

}  // namespace
