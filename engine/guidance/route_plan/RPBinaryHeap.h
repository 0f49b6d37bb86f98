#pragma once
// The open set of the route search: a binary min-heap kept in a CRPDeque
// whose elements remember their own slot (through the slot callbacks), so an
// element can be removed or re-keyed without a search. Slot 0 holds a null
// sentinel; the children of slot k are 2k and 2k + 1.
#include <type_traits>

#include "engine/guidance/util/RPDeque.h"

namespace navi {

// The heap's view of its elements. Each callback gets the element itself
// and returns 3 for a null element (the getter and setter 1 otherwise).
struct _RP_BinaryHeap_Config_t {
    unsigned int (*key)(void* elem);  // smaller keys leave first
    int (*setSlot)(void* elem, int inHeap, int slot);
    int (*getSlot)(void* elem, int* slot);
    int (*revise)(void* elem, void* data);  // non-zero drops the element in Revise
    int blockSize;
    int blockCount;
};

// How the heap reaches its elements: by default through the configuration's
// callbacks; a heap whose element type is known may name a policy of inline
// functions doing what its callbacks do (the route search's vertex heap,
// which runs in the search's innermost loop).
template <typename T>
struct RPHeapCallbacks {
    static void* Ptr(const T& e) { return const_cast<void*>(static_cast<const void*>(e)); }
    static unsigned int Key(const _RP_BinaryHeap_Config_t& c, const T& e) { return c.key(Ptr(e)); }
    static void SetSlot(const _RP_BinaryHeap_Config_t& c, const T& e, int inHeap, int slot) {
        c.setSlot(Ptr(e), inHeap, slot);
    }
    static void GetSlot(const _RP_BinaryHeap_Config_t& c, const T& e, int* slot) { c.getSlot(Ptr(e), slot); }
    static int Revise(const _RP_BinaryHeap_Config_t& c, const T& e, void* data) { return c.revise(Ptr(e), data); }
};

template <typename T, typename Access = RPHeapCallbacks<T>>
class CRPBinaryHeap {
    static_assert(std::is_pointer<T>::value, "heap elements are pointers to records that keep their slot");

public:
    CRPBinaryHeap() = default;
    ~CRPBinaryHeap() { NDelete(m_deque); }
    CRPBinaryHeap(const CRPBinaryHeap&) = delete;
    CRPBinaryHeap& operator=(const CRPBinaryHeap&) = delete;

    static bool IsConfigValid(const _RP_BinaryHeap_Config_t* cfg) {
        return cfg && cfg->blockCount > 0 && cfg->blockSize > 0 && cfg->key && cfg->setSlot && cfg->getSlot &&
               cfg->revise;
    }

    // 1; 3 for an invalid configuration; 4 when the deque cannot be
    // allocated; the deque's own Init code; 2 when the sentinel cannot be
    // stored.
    int Init(const _RP_BinaryHeap_Config_t& cfg, const char* file, int line) {
        NDelete(m_deque);
        m_deque = nullptr;
        m_cfg = _RP_BinaryHeap_Config_t{};
        if (!IsConfigValid(&cfg)) return 3;
        m_cfg = cfg;
        m_deque = NNew(CRPDeque<T>, 1);
        if (!m_deque) return 4;
        int r = m_deque->Init(cfg.blockSize, cfg.blockCount, file, line);
        if (r != 1) return r;
        return m_deque->PushBack(T()) ? 1 : 2;
    }

    // Empty again for the next search, keeping the storage of a small one
    // (a large one's is given back): 1, or what Init gives when it fails.
    int Restart() {
        if (!m_deque) return 4;
        if (m_deque->GetAllocatedBlockCount() > 16)
            m_deque->Clear();
        else
            m_deque->Empty();
        return m_deque->PushBack(T()) ? 1 : 2;
    }

    // The number of slots in use, the sentinel included.
    int GetSize() const { return m_deque ? m_deque->GetSize() : 0; }

    // The element with the smallest key, left in the heap: 1, or 0 (out
    // untouched) when there is none.
    int Peek(T& out) {
        if (!m_deque || m_deque->GetSize() < 2) return 0;
        out = Slot(1);
        return 1;
    }

    int Append(const T& x) {
        if (!m_deque || m_deque->GetSize() < 1) return 0;
        int n = m_deque->GetSize();
        if (!m_deque->PushBack(x)) return 0;
        Report(x, 1, n);
        SiftUp(n);
        return 1;
    }

    // The element with the smallest key into out (null when there is none).
    int Pop(T& out) {
        out = T();
        if (!m_deque) return 0;
        int size = m_deque->GetSize();
        if (size < 2) return 0;
        if (size == 2) {
            m_deque->PopBack(&out);
            Report(out, 0, 0);
            return 1;
        }
        out = Slot(1);
        Report(out, 0, 0);
        T last = T();
        m_deque->PopBack(&last);
        Slot(1) = last;
        Report(last, 1, 1);
        SiftDown(1);
        return 1;
    }

    // Removes an element that is in the heap: 1, or 0 when the heap is empty
    // or the element's slot is not a heap slot.
    int Remove(const T& x) {
        if (!m_deque) return 0;
        int size = m_deque->GetSize();
        if (size < 2) return 0;
        int k = 0;
        Access::GetSlot(m_cfg, x, &k);
        // Slot 0 is the sentinel, never an element.
        if (k < 1 || k >= size) return 0;
        if (k == size - 1) {
            m_deque->PopBack(nullptr);
            Report(x, 0, 0);
            return 1;
        }
        Report(x, 0, 0);
        T last = T();
        m_deque->PopBack(&last);
        Slot(k) = last;
        Report(last, 1, k);
        if (k > 1 && Key(last) < Key(Slot(k / 2))) {
            SiftUp(k);
        } else {
            SiftDown(k);
        }
        return 1;
    }

    // Re-positions an element whose key changed.
    int Modify(const T& x) {
        if (!m_deque || m_deque->GetSize() < 2) return 0;
        T keep = x;
        if (Remove(keep) != 1) return 0;
        return Append(keep) == 1 ? 1 : 0;
    }

    // Drops every element the revise predicate selects and rebuilds the heap
    // from the rest in their old slot order.
    int Revise(void* data) {
        if (!m_deque || m_deque->GetSize() < 1 || !data) return 0;
        // The kept elements go to a temporary deque first; failing to get it
        // leaves the heap as it was.
        CRPDeque<T>* kept = NNew(CRPDeque<T>, 1);
        if (!kept) return 0;
        if (kept->Init(m_cfg.blockSize, m_cfg.blockCount, __FILE__, __LINE__) != 1) {
            NDelete(kept);
            return 0;
        }
        int size = m_deque->GetSize();
        for (int s = 1; s < size; ++s) {
            T e = Slot(s);
            if (Access::Revise(m_cfg, e, data)) {
                Report(e, 0, 0);
            } else {
                kept->PushBack(e);
            }
        }
        NDelete(m_deque);
        m_deque = NNew(CRPDeque<T>, 1);
        int r = 0;
        if (m_deque && m_deque->Init(m_cfg.blockSize, m_cfg.blockCount, __FILE__, __LINE__) == 1 &&
            m_deque->PushBack(T())) {
            for (int i = 0; i < kept->GetSize(); ++i) Append(*(*kept)[static_cast<unsigned>(i)]);
            r = 1;
        } else {
            NDelete(m_deque);
            m_deque = nullptr;
        }
        NDelete(kept);
        return r;
    }

private:
    unsigned int Key(const T& e) const { return Access::Key(m_cfg, e); }
    void Report(const T& e, int inHeap, int slot) const { Access::SetSlot(m_cfg, e, inHeap, slot); }
    // Every slot the heap walks is below the deque's size.
    T& Slot(int k) { return m_deque->Ref(static_cast<unsigned>(k)); }

    // An element whose key equals its parent's stays below it. The moving
    // element's key is taken once and it is stored (and reported) only at
    // its final slot; the order is the one pairwise swaps give.
    void SiftUp(int n) {
        T x = Slot(n);
        const unsigned int kx = Key(x);
        while (n > 1) {
            int parent = n / 2;
            T p = Slot(parent);
            if (kx >= Key(p)) break;
            Slot(n) = p;
            Report(p, 1, n);
            n = parent;
        }
        Slot(n) = x;
        Report(x, 1, n);
    }

    // Of two children with equal keys the right one is taken.
    void SiftDown(int k) {
        int size = m_deque->GetSize();
        T x = Slot(k);
        const unsigned int kx = Key(x);
        while (2 * k < size) {
            int child = 2 * k;
            T c = Slot(child);
            unsigned int kc = Key(c);
            if (child + 1 < size) {
                T right = Slot(child + 1);
                unsigned int kr = Key(right);
                if (!(kc < kr)) {
                    child = child + 1;
                    c = right;
                    kc = kr;
                }
            }
            if (kc >= kx) break;
            Slot(k) = c;
            Report(c, 1, k);
            k = child;
        }
        Slot(k) = x;
        Report(x, 1, k);
    }

    _RP_BinaryHeap_Config_t m_cfg{};
    CRPDeque<T>* m_deque = nullptr;
};

}  // namespace navi
