/*
 * Checks the word-keyed and pointer-keyed maps through their public calls: lookup, replacement,
 * removal, bucket counts and the order of iteration. WalkWords turns a map into a list of pairs,
 * so a test can compare the whole order at once. The expected orders follow from the bucket rule
 * and from newer entries standing first in their bucket.
 */
#include "vi/vos/vbase/VMapWordToPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "vi/vos/vbase/VMapPtrToPtr.h"

namespace {

using _tamor_vi::CVMapPtrToPtr;
using _tamor_vi::CVMapWordToPtr;

void* P(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

// The loop relies on GetNextAssoc setting pos to null once the last entry is handed out. An empty
// map starts at null and gives an empty list.
template <typename Map, typename Key>
std::vector<std::pair<Key, void*>> WalkWords(const Map& m) {
    std::vector<std::pair<Key, void*>> out;
    for (void* pos = m.GetStartPosition(); pos;) {
        Key k{};
        void* v = nullptr;
        m.GetNextAssoc(pos, k, v);
        out.emplace_back(k, v);
    }
    return out;
}

using WordPairs = std::vector<std::pair<unsigned short, void*>>;
using PtrPairs = std::vector<std::pair<void*, void*>>;

TEST(VMapWordToPtr, LookupAndReplace) {
    CVMapWordToPtr m(10);
    void* out = P(1);
    EXPECT_EQ(m.Lookup(7, out), 0);
    EXPECT_EQ(m.GetStartPosition(), nullptr);
    // Reading through operator[] already inserts key 7 with a null value, so the later SetAt calls
    // for 7 replace it and the count ends at 2.
    EXPECT_EQ(m[7], nullptr);
    m.SetAt(7, P(70));
    m.SetAt(0xFFFF, P(80));
    m.SetAt(7, P(71));
    EXPECT_EQ(m.GetCount(), 2);
    EXPECT_EQ(m.Lookup(7, out), 1);
    EXPECT_EQ(out, P(71));
    EXPECT_EQ(m.Lookup(0xFFFF, out), 1);
    EXPECT_EQ(out, P(80));
    m.RemoveAll();
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.Lookup(7, out), 0);
}

// Bucket (key >> 4) mod 17: 0x1234 -> 291 mod 17 = 2; 0x0010 -> 1;
// 0x0120 -> 18 mod 17 = 1, newer than 0x0010 so it comes first.
TEST(VMapWordToPtr, IterationOrder) {
    CVMapWordToPtr m(10);
    // The insertion order differs from the bucket order on purpose; 0x0003 goes in last but lies
    // in bucket 0 and is walked first.
    m[0x1234] = P(1);
    m[0x0010] = P(2);
    m[0x0120] = P(3);
    m[0x0003] = P(4);
    EXPECT_EQ((WalkWords<CVMapWordToPtr, unsigned short>(m)),
              (WordPairs{{0x0003, P(4)}, {0x0120, P(3)}, {0x0010, P(2)}, {0x1234, P(1)}}));
}

TEST(VMapWordToPtr, TableSizeAndBlocks) {
    CVMapWordToPtr m(0);  // a block of nothing would never hold an entry
    m.InitHashTable(3, 0);
    m.InitHashTable(-4, 1);  // refused: no bucket count below 1
    // Fifty entries at the fallback of ten per block need several blocks, so this also covers
    // growth past the first one.
    for (unsigned k = 0; k < 50; ++k) m[static_cast<unsigned short>(k << 4)] = P(k + 1);
    EXPECT_EQ(m.GetCount(), 50);
    WordPairs seen = WalkWords<CVMapWordToPtr, unsigned short>(m);
    ASSERT_EQ(seen.size(), 50u);
    // Three buckets: every key k << 4 falls in bucket k mod 3.
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_LE((seen[i - 1].first >> 4) % 3, (seen[i].first >> 4) % 3);
    }
}

TEST(VMapPtrToPtr, SmallIdsAsKeys) {
    CVMapPtrToPtr m(10);
    m[P(0x20)] = P(1);   // bucket 2
    m[P(0x0)] = P(2);    // bucket 0
    m[P(0x110)] = P(3);  // 17 -> bucket 0, newer
    // Replacing a value keeps the entry where it is and adds none.
    m.SetAt(P(0x20), P(4));
    EXPECT_EQ((WalkWords<CVMapPtrToPtr, void*>(m)), (PtrPairs{{P(0x110), P(3)}, {P(0x0), P(2)}, {P(0x20), P(4)}}));
    void* out = nullptr;
    EXPECT_EQ(m.Lookup(P(0x20), out), 1);
    EXPECT_EQ(out, P(4));
}

TEST(VMapPtrToPtr, RemoveKey) {
    CVMapPtrToPtr m(10);
    int objects[3];
    // The three addresses span less than 16 bytes, so after the shift by 4 they give at most two
    // hashes and at least two keys share a bucket. Removal is thus tried on a chain with
    // neighbours.
    for (int& o : objects) m[&o] = &o;
    EXPECT_EQ(m.RemoveKey(&objects[1]), 1);
    EXPECT_EQ(m.RemoveKey(&objects[1]), 0);
    EXPECT_EQ(m.GetCount(), 2);
    void* out = nullptr;
    EXPECT_EQ(m.Lookup(&objects[1], out), 0);
    EXPECT_EQ(m.Lookup(&objects[2], out), 1);
    EXPECT_EQ(out, &objects[2]);
}

// Removing the last key frees the buckets; the next insertion takes new
// ones of the current count.
TEST(VMapPtrToPtr, EmptiedMapKeepsBucketCount) {
    CVMapPtrToPtr m(10);
    m.InitHashTable(5, 1);
    m[P(0x10)] = P(1);
    EXPECT_EQ(m.RemoveKey(P(0x10)), 1);
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.GetStartPosition(), nullptr);
    EXPECT_EQ(m.RemoveKey(P(0x10)), 0);
    m[P(0x60)] = P(1);  // 6 -> bucket 1 of 5
    m[P(0x50)] = P(2);  // 5 -> bucket 0
    m[P(0x00)] = P(3);  // bucket 0, newer
    EXPECT_EQ((WalkWords<CVMapPtrToPtr, void*>(m)), (PtrPairs{{P(0x00), P(3)}, {P(0x50), P(2)}, {P(0x60), P(1)}}));
}

}  // namespace
