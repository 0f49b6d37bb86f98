// The portal's log list (bounds, trimming, takes) and the figures of its
// system-information entries: memory from meminfo texts and sysinfo, CPU use
// from thread stat texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include "debugportal/DeviceHardware.h"
#include "debugportal/MemoryModel.h"
#include "debugportal/loadLogController.h"

namespace lvw {
namespace {

// The number marks an entry's place in the order of adding, so a test can tell which ones were
// dropped.
JsonPtr Entry(int n) {
    JsonPtr e(cJSON_CreateObject());
    cJSON_AddNumberToObject(e.get(), "n", n);
    return e;
}

// The list must not be empty: a missing item gives a null pointer, which is read here. The test
// checks the size first.
int FirstN(const cJSON* list) { return cJSON_GetObjectItem(cJSON_GetArrayItem(list, 0), "n")->valueint; }

TEST(PortalLog, TrimsFiftyOldestWhenPassing250AndIgnoresNull) {
    // The log is shared by the whole process, so it is emptied first; entries of an earlier test
    // would upset the counts.
    loadLogController::loadLog();
    loadLogController::addLog(nullptr);
    EXPECT_EQ(loadLogController::count(), 0u);
    // The 251st entry passes the bound and drops 50, leaving 201; the 49 entries from 252 to 300
    // then bring the count back to 250.
    for (int i = 1; i <= 300; ++i) {
        loadLogController::addLog(Entry(i));
        if (i == 250) {
            EXPECT_EQ(loadLogController::count(), 250u);
        }
        if (i == 251) {
            EXPECT_EQ(loadLogController::count(), 201u);
        }
    }
    EXPECT_EQ(loadLogController::count(), 250u);
    // Taking the log also empties it, which the count and the second take below confirm.
    JsonPtr all = loadLogController::loadLog();
    ASSERT_EQ(cJSON_GetArraySize(all.get()), 250);
    EXPECT_EQ(FirstN(all.get()), 51);  // oldest first, the first 50 dropped
    EXPECT_EQ(loadLogController::count(), 0u);
    EXPECT_EQ(cJSON_GetArraySize(loadLogController::loadLog().get()), 0);
}

TEST(PortalLog, UserEntriesCarryTextTypeAndDate) {
    loadLogController::loadLog();
    loadLogController::LVWLogWithFormat("%s %d%%", "load", 50);
    // This text is not a format: its "%s" must come back unchanged, while the "%%" above becomes a
    // single percent sign.
    loadLogController::LVWLogWithObject("plain %s text");
    JsonPtr all = loadLogController::loadLog();
    ASSERT_EQ(cJSON_GetArraySize(all.get()), 2);
    const cJSON* first = cJSON_GetArrayItem(all.get(), 0);
    EXPECT_STREQ(cJSON_GetObjectItem(first, "type")->valuestring, "userlog");
    EXPECT_STREQ(cJSON_GetObjectItem(first, "content")->valuestring, "load 50%");
    // The date is in seconds since the epoch; five seconds of slack allow for a slow run.
    EXPECT_NEAR(cJSON_GetObjectItem(first, "date")->valuedouble, static_cast<double>(time(nullptr)), 5.0);
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(all.get(), 1), "content")->valuestring, "plain %s text");
}

TEST(PortalMemory, DescriptionAddsUsedAndTotal) {
    MemoryModel m;
    m.setFreeMemory(100);
    m.setActiveMemory(50);
    m.setInactiveMemory(30);
    m.setWireMemory(20);
    // Used is active, inactive and wired together, 50 + 30 + 20; the total adds the 100 that are
    // free.
    EXPECT_EQ(m.usedMemory(), 100.0f);
    EXPECT_EQ(m.totalMemory(), 200.0f);
    EXPECT_EQ(m.description(), "free:100.0,used:100.0,total:200.0");
}

TEST(PortalMemory, ReadsMeminfoWithUnevictableAsWiredIn64Bits) {
    MemoryModel m;
    // 16 TiB free would wrap a 32-bit byte count many times.
    ASSERT_TRUE(
        m.ReadMeminfo("MemTotal:       32000000 kB\n"
                      "MemFree:        17179869184 kB\n"
                      "Active(anon):   1 kB\n"
                      "Active:         2097152 kB\n"
                      "Inactive:       1048576 kB\n"
                      "Unevictable:    10240 kB\n"));
    // 17179869184 kB / 1024 is 16777216 MB, a power of two that a float holds exactly, so the
    // comparison can be exact. The "Active(anon)" line must not be taken for "Active", or 2048
    // would not come out below.
    EXPECT_EQ(m.freeMemory(), 16777216.0f);
    EXPECT_EQ(m.activeMemory(), 2048.0f);
    EXPECT_EQ(m.inactiveMemory(), 1024.0f);
    EXPECT_EQ(m.wireMemory(), 10.0f);
    // A text without one of the four changes nothing.
    EXPECT_FALSE(m.ReadMeminfo("MemFree: 1024 kB\nActive: 1024 kB\nInactive: 1024 kB\n"));
    // All four names are there, but one value is not a number; the text is refused as a whole and
    // the earlier figures stay.
    EXPECT_FALSE(m.ReadMeminfo("MemFree: lots\nActive: 1 kB\nInactive: 1 kB\nUnevictable: 1 kB\n"));
    EXPECT_EQ(m.freeMemory(), 16777216.0f);
}

TEST(PortalMemory, RealMemoryMatchesThePhysicalPages) {
    const uint64_t bytes =
        static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // The shift by 20 turns bytes into whole MiB, dropping any remainder before the conversion to
    // float.
    EXPECT_EQ(MemoryModel::realMemory(), static_cast<float>(bytes >> 20));
    const MemoryModel& now = MemoryModel::currentMemory();
    EXPECT_GT(now.freeMemory(), 0.0f);
    EXPECT_LE(now.freeMemory(), MemoryModel::realMemory());
}

TEST(PortalCpu, ThreadTicksAddUserAndSystemTime) {
    uint64_t ticks = 0;
    // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime ...
    ASSERT_TRUE(ThreadTicks("42 (a) b ()) S 1 42 42 0 -1 4194560 10 0 0 0 120 35 0 0 20 0 1 0", &ticks));
    // After the last parenthesis "S" is field 3, which makes 120 the 14th and 35 the 15th: 120 +
    // 35 = 155.
    EXPECT_EQ(ticks, 155u);
    EXPECT_FALSE(ThreadTicks("42 no parenthesis S 1", &ticks));
    // This text stops at field 13, before both times; the next one has them, but "1x" is not a
    // number.
    EXPECT_FALSE(ThreadTicks("42 (x) S 1 42 42 0 -1 4194560 10 0 0 0", &ticks));
    EXPECT_FALSE(ThreadTicks("42 (x) S 1 42 42 0 -1 4194560 10 0 0 0 1x 2", &ticks));
}

TEST(PortalCpu, PercentOfOneCoreOverTheWallTime) {
    struct Case {
        std::map<int, uint64_t> before, now;
        uint64_t elapsedMs;
        float percent;
    };
    // 100 ticks a second; threads that ended are left out, new ones count
    // from 0.
    const Case cases[] = {
        {{{1, 100}}, {{1, 150}}, 1000, 50.0f},
        {{{1, 100}, {2, 0}}, {{1, 200}, {2, 100}}, 1000, 200.0f},
        {{{1, 100}, {2, 500}}, {{1, 110}}, 1000, 10.0f},
        {{{1, 100}}, {{1, 100}, {3, 25}}, 500, 50.0f},
        {{{1, 100}}, {{1, 100}}, 1000, 0.0f},
        {{{1, 100}}, {{1, 200}}, 0, 0.0f},
    };
    // In the second case two threads spend 100 ticks each in a second, hence 200 percent. In the
    // third only thread 1 counts, with 10 ticks. In the fourth the new thread's 25 ticks over half
    // a second make 50. The last has no elapsed time and must give 0 instead of dividing by it.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(CpuPercent(c.before, c.now, c.elapsedMs, 100), c.percent);
    // Real load cannot be predicted, so only the -1 of a failed reading is ruled out; the second
    // call goes through the comparison with a stored reading.
    EXPECT_GE(CPUUsage(), 0.0f);
    EXPECT_GE(CPUUsage(), 0.0f);
}

}  // namespace
}  // namespace lvw
