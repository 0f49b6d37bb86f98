#pragma once
// The bundles the map's route layers pull: "naviroute" (the route line and
// the car on it) and "navinode" (start, vias, end and car markers). Built
// here for every feeder, the guidance control while it guides and the
// route feed while a command drives a car along a planned route. Points
// are in the "wz09mc" plane, map units x 100.
#include <cstddef>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/RPDefine.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VPoint.h"

namespace navi {

using NL_BundleArray = _tamor_vi::CVArray<_tamor_vi::CVBundle, _tamor_vi::CVBundle&>;

// Styles of the route layers' items.
enum : int {
    kRouteStyle = 80,
    kNightRouteStyle = 103,
    kPassedRouteStyle = 105,
    kPieceStyleBase = 83,       // + status, normal state
    kPieceFocusStyleBase = 87,  // + status, focused state
    kPassedPieceStyle = 112,
    kPassedPieceFocusStyle = 113,
    kStartNodeStyle = 46,
    kEndNodeStyle = 47,
    kCarNodeStyle = 48,
    kFirstViaNodeStyle = 62,  // 62 to 65
};
// Points in one road-condition piece at most.
constexpr int kPiecePoints = 201;
// Via markers drawn at most.
constexpr int kViaMarkers = 4;

// How the route line is sent.
enum class RouteShape {
    Plain,   // one line in the route style (80)
    Passed,  // the line in the route style, then again in 105 for the driven part
    Pieces,  // pieces of at most 201 points in a style per road condition, then again in 112/113
};
// "plain", "passed" or "pieces"; false for anything else.
bool ParseRouteShape(const std::string& text, RouteShape* out);
const char* RouteShapeName(RouteShape shape);

// The order of the two bounding corners in a line's geometry text. The
// layers read only the points, and the two feeders have always written the
// corners differently; each keeps its own.
enum class BoundCorners {
    LowHigh,  // (min x, min y), then (max x, max y)
    TopLeft,  // (min x, max y), then (max x, min y)
};

// The geometry text of points: a point (type CComplexPt::TYPE_POINT) or a
// line of one part with its bound.
_tamor_vi::CVString NL_RouteGeo(int type, const _tamor_vi::_VPoint* points, std::size_t n, BoundCorners corners);
// An item's text ("tx") from UTF-8, up to 127 units.
_tamor_vi::CVString NL_LayerText(const char* utf8);
// One item of a layer's "dataset": type, normal and focused style, index.
_tamor_vi::CVBundle NL_RouteItem(int ty, int nst, int fst, int in);

// One piece of the route line: shape indexes from and to (both included)
// and the road condition (0 to 3).
struct RoutePiece {
    int from = 0, to = 0, status = 0;
};
// Cuts road-condition runs into pieces of at most kPiecePoints points;
// neighbouring pieces share their boundary point. A run ends at shape index
// endPos (included) and starts where the run before it ended (0 for the
// first). A run that ends at or before that start still gives one piece,
// from the start to its end, and the next run starts at its end.
std::vector<RoutePiece> NL_CutRoadConditionPieces(const _NE_RoadCondition_Item_t* runs, int count);
// The piece holding the car: the first whose end index passes the car's
// index, else the last; 0 without pieces.
int NL_CarPiece(const std::vector<RoutePiece>& pieces, int carIndex);

// The route's shape as its line items are cut from it: every point, and
// which of them are drawn (null: all).
struct NL_RouteLine {
    const _tamor_vi::_VPoint* points = nullptr;
    int count = 0;
    bool (*drawn)(const _tamor_vi::_VPoint&) = nullptr;
};
// Adds the route line's items in the shape given: plain, one item in
// style; passed, that item and the line again in 105; pieces, the pieces
// in their condition's styles and then again in the passed styles. An item
// whose stretch has no drawn point is left out and takes no index.
void NL_AddRouteLineItems(RouteShape shape, const NL_RouteLine& line, const std::vector<RoutePiece>& pieces, int style,
                          BoundCorners corners, NL_BundleArray* items);
// The route answer's view keys: "carindex", "carpos_index" (the car's
// piece when the line goes in pieces, else 0), "scanview",
// "bluelineshowpassed" and "scanuser".
void NL_SetRouteViewKeys(_tamor_vi::CVBundle& bundle, RouteShape shape, int carIndex,
                         const std::vector<RoutePiece>& pieces);
// "carpos_x" and "carpos_y": the car's place on the route plus one on each
// coordinate, as the route layer takes it.
void NL_SetRouteCarPos(_tamor_vi::CVBundle& bundle, double x, double y);

// The route's markers. Every pointer may be null (no marker).
struct NL_RouteNodes {
    const _tamor_vi::_VPoint* start = nullptr;
    // Markers for the first kViaMarkers; the indexes after them count
    // every via, drawn or not.
    const _tamor_vi::_VPoint* vias = nullptr;
    int viaCount = 0;
    const _tamor_vi::_VPoint* end = nullptr;
    const _tamor_vi::_VPoint* car = nullptr;
    int carDirection = 0;  // degrees clockwise from north
};
// Adds the markers: start (46), vias (62-65), end (47), car (48, type 8,
// "dir"), each with its text and offset. Returns the index the next item
// takes.
int NL_AddRouteNodeItems(const NL_RouteNodes& nodes, NL_BundleArray* items);

}  // namespace navi
