/*
 * Tests how events are built, read, copied and released through the static accessors of
 * CRouteGuide, and who frees them. An event made by the helper goes either to DeleteEvent or into
 * a queue that releases it, so nothing is left for a leak check to find. Several outputs hold junk
 * before the call, so that a getter that writes nothing fails the test.
 */
#include "engine/guidance/driver_guide/src/routeguide.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "testsupport/route/RouteBuilder.h"

namespace {

using navi::CRGEvent;
using navi::CRGVoiceData;
using navi::CRouteGuide;

// Kinds 8 to 10 and 17 to 19 get content kind 1 and the rest 0, the same split the kind loop
// checks. The caller must pass the event to DeleteEvent or a queue.
CRGEvent* NewEvent(int kind) {
    CRGEvent* e = NNew(CRGEvent, 1);
    e->content->kind = kind;
    e->content->contentKind = (kind >= 8 && kind <= 10) || (kind >= 17 && kind <= 19) ? 1 : 0;
    return e;
}

TEST(RouteGuideEvents, NamesAreCutAndAlwaysTerminated) {
    CRGEvent* e = NewEvent(5);
    std::u16string forty(40, u'n');
    e->content->names[0] = _tamor_vi::CVString(reinterpret_cast<const unsigned short*>(forty.c_str()));
    e->content->names[1] = _tamor_vi::CVString("b.png");
    unsigned short a[32], b[32], c[32];
    // Nonzero filling, so that 32 zeros in c can only come from the call.
    std::memset(c, 0xFF, sizeof c);
    unsigned short untouched = 0xABCD;
    EXPECT_EQ(1, CRouteGuide::GetEventNames(e, a, 32, b, 32, c, 32));
    EXPECT_EQ(std::u16string(31, u'n'), tamor_devkit::Text(a, 32));
    EXPECT_EQ(0, a[31]);
    EXPECT_EQ(u"b.png", tamor_devkit::Text(b, 32));
    for (unsigned short u : c) EXPECT_EQ(0, u) << "an empty name leaves 32 zeros";
    // A null buffer is accepted too, even with length 32.
    EXPECT_EQ(1, CRouteGuide::GetEventNames(e, &untouched, 0, nullptr, 32, nullptr, 0));
    EXPECT_EQ(0xABCD, untouched) << "a buffer of length 0 receives nothing";
    CRouteGuide::DeleteEvent(e);
}

TEST(RouteGuideEvents, FieldsAKindDoesNotCarryReadFresh) {
    CRGEvent* e = NewEvent(23);
    CRGVoiceData v;
    v.voiceType = 9;
    EXPECT_EQ(1, CRouteGuide::GetEventVoice(e, &v));
    // A fresh voice type is 1, not 0, and must replace the 9 set above.
    EXPECT_EQ(1, v.voiceType);
    EXPECT_EQ(0, v.vehiclePos[0]);
    EXPECT_EQ(nullptr, v.text);
    EXPECT_EQ(0, v.textBytes);
    int a = -1, b = -1;
    CRouteGuide::GetEventViewProgress(e, &a, &b);
    EXPECT_EQ(0, a);
    EXPECT_EQ(0, b);
    unsigned short road[4] = {1, 1, 1, 1};
    CRouteGuide::GetEventRoadName(e, road, 4);
    EXPECT_EQ(0, road[0]);
    CRouteGuide::DeleteEvent(e);
    for (int kind = 1; kind <= 52; ++kind) {
        CRGEvent* k = NewEvent(kind);
        EXPECT_EQ((kind >= 8 && kind <= 10) || (kind >= 17 && kind <= 19), CRouteGuide::GetEventContentKind(k) == 1);
        CRouteGuide::DeleteEvent(k);
    }
}

TEST(RouteGuideEvents, VoiceDataCopiesAreDeep) {
    CRGVoiceData a;
    a.voiceType = 21;
    a.text = static_cast<unsigned short*>(NMALLOC(8));
    const unsigned short abc[4] = {'a', 'b', 'c', 0};
    std::memcpy(a.text, abc, 8);
    a.textBytes = 8;
    CRGVoiceData b(a);
    ASSERT_NE(a.text, b.text);
    EXPECT_EQ(0, std::memcmp(b.text, abc, 8));
    CRGVoiceData& same = b;  // through a reference: assignment to itself
    // An assignment that freed the old text before copying would read freed memory here.
    b = same;
    EXPECT_EQ(8, b.textBytes);
    CRGVoiceData c;
    c = a;
    // After this, c can give abc only if it holds a buffer of its own.
    a.FreeText();
    EXPECT_EQ(u"abc", tamor_devkit::Text(c.text, 4));
    c = CRGVoiceData();
    EXPECT_EQ(nullptr, c.text);
    EXPECT_EQ(0, c.textBytes);
}

TEST(RouteGuide, PopOnAnEmptyQueueAndDestructionWithQueuedEvents) {
    auto route = tamor_devkit::RouteBuilder().Step("A").Link({{300, 0}}).Maneuver(1, navi::kManeuverDest).Build();
    navi::CRGConfig config;
    auto* guide = new CRouteGuide;
    guide->Init(&config, 0, 1);
    EXPECT_EQ(1, guide->SetRoute(route.get()));
    navi::RGEventQueue* q = nullptr;
    EXPECT_EQ(1, guide->GetEventQueue(q));
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(nullptr, CRouteGuide::PopEvent(q));
    EXPECT_EQ(0, q->GetSize());
    EXPECT_EQ(nullptr, CRouteGuide::PopEvent(nullptr));
    // Events left in the queue go with the facade (the leak check sees them).
    q->PushBack(NewEvent(2));
    q->PushBack(NewEvent(5));
    delete guide;

    // Init empties the queue too.
    CRouteGuide other;
    // q came from the deleted guide, so it must be fetched again before use.
    other.GetEventQueue(q);
    q->PushBack(NewEvent(2));
    other.Init(&config, 0, 1);
    EXPECT_EQ(0, q->GetSize());
}

}  // namespace
