/*
 * Checks that road-state files written by the data generator come back from the reader with the
 * right slot, tail, version and rectangle, and that the historical worker passes such replies on
 * in a form the tile store can load. The fixture writes four small tiles, pins the clock through a
 * global and opens the reader; its query helper parses each reply, so the buffer layout is
 * verified along with the values. Further tests cut or flip bytes of the files and expect an
 * answer with empty records instead of a crash. The worker tests run on the calling thread and
 * collect the reply in another global. Clocks are process-wide, so tests that set them put the
 * system's clock back at the end.
 */
#include "framework/mapdata/its/RoadStateReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/its/QVIDCache.h"
#include "framework/mapdata/its/QVIDDataTMP.h"
#include "framework/mapdata/its/QVIDHistoryITS.h"
#include "framework/mapdata/its/QVIDTileTable.h"
#include "framework/storage/VDataStorage.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "vi/com/util/ByteLayout.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVArray;
using _tamor_vi::CVByteReader;
using _tamor_vi::CVString;
using tamor_datagen::RoadStateTile;
using tamor_datagen::TrafficBytes;

// The clock hook is a plain function pointer without an argument, so the fixed time has to travel
// through a global. Changing it moves the clock at once, without installing the function again.
int64_t g_roadStateNow = 0;
int64_t RoadStateFixedNow() { return g_roadStateNow; }

// Local time of a date and clock time, as the clock reads it.
int64_t Local(int y, int mo, int d, int h, int mi) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    // -1 leaves it to mktime whether summer time applies on that date; a fixed 0 or 1 could shift
    // the hour, and with it the expected slot.
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

// One tile, the slots filled with their own number, a tail of 7 bytes.
RoadStateTile Tile(uint16_t x, uint16_t y, uint16_t level, uint16_t version, std::vector<int> districts,
                   std::size_t slotSize = 3) {
    RoadStateTile t;
    t.x = x;
    t.y = y;
    t.level = level;
    t.version = version;
    t.districts = std::move(districts);
    // Because each slot repeats its own number, the first byte of an answer proves which of the 96
    // slots was chosen: 27 can come from slot 27 alone.
    for (int s = 0; s < 96; ++s) t.slots.push_back(TrafficBytes(slotSize, static_cast<unsigned char>(s)));
    t.tail = TrafficBytes(7, 0xEE);
    return t;
}

// One parsed record of a reply. s and t are the byte counts the record states for its slot and
// tail; 0 means the part was left out of the answer.
struct Record {
    uint32_t version = 0;
    uint32_t time = 0;
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    uint32_t s = 0, t = 0;
    std::vector<unsigned char> slot, tail;
};

// The records of a result buffer, checked against its size.
std::vector<Record> Parse(const unsigned char* b, int size) {
    std::vector<Record> out;
    CVByteReader r(b, static_cast<std::size_t>(size));
    char tag[32];
    r.Bytes(tag, 32);
    EXPECT_STREQ(tag, "TAMOR");
    EXPECT_EQ(r.U16(), 11);
    EXPECT_EQ(r.U16(), 5);
    const uint16_t k = r.U16();
    // The first record must begin right behind the header and the offset table: with k = 3 that is
    // 38 + 12 = 50.
    uint64_t expectEnd = 38 + 4 * uint64_t{k};
    for (uint16_t i = 0; i < k; ++i) {
        const uint32_t at = r.U32At(38 + 4u * i);
        // Each offset has to equal the end of the record before it, which rules out gaps and
        // overlaps between records.
        EXPECT_EQ(at, expectEnd);
        CVByteReader rec(b + at, static_cast<std::size_t>(size) - at);
        Record x;
        // The fixed fields read from here up to the slot size and tail size add up to 4 + 2 + 4 +
        // 4 + 16 + 2 + 4 + 4 = 40 bytes, the 40 used for the end of the record below.
        x.version = rec.U32();
        EXPECT_EQ(rec.U16(), 2);
        x.time = rec.U32();
        EXPECT_EQ(rec.U32(), 0u);
        x.left = rec.S32();
        x.bottom = rec.S32();
        x.right = rec.S32();
        x.top = rec.S32();
        EXPECT_EQ(rec.U16(), 2);
        x.s = rec.U32();
        x.t = rec.U32();
        x.slot.resize(x.s);
        x.tail.resize(x.t);
        rec.Bytes(x.slot.data(), x.s);
        rec.Bytes(x.tail.data(), x.t);
        EXPECT_TRUE(rec.Ok());
        // Widened to 64 bits, so that large stated sizes cannot wrap around and match the buffer
        // size by chance.
        expectEnd = at + 40 + uint64_t{x.s} + x.t;
        out.push_back(x);
    }
    EXPECT_EQ(expectEnd, static_cast<uint64_t>(size));  // no unwritten byte
    return out;
}

class RoadStates : public ::testing::Test {
protected:
    void SetUp() override {
        // 13:45 on a working day lies in slot 2 x 13 + 1 = 27, the value the tests below expect
        // from the clock.
        g_roadStateNow = Local(2026, 12, 10, 13, 45);  // a Thursday
        RoadStateSetClock(RoadStateFixedNow);
        std::string why;
        // The four tiles cover one district, two districts for the same tile, a coarser level, and
        // x = 65535, which is how -1 looks in 16 bits.
        ASSERT_TRUE(tamor_datagen::WriteRoadStateFiles(dir.path(),
                                                       {Tile(100, 200, 16, 5, {3}), Tile(100, 201, 16, 5, {4, 3}),
                                                        Tile(101, 200, 12, 2, {4}), Tile(65535, 0, 16, 1, {3})},
                                                       "test", &why))
            << why;
        ASSERT_EQ(reader.Init(CVString(dir.path().c_str())), 1);
    }
    void TearDown() override { RoadStateSetClock(nullptr); }

    // Answers a list through the reader and returns the parsed records. They own copies of their
    // bytes, so the malloc'ed buffer can be freed before returning.
    std::vector<Record> Query(const std::vector<_RSBlockQueryID_t>& qs) {
        CVArray<_RSBlockQueryID_t> list;
        for (const auto& q : qs) list.Add(q);
        unsigned char* b = nullptr;
        int size = 0;
        EXPECT_EQ(reader.QueryRoadStates(list, &b, &size), 1);
        std::vector<Record> out = Parse(b, size);
        std::free(b);
        return out;
    }

    tamor_test::TempDir dir;
    RoadStateReader reader;
};

TEST_F(RoadStates, QueriesAsTheReaderAnswersThem) {
    EXPECT_TRUE(Query({}).empty());
    // GeoVer is the version the caller already holds, and it decides how much comes back. Against
    // a block of version 5, asking with 4 brings slot and tail, with 5 the slot alone, and with 6
    // neither. A tile that is in no file repeats the version asked for, cut to 16 bits: 70000
    // becomes 4464.
    struct Case {
        const char* what;
        _RSBlockQueryID_t q;
        uint32_t version, s, t;
        int32_t left, bottom, right, top;
    } cases[] = {
        // what, query {x, y, level, GeoVer}, version, slot bytes, tail bytes, rectangle
        {"newer block", {100, 200, 16, 4}, 5, 3, 7, 819200, 1638400, 827392, 1646592},
        {"same version", {100, 200, 16, 5}, 5, 3, 0, 819200, 1638400, 827392, 1646592},
        {"older block", {100, 200, 16, 6}, 5, 0, 0, 819200, 1638400, 827392, 1646592},
        {"second district", {100, 201, 16, 0}, 5, 3, 7, 819200, 1646592, 827392, 1654784},
        {"level 12", {101, 200, 12, 0}, 2, 3, 7, 1654784, 3276800, 1671168, 3293184},
        {"absent", {7, 7, 16, 70000}, 70000 & 0xFFFF, 0, 0, 57344, 57344, 65536, 65536},
        {"level 9", {1, 1, 9, 3}, 3, 0, 0, 0, 0, 0, 0},
        {"level 20", {1, 1, 20, 3}, 3, 0, 0, 0, 0, 0, 0},
        {"west of 0", {-1, 0, 16, 0}, 1, 3, 7, -8192, 0, 0, 8192},
    };
    for (const Case& c : cases) {
        const std::vector<Record> r = Query({c.q});
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0].version, c.version) << c.what;
        EXPECT_EQ(r[0].s, c.s) << c.what;
        EXPECT_EQ(r[0].t, c.t) << c.what;
        // At level 16 a tile is 8192 units wide, so x = 100 gives left 819200 and right 827392. At
        // level 12 it is 16384 wide, so x = 101 gives left 1654784. Levels 9 and 20 are expected
        // to give an all-zero rectangle.
        EXPECT_EQ(r[0].left, c.left) << c.what;
        EXPECT_EQ(r[0].bottom, c.bottom) << c.what;
        EXPECT_EQ(r[0].right, c.right) << c.what;
        EXPECT_EQ(r[0].top, c.top) << c.what;
        // The record's time is the clock rounded down to five minutes: 1000 seconds would be sent
        // as 900.
        EXPECT_EQ(r[0].time, static_cast<uint32_t>(g_roadStateNow - g_roadStateNow % 300)) << c.what;
        // 13:45 on a working day: slot 27.
        if (c.s) {
            EXPECT_EQ(r[0].slot[0], 27) << c.what;
        }
        if (c.t) {
            EXPECT_EQ(r[0].tail, TrafficBytes(7, 0xEE)) << c.what;
        }
    }
    // Queries alternating districts, in one buffer, in query order.
    const std::vector<Record> many = Query({{101, 200, 12, 0}, {100, 200, 16, 0}, {101, 200, 12, 9}});
    ASSERT_EQ(many.size(), 3u);
    EXPECT_EQ(many[0].version, 2u);
    EXPECT_EQ(many[1].version, 5u);
    // The caller's version 9 is newer than the stored 2, so the record comes without a slot.
    EXPECT_EQ(many[2].s, 0u);
    // The last query left district 4 open, and that district holds tiles 100/201 and 101/200. Had
    // district 3 stayed open, its three tiles would add 60 bytes of index instead of 40.
    EXPECT_EQ(reader.GetMemSize(), 10u * 4 + 20u * 2 + 56);  // district 4 open: two blocks
}

TEST_F(RoadStates, AHistoricalTimeAnswersItsWholeHourInsteadOfTheClocks) {
    // week day, hour -> slot of the answer (the clock's: Thursday 13:45)
    const struct {
        // Tuesday 8:00 is slot 16 and Saturday 8:00 is 48 + 16 = 64. Both 0, 0 and the
        // out-of-range day 8 fall back to the clock's slot 27, even right after another historical
        // time was set.
        int week, hour, slot;
    } cases[] = {{2, 8, 16}, {5, 23, 46}, {6, 8, 64}, {7, 0, 48}, {0, 0, 27}, {8, 3, 27}};
    for (const auto& c : cases) {
        reader.SetHistoryTime(c.week, c.hour);
        // Version 5 equals the stored one, so the slot is sent without the tail.
        const std::vector<Record> r = Query({{100, 200, 16, 5}});
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0].s, 3u);
        EXPECT_EQ(r[0].slot[0], c.slot) << c.week << "," << c.hour;
    }
}

TEST(RoadStateSlot, HalfHoursAndDayTypes) {
    struct Case {
        int y, mo, d, h, mi, slot;
    } cases[] = {
        // local date and time, slot
        {2026, 12, 10, 13, 45, 27},  // Thursday
        {2026, 12, 12, 0, 10, 48},   // Saturday
        {2026, 12, 13, 23, 59, 95},  // Sunday
        {2026, 12, 14, 0, 0, 0},     // Monday
        {2026, 12, 11, 23, 30, 47},  // Friday
    };
    // Friday 23:30 gives 2 x 23 + 1 = 47, the last working-day slot, and Sunday 23:59 gives 47 +
    // 48 = 95, the last of all. Monday at midnight starts again at 0.
    for (const Case& c : cases) EXPECT_EQ(RoadStateSlot(Local(c.y, c.mo, c.d, c.h, c.mi)), c.slot) << c.d << " " << c.h;
    // The formula against the C library's weekday (Sunday 0) for a span of
    // Gregorian days; before the switch of 1752 the Julian calendar holds.
    for (int64_t day = -25000; day < 25000; day += 7 * 13 + 1) {
        // Noon UTC keeps the time well inside the day that gmtime_r reports. The loop's step of 92
        // days is 13 weeks and one day, so the weekday moves on by one each round and all seven
        // are compared.
        const std::time_t t = static_cast<std::time_t>(day * 86400 + 43200);
        std::tm g{};
        gmtime_r(&t, &g);
        // The C library counts from Sunday 0, the formula from Monday 0: adding 6 modulo 7 turns
        // Sunday into 6 and Monday into 0.
        EXPECT_EQ(RoadStateWeekday(g.tm_year + 1900, g.tm_mon + 1, g.tm_mday), (g.tm_wday + 6) % 7) << day;
    }
    // In the British calendar 2 September 1752 was followed directly by 14 September, so the two
    // weekdays must be neighbours.
    EXPECT_EQ(RoadStateWeekday(1752, 9, 2), 2);   // Wednesday, Julian
    EXPECT_EQ(RoadStateWeekday(1752, 9, 14), 3);  // Thursday, Gregorian
}

TEST_F(RoadStates, DamagedFilesGiveFailuresOnly) {
    const std::string common = dir.file("0/0.rs"), district = dir.file("3/3.rs");
    const std::vector<unsigned char> commonBytes = tamor_test::ReadFileBytes(common);
    const std::vector<unsigned char> districtBytes = tamor_test::ReadFileBytes(district);
    // A cut or flipped common index: not ready, or ready with what it holds.
    for (std::size_t cut = 0; cut < commonBytes.size(); cut += 3) {
        tamor_test::WriteFileBytes(common, std::vector<unsigned char>(commonBytes.begin(), commonBytes.begin() + cut));
        RoadStateReader r;
        // Every shortened common index tried here has to be refused by Init.
        EXPECT_EQ(r.Init(CVString(dir.path().c_str())), 0) << cut;
    }
    for (std::size_t at = 60; at < commonBytes.size(); ++at) {
        std::vector<unsigned char> b = commonBytes;
        b[at] ^= 0x5A;
        tamor_test::WriteFileBytes(common, b);
        RoadStateReader r;
        // The result is left unchecked because a flipped byte may or may not keep the index from
        // opening. What counts is that the query afterwards still returns 1 with a well-formed
        // buffer, even from a reader that is not ready.
        r.Init(CVString(dir.path().c_str()));
        CVArray<_RSBlockQueryID_t> list;
        list.Add({100, 200, 16, 0});
        unsigned char* out = nullptr;
        int size = 0;
        ASSERT_EQ(r.QueryRoadStates(list, &out, &size), 1);
        Parse(out, size);
        std::free(out);
    }
    // The whole index is put back, so that failures from here on can come from the district file
    // alone.
    tamor_test::WriteFileBytes(common, commonBytes);
    // A cut or flipped district file: every query still answers, a tile that
    // cannot be read without slot and tail.
    for (std::size_t at = 0; at < districtBytes.size(); at += (at < 200 ? 1 : 5)) {
        for (int mode = 0; mode < 2; ++mode) {
            // Starts from the undamaged bytes each round, so damage does not add up. Mode 0 cuts
            // the file at this position, mode 1 flips bits in one byte.
            std::vector<unsigned char> b = districtBytes;
            if (mode == 0)
                b.resize(at);
            else
                b[at] ^= 0xA5;
            tamor_test::WriteFileBytes(district, b);
            RoadStateReader r;
            // Init opens the common index, which is whole again, and must succeed however damaged
            // the district file is.
            ASSERT_EQ(r.Init(CVString(dir.path().c_str())), 1);
            CVArray<_RSBlockQueryID_t> list;
            list.Add({100, 200, 16, 0});
            // This tile is listed for district 4 as well as 3, so a query for it has a second,
            // undamaged file to refer to.
            list.Add({100, 201, 16, 0});
            unsigned char* out = nullptr;
            int size = 0;
            ASSERT_EQ(r.QueryRoadStates(list, &out, &size), 1);
            for (const Record& rec : Parse(out, size)) {
                // A part is either complete or missing: a damaged block must not leave a shortened
                // slot or tail in the record.
                EXPECT_TRUE(rec.s == 0 || rec.s == 3) << at;
                EXPECT_TRUE(rec.t == 0 || rec.t == 7) << at;
            }
            std::free(out);
        }
    }
}

// ------------------------------------------------------------ local source

struct Received {
    std::vector<unsigned char> reply;
    // Neither test sends -2 as a request number, so it stands for a callback that has not come.
    int requestId = -2;
    int calls = 0;
} g_received;

// Stands in for the receiver of replies. It copies the bytes, so the tests can look at them after
// the worker has returned.
void Receive(void*, unsigned char* reply, int length, int requestId) {
    g_received.reply.assign(reply, reply + length);
    g_received.requestId = requestId;
    ++g_received.calls;
}

// Fails the way the real reader does when memory runs out: 0, a null buffer and size 0. It lets a
// test reach the worker's failure path without using up memory.
class FailingReader : public RoadStateReader {
public:
    int QueryRoadStates(const CVArray<_RSBlockQueryID_t>&, unsigned char** b, int* s) override {
        *b = nullptr;
        *s = 0;
        return 0;
    }
};

TEST(HistoryITS, RunsOnTheCallersThread) {
    tamor_test::TempDir dir;
    tamor_datagen::RegionModel model;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 7, &model));
    std::string why;
    std::size_t tiles = 0;
    ASSERT_TRUE(tamor_datagen::WriteRegionRoadStates(model, dir.path() + "/navi", &tiles, &why)) << why;
    ASSERT_GT(tiles, 0u);

    g_received = Received();
    CQVIDHistoryITS worker;
    tagQVIDHistoryInit init;
    init.naviDataRoot = CVString((dir.path() + "/navi/").c_str());
    init.callback = Receive;
    ASSERT_EQ(worker.Init(init), 1);
    // Without a query list there is nothing to run: Start returns 0 and the callback stays silent.
    EXPECT_EQ(worker.Start(), 0);  // no request yet
    EXPECT_EQ(g_received.calls, 0);
    EXPECT_FALSE(worker.IsBusy());

    // A request of zero blocks: the 38-byte reply.
    CVArray<_RSBlockQueryID_t> none;
    worker.SetQueryID(none, 4);
    EXPECT_EQ(worker.Start(), 1);
    // The callback has already run when Start returns, which is why the count can be read without
    // waiting.
    EXPECT_EQ(g_received.calls, 1);
    EXPECT_EQ(g_received.reply.size(), 38u);
    EXPECT_EQ(g_received.requestId, 4);

    // A failing query calls nothing and leaves the worker idle for the next.
    worker.SetReader(new FailingReader());
    worker.SetQueryID(none, 5);
    EXPECT_EQ(worker.Run(), -1);
    EXPECT_FALSE(worker.IsBusy());
    // Still the one call from the earlier request: the failed run did not reach the callback.
    EXPECT_EQ(g_received.calls, 1);
}

// Local and online replies share keys: whichever record is fresher shows,
// and records read from the written files load.
TEST(HistoryITS, LocalRepliesStoreLikeOnlineOnes) {
    // The tile store is created by component name, so it has to be registered before the
    // CQVIDDataTMP below is set up.
    CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
    tamor_test::TempDir dir;
    tamor_datagen::RegionModel model;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 7, &model));
    std::string why;
    ASSERT_TRUE(tamor_datagen::WriteRegionRoadStates(model, dir.path() + "/navi", nullptr, &why)) << why;
    const tamor_datagen::TrafficTileSource source(model);
    const auto& s = source.Source();
    CQVDBID id;
    // Takes the level 16 tile at the centre of the generated region, where the model can be
    // expected to have roads.
    ASSERT_TRUE(QVIDTileIDAt(16, (s.left + s.right) / 2, (s.bottom + s.top) / 2, &id));

    g_roadStateNow = Local(2026, 12, 12, 8, 10);  // Saturday morning: slot 64
    // The reader and the tile store read separate clocks. Both must show the same time, or the
    // freshness comparisons below would mix fixed and real time.
    RoadStateSetClock(RoadStateFixedNow);
    QVIDSetClock(RoadStateFixedNow);
    // The latest status version is shared state; resetting it keeps times seen by an earlier test
    // from influencing this one.
    QVIDResetLatestStatusVersion();
    CQVDCDirectory catalogue;
    CQVDBBuffer buffer;
    CQVIDCache cache;
    CQVIDDataTMP store;
    ASSERT_EQ(
        store.Init(CVString((dir.path() + "/tmp/").c_str()), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1 << 24),
        1);
    g_received = Received();
    CQVIDHistoryITS worker;
    tagQVIDHistoryInit init;
    init.naviDataRoot = CVString((dir.path() + "/navi").c_str());
    init.callback = Receive;
    ASSERT_EQ(worker.Init(init), 1);
    CQVDBID* list[] = {&id};
    CVArray<CQVDBID> ids;
    CQVDBLocalMission mission;
    ASSERT_EQ(store.MakeLocalMission(list, 1, ids, mission), 1);
    store.ResetRequestState();
    // The store must know which ids are awaited before a reply is stored; the worker gets the
    // mission's own list of the same tiles.
    store.SetRequestedIds(ids);
    worker.SetQueryID(mission.ids, 1);
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_EQ(store.StoreReply(g_received.reply.data(), static_cast<unsigned>(g_received.reply.size())), 1);
    std::unique_ptr<CQVDBEntiy> local(store.Load(id));
    ASSERT_TRUE(local);
    EXPECT_GT(local->GetGeoLayerCount(), 0);
    EXPECT_EQ(local->GetID().geoVersion, tamor_datagen::kTrafficGeometryVersion);
    EXPECT_EQ(static_cast<uint32_t>(local->GetID().version), static_cast<uint32_t>(g_roadStateNow));
    // The same geometry and the profile of slot 64 as the writer makes it.
    tamor_datagen::TrafficTime t;
    t.slot = 64;
    const tamor_datagen::TrafficRecord expected = source.Record(id, t);
    // Counts the polylines the generator's model expects and the objects that were loaded; equal
    // totals show that the geometry came through the file, the reply and the store.
    int polylines = 0;
    for (const auto& e : expected.elements)
        for (const auto& g : e.groups) polylines += static_cast<int>(g.polylines.size());
    int loaded = 0;
    for (int l = 0; l < local->GetGeoLayerCount(); ++l)
        for (int k = 0; k < local->GetGeoLayers()[l]->sets.GetSize(); ++k)
            loaded += local->GetGeoLayers()[l]->sets[k]->objects.GetSize();
    EXPECT_EQ(loaded, polylines);

    // An online reply ten minutes later, statuses only (the geometry is
    // held): fresher, it wins; the local one after it wins again.
    g_roadStateNow += 600;
    store.ResetRequestState();
    store.SetRequestedIds(ids);
    // Marking the geometry as held makes the online source leave it out. The check for layers
    // below then shows that the stored geometry was joined with the new statuses.
    CQVDBID held = id;
    held.geoVersion = tamor_datagen::kTrafficGeometryVersion;
    const TrafficBytes online = source.Reply({held}, {g_roadStateNow, 0, 0});
    ASSERT_EQ(store.StoreReply(online.data(), static_cast<unsigned>(online.size())), 1);
    std::unique_ptr<CQVDBEntiy> after(store.Load(id));
    ASSERT_TRUE(after);
    EXPECT_GT(after->GetGeoLayerCount(), 0);
    EXPECT_EQ(static_cast<uint32_t>(after->GetID().subVersion),
              static_cast<uint32_t>(g_roadStateNow - g_roadStateNow % 300));
    // Five minutes is one step of the rounded online time, enough for the next local reply to be
    // the fresher one.
    g_roadStateNow += 300;
    store.ResetRequestState();
    store.SetRequestedIds(ids);
    worker.SetQueryID(mission.ids, 2);
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_EQ(store.StoreReply(g_received.reply.data(), static_cast<unsigned>(g_received.reply.size())), 1);
    std::unique_ptr<CQVDBEntiy> again(store.Load(id));
    ASSERT_TRUE(again);
    EXPECT_EQ(static_cast<uint32_t>(again->GetID().version), static_cast<uint32_t>(g_roadStateNow));
    // There is no fixture here to undo this, so both clocks are given back to the system by hand.
    RoadStateSetClock(nullptr);
    QVIDSetClock(nullptr);
}

}  // namespace
