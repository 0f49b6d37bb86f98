/*
 * Drives the file and batch download tasks against a test HTTP server and compares the requests
 * sent, the records, the reports and the files left on disk with what is expected. The test thread
 * plays the download thread: it calls Start, Stop and HandleReports, while HTTP events arrive on
 * the socket thread. Reports carries the outcome across, so a test waits for the final report
 * before it looks at the record or the file. Faults queued for a server path before a start decide
 * how its answers go wrong. The fixtures build on each other: single files first, then files with
 * a reader check, then a province as a batch.
 */
#include "engine/userdata/data_manager/src/navi_engine_data_manager_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"
#include "engine/userdata/data_manager/src/navi_engine_data_online_test.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "vi/vos/vsi/VError.h"

namespace navi_engine_data_manager {
namespace {

namespace fs = std::filesystem;
using tamor_devkit::DataFault;

// The text must fit into 512 UTF-16 units with its terminator, which bounds the temporary paths
// and URLs a test may use.
_tamor_vi::CVString TaskWide(const std::string& s) {
    unsigned short w[512];
    navi::NUtf8ToWide(s.c_str(), w, 512);
    return _tamor_vi::CVString(w);
}

// What a task or batch reported, in order.
class Reports {
public:
    // Runs on whichever thread reports, often the socket thread, hence the lock. The context is
    // dereferenced without a check, so a task that may report needs a real Reports object.
    static void Callback(void* context, int type, CNaviDataDownloadTaskBase*) {
        Reports* r = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> hold(r->mutex_);
        r->types_.push_back(type);
        r->changed_.notify_all();
    }
    // Searches the whole history, so a report that came before the call counts and cannot be
    // missed. For the same reason a type reported once satisfies every later wait for it. False
    // after maxMs without it.
    bool WaitFor(int type, int maxMs = 30000) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::milliseconds(maxMs), [&] {
            for (int t : types_)
                if (t == type) return true;
            return false;
        });
    }
    // Returns a copy taken under the lock, so the caller can look at it while further reports
    // still arrive.
    std::vector<int> Types() {
        std::lock_guard<std::mutex> hold(mutex_);
        return types_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> types_;
};

class DataTaskTest : public test::DataServiceTest {
protected:
    void SetUp() override {
        DataServiceTest::SetUp();
        for (auto& c : clients) {
            ASSERT_EQ(c.Init(1, 102400), 1);
            // Every network failure reaches the task at once.
            c.retryLimit = 1;
            c.SetTimeOut(5000);
        }
        // Task events are delivered on the socket thread, so it has to run before a test starts
        // its first task.
        ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
    }
    void TearDown() override {
        for (auto& c : clients) c.UnInit();
        DataServiceTest::TearDown();
    }

    // A record of a file of the first district's package.
    _NE_DM_FileInfo_t Record(const tamor_datagen::PackageFile& f) {
        // Zeroed first, so status and downloadSize say that nothing has been downloaded; the batch
        // test relies on that 0 for a file that failed.
        _NE_DM_FileInfo_t r{};
        r.type = f.type;
        std::snprintf(r.fileName, sizeof r.fileName, "%s", f.fn.c_str());
        std::snprintf(r.serverName, sizeof r.serverName, "%s", f.sn.c_str());
        std::snprintf(r.dataVersion, sizeof r.dataVersion, "%s", f.dv.c_str());
        std::snprintf(r.md5, sizeof r.md5, "%s", f.md5.c_str());
        r.unTotalSize = f.size;
        return r;
    }
    const tamor_datagen::PackageFile& File(int type) {
        for (const auto& f : Package(1).baseFiles)
            if (f.type == type) return f;
        // Marks the test as failed but still returns a file, because the function has to return a
        // valid reference.
        ADD_FAILURE() << "no file of type " << type;
        return Package(1).baseFiles[0];
    }
    std::string ServerPath(const tamor_datagen::PackageFile& f) { return tamor_datagen::ServerPath(Package(1), f); }
    std::string Url(const tamor_datagen::PackageFile& f) { return service.FileServerUrl() + ServerPath(f); }
    std::string Bytes(const tamor_datagen::PackageFile& f) {
        std::string b;
        EXPECT_TRUE(service.FileBytes(ServerPath(f), &b));
        return b;
    }
    std::string Temp(const tamor_datagen::PackageFile& f) { return dir.file(f.fn + "_tmp"); }
    // A task for the file, its download in dir.
    void Make(CNaviEngineDataTask& task, _NE_DM_FileInfo_t* record, const tamor_datagen::PackageFile& f,
              Reports* reports) {
        // The task updates the caller's record in place and keeps reports as a bare pointer, so
        // both are declared before the task and outlive it. Null reports suit only a start that
        // ends without a report.
        task.Init(record, TaskWide(Temp(f)), TaskWide(Url(f)), &util);
        task.SetCallback(&Reports::Callback, reports);
    }
    // Range headers of the requests for a file, in order.
    std::vector<std::string> Ranges(const tamor_datagen::PackageFile& f) {
        // Counts from the start of the test, not of the current case; a test with several cases
        // has to skip the earlier entries itself.
        std::vector<std::string> r;
        for (const auto& q : RequestsTo(ServerPath(f))) r.push_back(q.header("Range"));
        return r;
    }

    CNaviEngineUtilManager util;
    _tamor_vi::CVHttpClient clients[4];
};

TEST_F(DataTaskTest, ResumesFromTheBytesOnDiskAndChecksTheWhole) {
    const auto& f = File(1);
    const std::string bytes = Bytes(f);
    // "_tmp" bytes on disk | size in the record | the Range asked
    const struct {
        // With 1000 bytes on disk, the expected header runs from byte 1000 to the file size. That
        // end is one past the last byte, which HTTP allows: a server cuts it back to the end of
        // the file.
        std::size_t have;
        bool unknownSize;
        std::string range;
    } cases[] = {
        {1000, false, "bytes=1000-" + std::to_string(f.size)},
        {0, false, "bytes=0-" + std::to_string(f.size)},
        {0, true, "bytes=0-"},
    };
    for (const auto& c : cases) {
        fs::remove(Temp(f));
        // With have 0 this still creates an empty file, so these rows resume from an existing file
        // of no bytes, not from a missing one.
        tamor_test::WriteFileText(Temp(f), bytes.substr(0, c.have));
        _NE_DM_FileInfo_t record = Record(f);
        // The largest 32-bit value stands for an unknown size. The request then has no end in its
        // Range, and the record must hold the real size afterwards.
        if (c.unknownSize) record.unTotalSize = 0xFFFFFFFFu;
        Reports reports;
        CNaviEngineDataTask task;
        Make(task, &record, f, &reports);
        // The server's count runs on through all cases, so each case compares with the count
        // before its start; one more means that the file came in a single request.
        const std::size_t before = server.requestCount();
        ASSERT_EQ(task.Start(&clients[0], 1), 1) << c.range;
        ASSERT_TRUE(reports.WaitFor(NE_DM_Report_Finished)) << c.range;
        EXPECT_EQ(task.GetStatus(), NE_DM_Task_Finished);
        EXPECT_EQ(record.status, NE_DM_Status_Complete);
        EXPECT_EQ(record.unTotalSize, f.size) << "the size comes from Content-Length";
        EXPECT_EQ(record.downloadSize, f.size);
        EXPECT_EQ(tamor_test::ReadFileText(Temp(f)), bytes) << c.range;
        ASSERT_EQ(server.requestCount(), before + 1);
        EXPECT_EQ(server.requests().back().header("Range"), c.range);
        EXPECT_EQ(reports.Types().front(), NE_DM_Report_Started);
    }
}

TEST_F(DataTaskTest, FilesThatNeedNoRequest) {
    const auto& f = File(1);
    const std::string bytes = Bytes(f);
    // Size 0: an empty file, complete without a request.
    _NE_DM_FileInfo_t empty = Record(f);
    empty.unTotalSize = 0;
    CNaviEngineDataTask zero;
    Make(zero, &empty, f, nullptr);
    // 0 here means that no request went out, not that the start failed; the status tells the two
    // apart. The empty "_tmp" must exist all the same, as it is what later replaces the old file.
    EXPECT_EQ(zero.Start(&clients[0], 1), 0);
    EXPECT_EQ(zero.GetStatus(), NE_DM_Task_Finished);
    EXPECT_TRUE(fs::exists(Temp(f)));
    EXPECT_EQ(fs::file_size(Temp(f)), 0u);
    fs::remove(Temp(f));

    // A complete file without "_tmp" is recognised, a stale partial beside
    // it dropped; type 0 is fetched all the same.
    tamor_test::WriteFileText(dir.file(f.fn), bytes);
    tamor_test::WriteFileText(Temp(f), bytes.substr(0, 100));
    // The order matters: the type 1 case removes the partial file, so the type 0 case starts
    // without one and fetches the whole file although the complete one lies beside it. Only the
    // record's type changes; the server file is the same.
    for (int type : {1, 0}) {
        _NE_DM_FileInfo_t record = Record(f);
        record.type = type;
        Reports reports;
        CNaviEngineDataTask task;
        Make(task, &record, f, &reports);
        const int started = task.Start(&clients[0], 1);
        if (type == 1) {
            EXPECT_EQ(started, 0);
            EXPECT_EQ(record.status, NE_DM_Status_Complete);
            EXPECT_EQ(record.downloadSize, f.size);
            EXPECT_FALSE(fs::exists(Temp(f)));
        } else {
            EXPECT_EQ(started, 1);
            EXPECT_TRUE(reports.WaitFor(NE_DM_Report_Finished));
        }
    }
    // Left in place, the complete file would satisfy the next starts by itself and the "_tmp"
    // would never be examined.
    fs::remove(dir.file(f.fn));

    // A complete "_tmp" is checked here, never asked for with bytes=fs-fs;
    // one with wrong bytes is fetched again from byte 0.
    EXPECT_EQ(server.requestCount(), 1u);
    for (bool right : {true, false}) {
        std::string have = bytes;
        // One flipped bit leaves the size right, so only the MD5 can tell this file from a good
        // one.
        if (!right) have[10] ^= 1;
        tamor_test::WriteFileText(Temp(f), have);
        _NE_DM_FileInfo_t record = Record(f);
        Reports reports;
        CNaviEngineDataTask task;
        Make(task, &record, f, &reports);
        const int started = task.Start(&clients[0], 1);
        // With wrong bytes Start deletes the file and goes on to request it anew, so the same call
        // returns 1.
        EXPECT_EQ(started, right ? 0 : 1);
        if (!right) {
            EXPECT_TRUE(reports.WaitFor(NE_DM_Report_Finished));
            EXPECT_EQ(server.requests().back().header("Range"), "bytes=0-" + std::to_string(f.size));
        }
        EXPECT_EQ(record.status, NE_DM_Status_Complete);
        EXPECT_EQ(tamor_test::ReadFileText(Temp(f)), bytes);
    }
    // One request for type 0 and one for the file with wrong bytes; the intact "_tmp" added none.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(DataTaskTest, FailuresSayWhy) {
    const auto& f = File(1);
    const std::string bytes = Bytes(f);
    // fault | error code | what stays on disk
    const struct {
        DataFault fault;
        int error;
        // An error page or error status must not touch the partial download, so its 500 bytes
        // remain for a later resume. After a digest mismatch nobody knows which bytes are wrong,
        // so the whole file goes and the record's count returns to 0.
        std::size_t left;
    } cases[] = {
        {DataFault::kHtml, NE_DM_Error_Network, 500},
        {DataFault::kError, NE_DM_Error_Network, 500},
        {DataFault::kWrongBytes, NE_DM_Error_Mismatch, 0},
    };
    for (const auto& c : cases) {
        tamor_test::WriteFileText(Temp(f), bytes.substr(0, 500));
        service.AddFault(ServerPath(f), c.fault);
        _NE_DM_FileInfo_t record = Record(f);
        Reports reports;
        CNaviEngineDataTask task;
        Make(task, &record, f, &reports);
        // The request itself goes out in every case; the failure comes later, with the answer, and
        // is seen only through the report.
        ASSERT_EQ(task.Start(&clients[0], 1), 1);
        ASSERT_TRUE(reports.WaitFor(NE_DM_Report_Failed)) << tamor_devkit::DataFaultName(c.fault);
        EXPECT_EQ(task.GetStatus(), NE_DM_Task_Failed);
        EXPECT_EQ(task.GetErrorCode(), c.error) << tamor_devkit::DataFaultName(c.fault);
        // A deleted file and an empty one both count as 0 bytes here.
        EXPECT_EQ(fs::exists(Temp(f)) ? fs::file_size(Temp(f)) : 0u, c.left) << tamor_devkit::DataFaultName(c.fault);
        EXPECT_EQ(record.downloadSize, c.left);
        EXPECT_NE(record.status, NE_DM_Status_Complete);
    }
}

TEST_F(DataTaskTest, TheTenthNetworkFailureInARowFails) {
    const auto& f = File(1);
    // failures before the file is served | the file completes
    for (int failures : {9, 10}) {
        // The first case leaves a complete "_tmp", with which the second would finish without
        // sending a request.
        fs::remove(Temp(f));
        service.AddFault(ServerPath(f), DataFault::kReset, failures);
        const std::size_t before = RequestsTo(ServerPath(f)).size();
        _NE_DM_FileInfo_t record = Record(f);
        Reports reports;
        CNaviEngineDataTask task;
        Make(task, &record, f, &reports);
        ASSERT_EQ(task.Start(&clients[0], 1), 1);
        const int end = failures < 10 ? NE_DM_Report_Finished : NE_DM_Report_Failed;
        ASSERT_TRUE(reports.WaitFor(end)) << failures;
        // Both cases end at ten requests: nine resets and then the served file, or ten resets,
        // where the tenth fails the task instead of sending an eleventh request.
        EXPECT_EQ(RequestsTo(ServerPath(f)).size() - before, failures < 10 ? 10u : 10u) << failures;
        EXPECT_EQ(task.GetStatus(), failures < 10 ? NE_DM_Task_Finished : NE_DM_Task_Failed);
        service.ClearFaults();
    }
}

TEST_F(DataTaskTest, BytesWrittenStartTheCountAgain) {
    const auto& f = File(4);  // larger than one delivered piece
    // Every answer ends after some bytes: more than ten interruptions in all,
    // but never ten in a row without a byte.
    const std::size_t piece = 200 + f.size / 16;
    service.AddFault(ServerPath(f), DataFault::kCut, 11, piece);
    _NE_DM_FileInfo_t record = Record(f);
    Reports reports;
    CNaviEngineDataTask task;
    Make(task, &record, f, &reports);
    ASSERT_EQ(task.Start(&clients[0], 1), 1);
    ASSERT_TRUE(reports.WaitFor(NE_DM_Report_Finished));
    EXPECT_EQ(tamor_test::ReadFileText(Temp(f)), Bytes(f));
    const auto ranges = Ranges(f);
    // Eleven cut answers and at least one that completes the file. If written bytes did not reset
    // the count, the task would have failed at the tenth interruption.
    ASSERT_GE(ranges.size(), 12u);
    EXPECT_NE(ranges[1], ranges[0]);  // each resume asks from where the file is
}

TEST_F(DataTaskTest, StopKeepsWhatIsOnDisk) {
    const auto& f = File(4);
    service.AddFault(ServerPath(f), DataFault::kSilent, 1, 4000);
    _NE_DM_FileInfo_t record = Record(f);
    Reports reports;
    CNaviEngineDataTask task;
    Make(task, &record, f, &reports);
    ASSERT_EQ(task.Start(&clients[0], 1), 1);
    // Waits up to 60 seconds (6000 times 10 ms) for the first bytes on disk. If none come, the
    // loop ends and the size check after Stop fails, so the test does not hang.
    for (int i = 0; i < 6000 && task.GetDownloadSize() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    task.Stop();
    EXPECT_EQ(task.GetStatus(), NE_DM_Task_Stopped);
    // Read only after Stop, which closes the file; before that the socket thread could still be
    // writing and the size would be out of date.
    const auto kept = fs::file_size(Temp(f));
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(record.downloadSize, kept);
    // Started again, it asks for the rest.
    ASSERT_EQ(task.Start(&clients[1], 1), 1);
    ASSERT_TRUE(reports.WaitFor(NE_DM_Report_Finished));
    EXPECT_EQ(Ranges(f).back(), "bytes=" + std::to_string(kept) + "-" + std::to_string(f.size));
    EXPECT_EQ(tamor_test::ReadFileText(Temp(f)), Bytes(f));
    server.closeConnections();
}

// A reader that takes a file only when it holds exactly the server's bytes
// (as a reader checking its own sums over the whole file would), and
// counts what it was shown.
struct WholeFileReader {
    static std::string expected;
    // Appended to without a lock, on the thread that runs the check. A test therefore clears it
    // before the start and reads it only after the final report.
    static std::vector<std::string> seen;
    // The hook is a plain function without a context pointer, so its state has to be static. It
    // notes the name from the record but reads the bytes from path, which is where the download
    // lies. 1 takes the file.
    static int Check(int, const char* fileName, const _tamor_vi::CVString& path) {
        seen.push_back(fileName);
        const std::string file = navi::NWideToUtf8(path.GetBuffer());
        if (tamor_test::ReadFileText(file) == expected) return 1;
        return V_FAIL(0, "%s: damaged", file.c_str());
    }
};
std::string WholeFileReader::expected;
std::vector<std::string> WholeFileReader::seen;

class ReaderCheckTest : public DataTaskTest {
protected:
    void SetUp() override {
        DataTaskTest::SetUp();
        // Static members outlive a test, so names noted by an earlier one have to go.
        WholeFileReader::seen.clear();
        CNaviEngineDataSettings::SetFileReaderCheck(&WholeFileReader::Check);
    }
    void TearDown() override {
        // The hook is a global setting; without this reset, tests that run afterwards would have
        // their files judged by this reader too.
        CNaviEngineDataSettings::SetFileReaderCheck(nullptr);
        DataTaskTest::TearDown();
    }
};

TEST_F(ReaderCheckTest, AByteDamagedBetweenTheDigestSamplesIsFetchedAgain) {
    // A map package served larger than the digest hashes whole (its bytes
    // over again), its record saying so; the tree is as it was afterwards.
    tamor_datagen::PackageFile f = File(4);
    const std::string served = test::PackagesDir() + "/" + ServerPath(f);
    // Its destructor writes the old bytes back however the test is left, also when an ASSERT
    // returns early.
    struct Restore {
        std::string path, bytes;
        ~Restore() { tamor_test::WriteFileText(path, bytes); }
    } restore{served, tamor_test::ReadFileText(served)};
    std::string large;
    while (large.size() <= kNeDmMd5WholeLimit + kNeDmMd5SampleSize) large += restore.bytes;
    tamor_test::WriteFileText(served, large);
    // 32 hexadecimal digits and the terminating zero.
    char largeDigest[33];
    SampledMd5OfBytes(reinterpret_cast<const unsigned char*>(large.data()), large.size(), largeDigest);
    f.size = static_cast<uint32_t>(large.size());
    f.md5 = largeDigest;
    ASSERT_GT(f.size, kNeDmMd5WholeLimit) << "the digest must sample this file";
    const std::string bytes = Bytes(f);
    WholeFileReader::expected = bytes;
    // A partial download with one byte flipped after the first sample and
    // before the middle one: the resumed file passes size and digest.
    const std::size_t flipped = kNeDmMd5SampleSize + 1000;
    ASSERT_LT(flipped, f.size / 2);
    std::string partial = bytes.substr(0, f.size / 2 - 1000);
    partial[flipped] ^= 0x20;
    // What a resume from the damaged partial produces: the right length, with one wrong byte
    // inside.
    std::string resumed = partial + bytes.substr(partial.size());
    char digest[33];
    SampledMd5OfBytes(reinterpret_cast<const unsigned char*>(resumed.data()), resumed.size(), digest);
    // Guards the premise of the test. If the digests differed, the task would stop at a mismatch
    // and the reader would never be asked.
    ASSERT_EQ(std::string(digest), f.md5) << "the digest cannot see the damage";

    // on disk before Start: the damaged partial | the damaged whole file
    for (const std::string& onDisk : {partial, resumed}) {
        tamor_test::WriteFileText(Temp(f), onDisk);
        WholeFileReader::seen.clear();
        const std::size_t before = RequestsTo(ServerPath(f)).size();
        _NE_DM_FileInfo_t record = Record(f);
        Reports reports;
        CNaviEngineDataTask task;
        Make(task, &record, f, &reports);
        ASSERT_EQ(task.Start(&clients[0], 1), 1) << onDisk.size();
        ASSERT_TRUE(reports.WaitFor(NE_DM_Report_Finished)) << onDisk.size();
        EXPECT_EQ(task.GetStatus(), NE_DM_Task_Finished);
        EXPECT_EQ(record.status, NE_DM_Status_Complete);
        EXPECT_EQ(tamor_test::ReadFileText(Temp(f)), bytes);
        // Shown twice in both cases: first the damaged file, then the fresh one that it takes.
        EXPECT_EQ(WholeFileReader::seen, (std::vector<std::string>{f.fn, f.fn}));
        // The damaged file resumed (or none), then the whole file from byte 0.
        const auto ranges = Ranges(f);
        // Keeps only this case's requests. The first case sends two, so the second begins at index
        // 2.
        const std::vector<std::string> asked(ranges.begin() + static_cast<long>(before), ranges.end());
        std::vector<std::string> want;
        if (onDisk.size() < f.size)
            want.push_back("bytes=" + std::to_string(partial.size()) + "-" + std::to_string(f.size));
        want.push_back("bytes=0-" + std::to_string(f.size));
        EXPECT_EQ(asked, want);
    }
}

TEST_F(ReaderCheckTest, AFileItsReaderRefusesTwiceFailsWithItsName) {
    const auto& f = File(1);
    // No served file equals this text, so size and digest pass and the reader refuses each
    // download.
    WholeFileReader::expected = "never these bytes";
    fs::remove(Temp(f));
    _NE_DM_FileInfo_t record = Record(f);
    Reports reports;
    CNaviEngineDataTask task;
    Make(task, &record, f, &reports);
    ASSERT_EQ(task.Start(&clients[0], 1), 1);
    ASSERT_TRUE(reports.WaitFor(NE_DM_Report_Failed));
    EXPECT_EQ(task.GetStatus(), NE_DM_Task_Failed);
    // The code differs from a digest mismatch, because the bytes are those the server announced
    // and only the reader objects.
    EXPECT_EQ(task.GetErrorCode(), NE_DM_Error_Reader);
    EXPECT_STREQ(task.GetTaskName(), f.fn.c_str());
    EXPECT_EQ(RequestsTo(ServerPath(f)).size(), 2u) << "downloaded again once";
    EXPECT_EQ(WholeFileReader::seen.size(), 2u);
    EXPECT_FALSE(fs::exists(Temp(f))) << "nothing refused stays to be put in place";
    EXPECT_EQ(record.downloadSize, 0u);
    EXPECT_NE(record.status, NE_DM_Status_Complete);
}

// ---- batches ----

class BatchTaskTest : public DataTaskTest {
protected:
    // The base files of a package as a province of the configuration.
    void SetUp() override {
        DataTaskTest::SetUp();
        const auto& pkg = Package(1);
        province.id = 1;
        std::snprintf(province.name, sizeof province.name, "P1");
        province.baseCount = static_cast<int>(pkg.baseFiles.size());
        // Each file task points at its record in this array, so the array must stay where it is,
        // neither moved nor freed, while a batch exists.
        province.baseFiles = NNew(_NE_DM_FileInfo_t, province.baseCount);
        province.baseSize = pkg.BaseSize();
        for (int i = 0; i < province.baseCount; ++i) province.baseFiles[i] = Record(pkg.baseFiles[i]);
    }
    void TearDown() override {
        // The batch is local to the test body and is gone by now, so no task still points at these
        // records.
        FreeProvinceFiles(&province);
        DataTaskTest::TearDown();
    }
    // A batch of every base file, downloads into dir.
    void Fill(CNaviEngineDataBatchTask& batch) {
        batch.Init(&province, 0, &util);
        batch.SetCallback(&Reports::Callback, &reports);
        const auto& pkg = Package(1);
        for (int i = 0; i < province.baseCount; ++i) {
            // Not deleted here: AddTask hands the task to the batch, whose destructor deletes it.
            CNaviEngineDataTask* t = NNew(CNaviEngineDataTask, 1);
            t->Init(&province.baseFiles[i], TaskWide(Temp(pkg.baseFiles[i])), TaskWide(Url(pkg.baseFiles[i])), &util);
            batch.AddTask(t);
        }
    }
    // Plays the download thread until the batch ends.
    int Run(CNaviEngineDataBatchTask& batch) {
        // HandleReports has to be called again and again, since only it puts waiting files into
        // freed slots; without it no file beyond the first four would start. After about 30
        // seconds the loop gives up and returns the unfinished status, which fails the caller's
        // check.
        for (int i = 0; i < 3000; ++i) {
            batch.HandleReports();
            const int s = batch.GetStatus();
            if (s == NE_DM_Task_Finished || s == NE_DM_Task_Failed) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return batch.GetStatus();
    }

    _NE_DM_ProvinceInfo_t province{};
    Reports reports;
};

TEST_F(BatchTaskTest, FourFilesAtATime) {
    std::mutex gate;
    // Locked before the handler is installed, so every answer waits at the gate and no file can
    // finish and free its slot while requests are counted.
    std::unique_lock<std::mutex> closed(gate);
    server.setHandler([&](const tamor_devkit::ReceivedRequest& r) {
        std::lock_guard<std::mutex> wait(gate);
        return service.Answer(r);
    });
    CNaviEngineDataBatchTask batch;
    Fill(batch);
    // More files than the clients offered.
    ASSERT_GT(batch.TaskCount(), 6);
    // Offers 6 although the array holds four clients: the batch must cap the count at kMaxParallel
    // before it uses them.
    ASSERT_EQ(batch.Start(clients, 6), 1);
    ASSERT_TRUE(server.waitForRequests(4));
    // Four requests have arrived; the pause gives a wrongly started fifth time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.requestCount(), 4u);
    // From here the answers go out one at a time, as each holds the gate while it is made.
    closed.unlock();
    EXPECT_EQ(Run(batch), NE_DM_Task_Finished);
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(province.baseCount));
    EXPECT_EQ(province.status, NE_DM_Status_Complete);
    // Holds only if each file's bytes are counted exactly once, though several files are written
    // at the same time.
    EXPECT_EQ(province.baseDownloaded, province.baseSize);
    EXPECT_EQ(batch.GetDownloadSize(), batch.GetTotalSize());
    for (const auto& f : Package(1).baseFiles) EXPECT_EQ(tamor_test::ReadFileText(Temp(f)), Bytes(f)) << f.fn;
    const auto types = reports.Types();
    EXPECT_EQ(types.front(), NE_DM_Report_Started);
    EXPECT_EQ(types.back(), NE_DM_Report_Finished);
}

TEST_F(BatchTaskTest, OneFailureLeavesTheOthersRunning) {
    const auto& bad = Package(1).baseFiles[0];
    service.AddFault(ServerPath(bad), DataFault::kWrongBytes);
    CNaviEngineDataBatchTask batch;
    Fill(batch);
    ASSERT_EQ(batch.Start(clients, 4), 1);
    // The batch fails only at its end: the loop below finds every other file complete, so the
    // failure did not stop those running or waiting.
    EXPECT_EQ(Run(batch), NE_DM_Task_Failed);
    EXPECT_EQ(batch.GetErrorCode(), NE_DM_Error_Mismatch);
    // A mismatch has its own report type for batches, so waiting for NE_DM_Report_Failed would
    // miss it.
    EXPECT_EQ(reports.Types().back(), NE_DM_Report_Mismatch);
    for (int i = 0; i < province.baseCount; ++i)
        EXPECT_EQ(province.baseFiles[i].status, i == 0 ? 0 : NE_DM_Status_Complete) << i;
    // The bytes of the deleted file no longer count.
    EXPECT_EQ(province.baseDownloaded, province.baseSize - bad.size);
    // Waiting again, only the failed file is fetched.
    const std::size_t before = server.requestCount();
    batch.SetTaskStatus(NE_DM_Task_Waiting);
    ASSERT_EQ(batch.Start(clients, 4), 1);
    EXPECT_EQ(Run(batch), NE_DM_Task_Finished);
    // Files whose records are complete are not requested again, and the fault no longer applies,
    // so a single request completes the province.
    EXPECT_EQ(server.requestCount(), before + 1);
}

}  // namespace
}  // namespace navi_engine_data_manager
