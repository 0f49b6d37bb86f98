// Guidance events published through the engine's seven producers: which
// outbound type each event kind becomes and what it carries.
#include <cstring>
#include <string>

#include "engine/guidance/navi_control/src/NaviEngineFixture_test.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {
namespace {

class NaviEngineEventsTest : public NaviEngineTest {
protected:
    void SetUp() override {
        MakeEngine();
        engine->StartStepped();
        harness.Take();
    }
    // An event of kind with every field set.
    static CRGEvent* Event(int kind, int contentKind = 1, int textBytes = 4) {
        CRGEvent* ev = NNew(CRGEvent, 1);
        CRGEventContent& c = *ev->content;
        c.kind = kind;
        c.contentKind = contentKind;
        c.names[0] = _tamor_vi::CVString("icon");
        c.names[1] = _tamor_vi::CVString("two");
        c.names[2] = _tamor_vi::CVString("three");
        c.text = _tamor_vi::CVString("T");
        c.roadName = _tamor_vi::CVString("Main");
        c.distance = 111;
        c.reference = 222;
        c.extra = 333;
        c.signFlag = 7;
        c.signValue = 6;
        c.signSubKind = 4;
        c.signVariant = 5;
        c.simpleMap[0] = 9;
        c.laneRecord[0] = 8;
        c.voice.voiceType = 5;
        c.voice.voiceMode = 1;
        c.voice.speakAttr = 77;
        c.voice.textBytes = textBytes;
        c.voice.text = static_cast<unsigned short*>(NMALLOC(4));
        c.voice.text[0] = 'a';
        c.voice.text[1] = 'b';
        return ev;
    }
    std::vector<tamor_devkit::LogicMessage> Publish(CRGEvent* ev) {
        NaviEngineControlPeer::Publish(*engine, ev);
        return harness.Take();
    }
    static std::string Units(const unsigned short* s) { return NWideToUtf8(s); }
};

TEST_F(NaviEngineEventsTest, EachKindGoesToItsProducer) {
    // event kinds, outbound type, action of the first kind (the next kinds
    // of a group count up)
    const struct {
        int first, last, type, action;
    } groups[] = {
        {1, 1, kOutVoice, 0},         {2, 2, kOutRoadName, 0},
        {6, 6, kOutSimpleMap, 2},     {8, 10, kOutRasterExpandMap, 1},
        {17, 19, kOutDirectBoard, 1}, {50, 52, kOutRemainInfo, 1},
    };
    for (const auto& g : groups)
        for (int kind = g.first; kind <= g.last; ++kind) {
            const auto out = Publish(Event(kind));
            ASSERT_EQ(out.size(), 1u) << kind;
            EXPECT_EQ(out[0].record.type, g.type) << kind;
            if (g.action) {
                EXPECT_EQ(out[0].record.content.remain.action, g.action + kind - g.first) << kind;
            }
        }
    // The guidance block (11 to 13) reaches the callback, which the logic
    // layer releases unread.
    for (int kind = 11; kind <= 13; ++kind) {
        const int before = harness.Unhandled();
        EXPECT_TRUE(Publish(Event(kind)).empty());
        EXPECT_EQ(harness.Unhandled(), before + 1) << kind;
    }
    // Kinds no producer takes.
    for (int kind : {0, 3, 4, 7, 14, 15, 16, 53}) {
        const int before = harness.Announced();
        EXPECT_TRUE(Publish(Event(kind)).empty()) << kind;
        EXPECT_EQ(harness.Announced(), before) << kind;
    }
}

TEST_F(NaviEngineEventsTest, SpeakRoadNameAndViews) {
    auto out = Publish(Event(1));
    const _NE_Voice_MessageContent_t& v = out.at(0).record.content.voice;
    EXPECT_EQ(v.voiceType, 5);
    EXPECT_EQ(v.attributes[6], 77);
    EXPECT_EQ(out[0].text, "ab");
    // A prompt with nothing to say is no voice message: under two bytes of
    // text, or a text that is only its terminator.
    EXPECT_TRUE(Publish(Event(1, 1, 1)).empty());
    CRGEvent* blank = Event(1, 1, 2);
    blank->content->voice.text[0] = 0;
    EXPECT_TRUE(Publish(blank).empty());

    out = Publish(Event(2));
    EXPECT_EQ(Units(out.at(0).record.content.roadName), "Main");

    // A view with content carries names and values, one without only the
    // action.
    out = Publish(Event(8, 1));
    const _NE_RasterExpandMap_MessageContent_t& view = out.at(0).record.content.rasterMap;
    EXPECT_EQ(Units(view.names[2]), "three");
    EXPECT_EQ(Units(view.text), "T");
    EXPECT_EQ(view.remainingDist, 111);
    EXPECT_EQ(view.extraValue, 333);
    out = Publish(Event(17, 0));
    EXPECT_EQ(out.at(0).record.content.directBoard.names[0][0], 0);
    EXPECT_EQ(out[0].record.content.directBoard.remainingDist, 0);

    out = Publish(Event(51));
    EXPECT_EQ(out.at(0).record.content.remain.refValue, 222);
    EXPECT_EQ(out[0].record.content.remain.extraValue, 333);
    out = Publish(Event(52));
    EXPECT_EQ(out.at(0).record.content.remain.refValue, 0);
}

TEST_F(NaviEngineEventsTest, SimpleMapShownUpdatedAndHiddenWithGuidance) {
    EXPECT_EQ(Publish(Event(5)).at(0).record.content.simpleMap.action, 1);
    const auto out = Publish(Event(5));
    EXPECT_EQ(out.at(0).record.content.simpleMap.action, 2);
    EXPECT_EQ(out[0].record.content.simpleMap.block[0], 9);
    EXPECT_EQ(Units(out[0].record.content.simpleMap.picture), "icon");
    EXPECT_EQ(out[0].record.content.simpleMap.refValue, 222);
    // Guidance off (state 1): the map is hidden before the status.
    NaviEngineControlPeer::GuideAlong(*engine, nullptr, 1);
    NaviEngineControlPeer::PostNaviStatus(*engine);
    auto status = harness.Take();
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].record.type, kOutSimpleMap);
    EXPECT_EQ(status[0].record.content.simpleMap.action, 3);
    EXPECT_EQ(status[1].record.type, kOutNaviStatus);
    NaviEngineControlPeer::PostNaviStatus(*engine);
    EXPECT_EQ(harness.Take().size(), 1u);
    EXPECT_EQ(Publish(Event(5)).at(0).record.content.simpleMap.action, 1);
}

TEST_F(NaviEngineEventsTest, AssistantSignsByTriple) {
    // first kind of the triple, sign kind
    const int kinds[][2] = {{20, 0}, {23, 1}, {26, 2}, {29, 3}, {32, 4}, {35, 5}, {38, 6}, {41, 8}, {44, 9}, {47, 7}};
    for (const auto& k : kinds)
        for (int i = 0; i < 3; ++i) {
            const int kind = k[0] + i;
            const auto out = Publish(Event(kind));
            ASSERT_EQ(out.size(), 1u) << kind;
            const _NE_AssistantMap_MessageContent_t& sign = out[0].record.content.assistant;
            EXPECT_EQ(sign.action, i + 1) << kind;
            EXPECT_EQ(sign.signKind, k[1]) << kind;
            // The icon for show and update, not for hide.
            EXPECT_EQ(Units(sign.icon), i < 2 ? "icon" : "") << kind;
            EXPECT_EQ(sign.remainingDist, 111) << kind;
            EXPECT_EQ(sign.refValue, 222) << kind;
            EXPECT_EQ(sign.subKind, k[0] == 20 ? 4 : 0) << kind;
            EXPECT_EQ(sign.variant, k[0] == 32 ? 5 : 0) << kind;
            EXPECT_EQ(sign.signValue, k[0] == 41 ? 6 : 0) << kind;
        }
}

}  // namespace
}  // namespace navi
