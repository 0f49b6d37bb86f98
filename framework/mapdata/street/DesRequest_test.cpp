// Description requests: the cache's eviction, answers from what is held,
// the requests sent to a scripted street-view service on the loopback
// server and the replies held, hostile replies, and the commands.
#include "framework/mapdata/street/DesRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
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
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/street/QVSDDesCache.h"
#include "framework/mapdata/street/QVSDescription.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/StreetViewPanoramas.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;
using tamor_devkit::HttpReply;

// Keeps the low seven bits of each UTF-16 unit, so it is exact for ASCII only. Ids and the English
// names here are ASCII; a Chinese name would come out as unrelated characters and has to go
// through Utf8 instead.
std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetBuffer()[i] & 0x7F);
    return out;
}

// Converts through the engine's own code, for texts that may hold Chinese.
std::string Utf8(const CVString& s) {
    // Three bytes for each UTF-16 unit plus one is always enough: a single unit needs at most
    // three bytes in UTF-8, and a surrogate pair needs four for its two units. The extra byte also
    // keeps &out[0] on real storage when s is empty.
    std::string out(static_cast<std::size_t>(s.GetLength()) * 3 + 1, '\0');
    const int n =
        _tamor_vi::CVCMMap::StringToUtf8(s, reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()));
    // The buffer is cut to the bytes written; a count of zero or below gives an empty string
    // instead of a huge size from the cast.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

TEST(DescriptionCache, EvictionAndRecency) {
    // A limit of 2 holding a -> b (oldest) and e -> f.
    auto make = [] {
        auto c = std::make_unique<CQVSDDesCache>();
        // The two pairs below fill the cache to its limit, so any further Add must decide what
        // happens to the oldest, a -> b.
        c->SetLimit(2);
        c->Add(CVString("a"), CVString("b"));
        c->Add(CVString("e"), CVString("f"));
        return c;
    };
    // case, key and value added, count after, what a finds, what e finds
    const struct {
        const char* what;
        const char* key;
        const char* value;
        // May exceed the limit of 2: an Add that shares its key or its value with the oldest entry
        // evicts nothing, so those two cases end with 3.
        int count;
        const char* a;
        const char* e;
    } cases[] = {
        {"c -> d drops the oldest", "c", "d", 2, "", "f"},
        {"a -> x drops nothing: the oldest has that key", "a", "x", 3, "x", "f"},
        {"g -> b drops nothing: the oldest has that value", "g", "b", 3, "b", "f"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh cache, because both Add and a successful Find change the
        // order that decides the next eviction.
        auto cache = make();
        EXPECT_EQ(cache->Add(CVString(c.key), CVString(c.value)), 1) << c.what;
        EXPECT_EQ(cache->GetCount(), c.count) << c.what;
        EXPECT_EQ(Text(cache->Find(CVString("a"))), c.a) << c.what;
        EXPECT_EQ(Text(cache->Find(CVString("e"))), c.e) << c.what;
    }
    // A hit becomes the newest, so the other goes first.
    auto cache = make();
    // This Find has a side effect the next lines rely on: a becomes the newest and e the oldest.
    // Adding c then drops e, where without the Find it would have dropped a.
    EXPECT_EQ(Text(cache->Find(CVString("a"))), "b");
    cache->Add(CVString("c"), CVString("d"));
    EXPECT_EQ(Text(cache->Find(CVString("a"))), "b");
    EXPECT_EQ(Text(cache->Find(CVString("e"))), "");
    EXPECT_EQ(cache->Add(CVString("k"), CVString()), 0) << "an empty value";
    // Setting the limit empties the cache, and with a limit below 1 a later Add is refused with 0
    // instead of being stored and evicted again.
    cache->SetLimit(0);
    EXPECT_EQ(cache->GetCount(), 0);
    EXPECT_EQ(cache->Add(CVString("k"), CVString("v")), 0) << "a limit below 1";
}

// Messages 65289 as the main queue delivers them.
class MapDataMessages : public _tamor_vi::CVMsgObserver {
public:
    // The message number is ignored because the observer is attached to 65289 alone. What is kept
    // is the event (64, 65 or 66) with its outcome, in order of arrival.
    int Update(unsigned int, unsigned int event, int outcome) override {
        std::lock_guard<std::mutex> hold(lock);
        seen.emplace_back(static_cast<int>(event), outcome);
        return 0;
    }
    // Returns a copy, so callers can scan the list or take its size without holding the lock while
    // more messages arrive.
    std::vector<std::pair<int, int>> Seen() {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }
    // Public because a test also takes it, to clear the list between its cases.
    std::mutex lock;
    std::vector<std::pair<int, int>> seen;
};

// Polls until done() holds or the time is up. The condition is tested before the deadline, so one
// that already holds succeeds even with ms = 0. The steady clock keeps the limit right if the
// system time is changed.
bool Eventually(const std::function<bool()>& done, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // The waiting thread itself has to run the main queue: messages posted there reach
        // MapDataMessages only when it is pumped, so a plain sleep would wait in vain for an
        // event.
        tamor_platform::MainQueue::RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A panorama as the service describes it: X, Y in hundredths of a map unit.
struct Panorama {
    std::string id;
    int x, y;
    // Ids, in the order in which they appear in "Topo". An id may name a panorama that does not
    // exist, which is how a neighbour unknown to the service is set up.
    std::vector<std::string> neighbours;
    std::string rname = "Ring Road";
};

// Builds one description object. Ids and names are inserted as they are, without JSON escaping, so
// they must hold no quote, backslash or control character.
std::string DescriptionJson(const Panorama& p, const std::map<std::string, Panorama>& all) {
    std::string topo;
    for (const auto& n : p.neighbours) {
        const auto it = all.find(n);
        // A neighbour without a panorama is still listed, at 0,0; only its own description cannot
        // be had.
        const int nx = it == all.end() ? 0 : it->second.x, ny = it == all.end() ? 0 : it->second.y;
        if (!topo.empty()) topo += ",";
        // The entry carries a position but neither a name nor a "TopoName", so an "rname" found
        // later in a merged answer must have come from the neighbour's own description.
        topo += R"({"TopoID":")" + n + R"(","TopoType":"road","X":)" + std::to_string(nx) + R"(,"Y":)" +
                std::to_string(ny) + R"(,"Z":0,"TopoDir":90})";
    }
    return R"({"ID":")" + p.id + R"(","Type":"street","X":)" + std::to_string(p.x) + R"(,"Y":)" + std::to_string(p.y) +
           R"(,"Z":0,"NorthDir":12.5,"rname":")" + p.rname + R"(","Topo":[)" + topo + "]}";
}

// The pool's clients fetch in byte ranges, as the service serves them.
HttpReply Ok(const std::string& body) {
    HttpReply r = HttpReply::Ok(body);
    r.ranges = true;
    return r;
}

// The part after the first "?", without it; empty when there is none. Fields are then read from it
// with FormField.
std::string Query(const std::string& target) {
    const std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

class Descriptions : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is shared by the whole process, so whatever an earlier test left is removed
        // first. Both components must be registered before Make, since the constructor of
        // DesRequest takes the store and a client of the pool.
        CVComponentRegistry::UnregisterAll();
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
        _tamor_vi::CVMsg::Init();
        // Bundles keep the texts the engine's code page holds.
        _tamor_vi::CVCMMap::LoadCodePageTables();
        _tamor_vi::CVHttpClient::StartSocketManager();
        // Held for the whole test: the pool and its clients outlive each
        // handler made on them.
        void* held = nullptr;
        // A failed assertion leaves SetUp at once, but TearDown still runs; that is why it tests
        // pool before releasing it.
        ASSERT_EQ(
            CVComponentRegistry::CreateInstance(CVString(kHttpClientPoolName), CVString(kHttpClientPoolClassId), &held),
            VCOM_OK);
        pool = static_cast<IVHttpClientPoolInterface*>(held);
        _tamor_vi::CVMsg::AttachMsgObserver(65289, &messages);
        // The port is known only once the server member exists, so the host is set for each test.
        // It is global and is set again in TearDown, or later tests would be sent to a port that
        // is gone.
        CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString(("127.0.0.1:" + std::to_string(server.port())).c_str()));
        // A road of three panoramas, a-b-c, 10 map units apart; c is also
        // reached from a, and "x&y=z" stands beside b.
        for (const Panorama& p :
             {Panorama{"pa", 100000, 200000, {"pb", "pc"}}, Panorama{"pb", 101000, 200000, {"pa"}},
              Panorama{"pc", 102000, 200000, {"pb"}, "环城路"}, Panorama{"x&y=z", 101000, 201000, {"pb"}}})
            panoramas[p.id] = p;
        // The handler captures the fixture and reads panoramas and silent, so a test changes these
        // before it sends the request that is to see them.
        server.setHandler([this](const tamor_devkit::ReceivedRequest& r) { return Answer(r); });
        // A limit below 1 would refuse every Add. 170 leaves room for the few descriptions and
        // point keys of the road above, so none is evicted in the middle of a test.
        cache.SetLimit(170);
        Make();
    }
    // The order matters. The request handler goes while the pool is still held, then the pool,
    // then the server, whose handler uses this fixture. The queue is drained with the observer
    // still attached, and the observer is detached before the fixture that contains it is
    // destroyed.
    void TearDown() override {
        des.reset();
        if (pool) pool->Release();
        server.stop();
        tamor_platform::MainQueue::RunPending();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&messages);
        CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, CVString());
        CVComponentRegistry::UnregisterAll();
    }
    // Makes a new front on the same directory and cache. A second call in a test thus stands for a
    // restart: what was stored is still on disk, while the pending request and the unknown ids of
    // the old object are gone.
    void Make() {
        // The old object is destroyed before the new one is built. With the assignment alone both
        // would exist for a moment, each with a client of the pool and a store of its own.
        des.reset();
        des = std::make_unique<DesRequest>();
        const CVString root((dir.path() + "/tmp/").c_str());
        ASSERT_EQ(des->Init(root, root, &catalogue, &buffer, &cache, 2, 2000, 1 << 22), 1);
    }
    // Plays the service. "sdata" answers with descriptions by id; every other query is taken as a
    // question about a point, where action 0 gets an id and other actions a description.
    HttpReply Answer(const tamor_devkit::ReceivedRequest& r) {
        const std::string q = Query(r.target);
        const std::string qt = tamor_devkit::FormField(q, "qt");
        // Leaves the request unanswered, so it stays in flight and a test can watch what the next
        // question does to it.
        if (silent) {
            HttpReply h = HttpReply::Ok("");
            h.raw = "";
            h.ending = HttpReply::Ending::kSilent;
            return h;
        }
        if (qt == "sdata") {
            std::string content;
            std::string sid = tamor_devkit::FormField(q, "sid");
            std::size_t start = 0;
            // The comparison is <= so that the last id is handled too: for "pa;pb" start takes the
            // values 0 and 3, then 6, which is past the size of 5 and ends the loop. An empty sid
            // gives one empty id, which no panorama has.
            while (start <= sid.size()) {
                std::size_t end = sid.find(';', start);
                if (end == std::string::npos) end = sid.size();
                const std::string id = tamor_devkit::FormDecode(sid.substr(start, end - start));
                const auto it = panoramas.find(id);
                // An unknown id is left out without an error, and the reply still says error 0.
                // The caller can only tell from what is missing that the service does not know it.
                if (it != panoramas.end())
                    content += (content.empty() ? "" : ",") + DescriptionJson(it->second, panoramas);
                start = end + 1;
            }
            return Ok(R"({"result":{"error":0},"content":[)" + content + "]}");
        }
        // The leading "0" makes a missing field read as 0, where std::stoi would throw on empty
        // text. It does not change a number: "01000" is read in base ten as 1000.
        const int x = std::stoi("0" + tamor_devkit::FormField(q, "x")),
                  y = std::stoi("0" + tamor_devkit::FormField(q, "y"));
        const std::string action = tamor_devkit::FormField(q, "action");
        // Points are whole map units and panoramas are in hundredths, so pb at 101000, 200000 is
        // found at 1010, 2000.
        for (const auto& [id, p] : panoramas)
            if (p.x / 100 == x && p.y / 100 == y) {
                // The two actions differ in shape as well: "content" is one object holding "id"
                // for action 0, and an array of descriptions for action 1.
                if (action == "0") return Ok(R"({"result":{"error":0,"action":0},"content":{"id":")" + id + R"("}})");
                return Ok(R"({"result":{"error":0,"action":1},"content":[)" + DescriptionJson(p, panoramas) + "]}");
            }
        // The action is echoed as a bare number, which the JSON needs, and there is no "content"
        // at all.
        return Ok(R"({"result":{"error":404,"action":)" + action + "}}");
    }
    // "z" must be present although it is not sent: QVSDPointKey refuses a bundle without it. The
    // key itself has a fixed 0 in the third place, so At(1000, 2000) becomes "1000_2000_0".
    static CVBundle At(int x, int y) {
        CVBundle b;
        b.SetInt(CVString("x"), x);
        b.SetInt(CVString("y"), y);
        b.SetInt(CVString("z"), 0);
        b.SetInt(CVString("l"), 18);
        return b;
    }
    // The event among those posted from the from-th message on.
    bool Saw(int event, int outcome, int ms = 60000, std::size_t from = 0) {
        // Earlier messages stay in the list, so an equal event from a previous request would
        // satisfy the search at once. A test that expects the same event twice takes the size of
        // the list before it asks and passes it as from.
        return Eventually(
            [&] {
                const auto seen = messages.Seen();
                for (std::size_t i = from; i < seen.size(); ++i)
                    if (seen[i].first == event && seen[i].second == outcome) return true;
                return false;
            },
            ms);
    }
    // A different question replaces the request in flight, so tests wait here before they ask the
    // next one or change the handler. A message alone is not enough: a reply with neighbours
    // missing may already have led to a further request.
    bool Idle() {
        return Eventually([&] { return des->GetPendingKind() == 0; });
    }
    std::vector<std::string> Targets() {
        std::vector<std::string> t;
        for (const auto& r : server.requests()) t.push_back(r.target);
        return t;
    }

    // Declared first and so destroyed last, after the objects that work on files below it.
    tamor_test::TempDir dir;
    tamor_devkit::LoopbackHttpServer server;
    std::map<std::string, Panorama> panoramas;
    bool silent = false;
    MapDataMessages messages;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    // Owned here and lent to DesRequest as a pointer, so it keeps its entries when Make replaces
    // the object. It is declared before des and therefore outlives it.
    CQVSDDesCache cache;
    std::unique_ptr<DesRequest> des;
    IVHttpClientPoolInterface* pool = nullptr;
};

TEST_F(Descriptions, DescriptionAtAPointIsAskedOnceThenAnsweredAtOnce) {
    CVBundle in = At(1000, 2000), out;
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &in, &out), kQVSDSent);
    // Outcome 0 comes once the reply is held, so the question repeated below must be answered
    // without going to the service.
    ASSERT_TRUE(Saw(kQVSDEventAtPoint, 0));
    ASSERT_EQ(server.requestCount(), 1u);
    const std::string q = Query(server.requests()[0].target);
    // rfind with position 0 succeeds only for a prefix, so this checks the start of the target and
    // not just that the text occurs in it.
    EXPECT_EQ(server.requests()[0].target.rfind("/scape/?qt=qsdata&", 0), 0u) << server.requests()[0].target;
    EXPECT_EQ(tamor_devkit::FormField(q, "x"), "1000");
    EXPECT_EQ(tamor_devkit::FormField(q, "y"), "2000");
    EXPECT_EQ(tamor_devkit::FormField(q, "l"), "18");
    EXPECT_EQ(tamor_devkit::FormField(q, "action"), "1");
    EXPECT_EQ(q.find("z="), std::string::npos) << q;

    // Held now: the same point answers without a request, and its
    // description parses.
    CVBundle again = At(1000, 2000);
    ASSERT_EQ(des->Request(kQVSDDesAtPoint, &again, &out), kQVSDAnswered);
    CQVSDescription d;
    ASSERT_EQ(d.Parse(out), 1);
    EXPECT_EQ(Text(d.ID), "pa");
    // Parse gives whole map units: the X of 100000 in the reply becomes 1000. The bundle itself
    // keeps hundredths.
    EXPECT_EQ(d.X, 1000);
    EXPECT_EQ(d.Topo.GetSize(), 2);
    EXPECT_EQ(server.requestCount(), 1u);

    // A new front (cache emptied) finds it in the store.
    cache.SetLimit(170);
    Make();
    CVBundle third = At(1000, 2000);
    ASSERT_EQ(des->Request(kQVSDDesAtPoint, &third, &out), kQVSDAnswered);
    EXPECT_EQ(server.requestCount(), 1u);

    // "request" 1 always asks, and is not sent.
    CVBundle forced = At(1000, 2000);
    forced.SetInt(CVString("request"), 1);
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &forced, &out), kQVSDSent);
    // Waits on the server's count, since the event of the first request is still in the list and
    // would end a wait on messages too early.
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(Query(server.requests()[1].target).find("request"), std::string::npos);
    ASSERT_TRUE(Idle());
}

TEST_F(Descriptions, IdAtAPoint) {
    CVBundle in = At(1010, 2000), out;
    EXPECT_EQ(des->Request(kQVSDDesIdAtPoint, &in, &out), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventIdAtPoint, 0));
    // The same "qsdata" query serves ids and descriptions; the action alone tells them apart.
    EXPECT_EQ(tamor_devkit::FormField(Query(server.requests()[0].target), "action"), "0");
    CVBundle again = At(1010, 2000);
    ASSERT_EQ(des->Request(kQVSDDesIdAtPoint, &again, &out), kQVSDAnswered);
    ASSERT_NE(out.GetString(CVString("sid")), nullptr);
    EXPECT_EQ(Text(*out.GetString(CVString("sid"))), "pb");
    // Command 703 reads what is held without asking.
    CVBundle kept;
    EXPECT_EQ(des->Command(703, &again, &kept), 1);
    // One entry, the "sid": an id held for a point is answered alone, without the description it
    // leads to.
    EXPECT_EQ(kept.GetCount(), 1);
    EXPECT_EQ(des->Command(703, &again, nullptr), 0);
}

TEST_F(Descriptions, TheSamePointTwiceBeforeTheReplySendsOnce) {
    silent = true;
    CVBundle a = At(1000, 2000), b = At(1000, 2000), c = At(1020, 2000), out;
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &a, &out), kQVSDSent);
    // The first request must have reached the server before it is replaced below; cancelled
    // earlier it might not be counted there, and the wait for two requests would fail.
    ASSERT_TRUE(server.waitForRequests(1));
    // Same kind and same parameters as the request in flight, so nothing new goes out. The result
    // is the one for "could not be sent", and the map is expected to wait for the message.
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &b, &out), kQVSDNotSent);
    // Another point replaces the request in flight.
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &c, &out), kQVSDSent);
    ASSERT_TRUE(server.waitForRequests(2));
    // Requests that really went out: those for a and c, but not the repeated b.
    EXPECT_EQ(des->GetRequestsSent(), 2);
}

TEST_F(Descriptions, NeighboursAreFetchedAndMergedForGetTopo) {
    // pa and pb are held, pc (a neighbour of pa) is not.
    CVBundle byId;
    byId.SetString(CVString("sid"), CVString("pa;pb"));
    // out may be null when the answer is only to be fetched.
    EXPECT_EQ(des->Request(kQVSDDesById, &byId, nullptr), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventById, 0));
    EXPECT_EQ(tamor_devkit::FormField(Query(server.requests()[0].target), "sid"), "pa;pb");
    ASSERT_TRUE(Idle());
    // Storing pa also put its point: the description at that point is held.
    CVBundle at = At(1000, 2000), out;
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &at, &out), kQVSDAnswered);
    // Serves as the index of the next request as well: with one request so far, requests()[1] is
    // the one still to come.
    const std::size_t before = server.requestCount();

    CVBundle topo = At(1000, 2000);
    topo.SetInt(CVString("getTopo"), 1);
    // pa is held, but "getTopo" also needs pb and pc. Only pc is missing, so the answer waits and
    // the request sent names pc alone.
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &topo, &out), kQVSDWaiting);
    ASSERT_TRUE(server.waitForRequests(before + 1));
    const std::string q = Query(server.requests()[before].target);
    EXPECT_EQ(tamor_devkit::FormField(q, "qt"), "sdata");
    EXPECT_EQ(tamor_devkit::FormField(q, "sid"), "pc");
    // The same event with outcome 0 was already seen for "pa;pb", so the messages are counted: one
    // for that reply and one for pc. Questions answered at once add none.
    ASSERT_TRUE(Eventually([&] { return messages.Seen().size() >= 2; }));
    ASSERT_TRUE(Idle());

    // Every neighbour held: the answer carries their positions and names.
    CVBundle done = At(1000, 2000);
    done.SetInt(CVString("getTopo"), 1);
    ASSERT_EQ(des->Request(kQVSDDesAtPoint, &done, &out), kQVSDAnswered);
    const auto* list = out.GetBundleArray(CVString("Topo"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetSize(), 2);
    // The merged answer is still in the service's hundredths: 102000 for pc, in second place as in
    // the neighbours of pa.
    EXPECT_EQ((*list)[1].GetInt(CVString("X")), 102000);
    ASSERT_NE((*list)[1].GetString(CVString("rname")), nullptr);
    // The name went through the reply and the store as UTF-8.
    EXPECT_EQ(Utf8(*(*list)[1].GetString(CVString("rname"))), "环城路");
}

TEST_F(Descriptions, AReplyWithNeighboursMissingAsksForThem) {
    // 1010, 2010 is the point of "x&y=z", which stands at 101000, 201000 in hundredths.
    CVBundle topo = At(1010, 2010), out;
    topo.SetInt(CVString("getTopo"), 1);
    // x&y=z stands there; its neighbour pb is not held, so the reply asks
    // for it at once.
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &topo, &out), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventAtPoint, 0));
    ASSERT_TRUE(Saw(kQVSDEventById, 0));
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(tamor_devkit::FormField(Query(server.requests()[1].target), "sid"), "pb");
    // The id holding "&" and "=" stays inside "sid".
    CVBundle byId;
    byId.SetString(CVString("sid"), CVString("x&y=z"));
    // The description is held since the first reply, so without "request" this would be answered
    // at once and no URL could be examined.
    byId.SetInt(CVString("request"), 1);
    EXPECT_EQ(des->Request(kQVSDDesById, &byId, &out), kQVSDSent);
    ASSERT_TRUE(server.waitForRequests(3));
    const std::string q = Query(server.requests()[2].target);
    // Compared as a whole: "&" and "=" have become %26 and %3D, so they cannot split the query,
    // and "request" is not among the fields.
    EXPECT_EQ(q, "qt=sdata&sid=x%26y%3Dz");
    EXPECT_EQ(tamor_devkit::FormField(q, "sid"), "x&y=z");
    ASSERT_TRUE(Idle());
}

TEST_F(Descriptions, AHeldNeighbourWithoutANameIsNotAskedForAgain) {
    // Replaces the fixture's handler with one reply for every query. The entries in pm's "Topo"
    // have no positions, and no description has an "rname", so each value checked below shows
    // where the merge took it from.
    server.setHandler([](const tamor_devkit::ReceivedRequest&) {
        return Ok(R"({"result":{"error":0},"content":[
            {"ID":"pm","X":500000,"Y":500000,"Z":0,"Topo":[{"TopoID":"pn","TopoName":"Bridge"},{"TopoID":"po"}]},
            {"ID":"pn","X":500100,"Y":500000,"Z":0},{"ID":"po","X":499900,"Y":500000,"Z":0}]})");
    });
    CVBundle byId;
    byId.SetString(CVString("sid"), CVString("pm;pn;po"));
    EXPECT_EQ(des->Request(kQVSDDesById, &byId, nullptr), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventById, 0));
    ASSERT_TRUE(Idle());
    CVBundle topo = At(5000, 5000), out;
    topo.SetInt(CVString("getTopo"), 1);
    // A missing name does not count as a missing description. If it did, pn and po would be asked
    // for each time and the answer would never be complete.
    ASSERT_EQ(des->Request(kQVSDDesAtPoint, &topo, &out), kQVSDAnswered);
    EXPECT_EQ(server.requestCount(), 1u);
    const auto* list = out.GetBundleArray(CVString("Topo"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetSize(), 2);
    // Taken from the held description of pn, as the entry in pm has no "X".
    EXPECT_EQ((*list)[0].GetInt(CVString("X")), 500100);
    ASSERT_NE((*list)[0].GetString(CVString("rname")), nullptr);
    EXPECT_EQ(Text(*(*list)[0].GetString(CVString("rname"))), "Bridge") << "the neighbour's TopoName";
    EXPECT_EQ((*list)[1].GetInt(CVString("X")), 499900);
    // With neither an "rname" nor a "TopoName" to use, the key is left out instead of being set to
    // an empty text.
    EXPECT_EQ((*list)[1].GetString(CVString("rname")), nullptr);

    // The second root is kept only; the temporary root is needed.
    DesRequest other;
    EXPECT_EQ(
        other.Init(CVString((dir.path() + "/t2/").c_str()), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1 << 20),
        1);
    EXPECT_EQ(other.Init(CVString(), CVString("x"), &catalogue, &buffer, &cache, 2, 2000, 1 << 20), 0);
    EXPECT_EQ(other.Init(CVString("x"), CVString("x"), &catalogue, &buffer, nullptr, 2, 2000, 1 << 20), 0);
}

TEST_F(Descriptions, ANeighbourTheServiceDoesNotKnowIsAskedForOnce) {
    // "ghost" is pa's neighbour here, and the service has no description
    // of it.
    panoramas["pa"].neighbours = {"pb", "ghost"};
    CVBundle topo = At(1000, 2000), out;
    topo.SetInt(CVString("getTopo"), 1);
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &topo, &out), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventAtPoint, 0));
    // The outcome is 0 although ghost was asked for and did not come: it reflects whether the
    // descriptions in the reply were stored, not whether every id was answered.
    ASSERT_TRUE(Saw(kQVSDEventById, 0)) << "every description of the reply stored";
    ASSERT_TRUE(Idle());
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(tamor_devkit::FormField(Query(server.requests()[1].target), "sid"), "pb;ghost");
    // Asked again, the answer no longer waits for it.
    CVBundle again = At(1000, 2000);
    again.SetInt(CVString("getTopo"), 1);
    // ghost is now among the ids the service answered without, so it no longer holds the answer
    // back; only pb's description was needed.
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &again, &out), kQVSDAnswered);
    EXPECT_EQ(server.requestCount(), 2u);
    // Cleaning forgets it with everything else.
    EXPECT_EQ(des->Command(707, nullptr, nullptr), 1);
    CVBundle byId;
    byId.SetString(CVString("sid"), CVString("pa"));
    // An equal event is already in the list from the neighbours' reply, so only messages from here
    // on may count.
    const std::size_t before = messages.Seen().size();
    EXPECT_EQ(des->Request(kQVSDDesById, &byId, &out), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventById, 0, 60000, before));
    ASSERT_TRUE(Idle());
    CVBundle third = At(1000, 2000);
    third.SetInt(CVString("getTopo"), 1);
    // With the unknown ids forgotten, both neighbours are missing again. This is the fourth
    // request: the point, its neighbours, pa by id, and now "pb;ghost" once more.
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &third, &out), kQVSDWaiting);
    ASSERT_TRUE(server.waitForRequests(4));
    EXPECT_EQ(tamor_devkit::FormField(Query(server.requests()[3].target), "sid"), "pb;ghost");
    ASSERT_TRUE(Idle());
}

TEST_F(Descriptions, APointWithoutPanoramaIsHeldAsError404) {
    CVBundle in = At(5, 5), out;
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &in, &out), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventAtPoint, 0));
    CVBundle again = At(5, 5);
    // The absence is itself an answer worth holding: without it the map would ask for the same
    // empty point again and again. It is told from a description by its "error", and Parse returns
    // 0 for it.
    ASSERT_EQ(des->Request(kQVSDDesAtPoint, &again, &out), kQVSDAnswered);
    EXPECT_EQ(out.GetInt(CVString("error")), 404);
    CQVSDescription d;
    EXPECT_EQ(d.Parse(out), 0);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(Descriptions, HostileRepliesEndTheRequestAndHoldNothing) {
    // 64 characters and the terminator make 65 bytes, one more than the name has room for.
    const std::string longId(64, 'q');
    // case, reply body, the message expected (event, outcome)
    const struct {
        const char* what;
        std::string body;
        // 1 when the reply as a whole is refused: not JSON, a wrong type, another error or action.
        // 2 when its frame is accepted but it yields no description that can be stored.
        int outcome;
    } cases[] = {
        {"not JSON", "<html>busy</html>", 1},
        {"cut JSON", R"({"result":{"error":0,"action":1},"content":[{"ID":"pa","X":10)", 1},
        {"an empty body", "", 1},
        {"no result", R"({"content":[]})", 1},
        {"result of the wrong type", R"({"result":"0","content":[]})", 1},
        {"error as a string", R"({"result":{"error":"0","action":1},"content":[]})", 1},
        {"another error", R"({"result":{"error":500,"action":1},"content":[]})", 1},
        {"the wrong action", R"({"result":{"error":0,"action":0},"content":[]})", 1},
        {"content of the wrong type", R"({"result":{"error":0,"action":1},"content":{"ID":"pa"}})", 1},
        {"an empty content", R"({"result":{"error":0,"action":1},"content":[]})", 2},
        {"a description without X", R"({"result":{"error":0,"action":1},"content":[{"ID":"pa","Y":1,"Z":0}]})", 2},
        {"an ID of another type", R"({"result":{"error":0,"action":1},"content":[{"ID":7,"X":1,"Y":1,"Z":0}]})", 2},
        {"an ID too long for a name",
         R"({"result":{"error":0,"action":1},"content":[{"ID":")" + longId + R"(","X":1,"Y":1,"Z":0}]})", 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string body = c.body;
        // The body is captured by value because the handler stays installed after this pass of the
        // loop, when the local string is gone.
        server.setHandler([body](const tamor_devkit::ReceivedRequest&) { return Ok(body); });
        {
            std::lock_guard<std::mutex> hold(messages.lock);
            // Several cases expect the same event and outcome, so the message of the case before
            // must not be left to satisfy this one.
            messages.seen.clear();
        }
        // Each case has its own point, from 7, 7 to 7, 19, so anything wrongly held shows up under
        // the case that caused it.
        CVBundle in = At(7, 7 + n), out;
        in.SetInt(CVString("request"), 1);
        ASSERT_EQ(des->Request(kQVSDDesAtPoint, &in, &out), kQVSDSent) << c.what;
        EXPECT_TRUE(Saw(kQVSDEventAtPoint, c.outcome)) << c.what;
        ASSERT_TRUE(Idle()) << c.what;
        // Lookup reads what is held and sends nothing, so it can check the point without starting
        // another request.
        EXPECT_EQ(des->Lookup(kQVSDDesAtPoint, At(7, 7 + n)).GetCount(), 0) << c.what;
        ++n;
    }
    CVBundle id;
    id.SetString(CVString("sid"), CVString(longId.c_str()));
    EXPECT_EQ(des->Lookup(kQVSDDesById, id).GetCount(), 0);
}

TEST_F(Descriptions, NetworkFailureAndRefusedIds) {
    server.stop();
    CVBundle in = At(1000, 2000), out;
    // Starting the GET succeeds even with no server there. The failure comes later, as the message
    // with outcome 1.
    ASSERT_EQ(des->Request(kQVSDDesAtPoint, &in, &out), kQVSDSent);
    EXPECT_TRUE(Saw(kQVSDEventAtPoint, 1));
    // A failure has to clear the pending request as well, or the same question would be taken for
    // a repeat and not be sent again.
    EXPECT_TRUE(Idle());
    // An id that does not fit the 64-byte name is never asked for.
    CVBundle byId;
    byId.SetString(CVString("sid"), CVString(std::string(64, 'q').c_str()));
    EXPECT_EQ(des->Request(kQVSDDesById, &byId, &out), kQVSDNotSent);
    // Without a point nothing can be asked, nor held.
    CVBundle none;
    // "y" and "z" are missing, so there is no point key, and without one nothing can be looked up
    // or sent.
    none.SetInt(CVString("x"), 1);
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &none, &out), kQVSDNotSent);
    // Shares its value, 0, with "waits for neighbours", so this result alone does not prove that
    // anything was asked for.
    EXPECT_EQ(des->Request(99, &in, &out), kQVSDWaiting);
    CVString key;
    EXPECT_EQ(QVSDPointKey(none, key), 0);
    EXPECT_TRUE(key.IsEmpty());
}

TEST_F(Descriptions, StoreSizeAndClean) {
    CVBundle byId;
    byId.SetString(CVString("sid"), CVString("pa;pb;pc"));
    EXPECT_EQ(des->Request(kQVSDDesById, &byId, nullptr), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventById, 0));
    EXPECT_GT(des->Command(706, nullptr, nullptr), 0);
    CVBundle q;
    q.SetString(CVString("sid"), CVString("pb"));
    CVBundle out;
    // 705 reads what is held for caller code 102, as 703 does for 100 and 704 for 101.
    EXPECT_EQ(des->Command(705, &q, &out), 1);
    EXPECT_EQ(Text(*out.GetString(CVString("ID"))), "pb");
    EXPECT_EQ(des->Command(707, nullptr, nullptr), 1);
    // Lookup falls back from the cache to the store, so an empty result here means that both have
    // been emptied.
    EXPECT_EQ(des->Lookup(kQVSDDesById, q).GetCount(), 0);
    EXPECT_EQ(cache.GetCount(), 0);
    EXPECT_EQ(des->Command(708, nullptr, nullptr), 0);
}

// The same questions to the stand-in street-view service, which answers
// from the panoramas of a generated region.
TEST_F(Descriptions, TheStandInServicesPanoramas) {
    tamor_devkit::StandInMapDataService service;
    std::string err;
    ASSERT_TRUE(service.Load("tiny", 7, &err)) << err;
    service.Attach(server);
    const auto& all = service.Panoramas();
    int pick = -1;
    // Takes the first panorama with at least two neighbours, so that the merge below has several
    // entries to put in order; the loop ends as soon as pick is set.
    for (int i = 0; i < static_cast<int>(all.size()) && pick < 0; ++i)
        if (all[i].neighbours.size() >= 2) pick = i;
    ASSERT_GE(pick, 0);
    const tamor_datagen::StreetPanorama& p = all[static_cast<std::size_t>(pick)];
    const int x = static_cast<int>(p.x100 / 100), y = static_cast<int>(p.y100 / 100);

    // The id at the point, then the description with every neighbour.
    CVBundle id = At(x, y), out;
    EXPECT_EQ(des->Request(kQVSDDesIdAtPoint, &id, &out), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventIdAtPoint, 0));
    ASSERT_TRUE(Idle());
    CVBundle again = At(x, y);
    ASSERT_EQ(des->Request(kQVSDDesIdAtPoint, &again, &out), kQVSDAnswered);
    EXPECT_EQ(Text(*out.GetString(CVString("sid"))), p.id);

    // Asks as the map would, again and again with a new bundle. The first call sends the point,
    // its reply asks for the missing neighbours, and calls made meanwhile return something other
    // than kQVSDAnswered until all of them are held.
    auto ask = [&] {
        CVBundle b = At(x, y);
        b.SetInt(CVString("getTopo"), 1);
        return des->Request(kQVSDDesAtPoint, &b, &out);
    };
    ASSERT_TRUE(Eventually([&] { return ask() == kQVSDAnswered; }, 20000));
    CQVSDescription d;
    ASSERT_EQ(d.Parse(out), 1);
    EXPECT_EQ(Text(d.ID), p.id);
    EXPECT_EQ(d.X, x);
    ASSERT_EQ(d.Topo.GetSize(), static_cast<int>(p.neighbours.size()));
    for (int i = 0; i < d.Topo.GetSize(); ++i) {
        // Here neighbours are indexes into the list of panoramas, not ids as in the fixture's own
        // Panorama.
        const tamor_datagen::StreetPanorama& n =
            all[static_cast<std::size_t>(p.neighbours[static_cast<std::size_t>(i)])];
        // Compared by position: the merge must keep the order of the neighbours as the service
        // listed them.
        EXPECT_EQ(Text(d.Topo[i].TopoID), n.id);
        EXPECT_EQ(d.Topo[i].X, static_cast<int>(n.x100 / 100));
        EXPECT_EQ(d.Topo[i].Y, static_cast<int>(n.y100 / 100));
    }
    // Every neighbour's own description is held now.
    for (int k : p.neighbours) {
        // Looked up by id, which shows that the neighbours were stored as descriptions of their
        // own and not only merged into the answer.
        CVBundle q;
        q.SetString(CVString("sid"), CVString(all[static_cast<std::size_t>(k)].id.c_str()));
        EXPECT_GT(des->Lookup(kQVSDDesById, q).GetCount(), 0) << all[static_cast<std::size_t>(k)].id;
    }
    CQVSDDataVectorEntity vectors;
    ASSERT_EQ(vectors.Build(d), 0);
    // One element for each neighbour, so the count has to follow the list that was just checked.
    EXPECT_EQ(vectors.elements[0]->count, d.Topo.GetSize());

    // Far from every panorama the service answers 404, held as such.
    // The answer at the first point posted the same event: wait for this
    // request's own, which comes once its answer is stored.
    const std::size_t before = messages.Seen().size();
    CVBundle far = At(x + 100000, y + 100000);
    EXPECT_EQ(des->Request(kQVSDDesAtPoint, &far, &out), kQVSDSent);
    ASSERT_TRUE(Saw(kQVSDEventAtPoint, 0, 60000, before));
    ASSERT_TRUE(Idle());
    CVBundle farAgain = At(x + 100000, y + 100000);
    ASSERT_EQ(des->Request(kQVSDDesAtPoint, &farAgain, &out), kQVSDAnswered);
    EXPECT_EQ(out.GetInt(CVString("error")), 404);
}

}  // namespace
