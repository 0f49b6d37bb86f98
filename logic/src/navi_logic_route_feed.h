#pragma once
// RouteFeed: what the route, node and location layers pull through their
// data callbacks while a car drives a planned route without the guidance
// engine (a command that steps the car itself). The route and node bundles
// come from the same builder as the guidance control's. It keeps the
// route's shape ("wz09mc" plane, map units x 100), its road-condition
// runs, the trip's nodes and the car, and answers the three bundles:
// "naviroute" in one of three shapes, "navinode" and the location layer's
// own-position bundle.
//
// The setters run on the main thread, the answers on the map control's
// update thread: every member is read and written under one lock.
#include <mutex>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/RPDefine.h"
#include "logic/src/navi_logic_route_bundles.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VPoint.h"

namespace navi {

class CRoute;

// The road condition the piece shape gives a road class (0 expressway, 1
// urban expressway, 2 national, 3 provincial, 4 county and below; -1
// unknown): the faster the road the lower the status.
int StatusOfRoadClass(int roadClass);

// A GCJ-02 position (degrees) in the "wz09mc" plane x 100, as the route's
// points are kept; false when it lies outside the plane or the 32-bit
// range.
bool PlanePoint(double lon, double lat, _tamor_vi::_VPoint* out);

class RouteFeed {
public:
    // The route's shape from start to end (junction points once) with its
    // road-condition runs taken from the links' road classes; the trip's
    // nodes are the route's ends. false with why when the route has fewer
    // than two points or lies outside the plane.
    bool SetRoute(const CRoute& route, std::string* why);
    // The same from points already in the plane (map units x 100) and
    // road-condition runs (endPos: the last shape index of the run) whose
    // last end is the last point's index (tests and tools). A run that
    // ends at or before the run before it adds nothing.
    bool SetRoute(const std::vector<_tamor_vi::_VPoint>& points, const std::vector<_NE_RoadCondition_Item_t>& runs,
                  std::string* why);
    // Via markers between the start and the end (at most four kept),
    // points in the plane x 100.
    void SetVias(const std::vector<_tamor_vi::_VPoint>& vias);
    // A new shape is sent with the next route answer as new route data.
    void SetShape(RouteShape shape);

    // The car: the shape index it has reached, its position (map units x
    // 100), heading in degrees clockwise from north and the fix's accuracy
    // in map units.
    void SetCar(int index, double x, double y, double heading, double accuracy);

    // Where the car is after the fraction f (0 to 1) of the route's length:
    // the index of the point it has reached (at most the one before the
    // last), its position and the heading of the segment it is on.
    struct CarPlace {
        int index = 0;
        double x = 0, y = 0, heading = 0;
    };
    CarPlace PlaceAt(double f) const;

    // ---- the answers (update thread)
    // "naviroute": "dataset" and "dataupdate" only in the first answer after
    // a route or shape was set, then the car keys on every answer.
    _tamor_vi::CVBundle RouteAnswer();
    // "navinode": start 46, vias 62-65, end 47, and the car 48 ("ty" 8,
    // "dir") once the car is set.
    _tamor_vi::CVBundle NodeAnswer() const;
    // The location layer's own position (type 0): "ptx", "pty" (map
    // units), "radius", "direction"; no position before the car is set.
    _tamor_vi::CVBundle LocationAnswer() const;

    // ---- the layers' data callbacks: the layer's address picks the feed
    // and the answer bound to it.
    enum class Answer { Route, Node, Location };
    // Binds a layer (its address as the callbacks get it) to this feed.
    void Bind(unsigned long layer, Answer answer);
    // Unbinds every layer of this feed; also done on destruction.
    void Unbind();
    ~RouteFeed();
    static int LayerCallback(_tamor_vi::CVBundle& out, unsigned long layer, unsigned long& state);

    // What is held (for printing and tests).
    int PointCount() const;
    std::vector<_tamor_vi::_VPoint> Points() const;
    std::vector<RoutePiece> Pieces() const;
    // The piece holding the car in the piece shape (see NL_CarPiece); else 0.
    int CarPiece() const;

private:
    mutable std::mutex m_lock;
    std::vector<_tamor_vi::_VPoint> m_points;
    std::vector<_NE_RoadCondition_Item_t> m_runs;  // each ending past the one before
    std::vector<_tamor_vi::_VPoint> m_vias;
    RouteShape m_shape = RouteShape::Plain;
    bool m_pending = false;  // route data not yet sent
    bool m_haveCar = false;
    int m_carIndex = 0;
    double m_carX = 0, m_carY = 0, m_heading = 0, m_accuracy = 0;

    std::vector<RoutePiece> PiecesLocked() const;
};

}  // namespace navi
