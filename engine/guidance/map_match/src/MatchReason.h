#pragma once
// Why the map matcher decided what it did for a fix: one short text per rule,
// for traces and the command-line tool.

namespace navi {

enum class MMReason : int {
    kNone = 0,
    kNotSetUp,           // no configuration or no valid route
    kSlow,               // at or below the matching speed: the last result repeats
    kArrivedFrozen,      // arrived before: the last result repeats until Init
    kFailedMatch,        // no route link near the fix
    kOnRoute,            // simple rule: the weight rule does not hold
    kWeightRule,         // simple rule: the weight rule holds
    kFarFix,             // too many fixes far from the route
    kGoodEnough,         // the route scores well enough over the history
    kBestBranch,         // another road scores best
    kSameBranchPos,      // the best road is where the route match is
    kNoNeed,             // other roads score, but the route weights do not call for a yaw
    kNoBetterBranch,     // no other road scores better than the route
    kBetterBranch,       // another road scores better than the route
    kParallelRoad,       // the route link looks like the road beside the vehicle's
    kParallelNoNeed,     // ... but the route weights do not call for a yaw
    kNoBranch,           // no other road near
    kNoBranchForced,     // no other road, but far from the route for too long
    kNoBranchNotForced,  // no other road, far from the route, not for long yet
    kFrequentYaw,        // a yaw too soon and too near the last one
    kYawOneFix,          // a yaw the trail of the last fixes does not bear out: on the route still
    kOffRouteRun,        // the trail of the last fixes lies off the route
    kWaitNoBranch,       // held: a yaw was refused for want of another road
    kWaitBackJump,       // held: the match went back along the route
    kWaitNearCross,      // held: a rising weight just after a junction
    kArrived,            // arrived at the destination
    kOutOfReach,         // held back: a fix farther than the car can have driven, carried on along the route
    kCarriedAhead,       // a match farther along the route than the car can have driven, carried on instead
    kYawUnlearned,       // a yaw along the route before the receiver's spread is known: on the route still
    kStartOffset,        // a yaw on a start's fixes whose offset has not changed: on the route still
    kDrivingBack,        // off the route: the fixes go back along it, the way they came
    kTravelsAlong,       // a yaw the fixes' own travel along the route does not bear out: on the route still
    kCount
};

// A short fixed text for each reason; "?" outside the enum.
const char* MM_ReasonText(MMReason reason);

}  // namespace navi
