/*
 * Exercises the logger against temporary folders with a settable clock, and the monitor against
 * sample files, the live system and the UI run loop. The logger tests share a fixture whose clock
 * reads a variable, so a test changes the time by assigning to it. They then compare the resulting
 * files with exact text, which ties them to the record layout. The monitor tests go from the
 * parsers and placement arithmetic to a real window that is turned, refreshed and stopped.
 */
#include "app/common/KFLoger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock/ProcessClock.h"
#include "testsupport/TempDir.h"

namespace {

using namespace qnavi;
using std::chrono::system_clock;
using tamor_test::ReadFileText;
using tamor_test::TempDir;

// A local time as a clock reading.
system_clock::time_point LocalTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime work out whether daylight saving applies. The logger converts back with
    // localtime_r in the same zone, so the fields come out as given.
    tm.tm_isdst = -1;
    return system_clock::from_time_t(mktime(&tm)) + std::chrono::milliseconds(ms);
}

int CountLines(const std::string& text) {
    // Counts line ends, so a last line without its "\n" would not be counted.
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Members are initialised in this order, and it matters: caches needs dir, and log needs caches.
// The clock lambda reads now at every call, so assigning to now affects the next record.
struct LoggerFixture : ::testing::Test {
    TempDir dir;
    system_clock::time_point now = LocalTime(2013, 7, 9, 8, 5, 3, 7);
    std::string caches = dir.path() + "/Library/Caches";
    KFLoger log{caches, [this] { return now; }};
    // Turns off the echo, which otherwise goes to the standard output.
    void SetUp() override { log.setEchoStream(nullptr); }
};

TEST_F(LoggerFixture, TenthSavedRecordWritesTheBatch) {
    const std::string file = caches + "/Log_2013_7_9.dat";
    for (int i = 1; i <= 9; ++i) log.addLog("m" + std::to_string(i), "/src/a/Route.mm", "-[Route go]", i, 1, true);
    // Records not to be saved never wait nor reach the file.
    log.addLog("shown only", "/src/a/Route.mm", "f", 1, 0, false);
    EXPECT_EQ(9u, log.waitingCount());
    // The file must not even exist yet, since creating it is part of writing the batch.
    EXPECT_NE(0, access(file.c_str(), F_OK)) << "nine records write nothing";
    log.addLog("m10", "/src/a/Route.mm", "-[Route go]", 10, 3, true);
    EXPECT_EQ(0u, log.waitingCount());
    const std::string text = ReadFileText(file);
    // Ten and not eleven: the record marked as not to be saved is left out of both the count and
    // the file.
    EXPECT_EQ(10, CountLines(text));
    std::istringstream lines(text);
    std::string first, last, line;
    std::getline(lines, first);
    while (std::getline(lines, line)) last = line;
    EXPECT_EQ("2013-7-9 8:5:3.7 File:Route.mm -[Route go] Line:1 DEBUG m1", first);
    EXPECT_EQ("2013-7-9 8:5:3.7 File:Route.mm -[Route go] Line:10 ERROR m10", last);

    // The next batch appends; a flush writes what waits.
    log.addLog("more", "x/y.c", "g", 5, 6, true);
    log.flushLogs();
    EXPECT_EQ(11, CountLines(ReadFileText(file)));
    EXPECT_EQ(0u, log.waitingCount());
    log.flushLogs();  // nothing waiting: nothing written
    EXPECT_EQ(11, CountLines(ReadFileText(file)));
}

// Covers the field limits and the empty cases: 150 characters of function name are cut to 99 and
// 70 of file name to 49. A missing file or function name leaves its place blank, hence the double
// space in the third line, and type 9 prints "(null)".
TEST_F(LoggerFixture, SourcePathAndFunctionNameAreCut) {
    const std::string longFunc(150, 'f');
    const std::string longFile = "/a/" + std::string(70, 'n');
    log.addLog("bare", "NoSlash.mm", longFunc.c_str(), 1, 0, true);
    log.addLog("long", longFile.c_str(), "f", 2, 0, true);
    log.addLog("dir", "/src/dir/", nullptr, 3, 9, true);
    log.flushLogs();
    std::istringstream lines(ReadFileText(caches + "/Log_2013_7_9.dat"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ("2013-7-9 8:5:3.7 File: " + std::string(99, 'f') + " Line:1 NORMAL bare", line);
    std::getline(lines, line);
    EXPECT_EQ("2013-7-9 8:5:3.7 File:" + std::string(49, 'n') + " f Line:2 NORMAL long", line);
    std::getline(lines, line);
    EXPECT_EQ("2013-7-9 8:5:3.7 File:  Line:3 (null) dir", line);

    EXPECT_FALSE(KFLoger::getFileName("NoSlash.mm"));
    EXPECT_FALSE(KFLoger::getFileName("/a/b/"));
    EXPECT_FALSE(KFLoger::getFileName(nullptr));
    EXPECT_EQ("c.mm", KFLoger::getFileName("/a/b/c.mm").value_or("?"));
    EXPECT_EQ("c", KFLoger::getFileName("/c").value_or("?"));
}

// The ten records are written together by the tenth, when the clock already reads 2014. Five can
// land in the 2013 file only if each record's own time picks the file.
TEST_F(LoggerFixture, RecordsAroundMidnightLandInTwoFiles) {
    now = LocalTime(2013, 12, 31, 23, 59, 59, 900);
    for (int i = 0; i < 5; ++i) log.addLog("old", "/a.c", "f", i, 0, true);
    now = LocalTime(2014, 1, 1, 0, 0, 0, 100);
    for (int i = 0; i < 5; ++i) log.addLog("new", "/a.c", "f", i, 0, true);
    const std::string before = ReadFileText(caches + "/Log_2013_12_31.dat");
    const std::string after = ReadFileText(caches + "/Log_2014_1_1.dat");
    EXPECT_EQ(5, CountLines(before));
    EXPECT_EQ(5, CountLines(after));
    EXPECT_NE(std::string::npos, before.find("2013-12-31 23:59:59.900 File:a.c f Line:0 NORMAL old"));
    EXPECT_EQ(std::string::npos, before.find("new"));
    EXPECT_NE(std::string::npos, after.find("2014-1-1 0:0:0.100 File:a.c f Line:4 NORMAL new"));
    EXPECT_EQ(std::string::npos, after.find("old"));

    // Later batches of one day keep appending to its file.
    for (int i = 0; i < 10; ++i) log.addLog("again", "/a.c", "f", i, 0, true);
    // Five lines from the first batch and ten from this one.
    EXPECT_EQ(15, CountLines(ReadFileText(caches + "/Log_2014_1_1.dat")));
}

TEST_F(LoggerFixture, TypeNamesTimeAndEcho) {
    const char* names[] = {"NORMAL", "DEBUG", "WARNING", "ERROR", "DEV_0", "DEV_1", "DEV_2"};
    for (int t = 0; t < 7; ++t) EXPECT_STREQ(names[t], KFLoger::getLogTypeString(t));
    EXPECT_EQ(nullptr, KFLoger::getLogTypeString(-1));
    EXPECT_EQ(nullptr, KFLoger::getLogTypeString(7));

    const KFLogTime t = log.getCurTime();
    EXPECT_EQ(2013, t.year);
    EXPECT_EQ(7, t.month);
    EXPECT_EQ(9, t.day);
    EXPECT_EQ(7, t.millisecond);

    const std::string echoPath = dir.file("echo.txt");
    FILE* echo = std::fopen(echoPath.c_str(), "w");
    ASSERT_TRUE(echo);
    log.setEchoStream(echo);
    // Passes false for saving, so the line can reach the echo stream but not a log file.
    log.addLog("hello", "/p/q.mm", "main", 42, 2, false);
    // Closing flushes the buffered echo to disk before it is read back. The logger doesn't own the
    // stream, so it must also be told to stop using it.
    std::fclose(echo);
    log.setEchoStream(nullptr);
    EXPECT_EQ("2013-7-9 8:5:3.7 File:q.mm main Line:42 WARNING hello\n", ReadFileText(echoPath));
    EXPECT_EQ(caches + "/Log_2013_7_9.dat", log.createLogFile());
    // This second call finds the file in place and returns its path without creating anything.
    EXPECT_EQ(0, access(log.createLogFile().c_str(), F_OK));
}

TEST_F(LoggerFixture, UnwritableFolderLosesLinesQuietly) {
    TempDir other;
    // A plain file stands where a parent folder is needed, so neither the folder nor the log file
    // can be made.
    tamor_test::WriteFileText(other.file("plain"), "x");
    KFLoger blocked(other.file("plain") + "/Caches", [this] { return now; });
    blocked.setEchoStream(nullptr);
    for (int i = 0; i < 10; ++i) blocked.addLog("lost", "/a.c", "f", i, 0, true);
    // The list is emptied even though no line was written; failed records are not kept for another
    // try.
    EXPECT_EQ(0u, blocked.waitingCount());
}

// Four threads with 25 records each make 100, exactly ten batches. A record lost between a batch
// write and the clearing of the list would lower the line count.
TEST_F(LoggerFixture, ManyThreadsLoseNoSavedRecord) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) log.addLog("t" + std::to_string(t), "/a.c", "f", i, 0, true);
        });
    for (auto& th : threads) th.join();
    // Nothing should be waiting here, as 100 is a multiple of ten; the flush keeps the total right
    // if the counts are changed.
    log.flushLogs();
    EXPECT_EQ(100, CountLines(ReadFileText(caches + "/Log_2013_7_9.dat")));
}

TEST(KFMonitor, ReadingsAgainstTheSystem) {
    TempDir dir;
    const long page = sysconf(_SC_PAGESIZE);
    // The page count is worked out from the system's own page size, so the answer is 300 MB on any
    // machine: with 4096-byte pages it is 76800.
    tamor_test::WriteFileText(dir.file("statm"), "1000 " + std::to_string((300LL << 20) / page) + " 10 1 0 5 0\n");
    EXPECT_EQ(300, KFMonitor::appMemoryFrom(dir.file("statm")));
    // MemFree comes second, so the reader has to get past another line first. 2097152 kB divided
    // by 1024 is 2048 MB.
    tamor_test::WriteFileText(dir.file("meminfo"), "MemTotal:  8000000 kB\nMemFree:  2097152 kB\nBuffers: 1 kB\n");
    EXPECT_EQ(2048, KFMonitor::freeMemoryFrom(dir.file("meminfo")));
    EXPECT_EQ(0, KFMonitor::appMemoryFrom(dir.file("none")));
    EXPECT_EQ(0, KFMonitor::freeMemoryFrom(dir.file("none")));
    tamor_test::WriteFileText(dir.file("bad"), "garbage\n");
    EXPECT_EQ(0, KFMonitor::appMemoryFrom(dir.file("bad")));
    EXPECT_EQ(0, KFMonitor::freeMemoryFrom(dir.file("bad")));

    EXPECT_GT(KFMonitor::get_App_usageMemory(), 0);
    EXPECT_GT(KFMonitor::get_sys_freeMemory(), 0);
    // Keep one thread busy for 300 ms of its own time: the next reading
    // shows it, however busy the machine is (so it may be small, not 0).
    KFMonitor::get_CPU_usage();
    // Measures CPU time of the process and not elapsed time, so the loop below does a fixed amount
    // of work even on a crowded machine.
    const auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    const double from = cpuNow();
    // A limit in real time, so the test ends even if it gets hardly any CPU.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Volatile keeps the compiler from removing the additions.
    volatile double sink = 0;
    while (cpuNow() - from < 300 && std::chrono::steady_clock::now() < bound) sink = sink + 1;
    const float load = KFMonitor::get_CPU_usage();
    EXPECT_GT(load, 0.0f);
    // Each core can contribute up to 100 percent; the 50 is slack for the measurement.
    EXPECT_LT(load, 100.0f * std::thread::hardware_concurrency() + 50);
}

TEST(KFMonitor, ThreadStatLines) {
    double cpu = 0, start = 0;
    // A command name with blanks and a ')' of its own.
    const std::string line = "123 (my (odd) name) S 1 2 3 4 5 6 7 8 9 10 40 2 0 0 20 0 1 0 5000 100 200";
    // Counting from the last ')', S is field 3, so 40 and 2 are fields 14 and 15 and add up to 42,
    // and 5000 is field 22.
    ASSERT_TRUE(KFMonitor::threadTimes(line, &cpu, &start));
    EXPECT_EQ(42, cpu);
    EXPECT_EQ(5000, start);
    // The three failures differ: no ')' at all, too few fields after it, and nothing after it.
    EXPECT_FALSE(KFMonitor::threadTimes("123 no parens", &cpu, &start));
    EXPECT_FALSE(KFMonitor::threadTimes("123 (x) S 1 2", &cpu, &start));
    EXPECT_FALSE(KFMonitor::threadTimes("123 (x)", &cpu, &start));
}

TEST(KFMonitor, WindowPlacement) {
    // Expected values for a 320 x 480 screen: 480 - 20 = 460 upside down, 320 - 20 = 300 for the
    // right edge, and 480 - 100 = 380 for the landscape length.
    const struct {
        int orientation;
        double degrees, x, y, w, h;
    } cases[] = {
        // orientation | degrees | x | y | width | height
        {1, 0, 50, 0, 220, 20},
        {2, 180, 50, 460, 220, 20},
        {3, 90, 300, 50, 20, 380},
        {4, -90, 0, 50, 20, 380},
    };
    for (const auto& c : cases) {
        // Starts at a value no case returns, so a branch that forgot to set the angle would show.
        double degrees = 99;
        const auto r = KFMonitor::frameForOrientation(c.orientation, 320, 480, &degrees);
        EXPECT_EQ(c.degrees, degrees) << c.orientation;
        EXPECT_EQ(c.x, r.origin.x) << c.orientation;
        EXPECT_EQ(c.y, r.origin.y) << c.orientation;
        EXPECT_EQ(c.w, r.size.width) << c.orientation;
        EXPECT_EQ(c.h, r.size.height) << c.orientation;
    }
    const auto texts = KFMonitor::infoTexts();
    ASSERT_EQ(3u, texts.size());
    // Checks just the unit, because the number depends on the machine.
    EXPECT_EQ(" M", texts[0].substr(texts[0].size() - 2));
    EXPECT_EQ('%', texts[2].back());
}

TEST(KFMonitor, WindowFollowsTheStatusBarAndStops) {
    using namespace tamor_platform;
    ManualClockScope clock{1000};
    auto monitor = KFMonitor::Create();
    std::weak_ptr<KFMonitor> weak = monitor;
    EXPECT_EQ(kWindowLevelStatusBar + 1, monitor->level);
    EXPECT_EQ(Color::Black(), monitor->backgroundColor());
    // Three captions and three values.
    ASSERT_EQ(6u, monitor->subviews().size());
    EXPECT_EQ("占用内存:", static_cast<Label*>(monitor->subviews()[0].get())->text());
    EXPECT_EQ(190, monitor->useCPU()->frame().x());
    // A marker that the timer's refresh must overwrite within the simulated second.
    monitor->useMem()->SetText("stale");
    RunLoop::Main().RunFor(1000);
    EXPECT_EQ(" M", monitor->useMem()->text().substr(monitor->useMem()->text().size() - 2));

    const Rect screen = Screen::Main().Bounds();
    Application::Shared().SetOrientation(kLandscapeLeft, true);
    // The rotation is queued by the notification, so the loop has to run before the frame changes.
    RunLoop::Main().RunOnce();
    // The frame comes from a rotation in floating point, hence the tolerance.
    EXPECT_NEAR(0, monitor->frame().x(), 1e-9);
    EXPECT_NEAR(50, monitor->frame().y(), 1e-9);
    EXPECT_NEAR(20, monitor->frame().width(), 1e-9);
    EXPECT_NEAR(screen.height() - 100, monitor->frame().height(), 1e-9);
    // The bounds keep the unturned size, so their width is the frame's height.
    EXPECT_EQ(screen.height() - 100, monitor->bounds().width());
    Application::Shared().SetOrientation(kPortrait, true);
    RunLoop::Main().RunOnce();
    EXPECT_NEAR(220, monitor->frame().width(), 1e-9);
    EXPECT_NEAR(0, monitor->frame().y(), 1e-9);
    EXPECT_NEAR(50, monitor->frame().x(), 1e-9);

    // The timer holds the monitor until stopped.
    EXPECT_TRUE(monitor->running());
    // Gives up the test's own reference; the one captured by the timer callback remains.
    monitor.reset();
    EXPECT_FALSE(weak.expired());
    // The temporary from lock keeps the monitor alive until stopMonitor has returned.
    weak.lock()->stopMonitor();
    RunLoop::Main().RunOnce();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
