#include "framework/storage/GridDataCache.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using _tamor_framework::CGridDataCache;
using _tamor_framework::GridBlocksFor;
using _tamor_vi::CVArray;
using _tamor_vi::CVString;
using tamor_test::ReadFileBytes;
using tamor_test::TempDir;
using Bytes = std::vector<unsigned char>;

CVString S(const std::string& ascii) { return CVString(ascii.c_str()); }

// A value whose bytes tell where they come from.
Bytes Value(int length, int seed) {
    Bytes v(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<unsigned char>(seed * 31 + i * 7 + i / 251);
    return v;
}

// The value under key, or an empty vector for a miss.
Bytes GetBytes(CGridDataCache& c, const CVString& key) {
    int n = -1;
    unsigned char* p = c.Get(key, &n);
    if (!p) {
        EXPECT_EQ(n, 0);
        return {};
    }
    Bytes v(p, p + n);
    VFREE(p);
    return v;
}

int Put(CGridDataCache& c, const std::string& key, const Bytes& v) {
    return c.Put(S(key), v.data(), static_cast<int>(v.size()), 1);
}

uint32_t Word(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The index file as its layout says, read here byte by byte.
struct IndexFile {
    struct Entry {
        std::u16string key;
        uint32_t first = 0;
        int32_t length = 0;
        bool operator==(const Entry& o) const { return key == o.key && first == o.first && length == o.length; }
    };
    uint32_t mark = 0;
    std::vector<Entry> entries;
    std::vector<uint32_t> freeBlocks;
    std::size_t size = 0;

    static IndexFile Read(const std::string& path) {
        IndexFile f;
        Bytes b = ReadFileBytes(path);
        f.size = b.size();
        if (b.size() < 64) return f;
        f.mark = Word(b, 4);
        uint32_t n = Word(b, 8);
        std::size_t at = 64;
        for (uint32_t i = 0; i < n && at + 84 <= b.size(); ++i, at += 84) {
            Entry e;
            for (int k = 0; k < 32 && (b[at + 2 * k] | b[at + 2 * k + 1]); ++k)
                e.key += static_cast<char16_t>(b[at + 2 * k] | b[at + 2 * k + 1] << 8);
            e.first = Word(b, at + 64);
            e.length = static_cast<int32_t>(Word(b, at + 72));
            f.entries.push_back(e);
        }
        if (at + 4 <= b.size()) {
            uint32_t m = Word(b, at);
            for (uint32_t i = 0; i < m && at + 8 + 4 * i <= b.size(); ++i)
                f.freeBlocks.push_back(Word(b, at + 4 + 4 * i));
        }
        return f;
    }
};

class FileCache : public ::testing::Test {
protected:
    std::string Base(const std::string& name = "t") const { return dir.file(name); }
    int Open(CGridDataCache& c, int memory, int files, int limit, const std::string& name = "t") {
        return c.Init(S(Base(name) + ".idx"), S(Base(name) + ".dat"), memory, files, limit);
    }
    std::size_t DatSize(const std::string& name = "t") const { return ReadFileBytes(Base(name) + ".dat").size(); }
    TempDir dir;
};

TEST(MemoryCache, CapacityZeroOrOneHoldsTwoAndEvictsTheLeastRecentlyUsed) {
    for (int capacity : {0, 1, 2}) {
        CGridDataCache c;
        ASSERT_EQ(c.Init(CVString(), CVString(), capacity, 0, 0), 1);
        EXPECT_EQ(Put(c, "a", Value(10, 1)), 1);
        EXPECT_EQ(Put(c, "b", Value(10, 2)), 1);
        // Reading a makes b the least recently used.
        EXPECT_EQ(GetBytes(c, S("a")), Value(10, 1));
        EXPECT_EQ(Put(c, "c", Value(10, 3)), 1);
        EXPECT_EQ(GetBytes(c, S("b")), Bytes()) << capacity;
        EXPECT_EQ(GetBytes(c, S("a")), Value(10, 1)) << capacity;
        EXPECT_EQ(GetBytes(c, S("c")), Value(10, 3)) << capacity;
        CVArray<CVString, CVString&> keys;
        EXPECT_EQ(c.GetKeys(keys), 1);
        ASSERT_EQ(keys.GetSize(), 2);
        EXPECT_EQ(keys[0], S("c"));
        EXPECT_EQ(keys[1], S("a"));
    }
}

TEST(MemoryCache, TheFirstValueOfAKeyStaysAndRefusalsChangeNothing) {
    CGridDataCache c;
    EXPECT_EQ(Put(c, "a", Value(5, 1)), 0);  // not initialised
    EXPECT_EQ(c.Init(CVString(), CVString(), -1, 0, 0), 0);
    EXPECT_EQ(c.Init(CVString(), CVString(), 4, -1, 0), 0);
    ASSERT_EQ(c.Init(CVString(), CVString(), 4, 0, 0), 1);
    EXPECT_EQ(Put(c, "a", Value(5, 1)), 1);
    EXPECT_EQ(Put(c, "a", Value(9, 2)), 1);
    EXPECT_EQ(GetBytes(c, S("a")), Value(5, 1));

    const std::string k32(32, 'k'), k33(33, 'k');
    const Bytes v = Value(3, 3);
    EXPECT_EQ(Put(c, k32, v), 1);
    EXPECT_EQ(GetBytes(c, S(k32)), v);
    EXPECT_EQ(Put(c, k33, v), 0);
    EXPECT_EQ(c.Put(CVString(), v.data(), 3, 0), 0);
    EXPECT_EQ(c.Put(S("n"), nullptr, 3, 0), 0);
    EXPECT_EQ(c.Put(S("n"), v.data(), 0, 0), 0);
    EXPECT_EQ(c.Exists(S("n")), 0);

    EXPECT_EQ(c.Remove(S("a"), 1), 1);
    EXPECT_EQ(c.Remove(S("a"), 1), 0);
    EXPECT_EQ(c.Exists(S("a")), 0);
    EXPECT_EQ(Put(c, "a", Value(9, 2)), 1);
    EXPECT_EQ(GetBytes(c, S("a")), Value(9, 2));
    EXPECT_EQ(c.Clear(), 1);
    CVArray<CVString, CVString&> keys;
    EXPECT_EQ(c.GetKeys(keys), 0);
    EXPECT_EQ(c.GetFileSize(), 0);
}

TEST(GridBlocks, OneBlockUpTo1976BytesThenOneMorePer2040) {
    // length, blocks: 1,976 bytes fill a first block; each following block
    // holds 2,040 more.
    const int cases[][2] = {{1, 1}, {1976, 1}, {1977, 2}, {4016, 2}, {4017, 3}, {6056, 3}, {6057, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(GridBlocksFor(c[0]), c[1]) << c[0];
        EXPECT_EQ(GridBlocksFor(c[0]), (c[0] + 64 + 2039) / 2040) << c[0];
    }
    EXPECT_EQ(GridBlocksFor(0), 0);
}

TEST_F(FileCache, ValuesTakeTheirBlocksInTheBlockFile) {
    // length, blocks it adds to a new block file (block 0 alone)
    const int cases[][2] = {{1976, 1}, {1977, 2}, {4016, 2}, {4017, 3}};
    int n = 0;
    for (const auto& k : cases) {
        const std::string name = "v" + std::to_string(n++);
        CGridDataCache c;
        ASSERT_EQ(Open(c, 2, 10, 1 << 20, name), 1);
        EXPECT_EQ(DatSize(name), 2048u);
        const Bytes v = Value(k[0], n);
        ASSERT_EQ(Put(c, "key", v), 1);
        EXPECT_EQ(c.GetFileSize(), 2048 * (1 + k[1])) << k[0];
        c.Release();
        EXPECT_EQ(DatSize(name), 2048u * (1 + k[1])) << k[0];
        // Read back from the file level alone.
        ASSERT_EQ(Open(c, 2, 10, 1 << 20, name), 1);
        EXPECT_EQ(GetBytes(c, S("key")), v) << k[0];
    }
}

TEST_F(FileCache, CloseWritesTheIndexAndReopeningKeepsKeysBlocksAndFreeList) {
    CGridDataCache c;
    ASSERT_EQ(Open(c, 2, 8, 1 << 20), 1);
    // While open the index is marked 0.
    EXPECT_EQ(IndexFile::Read(Base() + ".idx").mark, 0u);
    const int lengths[] = {100, 3000, 5000, 1976, 1977};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Put(c, "k" + std::to_string(i), Value(lengths[i], i)), 1);
    EXPECT_EQ(c.Remove(S("k1"), 1), 1);    // two blocks to the free list
    EXPECT_EQ(c.Remove(S("nope"), 1), 0);  // changes nothing
    EXPECT_EQ(GetBytes(c, S("k0")), Value(100, 0));
    c.Release();

    IndexFile first = IndexFile::Read(Base() + ".idx");
    EXPECT_EQ(first.mark, 1010u);
    ASSERT_EQ(first.entries.size(), 4u);
    EXPECT_EQ(first.entries[0].key, u"k0");  // most recently used first
    EXPECT_EQ(first.entries[0].length, 100);
    EXPECT_EQ(first.entries[1].key, u"k4");
    EXPECT_EQ(first.entries[3].key, u"k2");
    EXPECT_EQ(first.freeBlocks.size(), 2u);
    EXPECT_EQ(first.size, 64u + 4 * 84 + 4 + 2 * 4);

    ASSERT_EQ(Open(c, 2, 8, 1 << 20), 1);
    c.Release();
    IndexFile second = IndexFile::Read(Base() + ".idx");
    EXPECT_EQ(second.mark, 1010u);
    EXPECT_EQ(second.entries, first.entries);
    EXPECT_EQ(second.freeBlocks, first.freeBlocks);

    ASSERT_EQ(Open(c, 2, 8, 1 << 20), 1);
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(GetBytes(c, S("k" + std::to_string(i))), Value(lengths[i], i)) << i;
    EXPECT_EQ(GetBytes(c, S("k1")), Bytes());
    // The freed blocks are used again before the file grows.
    const int before = c.GetFileSize();
    ASSERT_EQ(Put(c, "k5", Value(3000, 5)), 1);
    EXPECT_EQ(c.GetFileSize(), before);
}

// A child process opens the store, runs `work` on it and is killed there
// (SIGKILL: nothing of the cache runs after it); true when it died so.
bool KilledWhileOpen(const std::function<bool(CGridDataCache&)>& work,
                     const std::function<int(CGridDataCache&)>& open) {
    const pid_t child = fork();
    if (child == 0) {
        CGridDataCache c;
        if (open(c) != 1 || !work(c)) _exit(3);
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST_F(FileCache, AStoreKilledWhileOpenKeepsTheValuesOfItsLastCommit) {
    const auto open = [&](CGridDataCache& c) { return Open(c, 2, 8, 1 << 20); };
    {
        CGridDataCache c;
        ASSERT_EQ(open(c), 1);
        ASSERT_EQ(Put(c, "a", Value(5000, 1)), 1);
        ASSERT_EQ(Put(c, "b", Value(100, 2)), 1);
    }
    // Killed while reading only: the index on disk is the one of the last
    // close, marked open.
    ASSERT_TRUE(KilledWhileOpen([](CGridDataCache& c) { return GetBytes(c, S("b")) == Value(100, 2); }, open));
    ASSERT_EQ(IndexFile::Read(Base() + ".idx").mark, 0u);
    const std::size_t datBefore = DatSize();
    {
        CGridDataCache c;
        ASSERT_EQ(open(c), 1);
        EXPECT_EQ(GetBytes(c, S("a")), Value(5000, 1));
        EXPECT_EQ(GetBytes(c, S("b")), Value(100, 2));
    }
    EXPECT_EQ(DatSize(), datBefore);

    // Killed after a commit and changes that were never committed: a new
    // value (three blocks), a removed one, a committed value read again.
    ASSERT_TRUE(KilledWhileOpen(
        [](CGridDataCache& c) {
            return Put(c, "c", Value(4500, 3)) == 1 && c.Commit() == 1 && Put(c, "d", Value(5000, 4)) == 1 &&
                   c.Remove(S("b"), 1) == 1 && GetBytes(c, S("c")) == Value(4500, 3);
        },
        open));
    const std::size_t datKilled = DatSize();
    CGridDataCache c;
    ASSERT_EQ(open(c), 1);
    EXPECT_EQ(GetBytes(c, S("a")), Value(5000, 1));
    EXPECT_EQ(GetBytes(c, S("c")), Value(4500, 3));
    // Never committed, and removed before the kill: missed, not misread.
    EXPECT_EQ(GetBytes(c, S("d")), Bytes());
    EXPECT_EQ(GetBytes(c, S("b")), Bytes());
    // The blocks d and b held are free again: four new blocks of values fit
    // without the file growing.
    ASSERT_EQ(Put(c, "e", Value(5000, 5)), 1);
    ASSERT_EQ(Put(c, "f", Value(100, 6)), 1);
    EXPECT_EQ(DatSize(), datKilled);
    c.Release();
    ASSERT_EQ(open(c), 1);
    for (const auto& [key, length, seed] :
         {std::tuple<const char*, int, int>{"a", 5000, 1}, {"c", 4500, 3}, {"e", 5000, 5}, {"f", 100, 6}})
        EXPECT_EQ(GetBytes(c, S(key)), Value(length, seed)) << key;
}

TEST_F(FileCache, FilesAnotherStoreHasOpenAreNeitherReadNorReset) {
    CGridDataCache first;
    ASSERT_EQ(Open(first, 2, 8, 1 << 20), 1);
    ASSERT_EQ(Put(first, "a", Value(3000, 1)), 1);
    CGridDataCache second;
    _tamor_vi::VClearLastFailure();
    EXPECT_EQ(Open(second, 2, 8, 1 << 20), 0);
    EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message), Base() + ".dat: in use by another open store");
    EXPECT_EQ(GetBytes(first, S("a")), Value(3000, 1));
    ASSERT_EQ(Put(first, "b", Value(100, 2)), 1);
    first.Release();
    ASSERT_EQ(Open(second, 2, 8, 1 << 20), 1);
    EXPECT_EQ(GetBytes(second, S("a")), Value(3000, 1));
    EXPECT_EQ(GetBytes(second, S("b")), Value(100, 2));
}

TEST_F(FileCache, AFileCapacityOfOneMakesAnIndexOfTwoEntries) {
    CGridDataCache c;
    ASSERT_EQ(Open(c, 2, 1, 1 << 20), 1);
    EXPECT_EQ(ReadFileBytes(Base() + ".idx").size(), 64u + 2 * 84);
}

TEST_F(FileCache, ASizeLimitOf8192BytesKeepsTheBlockFileAtFourBlocks) {
    CGridDataCache c;
    ASSERT_EQ(Open(c, 2, 16, 8192), 1);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Put(c, "k" + std::to_string(i), Value(1000, i)), 1) << i;
        EXPECT_LE(c.GetFileSize(), 4 * 2048) << i;
    }
    EXPECT_EQ(c.GetFileSize(), 4 * 2048);
    // The memory level holds 2; the file level the last three values.
    CVArray<CVString, CVString&> keys;
    ASSERT_EQ(c.GetKeys(keys), 1);
    ASSERT_EQ(keys.GetSize(), 3);
    EXPECT_EQ(keys[0], S("k9"));
    EXPECT_EQ(keys[2], S("k7"));
    // A two-block value frees the two least recently used values.
    ASSERT_EQ(Put(c, "big", Value(3000, 20)), 1);
    EXPECT_EQ(c.GetFileSize(), 4 * 2048);
    c.Release();
    ASSERT_EQ(Open(c, 2, 16, 8192), 1);
    EXPECT_EQ(GetBytes(c, S("big")), Value(3000, 20));
    EXPECT_EQ(GetBytes(c, S("k9")), Value(1000, 9));
    EXPECT_EQ(GetBytes(c, S("k8")), Bytes());
    // A value that can never fit fails at once and frees nothing.
    EXPECT_EQ(Put(c, "huge", Value(7000, 21)), 0);
    EXPECT_EQ(GetBytes(c, S("k9")), Value(1000, 9));
    EXPECT_EQ(GetBytes(c, S("big")), Value(3000, 20));
}

TEST_F(FileCache, AKeyOf32UnitsFillsItsField) {
    const std::string key(32, 'q');
    CGridDataCache c;
    ASSERT_EQ(Open(c, 2, 4, 1 << 20), 1);
    ASSERT_EQ(Put(c, key, Value(50, 1)), 1);
    c.Release();
    const Bytes idx = ReadFileBytes(Base() + ".idx");
    ASSERT_GE(idx.size(), 64u + 84);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(idx[64 + 2 * k], 'q') << k;
    EXPECT_EQ(Word(idx, 64 + 64), 1u);  // first block, right after the key
    const Bytes dat = ReadFileBytes(Base() + ".dat");
    for (int k = 0; k < 32; ++k) EXPECT_EQ(dat[2048 + 8 + 2 * k], 'q') << k;
    ASSERT_EQ(Open(c, 2, 4, 1 << 20), 1);
    EXPECT_EQ(GetBytes(c, S(key)), Value(50, 1));
}

TEST_F(FileCache, TheMemoryLevelSitsInFrontOfTheFileLevel) {
    CGridDataCache c;
    ASSERT_EQ(Open(c, 2, 8, 1 << 20), 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Put(c, "k" + std::to_string(i), Value(300, i)), 1);
    // Only in memory: not written through.
    const Bytes m = Value(10, 9);
    ASSERT_EQ(c.Put(S("mem"), m.data(), 10, 0), 1);
    CVArray<CVString, CVString&> keys;
    ASSERT_EQ(c.GetKeys(keys), 1);
    ASSERT_EQ(keys.GetSize(), 6);
    EXPECT_EQ(keys[0], S("k4"));
    EXPECT_EQ(keys[5], S("mem"));
    EXPECT_EQ(GetBytes(c, S("k0")), Value(300, 0));  // from the file
    EXPECT_EQ(c.Remove(S("k0"), 0), 1);              // memory only
    EXPECT_EQ(GetBytes(c, S("k0")), Value(300, 0));
    EXPECT_EQ(c.Remove(S("k0"), 1), 1);
    EXPECT_EQ(c.Exists(S("k0")), 0);
    EXPECT_EQ(c.Clear(), 1);
    EXPECT_EQ(c.Exists(S("k1")), 0);
    EXPECT_EQ(c.GetFileSize(), 2048);
}

// ---- damaged files ----------------------------------------------------------

// Three values of one, two and three blocks in a closed store, and what a
// damaged copy of it gives.
class DamagedStore : public FileCache {
protected:
    void SetUp() override {
        CGridDataCache c;
        ASSERT_EQ(Open(c, 2, 8, 1 << 20, "good"), 1);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(Put(c, key(i), Value(lengths[i], i)), 1);
        ASSERT_EQ(Put(c, "gone", Value(100, 7)), 1);
        ASSERT_EQ(c.Remove(S("gone"), 1), 1);  // one free block
        c.Release();
        idx = ReadFileBytes(Base("good") + ".idx");
        dat = ReadFileBytes(Base("good") + ".dat");
        index = IndexFile::Read(Base("good") + ".idx");
        ASSERT_EQ(index.entries.size(), 3u);
        ASSERT_EQ(index.freeBlocks.size(), 1u);
    }

    static std::string key(int i) { return "key" + std::to_string(i); }
    // The blocks of value i in the block file, first block first.
    std::vector<uint32_t> Chain(int i) const {
        std::vector<uint32_t> out;
        for (const auto& e : index.entries)
            if (e.key == std::u16string(u"key") + char16_t(u'0' + i)) {
                uint32_t b = e.first;
                for (int k = 0; k < GridBlocksFor(e.length); ++k) {
                    out.push_back(b);
                    b = Word(dat, b * 2048 + 4);
                }
            }
        return out;
    }

    // Opens the damaged pair; every value reads whole or not at all, also
    // after new values were put (which take free blocks); answers how many
    // of the three read whole.
    int CheckDamaged(const Bytes& badIdx, const Bytes& badDat, const std::string& what, int newValues = 3) {
        tamor_test::WriteFileBytes(Base() + ".idx", badIdx);
        tamor_test::WriteFileBytes(Base() + ".dat", badDat);
        CGridDataCache c;
        EXPECT_EQ(Open(c, 2, 8, 1 << 20), 1) << what;
        int whole = 0;
        for (int i = 0; i < 3; ++i) {
            Bytes v = GetBytes(c, S(key(i)));
            if (v.empty()) continue;
            EXPECT_EQ(v, Value(lengths[i], i)) << what << " key " << i;
            ++whole;
        }
        for (int i = 0; i < newValues; ++i)
            EXPECT_EQ(Put(c, "new" + std::to_string(i), Value(2500, 10 + i)), 1) << what;
        c.Release();
        EXPECT_EQ(Open(c, 2, 8, 1 << 20), 1) << what;
        for (int i = 0; i < 3; ++i) {
            Bytes v = GetBytes(c, S(key(i)));
            if (!v.empty()) {
                EXPECT_EQ(v, Value(lengths[i], i)) << what << " key " << i << " after new values";
            }
            if (i < newValues) {
                EXPECT_EQ(GetBytes(c, S("new" + std::to_string(i))), Value(2500, 10 + i)) << what;
            }
        }
        return whole;
    }

    const int lengths[3] = {1500, 3000, 5000};
    Bytes idx, dat;
    IndexFile index;
};

TEST_F(DamagedStore, ShortOrWronglyMarkedFilesReset) {
    // what, index bytes kept (-1 all), block bytes kept (-1 all), mark
    struct Case {
        const char* what;
        long idxKeep, datKeep;
        uint32_t mark;
    } cases[] = {
        {"no index", 0, -1, 1010},
        {"index of 63 bytes", 63, -1, 1010},
        {"index cut in an entry", 100, -1, 1010},
        {"other mark", -1, -1, 1011},
        {"empty block file", -1, 0, 1010},
        {"block file without block 0", -1, 2047, 1010},
    };
    for (const Case& k : cases) {
        Bytes i = idx, d = dat;
        if (k.idxKeep >= 0) i.resize(static_cast<std::size_t>(k.idxKeep));
        if (k.datKeep >= 0) d.resize(static_cast<std::size_t>(k.datKeep));
        if (i.size() >= 8) std::memcpy(&i[4], &k.mark, 4);
        EXPECT_EQ(CheckDamaged(i, d, k.what), 0) << k.what;
    }
    // An index longer than any store's is damaged, not read into memory.
    Bytes huge = idx;
    huge.resize(8u << 20);
    EXPECT_EQ(CheckDamaged(huge, dat, "index of 8 MB"), 0);
    // An entry count beyond the file, or negative.
    for (uint32_t n : {4u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        Bytes i = idx;
        std::memcpy(&i[8], &n, 4);
        EXPECT_EQ(CheckDamaged(i, dat, "count " + std::to_string(n)), 0);
    }
}

TEST_F(DamagedStore, ADamagedValueIsMissedAndTheOthersStay) {
    const std::vector<uint32_t> two = Chain(1), three = Chain(2);
    const uint32_t freed = index.freeBlocks[0];
    ASSERT_EQ(two.size(), 2u);
    ASSERT_EQ(three.size(), 3u);
    auto setWord = [](Bytes& b, std::size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // what, the change, values still whole
    struct Case {
        std::string what;
        std::function<void(Bytes&, Bytes&)> change;
        int whole;
    };
    const std::size_t e1 = 64 + 84;  // key1's entry (key2, key1, key0 from the head)
    const std::vector<Case> cases = {
        // what | change | whole
        {"entry length one more", [&](Bytes& i, Bytes&) { setWord(i, e1 + 72, 3001); }, 2},
        {"entry length huge", [&](Bytes& i, Bytes&) { setWord(i, e1 + 72, 0x7FFFFFFF); }, 2},
        {"entry first block past the end", [&](Bytes& i, Bytes&) { setWord(i, e1 + 64, 999); }, 2},
        {"entry first block on another value", [&](Bytes& i, Bytes&) { setWord(i, e1 + 64, three[0]); }, 2},
        {"entry first block on a following block", [&](Bytes& i, Bytes&) { setWord(i, e1 + 64, three[1]); }, 2},
        {"entry key changed", [&](Bytes& i, Bytes&) { i[e1] ^= 1; }, 2},
        {"block length word", [&](Bytes&, Bytes& d) { setWord(d, two[0] * 2048, 2999); }, 2},
        {"block key", [&](Bytes&, Bytes& d) { d[two[0] * 2048 + 10] ^= 0x40; }, 2},
        {"following block not starting with 0", [&](Bytes&, Bytes& d) { d[two[1] * 2048] = 1; }, 2},
        {"chain ends early", [&](Bytes&, Bytes& d) { setWord(d, three[1] * 2048 + 4, 0xFFFFFFFF); }, 2},
        {"chain runs on", [&](Bytes&, Bytes& d) { setWord(d, two[1] * 2048 + 4, three[2]); }, 2},
        {"chain loops", [&](Bytes&, Bytes& d) { setWord(d, three[1] * 2048 + 4, three[1]); }, 2},
        {"chain through block 0", [&](Bytes&, Bytes& d) { setWord(d, two[0] * 2048 + 4, 0); }, 2},
        // key1's chain takes key2's last block: neither can be trusted.
        {"two values share a block", [&](Bytes&, Bytes& d) { setWord(d, two[0] * 2048 + 4, three[2]); }, 1},
        {"block file cut in a value", [&](Bytes&, Bytes& d) { d.resize(three[2] * 2048 + 100); }, 2},
        // Either the list or the value is wrong: the value is not trusted.
        {"free list holds a live block", [&](Bytes& i, Bytes&) { setWord(i, i.size() - 4, three[1]); }, 2},
        // The freed block still holds its key: a link into it is caught.
        {"link into a freed block", [&](Bytes&, Bytes& d) { setWord(d, three[1] * 2048 + 4, freed); }, 2},
        {"free list count huge", [&](Bytes& i, Bytes&) { setWord(i, i.size() - 8, 0x40000000); }, 3},
        {"index cut in the free list", [&](Bytes& i, Bytes&) { i.resize(i.size() - 2); }, 3},
    };
    for (const Case& k : cases) {
        Bytes i = idx, d = dat;
        k.change(i, d);
        EXPECT_EQ(CheckDamaged(i, d, k.what), k.whole) << k.what;
    }
}

// A key field's bytes worth flipping: its first units and its last one
// (the ones between repeat what their neighbours show).
bool KeyByteWorthFlipping(std::size_t inKey) { return inKey < 10 || inKey >= 62; }

// Every interpreted byte of the index and of the block headers, flipped one
// at a time (the low bit, which turns a block number into its neighbour's,
// and the high bit): a value reads whole or is missed, never wrong. The
// fields a reader ignores are left out.
TEST_F(DamagedStore, FlippedBytesGiveMissesNeverWrongValues) {
    // Offsets in the index: mark and n, then each entry, then the free list.
    std::vector<std::size_t> offsets;
    for (std::size_t at = 4; at < 12; ++at) offsets.push_back(at);
    for (std::size_t e = 0; e < 3; ++e) {
        const std::size_t base = 64 + 84 * e;
        for (std::size_t k = 0; k < 64; ++k)
            if (KeyByteWorthFlipping(k)) offsets.push_back(base + k);
        for (std::size_t k = 64; k < 68; ++k) offsets.push_back(base + k);  // first block
        for (std::size_t k = 72; k < 76; ++k) offsets.push_back(base + k);  // length
    }
    for (std::size_t at = 64 + 84 * 3; at < idx.size(); ++at) offsets.push_back(at);  // free list
    for (std::size_t at : offsets) {
        for (unsigned char bit : {0x01, 0x80}) {
            Bytes i = idx;
            i[at] ^= bit;
            CheckDamaged(i, dat, "index byte " + std::to_string(at), 1);
        }
    }
    for (int v = 0; v < 3; ++v) {
        const std::vector<uint32_t> chain = Chain(v);
        for (std::size_t b = 0; b < chain.size(); ++b) {
            const std::size_t header = b == 0 ? 72 : 8;
            for (std::size_t at = 0; at < header; ++at) {
                if (at >= 8 && !KeyByteWorthFlipping(at - 8)) continue;
                for (unsigned char bit : {0x01, 0x80}) {
                    Bytes d = dat;
                    d[chain[b] * 2048 + at] ^= bit;
                    CheckDamaged(idx, d, "block " + std::to_string(chain[b]) + " byte " + std::to_string(at), 1);
                }
            }
        }
    }
}

}  // namespace
