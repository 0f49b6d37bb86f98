/*
 * Wraps calloc and free, so blocks start zeroed and NFree accepts null.
 */
#include "engine/guidance/util/NaviMem.h"

#include <cstdlib>

void* NMalloc(int size, const char*, int) {
    if (size < 1) return nullptr;
    return std::calloc(1, static_cast<std::size_t>(size));
}

void NFree(void* p) { std::free(p); }
