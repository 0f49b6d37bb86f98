/*
 * Turns the search engine's fixed-size result records into objects that own their texts and
 * points. Each constructor takes a pointer to a record and, when it is null, leaves the members at
 * their initial values. Texts go through QMSearchText and positions through QMSearchPoint; the POI
 * constructor also fills gaps, using one point or text for the other.
 */
#include "app/search/QMSearchPoiInfo.h"

#include <algorithm>

#include "app/common/QNaviDegrees.h"
#include "vi/vos/vbase/VCMMap.h"

std::string QMSearchText(const unsigned short* field, int units) {
    if (!field || units <= 0) return "";
    int n = 0;
    while (n < units && field[n]) ++n;
    if (n == 0) return "";
    // Three bytes a unit is the most UTF-8 needs: a surrogate pair takes four for its two units.
    std::string out(static_cast<size_t>(n) * 3, '\0');
    const int bytes = _tamor_vi::CVCMMap::UnicodeToUtf8(field, n, reinterpret_cast<unsigned char*>(&out[0]),
                                                        static_cast<int>(out.size()));
    // Shrinks to the bytes written; a negative result gives an empty text.
    out.resize(static_cast<size_t>(std::max(bytes, 0)));
    return out;
}

QMSearchPoint::QMSearchPoint(const navi::_NE_Pos_t* p) {
    if (!p) return;
    // The conversion to int truncates toward zero.
    longitude = qnavi::unitsFromDegrees(p->x);
    latitude = qnavi::unitsFromDegrees(p->y);
}

QMSearchRect::QMSearchRect(const navi_engine_search::_NE_Search_Rect_t* r) {
    if (!r) return;
    leftBottom = std::make_shared<QMSearchPoint>(&r->leftBottom);
    rightTop = std::make_shared<QMSearchPoint>(&r->rightTop);
}

QMSearchCircleRegion::QMSearchCircleRegion(const navi::_NL_Search_CircleRegion_t* c) {
    if (!c) return;
    radius = static_cast<int>(c->radius);
    centerPoint = std::make_shared<QMSearchPoint>(&c->center);
}

QMSearchDistrictInfo::QMSearchDistrictInfo(const _NE_Search_DistrictInfo_t* d) {
    if (!d) return;
    eType = d->eType;
    unID = d->unID;
    nCityID = d->nCityID;
    nProviceID = d->nProviceID;
    strName = QMSearchText(d->strName, kNESearchDistrictNameUnits);
    centerPoint = std::make_shared<QMSearchPoint>(&d->centerPoint);
    childCnt = static_cast<int>(d->childCnt);
}

QMSearchPoiInfo::QMSearchPoiInfo(const _NE_Search_POIInfo_t* r) {
    if (!r) return;
    unID = r->unID;
    // Two separate objects: the repair below copies values, so a later change to one point does
    // not move the other.
    guidePoint = std::make_shared<QMSearchPoint>(&r->guidePoint);
    viewPoint = std::make_shared<QMSearchPoint>(&r->viewPoint);
    // One usable point fills both.
    if (guidePoint->latitude == 0 || guidePoint->longitude == 0) *guidePoint = *viewPoint;
    // A zero in either coordinate makes a point unusable. If neither is usable, both end up with
    // the view point's values.
    if (viewPoint->latitude == 0 || viewPoint->longitude == 0) *viewPoint = *guidePoint;
    nDistrictID = r->nDistrictID;
    nWeight = r->nWeight;
    eType = r->eType;
    strName = QMSearchText(r->strName.usName, kNESearchPoiNameUnits);
    strAliasName = QMSearchText(r->strAliasName.usName, kNESearchPoiNameUnits);
    strDiscription = QMSearchText(r->strDiscription, kNESearchDescriptionUnits);
    // One of the two texts shows in both.
    if (strName.empty() && !strDiscription.empty()) strName = strDiscription;
    if (strDiscription.empty() && !strName.empty()) strDiscription = strName;
    nTelCount = static_cast<int>(r->nTelCount);
    // nTelCount keeps the record's number, but the loop must stop at the array's end, so telArray
    // can be shorter than that count.
    const uint32_t tels = std::min<uint32_t>(r->nTelCount, kNESearchTelMax);
    for (uint32_t i = 0; i < tels; ++i) telArray.push_back(QMSearchText(r->telArray[i].usTel, kNESearchTelUnits));
}

QMSearchPointInfo::QMSearchPointInfo(const _NE_Search_PointInfo_t* p) {
    if (!p) return;
    point = std::make_shared<QMSearchPoint>(&p->point);
    poiHandle = p->poiHandle;
}

QMSearchCross::QMSearchCross(const _NE_Search_Cross_t* c) {
    if (!c) return;
    strRoadName = QMSearchText(c->strRoadName, kNESearchCrossNameUnits);
    guidePoint = std::make_shared<QMSearchPoint>(&c->guidePoint);
}
