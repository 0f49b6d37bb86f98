/*
 * Turns a matcher reason into fixed text by using the enumerator's value as an index into a
 * constant table.
 */
#include "engine/guidance/map_match/src/MatchReason.h"

namespace navi {

namespace {

// Entries follow the order of MMReason, so kFarFix, value 7, picks "far fix"; a new reason needs
// its text at the same position.
constexpr const char* kReasonText[] = {
    "none",
    "not set up",
    "ignored: slow",
    "arrived: frozen",
    "failed match",
    "on route",
    "weight rule",
    "far fix",
    "good enough",
    "best branch",
    "best branch, same position",
    "no need",
    "no better branch",
    "better branch",
    "parallel road",
    "parallel road, no need",
    "no branch",
    "no branch, forced",
    "no branch, not forced",
    "frequent yaw ignored",
    "yaw not borne out by the trail",
    "off the route: the trail of fixes",
    "wait: no branch",
    "wait: back jump",
    "wait: near crossing",
    "arrived",
    "held back: out of reach",
    "carried on: match ahead of the car",
    "yaw along the route before the receiver's spread is known",
    "yaw on the start's unchanged offset",
    "off the route: the fixes go back along it",
    "yaw not borne out by the fixes' travel along the route",
};

// Catches a missing or extra text at compile time, but not two texts in swapped order.
static_assert(sizeof(kReasonText) / sizeof(kReasonText[0]) == static_cast<int>(MMReason::kCount),
              "one text per reason");

}  // namespace

const char* MM_ReasonText(MMReason reason) {
    const int i = static_cast<int>(reason);
    // kCount itself and values cast from outside the enum give "?", so the result is never null.
    return i >= 0 && i < static_cast<int>(MMReason::kCount) ? kReasonText[i] : "?";
}

}  // namespace navi
