#pragma once
// A fixed-capacity container of plain records made of equally sized blocks,
// each allocated only when the back first enters it. Nothing ever moves or
// grows, so pointers handed out stay valid until their element is removed
// or the deque cleared. Used by the offline planner on the engine thread.
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/guidance/util/NaviMem.h"

namespace navi {

template <typename T>
class CRPDeque {
    static_assert(std::is_trivially_copyable<T>::value, "elements are stored and moved as bytes");

public:
    CRPDeque() = default;
    virtual ~CRPDeque() {
        Clear();
        NFree(m_blocks);
    }
    CRPDeque(const CRPDeque&) = delete;
    CRPDeque& operator=(const CRPDeque&) = delete;

    // 1; 3 for a bad argument (or a geometry whose sizes do not fit an int);
    // 4 when the block table cannot be allocated. Discards the contents.
    int Init(int blockSize, int blockCount, const char* file, int line) {
        if (blockSize < 1 || blockCount < 1 || !file || line < 1) return 3;
        if (static_cast<long long>(blockSize) * blockCount > INT_MAX ||
            static_cast<unsigned long long>(blockSize) * sizeof(T) > INT_MAX ||
            static_cast<unsigned long long>(blockCount) * sizeof(T*) > INT_MAX)
            return 3;
        Clear();
        NFree(m_blocks);
        m_blocks = nullptr;
        m_blockCount = 0;
        m_blockSize = 0;
        m_blocks = static_cast<T**>(NMALLOC(static_cast<std::size_t>(blockCount) * sizeof(T*)));
        if (!m_blocks) return 4;
        m_blockCount = blockCount;
        m_blockSize = blockSize;
        m_blockShift = -1;
        if ((blockSize & (blockSize - 1)) == 0)
            for (m_blockShift = 0; (1 << m_blockShift) < blockSize; ++m_blockShift) {
            }
        SetEmpty();
        return 1;
    }

    // The stored copy, or null without a table, when full, or when its block
    // cannot be allocated.
    T* PushBack(const T& e) {
        if (!m_blocks || GetSize() >= Capacity()) return nullptr;
        int block = 0;
        int slot = 0;
        if (!IsEmpty()) {
            block = m_backBlock;
            slot = m_backSlot + 1;
            if (slot == m_blockSize) {
                slot = 0;
                block = (block + 1) % m_blockCount;
            }
        }
        if (!m_blocks[block]) {
            m_blocks[block] = static_cast<T*>(NMALLOC(static_cast<std::size_t>(m_blockSize) * sizeof(T)));
            if (!m_blocks[block]) return nullptr;
        }
        if (IsEmpty()) m_frontBlock = m_frontSlot = 0;
        m_backBlock = block;
        m_backSlot = slot;
        T* at = m_blocks[block] + slot;
        std::memcpy(static_cast<void*>(at), &e, sizeof(T));
        return at;
    }

    // 1 with the last element copied to out (when given) and removed; 0 when
    // empty. A block the back leaves is freed unless it is the front block.
    int PopBack(T* out) {
        if (!m_blocks || IsEmpty()) return 0;
        if (out) std::memcpy(static_cast<void*>(out), m_blocks[m_backBlock] + m_backSlot, sizeof(T));
        StepBack(true);
        return 1;
    }

    // Element i, which must be one (i < GetSize()): for a caller that
    // walks indexes it already keeps in range, such as the heaps.
    T& Ref(unsigned int i) {
        long long pos = static_cast<long long>(m_frontBlock) * m_blockSize + m_frontSlot + i;
        const long long capacity = Capacity();
        if (pos >= capacity) pos -= capacity;
        if (m_blockShift >= 0) return m_blocks[pos >> m_blockShift][pos & (m_blockSize - 1)];
        const long long block = pos / m_blockSize;
        return m_blocks[block][pos - block * m_blockSize];
    }

    // Element i (0 = front), or null.
    T* operator[](unsigned int i) { return At(i); }
    const T* operator[](unsigned int i) const { return At(i); }

    int GetSize() const {
        if (IsEmpty()) return 0;
        int front = m_frontBlock * m_blockSize + m_frontSlot;
        int back = m_backBlock * m_blockSize + m_backSlot;
        int size = back - front + 1;
        return back < front ? size + Capacity() : size;
    }

    // The number of blocks that hold memory now.
    int GetAllocatedBlockCount() const {
        int n = 0;
        for (int b = 0; m_blocks && b < m_blockCount; ++b) n += m_blocks[b] ? 1 : 0;
        return n;
    }

    // Removes every element but keeps the blocks, for a deque refilled
    // over and over.
    void Empty() { SetEmpty(); }

    // Frees every block; the table stays.
    void Clear() {
        for (int b = 0; m_blocks && b < m_blockCount; ++b) {
            NFree(m_blocks[b]);
            m_blocks[b] = nullptr;
        }
        SetEmpty();
    }

    // Removes element i, moving the later ones forward: 1, or 0 for an index
    // outside the deque. Keeps every block.
    int Remove(int i) {
        int size = GetSize();
        if (i < 0 || i >= size) return 0;
        for (int k = i; k + 1 < size; ++k) std::memcpy(static_cast<void*>(At(k)), At(k + 1), sizeof(T));
        StepBack(false);
        return 1;
    }

    int Deque1DimensionIdxTo2DimensionPos(int i, int* block, int* slot) const {
        if (i < 0 || !block || !slot || i >= GetSize()) return 0;
        int pos = (m_frontBlock * m_blockSize + m_frontSlot + i) % Capacity();
        *block = pos / m_blockSize;
        *slot = pos % m_blockSize;
        return 1;
    }

private:
    int Capacity() const { return m_blockSize * m_blockCount; }
    bool IsEmpty() const { return m_frontBlock == -1 || m_frontSlot == -1 || m_backBlock == -1 || m_backSlot == -1; }
    void SetEmpty() { m_frontBlock = m_frontSlot = m_backBlock = m_backSlot = -1; }

    // The heaps of the planner come through here for every comparison, so
    // it wraps once by subtraction and divides once.
    T* At(unsigned int i) const {
        if (!m_blocks || i >= static_cast<unsigned int>(GetSize())) return nullptr;
        long long pos = static_cast<long long>(m_frontBlock) * m_blockSize + m_frontSlot + i;
        const long long capacity = Capacity();
        if (pos >= capacity) pos -= capacity;
        const int block = static_cast<int>(pos / m_blockSize);
        return m_blocks[block] + (pos - static_cast<long long>(block) * m_blockSize);
    }

    void StepBack(bool freeLeftBlock) {
        if (m_backBlock == m_frontBlock && m_backSlot == m_frontSlot) {
            SetEmpty();
            return;
        }
        if (m_backSlot > 0) {
            --m_backSlot;
            return;
        }
        m_backSlot = m_blockSize - 1;
        if (freeLeftBlock && m_backBlock != m_frontBlock) {
            NFree(m_blocks[m_backBlock]);
            m_blocks[m_backBlock] = nullptr;
        }
        m_backBlock = (m_backBlock + m_blockCount - 1) % m_blockCount;
    }

    int m_blockCount = 0;
    T** m_blocks = nullptr;
    int m_frontBlock = -1;
    int m_frontSlot = -1;
    int m_backBlock = -1;
    int m_backSlot = -1;
    int m_blockSize = 0;
    int m_blockShift = -1;  // log2 of the block size when it is a power of two
};

}  // namespace navi
