// Digit codec of the geometry text, simplification, Base64.
#include "vi/com/util/SpatialUtil.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace _tamor_vi {

namespace {

// "=", the type characters of types 1-3, then the 64 digits from position 8.
const char kTextChars[] = "=.-*\0\0\0\0ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kAbsMark = 0;
constexpr int kDigitBase = 8;

// Bit 23, the top bit of the four digits' 24, is the sign; the magnitude has the 23 bits below it.
constexpr uint32_t kNegative = 0x800000;
constexpr int64_t kMaxDelta = 0x7FFFFF;

// The mask lets callers pass a shifted value without clearing its higher bits.
char Digit(uint32_t v) { return kTextChars[kDigitBase + (v & 63)]; }

// Six digits have room for 36 bits, so the last one carries only the top two of 32. 100 is 36 + 1
// * 64 and becomes "kBAAAA". No zero byte is written.
void AbsPointChars(uint32_t x, uint32_t y, char out[13]) {
    out[0] = kTextChars[kAbsMark];
    for (int k = 0; k < 6; ++k) {
        out[1 + k] = Digit(x >> (6 * k));
        out[7 + k] = Digit(y >> (6 * k));
    }
}

// Sign-magnitude in 24 bits, |d| <= 0x7FFFFF.
uint32_t DeltaValue(int64_t d) { return d < 0 ? kNegative + static_cast<uint32_t>(-d) : static_cast<uint32_t>(d); }

// A dx of -5 becomes 0x800005, whose digits 5, 0, 0, 32 read "FAAg". Both differences must already
// be within kMaxDelta.
void DeltaChars(int64_t dx, int64_t dy, char out[8]) {
    const uint32_t x = DeltaValue(dx), y = DeltaValue(dy);
    for (int k = 0; k < 4; ++k) {
        out[k] = Digit(x >> (6 * k));
        out[4 + k] = Digit(y >> (6 * k));
    }
}

// Whether n characters are there, looking no further.
bool HasChars(const char* s, int n) {
    // Stopping at the first zero byte keeps the check from reading past the end of a short text.
    for (int i = 0; i < n; ++i)
        if (!s[i]) return false;
    return true;
}

// n digits, least significant first; false for a bad digit.
bool ReadDigits(const char* s, int n, uint32_t& value) {
    value = 0;
    for (int k = 0; k < n; ++k) {
        const int d = CSpatialUtil::DigitValue(s[k]);
        if (d < 0) return false;
        // In a six-digit number the last digit is shifted by 30, so only its low two bits survive
        // in the 32-bit value.
        value |= static_cast<uint32_t>(d) << (6 * k);
    }
    return true;
}

// Exactly 0x800000 is not taken as negative and gives +8388608; DeltaValue does not produce it,
// since zero is written as 0.
int32_t DeltaOf(uint32_t v) { return v > kNegative ? -static_cast<int32_t>(v - kNegative) : static_cast<int32_t>(v); }

// Wrapping addition: the text can hold any 32-bit value.
int Wrap(int a, int32_t d) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(d)); }

// Squared distance of p to the segment a-b.
double SegmentDistance2(const _VPoint& p, const _VPoint& a, const _VPoint& b) {
    // Subtracting as double avoids the overflow that int differences of far-apart points could
    // have.
    const double abx = double(b.x) - a.x, aby = double(b.y) - a.y;
    const double apx = double(p.x) - a.x, apy = double(p.y) - a.y;
    const double ab2 = abx * abx + aby * aby;
    const double pa2 = apx * apx + apy * apy;
    // When both ends coincide, as in a closed ring, there is no line to project on and the
    // division below would be by zero.
    if (ab2 < 0.00001) return pa2;
    // r is where p projects onto the segment, 0 at a and 1 at b. For a (0,0), b (10,0) and p
    // (13,4) it is 1.3, so the nearer end decides: 25 rather than 185.
    const double r = (apx * abx + apy * aby) / ab2;
    if (r < 0 || r > 1) {
        const double bpx = double(p.x) - b.x, bpy = double(p.y) - b.y;
        return std::fmin(pa2, bpx * bpx + bpy * bpy);
    }
    // For p (5,4) on the same segment cross is -40, and 1600 / 100 gives 16, the square of the
    // distance 4.
    const double cross = apx * aby - apy * abx;
    return cross * cross / ab2;
}

// Douglas-Peucker over n points; the kept ones become a part of dst. A work
// list instead of recursion, for parts of any length.
void SimplifyPart(const _VPoint* pts, int n, double threshold2, CComplexPt* dst) {
    if (n < 2) return;
    // Every point starts as kept and only a span found flat clears its inner points, so the first
    // and last points of a part survive.
    std::vector<char> keep(static_cast<size_t>(n), 1);
    std::vector<std::pair<int, int>> spans{{0, n - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        if (last - first < 2) continue;
        int far = first + 1;
        // Below any squared distance, so the first inner point is taken even when it lies on the
        // line.
        double farthest = -1;
        for (int i = first + 1; i < last; ++i) {
            const double d = SegmentDistance2(pts[i], pts[first], pts[last]);
            if (d > farthest) {
                farthest = d;
                far = i;
            }
        }
        // A point exactly at the tolerance is kept. far lies strictly between first and last, so
        // both new spans are shorter and the loop ends.
        if (farthest >= threshold2) {
            spans.emplace_back(first, far);
            spans.emplace_back(far, last);
        } else {
            for (int i = first + 1; i < last; ++i) keep[i] = 0;
        }
    }
    CVPointArray part;
    for (int i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        _VPoint p = pts[i];
        part.Add(p);
    }
    if (part.GetSize() > 0) dst->AddPart(&part);
}

// Squared tolerance of a zoom level in stored coordinates (map units x 100).
double Threshold2(unsigned level) {
    // Level 18 gives 400 and level 20 gives 100, before squaring. The cast comes first because an
    // unsigned subtraction would wrap for levels above 18.
    const double t = 100.0 * 4.0 * std::ldexp(1.0, 18 - static_cast<int>(level));
    return t * t;
}

}  // namespace

void CSpatialUtil::EncodeAbsPoint(unsigned x, unsigned y, CVString& out) {
    char text[14];
    AbsPointChars(x, y, text);
    text[13] = '\0';
    out += text;
}

int CSpatialUtil::DecodeAbsPoint(const char* s, _VPoint& out) {
    if (!s || !HasChars(s, 13)) return -1;
    uint32_t x, y;
    // out is assigned only after both numbers have been read, so a bad digit leaves it unchanged.
    if (!ReadDigits(s + 1, 6, x) || !ReadDigits(s + 7, 6, y)) return -2;
    out.x = static_cast<int>(x);
    out.y = static_cast<int>(y);
    return 0;
}

int CSpatialUtil::DecodeDelta(const char* s, _VPoint& point) {
    if (!s || !HasChars(s, 8)) return -1;
    uint32_t dx, dy;
    // A ";" within the eight characters is not a digit, so a delta cut short by the end of its
    // part fails here.
    if (!ReadDigits(s, 4, dx) || !ReadDigits(s + 4, 4, dy)) return -2;
    // point is the previous point on entry and the new one on return, which lets DecodeParts run
    // one variable along the text.
    point.x = Wrap(point.x, DeltaOf(dx));
    point.y = Wrap(point.y, DeltaOf(dy));
    return 0;
}

int CSpatialUtil::DigitValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int CSpatialUtil::TypeOfPartsText(const char* s) {
    if (!s) return 0;
    for (int t = 1; t <= 3; ++t)
        if (s[0] == kTextChars[t]) return t;
    return 0;
}

int CSpatialUtil::EncodeParts(const CComplexPt* geometry, CVString& out) {
    if (!geometry) return -1;
    const int type = geometry->GetType();
    if (type < 1 || type > 3) return -3;
    try {
        std::string text(1, kTextChars[type]);
        for (int p = 0; p < geometry->GetPartSize(); ++p) {
            const CVPointArray* part = geometry->GetPart(p);
            const int n = part->GetSize();
            // 13 characters is the most a point takes, so the appends for this part need no
            // further allocation.
            text.reserve(text.size() + 13 * static_cast<size_t>(n) + 2);
            char chars[13];
            for (int i = 0; i < n; ++i) {
                const _VPoint& pt = (*part)[i];
                if (i > 0) {
                    const _VPoint& prev = (*part)[i - 1];
                    // Taken in 64 bits, since the difference of two ints may not fit in one.
                    const int64_t dx = int64_t(pt.x) - prev.x, dy = int64_t(pt.y) - prev.y;
                    // Both differences must fit: a dx of 8388607 still goes as a delta, while
                    // 8388608 makes the whole point absolute.
                    if (dx >= -kMaxDelta && dx <= kMaxDelta && dy >= -kMaxDelta && dy <= kMaxDelta) {
                        DeltaChars(dx, dy, chars);
                        text.append(chars, 8);
                        continue;
                    }
                }
                AbsPointChars(static_cast<uint32_t>(pt.x), static_cast<uint32_t>(pt.y), chars);
                text.append(chars, 13);
            }
            text.push_back(';');
        }
        // out is assigned only once the text is complete, so the error returns before this leave
        // it alone.
        out = text.c_str();
        return static_cast<int>(text.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int CSpatialUtil::DecodeParts(const char* s, CComplexPt* geometry) {
    if (!geometry || !s || !s[0] || !s[1]) return -1;
    const int type = geometry->GetType();
    if (type < 1 || type > 3 || s[0] != kTextChars[type]) return 0;
    // Not reset at ";", so a part that opens with a delta continues from the last point of the
    // part before, or from (0,0) at the start of the text.
    _VPoint current{0, 0};
    CVPointArray points;
    for (const char* p = s + 1; *p;) {
        if (*p == ';') {
            geometry->AddPart(&points);
            points.RemoveAll();
            ++p;
        } else if (*p == kTextChars[kAbsMark]) {
            // Parts already added stay in the geometry when a later point fails.
            if (DecodeAbsPoint(p, current) != 0) return 0;
            points.Add(current);
            // The decoder has found all 13 characters present, so this step cannot jump over the
            // terminator.
            p += 13;
        } else {
            if (DecodeDelta(p, current) != 0) return 0;
            points.Add(current);
            p += 8;
        }
    }
    return 1;
}

int CSpatialUtil::SimplifyComplexPt(const CComplexPt* src, unsigned level, CComplexPt* dst) {
    if (!src || !dst || level < 1 || level > 20) return 0;
    const double threshold2 = Threshold2(level);
    // Read once before the loop: with src as dst, a count read anew would also take in the parts
    // being appended.
    const int count = src->GetPartSize();  // src may be dst
    for (int p = 0; p < count; ++p) {
        const CVPointArray* part = src->GetPart(p);
        SimplifyPart(part->GetData(), part->GetSize(), threshold2, dst);
    }
    // The bound is copied from src, not computed from the points that remain, so it can be wider
    // than they are.
    const CVRect b = src->GetBound();
    dst->SetType(src->GetType());
    dst->SetBound(b.left, b.top, b.right, b.bottom);
    return dst->GetPartSize();
}

int CSpatialUtil::SimplifyComplexPtRange(const CComplexPt* src, int start, int count, unsigned level,
                                         CComplexPt* dst) {
    if (!src || !dst || start < 0 || count < 1 || level < 1 || level > 20) return 0;
    const double threshold2 = Threshold2(level);
    const int parts = src->GetPartSize();
    for (int p = 0; p < parts; ++p) {
        const CVPointArray* part = src->GetPart(p);
        // A part too short for the range has nothing to give.
        if (int64_t(start) + count > part->GetSize()) continue;
        // A count of 1 passes the checks above but adds nothing, because SimplifyPart drops fewer
        // than two points.
        SimplifyPart(part->GetData() + start, count, threshold2, dst);
    }
    const CVRect b = src->GetBound();
    dst->SetType(src->GetType());
    dst->SetBound(b.left, b.top, b.right, b.bottom);
    return dst->GetPartSize();
}

int CSpatialUtil::Base64Encode(char* out, int capacity, const char* in) {
    if (!out || !in || capacity <= 0) return -1;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t n = std::strlen(in);
    const size_t need = 4 * ((n + 2) / 3);
    // Equality fails too, as the zero byte needs room: 4 input bytes need 8 characters and so a
    // capacity of 9.
    if (need >= static_cast<size_t>(capacity)) {
        out[0] = '\0';
        return -1;
    }
    // Read as unsigned so that bytes from 0x80 up do not spread sign bits over their neighbours in
    // v.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
    size_t o = 0;
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        const uint32_t v = (uint32_t(s[i]) << 16) | (uint32_t(s[i + 1]) << 8) | s[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    // One or two bytes are left, and the missing ones count as zero bits. "a" gives 0x610000,
    // digits 24 and 16, hence "YQ==".
    if (i < n) {
        const uint32_t v = (uint32_t(s[i]) << 16) | (i + 1 < n ? uint32_t(s[i + 1]) << 8 : 0);
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    out[o] = '\0';
    return static_cast<int>(o);
}

}  // namespace _tamor_vi
