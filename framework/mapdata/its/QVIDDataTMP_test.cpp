/*
 * Runs the traffic store from end to end: replies encoded from generated road records go in
 * through StoreReply, and tiles come back out of Load as layers, polylines and styles. Each
 * fixture test has its own temporary folder, an opened store and nine neighbouring tile ids, and
 * moves a fake clock by hand to age what it stored. The request state has to be set before a reply
 * is stored, because the items answer the requested ids by position. Some tests put a new store
 * object over the same folder to imitate a restart. The last two tests use no fixture.
 */
#include "framework/mapdata/its/QVIDDataTMP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/its/QVIDCache.h"
#include "framework/mapdata/its/QVIDTileTable.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/TrafficTileWriter.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVArray;
using _tamor_vi::CVString;
using tamor_datagen::TrafficBytes;
using tamor_datagen::TrafficDamage;
using tamor_datagen::TrafficRecord;
using tamor_datagen::TrafficTime;

// A multiple of 300, so the status version taken from it (the time less its remainder by 300) is
// the time itself. It also fits a signed 32-bit integer, which the time stamp comparisons below
// need.
int64_t g_tmpNow = 1800000000;
// Reads the global on each call, so a test that changes g_tmpNow moves the store's clock at once
// without setting it again.
int64_t TmpFixedNow() { return g_tmpNow; }

// Counts stored events among the messages it is attached to. They are delivered through the main
// queue, so the count means something only after RunPending.
struct Watch : _tamor_vi::CVMsgObserver {
    int stored = 0;
    int Update(unsigned int, unsigned int p1, int) override {
        if (p1 == kQVIDTrafficStoredEvent) ++stored;
        return 0;
    }
};

// Built on first use and shared by the tests, which only read it. They depend on its layout:
// ids[2] has roads, for example, and ids[3] has none.
const tamor_datagen::RegionModel& TmpModel() {
    static tamor_datagen::RegionModel model = [] {
        tamor_datagen::RegionModel m;
        tamor_datagen::GenerateRegion("tiny", 7, &m);
        return m;
    }();
    return model;
}

// Calling TmpModel here completes the model before the source. Function statics are destroyed in
// reverse order, so the source also goes before the model it was built from.
const tamor_datagen::TrafficTileSource& Source() {
    static tamor_datagen::TrafficTileSource source(TmpModel());
    return source;
}

class TrafficStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The file store is created through the component registry, so its factory must be
        // registered before Init.
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        _tamor_vi::CVMsg::Init();
        _tamor_vi::CVMsg::AttachMsgObserver(kQVIDMapDataMessage, &watch);
        // The latest status version is shared by the whole process. A larger one left by an
        // earlier test would make this test's statuses count as outdated.
        QVIDResetLatestStatusVersion();
        g_tmpNow = 1800000000;
        QVIDSetClock(TmpFixedNow);
        store = std::make_unique<CQVIDDataTMP>();
        ASSERT_EQ(store->Init(Root(), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1 << 24), 1);
        cache.SetLimit(1);
        // The nine level-16 tiles of the region's middle, nearest first.
        const auto& s = Source().Source();
        CQVDBID centre;
        ASSERT_TRUE(QVIDTileIDAt(16, (s.left + s.right) / 2, (s.bottom + s.top) / 2, &centre));
        // With the centre tile at column c and row r, ids[0] is (c, r), ids[1] is (c-1, r), ids[2]
        // is (c+1, r) and ids[3] is (c, r-1). Tests pick tiles by these positions.
        for (int dy : {0, -1, 1})
            for (int dx : {0, -1, 1}) {
                CQVDBID id;
                ASSERT_TRUE(QVIDMakeTileID(centre.levelClass, 16, centre.column + dx, centre.row + dy, &id));
                ids.push_back(id);
            }
    }
    // The store goes first, while its clock, cache and buffer are still there. Pending messages
    // are then delivered while the observer is attached, so none is left over for the next test,
    // and the observer is detached before the fixture that holds it is destroyed.
    void TearDown() override {
        store.reset();
        QVIDSetClock(nullptr);
        tamor_platform::MainQueue::RunPending();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&watch);
    }
    CVString Root() const { return CVString((dir.path() + "/tmp/").c_str()); }

    // Clears the progress of the previous reply before setting the new ids, so that the next
    // StoreReply begins again at the first item. Week 0 and hour 0 stand for the present.
    void Request(const std::vector<CQVDBID>& list, int week = 0, int hour = 0) {
        CVArray<CQVDBID> a;
        for (const CQVDBID& id : list) a.Add(id);
        store->ResetRequestState();
        store->SetRequestedIds(a, week, hour);
    }
    // The style ids a record gives its polylines (base + status), sorted.
    static std::vector<int> Styles(const TrafficRecord& r) {
        std::vector<int> out;
        for (const auto& e : r.elements)
            for (const auto& g : e.groups)
                for (uint8_t s : g.statuses) out.push_back(static_cast<int>(g.style) + s);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Gives the records of the first n ids in order, for the present. n must not exceed the nine
    // ids that SetUp made.
    std::vector<TrafficRecord> Records(int n) const {
        std::vector<TrafficRecord> out;
        TrafficTime t;
        t.when = g_tmpNow;
        for (int i = 0; i < n; ++i) out.push_back(Source().Record(ids[static_cast<std::size_t>(i)], t));
        return out;
    }
    // The two flags choose which halves of each record are encoded, which is how tests make
    // status-only and geometry-only items. The refresh value is in minutes: the default of 5 makes
    // statuses expire after 300 seconds.
    static TrafficBytes Reply(const std::vector<TrafficRecord>& records, bool status = true, bool geometry = true,
                              int16_t refresh = 5) {
        std::vector<TrafficBytes> items;
        for (const auto& r : records) items.push_back(tamor_datagen::EncodeTrafficRecord(r, status, geometry));
        return tamor_datagen::EncodeTrafficReply(items, refresh);
    }
    // Passes the whole reply in one call. StoreReply expects the bytes from the start of the reply
    // each time, not just the newest chunk.
    int Store(const TrafficBytes& b) { return store->StoreReply(b.data(), static_cast<unsigned>(b.size())); }
    // Layers (elements) and polylines of a loaded tile, -1 when none.
    struct Loaded {
        bool found = false;
        int layers = 0, polylines = 0;
        CQVDBID id;
        std::vector<int> styles;
    };
    // Owns the entity that the store returns and flattens it for comparing. A set has one style
    // for all its polylines, so the style is repeated per polyline to match the list built from a
    // record. When nothing is found the id keeps its default, whose version the tests expect to be
    // 0.
    Loaded Load(const CQVDBID& id) {
        Loaded l;
        std::unique_ptr<CQVDBEntiy> e(store->Load(id));
        if (!e) return l;
        l.found = true;
        l.id = e->GetID();
        l.layers = e->GetGeoLayerCount();
        for (int i = 0; i < l.layers; ++i) {
            CQVDBGeoLayer* layer = e->GetGeoLayers()[i];
            for (int s = 0; s < layer->sets.GetSize(); ++s) {
                l.polylines += layer->sets[s]->objects.GetSize();
                for (int o = 0; o < layer->sets[s]->objects.GetSize(); ++o) l.styles.push_back(layer->sets[s]->style);
            }
        }
        return l;
    }

    tamor_test::TempDir dir;
    // The store is given pointers to the catalogue, buffer and cache. Being declared after them it
    // is destroyed before them, even if a test leaves it open.
    CQVDCDirectory catalogue;
    CQVDBBuffer buffer;
    CQVIDCache cache;
    std::unique_ptr<CQVIDDataTMP> store;
    std::vector<CQVDBID> ids;
    Watch watch;
};

TEST_F(TrafficStore, WholeReplyStoresEveryTileWithItsStatuses) {
    Request(ids);
    const std::vector<TrafficRecord> records = Records(9);
    ASSERT_EQ(Store(Reply(records)), 1);
    tamor_platform::MainQueue::RunPending();
    // Nine tiles were stored by one StoreReply call, and that gives one event, not nine.
    EXPECT_EQ(watch.stored, 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Loaded l = Load(ids[i]);
        ASSERT_TRUE(l.found) << i;
        // The entity's id carries three versions: that of the geometry, the time at which the
        // record was stored, and the generation of its statuses.
        EXPECT_EQ(l.id.geoVersion, tamor_datagen::kTrafficGeometryVersion);
        EXPECT_EQ(static_cast<uint32_t>(l.id.version), static_cast<uint32_t>(g_tmpNow));
        EXPECT_EQ(static_cast<uint32_t>(l.id.subVersion), records[i].statusVersion);
        // Per element one layer; every polyline's style is its class's base
        // plus the status the writer gave it.
        std::vector<int> expected;
        for (const auto& e : records[i].elements)
            for (const auto& g : e.groups)
                for (uint8_t s : g.statuses) expected.push_back(static_cast<int>(g.style) + s);
        std::sort(expected.begin(), expected.end());
        std::vector<int> got = l.styles;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << i;
        EXPECT_EQ(l.layers, static_cast<int>(records[i].elements.size()));
    }
    // The middle of the tiny region has roads.
    EXPECT_GT(Load(ids[0]).polylines, 0);
    // The reply's 5 refresh minutes, in seconds.
    EXPECT_EQ(store->Command(403), 300);
    EXPECT_EQ(store->Command(405), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/tmp/ITTempdat.sdb"));
    EXPECT_GT(store->Command(400), 0);
}

TEST_F(TrafficStore, RepliesThatStoreNothing) {
    const std::vector<TrafficRecord> records = Records(2);
    TrafficBytes wrongTag = Reply(records);
    // Index 5 is the last letter of the six-letter tag at the start of the reply, so a check of
    // only the first five would let this reply through.
    wrongTag[5] = 'X';  // "TAMORX"
    TrafficBytes tooMany = Reply(Records(3));
    const TrafficBytes whole = Reply(records);
    struct Case {
        const char* what;
        TrafficBytes reply;
        int requested;
    } cases[] = {
        // what, reply, requested ids
        {"38 bytes, no item", tamor_datagen::EncodeTrafficReply({}), 2},
        {"tag", wrongTag, 2},
        {"item count above the request", tooMany, 2},
        {"no request", Reply(records), 0},
        {"header cut", TrafficBytes(whole.begin(), whole.begin() + 40), 2},
        {"version 10", tamor_datagen::DamagedTrafficReply(records, TrafficDamage::Version10), 2},
        {"item offset past the reply", tamor_datagen::DamagedTrafficReply(records, TrafficDamage::ItemOffsetPastEnd),
         2},
        {"status length past the record", tamor_datagen::DamagedTrafficReply(records, TrafficDamage::StatusLengthPast),
         2},
    };
    // All cases share one store, so a tile stored by mistake in one case would also show up in the
    // cases after it. The ids are requested anew each time because the request state belongs to a
    // single reply.
    for (const Case& c : cases) {
        Request(std::vector<CQVDBID>(ids.begin(), ids.begin() + c.requested));
        EXPECT_EQ(Store(c.reply), -1) << c.what;
        EXPECT_FALSE(Load(ids[0]).found) << c.what;
    }
    tamor_platform::MainQueue::RunPending();
    EXPECT_EQ(watch.stored, 0);
    // A request state whose count disagrees with its ids: an item beyond the
    // requested ids is never stored.
    Request({ids[0]});
    CVArray<CQVDBID> none;
    store->SetRequestedIds(none);
    EXPECT_EQ(Store(Reply(Records(1))), -1);
}

TEST_F(TrafficStore, ChunksStoreEachItemOnceItsLastByteIsIn) {
    const std::vector<TrafficRecord> records = Records(3);
    const TrafficBytes reply = Reply(records);
    // The end of each item.
    std::vector<std::size_t> ends;
    // Offset i is stored little-endian at byte 38 + 4 * i. Its low three bytes are enough for
    // replies below 16 MB. Adding the encoded length of the record gives the first position at
    // which the item is complete.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t offset = reply[38 + 4 * i] | reply[39 + 4 * i] << 8 | reply[40 + 4 * i] << 16;
        ends.push_back(offset + tamor_datagen::EncodeTrafficRecord(records[i], true, true).size());
    }
    Request(std::vector<CQVDBID>(ids.begin(), ids.begin() + 3));
    int stores = 0;
    // Feeds every prefix of the reply, one byte longer each time. The call that brings an item's
    // last byte returns 1, while calls before and between return -1 because they complete nothing
    // new.
    for (std::size_t k = 1; k <= reply.size(); ++k) {
        const int r = store->StoreReply(reply.data(), static_cast<unsigned>(k));
        int complete = 0;
        while (complete < 3 && ends[static_cast<std::size_t>(complete)] <= k) ++complete;
        ASSERT_EQ(store->GetRequestState().completeCount, complete) << k;
        const bool itemEnds = std::find(ends.begin(), ends.end(), k) != ends.end();
        ASSERT_EQ(r, itemEnds ? 1 : -1) << k;
        stores += r == 1;
    }
    EXPECT_EQ(stores, 3);
    // Two chunks cut anywhere: every tile stored, each once.
    for (std::size_t cut = 1; cut < reply.size(); cut += 37) {
        Request(std::vector<CQVDBID>(ids.begin(), ids.begin() + 3));
        store->StoreReply(reply.data(), static_cast<unsigned>(cut));
        store->StoreReply(reply.data(), static_cast<unsigned>(reply.size()));
        // After the second call storedCount is the number of items the first chunk had already
        // completed, not the total. With a cut inside the second item, the first call stores one
        // tile, the second stores the other two, and the count reads 1.
        EXPECT_EQ(store->GetRequestState().storedCount + 0, [&] {
            int before = 0;
            while (before < 3 && ends[static_cast<std::size_t>(before)] <= cut) ++before;
            return before;
        }()) << cut;
        // Giving the full reply once more finds every item already stored, so nothing is written
        // twice.
        EXPECT_EQ(store->StoreReply(reply.data(), static_cast<unsigned>(reply.size())), -1) << cut;
    }
    for (int i = 0; i < 3; ++i) EXPECT_GT(Load(ids[static_cast<std::size_t>(i)]).layers, 0);
}

TEST_F(TrafficStore, DamagedRecords) {
    const std::vector<TrafficRecord> records = Records(2);
    // Without a group there would be no polylines to damage, and the cases below would test
    // nothing.
    ASSERT_FALSE(records[0].elements[0].groups.empty());
    struct Case {
        TrafficDamage damage;
        bool deleted;  // the geometry is unreadable: the key goes
    } cases[] = {
        // damage, key deleted (else: loads without statuses)
        {TrafficDamage::SixBytePolyline, true},
        {TrafficDamage::GroupOffsetPast, true},
        {TrafficDamage::PolylineLengthPast, true},
        {TrafficDamage::ElementMismatch, false},
        {TrafficDamage::Width0, false},
        {TrafficDamage::Width6, false},
        {TrafficDamage::Width8, false},
    };
    // Storing succeeds for each kind of damage, because it shows only when Load decodes the
    // record. Unreadable geometry costs the tile its key. Unreadable statuses leave the tile in
    // place without layers and with time stamp 0, so that it counts as not yet fetched.
    for (const Case& c : cases) {
        QVIDResetLatestStatusVersion();
        Request({ids[0], ids[1]});
        ASSERT_EQ(Store(tamor_datagen::DamagedTrafficReply(records, c.damage)), 1)
            << tamor_datagen::TrafficDamageName(c.damage);
        const Loaded l = Load(ids[0]);
        EXPECT_EQ(l.found, !c.deleted) << tamor_datagen::TrafficDamageName(c.damage);
        EXPECT_EQ(l.layers, 0) << tamor_datagen::TrafficDamageName(c.damage);
        EXPECT_EQ(l.id.version, 0) << tamor_datagen::TrafficDamageName(c.damage);
        // The first Load deleted the key, so a second one must not find the tile either.
        EXPECT_FALSE(Load(ids[0]).found && c.deleted);
        // The sound item beside it loads.
        EXPECT_GT(Load(ids[1]).layers, 0) << tamor_datagen::TrafficDamageName(c.damage);
    }
    // A truncated reply stores the items before the cut only.
    Request({ids[2], ids[3]});
    // The braces fill a TrafficTime in the order time, weekday, hour.
    std::vector<TrafficRecord> two = {Source().Record(ids[2], {g_tmpNow, 0, 0}),
                                      Source().Record(ids[3], {g_tmpNow, 0, 0})};
    EXPECT_EQ(Store(tamor_datagen::DamagedTrafficReply(two, TrafficDamage::Truncated)), 1);
    EXPECT_TRUE(Load(ids[2]).found);
    EXPECT_FALSE(Load(ids[3]).found);
}

// Every byte of a reply flipped in turn, and every record cut at every
// length: failure results only, never a read past the bytes (the sanitizer
// build checks that).
TEST_F(TrafficStore, FlippedRepliesAndCutRecordsGiveFailuresOnly) {
    const std::vector<CQVDBID> two = {ids[3], ids[2]};  // an empty tile and one with roads
    std::vector<TrafficRecord> records;
    for (const CQVDBID& id : two) records.push_back(Source().Record(id, {g_tmpNow, 0, 0}));
    ASSERT_FALSE(records[1].elements[0].groups.empty());
    const TrafficBytes reply = Reply(records);
    for (std::size_t at = 0; at < reply.size(); ++at) {
        TrafficBytes b = reply;
        // The mask runs from 0x41 to 0x47 and is never zero, so the byte really changes, and
        // several bit patterns are tried over the reply.
        b[at] ^= static_cast<unsigned char>(0x41 + at % 7);
        Request(two);
        const int r = Store(b);
        EXPECT_TRUE(r == 1 || r == 0 || r == -1) << at;
        // A flipped reply may still be stored, so the damage has to be survived in Load as well.
        // What it returns does not matter here.
        for (const CQVDBID& id : two) Load(id);
    }
    // A flipped status version raised the latest one; the records below
    // are of the generation before.
    QVIDResetLatestStatusVersion();
    for (const TrafficRecord& r : records) {
        const TrafficBytes whole = tamor_datagen::EncodeTrafficRecord(r, true, true);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            // The copy ends exactly at the cut, so reading even one byte further leaves its
            // allocation, where a sanitizer can see it.
            const TrafficBytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            CQVIDDataTMPEntity tile;
            // Cuts that fall in the status part fail here too, since geometry is read only from a
            // record of full length. The element count of 0 shows that nothing half read is kept.
            EXPECT_EQ(tile.ReadGeometry(cut.data(), cut.size()), -1) << n;
            EXPECT_EQ(tile.elementCount, 0);
        }
        CQVIDDataTMPEntity tile;
        ASSERT_EQ(tile.ReadGeometry(whole.data(), whole.size()), 0);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            // Statuses are applied to geometry already read, so each length starts from a new
            // entity that holds the whole geometry and no statuses of an earlier round.
            CQVIDDataTMPEntity again;
            ASSERT_EQ(again.ReadGeometry(whole.data(), whole.size()), 0);
            EXPECT_EQ(again.ReadStatuses(whole.data(), n), -1) << n;
        }
        EXPECT_EQ(tile.ReadStatuses(whole.data(), whole.size()), 0);
    }
}

TEST_F(TrafficStore, GeometryAndStatusOnlyItemsGoToTheirStores) {
    std::vector<TrafficRecord> records = Records(1);
    TrafficRecord geometry = records[0];
    // Status version 0 goes with an item that carries no statuses.
    geometry.statusVersion = 0;
    Request({ids[0]});
    ASSERT_EQ(Store(Reply({geometry}, false, true)), 1);
    // Geometry only: the tile is there but has no statuses yet.
    Loaded l = Load(ids[0]);
    ASSERT_TRUE(l.found);
    EXPECT_EQ(l.layers, 0);
    EXPECT_EQ(l.id.version, 0);
    // A status-only refresh lands in the memory store and completes it.
    g_tmpNow += 60;
    TrafficRecord status = Source().Record(ids[0], {g_tmpNow, 0, 0});
    Request({ids[0]});
    ASSERT_EQ(Store(Reply({status}, true, false)), 1);
    l = Load(ids[0]);
    EXPECT_GT(l.layers, 0);
    // The time stamp is that of the statuses' arrival, 60 seconds after the geometry was stored.
    EXPECT_EQ(l.id.version, static_cast<int32_t>(g_tmpNow));
    // Status only for a tile without geometry: nothing to load.
    Request({ids[1]});
    ASSERT_EQ(Store(Reply(Records(2).size() ? std::vector<TrafficRecord>{Records(2)[1]} : records, true, false)), 1);
    EXPECT_FALSE(Load(ids[1]).found);
}

TEST_F(TrafficStore, FreshnessFollowsTheClockAndTheRefreshMinutes) {
    const int64_t start = g_tmpNow;
    Request({ids[0], ids[1]});
    ASSERT_EQ(Store(Reply(Records(2))), 1);
    ASSERT_EQ(store->Command(405), 1);
    // The memory store holds the same records: stale file records still
    // show their statuses.
    g_tmpNow = start + 301;
    EXPECT_GT(Load(ids[0]).layers, 0);
    // The next start has an empty memory store: the file record alone is
    // fresh for 300 s, then loads without statuses and with time stamp 0.
    store = std::make_unique<CQVIDDataTMP>();
    ASSERT_EQ(store->Init(Root(), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1 << 24), 1);
    struct Case {
        int64_t after;
        bool statuses;
    } cases[] = {
        // seconds after storing, statuses shown
        {0, true},
        {300, true},
        {301, false},
    };
    for (const Case& c : cases) {
        g_tmpNow = start + c.after;
        const Loaded l = Load(ids[0]);
        EXPECT_EQ(l.layers > 0, c.statuses) << c.after;
        EXPECT_EQ(l.id.version, c.statuses ? static_cast<int32_t>(start) : 0) << c.after;
    }
    // A status refresh into the memory store is fresher than the file.
    g_tmpNow = start + 400;
    Request({ids[0]});
    // The record is made for the start time although the clock has moved on. A later time could
    // raise the latest status version and so outdate the other tiles' statuses, which is not what
    // this test is about.
    ASSERT_EQ(Store(Reply({Source().Record(ids[0], {start, 0, 0})}, true, false)), 1);
    EXPECT_GT(Load(ids[0]).layers, 0);
    // The time stamp follows the clock at the moment of storing, start + 400, and not the time the
    // record was made for.
    EXPECT_EQ(Load(ids[0]).id.version, static_cast<int32_t>(g_tmpNow));
    // Refresh 10 minutes: fresh for 600 s; refresh 0 keeps the expiry.
    Request({ids[1]});
    ASSERT_EQ(Store(Reply({Source().Record(ids[1], {start, 0, 0})}, false, true, 10)), 1);
    EXPECT_EQ(store->Command(403), 600);
    Request({ids[2]});
    ASSERT_EQ(Store(Reply({Source().Record(ids[2], {start, 0, 0})}, true, true, 0)), 1);
    EXPECT_EQ(store->Command(403), 600);
    store = std::make_unique<CQVIDDataTMP>();
    ASSERT_EQ(store->Init(Root(), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1 << 24), 1);
    // The expiry is not kept in the file: a new store begins with 300 seconds until a reply sets
    // another value.
    EXPECT_EQ(store->Command(403), 300);
    Request({ids[2]});
    ASSERT_EQ(Store(Reply({Source().Record(ids[2], {start, 0, 0})}, true, true, 10)), 1);
    store = std::make_unique<CQVIDDataTMP>();
    ASSERT_EQ(store->Init(Root(), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1 << 24), 1);
    // This geometry-only reply is needed just for its 10 refresh minutes. It raises the new
    // store's expiry to 600 seconds without touching the statuses of ids[2].
    Request({ids[3]});
    ASSERT_EQ(Store(Reply({Source().Record(ids[3], {start, 0, 0})}, false, true, 10)), 1);
    // ids[2] was stored at start + 400. It is loaded at start + 999, when it is 599 seconds old
    // and fresh, and then at start + 1001, when it is 601 seconds old and expired.
    g_tmpNow += 599;
    EXPECT_GT(Load(ids[2]).layers, 0);
    g_tmpNow += 2;
    EXPECT_EQ(Load(ids[2]).layers, 0);
}

TEST_F(TrafficStore, StatusesAnswerTheTimeTheyWereAskedFor) {
    // The present and Saturday at 18 differ on this tile.
    const TrafficRecord now = Source().Record(ids[0], {g_tmpNow, 0, 0});
    const TrafficRecord saturday = Source().Record(ids[0], {g_tmpNow, 6, 18});
    // If both times had the same statuses, the checks below could not tell which of them was
    // loaded.
    ASSERT_NE(Styles(now), Styles(saturday));
    const auto sorted = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    Request({ids[0]});
    ASSERT_EQ(Store(Reply({now})), 1);
    EXPECT_EQ(sorted(Load(ids[0]).styles), Styles(now));
    // Saturday at 18: the present's statuses, fresh as they are, do not
    // answer; the tile is asked again (time stamp 0).
    store->SetStatusTime(6, 18);
    Loaded l = Load(ids[0]);
    ASSERT_TRUE(l.found);
    EXPECT_EQ(l.layers, 0);
    EXPECT_EQ(l.id.version, 0);
    Request({ids[0]}, 6, 18);
    ASSERT_EQ(Store(Reply({saturday})), 1);
    l = Load(ids[0]);
    EXPECT_EQ(sorted(l.styles), Styles(saturday));
    EXPECT_EQ(l.id.version, static_cast<int32_t>(g_tmpNow));
    // A reply to a request for the present that arrives late keeps
    // nothing of its statuses.
    Request({ids[0]});
    // The reply is accepted and returns 1 all the same, since the request itself was valid. Only
    // its statuses are kept from showing.
    ASSERT_EQ(Store(Reply({now})), 1);
    EXPECT_EQ(sorted(Load(ids[0]).styles), Styles(saturday));
    // Back to the present: Saturday's statuses do not pass for today's,
    // nor in a store opened anew (the next start).
    Request({ids[0]}, 6, 18);
    ASSERT_EQ(Store(Reply({saturday})), 1);
    store->SetStatusTime(0, 0);
    EXPECT_EQ(Load(ids[0]).layers, 0);
    ASSERT_EQ(store->Command(405), 1);
    // A new store begins with the present as its status time, while the file still holds the
    // statuses for Saturday.
    store = std::make_unique<CQVIDDataTMP>();
    ASSERT_EQ(store->Init(Root(), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1 << 24), 1);
    l = Load(ids[0]);
    ASSERT_TRUE(l.found);
    EXPECT_EQ(l.layers, 0);
    Request({ids[0]});
    ASSERT_EQ(Store(Reply({now})), 1);
    EXPECT_EQ(sorted(Load(ids[0]).styles), Styles(now));
}

TEST_F(TrafficStore, OlderStatusVersionIsRejected) {
    Request({ids[0]});
    ASSERT_EQ(Store(Reply(Records(1))), 1);
    EXPECT_GT(Load(ids[0]).layers, 0);
    // A newer generation arrives for another tile: the first tile's
    // statuses are of the older one.
    g_tmpNow += 600;
    Request({ids[1]});
    ASSERT_EQ(Store(Reply({Source().Record(ids[1], {g_tmpNow, 0, 0})})), 1);
    EXPECT_EQ(QVIDLatestStatusVersion(), static_cast<uint32_t>(g_tmpNow - g_tmpNow % 300));
    EXPECT_EQ(Load(ids[0]).layers, 0);
    EXPECT_GT(Load(ids[1]).layers, 0);
}

TEST_F(TrafficStore, CleanEmptiesTheFileStoreAndThePastFiles) {
    Request({ids[0]});
    ASSERT_EQ(Store(Reply(Records(1))), 1);
    const std::string past = dir.path() + "/past";
    std::filesystem::create_directories(past);
    // The same two names are put into both folders, so the checks can tell which folder Clean
    // deletes from.
    for (const std::string& folder : {dir.path() + "/tmp", past})
        for (const char* name : {"ITTempidx.tmp", "ITTempdat.tmp"}) tamor_test::WriteFileText(folder + "/" + name, "x");
    // Past root equal to the root: no file deleted.
    CQVDCDirectory c2;
    ASSERT_EQ(store->Init(Root(), Root(), &catalogue, &buffer, &cache, 2, 2000, 1 << 24), 1);
    // A cached entity for the same tile shows that cleaning empties the cache too. Otherwise a
    // deleted tile could still be served from memory.
    cache.Add(ids[0], std::make_shared<CQVDBEntiy>());
    EXPECT_EQ(store->Command(401), 1);
    EXPECT_EQ(cache.GetCount(), 0);
    EXPECT_FALSE(Load(ids[0]).found);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/tmp/ITTempdat.tmp"));
    // The roots are given with their trailing slash, as in Root. Now that the past root differs
    // from the root, its old files are deleted and those of the root stay.
    ASSERT_EQ(store->Init(Root(), CVString((past + "/").c_str()), &catalogue, &buffer, &cache, 2, 2000, 1 << 24), 1);
    EXPECT_EQ(store->Clean(), 1);
    EXPECT_FALSE(std::filesystem::exists(past + "/ITTempidx.tmp"));
    EXPECT_FALSE(std::filesystem::exists(past + "/ITTempdat.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/tmp/ITTempidx.tmp"));
}

TEST_F(TrafficStore, TheFileStoreClosesAndOpensAgainWithItsTiles) {
    Request({ids[0]});
    ASSERT_EQ(Store(Reply(Records(1))), 1);
    EXPECT_EQ(store->CloseStore(), 1);
    EXPECT_EQ(store->ReopenStore(), 1);
    EXPECT_TRUE(Load(ids[0]).found);
    EXPECT_GT(store->Command(400), 0);
    CQVIDDataTMP none;  // never opened: nothing to open again
    EXPECT_EQ(none.ReopenStore(), 0);
}

TEST_F(TrafficStore, MissionsWalkTheListFromItsEnd) {
    // The host is shared by the whole process, so the test clears it again at its end.
    ASSERT_EQ(CQVDBUrl::SetHost(CQVDBUrl::kTrafficHost, CVString("127.0.0.1")), 1);
    std::vector<CQVDBID> many;
    for (int i = 0; i < 450; ++i) {
        CQVDBID id;
        QVIDMakeTileID(1, 16, 1000 + i, 500, &id);
        many.push_back(id);
    }
    std::vector<CQVDBID*> ptrs;
    // The pointers are taken only after the vector is full, because a growing vector would move
    // its elements.
    for (auto& id : many) ptrs.push_back(&id);
    ptrs[449] = nullptr;
    CVArray<CQVDBID> out;
    CQVDBMission mission;
    ASSERT_EQ(store->MakeTrafficMission(ptrs.data(), 450, out, mission), 1);
    // 450 pointers with the last one null leave 449 tiles, of which 400 are taken. The walk starts
    // at index 448, so the first tile chosen has column 1448.
    ASSERT_EQ(out.GetSize(), 400);
    EXPECT_EQ(out[0].column, 1000 + 448);
    EXPECT_EQ(mission.type, 13);
    EXPECT_TRUE(mission.fileName == CVString("ITSBack"));
    std::string url;
    for (int i = 0; i < mission.url.GetLength(); ++i) url += static_cast<char>(mission.url.GetBuffer()[i]);
    EXPECT_NE(url.find("?qt=vtra"), std::string::npos);
    EXPECT_NE(url.find("1448_500_16,0,0|1447_500_16,0,0"), std::string::npos) << url;
    // 29 separators mean 30 tiles in the address, although 400 were chosen. A history mission puts
    // all 400 into one address, with 399 separators.
    EXPECT_EQ(std::count(url.begin(), url.end(), '|'), 29);
    ASSERT_EQ(store->MakeHistoryMission(ptrs.data(), 450, 3, 8, out, mission), 1);
    url.clear();
    for (int i = 0; i < mission.url.GetLength(); ++i) url += static_cast<char>(mission.url.GetBuffer()[i]);
    EXPECT_EQ(std::count(url.begin(), url.end(), '|'), 399);
    EXPECT_NE(url.find("?qt=hisvtra"), std::string::npos);
    CQVDBLocalMission local;
    ASSERT_EQ(store->MakeLocalMission(ptrs.data(), 450, out, local), 1);
    EXPECT_EQ(local.type, 31);
    ASSERT_EQ(local.ids.GetSize(), 400);
    EXPECT_EQ(local.ids[0].x, 1448);
    EXPECT_EQ(local.ids[0].level, 16);
    std::vector<CQVDBID*> nulls(3, nullptr);
    // With only null pointers there is no tile to ask for, and no mission is made.
    EXPECT_EQ(store->MakeLocalMission(nulls.data(), 3, out, local), 0);
    CQVDBUrl::SetHost(CQVDBUrl::kTrafficHost, CVString());
}

TEST(TrafficStatusVersion, RaisedFromManyThreadsKeepsTheLargest) {
    QVIDResetLatestStatusVersion();
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // The threads raise interleaved values, 0, 4, 8 and so on for the first and 1, 5, 9
            // for the second, so they keep competing for the maximum. The largest value of all is
            // 4999 * 4 + 3 = 19999.
            for (uint32_t v = 0; v < 5000; ++v) QVIDRaiseLatestStatusVersion(v * 4 + t);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(QVIDLatestStatusVersion(), 4999u * 4 + 3);
    QVIDResetLatestStatusVersion();
}

TEST(TrafficCache, KeepsAtMostItsLimitDroppingTheOldest) {
    CQVIDCache cache;
    CQVDBID id;
    EXPECT_EQ(cache.Add(id, std::make_shared<CQVDBEntiy>()), 0);  // limit 0: not taken
    EXPECT_EQ(cache.Add(id, nullptr), 0);
    cache.SetLimit(2);
    auto a = std::make_shared<CQVDBEntiy>();
    auto b = std::make_shared<CQVDBEntiy>();
    auto c = std::make_shared<CQVDBEntiy>();
    // The three entities share one id and yet take separate places, so the cache does not merge by
    // id. The third addition pushes out the first entity.
    EXPECT_EQ(cache.Add(id, a), 1);
    EXPECT_EQ(cache.Add(id, b), 1);
    EXPECT_EQ(cache.Add(id, c), 1);
    ASSERT_EQ(cache.GetCount(), 2);
    EXPECT_EQ(cache.elements[0].entity, b);
    EXPECT_EQ(cache.elements[1].entity, c);
    // The dropped entity lives on with whoever still holds it.
    EXPECT_EQ(a.use_count(), 1);
    // Setting a limit empties the cache, even when the new limit would still have room for an
    // entry.
    cache.SetLimit(1);
    EXPECT_EQ(cache.GetCount(), 0);
    EXPECT_EQ(b.use_count(), 1);
}

}  // namespace
