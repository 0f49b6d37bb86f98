// Inbound queue coalescing, outbound ids, fetch by id and release.
#include <cstring>
#include <vector>

#include "engine/guidance/navi_control/src/NaviEngineFixture_test.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {
namespace {

// Exercises the engine's two message queues directly, mostly without starting the engine thread.
// Msg builds zero-filled inbound records, and Describe turns the inbound queue into a short
// string, so a queue can be checked in one comparison. The inbound tests post records and read the
// queue back through the peer; the outbound tests inject records with PostOut, which returns the
// id that GetOutMessage later needs. Heap buffers hung on an outbound record pass to the engine
// with it, and the release tests follow them until they are freed.
_Navi_Message_t Msg(int type, uint32_t changes = 0, int hasResult = 1) {
    _Navi_Message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = type;
    if (type == kInLocation) {
        m.payload.location.changes = changes;
        m.payload.location.hasResult = hasResult;
    }
    return m;
}

// "7" a position message, "7c" one whose status changed (changes bit 0),
// "7n" the newly posted position, other numbers their type.
std::string Describe(const std::vector<_Navi_Message_t>& q) {
    // The result depends on order, head of the queue first: a plain position, a status change and
    // a type 5 read "7 7c 5". An empty queue gives an empty string.
    std::string s;
    for (const _Navi_Message_t& m : q) {
        if (!s.empty()) s += " ";
        s += std::to_string(m.type);
        if (m.type == kInLocation && (m.payload.location.changes & 1u)) s += "c";
        if (m.type == kInLocation && m.payload.location.hasResult == 99) s += "n";
    }
    return s;
}

using NaviEngineMessageTest = NaviEngineTest;

// Dropping stops at the first message that is not a plain position. With 7, 7c, 7 queued, the
// leading 7 goes, but the last one stays because 7c stands before it.
TEST_F(NaviEngineMessageTest, APositionDropsOnlyThePlainPositionsAtTheHead) {
    struct Case {
        std::vector<_Navi_Message_t> before;  // the queue before the new position
        const char* after;
    };
    const Case cases[] = {
        // before | after
        {{Msg(7), Msg(7), Msg(7), Msg(5)}, "5 7n"}, {{Msg(7, 1)}, "7c 7n"},
        {{Msg(7, 1), Msg(7)}, "7c 7 7n"},           {{Msg(5), Msg(7)}, "5 7 7n"},
        {{Msg(7), Msg(7, 5), Msg(7)}, "7c 7 7n"},   {{}, "7n"},
    };
    for (const Case& c : cases) {
        MakeEngine(false);
        for (const _Navi_Message_t& m : c.before) engine->PostMessage(&m);
        // Changes 4 leaves bit 0 clear, so the new message is itself a plain position; hasResult
        // 99 is just a tag by which Describe tells it from those queued earlier.
        const _Navi_Message_t fresh = Msg(7, 4, 99);
        EXPECT_EQ(engine->PostMessage(&fresh), 1);
        EXPECT_EQ(Describe(NaviEngineControlPeer::InQueue(*engine)), c.after) << Describe(c.before);
        // Each case needs an empty queue, hence a new engine per pass. The framework calls
        // TearDown again after the test, so it has to bear being called twice.
        TearDown();
    }
}

TEST_F(NaviEngineMessageTest, OtherTypesNeverCoalesce) {
    MakeEngine(false);
    for (int type : {5, 5, 10, 10, 0}) {
        const _Navi_Message_t m = Msg(type);
        engine->PostMessage(&m);
    }
    EXPECT_EQ(Describe(NaviEngineControlPeer::InQueue(*engine)), "5 5 10 10 0");
    // Type 0 is taken and dropped; the others are dispatched.
    EXPECT_EQ(engine->RunCycle(), 4);
    // One cycle drains the whole queue: five messages are taken although the returned count is
    // four.
    EXPECT_TRUE(NaviEngineControlPeer::InQueue(*engine).empty());
}

TEST_F(NaviEngineMessageTest, DemoPositionsLeaveTheHeadUpToTheFirstOtherMessage) {
    MakeEngine(false);
    // HasResult 2 marks a demo position. Changes 1 keeps the posts from coalescing; with 0, each
    // post would drop the plain positions before it and leave too little to remove.
    for (const _Navi_Message_t& m : {Msg(7, 1, 2), Msg(7, 1, 2), Msg(7, 1, 1), Msg(7, 1, 2)}) engine->PostMessage(&m);
    engine->RemoveDemoPositions();
    const std::vector<_Navi_Message_t> q = NaviEngineControlPeer::InQueue(*engine);
    ASSERT_EQ(q.size(), 2u);
    // The two leading demo positions are gone. The result with hasResult 1 ended the removal, so
    // the demo position behind it survives.
    EXPECT_EQ(q[0].payload.location.hasResult, 1);
    EXPECT_EQ(q[1].payload.location.hasResult, 2);
}

TEST(NaviEngineMessageIds, NextIdSkipsMinusOne) {
    // id, the next one
    const int32_t cases[][2] = {
        {0, 1}, {41, 42}, {2147483647, -2147483647 - 1}, {-2147483647 - 1, -2147483647}, {-3, -2}, {-2, 0},
    };
    // The step is done in unsigned arithmetic, so 2147483647 wraps to the lowest value without
    // signed overflow; -2 would give -1 and yields 0 instead.
    for (const auto& c : cases) EXPECT_EQ(NextOutMessageId(c[0]), c[1]) << c[0];
}

TEST_F(NaviEngineMessageTest, OutboundIdsWrapThroughTheNegativeRangeAndSkipMinusOne) {
    MakeEngine(false);
    _NE_OutMessage_t m{};
    m.type = kOutEvent;
    EXPECT_EQ(NaviEngineControlPeer::PostOut(*engine, m), 0);
    NaviEngineControlPeer::SetNextOutId(*engine, 2147483647);
    EXPECT_EQ(NaviEngineControlPeer::PostOut(*engine, m), 2147483647);
    EXPECT_EQ(NaviEngineControlPeer::PostOut(*engine, m), -2147483647 - 1);
    NaviEngineControlPeer::SetNextOutId(*engine, -2);
    EXPECT_EQ(NaviEngineControlPeer::PostOut(*engine, m), -2);
    EXPECT_EQ(NaviEngineControlPeer::PostOut(*engine, m), 0);
    // Nothing was fetched, so all five are still queued, two of them under id 0: ids are unique
    // only until the counter comes round.
    EXPECT_EQ(NaviEngineControlPeer::OutCount(*engine), 5);
}

TEST_F(NaviEngineMessageTest, FetchByIdTakesOnlyThatMessage) {
    MakeEngine(false);
    std::vector<int32_t> ids;
    for (int event = 1; event <= 4; ++event) {
        _NE_OutMessage_t m{};
        m.type = kOutEvent;
        m.content.event.event = event;
        m.content.event.one = 1;
        ids.push_back(NaviEngineControlPeer::PostOut(*engine, m));
    }
    _NE_OutMessage_t out;
    // The fill pattern makes any write by a failed fetch visible: an unknown id returns 2 and must
    // leave the caller's record as it was.
    std::memset(&out, 0xAB, sizeof out);
    const _NE_OutMessage_t untouched = out;
    EXPECT_EQ(engine->GetOutMessage(1234, &out), 2);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    EXPECT_EQ(NaviEngineControlPeer::OutCount(*engine), 4);

    // The newest message is fetched first, which shows that the lookup goes by id and not by queue
    // order.
    EXPECT_EQ(engine->GetOutMessage(ids.back(), &out), 1);
    EXPECT_EQ(out.id, ids.back());
    EXPECT_EQ(out.content.event.event, 4);
    EXPECT_EQ(NaviEngineControlPeer::OutCount(*engine), 3);
    // Gone once fetched; the others stay fetchable in any order.
    EXPECT_EQ(engine->GetOutMessage(ids.back(), &out), 2);
    EXPECT_EQ(engine->GetOutMessage(ids[1], &out), 1);
    EXPECT_EQ(out.content.event.event, 2);
    EXPECT_EQ(engine->GetOutMessage(ids[0], &out), 1);
    EXPECT_EQ(engine->GetOutMessage(ids[2], &out), 1);
    EXPECT_EQ(NaviEngineControlPeer::OutCount(*engine), 0);
}

// The leak checker of the sanitizer build finds a buffer left behind.
TEST(NaviEngineMessageRelease, FreesWhatTheRecordOwnsAndZeroesIt) {
    const std::vector<unsigned char> zero(sizeof(_NE_OutMessage_t), 0);

    _NE_OutMessage_t refresh{};
    refresh.id = 7;
    refresh.type = kOutMapRefresh;
    refresh.content.refresh.kind = kRefreshRoadCondition;
    // The buffer comes from the engine's allocator because the release hands it back there. Points
    // stays null, so a refresh owning just one of its two arrays is covered.
    refresh.content.refresh.items =
        static_cast<_NE_RoadCondition_Item_t*>(NMALLOC(3 * sizeof(_NE_RoadCondition_Item_t)));
    refresh.content.refresh.itemCount = 3;
    CNaviEngineGuidanceIF::ReleaseMessageContent(&refresh);
    EXPECT_EQ(std::memcmp(&refresh, zero.data(), zero.size()), 0);

    _NE_OutMessage_t voice{};
    voice.type = kOutVoice;
    // Eight bytes hold the four UTF-16 units given as textLength.
    voice.content.voice.text = static_cast<unsigned short*>(NMALLOC(8));
    voice.content.voice.textLength = 4;
    CNaviEngineGuidanceIF::ReleaseMessageContent(&voice);
    EXPECT_EQ(std::memcmp(&voice, zero.data(), zero.size()), 0);

    _NE_OutMessage_t name{};
    name.type = kOutRoadName;
    // The name lies inside the record, so there is nothing to free; the letter shows that the
    // content is cleared too.
    name.content.roadName[0] = 'A';
    CNaviEngineGuidanceIF::ReleaseMessageContent(&name);
    EXPECT_EQ(std::memcmp(&name, zero.data(), zero.size()), 0);
    // A null record is accepted and ignored.
    CNaviEngineGuidanceIF::ReleaseMessageContent(nullptr);
}

// Messages never fetched are released with the engine.
TEST_F(NaviEngineMessageTest, UnfetchedContentGoesWithTheEngine) {
    MakeEngine(false);
    _NE_OutMessage_t m{};
    m.type = kOutMapRefresh;
    m.content.refresh.points = static_cast<_NE_Pos_t*>(NMALLOC(2 * sizeof(_NE_Pos_t)));
    m.content.refresh.pointCount = 2;
    // The record is copied as memory, so the queued copy now owns points and the test must not
    // free it.
    NaviEngineControlPeer::PostOut(*engine, m);
    EXPECT_EQ(NaviEngineControlPeer::OutCount(*engine), 1);
}

// The logic layer's callback fetches every announced message at once, keeps
// copies of what it owned, and releases the types it does not handle.
TEST_F(NaviEngineMessageTest, TheCallbackFetchesCopiesAndReleases) {
    // With this form of MakeEngine the callback is in place and fetches during PostOut, so the
    // outbound count is already 0 below with no cycle run.
    MakeEngine();
    _NE_OutMessage_t line{};
    line.type = kOutMapRefresh;
    line.content.refresh.kind = kRefreshRouteLine;
    line.content.refresh.points = static_cast<_NE_Pos_t*>(NMALLOC(2 * sizeof(_NE_Pos_t)));
    // The last point is the one set, so a copy that stopped short would show.
    line.content.refresh.points[1] = _NE_Pos_t{116.5, 39.5};
    line.content.refresh.pointCount = 2;
    NaviEngineControlPeer::PostOut(*engine, line);
    _NE_OutMessage_t block{};
    block.type = kOutGuideBlock;
    NaviEngineControlPeer::PostOut(*engine, block);

    EXPECT_EQ(NaviEngineControlPeer::OutCount(*engine), 0);
    EXPECT_EQ(harness.Announced(), 2);
    EXPECT_EQ(harness.Unhandled(), 1);
    const std::vector<tamor_devkit::LogicMessage> got = harness.Take();
    ASSERT_EQ(got.size(), 1u);
    // The callback released the record after copying its points into the vector, so the pointer
    // must be null and not dangling.
    EXPECT_EQ(got[0].record.content.refresh.points, nullptr);
    ASSERT_EQ(got[0].points.size(), 2u);
    EXPECT_EQ(got[0].points[1].x, 116.5);
}

}  // namespace
}  // namespace navi
