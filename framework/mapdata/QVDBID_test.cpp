/*
 * Checks the map data record through its public methods: the empty state, the exact key texts,
 * which fields each comparison looks at, the packed road-state block and the ordering by distance.
 * Two helpers carry the key tests, one building a vector-map unit from plain numbers and one
 * running a key method and returning its text as UTF-8. The expected strings are spelled out in
 * full, so a change of field order, padding or separator fails here.
 */
#include "framework/mapdata/QVDBID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/mapdata/QVTestText.h"
#include "vi/vos/vbase/VPoint.h"

namespace {

using _tamor_framework::_RSBlockQueryID_t;
using _tamor_framework::CompareIDByCenterDistance;
using _tamor_framework::CQVDBID;
using _tamor_framework::Utf8;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

using KeyFn = int (CQVDBID::*)(CVString&) const;

// The string starts with other text, so a key method that appended to its output or left it alone
// would fail the comparison. The key method is passed as a member pointer, which lets one helper
// serve them all.
std::string Key(const CQVDBID& id, KeyFn fn) {
    CVString s("stale");
    EXPECT_EQ((id.*fn)(s), 1);
    return Utf8(s);
}

// Fields not set here keep their cleared values, among them version, column, row and name.
CQVDBID Unit(int queryLevel, int levelClass, int a, int b, int c, int d) {
    CQVDBID id;
    id.kind = 1;
    id.unitDepth = 4;
    id.queryLevel = static_cast<int8_t>(queryLevel);
    id.levelClass = static_cast<int8_t>(levelClass);
    id.unitIndex[0] = a;
    id.unitIndex[1] = b;
    id.unitIndex[2] = c;
    id.unitIndex[3] = d;
    return id;
}

TEST(QVDBID, ANewOrClearedIdIsEmpty) {
    CQVDBID id;
    EXPECT_EQ(id.levelClass, -1);
    EXPECT_EQ(id.requestLevel, -1);
    EXPECT_EQ(id.classLowLevel, 0);
    EXPECT_EQ(id.dataLevel, 0);
    EXPECT_EQ(id.queryLevel, 0);
    EXPECT_TRUE(id.bound == CVRect());
    id = Unit(5, 2, 1, 2, 3, 4);
    id.bound = CVRect(1, 2, 3, 4);
    // Fills the name to its last byte, so a Clear that reset only the first character would be
    // caught by the comparison below.
    std::memset(id.name, 'x', sizeof id.name);
    EXPECT_EQ(id.Clear(), 1);
    EXPECT_EQ(id, CQVDBID());
    // Checked separately because operator== leaves requestLevel out and the line above would pass
    // with any value in it.
    EXPECT_EQ(id.requestLevel, -1);
}

TEST(QVDBID, UnitIdsAndStoreKeys) {
    // query level, level-table row, the four unit indices, unit id, store key
    struct Case {
        int query, row, a, b, c, d;
        const char* unitId;
        const char* storeKey;
    } cases[] = {
        {5, 1, 12, 3, 0, 7, "1050012030007", "1010012030007"},
        {17, 0, 9432, 13, 45, 6, "1179432134506", "1009432134506"},
        {0, -1, 0, 0, 0, 0, "1000000000000", "1-10000000000"},       // blanks to zeros, a minus sign stays
        {3, 2, 16383, 1, 2, 3, "10316383010203", "10216383010203"},  // wider than its field: printed in full
        {-1, 4, -12, -5, 100, 9, "1-10-12-510009", "1040-12-510009"},
    };
    // In the last case the unit id is put together from "1", "-1", " -12", "-5", "100" and " 9";
    // the two blanks become zeros, giving "1-10-12-510009". The store key differs only in its
    // second part, where 4 is padded to "04".
    for (const Case& c : cases) {
        CQVDBID id = Unit(c.query, c.row, c.a, c.b, c.c, c.d);
        EXPECT_EQ(Key(id, &CQVDBID::GetUnitID), c.unitId) << c.unitId;
        EXPECT_EQ(Key(id, &CQVDBID::GetUnitStoreKey), c.storeKey) << c.storeKey;
    }
}

// The numeric fields all hold different values, so a key that used the wrong field or swapped
// column and row would show a wrong number.
TEST(QVDBID, TileKeyTexts) {
    CQVDBID id;
    id.version = 9;
    id.subVersion = 8;
    id.geoVersion = 7;
    id.classLowLevel = 10;
    id.queryLevel = 11;
    id.dataLevel = 13;
    id.column = 12;
    id.row = 34;
    // The blank in the name shows that the cache key replaces blanks in the name as well as in the
    // numbers.
    std::strcpy(id.name, "ab c");
    // key, expected text
    const std::vector<std::pair<KeyFn, const char*>> keys = {
        {&CQVDBID::GetVersionKey, "9"},
        {&CQVDBID::GetITSKey, "12_34_10,7,8"},
        {&CQVDBID::GetITSTileKey, "10_12_34"},
        {&CQVDBID::GetDOMTileKey, "12_34"},
        {&CQVDBID::GetDOMCacheKey, "11_12_34"},
        {&CQVDBID::GetSGTileKey, "12_34"},
        {&CQVDBID::GetSGCacheKey, "11_12_34"},
        {&CQVDBID::GetSDTileKey, "34_12"},
        {&CQVDBID::GetSDCacheKey, "ab0c_13_34_12"},
    };
    for (const auto& k : keys) EXPECT_EQ(Key(id, k.first), k.second);

    // A point id of the street-view description kind and negative values.
    id.column = -1;
    id.row = -1;
    id.dataLevel = -2;
    EXPECT_EQ(Key(id, &CQVDBID::GetSDTileKey), "-1_-1");
    EXPECT_EQ(Key(id, &CQVDBID::GetSDCacheKey), "ab0c_-2_-1_-1");
    EXPECT_EQ(Key(id, &CQVDBID::GetITSKey), "-1_-1_10,7,8");

    // A name that fills its 64 bytes has no terminator of its own.
    std::memset(id.name, 'n', sizeof id.name);
    // The numbers must follow directly after the 64th n. Reading the name as an ordinary C string
    // would run on into the fields behind it.
    id.column = 5;
    id.row = 6;
    id.dataLevel = 1;
    EXPECT_EQ(Key(id, &CQVDBID::GetSDCacheKey), std::string(64, 'n') + "_1_6_5");
}

// Starts from two records that differ only in requestLevel and must be equal, then alters one
// compared field at a time and expects inequality from both operators.
TEST(QVDBID, EqualityIgnoresOnlyTheRequestLevel) {
    CQVDBID base = Unit(5, 1, 12, 3, 0, 7);
    base.bound = CVRect(0, 10, 10, 0);
    base.requestLevel = 4;
    CQVDBID other = base;
    other.requestLevel = 6;
    EXPECT_EQ(base == other, 1);
    EXPECT_EQ(base == base, 1);

    // Each entry sets a value that differs from the base, for example queryLevel 6 against 5. The
    // name is changed in its last byte, behind the terminator, which proves that all 64 bytes are
    // compared. A new compared field needs an entry here.
    const std::vector<std::function<void(CQVDBID&)>> changes = {
        [](CQVDBID& i) { i.bound.left = 1; },   [](CQVDBID& i) { i.queryLevel = 6; },
        [](CQVDBID& i) { i.dataLevel = 1; },    [](CQVDBID& i) { i.classLowLevel = 1; },
        [](CQVDBID& i) { i.levelClass = 0; },   [](CQVDBID& i) { i.kind = 16; },
        [](CQVDBID& i) { i.unitDepth = 0; },    [](CQVDBID& i) { i.version = 1; },
        [](CQVDBID& i) { i.subVersion = 1; },   [](CQVDBID& i) { i.geoVersion = 1; },
        [](CQVDBID& i) { i.unitIndex[3] = 8; }, [](CQVDBID& i) { i.column = 1; },
        [](CQVDBID& i) { i.row = 1; },          [](CQVDBID& i) { i.name[63] = 'z'; },
    };
    for (std::size_t k = 0; k < changes.size(); ++k) {
        CQVDBID changed = base;
        changes[k](changed);
        EXPECT_EQ(base == changed, 0) << "change " << k;
        EXPECT_EQ(base != changed, 1) << "change " << k;
    }
}

TEST(QVDBID, UnitAndTileIdentities) {
    CQVDBID a = Unit(5, 1, 12, 3, 0, 7);
    a.column = 3;
    a.row = 4;
    a.version = 2;
    CQVDBID b = a;
    b.levelClass = 9;  // not part of any identity below
    b.kind = 16;
    EXPECT_EQ(a.IsSameUnit(b), 1);
    EXPECT_EQ(a.IsSameTile(&b), 1);
    EXPECT_EQ(a.EqualTile(b), 1);
    EXPECT_EQ(a.IsSameTile(nullptr), 0);
    EXPECT_EQ(a.IsSameTile(&a), 1);
    // A unit index belongs to the unit identity but not to the tile identity, so the first turns
    // false while the second holds.
    b.unitIndex[0] = 13;
    EXPECT_EQ(a.IsSameUnit(b), 0);
    EXPECT_EQ(a.IsSameTile(&b), 1);
    b.row = 5;
    EXPECT_EQ(a.EqualTile(b), 0);
    // Starts over from an equal copy, so that the version alone is responsible for the next two
    // results.
    b = a;
    b.version = 3;
    EXPECT_EQ(a.IsSameUnit(b), 0);
    EXPECT_EQ(a.IsSameTile(&b), 0);

    CQVDBID s = a;
    s.kind = 65537;
    std::strcpy(s.name, "pano");
    CQVDBID t = s;
    t.version = 99;  // not part of a description tile
    t.queryLevel = 1;
    EXPECT_EQ(s.IsSameSDTile(t), 1);
    t.name[1] = 'x';
    EXPECT_EQ(s.IsSameSDTile(t), 0);
    t = s;
    // The copy was reset just before, so only dataLevel separates the two records now.
    t.dataLevel = 4;
    EXPECT_EQ(s.IsSameSDTile(t), 0);
}

TEST(QVDBID, RoadStateBlockIdIsTenPackedBytesWithTheVersionAtByteSix) {
    CQVDBID id;
    id.column = 0x1234;
    id.row = -2;
    id.classLowLevel = 12;
    id.geoVersion = 0x0A0B0C0D;
    // The buffer is two bytes longer than the packed block and prefilled, so a write past the
    // tenth byte would destroy the 0xEE marks at the end.
    unsigned char bytes[12];
    std::memset(bytes, 0xEE, sizeof bytes);
    ASSERT_EQ(id.GetRSBlockQueryID(reinterpret_cast<_RSBlockQueryID_t*>(bytes)), 1);
    // Low bytes come first: 0x1234 is stored as 34 12 and -2 as FE FF. The version follows the
    // level directly, without padding.
    const unsigned char want[12] = {0x34, 0x12, 0xFE, 0xFF, 12, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(bytes, want, sizeof want), 0);
    EXPECT_EQ(id.GetRSBlockQueryID(nullptr), 0);
}

TEST(QVDBID, CentreDistanceOrder) {
    // Takes left, bottom, right, top and passes them on in the rectangle's own order of left, top,
    // right, bottom.
    auto at = [](int l, int b, int r, int t) {
        CQVDBID id;
        id.bound = CVRect(l, t, r, b);
        return id;
    };
    _tamor_vi::_VPoint centre{100, 100};
    CQVDBID near = at(90, 90, 110, 110);     // centre (100, 100): 0
    CQVDBID far = at(0, 0, 20, 20);          // centre (10, 10): 180
    CQVDBID same = at(180, 100, 200, 101);   // centre (190, 100): 90 ...
    CQVDBID same2 = at(100, 190, 101, 210);  // centre (100, 200): 100
    EXPECT_EQ(CompareIDByCenterDistance(&near, &far, &centre), -1);
    EXPECT_EQ(CompareIDByCenterDistance(&far, &near, &centre), 1);
    // The nearer record is off to the side and the other one above, so both axes have to enter the
    // distance: 90 against 100.
    EXPECT_EQ(CompareIDByCenterDistance(&same, &same2, &centre), -1);
    CQVDBID odd = at(0, 0, 3, 3);   // (3 - 0) >> 1 = 1: centre (1, 1)
    CQVDBID odd2 = at(1, 1, 2, 2);  // centre (1, 1)
    // Both centres round to (1, 1), so different bounds can still tie and give 0.
    EXPECT_EQ(CompareIDByCenterDistance(&odd, &odd2, &centre), 0);
    // A bound spanning the whole int range does not overflow: centre
    // (-1, -1), 202 away.
    CQVDBID wide = at(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    // The distance of 202 is compared with 180 for the far record, so the wide one sorts behind
    // it.
    EXPECT_EQ(CompareIDByCenterDistance(&wide, &far, &centre), 1);
    EXPECT_EQ(CompareIDByCenterDistance(nullptr, &far, &centre), 0);
    EXPECT_EQ(CompareIDByCenterDistance(&near, &far, nullptr), 0);
}

}  // namespace
