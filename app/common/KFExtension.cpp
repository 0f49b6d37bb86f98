/*
 * Turns loosely typed property-list values into fixed C++ types, and trims, unescapes, compresses
 * and inflates text. A getter by key looks the key up with Find and hands the pointer, null when
 * there is nothing, to the matching value function, which reads numbers directly and sends strings
 * through the parsers at the top. trim, decodeUnicode and decompressGZip rest on one strict UTF-8
 * decoder. Nothing is kept between calls, and results are returned by value.
 */
#include "app/common/KFExtension.h"

#include <zlib.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/plist/Plist.h"
#include "vi/vos/vbase/VCMMap.h"

namespace qnavi {

namespace {

bool Missing(const PlistValue* v) { return !v || v->isNull(); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The leading numeric text of s: white space, then [sign] digits [. digits]
// [e [sign] digits] (integral: sign and digits only). Empty when none.
std::string LeadingNumber(const std::string& s, bool integral) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A digit on either side of the point is enough: 5. and .5 count as numbers, a lone sign or
    // point does not.
    bool any = i > digits;
    if (!integral) {
        if (i < s.size() && s[i] == '.') {
            const std::size_t frac = ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            any = any || i > frac;
        }
        if (any && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            // j looks ahead, and i moves only when a digit follows the e, so 1.5e3x yields 1.5e3
            // while 2em yields 2.
            std::size_t j = i + 1;
            if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
            const std::size_t exp = j;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            if (j > exp) i = j;
        }
    }
    return any ? s.substr(start, i - start) : std::string();
}

// Saturating, as a number too large for the type gives its limit.
int64_t TextToInt64(const std::string& s) {
    const std::string n = LeadingNumber(s, true);
    if (n.empty()) return 0;
    errno = 0;
    return std::strtoll(n.c_str(), nullptr, 10);  // ERANGE saturates at the limits
}

double TextToDouble(const std::string& s) {
    // strtod by itself would also read inf, nan and hexadecimal. Cutting the text first rules that
    // out: 0x10 is cut to 0, and inf leaves an empty text and so gives 0.
    const std::string n = LeadingNumber(s, false);
    return n.empty() ? 0 : std::strtod(n.c_str(), nullptr);
}

// v is compared at 64 bits before the cast, so 99999999999 becomes 2147483647 for int32_t instead
// of losing its high bits. The range of T must lie within int64_t for the comparisons to hold.
template <class T>
T Clamp(int64_t v) {
    if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

std::string NumberText(const PlistValue& v) {
    if (v.type() == PlistValue::Type::Boolean) return v.booleanValue() ? "1" : "0";
    if (v.type() == PlistValue::Type::Integer) return std::to_string(v.integerValue());
    char buf[40];
    // Raises the precision until the text reads back as the same double, so no more digits are
    // written than needed: 2.75 goes through 3 and 2.8 to 2.75. Seventeen digits are enough for a
    // finite double; a NaN equals nothing, so the loop runs to its end.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v.realValue());
        if (std::strtod(buf, nullptr) == v.realValue()) break;
    }
    return buf;
}

// ---- UTF-8 ----

// Decodes the code point at s[*i]; false (and *i past one byte) for bytes
// that are no UTF-8.
bool NextCodePoint(const std::string& s, std::size_t* i, uint32_t* cp) {
    // The caller must make sure that *i is below s.size(). The high bits of this byte give the
    // length of the sequence, its low bits the start of the value.
    const unsigned char c = static_cast<unsigned char>(s[*i]);
    int len;
    uint32_t v;
    if (c < 0x80) {
        *cp = c;
        ++*i;
        return true;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        v = c & 0x07;
    } else {
        ++*i;
        return false;
    }
    if (*i + static_cast<std::size_t>(len) > s.size()) {
        ++*i;
        return false;
    }
    // Each following byte adds six bits: E5 8F AE goes through 5 and 14F to 53EE (hex). After a
    // bad byte *i moves on by one only, so that the bytes behind the lead are decoded afresh and
    // not swallowed.
    for (int k = 1; k < len; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[*i + static_cast<std::size_t>(k)]);
        if ((d & 0xC0) != 0x80) {
            ++*i;
            return false;
        }
        v = (v << 6) | (d & 0x3F);
    }
    // Indexed by the sequence length: the smallest value that needs so many bytes. C0 80 would
    // spell 0 in two bytes and is refused, as are surrogates and values above 10FFFF.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) {
        ++*i;
        return false;
    }
    *cp = v;
    *i += static_cast<std::size_t>(len);
    return true;
}

bool IsUtf8(const std::string& s) {
    std::size_t i = 0;
    uint32_t cp;
    while (i < s.size())
        if (!NextCodePoint(s, &i, &cp)) return false;
    return true;
}

// The zero-width space U+200B lies just past the range from 2000 to 200A and so counts as text.
bool IsUnicodeSpace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at s[i]; -1 when they are not there.
int32_t Hex4(const std::string& s, std::size_t i) {
    if (i + 4 > s.size()) return -1;
    int32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int d = HexDigit(s[i + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

// ---- values ----

Dictionary dictionaryValue(const PlistValue* v, const Dictionary& def) {
    return v && v->isDictionary() ? v->dictionaryValue() : def;
}

Array arrayValue(const PlistValue* v, const Array& def) { return v && v->isArray() ? v->arrayValue() : def; }

int64_t longLongValue(const PlistValue* v, int64_t def) {
    if (Missing(v)) return def;
    if (v->isNumber()) return v->integerValue();
    if (v->isString()) return TextToInt64(v->stringValue());
    return def;
}

int32_t intValue(const PlistValue* v, int32_t def) {
    if (Missing(v) || !(v->isNumber() || v->isString())) return def;
    return Clamp<int32_t>(longLongValue(v, def));
}

double doubleValue(const PlistValue* v, double def) {
    if (Missing(v)) return def;
    if (v->isNumber()) return v->realValue();
    if (v->isString()) return TextToDouble(v->stringValue());
    return def;
}

float floatValue(const PlistValue* v, float def) {
    if (Missing(v) || !(v->isNumber() || v->isString())) return def;
    const double d = doubleValue(v, def);
    // Casting a double beyond the float range is undefined in C++, so such values become
    // infinities here, 1e39 for example. A NaN fails both comparisons and goes through the cast.
    if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

bool boolValue(const PlistValue* v, bool def) {
    if (Missing(v)) return def;
    if (v->isNumber()) return v->booleanValue();
    if (!v->isString()) return def;
    const std::string& s = v->stringValue();
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    // Nothing but white space, a sign and zeros is a definite false, not the default. Further on,
    // -007 stops at 7 and is true, while 0.5 stops at the point and is false.
    if (i >= s.size()) return false;
    const char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string stringValue(const PlistValue* v, const std::string& def, int operation) {
    if (Missing(v)) return def;
    if (v->isNumber()) return NumberText(*v);
    if (!v->isString()) return def;
    // This has to return before the trimming. Under operation 1 a failed unescaping gives the
    // default, not the trimmed raw text.
    if (operation == 2) return v->stringValue();
    const std::string t = trim(v->stringValue());
    if (operation != 1) return t;
    std::optional<std::string> decoded = decodeUnicode(t);
    return decoded ? *decoded : def;
}

// ---- dictionaries ----

namespace {

// The pointer leads into d, so it holds only as long as that entry does; the getters below are
// done with it when they return. An empty key is refused even if the dictionary has an entry under
// it.
const PlistValue* Find(const Dictionary& d, const std::string& key) {
    if (key.empty()) return nullptr;
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

}  // namespace

Dictionary dictionaryValueForKey(const Dictionary& d, const std::string& key, const Dictionary& def) {
    return dictionaryValue(Find(d, key), def);
}
Array arrayValueForKey(const Dictionary& d, const std::string& key, const Array& def) {
    return arrayValue(Find(d, key), def);
}
int32_t intValueForKey(const Dictionary& d, const std::string& key, int32_t def) { return intValue(Find(d, key), def); }
int64_t longLongValueForKey(const Dictionary& d, const std::string& key, int64_t def) {
    return longLongValue(Find(d, key), def);
}
double doubleValueForKey(const Dictionary& d, const std::string& key, double def) {
    return doubleValue(Find(d, key), def);
}
float floatValueForKey(const Dictionary& d, const std::string& key, float def) { return floatValue(Find(d, key), def); }
bool boolValueForKey(const Dictionary& d, const std::string& key, bool def) { return boolValue(Find(d, key), def); }
std::string stringValueForKey(const Dictionary& d, const std::string& key, const std::string& def, int operation) {
    return stringValue(Find(d, key), def, operation);
}

// ---- strings and data ----

std::string trim(const std::string& s) {
    // Walk code points: the first and last that are not white space bound
    // the result. Bytes that are no UTF-8 count as text.
    std::size_t i = 0, begin = s.size(), end = 0;
    while (i < s.size()) {
        const std::size_t at = i;
        uint32_t cp = 0;
        const bool ok = NextCodePoint(s, &i, &cp);
        if (!ok || !IsUnicodeSpace(cp)) {
            // begin still at s.size() means that no text was found yet, as no code point starts
            // there. For "a b" between single spaces begin becomes 1 and end 4; with white space
            // alone end stays 0 and the result is empty.
            if (begin == s.size()) begin = at;
            end = i;
        }
    }
    return begin >= end ? std::string() : s.substr(begin, end - begin);
}

std::optional<std::string> decodeUnicode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // The first pass resolves the escapes. Other bytes are copied unchecked, so broken UTF-8
        // in the input is left to the check at the end.
        if (s[i] != '\\') {
            out.push_back(s[i++]);
            continue;
        }
        if (i + 1 >= s.size()) return std::nullopt;  // a final backslash
        const char e = s[i + 1];
        i += 2;
        switch (e) {
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'u':
            case 'U': {
                // i stands just past the letter. U takes four digits like u, so \U0041b is A
                // followed by b.
                int32_t u = Hex4(s, i);
                if (u < 0) return std::nullopt;
                i += 4;
                if (u >= 0xDC00 && u < 0xE000) return std::nullopt;  // a low half alone
                if (u >= 0xD800 && u < 0xDC00) {
                    // A high half must be followed by an escaped low half.
                    if (i + 2 > s.size() || s[i] != '\\' || (s[i + 1] != 'u' && s[i + 1] != 'U')) return std::nullopt;
                    const int32_t lo = Hex4(s, i + 2);
                    if (lo < 0xDC00 || lo >= 0xE000) return std::nullopt;
                    i += 6;
                    // In hex, D83D and DE00 give 10000 + F400 + 200 = 1F600.
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                }
                tamor_platform::AppendUtf8(&out, static_cast<uint32_t>(u));
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Up to three octal digits, as Latin-1.
                    uint32_t v = static_cast<uint32_t>(e - '0');
                    for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k, ++i)
                        v = v * 8 + static_cast<uint32_t>(s[i] - '0');
                    // Three digits reach 777, which is 511. \101 is 65, the letter A, but \400 is
                    // 256 and refused.
                    if (v > 0xFF) return std::nullopt;
                    tamor_platform::AppendUtf8(&out, v);
                    break;
                }
                return std::nullopt;
        }
    }
    // Texts from the servers carry line breaks as the escaped pair.
    std::string result;
    result.reserve(out.size());
    // This pass has to run on the unescaped text: \\r\\n in the input has by now become the four
    // characters looked for, while \r\n has already become CR LF and stays so.
    for (std::size_t i = 0; i < out.size();) {
        if (out.compare(i, 4, "\\r\\n") == 0) {
            result.push_back('\n');
            i += 4;
        } else {
            result.push_back(out[i++]);
        }
    }
    if (!IsUtf8(result)) return std::nullopt;
    return result;
}

std::optional<std::string> compressGZip(const std::string& s) {
    if (s.empty()) return std::nullopt;
    z_stream z{};
    // 31 is the 15-bit window plus 16, which asks zlib for a gzip header and trailer in place of
    // its own.
    if (deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = static_cast<uInt>(s.size());
    std::string out;
    out.reserve(s.size() / 4);
    unsigned char buf[1024];
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        // The whole input is offered at once with Z_FINISH. While the output does not fit in buf,
        // deflate returns something other than Z_STREAM_END and the loop calls it again with the
        // buffer emptied.
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_ERROR) break;
        out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
    } while (rc != Z_STREAM_END);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<std::string> decompressGZip(const std::string& data) {
    if (data.empty()) return std::nullopt;
    z_stream z{};
    // 15 + 32: a gzip or a zlib header, found by the header itself.
    if (inflateInit2(&z, 47) != Z_OK) return std::nullopt;
    std::string out(data.size() + data.size() / 2, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    bool done = false;
    while (!done) {
        // The + 1 keeps the buffer growing when half the data size rounds down to 0. The output
        // pointer is set anew in each round because resize may move the storage.
        if (z.total_out >= out.size()) out.resize(out.size() + data.size() / 2 + 1);
        z.next_out = reinterpret_cast<Bytef*>(&out[z.total_out]);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        const int rc = inflate(&z, Z_SYNC_FLUSH);
        if (rc == Z_STREAM_END)
            done = true;
        else if (rc != Z_OK)
            break;  // damaged, or cut short (no progress left)
    }
    const uLong total = z.total_out;
    // inflateEnd stands first so that the stream is freed for damaged data too; with !done in
    // front it would be skipped. done needs Z_STREAM_END, which zlib gives after the checksum has
    // matched.
    if (inflateEnd(&z) != Z_OK || !done) return std::nullopt;
    // Cuts off the unused end of the buffer, which would otherwise stay in the text as zero bytes.
    out.resize(total);
    if (!IsUtf8(out)) return std::nullopt;
    return out;
}

std::string convertToNSString(const uint16_t* s) { return _tamor_vi::CVCMMap::Utf8Of(s, -1); }

}  // namespace qnavi
