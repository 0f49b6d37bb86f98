/*
 * Puts route-planning numbers into short English phrases: a planning status, read together with
 * the planner that reported it, and the turn code of a manoeuvre. Both functions are plain lookups
 * that keep no state. A number without a phrase of its own comes back as text holding that number,
 * so the caller gets something readable for any input.
 */
#include "engine/guidance/route_plan/RPDefine.h"

#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"

namespace navi {

std::string RouteStatusText(uint32_t status, RPPlanner planner) {
    switch (status) {
        case kRouteStatusOk:
            return "planned";
        case kRouteStatusEmptyReply:
            return "the service sent an empty answer";
        case kRouteStatusBadJson:
            return "the answer is not a route";
        case kRouteStatusChoose:
            return "the service asks to choose among candidate places";
        case kRouteStatusNetwork:
            return "cannot reach the service";
        case kRouteStatusNoShape:
            return "the answer holds traffic only, no route";
        case kRouteStatusCancelled:
            return "cancelled";
        case kRouteStatusNoStartRoad:
            return "no road near the start";
        case kRouteStatusSameLink:
            return "start and destination too close on one road";
        case kRouteStatusMissingData:
            return "route data of a district is missing";
        default:
            break;
    }
    // Five consecutive statuses stand for destinations 1 to 5, so kRouteStatusNoDestRoad1 + 2
    // reads "no road near destination 3". Testing the lower bound first keeps the unsigned
    // subtraction from wrapping round.
    if (status >= kRouteStatusNoDestRoad1 && status < kRouteStatusNoDestRoad1 + 5)
        return "no road near destination " + std::to_string(status - kRouteStatusNoDestRoad1 + 1);
    // Codes worded alike for both planners have returned by now; from here the planner decides.
    // Status 6 becomes "failed" offline and "the service reports error 6" online.
    if (planner == RPPlanner::Offline && status == kRouteStatusFailed) return "failed";
    if (planner == RPPlanner::Online && status >= 1 && status <= 6)
        return "the service reports error " + std::to_string(status);
    return "status " + std::to_string(status);
}

std::string RPTurnCodeText(int code) {
    // The codes have gaps: 18, 19, 22 and 23 have no case and fall to the default, as do negative
    // codes and those above 28, so 19 gives "turn code 19".
    switch (code) {
        case 0:
            return "no turn";
        case 1:
            return "straight on";
        case 2:
            return "bear right";
        case 3:
            return "turn right";
        case 4:
            return "sharp right";
        case 5:
            return "turn back";
        case 6:
            return "sharp left";
        case 7:
            return "turn left";
        case 8:
            return "bear left";
        case 9:
            return "keep left at the fork";
        case 10:
            return "keep right at the fork";
        case 11:
            return "keep left";
        case 12:
            return "keep to the middle";
        case 13:
            return "keep right";
        case 14:
            return "take the roundabout";
        case 15:
            return "enter the class-8 road";
        case 16:
            return "leave the class-8 road";
        case 17:
            return "take the marked exit";
        case 20:
            return "leave to the left";
        case 21:
            return "leave to the right";
        case 24:
            return "stay left on this road";
        case 25:
            return "stay right on this road";
        case 26:
            return "stay on the leftmost lanes";
        case 27:
            return "stay on the middle lanes";
        case 28:
            return "stay on the rightmost lanes";
        default:
            return "turn code " + std::to_string(code);
    }
}

}  // namespace navi
