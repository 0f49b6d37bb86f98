/*
 * Checks the voice codes and their describing texts in three ways: exact phrases from a table,
 * sweeps over whole code ranges, and truth tables for the range predicates. The sweeps rely on
 * codes being consecutive integers, so a gap or a reordered enum shows up as a missing, duplicate
 * or unknown text. Phrase lookup answers null outside its range, while the icon, stage and setting
 * lookups answer a fixed fallback string, and both conventions are pinned here at the edges. The
 * tests share no state and can run in any order.
 */
#include "engine/guidance/driver_guide/src/routeguide_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace navi {
namespace {

// Each named voice code says the phrase its name stands for, and so do the
// codes the composers reach by an offset from a named one.
TEST(RGCodes, PhraseCodesSayTheirPhrases) {
    // One expected pair. The phrase is UTF-16, matching the return type of RGPhraseText.
    struct Case {
        int code;
        const char16_t* phrase;
    };
    // The last rows pin the offset arithmetic of the number phrases. Digit n sits at
    // kRGPhraseDigitOne - 1 + n, so 4 gives 四. Tens advance by one code each, so Ten + 8 is 90.
    // Hundreds advance in steps of 50, so Hundred + 17 is 100 + 17 * 50 = 950. Inserting a phrase
    // inside one of these runs would shift the spoken numbers. Texts need not be unique:
    // kRGPhrasePlease and kRGPhrasePleaseWithin both say 请.
    const Case kCases[] = {
        // code                        phrase
        {kRGPhrasePlanned, u"路径规划成功"},
        {kRGPhrasePlanFailed, u"路径规划失败"},
        {kRGPhraseReplanned, u"重新规划路线成功"},
        {kRGPhraseReplanFailed, u"重新规划路线失败"},
        {kRGPhrasePlease, u"请"},
        {kRGPhraseDriveCarefully, u"小心行驶"},
        {kRGPhraseOverSpeed, u"您已超速"},
        {kRGPhraseFarOverSpeed, u"您已严重超速"},
        {kRGPhraseYouHaveEntered, u"您已进入"},
        {kRGPhraseKeepRight, u"靠右"},
        {kRGPhraseKeepLeft, u"靠左"},
        {kRGPhraseKeepRightmost, u"靠最右侧道路"},
        {kRGPhraseKeepLeftmost, u"靠最左侧道路"},
        {kRGPhraseKeepMiddle, u"沿中间道路"},
        {kRGPhraseGoStraight, u"请直行"},
        {kRGPhraseBearRight, u"右前方行驶"},
        {kRGPhraseTurnRight, u"右转"},
        {kRGPhraseSharpRight, u"右后方转弯"},
        {kRGPhraseUTurn, u"调头"},
        {kRGPhraseSharpLeft, u"左后方转弯"},
        {kRGPhraseTurnLeft, u"左转"},
        {kRGPhraseBearLeft, u"左前方行驶"},
        {kRGPhraseLeft, u"左"},
        {kRGPhraseRight, u"右"},
        {kRGPhraseExpressway, u"高速"},
        {kRGPhraseUrbanExpressway, u"快速路"},
        {kRGPhraseBridge, u"桥梁"},
        {kRGPhraseTunnel, u"隧道"},
        {kRGPhraseRoundabout, u"环岛"},
        {kRGPhraseFerry, u"渡口"},
        {kRGPhraseTollStation, u"收费站"},
        {kRGPhraseSideRoad, u"辅路"},
        {kRGPhraseMainRoad, u"主路"},
        {kRGPhraseJunction, u"路口"},
        {kRGPhraseRailwayCrossing, u"铁路道口"},
        {kRGPhraseServiceArea, u"服务区"},
        {kRGPhraseWholeRoute, u"全程"},
        {kRGPhraseAhead, u"前方"},
        {kRGPhraseAbout, u"大约"},
        {kRGPhraseNearby, u"附近"},
        {kRGPhraseDirection, u"方向"},
        {kRGPhraseExit, u"出口"},
        {kRGPhraseThen, u"随后"},
        {kRGPhraseMetre, u"米"},
        {kRGPhraseKilometre, u"公里"},
        {kRGPhraseDay, u"天"},
        {kRGPhraseHour, u"小时"},
        {kRGPhraseMinute, u"分钟"},
        {kRGPhraseArrive, u"到达"},
        {kRGPhraseDestination, u"目的地"},
        {kRGPhraseViaPoint, u"途经点"},
        {kRGPhraseDriveInto, u"驶入"},
        {kRGPhraseDriveOutOf, u"驶出"},
        {kRGPhraseTowards, u"往"},
        {kRGPhrasePleaseWithin, u"请"},
        {kRGPhraseCurrent, u"当前"},
        {kRGPhraseComma, u","},
        {kRGPhraseFullStop, u"。"},
        {kRGPhrasePlace, u"处"},
        {kRGPhraseEnter, u"进入"},
        {kRGPhraseGoAround, u"绕"},
        {kRGPhraseTake, u"走"},
        {kRGPhraseLiesOn, u"位于"},
        {kRGPhraseDrive, u"行驶"},
        {kRGPhraseEntrance, u"入口"},
        {kRGPhraseSide, u"侧"},
        {kRGPhraseRoad, u"道路"},
        {kRGPhraseMind, u"注意"},
        {kRGPhraseThereIs, u"有"},
        {kRGPhraseStretch, u"路段"},
        {kRGPhraseAfter, u"后"},
        {kRGPhraseAt, u"在"},
        {kRGPhraseContinue, u"继续"},
        {kRGPhraseAlong, u"沿"},
        {kRGPhraseApproaching, u"接近"},
        {kRGPhraseDistanceTo, u"距离"},
        {kRGPhraseNext, u"下一个"},
        {kRGPhraseStillToGo, u"还有"},
        {kRGPhraseLightsOn, u"开车灯"},
        {kRGPhraseSpeedLimit, u"限速"},
        {kRGPhraseViolation, u"违章"},
        {kRGPhraseCycleLane, u"非机动车道"},
        {kRGPhraseBusLane, u"公交车道"},
        {kRGPhraseCamera, u"摄像头"},
        {kRGPhraseAccidentStretch, u"事故多发路段"},
        {kRGPhraseSharpBend, u"急转弯"},
        {kRGPhraseFallingRocks, u"滚石危险区"},
        {kRGPhraseSteepDescent, u"急下坡"},
        {kRGPhraseSlowTraffic, u"缓慢"},
        {kRGPhraseVerySlowTraffic, u"非常缓慢"},
        {kRGPhraseDigitOne, u"一"},
        {kRGPhraseTen, u"十"},
        {kRGPhraseHundred, u"一百"},
        {kRGPhraseZero, u"零"},
        {kRGPhraseDecimalPoint, u"点"},
        {kRGPhraseThousand, u"千"},
        {kRGPhraseLessThan, u"小于"},
        {kRGPhraseThisLane, u"本线"},
        {kRGPhraseFrom, u"起"},
        {kRGPhraseMergePoint, u"车辆交汇点"},
        {kRGPhraseUphill, u"上坡道"},
        {kRGPhraseDownhill, u"下坡道"},
        {kRGPhraseChangeLane, u"变道"},
        {kRGPhraseSlowDown, u"减速"},
        {kRGPhraseStraightOn, u"直行"},
        {kRGPhraseSharpBend + 1, u"左急转弯"},
        {kRGPhraseSharpBend + 2, u"右急转弯"},
        {kRGPhraseDigitOne - 1 + 4, u"四"},
        {kRGPhraseTen + 8, u"九十"},
        {kRGPhraseHundred + 17, u"九百五十"},
        {kRGPhraseDecimalPoint + 9, u"第9"},
    };
    for (const Case& c : kCases) {
        const char16_t* text = RGPhraseText(c.code);
        // Has to be an ASSERT: building a std::u16string from a null pointer is undefined, so the
        // test must stop before the next line.
        ASSERT_NE(text, nullptr) << c.code;
        // Both sides are wrapped in strings so that the characters are compared and not the two
        // pointers.
        EXPECT_EQ(std::u16string(text), std::u16string(c.phrase)) << "code " << c.code;
    }
    // The table samples the codes; this sweep covers the full range 0 to kRGPhraseCount - 1 and
    // rejects a slot that is null or empty.
    for (int code = 0; code < kRGPhraseCount; ++code) {
        ASSERT_NE(RGPhraseText(code), nullptr) << code;
        EXPECT_NE(RGPhraseText(code)[0], u'\0') << code;
    }
    // One step outside either end gives null, so a caller with a computed code has to test the
    // result before using it.
    EXPECT_EQ(RGPhraseText(-1), nullptr);
    EXPECT_EQ(RGPhraseText(kRGPhraseCount), nullptr);
}

// Every turn icon, stage and named setting word has a text of its own;
// values beside them get the unknown text.
TEST(RGCodes, EveryCodeHasItsText) {
    // Collects the texts seen so far; insert().second turns false on a repeat, which catches two
    // icons described by the same words.
    std::set<std::string> icons;
    for (int icon = 0; icon < kRGTurnIconCount; ++icon) {
        const std::string text = RGTurnIconText(icon);
        EXPECT_NE(text, "unknown turn icon") << icon;
        EXPECT_TRUE(icons.insert(text).second) << "icon " << icon << " shares its text: " << text;
    }
    // The lookups return C strings, so STREQ compares their contents where EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(RGTurnIconText(-1), "unknown turn icon");
    EXPECT_STREQ(RGTurnIconText(kRGTurnIconCount), "unknown turn icon");
    EXPECT_STREQ(RGTurnIconText(kRGIconRoundabout), "roundabout");
    EXPECT_STREQ(RGTurnIconText(kRGIconDestination), "destination");

    std::set<std::string> stages;
    // The upper bound is inclusive because kRGStageJunctionExit is itself a stage and not a count.
    for (int stage = kRGStageFar; stage <= kRGStageJunctionExit; ++stage) {
        const std::string text = RGSpeakStageText(stage);
        EXPECT_NE(text, "unknown stage") << stage;
        EXPECT_TRUE(stages.insert(text).second) << stage;
    }
    // The loop above demands a known text for the whole span, so 1 and 9 must lie outside it.
    EXPECT_STREQ(RGSpeakStageText(1), "unknown stage");
    EXPECT_STREQ(RGSpeakStageText(9), "unknown stage");

    std::set<std::string> words;
    int named = 0;
    for (int word = 0; word < kRGVoiceSettingWords; ++word) {
        const std::string text = RGVoiceSettingWordText(word);
        // Setting words are sparse: an index without a name is legal and is left out of the
        // uniqueness check.
        if (text == "unnamed setting word") continue;
        ++named;
        EXPECT_TRUE(words.insert(text).second) << word;
    }
    // Skipping the unnamed words would also hide a name lost by accident, so the number of named
    // words is fixed. Naming another word means raising this count.
    EXPECT_EQ(named, 27);
    EXPECT_STREQ(RGVoiceSettingWordText(kRGVoiceWordOverSpeed), "over-speed warning");
    EXPECT_STREQ(RGVoiceSettingWordText(kRGVoiceWordStraightReminder), "reminder on a long straight road");
    // An unnamed word inside the range and an index past the end get the same text, so callers
    // cannot tell the two apart by it.
    EXPECT_STREQ(RGVoiceSettingWordText(1), "unnamed setting word");
    EXPECT_STREQ(RGVoiceSettingWordText(kRGVoiceSettingWords), "unnamed setting word");
}

// The groups the prompts test by range.
TEST(RGCodes, IconAndStageGroups) {
    // icon, a via point, ends a stretch
    const struct {
        // A via point also ends a stretch, but the reverse does not hold: the destination, a ferry
        // entrance and a toll station end one without being via points. The start icon belongs to
        // neither group.
        int icon;
        bool via;
        bool endpoint;
    } kIcons[] = {
        {kRGIconRoundabout, false, false}, {kRGIconStart, false, false},    {kRGIconDestination, false, true},
        {kRGIconVia1, true, true},         {kRGIconVia4, true, true},       {kRGIconFerryEntrance, false, true},
        {kRGIconTollStation, false, true}, {kRGIconLeftMain, false, false},
    };
    for (const auto& c : kIcons) {
        EXPECT_EQ(RGIsViaIcon(c.icon), c.via) << RGTurnIconText(c.icon);
        EXPECT_EQ(RGIsEndpointIcon(c.icon), c.endpoint) << RGTurnIconText(c.icon);
    }
    // stage, a tier prompt, one of the last two
    const struct {
        // The two stage groups overlap in kRGStageCloser, which is both a tier prompt and one of
        // the last two. kRGStageFinal is last without being a tier, so neither predicate can be
        // derived from the other.
        int stage;
        bool tier;
        bool last;
    } kStages[] = {
        {kRGStageFar, true, false},   {kRGStageNear, true, false},      {kRGStageCloser, true, true},
        {kRGStageFinal, false, true}, {kRGStageFollowUp, false, false}, {kRGStageJunctionExit, false, false},
    };
    for (const auto& c : kStages) {
        EXPECT_EQ(RGIsTierStage(c.stage), c.tier) << RGSpeakStageText(c.stage);
        EXPECT_EQ(RGIsLastStages(c.stage), c.last) << RGSpeakStageText(c.stage);
    }
}

}  // namespace
}  // namespace navi
