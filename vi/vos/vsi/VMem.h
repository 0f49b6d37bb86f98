#pragma once
// The engine allocator and the counted-array convention built on it.
//
// Every engine allocation goes through CVMem with its source file and line
// (accepted, not used). Arrays of objects made by VNew carry their element
// count in a header in front of the first object; VDelete reads it back,
// destroys the objects in ascending order and frees the block. The header is
// alignof(std::max_align_t) bytes wide (the count sits in its first 32-bit
// word) so that objects holding doubles or pointers stay aligned.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace _tamor_vi {

class CVMem {
public:
    static void* Allocate(int size, const char* sourceFile, int line);
    static void Deallocate(void* p);
    static void* Reallocate(void* p, int size);
};

// Ends the process when memory for an operation that has no way to report
// failure (a map slot handed out by reference, a list node) is out: going on
// would write through a null pointer. Says so on standard error first.
[[noreturn]] void VAbortNoMemory(const char* module);

// Size of the count header in front of a counted array.
constexpr std::size_t kVArrayHeader = alignof(std::max_align_t);

// Address of the count word of a counted array, from its first object.
inline void* VArrayBlock(void* first) {
    return first ? static_cast<char*>(first) - kVArrayHeader : nullptr;
}

// Element count of a counted array.
inline int VArrayCount(const void* first) {
    return first ? *reinterpret_cast<const int32_t*>(static_cast<const char*>(first) - kVArrayHeader) : 0;
}

// n value-initialised objects in one block; null when n < 1 or memory is out.
template <typename T>
T* VNewArray(int n, const char* file, int line) {
    if (n < 1) return nullptr;
    std::size_t bytes = kVArrayHeader + static_cast<std::size_t>(n) * sizeof(T);
    if (bytes > 0x7fffffff) return nullptr;
    void* block = CVMem::Allocate(static_cast<int>(bytes), file, line);
    if (!block) return nullptr;
    *static_cast<int32_t*>(block) = n;
    T* first = reinterpret_cast<T*>(static_cast<char*>(block) + kVArrayHeader);
    for (int i = 0; i < n; ++i) new (first + i) T();
    return first;
}

// Destroys the n objects of a counted array (ascending) and frees its block.
template <typename T>
void VDeleteArray(T* first) {
    if (!first) return;
    int n = VArrayCount(first);
    for (int i = 0; i < n; ++i) first[i].~T();
    CVMem::Deallocate(VArrayBlock(first));
}

}  // namespace _tamor_vi

// Allocation macros with the caller's file and line.
#define VMALLOC(size) ::_tamor_vi::CVMem::Allocate((int)(size), __FILE__, __LINE__)
#define VFREE(p) ::_tamor_vi::CVMem::Deallocate(p)
#define VREALLOC(p, size) ::_tamor_vi::CVMem::Reallocate((p), (int)(size))
#define VNew(T, n) ::_tamor_vi::VNewArray<T>((n), __FILE__, __LINE__)
#define VDelete(p) ::_tamor_vi::VDeleteArray(p)
