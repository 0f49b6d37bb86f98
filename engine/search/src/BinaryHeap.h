#pragma once
// A small binary min-heap in a 1-based array of fixed capacity: it orders
// posting-list handles by size (IndexSize) and drives the k-way merges of
// posting lists by POI index (OffsetInfo). The key of an entry type is
// given by a HeapKey overload beside the type.
#include <cstdint>
#include <type_traits>

#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

// A posting-list handle number and the size of its list.
struct IndexSize {
    uint8_t handle;
    uint32_t size;
};

inline uint32_t HeapKey(const IndexSize& e) { return e.size; }

template <typename T>
class BinaryHeap {
    static_assert(std::is_trivially_copyable<T>::value, "heap entries are plain values");

public:
    BinaryHeap() = default;
    ~BinaryHeap() { Release(); }
    BinaryHeap(const BinaryHeap&) = delete;
    BinaryHeap& operator=(const BinaryHeap&) = delete;

    // Room for n entries (n + 1 zeroed slots, slot 0 unused), empty. 0 for
    // n = 0 or when memory is out.
    int Init(unsigned n) {
        Release();
        if (n == 0 || n >= 0x7fffffffu / sizeof(T) - 1) return 0;
        entries_ = static_cast<T*>(VMALLOC((n + 1) * sizeof(T)));
        if (!entries_) return 0;
        for (unsigned i = 0; i <= n; ++i) entries_[i] = T();
        capacity_ = n + 1;
        next_ = 1;
        return 1;
    }

    // 0 when not initialised or full.
    int Append(const T& e) {
        if (!entries_ || next_ >= capacity_) return 0;
        unsigned i = next_++;
        while (i > 1 && HeapKey(e) < HeapKey(entries_[i / 2])) {
            entries_[i] = entries_[i / 2];
            i /= 2;
        }
        entries_[i] = e;
        return 1;
    }

    // Takes the smallest entry into out (zeroed first); 0 when empty.
    int Pop(T& out) {
        out = T();
        if (Size() == 0) return 0;
        out = entries_[1];
        return Pop();
    }

    // Drops the smallest entry; 0 when empty.
    int Pop() {
        if (Size() == 0) return 0;
        const T last = entries_[--next_];
        const unsigned size = next_ - 1;
        unsigned i = 1;
        for (;;) {
            unsigned c = 2 * i;
            if (c > size) break;
            // The left child only when it is strictly smaller.
            if (c + 1 <= size && !(HeapKey(entries_[c]) < HeapKey(entries_[c + 1]))) ++c;
            if (!(HeapKey(entries_[c]) < HeapKey(last))) break;
            entries_[i] = entries_[c];
            i = c;
        }
        if (size) entries_[i] = last;
        entries_[next_] = T();
        return 1;
    }

    // The smallest entry, null when empty.
    const T* Top() const { return Size() ? &entries_[1] : nullptr; }
    unsigned Size() const { return next_ > 1 ? next_ - 1 : 0; }
    // Entries it can hold.
    unsigned Capacity() const { return capacity_ ? capacity_ - 1 : 0; }
    bool IsInitialised() const { return entries_ != nullptr; }

    void Release() {
        VFREE(entries_);
        entries_ = nullptr;
        capacity_ = 0;
        next_ = 0;
    }

private:
    unsigned capacity_ = 0;  // slots, the unused slot 0 included
    unsigned next_ = 0;      // next free slot: the heap holds next_ - 1 entries
    T* entries_ = nullptr;
};

}  // namespace navi_engine_search
