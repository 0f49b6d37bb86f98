#pragma once
// Route nodes of the commands that plan as the pages do.
#include <memory>

class QNaviRoutePlanNode;

namespace tamor_cli {

// A node at a position picked on the map (GCJ-02 degrees), named as the map
// pick page names it: by reverse geocoding (unless geocode is false), else
// by its coordinates.
std::shared_ptr<QNaviRoutePlanNode> MapPointNode(double lon, double lat, bool geocode = true);

}  // namespace tamor_cli
