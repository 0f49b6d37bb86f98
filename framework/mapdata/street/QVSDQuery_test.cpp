// The street-view front against the stand-in street-view service: the
// first question at a point asks for the description, the next answers the
// description id and the sorted tiles and fetches them; the description id's
// entity holds the neighbours' street vectors; parents, commands and a new
// point.
#include "framework/mapdata/street/QVSDQuery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInMapDataService.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/StreetViewPanoramas.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

// Polls until done returns true or the time is up. The main queue is run between polls because
// this thread is the one waiting, and work posted there would otherwise never get its turn. The
// condition is tested before the clock, so done runs at least once even with a tiny limit.
bool EventuallyQuery(const std::function<bool()>& done, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        tamor_platform::MainQueue::RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Records the two parameters of message 65289 as (event, value) pairs. Both methods take the lock,
// so an update may arrive on another thread while the test is counting.
struct Messages : _tamor_vi::CVMsgObserver {
    std::mutex lock;
    std::vector<std::pair<int, int>> seen;
    int Update(unsigned id, unsigned p1, int p2) override {
        std::lock_guard<std::mutex> hold(lock);
        if (id == 65289) seen.emplace_back(static_cast<int>(p1), p2);
        return 0;
    }
    int Count(int event, int value) {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const auto& m : seen) n += m.first == event && m.second == value;
        return n;
    }
};

// The window {left, top, right, bottom} in panorama degrees as a quadrangle.
_tamor_vi::tagQuadrangle Window(int left, int top, int right, int bottom) {
    // The front reads only the bounding rectangle of these corners, so it sees exactly the four
    // edges given here.
    return {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
}

class StreetViewFront : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry outlives a single test, so it is emptied before the two components are
        // registered again.
        CVComponentRegistry::UnregisterAll();
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
        _tamor_vi::CVMsg::Init();
        _tamor_vi::CVMsg::AttachMsgObserver(65289, &messages);
        _tamor_vi::CVHttpClient::StartSocketManager();
        std::string err;
        ASSERT_TRUE(service.Load("tiny", 7, &err)) << err;
        service.Attach(server);
        // Must precede the first question, so that street requests reach the loopback server on
        // the port it was given.
        CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString(("127.0.0.1:" + std::to_string(server.port())).c_str()));
        front = std::make_unique<CQVSDQuery>();
        // The past root may be empty, as Init refuses only the other three. The numbers after the
        // buffer are reserved 0, 170 descriptions, a memory count of 2, a file count of 2000 and a
        // size limit of 16,777,216.
        const CVString root((dir.path() + "/").c_str());
        ASSERT_EQ(front->Init(root, root, CVString((dir.path() + "/tmp/").c_str()), CVString(), &catalogue, &buffer, 0,
                              170, 2, 2000, 1 << 24),
                  1);
    }
    void TearDown() override {
        // The front goes first, while the observer and the server still exist. The observer is
        // detached before the messages member dies, and the queue is run once more after the
        // server has stopped.
        front.reset();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&messages);
        server.stop();
        tamor_platform::MainQueue::RunPending();
        CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString());
        CVComponentRegistry::UnregisterAll();
    }
    const tamor_datagen::StreetPanorama& Panorama(int i) { return service.Panoramas()[static_cast<std::size_t>(i)]; }
    // Positions are kept times 100, so they are divided before use: 12300 with an offset of 7 asks
    // at 130. The offset moves x only. A new bundle is made for each question because QueryIDs
    // writes into the one it gets.
    CVBundle At(int i) {
        CVBundle b;
        b.SetInt(CVString("x"), static_cast<int>(Panorama(i).x100 / 100) + offset);
        b.SetInt(CVString("y"), static_cast<int>(Panorama(i).y100 / 100));
        b.SetInt(CVString("z"), 0);
        return b;
    }
    // Asks until the front answers (pumping the main queue): 1 answered.
    int Ask(int i, int level, const _tamor_vi::tagQuadrangle& quad, CQVDBIDArray& out, int fetch = 1) {
        // Stays 0 when the time runs out, so the callers' comparison with 1 reports the timeout.
        int r = 0;
        EventuallyQuery([&] {
            // QueryIDs refuses a non-empty out, so it is emptied before every try.
            out.RemoveAll();
            CVBundle b = At(i);
            r = front->QueryIDs(level, &quad, out, fetch, &b);
            return r == 1;
        });
        return r;
    }
    // The panorama the service answers at the point of panorama i.
    std::string NearestId(int i) {
        // Looks from the panorama's own point, without the offset. Another panorama may be as near
        // once the position is cut to whole units, which is why tests compare ids with this result
        // and not with the panorama's own id.
        const auto& list = service.Panoramas();
        const int k =
            tamor_datagen::NearestPanorama(list, double(Panorama(i).x100 / 100), double(Panorama(i).y100 / 100));
        return k < 0 ? "" : list[static_cast<std::size_t>(k)].id;
    }

    tamor_test::TempDir dir;
    tamor_devkit::LoopbackHttpServer server;
    tamor_devkit::StandInMapDataService service;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    std::unique_ptr<CQVSDQuery> front;
    Messages messages;
    int offset = 0;  // the question's point lies this far east of the panorama
};

TEST_F(StreetViewFront, FirstAsksThenAnswersTheDescriptionIdAndTheSortedTilesAndFetchesThem) {
    // This window is 70 wide and 60 high, which puts its centre at (45, 70), the point used for
    // the order check below.
    const _tamor_vi::tagQuadrangle quad = Window(10, 100, 80, 40);
    CQVDBIDArray out;
    CVBundle b = At(0);
    // Nothing is stored yet, so the first question can only send the description request and
    // return 0.
    ASSERT_EQ(front->QueryIDs(3, &quad, out, 1, &b), 0);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_NE(server.requests()[0].target.find("qt=qsdata"), std::string::npos);
    EXPECT_NE(server.requests()[0].target.find("action=1"), std::string::npos);
    ASSERT_TRUE(EventuallyQuery([&] { return messages.Count(66, 0) >= 1; }));
    ASSERT_EQ(Ask(0, 3, quad, out), 1);
    const std::string id = NearestId(0);
    ASSERT_GE(out.GetSize(), 3);
    EXPECT_EQ(out[0].column, -1);
    EXPECT_EQ(out[0].row, -1);
    EXPECT_EQ(std::string(out[0].name), id);
    // The window rotated by the panorama's heading, by the tile-id rules,
    // nearest the window's centre first.
    CQVDBIDArray tiles;
    const CVRect window(10, 100, 80, 40);
    ASSERT_EQ(front->GetTileIDs(3, &window, tiles, 0, QVSDHeading(static_cast<float>(Panorama(0).northDir))), 1);
    // One more than the tiles, for the description id in front.
    EXPECT_EQ(out.GetSize(), tiles.GetSize() + 1);
    _tamor_vi::_VPoint centre{45, 70};
    // Starts at 2 because element 0 is the description id and element 1 has no tile before it. A
    // result of 0 is accepted too, since two tiles can be equally far from the centre.
    for (int i = 2; i < out.GetSize(); ++i)
        EXPECT_LE(CQVSDQuery::CompareTileDistance(&out[i - 1], &out[i], &centre), 0);
    // Fetched: every tile and the whole panorama, which is announced.
    ASSERT_TRUE(EventuallyQuery([&] {
        // Skips element 0, for which no picture is ever stored.
        for (int i = 1; i < out.GetSize(); ++i)
            if (!front->GetDataset().IsLoaded(out[i])) return false;
        return messages.Count(60, 1) == 1;
    }));
    EXPECT_EQ(messages.Count(69, 0), 1);
    EXPECT_EQ(messages.Count(70, 0), 1);
    CVBundle whole = At(0);
    EXPECT_EQ(front->GetDescription(&whole), 1) << "the whole panorama is stored";
    // The same question again reuses the answer; a non-empty out is refused.
    CQVDBIDArray again;
    CVBundle b2 = At(0);
    // With fetch 0 a repeated question asks for no tiles; only the kept answer is compared.
    ASSERT_EQ(front->QueryIDs(3, &quad, again, 0, &b2), 1);
    ASSERT_EQ(again.GetSize(), out.GetSize());
    EXPECT_EQ(front->QueryIDs(3, &quad, again, 0, &b2), 0);
    EXPECT_EQ(again.GetSize(), out.GetSize()) << "left unchanged";
    // Pictures come out as entities; the panorama id is the current one.
    CQVDBEntiySet* set = nullptr;
    // Passes the tiles without the description id. Getting all of them at once shows that the set
    // holds its own references, since the dataset's cache has room for only one entity.
    ASSERT_EQ(front->GetEntitySet(&out[1], out.GetSize() - 1, &set), 1);
    EXPECT_EQ(set->GetData().GetSize(), out.GetSize() - 1);
    CVString current;
    EXPECT_EQ(front->Command(709, nullptr, &current), 1);
    EXPECT_EQ(current.GetLength(), static_cast<int>(id.size()));
}

TEST_F(StreetViewFront, TheDescriptionIdHoldsTheNeighboursStreetVectors) {
    // The whole sphere, 360 by 180 degrees, at level 1; the tiles do not matter here, only element
    // 0.
    const _tamor_vi::tagQuadrangle quad = Window(0, 180, 360, 0);
    // Picks a panorama that the service really answers at its own point and that has at least two
    // neighbours, so that more than one vector is checked.
    int with = -1;
    for (int i = 0; i < static_cast<int>(service.Panoramas().size()) && with < 0; ++i)
        if (NearestId(i) == Panorama(i).id && Panorama(i).neighbours.size() >= 2) with = i;
    ASSERT_GE(with, 0);
    CQVDBIDArray out;
    ASSERT_EQ(Ask(with, 1, quad, out, 0), 1);
    CQVDBEntiySet* set = nullptr;
    // The description with neighbours is a request of its own, so the vectors can come later than
    // the answer to QueryIDs and have to be polled for.
    ASSERT_TRUE(EventuallyQuery([&] { return front->GetEntitySet(&out[0], 1, &set) == 1; }));
    ASSERT_EQ(set->GetData().GetSize(), 1);
    CQVDBEntiy* e = set->GetData()[0];
    ASSERT_EQ(e->GetGeoLayerCount(), 1);
    EXPECT_EQ(e->GetGeoLayers()[0]->kind, QV_GEO_STREET_VECTOR);
    CQVDBGeoObjSet** sets = nullptr;
    ASSERT_EQ(e->GetGeoLayers()[0]->GetObjSets(&sets), 1);
    const tamor_datagen::StreetPanorama& p = Panorama(with);
    ASSERT_EQ(sets[0]->GetData().GetSize(), static_cast<int>(p.neighbours.size()));
    for (int k = 0; k < sets[0]->GetData().GetSize(); ++k) {
        auto* v = static_cast<CQVDBStreetVector*>(sets[0]->GetData()[k]);
        const tamor_datagen::StreetPanorama& n = service.Panoramas()[static_cast<std::size_t>(p.neighbours[k])];
        ASSERT_EQ(v->polyline.GetPointCount(), 2);
        // Each point takes three numbers, so indices 3 and 4 are x and y of the second point. They
        // hold the neighbour's position relative to this panorama.
        EXPECT_EQ(v->polyline.GetPoints()[3], static_cast<int>(n.x100 / 100 - p.x100 / 100));
        EXPECT_EQ(v->polyline.GetPoints()[4], static_cast<int>(n.y100 / 100 - p.y100 / 100));
    }
}

TEST_F(StreetViewFront, ParentsCommandsAndANewPoint) {
    offset = 7;  // the service answers the nearest panorama
    const _tamor_vi::tagQuadrangle quad = Window(10, 100, 80, 40);
    CQVDBIDArray out;
    // With fetch 0 only descriptions are requested, so the coarser parent needed below has not
    // been asked for yet.
    ASSERT_EQ(Ask(0, 3, quad, out, 0), 1);
    // At levels 1 and 0 there is nothing coarser.
    for (int level : {1, 0}) {
        CQVDBIDArray parents;
        CVBundle b = At(0);
        // Two rows coarser than level 1 or 0 does not exist, so every missing id is passed over
        // and the result is 1 with nothing in it.
        EXPECT_EQ(front->GetCachedParentIDs(level, &quad, out, parents, &b), 1) << level;
        EXPECT_EQ(parents.GetSize(), 0) << level;
    }
    // At level 3 the level-1 parent is asked first, then stands in.
    CQVDBIDArray parents;
    CQVDBIDArray missing;
    // Leaves out element 0, since the description id has no picture for a parent to replace.
    for (int i = 1; i < out.GetSize(); ++i) missing.Add(out[i]);
    ASSERT_TRUE(EventuallyQuery([&] {
        parents.RemoveAll();
        CVBundle b = At(0);
        // The first try finds the parent absent, requests it with priority and returns 0; a later
        // one returns 1 when it is stored.
        return front->GetCachedParentIDs(3, &quad, missing, parents, &b) == 1;
    }));
    ASSERT_EQ(parents.GetSize(), 1) << "one whole-sphere parent serves every tile";
    EXPECT_EQ(parents[0].dataLevel, 1);
    // Lies in the gap between 707 and 709, so neither group of commands takes it.
    EXPECT_EQ(front->Command(708, nullptr, nullptr), -1);
    EXPECT_GT(front->Command(706, nullptr, nullptr), 0);
    EXPECT_GT(front->Command(710, nullptr, nullptr), 0);
    // A panorama far from the first: its own answer, never the earlier one.
    int far = -1;
    // Wants a panorama with a different nearest id and more than 50000 / 100 = 500 units away in
    // x, so that the offset of 7 cannot blur the two.
    for (int i = 1; i < static_cast<int>(service.Panoramas().size()) && far < 0; ++i)
        if (NearestId(i) != NearestId(0) && std::abs(Panorama(i).x100 - Panorama(0).x100) > 50000) far = i;
    ASSERT_GE(far, 0);
    CQVDBIDArray other;
    CVBundle b = At(far);
    // The window and level are the same as before; only the point differs, and that alone must
    // keep the earlier answer from being returned.
    EXPECT_EQ(front->QueryIDs(3, &quad, other, 0, &b), 0) << "its description is fetched first";
    ASSERT_EQ(Ask(far, 3, quad, other, 0), 1);
    EXPECT_EQ(std::string(other[0].name), NearestId(far));
    // The clean commands empty both stores (event 71's path).
    EXPECT_EQ(front->ClearStores(), 1);
    EXPECT_FALSE(front->GetDataset().IsLoaded(parents[0]));
    CQVDBIDArray none;
    CVBundle again = At(0);
    EXPECT_EQ(front->QueryIDs(3, &quad, none, 0, &again), 0) << "the description must be fetched again";
}

}  // namespace

namespace {

// Serves one prepared description per case and refuses every other request with 404, so no picture
// can ever be stored. An ID of 70 characters cannot fit a 64-byte name with its terminator, so
// SetCurrentID turns it down before tile ids are built. Odd values in the other fields must not
// cost the answer when the ID is usable.
TEST_F(StreetViewFront, HostileDescriptionsGiveNoAnswerAndNoTileRequest) {
    // the description object the service answers at the point, whether the
    // front answers
    const struct {
        const char* what;
        std::string object;
        int answered;
    } cases[] = {
        {"an id too long for a tile id", R"({"ID":")" + std::string(70, 'p') + R"(","X":100,"Y":100,"Z":0})", 0},
        {"an id that is a number", R"({"ID":17,"X":100,"Y":100,"Z":0})", 0},
        {"no id", R"({"X":100,"Y":100,"Z":0,"NorthDir":10})", 0},
        {"a huge X and a heading of text", R"({"ID":"h1","X":1e300,"Y":100,"Z":0,"NorthDir":"north"})", 1},
        {"neighbours of the wrong type", R"({"ID":"h2","X":100,"Y":100,"Z":0,"Topo":[1,"a",null]})", 1},
    };
    // Moves on by one for each case, 1000 to 1004, so that no case is answered from the
    // description of an earlier one.
    int point = 1000;
    for (const auto& c : cases) {
        const std::string body = R"({"result":{"error":0,"action":1},"content":[)" + c.object + "]}";
        server.setHandler([body](const tamor_devkit::ReceivedRequest& r) {
            tamor_devkit::HttpReply reply = r.target.find("qt=qsdata") != std::string::npos
                                                ? tamor_devkit::HttpReply::Ok(body)
                                                : tamor_devkit::HttpReply::Status(404);
            reply.ranges = true;
            return reply;
        });
        // Taken before the question, so the wait below is for this case's request and not for an
        // older one.
        const std::size_t before = server.requestCount();
        const _tamor_vi::tagQuadrangle quad = Window(10, 100, 80, 40);
        CVBundle b;
        b.SetInt(CVString("x"), point), b.SetInt(CVString("y"), point), b.SetInt(CVString("z"), 0);
        ++point;
        CQVDBIDArray out;
        EXPECT_EQ(front->QueryIDs(3, &quad, out, 0, &b), 0) << c.what;
        ASSERT_TRUE(server.waitForRequests(before + 1)) << c.what;
        int r = 0;
        // A case that must stay unanswered is polled for half a second only, as the time always
        // runs out there; an answered one gets up to ten seconds.
        EventuallyQuery(
            [&] {
                out.RemoveAll();
                CVBundle again = b;
                r = front->QueryIDs(3, &quad, out, 0, &again);
                return r == 1;
            },
            c.answered ? 10000 : 500);
        EXPECT_EQ(r, c.answered) << c.what;
        CVBundle at = b;
        // Zero in every case: either the ID gives no panorama id, or its picture was refused with
        // 404.
        EXPECT_EQ(front->GetDescription(&at), 0) << c.what;
        // Looks through everything the server has received so far, not just this case's requests.
        for (const auto& req : server.requests())
            EXPECT_EQ(req.target.find("qt=pdata&pos=0_0&z=1&sid=pppp"), std::string::npos) << c.what;
    }
}

}  // namespace
