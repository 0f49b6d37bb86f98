#pragma once
// The search façade's value classes that places travel in between the
// pages, the managers and the stores: a point in units of 1e-5 degree and a
// place (POI). Plain values; a place holds its points by reference so that
// "no point" can be told from the point (0, 0).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/search/src/SearchRecords.h"

class QMSearchPoint {
public:
    QMSearchPoint() = default;
    QMSearchPoint(int lon, int lat) : longitude(lon), latitude(lat) {}
    // initWithNE_Search_Point_t: the engine point's values unchanged.
    explicit QMSearchPoint(const _NE_Search_Point_t* p)
        : longitude(p ? p->iLongitude : 0), latitude(p ? p->iLatitude : 0) {}

    int longitude = 0;  // 1e-5 degree
    int latitude = 0;   // 1e-5 degree
};

class QMSearchPoiInfo {
public:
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
