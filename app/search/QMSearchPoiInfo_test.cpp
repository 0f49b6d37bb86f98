/*
 * Tests how the search value classes copy engine records. Each case fills a plain record, builds
 * the value from its address and compares the fields. Most cases start from Poi, which gives a
 * record with two points, a name and an address. They fix the rules that callers of the value
 * classes lean on: points and texts that stand in for each other, fixed-width text that may lack a
 * closing zero, and degrees cut toward zero.
 */
#include "app/search/QMSearchPoiInfo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/applogic/ScriptedNaviLogic.h"

using tamor_test::PutUnits;

namespace {

// Zeroes the whole record before filling it, so fields a test doesn't set, such as the alias or
// the telephone count, read as empty or 0 and not as stack garbage.
_NE_Search_POIInfo_t Poi(_NE_Search_Point_t guide, _NE_Search_Point_t view, const char* name, const char* address) {
    _NE_Search_POIInfo_t r;
    std::memset(&r, 0, sizeof r);
    r.guidePoint = guide;
    r.viewPoint = view;
    PutUnits(r.strName.usName, kNESearchPoiNameUnits, name);
    PutUnits(r.strDiscription, kNESearchDescriptionUnits, address);
    return r;
}

}  // namespace

// A point with one coordinate at 0 already counts as missing: in the second row (11600000, 0)
// gives way to the view point. When neither point is usable, as in the last row, both objects
// still exist and hold (0, 0), so the loop can dereference them.
TEST(SearchValuesTest, OneUsablePointFillsBoth) {
    struct Row {
        _NE_Search_Point_t guide, view;  // the record's points
        _NE_Search_Point_t wantGuide, wantView;
    } rows[] = {
        // guide | view | want guide | want view
        {{0, 0}, {11640000, 3990000}, {11640000, 3990000}, {11640000, 3990000}},
        {{11600000, 0}, {11640000, 3990000}, {11640000, 3990000}, {11640000, 3990000}},  // only latitude 0
        {{11640000, 3990000}, {0, 0}, {11640000, 3990000}, {11640000, 3990000}},
        {{11640000, 3990000}, {11650000, 3980000}, {11640000, 3990000}, {11650000, 3980000}},
        {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const Row& r : rows) {
        const _NE_Search_POIInfo_t rec = Poi(r.guide, r.view, "甲", "");
        const QMSearchPoiInfo poi(&rec);
        EXPECT_EQ(poi.guidePoint->longitude, r.wantGuide.iLongitude);
        EXPECT_EQ(poi.guidePoint->latitude, r.wantGuide.iLatitude);
        EXPECT_EQ(poi.viewPoint->longitude, r.wantView.iLongitude);
        EXPECT_EQ(poi.viewPoint->latitude, r.wantView.iLatitude);
        EXPECT_NE(poi.guidePoint, poi.viewPoint);  // two objects, copied values
    }
}

TEST(SearchValuesTest, NameAndAddressStandInForEachOther) {
    // name | address | strName | strDiscription
    const char* rows[][4] = {
        {"", "人民路1号", "人民路1号", "人民路1号"},
        {"天安门", "", "天安门", "天安门"},
        {"", "", "", ""},
        {"天安门", "长安街", "天安门", "长安街"},
    };
    for (const auto& r : rows) {
        const _NE_Search_POIInfo_t rec = Poi({1, 1}, {1, 1}, r[0], r[1]);
        const QMSearchPoiInfo poi(&rec);
        EXPECT_EQ(poi.strName, r[2]);
        EXPECT_EQ(poi.strDiscription, r[3]);
    }
}

TEST(SearchValuesTest, RecordFieldsAndTelephones) {
    _NE_Search_POIInfo_t rec = Poi({1, 2}, {3, 4}, "店", "路");
    // An id above the signed 32-bit range shows that it stays unsigned on the way.
    rec.unID = 0xF0000001u;
    rec.eType = 1;
    rec.nDistrictID = 77;
    rec.nWeight = 9;
    PutUnits(rec.strAliasName.usName, kNESearchPoiNameUnits, "别名");
    rec.nTelCount = 11;  // more than the record holds
    for (int i = 0; i < kNESearchTelMax; ++i)
        PutUnits(rec.telArray[i].usTel, kNESearchTelUnits, "010-" + std::to_string(i));
    const QMSearchPoiInfo poi(&rec);
    EXPECT_EQ(poi.unID, 0xF0000001u);
    EXPECT_EQ(poi.eType, 1);
    EXPECT_EQ(poi.nDistrictID, 77);
    EXPECT_EQ(poi.nWeight, 9);
    EXPECT_EQ(poi.strAliasName, "别名");
    EXPECT_EQ(poi.sourceType, 0);
    EXPECT_EQ(poi.nTelCount, 11);
    ASSERT_EQ(poi.telArray.size(), 8u);
    EXPECT_EQ(poi.telArray[7], "010-7");

    // The telephone texts are still in the record here, so the empty array shows that the count
    // alone decides how many are read.
    rec.nTelCount = 0;
    EXPECT_TRUE(QMSearchPoiInfo(&rec).telArray.empty());
}

// Fills both names to the last unit, leaving no zero to stop at. The alias "NEXT" would show up in
// strName if reading ran on past the 32 units.
TEST(SearchValuesTest, FullFieldsAreReadToTheirWidthAndNoFurther) {
    _NE_Search_POIInfo_t rec = Poi({1, 1}, {1, 1}, "", "");
    for (int i = 0; i < kNESearchPoiNameUnits; ++i) rec.strName.usName[i] = 'a' + i % 26;
    PutUnits(rec.strAliasName.usName, kNESearchPoiNameUnits, "NEXT");  // the field after the name
    const QMSearchPoiInfo poi(&rec);
    EXPECT_EQ(poi.strName.size(), 32u);
    EXPECT_EQ(poi.strName.find("NEXT"), std::string::npos);

    _NE_Search_Cross_t cross;
    std::memset(&cross, 0, sizeof cross);
    cross.guidePoint = {5, 6};
    for (int i = 0; i < kNESearchCrossNameUnits; ++i) cross.strRoadName[i] = 0x8DEF;  // 路
    const QMSearchCross c(&cross);
    // Each of the 16 units becomes three UTF-8 bytes, so a name read in full has 48.
    EXPECT_EQ(c.strRoadName.size(), 16u * 3);
    EXPECT_EQ(c.guidePoint->longitude, 5);
}

// Negative values tell cutting from rounding down: -0.000019 degree is -1.9 units and must give
// -1, where rounding down would give -2. In the same way 12.9 units give 12, not 13.
TEST(SearchValuesTest, PositionsInDegreesAreCutTowardZero) {
    // degrees | units
    const std::pair<double, int> rows[] = {
        {0.000129, 12}, {-0.000019, -1}, {-0.0000019, 0}, {116.39747, 11639747}, {-33.8688, -3386880}};
    for (const auto& r : rows) {
        const navi::_NE_Pos_t pos{r.first, r.first};
        const QMSearchPoint p(&pos);
        EXPECT_EQ(p.longitude, r.second) << r.first;
        EXPECT_EQ(p.latitude, r.second) << r.first;
    }
}

TEST(SearchValuesTest, DistrictsRectanglesCirclesAndPointHits) {
    _NE_Search_DistrictInfo_t d;
    std::memset(&d, 0, sizeof d);
    d.eType = 3;
    d.unID = 1;
    d.nProviceID = 1;
    d.nCityID = 131;
    PutUnits(d.strName, kNESearchDistrictNameUnits, "北京");
    d.centerPoint = {11640000, 3990000};
    d.childCnt = 16;
    const QMSearchDistrictInfo district(&d);
    EXPECT_EQ(district.eType, 3);
    EXPECT_EQ(district.unID, 1);
    EXPECT_EQ(district.nProviceID, 1);
    EXPECT_EQ(district.nCityID, 131);
    EXPECT_EQ(district.strName, "北京");
    EXPECT_EQ(district.centerPoint->latitude, 3990000);
    EXPECT_EQ(district.childCnt, 16);

    const navi_engine_search::_NE_Search_Rect_t rect{{1, 2}, {3, 4}};
    const QMSearchRect r(&rect);
    EXPECT_EQ(r.leftBottom->latitude, 2);
    EXPECT_EQ(r.rightTop->longitude, 3);

    const navi::_NL_Search_CircleRegion_t circle{{7, 8}, 5000};
    const QMSearchCircleRegion c(&circle);
    EXPECT_EQ(c.radius, 5000);
    EXPECT_EQ(c.centerPoint->longitude, 7);

    // Any address will do as the handle: the value class has to pass the pointer on unchanged, and
    // only its identity is compared.
    int marker = 0;
    const _NE_Search_PointInfo_t hit{{9, 10}, &marker};
    const QMSearchPointInfo p(&hit);
    EXPECT_EQ(p.point->latitude, 10);
    EXPECT_EQ(p.poiHandle, &marker);
}
