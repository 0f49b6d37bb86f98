// The street-road kind: the front over the street-view areas, the store's
// three clients and queue against the stand-in street-view service on the
// loopback server (scripted replies where a test needs a particular one),
// the area question and its messages, and the stored pictures.
#include "framework/mapdata/street/QVSGQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/FormText.h"
#include "devkit/standin/StandInMapDataService.h"
#include "framework/component/IVHttpClientPoolInterface.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/SqliteRows.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/ReplyGate.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/ImageWriter.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/StreetRoadImagery.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using tamor_devkit::HttpReply;

const tamor_datagen::RegionModel& Model() {
    static tamor_datagen::RegionModel model = [] {
        tamor_datagen::RegionModel m;
        tamor_datagen::GenerateRegion("tiny", 7, &m);
        return m;
    }();
    return model;
}

// The bound only stops a hang: a loaded machine may take seconds per tile.
bool Eventually(const std::function<bool()>& done, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // The test thread plays the main thread: posted messages reach their observers while this
        // runs the queue, so a plain sleep would wait for them in vain.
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

// The values of message 65289 (61, N) as the main thread receives them.
struct AreaMessages : _tamor_vi::CVMsgObserver {
    // Guards values, which Update fills and the test reads through Count and Last.
    std::mutex lock;
    std::vector<int> values;
    int Update(unsigned id, unsigned p1, int p2) override {
        std::lock_guard<std::mutex> hold(lock);
        if (id == 65289 && p1 == kQVSGAreaEvent) values.push_back(p2);
        return 0;
    }
    int Count() {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(values.size());
    }
    int Last() {
        std::lock_guard<std::mutex> hold(lock);
        // The -100 is none of the values the tests expect, so a missing message cannot pass for an
        // answer.
        return values.empty() ? -100 : values.back();
    }
};

// Runs a real front, store and HTTP pool against a local server, with a catalogue written to a
// temporary directory. Tests reach the store directly to inspect its three clients or to feed them
// events by hand.
class StreetRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is global, so whatever an earlier test registered is dropped first.
        CVComponentRegistry::UnregisterAll();
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        // The pool has to be registered before Make builds a front: a store created without it has
        // no clients, as WithoutAClientNothingIsAsked shows.
        CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
        _tamor_vi::CVMsg::Init();
        _tamor_vi::CVMsg::AttachMsgObserver(65289, &messages);
        _tamor_vi::CVHttpClient::StartSocketManager();
        void* out = nullptr;
        ASSERT_EQ(
            CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &out),
            VCOM_OK);
        pool = static_cast<IVHttpClientPoolInterface*>(out);
        std::string err;
        tamor_datagen::Catalog catalog;
        ASSERT_TRUE(tamor_datagen::BuildCatalog(Model(), &catalog, &err)) << err;
        ASSERT_TRUE(tamor_datagen::WriteCatalogFiles(catalog, dir.path() + "/cfg/", &err)) << err;
        // Reads the files written just above, so the order of these two steps matters.
        ASSERT_EQ(catalogue.Init(CVString((dir.path() + "/cfg/").c_str()), CVString((dir.path() + "/vmp/").c_str()),
                                 CVString((dir.path() + "/tmp/").c_str())),
                  1);
        areas = tamor_datagen::StreetViewAreas(catalog);
        ASSERT_FALSE(areas.empty());
        // The middle of the first area is the origin of nearly all views in these tests, which
        // keeps them inside street-view ground.
        cx = (areas[0].left + areas[0].right) / 2;
        cy = (areas[0].bottom + areas[0].top) / 2;
        ASSERT_TRUE(service.Load("tiny", 7, &err)) << err;
        service.Attach(server);
        // The host is static state of CQVDBUrl. It needs the server's port, which is chosen at run
        // time, and TearDown sets it back to empty.
        CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString(("127.0.0.1:" + std::to_string(server.port())).c_str()));
        Make(1);
    }
    // Also runs when SetUp stopped at a failed assertion, hence the check of pool. The front goes
    // first, while the pool, server and catalogue it works with still exist; the observer is
    // detached before the queue is drained, so late messages do not reach it.
    void TearDown() override {
        gate.Open();  // a failed test may leave requests held
        front.reset();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&messages);
        if (pool) pool->Release();
        server.stop();
        tamor_platform::MainQueue::RunPending();
        CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString());
        CVComponentRegistry::UnregisterAll();
    }
    void Make(int quality) {
        // The old front is destroyed before the new one is initialised, so two stores do not work
        // on the same directory at once.
        front.reset();
        front = std::make_unique<CQVSGQuery>();
        const CVString root((dir.path() + "/").c_str());
        // After the buffer come extra 0, a cache limit of 1, store memory 2, 2000 files and a
        // store size of 1 << 24. The small cache and memory limits are part of what the tests run
        // under.
        ASSERT_EQ(front->Init(root, root, CVString((dir.path() + "/tmp/").c_str()), CVString(), &catalogue, &buffer, 0,
                              1, 2, 2000, 1 << 24, quality),
                  1);
    }
    CQVSGDataTMP& Store() { return front->GetDataset().GetStore(); }
    // n level-19 tiles from the area's middle eastward.
    std::vector<CQVDBID> Tiles(int n, int level = 19) {
        // The side of a tile in map units: 1 << 7 = 128 at level 19, 1 << 9 = 512 at level 17.
        const int64_t side = int64_t{1} << (26 - level);
        // The order is left, top, right, bottom, with top the larger y. The view is n tiles wide
        // and one high.
        const CVRect view(static_cast<int>(cx), static_cast<int>(cy + side), static_cast<int>(cx + n * side),
                          static_cast<int>(cy));
        CQVDBIDArray all;
        EXPECT_EQ(CQVSGQuery::GetSGTileIDs(level, &view, all, 0), 1);
        std::vector<CQVDBID> v(all.GetData(), all.GetData() + all.GetSize());
        // The area's middle need not lie on a tile edge, so the view can touch more than n tiles;
        // the surplus is cut off.
        v.resize(static_cast<std::size_t>(n));
        return v;
    }
    // Hands the ids over back to front, because the store starts with the end of the list. For
    // five ids it gets 4, 3, 2, 1, 0 and sends 0, 1 and 2 first, so callers can think of ids[0] as
    // the first to go.
    int Request(std::vector<CQVDBID>& ids) {
        std::vector<CQVDBID*> list;
        for (std::size_t i = ids.size(); i-- > 0;) list.push_back(&ids[i]);
        return Store().Request(list.data(), static_cast<int>(list.size()));
    }
    // Polls until each tile has a record. Replies arrive in any order, so the whole list is looked
    // at again on each round.
    bool AllStored(const std::vector<CQVDBID>& ids) {
        return Eventually([&] {
            for (const CQVDBID& id : ids)
                if (!Store().IsStored(&id)) return false;
            return true;
        });
    }
    // A square around the point, its corners running from the lower left over the upper left and
    // upper right to the lower right. A half of 300 gives a square 600 units wide.
    _tamor_vi::tagQuadrangle Around(int64_t x, int64_t y, int half) {
        return {{static_cast<int>(x - half), static_cast<int>(y - half)},
                {static_cast<int>(x - half), static_cast<int>(y + half)},
                {static_cast<int>(x + half), static_cast<int>(y + half)},
                {static_cast<int>(x + half), static_cast<int>(y - half)}};
    }

    tamor_test::TempDir dir;
    tamor_devkit::LoopbackHttpServer server;
    tamor_devkit::StandInMapDataService service;
    // The front is given pointers to the catalogue and the buffer, so both are declared before it
    // and outlive it.
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    std::unique_ptr<CQVSGQuery> front;
    // Owned by the fixture as a counted reference: CreateInstance hands it out and TearDown
    // releases it.
    IVHttpClientPoolInterface* pool = nullptr;
    AreaMessages messages;
    tamor_test::ReplyGate gate;
    std::vector<tamor_datagen::StreetViewArea> areas;
    int64_t cx = 0, cy = 0;
};

TEST_F(StreetRoad, FrontAnswersInsideTheAreasOnly) {
    // Nothing can be fetched here, so the ids come from the catalogue and the tile grid alone.
    server.setHandler([](const tamor_devkit::ReceivedRequest&) { return HttpReply::Status(404); });
    const _tamor_vi::tagQuadrangle quad = Around(cx, cy, 600);
    CQVDBIDArray out, again;
    ASSERT_EQ(front->QueryIDs(19, &quad, out, 0), 1);
    // The view is 1200 units wide and a tile 128, so it spans at least ten columns and ten rows;
    // 50 leaves ample room.
    ASSERT_GT(out.GetSize(), 50);
    _tamor_vi::_VPoint centre{static_cast<int>(cx), static_cast<int>(cy)};
    for (int i = 0; i < out.GetSize(); ++i) {
        EXPECT_EQ(out[i].kind, static_cast<unsigned>(QV_KIND_STREET_ROAD));
        if (i > 0) {
            // Each id is compared with the one before it: the answer is ordered from the view's
            // centre outward, and equal distances are allowed.
            EXPECT_LE(CQVImageryFront::CompareTileDistance(&out[i - 1], &out[i], &centre), 0);
        }
    }
    ASSERT_EQ(front->QueryIDs(19, &quad, again, 0), 1);
    EXPECT_EQ(front->GetCatalogueLookups(), 1) << "the same view reuses its answer";
    // Outside every street-view area: nothing.
    int64_t east = areas[0].right;
    // Takes the easternmost edge of all areas, since a point east of the first one alone could lie
    // in another.
    for (const auto& a : areas) east = std::max(east, a.right);
    const _tamor_vi::tagQuadrangle far = Around(east + 100000, cy, 600);
    CQVDBIDArray none;
    // Asking for one coarser level does not help either: this kind offers no coarser substitutes.
    EXPECT_EQ(front->QueryIDs(19, &far, none, 1), 0);
    EXPECT_EQ(none.GetSize(), 0);
}

// Follows one request from the queue over the three clients into the database and back out as a
// picture. The gate holds each request at the server, so the test decides when a client becomes
// free.
TEST_F(StreetRoad, FiveTilesGoOutThreeThenTwoAndAreStoredWhole) {
    std::vector<CQVDBID> ids = Tiles(5);
    server.setHandler([this](const tamor_devkit::ReceivedRequest& r) {
        gate.Enter();
        return service.Answer(r);
    });
    ASSERT_EQ(Request(ids), 1);
    // Three go out at once; each tile that ends frees its client for the
    // next one of the list.
    for (int let = 0; let < 5; ++let) {
        // The number held is 3, 3, 3, 2, 1 over the five rounds: the queue refills the clients
        // twice, then runs dry. Waiting for the full number before letting one go also makes the
        // fourth request arrive before the fifth.
        ASSERT_TRUE(gate.WaitHeld(std::min(3, 5 - let))) << let << " let go";
        // While tiles are out, those stored so far are not committed one by one.
        if (let == 3) EXPECT_EQ(tamor_test::CommittedRows(dir.path(), "SSGTempdat.sdb", "SSGTempdat"), 0);
        gate.LetOneGo();
    }
    ASSERT_TRUE(AllStored(ids));
    // The view's tiles are written in one transaction, committed once
    // nothing waits or runs.
    EXPECT_TRUE(Eventually([&] { return tamor_test::CommittedRows(dir.path(), "SSGTempdat.sdb", "SSGTempdat") == 5; }));
    EXPECT_EQ(gate.Most(), 3) << "never more than the three clients at once";
    const auto requests = server.requests();
    // Exactly one request per tile, so nothing was asked twice.
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& r : requests) EXPECT_NE(r.target.find("qt=proad"), std::string::npos) << r.target;
    // The three first requests name the three nearest tiles (the list's
    // order, on three clients at once; their requests arrive in any order),
    // the other two follow in the list's order.
    auto keyOf = [](const CQVDBID& id) {
        // Copies the key to a narrow string character by character, which is enough for comparing
        // it with the id field of a request.
        CVString key;
        id.GetDOMTileKey(key);
        std::string k;
        for (int i = 0; i < key.GetLength(); ++i) k += static_cast<char>(key.GetBuffer()[i]);
        return k;
    };
    auto asked = [&](std::size_t i) {
        // The id field is read from the part of the target after the question mark.
        return tamor_devkit::FormField(requests[i].target.substr(requests[i].target.find('?') + 1), "id");
    };
    // Sets, because the first three requests run side by side and only their membership is fixed.
    std::set<std::string> first, nearest;
    for (std::size_t i = 0; i < 3; ++i) {
        first.insert(asked(i));
        nearest.insert(keyOf(ids[i]));
    }
    EXPECT_EQ(first, nearest);
    // From here the order is strict: each of these requests had to wait for a client to be let go,
    // and only one was let go at a time.
    EXPECT_EQ(asked(3), keyOf(ids[3]));
    EXPECT_EQ(asked(4), keyOf(ids[4]));
    const std::string k0 = keyOf(ids[0]);
    EXPECT_EQ(service.roadTilesServed(), 5);
    // Stored whole: the record is the service's PNG.
    CVString store;
    ids[0].GetDOMCacheKey(store);
    void* bytes = nullptr;
    int length = 0;
    ASSERT_EQ(front->GetStore()->Get(store, bytes, length), 1);
    const std::vector<unsigned char> png = service.StreetRoadTile(19, k0);
    EXPECT_EQ(length, static_cast<int>(png.size()));
    // Get hands over a buffer that the caller has to free.
    VFREE(bytes);
    // Loaded: one picture layer of 256 x 256 RGBA.
    QVDDEntityRef e = front->GetDataset().GetEntity(&ids[0]);
    // The cache holds nothing yet for this tile, so GetEntity loads the stored record and decodes
    // it.
    ASSERT_TRUE(e);
    ASSERT_EQ(e->GetGeoLayerCount(), 1);
    CQVDBGeoObjSet** sets = nullptr;
    ASSERT_EQ(e->GetGeoLayers()[0]->GetObjSets(&sets), 1);
    int w = 0, h = 0, bpp = 0;
    ASSERT_NE(static_cast<CQVDBGeoImage*>(sets[0]->GetData()[0])->GetImage(&w, &h, &bpp), nullptr);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(bpp, 32);
}

TEST_F(StreetRoad, ThreeInFlightAtOnceTheSameRequestAgainSendsNothing) {
    // More silent replies than the three clients can take, so a request too many would also stay
    // open and show in the count.
    for (int i = 0; i < 8; ++i) server.enqueue(Silent());
    std::vector<CQVDBID> ids = Tiles(5);
    ASSERT_EQ(Request(ids), 1);
    ASSERT_TRUE(server.waitForRequests(3));
    // Leaves a wrongly sent fourth request time to arrive before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(Store().GetInFlight(), 3);
    // Five tiles asked less three in flight leaves two waiting.
    EXPECT_EQ(Store().GetQueued(), 2);
    EXPECT_EQ(Request(ids), 0) << "the same tiles in flight";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.requestCount(), 3u);
}

// Tests the address builder alone, so no server or store is needed. Only qualities 1 and 2 add a
// style; for the neighbouring values 0 and 3 the parameter has to be missing altogether.
TEST(StreetRoadUrl, QualityChoosesTheStyle) {
    CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString("h:1"));
    // quality, the style parameter
    const struct {
        int quality;
        const char* style;
    } cases[] = {{2, "&style=ph"}, {1, "&style=pl"}, {0, nullptr}, {3, nullptr}};
    for (const auto& c : cases) {
        CVString url;
        CQVDBUrl builder;
        ASSERT_EQ(builder.GetStreetRoadUrl(url, 17, CVString("12_34"), c.quality), 1);
        std::string s;
        for (int i = 0; i < url.GetLength(); ++i) s += static_cast<char>(url.GetBuffer()[i]);
        EXPECT_NE(s.find("?qt=proad&id=12_34&l=17"), std::string::npos) << s;
        if (c.style) {
            EXPECT_NE(s.find(c.style), std::string::npos) << c.quality << " " << s;
        } else {
            EXPECT_EQ(s.find("style"), std::string::npos) << c.quality << " " << s;
        }
    }
    // The host is shared by the whole process, so it is emptied again for the tests that follow.
    CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString());
}

TEST_F(StreetRoad, TheStoreSendsItsQuality) {
    // Replaces the fixture's front, which was made with quality 1, so the style seen below can
    // only come from this setting.
    Make(2);
    std::vector<CQVDBID> ids = Tiles(1);
    ASSERT_EQ(Request(ids), 1);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_NE(server.requests()[0].target.find("&style=ph"), std::string::npos);
}

// The posted value is 1 for a positive point count, 0 for a reply that shows none or cannot be
// used, 2 for a failed request and 3 for a check-code mismatch. An error other than 0 outweighs a
// count of 3, and a count given as text is not taken as a number.
TEST_F(StreetRoad, AreaRepliesPostTheirAnswer) {
    // the reply, the value of (61, N)
    const struct {
        const char* what;
        HttpReply reply;
        int value;
    } cases[] = {
        {"panoramas", Scripted(R"({"result":{"error":0},"content":{"ptcnt":3}})"), 1},
        {"names in another case", Scripted(R"({"Result":{"ERROR":0},"CONTENT":{"PtCnt":2}})"), 1},
        {"no points", Scripted(R"({"result":{"error":0},"content":{"ptcnt":0}})"), 0},
        {"an error", Scripted(R"({"result":{"error":1},"content":{"ptcnt":3}})"), 0},
        {"no result", Scripted(R"({"content":{"ptcnt":3}})"), 0},
        {"a count that is text", Scripted(R"({"result":{"error":0},"content":{"ptcnt":"3"}})"), 0},
        {"unreadable", Scripted("{\"result\":"), 0},
        {"a failure", HttpReply::Status(503), 2},
    };
    const _tamor_vi::tagQuadrangle quad = Around(cx, cy, 300);
    for (const auto& c : cases) {
        server.enqueue(c.reply);
        // Taken before the request goes out, so the wait below ends on this case's message and not
        // on one from an earlier case.
        const int before = messages.Count();
        ASSERT_EQ(Store().RequestArea(&quad), 1) << c.what;
        EXPECT_EQ(Store().GetPhase(), kQVSGPhaseArea) << c.what;
        ASSERT_TRUE(Eventually([&] { return messages.Count() > before; })) << c.what;
        EXPECT_EQ(messages.Last(), c.value) << c.what;
    }
    // After the failure the first client takes tiles again.
    EXPECT_TRUE(Eventually([&] { return Store().GetFetch(0) == kQVSGFetchNone; }));
    server.enqueue(Silent());
    std::vector<CQVDBID> one = Tiles(1);
    ASSERT_EQ(Request(one), 1);
    // The first client serves both purposes: it carried the area requests above and now takes a
    // tile.
    EXPECT_EQ(Store().GetFetch(0), kQVSGFetchTile);
    // The area went out as the smallest and largest corners.
    const std::string target = server.requests()[0].target;
    const std::string q = target.substr(target.find('?') + 1);
    EXPECT_EQ(tamor_devkit::FormField(q, "qt"), "qmdata");
    EXPECT_EQ(tamor_devkit::FormField(q, "bx"), std::to_string(cx - 300));
    EXPECT_EQ(tamor_devkit::FormField(q, "by"), std::to_string(cy - 300));
    EXPECT_EQ(tamor_devkit::FormField(q, "tx"), std::to_string(cx + 300));
    EXPECT_EQ(tamor_devkit::FormField(q, "ty"), std::to_string(cy + 300));
    EXPECT_EQ(tamor_devkit::FormField(q, "action"), "2");
    // A check-code mismatch on the area client: (61, 3).
    server.enqueue(Silent());
    // Accepted although a silent tile still occupies the first client; the area request takes that
    // client over.
    ASSERT_EQ(Store().RequestArea(&quad), 1);
    const int before = messages.Count();
    // The serial is read after RequestArea, because an event counts only when it carries the
    // serial of the client's current request.
    HttpEventRecord record{0, kQVSGRequestType, Store().GetSerial(0)};
    // The event is delivered by hand, as the server's silent reply would never lead to one.
    Store().OnHttpEvent(Store().GetClient(0), 1009, nullptr, 0, &record);
    ASSERT_TRUE(Eventually([&] { return messages.Count() > before; }));
    EXPECT_EQ(messages.Last(), 3);
}

TEST_F(StreetRoad, TheStandInCountsThePointsOfTheArea) {
    const _tamor_vi::tagQuadrangle inside = Around(cx, cy, 2000);
    // Makes sure that the region has points here, so that the answer 1 below rests on data.
    ASSERT_GT(service.StreetViewPointCount(cx - 2000, cy - 2000, cx + 2000, cy + 2000), 0);
    ASSERT_EQ(Store().RequestArea(&inside), 1);
    // Waits for exactly one message, then two: each request posts a single answer, and the totals
    // show which request it belongs to.
    ASSERT_TRUE(Eventually([&] { return messages.Count() == 1; }));
    EXPECT_EQ(messages.Last(), 1);
    int64_t east = areas[0].right;
    for (const auto& a : areas) east = std::max(east, a.right);
    const _tamor_vi::tagQuadrangle outside = Around(east + 100000, cy, 2000);
    ASSERT_EQ(Store().RequestArea(&outside), 1);
    ASSERT_TRUE(Eventually([&] { return messages.Count() == 2; }));
    EXPECT_EQ(messages.Last(), 0);
}

TEST_F(StreetRoad, TilesCompletingDuringAnAreaRequestAreStored) {
    // The area reply is held back; the tiles go on on the other clients.
    server.setHandler([this](const tamor_devkit::ReceivedRequest& r) {
        // Only the area query is left without a reply; tile requests get the service's real
        // answers.
        if (r.target.find("qt=qmdata") != std::string::npos) return Silent();
        return service.Answer(r);
    });
    std::vector<CQVDBID> ids = Tiles(6);
    const _tamor_vi::tagQuadrangle quad = Around(cx, cy, 300);
    // The area is asked first and so holds the first client. The six tiles have to pass through
    // the other two.
    ASSERT_EQ(Store().RequestArea(&quad), 1);
    ASSERT_EQ(Request(ids), 1);
    ASSERT_TRUE(AllStored(ids));
    // The area request is still out after the last tile, so the tiles neither ended it nor took
    // its client.
    EXPECT_EQ(Store().GetFetch(0), kQVSGFetchArea);
    EXPECT_EQ(messages.Count(), 0) << "no tile reply is read as the area's";
}

TEST_F(StreetRoad, AnEmptyReplyIsAskedAgainTwiceThenDropped) {
    // The server sends nothing, so the completions come from the test alone and each stands for a
    // reply without a byte.
    server.setHandler([](const tamor_devkit::ReceivedRequest&) { return Silent(); });
    std::vector<CQVDBID> ids = Tiles(1);
    ASSERT_EQ(Request(ids), 1);
    ASSERT_EQ(Store().GetFetch(0), kQVSGFetchTile);
    // The client completes three times without a byte: asked, asked again,
    // asked a third time, then dropped.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The request of this attempt must have reached the server before it is completed, or the
        // final count of three could fall short.
        ASSERT_TRUE(server.waitForRequests(static_cast<std::size_t>(attempt))) << attempt;
        // Read anew in each round, since asking again is a new request and its serial may differ
        // from the last one.
        HttpEventRecord record{0, kQVSGRequestType, Store().GetSerial(0)};
        EXPECT_EQ(Store().OnHttpEvent(Store().GetClient(0), CVHttpClient::kEventComplete, nullptr, 0, &record), 1);
        // In flight after the three completions: 1, 1, 0. The tile keeps its client while it is
        // asked again and gives it up at the third empty reply.
        EXPECT_EQ(Store().GetInFlight(), attempt < 3 ? 1 : 0) << attempt;
    }
    EXPECT_EQ(Store().GetOverallCount(), 0);
    // Time for a fourth request to show, if one were sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(Store().IsStored(&ids[0]), 0);
    // Over, the same tile can be asked again.
    EXPECT_EQ(Request(ids), 1);
}

// Each event is fed to the second of three busy clients. The listed failures end that tile and the
// request's count, while 1009 and 1010 leave a tile in flight. The third client then shows that
// foreign events are ignored and that its tile can still be completed.
TEST_F(StreetRoad, FailuresEndTheRequestAndLeaveOtherTilesToBeStored) {
    // the event, whether it counts as a failure
    const struct {
        int event;
        bool fails;
    } cases[] = {{1004, true}, {1005, true}, {1006, true},  {1007, true}, {1008, true},
                 {1011, true}, {1120, true}, {1009, false}, {1010, false}};
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) server.enqueue(Silent());
        // Spreads the cases over levels 15 to 17: event 1004 leaves remainder 2 and gives 15, 1005
        // gives 17 and 1006 gives 16.
        std::vector<CQVDBID> ids = Tiles(3, 17 - (c.event % 3));
        if (Store().GetOverallCount() > 0) {
            HttpEventRecord r{0, kQVSGRequestType, Store().GetSerial(0)};
            Store().OnHttpEvent(Store().GetClient(0), 1004, nullptr, 0, &r);
        }
        // Free clients for this case: a new store.
        Make(1);
        ASSERT_EQ(Request(ids), 1) << c.event;
        // Three tiles on three free clients, so the queue is empty and a freed client finds
        // nothing to take up.
        ASSERT_EQ(Store().GetInFlight(), 3) << c.event;
        HttpEventRecord record{0, kQVSGRequestType, Store().GetSerial(1)};
        Store().OnHttpEvent(Store().GetClient(1), c.event, nullptr, 0, &record);
        EXPECT_EQ(Store().GetInFlight(), c.fails ? 2 : 3) << c.event;
        // One failure brings the overall count from 3 to 0, although two tiles are still in flight
        // and are not cancelled.
        EXPECT_EQ(Store().GetOverallCount(), c.fails ? 0 : 3) << c.event;
        // Another tag or an older serial is not ours.
        HttpEventRecord other{0, 17, Store().GetSerial(2)};
        EXPECT_EQ(Store().OnHttpEvent(Store().GetClient(2), 1004, nullptr, 0, &other), 0);
        // One below the current serial stands for a late event of an earlier request on this
        // client; it must not end the tile now running.
        HttpEventRecord old{0, kQVSGRequestType, Store().GetSerial(2) - 1};
        Store().OnHttpEvent(Store().GetClient(2), 1004, nullptr, 0, &old);
        EXPECT_EQ(Store().GetFetch(2), kQVSGFetchTile) << c.event;
        // The other clients' tiles are still stored when they arrive.
        const std::vector<unsigned char> png = tamor_datagen::EncodeRgbaPng(4, 4, std::vector<unsigned char>(64, 9));
        // The bytes are handed in directly, then the client is completed, in the order a real
        // transfer would follow.
        ASSERT_EQ(Store().Receive(2, png.data(), static_cast<int>(png.size()), Store().GetSerial(2)), 0);
        EXPECT_EQ(Store().Complete(2), 0) << c.event;
    }
}

TEST_F(StreetRoad, StoredPicturesOutsideTheAreasAndUndecodableRecordsLoadNothing) {
    IVDataStorageInterface* store = front->GetStore();
    // 8 x 8 pixels of four bytes are 256 bytes.
    const std::vector<unsigned char> png = tamor_datagen::EncodeRgbaPng(8, 8, std::vector<unsigned char>(256, 200));
    // Outside every area: nothing even with a record.
    int64_t east = areas[0].right;
    for (const auto& a : areas) east = std::max(east, a.right);
    CQVDBIDArray far;
    const CVRect nowhere(static_cast<int>(east + 100000), static_cast<int>(cy + 100), static_cast<int>(east + 100100),
                         static_cast<int>(cy));
    // GetSGTileIDs works on the grid without asking the catalogue, so it yields ids even where
    // there is no street-view area.
    ASSERT_EQ(CQVSGQuery::GetSGTileIDs(19, &nowhere, far, 0), 1);
    CVString key;
    far[0].GetDOMCacheKey(key);
    // The record is a good picture, so the failed load below is due to the place and not to the
    // data.
    ASSERT_EQ(store->Put(key, png.data(), static_cast<int>(png.size())), 1);
    EXPECT_FALSE(Store().Load(&far[0]));
    // Inside: a PNG loads; a JPEG, text, a cut PNG or nothing do not, and
    // the bad records go.
    std::vector<CQVDBID> ids = Tiles(5);
    const std::vector<unsigned char> jpeg = tamor_datagen::EncodeRgbJpeg(8, 8, std::vector<unsigned char>(192, 50), 80);
    // The first half of the good picture: it begins as a PNG but ends too early, so looking at the
    // start alone would not reject it.
    const std::vector<unsigned char> cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    const std::string text = "<html>";
    const std::vector<unsigned char> junk(text.begin(), text.end());
    const std::vector<unsigned char> one(1, 0x89);
    // record, whether it loads
    const struct {
        const std::vector<unsigned char>* bytes;
        bool loads;
    } cases[] = {{&png, true}, {&jpeg, false}, {&cut, false}, {&junk, false}, {&one, false}};
    for (std::size_t i = 0; i < 5; ++i) {
        ids[i].GetDOMCacheKey(key);
        ASSERT_EQ(store->Put(key, cases[i].bytes->data(), static_cast<int>(cases[i].bytes->size())), 1);
        EXPECT_EQ(static_cast<bool>(Store().Load(&ids[i])), cases[i].loads) << i;
        // A record that fails to load is removed from the store, so the tile counts as missing and
        // can be fetched again; the good one stays.
        EXPECT_EQ(Store().IsStored(&ids[i]), cases[i].loads ? 1 : 0) << i;
    }
    std::vector<CQVDBID> more = Tiles(6);
    EXPECT_FALSE(Store().Load(&more[5])) << "no record";
}

TEST_F(StreetRoad, SizeCommitsFirstAndCleanEmptiesStoreAndCache) {
    IVDataStorageInterface* store = front->GetStore();
    // 64 x 64 pixels of four bytes are 16384 bytes.
    const std::vector<unsigned char> png = tamor_datagen::EncodeRgbaPng(64, 64, std::vector<unsigned char>(16384, 3));
    std::vector<CQVDBID> ids = Tiles(4);
    for (const CQVDBID& id : ids) {
        CVString key;
        id.GetDOMCacheKey(key);
        ASSERT_EQ(store->Put(key, png.data(), static_cast<int>(png.size())), 1);
    }
    // The four records may still be pending here. The command commits them before measuring, which
    // is why the size read afterwards agrees.
    const int size = front->Command(QVSG_CMD_SIZE, nullptr, nullptr);
    // Committed: what the file holds now is what 701 measured.
    EXPECT_EQ(store->GetSize(), size);
    EXPECT_GT(size, 4 * static_cast<int>(png.size()));
    // Loading puts the tile into the dataset's cache, so the clean command below has something to
    // empty there as well as in the store.
    ASSERT_TRUE(front->GetDataset().GetEntity(&ids[0]));
    EXPECT_EQ(front->GetDataset().GetCache().GetCount(), 1);
    EXPECT_EQ(front->Command(QVSG_CMD_CLEAN, nullptr, nullptr), 1);
    EXPECT_EQ(Store().IsStored(&ids[0]), 0);
    EXPECT_EQ(front->GetDataset().GetCache().GetCount(), 0);
    // A code the front does not know answers 0.
    EXPECT_EQ(front->Command(703, nullptr, nullptr), 0);
}

TEST(StreetRoadStore, WithoutAClientNothingIsAsked) {
    CVComponentRegistry::UnregisterAll();
    // Only the storage is registered, not the HTTP pool, so the store starts but gets no clients.
    CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
    tamor_test::TempDir dir;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    CQVDDCache cache;
    // An address is set and valid corners are given below, which leaves the missing client as the
    // reason for the refusals.
    CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString("127.0.0.1:1"));
    {
        // The inner scope ends the store before the registry is cleared and before the catalogue,
        // buffer and cache it points to are gone.
        CQVSGDataTMP store;
        ASSERT_EQ(store.GetClient(0), nullptr);
        ASSERT_EQ(store.Init(CVString((dir.path() + "/").c_str()), CVString(), &catalogue, &buffer, &cache, 2, 2000,
                             1 << 20, 1),
                  1);
        CQVDBIDArray tiles;
        const CVRect view(0, 256, 256, 0);
        ASSERT_EQ(CQVSGQuery::GetSGTileIDs(19, &view, tiles, 0), 1);
        std::vector<CQVDBID*> list;
        for (int i = 0; i < tiles.GetSize(); ++i) list.push_back(&tiles[i]);
        EXPECT_EQ(store.Request(list.data(), static_cast<int>(list.size())), 0);
        const _tamor_vi::tagQuadrangle quad{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
        EXPECT_EQ(store.RequestArea(&quad), 0);
        // A null list is refused whatever count comes with it.
        EXPECT_EQ(store.Request(nullptr, 1), 0);
    }
    CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString());
    CVComponentRegistry::UnregisterAll();
}

}  // namespace
