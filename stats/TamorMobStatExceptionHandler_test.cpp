/*
 * Forks child processes that crash for real, then checks in the parent what they left behind.
 * Parent and child share only the temporary data directory: the wait status tells how the child
 * ended, and a later start of capture in the parent turns the crash file into records. Data
 * directory, user defaults and sink belong to the whole process, so the fixture sets the first two
 * before each test and resets them afterwards.
 */
#include "stats/TamorMobStatExceptionHandler.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

#include "stats/TamorStatPaths.h"
#include "stats/TamorUserDefaults.h"
#include "testsupport/TempDir.h"

using tamor_platform::PlistValue;

namespace {

double NowMs() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void RaiseSegv() { std::raise(SIGSEGV); }

// A real fault: a write to a page that allows no access.
void FaultOnProtectedPage() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Exit status 3 keeps a failed mapping apart from both the expected SIGSEGV and the plain exit
    // 0 of a body that returns.
    if (page == MAP_FAILED) ::_exit(3);
    *static_cast<volatile int*>(page) = 1;
}

// An exception that leaves a thread's function goes straight to std::terminate. Thrown on the
// test's own thread it would unwind into GoogleTest, which catches exceptions from test bodies.
void ThrowUncaught() {
    std::thread t([] { throw std::runtime_error("boom"); });
    t.join();
}

// Used as the crash hook, so it raises a second signal while the first is still being handled.
void SecondCrash() { std::raise(SIGBUS); }

struct Outcome {
    bool signaled;
    int code;  // the signal, or the exit status
};

// Runs body in a forked child with capture switched on (unless told not to)
// and tells how the child ended.
Outcome RunChild(const std::string& dir, const char* tag, bool capture, int startCount, void (*hook)(),
                 void (*body)()) {
    // The child inherits a copy of any unflushed stdio buffer; emptying them first keeps the same
    // output from appearing twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        TamorStatSetDataDirectory(dir);
        TamorUserDefaults::standardUserDefaults().reload();
        // Registering hands over reports left by earlier crashes. With no sink in the child they
        // stay in the file for the parent to count.
        TamorMobStatExceptionHandler::setRecordSink(nullptr);
        TamorMobStatExceptionHandler::setHeadErrorTag(tag ? tag : "");
        TamorMobStatExceptionHandler::registerUncaughtExceptionHandler();
        // Switching on and off again, rather than never switching on, shows that removal really
        // brings back the default actions.
        if (!capture) TamorMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
        TamorMobStatExceptionHandler::setCrashCountForTesting(startCount);
        TamorMobStatExceptionHandler::setCrashHookForTesting(hook);
        // A body that returns means the signal did not end the process; the child then leaves with
        // status 0 and without running the parent's exit handlers.
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

class CrashCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        TamorStatSetDataDirectory(dir_.path());
        TamorUserDefaults::standardUserDefaults().reload();
    }
    void TearDown() override {
        TamorMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
        TamorMobStatExceptionHandler::setRecordSink(nullptr);
        TamorStatSetDataDirectory("");
        TamorUserDefaults::standardUserDefaults().reload();
    }
    // Starts capture as the next launch does and returns the records it hands on.
    std::vector<PlistValue> NextStart() {
        std::vector<PlistValue> records;
        TamorMobStatExceptionHandler::setRecordSink([&](const PlistValue& r) { records.push_back(r); });
        TamorMobStatExceptionHandler::registerUncaughtExceptionHandler();
        TamorMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
        // The sink holds a reference to the local vector, so it must be gone before this function
        // returns.
        TamorMobStatExceptionHandler::setRecordSink(nullptr);
        return records;
    }
    tamor_test::TempDir dir_;
};

// In the "eleventh call" row the counter starts at 10, so the handler does nothing, raise returns
// and the child exits with 0 and no record. In the last row the hook runs once the first report is
// written, so the child dies of SIGBUS but still leaves exactly one record.
TEST_F(CrashCaptureTest, EachCrashEndsTheDefaultWayAndLeavesItsReportForTheNextStart) {
    // columns: case, head tag, capture on, crash counter at start, hook inside
    // the crash, what the child does; how it ends; records left; reason
    struct Case {
        const char* name;
        const char* tag;
        bool capture;
        int count;
        void (*hook)();
        void (*body)();
        bool signaled;
        int code;
        size_t records;
        const char* reason;
    } cases[] = {
        {"raised SIGSEGV", "TamorNavi_V2.0", true, 0, nullptr, RaiseSegv, true, SIGSEGV, 1, ""},
        {"write to a protected page", nullptr, true, 0, nullptr, FaultOnProtectedPage, true, SIGSEGV, 1, ""},
        {"uncaught exception", "T", true, 0, nullptr, ThrowUncaught, true, SIGABRT, 1, "boom"},
        {"capture off", "T", false, 0, nullptr, RaiseSegv, true, SIGSEGV, 0, ""},
        {"eleventh call", "T", true, 10, nullptr, RaiseSegv, false, 0, 0, ""},
        {"second crash while handling", "T", true, 0, SecondCrash, RaiseSegv, true, SIGBUS, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double before = NowMs();
        const Outcome out = RunChild(dir_.path(), c.tag, c.capture, c.count, c.hook, c.body);
        const double after = NowMs();
        EXPECT_EQ(out.signaled, c.signaled);
        EXPECT_EQ(out.code, c.code);

        const std::vector<PlistValue> records = NextStart();
        ASSERT_EQ(records.size(), c.records);
        if (records.empty()) continue;
        const auto& r = records[0].dictionaryValue();
        ASSERT_EQ(r.size(), 2u);
        const double t = r.at("t").realValue();
        // The child's time must fall between the two parent readings; the 1 ms of slack covers
        // rounding to whole milliseconds.
        EXPECT_GE(t, before - 1);
        EXPECT_LE(t, after + 1);

        const std::string text = r.at("c").stringValue();
        const std::string head = std::string(c.tag ? std::string("tag：") + c.tag + "\n" : "") +
                                 "Hi \n使用app时发生了崩溃, 详细错误信息如下:\n" + c.reason +
                                 "\n\n详细错误信息:\n ( \n";
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
        ASSERT_GE(text.size(), head.size() + 3);
        EXPECT_EQ(text.substr(text.size() - 3), ") \n");
        // What lies between the known head and the three-byte tail is the stack. Its content
        // varies from run to run, so only its presence and closing line feed are checked.
        const std::string stack = text.substr(head.size(), text.size() - head.size() - 3);
        EXPECT_FALSE(stack.empty());
        EXPECT_EQ(stack.back(), '\n');
        // Rebuilding the text through storedText shows that the text written inside the crash and
        // the ordinary formatter agree byte for byte.
        EXPECT_EQ(text, TamorMobStatExceptionHandler::storedText(
                            c.tag ? std::optional<std::string>(c.tag) : std::nullopt, c.reason, stack));
        // Taken once: a later start finds nothing.
        EXPECT_TRUE(NextStart().empty());
    }
}

TEST_F(CrashCaptureTest, ReportsWaitForASinkAndTheCrashFileIsPrivate) {
    // Two crashes in a row, with no start that collects between them, must add to the file and not
    // overwrite it; the count of 2 at the end depends on this.
    ASSERT_EQ(RunChild(dir_.path(), "T", true, 0, nullptr, RaiseSegv).code, SIGSEGV);
    ASSERT_EQ(RunChild(dir_.path(), "T", true, 0, nullptr, RaiseSegv).code, SIGSEGV);
    struct stat st {};
    ASSERT_EQ(::stat(TamorMobStatExceptionHandler::crashFilePath().c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A start without a sink keeps them.
    TamorMobStatExceptionHandler::registerUncaughtExceptionHandler();
    TamorMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
    EXPECT_EQ(NextStart().size(), 2u);
}

TEST_F(CrashCaptureTest, DamagedEntriesOfTheCrashFileAreSkipped) {
    const std::string good = TamorMobStatExceptionHandler::storedText(std::nullopt, "", "x\n");
    // Four entries: a whole one at 12, one without a line feed after the time, one at 34 with no
    // text, and one at 56 without its closing NUL. The NULs are added as single characters because
    // a "\0" literal would append nothing.
    tamor_test::WriteFileText(TamorMobStatExceptionHandler::crashFilePath(),
                              std::string("12\n") + good + '\0' + "no time" + '\0' + "34\n" + '\0' + "56\n" + good);
    const std::vector<PlistValue> records = NextStart();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].dictionaryValue().at("t").realValue(), 12);
    EXPECT_EQ(records[1].dictionaryValue().at("t").realValue(), 56);  // cut short, kept
    EXPECT_EQ(records[1].dictionaryValue().at("c").stringValue(), good);
}

TEST_F(CrashCaptureTest, TheHeadTagIsKeptInTheUserDefaults) {
    TamorMobStatExceptionHandler handler;
    EXPECT_FALSE(handler.getHeadErrorTag().has_value());
    TamorMobStatExceptionHandler::setHeadErrorTag("TamorNavi_V2.0");
    // Reading back after a reload, and then once more by the raw key, also pins the key name under
    // which the tag is stored.
    TamorUserDefaults::standardUserDefaults().reload();
    EXPECT_EQ(handler.getHeadErrorTag(), std::optional<std::string>("TamorNavi_V2.0"));
    EXPECT_EQ(TamorUserDefaults::standardUserDefaults().stringForKey("TamorMobStatLogErrorHeadTag"), "TamorNavi_V2.0");
}

}  // namespace
