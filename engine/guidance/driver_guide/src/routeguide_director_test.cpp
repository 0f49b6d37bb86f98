/*
 * Runs the director through the CRouteGuide facade, from placed actions to popped events. A test
 * normally starts guidance, pushes actions into a writer's queue, drives one or more fixes and
 * checks the kind and reference distance of what comes out. The order matters: a start status
 * empties the writers' queues, so actions have to be pushed after it. Plain numbers in the checks
 * are the facade's results, where 1 means done, and event kinds built from a base plus status - 1.
 */
#include "engine/guidance/driver_guide/src/routeguide_director.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testsupport/route/RouteBuilder.h"

namespace {

using navi::CRGAction;
using navi::CRGEvent;
using navi::CRGSignAction;
using navi::CRGViewAction;
using navi::CRouteGuide;
using tamor_devkit::RouteBuilder;
using tamor_devkit::Text;

// A guided route with hand-placed actions in the writers' queues. The route
// has no guide points and no length, so the writers add none of their own
// and every event comes from the placed actions; the writers still bring
// those up to date on every cycle (status 0 -> 1 -> 2, the distances to
// the target).
class DirectorTest : public testing::Test {
protected:
    void SetUp() override {
        route = RouteBuilder().Step("A").Link({}).Build();
        // The last argument is the voice mode, which the speak test expects to find again in its
        // event.
        guide.Init(&config, 0, 1);
        ASSERT_EQ(1, guide.SetRoute(route.get()));
        director = guide.GetDirector();
        ASSERT_NE(nullptr, director);
    }

    CRGActionWriterControl* Writers() { return director->GetWriterControl(); }

    // Returns the pointer that now sits in the queue, so a test can go on changing the action
    // between fixes. The pointer must not be used after the queue is cleared, and the tests do not
    // delete it themselves.
    template <typename T>
    T* Push(navi::CRGActionWriter* w, int status, int start = 100, int target = 300) {
        T* a = NNew(T, 1);
        a->SetStatus(status);
        a->SetStartDist(start);
        a->SetTargetDist(target);
        w->GetActionQueue()->PushBack(a);
        return a;
    }

    // Sign and view actions 200 m long that are due wherever the vehicle
    // is, so a placed status 0 turns into 1 (show) at the next cycle; the
    // sign's remaining distance there is target - route distance.
    template <typename T>
    T* PushDue(navi::CRGActionWriter* w, int status, int target) {
        T* a = Push<T>(w, status, target - 200, target);
        a->SetShowDist(100000);
        a->SetHideDist(-100000);
        return a;
    }

    CRGSignAction* PushSign(int kind, int status, int target = 300) {
        CRGSignAction* s = PushDue<CRGSignAction>(Writers()->GetSignWriter(), status, target);
        // Update chooses its cast by this type, so it has to agree with the class pushed.
        s->SetActionType(navi::kRGActionSign);
        s->SetSignKind(kind);
        return s;
    }

    CRGViewAction* PushView(int kind, int status, int target = 300) {
        CRGViewAction* v = PushDue<CRGViewAction>(Writers()->GetViewWriter(), status, target);
        v->SetActionType(navi::kRGActionView);
        v->SetViewKind(kind);
        return v;
    }

    // One matched fix at the route distance.
    void Drive(int routeDist, int state = 3) {
        // Value-initialised, so the shape index and other fields not set below are zero.
        navi::_Match_Result_t m{};
        m.state = state;
        m.routeDist = static_cast<uint32_t>(routeDist);
        m.speed = 10;
        m.matchedPos.x = 116.5;
        m.matchedPos.y = 39.5;
        ASSERT_EQ(1, guide.UpdateVehicle(&m));
    }

    // Pops every event: (kind, reference) pairs, events deleted.
    std::vector<std::pair<int, int>> Pop() {
        std::vector<std::pair<int, int>> out;
        navi::RGEventQueue* q = nullptr;
        guide.GetEventQueue(q);
        // PopEvent gives null on an empty queue, which ends the loop. A popped event belongs to
        // the caller and has to be deleted.
        while (CRGEvent* e = CRouteGuide::PopEvent(q)) {
            int d = 0, r = 0;
            CRouteGuide::GetEventDistance(e, &d, &r);
            out.emplace_back(CRouteGuide::GetEventType(e), r);
            CRouteGuide::DeleteEvent(e);
        }
        return out;
    }

    // Pops the single event there must be.
    CRGEvent* PopOne() {
        navi::RGEventQueue* q = nullptr;
        guide.GetEventQueue(q);
        // EXPECT and not ASSERT, because ASSERT can only return from a void function. Callers
        // therefore test the pointer themselves before using it.
        EXPECT_EQ(1, q->GetSize());
        return CRouteGuide::PopEvent(q);
    }

    // Declared before the guide, so that the configuration and route are destroyed after it;
    // members go in reverse order and the director keeps pointers to both.
    navi::CRGConfig config;
    tamor_devkit::RoutePtr route;
    CRouteGuide guide;
    navi::CRGDirector* director = nullptr;
};

using Events = std::vector<std::pair<int, int>>;

TEST_F(DirectorTest, StatusStartsTheWritersOnceAndFreezesOutsideGuidance) {
    ASSERT_EQ(1, guide.SetGuideStatus(2, 1));
    // Placed after the start, which would have cleared it. It serves to show that a status outside
    // guidance leaves the queues as they are.
    PushSign(1, 1);
    // Not guiding: stored, nothing else.
    EXPECT_EQ(1, guide.SetGuideStatus(1, 0));
    int s = 0, sub = 0;
    guide.GetGuideStatus(&s, &sub);
    EXPECT_EQ(1, s);
    EXPECT_EQ(0, sub);
    EXPECT_EQ(1, Writers()->GetSignWriter()->GetActionQueue()->GetSize()) << "writers untouched";
    EXPECT_TRUE(Pop().empty()) << "no cycle";

    // Starting again clears the writers; the repeat runs a cycle only.
    Drive(0);
    Pop();
    // The stored pair was 1,0, so this counts as a change and calls Start, which empties the sign
    // queue.
    ASSERT_EQ(1, guide.SetGuideStatus(2, 1));
    EXPECT_EQ(0, Writers()->GetSignWriter()->GetActionQueue()->GetSize());
    PushSign(1, 0);
    ASSERT_EQ(1, guide.SetGuideStatus(2, 1));
    EXPECT_EQ(1, Writers()->GetSignWriter()->GetActionQueue()->GetSize());
    // The repeated pair ran a cycle on the fix from Drive(0). Status 0 became 1, giving kind 2 + 1
    // - 1 = 2; road name signs set no reference, hence 0.
    EXPECT_EQ((Events{{2, 0}}), Pop());
    EXPECT_EQ(1, Writers()->GetSignWriter()->IsFirstStart());

    // Sub-status 2 (off the route) freezes guidance.
    guide.SetGuideStatus(2, 2);
    EXPECT_TRUE(Pop().empty());
    // A new route restarts the writers without the first-start flag; a
    // simulated drive sets the simulation flag.
    guide.SetGuideStatus(3, 3);
    // Sub-status 3 restarts without the first-start flag, and status 3 is what turns on
    // simulation.
    EXPECT_EQ(0, Writers()->GetSignWriter()->IsFirstStart());
    EXPECT_EQ(1, Writers()->GetSignWriter()->IsSimulation());
}

TEST_F(DirectorTest, AnUnmatchedFixRunsNoCycle) {
    guide.SetGuideStatus(2, 1);
    Pop();
    PushSign(5, 0, 50);
    Drive(50, 1);
    EXPECT_TRUE(Pop().empty());
    EXPECT_EQ(0, director->GetPosition().matched);
    EXPECT_EQ(2, guide.UpdateVehicle(nullptr));
    Drive(50);
    // The unmatched fix left the action at status 0, so this is still its first show: 23 + 1 - 1.
    // The remaining distance is 50 - 50 = 0.
    EXPECT_EQ((Events{{23, 0}}), Pop());
}

TEST_F(DirectorTest, SimpleMapEventsAreDeduplicatedOnTheRoundedDistance) {
    guide.SetGuideStatus(2, 1);
    // PushDue puts the start 200 m before the target, at -67, which is where the sign length of
    // 200 below comes from.
    CRGSignAction* s = PushSign(2, 0, 133);
    s->iconCode = 3;
    Drive(10);  // 123 m to go
    CRGEvent* e = PopOne();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(5, CRouteGuide::GetEventType(e));
    int d = 0, r = 0, x = 0;
    unsigned short text[8];
    CRouteGuide::GetEventMapInfo(e, nullptr, &d, &r, &x, text, 8);
    EXPECT_EQ(200, d) << "target - start";
    EXPECT_EQ(100, r) << "123 m rounds to 100 m";
    unsigned short name[32];
    CRouteGuide::GetEventNames(e, name, 32, nullptr, 0, nullptr, 0);
    // Icon code 3 maps to index 2 of the configuration's icon names.
    EXPECT_EQ(u"turn_right.png", Text(name, 32));
    CRouteGuide::DeleteEvent(e);

    Drive(15);  // 118 m: still 100
    EXPECT_TRUE(Pop().empty());
    // Moving the target gives 180 - 20 = 160 m, which rounds to 150 and differs from the
    // remembered 100. The action has been shown by now, so the event is an update, kind 6.
    s->SetTargetDist(180);
    Drive(20);  // 160 m
    EXPECT_EQ((Events{{6, 150}}), Pop());
    s->SetStatus(3);
    Drive(25);
    EXPECT_EQ((Events{{7, 0}}), Pop()) << "hide carries nothing more";
    // Starting again forgets the memory.
    guide.SetGuideStatus(2, 3);
    PushSign(2, 0, 190);
    Drive(30);
    EXPECT_EQ((Events{{5, 150}}), Pop());
}

TEST_F(DirectorTest, IconsOfSimpleMapsAndWarningSigns) {
    guide.SetGuideStatus(2, 1);
    // sign kind, icon code or sub-kind/variant/flag, event kind, first name
    const struct {
        int kind;
        int value;
        int event;
        const char16_t* name;
    } cases[] = {
        {2, 0, 5, u""},
        {2, 45, 5, u""},
        {2, 34, 5, u"turn_left_side_Main.png"},
        {2, 31, 5, u"turn_tollgate.png"},
        {3, 2, 20, u"joint_right.png"},
        {5, 0, 23, u"tunnel.png"},
        {6, 0, 26, u"bridge.png"},
        {7, 0, 29, u"railway.png"},
        {8, 3, 32, u"blindbend_continuous.png"},
        {9, 0, 35, u"blindslope.png"},
        {10, 0, 38, u"rockfall.png"},
        {11, 0, 47, u"accident.png"},
        {12, 1, 41, u"limitcamera.png"},
        {12, 0, 44, u"othercamera.png"},
    };
    int dist = 10;
    for (const auto& c : cases) {
        // A new rounded remaining distance each time.
        CRGSignAction* s = PushSign(c.kind, 0, 1000 + 2 * dist + 100);
        // The same value goes into all four fields, so the checks below also prove that an event
        // carries only the field belonging to its sign kind.
        s->iconCode = c.value;
        s->mergeSubKind = c.value;
        s->bendVariant = c.value;
        s->cameraFlag = c.value;
        s->cameraValue = 60;
        Drive(dist += 100);
        CRGEvent* e = PopOne();
        ASSERT_NE(nullptr, e);
        SCOPED_TRACE(c.event);
        EXPECT_EQ(c.event, CRouteGuide::GetEventType(e));
        unsigned short name[40];
        CRouteGuide::GetEventNames(e, name, 40, nullptr, 0, nullptr, 0);
        EXPECT_EQ(std::u16string(c.name), Text(name, 40));
        int flag = -1, value = -1, sub = -1, variant = -1;
        CRouteGuide::GetEventSignFlag(e, &flag, &value);
        CRouteGuide::GetEventSignSubKind(e, &sub);
        CRouteGuide::GetEventSignVariant(e, &variant);
        EXPECT_EQ(c.kind == 12 ? c.value : 0, flag);
        EXPECT_EQ(c.kind == 12 ? 60 : 0, value);
        EXPECT_EQ(c.kind == 3 ? c.value : 0, sub);
        EXPECT_EQ(c.kind == 8 ? c.value : 0, variant);
        CRouteGuide::DeleteEvent(e);
        // Clears the action so that the next round's PopOne finds a single event.
        Writers()->GetSignWriter()->GetActionQueue()->RemoveAll();
    }
}

TEST_F(DirectorTest, ViewsTakeHalfTheExtentAndOnlyTheLatestIsShown) {
    guide.SetGuideStatus(2, 1);
    // This view is due as well, 500 m ahead, yet only the one pushed after it may produce an
    // event.
    PushView(1, 0, 510);
    CRGViewAction* second = PushView(2, 0, 50);
    // Half the extent is 50, and 40 m is less than that, so the reference becomes 0 and not a
    // negative number.
    second->SetExtent(100);  // 40 m to go: below half the extent
    second->record.viewDist = 300;
    second->record.secondDist = 7;
    // The counts 6 and 7 are the exact lengths, so no terminator is copied. The check relies on
    // the rest of the picture field being zero.
    tamor_devkit::Utf16("1&EXIT").copy(reinterpret_cast<char16_t*>(second->record.picture1), 6);
    tamor_devkit::Utf16("1&ARROW").copy(reinterpret_cast<char16_t*>(second->record.picture2), 7);
    Drive(10);
    CRGEvent* e = PopOne();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(17, CRouteGuide::GetEventType(e)) << "the direction board, reported last";
    EXPECT_EQ(1, CRouteGuide::GetEventContentKind(e));
    int d = 0, r = -1, x = 0;
    CRouteGuide::GetEventMapInfo(e, nullptr, &d, &r, &x, nullptr, 0);
    EXPECT_EQ(300, d);
    EXPECT_EQ(0, r);
    EXPECT_EQ(0, x) << "the writer keeps the second distance at 0 while the view is due";
    unsigned short n1[16], n2[16];
    CRouteGuide::GetEventNames(e, n1, 16, n2, 16, nullptr, 0);
    EXPECT_EQ(u"1&EXIT", Text(n1, 16));
    EXPECT_EQ(u"1&ARROW", Text(n2, 16));
    CRouteGuide::DeleteEvent(e);

    second->SetStatus(3);
    // Hiding gives 17 + 3 - 1 = 19.
    Drive(20);
    EXPECT_EQ((Events{{19, 0}}), Pop());
}

TEST_F(DirectorTest, LaneAndRemainingRouteEvents) {
    guide.SetGuideStatus(2, 1);
    CRGSignAction* lane = PushSign(4, 0, 273);  // 263 m to go
    // A marker byte, to show that the record itself reaches the event along with the distance.
    lane->laneRecord[0] = 1;
    // Without route information items the placed values stay.
    CRGSignAction* rest = PushSign(13, 0);
    rest->remainRoute[0] = 12345;
    rest->remainRoute[1] = 900;
    Drive(10);
    navi::RGEventQueue* q = nullptr;
    guide.GetEventQueue(q);
    // Lane signs and the remaining route keep separate distance memories, so one cannot hold back
    // the other in the same cycle.
    ASSERT_EQ(2, q->GetSize());
    CRGEvent* e = CRouteGuide::PopEvent(q);
    EXPECT_EQ(11, CRouteGuide::GetEventType(e));
    unsigned char block[368];
    CRouteGuide::GetEventExtraBlock(e, block);
    int remain = 0;
    // The rounded distance lies at byte 360 of the block, where FillSign writes it.
    std::memcpy(&remain, block + 360, 4);
    EXPECT_EQ(250, remain) << "the rounded distance replaces the record's";
    EXPECT_EQ(1, block[0]);
    EXPECT_EQ(263, lane->GetLaneRemain()) << "the action keeps its own";
    CRouteGuide::DeleteEvent(e);
    e = CRouteGuide::PopEvent(q);
    int x = 0, r = 0;
    CRouteGuide::GetEventMapInfo(e, nullptr, nullptr, &r, &x, nullptr, 0);
    EXPECT_EQ(50, CRouteGuide::GetEventType(e));
    // The remaining 12345 m is rounded to 12000 without any extent taken off, while the second
    // value passes through unrounded.
    EXPECT_EQ(12000, r);
    EXPECT_EQ(900, x);
    CRouteGuide::DeleteEvent(e);

    // Both hides are expected although no distance is compared: 11 + 2 = 13 for the lanes and 50 +
    // 2 = 52 for the route.
    lane->SetStatus(3);
    rest->SetStatus(3);
    Drive(20);
    e = CRouteGuide::PopEvent(q);
    EXPECT_EQ(13, CRouteGuide::GetEventType(e));
    CRouteGuide::GetEventExtraBlock(e, block);
    std::memcpy(&remain, block + 360, 4);
    EXPECT_EQ(0, remain) << "a hidden lane sign carries 0";
    EXPECT_EQ(1, block[0]);
    CRouteGuide::DeleteEvent(e);
    EXPECT_EQ((Events{{52, 0}}), Pop());
}

TEST_F(DirectorTest, SpeakEventsCarryTheTextAndTheMatchedPosition) {
    guide.SetGuideStatus(2, 1);
    // Falls due at 100 m (remaining 100 m, inside its window).
    navi::CRGSpeakAction* s = Push<navi::CRGSpeakAction>(Writers()->GetSpeakWriter(), 0, 200, 400);
    s->SetShowDist(150);
    s->voiceType = 21;
    s->speakAttr = 4;
    // The action was made by the test and not by the writer, so its phrases are linked by hand.
    s->phrases = &Writers()->GetSpeakWriter()->GetPhrases();
    CRGVCContainer::AppendText(s->text, _tamor_vi::CVString("abc"));
    Drive(100);
    CRGEvent* e = PopOne();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, CRouteGuide::GetEventType(e));
    EXPECT_EQ(0, CRouteGuide::GetEventContentKind(e));
    navi::CRGVoiceData v;
    CRouteGuide::GetEventVoice(e, &v);
    EXPECT_EQ(21, v.voiceType);
    EXPECT_EQ(4, v.speakAttr);
    EXPECT_EQ(200, v.startPos);
    EXPECT_EQ(400, v.targetPos);
    // Comes from the Init call in SetUp, not from the action.
    EXPECT_EQ(1, v.voiceMode);
    // Four UTF-16 units of two bytes each.
    ASSERT_EQ(8, v.textBytes) << "three units and the terminator";
    EXPECT_EQ(u"abc", Text(v.text, 4));
    navi::_NE_Pos_t where{};
    std::memcpy(&where, v.vehiclePos, sizeof where);
    EXPECT_DOUBLE_EQ(116.5, where.x);
    EXPECT_DOUBLE_EQ(39.5, where.y);
    CRouteGuide::DeleteEvent(e);
    // Spoken once: the action stays 1 only until its writer hides it.
    s->SetStatus(3);
    Drive(120);
    EXPECT_TRUE(Pop().empty());
}

TEST_F(DirectorTest, ReplayNeedsAMatchedFixAndSomethingAhead) {
    guide.SetGuideStatus(2, 1);
    // No fix has been matched yet, so the replay stops early; that still counts as done.
    EXPECT_EQ(1, guide.ReplayVoice());
    EXPECT_TRUE(Pop().empty()) << "nothing queued";
    // Status 2 stands for an action already past its first prompt, and its target at 400 m is
    // still ahead at the fixes below.
    navi::CRGSpeakAction* s = Push<navi::CRGSpeakAction>(Writers()->GetSpeakWriter(), 2, 100, 400);
    s->phrases = &Writers()->GetSpeakWriter()->GetPhrases();
    s->replayText = _tamor_vi::CVString("<DIST>");
    Drive(100, 1);
    EXPECT_EQ(1, guide.ReplayVoice());
    EXPECT_TRUE(Pop().empty()) << "not matched";
    Drive(100);
    // Removes whatever the cycle itself queued, so that PopOne sees the replay event alone.
    Pop();
    EXPECT_EQ(1, guide.ReplayVoice());
    CRGEvent* e = PopOne();
    ASSERT_NE(nullptr, e);
    navi::CRGVoiceData v;
    CRouteGuide::GetEventVoice(e, &v);
    EXPECT_EQ(26, v.voiceType);
    // ReplayVoice fills in the type, mode and text only, so the vehicle and start positions stay
    // at zero.
    EXPECT_EQ(0, v.vehiclePos[0]);
    EXPECT_EQ(0, v.startPos);
    CRouteGuide::DeleteEvent(e);
    // The vehicle is now 100 m past the target at 400 m.
    Drive(500);
    Pop();
    EXPECT_EQ(1, guide.ReplayVoice());
    EXPECT_TRUE(Pop().empty()) << "the action is behind the vehicle";
}

TEST_F(DirectorTest, WithoutARouteTheCycleFailsAndQueuesNothing) {
    ASSERT_EQ(1, guide.SetRoute(nullptr));
    EXPECT_EQ(nullptr, director->GetManoeuvreWindow());
    guide.SetGuideStatus(2, 1);
    PushSign(5, 1);
    navi::_Match_Result_t m{};
    m.state = 3;
    // The same failing cycle seen two ways: UpdateVehicle drops its result and answers 1 because
    // the fix was accepted, while a direct Update reports the 2. State 3 is needed here, since an
    // unmatched position would make Update return 1 early.
    EXPECT_EQ(1, director->UpdateVehicle(&m));
    EXPECT_EQ(2, director->Update());
    EXPECT_TRUE(Pop().empty());
}

}  // namespace
