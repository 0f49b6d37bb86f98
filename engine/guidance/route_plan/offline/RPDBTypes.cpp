/*
 * Supplies the district name table, builds the path of a district's data file, gives the other
 * districts a packed index that leaves out the district itself, and converts text between UTF-16
 * and UTF-8. The functions share no mutable state, so they can be called in any order. Path
 * building and index packing report bad input through their return value, while the converters
 * replace malformed input with U+FFFD and go on.
 */
#include "engine/guidance/route_plan/offline/RPDBTypes.h"

#include "engine/guidance/route_plan/offline/RPText.h"

namespace navi {

const char* const kRPDistrictNames[kRPFileNameCount] = {
    "",
    "北京市", "天津市", "河北省", "山西省", "内蒙古", "辽宁省", "吉林省", "黑龙江省",
    "上海市", "江苏省", "浙江省", "安徽省", "福建省", "江西省", "山东省", "河南省",
    "湖北省", "湖南省", "广东省", "广西", "海南省", "重庆市", "四川省", "贵州省",
    "云南省", "西藏", "陕西省", "甘肃省", "青海省", "宁夏", "新疆", "香港", "澳门",
};

// With root "/data" and name "abc" the result is "/data/abc/abc.rp". The out buffer must hold
// kRPMaxPathUnits units; on failure it may contain part of a path with no terminator.
int RPBuildFilePath(const unsigned short* root, const unsigned short* name, unsigned short* out) {
    if (!root || !name || !out || name[0] == 0) return RPDB_BAD_ARGUMENT;
    int nameLen = 0;
    while (nameLen < kRPFileNameUnits && name[nameLen]) ++nameLen;
    int n = 0;
    auto put = [&](unsigned short u) {
        // Keeps one unit free for the terminator written at the end.
        if (n >= kRPMaxPathUnits - 1) return false;
        out[n++] = u == '\\' ? '/' : u;
        return true;
    };
    int rootLen = 0;
    for (; root[rootLen]; ++rootLen)
        if (!put(root[rootLen])) return RPDB_BAD_ARGUMENT;
    if (rootLen == 0 || (root[rootLen - 1] != '/' && root[rootLen - 1] != '\\'))
        if (!put('/')) return RPDB_BAD_ARGUMENT;
    for (int i = 0; i < nameLen; ++i)
        if (!put(name[i])) return RPDB_BAD_ARGUMENT;
    if (!put('/')) return RPDB_BAD_ARGUMENT;
    for (int i = 0; i < nameLen; ++i)
        if (!put(name[i])) return RPDB_BAD_ARGUMENT;
    for (const char* e = ".rp"; *e; ++e)
        if (!put(static_cast<unsigned short>(*e))) return RPDB_BAD_ARGUMENT;
    out[n] = 0;
    return RPDB_OK;
}

// A district has no bit for itself, so numbers above it move down by one: with from 3, the j
// values 1, 2, 4, 5 give 0, 1, 2, 3.
int RPPairMaskBit(int from, int j) {
    if (j < 1 || j > kRPDistrictCount || j == from) return -1;
    return j < from ? j - 1 : j - 2;
}

std::string RPUtf16ToUtf8(const unsigned short* s, std::size_t n) {
    std::string out;
    if (!s) return out;
    for (std::size_t i = 0; i < n && s[i]; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<unsigned short> RPUtf8ToUtf16(const std::string& s) {
    std::vector<unsigned short> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        uint32_t c = p[i];
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The lead byte and its extra bytes must all fit: with 3 bytes left, extra may be at most
        // 2.
        bool bad = extra < 0 || static_cast<std::size_t>(extra) >= n - i;
        if (!bad && extra > 0) {
            // Keeps the payload bits of the lead byte. For E5 8C 97, c starts as 5, then becomes
            // 0x14C and 0x5317.
            c &= 0x3Fu >> extra;
            for (int k = 1; k <= extra; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) { bad = true; break; }
                c = (c << 6) | (p[i + k] & 0x3F);
            }
        }
        if (bad) {
            out.push_back(0xFFFD);
            // Skips one byte only, so a good character right after a broken sequence survives: E5
            // 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<unsigned short>(0xD800 + (c >> 10)));
            out.push_back(static_cast<unsigned short>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<unsigned short>(c));
        }
    }
    return out;
}

}  // namespace navi
