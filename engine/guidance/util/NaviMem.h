#pragma once
// The engine allocator and its counted-array form for engine objects.
//
// NMalloc hands out zero-filled blocks. Engine objects are created as counted
// arrays: one block holds the element count in a header in front of the first
// object. The header is alignof(std::max_align_t) bytes wide rather than a bare
// 32-bit word so that objects holding doubles stay properly aligned; the count
// sits in its first 32-bit word.
#include <cstddef>
#include <cstdint>
#include <new>

// A zero-filled block of size bytes; null when size < 1 or memory is out.
// file and line name the caller for diagnostics and are not used.
void* NMalloc(int size, const char* file, int line);

// Frees a block from NMalloc; null is ignored.
void NFree(void* p);

namespace navi {

constexpr std::size_t kNArrayHeader = alignof(std::max_align_t);

// Element count of a counted array made by NNewArray.
inline int NArrayCount(const void* first) {
    return first ? *reinterpret_cast<const int32_t*>(static_cast<const char*>(first) - kNArrayHeader) : 0;
}

// n value-initialised objects in one block; null when n < 1, when the size
// does not fit the allocator's int, or when memory is out.
template <typename T>
T* NNewArray(int n, const char* file, int line) {
    if (n < 1) return nullptr;
    if (static_cast<std::size_t>(n) > (0x7fffffffu - kNArrayHeader) / sizeof(T)) return nullptr;
    std::size_t bytes = kNArrayHeader + static_cast<std::size_t>(n) * sizeof(T);
    void* block = NMalloc(static_cast<int>(bytes), file, line);
    if (!block) return nullptr;
    *static_cast<int32_t*>(block) = n;
    T* first = reinterpret_cast<T*>(static_cast<char*>(block) + kNArrayHeader);
    for (int i = 0; i < n; ++i) new (first + i) T();
    return first;
}

// Destroys the objects of a counted array in order and frees the block from
// its start; null is ignored.
template <typename T>
void NDeleteArray(T* first) {
    if (!first) return;
    int n = NArrayCount(first);
    for (int i = 0; i < n; ++i) first[i].~T();
    NFree(reinterpret_cast<char*>(first) - kNArrayHeader);
}

}  // namespace navi

#define NMALLOC(size) ::NMalloc((int)(size), __FILE__, __LINE__)
#define NNew(T, n) ::navi::NNewArray<T>((n), __FILE__, __LINE__)
#define NDelete(p) ::navi::NDeleteArray(p)
