/*
 * Checks how a mission names, appends, measures, finishes and removes its partial file, and how
 * the two queues hand missions out. The file tests build records with Mission(), pass a temporary
 * directory through Dir() and then read the disk directly, so a wrong file shows up even when the
 * return value is right. In the queue tests the url identifies an entry: IsExist looks it up by
 * url, while RemoveMission goes by file name and type.
 */
#include "framework/mapdata/QVDBMission.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/mapdata/QVTestText.h"
#include "testsupport/TempDir.h"

namespace {

using _tamor_framework::CQVDBLocalMission;
using _tamor_framework::CQVDBLocalMissionQueue;
using _tamor_framework::CQVDBMission;
using _tamor_framework::CQVDBMissionQueue;
using _tamor_framework::Utf8;
using _tamor_vi::CVString;
using tamor_test::ReadFileText;
using tamor_test::TempDir;
using tamor_test::WriteFileText;

// The default url matters because IsValid answers 0 without one; tests that care only about type
// and name can leave it out.
CQVDBMission Mission(int type, const char* name, const char* url = "http://127.0.0.1/x") {
    CQVDBMission m;
    m.type = type;
    m.fileName = name;
    m.url = url;
    return m;
}

// Adds the trailing slash, the same form as the "D/" that FileNamesByType passes.
CVString Dir(const TempDir& d) { return CVString((d.path() + "/").c_str()); }

bool Exists(const std::string& p) { return std::filesystem::exists(p); }

TEST(QVDBMission, FileNamesByType) {
    // type, name of the partial file for the package "bj" ("" = no file)
    struct Case {
        int type;
        const char* partial;
    } cases[] = {
        {2, "bj.cfg_seg"},  {3, "bj.cfg_seg"},  {18, "bj.cfg_seg"},
        {4, "bj.sty_seg"},  {19, "bj.sty_seg"}, {21, "bj.sty_seg"},
        {26, "bj.sty_seg"}, {8, "bj.dat_seg"},  {9, "bj.b_seg"},
        {10, "bj.p_seg"},   {14, "bj.rs_seg"},  {7, ""},
        {11, ""},           {20, ""},           {1, ""},
        {27, ""},           {-1, ""},
    };
    for (const Case& c : cases) {
        CVString path;
        int ok = Mission(c.type, "bj").GetFilePath(CVString("D/"), "_seg", path);
        // An empty expected name doubles as the expected result: its first character is the
        // terminator, so 0 is wanted, while "bj.cfg_seg" starts with 'b' and wants 1.
        EXPECT_EQ(ok, c.partial[0] ? 1 : 0) << c.type;
        if (ok) {
            EXPECT_EQ(Utf8(path), std::string("D/") + c.partial) << c.type;
        }
    }
}

TEST(QVDBMission, ValidityAndCopies) {
    EXPECT_EQ(CQVDBMission().IsValid(), 0);
    EXPECT_EQ(CQVDBMission().type, -1);
    EXPECT_EQ(Mission(8, "bj").IsValid(), 1);
    // This check and the next each blank one field of the valid mission above, so name and url are
    // shown to be required separately.
    EXPECT_EQ(Mission(8, "").IsValid(), 0);
    EXPECT_EQ(Mission(8, "bj", "").IsValid(), 0);
    CQVDBMission m = Mission(9, "sh");
    m.size = 77;
    CQVDBMission copy;
    // Assignment into an existing object is what is tested here, not copy construction.
    copy = m;
    EXPECT_EQ(copy.type, 9);
    EXPECT_EQ(Utf8(copy.fileName), "sh");
    EXPECT_EQ(copy.size, 77);
    copy.Clear();
    EXPECT_EQ(copy.type, -1);
    EXPECT_EQ(copy.size, 0);
    EXPECT_TRUE(copy.url.IsEmpty());
}

// The steps build on each other's files, so their order matters. The last two arguments of
// WriteSegment are the byte count and the finished flag: with 0 the bytes stay in bj.dat_seg, with
// 1 the content ends up as bj.dat_svc.
TEST(QVDBMission, SegmentsAreAppendedMeasuredAndSwappedToTheFinishedName) {
    TempDir dir;
    CQVDBMission m = Mission(8, "bj");
    EXPECT_EQ(m.GetSegmentSize(Dir(dir)), 0);  // nothing on disk yet
    ASSERT_EQ(m.WriteSegment(Dir(dir), "hello ", 6, 0), 1);
    ASSERT_EQ(m.WriteSegment(Dir(dir), "world", 5, 0), 1);
    EXPECT_EQ(ReadFileText(dir.file("bj.dat_seg")), "hello world");
    // The result only says whether a partial file was found; the byte count goes into m.size, here
    // 6 + 5 = 11.
    ASSERT_EQ(m.GetSegmentSize(Dir(dir)), 1);
    EXPECT_EQ(m.size, 11);

    // The last part with the finished flag: an old finished file is replaced.
    WriteFileText(dir.file("bj.dat_svc"), "old");
    ASSERT_EQ(m.WriteSegment(Dir(dir), "!", 1, 1), 1);
    EXPECT_FALSE(Exists(dir.file("bj.dat_seg")));
    EXPECT_EQ(ReadFileText(dir.file("bj.dat_svc")), "hello world!");

    // Length 0 with the flag only moves the partial file.
    WriteFileText(dir.file("bj.dat_seg"), "again");
    // A null buffer is accepted because the length is 0. The "hello world!" of the previous step
    // is replaced, not extended.
    ASSERT_EQ(m.WriteSegment(Dir(dir), nullptr, 0, 1), 1);
    EXPECT_EQ(ReadFileText(dir.file("bj.dat_svc")), "again");
    EXPECT_FALSE(Exists(dir.file("bj.dat_seg")));
    // ... and answers 0 when there is none.
    EXPECT_EQ(m.WriteSegment(Dir(dir), nullptr, 0, 1), 0);

    WriteFileText(dir.file("bj.dat_seg"), "x");
    EXPECT_EQ(m.RemoveSegment(Dir(dir)), 1);
    EXPECT_FALSE(Exists(dir.file("bj.dat_seg")));
}

TEST(QVDBMission, NoFileOperationWithoutAPlainFileOfAKnownType) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    // A bait file beside the mission directory: from "sub/", the name "../x" with type 8 would
    // lead to exactly this file.
    WriteFileText(dir.file("x.dat_seg"), "outside");
    // type, file name, directory given
    struct Case {
        int type;
        const char* name;
        bool directory;
    } cases[] = {
        {7, "bj", true},    // a type without file
        {8, "", true},      // no file name
        {8, "bj", false},   // no directory
        {8, "../x", true},  // names that would leave the directory
        {8, "sub/../../x", true},
        {8, "..\\x", true},
        {8, "..", true},
        {8, ".", true},
    };
    for (const Case& c : cases) {
        CQVDBMission m = Mission(c.type, c.name);
        // With an empty directory the name alone would be left, a path relative to the working
        // directory.
        CVString d = c.directory ? CVString((dir.file("sub") + "/").c_str()) : CVString();
        EXPECT_EQ(m.GetSegmentSize(d), 0) << c.name;
        EXPECT_EQ(m.WriteSegment(d, "abc", 3, 0), 0) << c.name;
        EXPECT_EQ(m.WriteSegment(d, "abc", 3, 1), 0) << c.name;
        EXPECT_EQ(m.RemoveSegment(d), 0) << c.name;
    }
    // Appending, finishing or removing through "../x" would have changed or moved this file, and
    // an accepted write inside "sub" would have left something there.
    EXPECT_EQ(ReadFileText(dir.file("x.dat_seg")), "outside");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("sub")));
}

TEST(QVDBMissionQueue, HeldBackTypesStayQueuedInTheirOrder) {
    CQVDBMissionQueue q;
    q.AddTail(Mission(8, "a", "u1"));
    q.AddTail(Mission(9, "b", "u2"));
    q.AddTail(Mission(8, "c", "u3"));
    EXPECT_EQ(q.SetExcludedType(8), 1);
    CQVDBMission out;
    // Mission a is first but its type 8 is held back, so the pop passes over it and takes b.
    ASSERT_EQ(q.PopMission(out), 1);
    EXPECT_EQ(Utf8(out.fileName), "b");
    EXPECT_EQ(q.PopMission(out), 0);
    // The 0 from the last pop meant that nothing was eligible, not that the queue was empty.
    EXPECT_EQ(q.IsExist(CVString("u3")), 1);

    q.AddHead(Mission(10, "d", "u4"));
    q.AddTail(Mission(9, "e", "u5"));
    q.SetExcludedType(9);
    q.SetExcludedType(10);
    // Exclusions add up: 8 is still held from the first call, so d (10), a and c (8) and e (9) are
    // all passed over.
    EXPECT_EQ(q.PopMission(out), 0);
    // -1 lifts the exclusions instead of adding one.
    EXPECT_EQ(q.SetExcludedType(-1), 1);
    // Released: d (added at the head), then a, c, e in their order.
    for (const char* want : {"d", "a", "c", "e"}) {
        ASSERT_EQ(q.PopMission(out), 1) << want;
        EXPECT_EQ(Utf8(out.fileName), want);
    }
    EXPECT_EQ(q.PopMission(out), 0);
}

TEST(QVDBMissionQueue, RemovalAndLookUp) {
    CQVDBMissionQueue q;
    _tamor_vi::CVArray<CQVDBMission> batch;
    EXPECT_EQ(q.AddMissions(batch), 0);
    batch.Add(Mission(8, "a", "u1"));
    batch.Add(Mission(9, "a", "u2"));
    batch.Add(Mission(8, "b", "u3"));
    batch.Add(Mission(8, "a", "u4"));
    // Name and url are set, so only the type makes this entry invalid.
    batch.Add(Mission(-1, "none", "u5"));
    EXPECT_EQ(q.AddMissions(batch), 1);

    // Both name and type must match: u2 is also called "a" but has type 9, and u4 matches both but
    // comes later.
    EXPECT_EQ(q.RemoveMission(CVString("a"), 8), 1);  // the first one only
    EXPECT_EQ(q.IsExist(CVString("u1")), 0);
    EXPECT_EQ(q.IsExist(CVString("u4")), 1);
    EXPECT_EQ(q.RemoveMission(CVString("zz"), 8), 0);
    // Takes out u3 and u4 in one call; the result is 1 for "something removed", not a count.
    EXPECT_EQ(q.RemoveType(8), 1);
    EXPECT_EQ(q.RemoveType(8), 0);
    EXPECT_EQ(q.IsExist(CVString("u3")), 0);

    CQVDBMission out;
    ASSERT_EQ(q.PopMission(out), 1);
    EXPECT_EQ(Utf8(out.url), "u2");
    EXPECT_EQ(q.PopMission(out), 0);  // the type -1 entry is never handed out
    EXPECT_EQ(q.IsExist(CVString("u5")), 1);
    // Type 9 is held before Clear so that the last pop could not succeed if the exclusion
    // survived.
    q.SetExcludedType(9);
    q.Clear();
    q.AddTail(Mission(9, "f", "u6"));
    EXPECT_EQ(q.PopMission(out), 1);  // Clear released the held types too
}

TEST(QVDBLocalMissionQueue, PopsTheFirstValidMissionWithItsBlockIds) {
    CQVDBLocalMissionQueue q;
    CQVDBLocalMission none;
    // Type and block ids are all this test sets, and that is enough for the mission to be handed
    // out.
    CQVDBLocalMission m;
    m.type = 3;
    _tamor_framework::_RSBlockQueryID_t id{};
    id.x = 5;
    id.GeoVer = 77;
    m.ids.Add(id);
    // The same id twice: the list must keep duplicates, hence the size of 2 below.
    m.ids.Add(id);
    q.AddHead(m);
    // Added at the head after m, so the invalid mission stands in front and the pop has to get
    // past it.
    q.AddHead(none);
    CQVDBLocalMission out;
    ASSERT_EQ(q.PopMission(out), 1);
    EXPECT_EQ(out.type, 3);
    ASSERT_EQ(out.ids.GetSize(), 2);
    EXPECT_EQ(out.ids[1].x, 5);
    EXPECT_EQ(out.ids[1].GeoVer, 77);
    EXPECT_EQ(q.PopMission(out), 0);
    q.AddHead(m);
    q.Clear();
    EXPECT_EQ(q.PopMission(out), 0);
}

}  // namespace
