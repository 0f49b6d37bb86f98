/*
 * Translates turn icons, prompt stages and setting words from their numbers into fixed English
 * texts. Icons run without a gap from 0 and index a table, while stages start at 2 and setting
 * words have gaps, so those two go through a switch. Each function answers an unknown number with
 * a text of its own instead of null. The results are string literals, which callers must not free
 * or change.
 */
#include "engine/guidance/driver_guide/src/routeguide_codes.h"

namespace navi {

const char* RGTurnIconText(int icon) {
    // The position in the table is the icon's value, so a new text must go in at the place of its
    // enumerator: entry 9 is the roundabout and entry 31 the toll station. Too many texts do not
    // compile, but too few would leave null pointers at the end that the range check below lets
    // through.
    static const char* const kTexts[kRGTurnIconCount] = {
        "no icon",
        "straight on",
        "bear right",
        "turn right",
        "sharp right",
        "U-turn",
        "sharp left",
        "turn left",
        "bear left",
        "roundabout",
        "roundabout exit",
        "keep left at the fork",
        "keep right at the fork",
        "keep left on the main road",
        "leftmost road, straight on",
        "keep right on the main road",
        "rightmost road, straight on",
        "middle road, straight on",
        "leave to the left",
        "leave to the right",
        "leftmost road",
        "rightmost road",
        "middle road",
        "start",
        "destination",
        "via point 1",
        "via point 2",
        "via point 3",
        "via point 4",
        "ferry entrance",
        "ferry exit",
        "toll station",
        "left side of the main road",
        "right side of the main road",
        "stay left",
        "stay right",
        "stay on the leftmost lanes",
        "stay on the middle lanes",
        "stay on the rightmost lanes",
        "left branch",
        "middle branch",
        "right branch",
        "left branch, straight on",
        "middle branch, straight on",
        "right branch, straight on",
    };
    // The icon is a signed int, so both ends are tested before indexing: 44 is the last valid
    // entry, while -1 and 45 get the fallback text.
    return icon >= 0 && icon < kRGTurnIconCount ? kTexts[icon] : "unknown turn icon";
}

const char* RGSpeakStageText(int stage) {
    switch (stage) {
        case kRGStageFar:
            return "far";
        case kRGStageMiddle:
            return "middle";
        case kRGStageNear:
            return "near";
        case kRGStageCloser:
            return "closer";
        case kRGStageFinal:
            return "final";
        case kRGStageFollowUp:
            return "follow-up";
        case kRGStageJunctionExit:
            return "junction exit";
    }
    return "unknown stage";
}

const char* RGVoiceSettingWordText(int word) {
    // Words 1, 11, 17, 27, 28, 31 and 32 belong to the 34 setting words but have no name, so they
    // get the same text as a number out of range, such as 34.
    switch (word) {
        case kRGVoiceWordFeatures:
            return "feature prompts";
        case kRGVoiceWordMerge:
            return "merge prompt";
        case kRGVoiceWordOverSpeed:
            return "over-speed warning";
        case kRGVoiceWordSpeedCamera:
            return "speed camera prompt";
        case kRGVoiceWordOtherCamera:
            return "other camera prompt";
        case kRGVoiceWordBend:
            return "bend prompt";
        case kRGVoiceWordSteepSlope:
            return "steep slope prompt";
        case kRGVoiceWordFallingRocks:
            return "falling rocks prompt";
        case kRGVoiceWordAccident:
            return "accident stretch prompt";
        case kRGVoiceWordRailway:
            return "railway crossing prompt";
        case kRGVoiceWordTollStation:
            return "toll station prompt";
        case kRGVoiceWordTunnel:
            return "tunnel prompt";
        case kRGVoiceWordBridge:
            return "bridge prompt";
        case kRGVoiceWordSpeedLimit:
            return "speed limit prompt";
        case kRGVoiceWordRegion:
            return "region prompt";
        // From here to the bridge the words concern signs. Many lie 16 above the prompt for the
        // same subject, as with bend at 6 and 22, but 3 is over-speed and 19 is lanes, so one
        // cannot be computed from the other.
        case kRGVoiceWordMergeSign:
            return "merge sign";
        case kRGVoiceWordLanesSign:
            return "lanes sign";
        case kRGVoiceWordSpeedCameraSign:
            return "speed camera sign";
        case kRGVoiceWordCameraType4Sign:
            return "type-4 camera sign";
        case kRGVoiceWordBendSign:
            return "bend sign";
        case kRGVoiceWordSlopeSign:
            return "slope sign";
        case kRGVoiceWordRockfallSign:
            return "rockfall sign";
        case kRGVoiceWordAccidentSign:
            return "accident sign";
        case kRGVoiceWordRailwaySign:
            return "railway sign";
        case kRGVoiceWordTunnelSign:
            return "tunnel sign";
        case kRGVoiceWordBridgeSign:
            return "bridge sign";
        case kRGVoiceWordStraightReminder:
            return "reminder on a long straight road";
    }
    return "unnamed setting word";
}

}  // namespace navi
