// Linked into every program of the sanitizer build (see the top
// CMakeLists). The leak check at exit reads every writable segment of every
// loaded module, the sanitizer runtime's own tables included: ten megabytes
// of zero-initialised data a program mostly never touches. Read page by
// page, each untouched page is a fault of its own (a few thousand per
// process, a large part of what a short test costs). Mapping those pages at
// start in one call per segment reads the same memory without the faults
// (to the shared zero page); a page written later is copied on write as
// before. Nothing else changes:
// the leak check reads what it read.
#include <link.h>
#include <sys/mman.h>

#include <cstdint>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels refuse it, which costs nothing
#endif

namespace {

int MapWritableSegments(dl_phdr_info* info, size_t, void*) {
    const std::uintptr_t page = 4096;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD || !(p.p_flags & PF_W)) continue;
        // The zero-initialised part only: the part read from the file is
        // mapped sixteen pages a fault already.
        const std::uintptr_t begin = (info->dlpi_addr + p.p_vaddr + p.p_filesz + page - 1) & ~(page - 1);
        const std::uintptr_t end = (info->dlpi_addr + p.p_vaddr + p.p_memsz + page - 1) & ~(page - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
    }
    return 0;
}

__attribute__((constructor)) void MapPagesTheLeakCheckReads() { dl_iterate_phdr(MapWritableSegments, nullptr); }

}  // namespace
