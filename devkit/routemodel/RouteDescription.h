#pragma once
// A route described in JSON, for tests and for `tamor-navi guide --route`:
//
//   {"origin": [lon, lat],
//    "legs": [[STEP, ...], ...]}
//   STEP  {"name": S, "links": [LINK, ...], "guides": [GUIDE, ...]}
//   LINK  {"moves": [[east, north], ...], "class": C, "attr": A, "out": N, "limit": K, "name": S}
//   GUIDE {"kind": K, "link": I, "shape": J, RECORD...}
//
// Moves are metres east and north (RouteBuilder's pen). A guide's link and
// shape default to the step's last link and its last point. Its further
// members are records of the guide-data block named by their code names,
// each filled member by member by their code names, e.g.
//   "maneuver": {"turnCode": 3, "flags": 1,
//                "graphs": [{"type": 1, "district": "1", "pattern": "EXIT 12", "arrow": "EXIT"}],
//                "graphCount": 1}
// Positions are [x, y]; texts are UTF-8 (UTF-16 fields take them as they
// are, byte-string fields in the GBK code page). Anything unknown, of the
// wrong type, out of range or too long for its field is refused with a
// message naming where it is.
#include <cstddef>
#include <string>

#include "devkit/routemodel/RouteBuilder.h"

namespace tamor_devkit {

// The route the text describes; null with *error set when it is refused.
RoutePtr ParseRouteDescription(const char* text, std::size_t size, std::string* error);
// The same from a file (at most 64 MB).
RoutePtr ReadRouteDescription(const std::string& path, std::string* error);

}  // namespace tamor_devkit
