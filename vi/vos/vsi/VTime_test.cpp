/*
 * Compares the unpacked fields with localtime_r for the same seconds, so the expected values
 * follow the machine's time zone instead of being fixed in the test.
 */
#include "vi/vos/vsi/VTime.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using _tamor_vi::tagVTime;

TEST(VTime, SecondsGiveLocalCalendarFields) {
    for (long when : {0L, 951782400L /* leap day 2000 */, 1700000000L}) {
        time_t secs = when;
        struct tm tm;
        ASSERT_NE(localtime_r(&secs, &tm), nullptr);
        tagVTime t(when);
        EXPECT_EQ(t.year, static_cast<uint32_t>(tm.tm_year + 1900));
        EXPECT_EQ(t.month, static_cast<uint32_t>(tm.tm_mon + 1));
        EXPECT_EQ(t.day, static_cast<uint32_t>(tm.tm_mday));
        EXPECT_EQ(t.hour, static_cast<uint32_t>(tm.tm_hour));
        EXPECT_EQ(t.minute, static_cast<uint32_t>(tm.tm_min));
        EXPECT_EQ(t.second, static_cast<uint32_t>(tm.tm_sec));
        // Packing ends at bit 25 and the constructor starts from zero words, so these six bits
        // stay 0.
        EXPECT_EQ(t.extra, 0u);
    }
    tagVTime empty;
    EXPECT_EQ(empty.words.word0, 0u);
    EXPECT_EQ(empty.words.word1, 0u);
}

}  // namespace
