/*
 * Puts the engine's int-sized allocation calls on the C heap and ends the process where a caller
 * cannot report failure.
 */
#include "vi/vos/vsi/VMem.h"

#include <cstdio>
#include <cstdlib>

namespace _tamor_vi {

void* CVMem::Allocate(int size, const char*, int) {
    if (size < 0) return nullptr;
    // malloc(0) may return null, which VNewArray and others would take for memory being out.
    return std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1);
}

void CVMem::Deallocate(void* p) { std::free(p); }

void* CVMem::Reallocate(void* p, int size) {
    if (size < 0) return nullptr;
    return std::realloc(p, size > 0 ? static_cast<std::size_t>(size) : 1);
}

void VAbortNoMemory(const char* module) {
    std::fputs("tamor-navi: out of memory in ", stderr);
    std::fputs(module ? module : "?", stderr);
    std::fputs("\n", stderr);
    std::abort();
}

}  // namespace _tamor_vi
