// The panorama tiles: three clients fed from a queue against the stand-in
// street-view service on the loopback server (scripted replies where a test
// needs a particular one), the whole-panorama messages, the store and the
// pictures loaded from it.
#include "framework/mapdata/street/QVSDDataTMP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/FormText.h"
#include "devkit/standin/StandInMapDataService.h"
#include "framework/component/IVHttpClientPoolInterface.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/SqliteRows.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/ReplyGate.h"
#include "tools/datagen/StreetViewPanoramas.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using tamor_devkit::HttpReply;

// The bound only stops a hang: a loaded machine may take seconds per tile.
bool EventuallyTmp(const std::function<bool()>& done, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        tamor_platform::MainQueue::RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

HttpReply Scripted(const std::string& body) {
    HttpReply r = HttpReply::Ok(body);
    r.ranges = true;
    return r;
}

// A reply that never comes: the tile stays in flight.
HttpReply Silent() {
    HttpReply r = HttpReply::Ok("");
    r.raw = "";
    r.ending = HttpReply::Ending::kSilent;
    r.endAfter = 0;
    return r;
}

// Messages 65289 (60, 69, 70) as the main thread receives them.
struct TileMessages : _tamor_vi::CVMsgObserver {
    std::mutex lock;
    std::vector<std::pair<int, int>> seen;
    int Update(unsigned id, unsigned p1, int p2) override {
        std::lock_guard<std::mutex> hold(lock);
        if (id == 65289 && (p1 == 60 || p1 == 69 || p1 == 70)) seen.emplace_back(static_cast<int>(p1), p2);
        return 0;
    }
    int Count(int event, int value) {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const auto& m : seen) n += m.first == event && m.second == value;
        return n;
    }
};

std::string TmpText(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetBuffer()[i]);
    return out;
}

class PanoramaTiles : public ::testing::Test {
protected:
    void SetUp() override {
        CVComponentRegistry::UnregisterAll();
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
        _tamor_vi::CVMsg::Init();
        _tamor_vi::CVMsg::AttachMsgObserver(65289, &messages);
        _tamor_vi::CVHttpClient::StartSocketManager();
        std::string err;
        ASSERT_TRUE(service.Load("tiny", 7, &err)) << err;
        ASSERT_GT(service.Panoramas().size(), 3u);
        service.Attach(server);
        CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString(("127.0.0.1:" + std::to_string(server.port())).c_str()));
        tiles = std::make_unique<CQVSDDataTMP>();
        ASSERT_EQ(tiles->GetClientCount(), 3);
        ASSERT_EQ(tiles->Init(CVString((dir.path() + "/tmp/").c_str()), CVString(), &catalogue, &buffer, &cache, 2,
                              2000, 1 << 24),
                  1);
        cache.SetLimit(1);
    }
    void TearDown() override {
        gate.Open();  // a failed test may leave requests held
        tiles.reset();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&messages);
        server.stop();
        tamor_platform::MainQueue::RunPending();
        CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString());
        CVComponentRegistry::UnregisterAll();
    }
    // The panorama's tiles: level 3's eight, level 2's two, level 1's one.
    std::vector<CQVDBID> Ids(int panorama) {
        const std::string id = service.Panoramas()[static_cast<std::size_t>(panorama)].id;
        CQVSDQuery q;
        EXPECT_EQ(q.SetCurrentID(CVString(id.c_str())), 1);
        std::vector<CQVDBID> v;
        for (int level : {3, 2, 1}) {
            const CVRect all(0, 180, 360, 0);
            CQVDBIDArray out;
            EXPECT_EQ(q.GetTileIDs(level, &all, out, 0, 0), 1);
            for (int i = 0; i < out.GetSize(); ++i) v.push_back(out[i]);
        }
        return v;
    }
    // The list as the front hands it over: the nearest last.
    int Request(std::vector<CQVDBID>& ids) {
        std::vector<CQVDBID*> list;
        for (std::size_t i = ids.size(); i-- > 0;) list.push_back(&ids[i]);
        return tiles->RequestTiles(list.data(), static_cast<int>(list.size()));
    }
    bool AllStored(const std::vector<CQVDBID>& ids) {
        return EventuallyTmp([&] {
            for (const CQVDBID& id : ids)
                if (!tiles->IsStored(id)) return false;
            return true;
        });
    }
    std::string Query(std::size_t i) {
        const std::string t = server.requests()[i].target;
        return t.substr(t.find('?') + 1);
    }

    tamor_test::TempDir dir;
    tamor_devkit::LoopbackHttpServer server;
    tamor_devkit::StandInMapDataService service;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    CQVSDCache cache;
    std::unique_ptr<CQVSDDataTMP> tiles;
    TileMessages messages;
    tamor_test::ReplyGate gate;
};

TEST_F(PanoramaTiles, TenTilesGoOutThreeAtOnceThenOneByOneAndAreStoredWhole) {
    std::vector<CQVDBID> ids = Ids(1);
    ASSERT_EQ(ids.size(), 11u);
    ids.resize(10);  // no whole-panorama tile here
    server.setHandler([this](const tamor_devkit::ReceivedRequest& r) {
        gate.Enter();
        return service.Answer(r);
    });
    ASSERT_EQ(Request(ids), 1);
    // Three go out at once; each tile that ends frees its client for the
    // next one of the list, so three stay out while the list lasts.
    for (int let = 0; let < 10; ++let) {
        ASSERT_TRUE(gate.WaitHeld(std::min(3, 10 - let))) << let << " let go";
        // While tiles are out, those stored so far are not committed one by one.
        if (let == 5) EXPECT_EQ(tamor_test::CommittedRows(dir.path(), "SSDTempdat.sdb", "SSDTempdat"), 0);
        gate.LetOneGo();
    }
    ASSERT_TRUE(AllStored(ids));
    ASSERT_TRUE(EventuallyTmp([&] { return tiles->GetWaitingCount() == 0; })) << "emptied when the last one ended";
    // The pass's tiles are written in one transaction, committed once none
    // is out any more.
    EXPECT_TRUE(
        EventuallyTmp([&] { return tamor_test::CommittedRows(dir.path(), "SSDTempdat.sdb", "SSDTempdat") == 10; }));
    EXPECT_EQ(gate.Most(), 3) << "never more than the three clients at once";
    ASSERT_EQ(server.requestCount(), 10u) << "each tile asked once";
    // The first three are the list's first three (their requests arrive in
    // any order); every later one is the next of the list. A tile is named
    // by its level ("z") and place ("pos") together.
    auto asked = [&](std::size_t i) {
        const std::string q = Query(i);
        return tamor_devkit::FormField(q, "z") + " " + tamor_devkit::FormField(q, "pos");
    };
    auto tile = [&](std::size_t i) {
        CVString key;
        ids[i].GetSDTileKey(key);
        return std::to_string(ids[i].dataLevel == 3 ? 3 : 2) + " " + TmpText(key);
    };
    EXPECT_EQ((std::set<std::string>{asked(0), asked(1), asked(2)}),
              (std::set<std::string>{tile(0), tile(1), tile(2)}));
    for (std::size_t i = 3; i < 10; ++i) EXPECT_EQ(asked(i), tile(i)) << i;
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(tamor_devkit::FormField(Query(i), "qt"), "pdata");
        EXPECT_EQ(tamor_devkit::FormField(Query(i), "sid"), service.Panoramas()[1].id);
    }
    EXPECT_TRUE(EventuallyTmp([&] { return messages.Count(60, 0) == 10; }));
    EXPECT_EQ(messages.Count(69, 0), 0);
    // Kept byte for byte under the cache key; loaded as a 256 x 256 picture.
    CVString key;
    ids[4].GetSDCacheKey(key);
    EXPECT_EQ(TmpText(key),
              service.Panoramas()[1].id + "_3_" + std::to_string(ids[4].row) + "_" + std::to_string(ids[4].column));
    void* bytes = nullptr;
    int length = 0;
    ASSERT_EQ(tiles->GetStore()->Get(key, bytes, length), 1);
    const std::vector<unsigned char> jpeg =
        service.PanoramaTile(service.Panoramas()[1].id, 3, ids[4].row, ids[4].column);
    EXPECT_EQ(
        std::vector<unsigned char>(static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + length),
        jpeg);
    VFREE(bytes);
    QVDDEntityRef e = tiles->LoadImageEntity(ids[4]);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->GetGeoLayerCount(), 1);
    CQVDBGeoObjSet** sets = nullptr;
    ASSERT_EQ(e->GetGeoLayers()[0]->GetObjSets(&sets), 1);
    int w = 0, h = 0, bpp = 0;
    ASSERT_NE(static_cast<CQVDBGeoImage*>(sets[0]->GetData()[0])->GetImage(&w, &h, &bpp), nullptr);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(bpp, 24);
}

TEST_F(PanoramaTiles, ANewPassWhileTilesAreOutAsksEachTileOnce) {
    std::vector<CQVDBID> ids = Ids(1);
    server.setHandler([this](const tamor_devkit::ReceivedRequest& r) {
        gate.Enter();
        return service.Answer(r);
    });
    std::vector<CQVDBID> four(ids.begin(), ids.begin() + 4);
    ASSERT_EQ(Request(four), 1);
    ASSERT_TRUE(gate.WaitHeld(3));
    // A new pass while every client is busy queues the three tiles out
    // again: each one ends before a client takes it from the queue.
    std::vector<CQVDBID> five(ids.begin(), ids.begin() + 5);
    ASSERT_EQ(Request(five), 1);
    EXPECT_EQ(tiles->GetQueued(), 5);
    gate.Open();
    ASSERT_TRUE(AllStored(five));
    ASSERT_TRUE(EventuallyTmp([&] { return tiles->GetInFlight() == 0 && tiles->GetQueued() == 0; }));
    std::multiset<std::string> asked;
    for (const tamor_devkit::ReceivedRequest& r : server.requests()) {
        const std::string q = r.target.substr(r.target.find('?') + 1);
        asked.insert(tamor_devkit::FormField(q, "z") + " " + tamor_devkit::FormField(q, "pos"));
    }
    EXPECT_EQ(asked.size(), 5u);
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), 5u) << "a tile asked twice";
    EXPECT_TRUE(EventuallyTmp([&] { return messages.Count(60, 0) >= 5; }));
    tamor_platform::MainQueue::RunPending();
    EXPECT_EQ(messages.Count(60, 0), 5) << "a tile stored twice";
}

TEST_F(PanoramaTiles, PassesRacingTheEndsOfTilesLoseNoTileAndAskNoneTwice) {
    // Each new pass queues the tiles still out again and hands tiles to
    // idle clients on the caller's thread, while a client whose tile ends
    // takes the next one on its own thread: every tile is stored, none is
    // asked twice, and no client is left busy.
    std::vector<CQVDBID> ids = Ids(1);
    ids.resize(10);
    std::size_t before = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        for (std::size_t n = 1; n <= ids.size(); ++n) {
            std::vector<CQVDBID> pass(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
            Request(pass);
        }
        ASSERT_TRUE(AllStored(ids));
        ASSERT_TRUE(EventuallyTmp([&] { return tiles->GetInFlight() == 0 && tiles->GetQueued() == 0; }));
        const std::vector<tamor_devkit::ReceivedRequest> got = server.requests();
        std::set<std::string> asked;
        for (std::size_t i = before; i < got.size(); ++i) {
            const std::string q = got[i].target.substr(got[i].target.find('?') + 1);
            EXPECT_TRUE(asked.insert(tamor_devkit::FormField(q, "z") + " " + tamor_devkit::FormField(q, "pos")).second)
                << "asked twice: " << q;
        }
        EXPECT_EQ(asked.size(), ids.size());
        before = got.size();
        ASSERT_EQ(tiles->Command(711, nullptr, nullptr), 1);
    }
}

TEST_F(PanoramaTiles, ThreeInFlightTheSameListAgainDoesNothingOneNewIdRestarts) {
    for (int i = 0; i < 20; ++i) server.enqueue(Silent());
    std::vector<CQVDBID> ids = Ids(2);
    ids.resize(6);
    ASSERT_EQ(Request(ids), 1);
    ASSERT_TRUE(server.waitForRequests(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(tiles->GetInFlight(), 3);
    EXPECT_EQ(tiles->GetQueued(), 3);
    EXPECT_EQ(tiles->GetWaitingCount(), 6);
    EXPECT_EQ(Request(ids), 0) << "the same list";
    std::vector<CQVDBID> more = ids;
    more.push_back(Ids(2)[6]);
    EXPECT_EQ(Request(more), 1) << "one new id restarts the pass";
    EXPECT_EQ(tiles->GetWaitingCount(), 7);
    EXPECT_EQ(tiles->GetQueued(), 7) << "the whole list queued again; busy clients go on";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(PanoramaTiles, WholePanoramaAnnouncedOnceAndItsFailureEndsIt) {
    std::vector<CQVDBID> ids = Ids(0);
    CQVDBID whole = ids.back();
    ASSERT_TRUE(CQVSDDataTMP::IsWholePanorama(whole));
    server.enqueue(HttpReply::Status(503));
    std::vector<CQVDBID> one{whole};
    ASSERT_EQ(Request(one), 1);
    ASSERT_TRUE(EventuallyTmp([&] { return messages.Count(70, -1) == 1; }));
    EXPECT_EQ(messages.Count(69, 0), 1);
    EXPECT_EQ(tiles->GetWholeFlag(), 0);
    EXPECT_FALSE(tiles->IsStored(whole));
    // Asked again (the waiting list emptied): announced again, then stored.
    ASSERT_TRUE(EventuallyTmp([&] { return tiles->GetWaitingCount() == 0; }));
    ASSERT_EQ(Request(one), 1);
    ASSERT_TRUE(EventuallyTmp([&] { return messages.Count(60, 1) == 1; }));
    EXPECT_EQ(messages.Count(69, 0), 2);
    EXPECT_EQ(messages.Count(70, 0), 1);
    EXPECT_EQ(messages.Count(70, -1), 1);
    EXPECT_TRUE(tiles->IsStored(whole));
    EXPECT_EQ(tiles->RequestPriority(whole), 1) << "stored already";
}

TEST_F(PanoramaTiles, RepliesThatAreNoTilesGiveFailuresOnly) {
    std::vector<CQVDBID> ids = Ids(3);
    // the reply, whether a record is kept
    const struct {
        const char* what;
        HttpReply reply;
        bool stored;
    } cases[] = {
        {"an empty body", Scripted(""), false},
        {"not found", HttpReply::Status(404), false},
        {"a server error", HttpReply::Status(500), false},
        {"text instead of a picture", Scripted("{\"error\":404}"), true},
        {"a cut picture", Scripted(std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)), true},
    };
    int n = 0;
    for (const auto& c : cases) {
        server.setHandler([&](const tamor_devkit::ReceivedRequest&) { return c.reply; });
        std::vector<CQVDBID> one{ids[static_cast<std::size_t>(n++)]};
        ASSERT_EQ(Request(one), 1) << c.what;
        ASSERT_TRUE(EventuallyTmp([&] { return tiles->GetWaitingCount() == 0 && tiles->GetInFlight() == 0; }))
            << c.what;
        EXPECT_EQ(tiles->IsStored(one[0]) != 0, c.stored) << c.what;
        EXPECT_TRUE(EventuallyTmp([&] { return messages.Count(60, 0) == (c.stored ? 1 : 0); })) << c.what;
        // Loading never yields a picture; a bad record goes from the store.
        EXPECT_FALSE(tiles->LoadImageEntity(one[0])) << c.what;
        EXPECT_FALSE(tiles->IsStored(one[0])) << c.what;
        tamor_platform::MainQueue::RunPending();
        std::lock_guard<std::mutex> hold(messages.lock);
        messages.seen.clear();
    }
}

TEST_F(PanoramaTiles, AReplyReplacesAnOldRecordAStoredTileIsNotAskedAgainAndCleanEmptiesAll) {
    std::vector<CQVDBID> ids = Ids(1);
    std::vector<CQVDBID> one{ids[0]};
    CVString key;
    one[0].GetSDCacheKey(key);
    server.setHandler([this](const tamor_devkit::ReceivedRequest& r) {
        gate.Enter();
        return service.Answer(r);
    });
    ASSERT_EQ(Request(one), 1);
    ASSERT_TRUE(gate.WaitHeld(1));
    // A record appears under the tile's key while its request is out: the
    // reply replaces it, one entry stays.
    ASSERT_EQ(tiles->GetStore()->Put(key, "old", 3), 1);
    gate.Open();
    ASSERT_TRUE(EventuallyTmp([&] { return messages.Count(60, 0) == 1 && tiles->GetInFlight() == 0; }));
    EXPECT_EQ(tiles->GetStore()->GetCount(), 1);
    void* bytes = nullptr;
    int length = 0;
    ASSERT_EQ(tiles->GetStore()->Get(key, bytes, length), 1);
    EXPECT_EQ(
        std::vector<unsigned char>(static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + length),
        service.PanoramaTile(service.Panoramas()[1].id, 3, one[0].row, one[0].column));
    VFREE(bytes);
    ASSERT_TRUE(EventuallyTmp([&] { return tiles->GetWaitingCount() == 0; }));
    const int size = tiles->Command(710, nullptr, nullptr);
    EXPECT_GT(size, 0);
    // Asked again once stored: a new pass that sends nothing.
    ASSERT_EQ(Request(one), 1);
    EXPECT_EQ(tiles->GetInFlight(), 0);
    EXPECT_EQ(tiles->GetQueued(), 0);
    EXPECT_EQ(tiles->GetWaitingCount(), 0) << "the pass ended with its queue";
    EXPECT_EQ(server.requestCount(), 1u);
    tamor_platform::MainQueue::RunPending();
    EXPECT_EQ(messages.Count(60, 0), 1);
    EXPECT_EQ(tiles->GetStore()->GetCount(), 1);
    QVDDEntityRef e = tiles->LoadImageEntity(one[0]);
    ASSERT_TRUE(e);
    ASSERT_EQ(cache.Add(one[0], e), 1);
    EXPECT_EQ(tiles->Command(711, nullptr, nullptr), 1);
    EXPECT_FALSE(tiles->IsStored(one[0]));
    EXPECT_FALSE(cache.Find(one[0]));
    EXPECT_EQ(tiles->Command(708, nullptr, nullptr), 0);
    // 700 and 709 keep the current panorama id.
    CVString id("S1-2"), back;
    EXPECT_EQ(tiles->Command(700, &id, nullptr), 1);
    EXPECT_EQ(tiles->Command(709, nullptr, &back), 1);
    EXPECT_EQ(TmpText(back), "S1-2");
}

TEST_F(PanoramaTiles, APriorityTileWithEveryClientBusyTakesTheFirstClient) {
    for (int i = 0; i < 3; ++i) server.enqueue(Silent());
    std::vector<CQVDBID> ids = Ids(2);
    std::vector<CQVDBID> three(ids.begin(), ids.begin() + 3);
    ASSERT_EQ(Request(three), 1);
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_EQ(tiles->GetInFlight(), 3);
    const CQVDBID whole = ids.back();
    EXPECT_EQ(tiles->RequestPriority(whole), 0);
    ASSERT_TRUE(server.waitForRequests(4));
    EXPECT_EQ(tamor_devkit::FormField(Query(3), "z"), "1");
    ASSERT_TRUE(EventuallyTmp([&] { return messages.Count(60, 1) == 1; }));
    EXPECT_EQ(messages.Count(69, 0), 1);
    EXPECT_EQ(messages.Count(70, 0), 1);
    EXPECT_TRUE(tiles->IsStored(whole));
    EXPECT_EQ(tiles->RequestPriority(whole), 1);
    // Client 0's tile waits again behind the queue: it goes out once client
    // 0 is free.
    ASSERT_TRUE(server.waitForRequests(5));
    CVString key;
    three[0].GetSDTileKey(key);
    EXPECT_EQ(tamor_devkit::FormField(Query(4), "pos"), TmpText(key));
}

TEST_F(PanoramaTiles, IdsWithoutANameAreNotAsked) {
    std::vector<CQVDBID> ids = Ids(1);
    std::memset(ids[0].name, 0, sizeof ids[0].name);
    std::vector<CQVDBID> one{ids[0]};
    ASSERT_EQ(Request(one), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(tiles->GetInFlight(), 0);
}

TEST(PanoramaIdQueue, KeepsOrderAndEachTileOnce) {
    CQVSDIDQueue q;
    CQVDBID a, b, c;
    a.dataLevel = b.dataLevel = c.dataLevel = 3;
    a.column = 1, b.column = 2, c.column = 1;
    std::strcpy(a.name, "p"), std::strcpy(b.name, "p"), std::strcpy(c.name, "q");
    _tamor_vi::CVArray<CQVDBID> none;
    EXPECT_EQ(q.AddAll(none), 0);
    q.AddTail(a);
    q.AddTail(b);
    q.AddTail(a);
    q.AddTail(c);  // another panorama's tile at the same place
    q.AddHead(b);
    EXPECT_EQ(q.GetCount(), 4);
    CQVDBID out;
    const int32_t columns[] = {2, 1, 2, 1};
    for (int32_t column : columns) {
        ASSERT_EQ(q.PopHead(&out), 1);
        EXPECT_EQ(out.column, column);
    }
    EXPECT_EQ(out.name[0], 'q');
    EXPECT_EQ(q.PopHead(&out), 0);
}

}  // namespace
