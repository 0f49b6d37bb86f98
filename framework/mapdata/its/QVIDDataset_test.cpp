// The traffic dataset against the loopback server: the stand-in traffic
// service answers by default, scripted replies where a test needs a
// particular one.
#include "framework/mapdata/its/QVIDDataset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/its/QVIDTileTable.h"
#include "framework/mapdata/its/QVIDTrafficSwitch.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/LoopbackHttpServer.h"
#include "testsupport/standin/FormText.h"
#include "testsupport/standin/StandInMapDataService.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "tools/datagen/TrafficTileWriter.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;
using tamor_test::HttpReply;
using tamor_test::ReceivedRequest;

int64_t g_now = 1800000000;
int64_t FixedNow() { return g_now; }

struct Count : _tamor_vi::CVMsgObserver {
    std::atomic<int> seen{0};
    int Update(unsigned int, unsigned int, int) override {
        ++seen;
        return 0;
    }
};

const tamor_datagen::RegionModel& Model() {
    static tamor_datagen::RegionModel model = [] {
        tamor_datagen::RegionModel m;
        tamor_datagen::GenerateRegion("tiny", 7, &m);
        return m;
    }();
    return model;
}

std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetBuffer()[i] & 0x7F);
    return out;
}

int Keys(const std::string& target) {
    const std::string idv = tamor_test::FormField(target.substr(target.find('?') + 1), "idv");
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
        _tamor_vi::CVMsg::AttachMsgObserver(kQVIDTileReplyMessage, &chunks);
        _tamor_vi::CVMsg::AttachMsgObserver(kQVIDMapDataMessage, &stored);
        QVIDResetLatestStatusVersion();
        QVIDTakeTrafficSwitchedOn();
        g_now = 1800000000;
        QVIDSetClock(FixedNow);
        std::string err;
        tamor_datagen::Catalog catalog;
        ASSERT_TRUE(tamor_datagen::BuildCatalog(Model(), &catalog, &err)) << err;
        ASSERT_TRUE(tamor_datagen::WriteCatalogFiles(catalog, dir.path() + "/cfg/", &err)) << err;
        ASSERT_EQ(catalogue.Load(CVString((dir.path() + "/cfg/").c_str())), 1);
        ASSERT_TRUE(service.Load("tiny", 7, &err)) << err;
        service.Traffic()->SetClock(FixedNow);
        service.Attach(server);
        CQVDBUrl::SetHost(CQVDBUrl::kTrafficHost, CVString(("127.0.0.1:" + std::to_string(server.port())).c_str()));
        Make();
        // 45 level-16 tiles around the region's middle, nearest first.
        const tamor_datagen::MapUnitSource source(Model());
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
    // The first n ids handed over farthest first, as the front does.
    int Request(std::size_t n) {
        std::vector<CQVDBID*> list;
        for (std::size_t i = n; i-- > 0;) list.push_back(&ids[i]);
        return dataset->RequestIDs(list.data(), static_cast<int>(list.size()));
    }
    bool Loaded(const CQVDBID& id) {
        const QVIDEntityRef e = dataset->GetEntity(id);
        return e && e->GetID().version != 0 && e->GetGeoLayerCount() > 0;
    }
    bool AllLoaded(std::size_t n, int ms = 10000) {
        return tamor_platform::MainQueue::RunUntil(
            [&] {
                for (std::size_t i = 0; i < n; ++i)
                    if (!Loaded(ids[i])) return false;
                return true;
            },
            ms);
    }
    bool Idle(int ms = 10000) {
        return tamor_platform::MainQueue::RunUntil([&] { return !dataset->IsInFlight(); }, ms);
    }
    // The service's reply to the first n ids, as bytes.
    std::string TileReply(std::size_t n) {
        std::string keys;
        for (std::size_t i = 0; i < n; ++i) {
            CVString k;
            ids[i].GetITSKey(k);
            keys += (i ? "|" : "") + Text(k);
        }
        const auto b = service.Traffic()->TileReply(keys, 0, 0, nullptr);
        return std::string(b.begin(), b.end());
    }

    tamor_test::TempDir dir;
    tamor_test::LoopbackHttpServer server;
    tamor_test::StandInMapDataService service;
    CQVDCDirectory catalogue;
    CQVDBBuffer buffer;
    Count chunks, stored;
    std::vector<CQVDBID> ids;
    std::unique_ptr<CQVIDDataset> dataset;
};

TEST_F(TrafficDataset, FortyFiveTilesGoOutAsThirtyKeysThenTheRest) {
    ASSERT_EQ(Request(45), 1);
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(AllLoaded(45));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].target.find("qt=vtra"), std::string::npos);
    EXPECT_EQ(Keys(requests[0].target), 30);
    EXPECT_EQ(Keys(requests[1].target), 15);
    // Nearest first, and the rest goes on from the 31st.
    CVString first, rest;
    ids[0].GetITSKey(first);
    ids[30].GetITSKey(rest);
    EXPECT_EQ(
        tamor_test::FormField(requests[0].target.substr(requests[0].target.find('?') + 1), "idv").rfind(Text(first), 0),
        0u);
    EXPECT_EQ(
        tamor_test::FormField(requests[1].target.substr(requests[1].target.find('?') + 1), "idv").rfind(Text(rest), 0),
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
    const tamor_datagen::MapUnitSource source(Model());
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
