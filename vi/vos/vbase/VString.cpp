/*
 * Implements a UTF-16 string that owns a single heap block with its length stored in front of the
 * text, and the zero-terminated helpers, formatter and clock functions beside it. GBK text is
 * converted through CVCMMap on the way in, and formatting runs in GBK and converts back.
 * GetLength, Mid and copying go by the stored length, while Find and Compare use the vwcs helpers
 * and stop at the first zero unit, so a string holding a zero unit looks shorter to the latter.
 * Null data stands for an empty string.
 */
#include "vi/vos/vbase/VString.h"

#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock/ProcessClock.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VTime.h"

namespace _tamor_vi {

namespace {

// Block layout: [int32 length][length units][zero unit]; `data` points at
// the first unit.
constexpr int kHeader = 4;
// This keeps the byte count inside an int: 1073741820 units take 2147483646 bytes with header and
// terminator.
constexpr int kMaxUnits = (INT_MAX - kHeader - 2) / 2;

// A block of 3 units takes 6 + 4 + 2 = 12 bytes. Zeroing all of it supplies the terminator and
// makes units that no caller fills read as zero. A negative or too large count gives null, as does
// a failed allocation.
unsigned short* AllocBlock(int units) {
    if (units < 0 || units > kMaxUnits) return nullptr;
    int bytes = units * 2 + kHeader + 2;
    auto* block = static_cast<char*>(VMALLOC(bytes));
    if (!block) return nullptr;
    std::memset(block, 0, static_cast<size_t>(bytes));
    int32_t len = units;
    std::memcpy(block, &len, sizeof len);
    return reinterpret_cast<unsigned short*>(block + kHeader);
}

// VFREE needs the address VMALLOC gave, which lies kHeader bytes before the text, so data must be
// the start of a block and not a pointer into it.
void FreeBlock(unsigned short* data) {
    if (data) VFREE(reinterpret_cast<char*>(data) - kHeader);
}

int BlockLength(const unsigned short* data) {
    if (!data) return 0;
    int32_t len;
    std::memcpy(&len, reinterpret_cast<const char*>(data) - kHeader, sizeof len);
    return len;
}

// A block holding a copy of `count` units from `src`; null when memory is out.
unsigned short* CopyBlock(const unsigned short* src, int count) {
    unsigned short* block = AllocBlock(count);
    if (block && count > 0) std::memcpy(block, src, static_cast<size_t>(count) * sizeof(unsigned short));
    return block;
}

// These cover ASCII letters alone; a plain char has to be cast to unsigned char first, or a
// negative one would become a huge value.
bool IsUpper(unsigned c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned c) { return c >= 'a' && c <= 'z'; }

// True when the non-zero unit `ch` occurs in the zero-terminated `set`.
bool InSet(const unsigned short* set, unsigned short ch) {
    for (; *set; ++set)
        if (*set == ch) return true;
    return false;
}

}  // namespace

// ---- construction and access ------------------------------------------------

CVString::CVString() : data(nullptr) {}

// Copying by stored length keeps zero units inside the text. If memory runs out, the copy is
// empty.
CVString::CVString(const CVString& other) : data(nullptr) {
    if (other.data) data = CopyBlock(other.data, BlockLength(other.data));
}

CVString::CVString(const char* gbk) : data(nullptr) {
    if (!gbk || !*gbk) return;
    size_t len = std::strlen(gbk);
    if (len > static_cast<size_t>(kMaxUnits)) return;
    // Every GBK byte gives at most one unit.
    auto* tmp = static_cast<unsigned short*>(VMALLOC(len * 2 + 6));
    if (!tmp) return;
    // The unit count is known only after converting, and a two-byte character yields one unit, so
    // the text goes to a scratch buffer first and is then copied into a block of exact size.
    int n = CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(gbk), static_cast<int>(len), tmp,
                                         static_cast<int>(len) + 1);
    data = CopyBlock(tmp, n);
    VFREE(tmp);
}

CVString::CVString(const unsigned short* text) : data(nullptr) {
    if (!text || !*text) return;
    data = CopyBlock(text, vwcslen(text));
}

CVString::~CVString() { FreeBlock(data); }

int CVString::GetLength() const { return BlockLength(data); }

// Tests the length and not the pointer, because GetBufferSetLength(0) leaves a real block of
// length 0.
int CVString::IsEmpty() const { return GetLength() == 0 ? 1 : 0; }

void CVString::Empty() {
    FreeBlock(data);
    data = nullptr;
}

unsigned short CVString::GetAt(int i) const { return i >= 0 && i < GetLength() ? data[i] : 0; }

// Writing a zero unit does not change the stored length; GetLength still reports the old one.
void CVString::SetAt(int i, unsigned short ch) {
    if (i >= 0 && i < GetLength()) data[i] = ch;
}

// Unlike GetAt, this checks for null data but not the range, so i must lie between 0 and
// GetLength(), where the last reads the terminator.
unsigned short CVString::operator[](int i) const { return data ? data[i] : 0; }

// Null for a string without a block. The pointer lasts until a call replaces or frees the block,
// and writes through it do not update the stored length.
unsigned short* CVString::GetBuffer() { return data; }

const unsigned short* CVString::GetBuffer() const { return data; }

unsigned short* CVString::GetBuffer(int i) { return data ? data + i : nullptr; }

CVString::operator const unsigned short*() const { return data; }

// Resizes while keeping the common front: "abc" set to 5 becomes a, b, c and two zero units with
// length 5. A refused size or a failed allocation empties the string and returns null, so callers
// must check the result.
unsigned short* CVString::GetBufferSetLength(int n) {
    unsigned short* block = AllocBlock(n);
    if (!block) {
        Empty();
        return nullptr;
    }
    int keep = GetLength() < n ? GetLength() : n;
    if (keep > 0) std::memcpy(block, data, static_cast<size_t>(keep) * sizeof(unsigned short));
    FreeBlock(data);
    data = block;
    return data;
}

// ---- assignment and concatenation ----------------------------------------

CVString& CVString::operator=(const CVString& other) {
    // Without this test a self-assignment would free the block and then copy from it.
    if (this == &other) return *this;
    FreeBlock(data);
    data = other.data ? CopyBlock(other.data, BlockLength(other.data)) : nullptr;
    return *this;
}

CVString& CVString::operator=(const unsigned short* text) {
    // Through a temporary: `text` may point into this string's own block.
    CVString tmp(text);
    return *this = tmp;
}

CVString& CVString::operator=(const char* gbk) {
    CVString tmp(gbk);
    return *this = tmp;
}

CVString& CVString::operator+=(const CVString& other) {
    if (other.IsEmpty()) return *this;
    if (IsEmpty()) return *this = other;
    // Subtracting from the limit avoids the int overflow that adding the two lengths could cause.
    // Too long a result, like a failed allocation below, leaves the string unchanged.
    if (GetLength() > kMaxUnits - other.GetLength()) return *this;
    unsigned short* block = AllocBlock(GetLength() + other.GetLength());
    if (!block) return *this;
    vwcscpy(block, data);
    vwcscat(block, other.data);
    // The old block is freed only after both copies, so appending a string to itself still reads
    // live text.
    FreeBlock(data);
    data = block;
    return *this;
}

CVString& CVString::operator+=(const unsigned short* text) {
    if (!text || !*text) return *this;
    if (IsEmpty()) return *this = text;
    return *this += CVString(text);
}

CVString& CVString::operator+=(const char* gbk) {
    if (!gbk || !*gbk) return *this;
    if (IsEmpty()) return *this = gbk;
    return *this += CVString(gbk);
}

// Copies by stored length and so keeps zero units; an appended ch of 0 counts towards the length
// too.
CVString& CVString::operator+=(unsigned short ch) {
    int len = GetLength();
    if (len >= kMaxUnits) return *this;
    unsigned short* block = AllocBlock(len + 1);
    if (!block) return *this;
    if (len > 0) std::memcpy(block, data, static_cast<size_t>(len) * sizeof(unsigned short));
    block[len] = ch;
    FreeBlock(data);
    data = block;
    return *this;
}

CVString operator+(const CVString& a, const CVString& b) {
    CVString r(a);
    r += b;
    return r;
}

CVString operator+(const CVString& a, const char* b) {
    CVString r(a);
    r += b;
    return r;
}

CVString operator+(const char* a, const CVString& b) {
    CVString r(a);
    r += b;
    return r;
}

bool operator==(const CVString& a, const CVString& b) { return a.Compare(b) == 0; }

bool operator!=(const CVString& a, const CVString& b) { return a.Compare(b) != 0; }

// ---- comparison and search ----------------------------------------------

int CVString::Compare(const CVString& other) const {
    // Empty strings are settled first because their data may be null, which vwcscmp would
    // dereference. An empty string sorts before any other.
    bool mine = IsEmpty(), theirs = other.IsEmpty();
    if (mine || theirs) return mine && theirs ? 0 : mine ? -1 : 1;
    return vwcscmp(data, other.data);
}

int CVString::Compare(const unsigned short* s) const {
    if (!s || !*s) return IsEmpty() ? 0 : 1;
    if (!data) return 1;
    return vwcscmp(data, s);
}

int CVString::Compare(const char* gbk) const {
    CVString tmp(gbk);
    return Compare(tmp.data);
}

// Only the sign of the result has meaning: vwcsicmp returns a difference of units, not just -1, 0
// or 1.
int CVString::CompareNoCase(const CVString& other) const {
    bool mine = IsEmpty(), theirs = other.IsEmpty();
    if (mine || theirs) return mine && theirs ? 0 : mine ? -1 : 1;
    return vwcsicmp(data, other.data);
}

// A negative start searches from the front. The result counts from the start of the string, not
// from start.
int CVString::Find(unsigned short ch, int start) const {
    int len = GetLength();
    if (len == 0 || start >= len) return -1;
    if (start < 0) start = 0;
    const unsigned short* p = vwcschr(data + start, ch);
    return p ? static_cast<int>(p - data) : -1;
}

// An empty s matches at start as long as text remains there; with start equal to the length the
// search sees just the terminator and gives -1.
int CVString::Find(const unsigned short* s, int start) const {
    int len = GetLength();
    if (len == 0 || !s || start > len) return -1;
    if (start < 0) start = 0;
    const unsigned short* p = vwcsstr(data + start, s);
    return p ? static_cast<int>(p - data) : -1;
}

int CVString::Find(const char* gbk, int start) const {
    CVString tmp(gbk);
    // Text that is empty or fails to convert is never found here, whereas the UTF-16 overload
    // accepts an empty pattern.
    if (tmp.IsEmpty()) return -1;
    return Find(tmp.data, start);
}

int CVString::ReverseFind(unsigned short ch) const {
    if (IsEmpty()) return -1;
    const unsigned short* p = vwcsrchr(data, ch);
    return p ? static_cast<int>(p - data) : -1;
}

int CVString::FindOneOf(const unsigned short* set) const {
    if (IsEmpty() || !set || !*set) return -1;
    const unsigned short* p = vwcspbrk(data, set);
    return p ? static_cast<int>(p - data) : -1;
}

// ---- substrings and edits --------------------------------------------------

CVString CVString::Mid(int start, int count) const {
    CVString r;
    int len = GetLength();
    // The count is not shortened to match, so Mid(-2, 3) of "abcde" gives "abc".
    if (start < 0) start = 0;  // callers never pass one; read nothing before the block
    if (!data || start >= len || count <= 0) return r;
    // Comparing with len - start avoids overflow in start + count: Mid(2, INT_MAX) of five units
    // is cut to 3.
    if (count > len - start) count = len - start;
    r.data = CopyBlock(data + start, count);
    return r;
}

CVString CVString::Left(int count) const { return Mid(0, count); }

// A count at or above the length copies the whole string, and a negative one gives an empty
// string. For "abcde" and 2 the copy starts at index 3.
CVString CVString::Right(int count) const {
    if (!data) return CVString();
    if (count < 0) count = 0;
    int len = GetLength();
    if (count >= len) return *this;
    CVString r;
    if (count > 0) r.data = CopyBlock(data + len - count, count);
    return r;
}

void CVString::MakeLower() {
    int len = GetLength();
    for (int i = 0; i < len; ++i)
        if (IsUpper(data[i])) data[i] = static_cast<unsigned short>(data[i] + 32);
}

void CVString::MakeUpper() {
    int len = GetLength();
    for (int i = 0; i < len; ++i)
        if (IsLower(data[i])) data[i] = static_cast<unsigned short>(data[i] - 32);
}

// One forward pass finds the trailing run: run marks where the current stretch of set units began
// and is dropped at the first unit outside the set. For "a b  " with a space as set, it is 1, then
// null at "b", then 3, and the text is cut to "a b".
void CVString::TrimRight(const unsigned short* set) {
    if (!set || !*set || IsEmpty()) return;
    unsigned short* run = nullptr;
    unsigned short* p = data;
    for (; *p; ++p) {
        if (InSet(set, *p)) {
            if (!run) run = p;
        } else {
            run = nullptr;
        }
    }
    if (!run) return;
    *run = 0;
    *this = data;  // shrinks the block to the new length
}

int CVString::Replace(unsigned short from, unsigned short to) {
    if (IsEmpty() || from == to) return 0;
    int len = GetLength(), n = 0;
    for (int i = 0; i < len; ++i) {
        if (data[i] == from) {
            data[i] = to;
            ++n;
        }
    }
    return n;
}

// Works in two passes, first counting matches to size the buffer and then building the result.
// Returning 0 means the string is unchanged, whether nothing matched, the result would be too long
// or memory ran out. Matches do not overlap: "aa" occurs once in "aaa".
int CVString::Replace(const unsigned short* from, const unsigned short* to) {
    if (!from || !to || !*from || IsEmpty()) return 0;
    const int len = GetLength(), lf = vwcslen(from), lt = vwcslen(to);
    const unsigned short* end = data + len;
    // Occurrences over the whole stored length; a zero unit inside the
    // string ends one zero-terminated segment and the next one is searched.
    int count = 0;
    for (const unsigned short* seg = data; seg < end; seg += vwcslen(seg) + 1)
        for (const unsigned short* q = vwcsstr(seg, from); q; q = vwcsstr(q + lf, from)) ++count;
    if (count == 0) return 0;
    // Replacing "X" by "YZ" in "aXbX" gives 4 + 2 * (2 - 1) = 6. The 64-bit product keeps many
    // long replacements from overflowing before the limit is tested.
    long long newLen = len + static_cast<long long>(count) * (lt - lf);
    if (newLen > kMaxUnits) return 0;
    auto* out = static_cast<unsigned short*>(VMALLOC((newLen + 1) * sizeof(unsigned short)));
    if (!out) return 0;
    unsigned short* o = out;
    for (const unsigned short* seg = data; seg < end;) {
        int segLen = vwcslen(seg);
        const unsigned short* rest = seg;
        for (const unsigned short* q = vwcsstr(seg, from); q; q = vwcsstr(q + lf, from)) {
            std::memcpy(o, rest, static_cast<size_t>(q - rest) * sizeof(unsigned short));
            o += q - rest;
            std::memcpy(o, to, static_cast<size_t>(lt) * sizeof(unsigned short));
            o += lt;
            rest = q + lf;
        }
        // The rest of the segment and its zero unit (the block's terminator
        // for the last segment).
        size_t tail = static_cast<size_t>(seg + segLen - rest) + 1;
        // The last segment leaves its terminator to the final store below; copying it here as well
        // would push that store one unit past the allocation.
        if (seg + segLen >= end) tail -= 1;
        std::memcpy(o, rest, tail * sizeof(unsigned short));
        o += tail;
        seg += segLen + 1;
    }
    *o = 0;
    *this = out;  // the result ends at its first zero unit
    // The assignment made its own copy, so the scratch buffer is still ours to free.
    VFREE(out);
    return count;
}

void CVString::Format(const unsigned short* format, ...) {
    va_list args;
    va_start(args, format);
    // The string is replaced only at the end of this call, so the format or an argument may point
    // into its own text.
    VFormatWide(*this, format, args);
    va_end(args);
}

// ---- formatting ------------------------------------------------------------

namespace {

constexpr int kFormatBytes = 512;  // GBK bytes of a format and of a result, terminator included

// Appends to a bounded byte buffer, dropping what does not fit.
struct BoundedOut {
    char* out;
    int size;  // bytes available, terminator included
    int used = 0;

    // Put keeps used at or below size - 1, so the closing zero byte has a place. With size 512 and
    // 500 bytes used, 11 more fit.
    int Room() const { return size - 1 - used; }
    void Put(const char* s, int n) {
        if (n > Room()) n = Room();
        if (n <= 0) return;
        std::memcpy(out + used, s, static_cast<size_t>(n));
        used += n;
    }
    void PutChar(char c) { Put(&c, 1); }
};

}  // namespace

// Understands a percent sign followed by a single letter, without flags, width or precision. "%5d"
// drops the "%5", writes "d" as text and takes no argument. The return value is the number of
// bytes written without the terminator.
int VSprintfWideArgs(char* out, int outSize, const char* format, va_list args) {
    if (!out || outSize <= 0) return 0;
    BoundedOut o{out, outSize};
    // Large enough for the longest number here: "%f" of the largest negative double takes 317
    // characters.
    char num[512];
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p != '%') {
            o.PutChar(*p);
            continue;
        }
        char c = *++p;
        if (c == 0) break;  // a lone percent sign at the end
        // Stays -1 for the cases that write to the output themselves or write nothing, so the copy
        // from num is skipped.
        int n = -1;
        switch (c) {
            case '%':
                o.PutChar('%');
                break;
            case 'd':
                n = std::snprintf(num, sizeof num, "%d", va_arg(args, int));
                break;
            case 'i':
                n = std::snprintf(num, sizeof num, "%i", va_arg(args, int));
                break;
            case 'u':
                n = std::snprintf(num, sizeof num, "%u", va_arg(args, unsigned));
                break;
            case 'x':
                n = std::snprintf(num, sizeof num, "%x", va_arg(args, unsigned));
                break;
            case 'e':
                n = std::snprintf(num, sizeof num, "%e", va_arg(args, double));
                break;
            case 'f':
                n = std::snprintf(num, sizeof num, "%f", va_arg(args, double));
                break;
            case 'g':
                n = std::snprintf(num, sizeof num, "%g", va_arg(args, double));
                break;
            case 's': {
                // The argument is UTF-16 text, not a char pointer as in printf. A null one is
                // consumed but writes nothing, so later arguments stay in step.
                const unsigned short* s = va_arg(args, const unsigned short*);
                // Converted straight into the room left, so a two-byte
                // character is never split at the limit.
                int room = o.Room();
                if (s && room > 0)
                    o.used += CVCMMap::WideCharToMultiByte(0, s, -1, reinterpret_cast<unsigned char*>(out + o.used),
                                                           room);
                break;
            }
            default:
                break;  // unsupported: the pair writes nothing, no argument is taken
        }
        // snprintf returns the length it wanted, not what it stored, so the count is capped at the
        // buffer.
        if (n > 0) o.Put(num, n < static_cast<int>(sizeof num) ? n : static_cast<int>(sizeof num) - 1);
    }
    out[o.used] = 0;
    return o.used;
}

// The format is turned into GBK, the text is formatted into area, and the result is converted back
// to UTF-16 in the buffer that held the format. The result is cut at 511 GBK bytes.
void VFormatWide(CVString& out, const unsigned short* format, va_list args) {
    auto* buffer = static_cast<unsigned short*>(VMALLOC(kFormatBytes * sizeof(unsigned short)));
    if (!buffer) {
        out.Empty();
        return;
    }
    std::memset(buffer, 0, kFormatBytes * sizeof(unsigned short));
    // A null output asks for the byte count alone. A null format, or one needing 512 bytes or
    // more, empties the string and is not cut short.
    int fmtBytes = format ? CVCMMap::WideCharToMultiByte(0, format, -1, nullptr, 0) : 0;
    if (!format || fmtBytes >= kFormatBytes) {
        out.Empty();
        VFREE(buffer);
        return;
    }
    // The GBK format sits in the output buffer until the text is formatted.
    char* gbkFormat = reinterpret_cast<char*>(buffer);
    int n = CVCMMap::WideCharToMultiByte(0, format, -1, reinterpret_cast<unsigned char*>(gbkFormat), kFormatBytes - 1);
    gbkFormat[n] = 0;

    char area[kFormatBytes] = {};
    // The standard formatter would read a "%s" argument as bytes, but callers pass UTF-16. One
    // "%s" therefore sends the whole format through VSprintfWideArgs with its smaller set of
    // conversions.
    if (std::strstr(gbkFormat, "%s"))
        VSprintfWideArgs(area, kFormatBytes, gbkFormat, args);
    else
        std::vsnprintf(area, kFormatBytes, gbkFormat, args);  // the caller's own format

    // Overwrites the GBK format, which is no longer needed now that area holds the finished text.
    int units = CVCMMap::MultiByteToWideChar(0, reinterpret_cast<const unsigned char*>(area), -1, buffer,
                                             kFormatBytes - 1);
    buffer[units] = 0;
    out = buffer;
    VFREE(buffer);
}

// ---- zero-terminated UTF-16 strings ---------------------------------------

int vwcslen(const unsigned short* s) {
    const unsigned short* p = s;
    while (*p) ++p;
    return static_cast<int>(p - s);
}

// dst needs room for the terminator as well, and the two must not overlap.
unsigned short* vwcscpy(unsigned short* dst, const unsigned short* src) {
    unsigned short* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

unsigned short* vwcscat(unsigned short* dst, const unsigned short* src) {
    vwcscpy(dst + vwcslen(dst), src);
    return dst;
}

// Orders by the numeric value of the units, not by any language's collation.
int vwcscmp(const unsigned short* a, const unsigned short* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a < *b ? -1 : *a > *b ? 1 : 0;
}

// Returns the difference of the first differing units, unlike vwcscmp with its -1, 0 and 1. An n
// of 0 or less compares as equal.
int vwcsncmp(const unsigned short* a, const unsigned short* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i] || a[i] == 0 || i == n - 1) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    return 0;
}

int vwcsicmp(const unsigned short* a, const unsigned short* b) {
    for (;; ++a, ++b) {
        int x = *a, y = *b;
        if (x == 0) return -y;
        if (y == 0) return x;
        // The added or subtracted 32 compares mixed case as if both letters had the same case: "B"
        // against "a" gives 66 - 97 + 32 = 1, so "B" still sorts after "a".
        if (IsUpper(x) && IsLower(y)) {
            if (x + 32 != y) return x - y + 32;
        } else if (IsLower(x) && IsUpper(y)) {
            if (x != y + 32) return x - y - 32;
        } else if (x != y) {
            return x - y;
        }
    }
}

unsigned short* vwcschr(const unsigned short* s, unsigned short ch) {
    for (;; ++s) {
        // Tested before the end check, so a search for 0 finds the terminator; vwcsrchr keeps the
        // same order.
        if (*s == ch) return const_cast<unsigned short*>(s);
        if (*s == 0) return nullptr;
    }
}

unsigned short* vwcsrchr(const unsigned short* s, unsigned short ch) {
    const unsigned short* last = nullptr;
    for (;; ++s) {
        if (*s == ch) last = s;
        if (*s == 0) return const_cast<unsigned short*>(last);
    }
}

unsigned short* vwcsstr(const unsigned short* s, const unsigned short* sub) {
    // An empty s gives null even for an empty sub; Replace and Find rely on that when they reach
    // the end of the text.
    if (!*s) return nullptr;
    if (!*sub) return const_cast<unsigned short*>(s);
    for (; *s; ++s) {
        const unsigned short *a = s, *b = sub;
        while (*a && *a == *b) ++a, ++b;
        // Reaching the end of sub means all of it matched. Otherwise the search resumes one unit
        // later, so "aab" is still found in "aaab".
        if (!*b) return const_cast<unsigned short*>(s);
    }
    return nullptr;
}

unsigned short* vwcspbrk(const unsigned short* s, const unsigned short* set) {
    for (; *s; ++s)
        if (InSet(set, *s)) return const_cast<unsigned short*>(s);
    return nullptr;
}

unsigned short* vwcsupr(unsigned short* s) {
    for (unsigned short* p = s; *p; ++p)
        if (IsLower(*p)) *p = static_cast<unsigned short>(*p - 32);
    return s;
}

unsigned short* vwcslwr(unsigned short* s) {
    for (unsigned short* p = s; *p; ++p)
        if (IsUpper(*p)) *p = static_cast<unsigned short>(*p + 32);
    return s;
}

// Reads an optional minus sign and then digits up to the first other unit: "-12x" gives -12, while
// a leading space or plus sign gives 0.
int vwtoi(const unsigned short* s) {
    bool negative = *s == '-';
    if (negative) ++s;
    unsigned value = 0;  // wraps like the 32-bit arithmetic it stands for, without overflow
    // 4294967297 wraps to 1.
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + (*s - '0');
    return static_cast<int>(negative ? 0u - value : value);
}

// The caller owns the result and releases it with VFREE. Null comes back for null input or when
// memory is out.
char* vwcstogbk(const unsigned short* s) {
    if (!s) return nullptr;
    int n = CVCMMap::WideCharToMultiByte(0, s, -1, nullptr, 0);
    auto* gbk = static_cast<char*>(VMALLOC(n + 1));
    if (!gbk) return nullptr;
    n = CVCMMap::WideCharToMultiByte(0, s, -1, reinterpret_cast<unsigned char*>(gbk), n);
    gbk[n] = 0;
    return gbk;
}

char* vstrlwr(char* s) {
    for (char* p = s; *p; ++p)
        if (IsUpper(static_cast<unsigned char>(*p))) *p = static_cast<char>(*p + 32);
    return s;
}

// ---- clock -----------------------------------------------------------------

// The process clock, so that a simulation stepping it steps every tick count.
uint32_t VGetTickCount() { return static_cast<uint32_t>(tamor_platform::ProcessClock::NowMs()); }

// Reads the system clock directly, so pinning the process clock does not affect it.
int64_t VGetTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Fills in whole seconds and then the microseconds within that second, also from the system clock.
int VGetTimeOfDay(int out[2]) {
    if (!out) return 0;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    out[0] = static_cast<int>(tv.tv_sec);
    out[1] = static_cast<int>(tv.tv_usec);
    return 1;
}

int VGetLocalTime(tagVTime* t) {
    if (!t) return 0;
    // The process clock's wall time: a simulated drive may pin it.
    std::time_t now = static_cast<std::time_t>(tamor_platform::ProcessClock::WallSeconds());
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return 0;
    t->words.word0 = static_cast<uint32_t>(tm.tm_year + 1900);
    // Month takes bits 0 to 3, day 4 to 8, hour 9 to 13, minute 14 to 19 and second 20 to 25. For
    // 15 March, 10:30:20 that is 3 + 240 + 5120 + 491520 + 20971520 = 21468403. tm_mon counts from
    // 0, hence the added 1.
    uint32_t packed = static_cast<uint32_t>(tm.tm_mon + 1) | static_cast<uint32_t>(tm.tm_mday) << 4 |
                      static_cast<uint32_t>(tm.tm_hour) << 9 | static_cast<uint32_t>(tm.tm_min) << 14 |
                      static_cast<uint32_t>(tm.tm_sec) << 20;
    // The top six bits are not part of the time and keep what the caller had there.
    t->words.word1 = (t->words.word1 & 0xFC000000u) | packed;
    return 1;
}

}  // namespace _tamor_vi
