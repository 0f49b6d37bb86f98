#pragma once
// The engine's byte string (traffic digests, parts of online replies, split
// lines of track files). The buffer comes from the engine allocator and is
// null for the empty string.

namespace navi {

class CNaviAString {
public:
    CNaviAString() = default;
    CNaviAString(const char* s);  // NOLINT: converting, like the texts it stands for
    CNaviAString(const CNaviAString& other);
    virtual ~CNaviAString();

    // Longest text assigned; longer ones are refused and leave the string as
    // it was.
    static constexpr int kMaxAssignLength = 10240000;
    // Longest formatted result.
    static constexpr int kFormatMax = 511;

    const char* GetBuffer() const { return m_buffer; }
    int GetLength() const;
    bool IsEmpty() const { return !m_buffer || !m_buffer[0]; }
    // 0 for the empty string; callers stay within the length.
    char GetAt(int i) const { return m_buffer ? m_buffer[i] : 0; }

    CNaviAString& operator=(const char* s);
    CNaviAString& operator=(const CNaviAString& other);
    CNaviAString& operator+=(const char* s);
    CNaviAString& operator+=(const CNaviAString& other);

    // Formats at most 511 characters and assigns them; always 0.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // out = count characters from start (cut at the end); empty when start is
    // at or past the end or count < 1. A negative start counts from 0.
    void Mid(int start, int count, CNaviAString& out) const;
    void Left(int count, CNaviAString& out) const { Mid(0, count, out); }

    // Index of the first c at or after start (from 0 when start < 0), or -1.
    int Find(char c, int start) const;
    // strcmp of two non-empty strings; an empty string sorts first.
    int Compare(const CNaviAString& other) const;

private:
    // Replaces the text with len bytes of s (copied before the old buffer is
    // freed, so s may point into this string).
    void Assign(const char* s, int len);

    char* m_buffer = nullptr;
};

}  // namespace navi
