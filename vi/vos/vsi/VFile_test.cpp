/*
 * Checks the engine's file class and the whole-file readers on real files in a temporary folder.
 * The fixture starts the engine layer before each test; paths are built as UTF-8 and pass through
 * Utf8 into engine strings, and found names come back through ToUtf8. Results are compared with
 * what the standard file system library and plain readers see, so the class is not checked by
 * itself alone. Written bytes stay in the stream's buffer until a flush, a seek or a close, and
 * several tests depend on when that happens.
 */
#include "vi/vos/vsi/VFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "testsupport/FileSizeLimit.h"
#include "testsupport/TempDir.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileCheck.h"

namespace {

using namespace _tamor_vi;
namespace fs = std::filesystem;

CVString Utf8(const std::string& s) {
    CVString out;
    CVCMMap::Utf8ToString(out, reinterpret_cast<const unsigned char*>(s.c_str()), static_cast<int>(s.size()));
    return out;
}

std::string ToUtf8(const CVString& s) {
    unsigned char buf[1024] = {};
    // One byte is held back from the converter, so the zeroed buffer keeps a final zero and a name
    // can take at most 1023 bytes.
    int n = CVCMMap::StringToUtf8(s, buf, sizeof buf - 1);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

// Names with non-ASCII characters: U+5730 U+56FE ("map"), U+5BFC U+822A.
const std::string kMap = "\xE5\x9C\xB0\xE5\x9B\xBE";
// Each of these names has two characters of three bytes, so 6 bytes stand for 2 units and a mix-up
// of the two lengths shows.
const std::string kNavi = "\xE5\xAF\xBC\xE8\x88\xAA";

class CVFileTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The call is repeated for every test
    // in the same process and must give 1 each time.
    void SetUp() override { ASSERT_EQ(VOSInit(), 1); }
    tamor_test::TempDir tmp;
};

TEST_F(CVFileTest, OpenModes) {
    const std::string missing = tmp.file(kMap + ".dat");
    const std::string existing = tmp.file("keep.dat");
    tamor_test::WriteFileText(existing, "content");
    // Without kCreate even the write modes refuse a missing file. Access bits of 0 or 3 are
    // refused whatever else is set, while extra bits such as 0x4000 do not hinder an open.
    const struct {
        const char* what;
        std::string path;
        unsigned flags;
        int want;
    } cases[] = {
        {"read a missing file", missing, CVFile::kRead, 0},
        {"read-write a missing file", missing, CVFile::kReadWrite, 0},
        {"write a missing file", missing, CVFile::kWrite, 0},
        {"invalid access bits", existing, 0, 0},
        {"invalid access bits with create", existing, 3 | CVFile::kCreate, 0},
        {"read an existing file", existing, CVFile::kRead | 0x4000, 1},
        {"read-write an existing file", existing, CVFile::kReadWrite | 0x100, 1},
    };
    for (const auto& c : cases) {
        CVFile f;
        EXPECT_EQ(f.Open(Utf8(c.path), c.flags), c.want) << c.what;
        EXPECT_EQ(f.IsOpened(), c.want) << c.what;
        // The field keeps the flags just as they were passed, extra bits included, and is 0 after
        // a refused open.
        EXPECT_EQ(f.flags, c.want ? c.flags : 0u) << c.what;
    }
    // Checked after all the cases: a refused open must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(tamor_test::ReadFileText(existing), "content");  // never truncated by a refused open

    CVFile f;
    ASSERT_EQ(f.Open(Utf8(missing), CVFile::kReadWrite | CVFile::kCreate), 1);
    EXPECT_EQ(f.GetLength(), 0);
    EXPECT_TRUE(fs::exists(missing));
}

TEST_F(CVFileTest, ReadWriteSeekAndLength) {
    CVFile f;
    // Opened for writing, yet the reads below work on it too.
    ASSERT_EQ(f.Open(Utf8(tmp.file(kNavi + ".bin")), CVFile::kWrite | CVFile::kCreate), 1);
    EXPECT_EQ(f.Write("0123456789", 10), 10u);
    EXPECT_EQ(f.GetPosition(), 10);
    EXPECT_EQ(f.Seek(3, 0), 3);
    // The length is 10 although the position is 3, so it cannot be taken from the position; the
    // next line checks that finding it moved nothing.
    EXPECT_EQ(f.GetLength(), 10);
    EXPECT_EQ(f.GetPosition(), 3);  // left where it was
    char buf[4] = {};
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "3456");
    // Origins are 0 for the start, 1 for the current position and 2 for the end. The read went
    // from 3 to 7, so -2 gives 5; -1 from the end at 10 gives 9.
    EXPECT_EQ(f.Seek(-2, 1), 5);
    EXPECT_EQ(f.Seek(-1, 2), 9);
    EXPECT_EQ(f.Seek(0, 7), -1);  // no such origin
    EXPECT_EQ(f.SeekToEnd(), 10);
    EXPECT_EQ(f.SeekToBegin(), 0);
    // Empty and null requests transfer nothing and do not move the position, which is why the
    // large read below still gets all 10 bytes.
    EXPECT_EQ(f.Read(buf, 0), 0u);
    EXPECT_EQ(f.Read(nullptr, 4), 0u);
    EXPECT_EQ(f.Write(nullptr, 4), 0u);
    char big[32];
    EXPECT_EQ(f.Read(big, sizeof big), 10u);
    // Close gives 0 for success, unlike Open and Flush, which give 1. Closing again is harmless.
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.Close(), 0);

    // Everything on a closed file.
    EXPECT_EQ(f.IsOpened(), 0);
    EXPECT_EQ(f.Read(buf, 4), 0u);
    EXPECT_EQ(f.Write(buf, 4), 0u);
    // Seek alone answers -1 on a closed file. Position and length answer 0, which cannot be told
    // from an empty open file, so callers have to ask IsOpened.
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_EQ(f.GetPosition(), 0);
    EXPECT_EQ(f.SeekToEnd(), 0);
    EXPECT_EQ(f.GetLength(), 0);
    EXPECT_EQ(f.Flush(), 0);
}

TEST_F(CVFileTest, OpenOnAnOpenFileClosesTheFirst) {
    const std::string a = tmp.file("a.bin"), b = tmp.file("b.bin");
    tamor_test::WriteFileText(b, "bee");
    CVFile f;
    ASSERT_EQ(f.Open(Utf8(a), CVFile::kWrite | CVFile::kCreate), 1);
    f.Write("buffered", 8);  // still in the stream's buffer
    // The first stream has to be closed before its pointer is replaced; otherwise the 8 buffered
    // bytes would be missing from the first file and the stream would leak.
    ASSERT_EQ(f.Open(Utf8(b), CVFile::kRead), 1);
    EXPECT_EQ(tamor_test::ReadFileText(a), "buffered");  // flushed by the close
    char buf[3];
    EXPECT_EQ(f.Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "bee");
}

// A flush the disk refuses says so; the bytes it could not write are
// dropped, not written later by the next flush.
TEST_F(CVFileTest, FlushSaysWhenTheDiskRefusesTheBytes) {
    const std::string path = tmp.file("full.dat");
    CVFile f;
    ASSERT_EQ(f.Open(Utf8(path), CVFile::kReadWrite | CVFile::kCreate), 1);
    ASSERT_EQ(f.Write("kept", 4), 4u);
    // Puts the first four bytes on disk before the limit of 4 applies, so the very next byte is
    // the one refused.
    EXPECT_EQ(f.Flush(), 1);
    ASSERT_EQ(f.Write("lost", 4), 4u);  // buffered
    // Starting values that are neither of the expected results, so a skipped assignment would
    // show.
    int flushed = -1, why = 0;
    {
        tamor_test::FileSizeLimit full(4);
        flushed = f.Flush();
        // Read at once, inside the block, because lifting the limit or a later call may change
        // errno.
        why = errno;
    }
    EXPECT_EQ(flushed, 0);
    EXPECT_EQ(why, EFBIG);
    // The limit is gone, so bytes still pending would be written now and the file would end as
    // "keptlost". Success here together with "kept" below shows they were dropped.
    EXPECT_EQ(f.Flush(), 1);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(tamor_test::ReadFileText(path), "kept");
}

TEST_F(CVFileTest, CloseReleasesTheStreamEvenWhenItFails) {
    CVFile f;
    ASSERT_EQ(f.Open(Utf8(tmp.file("full.dat")), CVFile::kWrite | CVFile::kCreate), 1);
    f.Write("x", 1);  // buffered; with a file size limit of 0 the flush at close fails (EFBIG)
    struct rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    // Without this the signal for passing the size limit would end the test process instead of
    // letting the close fail.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = was;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    const int rc = f.Close();
    // Restored before the first check, so the limit cannot hit output of the test run itself.
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(rc, 0);            // the failure is reported...
    EXPECT_EQ(f.IsOpened(), 0);  // ...and the stream is gone all the same
    // No stream is left, so there is nothing to close and the earlier failure is not reported a
    // second time.
    EXPECT_EQ(f.Close(), 0);
}

// Only regular files open, in every mode, and a FIFO does not block the
// open: the failure names the path and what is there instead.
TEST_F(CVFileTest, OpensOnlyRegularFilesAndNeverBlocks) {
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0644), 0);
    fs::create_directory(tmp.file("folder"));
    // A folder gives two different texts. Opening it for reading succeeds in the system, so the
    // check of its kind refuses it; opening it for writing is refused by the system itself with
    // EISDIR.
    struct {
        std::string path;
        unsigned int flags;
        std::string why;  // the last failure's message
    } cases[] = {
        {tmp.file("fifo"), CVFile::kRead, tmp.file("fifo") + ": a FIFO, not a regular file"},
        {tmp.file("fifo"), CVFile::kReadWrite, tmp.file("fifo") + ": a FIFO, not a regular file"},
        {tmp.file("fifo"), CVFile::kWrite | CVFile::kCreate, tmp.file("fifo") + ": a FIFO, not a regular file"},
        {tmp.file("folder"), CVFile::kRead, tmp.file("folder") + ": a folder, not a regular file"},
        {tmp.file("folder"), CVFile::kWrite | CVFile::kCreate, tmp.file("folder") + ": " + std::strerror(EISDIR)},
        {tmp.file("none"), CVFile::kRead, tmp.file("none") + ": " + std::strerror(ENOENT)},
        {"/dev/full", CVFile::kWrite | CVFile::kCreate, "/dev/full: a character device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
        // The text stays from one case to the next, so it is cleared to keep an old message from
        // passing for a new one.
        VClearLastFailure();
        CVFile f;
        EXPECT_EQ(f.Open(Utf8(c.path), c.flags), 0);
        EXPECT_EQ(f.IsOpened(), 0);
        EXPECT_EQ(std::string(VLastFailure().message), c.why);
    }
    // The create flag was used on the FIFO above; it must still be a FIFO, not a file made in its
    // place.
    struct stat st;
    ASSERT_EQ(stat(tmp.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A regular file still opens, and the flag that kept the open from
    // blocking is gone again.
    tamor_test::WriteFileText(tmp.file("plain"), "data");
    FILE* f = VOpenRegularFile(tmp.file("plain").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The flags are read from the open stream's own descriptor, because reading a regular file
    // would not show whether the flag was left on.
    EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
    std::fclose(f);
}

// The whole-file reader gives a file's bytes, and refuses what a stream
// read would throw on or block at, naming the path.
TEST_F(CVFileTest, ReadsWholeFilesAndRefusesTheRest) {
    fs::create_directory(tmp.file("folder"));
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0644), 0);
    std::string bytes(200000, '\0');  // larger than one piece, with zero bytes
    // The values run from 0 to 250 and repeat every 251 bytes: i = 36 gives 252 % 251 = 1. As 251
    // is prime, the pattern does not line up with pieces of a power-of-two size, so a lost,
    // repeated or swapped piece shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    tamor_test::WriteFileText(tmp.file("plain"), bytes);
    tamor_test::WriteFileText(tmp.file("empty"), "");

    // Old content in the output must be replaced, not added to.
    std::string text = "left over";
    ASSERT_TRUE(VReadWholeFile(tmp.file("plain"), &text));
    EXPECT_EQ(text, bytes);
    std::vector<unsigned char> raw;
    ASSERT_TRUE(VReadWholeFile(tmp.file("plain"), &raw));
    EXPECT_EQ(std::string(raw.begin(), raw.end()), bytes);
    ASSERT_TRUE(VReadWholeFile(tmp.file("empty"), &text));
    EXPECT_EQ(text, "");

    // The reader words a folder in its own way, "is a folder, not a file", where an open through
    // the class says "a folder, not a regular file".
    struct {
        std::string path;
        std::string why;  // the last failure's message
    } refused[] = {
        {tmp.file("folder"), tmp.file("folder") + ": is a folder, not a file"},
        {tmp.file("fifo"), tmp.file("fifo") + ": a FIFO, not a regular file"},
        {tmp.file("none"), tmp.file("none") + ": " + std::strerror(ENOENT)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        // Filled again for each case, to show that a refused read empties the output and does not
        // leave the caller with old bytes.
        text = "left over";
        EXPECT_FALSE(VReadWholeFile(c.path, &text));
        EXPECT_EQ(text, "");
        EXPECT_EQ(std::string(VLastFailure().message), c.why);
        EXPECT_FALSE(VReadWholeFile(c.path, &raw));
        // An input checked before a library opens it by name: the same
        // refusal, the same words.
        EXPECT_FALSE(VCheckReadableFile(c.path));
        EXPECT_EQ(std::string(VLastFailure().message), c.why);
    }
    EXPECT_TRUE(VCheckReadableFile(tmp.file("plain")));
    // A bound on the size: a file of exactly the bound is read, one byte
    // more is not.
    EXPECT_TRUE(VReadWholeFileUpTo(tmp.file("plain"), &text, bytes.size()));
    EXPECT_EQ(text, bytes);
    // The file has 200000 bytes and the bound is 199999. The output comes back empty, not filled
    // up to the bound, so a caller cannot mistake a part for the whole.
    EXPECT_FALSE(VReadWholeFileUpTo(tmp.file("plain"), &raw, bytes.size() - 1));
    EXPECT_TRUE(raw.empty());
    EXPECT_EQ(VLastFailure().code, EFBIG);
    EXPECT_EQ(std::string(VLastFailure().message),
              tmp.file("plain") + ": larger than " + std::to_string(bytes.size() - 1) + " bytes");
}

TEST_F(CVFileTest, DirectoriesRenameAndRemoveWithNonAsciiNames) {
    // None of the three folders below the temporary one exists yet, so a single call has to create
    // the parents as well.
    const std::string nested = tmp.path() + "/" + kNavi + "/" + kMap + "/deep";
    // Backslashes are separators too.
    std::string withBackslashes = nested;
    std::replace(withBackslashes.begin(), withBackslashes.end(), '/', '\\');
    // The first character is turned back so that the path is still recognised as absolute; the
    // other separators stay backslashes.
    withBackslashes[0] = '/';
    EXPECT_EQ(CVFile::CreateDirectory(Utf8(withBackslashes)), 1);
    EXPECT_TRUE(fs::is_directory(nested));
    // A folder that is already there counts as success, so callers need not ask first, and a slash
    // at the end changes nothing.
    EXPECT_EQ(CVFile::CreateDirectory(Utf8(nested + "/")), 1);  // exists already
    EXPECT_EQ(CVFile::IsDirectoryExist(Utf8(nested)), 1);
    EXPECT_EQ(CVFile::IsDirectoryExist(Utf8(nested + "/")), 1);
    EXPECT_EQ(CVFile::IsDirectoryExist(Utf8(nested + "x")), 0);
    // A null path is answered with 0, as a failure.
    EXPECT_EQ(CVFile::CreateDirectory(nullptr), 0);
    EXPECT_EQ(CVFile::IsDirectoryExist(nullptr), 0);

    const std::string file = nested + "/" + kMap + ".dat";
    tamor_test::WriteFileText(file, "x");
    EXPECT_EQ(CVFile::IsFileExist(Utf8(file)), 1);
    EXPECT_EQ(CVFile::IsDirectoryExist(Utf8(file)), 0);  // a file is no directory
    EXPECT_EQ(CVFile::CreateDirectory(Utf8(file + "/sub")), 0);  // a file is in the way
    EXPECT_EQ(CVFile::IsFileExist(CVString()), 0);
    EXPECT_EQ(CVFile::IsFileExist(nullptr), 0);

    const std::string moved = nested + "/" + kNavi + ".dat";
    EXPECT_EQ(CVFile::Rename(Utf8(file), Utf8(moved)), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(moved));
    // The source was moved away by the first call, so the same rename now fails; the moved file is
    // still there for the Remove below.
    EXPECT_EQ(CVFile::Rename(Utf8(file), Utf8(moved)), 0);
    EXPECT_EQ(CVFile::Remove(Utf8(moved)), 1);
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_EQ(CVFile::Remove(Utf8(moved)), 0);

    // Too long to convert: 300 ASCII units.
    std::string tooLong = tmp.path() + "/" + std::string(300, 'a');
    EXPECT_EQ(CVFile::CreateDirectory(Utf8(tooLong)), 0);
    EXPECT_EQ(CVFile::IsDirectoryExist(Utf8(tooLong)), 0);
    // Open with the create flag refuses the long path too, so no file with a shortened name is
    // created.
    CVFile f;
    EXPECT_EQ(f.Open(Utf8(tooLong), CVFile::kWrite | CVFile::kCreate), 0);
}

TEST_F(CVFileTest, FindFiles) {
    const std::string dir = tmp.file(kNavi);
    fs::create_directory(dir);
    for (const std::string& name : {kMap + ".dat", std::string("b.dat"), std::string("c.DAT"), std::string(".dat"),
                                   std::string(".hidden"), std::string("d.datx")})
        tamor_test::WriteFileText(dir + "/" + name, "");
    // A folder with a matching name: the search goes by name and does not ask what kind of entry
    // it is.
    fs::create_directory(dir + "/sub.dat");

    auto find = [&](const CVString& ext) {
        CVArray<CVString, CVString&> names;
        int n = CVFile::FindFiles(Utf8(dir), ext, names);
        // A set, because the order in which a directory is read is not fixed.
        std::set<std::string> got;
        for (int i = 0; i < names.GetSize(); ++i) got.insert(ToUtf8(names[i]));
        // The returned count has to agree with the number of names stored.
        EXPECT_EQ(n, names.GetSize());
        return got;
    };
    // The match is exact in case and length, so c.DAT and d.datx stay out. A name that is nothing
    // but the extension counts, and so does the folder sub.dat.
    const std::set<std::string> dat = {kMap + ".dat", "b.dat", ".dat", "sub.dat"};
    EXPECT_EQ(find(CVString("dat")), dat);
    // The dot before the extension may be given or left out.
    EXPECT_EQ(find(CVString(".dat")), dat);
    // An empty extension filters nothing: six files, the hidden ones among them, and one folder
    // make 7.
    EXPECT_EQ(find(CVString()).size(), 7u);  // everything but "." and ".."

    CVArray<CVString, CVString&> names;
    CVString first("already");
    names.Add(first);
    // The array must be empty on entry. Otherwise the call gives 0 and leaves the array as it was,
    // although the folder has matches.
    EXPECT_EQ(CVFile::FindFiles(Utf8(dir), CVString("dat"), names), 0);
    EXPECT_EQ(names.GetSize(), 1);

    CVArray<CVString, CVString&> none;
    EXPECT_EQ(CVFile::FindFiles(Utf8(tmp.file("missing")), CVString(), none), 0);
    EXPECT_EQ(CVFile::FindFiles(Utf8(dir), CVString(std::string(32, 'x').c_str()), none), 0);
    // Neither of the two calls above may leave a name in the array.
    EXPECT_EQ(none.GetSize(), 0);
}

TEST_F(CVFileTest, FileTimesInLocalTime) {
    const std::string file = tmp.file(kMap);
    tamor_test::WriteFileText(file, "t");
    const time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
    // The access time comes first in this structure, so the file was last read 60 seconds before
    // it was last changed.
    struct utimbuf times = {when - 60, when};
    ASSERT_EQ(utime(file.c_str(), &times), 0);

    tagVTime modified{}, accessed{};
    // Filled with ones before the call, so old bits left in place cannot pass for zeros
    // afterwards.
    modified.words.word1 = 0xFFFFFFFFu;
    // The first time is not wanted; a null pointer there is accepted and the other two are still
    // filled.
    EXPECT_EQ(CVFile::GetFileTime(Utf8(file), nullptr, &modified, &accessed), 1);
    struct tm local;
    // The expected values come from the same moment in the machine's own time zone, so the test
    // holds wherever it runs.
    localtime_r(&when, &local);
    // The C library counts years from 1900 and months from 0, the engine's time does neither: 123
    // becomes 2023 and 10 becomes month 11.
    EXPECT_EQ(modified.year, static_cast<uint32_t>(local.tm_year + 1900));
    EXPECT_EQ(modified.month, static_cast<uint32_t>(local.tm_mon + 1));
    EXPECT_EQ(modified.day, static_cast<uint32_t>(local.tm_mday));
    EXPECT_EQ(modified.hour, static_cast<uint32_t>(local.tm_hour));
    EXPECT_EQ(modified.minute, static_cast<uint32_t>(local.tm_min));
    EXPECT_EQ(modified.second, static_cast<uint32_t>(local.tm_sec));
    EXPECT_EQ(modified.extra, 0u);
    // One minute earlier, wrapped at the hour: 13 gives 72 % 60 = 12, and 0 gives 59 where a plain
    // subtraction would give -1.
    EXPECT_EQ(accessed.minute, static_cast<uint32_t>((local.tm_min + 59) % 60));

    tagVTime untouched{};
    // For a missing file the call gives 0 and writes nothing, so the caller's zeroed value is
    // still zero.
    EXPECT_EQ(CVFile::GetFileTime(Utf8(tmp.file("missing")), &untouched, nullptr, nullptr), 0);
    EXPECT_EQ(untouched.words.word0, 0u);
}

}  // namespace
