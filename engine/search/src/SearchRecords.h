#pragma once
// The plain records that cross the search interface between the engine, the
// logic layer's search API and the search pages: fixed layouts of 32-bit
// fields and UTF-16 text arrays, copied by value into arrays the caller
// provides. Coordinates are in 1/100,000 degree. Every text array ends in a
// zero unit inside the array.
#include <cstdint>

struct _NE_Search_Point_t {
    int32_t iLongitude;
    int32_t iLatitude;
};
static_assert(sizeof(_NE_Search_Point_t) == 8, "point record layout");

namespace navi_engine_search {

struct _NE_Search_Rect_t {
    _NE_Search_Point_t leftBottom;  // smaller longitude and latitude
    _NE_Search_Point_t rightTop;    // larger longitude and latitude
};
static_assert(sizeof(_NE_Search_Rect_t) == 16, "rectangle record layout");

}  // namespace navi_engine_search

enum {
    kNESearchDistrictNameUnits = 32,
    kNESearchPoiNameUnits = 32,
    kNESearchTelUnits = 32,
    kNESearchTelMax = 8,
    kNESearchDescriptionUnits = 128,
    kNESearchCrossNameUnits = 16,
    kNESearchSugMax = 16,
    kNESearchSugUnits = 32
};

struct _NE_Search_DistrictInfo_t {
    int32_t eType;       // 2 province, 3 city, 4 a district or county under a city
    int32_t unID;        // the province holding the district (itself for a province)
    int32_t nProviceID;  // the same province id
    int32_t nCityID;     // the district's own 16-bit id
    unsigned short strName[kNESearchDistrictNameUnits];
    _NE_Search_Point_t centerPoint;
    uint32_t childCnt;
};
static_assert(sizeof(_NE_Search_DistrictInfo_t) == 92, "district record layout");

struct _NE_Search_POI_Name_t {
    unsigned short usName[kNESearchPoiNameUnits];
};
static_assert(sizeof(_NE_Search_POI_Name_t) == 64, "name record layout");

struct _NE_Search_POI_Telephone_t {
    unsigned short usTel[kNESearchTelUnits];
};
static_assert(sizeof(_NE_Search_POI_Telephone_t) == 64, "telephone record layout");

struct _NE_Search_POIInfo_t {
    // Keyword and type searches: the POI index within its file, the file's
    // index (0 to 4) in the top 3 bits. Reads by id, point or uid: the
    // record's locator (with the file index when read by point or uid).
    uint32_t unID;
    int32_t eType;  // 0 a POI, 1 a summary entry for all hits in one city
    _NE_Search_Point_t guidePoint;
    _NE_Search_Point_t viewPoint;
    int32_t nDistrictID;  // the POI's 16-bit district; a summary's city
    int32_t nWeight;      // match score; a summary's hit count; else 0
    _NE_Search_POI_Name_t strName;
    _NE_Search_POI_Name_t strAliasName;
    uint32_t nTelCount;  // 0 to 8
    _NE_Search_POI_Telephone_t telArray[kNESearchTelMax];
    unsigned short strDiscription[kNESearchDescriptionUnits];  // address or description
};
static_assert(sizeof(_NE_Search_POIInfo_t) == 932, "POI record layout");

// A point result of a rectangle search. The handle belongs to the engine
// and stays valid until its next rectangle search or its destruction.
struct _NE_Search_PointInfo_t {
    _NE_Search_Point_t point;
    void* poiHandle;
};

struct _NE_Search_Cross_t {
    _NE_Search_Point_t guidePoint;
    unsigned short strRoadName[kNESearchCrossNameUnits];
};
static_assert(sizeof(_NE_Search_Cross_t) == 40, "crossing record layout");

struct _NE_Search_SugResult_t {
    int32_t nCount;  // 0 to 16
    unsigned short usSug[kNESearchSugMax][kNESearchSugUnits];
};
static_assert(sizeof(_NE_Search_SugResult_t) == 1028, "suggestion record layout");

namespace navi_engine_search {

// 32-bit district ids: a value above 0xFFFF carries the province in its
// upper and a district under it in its lower half (0: the whole province);
// a value of 0xFFFF or below is a plain 16-bit district id whose province
// is found through the district tree.
inline uint32_t SEMakeDistrictId(uint16_t province, uint16_t district) {
    return (static_cast<uint32_t>(province) << 16) | district;
}

// Splits a 32-bit district id. true when it carries a province (then
// *province and *district are its halves); false for a plain id (then
// *province is 0 and *district the id itself).
inline bool SESplitDistrictId(uint32_t id, uint16_t* province, uint16_t* district) {
    const bool composite = id > 0xFFFFu;
    *province = composite ? static_cast<uint16_t>(id >> 16) : 0;
    *district = static_cast<uint16_t>(id & 0xFFFFu);
    return composite;
}

}  // namespace navi_engine_search
