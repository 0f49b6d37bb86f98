/*
 * Drives a data manager through downloads, pauses, removals and refused requests, and checks the
 * outcome in three places: the events delivered, the requests the test server received and the
 * files on disk. Each test calls Start, issues commands by province id and then waits on the event
 * recorder or polls a record, because most of the work happens on a thread behind the manager. The
 * province records are shared with that thread, so the tests touch them under the configuration
 * lock. A blocking handler and server faults hold downloads in a known state long enough to be
 * looked at.
 */
#include "engine/userdata/data_manager/src/navi_engine_download_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_data_online_test.h"
#include "engine/userdata/data_manager/src/navi_engine_data_test_files.h"
#include "platform/device/Device.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_data_manager {
namespace {

namespace fs = std::filesystem;
using tamor_devkit::DataFault;
using test::Event;

// Documents and settings that differ from the fresh state have to be put in place between SetUp
// and Start, since Start creates the manager over them.
class DownloadThreadTest : public test::DataServiceTest {
protected:
    void SetUp() override {
        DataServiceTest::SetUp();
        // The display is static state of the process, so it is kept here and put back in TearDown;
        // otherwise later tests would run at 326 dpi.
        saved = tamor_platform::Device::Display();
        tamor_platform::DisplayInfo d;
        d.dpi = 326;
        tamor_platform::Device::SetDisplay(d);
        std::string error;
        ASSERT_TRUE(tamor_datagen::WriteDocumentsFixture(
            test::PackagesDir(), docs(), tamor_datagen::FixtureState::Fresh, service.FileServerUrl(), nullptr, &error))
            << error;
    }
    void TearDown() override {
        // Released before the base class tears down, because the manager was given a pointer to
        // the event recorder and the address of the file server.
        if (manager) CNaviEngineDataManagerIF::Release(manager);
        tamor_platform::Device::SetDisplay(saved);
        DataServiceTest::TearDown();
    }
    std::string docs() const { return dir.file("docs"); }
    void Start() {
        const _NE_DM_InitParam_t p = test::StartRecord(docs(), service.FileServerUrl(), &events);
        manager = CNaviEngineDataManagerIF::Create(&p);
        ASSERT_NE(manager, nullptr) << _tamor_vi::VLastFailure().message;
        ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
    }
    // Usable only after Start; the downcast is not checked.
    CNaviEngineDataManager* dm() { return static_cast<CNaviEngineDataManager*>(manager); }
    // The province's record, read under the configuration lock.
    _NE_DM_ProvinceInfo_t Province(int id) {
        CDataCfgLock hold(dm()->UtilManager());
        _NE_DM_DataCfg_t* cfg = dm()->Configuration();
        for (int i = 0; i < cfg->count; ++i)
            if (cfg->provinces[i].id == id) return cfg->provinces[i];
        // An id that is not listed gives a value-initialised record, not a failure.
        return _NE_DM_ProvinceInfo_t{};
    }
    // Bytes on disk per file of a province's base list that is partly there.
    std::map<std::string, uint32_t> Partial(int id) {
        // Held over the loop as well, since the record returned by Province still refers to its
        // file list through a pointer. Province takes the same lock again on this thread, so the
        // lock has to allow nesting.
        CDataCfgLock hold(dm()->UtilManager());
        std::map<std::string, uint32_t> out;
        const _NE_DM_ProvinceInfo_t p = Province(id);
        for (int i = 0; i < p.baseCount; ++i)
            if (p.baseFiles[i].downloadSize > 0 && p.baseFiles[i].downloadSize < p.baseFiles[i].unTotalSize)
                out[p.baseFiles[i].fileName] = p.baseFiles[i].downloadSize;
        return out;
    }
    std::string FilePath(int id, const tamor_datagen::PackageFile& f) { return test::DocumentsPath(docs(), id, f); }
    bool WaitEvent(int id, int code, std::size_t from = 0) {
        // Pass events.Size() taken before a command as from, so that an equal event of an earlier
        // command does not end the wait at once.
        return events.WaitFor([=](const Event& e) { return e.first == id && e.code == code; }, from);
    }
    // File requests are what remains after the update service's: with one list request and five
    // files, 6 - 1 = 5.
    std::size_t FileRequests() { return RequestsTo("").size() - RequestsTo("/update").size(); }

    CNaviEngineDataManagerIF* manager = nullptr;
    tamor_platform::DisplayInfo saved;
};

TEST_F(DownloadThreadTest, OneBatchPerProvinceAndNoTrafficForWhatIsThere) {
    Start();
    std::mutex gate;
    // While closed owns the gate, each file request blocks in the handler, so the batch stays
    // unfinished until closed.unlock().
    std::unique_lock<std::mutex> closed(gate);
    server.setHandler([&](const tamor_devkit::ReceivedRequest& r) {
        if (r.target.find("/navi-vok/") != std::string::npos) std::lock_guard<std::mutex> wait(gate);
        return service.Answer(r);
    });
    ASSERT_EQ(manager->DownLoadDataRequest(2), 1);
    ASSERT_EQ(manager->DownLoadData(2), 1);
    ASSERT_TRUE(WaitEvent(2, DOWNLOAD_NOTIFY_STARTED));
    // The second list request returns 1 without reaching the server, which has still seen a single
    // "/update" request.
    EXPECT_EQ(manager->DownLoadDataRequest(2), 1);  // partly downloaded: its list is known
    EXPECT_EQ(RequestsTo("/update").size(), 1u);
    ASSERT_EQ(manager->DownLoadData(2), 1);
    // That no second batch appears cannot be waited for, so the thread gets a fixed 200 ms to act
    // on the repeated command before the batches are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(dm()->DownloadManager()->BatchCount(), 1);
    closed.unlock();
    ASSERT_TRUE(WaitEvent(2, DOWNLOAD_NOTIFY_FINISHED));
    EXPECT_EQ(events.Count(DOWNLOAD_NOTIFY_STARTED), 1u);
    EXPECT_EQ(Province(2).status, NE_DM_Status_Complete);
    EXPECT_EQ(FileRequests(), Package(2).baseFiles.size());

    // Complete: finished at once, without a request.
    const std::size_t from = events.Size();
    ASSERT_EQ(manager->DownLoadData(2), 1);
    ASSERT_TRUE(WaitEvent(2, DOWNLOAD_NOTIFY_FINISHED, from));
    // The exact list matters: a STARTED event here would mean that a batch had been opened for
    // files already present.
    EXPECT_EQ(events.Codes(from), std::vector<int>{DOWNLOAD_NOTIFY_FINISHED});
    EXPECT_EQ(events.Events().back().second, Package(2).poiCount);
    EXPECT_EQ(FileRequests(), Package(2).baseFiles.size());

    // Put in place, then removed again.
    EXPECT_EQ(manager->RenameProvinceData(2), 1);
    for (const auto& f : Package(2).baseFiles) {
        EXPECT_TRUE(fs::exists(FilePath(2, f))) << f.fn;
        EXPECT_FALSE(fs::exists(FilePath(2, f) + "_tmp")) << f.fn;
    }
    ASSERT_EQ(manager->RemoveData(2), 1);
    // Polls for up to 6000 x 10 ms, one minute, and stops as soon as the status has changed.
    for (int i = 0; i < 6000 && Province(2).status != NE_DM_Status_None; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Province(2).status, NE_DM_Status_None);
    for (const auto& f : Package(2).baseFiles) EXPECT_FALSE(fs::exists(FilePath(2, f))) << f.fn;
    const std::string written = tamor_test::ReadFileText(docs() + "/naviDataCfg.dat");
    EXPECT_NE(written.find("\"s\":0"), std::string::npos);
}

TEST_F(DownloadThreadTest, ARemovalAnswersWhenItsFilesAreGoneOrNamesTheOneThatStays) {
    // The mixed state: province 1 complete, province 2 partly downloaded.
    std::string error;
    // The fresh documents written by SetUp are cleared first, so that no file of them mixes with
    // the state this test needs.
    fs::remove_all(docs());
    ASSERT_TRUE(tamor_datagen::WriteDocumentsFixture(test::PackagesDir(), docs(), tamor_datagen::FixtureState::Mixed,
                                                     service.FileServerUrl(), nullptr, &error))
        << error;
    // The thread is held on the event of a refused request queued before
    // the removal, so that it comes to the removal well after the call: a
    // removal answered before the thread got there leaves the files behind.
    events.onEvent = [](const Event& e) {
        if (e.first == 65535 && e.code == DOWNLOAD_NOTIFY_DOWNLOAD_FAILED)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    Start();
    ASSERT_EQ(Province(1).status, NE_DM_Status_Complete);
    for (const auto& f : Package(1).baseFiles) ASSERT_TRUE(fs::exists(FilePath(1, f))) << f.fn;
    // Result 2 means refused, yet an event is still queued; handling it keeps the thread asleep
    // for 300 ms while RemoveData is called.
    EXPECT_EQ(manager->DownLoadData(65535), 2);
    // Answered only once the thread has deleted them: nothing to wait for.
    ASSERT_EQ(manager->RemoveData(1), 1) << _tamor_vi::VLastFailure().message;
    EXPECT_EQ(Province(1).status, NE_DM_Status_None);
    for (const auto& f : Package(1).baseFiles) EXPECT_FALSE(fs::exists(FilePath(1, f))) << f.fn;

    // A file that cannot be deleted (a folder with something in it stands
    // in its place, which no user can remove as a file): the answer names
    // it and says why.
    ASSERT_FALSE(Package(2).baseFiles.empty());
    const std::string stuck = FilePath(2, Package(2).baseFiles.front());
    fs::remove(stuck);
    fs::create_directories(stuck + "/inside");
    // Cleared so that the message read below can only come from this removal.
    _tamor_vi::VClearLastFailure();
    EXPECT_EQ(manager->RemoveData(2), 0);
    const std::string why = _tamor_vi::VLastFailure().message;
    EXPECT_NE(why.find(stuck + ": cannot be removed: "), std::string::npos) << why;
    EXPECT_TRUE(fs::is_directory(stuck + "/inside"));
}

TEST_F(DownloadThreadTest, PauseAllThenEveryPartialFileResumes) {
    Start();
    const auto& pkg = Package(3);
    // Every file the first 2,500 bytes of an answer do not hold whole stalls
    // there (the smaller ones come whole).
    for (const auto& f : pkg.baseFiles)
        if (f.size > 2500) service.AddFault(tamor_datagen::ServerPath(pkg, f), DataFault::kSilent, 1, 2500);
    ASSERT_EQ(manager->DownLoadDataRequest(3), 1);
    ASSERT_EQ(manager->DownLoadData(3), 1);
    // Waits until four files are partly there, so that the pause meets downloads in progress and
    // not an idle manager.
    for (int i = 0; i < 6000 && Partial(3).size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(manager->PauseDataDownLoad(-1), 1);
    // The pause returns before the batches are gone. The sizes are read only after the count
    // reaches 0, when they no longer move.
    for (int i = 0; i < 6000 && dm()->DownloadManager()->BatchCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dm()->DownloadManager()->BatchCount(), 0);
    const std::map<std::string, uint32_t> partial = Partial(3);
    ASSERT_EQ(partial.size(), 4u);
    // The stalled connections are dropped and the faults removed, so that the second run gets
    // whole answers.
    server.closeConnections();
    service.ClearFaults();

    const std::size_t from = events.Size();
    ASSERT_EQ(manager->DownLoadData(3), 1);
    ASSERT_TRUE(WaitEvent(3, DOWNLOAD_NOTIFY_FINISHED, from));
    for (const auto& f : pkg.baseFiles) {
        // The last request for a file is the one that counts. A partial file must have been asked
        // for again from its size on disk: with 2,000 of 9,000 bytes there, "bytes=2000-9000". A
        // file that came whole before the pause, or had not begun, shows a request from 0.
        const auto requests = RequestsTo(tamor_datagen::ServerPath(pkg, f));
        ASSERT_FALSE(requests.empty()) << f.fn;
        const auto it = partial.find(f.fn);
        const uint32_t start = it == partial.end() ? 0 : it->second;
        EXPECT_EQ(requests.back().header("Range"), "bytes=" + std::to_string(start) + "-" + std::to_string(f.size))
            << f.fn;
        std::string bytes;
        service.FileBytes(tamor_datagen::ServerPath(pkg, f), &bytes);
        // Comparing the whole content proves that the resumed bytes were joined to the earlier
        // ones at the right place.
        EXPECT_EQ(tamor_test::ReadFileText(FilePath(3, f) + "_tmp"), bytes) << f.fn;
    }
}

TEST_F(DownloadThreadTest, RefusedRequestsAreAnsweredWithAnEvent) {
    Start();
    // call | its result | the event it leaves
    EXPECT_EQ(manager->DownLoadData(65535), 2);
    ASSERT_TRUE(WaitEvent(65535, DOWNLOAD_NOTIFY_DOWNLOAD_FAILED));
    // Refused like the download above, and it leaves a second event for 65535, which the expected
    // list contains.
    EXPECT_EQ(manager->PauseDataDownLoad(65535), 2);
    EXPECT_EQ(manager->DownLoadData(37), 2);
    EXPECT_EQ(manager->RemoveData(37), 0);
    EXPECT_EQ(manager->DownLoadDataRequest(37), 0);
    // A province whose files are not known yet.
    EXPECT_EQ(manager->DownLoadData(1), 1);
    ASSERT_TRUE(WaitEvent(1, DOWNLOAD_NOTIFY_DOWNLOAD_FAILED));
    const std::vector<Event> expected = {
        {65535, DOWNLOAD_NOTIFY_DOWNLOAD_FAILED, NE_DM_Error_Province},
        {65535, DOWNLOAD_NOTIFY_DOWNLOAD_FAILED, NE_DM_Error_Province},
        {1, DOWNLOAD_NOTIFY_DOWNLOAD_FAILED, NE_DM_Error_Province},
    };
    // The complete list is compared, which also shows that the three calls for province 37 left no
    // event.
    EXPECT_EQ(events.Events(), expected);
    EXPECT_EQ(FileRequests(), 0u);
}

TEST_F(DownloadThreadTest, AListRequestThatCannotBeSentEndsWithItsFailureEvent) {
    // No update service set: nothing can be sent, and the one waiting for
    // the list's event hears that it failed.
    ASSERT_EQ(CNaviEngineDataSettings::SetUpdateServiceUrl(""), 1);
    Start();
    EXPECT_EQ(manager->DownLoadDataRequest(3), NE_Ret_DataManager_Fail);
    ASSERT_TRUE(WaitEvent(3, DOWNLOAD_NOTIFY_LIST_FAILED));
    EXPECT_EQ(events.Events(), (std::vector<Event>{{3, DOWNLOAD_NOTIFY_LIST_FAILED, 0}}));
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(DownloadThreadTest, APartialFileOfAnotherVersionIsDropped) {
    Start();
    ASSERT_EQ(manager->DownLoadDataRequest(3), 1);
    const auto& pkg = Package(3);
    const tamor_datagen::PackageFile* type1 = nullptr;
    for (const auto& f : pkg.baseFiles)
        if (f.type == 1) type1 = &f;
    ASSERT_NE(type1, nullptr);
    // 2,000 bytes of the file as an older data version carried it.
    std::string stale;
    service.FileBytes(tamor_datagen::ServerPath(pkg, *type1), &stale);
    stale.resize(2000);
    // Overwrites the version text at byte 28 and copies no terminator, so the bytes around it stay
    // those of the current file.
    std::memcpy(&stale[28], tamor_datagen::kStaleDataVersion, std::strlen(tamor_datagen::kStaleDataVersion));
    tamor_test::WriteFileText(FilePath(3, *type1) + "_tmp", stale);
    {
        // The file on disk is not enough: the record must also say that 2,000 bytes are there, or
        // the download would have no partial file to examine. The lock keeps the manager's threads
        // out meanwhile.
        CDataCfgLock hold(dm()->UtilManager());
        _NE_DM_DataCfg_t* cfg = dm()->Configuration();
        for (int i = 0; i < cfg->count; ++i)
            for (int k = 0; cfg->provinces[i].id == 3 && k < cfg->provinces[i].baseCount; ++k)
                if (cfg->provinces[i].baseFiles[k].type == 1) cfg->provinces[i].baseFiles[k].downloadSize = 2000;
    }
    ASSERT_EQ(manager->DownLoadData(3), 1);
    ASSERT_TRUE(WaitEvent(3, DOWNLOAD_NOTIFY_FINISHED));
    const std::vector<int> codes = events.Codes();
    ASSERT_GE(codes.size(), 2u);
    // The stale file must be gone before the download reports anything else, hence the fixed order
    // of the first two codes.
    EXPECT_EQ(codes[0], DOWNLOAD_NOTIFY_LIST_DONE);
    EXPECT_EQ(codes[1], DOWNLOAD_NOTIFY_TEMP_REMOVED);
    // Had the stale part been kept, the range would begin at 2000.
    EXPECT_EQ(RequestsTo(tamor_datagen::ServerPath(pkg, *type1)).back().header("Range"),
              "bytes=0-" + std::to_string(type1->size));
}

}  // namespace
}  // namespace navi_engine_data_manager
