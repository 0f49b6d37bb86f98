#include "engine/guidance/util/NDeque.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vi/vos/vbase/VString.h"

namespace {

template <typename T, typename A>
std::vector<T> Items(CNDeque<T, A>& q) {
    std::vector<T> out;
    for (int i = 0; i < q.GetSize(); ++i) out.push_back(*q.GetAt(i));
    return out;
}

TEST(NDeque, PushesAndPopsAtBothEnds) {
    CNDeque<int, int> q;
    int out = -1;
    EXPECT_EQ(q.PopFront(&out), 0);
    EXPECT_EQ(q.PopBack(&out), 0);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(q.Front(), nullptr);

    for (int i = 1; i <= 40; ++i) ASSERT_EQ(q.PushBack(i), 1);  // past several growth steps
    ASSERT_EQ(q.PushFront(0), 1);
    ASSERT_EQ(q.GetSize(), 41);
    EXPECT_EQ(*q.Front(), 0);
    EXPECT_EQ(*q.Back(), 40);

    EXPECT_EQ(q.PopFront(&out), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(q.PopBack(&out), 1);
    EXPECT_EQ(out, 40);
    EXPECT_EQ(q.PopFront(nullptr), 1);  // dropped without a copy
    EXPECT_EQ(*q.Front(), 2);
    EXPECT_EQ(q.GetSize(), 38);
}

TEST(NDeque, RemovesInsideAndMovesTheRestUp) {
    CNDeque<int, int> q;
    for (int i : {10, 11, 12, 13}) q.PushBack(i);
    EXPECT_EQ(q.RemoveAt(1), 1);
    EXPECT_EQ(Items(q), (std::vector<int>{10, 12, 13}));
    EXPECT_EQ(q.RemoveAt(2), 1);
    EXPECT_EQ(Items(q), (std::vector<int>{10, 12}));
    // Outside the queue: nothing happens.
    EXPECT_EQ(q.RemoveAt(-1), 0);
    EXPECT_EQ(q.RemoveAt(2), 0);
    EXPECT_EQ(q.GetAt(2), nullptr);
    EXPECT_EQ(q.GetAt(-1), nullptr);
    q.RemoveAll();
    EXPECT_EQ(q.IsEmpty(), 1);
}

// Records holding strings survive the shifts of a push at the front and a
// removal inside (they are moved, not copied byte by byte behind the
// string's back).
TEST(NDeque, KeepsRecordsWithStringsIntact) {
    struct Named {
        int id;
        _tamor_vi::CVString name;
    };
    CNDeque<Named> q;
    for (int i = 0; i < 9; ++i) {
        Named n{i, _tamor_vi::CVString(std::to_string(i).c_str())};
        q.PushFront(n);
    }
    q.RemoveAt(4);
    Named out{};
    ASSERT_EQ(q.PopBack(&out), 1);
    EXPECT_EQ(out.id, 0);
    EXPECT_EQ(out.name, _tamor_vi::CVString("0"));
    std::string ids;
    for (int i = 0; i < q.GetSize(); ++i) {
        const Named& n = *q.GetAt(i);
        ids += std::to_string(n.id);
        EXPECT_EQ(n.name, _tamor_vi::CVString(std::to_string(n.id).c_str()));
    }
    EXPECT_EQ(ids, "8765321");
}

// An owning queue of pointers destroys what it still holds, and what
// RemoveAt drops; a popped object is the caller's.
TEST(NDeque, OwningQueueDestroysItsObjects) {
    static int alive = 0;
    struct Tracked {
        Tracked() { ++alive; }
        ~Tracked() { --alive; }
    };
    Tracked* popped = nullptr;
    {
        CNDeque<Tracked*, Tracked*> q(1);
        for (int i = 0; i < 4; ++i) q.PushBack(NNew(Tracked, 1));
        EXPECT_EQ(alive, 4);
        EXPECT_EQ(q.RemoveAt(1), 1);
        EXPECT_EQ(alive, 3);
        EXPECT_EQ(q.PopFront(&popped), 1);
    }
    EXPECT_EQ(alive, 1);
    NDelete(popped);
    EXPECT_EQ(alive, 0);

    // Not owning: the objects stay.
    Tracked* t = NNew(Tracked, 1);
    {
        CNDeque<Tracked*, Tracked*> q;
        q.PushBack(t);
    }
    EXPECT_EQ(alive, 1);
    NDelete(t);
}

}  // namespace
