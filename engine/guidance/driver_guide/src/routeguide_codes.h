#pragma once
// Named codes of route guidance: the turn icons of guide points, the stages
// of a manoeuvre's spoken prompts, the voice codes of the phrase table the
// prompts are written in, and the words of the prompt settings. Each kind
// has a text for every value (the phrase codes: the phrase itself).

namespace navi {

// Turn icon of a guide point (what the sign shows; the manoeuvre kind a
// turn code maps to). 0 is no icon.
enum RGTurnIcon : int {
    kRGIconNone = 0,
    kRGIconStraight = 1,
    kRGIconBearRight = 2,
    kRGIconRight = 3,
    kRGIconSharpRight = 4,
    kRGIconUTurn = 5,
    kRGIconSharpLeft = 6,
    kRGIconLeft = 7,
    kRGIconBearLeft = 8,
    kRGIconRoundabout = 9,
    kRGIconRoundaboutExit = 10,
    kRGIconForkLeft = 11,      // keep left at the fork
    kRGIconForkRight = 12,     // keep right at the fork
    kRGIconKeepLeftMain = 13,  // keep left, on along the main road
    kRGIconLeftmostStraight = 14,
    kRGIconKeepRightMain = 15,  // keep right, on along the main road
    kRGIconRightmostStraight = 16,
    kRGIconMiddleStraight = 17,
    kRGIconLeaveLeft = 18,
    kRGIconLeaveRight = 19,
    kRGIconKeepLeft = 20,   // the leftmost road
    kRGIconKeepRight = 21,  // the rightmost road
    kRGIconKeepMiddle = 22,
    kRGIconStart = 23,
    kRGIconDestination = 24,
    kRGIconVia1 = 25,
    kRGIconVia2 = 26,
    kRGIconVia3 = 27,
    kRGIconVia4 = 28,
    kRGIconFerryEntrance = 29,
    kRGIconFerryExit = 30,
    kRGIconTollStation = 31,
    kRGIconLeftMain = 32,      // the left side of the main road, nothing said
    kRGIconRightMain = 33,     // the right side of the main road, nothing said
    kRGIconStayLeft = 34,      // between two main roads: kRGIconKeepLeftMain
    kRGIconStayRight = 35,     // between two main roads: kRGIconKeepRightMain
    kRGIconStayLeftmost = 36,  // between two main roads: kRGIconLeftmostStraight
    kRGIconStayMiddle = 37,
    kRGIconStayRightmost = 38,  // between two main roads: kRGIconRightmostStraight
    kRGIconBranchLeft = 39,
    kRGIconBranchMiddle = 40,
    kRGIconBranchRight = 41,
    kRGIconBranchLeftStraight = 42,
    kRGIconBranchMiddleStraight = 43,
    kRGIconBranchRightStraight = 44,
};
constexpr int kRGTurnIconCount = 45;
// "straight on", "roundabout" ...; "unknown turn icon" for other values.
const char* RGTurnIconText(int icon);
inline bool RGIsViaIcon(int icon) { return icon >= kRGIconVia1 && icon <= kRGIconVia4; }
// The icons of a point that ends a stretch of the route: the destination,
// a via point, a ferry end or a toll station.
inline bool RGIsEndpointIcon(int icon) { return icon >= kRGIconDestination && icon <= kRGIconTollStation; }

// Stage of a spoken manoeuvre prompt: the tier prompts at four distances
// and the final one, the follow-up after a manoeuvre, the junction exit.
enum RGSpeakStage : int {
    kRGStageFar = 2,
    kRGStageMiddle = 3,
    kRGStageNear = 4,
    kRGStageCloser = 5,
    kRGStageFinal = 6,
    kRGStageFollowUp = 7,
    kRGStageJunctionExit = 8,
};
// "far", "middle" ...; "unknown stage" for other values.
const char* RGSpeakStageText(int stage);
// The tier prompts before a manoeuvre (far to closer).
inline bool RGIsTierStage(int stage) { return stage >= kRGStageFar && stage <= kRGStageCloser; }
// The last two prompts before a manoeuvre, which count the crossings.
inline bool RGIsLastStages(int stage) { return stage == kRGStageCloser || stage == kRGStageFinal; }

// Voice codes of the phrase table (routeguide_voice.cpp), the ones the
// composers and writers use by name. A token string holds them as
// "<C:code>".
enum RGPhrase : int {
    kRGPhrasePlanned = 1,
    kRGPhrasePlanFailed = 2,
    kRGPhraseReplanned = 4,
    kRGPhraseReplanFailed = 5,
    kRGPhrasePlease = 6,
    kRGPhraseDriveCarefully = 11,
    kRGPhraseOverSpeed = 28,
    kRGPhraseFarOverSpeed = 29,
    kRGPhraseYouHaveEntered = 30,
    kRGPhraseKeepRight = 42,
    kRGPhraseKeepLeft = 43,
    kRGPhraseKeepRightmost = 44,
    kRGPhraseKeepLeftmost = 45,
    kRGPhraseKeepMiddle = 46,
    kRGPhraseGoStraight = 47,
    kRGPhraseBearRight = 48,
    kRGPhraseTurnRight = 49,
    kRGPhraseSharpRight = 50,
    kRGPhraseUTurn = 51,
    kRGPhraseSharpLeft = 52,
    kRGPhraseTurnLeft = 53,
    kRGPhraseBearLeft = 54,
    kRGPhraseLeft = 55,
    kRGPhraseRight = 56,
    kRGPhraseExpressway = 58,
    kRGPhraseUrbanExpressway = 64,
    kRGPhraseBridge = 69,
    kRGPhraseTunnel = 70,
    kRGPhraseRoundabout = 71,
    kRGPhraseFerry = 74,
    kRGPhraseTollStation = 75,
    kRGPhraseSideRoad = 76,
    kRGPhraseMainRoad = 77,
    kRGPhraseJunction = 80,
    kRGPhraseRailwayCrossing = 83,
    kRGPhraseServiceArea = 84,
    kRGPhraseWholeRoute = 86,
    kRGPhraseAhead = 88,
    kRGPhraseAbout = 89,
    kRGPhraseNearby = 90,
    kRGPhraseDirection = 91,
    kRGPhraseExit = 96,
    kRGPhraseThen = 97,
    kRGPhraseMetre = 98,
    kRGPhraseKilometre = 99,
    kRGPhraseDay = 100,
    kRGPhraseHour = 101,
    kRGPhraseMinute = 102,
    kRGPhraseArrive = 104,
    kRGPhraseDestination = 105,
    kRGPhraseViaPoint = 106,
    kRGPhraseDriveInto = 107,
    kRGPhraseDriveOutOf = 108,
    kRGPhraseTowards = 109,
    kRGPhrasePleaseWithin = 111,  // the same word as kRGPhrasePlease, inside a sentence
    kRGPhraseCurrent = 112,
    kRGPhraseComma = 113,
    kRGPhraseFullStop = 114,
    kRGPhrasePlace = 115,
    kRGPhraseEnter = 116,
    kRGPhraseGoAround = 117,
    kRGPhraseTake = 118,
    kRGPhraseLiesOn = 121,
    kRGPhraseDrive = 124,
    kRGPhraseEntrance = 126,
    kRGPhraseSide = 127,
    kRGPhraseRoad = 128,
    kRGPhraseMind = 129,
    kRGPhraseThereIs = 131,
    kRGPhraseStretch = 132,
    kRGPhraseAfter = 139,
    kRGPhraseAt = 144,
    kRGPhraseContinue = 145,
    kRGPhraseAlong = 146,
    kRGPhraseApproaching = 147,
    kRGPhraseDistanceTo = 148,
    kRGPhraseNext = 149,
    kRGPhraseStillToGo = 150,
    kRGPhraseLightsOn = 152,
    kRGPhraseSpeedLimit = 155,
    kRGPhraseViolation = 156,
    kRGPhraseCycleLane = 157,
    kRGPhraseBusLane = 158,
    kRGPhraseCamera = 161,
    kRGPhraseAccidentStretch = 164,
    kRGPhraseSharpBend = 165,  // then left (166) and right (167)
    kRGPhraseFallingRocks = 170,
    kRGPhraseSteepDescent = 173,
    kRGPhraseSlowTraffic = 175,
    kRGPhraseVerySlowTraffic = 176,
    kRGPhraseDigitOne = 179,  // 180 to 187 are two to nine
    kRGPhraseTen = 188,       // 189 to 196 are twenty to ninety
    kRGPhraseHundred = 197,   // then every further 50 to 214 (950)
    kRGPhraseZero = 215,
    kRGPhraseDecimalPoint = 217,  // 218 to 226 are the ordinals 1 to 9
    kRGPhraseThousand = 227,
    kRGPhraseLessThan = 231,
    kRGPhraseThisLane = 233,
    kRGPhraseFrom = 235,
    kRGPhraseMergePoint = 237,
    kRGPhraseUphill = 240,
    kRGPhraseDownhill = 241,
    kRGPhraseChangeLane = 242,
    kRGPhraseSlowDown = 243,
    kRGPhraseStraightOn = 245,
};
constexpr int kRGPhraseCount = 246;
// The phrase of a voice code as spoken (UTF-16); null outside 0 to 245.
const char16_t* RGPhraseText(int code);

// Words of the prompt settings (34 words; a non-zero word switches a prompt
// or sign off), the ones the writers read.
enum RGVoiceSettingWord : int {
    kRGVoiceWordFeatures = 0,  // 2: no feature prompt at all
    kRGVoiceWordMerge = 2,
    kRGVoiceWordOverSpeed = 3,
    kRGVoiceWordSpeedCamera = 4,  // warning type 1
    kRGVoiceWordOtherCamera = 5,
    kRGVoiceWordBend = 6,
    kRGVoiceWordSteepSlope = 7,
    kRGVoiceWordFallingRocks = 8,
    kRGVoiceWordAccident = 9,
    kRGVoiceWordRailway = 10,
    kRGVoiceWordTollStation = 12,
    kRGVoiceWordTunnel = 13,
    kRGVoiceWordBridge = 14,
    kRGVoiceWordSpeedLimit = 15,
    kRGVoiceWordRegion = 16,
    kRGVoiceWordMergeSign = 18,
    kRGVoiceWordLanesSign = 19,
    kRGVoiceWordSpeedCameraSign = 20,  // warning type 1
    kRGVoiceWordCameraType4Sign = 21,  // warning type 4
    kRGVoiceWordBendSign = 22,
    kRGVoiceWordSlopeSign = 23,
    kRGVoiceWordRockfallSign = 24,
    kRGVoiceWordAccidentSign = 25,
    kRGVoiceWordRailwaySign = 26,
    kRGVoiceWordTunnelSign = 29,
    kRGVoiceWordBridgeSign = 30,
    kRGVoiceWordStraightReminder = 33,
};
constexpr int kRGVoiceSettingWords = 34;
constexpr int kRGVoiceSettingBytes = kRGVoiceSettingWords * 4;
// "over-speed warning", "tunnel sign" ...; "unnamed setting word" for the
// others.
const char* RGVoiceSettingWordText(int word);

}  // namespace navi
