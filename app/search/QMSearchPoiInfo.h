#pragma once
// The search façade's value classes that query arguments and results travel
// in between the pages, the managers, the stores and the search operation:
// points in units of 1e-5 degree, rectangles, circles, districts, places
// (POIs), point hits, road crossings. Each has a constructor that copies one
// engine record; text fields of a record are read up to their first zero
// unit and never past their width. Plain values; objects hold their points
// by reference so that "no point" can be told from the point (0, 0).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "engine/search/src/SearchRecords.h"
#include "logic/src/navi_logic_search_if.h"

// A UTF-16 field of at most `units` units, read up to its first zero, as
// UTF-8 (empty for an empty field or a null pointer).
std::string QMSearchText(const unsigned short* field, int units);

class QMSearchPoint {
public:
    QMSearchPoint() = default;
    QMSearchPoint(int lon, int lat) : longitude(lon), latitude(lat) {}
    // initWithNE_Search_Point_t: the engine point's values unchanged.
    explicit QMSearchPoint(const _NE_Search_Point_t* p)
        : longitude(p ? p->iLongitude : 0), latitude(p ? p->iLatitude : 0) {}
    // initwithNE_Pos_t: degrees times 100000, each cut toward zero.
    explicit QMSearchPoint(const navi::_NE_Pos_t* p);

    int longitude = 0;  // 1e-5 degree
    int latitude = 0;   // 1e-5 degree
};

class QMSearchRect {
public:
    QMSearchRect() = default;
    // initWithNE_Search_Rect_t: the first point, then the second.
    explicit QMSearchRect(const navi_engine_search::_NE_Search_Rect_t* r);

    std::shared_ptr<QMSearchPoint> leftBottom;  // south-west
    std::shared_ptr<QMSearchPoint> rightTop;    // north-east
};

class QMSearchCircleRegion {
public:
    QMSearchCircleRegion() = default;
    // initWithNL_Search_CircleRegion_t.
    explicit QMSearchCircleRegion(const navi::_NL_Search_CircleRegion_t* c);

    std::shared_ptr<QMSearchPoint> centerPoint;
    int radius = 0;  // in the units of the coordinates
};

// A province or a city.
class QMSearchDistrictInfo {
public:
    QMSearchDistrictInfo() = default;
    // initWithNE_Search_DistrictInfo_t.
    explicit QMSearchDistrictInfo(const _NE_Search_DistrictInfo_t* d);

    int eType = 0;  // district kind, as the engine gives it
    // The application's district id; for kinds other than 1 and 2 the
    // province's (what the offline-data check takes).
    int unID = 0;
    int nProviceID = 0;
    int nCityID = 0;
    std::string strName;
    std::shared_ptr<QMSearchPoint> centerPoint;
    int childCnt = 0;
};

class QMSearchPoiInfo {
public:
    QMSearchPoiInfo() = default;
    // initWithNE_Search_POIInfo_t: a point missing in one of guide and view
    // point is taken from the other, a missing name or address from the
    // other text; at most 8 telephone numbers.
    explicit QMSearchPoiInfo(const _NE_Search_POIInfo_t* r);

    uint32_t unID = 0;                          // POI id
    int eType = 0;                              // POI kind word of the engine record
    std::shared_ptr<QMSearchPoint> guidePoint;  // the point to route to; null when none
    std::shared_ptr<QMSearchPoint> viewPoint;   // the point shown on the map; null when none
    int nDistrictID = 0;
    std::string strName;
    std::string strAliasName;
    std::string strDiscription;  // address
    int nWeight = 0;
    int nTelCount = 0;
    std::vector<std::string> telArray;  // at most 8 numbers
    int sourceType = 0;                 // where the place came from (route nodes); never in an engine record
};

// A point hit: the point and the engine's reference to the place behind it
// (neither owned nor released; handed back to the engine by the by-point
// query).
class QMSearchPointInfo {
public:
    QMSearchPointInfo() = default;
    // initWithNE_Search_PointInfo_t.
    explicit QMSearchPointInfo(const _NE_Search_PointInfo_t* p);

    std::shared_ptr<QMSearchPoint> point;
    void* poiHandle = nullptr;
};

// A road crossing.
class QMSearchCross {
public:
    QMSearchCross() = default;
    // initWithNE_Search_Cross_t.
    explicit QMSearchCross(const _NE_Search_Cross_t* c);

    std::shared_ptr<QMSearchPoint> guidePoint;
    std::string strRoadName;
};

// A geographic element (no engine record fills it).
class QMGeoElement {
public:
    std::string uid;
    std::string text;
    int index = 0;
    struct {
        double x = 0;
        double y = 0;
    } pt;
};
