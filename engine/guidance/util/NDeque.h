#pragma once
// CNDeque: the engine's double-ended queue, elements stored contiguously in a
// CVArray with the front at index 0. Pushing at the front and removing inside
// shift the elements behind; the queues of the engine are short (guide
// points, actions, events, voice prompts), so that costs less than a ring.
//
// A queue of pointers can own its objects: it then destroys (NDelete, the
// counted arrays of the engine allocator) the objects it still holds when it
// is emptied or destroyed, and those RemoveAt drops. Popping hands an object
// back to the caller, who owns it from then on.
//
// Not thread-safe: owners lock around it. Indexes are checked.
#include <type_traits>

#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/VTempl.h"

template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CNDeque {
public:
    // owns: destroy the pointed-to objects (pointer element types only).
    explicit CNDeque(int owns = 0) : m_owns(owns != 0) {}
    virtual ~CNDeque() { RemoveAll(); }
    CNDeque(const CNDeque&) = delete;
    CNDeque& operator=(const CNDeque&) = delete;

    int GetSize() const { return m_items.GetSize(); }
    int IsEmpty() const { return m_items.GetSize() == 0; }

    // Element i (0 = front); null outside the queue.
    TYPE* GetAt(int i) { return i >= 0 && i < GetSize() ? &m_items[i] : nullptr; }
    const TYPE* GetAt(int i) const { return i >= 0 && i < GetSize() ? &m_items[i] : nullptr; }
    TYPE* Front() { return GetAt(0); }
    TYPE* Back() { return GetAt(GetSize() - 1); }

    // 1, or 0 (queue unchanged) when the array cannot grow.
    int PushBack(ARG_TYPE e) {
        int n = GetSize();
        m_items.SetAtGrow(n, e);
        return GetSize() > n ? 1 : 0;
    }
    int PushFront(ARG_TYPE e) {
        int n = GetSize();
        m_items.InsertAt(0, e, 1);
        return GetSize() > n ? 1 : 0;
    }

    // 1 with the front (back) element copied to out (when given) and
    // removed; 0 when the queue is empty.
    int PopFront(TYPE* out) { return Take(0, out); }
    int PopBack(TYPE* out) { return Take(GetSize() - 1, out); }

    // Removes element i, the following ones moving up; an owning queue
    // destroys its object. 1, or 0 for an index outside the queue.
    int RemoveAt(int i) {
        if (i < 0 || i >= GetSize()) return 0;
        Dispose(m_items[i]);
        m_items.RemoveAt(i, 1);
        return 1;
    }

    // Empties the queue (an owning queue destroys its objects) and frees
    // the array.
    void RemoveAll() {
        for (int i = 0; i < GetSize(); ++i) Dispose(m_items[i]);
        m_items.RemoveAll();
    }

private:
    int Take(int i, TYPE* out) {
        if (i < 0 || i >= GetSize()) return 0;
        if (out) *out = m_items[i];
        m_items.RemoveAt(i, 1);
        return 1;
    }

    void Dispose(TYPE& e) {
        if constexpr (std::is_pointer<TYPE>::value) {
            if (m_owns) {
                NDelete(e);
                e = nullptr;
            }
        } else {
            (void)e;
        }
    }

    _tamor_vi::CVArray<TYPE, ARG_TYPE> m_items;
    bool m_owns;
};
