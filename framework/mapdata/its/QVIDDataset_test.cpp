// The traffic dataset against the loopback server: the stand-in traffic
// service answers by default, scripted replies where a test needs a
// particular one.
#include "framework/mapdata/its/QVIDDataset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/its/QVIDTileTable.h"
#include "framework/mapdata/its/QVIDTrafficSwitch.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "tools/datagen/TrafficTileWriter.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;
using tamor_devkit::HttpReply;
using tamor_devkit::ReceivedRequest;

int64_t g_datasetNow = 1800000000;
int64_t DatasetFixedNow() { return g_datasetNow; }

struct Count : _tamor_vi::CVMsgObserver {
    std::atomic<int> seen{0};
    int Update(unsigned int, unsigned int, int) override {
        ++seen;
        return 0;
    }
};

const tamor_datagen::RegionModel& DatasetModel() {
    static tamor_datagen::RegionModel model = [] {
        tamor_datagen::RegionModel m;
        tamor_datagen::GenerateRegion("tiny", 7, &m);
        return m;
    }();
    return model;
}

// A scripted answer as the service gives it: byte ranges honoured (the
// pool's clients ask in ranges and refuse a plain 200).
HttpReply DatasetScripted(const std::string& body) {
    HttpReply r = HttpReply::Ok(body);
    r.ranges = true;
    return r;
}

std::string DatasetText(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetBuffer()[i] & 0x7F);
    return out;
}

int DatasetKeys(const std::string& target) {
    const std::string idv = tamor_devkit::FormField(target.substr(target.find('?') + 1), "idv");
    if (idv.empty()) return 0;
    int n = 1;
    for (char c : idv) n += c == '|';
    return n;
}

class TrafficDataset : public ::testing::Test {
protected:
    void SetUp() override {
        CVComponentRegistry::UnregisterAll();
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
        _tamor_vi::CVMsg::Init();
        _tamor_vi::CVHttpClient::StartSocketManager();
        // Held for the whole test: datasets made anew borrow from the same
        // pool, whose clients keep the socket manager running.
        void* out = nullptr;
        ASSERT_EQ(
            CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &out),
            VCOM_OK);
        pool = static_cast<IVHttpClientPoolInterface*>(out);
        _tamor_vi::CVMsg::AttachMsgObserver(kQVIDTileReplyMessage, &chunks);
        _tamor_vi::CVMsg::AttachMsgObserver(kQVIDMapDataMessage, &stored);
        QVIDResetLatestStatusVersion();
        QVIDTakeTrafficSwitchedOn();
        g_datasetNow = 1800000000;
        QVIDSetClock(DatasetFixedNow);
        std::string err;
        tamor_datagen::Catalog catalog;
        ASSERT_TRUE(tamor_datagen::BuildCatalog(DatasetModel(), &catalog, &err)) << err;
        ASSERT_TRUE(tamor_datagen::WriteCatalogFiles(catalog, dir.path() + "/cfg/", &err)) << err;
        ASSERT_EQ(catalogue.Load(CVString((dir.path() + "/cfg/").c_str())), 1);
        ASSERT_TRUE(service.Load("tiny", 7, &err)) << err;
        service.Traffic()->SetClock(DatasetFixedNow);
        service.Attach(server);
        CQVDBUrl::SetHost(CQVDBUrl::kTrafficHost, CVString(("127.0.0.1:" + std::to_string(server.port())).c_str()));
        Make();
        // 45 level-16 tiles around the region's middle, nearest first.
        const tamor_datagen::MapUnitSource source(DatasetModel());
        CQVDBID centre;
        ASSERT_TRUE(QVIDTileIDAt(16, (source.left + source.right) / 2, (source.bottom + source.top) / 2, &centre));
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                CQVDBID id;
                ASSERT_TRUE(QVIDMakeTileID(centre.levelClass, 16, centre.column + dx, centre.row + dy, &id));
                ids.push_back(id);
            }
        std::stable_sort(ids.begin(), ids.end(), [&](const CQVDBID& a, const CQVDBID& b) {
            return std::abs(a.column - centre.column) + std::abs(a.row - centre.row) <
                   std::abs(b.column - centre.column) + std::abs(b.row - centre.row);
        });
    }
    void TearDown() override {
        dataset.reset();
        if (pool) pool->Release();
        server.stop();
        QVIDSetClock(nullptr);
        tamor_platform::MainQueue::RunPending();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&chunks);
        _tamor_vi::CVMsg::DetachAllMsgObserver(&stored);
        CQVDBUrl::SetHost(CQVDBUrl::kTrafficHost, CVString());
        CVComponentRegistry::UnregisterAll();
    }
    void Make() {
        dataset.reset();
        dataset = std::make_unique<CQVIDDataset>();
        const CVString root((dir.path() + "/").c_str());
        ASSERT_EQ(
            dataset->Init(root, root, CVString((dir.path() + "/tmp/").c_str()), CVString(),
                          CVString((dir.path() + "/navi/").c_str()), &catalogue, &buffer, 10, 1, 2, 2000, 1 << 24),
            1);
    }
    // Ids from .. from + n - 1 handed over farthest first, as the front
    // does. (The stores of datasets made one after another share what they
    // keep in memory: each case of a table takes tiles of its own.)
    int Request(std::size_t n, std::size_t from = 0) {
        std::vector<CQVDBID*> list;
        for (std::size_t i = from + n; i-- > from;) list.push_back(&ids[i]);
        return dataset->RequestIDs(list.data(), static_cast<int>(list.size()));
    }
    bool Loaded(const CQVDBID& id) {
        const QVIDEntityRef e = dataset->GetEntity(id);
        return e && e->GetID().version != 0 && e->GetGeoLayerCount() > 0;
    }
    bool AllLoaded(std::size_t n, int ms = 60000) {
        return tamor_platform::MainQueue::RunUntil(
            [&] {
                for (std::size_t i = 0; i < n; ++i)
                    if (!Loaded(ids[i])) return false;
                return true;
            },
            ms);
    }
    // The flag falls on the socket thread, which posts nothing: polled.
    bool Idle(int ms = 60000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (dataset->IsInFlight()) {
            if (std::chrono::steady_clock::now() > until) return false;
            tamor_platform::MainQueue::RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The service's reply to n ids from from, as bytes.
    std::string TileReply(std::size_t n, std::size_t from = 0) {
        std::string keys;
        for (std::size_t i = from; i < from + n; ++i) {
            CVString k;
            ids[i].GetITSKey(k);
            keys += (i > from ? "|" : "") + DatasetText(k);
        }
        const auto b = service.Traffic()->TileReply(keys, 0, 0, nullptr);
        return std::string(b.begin(), b.end());
    }

    tamor_test::TempDir dir;
    tamor_devkit::LoopbackHttpServer server;
    tamor_devkit::StandInMapDataService service;
    CQVDCDirectory catalogue;
    CQVDBBuffer buffer;
    Count chunks, stored;
    std::vector<CQVDBID> ids;
    std::unique_ptr<CQVIDDataset> dataset;
    IVHttpClientPoolInterface* pool = nullptr;
    int made = 0;
};

TEST_F(TrafficDataset, FortyFiveTilesGoOutAsThirtyKeysThenTheRest) {
    ASSERT_EQ(Request(45), 1);
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(AllLoaded(45));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].target.find("qt=vtra"), std::string::npos);
    EXPECT_EQ(DatasetKeys(requests[0].target), 30);
    EXPECT_EQ(DatasetKeys(requests[1].target), 15);
    // Nearest first, and the rest goes on from the 31st.
    CVString first, rest;
    ids[0].GetITSKey(first);
    ids[30].GetITSKey(rest);
    EXPECT_EQ(tamor_devkit::FormField(requests[0].target.substr(requests[0].target.find('?') + 1), "idv")
                  .rfind(DatasetText(first), 0),
              0u);
    EXPECT_EQ(tamor_devkit::FormField(requests[1].target.substr(requests[1].target.find('?') + 1), "idv")
                  .rfind(DatasetText(rest), 0),
              0u);
    tamor_platform::MainQueue::RunPending();
    EXPECT_GE(chunks.seen.load(), 2);
    EXPECT_GE(stored.seen.load(), 2);
}

}  // namespace

namespace {

TEST_F(TrafficDataset, EventsOfTheViewsCitiesAfterTheTiles) {
    ASSERT_EQ(Request(5), 1);
    // The view of the whole region at level 12.
    const tamor_datagen::MapUnitSource source(DatasetModel());
    CQVDBID view;
    view.queryLevel = view.requestLevel = 12;
    view.bound = _tamor_vi::CVRect(static_cast<int>(source.left), static_cast<int>(source.top),
                                   static_cast<int>(source.right), static_cast<int>(source.bottom));
    EXPECT_EQ(dataset->GetEventEntity(view), nullptr);  // asked for
    QVIDEntityRef events;
    ASSERT_TRUE(tamor_platform::MainQueue::RunUntil(
        [&] {
            events = dataset->GetEventEntity(view);
            return events != nullptr;
        },
        10000));
    ASSERT_EQ(events->GetGeoLayerCount(), 1);
    EXPECT_EQ(events->GetGeoLayers()[0]->kind, QV_GEO_MEVENT_LABLE);
}

}  // namespace

namespace {

std::string Md5Of(const std::string& body) {
    char digest[33] = {};
    _tamor_vi::MD5().HexDigest(digest, body.data(), static_cast<int>(body.size()));
    return digest;
}

TEST_F(TrafficDataset, AChunkOfAnOlderRequestIsDroppedAndTheLiveReplyStillStored) {
    // The live reply is held back until the stale bytes have been looked at
    // (a reply merely delayed could land first on a busy machine).
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const HttpReply late = DatasetScripted(TileReply(5));
    server.setHandler([late, released](const tamor_devkit::ReceivedRequest&) {
        released.wait_for(std::chrono::seconds(30));
        return late;
    });
    ASSERT_EQ(Request(5), 1);
    ASSERT_TRUE(server.waitForRequests(1));
    const int live = dataset->GetSerial();
    // Bytes of an earlier request arrive while the live one is on the way:
    // a whole, valid reply, which must not be taken for the live one's.
    const std::string stale = TileReply(5);
    const int took = dataset->Receive(reinterpret_cast<const unsigned char*>(stale.data()),
                                      static_cast<int>(stale.size()), live - 1, 1, "");
    const bool loaded = Loaded(ids[0]);
    release.set_value();
    EXPECT_EQ(took, -1);
    EXPECT_FALSE(loaded);
    ASSERT_TRUE(AllLoaded(5));
}

TEST_F(TrafficDataset, CheckCodeStoresOnlyAWholeMatchingReply) {
    // rows: the header's digest is right, expected stored
    for (const bool right : {true, false}) {
        const std::size_t from = right ? 0 : 10;
        SCOPED_TRACE(right);
        Make();
        const std::string body = TileReply(5, from);
        HttpReply reply = DatasetScripted(body);
        reply.checkCode = right ? Md5Of(body) : Md5Of(body + "x");
        reply.dripBytes = 97;
        reply.dripDelayMs = 5;
        server.enqueue(reply);
        stored.seen = 0;
        const std::size_t before = server.requestCount();
        ASSERT_EQ(Request(5, from), 1);
        ASSERT_TRUE(server.waitForRequests(before + 1));
        // A city's events wait behind the tiles: after a mismatch the queue
        // still moves on to them.
        CQVDBID view = ids[0];
        view.queryLevel = view.requestLevel = 12;
        dataset->GetEventEntity(view);
        ASSERT_TRUE(server.waitForRequests(before + 2)) << "the next mission did not follow";
        ASSERT_TRUE(Idle());
        tamor_platform::MainQueue::RunPending();
        for (std::size_t i = from; i < from + 5; ++i) EXPECT_EQ(Loaded(ids[i]), right) << i;
    }
}

TEST_F(TrafficDataset, OneRetryAndNothingMoreUntilTheNextRequest) {
    // rows: failures before a good answer, requests seen, stored, first
    // tile, requests given up
    const struct {
        int failures;
        std::size_t requests;
        bool stored;
        std::size_t from;
        int givenUp;
    } cases[] = {{1, 2, true, 0, 0}, {2, 2, false, 20, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        Make();
        const std::size_t before = server.requestCount();
        for (int i = 0; i < c.failures; ++i) server.enqueue(HttpReply::Status(503));
        ASSERT_EQ(Request(3, c.from), 1);
        ASSERT_TRUE(server.waitForRequests(before + c.requests));
        ASSERT_TRUE(Idle());
        EXPECT_FALSE(server.waitForRequests(before + c.requests + 1, 300));
        tamor_platform::MainQueue::RunPending();
        EXPECT_EQ(Loaded(ids[c.from]), c.stored);
        // Whether the mission was given up, and why the last request failed:
        // the status served (the pool's client downloads in parallel ranges,
        // which end on an answer without its range as a bad answer; the
        // status still says why).
        EXPECT_EQ(dataset->GivenUpRequests(), c.givenUp);
        EXPECT_EQ(dataset->LastFailure(), 503);
    }
    // The next request goes out again.
    const std::size_t before = server.requestCount();
    ASSERT_EQ(Request(3, 20), 1);
    ASSERT_TRUE(server.waitForRequests(before + 1));
    ASSERT_TRUE(tamor_platform::MainQueue::RunUntil([&] { return Loaded(ids[20]); }, 10000));
}

TEST_F(TrafficDataset, AnErrorAnswerIsAFailedRequestNotData) {
    // Every event answer carries the events, but with status 503: a service
    // that is down may answer anything, none of it data.
    server.setHandler([&](const ReceivedRequest& r) {
        HttpReply reply = service.Answer(r);
        if (r.target.find("qt=etra") != std::string::npos) reply.status = 503;
        return reply;
    });
    const tamor_datagen::MapUnitSource source(DatasetModel());
    CQVDBID view;
    view.queryLevel = view.requestLevel = 12;
    view.bound = _tamor_vi::CVRect(static_cast<int>(source.left), static_cast<int>(source.top),
                                   static_cast<int>(source.right), static_cast<int>(source.bottom));
    EXPECT_EQ(dataset->GetEventEntity(view), nullptr);  // asked for
    ASSERT_TRUE(server.waitForRequests(2));             // the request and its retry
    ASSERT_TRUE(Idle());
    tamor_platform::MainQueue::RunPending();
    EXPECT_EQ(dataset->GetEventEntity(view), nullptr);
    EXPECT_EQ(dataset->GivenUpRequests(), 1);
    EXPECT_EQ(dataset->LastFailure(), 503);
}

TEST_F(TrafficDataset, AnIdenticalMissionInFlightIsNotQueuedAgain) {
    HttpReply slow = DatasetScripted(TileReply(4));
    slow.delayMs = 400;
    server.enqueue(slow);
    ASSERT_EQ(Request(4), 1);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_EQ(Request(4), 1);  // the same URL while it is on the way
    ASSERT_TRUE(AllLoaded(4));
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(server.waitForRequests(2, 300));
    EXPECT_EQ(dataset->GetRequestsSent(), 1);
}

TEST_F(TrafficDataset, HistoricalTrafficAsksTheRestWithTheHistoricalRequest) {
    dataset->SetHistoryTime(3, 8);
    // The first answer covers 10 of the 45: the rest is asked again.
    server.setHandler([&](const ReceivedRequest& r) {
        if (server.requestCount() == 1) return DatasetScripted(TileReply(10));
        return service.Answer(r);
    });
    ASSERT_EQ(Request(45), 1);
    ASSERT_TRUE(server.waitForRequests(2));
    const auto requests = server.requests();
    for (const auto& r : requests) {
        EXPECT_NE(r.target.find("qt=hisvtra"), std::string::npos) << r.target;
        EXPECT_NE(r.target.find("&week=3&hour=8"), std::string::npos) << r.target;
    }
    EXPECT_EQ(DatasetKeys(requests[0].target), 45);
    EXPECT_EQ(DatasetKeys(requests[1].target), 35);
    ASSERT_TRUE(AllLoaded(45));
}

TEST_F(TrafficDataset, LocalModeStoresThroughTheWorkerWithoutARequest) {
    std::string err;
    std::size_t tiles = 0;
    ASSERT_TRUE(tamor_datagen::WriteRegionRoadStates(DatasetModel(), dir.path() + "/navi", &tiles, &err)) << err;
    Make();
    dataset->SetOnlineMode(0);
    ASSERT_EQ(Request(4), 1);
    EXPECT_EQ(dataset->GetLocalRuns(), 1);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(Loaded(ids[i])) << i;
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(dataset->GetRequestsSent(), 0);
}

TEST_F(TrafficDataset, ASwitchToLocalDuringAnOnlineReplyStoresNothingUnderLocalIds) {
    std::string err;
    std::size_t tiles = 0;
    ASSERT_TRUE(tamor_datagen::WriteRegionRoadStates(DatasetModel(), dir.path() + "/navi", &tiles, &err)) << err;
    Make();
    // Online: tiles 4 to 8, answered slowly; the reply carries them in the
    // online request's order.
    std::string keys;
    for (std::size_t i = 4; i < 9; ++i) {
        CVString k;
        ids[i].GetITSKey(k);
        keys += (i > 4 ? "|" : "") + DatasetText(k);
    }
    const auto body = service.Traffic()->TileReply(keys, 0, 0, nullptr);
    HttpReply slow = DatasetScripted(std::string(body.begin(), body.end()));
    slow.delayMs = 400;
    server.enqueue(slow);
    std::vector<CQVDBID*> online;
    for (std::size_t i = 9; i-- > 4;) online.push_back(&ids[i]);
    ASSERT_EQ(dataset->RequestIDs(online.data(), static_cast<int>(online.size())), 1);
    ASSERT_TRUE(server.waitForRequests(1));
    // The mode switches and tiles 0 to 3 come from the road-state files
    // while the online reply is on its way.
    dataset->SetOnlineMode(0);
    ASSERT_EQ(Request(4), 1);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(Loaded(ids[i])) << i;
    ASSERT_TRUE(Idle());
    tamor_platform::MainQueue::RunPending();
    // The late online bytes found the local mission's request state: none
    // of them was stored, under any id.
    for (std::size_t i = 4; i < 9; ++i) EXPECT_FALSE(Loaded(ids[i])) << i;
    EXPECT_EQ(dataset->GetTileStore().GetRequestState().requestedIds.GetSize(), 4);
}

TEST_F(TrafficDataset, HostileTileRepliesGiveFailuresOnly) {
    std::size_t from = 0;
    const std::string good = TileReply(3, 30);
    std::string huge = good;
    huge[36] = '\xff';  // item count -1 / huge
    huge[37] = '\x7f';
    std::string offsets = good;
    for (int b = 38; b < 42; ++b) offsets[static_cast<std::size_t>(b)] = '\xff';
    // name, body
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"huge item count", huge},
        {"offset past the end", offsets},
        {"cut in the header", good.substr(0, 20)},
        {"cut in the first record", good.substr(0, 60)},
        {"JSON instead", R"({"result":"0"})"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        from += 3;  // 3 to 18
        // The answer and its one retry.
        server.enqueue(DatasetScripted(c.body));
        server.enqueue(DatasetScripted(c.body));
        const std::size_t before = server.requestCount();
        ASSERT_EQ(Request(3, from), 1);
        ASSERT_TRUE(server.waitForRequests(before + 1));
        ASSERT_TRUE(Idle());
        tamor_platform::MainQueue::RunPending();
        for (std::size_t i = from; i < from + 3; ++i) EXPECT_FALSE(Loaded(ids[i])) << i;
    }
}

// Requests on one thread while replies arrive on the client's: run under
// ThreadSanitizer by make test-tsan.
TEST_F(TrafficDataset, RequestsWhileRepliesArrive) {
    std::atomic<bool> stop{false};
    std::thread asker([&] {
        for (int round = 0; round < 40 && !stop.load(); ++round) {
            Request(static_cast<std::size_t>(5 + round % 20));
            CQVDBID view = ids[0];
            view.queryLevel = view.requestLevel = 12;
            dataset->GetEventEntity(view);
            dataset->GetEntity(ids[static_cast<std::size_t>(round % 45)]);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    asker.join();
    stop = true;
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(AllLoaded(5));
}

}  // namespace

namespace {

TEST_F(TrafficDataset, EventLabelsOnTheBoundsEdgeAndRequestsQueuedOnce) {
    // A tile on its way holds the line: the city's event request waits.
    HttpReply slow = DatasetScripted(TileReply(1));
    slow.delayMs = 400;
    server.enqueue(slow);
    ASSERT_EQ(Request(1), 1);
    ASSERT_TRUE(server.waitForRequests(1));
    CQVDBID view = ids[0];
    view.queryLevel = view.requestLevel = 12;
    EXPECT_EQ(dataset->GetEventEntity(view), nullptr);
    EXPECT_EQ(dataset->GetEventEntity(view), nullptr);  // queued already
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(Idle());
    tamor_platform::MainQueue::RunUntil([] { return false; }, 300);
    ASSERT_TRUE(Idle());
    // One request per city of the view, none twice, none with a time.
    std::set<std::string> cities;
    std::vector<ReceivedRequest> requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].target.find("qt=etra&c="), std::string::npos);
        EXPECT_EQ(requests[i].target.find("&time="), std::string::npos);
        EXPECT_TRUE(cities.insert(requests[i].target).second) << requests[i].target;
    }
    const std::size_t asked = requests.size();
    // A view whose bound ends exactly at a label holds it.
    const std::string city = tamor_devkit::FormField(requests[1].target.substr(requests[1].target.find('?') + 1), "c");
    CQVIDDataEVTElement element;
    ASSERT_EQ(dataset->GetEventStore().GetElement(std::stoi(city), element), 1);
    ASSERT_FALSE(element.labels.empty());
    const CQVDBGeoMEventLable& label = element.labels[0];
    // left, top, right, bottom around the label; held
    const struct {
        int left, top, right, bottom;
        bool held;
    } cases[] = {
        {label.x, label.y + 10, label.x + 10, label.y, true},
        {label.x - 10, label.y, label.x, label.y - 10, true},
        {label.x + 1, label.y + 10, label.x + 10, label.y, false},
    };
    for (const auto& c : cases) {
        CQVDBID edge = view;
        edge.bound = _tamor_vi::CVRect(c.left, c.top, c.right, c.bottom);
        const QVIDEntityRef e = dataset->GetEventEntity(edge);
        bool found = false;
        if (e) {
            CQVDBGeoObjSet** sets = nullptr;
            const int n = e->GetObjSetsOfLayer(QV_GEO_MEVENT_LABLE, &sets);
            for (int s = 0; s < n; ++s)
                for (int o = 0; o < sets[s]->GetData().GetSize(); ++o) {
                    const auto* l = static_cast<const CQVDBGeoMEventLable*>(sets[s]->GetData()[o]);
                    if (l && std::string(l->key) == label.key) found = true;
                }
        }
        EXPECT_EQ(found, c.held) << c.left << "," << c.bottom;
    }
    // Fresh: no request within the interval; after it, with the server's
    // time.
    EXPECT_FALSE(server.waitForRequests(asked + 1, 200));
    g_datasetNow += 300;
    dataset->GetEventEntity(view);
    ASSERT_TRUE(server.waitForRequests(asked + 1));
    EXPECT_NE(server.requests()[asked].target.find("&time="), std::string::npos);
}

}  // namespace

namespace {

TEST_F(TrafficDataset, TheSwitchedOnFlagAddsTheStatisticsParameterOnce) {
    QVIDRaiseTrafficSwitchedOn();
    ASSERT_EQ(Request(2), 1);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(AllLoaded(2));
    ASSERT_EQ(Request(2, 2), 1);
    ASSERT_TRUE(server.waitForRequests(2));
    const auto requests = server.requests();
    const std::string q = requests[0].target.substr(requests[0].target.find('?') + 1);
    EXPECT_EQ(tamor_devkit::FormField(q, "stat"), "1");
    EXPECT_FALSE(tamor_devkit::FormField(q, "c").empty());
    EXPECT_EQ(requests[1].target.find("&stat="), std::string::npos);
    EXPECT_EQ(QVIDIsTrafficSwitchedOn(), 0);
}

TEST_F(TrafficDataset, TheStandInsEventAnswers) {
    tamor_devkit::StandInTrafficService& t = *service.Traffic();
    const std::vector<int> cities = t.EventCities();
    ASSERT_FALSE(cities.empty());
    // city, time asked, result
    const struct {
        int city;
        std::string time;
        const char* result;
    } cases[] = {
        {cities[0], "", R"("result":"0")"},
        {cities[0], std::to_string(t.EventTime()), R"({"result":"1"})"},
        {cities[0], std::to_string(t.EventTime() - 300), R"("result":"0")"},
        {999999, "", R"({"result":"-1"})"},
    };
    for (const auto& c : cases) {
        const std::string reply = t.EventReply(c.city, c.time, nullptr);
        EXPECT_NE(reply.find(c.result), std::string::npos) << c.city << " " << c.time << ": " << reply;
    }
    EXPECT_NE(t.EventReply(cities[0], "", nullptr).find(R"("Interval":"5")"), std::string::npos);
}

// Events are asked for compressed. A city's answer padded with spaces to
// decode to more than the map data's limit is refused as it inflates (and
// once more when asked again); padded to the limit exactly it is read.
TEST_F(TrafficDataset, AnEventsAnswerInflatingPastTheLimitIsRefused) {
    tamor_devkit::StandInTrafficService& t = *service.Traffic();
    const std::vector<int> cities = t.EventCities();
    ASSERT_FALSE(cities.empty());
    // decoded size of the answer, stored
    const struct {
        std::size_t size;
        int stored;
    } cases[] = {{std::size_t{kMapDataMaxReplyBytes} + 1, 0}, {std::size_t{kMapDataMaxReplyBytes}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Make();
        std::string body = t.EventReply(cities[0], "", nullptr);
        ASSERT_LT(body.size(), c.size);
        body.resize(c.size, ' ');
        HttpReply padded = HttpReply::Ok(body);
        padded.gzip = true;
        const std::size_t before = server.requestCount();
        server.enqueue(padded);
        server.enqueue(padded);  // the one repetition
        CQVDBID view = ids[0];
        view.queryLevel = view.requestLevel = 12;
        EXPECT_EQ(dataset->GetEventEntity(view), nullptr);
        ASSERT_TRUE(server.waitForRequests(before + 1));
        const std::string target = server.requests()[before].target;
        ASSERT_NE(target.find("qt=etra&c="), std::string::npos) << target;
        const int city = std::stoi(tamor_devkit::FormField(target.substr(target.find('?') + 1), "c"));
        // Read, the city's events are stored before anything else is
        // asked; refused, the city is asked once more.
        CQVIDDataEVTElement element;
        ASSERT_TRUE(tamor_platform::MainQueue::RunUntil(
            [&] {
                return dataset->GetEventStore().GetElement(city, element) == 1 || server.requestCount() >= before + 2;
            },
            60000));
        ASSERT_TRUE(Idle());
        EXPECT_EQ(dataset->GetEventStore().GetElement(city, element), c.stored);
        const std::vector<ReceivedRequest> seen = server.requests();
        if (!c.stored && seen.size() > before + 1) EXPECT_EQ(seen[before + 1].target, target);
    }
}

}  // namespace
