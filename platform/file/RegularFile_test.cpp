/*
 * Builds a small folder tree in a temporary directory and runs one table of relative paths through
 * OpenFileBeneath twice, switching the way of opening between the rounds. Rows that should open
 * are checked by the text read from the descriptor, the others by the kind of failure and its
 * message.
 */
#include "platform/file/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testsupport/TempDir.h"

namespace tamor_platform {
namespace {

using tamor_test::TempDir;
using tamor_test::WriteFileText;

TEST(OpenFileBeneathTest, OpensOnlyRegularFilesBelowTheFolderAndFollowsNoLink) {
    // served/ holds page, sub/page, a FIFO and links of every kind; out/
    // beside it holds what no answer may give.
    TempDir d;
    const std::string served = d.file("served");
    ASSERT_EQ(mkdir(served.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((served + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(d.file("out").c_str(), 0755), 0);
    WriteFileText(served + "/page", "the page");
    WriteFileText(served + "/sub/page", "the sub-page");
    WriteFileText(d.file("out/page"), "outside");
    // Nothing ever writes to this FIFO, so an open that waited for a writer would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo((served + "/fifo").c_str(), 0644), 0);
    // Its target lies inside served, yet it is refused too: the rule is no link at all, not just
    // none that leads out.
    ASSERT_EQ(symlink("page", (served + "/link-in").c_str()), 0);
    ASSERT_EQ(symlink("../out/page", (served + "/link-out").c_str()), 0);
    ASSERT_EQ(symlink(d.file("out").c_str(), (served + "/folder-link").c_str()), 0);
    ASSERT_EQ(symlink("sub", (served + "/folder-link-in").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (served + "/dangling").c_str()), 0);

    using F = BeneathFailure;
    // path below served | what is opened (its text) | the failure
    const struct {
        const char* relative;
        // Null where the open must be refused.
        const char* text;
        F failure;
    } cases[] = {
        {"page", "the page", F::kNone},
        {"sub/page", "the sub-page", F::kNone},
        {"./sub//page", "the sub-page", F::kNone},
        {"missing", nullptr, F::kAbsent},
        {"link-in", nullptr, F::kAbsent},
        {"link-out", nullptr, F::kAbsent},
        {"folder-link/page", nullptr, F::kAbsent},
        {"folder-link-in/page", nullptr, F::kAbsent},
        {"dangling", nullptr, F::kAbsent},
        {"../out/page", nullptr, F::kAbsent},
        {"sub/../../out/page", nullptr, F::kAbsent},
        {"page/more", nullptr, F::kAbsent},
        {"", nullptr, F::kAbsent},
        {"/etc/passwd", nullptr, F::kAbsent},
        {"sub", nullptr, F::kNotRegular},
        {"fifo", nullptr, F::kNotRegular},
    };
    // The same answers from openat2 and from the walk that stands in for it.
    for (const bool walk : {false, true}) {
        // With false, a kernel that answers ENOSYS or EPERM still ends in the walk, and both
        // rounds then take the same path.
        SetOpenBeneathByWalk(walk);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(walk ? "walk: " : "openat2: ") + c.relative);
            // Starts at a value no row expects, so a call that leaves it unset fails the
            // comparison.
            F failure = F::kUnreadable;
            std::string why;
            const int fd = OpenFileBeneath(served, c.relative, &failure, &why);
            EXPECT_EQ(failure, c.failure) << why;
            if (!c.text) {
                EXPECT_EQ(fd, -1);
                EXPECT_NE(why.find(served + "/" + c.relative + ": "), std::string::npos) << why;
                continue;
            }
            ASSERT_GE(fd, 0) << why;
            char bytes[64] = {};
            // A failed read gives -1 and is compared as empty text, which matches no row.
            const ssize_t n = read(fd, bytes, sizeof bytes - 1);
            close(fd);
            EXPECT_EQ(std::string(bytes, n > 0 ? static_cast<size_t>(n) : 0), c.text);
        }
    }
    // The switch is global to the process and would otherwise carry over into later tests.
    SetOpenBeneathByWalk(false);
}

}  // namespace
}  // namespace tamor_platform
