#pragma once
// What both levels of the tile caches share: the 64-byte key field (up to
// 32 UTF-16 units, zero-padded; a 32-unit key fills it without terminator)
// and the recency list linked in place through a fixed array of entries
// (head = most recently used, tail = the next entry to be reused).
#include <cstring>

#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

enum {
    kGridKeyUnits = 32,  // units of the key field
    kGridKeyBytes = 64,
};

// 1 when key can be stored: 1 to 32 units.
inline int GridKeyFits(const _tamor_vi::CVString& key) {
    int n = key.GetLength();
    return n >= 1 && n <= kGridKeyUnits ? 1 : 0;
}

// Fills the field from a key that fits (see GridKeyFits), zero-padded.
inline void GridSetKey(unsigned short (&field)[kGridKeyUnits], const _tamor_vi::CVString& key) {
    std::memset(field, 0, sizeof field);
    const unsigned short* s = key.GetBuffer();
    for (int i = 0; s && i < key.GetLength() && i < kGridKeyUnits; ++i) field[i] = s[i];
}

// The key of a field as a zero-terminated string (the field itself may be
// full and unterminated).
inline _tamor_vi::CVString GridKeyText(const unsigned short (&field)[kGridKeyUnits]) {
    unsigned short units[kGridKeyUnits + 1] = {};
    std::memcpy(units, field, sizeof field);
    return _tamor_vi::CVString(units);
}

inline int GridKeyIsEmpty(const unsigned short (&field)[kGridKeyUnits]) { return field[0] == 0; }

// The recency list over entries of type E, which have `E* prev` and
// `E* next`. Not locked: its owner holds its own mutex.
template <typename E>
class CGridRecencyList {
public:
    E* Head() const { return m_head; }
    E* Tail() const { return m_tail; }

    // Links n entries head to tail in array order.
    void LinkInOrder(E* entries, int n) {
        m_head = m_tail = nullptr;
        for (int i = 0; i < n; ++i) {
            entries[i].prev = i > 0 ? &entries[i - 1] : nullptr;
            entries[i].next = i + 1 < n ? &entries[i + 1] : nullptr;
        }
        if (n > 0) {
            m_head = &entries[0];
            m_tail = &entries[n - 1];
        }
    }
    void Reset() { m_head = m_tail = nullptr; }

    void MoveToHead(E* e) {
        if (e == m_head) return;
        Unlink(e);
        e->prev = nullptr;
        e->next = m_head;
        if (m_head) m_head->prev = e;
        m_head = e;
        if (!m_tail) m_tail = e;
    }

    void MoveToTail(E* e) {
        if (e == m_tail) return;
        Unlink(e);
        e->next = nullptr;
        e->prev = m_tail;
        if (m_tail) m_tail->next = e;
        m_tail = e;
        if (!m_head) m_head = e;
    }

private:
    void Unlink(E* e) {
        if (e->prev) e->prev->next = e->next;
        if (e->next) e->next->prev = e->prev;
        if (m_head == e) m_head = e->next;
        if (m_tail == e) m_tail = e->prev;
        e->prev = e->next = nullptr;
    }

    E* m_head = nullptr;
    E* m_tail = nullptr;
};

}  // namespace _tamor_framework
