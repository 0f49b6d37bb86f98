#pragma once
// RouteFeed: what the route, node and location layers pull through their
// data callbacks while a car drives a planned route, built the way the
// logic layer's guidance control builds it, for commands that draw a route
// without the logic layer. It keeps the route's shape ("wz09mc" plane, map
// units x 100), its road-condition runs, the trip's nodes and the car, and
// answers the three bundles: "naviroute" in one of three shapes, "navinode"
// and the location layer's own-position bundle.
//
// The setters run on the main thread, the answers on the map control's
// update thread: every member is read and written under one lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VPoint.h"

namespace navi {
class CRoute;
}

namespace tamor_cli {

// How the route line is sent.
enum class RouteShape {
    Plain,   // one line in style 80
    Passed,  // the line in 80, then again in 105 for the driven part
    Pieces,  // pieces of at most 201 points in a style per road condition, then again in 112/113
};

// "plain", "passed" or "pieces"; false for anything else.
bool ParseRouteShape(const std::string& text, RouteShape* out);
const char* RouteShapeName(RouteShape shape);

// A run of the route's shape in one road condition: it ends at shape index
// `end` (included) and starts where the run before it ended (0 for the
// first).
struct RoadConditionRun {
    int end = 0;
    int status = 0;  // 0 to 3: line styles 83 + status and 87 + status
};

// One piece of the route as the piece shape cuts it: shape indexes from
// and to (both included) and the run's status.
struct RoutePiece {
    int from = 0, to = 0, status = 0;
};

// Styles of the route's items.
enum : int {
    kRouteStyle = 80,
    kPassedRouteStyle = 105,
    kPieceStyleBase = 83,       // + status, normal state
    kPieceFocusStyleBase = 87,  // + status, focused state
    kPassedPieceStyle = 112,
    kPassedPieceFocusStyle = 113,
    kStartNodeStyle = 46,
    kEndNodeStyle = 47,
    kCarNodeStyle = 48,
    kFirstViaNodeStyle = 62,
};
// Points in one piece at most.
constexpr int kPiecePoints = 201;

// The road condition the piece shape gives a road class (0 expressway, 1
// urban expressway, 2 national, 3 provincial, 4 county and below; -1
// unknown): the faster the road the lower the status.
int StatusOfRoadClass(int roadClass);

// A GCJ-02 position (degrees) in the "wz09mc" plane x 100, as the route's
// points are kept; false when it lies outside the plane or the 32-bit
// range.
bool PlanePoint(double lon, double lat, _tamor_vi::_VPoint* out);

// Cuts the runs into pieces of at most kPiecePoints points; neighbouring
// pieces share their boundary point.
std::vector<RoutePiece> CutPieces(const std::vector<RoadConditionRun>& runs);

class RouteFeed {
public:
    // The route's shape from start to end (junction points once) with its
    // road-condition runs taken from the links' road classes; the trip's
    // nodes are the route's ends. false with why when the route has fewer
    // than two points or lies outside the plane.
    bool SetRoute(const navi::CRoute& route, std::string* why);
    // The same from points already in the plane (map units x 100) and
    // runs whose last end is the last point's index (tests and tools).
    bool SetRoute(const std::vector<_tamor_vi::_VPoint>& points, const std::vector<RoadConditionRun>& runs,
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
    // The piece holding the car in the piece shape: the first whose end
    // index passes the car's index, at most the last; else 0.
    int CarPiece() const;

private:
    mutable std::mutex m_lock;
    std::vector<_tamor_vi::_VPoint> m_points;
    std::vector<RoadConditionRun> m_runs;
    std::vector<_tamor_vi::_VPoint> m_vias;
    RouteShape m_shape = RouteShape::Plain;
    bool m_pending = false;  // route data not yet sent
    bool m_haveCar = false;
    int m_carIndex = 0;
    double m_carX = 0, m_carY = 0, m_heading = 0, m_accuracy = 0;

    int CarPieceLocked() const;
};

}  // namespace tamor_cli
