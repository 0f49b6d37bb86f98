/*
 * Checks the array, list and map templates by driving them through their public calls and
 * comparing the outcome with plain vectors. Small helpers flatten a container into a vector, so
 * one comparison covers both contents and order. Storage behaviour is read from outside: an
 * array's data pointer shows reallocation, and a list's node positions show block layout and
 * reuse. Element lifetimes are followed by an instrumented type whose static counters the fixture
 * resets before a test and examines after it. Containers are local to their tests, so the tests
 * don't depend on running in a given order.
 */
#include "vi/vos/VTempl.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace {

using _tamor_vi::CVArray;
using _tamor_vi::CVList;
using _tamor_vi::CVMap;

// An element that notices being moved behind its back: it remembers its own
// address, and every copy, move and destruction checks it. `raw` is left
// alone by the constructor, so it shows whether the slot was zero-filled.
struct Tracked {
    // Constructions minus destructions. It is static, so elements, temporaries and locals all
    // count together; tests that expect an exact number must know which temporaries are already
    // gone.
    static int live;
    static int broken;
    Tracked* self;
    int value;
    int raw;
    Tracked() : self(this), value(0) { ++live; }
    explicit Tracked(int v) : self(this), value(v), raw(0) { ++live; }
    Tracked(const Tracked& o) : self(this), value(o.value), raw(o.raw) {
        o.Check();
        ++live;
    }
    // The source keeps its own self pointer and still counts as live, so a container that moves an
    // element to a new block must also destroy the old one, or live stays too high.
    Tracked(Tracked&& o) noexcept : self(this), value(o.value), raw(o.raw) {
        o.Check();
        ++live;
    }
    // Neither side is created here, so live doesn't change. Assigning into a slot that was only
    // zero-filled counts as broken, because its self is null rather than its address.
    Tracked& operator=(const Tracked& o) {
        Check();
        o.Check();
        value = o.value;
        return *this;
    }
    ~Tracked() {
        Check();
        self = nullptr;
        --live;
    }
    // It counts instead of asserting, so it can run inside destructors and the noexcept move. The
    // failure surfaces later, in TearDown.
    void Check() const {
        if (self != this) ++broken;
    }
};
int Tracked::live = 0;
int Tracked::broken = 0;

class TrackedTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::live = Tracked::broken = 0; }
    // Runs after the test body has returned, when containers local to that body are already
    // destroyed. Any element left over or destroyed twice makes live differ from 0.
    void TearDown() override {
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(Tracked::broken, 0);
    }
};

template <typename A>
std::vector<int> Values(const A& a) {
    std::vector<int> v;
    for (int i = 0; i < a.GetSize(); ++i) v.push_back(a[i]);
    return v;
}

std::vector<int> TrackedValues(const CVArray<Tracked>& a) {
    std::vector<int> v;
    for (int i = 0; i < a.GetSize(); ++i) v.push_back(a[i].value);
    return v;
}

// ---------------------------------------------------------------------------
// Arrays

// Capacity shows in whether the storage moves: growing within it keeps the
// data pointer, growing past it cannot (the new block is taken before the
// old one is freed).
TEST(VArray, GrowthSteps) {
    // newSize is the total size asked for, not an increment. A growBy of -1 keeps the step stored
    // earlier, and 0 returns to the built-in rule, as the last cases show.
    struct Step {
        int newSize;
        int growBy;
        bool moves;
    };
    // Traced for the first case: 5 is allocated exactly, 6 doesn't fit and makes the capacity 5 +
    // 4 = 9, so 9 stays put and 10 moves again, to 13. From 40 the step is 40 / 8 = 5, giving 45;
    // from 16384 it would be 2048 but is held to 1024, giving 17408. With a stored step of 100 the
    // capacity goes 1, 101, 201. A jump from 3 to 100 exceeds 3 + 4, so the capacity becomes
    // exactly 100.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"by 4 below 32", {{5, -1, true}, {6, -1, true}, {9, -1, false}, {10, -1, true}, {13, -1, false}}},
        {"size / 8 from 32", {{40, -1, true}, {41, -1, true}, {45, -1, false}, {46, -1, true}, {50, -1, false}}},
        {"at most 1024", {{16384, -1, true}, {16385, -1, true}, {17408, -1, false}, {17409, -1, true}}},
        {"stored step", {{1, 100, true}, {2, -1, true}, {101, -1, false}, {102, -1, true}, {201, -1, false}}},
        {"step 0 is the rule", {{1, 100, true}, {2, 0, true}, {5, -1, false}, {6, -1, true}}},
        {"big jump takes the size", {{3, -1, true}, {100, -1, true}, {100, -1, false}, {101, -1, true}}},
    };
    for (const auto& c : cases) {
        // A fresh array per case, since capacity and stored step carry over from one SetSize to
        // the next.
        CVArray<int> a;
        // Starting from null makes the first allocation count as a move.
        const int* last = nullptr;
        for (const Step& s : c.steps) {
            ASSERT_EQ(a.SetSize(s.newSize, s.growBy), 1) << c.name;
            EXPECT_EQ(a.GetSize(), s.newSize) << c.name;
            EXPECT_EQ(a.GetData() != last, s.moves) << c.name << " at " << s.newSize;
            last = a.GetData();
        }
    }
}

TEST(VArray, NewElementsAreZeroAndShrinkKeepsStorage) {
    CVArray<int> a;
    a.SetSize(4);
    for (int i = 0; i < 4; ++i) a[i] = i + 1;
    const int* storage = a.GetData();
    // Shrinking leaves 3 and 4 in the storage beyond the size. Growing back within capacity must
    // clear them again, hence 1, 2, 0, 0 below.
    a.SetSize(2);
    a.SetSize(4);
    EXPECT_EQ(a.GetData(), storage);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 0, 0}));
    // Unlike shrinking, this gives the storage up, so the data pointer becomes null.
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(VArray, AddAndSetAtGrow) {
    CVArray<int, int> a;
    EXPECT_EQ(a.Add(7), 0);
    EXPECT_EQ(a.Add(8), 1);
    // The size is 2 here, so indexes 2 and 3 are created as zeros on the way to index 4. The later
    // call with index 1 lies inside the array and overwrites without changing the size.
    a.SetAtGrow(4, 9);
    EXPECT_EQ(Values(a), (std::vector<int>{7, 8, 0, 0, 9}));
    a.SetAtGrow(1, 5);
    EXPECT_EQ(Values(a), (std::vector<int>{7, 5, 0, 0, 9}));
    EXPECT_EQ(a.GetUpperBound(), 4);
}

TEST(VArray, InsertAt) {
    // An index equal to the size appends. Beyond the size the gap is padded with zeros: index 7 on
    // five elements leaves zeros at 5 and 6 and puts the 9 at 7.
    struct Case {
        const char* name;
        int index;
        int count;
        std::vector<int> expect;
    } cases[] = {
        {"middle", 2, 1, {1, 2, 9, 3, 4, 5}},
        {"front, three", 0, 3, {9, 9, 9, 1, 2, 3, 4, 5}},
        {"at the end", 5, 1, {1, 2, 3, 4, 5, 9}},
        {"past the end", 7, 1, {1, 2, 3, 4, 5, 0, 0, 9}},
        {"past the end, two", 6, 2, {1, 2, 3, 4, 5, 0, 9, 9}},
    };
    for (const Case& c : cases) {
        CVArray<int> a;
        for (int v = 1; v <= 5; ++v) a.Add(v);
        a.InsertAt(c.index, 9, c.count);
        EXPECT_EQ(Values(a), c.expect) << c.name;
    }
}

TEST(VArray, RemoveAt) {
    CVArray<int> a;
    for (int v = 1; v <= 6; ++v) a.Add(v);
    // The result is the number of elements left: 6 - 2 = 4 here.
    EXPECT_EQ(a.RemoveAt(1, 2), 4);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 4, 5, 6}));
    EXPECT_EQ(a.RemoveAt(3), 3);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 4, 5}));

    CVArray<int> b;
    for (int v = 1; v <= 5; ++v) b.Add(v);
    const int* storage = b.GetData();
    // Removing every element this way keeps the block, in contrast to RemoveAll, and the next Add
    // reuses it.
    EXPECT_EQ(b.RemoveAt(0, 5), 0);
    EXPECT_EQ(b.GetData(), storage);
    b.Add(3);
    EXPECT_EQ(b.GetData(), storage);
}

TEST(VArray, AppendCopyAndAssignment) {
    CVArray<int> a;
    CVArray<int> b;
    for (int v = 1; v <= 3; ++v) a.Add(v);
    b.Add(10);
    // Append returns the index of the first appended element, which is the old size. A null source
    // adds nothing and returns the current size, 6 below.
    EXPECT_EQ(b.Append(a), 1);
    EXPECT_EQ(Values(b), (std::vector<int>{10, 1, 2, 3}));
    const int raw[] = {7, 8};
    EXPECT_EQ(b.Append(raw, 2), 4);
    EXPECT_EQ(b.Append(nullptr, 3), 6);
    EXPECT_EQ(Values(b), (std::vector<int>{10, 1, 2, 3, 7, 8}));

    a.Copy(b);
    EXPECT_EQ(Values(a), Values(b));
    CVArray<int> c(b);
    b[0] = 99;  // copies are deep
    EXPECT_EQ(c[0], 10);
    c = a;
    EXPECT_EQ(Values(c), Values(a));
    // The alias makes this a real self-assignment; an implementation that emptied the target
    // before copying would lose the contents.
    CVArray<int>& same = c;
    c = same;
    EXPECT_EQ(Values(c), Values(a));
    c.Copy(CVArray<int>());
    EXPECT_EQ(c.GetSize(), 0);
}

// Arguments that live in the array itself must survive the storage moving
// under them (the sanitizer build turns a dangling read into a failure).
TEST(VArray, ArgumentsFromTheArrayItself) {
    CVArray<int> a;
    a.SetSize(5);  // exactly full: the next growth moves the storage
    for (int i = 0; i < 5; ++i) a[i] = 10 + i;
    EXPECT_EQ(a.Add(a[0]), 5);
    EXPECT_EQ(a[5], 10);

    CVArray<int> b;
    b.SetSize(3);
    for (int i = 0; i < 3; ++i) b[i] = 1 + i;
    // b[2] lies in the range that shifts up by two, so its value 3 has to be taken before anything
    // moves.
    b.InsertAt(0, b[2], 2);
    EXPECT_EQ(Values(b), (std::vector<int>{3, 3, 1, 2, 3}));
    b.SetAtGrow(9, b[3]);
    EXPECT_EQ(b[9], 2);

    CVArray<int> c;
    c.SetSize(2);
    c[0] = 4;
    c[1] = 5;
    // Source and destination are the same full array. The count must be fixed at 2 before growing,
    // and the source must not be read through the old block.
    EXPECT_EQ(c.Append(c), 2);
    EXPECT_EQ(Values(c), (std::vector<int>{4, 5, 4, 5}));
    // Here the source is a bare pointer into the middle, covering 5 and 4.
    EXPECT_EQ(c.Append(c.GetData() + 1, 2), 4);
    EXPECT_EQ(Values(c), (std::vector<int>{4, 5, 4, 5, 5, 4}));
}

TEST(VArray, SizesThatCannotBeHadLeaveTheArrayAlone) {
    CVArray<int> a;
    a.Add(1);
    a.Add(2);
    EXPECT_EQ(a.SetSize(-1), 0);
    EXPECT_EQ(a.SetSize(INT_MAX), 0);  // more bytes than the allocator takes
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2}));
    a.SetAtGrow(INT_MAX - 1, 5);
    // Size 2 plus a count of INT_MAX doesn't fit in an int, so the sum has to be refused before it
    // is used. The unchanged contents below are the evidence for both this call and the one before
    // it.
    a.InsertAt(1, 5, INT_MAX);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2}));
}

TEST_F(TrackedTest, ClassElementsAreMovedByConstruction) {
    {
        CVArray<Tracked> a;
        for (int v = 1; v <= 40; ++v) a.Add(Tracked(v));  // several moves of the storage
        // The array becomes 1, 100, 100, 2, 3 and so on, with 42 elements. Inserting at 45 then
        // leaves 42 to 44 as the gap. Removing the first three and cutting to five gives 2 to 6.
        a.InsertAt(1, Tracked(100), 2);
        a.InsertAt(45, Tracked(200));
        EXPECT_EQ(a[43].raw, 0);  // gap slots are zero-filled, then constructed
        a.RemoveAt(0, 3);
        a.SetSize(5);
        EXPECT_EQ(TrackedValues(a), (std::vector<int>{2, 3, 4, 5, 6}));
        // The temporaries passed to Add and InsertAt died with their statements, so just the five
        // elements are counted.
        EXPECT_EQ(Tracked::live, 5);

        CVArray<Tracked> b(a);
        b.Append(a);
        b.Append(a.GetData(), 2);
        EXPECT_EQ(TrackedValues(b), (std::vector<int>{2, 3, 4, 5, 6, 2, 3, 4, 5, 6, 2, 3}));
        b.Add(b[0]);
        EXPECT_EQ(b[12].value, 2);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Records holding arrays are assigned element by element with deep copies.
TEST(VArray, RecordsHoldingArrays) {
    struct Threshold {
        int bias;
        CVArray<double> list;
    };
    CVArray<Threshold> a;
    Threshold t;
    t.bias = 3;
    t.list.Add(5.5);
    t.list.Add(5.0);
    a.Add(t);
    a.InsertAt(0, t);
    // Changes the local record after both insertions; stored records that shared its list would
    // show 1.0 instead of 5.5.
    t.list[0] = 1.0;
    ASSERT_EQ(a.GetSize(), 2);
    EXPECT_EQ(a[1].bias, 3);
    EXPECT_EQ(a[0].list.GetSize(), 2);
    EXPECT_EQ(a[1].list[0], 5.5);
}

// ---------------------------------------------------------------------------
// Lists

template <typename L>
std::vector<int> Forward(const L& l) {
    std::vector<int> v;
    // GetNext returns the element at p and advances p, which turns null after the last node.
    for (void* p = l.GetHeadPosition(); p;) v.push_back(l.GetNext(p));
    return v;
}

template <typename L>
std::vector<int> Backward(const L& l) {
    // Follows the backward links separately, as a wrong one wouldn't show in a forward walk.
    std::vector<int> v;
    for (void* p = l.GetTailPosition(); p;) v.push_back(l.GetPrev(p));
    return v;
}

TEST(VList, LinksInBothDirections) {
    CVList<int, int> l;
    void* two = l.AddTail(2);
    l.AddTail(3);
    l.AddHead(1);
    l.InsertBefore(two, 15);
    // A null position inserts at the front, not at the end.
    l.InsertBefore(nullptr, 0);
    l.InsertBefore(l.GetHeadPosition(), -1);
    EXPECT_EQ(Forward(l), (std::vector<int>{-1, 0, 1, 15, 2, 3}));
    EXPECT_EQ(Backward(l), (std::vector<int>{3, 2, 15, 1, 0, -1}));
    EXPECT_EQ(l.GetCount(), 6);
    EXPECT_EQ(l.GetHead(), -1);
    EXPECT_EQ(l.GetTail(), 3);
    EXPECT_EQ(l.GetAt(two), 2);

    // Removes an inner node, the head and the tail in turn, since each needs different links
    // repaired.
    l.RemoveAt(two);
    l.RemoveAt(l.GetHeadPosition());
    l.RemoveAt(l.GetTailPosition());
    EXPECT_EQ(Forward(l), (std::vector<int>{0, 1, 15}));
    EXPECT_EQ(Backward(l), (std::vector<int>{15, 1, 0}));
    EXPECT_EQ(l.GetCount(), 3);

    while (!l.IsEmpty()) l.RemoveAt(l.GetHeadPosition());
    EXPECT_EQ(l.GetHeadPosition(), nullptr);
    EXPECT_EQ(l.GetTailPosition(), nullptr);
    l.AddTail(4);  // usable again after the blocks went
    EXPECT_EQ(Forward(l), (std::vector<int>{4}));
}

// Nodes come from blocks of 10, lowest address first; a removed node is the
// next one handed out.
TEST(VList, NodesComeFromBlocksAndAreReused) {
    CVList<int> l;
    std::vector<char*> pos;
    for (int i = 0; i < 10; ++i) pos.push_back(static_cast<char*>(l.AddTail(i)));
    const std::ptrdiff_t stride = sizeof(CVList<int>::CVNode);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(pos[i] - pos[i - 1], stride);
    l.RemoveAt(pos[4]);
    l.RemoveAt(pos[7]);
    EXPECT_EQ(l.AddHead(20), pos[7]);
    EXPECT_EQ(l.AddHead(21), pos[4]);
    // Two nodes were freed and both reused, so ten are in use again and this one needs a second
    // block.
    void* eleventh = l.AddTail(22);
    EXPECT_NE(eleventh, nullptr);
    EXPECT_EQ(l.GetCount(), 11);
    EXPECT_EQ(Forward(l), (std::vector<int>{21, 20, 0, 1, 2, 3, 5, 6, 8, 9, 22}));
}

TEST_F(TrackedTest, ListDataIsConstructedAndDestroyed) {
    {
        CVList<Tracked> l;
        void* p = l.AddTail(Tracked(1));
        l.AddTail(Tracked(2));
        l.AddHead(Tracked(0));
        EXPECT_EQ(Tracked::live, 3);
        l.RemoveAt(p);
        EXPECT_EQ(Tracked::live, 2);
        l.AddTail(l.GetHead());
        EXPECT_EQ(l.GetTail().value, 0);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// ---------------------------------------------------------------------------
// Maps

template <typename K, typename AK, typename V, typename AV>
std::vector<std::pair<K, V>> Walk(const CVMap<K, AK, V, AV>& m) {
    std::vector<std::pair<K, V>> out;
    void* pos = m.GetStartPosition();
    while (pos) {
        K k{};
        V v{};
        m.GetNextAssoc(pos, k, v);
        out.emplace_back(k, v);
    }
    return out;
}

using IntMap = CVMap<int, int, int, int>;
using Pairs = std::vector<std::pair<int, int>>;

TEST(VMap, InsertAndLookup) {
    IntMap m;
    int out = -1;
    EXPECT_EQ(m.Lookup(5, out), 0);
    EXPECT_EQ(m.GetStartPosition(), nullptr);
    // Lookup leaves the map as it was, but operator[] inserts a missing key. Key 5 exists from
    // here on, which is why the count is 2 after adding -3.
    EXPECT_EQ(m[5], 0);  // a new key gets a zero value
    m[5] = 50;
    m[-3] = 30;
    EXPECT_EQ(m.GetCount(), 2);
    EXPECT_EQ(m.Lookup(5, out), 1);
    EXPECT_EQ(out, 50);
    EXPECT_EQ(m.Lookup(-3, out), 1);
    EXPECT_EQ(out, 30);
    EXPECT_EQ(m.Lookup(6, out), 0);
    m.RemoveAll();
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.Lookup(5, out), 0);
    m[5] = 1;
    EXPECT_EQ(m.Lookup(5, out), 1);
}

// Bucket (key >> 4) mod 17 in ascending order; within a bucket the newest
// entry first.
TEST(VMap, IterationOrder) {
    IntMap m;
    m[0x20] = 1;   // bucket 2
    m[0] = 2;      // bucket 0
    m[0x110] = 3;  // 17 -> bucket 0, newer than key 0
    m[0x12] = 4;   // bucket 1
    m[0x2F] = 5;   // bucket 2, newer than 0x20
    EXPECT_EQ(Walk(m), (Pairs{{0x110, 3}, {0, 2}, {0x12, 4}, {0x2F, 5}, {0x20, 1}}));
}

TEST(VMap, InitHashTable) {
    IntMap m;
    m.InitHashTable(5, 0);
    m[0] = 1;
    m[0x60] = 2;  // 6 -> bucket 1
    m[0x50] = 3;  // 5 -> bucket 0
    EXPECT_EQ(Walk(m), (Pairs{{0x50, 3}, {0, 1}, {0x60, 2}}));

    // Emptying the map keeps the bucket count for the next insertion.
    m.RemoveAll();
    // Inserted in another order to tell the bucket counts apart: with 17 buckets 0x50 would sit in
    // bucket 5, after key 0, and the expected order would fail.
    m[0x60] = 2;
    m[0] = 1;
    m[0x50] = 3;
    EXPECT_EQ(Walk(m), (Pairs{{0x50, 3}, {0, 1}, {0x60, 2}}));

    // Buckets that cannot exist are refused rather than divided by.
    m.InitHashTable(0, 1);
    int out = 0;
    EXPECT_EQ(m.Lookup(0x50, out), 1);
    m[0x70] = 4;
    EXPECT_EQ(m.GetCount(), 4);
}

// A map that already holds entries keeps them when its table changes.
TEST(VMap, InitHashTableOnFilledMapKeepsEntries) {
    IntMap m;
    for (int k = 0; k < 300; k += 7) m[k] = k * 2;
    const int n = m.GetCount();
    m.InitHashTable(101, 0);
    EXPECT_EQ(m.GetCount(), n);
    for (int k = 0; k < 300; k += 7) {
        int out = -1;
        ASSERT_EQ(m.Lookup(k, out), 1) << k;
        EXPECT_EQ(out, k * 2);
    }
    Pairs seen = Walk(m);
    EXPECT_EQ(static_cast<int>(seen.size()), n);
    // Keys run up to 294, and 294 >> 4 is 18. With 17 buckets the largest keys would wrap into
    // buckets 0 and 1 and be walked early, so rising bucket numbers show that entries were really
    // rehashed.
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_LE((static_cast<unsigned>(seen[i - 1].first) >> 4) % 101,
                  (static_cast<unsigned>(seen[i].first) >> 4) % 101);
    }
}

TEST(VMap, ManyKeysThroughSeveralBlocks) {
    CVMap<unsigned short, unsigned short, int, int> m;
    // The largest product, 999 * 37 = 36963, fits in an unsigned short, so the 1000 keys are
    // distinct.
    for (int k = 0; k < 1000; ++k) m[static_cast<unsigned short>(k * 37)] = k;
    EXPECT_EQ(m.GetCount(), 1000);
    int out = -1;
    EXPECT_EQ(m.Lookup(static_cast<unsigned short>(999 * 37), out), 1);
    EXPECT_EQ(out, 999);
    int walked = 0;
    for (void* pos = m.GetStartPosition(); pos; ++walked) {
        unsigned short k;
        int v;
        m.GetNextAssoc(pos, k, v);
        // The key can be recomputed from the value, which shows that the walk pairs them
        // correctly.
        EXPECT_EQ(static_cast<unsigned short>(v * 37), k);
    }
    EXPECT_EQ(walked, 1000);
}

TEST(VMap, PointerKeys) {
    int objects[3];
    CVMap<int*, int*, int, int> m;
    for (int i = 0; i < 3; ++i) m[&objects[i]] = i;
    int out = -1;
    EXPECT_EQ(m.Lookup(&objects[2], out), 1);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(m.Lookup(nullptr, out), 0);
}

// Array values come back from Lookup as deep copies.
TEST(VMap, ArrayValues) {
    CVMap<int, int, CVArray<double>, CVArray<double>&> m;
    // operator[] yields the stored array itself, so both calls add to the same entry.
    m[3].Add(5.5);
    m[3].Add(4.5);
    CVArray<double> copy;
    ASSERT_EQ(m.Lookup(3, copy), 1);
    ASSERT_EQ(copy.GetSize(), 2);
    copy[0] = 0;
    EXPECT_EQ(m[3][0], 5.5);
    EXPECT_EQ(m[4].GetSize(), 0);
}

TEST_F(TrackedTest, MapValuesAreConstructedAndDestroyed) {
    {
        CVMap<int, int, Tracked, const Tracked&> m;
        for (int k = 0; k < 25; ++k) m[k].value = k;
        EXPECT_EQ(Tracked::live, 25);
        // This local counts too: it is the one object still live after RemoveAll.
        Tracked out;
        EXPECT_EQ(m.Lookup(24, out), 1);
        EXPECT_EQ(out.value, 24);
        m.RemoveAll();
        EXPECT_EQ(Tracked::live, 1);
        m[1].value = 1;
    }
    EXPECT_EQ(Tracked::live, 0);
}

}  // namespace
