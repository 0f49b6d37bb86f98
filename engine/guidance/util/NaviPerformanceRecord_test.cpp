/*
 * Checks the timing statistics and the report files of both recorders, comparing exact texts in
 * temporary folders. The tests that create a process-wide instance destroy it again, because that
 * pointer outlives a single test.
 */
#include "engine/guidance/util/NaviPerformanceRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviMemoryRecord.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VLog.h"

namespace {

// Turns each byte into one unit and adds the terminator, which is enough for ASCII paths. Callers
// pass data() of the temporary vector; it lives until the end of the full expression, and
// SetReportFolder copies the text before that.
std::vector<unsigned short> Wide(const std::string& s) {
    std::vector<unsigned short> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

// Files in dir whose name starts with prefix.
std::vector<std::filesystem::path> FilesStartingWith(const std::string& dir, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start of the name, which makes
    // rfind a prefix test.
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    return out;
}

TEST(NaviPerformanceRecord, AddSampleKeepsMinMaxAverage) {
    CNaviPerformanceRecord r;
    EXPECT_EQ(r.GetItem(CNaviPerformanceRecord::MatchTime).min, 0xFFFFFFFFu);
    // The largest sample is not the last one, so a maximum that merely followed the newest value
    // would be noticed. The average is 60 / 3 = 20.
    for (unsigned ms : {10u, 30u, 20u}) r.AddSample(CNaviPerformanceRecord::MatchTime, ms);
    const auto& it = r.GetItem(CNaviPerformanceRecord::MatchTime);
    EXPECT_EQ(it.min, 10u);
    EXPECT_EQ(it.max, 30u);
    EXPECT_EQ(it.average, 20u);
    EXPECT_EQ(it.count, 3u);
    EXPECT_EQ(it.sum, 60u);
    r.AddSample(99, 5);  // unknown item: ignored
    r.AddSample(-1, 5);
}

TEST(NaviPerformanceRecord, SumThatWouldWrapRestartsTheAverage) {
    CNaviPerformanceRecord r;
    r.AddSample(CNaviPerformanceRecord::GeoTime, 0xF0000000u);
    // 0xF0000000 + 0x20000000 does not fit 32 bits, so sum, count and average restart with this
    // sample while minimum and maximum still cover both.
    r.AddSample(CNaviPerformanceRecord::GeoTime, 0x20000000u);
    const auto& it = r.GetItem(CNaviPerformanceRecord::GeoTime);
    EXPECT_EQ(it.count, 1u);
    EXPECT_EQ(it.sum, 0x20000000u);
    EXPECT_EQ(it.average, 0x20000000u);
    EXPECT_EQ(it.min, 0x20000000u);
    EXPECT_EQ(it.max, 0xF0000000u);
}

TEST(NaviPerformanceRecord, WritesItsReportIntoTheFolder) {
    tamor_test::TempDir dir;
    CNaviPerformanceRecord r;
    EXPECT_EQ(r.SetReportFolder(Wide(dir.path()).data()), 1);
    // 256 units are one too many. The refusal leaves the folder set before in place, so the report
    // below still lands in dir.
    EXPECT_EQ(r.SetReportFolder(Wide(std::string(256, 'a')).data()), 0);
    // Only the first 31 characters are kept, so the name expected below stops after "long".
    r.SetVersion("13-06-03-17-40-23114-and-a-long-tail");
    r.AddSample(CNaviPerformanceRecord::GeoTime, 4);
    r.AddSample(CNaviPerformanceRecord::GeoTime, 8);
    r.WriteReport();
    auto files = FilesStartingWith(dir.path(), "navi_performance_report_13-06-03-17-40-23114-and-a-long_");
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0].filename().string();
    // version (31 characters), then the 12-digit local time and ".csv"
    EXPECT_EQ(name.size(), std::string("navi_performance_report_").size() + 31 + 1 + 12 + 4);
    // 4 and 8 average to 6; the items without samples show their unset minimum as -1.
    EXPECT_EQ(tamor_test::ReadFileText(files[0]),
              "GeoTime,4,8,6\nMatchTime,-1,0,0\nGuideTime,-1,0,0\nRouteRequestTime,-1,0,0\n"
              "RouteParserTime,-1,0,0\nRoutePlanTime,-1,0,0\nRoadConditionTime,-1,0,0\n");
}

TEST(NaviPerformanceRecord, FailedWriteIsLogged) {
    tamor_test::TempDir dir;
    CNaviPerformanceRecord r;
    // The folder does not exist, and the test relies on the write failing instead of creating it.
    r.SetReportFolder(Wide(dir.file("missing")).data());
    testing::internal::CaptureStdout();
    r.WriteReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CNaviPerformanceRecord Write File Fail!!!\n");
}

TEST(NaviPerformanceRecord, ProcessWideInstance) {
    EXPECT_EQ(CNaviPerformanceRecord::Get(), nullptr);
    CNaviPerformanceRecord* r = CNaviPerformanceRecord::Create();
    ASSERT_NE(r, nullptr);
    // A second Create must hand out the existing object and not a new one.
    EXPECT_EQ(CNaviPerformanceRecord::Create(), r);
    EXPECT_EQ(CNaviPerformanceRecord::Get(), r);
    CNaviPerformanceRecord::Destroy();
    EXPECT_EQ(CNaviPerformanceRecord::Get(), nullptr);
}

TEST(NaviMemoryRecord, WritesEmptyReportsWhenDestroyed) {
    tamor_test::TempDir dir;
    CNaviMemoryRecord* r = CNaviMemoryRecord::Create();
    ASSERT_NE(r, nullptr);
    // The slash is already present here, while the performance test passes its folder without one;
    // FilePath has to accept both forms.
    r->SetReportFolder(Wide(dir.path() + "/").data());
    r->SetVersion("v1");
    // Destroying the recorder is what writes the two files, so they can be looked for only
    // afterwards.
    CNaviMemoryRecord::Destroy();
    auto leak = FilesStartingWith(dir.path(), "navi_memory_leak_report_v1_");
    auto large = FilesStartingWith(dir.path(), "navi_memory_Large_report_v1_");
    ASSERT_EQ(leak.size(), 1u);
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(tamor_test::ReadFileText(leak[0]), "No Memory Leak!");
    EXPECT_EQ(tamor_test::ReadFileText(large[0]), "No Memory Large!");
}

TEST(NaviMemoryRecord, FailedWritesAreLogged) {
    tamor_test::TempDir dir;
    // The log level is shared by the whole process, so it is set again once the recorder is gone.
    _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kDebug);
    testing::internal::CaptureStdout();
    {
        // The inner scope ends the recorder's life while the output is still captured; its
        // destructor makes the two failing writes, the leak report first.
        CNaviMemoryRecord r;
        r.SetReportFolder(Wide(dir.file("missing")).data());
    }
    _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kInfo);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<<<Navi>>>--->MemoryLeakReport Write File Fail!!!\n<<<Navi>>>--->MemoryLargeReport Write File Fail!!!\n");
}

}  // namespace
