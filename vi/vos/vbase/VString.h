#pragma once
// CVString: the engine's text type. UTF-16 units in a heap block laid out as
// [int32 length][units][zero unit], sized exactly and never shared; the empty
// string holds no block. A const char* handed to it is always read as GBK.
#include <cstdarg>
#include <cstdint>

namespace _tamor_vi {

union tagVTime;

class CVString {
public:
    CVString();
    CVString(const CVString& other);
    CVString(const char* gbk);
    CVString(const unsigned short* text);
    virtual ~CVString();

    // Access.
    int GetLength() const;
    int IsEmpty() const;
    void Empty();
    unsigned short GetAt(int i) const;
    void SetAt(int i, unsigned short ch);
    unsigned short operator[](int i) const;
    unsigned short* GetBuffer();
    const unsigned short* GetBuffer() const;
    unsigned short* GetBuffer(int i);
    operator const unsigned short*() const;
    // Resizes to exactly n units (new units zero) and returns the buffer;
    // null, with the string left empty, when memory is out.
    unsigned short* GetBufferSetLength(int n);

    // Assignment and concatenation.
    CVString& operator=(const CVString& other);
    CVString& operator=(const unsigned short* text);
    CVString& operator=(const char* gbk);
    CVString& operator+=(const CVString& other);
    CVString& operator+=(const unsigned short* text);
    CVString& operator+=(const char* gbk);
    CVString& operator+=(unsigned short ch);

    // Comparison and search.
    int Compare(const CVString& other) const;
    int Compare(const unsigned short* s) const;
    int Compare(const char* gbk) const;
    int CompareNoCase(const CVString& other) const;
    int Find(unsigned short ch, int start = 0) const;
    int Find(const unsigned short* s, int start = 0) const;
    int Find(const char* gbk, int start = 0) const;
    int ReverseFind(unsigned short ch) const;
    int FindOneOf(const unsigned short* set) const;

    // Substrings and edits.
    CVString Mid(int start, int count) const;
    CVString Left(int count) const;
    CVString Right(int count) const;
    void MakeLower();
    void MakeUpper();
    void TrimRight(const unsigned short* set);
    int Replace(unsigned short from, unsigned short to);
    int Replace(const unsigned short* from, const unsigned short* to);
    // printf-style formatting of a UTF-16 format; the result is limited to
    // 511 GBK bytes. A format holding "%s" is handled by the engine's own
    // small formatter, where every %s argument is a UTF-16 string.
    void Format(const unsigned short* format, ...);

    unsigned short* data;
};

CVString operator+(const CVString& a, const CVString& b);
CVString operator+(const CVString& a, const char* b);
CVString operator+(const char* a, const CVString& b);
bool operator==(const CVString& a, const CVString& b);
bool operator!=(const CVString& a, const CVString& b);

// Zero-terminated UTF-16 strings.
int vwcslen(const unsigned short* s);
unsigned short* vwcscpy(unsigned short* dst, const unsigned short* src);
unsigned short* vwcscat(unsigned short* dst, const unsigned short* src);
int vwcscmp(const unsigned short* a, const unsigned short* b);
int vwcsncmp(const unsigned short* a, const unsigned short* b, int n);
int vwcsicmp(const unsigned short* a, const unsigned short* b);
unsigned short* vwcschr(const unsigned short* s, unsigned short ch);
unsigned short* vwcsrchr(const unsigned short* s, unsigned short ch);
unsigned short* vwcsstr(const unsigned short* s, const unsigned short* sub);
unsigned short* vwcspbrk(const unsigned short* s, const unsigned short* set);
unsigned short* vwcsupr(unsigned short* s);
unsigned short* vwcslwr(unsigned short* s);
int vwtoi(const unsigned short* s);
// A new zero-terminated GBK copy of s from the engine allocator (release with
// CVMem::Deallocate); null when memory is out.
char* vwcstogbk(const unsigned short* s);
char* vstrlwr(char* s);

// The formatter behind CVString::Format: out becomes the formatted text, or
// empty when the format is 512 GBK bytes or longer.
void VFormatWide(CVString& out, const unsigned short* format, va_list args);
// The engine's own formatter for formats that hold "%s": %% %d %i %u %x %e
// %f %g and %s (a UTF-16 string), no flags, width, precision or length.
// Writes at most outSize - 1 bytes and a terminating zero; returns the bytes
// written without the terminator.
int VSprintfWideArgs(char* out, int outSize, const char* format, va_list args);

// Clock.
uint32_t VGetTickCount();
int64_t VGetTimeSeconds();
int VGetTimeOfDay(int out[2]);
int VGetLocalTime(tagVTime* t);

}  // namespace _tamor_vi
