#include "vi/vos/vsi/VLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

constexpr int kStackBytes = 2048;

std::atomic<std::FILE*> g_stream{nullptr};
std::atomic<unsigned> g_level{CVLog::kInfo};

bool Dropped(unsigned level) { return !VLogShows(level); }

// Formats into a stack buffer, or into an exactly sized engine block when
// the text is longer, and writes the bytes to standard output.
void Emit(const char* format, va_list args) {
    char stack[kStackBytes];
    va_list again;
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(stack, sizeof stack, format, args);
    if (n >= kStackBytes) {
        char* big = static_cast<char*>(VMALLOC(n + 1));
        if (big) {
            std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
            std::fwrite(big, 1, static_cast<size_t>(n), VLogStream());
            VFREE(big);
        }
    } else if (n > 0) {
        std::fwrite(stack, 1, static_cast<size_t>(n), VLogStream());
    }
#pragma GCC diagnostic pop
    va_end(again);
}

}  // namespace

void VSetLogStream(std::FILE* stream) { g_stream.store(stream); }

void VSetLogLevel(unsigned level) { g_level.store(level); }

unsigned VLogLevel() { return g_level.load(); }

bool VLogShows(unsigned level) { return level >= g_level.load(); }

std::FILE* VLogStream() {
    std::FILE* s = g_stream.load();
    return s ? s : stdout;
}

void CVLog::Log(unsigned level, const char* format, ...) {
    if (Dropped(level) || !format || !*format) return;
    va_list args;
    va_start(args, format);
    Emit(format, args);
    va_end(args);
}

void CVLog::LogW(unsigned level, const CVString& format, ...) {
    if (Dropped(level) || format.IsEmpty()) return;
    int units = format.GetLength();
    int bytes = units * 2 + 1;  // at most two GBK bytes a unit
    char stack[kStackBytes];
    char* gbk = bytes <= kStackBytes ? stack : static_cast<char*>(VMALLOC(bytes));
    if (!gbk) return;
    int n = CVCMMap::WideCharToMultiByte(0, format.GetBuffer(), units, reinterpret_cast<unsigned char*>(gbk),
                                         bytes - 1);
    gbk[n] = 0;
    if (n > 0) {
        va_list args;
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"  // the format is taken by reference by design
#endif
        va_start(args, format);
#ifdef __clang__
#pragma clang diagnostic pop
#endif
        Emit(gbk, args);
        va_end(args);
    }
    if (gbk != stack) VFREE(gbk);
}

}  // namespace _tamor_vi
