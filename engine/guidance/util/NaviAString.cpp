/*
 * Keeps a null-terminated byte string in one heap buffer owned by the object, with no stored
 * length, so sizes are measured with strlen when needed. Assignment from text or from another
 * string ends in Assign, while appending and Mid build their own buffers. New text is allocated
 * and filled before the old buffer is freed, so a failed allocation in an assignment or append is
 * logged and leaves the old text in place.
 */
#include "engine/guidance/util/NaviAString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vsi/VLog.h"

namespace navi {

CNaviAString::CNaviAString(const char* s) {
    // Null or empty input leaves the buffer at its null default, which is also the result if
    // allocation fails.
    if (s && *s) Assign(s, static_cast<int>(std::strlen(s)));
}

CNaviAString::CNaviAString(const CNaviAString& other) {
    if (!other.IsEmpty()) Assign(other.m_buffer, other.GetLength());
}

CNaviAString::~CNaviAString() {
    NFree(m_buffer);
    m_buffer = nullptr;
}

int CNaviAString::GetLength() const { return m_buffer ? static_cast<int>(std::strlen(m_buffer)) : 0; }

void CNaviAString::Assign(const char* s, int len) {
    if (len <= 0) {
        NFree(m_buffer);
        m_buffer = nullptr;
        return;
    }
    char* b = static_cast<char*>(NMALLOC(len + 1));
    if (!b) {
        _tamor_vi::CVLog::Log(4, "%s", "Navi --- No Enough Memory!\n");
        return;
    }
    std::memcpy(b, s, static_cast<std::size_t>(len));
    b[len] = 0;
    NFree(m_buffer);
    m_buffer = b;
}

CNaviAString& CNaviAString::operator=(const char* s) {
    // Null leaves the text unchanged, whereas "" reaches Assign with length 0 and clears it.
    if (!s) return *this;
    std::size_t len = std::strlen(s);
    if (len > static_cast<std::size_t>(kMaxAssignLength)) {
        _tamor_vi::CVLog::Log(4, "%s", "CNaviAString::operator= In Param Error!\n");
        return *this;
    }
    Assign(s, static_cast<int>(len));
    return *this;
}

CNaviAString& CNaviAString::operator=(const CNaviAString& other) {
    if (this == &other) return *this;
    if (other.IsEmpty()) {
        Assign(nullptr, 0);
        return *this;
    }
    return *this = other.m_buffer;
}

CNaviAString& CNaviAString::operator+=(const char* s) {
    if (!s) return *this;
    std::size_t a = m_buffer ? std::strlen(m_buffer) : 0;
    std::size_t b = std::strlen(s);
    if (b == 0) return *this;
    // Keeps the length plus terminator within a signed int, since GetLength returns int;
    // kMaxAssignLength is not applied to appends.
    if (a + b + 1 > 0x7fffffffu) {
        _tamor_vi::CVLog::Log(4, "%s", "Navi --- No Enough Memory!\n");
        return *this;
    }
    char* n = static_cast<char*>(NMALLOC(a + b + 1));
    if (!n) {
        _tamor_vi::CVLog::Log(4, "%s", "Navi --- No Enough Memory!\n");
        return *this;
    }
    if (a) std::memcpy(n, m_buffer, a);
    // s may point into this string because the old buffer is still alive here. Appending "cde" to
    // "ab" allocates 6 bytes, copies to offset 2 and terminates at index 5.
    std::memcpy(n + a, s, b);
    n[a + b] = 0;
    NFree(m_buffer);
    m_buffer = n;
    return *this;
}

CNaviAString& CNaviAString::operator+=(const CNaviAString& other) {
    if (other.IsEmpty()) return *this;
    if (this == &other) {
        CNaviAString copy(other);
        return *this += copy.m_buffer;
    }
    return *this += other.m_buffer;
}

int CNaviAString::Format(const char* format, ...) {
    char* scratch = static_cast<char*>(NMALLOC(kFormatMax + 1));
    if (!scratch) {
        _tamor_vi::CVLog::Log(4, "%s", "Navi -- No Enough Memory!\n");
        return 0;
    }
    if (format) {
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(scratch, kFormatMax + 1, format, ap);
        va_end(ap);
        // After an encoding error the scratch content can't be relied on, so the result becomes
        // empty.
        if (n < 0) scratch[0] = 0;
    }
    *this = scratch;
    NFree(scratch);
    return 0;
}

void CNaviAString::Mid(int start, int count, CNaviAString& out) const {
    // Clearing out first would free the source text, so the piece is built in a temporary.
    if (&out == this) {
        CNaviAString tmp;
        Mid(start, count, tmp);
        out = tmp;
        return;
    }
    out.Assign(nullptr, 0);
    int len = GetLength();
    if (start < 0) start = 0;
    if (start >= len || count <= 0) return;
    // Comparing with the remaining length avoids overflow in start + count. For "abcdef", start 4
    // and count 5 give n = 2, "ef".
    int n = len - start < count ? len - start : count;
    char* b = static_cast<char*>(NMALLOC(n + 1));
    if (!b) {
        _tamor_vi::CVLog::Log(4, "%s", "Navi -- No Enough Memory!\n");
        return;
    }
    std::memcpy(b, m_buffer + start, static_cast<std::size_t>(n));
    b[n] = 0;
    out.m_buffer = b;
}

int CNaviAString::Find(char c, int start) const {
    int len = GetLength();
    if (len == 0 || start >= len) return -1;
    if (start < 0) start = 0;
    // The terminator is not searched, so looking for a zero byte gives -1.
    for (int i = start; i < len; ++i)
        if (m_buffer[i] == c) return i;
    return -1;
}

int CNaviAString::Compare(const CNaviAString& other) const {
    bool mine = !IsEmpty(), theirs = !other.IsEmpty();
    if (mine && theirs) return std::strcmp(m_buffer, other.m_buffer);
    if (mine) return 1;
    if (theirs) return -1;
    return 0;
}

}  // namespace navi
