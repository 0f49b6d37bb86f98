#pragma once
// A wrong turn on a generated region: a car that follows its planned route
// up to a junction where the route turns, takes another road there, and
// drives on from that road to the destination along a route of its own.
// For drives that leave their route where a real road leads.
#include <string>
#include <vector>

#include "tools/datagen/DriveModel.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_devkit {

struct WrongTurn {
    std::vector<tamor_datagen::GeoPt> line;  // the car's path
    double junction = 0;                     // m along it where it leaves the route
};

// The first such turn at least minAlong metres along route (its shape from
// start to end, as RouteLine gives it) to `to`, planned on the route data in
// dataDir written for model. false when the route has none.
bool FindWrongTurn(const tamor_datagen::RegionModel& model, const std::string& dataDir,
                   const std::vector<tamor_datagen::GeoPt>& route, const tamor_datagen::GeoPt& to, double minAlong,
                   WrongTurn* out);

// As FindWrongTurn, but onto a side road that leads away from `to` (the
// route from 80 m down it turns back to the junction), and the car drives
// on along it, straight on at each junction while a road leads within 45
// degrees of its course, for metresOn metres or until none does (at least
// 300 m). false when the route has no such turn.
bool FindWrongTurnAway(const tamor_datagen::RegionModel& model, const std::string& dataDir,
                       const std::vector<tamor_datagen::GeoPt>& route, const tamor_datagen::GeoPt& to, double minAlong,
                       double metresOn, WrongTurn* out);

}  // namespace tamor_devkit
