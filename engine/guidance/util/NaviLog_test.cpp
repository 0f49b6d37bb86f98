#include "engine/guidance/util/NaviLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock/ProcessClock.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VLog.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The engine log's lines are debug lines of the base log.
class NaviLogLines : public testing::Test {
protected:
    void SetUp() override { _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kDebug); }
    void TearDown() override { _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kInfo); }
};

TEST(NaviLogLevel, NothingShowsAtTheDefaultLevel) {
    ASSERT_EQ(_tamor_vi::VLogLevel(), static_cast<unsigned>(_tamor_vi::CVLog::kInfo));
    CaptureStdout();
    NLog(5, "abc");
    _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kDebug, "%s", "debug\n");
    _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kInfo, "%s", "info\n");
    EXPECT_EQ(GetCapturedStdout(), "info\n");
}

TEST_F(NaviLogLines, PrintsLevelFiveAndAboveWithPrefixAndLineFeed) {
    CaptureStdout();
    NLog(4, "%s", "hidden");
    NLog(5, "abc");
    NLog(6, "n=%d\n", 7);
    NLog(5, nullptr);
    EXPECT_EQ(GetCapturedStdout(), "<<<Navi>>>--->abc\n<<<Navi>>>--->n=7\n");
}

// A constant format of 512 characters.
#define F64 "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
#define F512 F64 F64 F64 F64 F64 F64 F64 F64

TEST_F(NaviLogLines, MessagesAreBounded) {
    static_assert(sizeof(F512) == 513, "512 characters");
    std::string arg(2000, 'x');
    CaptureStdout();
    NLog(5, F512);               // a format of 512 characters is refused
    NLog(5, "%s", arg.c_str());   // message cut at 511 characters
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "<<<Navi>>>--->" + std::string(511, 'x') + "\n");
}

TEST(NaviLog, TickCountStartsAtOneThousandAndNeverGoesBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so that this is the first call in it.
    EXPECT_EXIT(std::exit(NGetTickCount() == 1000u ? 0 : 1), testing::ExitedWithCode(0), "");
    uint32_t a = NGetTickCount();
    uint32_t b = NGetTickCount();
    EXPECT_GE(a, 1000u);
    EXPECT_GE(b, a);
}

// Both tick counts read the process clock, so a simulation that steps it
// steps every time rule of the engine.
TEST(NaviLog, TickCountsFollowTheManualProcessClock) {
    tamor_platform::ManualClockScope manual;
    uint32_t n = NGetTickCount();
    uint32_t v = _tamor_vi::VGetTickCount();
    tamor_platform::ProcessClock::Advance(30000);
    EXPECT_EQ(NGetTickCount() - n, 30000u);
    EXPECT_EQ(_tamor_vi::VGetTickCount() - v, 30000u);
}

}  // namespace
