#include "vi/vos/vbase/VCMMap.h"

#include <climits>
#include <cstring>

#include "vi/vos/vbase/VCMMapBlobs.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

constexpr uint16_t kNoCode = 0xFFFF;

// Loaded once at library start, read-only afterwards.
CVCMMap::CodeTable g_gbkToWide;  // "MM"
CVCMMap::CodeTable g_wideToGbk;  // "WM"

uint16_t Word(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void FreeTable(CVCMMap::CodeTable& t) {
    if (t.runs) {
        for (int i = 0; i < VArrayCount(t.runs); ++i) VFREE(t.runs[i].values);
        VDelete(t.runs);
    }
    t = CVCMMap::CodeTable{};
}

// Parses one stored blob into `t`; false (and `t` empty) when the blob does
// not hold what its header says, or its runs are not sorted and disjoint.
bool LoadTable(CVCMMap::CodeTable& t, const char magic[2], const unsigned char* blob, int size) {
    FreeTable(t);
    if (size < 8 || blob[0] != magic[0] || blob[1] != magic[1]) return false;
    int runCount = Word(blob + 4);
    if (runCount == 0 || 8 + 4 * runCount > size) return false;
    CVCMMap::CodeRange* runs = VNew(CVCMMap::CodeRange, runCount);
    if (!runs) return false;
    t.magic[0] = magic[0];
    t.magic[1] = magic[1];
    t.version = Word(blob + 2);
    t.runCount = static_cast<uint16_t>(runCount);
    t.runs = runs;
    const unsigned char* values = blob + 8 + 4 * runCount;
    long next = 0;  // first code the next run may start at
    for (int i = 0; i < runCount; ++i) {
        CVCMMap::CodeRange& r = runs[i];
        r.first = Word(blob + 8 + 4 * i);
        r.count = Word(blob + 10 + 4 * i);
        long avail = (blob + size - values) / 2;
        if (r.count == 0 || r.first < next || r.first + static_cast<long>(r.count) > 0x10000 || r.count > avail) {
            FreeTable(t);
            return false;
        }
        next = r.first + static_cast<long>(r.count);
        r.values = static_cast<uint16_t*>(VMALLOC(r.count * sizeof(uint16_t)));
        if (!r.values) {
            FreeTable(t);
            return false;
        }
        for (int k = 0; k < r.count; ++k) r.values[k] = Word(values + 2 * k);
        values += 2 * r.count;
    }
    return true;
}

// The stored value for `code`, or kNoCode.
uint16_t Lookup(const CVCMMap::CodeTable& t, unsigned code) {
    const CVCMMap::CodeRange* r = CVCMMap::FindCodeRange(&t, code);
    return r ? r->values[code - r->first] : kNoCode;
}

// Bytes that remain: the given count, or (negative count) unlimited, the
// zero byte or unit ending the text.
inline long Remaining(int count) { return count < 0 ? LONG_MAX : count; }

int GbkToWide(const unsigned char* src, int srcBytes, unsigned short* dst, int dstUnits) {
    long left = Remaining(srcBytes);
    int out = 0;
    const unsigned char* p = src;
    while (left > 0 && *p != 0 && (!dst || out < dstUnits)) {
        unsigned b = *p;
        if (b < 0x80) {
            if (dst) dst[out] = static_cast<unsigned short>(b);
            ++out;
            ++p;
            --left;
        } else if (b == 0x80) {
            if (dst) dst[out] = 0x20AC;
            ++out;
            ++p;
            --left;
        } else if (b == 0xFF) {
            ++p;
            --left;
        } else {
            if (left < 2 || p[1] == 0) break;  // a lead byte without its trail byte ends the text
            unsigned code = b << 8 | p[1];
            p += 2;
            left -= 2;
            if (!dst) {
                ++out;  // measuring: every two-byte code counts
                continue;
            }
            uint16_t unit = Lookup(g_gbkToWide, code);
            if (unit != kNoCode) dst[out++] = unit;
        }
    }
    return out;
}

int WideToGbk(const unsigned short* src, int srcUnits, unsigned char* dst, int dstBytes) {
    long left = Remaining(srcUnits);
    int out = 0;
    for (const unsigned short* p = src; left > 0 && *p != 0; ++p, --left) {
        unsigned u = *p;
        if (u < 0x80) {
            if (dst) {
                if (out >= dstBytes) break;
                dst[out] = static_cast<unsigned char>(u);
            }
            ++out;
            continue;
        }
        uint16_t code = Lookup(g_wideToGbk, u);
        if (code == kNoCode) continue;
        if (dst) {
            if (dstBytes - out < 2) break;
            dst[out] = static_cast<unsigned char>(code & 0xFF);
            dst[out + 1] = static_cast<unsigned char>(code >> 8);
        }
        out += 2;
    }
    return out;
}

// UTF-8 to UTF-16. A well-formed sequence becomes its character, one above
// U+FFFF a surrogate pair. A byte that begins no well-formed sequence (a
// stray continuation byte, a lead byte without its continuation bytes, an
// overlong form, an encoded surrogate, a code point beyond U+10FFFF) becomes
// the lone low surrogate 0xDC00 + byte, which WideToUtf8 turns back into the
// same byte: a file name that is not UTF-8 keeps its bytes through a CVString
// and never names another file.
int Utf8ToWide(const unsigned char* src, int srcBytes, unsigned short* dst, int dstUnits) {
    long left = Remaining(srcBytes);
    int out = 0;
    const unsigned char* p = src;
    while (left > 0 && *p != 0) {
        const unsigned b = *p;
        uint32_t c = b;
        int len = 1;
        if (b >= 0x80) {
            const int need = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
            uint32_t v = b & (need == 2 ? 0x1Fu : need == 3 ? 0x0Fu : 0x07u);
            bool ok = need > 0 && left >= need;
            // A zero byte is no continuation byte, so nothing past it is read.
            for (int k = 1; ok && k < need; ++k) {
                ok = (p[k] & 0xC0) == 0x80;
                v = (v << 6) | (p[k] & 0x3Fu);
            }
            if (ok && need == 3 && (v < 0x800 || (v >= 0xD800 && v < 0xE000))) ok = false;
            if (ok && need == 4 && (v < 0x10000 || v > 0x10FFFF)) ok = false;
            if (ok) {
                c = v;
                len = need;
            } else {
                c = 0xDC00 + b;
            }
        }
        const int units = c >= 0x10000 ? 2 : 1;
        if (dst) {
            if (dstUnits - out < units) break;
            if (units == 2) {
                dst[out] = static_cast<unsigned short>(0xD800 + ((c - 0x10000) >> 10));
                dst[out + 1] = static_cast<unsigned short>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                dst[out] = static_cast<unsigned short>(c);
            }
        }
        out += units;
        p += len;
        left -= len;
    }
    return out;
}

// UTF-16 to UTF-8. A surrogate pair is one four-byte character; a lone low
// surrogate 0xDC80-0xDCFF is the byte Utf8ToWide kept from a text that was
// not UTF-8 and is written as that byte; any other lone surrogate is no
// character and is written as U+FFFD.
int WideToUtf8(const unsigned short* src, int srcUnits, unsigned char* dst, int dstBytes) {
    long left = Remaining(srcUnits);
    int out = 0;
    const unsigned short* p = src;
    while (left > 0 && *p != 0) {
        uint32_t c = *p;
        int units = 1;
        bool keptByte = false;
        if (c >= 0xD800 && c < 0xDC00 && left > 1 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00u);
            units = 2;
        } else if (c >= 0xDC80 && c < 0xDD00) {
            c -= 0xDC00;
            keptByte = true;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        const int len = c < 0x80 || keptByte ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (dst) {
            if (dstBytes - out < len) break;
            unsigned char* d = dst + out;
            if (len == 1) {
                d[0] = static_cast<unsigned char>(c);
            } else {
                // The lead byte: its length's marker and the highest bits.
                static const unsigned kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
                for (int k = len - 1; k > 0; --k, c >>= 6) d[k] = static_cast<unsigned char>(0x80 | (c & 0x3F));
                d[0] = static_cast<unsigned char>(kLead[len] | c);
            }
        }
        out += len;
        p += units;
        left -= units;
    }
    return out;
}

}  // namespace

int CVCMMap::LoadCodePageTables() {
    bool ok = LoadTable(g_gbkToWide, "MM", kVCMMapMMBlob, kVCMMapMMBlobSize);
    ok = LoadTable(g_wideToGbk, "WM", kVCMMapWMBlob, kVCMMapWMBlobSize) && ok;
    return ok ? 1 : 0;
}

const CVCMMap::CodeRange* CVCMMap::FindCodeRange(const CodeTable* table, unsigned code) {
    if (!table || !table->runs || table->runCount == 0) return nullptr;
    const CodeRange* runs = table->runs;
    int lo = 0, hi = table->runCount - 1;
    auto holds = [code](const CodeRange& r) { return code >= r.first && code < r.first + unsigned(r.count); };
    if (code < runs[lo].first || code >= runs[hi].first + unsigned(runs[hi].count)) return nullptr;
    if (holds(runs[lo])) return &runs[lo];
    if (holds(runs[hi])) return &runs[hi];
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (code < runs[mid].first)
            hi = mid - 1;
        else if (code >= runs[mid].first + unsigned(runs[mid].count))
            lo = mid + 1;
        else
            return &runs[mid];
    }
    return nullptr;
}

int CVCMMap::MultiByteToWideChar(int codePage, const unsigned char* src, int srcBytes, unsigned short* dst,
                                 int dstUnits) {
    if (!src || srcBytes == 0 || *src == 0) return 0;
    if (dst && dstUnits <= 0) return 0;
    return codePage == 0 ? GbkToWide(src, srcBytes, dst, dstUnits) : Utf8ToWide(src, srcBytes, dst, dstUnits);
}

int CVCMMap::WideCharToMultiByte(int codePage, const unsigned short* src, int srcUnits, unsigned char* dst,
                                 int dstBytes) {
    if (!src || srcUnits == 0) return 0;
    if (dst && dstBytes <= 0) return 0;
    return codePage == 0 ? WideToGbk(src, srcUnits, dst, dstBytes) : WideToUtf8(src, srcUnits, dst, dstBytes);
}

int CVCMMap::Utf8ToUnicode(const unsigned char* src, int srcBytes, unsigned short* dst, int dstUnits) {
    if (!src || srcBytes == 0 || *src == 0) return 0;
    int needed = Utf8ToWide(src, srcBytes, nullptr, 0);
    if (!dst || dstUnits <= 0) return needed;
    std::memset(dst, 0, static_cast<size_t>(dstUnits) * sizeof(unsigned short));
    int room = dstUnits - 1 < needed ? dstUnits - 1 : needed;
    return room > 0 ? Utf8ToWide(src, srcBytes, dst, room) : 0;
}

int CVCMMap::UnicodeToUtf8(const unsigned short* src, int srcUnits, unsigned char* dst, int dstBytes) {
    if (!src || srcUnits == 0 || *src == 0) return 0;
    int needed = WideToUtf8(src, srcUnits, nullptr, 0);
    if (!dst || dstBytes <= 0) return needed;
    if (dstBytes < needed) return 0;
    std::memset(dst, 0, static_cast<size_t>(needed));
    return WideToUtf8(src, srcUnits, dst, needed);
}

std::string CVCMMap::Utf8Of(const unsigned short* src, int srcUnits) {
    if (!src) return {};
    std::string out(static_cast<size_t>(WideToUtf8(src, srcUnits, nullptr, 0)), '\0');
    if (!out.empty())
        WideToUtf8(src, srcUnits, reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()));
    return out;
}

int CVCMMap::StringToUtf8(const CVString& s, unsigned char* dst, int dstBytes) {
    return UnicodeToUtf8(s.GetBuffer(), s.GetLength(), dst, dstBytes);
}

int CVCMMap::Utf8ToString(CVString& out, const unsigned char* src, int srcBytes) {
    int needed = Utf8ToUnicode(src, srcBytes, nullptr, 0);
    if (needed <= 0) {
        out.Empty();
        return 1;
    }
    auto* tmp = static_cast<unsigned short*>(VMALLOC((needed + 1) * sizeof(unsigned short)));
    if (!tmp) return 0;
    Utf8ToUnicode(src, srcBytes, tmp, needed + 1);
    out = tmp;
    VFREE(tmp);
    return 1;
}

char* CVCMMap::Utf8ToGbk(const unsigned char* src, int srcBytes, int* outLen) {
    if (outLen) *outLen = 0;
    if (!src || srcBytes == 0) return nullptr;
    CVString wide;
    if (!Utf8ToString(wide, src, srcBytes)) return nullptr;
    int bytes = WideCharToMultiByte(0, wide.GetBuffer(), wide.GetLength(), nullptr, 0);
    char* gbk = VNew(char, bytes + 1);  // value-initialised: terminated
    if (!gbk) return nullptr;
    WideCharToMultiByte(0, wide.GetBuffer(), wide.GetLength(), reinterpret_cast<unsigned char*>(gbk), bytes);
    if (outLen) *outLen = bytes + 1;
    return gbk;
}

int CVCMMap::UrlEncode(CVString& out, const CVString& in) {
    if (in.IsEmpty()) {
        out.Empty();
        return 1;
    }
    int n = WideCharToMultiByte(65001, in.GetBuffer(), in.GetLength(), nullptr, 0);
    if (n > (INT_MAX / 2 - 1) / 3) return 0;  // the encoded text would not fit an allocation
    auto* utf8 = static_cast<unsigned char*>(VMALLOC(n > 0 ? n : 1));
    auto* enc = static_cast<unsigned short*>(VMALLOC((3 * static_cast<size_t>(n) + 1) * sizeof(unsigned short)));
    if (!utf8 || !enc) {
        VFREE(utf8);
        VFREE(enc);
        return 0;
    }
    n = WideCharToMultiByte(65001, in.GetBuffer(), in.GetLength(), utf8, n);
    static const char kHex[] = "0123456789ABCDEF";
    int o = 0;
    auto percent = [&](unsigned char b) {
        enc[o++] = '%';
        enc[o++] = kHex[b >> 4];
        enc[o++] = kHex[b & 0x0F];
    };
    for (int i = 0; i < n; ++i) {
        unsigned char b = utf8[i];
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            enc[o++] = b;
            continue;
        }
        percent(b);
        // The byte after a lead or continuation byte is encoded too when it
        // is 0x42 or above, so a letter after a multi-byte character is
        // never left bare.
        if (b >= 0x82 && b <= 0xFD && i + 1 < n && utf8[i + 1] >= 0x42) percent(utf8[++i]);
    }
    enc[o] = 0;
    out = enc;
    VFREE(utf8);
    VFREE(enc);
    return 1;
}

}  // namespace _tamor_vi
