#pragma once
// The engine's outbound messages as the commands print them: one line of
// words, or one JSON object with "id", "type" and the content by its field
// names. Type 1 event; 2 voiceType, text; 3 browseStatus, paused,
// guideState, guideSubState; 4 kind, points ([lon, lat] pairs), routeDist,
// absShapeIdx, jumpCount, angle, route, speed, itemCount; 5 fixed, lost
// (true or false), hasResult; 6 calcMode, status, async, trafficRefresh,
// yawJudgeTime, distFromLastBranch, elapsedMs; 7 roadName; 8 action,
// remainingDist, refValue, extraValue, picture, text; 9 and 12 action,
// names, text, remainingDist, refValue, extraValue; 11 action; 13 action,
// signKind, icon, signValue, subKind, variant, remainingDist, refValue; 14
// action, refValue, extraValue. Texts are UTF-8.
#include <string>

#include "devkit/engine/LogicLayerHarness.h"

namespace tamor_cli {

std::string OutboundLine(const tamor_devkit::LogicMessage& m);
std::string OutboundJson(const tamor_devkit::LogicMessage& m);

}  // namespace tamor_cli
