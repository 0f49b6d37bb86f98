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

// The length of the UTF-8 sequence at p (at most end - p bytes), or 0 when
// it is no well-formed sequence.
size_t Utf8Sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80) return 1;
    size_t n = 0;
    unsigned min = 0, code = 0;
    if ((c & 0xE0) == 0xC0)
        n = 2, min = 0x80, code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        n = 3, min = 0x800, code = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        n = 4, min = 0x10000, code = c & 0x07;
    else
        return 0;
    if (static_cast<size_t>(end - p) < n) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[k] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

// Writes the text; bytes that are no UTF-8 (a GBK name from the data, a
// cut sequence) are written as \xNN, so the terminal only ever gets text.
void Write(const char* text, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + n;
    const unsigned char* from = p;
    std::FILE* out = VLogStream();
    while (p < end) {
        const size_t k = Utf8Sequence(p, end);
        if (k) {
            p += k;
            continue;
        }
        std::fwrite(from, 1, static_cast<size_t>(p - from), out);
        std::fprintf(out, "\\x%02X", *p);
        from = ++p;
    }
    std::fwrite(from, 1, static_cast<size_t>(p - from), out);
}

// Formats into a stack buffer, or into an exactly sized engine block when
// the text is longer, and writes it to the log stream.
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
            Write(big, static_cast<size_t>(n));
            VFREE(big);
        }
    } else if (n > 0) {
        Write(stack, static_cast<size_t>(n));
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
    int bytes = units * 3 + 1;  // at most three UTF-8 bytes a unit
    char stack[kStackBytes];
    char* text = bytes <= kStackBytes ? stack : static_cast<char*>(VMALLOC(bytes));
    if (!text) return;
    int n =
        CVCMMap::WideCharToMultiByte(1, format.GetBuffer(), units, reinterpret_cast<unsigned char*>(text), bytes - 1);
    text[n] = 0;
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
        Emit(text, args);
        va_end(args);
    }
    if (text != stack) VFREE(text);
}

}  // namespace _tamor_vi
