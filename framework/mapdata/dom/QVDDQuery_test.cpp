// The satellite kind: the front's tile arithmetic and reuse, the coarser
// substitutes, the entity cache, and the temporary store against the
// stand-in imagery service on the loopback server (scripted replies where a
// test needs a particular one).
#include "framework/mapdata/dom/QVDDQuery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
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
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/ImageWriter.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SatelliteImagery.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVArray;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using tamor_datagen::SatelliteDamage;
using tamor_datagen::SatelliteReplyItem;
using tamor_devkit::HttpReply;

const tamor_datagen::RegionModel& Model() {
    static tamor_datagen::RegionModel model = [] {
        tamor_datagen::RegionModel m;
        tamor_datagen::GenerateRegion("tiny", 7, &m);
        return m;
    }();
    return model;
}

std::vector<unsigned char> SmallJpeg(int w, int h, unsigned char shade) {
    return tamor_datagen::EncodeRgbJpeg(w, h, std::vector<unsigned char>(static_cast<std::size_t>(w * h * 3), shade),
                                        80);
}

// The number of keys in the relayed address of a request target.
int Keys(const std::string& target) {
    const std::string url = tamor_devkit::FormField(target.substr(target.find('?') + 1), "url");
    const std::string c = tamor_devkit::FormField(url.substr(url.find('?') + 1), "c");
    if (c.empty()) return 0;
    int n = 1;
    for (char ch : c) n += ch == ',';
    return n;
}

std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetBuffer()[i] & 0x7F);
    return out;
}

// Polls (the main queue's RunUntil waits for posted work, which the socket
// thread's store does not post).
bool Eventually(const std::function<bool()>& done, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        tamor_platform::MainQueue::RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

HttpReply Scripted(const std::vector<unsigned char>& body) {
    HttpReply r = HttpReply::Ok(std::string(body.begin(), body.end()));
    r.ranges = true;
    return r;
}

// A reply that never comes: the request stays in flight while the test
// feeds the store itself.
HttpReply Silent() {
    HttpReply r = HttpReply::Ok("");
    r.raw = "";
    r.ending = HttpReply::Ending::kSilent;
    r.endAfter = 0;
    return r;
}

class Satellite : public ::testing::Test {
protected:
    void SetUp() override {
        CVComponentRegistry::UnregisterAll();
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
        _tamor_vi::CVMsg::Init();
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
        ASSERT_EQ(catalogue.Init(CVString((dir.path() + "/cfg/").c_str()), CVString((dir.path() + "/vmp/").c_str()),
                                 CVString((dir.path() + "/tmp/").c_str())),
                  1);
        // The middle of the first city with imagery, and a point of the world
        // far from every city.
        for (const auto& p : catalog.country.children)
            for (const auto& city : p.children)
                if (city.dom == 1 && !found) {
                    found = true;
                    cx = (city.left + city.right) / 2;
                    cy = (city.bottom + city.top) / 2;
                }
        ASSERT_TRUE(found);
        ASSERT_TRUE(service.Load("tiny", 7, &err)) << err;
        service.Attach(server);
        const CVString host(("127.0.0.1:" + std::to_string(server.port())).c_str());
        CQVDBUrl::SetHost(CQVDBUrl::kImageHost, host);
        CQVDBUrl::SetHost(CQVDBUrl::kRelayHost, host);
        const std::vector<unsigned char> empty = SmallJpeg(16, 16, 200);
        unsigned char* held = static_cast<unsigned char*>(VMALLOC(empty.size()));
        std::memcpy(held, empty.data(), empty.size());
        ASSERT_EQ(catalogue.satelliteStyle.SetPlaceholderImage(held, static_cast<int>(empty.size())), 1);
        Make();
    }
    void TearDown() override {
        front.reset();
        if (pool) pool->Release();
        server.stop();
        tamor_platform::MainQueue::RunPending();
        CQVDBUrl::SetHost(CQVDBUrl::kImageHost, CVString());
        CQVDBUrl::SetHost(CQVDBUrl::kRelayHost, CVString());
        CVComponentRegistry::UnregisterAll();
    }
    void Make(const std::string& past = "") {
        front.reset();
        front = std::make_unique<CQVDDQuery>();
        const CVString root((dir.path() + "/").c_str());
        ASSERT_EQ(front->Init(root, root, CVString((dir.path() + "/tmp/").c_str()), CVString(past.c_str()), &catalogue,
                              &buffer, 0, 1, 2, 2000, 1 << 24),
                  1);
    }
    CQVDDDataTMP& Store() { return front->GetDataset().GetStore(); }
    // n tiles of a level around the city's middle, nearest first.
    std::vector<CQVDBID> Tiles(int level, int n, int64_t x, int64_t y) {
        const int64_t side = int64_t{1} << (26 - level);
        const CVRect view(static_cast<int>(x - 8 * side), static_cast<int>(y + 8 * side),
                          static_cast<int>(x + 8 * side), static_cast<int>(y - 8 * side));
        CQVDBIDArray all;
        EXPECT_EQ(CQVDDQuery::GetDOMTileIDs(level, &view, all, 0), 1);
        _tamor_vi::_VPoint centre{static_cast<int>(x), static_cast<int>(y)};
        std::vector<CQVDBID> v(all.GetData(), all.GetData() + all.GetSize());
        std::stable_sort(v.begin(), v.end(), [&](const CQVDBID& a, const CQVDBID& b) {
            return CQVDDQuery::CompareTileDistance(&a, &b, &centre) < 0;
        });
        v.resize(static_cast<std::size_t>(n));
        return v;
    }
    // Handed over farthest first, as the front does.
    int Request(std::vector<CQVDBID>& ids) {
        std::vector<CQVDBID*> list;
        for (std::size_t i = ids.size(); i-- > 0;) list.push_back(&ids[i]);
        return Store().Request(list.data(), static_cast<int>(list.size()));
    }
    bool Ended(int ms = 60000) {
        return Eventually([&] { return Store().GetRequestedCount() == 0; }, ms);
    }
    int CommittedTiles() { return tamor_test::CommittedRows(dir.path(), "DMTempdat.sdb", "DMTempdat"); }

    tamor_test::TempDir dir;
    tamor_devkit::LoopbackHttpServer server;
    tamor_devkit::StandInMapDataService service;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    std::unique_ptr<CQVDDQuery> front;
    IVHttpClientPoolInterface* pool = nullptr;
    bool found = false;
    int64_t cx = 0, cy = 0;
};

// ------------------------------------------------------------------ front

TEST(SatelliteTiles, EnumerationByLevelAndBound) {
    // case, level, rect {left, top, right, bottom}, coarser, expected answer,
    // distinct columns (-1: not checked), first column
    const struct {
        const char* what;
        int level;
        CVRect rect;
        int coarser;
        int answer;
        int columns;
        int firstColumn;
    } cases[] = {
        {"wholly outside the world", 12, CVRect(40000000, 40001000, 40001000, 40000000), 0, 0, -1, 0},
        {"level 19, 1000 units from a grid line", 19, CVRect(0, 100, 1000, 0), 0, 1, 8, 0},
        {"level 19, 1000 units from inside a tile", 19, CVRect(100, 100, 1100, 0), 0, 1, 9, 0},
        {"the tile from -128 to 0", 19, CVRect(-128, 128, 0, 0), 0, 1, 1, -1},
        {"level 2", 2, CVRect(0, 100, 1000, 0), 0, 0, -1, 0},
        {"level 20", 20, CVRect(0, 100, 1000, 0), 0, 0, -1, 0},
        {"three rows coarser than level 3", 3, CVRect(0, 100, 1000, 0), 1, 0, -1, 0},
        {"an empty rect", 12, CVRect(0, 0, 0, 0), 0, 0, -1, 0},
    };
    for (const auto& c : cases) {
        CQVDBIDArray out;
        EXPECT_EQ(CQVDDQuery::GetDOMTileIDs(c.level, &c.rect, out, c.coarser), c.answer) << c.what;
        if (c.answer == 0) continue;
        std::set<int> columns;
        for (int i = 0; i < out.GetSize(); ++i) columns.insert(out[i].column);
        if (c.columns >= 0) {
            EXPECT_EQ(static_cast<int>(columns.size()), c.columns) << c.what;
        }
        EXPECT_EQ(out[0].column, c.firstColumn) << c.what;
        EXPECT_EQ(out[0].kind, QV_KIND_SATELLITE) << c.what;
        // The bound is the tile: side 2^(26 - level).
        EXPECT_EQ(out[0].bound.right - out[0].bound.left, 1 << (26 - c.level)) << c.what;
    }
}

TEST_F(Satellite, QueryAnswersNearestFirstAndReusesTheAnswer) {
    server.setHandler([](const tamor_devkit::ReceivedRequest&) { return HttpReply::Status(404); });
    const int side = 512;  // level 17
    const _tamor_vi::tagQuadrangle quad{{static_cast<int>(cx - 3 * side), static_cast<int>(cy - 2 * side)},
                                        {static_cast<int>(cx - 3 * side), static_cast<int>(cy + 2 * side)},
                                        {static_cast<int>(cx + 3 * side), static_cast<int>(cy + 2 * side)},
                                        {static_cast<int>(cx + 3 * side), static_cast<int>(cy - 2 * side)}};
    CQVDBIDArray out, again;
    out.Add(CQVDBID());
    EXPECT_EQ(front->QueryIDs(17, &quad, out, 1), 0) << "a non-empty out list";
    EXPECT_EQ(out.GetSize(), 1);
    EXPECT_EQ(front->GetCatalogueLookups(), 0);
    out.RemoveAll();
    ASSERT_EQ(front->QueryIDs(17, &quad, out, 1), 1);
    ASSERT_GT(out.GetSize(), 20);
    _tamor_vi::_VPoint centre{static_cast<int>(cx), static_cast<int>(cy)};
    for (int i = 1; i < out.GetSize(); ++i)
        EXPECT_LE(CQVDDQuery::CompareTileDistance(&out[i - 1], &out[i], &centre), 0);
    ASSERT_TRUE(server.waitForRequests(1));
    // The service refuses: the request ends, and the same view asks again
    // without a second catalogue look-up.
    ASSERT_TRUE(Ended());
    ASSERT_EQ(front->QueryIDs(17, &quad, again, 1), 1);
    EXPECT_EQ(again.GetSize(), out.GetSize());
    EXPECT_EQ(front->GetCatalogueLookups(), 1);
    EXPECT_TRUE(server.waitForRequests(2));
    // Far from every city with imagery: nothing, and at once the next time.
    const _tamor_vi::tagQuadrangle nowhere{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}};
    CQVDBIDArray none;
    EXPECT_EQ(front->QueryIDs(17, &nowhere, none, 1), 0);
    EXPECT_EQ(front->QueryIDs(17, &nowhere, none, 1), 0);
    EXPECT_EQ(front->GetCatalogueLookups(), 2);
}

TEST_F(Satellite, SubstitutesCoverMissingTilesCoarsestFirstOnce) {
    IVDataStorageInterface* store = front->GetStore();
    ASSERT_NE(store, nullptr);
    // 8 x 8 missing level-17 tiles; loaded: the level-16 parent of the first
    // one, the level-14 parent of all of them, and nothing else.
    std::vector<CQVDBID> missing = Tiles(17, 64, cx, cy);
    CQVDBIDArray list;
    for (const CQVDBID& id : missing) list.Add(id);
    CQVDBIDArray p16, p14;
    ASSERT_EQ(CQVDDQuery::GetDOMTileIDs(17, &missing[0].bound, p16, 1), 1);
    ASSERT_EQ(CQVDDQuery::GetDOMTileIDs(17, &missing[0].bound, p14, 3), 1);
    const std::vector<unsigned char> jpeg = SmallJpeg(8, 8, 90);
    for (const CQVDBID* id : {&p16[0], &p14[0]}) {
        CVString key;
        id->GetDOMCacheKey(key);
        ASSERT_EQ(store->Put(key, jpeg.data(), static_cast<int>(jpeg.size())), 1);
    }
    const _tamor_vi::tagQuadrangle quad{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    CQVDBIDArray out;
    ASSERT_EQ(front->GetCachedParentIDs(17, &quad, list, out), 1);
    // Every missing tile lies in the level-14 tile, which covers them all:
    // found once, before any finer substitute.
    std::set<std::string> seen;
    for (int i = 0; i < out.GetSize(); ++i) {
        CVString key;
        out[i].GetDOMCacheKey(key);
        EXPECT_TRUE(seen.insert(Text(key)).second) << "twice: " << Text(key);
    }
    ASSERT_GE(out.GetSize(), 1);
    EXPECT_LE(out.GetSize(), 20);
    EXPECT_EQ(out[0].queryLevel, 14);
    EXPECT_EQ(out[0].requestLevel, 17);
    for (int i = 1; i < out.GetSize(); ++i) EXPECT_GE(out[i].queryLevel, out[i - 1].queryLevel);
    // The level-16 tile was found first in the walk, so it is listed too,
    // after the coarser one.
    EXPECT_EQ(out.GetSize(), 2);

    // Many loaded substitutes: at most 20, each once. 256 missing level-17
    // tiles whose 64-odd level-16 parents are all loaded.
    std::vector<CQVDBID> many = Tiles(17, 256, cx, cy);
    CQVDBIDArray manyList;
    std::set<std::string> parents;
    for (const CQVDBID& id : many) {
        manyList.Add(id);
        CQVDBIDArray p;
        ASSERT_EQ(CQVDDQuery::GetDOMTileIDs(17, &id.bound, p, 1), 1);
        CVString key;
        p[0].GetDOMCacheKey(key);
        if (parents.insert(Text(key)).second && !store->Exists(key)) {
            ASSERT_EQ(store->Put(key, jpeg.data(), static_cast<int>(jpeg.size())), 1);
        }
    }
    ASSERT_GT(parents.size(), 20u);
    // The level-14 tile goes, so that the finer parents are found.
    CVString coarsest;
    p14[0].GetDOMCacheKey(coarsest);
    store->Remove(coarsest);
    ASSERT_EQ(front->GetCachedParentIDs(17, &quad, manyList, out), 1);
    EXPECT_EQ(out.GetSize(), 20);
    seen.clear();
    for (int i = 0; i < out.GetSize(); ++i) {
        CVString key;
        out[i].GetDOMCacheKey(key);
        EXPECT_TRUE(seen.insert(Text(key)).second) << "twice: " << Text(key);
    }

    // No missing tiles: 1 with nothing; no view: 0.
    CQVDBIDArray empty;
    EXPECT_EQ(front->GetCachedParentIDs(17, &quad, empty, out), 1);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(front->GetCachedParentIDs(17, nullptr, list, out), 0);
}

TEST(SatelliteCache, LimitOneKeepsOnlyTheNewestUnlessHeld) {
    CQVDDCache cache;
    cache.SetLimit(1);
    CQVDBID a, b;
    a.column = 1;
    b.column = 2;
    std::weak_ptr<CQVDBEntiy> weakA;
    {
        auto ea = std::make_shared<CQVDBEntiy>();
        weakA = ea;
        ASSERT_EQ(cache.Add(a, ea), 1);
    }
    auto eb = std::make_shared<CQVDBEntiy>();
    ASSERT_EQ(cache.Add(b, eb), 1);
    EXPECT_TRUE(weakA.expired()) << "A goes when B comes";
    EXPECT_EQ(cache.GetCount(), 1);
    EXPECT_EQ(cache.Find(b), eb);
    EXPECT_EQ(cache.Find(b), eb);
    EXPECT_EQ(cache.Find(a), nullptr);
    // Held by a set that was handed out, an entity outlives its eviction.
    CQVDBID c;
    c.column = 3;
    std::weak_ptr<CQVDBEntiy> weakB = eb;
    ASSERT_EQ(cache.Add(c, std::make_shared<CQVDBEntiy>()), 1);
    EXPECT_FALSE(weakB.expired());
    eb.reset();
    EXPECT_TRUE(weakB.expired());
    EXPECT_EQ(cache.Add(c, nullptr), 0);
}

// ------------------------------------------------------------------ store

TEST_F(Satellite, FortyFiveMissingGoOutAsThirtyThenFifteen) {
    std::vector<CQVDBID> ids = Tiles(17, 45, cx, cy);
    ASSERT_EQ(Request(ids), 1);
    EXPECT_EQ(Request(ids), 0) << "the same tiles in flight";
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(Eventually(
        [&] {
            for (const CQVDBID& id : ids)
                if (!Store().IsStored(&id)) return false;
            return true;
        },
        10000));
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_NE(requests[0].target.find("qt=rg&url="), std::string::npos);
    EXPECT_EQ(Keys(requests[0].target), 30);
    EXPECT_EQ(Keys(requests.back().target), 15);
    // Nearest first: the first key is the nearest tile's.
    CVString first;
    ids[0].GetDOMTileKey(first);
    const std::string url = tamor_devkit::FormField(requests[0].target.substr(requests[0].target.find('?') + 1), "url");
    EXPECT_EQ(tamor_devkit::FormField(url.substr(url.find('?') + 1), "c").rfind(Text(first) + ",", 0), 0u);
    // Loaded, a tile is a decoded 256 x 256 picture and two empty line layers.
    QVDDEntityRef e = front->GetDataset().GetEntity(&ids[0]);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->GetGeoLayerCount(), 3);
    CQVDBGeoObjSet** sets = nullptr;
    ASSERT_EQ(e->GetGeoLayers()[0]->GetObjSets(&sets), 1);
    int w = 0, h = 0, bpp = 0;
    ASSERT_NE(static_cast<CQVDBGeoImage*>(sets[0]->GetData()[0])->GetImage(&w, &h, &bpp), nullptr);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(bpp, 24);
}

TEST_F(Satellite, ReplyByteByByteStoresEachItemAtItsLastByte) {
    server.enqueue(Silent());
    std::vector<CQVDBID> ids = Tiles(17, 4, cx, cy);
    ASSERT_EQ(Request(ids), 1);
    const int serial = Store().GetSerial();
    // picture, no picture (placeholder), nothing, picture
    const std::vector<unsigned char> a = SmallJpeg(8, 8, 30), d = SmallJpeg(8, 8, 220);
    std::vector<SatelliteReplyItem> items(4);
    items[0] = {1, a};
    items[1] = {0, {}};
    items[2] = {-1, {}};
    items[3] = {1, d};
    const std::vector<unsigned char> reply = tamor_datagen::EncodeSatelliteReply(items);
    const std::size_t h = 8 + 8 * 4;
    const std::size_t lastOfA = h + a.size() - 1, lastOfD = reply.size() - 1;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        ASSERT_EQ(Store().Receive(&reply[i], 1, serial), 0);
        EXPECT_EQ(Store().IsStored(&ids[0]), i >= lastOfA ? 1 : 0) << "byte " << i;
        // The placeholder item completes with item 0, the negative one
        // stores nothing and does not hold up item 3.
        EXPECT_EQ(Store().IsStored(&ids[1]), i >= lastOfA ? 1 : 0) << "byte " << i;
        EXPECT_EQ(Store().IsStored(&ids[2]), 0) << "byte " << i;
        EXPECT_EQ(Store().IsStored(&ids[3]), i >= lastOfD ? 1 : 0) << "byte " << i;
        // The reply's tiles are written in one transaction, which its last
        // tile commits: none before, all of them with it.
        if (i == lastOfA || i == lastOfD) EXPECT_EQ(CommittedTiles(), i == lastOfD ? 3 : 0) << "byte " << i;
    }
    // The placeholder's bytes are what tile 1 holds.
    void* bytes = nullptr;
    int length = 0;
    CVString key;
    ids[1].GetDOMCacheKey(key);
    ASSERT_EQ(front->GetStore()->Get(key, bytes, length), 1);
    EXPECT_EQ(length, catalogue.satelliteStyle.imageLength);
    EXPECT_EQ(std::memcmp(bytes, catalogue.satelliteStyle.imageData, static_cast<std::size_t>(length)), 0);
    VFREE(bytes);
}

TEST_F(Satellite, BytesOfAnOlderRequestAreDropped) {
    server.enqueue(Silent());
    server.enqueue(Silent());
    std::vector<CQVDBID> first = Tiles(17, 2, cx, cy), second = Tiles(15, 2, cx, cy);
    ASSERT_EQ(Request(first), 1);
    const int old = Store().GetSerial();
    ASSERT_EQ(Request(second), 1);
    std::vector<SatelliteReplyItem> items(2);
    items[0] = {1, SmallJpeg(8, 8, 10)};
    items[1] = {1, SmallJpeg(8, 8, 20)};
    const std::vector<unsigned char> reply = tamor_datagen::EncodeSatelliteReply(items);
    EXPECT_EQ(Store().Receive(reply.data(), static_cast<int>(reply.size()), old), -1);
    EXPECT_EQ(Store().IsStored(&first[0]), 0);
    EXPECT_EQ(Store().IsStored(&second[0]), 0);
    EXPECT_EQ(Store().Receive(reply.data(), static_cast<int>(reply.size()), Store().GetSerial()), 0);
    EXPECT_EQ(Store().IsStored(&second[0]), 1);
    EXPECT_EQ(Store().IsStored(&second[1]), 1);
}

TEST_F(Satellite, FailedAndHostileRepliesStoreNothingAndLetTheTilesBeAskedAgain) {
    std::vector<SatelliteReplyItem> two(2);
    two[0] = {1, SmallJpeg(8, 8, 10)};
    two[1] = {1, SmallJpeg(8, 8, 20)};
    // what the service answers, and why the request is given up (an HTTP
    // status, or 1006 for a reply that is no imagery)
    const struct {
        const char* what;
        HttpReply reply;
        int failure;
    } cases[] = {
        // what | reply | failure
        {"503", HttpReply::Status(503), 503},
        {"503 with a JSON body", HttpReply::Status(503, R"({"error":"Service Unavailable"})"), 503},
        {"500 with a JSON body", HttpReply::Status(500, R"({"error":"Internal Server Error"})"), 500},
        {"more items than asked",
         Scripted(tamor_datagen::DamagedSatelliteReply(two, SatelliteDamage::CountAboveRequest)), 1006},
        {"negative item count", Scripted(tamor_datagen::DamagedSatelliteReply(two, SatelliteDamage::NegativeCount)),
         1006},
        {"data offset inside the table",
         Scripted(tamor_datagen::DamagedSatelliteReply(two, SatelliteDamage::OffsetInsideTable)), 1006},
        {"item offset past the end",
         Scripted(tamor_datagen::DamagedSatelliteReply(two, SatelliteDamage::OffsetPastEnd)), 1006},
        {"item size past 2 GB", Scripted(tamor_datagen::DamagedSatelliteReply(two, SatelliteDamage::SizePast2GB)),
         1006},
        {"not a reply at all", Scripted(std::vector<unsigned char>{'<', 'h', 't', 'm', 'l', '>'}), 1006},
    };
    // Each case asks at its own level (the store keeps what it was given).
    // The answer goes by the level asked, not by arrival: the ask again of
    // one case and the first ask of the next come on different connections
    // and may reach the server in either order. The first ask of a level
    // gets the case's reply, any later one silence.
    // The server may still answer a late retry after the test: what the
    // handler reads is its own.
    const int top = 19;
    struct Answers {
        std::mutex lock;
        std::map<int, int> asked;
        std::vector<HttpReply> replies;
    };
    auto answers = std::make_shared<Answers>();
    for (const auto& c : cases) answers->replies.push_back(c.reply);
    server.setHandler([answers](const tamor_devkit::ReceivedRequest& r) {
        const std::size_t at = r.target.find("l%3D");
        const int level = at == std::string::npos ? 0 : std::atoi(r.target.c_str() + at + 4);
        const int index = top - level;
        std::lock_guard<std::mutex> g(answers->lock);
        if (index < 0 || index >= static_cast<int>(answers->replies.size()) || answers->asked[level]++ > 0)
            return Silent();
        return answers->replies[static_cast<std::size_t>(index)];
    });
    int level = top;
    for (const auto& c : cases) {
        std::vector<CQVDBID> ids = Tiles(level, 2, cx, cy);
        --level;
        const std::size_t before = server.requestCount();
        const int givenUp = Store().GivenUpRequests();
        ASSERT_EQ(Request(ids), 1) << c.what;
        ASSERT_TRUE(Ended()) << c.what;
        // Counted as a failure, with its reason: not an answer with nothing in it.
        EXPECT_EQ(Store().GivenUpRequests(), givenUp + 1) << c.what;
        EXPECT_EQ(Store().LastFailure(), c.failure) << c.what;
        EXPECT_EQ(Store().IsStored(&ids[0]), 0) << c.what;
        EXPECT_EQ(Store().IsStored(&ids[1]), 0) << c.what;
        // Not suppressed as a duplicate: asked again.
        EXPECT_EQ(Request(ids), 1) << c.what;
        EXPECT_TRUE(server.waitForRequests(before + 2)) << c.what;
    }
}

TEST_F(Satellite, WhichClientEventsEndTheRequest) {
    std::vector<CQVDBID> ids = Tiles(17, 2, cx, cy);
    CVArray<CQVDBID> list;
    for (const CQVDBID& id : ids) list.Add(id);
    // event, whether it ends the request in flight
    const struct {
        int event;
        bool ends;
    } cases[] = {
        {1004, true}, {1005, true},  {1006, true},  {1007, true},  {1008, true},  {1011, true},
        {1120, true}, {1000, false}, {1001, false}, {1009, false}, {1010, false},
    };
    for (const auto& c : cases) {
        const int serial = Store().BeginRequest(list);
        HttpEventRecord record{0, kQVDDRequestType, serial};
        EXPECT_EQ(Store().OnHttpEvent(nullptr, c.event, nullptr, 0, &record), 1) << c.event;
        EXPECT_EQ(Store().GetRequestedCount(), c.ends ? 0 : 2) << c.event;
        // Another client's tag, or an older request's serial: not ours.
        Store().BeginRequest(list);
        HttpEventRecord other{0, 18, Store().GetSerial()};
        EXPECT_EQ(Store().OnHttpEvent(nullptr, c.event, nullptr, 0, &other), 0) << c.event;
        HttpEventRecord old{0, kQVDDRequestType, serial};
        Store().OnHttpEvent(nullptr, c.event, nullptr, 0, &old);
        EXPECT_EQ(Store().GetRequestedCount(), 2) << c.event;
    }
}

TEST(SatelliteStore, WithoutAClientNothingIsInFlight) {
    CVComponentRegistry::UnregisterAll();
    CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
    tamor_test::TempDir dir;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    CQVDDCache cache;
    CQVDBUrl::SetHost(CQVDBUrl::kImageHost, CVString("127.0.0.1:1"));
    CQVDBUrl::SetHost(CQVDBUrl::kRelayHost, CVString("127.0.0.1:1"));
    {
        CQVDDDataTMP store;
        ASSERT_EQ(store.GetClient(), nullptr);
        ASSERT_EQ(
            store.Init(CVString((dir.path() + "/").c_str()), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1 << 20),
            1);
        CQVDBIDArray tiles;
        const CVRect view(0, 256, 256, 0);
        ASSERT_EQ(CQVDDQuery::GetDOMTileIDs(19, &view, tiles, 0), 1);
        std::vector<CQVDBID*> list;
        for (int i = 0; i < tiles.GetSize(); ++i) list.push_back(&tiles[i]);
        EXPECT_EQ(store.Request(list.data(), static_cast<int>(list.size())), 0);
        EXPECT_EQ(store.GetRequestedCount(), 0);
        EXPECT_EQ(store.Request(nullptr, 1), 0);
        EXPECT_EQ(store.Request(list.data(), 0), 0);
    }
    CQVDBUrl::SetHost(CQVDBUrl::kImageHost, CVString());
    CQVDBUrl::SetHost(CQVDBUrl::kRelayHost, CVString());
    CVComponentRegistry::UnregisterAll();
}

TEST_F(Satellite, LoadingOutsideImageryAndUndecodableRecords) {
    IVDataStorageInterface* store = front->GetStore();
    // A tile far from every city with imagery loads as the placeholder,
    // with no record stored.
    CQVDBIDArray far;
    const CVRect nowhere(0, 1000, 1000, 0);
    ASSERT_EQ(CQVDDQuery::GetDOMTileIDs(17, &nowhere, far, 0), 1);
    QVDDEntityRef e = Store().Load(&far[0]);
    ASSERT_TRUE(e);
    CQVDBGeoObjSet** sets = nullptr;
    ASSERT_EQ(e->GetGeoLayers()[0]->GetObjSets(&sets), 1);
    int w = 0, h = 0, bpp = 0;
    ASSERT_NE(static_cast<CQVDBGeoImage*>(sets[0]->GetData()[0])->GetImage(&w, &h, &bpp), nullptr);
    EXPECT_EQ(w, 16);
    // Over imagery: a record that is no JPEG (or a PNG) is deleted.
    std::vector<CQVDBID> ids = Tiles(17, 3, cx, cy);
    const std::vector<unsigned char> png = tamor_datagen::EncodeRgbPng(4, 4, std::vector<unsigned char>(48, 7));
    const std::string junk = "not a picture";
    const std::vector<unsigned char> jpeg = SmallJpeg(8, 8, 50);
    const std::vector<unsigned char> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    const std::vector<unsigned char>* records[] = {&png, &cut};
    for (int i = 0; i < 3; ++i) {
        CVString key;
        ids[static_cast<std::size_t>(i)].GetDOMCacheKey(key);
        if (i < 2)
            ASSERT_EQ(store->Put(key, records[i]->data(), static_cast<int>(records[i]->size())), 1);
        else
            ASSERT_EQ(store->Put(key, junk.data(), static_cast<int>(junk.size())), 1);
        EXPECT_FALSE(Store().Load(&ids[static_cast<std::size_t>(i)])) << i;
        EXPECT_EQ(Store().IsStored(&ids[static_cast<std::size_t>(i)]), 0) << i;
    }
    // Without a record over imagery: nothing.
    EXPECT_FALSE(Store().Load(&ids[0]));
}

TEST_F(Satellite, CleanDeletesLegacyFilesOnlyFromAnotherFolder) {
    const std::string root = dir.path() + "/tmp/";
    for (const std::string& folder : {root, dir.path() + "/past/"}) {
        std::system(("mkdir -p '" + folder + "'").c_str());
        std::ofstream(folder + "DMTempidx.tmp") << "x";
        std::ofstream(folder + "DMTempdat.tmp") << "x";
    }
    Make(root);
    EXPECT_EQ(front->Command(QVDD_CMD_CLEAN, nullptr, nullptr), 1);
    EXPECT_TRUE(std::ifstream(root + "DMTempidx.tmp").good());
    EXPECT_TRUE(std::ifstream(root + "DMTempdat.tmp").good());
    Make(dir.path() + "/past");
    std::vector<CQVDBID> ids = Tiles(17, 1, cx, cy);
    CVString key;
    ids[0].GetDOMCacheKey(key);
    const std::vector<unsigned char> jpeg = SmallJpeg(8, 8, 50);
    ASSERT_EQ(front->GetStore()->Put(key, jpeg.data(), static_cast<int>(jpeg.size())), 1);
    ASSERT_TRUE(front->GetDataset().GetEntity(&ids[0]));
    EXPECT_EQ(front->GetDataset().GetCache().GetCount(), 1);
    EXPECT_EQ(front->Command(QVDD_CMD_CLEAN, nullptr, nullptr), 1);
    EXPECT_FALSE(std::ifstream(dir.path() + "/past/DMTempidx.tmp").good());
    EXPECT_FALSE(std::ifstream(dir.path() + "/past/DMTempdat.tmp").good());
    EXPECT_EQ(Store().IsStored(&ids[0]), 0);
    EXPECT_EQ(front->GetDataset().GetCache().GetCount(), 0);
    EXPECT_GT(front->Command(QVDD_CMD_SIZE, nullptr, nullptr), 0);
    EXPECT_EQ(front->Command(QVDD_CMD_SAVE, nullptr, nullptr), 1);
    EXPECT_EQ(front->Command(499, nullptr, nullptr), 0);
}

}  // namespace
