/*
 * Checks the two quicksort front ends, the comparators used with them, and the scoped mutex guard.
 * A logging comparator receives its log through the sorter's context argument and exposes the
 * sequence of comparisons, which pins down the selection and partition phases. The larger runs
 * check results only: key order plus an unchanged set of elements, or agreement with std::sort.
 * Because the sort is not stable, no expectation depends on the order of equal elements.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/QVBTQSorter.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVMTQSorter.h"

namespace {

using _tamor_framework::CompareLabelPriority;
using _tamor_framework::CQVAutoLock;
using _tamor_framework::CQVBTQSorter;
using _tamor_framework::CQVDBID;
using _tamor_framework::CQVMTQSorter;

// Comparisons seen by the sorter: the key of each operand.
struct Log {
    // Call order and operand order both matter: the tests read the first call and recognise the
    // pivot by its place as second operand.
    std::vector<std::pair<int, int>> calls;
};

int CompareLogged(const void* a, const void* b, void* context) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    static_cast<Log*>(context)->calls.push_back({x, y});
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares instead of subtracting, since x - y could overflow int.
int CompareInts(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(QVSorter, EightElementsAreSortedBySelectionAlone) {
    std::vector<int> v = {5, 3, 8, 1, 7, 2, 6, 4};
    Log log;
    CQVMTQSorter().QSort(v.data(), v.size(), sizeof(int), &log, CompareLogged);
    EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // 7 + 6 + ... + 1 comparisons, the first between elements 1 and 0.
    EXPECT_EQ(log.calls.size(), 28u);
    EXPECT_EQ(log.calls.front(), std::make_pair(3, 5));
}

// Nine is the smallest size that is partitioned. The pivot 5 moves to the front, 8 and 4 then 9
// and 2 are exchanged, and the pivot lands at index 4 with four elements on either side, few
// enough for selection.
TEST(QVSorter, NineElementsTakeOnePartitionAroundTheMiddle) {
    std::vector<int> v = {9, 3, 8, 1, 5, 2, 6, 4, 7};  // the middle (index 4) is 5
    Log log;
    CQVMTQSorter().QSort(v.data(), v.size(), sizeof(int), &log, CompareLogged);
    EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The partition compares against the pivot 5 until the cursors cross;
    // after it every comparison is inside one part (no pivot involved).
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.front().second, 5);
    std::size_t partition = 0;
    while (partition < log.calls.size() && log.calls[partition].second == 5) ++partition;
    // Each of the eight other elements meets the pivot at least once; the cursors crossing may add
    // repeats.
    EXPECT_GE(partition, 8u);
    // The pivot is already in its final place and belongs to neither part, so a later call that
    // mixes the sides or contains 5 means wrong range bounds.
    for (std::size_t i = partition; i < log.calls.size(); ++i) {
        const auto& c = log.calls[i];
        EXPECT_TRUE((c.first < 5 && c.second < 5) || (c.first > 5 && c.second > 5)) << c.first << " " << c.second;
    }
}

// Elements of an odd width without padding: a key and a tag carried along.
struct Rec {
    // Bytes rather than an int keep the alignment at 1; an int key would pad the struct to 8
    // bytes.
    unsigned char key[4];
    unsigned char tag[3];
};
static_assert(sizeof(Rec) == 7, "7 bytes");

int KeyOf(const Rec& r) {
    int k;
    // In an array of 7-byte records the key is often misaligned for an int, so it is copied out.
    std::memcpy(&k, r.key, sizeof k);
    return k;
}

int CompareRec(const void* a, const void* b) {
    int x = KeyOf(*static_cast<const Rec*>(a)), y = KeyOf(*static_cast<const Rec*>(b));
    return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(QVSorter, RandomArraysComeOutOrderedWithTheSameElements) {
    std::mt19937 rng(11);
    auto byKey = [](const Rec& a, const Rec& b) { return KeyOf(a) < KeyOf(b); };
    auto byAll = [](const Rec& a, const Rec& b) { return std::memcmp(&a, &b, sizeof(Rec)) < 0; };
    // size, key range (small ranges make many ties); each also sorted and
    // reversed
    for (int n : {0, 1, 2, 9, 10, 17, 100, 1000, 5000}) {
        for (int range : {0, 2, 50, 1000000}) {
            // Range 0 makes all keys equal: the cursors run past each other at once and both parts
            // are empty.
            std::uniform_int_distribution<int> key(0, range);
            std::vector<Rec> v(n);
            for (int i = 0; i < n; ++i) {
                int k = key(rng);
                std::memcpy(v[i].key, &k, 4);
                // On a little-endian machine these are the low three bytes of i, enough to tell
                // 5000 records apart even when their keys tie.
                std::memcpy(v[i].tag, &i, 3);
            }
            for (int shape = 0; shape < 3; ++shape) {
                std::vector<Rec> in = v;
                if (shape == 1) std::sort(in.begin(), in.end(), byKey);
                if (shape == 2) std::reverse(in.begin(), in.end());
                std::vector<Rec> out = in;
                CQVBTQSorter().QSort(out.data(), out.size(), sizeof(Rec), CompareRec);
                ASSERT_TRUE(std::is_sorted(out.begin(), out.end(), byKey)) << n << " " << range << " " << shape;
                // Sorting both arrays by all seven bytes gives them one common order, so equality
                // proves that no record was lost, duplicated or torn.
                std::sort(in.begin(), in.end(), byAll);
                std::sort(out.begin(), out.end(), byAll);
                ASSERT_TRUE(
                    std::equal(in.begin(), in.end(), out.begin(), out.end(),
                               [](const Rec& a, const Rec& b) { return std::memcmp(&a, &b, sizeof(Rec)) == 0; }))
                    << n << " " << range << " " << shape;
            }
        }
    }
}

TEST(QVSorter, IdsByDistanceFromTheViewCentreLikeStdSort) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pos(-100000, 100000);
    std::vector<CQVDBID> ids(500);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        int x = pos(rng), y = pos(rng);
        // A square of side 256 with y + 256 as its top, the larger y.
        ids[i].bound = _tamor_vi::CVRect(x, y + 256, x + 256, y);
        ids[i].unitIndex[0] = static_cast<int>(i);
    }
    _tamor_vi::_VPoint centre{1000, -2000};
    std::vector<CQVDBID> ours = ids, theirs = ids;
    CQVMTQSorter().QSort(ours.data(), ours.size(), sizeof(CQVDBID), &centre,
                         _tamor_framework::CompareIDByCenterDistance);
    std::sort(theirs.begin(), theirs.end(), [&centre](const CQVDBID& a, const CQVDBID& b) {
        return _tamor_framework::CompareIDByCenterDistance(&a, &b, &centre) < 0;
    });
    // Ids that compare equal may be placed differently by the two sorts, so each position is
    // checked through the comparator, not by identity.
    for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(_tamor_framework::CompareIDByCenterDistance(&ours[i], &theirs[i], &centre), 0) << i;
}

TEST(QVSorter, NothingHappensForFewElementsOrNoWidth) {
    std::vector<int> v = {3, 1, 2};
    CQVBTQSorter().QSort(v.data(), 1, sizeof(int), CompareInts);
    CQVBTQSorter().QSort(v.data(), 3, 0, CompareInts);
    CQVBTQSorter().QSort(v.data(), 3, sizeof(int), nullptr);
    CQVBTQSorter().QSort(nullptr, 3, sizeof(int), CompareInts);
    // The input is out of order, so a call that sorted all three elements would show here.
    EXPECT_EQ(v, (std::vector<int>{3, 1, 2}));
}

struct Label {
    // Keeps priority away from offset 0, so the comparator has to go through its member pointer.
    int other;
    uint16_t priority;
};

TEST(QVSorter, LabelsWithHigherPriorityComeFirst) {
    Label a{0, 5}, b{0, 9}, c{0, 1}, d{0, 9};
    std::vector<Label*> labels = {&a, &b, &c, &d};
    auto compare = &CompareLabelPriority<Label, &Label::priority>;
    // The elements are pointers, so the comparator receives pointers to Label pointers.
    CQVBTQSorter().QSort(labels.data(), labels.size(), sizeof(Label*), compare);
    // b and d tie at 9 and may come in either order; only their priority is checked.
    EXPECT_EQ(labels[0]->priority, 9);
    EXPECT_EQ(labels[1]->priority, 9);
    EXPECT_EQ(labels[2], &a);
    EXPECT_EQ(labels[3], &c);
    Label* none = nullptr;
    Label* some = &a;
    // Both a null element and a null operand compare as equal.
    EXPECT_EQ(compare(&none, &some), 0);
    EXPECT_EQ(compare(&some, nullptr), 0);
    EXPECT_EQ(compare(&labels[0], &labels[3]), -1);
    EXPECT_EQ(compare(&labels[3], &labels[0]), 1);
}

TEST(QVAutoLock, HoldsTheMutexForItsScope) {
    _tamor_vi::CVMutex m;
    m.Create(nullptr);
    // Tries the mutex from another thread, because the holding thread could lock it again. The
    // join comes before got is read, and Lock(0) must return without waiting or the join would
    // hang while the guards hold the mutex.
    auto freeElsewhere = [&m] {
        int got = 0;
        std::thread t([&] {
            got = m.Lock(0);
            if (got) m.Unlock();
        });
        t.join();
        return got;
    };
    {
        CQVAutoLock hold(&m);
        CQVAutoLock again(&m);  // recursive on the same thread
        EXPECT_EQ(freeElsewhere(), 0);
    }
    // Succeeds only if both guards released their lock, as a recursive mutex needs one unlock per
    // lock.
    EXPECT_EQ(freeElsewhere(), 1);
    // A guard without a mutex must construct and destroy harmlessly.
    CQVAutoLock none(nullptr);
}

}  // namespace
