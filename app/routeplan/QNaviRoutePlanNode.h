#pragma once
// The values route planning passes between pages: a position, a route node
// (start, waypoint or destination) with the engine records made from it, the
// departure time of the next plan, and the turn list of a calculated route.
// Positions are GCJ-02 degrees, x the longitude and y the latitude; texts
// UTF-8. Objects are held by shared pointer where a page may hold "none".
#include <memory>
#include <string>
#include <vector>

#include "engine/guidance/navi_control/NaviEngineRecords.h"

class QNaviPoint {
public:
    QNaviPoint() = default;
    QNaviPoint(double lon, double lat) : x(lon), y(lat) {}
    // initWithNE_Pos_t: the two doubles of the engine position.
    explicit QNaviPoint(const navi::_NE_Pos_t& pos) : x(pos.x), y(pos.y) {}

    double x = 0;  // longitude
    double y = 0;  // latitude
};

// Where a node came from (sourceType).
enum QNaviRouteNodeSource {
    kQNaviNodeMyLocation = 1,  // the vehicle's own position ("我的位置")
    kQNaviNodeMapPoint = 2,    // a point picked on the map
    kQNaviNodePoi = 4,         // a search result
    kQNaviNodeFavorite = 5,
    kQNaviNodeHistory = 6,
    kQNaviNodeHome = 7,
    kQNaviNodeOffice = 8,
};

// The title of a node made from the current location until reverse
// geocoding names it.
inline constexpr const char* kQNaviMyLocationTitle = "我的位置";

class QNaviRoutePlanNode {
public:
    std::shared_ptr<QNaviPoint> pos;
    int sourceType = 0;
    std::string title;    // shown, and passed to the engine (see getNENode)
    std::string address;  // the second line on pages

    // {x, y} of pos; zeros without one.
    navi::_NE_Pos_t getNEPos() const;
    // The position with kind 0 for the vehicle's position and map-picked
    // points (sources 1 and 2), 1 for every other source.
    navi::_RP_WayPos_t getWayPos() const;
    // The engine's route node: zero-filled, type 1, the way position, and
    // the title in the second name field when it holds no ASCII letter. A
    // title longer than the field is cut to 128 units, never inside a
    // surrogate pair; one of exactly 128 units has no terminating zero.
    navi::_NE_RouteNode_t getNENode() const;
};

// The departure time of the next plan (plain alloc/init: all zero).
class QNaviCalcRouteTime {
public:
    int unHour = 0;  // 0-23
    int unMin = 0;   // 0-59
    bool bValid = false;
};

// One step of a route's turn list.
class QNaviRouteItem {
public:
    QNaviRouteItem() = default;
    // initWithNE_RouteInfoItem_t: the road name read up to its zero, at
    // most its 32 units.
    explicit QNaviRouteItem(const navi::_NE_RouteInfoItem_t& item);

    int eManeuverKind = 0;
    std::string nextRoadName;
    int nLength = 0;  // metres
    int nTime = 0;    // seconds
    std::shared_ptr<QNaviPoint> crossPos;
    int nShapePointIdx = 0;
    int unOutLinkAngle = 0;
};

// The turn list of the selected route.
class QNaviRouteDetailInfo {
public:
    QNaviRouteDetailInfo() = default;
    // initWithRouteInfo: without a count or items the list stays null.
    explicit QNaviRouteDetailInfo(const navi::_NE_RouteInfo_t& info);

    int unLength = 0;    // metres: the steps' sum, the engine's rounded total without steps
    int unPasstime = 0;  // seconds
    std::shared_ptr<std::vector<QNaviRouteItem>> routeItemList;
};
