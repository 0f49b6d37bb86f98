/*
 * Gives a map data record its empty state, its different notions of equality, and the texts and
 * block id by which the data kinds look it up. The key methods read the fields through one
 * formatter and replace whatever the output string held. Those with padded or free-text parts then
 * turn blanks into zeros. Which fields enter a key or a comparison decides which records count as
 * the same, so a changed field list changes what is found under old keys. The last function orders
 * records around a point for sorting.
 */
#include "framework/mapdata/QVDBID.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "vi/vos/vbase/VPoint.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

namespace {

// Formats a GBK (here: ASCII) format into out with the base library's
// formatter.
void FormatKey(CVString& out, const char* format, ...) {
    // The formatter takes a wide format, so the narrow one is converted first; the local string
    // has to live until the call is done.
    CVString wide(format);
    va_list args;
    va_start(args, format);
    _tamor_vi::VFormatWide(out, wide.GetBuffer(), args);
    va_end(args);
}

// A width such as %2d pads with blanks on the left, so 5 gives " 5" and then "05". A minus sign
// comes after the padding: -12 in %4d ends as "0-12".
void BlanksToZeros(CVString& s) { s.Replace(static_cast<unsigned short>(' '), static_cast<unsigned short>('0')); }

}  // namespace

int CQVDBID::Clear() {
    version = subVersion = geoVersion = kind = 0;
    unitDepth = 0;
    levelClass = -1;
    classLowLevel = dataLevel = queryLevel = 0;
    requestLevel = -1;
    for (int32_t& u : unitIndex) u = 0;
    column = row = 0;
    // All 64 bytes are zeroed, not just the first, because the comparisons run over the whole
    // array and would see leftovers behind a terminator.
    std::memset(name, 0, sizeof name);
    bound.SetRectEmpty();
    return 1;
}

int CQVDBID::operator==(const CQVDBID& o) const {
    if (this == &o) return 1;
    return bound == o.bound && queryLevel == o.queryLevel && dataLevel == o.dataLevel &&
           classLowLevel == o.classLowLevel && levelClass == o.levelClass && kind == o.kind &&
           unitDepth == o.unitDepth && version == o.version && subVersion == o.subVersion &&
           geoVersion == o.geoVersion && std::memcmp(unitIndex, o.unitIndex, sizeof unitIndex) == 0 &&
           column == o.column && row == o.row && std::memcmp(name, o.name, sizeof name) == 0;
}

int CQVDBID::IsSameUnit(const CQVDBID& o) const {
    // All four indices count whatever unitDepth says, so indices below the used depth must be kept
    // at equal values, normally 0.
    return version == o.version && queryLevel == o.queryLevel &&
           std::memcmp(unitIndex, o.unitIndex, sizeof unitIndex) == 0;
}

int CQVDBID::IsSameTile(const CQVDBID* o) const { return o && EqualTile(*o); }

int CQVDBID::EqualTile(const CQVDBID& o) const {
    return version == o.version && queryLevel == o.queryLevel && column == o.column && row == o.row;
}

int CQVDBID::IsSameSDTile(const CQVDBID& o) const {
    // Neither version nor queryLevel takes part here, unlike in the other two identities.
    return kind == o.kind && column == o.column && row == o.row && std::memcmp(name, o.name, sizeof name) == 0 &&
           dataLevel == o.dataLevel;
}

int CQVDBID::GetUnitID(CVString& out) const {
    // Query level 5 with units 12, 3, 0, 7 formats as "1 5  12 3 0 7" and becomes "1050012030007".
    // The widths are minimums, so a larger number lengthens the key.
    FormatKey(out, "%1d%2d%4d%2d%2d%2d", 1, int(queryLevel), unitIndex[0], unitIndex[1], unitIndex[2], unitIndex[3]);
    BlanksToZeros(out);
    return 1;
}

int CQVDBID::GetUnitStoreKey(CVString& out) const {
    FormatKey(out, "%1d%2d%4d%2d%2d%2d", 1, int(levelClass), unitIndex[0], unitIndex[1], unitIndex[2], unitIndex[3]);
    BlanksToZeros(out);
    return 1;
}

int CQVDBID::GetVersionKey(CVString& out) const {
    FormatKey(out, "%d", version);
    return 1;
}

int CQVDBID::GetITSKey(CVString& out) const {
    FormatKey(out, "%d_%d_%d,%d,%d", column, row, int(classLowLevel), geoVersion, subVersion);
    return 1;
}

int CQVDBID::GetITSTileKey(CVString& out) const {
    FormatKey(out, "%d_%d_%d", int(classLowLevel), column, row);
    return 1;
}

int CQVDBID::GetDOMTileKey(CVString& out) const {
    FormatKey(out, "%d_%d", column, row);
    return 1;
}

int CQVDBID::GetDOMCacheKey(CVString& out) const {
    FormatKey(out, "%d_%d_%d", int(queryLevel), column, row);
    return 1;
}

int CQVDBID::GetSGTileKey(CVString& out) const {
    FormatKey(out, "%d_%d", column, row);
    return 1;
}

int CQVDBID::GetSGCacheKey(CVString& out) const {
    FormatKey(out, "%d_%d_%d", int(queryLevel), column, row);
    return 1;
}

int CQVDBID::GetSDTileKey(CVString& out) const {
    // Row comes before column here, the reverse of the DOM and SG tile keys.
    FormatKey(out, "%d_%d", row, column);
    BlanksToZeros(out);
    return 1;
}

int CQVDBID::GetSDCacheKey(CVString& out) const {
    // The name fills its 64 bytes without a terminator when it is that long.
    char text[kNameBytes + 1];
    std::memcpy(text, name, kNameBytes);
    text[kNameBytes] = 0;
    CVString tail;
    FormatKey(tail, "_%d_%d_%d", int(dataLevel), row, column);
    out = text;
    out += tail;
    // This runs over the name too, so a name "ab c" enters the key as "ab0c".
    BlanksToZeros(out);
    return 1;
}

int CQVDBID::GetRSBlockQueryID(_RSBlockQueryID_t* out) const {
    if (!out) return 0;
    out->x = static_cast<int16_t>(column);
    out->y = static_cast<int16_t>(row);
    out->level = static_cast<int16_t>(classLowLevel);
    out->GeoVer = geoVersion;
    return 1;
}

int CompareIDByCenterDistance(const void* a, const void* b, void* context) {
    if (!a || !b || !context) return 0;
    const auto* p = static_cast<const _tamor_vi::_VPoint*>(context);
    // In 64 bits: bounds of map units may be wide enough to overflow an int.
    auto distance = [p](const CQVDBID* id) {
        const _tamor_vi::CVRect& r = id->bound;
        // Half the extent is added to the lower edge, and the shift rounds down: edges 0 and 3
        // give centre 1.
        long long cx = r.left + ((static_cast<long long>(r.right) - r.left) >> 1);
        long long cy = r.bottom + ((static_cast<long long>(r.top) - r.bottom) >> 1);
        return std::llabs(p->x - cx) + std::llabs(p->y - cy);
    };
    long long da = distance(static_cast<const CQVDBID*>(a));
    long long db = distance(static_cast<const CQVDBID*>(b));
    // The 64-bit distances are compared, not subtracted, since their difference might not fit the
    // int result.
    return da < db ? -1 : (da > db ? 1 : 0);
}

}  // namespace _tamor_framework
