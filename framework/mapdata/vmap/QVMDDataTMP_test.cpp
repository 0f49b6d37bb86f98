/*
 * Exercises the online unit store from request to stored entity. Some tests let it talk to a
 * loopback HTTP server over real sockets; the others stop sending, record a request with Hold and
 * hand the reply bytes over with Feed, which makes the moment of arrival exact. A fresh store,
 * temporary folder and catalogue at version 5 serve each test. Results are read back through the
 * store's own queries, and bus messages are counted by a watcher, which sees them only once the
 * main queue is run. Line styles in the generated records show which unit's content came back.
 */
#include "framework/mapdata/vmap/QVMDDataTMP.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/vmap/QVMDCache.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/MapUnitReply.h"
#include "tools/datagen/MapUnitWriter.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;
using tamor_datagen::MapReplyUnit;
using Bytes = std::vector<unsigned char>;

const int kVersion = 5;  // the catalogue's current data versions

// Counts of the store's messages.
struct Watch : _tamor_vi::CVMsgObserver {
    std::map<unsigned, int> seen;
    int Update(unsigned int msgId, unsigned int p1, int p2) override {
        // Map-data messages count only with the pair (11, 1), the sign of a good write; the other
        // attached messages count whatever their parameters are.
        if (msgId != kQVMDMsgMapData || (p1 == 11 && p2 == 1)) ++seen[msgId];
        return 0;
    }
};

// A unit record body whose line's style tells units apart.
Bytes Body(int style) {
    tamor_datagen::UnitObject line = tamor_datagen::UnitLine({{0, 0}, {9, 9}, {20, 3}});
    tamor_datagen::UnitRecordModel m;
    m.layers.push_back({4, {{style, {line}}}});
    tamor_datagen::EncodedUnit e;
    EXPECT_TRUE(tamor_datagen::EncodeUnitRecord(m, 1000, &e, nullptr));
    return e.bytes;
}

Bytes Record(int style, int format = 1000, int version = kVersion, bool deflate = false) {
    return tamor_datagen::MapServiceUnitRecord(Body(style), format, version, deflate);
}

// The tens of i go into one index and the ones into another, so 44 becomes 4 and 4, and the ids 0
// to 44 used here are all different.
CQVDBID UnitId(int i) {
    CQVDBID id;
    id.kind = 1;
    id.unitDepth = CQVDBID::kUnitDepth;
    id.levelClass = 0;
    id.queryLevel = id.requestLevel = 17;
    id.unitIndex[0] = 1;
    id.unitIndex[1] = i / 10;
    id.unitIndex[2] = 0;
    id.unitIndex[3] = i % 10;
    return id;
}

// -1 stands for a null entity, one without layers and one whose first layer has no sets, so a
// failed read can't be mistaken for the styles used here, which are all positive.
int StyleOf(CQVDBEntiy* e) {
    if (!e || e->GetGeoLayerCount() == 0 || e->GetGeoLayers()[0]->sets.GetSize() == 0) return -1;
    return e->GetGeoLayers()[0]->sets[0]->GetStyle();
}

// Fields of a "?qt=..." target.
std::string Param(const std::string& target, const std::string& name) {
    // The leading "&" keeps a name from matching the tail of a longer one, but it also means that
    // the first parameter, right after "?", is not found. The value is returned still
    // percent-encoded.
    const std::size_t at = target.find("&" + name + "=");
    if (at == std::string::npos) return "";
    const std::size_t from = at + name.size() + 2;
    const std::size_t end = target.find('&', from);
    return target.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Commas may arrive encoded or plain, so both are counted: "a%2Cb,c" starts at 1, gains one for
// "%2C" and one for ",", and gives 3.
int ListLength(const std::string& s) {
    if (s.empty()) return 0;
    int n = 1;
    for (std::size_t p = 0; (p = s.find("%2C", p)) != std::string::npos; p += 3) ++n;
    for (char c : s) n += c == ',';
    return n;
}

class OnlineUnits : public ::testing::Test {
protected:
    // The components must be registered before Make, because the store's constructor asks for its
    // storage and its HTTP client. The host points at the loopback server's port before any
    // request can be built.
    void SetUp() override {
        CVComponentRegistry::UnregisterAll();
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
        _tamor_vi::CVMsg::Init();
        _tamor_vi::CVHttpClient::StartSocketManager();
        for (unsigned m : {kQVMDMsgRequestStarted, kQVMDMsgUnitsHandled, kQVMDMsgMapData})
            _tamor_vi::CVMsg::AttachMsgObserver(m, &watch);
        catalogue.version.local[QVDC_VER_D] = kVersion;
        catalogue.version.local[QVDC_VER_BAK] = kVersion;
        catalogue.version.local[QVDC_VER_LAB] = kVersion;
        CQVDBUrl::SetHost(CQVDBUrl::kMapHost, CVString(("127.0.0.1:" + std::to_string(server.port())).c_str()));
        Make(1);
    }
    // The store goes first, so nothing new is posted by it; the messages it left in the queue are
    // then run while the watcher is still attached and alive.
    void TearDown() override {
        store.reset();
        tamor_platform::MainQueue::RunPending();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&watch);
        CQVDBUrl::SetHost(CQVDBUrl::kMapHost, CVString());
        CVComponentRegistry::UnregisterAll();
    }
    // The kind is set before Init, which refuses the default 0. The old store is destroyed before
    // the new one is made, so two stores don't have the same folder open at once.
    void Make(int kind, const std::string& past = "") {
        store.reset();
        store = std::make_unique<CQVMDDataTMP>();
        store->kind = kind;
        ASSERT_EQ(store->Init(Root(), CVString(past.c_str()), &catalogue, &buffer, &cache, 2, 2000, 20971520), 1);
    }
    CVString Root() const { return CVString((dir.path() + "/tmp/").c_str()); }
    void Drain() { tamor_platform::MainQueue::RunPending(); }
    // Records the ids while sending is stopped: the reply is then handed
    // over by the test.
    void Hold(std::vector<CQVDBID>& ids) {
        // Sending must be stopped before Request, or the ids would go out to the server and its
        // answer would compete with the bytes the test feeds.
        store->StopRequest();
        store->record.Reset();  // the same units may be asked again
        std::vector<CQVDBID*> p;
        for (CQVDBID& id : ids) p.push_back(&id);
        ASSERT_EQ(store->Request(p.data(), static_cast<int>(p.size())), 1);
    }
    // Uses the sequence of the current request; with another number the store drops the data.
    void Feed(const Bytes& b) { store->OnData(b.data(), static_cast<int>(b.size()), store->sequence); }
    // The ids in request order (the store takes them from the end).
    static std::vector<CQVDBID> Ids(int n) {
        // Ids(3) yields units 2, 1, 0. As the store takes them from the end, the request order is
        // 0, 1, 2, and record k of a reply belongs to UnitId(k).
        std::vector<CQVDBID> ids;
        for (int i = n - 1; i >= 0; --i) ids.push_back(UnitId(i));
        return ids;
    }
    // Under the store's lock: replies are written on the socket thread
    // while the test looks.
    bool Stored(int i) {
        // Tells only that a record exists under the key. Unlike HasUnit it takes no account of the
        // version, so an outdated unit counts as stored here.
        CVString key;
        UnitId(i).GetUnitStoreKey(key);
        CQVAutoLock hold(&store->storeLock);
        return store->store->Exists(key) != 0;
    }

    tamor_test::TempDir dir;
    tamor_devkit::LoopbackHttpServer server;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    CQVMDCache cache;
    Watch watch;
    std::unique_ptr<CQVMDDataTMP> store;
};

TEST_F(OnlineUnits, FortyFiveMissingUnitsGoOutAsThirtyThenFifteen) {
    std::atomic<int> answered{0};
    server.setHandler([&](const tamor_devkit::ReceivedRequest& r) {
        const int n = ListLength(Param(r.target, "c"));
        std::vector<MapReplyUnit> units;
        // Styles run on across replies: the first reply gives 100 to 129, the second, with
        // answered at 1, starts at 130. A unit stored under the wrong key would therefore show a
        // wrong style.
        for (int i = 0; i < n; ++i) units.push_back({0, Record(100 + answered.load() * 30 + i)});
        ++answered;
        const Bytes b = tamor_datagen::EncodeMapUnitReply(units);
        tamor_devkit::HttpReply reply = tamor_devkit::HttpReply::Ok(std::string(b.begin(), b.end()));
        reply.ranges = true;
        return reply;
    });
    std::vector<CQVDBID> ids = Ids(45);
    std::vector<CQVDBID*> p;
    for (CQVDBID& id : ids) p.push_back(&id);
    ASSERT_EQ(store->Request(p.data(), 45), 1);
    EXPECT_EQ(store->record.ids.GetSize(), 45);
    ASSERT_TRUE(server.waitForRequests(2));
    const auto requests = server.requests();
    EXPECT_NE(requests[0].target.find("qt=vUnit"), std::string::npos);
    EXPECT_EQ(ListLength(Param(requests[0].target, "c")), 30);
    EXPECT_EQ(ListLength(Param(requests[0].target, "v")), 30);
    EXPECT_EQ(ListLength(Param(requests[1].target, "c")), 15);
    // nearest (the last handed) first
    CVString first;
    UnitId(0).GetUnitID(first);
    std::string firstText;
    for (int i = 0; i < first.GetLength(); ++i) firstText += static_cast<char>(first.GetBuffer()[i]);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // list begins with unit 0.
    EXPECT_EQ(Param(requests[0].target, "c").rfind(firstText, 0), 0u);
    // The messages of a reply are posted after its units are stored: both
    // are waited for (the bound only stops a hang).
    ASSERT_TRUE(tamor_platform::MainQueue::RunUntil(
        [&] {
            for (int i = 0; i < 45; ++i)
                if (!Stored(i)) return false;
            return watch.seen[kQVMDMsgUnitsHandled] >= 2 && watch.seen[kQVMDMsgMapData] >= 2;
        },
        60000));
    Drain();
    // One Request call announces itself once, though it needed two HTTP requests.
    EXPECT_EQ(watch.seen[kQVMDMsgRequestStarted], 1);
    EXPECT_GE(watch.seen[kQVMDMsgUnitsHandled], 2);
    EXPECT_GE(watch.seen[kQVMDMsgMapData], 2);
    // The units on both sides of the batch border and at both ends: unit 29 must have style 129,
    // unit 30 style 130 and unit 44 style 144.
    for (int i : {0, 29, 30, 44}) {
        CQVDBID id = UnitId(i);
        EXPECT_EQ(store->HasUnit(&id), 1);
        std::unique_ptr<CQVDBEntiy> e(store->GetUnit(id));
        EXPECT_EQ(StyleOf(e.get()), i < 30 ? 100 + i : 130 + i - 30) << i;
    }
    EXPECT_EQ(server.requestCount() >= 2, true);
}

TEST_F(OnlineUnits, AReplySplitAnywhereStoresItsUnitsInOrderAndNoEarlier) {
    std::vector<MapReplyUnit> units = {
        {0, Record(1)}, {-1, {}}, {0, Record(3, 1000, kVersion, true)}, {0, {}}, {0, Record(5)}};
    const Bytes reply = tamor_datagen::EncodeMapUnitReply(units);
    // Where each unit is complete, counted apart from the store.
    std::vector<std::size_t> doneAt;
    // The header takes 4 + 8 * 5 = 44 bytes, and the records follow without gaps. A unit without a
    // record adds nothing, so it is complete at the same offset as the unit before it.
    std::size_t at = 4 + 8 * units.size();
    for (const MapReplyUnit& u : units) {
        at += u.record.size();
        doneAt.push_back(at);
    }
    // The fourth unit has an empty record and leaves nothing in the store; the second has no
    // record either, but its -1 is stored as an empty marker.
    const bool storesSomething[] = {true, true, true, false, true};
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
        // Empties the store, so that units left by the previous cut can't make this one pass.
        store->Command(302, nullptr);
        std::vector<CQVDBID> ids = Ids(5);
        Hold(ids);
        Feed(Bytes(reply.begin(), reply.begin() + static_cast<long>(cut)));
        for (int i = 0; i < 5; ++i) {
            // Before the header is whole, nothing; then the leading complete units.
            bool complete = cut >= 4 + 8 * units.size() && cut > 4;
            // A unit counts only when all units before it are whole too, because the store handles
            // them in reply order. A cut inside the third record thus leaves units 0 and 1 stored
            // and the rest absent.
            for (int k = 0; k <= i; ++k) complete = complete && cut >= doneAt[static_cast<std::size_t>(k)];
            ASSERT_EQ(Stored(i), complete && storesSomething[i]) << "cut " << cut << " unit " << i;
        }
        Feed(Bytes(reply.begin() + static_cast<long>(cut), reply.end()));
        for (int i = 0; i < 5; ++i) ASSERT_EQ(Stored(i), storesSomething[i]) << "cut " << cut << " unit " << i;
    }
    std::unique_ptr<CQVDBEntiy> third(store->GetUnit(UnitId(2)));
    EXPECT_EQ(StyleOf(third.get()), 3);  // the deflated one
}

TEST_F(OnlineUnits, SizesAndFormatsOfBaseUnits) {
    // stored first: units 1 and 3 hold records of an older version
    {
        std::vector<CQVDBID> ids = Ids(4);
        Hold(ids);
        // The catalogue is at version 5, so unit 1 (version 2) and unit 3 (version 3) are stored
        // but outdated, while unit 0 is current.
        Feed(tamor_datagen::EncodeMapUnitReply(
            {{0, Record(10)}, {0, Record(11, 1000, 2)}, {0, Record(12, 2000)}, {0, Record(13, 1000, 3)}}));
    }
    EXPECT_TRUE(Stored(0));
    EXPECT_FALSE(Stored(2)) << "a base unit in format 2000 is not stored";
    CQVDBID one = UnitId(1);
    EXPECT_EQ(store->HasUnit(&one), 0);
    EXPECT_EQ(one.version, 2) << "the stored version goes into the next request";
    int off = 0;
    store->Command(300, &off);
    EXPECT_EQ(store->HasUnit(&one), 1) << "version check off";
    int on = 1;
    store->Command(300, &on);

    // -1 empties unit 0, -2 restamps unit 1, 0 leaves unit 3 old, -2 on a missing unit 2 stores nothing
    std::vector<CQVDBID> ids = Ids(4);
    Hold(ids);
    // The answers work on what the first reply left behind. After -2, unit 1 must count as current
    // while its content, style 11, stays the same; unit 3 got no news and remains at version 3,
    // below 5.
    Feed(tamor_datagen::EncodeMapUnitReply({{-1, {}}, {-2, {}}, {-2, {}}, {0, {}}}));
    CQVDBID id0 = UnitId(0), id1 = UnitId(1), id3 = UnitId(3);
    EXPECT_EQ(store->HasUnit(&id0), 1);
    std::unique_ptr<CQVDBEntiy> empty(store->GetUnit(UnitId(0)));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetEmptyMark(), 1);
    EXPECT_EQ(empty->GetGeoLayerCount(), 0);
    EXPECT_EQ(store->HasUnit(&id1), 1);
    std::unique_ptr<CQVDBEntiy> restamped(store->GetUnit(UnitId(1)));
    EXPECT_EQ(StyleOf(restamped.get()), 11);
    EXPECT_FALSE(Stored(2));
    EXPECT_EQ(store->HasUnit(&id3), 0);
    EXPECT_GT(store->Command(301, nullptr), 0);
    EXPECT_EQ(store->Command(303, nullptr), 1);
}

TEST_F(OnlineUnits, AClosedStoreReadsNothingUntilItIsOpenedAgain) {
    std::vector<CQVDBID> ids = Ids(1);
    Hold(ids);
    Feed(tamor_datagen::EncodeMapUnitReply({{0, Record(10)}}));
    CQVDBID id = UnitId(0);
    ASSERT_EQ(store->HasUnit(&id), 1);
    EXPECT_EQ(store->CloseStore(), 1);
    EXPECT_EQ(store->HasUnit(&id), 0);
    EXPECT_EQ(store->ReopenStore(), 1);
    EXPECT_EQ(store->HasUnit(&id), 1) << "the unit was written before the store closed";
    CQVMDDataTMP none;  // never initialised: nothing to reopen
    EXPECT_EQ(none.ReopenStore(), 0);
}

TEST_F(OnlineUnits, RepliesThatAreNotForTheRequestAreIgnored) {
    // One unit more than the 30 ids asked for. The records themselves are good, so only the count
    // can be the reason that nothing is stored.
    std::vector<MapReplyUnit> thirtyOne(31, MapReplyUnit{0, Record(7)});
    std::vector<CQVDBID> ids = Ids(30);
    Hold(ids);
    Feed(tamor_datagen::EncodeMapUnitReply(thirtyOne));
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(Stored(i));
    // data of an older request
    ids = Ids(2);
    Hold(ids);
    const Bytes two = tamor_datagen::EncodeMapUnitReply({{0, Record(1)}, {0, Record(2)}});
    // The bytes are a good reply to the current request and only the sequence is one too low; the
    // same bytes are accepted further down with the right number.
    store->OnData(two.data(), static_cast<int>(two.size()), store->sequence - 1);
    EXPECT_FALSE(Stored(0));
    // The queue is run before the count is checked, since a message still waiting in it would
    // otherwise go unnoticed.
    Drain();
    EXPECT_EQ(watch.seen[kQVMDMsgUnitsHandled], 0);
    Feed(two);
    EXPECT_TRUE(Stored(0) && Stored(1));
}

TEST_F(OnlineUnits, HostileRepliesGiveFailuresOnly) {
    // The damaged record is the first and the last: a cut hits it.
    const std::vector<MapReplyUnit> units = {{0, Record(1)}};
    for (tamor_datagen::MapReplyDamage d : tamor_datagen::AllMapReplyDamages()) {
        store->Command(302, nullptr);
        std::vector<CQVDBID> ids = Ids(3);
        Hold(ids);
        Feed(tamor_datagen::DamageMapUnitReply(units, d));
        // An empty piece adds no bytes but runs the parser again over what has already arrived,
        // which must not store the damaged unit after all.
        store->OnData(nullptr, 0, store->sequence);  // nothing more arrives but the parse runs again
        CQVDBID first = UnitId(0);
        std::unique_ptr<CQVDBEntiy> e(store->GetUnit(first));
        EXPECT_EQ(e, nullptr) << tamor_datagen::MapReplyDamageName(d);
        EXPECT_EQ(store->HasUnit(&first), 0) << tamor_datagen::MapReplyDamageName(d);
        // The reply had one record for three ids. What the other two give is left open; they only
        // have to be looked up and read without a crash.
        for (int i = 1; i < 3; ++i) {
            CQVDBID id = UnitId(i);
            store->HasUnit(&id);
            delete store->GetUnit(id);
        }
    }
}

TEST_F(OnlineUnits, FailureEventsAbandonAndRangeRefusalRepeatsOnce) {
    const HttpEventRecord rec{0, 14, 0};
    // For each of these events the request must be given up, which shows as a requested count of
    // 0. The sequence is copied into the event anew each time, because Hold has just recorded
    // another request.
    for (int event : {1004, 1005, 1006, 1007, 1010, 1011, 1120}) {
        std::vector<CQVDBID> ids = Ids(3);
        store->record.Reset();
        Hold(ids);
        HttpEventRecord r = rec;
        r.requestParam = store->sequence;
        store->OnHttpEvent(store->client, event, nullptr, 0, &r);
        EXPECT_EQ(store->record.requested, 0) << event;
    }
    std::vector<CQVDBID> ids = Ids(3);
    store->record.Reset();
    Hold(ids);
    HttpEventRecord r = rec;
    r.requestParam = store->sequence;
    ASSERT_TRUE(store->client);
    // The first refusal keeps the 3 ids, notes the retry and switches the client to sending the
    // range in the query; the second finds the retry used up and drops the request.
    store->OnHttpEvent(store->client, 1008, nullptr, 0, &r);
    EXPECT_EQ(store->retried, 1);
    EXPECT_EQ(store->client->rangeInQuery, 1);
    EXPECT_EQ(store->record.requested, 3);
    store->OnHttpEvent(store->client, 1008, nullptr, 0, &r);
    EXPECT_EQ(store->record.requested, 0) << "a second refusal ends it";
}

TEST_F(OnlineUnits, StoppedRequestsWaitForStart) {
    server.setHandler([](const tamor_devkit::ReceivedRequest&) {
        const Bytes b = tamor_datagen::EncodeMapUnitReply({{-1, {}}, {-1, {}}});
        tamor_devkit::HttpReply reply = tamor_devkit::HttpReply::Ok(std::string(b.begin(), b.end()));
        reply.ranges = true;
        return reply;
    });
    std::vector<CQVDBID> ids = Ids(2);
    Hold(ids);
    Drain();
    // The started message goes out when the request is recorded, even though sending is stopped.
    EXPECT_EQ(watch.seen[kQVMDMsgRequestStarted], 1);
    // Waits 300 ms for a request that must not come; a pass here means that none arrived in that
    // time.
    EXPECT_FALSE(server.waitForRequests(1, 300));
    store->StartRequest();
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(tamor_platform::MainQueue::RunUntil([&] { return Stored(0) && Stored(1); }, 60000));
}

TEST_F(OnlineUnits, CleanDeletesLegacyFilesOnlyFromAnotherPastRoot) {
    const std::vector<std::string> legacy = {"DTTempidx.tmp", "DTTempdat.tmp", "DTTempdat.sdb"};
    // The first folder is the store's own root, the second a different one. In its own root
    // DTTempdat.sdb is not written by the test, as it would overwrite the store in use.
    for (const std::string& past : {std::string(dir.path() + "/tmp/"), std::string(dir.path() + "/past/")}) {
        std::filesystem::create_directories(past);
        const bool other = past.find("/past/") != std::string::npos;
        for (const std::string& f : legacy)
            if (other || f != "DTTempdat.sdb") tamor_test::WriteFileBytes(past + f, {1, 2, 3});
        Make(1, past);
        std::vector<CQVDBID> ids = Ids(1);
        Hold(ids);
        Feed(tamor_datagen::EncodeMapUnitReply({{0, Record(1)}}));
        ASSERT_TRUE(Stored(0));
        EXPECT_EQ(store->Command(302, nullptr), 1);
        EXPECT_FALSE(Stored(0));
        for (const std::string& f : legacy)
            if (f != "DTTempdat.sdb" || other) {
                // The store itself is emptied in both rounds, but the old files vanish only from
                // the other folder; in the store's own root they must stay.
                EXPECT_EQ(std::filesystem::exists(past + f), !other) << past << f;
            }
    }
}

TEST_F(OnlineUnits, InitRefusals) {
    // One object goes through all the attempts, which also shows that a refused Init doesn't
    // prevent a later good one.
    CQVMDDataTMP s;
    s.kind = 7;
    EXPECT_EQ(s.Init(Root(), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1), 0);
    s.kind = 16;
    EXPECT_EQ(s.Init(CVString(), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1), 0);
    EXPECT_EQ(s.Init(Root(), CVString(), nullptr, &buffer, &cache, 2, 2000, 1), 0);
    EXPECT_EQ(s.Init(Root(), CVString(), &catalogue, &buffer, &cache, 2, 2000, 1), 1);
    EXPECT_EQ(s.Request(nullptr, 3), 0);
    EXPECT_EQ(CQVMDDataTMP::StoreName(256), std::string("DTLabTempdat"));
}

}  // namespace

namespace {

// With no package installed, the content of unit 0 has nowhere to go and is not kept. The -1
// leaves an empty marker for unit 1, and the -2 has no stored unit to refer to, so unit 2 stays
// absent.
TEST_F(OnlineUnits, BackgroundAndLabelStoresKeepOnlyEmptyMarkers) {
    for (int kind : {16, 256}) {
        Make(kind);
        EXPECT_EQ(store->store ? 1 : 0, 1);
        std::vector<CQVDBID> ids = Ids(3);
        Hold(ids);
        // No package is installed: -1 and -2 are not taken by one.
        Feed(tamor_datagen::EncodeMapUnitReply({{0, Record(1, 2000)}, {-1, {}}, {-2, {}}}));
        EXPECT_FALSE(Stored(0)) << kind;
        EXPECT_TRUE(Stored(1)) << kind;
        EXPECT_FALSE(Stored(2)) << kind;
        std::unique_ptr<CQVDBEntiy> e(store->GetUnit(UnitId(1)));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetEmptyMark(), 1);
    }
}

}  // namespace
