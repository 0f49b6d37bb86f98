#include "engine/guidance/driver_guide/src/routeguide_speak_action_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/route/RouteBuilder.h"

namespace {

using _tamor_vi::CVString;
using navi::CRGGuidePoint;
using navi::CRGSpeakAction;
using navi::CRGSpeakActionWriter;
using navi::CRouteGuide;
using tamor_devkit::RouteBuilder;
using tamor_devkit::Text;
using tamor_devkit::Utf16;
using tamor_platform::ProcessClock;

std::u16string Expand(const CVString& tokens) {
    CRGVCContainer c;
    unsigned short* t = nullptr;
    int n = 0;
    c.GetVoice(1, tokens, &t, &n);
    std::u16string s = t ? Text(t, n) : u"";
    if (t) NFree(t);
    return s;
}

void CopyName(unsigned short* dst, int cap, const char* utf8) {
    const std::u16string u = Utf16(utf8);
    std::memset(dst, 0, sizeof(unsigned short) * static_cast<size_t>(cap));
    for (size_t i = 0; i < u.size() && static_cast<int>(i) < cap - 1; ++i) dst[i] = u[i];
}

bool Has(const std::u16string& text, const char* utf8) { return text.find(Utf16(utf8)) != std::u16string::npos; }

// One spoken prompt as the drive saw it.
struct Said {
    int at;      // route distance of the fix
    int type;    // voice type
    int attr;    // speak attribute
    int target;  // target position
    std::u16string text;
};

// Drives a route through the guidance facade with the shipped
// configuration, one fix per step on the manual clock, and keeps every
// speak event.
class SpeakDrive : public testing::Test {
protected:
    void Begin(tamor_devkit::RoutePtr r) {
        route = std::move(r);
        guide.Init(&config, 0, 1);
        ASSERT_EQ(1, guide.SetRoute(route.get()));
        guide.SetGuideStatus(2, 1);
    }

    CRGSpeakActionWriter* Writer() { return guide.GetDirector()->GetWriterControl()->GetSpeakWriter(); }

    // The shape index of the link holding route distance d.
    navi::_RP_ShapeIdx_t ShapeAt(int d) const {
        navi::_RP_ShapeIdx_t last{0, 0, 0, 0, 0};
        for (int l = 0; l < route->GetLegCount(); ++l) {
            const navi::CRouteLeg* leg = route->GetLeg(l);
            for (int s = 0; s < leg->GetStepCount(); ++s) {
                const navi::CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
                for (int k = 0; k < step->GetLinkCount(); ++k) {
                    const navi::CRPLink* link = step->GetLink(static_cast<uint32_t>(k));
                    last = tamor_devkit::ShapeAt(*route, l, s, k, 0);
                    if (d < link->GetAddDist() + link->GetLength()) return last;
                }
            }
        }
        return last;
    }

    void Fix(int d, float speed = 10) {
        navi::_Match_Result_t m{};
        m.state = 3;
        m.routeDist = static_cast<uint32_t>(d);
        m.speed = speed;
        m.shapeIdx = ShapeAt(d);
        guide.UpdateVehicle(&m);
        Pop(d);
    }

    void Pop(int at) {
        navi::RGEventQueue* q = nullptr;
        guide.GetEventQueue(q);
        while (navi::CRGEvent* e = CRouteGuide::PopEvent(q)) {
            if (CRouteGuide::GetEventType(e) == 1) {
                navi::CRGVoiceData v;
                CRouteGuide::GetEventVoice(e, &v);
                said.push_back(Said{at, v.voiceType, v.speakAttr, v.targetPos,
                                    v.text ? Text(v.text, v.textBytes / 2) : std::u16string()});
            }
            CRouteGuide::DeleteEvent(e);
        }
    }

    // Fixes from `from` to `to` every `step` metres, `ms` of drive time apart.
    void Drive(int from, int to, int step = 1, int ms = 100, float speed = 10) {
        for (int d = from; d <= to; d += step) {
            Fix(d, speed);
            ProcessClock::Advance(static_cast<uint64_t>(ms));
        }
    }

    // The prompts about the point at `target`.
    std::vector<Said> About(int target) const {
        std::vector<Said> out;
        for (const Said& s : said)
            if (s.target == target) out.push_back(s);
        return out;
    }

    tamor_platform::ManualClockScope clock{1000000};
    navi::CRGConfig config;
    tamor_devkit::RoutePtr route;
    CRouteGuide guide;
    std::vector<Said> said;
};

// A left turn at 1,000 m, then a right turn `gap` metres on, then the
// destination 600 m after it; all on ordinary roads of exact lengths.
tamor_devkit::RoutePtr TwoTurns(int gap, int first = 1000) {
    return RouteBuilder()
        .Step("甲路")
        .Link({{static_cast<double>(first), 0}})
        .Length(first)
        .Maneuver(7)
        .Step("乙路")
        .Link({{0, static_cast<double>(gap)}})
        .Length(gap)
        .Maneuver(3)
        .Step("丙路")
        .Link({{600, 0}})
        .Length(600)
        .Maneuver(1, navi::kManeuverDest)
        .Build();
}

TEST_F(SpeakDrive, TierPromptsFallDueInTheirWindowsAfterThePreviousManoeuvre) {
    // gap after the left turn at 1,000 m; stage; where it is first spoken;
    // its words
    const struct {
        int gap;
        int attr;
        int at;
        const char* words;
    } cases[] = {
        {2000, 2, 3000 - 1040 - 25, "一公里后右转"},
        {2000, 3, 3000 - 540 - 25, "五百米后右转"},
        {2000, 4, 3000 - 340 - 25, "三百米后右转"},
        {2000, 5, 3000 - 190 - 25, "一百五十米后右转"},
        {2000, 6, 3000 - 63 - 25, "右转"},
        // 360 m after the turn: the next-manoeuvre prompt, not before 30 m
        // after the turn, with the 330 m then left; it covers the near stage.
        {360, 1, 1000 + 30, "三百三十米后右转"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap * 10 + c.attr);
        said.clear();
        Begin(TwoTurns(c.gap));
        Drive(0, 1000 + c.gap, 1);
        const int target = 1000 + c.gap;
        int found = 0;
        for (const Said& s : About(target)) {
            if (s.attr != c.attr) continue;
            ++found;
            EXPECT_EQ(c.at, s.at);
            EXPECT_EQ(c.attr == 5 ? 20 : 21, s.type);
            EXPECT_EQ(0u, s.text.find(Utf16(c.words)));
        }
        EXPECT_EQ(1, found);
    }
    // The 360 m gap leaves no room for the far and middle prompts, and the
    // near one was covered.
    for (const Said& s : About(1360)) EXPECT_TRUE(s.attr < 2 || s.attr > 4) << s.attr;
}

// A distance prompt says the distance left where it is spoken, wherever
// the fix that makes it due lies: the first prompt after a start whose
// first matched position is already down the road, and the prompt for the
// next manoeuvre after a corner, with fixes 14 m apart.
TEST_F(SpeakDrive, DistancePromptsSayTheDistanceLeftWhereTheyAreSpoken) {
    // first fix (m), step (m), target of the prompt, speak attribute
    const struct {
        int from;
        int step;
        int target;
        int attr;
    } cases[] = {
        {65, 14, 1000, 1},  // first prompt: the left turn at 1,000 m, from 65 m on
        {0, 14, 1360, 1},   // next manoeuvre, 360 m after the left turn
        {3, 14, 1500, 1},   // next manoeuvre, 500 m after it
        {0, 1, 1360, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " step " << c.step << " target " << c.target);
        said.clear();
        Begin(TwoTurns(c.target - 1000));
        Drive(c.from, c.target, c.step);
        int found = 0;
        for (const Said& s : About(c.target)) {
            if (s.attr != c.attr) continue;
            ++found;
            // The distance left, to the nearest ten metres.
            const int left = (c.target - s.at + 5) / 10 * 10;
            CVString words;
            CRGVCContainer::AppendDistanceWithPrecision(words, 1, static_cast<unsigned>(left));
            EXPECT_EQ(0u, s.text.find(Expand(words))) << "spoken at " << s.at << ", " << c.target - s.at << " m left";
        }
        EXPECT_EQ(1, found);
    }
}

TEST_F(SpeakDrive, AManoeuvreRightAfterAnotherIsToldAfterSuiHou) {
    Begin(TwoTurns(40));
    Drive(0, 1040, 1);
    // The right turn 40 m after the left one has no prompt of its own ...
    for (const Said& s : About(1040)) EXPECT_TRUE(s.attr < 2 || s.attr > 6) << s.attr;
    // ... it follows the left turn's closer and final prompts.
    int closer = 0, final = 0;
    for (const Said& s : About(1000)) {
        if (s.attr == 5) closer += Has(s.text, "左转,进入乙路,随后右转");
        if (s.attr == 6) final += Has(s.text, "左转,随后右转");
    }
    EXPECT_EQ(1, closer);
    EXPECT_EQ(1, final);
}

TEST_F(SpeakDrive, FirstPromptAfterAStartCoversAStageOrLeavesItToTheTier) {
    // A right turn at 1,300 m: spoken in precision 2 with the far phrase;
    // 1,300 is not below 1,250, so the far prompt is made as well.
    Begin(RouteBuilder()
              .Step("甲路")
              .Link({{1300, 0}})
              .Length(1300)
              .Maneuver(3)
              .Step("乙路")
              .Link({{0, 500}})
              .Length(500)
              .Maneuver(1, navi::kManeuverDest)
              .Build());
    Drive(0, 300, 1);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(22, said[0].type);
    EXPECT_EQ(1, said[0].attr);
    EXPECT_EQ(u"一点三公里后右转,进入乙路。", said[0].text);
    EXPECT_EQ(0, Writer()->GetCoveredStage());
    int far = 0;
    for (const Said& s : About(1300)) {
        if (s.attr != 2) continue;
        ++far;
        EXPECT_EQ(260 - 25, s.at) << "its start is 1,300 - 1,000 - 40";
    }
    EXPECT_EQ(1, far);
}

// A fast start just before the first turn: spoken one after the other at
// three characters a second, as the voice queue speaks them, every prompt
// about the turn ends before the car is at it, and the final one is spoken.
TEST_F(SpeakDrive, TheFirstPromptDoesNotPushTheTurnPromptPastTheJunction) {
    // first turn (m), speed (m/s), the first prompt fits before the turn's
    // final prompt and is spoken
    const struct {
        int turn;
        float speed;
        bool first;
    } cases[] = {{209, 25, false}, {150, 20, false}, {209, 10, true}, {1300, 12, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turn << " m at " << c.speed << " m/s");
        said.clear();
        // The road after the turn has a long name, as the prompt says it.
        Begin(RouteBuilder()
                  .Step("甲路")
                  .Link({{static_cast<double>(c.turn), 0}})
                  .Length(c.turn)
                  .Maneuver(3)
                  .Step("城市副中心东六环路辅路北段")
                  .Link({{0, 600}})
                  .Length(600)
                  .Maneuver(1, navi::kManeuverDest)
                  .Build());
        const int step = static_cast<int>(c.speed);
        Drive(0, c.turn + 40, step, 1000, c.speed);
        double free = 0;  // where the queue is free again
        bool final = false;
        EXPECT_EQ(c.first, !said.empty() && said[0].type == 22);
        for (const Said& s : said) {
            const double start = std::max<double>(s.at, free);
            free = start + c.speed * static_cast<double>((s.text.size() + 2) / 3);
            if (s.target != c.turn) continue;
            EXPECT_LE(free, c.turn) << "attr " << s.attr << " ends past the junction";
            final = final || s.attr == 6;
        }
        EXPECT_TRUE(final);
    }
}

TEST_F(SpeakDrive, TheDestinationHasNoCloserOrFinalPromptAndArrivesOnTheSubStatuses) {
    Begin(RouteBuilder()
              .Step("甲路")
              .Link({{1500, 0}})
              .Length(1500)
              .Maneuver(1, navi::kManeuverDest, -1, -1,
                        [](navi::CGuideInfo& g) {
                            const std::u16string n = Utf16("人民公园");
                            n.copy(reinterpret_cast<char16_t*>(g.data.maneuver.destText), n.size());
                            g.data.maneuver.endDirection = 2;
                            g.data.maneuver.endDist = 20;
                        })
              .Build());
    Drive(0, 1500, 5);
    for (const Said& s : About(1500)) {
        EXPECT_NE(5, s.attr);
        EXPECT_NE(6, s.attr);
        EXPECT_NE(19, s.type) << "no arrival without the sub-status";
    }
    said.clear();
    guide.SetGuideStatus(2, 4);
    Pop(1500);
    ASSERT_EQ(1u, said.size());
    EXPECT_EQ(19, said[0].type);
    EXPECT_EQ(u"到达目的地附近。", said[0].text);
    said.clear();
    guide.SetGuideStatus(2, 5);
    Pop(1500);
    ASSERT_EQ(1u, said.size());
    EXPECT_EQ(u"到达人民公园附近,目的地位于道路右侧二十米。", said[0].text);
}

// A destination without a name or a side: its arrival would say the
// approach's words again, 3 or 4 s after them. It is said once.
TEST_F(SpeakDrive, AnArrivalInTheApproachsWordsIsSaidOnce) {
    Begin(RouteBuilder().Step("甲路").Link({{1500, 0}}).Length(1500).Maneuver(1, navi::kManeuverDest).Build());
    Drive(0, 1500, 5);
    said.clear();
    guide.SetGuideStatus(2, 4);
    Pop(1500);
    ProcessClock::Advance(3500);
    guide.SetGuideStatus(2, 5);
    Pop(1500);
    Fix(1500);
    int near = 0;
    for (const Said& s : said) near += s.text == u"到达目的地附近。";
    EXPECT_EQ(1, near);
}

// A destination 130 m past a right turn: the distance to it is said some
// metres past the turn. When the car is judged arrived at that step or
// before it, the arrival is the last word about the destination: no
// distance to it is said with it or after it.
TEST_F(SpeakDrive, NoDistanceToTheDestinationIsSaidWithOrAfterTheArrival) {
    auto route = [] {
        return RouteBuilder()
            .Step("甲路")
            .Link({{400, 0}})
            .Length(400)
            .Maneuver(3)
            .Step("乙路")
            .Link({{0, 130}})
            .Length(130)
            .Maneuver(1, navi::kManeuverDest)
            .Build();
    };
    constexpr int kDest = 530;
    // Without an arrival: where the distance to the destination is said.
    Begin(route());
    Drive(0, kDest, 5, 500);
    int toldAt = -1;
    for (const Said& s : About(kDest))
        if (toldAt < 0 && s.text.find(u"米后") != std::u16string::npos) toldAt = s.at;
    ASSERT_GT(toldAt, 400) << "the distance is said past the turn";

    // metres before that step at which the car is judged arrived
    for (const int early : {0, 5, 20}) {
        SCOPED_TRACE(testing::Message() << "arrived " << early << " m before " << toldAt);
        said.clear();
        Begin(route());
        Drive(0, toldAt - early - 5, 5, 500);
        guide.SetGuideStatus(2, 4);
        Drive(toldAt - early, kDest, 5, 500);
        int arrivedAt = -1;
        for (const Said& s : About(kDest)) {
            if (s.type == 19 && arrivedAt < 0) arrivedAt = s.at;
            if (arrivedAt >= 0) EXPECT_EQ(19, s.type) << "at " << s.at << ", attr " << s.attr;
        }
        EXPECT_EQ(toldAt - early, arrivedAt);
    }
}

TEST_F(SpeakDrive, LongStraightStretchesAreRemindedAtOnceThenEvery180Seconds) {
    // Exactly 5,000 m to the first manoeuvre records no stretch.
    Begin(TwoTurns(500, 5000));
    Fix(0);
    EXPECT_EQ(0, Writer()->GetStretchCount());

    said.clear();
    Begin(TwoTurns(500, 6000));
    Fix(0);
    ASSERT_EQ(1, Writer()->GetStretchCount());
    int stretch[4];
    ASSERT_TRUE(Writer()->GetStretch(0, stretch));
    EXPECT_EQ(30, stretch[0]);
    EXPECT_EQ(6000 - 2000, stretch[1]);
    EXPECT_EQ(3000, stretch[2]);
    EXPECT_EQ(6000, stretch[3]);
    // 10 m every 10 s: the time rule comes long before the distance rule.
    said.clear();
    Drive(10, 400, 10, 10000);
    std::vector<Said> reminders;
    for (const Said& s : said)
        if (s.type == 14) reminders.push_back(s);
    ASSERT_GE(reminders.size(), 2u);
    EXPECT_EQ(30, reminders[0].at) << "due as soon as the stretch is entered";
    EXPECT_EQ(u"请沿当前道路继续行驶五点九公里。", reminders[0].text);
    EXPECT_EQ(30 + 180, reminders[1].at) << "then after 180,000 ms";
}

// The writer reads one manoeuvre a cycle: the stretches beyond the first
// two are recorded while the car already drives the first one (a start
// in the middle of a long road, a new route). Recording one must not make
// the reminder due again: it was heard a second before.
TEST_F(SpeakDrive, ALaterStretchRecordedDoesNotRepeatTheReminder) {
    Begin(RouteBuilder()
              .Step("甲路")
              .Link({{6000, 0}})
              .Length(6000)
              .Maneuver(7)
              .Step("乙路")
              .Link({{0, 6000}})
              .Length(6000)
              .Maneuver(3)
              .Step("丙路")
              .Link({{6000, 0}})
              .Length(6000)
              .Maneuver(7)
              .Step("丁路")
              .Link({{0, 6000}})
              .Length(6000)
              .Maneuver(3)
              .Step("戊路")
              .Link({{600, 0}})
              .Length(600)
              .Maneuver(1, navi::kManeuverDest)
              .Build());
    // From 100 m into the first road at 10 m/s for a minute, a fix a second.
    Drive(100, 700, 10, 1000);
    ASSERT_GE(Writer()->GetStretchCount(), 3) << "the later stretches are recorded meanwhile";
    std::vector<int> at;
    for (const Said& s : said)
        if (s.type == 14) at.push_back(s.at);
    EXPECT_EQ(std::vector<int>{100}, at) << "one reminder at once, the next 180 s on";
}

TEST_F(SpeakDrive, NothingNewWith200QueuedActions) {
    Begin(TwoTurns(2000));
    navi::RGActionQueue* q = Writer()->GetActionQueue();
    for (int i = 0; i < 200; ++i) {
        CRGSpeakAction* a = NNew(CRGSpeakAction, 1);
        a->SetStartDist(100000);
        a->SetTargetDist(100000);
        q->PushBack(a);
    }
    Fix(0);
    EXPECT_EQ(200, q->GetSize());
    EXPECT_TRUE(said.empty());
}

TEST_F(SpeakDrive, PromptModeTwoMutesRoadFeaturesOnly) {
    auto build = [] {
        return RouteBuilder()
            .Step("甲路")
            .Link({{3000, 0}})
            .Length(3000)
            .Guide(navi::kGuidePointSubtype, 0, 0,
                   [](navi::CGuideInfo& g) {
                       g.data.pointSubtype.subtype = 6;  // steep downhill
                       g.addDist = 1000;
                   })
            .Guide(navi::kGuideServiceArea, 0, 0,
                   [](navi::CGuideInfo& g) {
                       CopyName(g.data.serviceArea.name, 32, "清河服务区");
                       g.addDist = 2000;
                   })
            .Maneuver(3)
            .Step("乙路")
            .Link({{0, 500}})
            .Length(500)
            .Maneuver(1, navi::kManeuverDest)
            .Build(false);
    };
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        said.clear();
        int32_t settings[navi::kRGVoiceSettingWords] = {};
        settings[0] = mode;
        guide.SetVoiceSettings(settings);
        Begin(build());
        Drive(0, 3000, 5);
        int steep = 0, area = 0, turns = 0;
        for (const Said& s : said) {
            steep += s.type == 6;
            area += s.type == 12;
            turns += (s.type == 20 || s.type == 21) && s.target == 3000;
        }
        EXPECT_EQ(mode == 2 ? 0 : 1, steep);
        EXPECT_EQ(2, area) << "the service area's two approach prompts";
        EXPECT_EQ(5, turns);
        for (const Said& s : said) {
            if (s.type != 6) continue;
            EXPECT_EQ(u"前方急下坡。", s.text);
        }
        bool near = false;
        for (const Said& s : said) near |= s.type == 12 && s.text == u"前方一百米,接近清河服务区。";
        EXPECT_TRUE(near);
    }
}

TEST_F(SpeakDrive, OfTwoCamerasFortyMetresApartOnlyTheFirstIsTold) {
    Begin(RouteBuilder()
              .Step("甲路")
              .Link({{3000, 0}})
              .Length(3000)
              .Guide(navi::kGuidePointSpeed, 0, 0,
                     [](navi::CGuideInfo& g) {
                         g.data.pointSpeed.subtype = 1;
                         g.data.pointSpeed.speed = 60;
                         g.addDist = 1500;
                     })
              .Guide(navi::kGuidePointSpeed, 0, 0,
                     [](navi::CGuideInfo& g) {
                         g.data.pointSpeed.subtype = 1;
                         g.data.pointSpeed.speed = 60;
                         g.addDist = 1540;
                     })
              .Maneuver(1, navi::kManeuverDest)
              .Build(false));
    Drive(0, 1600, 5);
    std::vector<Said> cameras;
    for (const Said& s : said)
        if (s.type == 16) cameras.push_back(s);
    ASSERT_EQ(1u, cameras.size());
    EXPECT_EQ(1500, cameras[0].target);
    EXPECT_EQ(u"前方三百米,有限速摄像头,限速六十米。", cameras[0].text);
}

TEST_F(SpeakDrive, ServiceAreaOnAHighwayTellsTheNextOne) {
    Begin(RouteBuilder()
              .Step("京藏高速")
              .Link({{6000, 0}})
              .Length(6000)
              .Class(0)
              .Guide(navi::kGuideServiceArea, 0, 0,
                     [](navi::CGuideInfo& g) {
                         CopyName(g.data.serviceArea.name, 32, "清河");
                         g.data.serviceArea.distance = 30000;
                         g.addDist = 4000;
                     })
              .Maneuver(1, navi::kManeuverDest)
              .Build(false));
    Drive(0, 4100, 5);
    std::vector<std::u16string> texts;
    for (const Said& s : said)
        if (s.type == 12) texts.push_back(s.text);
    const std::vector<std::u16string> expected = {u"前方二公里,接近清河服务区。", u"前方一公里,接近清河服务区。",
                                                  u"距离下一个服务区还有三十公里。"};
    EXPECT_EQ(expected, texts);
}

// ---------------------------------------------------------------- the writer alone

// A writer over a route's two windows.
class SpeakWriter : public testing::Test {
protected:
    void Begin(tamor_devkit::RoutePtr r) {
        route = std::move(r);
        manoeuvre.Build(navi::kRGManoeuvreParams, route.get());
        sign.Build(navi::kRGSignParams, route.get());
        writer.SetConfig(&config);
        writer.Start(route.get(), &manoeuvre, &sign, 1, 0);
    }

    // The manoeuvre points of the route in order.
    std::vector<CRGGuidePoint> Points() {
        std::vector<CRGGuidePoint> out;
        for (int i = 0; i < manoeuvre.GetCount(); ++i)
            if (manoeuvre.GetAt(i)->IsValid()) out.push_back(*manoeuvre.GetAt(i));
        return out;
    }

    std::u16string Phrase(int stage, const CRGGuidePoint& m, const CRGGuidePoint& prev = CRGGuidePoint()) {
        CVString t;
        writer.BuildTurnPhrase(stage, prev, m, t);
        return Expand(t);
    }

    tamor_platform::ManualClockScope clock{1000000};
    navi::CRGConfig config;
    tamor_devkit::RoutePtr route;
    navi::CRGGuidePoints manoeuvre, sign;
    CRGSpeakActionWriter writer;
};

// A turn of `code` from a road of class `inClass` named `inName` onto one of
// class `outClass` named `outName` (empty: unnamed).
tamor_devkit::RoutePtr OneTurn(int code, int inClass, const char* inName, int outClass, const char* outName,
                               RouteBuilder::GuideFill fill = {}) {
    RouteBuilder b;
    b.Step(inName).Link({{1000, 0}}).Length(1000).Class(inClass).Maneuver(code, navi::kManeuverTurn, -1, -1, fill);
    b.Step(outName).Link({{0, 800}}).Length(800).Class(outClass);
    if (!*outName) b.Name("");
    b.Maneuver(1, navi::kManeuverDest);
    return b.Build(false);
}

TEST_F(SpeakWriter, TurnPhrases) {
    // turn code, incoming class and name, outgoing class and name, stage,
    // phrase
    const struct {
        int code;
        int inClass;
        const char* in;
        int outClass;
        const char* out;
        int stage;
        const char* phrase;
    } cases[] = {
        {3, 2, "甲路", 2, "乙路", 3, "右转,进入乙路 "},
        {3, 2, "甲路", 0, "", 3, "右转,驶入高速"},
        {3, 2, "甲路", 0, "京哈高速", 3, "右转,驶入京哈高速"},
        {3, 1, "二环路", 2, "乙路", 6, "右转,驶出快速路,进入乙路"},
        {3, 2, "甲路", 2, "京藏路7号", 3, "右转,进入京葬路七号 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        Begin(OneTurn(c.code, c.inClass, c.in, c.outClass, c.out));
        const std::vector<CRGGuidePoint> pts = Points();
        ASSERT_GE(pts.size(), 1u);
        EXPECT_EQ(Utf16(c.phrase), Phrase(c.stage, pts[0]));
    }
}

TEST_F(SpeakWriter, TheCrossingIsCountedInTheFinalStretch) {
    auto crossing = [](int at) {
        return [at](navi::CGuideInfo& g) {
            g.data.assistTurn.turn = 2;  // a road to the right
            g.addDist = at;
        };
    };
    Begin(RouteBuilder()
              .Step("甲路")
              .Link({{1000, 0}})
              .Length(1000)
              .Guide(navi::kGuideAssistTurn, 0, 0, crossing(960))
              .Guide(navi::kGuideAssistTurn, 0, 0, crossing(980))
              .Guide(navi::kGuideAssistTurn, 0, 0, crossing(700))  // outside the stretch
              .Maneuver(3, navi::kManeuverTurn, -1, -1, [](navi::CGuideInfo& g) { g.addDist = 1000; })
              .Step("乙路")
              .Link({{0, 800}})
              .Length(800)
              .Maneuver(1, navi::kManeuverDest)
              .Build(false));
    std::vector<CRGGuidePoint> pts = Points();
    ASSERT_GE(pts.size(), 1u);
    EXPECT_EQ(u"在第3路口右转", Phrase(6, pts[0]));
    EXPECT_TRUE(CRGSpeakActionWriter::IsCountedCrossing(3, 2));
    EXPECT_FALSE(CRGSpeakActionWriter::IsCountedCrossing(3, 64));
    EXPECT_TRUE(CRGSpeakActionWriter::IsCountedCrossing(7, 64));
    EXPECT_FALSE(CRGSpeakActionWriter::IsCountedCrossing(1, 2));
}

TEST_F(SpeakWriter, ExitDirectionAndTollStationWords) {
    Begin(OneTurn(3, 2, "甲路", 2, "乙路",
                  [](navi::CGuideInfo& g) { CopyName(g.data.maneuver.directionName, 32, "西直门方向"); }));
    std::vector<CRGGuidePoint> pts = Points();
    ASSERT_GE(pts.size(), 1u);
    EXPECT_EQ(u"右转,进入乙路,往西直门方向", Phrase(3, pts[0]));

    Begin(RouteBuilder()
              .Step("甲路")
              .Link({{1000, 0}})
              .Length(1000)
              .Maneuver(17, navi::kManeuverTurn, -1, -1,
                        [](navi::CGuideInfo& g) {
                            const std::u16string n = Utf16("清河收费站");
                            n.copy(reinterpret_cast<char16_t*>(g.data.maneuver.destText), n.size());
                        })
              .Step("乙路")
              .Link({{0, 800}})
              .Length(800)
              .Maneuver(1, navi::kManeuverDest)
              .Build(false));
    pts = Points();
    ASSERT_GE(pts.size(), 1u);
    EXPECT_EQ(31, pts[0].rec.iconCode);
    EXPECT_EQ(u"进入清河收费站", Phrase(3, pts[0]));
}

TEST_F(SpeakWriter, NamesAreFixedForSpeech) {
    Begin(TwoTurns(500));
    CVString s(reinterpret_cast<const unsigned short*>(u"上地3街地安门"));
    writer.FixVoiceText(s);
    EXPECT_EQ(u"上帝三街地安门", Text(s)) << "only the first matching entry, once";
    // An entry whose two forms differ in length changes nothing.
    navi::CRGConfig odd;
    odd.voiceWordMap[0].spoken = reinterpret_cast<const unsigned short*>(u"上帝帝");
    writer.SetConfig(&odd);
    CVString t(reinterpret_cast<const unsigned short*>(u"上地3街"));
    writer.FixVoiceText(t);
    EXPECT_EQ(u"上地三街", Text(t));
}

TEST_F(SpeakWriter, AnImmediateFollowUpNeedsTimeToBeSpoken) {
    Begin(TwoTurns(500));
    // target 20 m ahead; the text's token string is 12 units
    const struct {
        float speed;
        int ahead;
        int due;
    } cases[] = {{10, 20, 0}, {0, 20, 1}, {10, 100, 1}, {0.5f, 20, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ahead * 100 + static_cast<int>(c.speed));
        writer.GetActionQueue()->RemoveAll();
        CRGSpeakAction* a = NNew(CRGSpeakAction, 1);
        a->promptKind = 23;
        a->text = "<C:88><C:47>";
        a->SetStartDist(500);
        a->SetTargetDist(500 + c.ahead);
        a->SetShowDist(0);
        a->SetHideDist(-25);
        writer.GetActionQueue()->PushBack(a);
        navi::_RG_Position_t pos{};
        pos.matched = 1;
        pos.routeDist = 500;
        pos.speed = c.speed;
        writer.UpdateDistances(&pos);
        EXPECT_EQ(c.due, a->GetStatus());
    }
}

TEST_F(SpeakWriter, ReplayTextsSayTheDistanceLeft) {
    Begin(TwoTurns(500));
    navi::_RG_Position_t pos{};
    pos.matched = 1;
    pos.routeDist = 1000;
    CRGSpeakAction* none = reinterpret_cast<CRGSpeakAction*>(1);
    EXPECT_EQ(7, writer.GetReplayAction(&pos, &none));
    EXPECT_EQ(nullptr, none) << "an empty queue answers nothing";
    // metres left to the target, replay text
    const struct {
        int left;
        const char16_t* text;
    } cases[] = {
        {5, u"五米后右转"},          {55, u"五十米后右转"},        {555, u"五百米后右转"},
        {5555, u"五点五公里后右转"}, {55555, u"五十五公里后右转"}, {500001, u"请沿当前道路继续行驶。"},
    };
    for (const auto& c : cases) {
        CRGSpeakAction a;
        a.replayText = "<DIST><C:139><C:49>";
        a.SetTargetDist(1000 + c.left);
        unsigned short* text = nullptr;
        int bytes = 0;
        EXPECT_EQ(1, writer.GetReplayText(&a, &pos, 1, &text, &bytes));
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(std::u16string(c.text), Text(text, bytes / 2));
        NFree(text);
    }
}

TEST_F(SpeakWriter, FeatureMutingBySettingsAndNeighbours) {
    Begin(RouteBuilder().Step("甲路").Link({{2000, 0}}).Length(2000).Maneuver(1, navi::kManeuverDest).Build(false));
    auto warning = [](int sub, int at) {
        CRGGuidePoint p;
        p.valid = 1;
        p.rec.kinds = navi::kRGKindWarning;
        p.rec.warningSubBits = sub;
        p.rec.position = at;
        p.rec.warningType = 1;
        return p;
    };
    const CRGGuidePoint none;
    // warning sub-bit, settings word that mutes it
    const int words[][2] = {{32, 4}, {8, 9}, {128, 14}, {16, 10}, {4, 8}, {1, 6}, {2, 7}, {64, 15}};
    for (const auto& w : words) {
        SCOPED_TRACE(w[0]);
        int32_t settings[navi::kRGVoiceSettingWords] = {};
        writer.SetVoiceSettings(settings);
        EXPECT_EQ(0, writer.IsFeatureMuted(none, warning(w[0], 1000), navi::kRGKindWarning));
        settings[w[1]] = 1;
        writer.SetVoiceSettings(settings);
        EXPECT_EQ(1, writer.IsFeatureMuted(none, warning(w[0], 1000), navi::kRGKindWarning));
    }
    int32_t settings[navi::kRGVoiceSettingWords] = {};
    writer.SetVoiceSettings(settings);
    // A camera of another type is muted by word 5.
    CRGGuidePoint other = warning(32, 1000);
    other.rec.warningType = 4;
    settings[5] = 1;
    writer.SetVoiceSettings(settings);
    EXPECT_EQ(1, writer.IsFeatureMuted(none, other, navi::kRGKindWarning));
    settings[5] = 0;
    writer.SetVoiceSettings(settings);
    // 80 m before the route's end: a bend is not told, a camera is.
    EXPECT_EQ(1, writer.IsFeatureMuted(none, warning(1, 1920), navi::kRGKindWarning));
    EXPECT_EQ(0, writer.IsFeatureMuted(none, warning(32, 1920), navi::kRGKindWarning));
    // A camera 40 m after another is muted, 60 m after it is not.
    EXPECT_EQ(1, writer.IsFeatureMuted(warning(32, 1000), warning(32, 1040), navi::kRGKindWarning));
    EXPECT_EQ(0, writer.IsFeatureMuted(warning(32, 1000), warning(32, 1060), navi::kRGKindWarning));
    // Facilities and regions.
    CRGGuidePoint toll;
    toll.valid = 1;
    toll.rec.kinds = navi::kRGKindFacility;
    toll.rec.facilitySubBits = 8;
    settings[12] = 1;
    writer.SetVoiceSettings(settings);
    EXPECT_EQ(1, writer.IsFeatureMuted(none, toll, navi::kRGKindFacility));
    toll.rec.facilitySubBits = 4;
    EXPECT_EQ(0, writer.IsFeatureMuted(none, toll, navi::kRGKindFacility)) << "a tunnel has word 13";
    CRGGuidePoint region;
    region.valid = 1;
    region.rec.kinds = navi::kRGKindRegion;
    settings[16] = 1;
    writer.SetVoiceSettings(settings);
    EXPECT_EQ(1, writer.IsFeatureMuted(none, region, navi::kRGKindRegion));
    settings[0] = 2;
    writer.SetVoiceSettings(settings);
    EXPECT_EQ(1, writer.IsFeatureMuted(none, warning(32, 1000), navi::kRGKindWarning)) << "prompt mode 2";
}

TEST_F(SpeakWriter, FeatureWords) {
    Begin(RouteBuilder().Step("甲路").Link({{2000, 0}}).Length(2000).Maneuver(1, navi::kManeuverDest).Build(false));
    navi::_RG_Position_t pos{};
    pos.matched = 1;
    pos.routeDist = 100;
    CRGGuidePoint x;
    x.valid = 1;
    x.rec.position = 1500;
    x.rec.kinds = navi::kRGKindFacility;
    x.rec.facilitySubBits = 8;
    CopyName(x.rec.facilityName, navi::kRGNameUnits, "清河收费站");
    writer.MakeFeatureAction(pos, CRGGuidePoint(), x, navi::kRGKindFacility);
    ASSERT_EQ(1, writer.GetActionQueue()->GetSize());
    const CRGSpeakAction* a = static_cast<const CRGSpeakAction*>(*writer.GetActionQueue()->GetAt(0));
    EXPECT_EQ(u"前方清河收费站,注意减速。", Expand(a->text));
    EXPECT_EQ(11, a->voiceType);
    EXPECT_EQ(12, a->promptKind);

    // kind, sub-bit and value, words
    CVString t;
    int vt = 0;
    CRGGuidePoint j;
    j.valid = 1;
    j.rec.kinds = navi::kRGKindJoint;
    j.rec.jointSubBits = 4;
    j.rec.jointSide = 2;
    EXPECT_EQ(1, writer.BuildFeaturePhrase(j, navi::kRGKindJoint, 100, t, &vt));
    EXPECT_EQ(u"右侧有车辆交汇点。", Expand(t));
    EXPECT_EQ(1, vt);
    j.rec.jointSide = 4;
    t.Empty();
    EXPECT_EQ(2, writer.BuildFeaturePhrase(j, navi::kRGKindJoint, 100, t, &vt));
    CRGGuidePoint r;
    r.valid = 1;
    r.rec.kinds = navi::kRGKindRegion;
    CopyName(r.rec.regionName, navi::kRGNameUnits, "闵行区");
    t.Empty();
    EXPECT_EQ(1, writer.BuildFeaturePhrase(r, navi::kRGKindRegion, 0, t, &vt));
    EXPECT_EQ(u"您已进入闵航区。", Expand(t));
}

// A route with one step before and one step carrying 80 m of congestion.
tamor_devkit::RoutePtr Congested(double stepLength) {
    auto route = RouteBuilder()
                     .Step("甲路")
                     .Link({{500, 0}})
                     .Length(500)
                     .Maneuver(3)
                     .Step("乙路")
                     .Link({{0, 300}})
                     .Length(300)
                     .Link({{0, 80}})
                     .Length(80)
                     .Link({{0, stepLength - 380}})
                     .Length(stepLength - 380)
                     .Maneuver(1, navi::kManeuverDest)
                     .Build(false);
    route->digest = "jam";
    // Shape points run 0-1 (step 1), 2-3, 4-5, 6-7: the second link of step
    // 2 (points 4 and 5) is slow.
    route->roadConditions.Add(navi::_NE_RoadCondition_Item_t{3, 1});
    route->roadConditions.Add(navi::_NE_RoadCondition_Item_t{5, 2});
    route->roadConditions.Add(navi::_NE_RoadCondition_Item_t{7, 1});
    return route;
}

TEST_F(SpeakWriter, CongestionIsToldWhenItIsMoreThanATenthOfTheStep) {
    for (double len : {700.0, 1000.0}) {
        SCOPED_TRACE(len);
        Begin(Congested(len));
        navi::_RG_Position_t pos{};
        pos.matched = 1;
        pos.routeDist = 0;
        CVString t;
        int target = -1;
        EXPECT_EQ(1, writer.BuildCongestionPhrase(pos, t, &target));
        if (len == 700.0) {
            EXPECT_EQ(u"乙路有八十米行驶缓慢", Expand(t));
            EXPECT_NEAR(800, target, 2) << "the vehicle's link is measured along its shape";
        } else {
            EXPECT_TRUE(t.IsEmpty());
        }
    }
}

TEST_F(SpeakWriter, TheFirstCongestionReminderOnlyTakesNotes) {
    Begin(Congested(700));
    navi::_RG_Position_t pos{};
    pos.matched = 1;
    pos.routeDist = 10;
    writer.MakeCongestionReminder(pos);
    EXPECT_EQ(0, writer.GetActionQueue()->GetSize());
    ProcessClock::Advance(300000);
    writer.MakeCongestionReminder(pos);
    EXPECT_EQ(0, writer.GetActionQueue()->GetSize()) << "300,000 ms is not more than 300,000 ms";
    ProcessClock::Advance(1);
    writer.MakeCongestionReminder(pos);
    ASSERT_EQ(1, writer.GetActionQueue()->GetSize());
    const CRGSpeakAction* a = static_cast<const CRGSpeakAction*>(*writer.GetActionQueue()->GetAt(0));
    EXPECT_EQ(5, a->voiceType);
    EXPECT_EQ(u"乙路有八十米行驶缓慢。", Expand(a->text));
}

}  // namespace
