// The package manager's downloads, commands and imports: against the stand-in
// map data service on the loopback server (with answers of a test's own
// where a case needs them), and without any client for the commands that
// only change records and the queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/FormText.h"
#include "devkit/standin/StandInMapDataService.h"
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/vmap/QVMDDataVMP.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/MapPackageShell.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;
using Bytes = std::vector<unsigned char>;
using tamor_devkit::HttpReply;
using tamor_devkit::ReceivedRequest;

// The generated region's cities (tiny, seed 7): province 199 holds 100
// ("fengning") and 101 ("pingxin"); 200 "anxin" and 300 "shanshan" lie in
// other provinces.
const int kFengning = 100, kPingxin = 101, kProvince = 199, kAnxin = 200, kShanshan = 300;

// Built on the first call and kept for the whole run, so the tests share one loaded region. Tests
// take their expected bytes from the same instance that answers the requests, so a downloaded file
// can be compared byte for byte with CityPackage().
tamor_devkit::StandInMapDataService& Service() {
    static tamor_devkit::StandInMapDataService* s = [] {
        auto* out = new tamor_devkit::StandInMapDataService;
        std::string error;
        EXPECT_TRUE(out->Load("tiny", 7, &error)) << error;
        return out;
    }();
    return *s;
}

// Uses the same size and seed as Service(), so ids, spellings and package sizes in the records
// agree with what the server hands out. Changing one pair of arguments means changing the other.
const tamor_datagen::Catalog& TheCatalog() {
    static tamor_datagen::Catalog* c = [] {
        tamor_datagen::RegionModel model;
        tamor_datagen::GenerateRegion("tiny", 7, &model);
        auto* out = new tamor_datagen::Catalog;
        std::string error;
        EXPECT_TRUE(tamor_datagen::BuildCatalog(model, out, &error)) << error;
        return out;
    }();
    return *c;
}

// A package of any size: a header without index entries and filler bytes,
// with its check text.
Bytes ShellPackage(int cityId, int format, std::size_t bodySize) {
    tamor_datagen::MapPackageHeader h;
    h.cityId = cityId;
    h.format = format;
    h.dataVersion = 1;
    h.gridMaxX = h.gridMaxY = 4096;
    h.cityMaxX = h.cityMaxY = 4096;
    h.lowLevel = 11;
    h.highLevel = 20;
    Bytes body(bodySize);
    // The i / 251 term shifts the pattern against 256-byte steps: byte 0 is 0, while byte 256 is
    // 1792 + 1, which is 1 after the cast. A block written at the wrong place therefore shows up
    // in a comparison.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7 + i / 251);
    Bytes out;
    std::string error;
    EXPECT_TRUE(tamor_datagen::WriteMapPackageShell(h, body, &out, &error)) << error;
    return out;
}

// Changes just the first 32 bytes, the check text, and leaves the contents it was made from alone.
// The package comes by value, so the caller's copy stays intact; it must hold at least 32 bytes.
Bytes UpperCaseCheckText(Bytes package) {
    bool letter = false;
    for (int i = 0; i < 32; ++i) {
        letter = letter || std::isalpha(package[i]);
        package[i] = static_cast<unsigned char>(std::toupper(package[i]));
    }
    EXPECT_TRUE(letter) << "a check text of digits only reads the same in upper case";
    return package;
}

// The offline-data events in the order the main queue delivered them.
struct Events : _tamor_vi::CVMsgObserver {
    // Pairs of sub-code and value. Tests clear this between cases so that counts start from zero
    // again.
    std::vector<std::pair<int, int>> seen;
    // Called after the event is in seen, while it is still being delivered. A test can use it to
    // look at files or records at exactly that moment.
    std::function<void(int, int)> also;
    int Update(unsigned int msgId, unsigned int p1, int p2) override {
        if (msgId != kQVMPMsgOfflineData) return 0;
        // The sub-code travels as an unsigned number. The cast brings negative codes back, so
        // 4294967295 is recorded as -1 and can be compared as such.
        seen.emplace_back(static_cast<int>(p1), p2);
        if (also) also(static_cast<int>(p1), p2);
        return 0;
    }
    // Without a value, every event of the sub-code counts. The value is optional rather than
    // defaulted to 0 or -1, because both are values that events really carry.
    int Count(int sub, std::optional<int> value = std::nullopt) const {
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const std::pair<int, int>& e) {
            return e.first == sub && (!value || e.second == *value);
        }));
    }
    std::vector<int> Values(int sub) const {
        std::vector<int> out;
        for (const auto& e : seen)
            if (e.first == sub) out.push_back(e.second);
        return out;
    }
};

class PackageManager : public ::testing::Test {
protected:
    // The order matters: the pool is registered before a manager can ask for a client, the
    // observer is attached before anything can be announced, and the catalogue files are written
    // before catalogue.Init reads them. The manager itself is left to Start(), so a test can first
    // prepare records, files and answers.
    void SetUp() override {
        CVComponentRegistry::UnregisterAll();
        // With nothing registered under the pool's name the manager gets no client, and its
        // missions stay in the queue where a test can count them.
        if (Online()) CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
        _tamor_vi::CVMsg::Init();
        _tamor_vi::CVHttpClient::StartSocketManager();
        _tamor_vi::CVMsg::AttachMsgObserver(kQVMPMsgOfflineData, &events);
        std::string error;
        ASSERT_TRUE(tamor_datagen::WriteCatalogFiles(TheCatalog(), dir.file("cfg"), &error)) << error;
        for (const char* sub : {"vmp", "tmp", "import"}) std::filesystem::create_directories(dir.file(sub));
        const CVString host(("127.0.0.1:" + std::to_string(server.port())).c_str());
        // Each host slot is pointed at the loopback server, whichever one a request picks, so that
        // the manager's traffic ends up in Answer().
        for (int s = 0; s < CQVDBUrl::kHostCount; ++s) CQVDBUrl::SetHost(s, host);
        server.setHandler([this](const ReceivedRequest& r) { return Answer(r); });
        ASSERT_EQ(catalogue.Init(Folder("cfg"), Folder("vmp"), Folder("tmp")), 1);
    }
    // The manager goes first, then the blocks it has already posted are run while the observer is
    // still attached. Leaving them in the queue would carry this test's events into the next one.
    void TearDown() override {
        vmp.reset();
        tamor_platform::MainQueue::RunPending();
        _tamor_vi::CVMsg::DetachAllMsgObserver(&events);
        // The hosts are static and outlive the fixture; without this the next test would inherit
        // the port of a server that is gone.
        for (int s = 0; s < CQVDBUrl::kHostCount; ++s) CQVDBUrl::SetHost(s, CVString());
        CVComponentRegistry::UnregisterAll();
    }
    // Read by SetUp() and by Start(), so a derived fixture changes both with one override: no
    // client is registered and no start-up traffic is awaited.
    virtual bool Online() const { return true; }

    // Ends in a slash, as the folders handed to the catalogue and the manager do. Vmp() gives the
    // path of one file instead.
    CVString Folder(const char* sub) const { return CVString((dir.file(sub) + "/").c_str()); }
    std::string Vmp(const std::string& name) const { return dir.file("vmp/" + name); }
    bool Exists(const std::string& path) const { return std::filesystem::exists(path); }

    // Starts the manager; online, the version report and query are let
    // through first.
    void Start() {
        // Tests that loop over cases call this again. The new manager is constructed first, the
        // assignment then destroys the old one, and Init runs after that.
        vmp = std::make_unique<CQVMDDataVMP>();
        ASSERT_EQ(vmp->Init(Folder("vmp"), Folder("import"), &catalogue, &buffer, 16), 1);
        if (!Online()) return;
        ASSERT_TRUE(server.waitForRequests(2));
        // Both conditions are needed: the query is noted when it arrives, before its answer is
        // sent, and the client may be idle for a moment between two requests. Returning earlier
        // would let start-up traffic mix with the test's first command.
        ASSERT_TRUE(Pump([&] { return !vmp->client->IsBusy() && Answered("ver"); }));
    }
    // Runs the main queue until done holds (it may turn true on another
    // thread without a block being posted).
    bool Pump(const std::function<bool()>& done, int ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end) tamor_platform::MainQueue::RunUntil(done, 20);
        // Asks once more, so a condition that came true at the deadline still counts. With a
        // condition that stays false, Pump is a plain wait that keeps the main queue running;
        // tests use it to show that something does not happen.
        return done();
    }
    // Serves the commands that take one number by address. Those with an array, with two numbers
    // or without an argument are sent through vmp->Command directly.
    int Command(int code, int arg, void* out = nullptr) { return vmp->Command(code, &arg, out); }
    CQVDCUserdatRecord* Record(int id) { return catalogue.userdat.FindById(id); }
    // -100 is none of the states compared in these tests, so a missing record gives a readable
    // mismatch instead of a null access.
    int State(int id) {
        CQVDCUserdatRecord* r = Record(id);
        return r ? r->local.state : -100;
    }

    // The answers: a test's own for a query kind, else the stand-in's.
    HttpReply Answer(const ReceivedRequest& r) {
        const std::size_t q = r.target.find('?');
        const std::string qt = tamor_devkit::FormField(q == std::string::npos ? "" : r.target.substr(q + 1), "qt");
        std::function<std::optional<HttpReply>(const ReceivedRequest&, const std::string&)> own;
        {
            // The server calls Answer() while the test's thread may be replacing custom or reading
            // answered. The function is copied under the lock and called after it is released, so
            // building a large answer does not block Answered().
            std::lock_guard<std::mutex> hold(lock);
            // Noted before the answer exists: Answered() tells that a query has arrived, not that
            // the client has dealt with the reply.
            answered.push_back(qt);
            own = custom;
        }
        // An own function that returns no value passes the request on, so a test needs to handle
        // just the query kinds it changes.
        if (own)
            if (std::optional<HttpReply> reply = own(r, qt)) return *reply;
        return Service().Answer(r);
    }
    bool Answered(const std::string& qt) {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(answered.begin(), answered.end(), qt) != answered.end();
    }
    // The vCity requests as the server saw them.
    std::vector<ReceivedRequest> CityRequests() const {
        std::vector<ReceivedRequest> out;
        for (const ReceivedRequest& r : server.requests())
            if (r.target.find("qt=vCity") != std::string::npos) out.push_back(r);
        return out;
    }
    // Serves bytes as the package of every city, with ranges and a check
    // code, in pieces when drip is set.
    void ServePackage(Bytes package, std::size_t drip = 0, int dripMs = 0) {
        // The package is copied into the function, so callers may pass a temporary. The lock
        // allows the answer to be changed while the server is running.
        std::lock_guard<std::mutex> hold(lock);
        custom = [package, drip, dripMs](const ReceivedRequest&, const std::string& qt) -> std::optional<HttpReply> {
            if (qt != "vCity") return std::nullopt;
            HttpReply reply = HttpReply::Ok(std::string(package.begin(), package.end()));
            reply.ranges = true;
            // The check code is the package's own check text, its first 32 bytes, so it is the
            // same for each block of one package. Anything shorter is served without a code.
            if (package.size() >= 32) reply.checkCode.assign(package.begin(), package.begin() + 32);
            reply.dripBytes = drip;
            reply.dripDelayMs = dripMs;
            return reply;
        };
    }
    // Puts a city into the user data as an earlier run would have left it, and saves it. The
    // manager's start pauses records it finds downloading, so a test that wants state 1 to last
    // adds the record after Start().
    void AddRecord(int id, int state, int format = QVDC_FORMAT_SINGLE) {
        // Looks among the cities below the provinces; a province's id or an unknown one ends in
        // the assertion. That assertion leaves this helper alone, and the calling test goes on.
        const tamor_datagen::CatalogRecord* city = nullptr;
        for (const auto& p : TheCatalog().country.children)
            for (const auto& c : p.children)
                if (c.id == id) city = &c;
        ASSERT_TRUE(city);
        CQVDCUserdatRecord r;
        r.local.id = id;
        r.local.name = CVString(city->spelling.c_str());
        r.local.packageName = CVString(city->spelling.c_str());
        r.local.version = 1;
        r.local.size = city->size;
        r.local.state = state;
        r.format = format;
        // A split record has a background and a label half, each with its own version and state,
        // so both are filled in besides the common fields.
        if (format == QVDC_FORMAT_SPLIT) {
            r.local.bakVersion = r.local.labVersion = 1;
            r.local.bakState = r.local.labState = state;
        }
        // The server's side starts as a copy of the local one, so no update is pending until a
        // test makes the server's version higher.
        r.server = r.local;
        catalogue.userdat.records.Add(r);
        ASSERT_EQ(catalogue.userdat.Save(), 1);
    }

    tamor_test::TempDir dir;
    tamor_devkit::LoopbackHttpServer server;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    // Declared after catalogue and buffer, whose addresses Init receives, so that they outlive the
    // manager.
    std::unique_ptr<CQVMDDataVMP> vmp;
    Events events;
    // Guards answered and custom, which the server's side and the test both touch.
    std::mutex lock;
    std::vector<std::string> answered;
    std::function<std::optional<HttpReply>(const ReceivedRequest&, const std::string&)> custom;
};

// ------------------------------------------------------------ downloads

TEST_F(PackageManager, StartDownloadsThePackageAndTheImportInstallsIt) {
    Start();
    EXPECT_TRUE(Answered("vVer"));
    ASSERT_EQ(Command(202, kPingxin), 1);
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubComplete) == 1; }));
    const Bytes package = Service().CityPackage(kPingxin, 1);
    // Totals under 4096 bytes count as a failed download, so a smaller generated package would
    // make this test fail for another reason.
    ASSERT_GT(package.size(), 4096u);
    EXPECT_EQ(events.Count(kQVMPSubStarted, kPingxin), 1);
    // A progress value packs the percentage and the city as percent + 65536 * id. For pingxin at
    // the end that is 100 + 65536 * 101 = 6619236.
    EXPECT_EQ(events.Values(kQVMPSubProgress).back(), 100 + 65536 * kPingxin);
    EXPECT_EQ(State(kPingxin), QVDC_STATE_DOWNLOADING) << "downloading until the import";
    // The file goes through three names: .dat_seg while bytes arrive, .dat_svc once complete, and
    // .dat after the import. This checks the second step, before command 210 runs.
    EXPECT_EQ(tamor_test::ReadFileBytes(Vmp("pingxin.dat_svc")), package);
    EXPECT_FALSE(Exists(Vmp("pingxin.dat_seg")));
    ASSERT_EQ(CityRequests().size(), 1u);
    EXPECT_EQ(CityRequests()[0].header("CheckCode"), "") << "the first answer tells the check code";

    // the map control's answer to 12
    int fromImport = 0, deleteInvalid = 0;
    // 210 is the import. With fromImport 0 it takes the .dat_svc files of the data folder, and
    // with deleteInvalid 0 it keeps those that do not match.
    ASSERT_EQ(vmp->Command(210, &fromImport, &deleteInvalid), 1);
    EXPECT_EQ(State(kPingxin), QVDC_STATE_INSTALLED);
    EXPECT_EQ(Record(kPingxin)->local.progress, 100);
    EXPECT_EQ(tamor_test::ReadFileBytes(Vmp("pingxin.dat")), package);
    EXPECT_FALSE(Exists(Vmp("pingxin.dat_svc")));
    // The result is ignored on purpose: if the events do not come, the next line fails with the
    // count that was reached.
    Pump([&] { return events.Count(kQVMPSubStateChanged, kPingxin) >= 2; }, 2000);
    EXPECT_GE(events.Count(kQVMPSubStateChanged, kPingxin), 2);  // completion and import
    // the installed package answers the city's units
    const tamor_datagen::CatalogRecord& city = TheCatalog().country.children[0].children[1];
    const int x = (city.left + city.right) / 2, y = (city.bottom + city.top) / 2;
    // One unit wide and high at the centre of the city, so the question falls within the package
    // just installed and not in a neighbour's area.
    const _tamor_vi::CVRect at(x, y + 1, x + 1, y);
    EXPECT_EQ(vmp->HasUnit(17, &at, nullptr, 1), 1);
}

TEST_F(PackageManager, AProvinceStartsEachOfItsCities) {
    Start();
    // A province's id is expanded into its cities: one command makes two records, in the
    // directory's order, and each city completes separately.
    ASSERT_EQ(Command(202, kProvince), 1);
    ASSERT_EQ(catalogue.userdat.records.GetSize(), 2);
    EXPECT_EQ(catalogue.userdat.records[0].local.id, kFengning);
    EXPECT_EQ(catalogue.userdat.records[1].local.id, kPingxin);
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubComplete) == 2; }));
    EXPECT_EQ(events.Values(kQVMPSubStarted), std::vector<int>{kPingxin}) << "the last city started";
    EXPECT_TRUE(Exists(Vmp("fengning.dat_svc")));
    EXPECT_TRUE(Exists(Vmp("pingxin.dat_svc")));
    EXPECT_EQ(Command(202, 77), 0) << "a city the directory does not know";
}

TEST_F(PackageManager, PauseKeepsThePartialFileAndResumeAsksForTheRest) {
    const Bytes package = ShellPackage(kPingxin, 1000, 200000);
    // The answers come in pieces of 4096 bytes with pauses of 15 ms, slow enough for the pause to
    // fall in the middle of the download.
    ServePackage(package, 4096, 15);
    Start();
    ASSERT_EQ(Command(202, kPingxin), 1);
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubProgress) >= 1; }));
    ASSERT_EQ(Command(206, kPingxin), 1);
    EXPECT_EQ(State(kPingxin), QVDC_STATE_PAUSED);
    // Marks where the resumed traffic can begin. Requests before this index belong to the first
    // attempt, which rightly started at byte 0.
    const std::size_t requestsAtPause = CityRequests().size();
    // Gives data already on its way time to arrive, so the partial file has settled before its
    // size is taken and a wrong completion would have shown.
    Pump([] { return false; }, 300);
    EXPECT_EQ(events.Count(kQVMPSubComplete), 0);
    const std::size_t partial = tamor_test::ReadFileBytes(Vmp("pingxin.dat_seg")).size();
    ASSERT_GT(partial, 0u);
    ASSERT_LT(partial, package.size());

    ASSERT_EQ(Command(204, kPingxin), 1);
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubComplete) == 1; }));
    // Blocks of the paused request may still reach the server after the
    // pause; the resumed request's first one starts at the partial size.
    const std::vector<ReceivedRequest> city = CityRequests();
    // The closing dash keeps a longer number from matching: "bytes=4096-" is not the beginning of
    // "bytes=40960-".
    const std::string start = "bytes=" + std::to_string(partial) + "-";
    const ReceivedRequest* first = nullptr;
    for (std::size_t i = requestsAtPause; i < city.size() && !first; ++i)
        if (city[i].header("Range").rfind(start, 0) == 0) first = &city[i];
    ASSERT_TRUE(first) << "no request from " << partial;
    // %3D and %2D are the escaped "=" and "-", so the query repeats the header's range starting at
    // the same byte.
    EXPECT_NE(first->target.find("Range=bytes%3D" + std::to_string(partial) + "%2D"), std::string::npos)
        << "the range also as a parameter: " << first->target;
    // rfind with position 0 returns 0 just when the text begins with the pattern, so this refuses
    // any request after the pause that starts over at byte 0.
    for (std::size_t i = requestsAtPause; i < city.size(); ++i)
        EXPECT_NE(city[i].header("Range").rfind("bytes=0-", 0), 0u) << "nothing is fetched twice";
    EXPECT_EQ(tamor_test::ReadFileBytes(Vmp("pingxin.dat_svc")), package);
}

// A whole body is never appended to a partial file: the pool's client
// refuses an answer without a range (1008), the mission fails and the
// partial file stays for a later resume.
TEST_F(PackageManager, AServerIgnoringTheRangeFailsTheMissionAndKeepsThePartialFile) {
    const Bytes package = ShellPackage(kPingxin, 1000, 50000);
    {
        std::lock_guard<std::mutex> hold(lock);
        custom = [package](const ReceivedRequest&, const std::string& qt) -> std::optional<HttpReply> {
            if (qt != "vCity") return std::nullopt;
            return HttpReply::Ok(std::string(package.begin(), package.end()));  // 200, whatever was asked
        };
    }
    // A paused record and a 7000-byte .dat_seg together look like a download interrupted in an
    // earlier run, so 204 has to ask for the bytes from 7000 on.
    AddRecord(kPingxin, QVDC_STATE_PAUSED);
    const Bytes start(package.begin(), package.begin() + 7000);
    tamor_test::WriteFileBytes(Vmp("pingxin.dat_seg"), start);
    Start();
    ASSERT_EQ(Command(204, kPingxin), 1);
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubFailed, kPingxin) == 1; }));
    EXPECT_EQ(State(kPingxin), QVDC_STATE_FAILED);
    // Comparing the contents, not just the size, shows that the whole body was neither appended to
    // the partial file nor written over it.
    EXPECT_EQ(tamor_test::ReadFileBytes(Vmp("pingxin.dat_seg")), start);
    EXPECT_FALSE(Exists(Vmp("pingxin.dat_svc")));
}

TEST_F(PackageManager, TotalsBelow4096BytesAreAFailure) {
    Start();
    // columns: answer size, sub-code expected, record state afterwards
    const struct {
        std::size_t size;
        int sub;
        int state;
    } cases[] = {{4095, kQVMPSubFailed, QVDC_STATE_FAILED}, {4096, kQVMPSubComplete, QVDC_STATE_DOWNLOADING}};
    // Each case takes a city of its own, so the second one does not start from the failed record
    // of the first.
    int city = kFengning;
    for (const auto& c : cases) {
        // The bytes are mere filler and no valid package. The case of 4096 completes all the same,
        // because the contents are judged by the import and not by the download.
        ServePackage(Bytes(c.size, 7));
        events.seen.clear();
        ASSERT_EQ(Command(202, city), 1);
        ASSERT_TRUE(Pump([&] { return events.Count(c.sub) == 1; })) << c.size;
        EXPECT_EQ(State(city), c.state) << c.size;
        EXPECT_EQ(Record(city)->local.progress, 0) << "no progress from " << c.size << " bytes";
        EXPECT_EQ(events.Count(kQVMPSubProgress), 0) << c.size;
        city = kPingxin;
    }
    EXPECT_FALSE(Exists(Vmp("fengning.dat_svc")));
    EXPECT_EQ(tamor_test::ReadFileBytes(Vmp("pingxin.dat_svc")).size(), 4096u);
}

TEST_F(PackageManager, ProgressIntervals) {
    const Bytes package = ShellPackage(kPingxin, 1000, 120000);
    // Small, slow pieces spread the download out, so that several progress steps can be posted
    // instead of one jump to the end.
    ServePackage(package, 2048, 20);
    Start();
    // Interval 0: every change posted, the records written at the start and
    // at completion only.
    std::vector<std::string> savedWhilePosting;
    events.also = [&](int sub, int value) {
        // the first step only: later ones may be taken after the end
        if (sub == kQVMPSubProgress && value % 65536 < 100 && savedWhilePosting.empty()) {
            // Reads the saved records while a step is being announced. The file must still hold
            // "lr":0 here, which shows that a progress step by itself does not write the records.
            const Bytes f = tamor_test::ReadFileBytes(Vmp("DVUserdat.cfg"));
            savedWhilePosting.emplace_back(f.begin(), f.end());
        }
    };
    ASSERT_EQ(Command(202, kPingxin), 1);
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubComplete) == 1; }));
    const std::vector<int> steps = events.Values(kQVMPSubProgress);
    ASSERT_GE(steps.size(), 3u);  // 120 KB in 20 KB blocks, some handed over together
    // The city's part of the value is constant, so a strict rise means that the percentage grew
    // with each event and none was posted twice.
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]);
    EXPECT_EQ(steps.back(), 100 + 65536 * kPingxin);
    ASSERT_FALSE(savedWhilePosting.empty());
    for (const std::string& f : savedWhilePosting) EXPECT_NE(f.find("\"lr\":0,"), std::string::npos) << f;
    const Bytes after = tamor_test::ReadFileBytes(Vmp("DVUserdat.cfg"));
    EXPECT_NE(std::string(after.begin(), after.end()).find("\"lr\":100,"), std::string::npos);

    // A long interval: the first change and 100 only.
    events.also = nullptr;
    events.seen.clear();
    // 215 sets the interval between progress events. This one is far longer than the download, so
    // nothing falls due between the first change and the end.
    ASSERT_EQ(Command(215, 600000), 1);
    // ServePackage answers for each city, so fengning receives the bytes made for pingxin; that is
    // no matter here, as no import follows.
    ASSERT_EQ(Command(202, kFengning), 1);
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubComplete) == 1; }));
    EXPECT_EQ(events.Count(kQVMPSubProgress), 2);
    EXPECT_EQ(events.Values(kQVMPSubProgress).back(), 100 + 65536 * kFengning);
}

// A check code that changes between blocks means the bytes belong to different packages. The
// mission fails, goes back to waiting once and starts over at byte 0; the second failure is final.
TEST_F(PackageManager, AChangedCheckCodeRestartsTheMissionOnce) {
    const Bytes package = ShellPackage(kPingxin, 1000, 100000);
    std::atomic<int> n{0};
    {
        std::lock_guard<std::mutex> hold(lock);
        custom = [&n, package](const ReceivedRequest&, const std::string& qt) -> std::optional<HttpReply> {
            if (qt != "vCity") return std::nullopt;
            HttpReply reply = HttpReply::Ok(std::string(package.begin(), package.end()));
            reply.ranges = true;
            // Successive answers carry code0, code1, code2 and so on, so the second block of an
            // attempt can no longer match the code of the first.
            reply.checkCode = "code" + std::to_string(n++);  // a new one every answer
            return reply;
        };
    }
    Start();
    ASSERT_EQ(Command(202, kPingxin), 1);
    // Two failures are expected, one for each attempt. The wait that follows gives a third attempt
    // time to show itself.
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubFailed) == 2; }));
    Pump([] { return false; }, 300);
    EXPECT_EQ(events.Count(kQVMPSubFailed), 2) << "no second restart";
    EXPECT_EQ(events.Count(kQVMPSubStateChanged, kPingxin), 1) << "back to waiting once";
    int fromStart = 0;
    for (const ReceivedRequest& r : CityRequests()) fromStart += r.header("Range").rfind("bytes=0-", 0) == 0;
    // Counts the attempts by the requests beginning at byte 0: the first start and the one
    // restart, which does not continue at the old offset.
    EXPECT_EQ(fromStart, 2);
    EXPECT_EQ(State(kPingxin), QVDC_STATE_FAILED);
    EXPECT_FALSE(Exists(Vmp("pingxin.dat_seg")));
    EXPECT_FALSE(Exists(Vmp("pingxin.dat_svc")));
}

TEST_F(PackageManager, AFailedWriteOfThePartialFileStopsTheDownload) {
    // no file can be written there (and a start cannot clear it away)
    std::filesystem::create_directories(Vmp("pingxin.dat_seg"));
    // The file inside makes the folder non-empty, so deleting it like a plain file fails and
    // .dat_seg remains a name that cannot be opened for writing.
    tamor_test::WriteFileBytes(Vmp("pingxin.dat_seg/keep"), Bytes(1, 0));
    Start();
    ASSERT_EQ(Command(202, kPingxin), 1);
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubWriteFailed) == 1; }));
    EXPECT_EQ(State(kPingxin), QVDC_STATE_STOPPED_2);
    // The order is part of the check: the event (0, 101) must be followed directly by (-1, 0),
    // with nothing in between.
    const auto at = std::find(events.seen.begin(), events.seen.end(), std::make_pair(0, kPingxin));
    ASSERT_NE(at, events.seen.end());
    EXPECT_EQ(*(at + 1), std::make_pair(-1, 0));
    EXPECT_EQ(events.Count(kQVMPSubComplete), 0);
}

TEST_F(PackageManager, CatalogueAndStyleMissions) {
    // The served directory differs in two ways, a province fewer and a data version of 5, so that
    // both the contents and the version can show that it was taken.
    tamor_datagen::Catalog changed = TheCatalog();
    changed.country.children.pop_back();
    std::string text = tamor_datagen::DirectoryJson({changed.country});
    const std::size_t dver = text.find("\"dver\":1");
    ASSERT_NE(dver, std::string::npos);
    // Replaces the 8 characters of "dver":1 with a text of equal length. Just the first occurrence
    // in the file changes.
    text.replace(dver, 8, "\"dver\":5");
    Bytes directory;
    // The directory is served in GBK, so the edited text is converted before it goes out as bytes.
    ASSERT_TRUE(tamor_datagen::GbkFileBytes(text, &directory));
    const Bytes style = tamor_datagen::StyleServiceCopy(Bytes(64, 3), 102, tamor_datagen::DigestForm::Right);
    {
        std::lock_guard<std::mutex> hold(lock);
        custom = [&](const ReceivedRequest&, const std::string& qt) -> std::optional<HttpReply> {
            HttpReply reply;
            if (qt == "ver")
                reply = HttpReply::Ok(tamor_datagen::ConfigVersionReply(2, 3, 4));
            else if (qt == "dir")
                reply = HttpReply::Ok(std::string(directory.begin(), directory.end()));
            else if (qt == "sty")
                reply = HttpReply::Ok(std::string(style.begin(), style.end()));
            else
                return std::nullopt;
            reply.ranges = true;
            return reply;
        };
    }
    Start();
    // The version query: a new "cver" fetches the street-view areas, "rver"
    // and "ssd" are taken and announced.
    ASSERT_TRUE(Pump([&] { return Answered("vcfg") && !vmp->client->IsBusy(); }));
    // The announcements reach the main queue after the client goes idle.
    Pump([&] { return events.Count(kQVMPSubStgChanged) > 0 && events.Count(kQVMPSubStdChanged) > 0; }, 3000);
    EXPECT_EQ(events.Count(kQVMPSubStgChanged), 1);
    EXPECT_EQ(events.Count(kQVMPSubStdChanged), 1);
    EXPECT_EQ(catalogue.version.local[QVDC_VER_STG], 3);
    EXPECT_EQ(catalogue.version.local[QVDC_VER_STD], 4);
    // the areas' version is taken, then written: wait for the file
    CQVDCVersion saved;
    // The file is loaded afresh on each round until it carries the version. A load that fails
    // while the file is not yet there simply counts as not done.
    ASSERT_TRUE(Pump([&] { return saved.Load(Folder("cfg")) == 1 && saved.local[QVDC_VER_STC] == 2; }, 3000));
    EXPECT_EQ(catalogue.version.local[QVDC_VER_STC], 2);
    EXPECT_EQ(saved.local[QVDC_VER_STG], 3);
    EXPECT_EQ(saved.local[QVDC_VER_STC], 2);

    // These missions are built by hand instead of through a command: type 2 fetches the directory
    // and type 4 a style.
    CQVDBMission dirMission, styleMission;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    dirMission.type = 2;
    dirMission.fileName = CVString("DVDirectory");
    dirMission.url = CVString((base + "?qt=dir").c_str());
    styleMission.type = 4;
    styleMission.fileName = CVString("mapstyle");
    styleMission.url = CVString((base + "?qt=sty").c_str());
    // A finished mission makes the server's version the local one, so 9 and 8 set here must appear
    // in version.local below. Neither number comes from any answer, which ties the result to the
    // missions.
    catalogue.version.server[QVDC_VER_C] = 9;
    catalogue.version.server[QVDC_VER_MAPS] = 8;
    ASSERT_EQ(vmp->AddMission(dirMission), 1);
    ASSERT_EQ(vmp->AddMission(styleMission), 1);
    // The directory is queued ahead of the style, and the test takes the announced end of the
    // styles as the end of both.
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubStylesDone) == 1; }));
    {
        // The directory is shared with the manager, so it is read under its lock; the pointer from
        // FindById is compared while the lock is still held.
        _tamor_framework::CQVAutoLock hold(catalogue.directory.GetLock());
        EXPECT_EQ(catalogue.directory.dataVersion, 5);
        EXPECT_EQ(catalogue.directory.FindById(kShanshan), nullptr) << "the last province is gone";
    }
    EXPECT_EQ(catalogue.version.local[QVDC_VER_C], 9);
    EXPECT_EQ(catalogue.version.local[QVDC_VER_MAPS], 8);
    EXPECT_TRUE(Exists(dir.file("cfg/mapstyle.sty")));
    EXPECT_FALSE(Exists(dir.file("cfg/DVDirectory.cfg_svc")));
}

// Missions queued from one thread while the client's thread finishes the
// ones before them: each queued mission is sent once, none is lost to the
// moment between taking a mission and handing it to the client.
TEST_F(PackageManager, MissionsQueuedWhileOthersFinishAreAllSent) {
    Start();
    {
        std::lock_guard<std::mutex> hold(lock);
        custom = [](const ReceivedRequest&, const std::string& qt) -> std::optional<HttpReply> {
            if (qt != "sty") return std::nullopt;
            // The body is no usable style, yet the mission must end like any other: the count of
            // outstanding styles has to go down for a refused file too.
            HttpReply reply = HttpReply::Ok("not a style");
            reply.ranges = true;
            return reply;
        };
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/?qt=sty&n=";
    const int kMissions = 60;
    std::thread adder([&] {
        for (int i = 0; i < kMissions; ++i) {
            CQVDBMission m;
            m.type = 4;
            m.fileName = CVString(("style" + std::to_string(i)).c_str());
            m.url = CVString((base + std::to_string(i)).c_str());
            vmp->AddMission(m);
            // The pauses run through 0, 100, ... 600 microseconds, so that additions meet the end
            // of an earlier mission at varying moments instead of in a fixed rhythm.
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 7)));
        }
    });
    adder.join();
    auto sent = [&] {
        std::vector<int> out;
        for (const ReceivedRequest& r : server.requests()) {
            const std::size_t n = r.target.find("qt=sty&n=");
            // 9 is the length of "qt=sty&n=", so the number begins right there; stoi stops at the
            // first character that is not a digit.
            if (n != std::string::npos) out.push_back(std::stoi(r.target.substr(n + 9)));
        }
        // Sorted because the order of arrival is not under test. Duplicates are kept, so a mission
        // sent twice shows up as clearly as one that is missing.
        std::sort(out.begin(), out.end());
        return out;
    };
    auto outstanding = [&] {
        // The count changes as missions end on the client's thread, so it is read under the
        // manager's own lock.
        CQVAutoLock hold(&vmp->requestLock);
        return vmp->stylesOutstanding;
    };
    // Each mission's end lowers the count of styles outstanding; the last
    // one's end is announced.
    EXPECT_TRUE(
        Pump([&] { return outstanding() == 0 && sent().size() >= kMissions && events.Count(kQVMPSubStylesDone) >= 1; },
             30000))
        << "missions not ended: " << outstanding();
    std::vector<int> each(kMissions);
    for (int i = 0; i < kMissions; ++i) each[i] = i;
    std::string seen;
    for (int n : sent()) seen += std::to_string(n) + " ";
    // The list must be exactly 0 to 59, each number once. The wait above accepts 60 or more
    // requests, so a mission sent twice is caught here.
    EXPECT_EQ(sent(), each) << seen;
}

// ------------------------------------------------------------ commands without a client

class PackageCommands : public PackageManager {
protected:
    bool Online() const override { return false; }
    // The kinds left in the queue, in order (the queue is emptied).
    std::vector<int> Queued() {
        std::vector<int> out;
        CQVDBMission m;
        // Popping empties the queue, so a second call finds nothing that was there before. Types
        // other than 8 to 10 are dropped, as the catalogue's missions would disturb the counts of
        // packages.
        while (vmp->missions.PopMission(m))
            if (m.type >= 8 && m.type <= 10) out.push_back(m.type);
        return out;
    }
};

TEST_F(PackageCommands, PauseAllHoldsThePackagesUntil212) {
    Start();
    ASSERT_EQ(Command(202, kProvince), 1);
    ASSERT_EQ(vmp->Command(211, nullptr, nullptr), 1);
    // Pausing twice and releasing once: 211 sets a condition and does not count its calls, so the
    // single 212 below is enough.
    ASSERT_EQ(vmp->Command(211, nullptr, nullptr), 1);
    // PopMission hands out no package while they are held back, and it leaves them in place: the
    // same two missions appear after 212.
    EXPECT_TRUE(Queued().empty()) << "held back";
    ASSERT_EQ(vmp->Command(212, nullptr, nullptr), 1);
    EXPECT_EQ(Queued(), (std::vector<int>{8, 8}));
}

TEST_F(PackageCommands, ResumeAllByMode) {
    // columns: mode, then the state of records in 3, 4 with an update, 8, 6,
    // 3 with an update afterwards
    const struct {
        int mode;
        int states[5];
    } cases[] = {
        {0, {2, 4, 2, 2, 3}},
        {1, {3, 2, 8, 6, 2}},
        {2, {3, 4, 2, 6, 3}},
        {3, {3, 4, 8, 2, 3}},
    };
    const int ids[5] = {kFengning, kPingxin, kAnxin, 201, kShanshan};
    for (const auto& c : cases) {
        catalogue.userdat.records.RemoveAll();
        const int before[5] = {3, 4, 8, 6, 3};
        for (int i = 0; i < 5; ++i) AddRecord(ids[i], before[i]);
        // Records 1 and 4 get a server version of 2 against the local 1, with the update flag set,
        // so installed and paused records with an update can both be told from the plain ones.
        for (int i : {1, 4}) {
            Record(ids[i])->local.update = 1;
            Record(ids[i])->server.version = 2;
        }
        Start();
        // Mode 0 restarts states 3, 8 and 6 but passes over the paused record with an update; mode
        // 1 takes just the two with an update; mode 2 takes state 8 and mode 3 state 6. A
        // restarted record ends in state 2.
        EXPECT_EQ(Command(213, c.mode), 1) << c.mode;
        int queued = 0;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(State(ids[i]), c.states[i]) << "mode " << c.mode << " record " << i;
            // Each record that moved to state 2 must have exactly one mission, so the number of
            // changed records is also the expected length of the queue.
            queued += c.states[i] == 2;
            if (c.mode == 1 && c.states[i] == 2) {
                // Restarting an outdated record must ask for the server's version, so the local
                // version moves from 1 to 2 before the download.
                EXPECT_EQ(Record(ids[i])->local.version, 2);
            }
        }
        EXPECT_EQ(Queued().size(), static_cast<std::size_t>(queued)) << c.mode;
        Pump([&] { return events.Count(kQVMPSubStateChanged, -1) == 1; }, 2000);
        // The whole command is announced once with -1 in place of a city's id, not once for each
        // record.
        EXPECT_EQ(events.Count(kQVMPSubStateChanged, -1), 1) << c.mode;
        events.seen.clear();
    }
}

TEST_F(PackageCommands, StopAllByReason) {
    // columns: reason, state of the downloading and waiting records after
    const int cases[][2] = {{1, 8}, {2, 7}, {5, 3}};
    for (const auto& c : cases) {
        Start();  // before the records: the start pauses what was downloading
        // Removes the previous round's records, whose states have already been changed by its
        // stop.
        catalogue.userdat.records.RemoveAll();
        AddRecord(kFengning, 1);
        AddRecord(kPingxin, 2);
        AddRecord(kAnxin, 4);
        Command(204, kPingxin);  // queues its mission
        // The reason decides the state left behind: 1 gives 8, 2 gives 7 and 5 gives 3. This is
        // what lets 213 pick its records later, as its mode 2 takes those in state 8.
        EXPECT_EQ(Command(214, c[0]), 1);
        EXPECT_EQ(State(kFengning), c[1]);
        EXPECT_EQ(State(kPingxin), c[1]);
        EXPECT_EQ(State(kAnxin), 4);
        // The mission queued for pingxin must go together with its state; left in the queue, it
        // would start a download for a stopped record.
        EXPECT_TRUE(Queued().empty());
        EXPECT_EQ(Command(214, c[0]), 0) << "nothing left to stop";
    }
}

TEST_F(PackageCommands, UpdateReplacesWhatTheServerHasNewer) {
    AddRecord(kFengning, 4);
    AddRecord(kAnxin, 4, QVDC_FORMAT_SPLIT);
    for (const char* f : {"fengning.dat", "anxin.b", "anxin.b_seg", "anxin.p"})
        tamor_test::WriteFileBytes(Vmp(f), Bytes(300, 1));
    Start();
    // Local and server versions are equal at this point, so 205 has nothing to fetch and the
    // record stays as it is.
    EXPECT_EQ(Command(205, kFengning), 0) << "no update pending";
    std::vector<CQVDCUserdatHalf> given(2);
    given[0].id = kFengning;
    given[0].version = 2;
    given[0].size = 5000;
    given[1].id = kAnxin;
    // For the split city just the background is newer. Its label half must stay without an update,
    // and with its file, through all that follows.
    given[1].bakVersion = 2;
    given[1].bakSize = 6000;
    _tamor_vi::CVArray<CQVDCUserdatHalf> halves;
    for (const auto& h : given) halves.Add(h);
    ASSERT_EQ(vmp->Command(203, &halves, nullptr), 1);
    Pump([&] { return events.Count(kQVMPSubServerInfo) == 1; }, 2000);
    // The value is 0 when the list names a known city; the next test shows -1 for a list without
    // one.
    EXPECT_EQ(events.Values(kQVMPSubServerInfo), std::vector<int>{0});
    EXPECT_EQ(Record(kFengning)->local.update, 1);
    EXPECT_EQ(Record(kAnxin)->local.bakUpdate, 1);
    EXPECT_EQ(Record(kAnxin)->local.labUpdate, 0);

    // Starting the update copies the server's version and size into the local record, clears the
    // update flag and sets the record waiting.
    ASSERT_EQ(Command(205, kFengning), 1);
    CQVDCUserdatHalf& f = Record(kFengning)->local;
    EXPECT_EQ(f.state, 2);
    EXPECT_EQ(f.version, 2);
    EXPECT_EQ(f.size, 5000);
    EXPECT_EQ(f.update, 0);
    EXPECT_TRUE(Exists(Vmp("fengning.dat"))) << "in use until the import replaces it";
    ASSERT_EQ(Command(205, kAnxin), 1);
    CQVDCUserdatHalf& a = Record(kAnxin)->local;
    EXPECT_EQ(a.bakState, 2);
    EXPECT_EQ(a.bakVersion, 2);
    EXPECT_EQ(a.labState, 4);
    // Unlike the single package above, the background file and its partial file are removed as
    // soon as the update starts, while the labels in .p are left.
    EXPECT_FALSE(Exists(Vmp("anxin.b")));
    EXPECT_FALSE(Exists(Vmp("anxin.b_seg")));
    EXPECT_TRUE(Exists(Vmp("anxin.p")));
    // One mission for each city: 8 for the single package and 9 for the background half. The
    // labels add none.
    EXPECT_EQ(Queued(), (std::vector<int>{8, 9}));
}

TEST_F(PackageCommands, ServerInformationWithoutAKnownCity) {
    Start();
    _tamor_vi::CVArray<CQVDCUserdatHalf> halves;
    // An empty list and a list with just an unknown city end alike: the command itself is accepted
    // with 1, and the event then carries -1.
    ASSERT_EQ(vmp->Command(203, &halves, nullptr), 1);
    CQVDCUserdatHalf unknown;
    unknown.id = 77;
    halves.Add(unknown);
    ASSERT_EQ(vmp->Command(203, &halves, nullptr), 1);
    Pump([&] { return events.Count(kQVMPSubServerInfo) == 2; }, 2000);
    EXPECT_EQ(events.Values(kQVMPSubServerInfo), (std::vector<int>{-1, -1}));
}

TEST_F(PackageCommands, RemoveDeletesTheFilesAndTheWifiLogRefusesRecords) {
    AddRecord(kFengning, 4);
    AddRecord(kPingxin, 3);
    for (const char* f : {"fengning.dat", "fengning.dat_seg", "pingxin.dat_seg", "pingxin.dat_svc"})
        tamor_test::WriteFileBytes(Vmp(f), Bytes(300, 1));
    Start();
    // columns: city, answer
    const int wifi[][2] = {{kAnxin, 1}, {kShanshan, 2}, {kAnxin, 0}, {kPingxin, 0}, {77, 0}};
    for (const auto& w : wifi) EXPECT_EQ(Command(102, w[0]), w[1]) << w[0];
    // Removal takes the record, the installed file and any partial file together, so the second
    // 207 finds no record and answers 0.
    ASSERT_EQ(Command(207, kFengning), 1);
    EXPECT_EQ(Record(kFengning), nullptr);
    EXPECT_FALSE(Exists(Vmp("fengning.dat")));
    EXPECT_FALSE(Exists(Vmp("fengning.dat_seg")));
    EXPECT_EQ(Command(207, kFengning), 0);
    // 209 clears everything at once: the remaining records, their partial and completed files, and
    // the wifi log as well.
    ASSERT_EQ(vmp->Command(209, nullptr, nullptr), 1);
    EXPECT_EQ(catalogue.userdat.records.GetSize(), 0);
    EXPECT_FALSE(Exists(Vmp("pingxin.dat_seg")));
    EXPECT_FALSE(Exists(Vmp("pingxin.dat_svc")));
    EXPECT_EQ(catalogue.wifilog.records.GetSize(), 0);
    Pump([&] { return events.Count(kQVMPSubStateChanged) >= 1; }, 2000);
    EXPECT_EQ(events.Count(kQVMPSubWifiFirst, kAnxin), 1);
    EXPECT_EQ(events.Count(kQVMPSubWifiMore, kShanshan), 1);
    // One event for the one removal that took place; the repeated 207 on the missing record
    // announces nothing.
    EXPECT_EQ(events.Count(kQVMPSubStateChanged, kFengning), 1);
}

TEST_F(PackageCommands, ImportFromTheImportFolderAndTheDataFolder) {
    const Bytes pingxin = Service().CityPackage(kPingxin, 1);
    const Bytes anxinBackground = Service().CityPackage(kAnxin, 16);
    // Four files for four outcomes: a valid package, one whose check text does not match, one
    // whose name is unusable, and a background package that needs a split record. Neither valid
    // city has a record yet, so the import has to create them.
    tamor_test::WriteFileBytes(dir.file("import/pingxin.dat_svc"), pingxin);
    tamor_test::WriteFileBytes(dir.file("import/fengning.dat_svc"),
                               UpperCaseCheckText(Service().CityPackage(kFengning, 1)));
    tamor_test::WriteFileBytes(dir.file("import/Not a name.dat_svc"), pingxin);
    tamor_test::WriteFileBytes(dir.file("import/anxin.b_svc"), anxinBackground);
    Start();
    int fromImport = 1, deleteInvalid = 1;
    // The packages not taken answer the command, each named with its reason.
    ASSERT_EQ(vmp->Command(210, &fromImport, &deleteInvalid), 0);
    const std::vector<std::string> refused = vmp->ImportRefusals();
    ASSERT_EQ(refused.size(), 2u);
    std::string said;
    for (const std::string& r : refused) {
        EXPECT_NE(r.find("; deleted"), std::string::npos) << r;
        said += r + "\n";
    }
    EXPECT_NE(said.find("import/Not a name.dat_svc: not imported: its name is no package name"), std::string::npos)
        << said;
    EXPECT_NE(said.find("import/fengning.dat_svc: not imported: "), std::string::npos) << said;
    ASSERT_TRUE(Pump([&] { return events.Count(kQVMPSubImportDone) == 1; }, 3000));
    // The file with the unusable name is not among those found, so the total is 3: pingxin,
    // fengning and anxin.
    EXPECT_EQ(events.Values(kQVMPSubImportFound), std::vector<int>{3});
    // A running count of installed packages, 1 and then 2. The refused fengning does not move it,
    // and the final event repeats the 2.
    EXPECT_EQ(events.Values(kQVMPSubImportOne), (std::vector<int>{1, 2}));
    EXPECT_EQ(events.Values(kQVMPSubImportDone), std::vector<int>{2});
    EXPECT_EQ(State(kPingxin), QVDC_STATE_INSTALLED);
    EXPECT_EQ(tamor_test::ReadFileBytes(Vmp("pingxin.dat")), pingxin);
    EXPECT_EQ(Record(kFengning), nullptr) << "an upper-case check text does not match";
    ASSERT_NE(Record(kAnxin), nullptr);
    EXPECT_EQ(Record(kAnxin)->format, QVDC_FORMAT_SPLIT);
    EXPECT_EQ(Record(kAnxin)->local.bakState, QVDC_STATE_INSTALLED);
    EXPECT_EQ(tamor_test::ReadFileBytes(Vmp("anxin.b")), anxinBackground) << "installed as the .b package";
    // Installed packages have moved to the data folder and refused ones were deleted because
    // deleteInvalid is 1, so none of the four is left.
    for (const char* f : {"pingxin.dat_svc", "fengning.dat_svc", "Not a name.dat_svc", "anxin.b_svc"})
        EXPECT_FALSE(Exists(dir.file(std::string("import/") + f))) << f;

    // From the data folder: a mismatch marks the record (5) and stays
    // unless invalid files are deleted.
    AddRecord(kShanshan, 1);
    tamor_test::WriteFileBytes(Vmp("shanshan.dat_svc"), UpperCaseCheckText(Service().CityPackage(kShanshan, 1)));
    fromImport = 0;
    deleteInvalid = 0;
    // In the data folder a mismatch does not make the command answer 0 as it did above; it shows
    // in the record's state instead.
    ASSERT_EQ(vmp->Command(210, &fromImport, &deleteInvalid), 1);
    EXPECT_EQ(State(kShanshan), QVDC_STATE_CHECK_FAILED);
    EXPECT_TRUE(Exists(Vmp("shanshan.dat_svc")));
    deleteInvalid = 1;
    // The file kept by the first run is found and refused again. This time it is deleted, and the
    // record's state is announced a second time.
    ASSERT_EQ(vmp->Command(210, &fromImport, &deleteInvalid), 1);
    EXPECT_FALSE(Exists(Vmp("shanshan.dat_svc")));
    Pump([&] { return events.Count(kQVMPSubStateChanged, kShanshan) == 2; }, 2000);
    EXPECT_EQ(events.Count(kQVMPSubStateChanged, kShanshan), 2);
}

TEST_F(PackageCommands, CommandsForUnknownCitiesChangeNothing) {
    AddRecord(kPingxin, 3);
    Start();
    // City 77 is in neither the directory nor the records. Each command must answer 0 without
    // creating a record or queuing a mission, and the same goes for the unknown code 999.
    for (int code : {202, 204, 205, 206, 207, 102}) EXPECT_EQ(Command(code, 77), 0) << code;
    EXPECT_EQ(Command(999, 1), 0);
    EXPECT_EQ(State(kPingxin), 3);
    EXPECT_TRUE(Queued().empty());
}

}  // namespace
