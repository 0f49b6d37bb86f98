/*
 * Runs the replacer on real files in temporary folders and judges it from outside: by the return
 * code, the thread's last failure, the target's content and the sorted listing of the folder. The
 * listing is compared as a whole, so a temporary left behind fails the test. Where the failure
 * text is checked, it is cleared first, because it belongs to the thread and outlives a call. One
 * test forks a writer and ends it with a signal; another lowers the process's file size limit and
 * puts it back before its checks.
 */
#include "vi/vos/vsi/VFileReplacer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VError.h"

namespace {

using namespace _tamor_vi;
namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Entries of the folder; a temporary left behind shows up here.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory is read in no fixed order, so the names are sorted to be compared with a list
    // written in order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CVFileReplacer, ReplacesARegularFileKeepingItsModeAndLeavesNoTemporary) {
    tamor_test::TempDir tmp;
    const std::string target = tmp.file("out.png");
    tamor_test::WriteFileText(target, "old");
    // chmod is not filtered by the umask, so the old file has exactly 0640 and the check below can
    // tell whether the file renamed over it took on that mode.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(CVFileReplacer::WriteWhole(target, "new content", 11), 1);
    EXPECT_EQ(tamor_test::ReadFileText(target), "new content");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"out.png"});

    // A new file, streamed.
    CVFileReplacer r;
    ASSERT_EQ(r.Begin(tmp.file("new.txt")), 1);
    // Printed straight to the stream, past Write, so these bytes reach the file through the flush
    // in Commit.
    std::fprintf(r.Stream(), "%d lines\n", 2);
    EXPECT_FALSE(fs::exists(tmp.file("new.txt")));  // nothing there before the commit
    ASSERT_EQ(r.Commit(), 1);
    EXPECT_EQ(tamor_test::ReadFileText(tmp.file("new.txt")), "2 lines\n");
}

TEST(CVFileReplacer, FollowsSymbolicLinksAndReplacesTheFileTheyName) {
    tamor_test::TempDir tmp;
    fs::create_directory(tmp.file("real"));
    const std::string real = tmp.file("real/shot.png");
    tamor_test::WriteFileText(real, "old");
    // A relative link to an absolute link to the file.
    fs::create_symlink(real, tmp.file("abs.png"));
    // A relative link is resolved from the folder that holds the link, not from the working
    // folder. The chain is rel.png, abs.png, real/shot.png.
    fs::create_symlink("abs.png", tmp.file("rel.png"));
    ASSERT_EQ(CVFileReplacer::WriteWhole(tmp.file("rel.png"), "new", 3), 1);
    EXPECT_EQ(tamor_test::ReadFileText(real), "new");
    EXPECT_TRUE(fs::is_symlink(tmp.file("rel.png")));
    EXPECT_TRUE(fs::is_symlink(tmp.file("abs.png")));
    // The temporary belongs beside the resolved file, so this is the folder where one could be
    // left.
    EXPECT_EQ(Entries(tmp.file("real")), std::vector<std::string>{"shot.png"});

    // A link to a file not there yet creates the file it names.
    fs::create_symlink("real/later.png", tmp.file("later.png"));
    ASSERT_EQ(CVFileReplacer::WriteWhole(tmp.file("later.png"), "x", 1), 1);
    EXPECT_EQ(tamor_test::ReadFileText(tmp.file("real/later.png")), "x");
    EXPECT_TRUE(fs::is_symlink(tmp.file("later.png")));
}

TEST(CVFileReplacer, RefusesWhatIsNotARegularFileAndLeavesItAlone) {
    tamor_test::TempDir tmp;
    // A FIFO stands in for a device node: neither may become a file.
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0644), 0);
    fs::create_directory(tmp.file("folder"));
    fs::create_symlink("fifo", tmp.file("link-to-fifo"));
    struct Case {
        const char* target;   // written to
        const char* refused;  // the entry named in the message
        const char* kind;
    } cases[] = {
        {"fifo", "fifo", "FIFO"},
        {"folder", "folder", "folder"},
        {"link-to-fifo", "fifo", "FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        VClearLastFailure();
        EXPECT_EQ(CVFileReplacer::WriteWhole(tmp.file(c.target), "x", 1), 0);
        const std::string why = VLastFailure().message;
        // The message names the resolved entry: writing to link-to-fifo must complain about fifo.
        EXPECT_TRUE(
            Contains(why, "cannot write " + tmp.file(c.refused) + ": it is a " + c.kind + ", not a regular file"))
            << why;
    }
    struct stat st;
    // lstat does not follow links, so this sees the entry itself and would notice a regular file
    // put in its place.
    ASSERT_EQ(lstat(tmp.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_directory(tmp.file("folder")));
    EXPECT_TRUE(fs::is_symlink(tmp.file("link-to-fifo")));
    EXPECT_EQ(Entries(tmp.path()), (std::vector<std::string>{"fifo", "folder", "link-to-fifo"}));
}

TEST(CVFileReplacer, NeverWritesIntoTheRootFolder) {
    tamor_test::TempDir tmp;
    // The process id keeps runs at the same time apart and makes a clash with a real entry of the
    // root folder unlikely.
    const std::string name = "/tamor-navi-replacer-test-" + std::to_string(getpid());
    fs::create_symlink(name, tmp.file("to-root"));
    // The second target lies in the temporary folder and only its link leads to the root, so the
    // folder has to be checked after links are followed.
    for (const std::string& target : {name, tmp.file("to-root")}) {
        VClearLastFailure();
        EXPECT_EQ(CVFileReplacer::WriteWhole(target, "x", 1), 0);
        EXPECT_TRUE(Contains(VLastFailure().message, "refusing to write into the root folder"))
            << VLastFailure().message;
    }
    EXPECT_FALSE(fs::exists(name));
    // Cleans up if a write got through after all: the EXPECT above does not end the test, and
    // removing a missing name is no error.
    fs::remove(name);
}

TEST(CVFileReplacer, AnyNameTheFolderTakesCanBeWritten) {
    tamor_test::TempDir tmp;
    // The limit counts bytes, not characters, and depends on the file system of the folder.
    const long most = pathconf(tmp.path().c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when it knows no limit; stopping here also keeps the conversion to size_t
    // below from turning that into a huge length.
    ASSERT_GE(most, 250);
    // With a limit of 255 the loop ends at 85 characters, which are exactly 255 bytes.
    std::string wide;  // three-byte characters up to the limit, cut at none of them
    while (static_cast<long>(wide.size()) + 3 <= most) wide += "\xE4\xB8\xAD";
    // name (every one fits the folder)
    const std::string names[] = {std::string(250, 'n'), std::string(static_cast<std::size_t>(most), 'm'), wide};
    // A temporary named in full after its target, as in .T.zip.PID-0.tmp, is longer than the
    // target's own name. For 250 bytes the additions already make at least 259, so such a name
    // would not fit under a limit of 255, yet the write must succeed.
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string target = tmp.file(name);
        tamor_test::WriteFileText(target, "old");
        VClearLastFailure();
        EXPECT_EQ(CVFileReplacer::WriteWhole(target, "new", 3), 1) << VLastFailure().message;
        EXPECT_EQ(tamor_test::ReadFileText(target), "new");
        EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{name});
        // Removed so that the next round's listing holds its own name alone.
        fs::remove(target);
    }
}

// A process that ends at once: its id names no running process afterwards.
pid_t EndedProcess() {
    const pid_t child = fork();
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child keeps its id as a zombie and would still look like a
    // running process.
    waitpid(child, nullptr, 0);
    return child;
}

TEST(CVFileReplacer, TemporariesOfWritersNoLongerRunningAreRemoved) {
    tamor_test::TempDir tmp;
    const std::string ended = std::to_string(EndedProcess());
    // The parent runs during the test and is not the process that writes, so keeping its file
    // shows that other live writers are respected.
    const std::string running = std::to_string(getppid());
    // left in the folder, removed by the next writer
    const struct {
        std::string name;
        bool removed;
    } entries[] = {
        {".T.zip." + ended + "-0.tmp", true},       // of the target written
        {".other.bin." + ended + "-12.tmp", true},  // of another file there
        {".T.zip." + running + "-0.tmp", false},    // its writer may still finish
        {"T.zip." + ended + "-0.tmp", false},       // not hidden: not ours
        {".T.zip." + ended + ".tmp", false},        // no call number: not ours
        {".notes.tmp", false},
    };
    // Collects what must survive: the target and the four entries not marked as removed, five
    // names in all.
    std::vector<std::string> left = {"T.zip"};
    for (const auto& e : entries) {
        tamor_test::WriteFileText(tmp.file(e.name), "part");
        if (!e.removed) left.push_back(e.name);
    }
    // One ordinary write does the sweep; no separate cleanup call is made.
    ASSERT_EQ(CVFileReplacer::WriteWhole(tmp.file("T.zip"), "zip", 3), 1);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Entries(tmp.path()), left);
}

TEST(CVFileReplacer, AnInterruptedWriterRemovesItsTemporary) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        tamor_test::TempDir tmp;
        tamor_test::WriteFileText(tmp.file("T.zip"), "older");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Half a file written, then the interrupt comes.
            CVFileReplacer r;
            const bool begun = r.Begin(tmp.file("T.zip")) == 1 && r.Write("half", 4) == 1;
            // Pushes the four bytes out of the stream's buffer, so the temporary really holds half
            // a file when the signal comes.
            std::fflush(r.Stream());
            const char c = begun ? 'y' : 'n';
            // The byte tells the parent that the temporary exists. Without it the signal could
            // arrive before Begin and the test would prove nothing.
            if (write(ready[1], &c, 1) != 1) _exit(3);
            for (;;) pause();
        }
        // With the parent's copy of the write end closed, a child that dies early makes the read
        // return 0 instead of waiting forever.
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        EXPECT_EQ(c, 'y');
        EXPECT_EQ(Entries(tmp.path()).size(), 2u) << "the temporary beside the target";
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must end from the signal itself, not by a normal exit, so that whoever waits
        // for it can see it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"T.zip"});
        EXPECT_EQ(tamor_test::ReadFileText(tmp.file("T.zip")), "older");
    }
}

TEST(CVFileReplacer, AFailedWriteKeepsTheTargetAndSaysWhy) {
    tamor_test::TempDir tmp;
    const std::string target = tmp.file("keep.bin");
    tamor_test::WriteFileText(target, "old");
    // A file size limit of 0 makes every write fail (EFBIG) on an ordinary file.
    struct rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write return with EFBIG.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = was;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    // Larger than a usual stream buffer, so the failure comes up in Write already and has to be
    // carried over to Commit.
    const std::string big(100000, 'x');
    VClearLastFailure();
    const int rc = CVFileReplacer::WriteWhole(target, big.data(), big.size());
    // Put back before the checks, because their own output may go to a file under the same limit.
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(std::string(VLastFailure().message), "cannot write " + target + ": " + std::strerror(EFBIG));
    EXPECT_EQ(tamor_test::ReadFileText(target), "old");
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"keep.bin"});

    // A missing folder is said as such.
    VClearLastFailure();
    // Begin already fails here, so WriteWhole returns before any byte is written.
    EXPECT_EQ(CVFileReplacer::WriteWhole(tmp.file("no/such.bin"), "x", 1), 0);
    EXPECT_TRUE(Contains(VLastFailure().message, "cannot write " + tmp.file("no/such.bin") + ": folder "))
        << VLastFailure().message;
    EXPECT_TRUE(Contains(VLastFailure().message, std::strerror(ENOENT)));
}

}  // namespace
