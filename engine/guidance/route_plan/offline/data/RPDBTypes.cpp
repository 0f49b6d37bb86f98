/*
 * Holds the district name table and the small stateless helpers for route data: result texts, file
 * paths, pair-mask bits and UTF-8/UTF-16 conversion. The path builder reports failure through the
 * RPDB codes that the text lookup puts into words, the mask helper returns -1, and the converters
 * return an empty result.
 */
#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "vi/vos/vbase/VCMMap.h"

namespace navi {

// Position is the index: 北京市 is 1 and 澳门 is 33, so inserting a name shifts all later ones.
const char* const kRPDistrictNames[kRPFileNameCount] = {
    "",
    "北京市", "天津市", "河北省", "山西省", "内蒙古", "辽宁省", "吉林省", "黑龙江省",
    "上海市", "江苏省", "浙江省", "安徽省", "福建省", "江西省", "山东省", "河南省",
    "湖北省", "湖南省", "广东省", "广西", "海南省", "重庆市", "四川省", "贵州省",
    "云南省", "西藏", "陕西省", "甘肃省", "青海省", "宁夏", "新疆", "香港", "澳门",
};

const char* RPDBResultText(int code) {
    switch (code) {
        case RPDB_OK: return "done";
        case RPDB_FAILED: return "failed";
        case RPDB_BAD_ARGUMENT: return "bad argument";
        case RPDB_NO_MEMORY: return "out of memory";
        case RPDB_TRUNCATED: return "the text was cut to fit";
        case RPDB_NOT_OPEN: return "the route data is not open or the file is missing";
        case RPDB_NO_LINK_NEAR: return "no road within reach";
        default: return "unknown result code";
    }
}

// Builds root/name/name.rp: root "D:\data" with name "abc" gives "D:/data/abc/abc.rp". The
// caller's buffer must hold kRPMaxPathUnits units; after a failure it may contain a partial path
// with no terminator.
int RPBuildFilePath(const unsigned short* root, const unsigned short* name, unsigned short* out) {
    if (!root || !name || !out || name[0] == 0) return RPDB_BAD_ARGUMENT;
    // The length cap lets a name fill its whole field without a terminating zero.
    int nameLen = 0;
    while (nameLen < kRPFileNameUnits && name[nameLen]) ++nameLen;
    int n = 0;
    auto put = [&](unsigned short u) {
        // Keeps the last unit free, so the final terminator always fits.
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

// Bits skip the district itself: for from 5, j 4 gives bit 3 and j 6 gives bit 4.
int RPPairMaskBit(int from, int j) {
    // A `from` beyond 33 would name bit 32 of the 32-bit mask.
    if (from < 1 || from > kRPDistrictCount || j < 1 || j > kRPDistrictCount || j == from) return -1;
    return j < from ? j - 1 : j - 2;
}

std::string RPUtf16ToUtf8(const unsigned short* s, std::size_t n) {
    std::size_t len = 0;
    while (s && len < n && s[len]) ++len;
    // The upper bound keeps the casts to int from overflowing.
    if (len == 0 || len > 0x3FFFFFFF) return {};
    // A null buffer asks only for the size; the second call converts.
    int need = _tamor_vi::CVCMMap::UnicodeToUtf8(s, static_cast<int>(len), nullptr, 0);
    if (need <= 0) return {};
    std::string out(static_cast<std::size_t>(need), '\0');
    int got = _tamor_vi::CVCMMap::UnicodeToUtf8(s, static_cast<int>(len), reinterpret_cast<unsigned char*>(&out[0]), need);
    // Trims to what was really written, or to empty if conversion failed.
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
}

std::vector<unsigned short> RPUtf8ToUtf16(const std::string& s) {
    if (s.empty() || s.size() > 0x3FFFFFFF) return {};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    int need = _tamor_vi::CVCMMap::Utf8ToUnicode(p, static_cast<int>(s.size()), nullptr, 0);
    if (need <= 0) return {};
    std::vector<unsigned short> out(static_cast<std::size_t>(need) + 1);
    int got = _tamor_vi::CVCMMap::Utf8ToUnicode(p, static_cast<int>(s.size()), out.data(), need + 1);
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
}

}  // namespace navi
