// The basic operators at their edges, and the helpers against plain
// arithmetic.
#include "asr/BasicOp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "asr/ReportError.h"

namespace easr {
namespace {

// Each row runs its operator while the table is being built, and the loop below only compares. The
// overflow column matters as much as the value: abs_s and L_abs clamp their most negative input
// without raising the flag, while add, shl and L_mult raise it.
TEST(BasicOp, EdgesAsATable) {
    auto ov = [](auto f) {
        // Cleared for each row, because the operators only ever set it and one saturating row
        // would mark those after it.
        Overflow = false;
        // Stored first, so that the flag is read after the operator has run. The wide type holds
        // 16-bit, 32-bit and unsigned results alike.
        const long long v = f();
        return std::make_pair(v, Overflow);
    };
    // what, result, expected, saturated
    const struct {
        const char* what;
        std::pair<long long, bool> r;
        long long want;
        bool overflow;
    } cases[] = {
        {"add saturates up", ov([] { return add(30000, 10000); }), 32767, true},
        {"sub saturates down", ov([] { return sub(-30000, 10000); }), -32768, true},
        {"add plain", ov([] { return add(100, -300); }), -200, false},
        {"shl saturates", ov([] { return shl(0x4000, 2); }), 32767, true},
        {"shl negative count shifts right", ov([] { return shl(-64, -3); }), -8, false},
        {"shr negative count shifts left", ov([] { return shr(3, -2); }), 12, false},
        {"shr at most 15", ov([] { return shr(-5, 40); }), -1, false},
        {"mult of -1 by -1", ov([] { return mult(-32768, -32768); }), 32767, true},
        {"mult_r rounds", ov([] { return mult_r(3, 16384); }), 2, false},
        {"L_mult(-32768, -32768)", ov([] { return L_mult(-32768, -32768); }), 0x7FFFFFFF, true},
        {"L_add saturates", ov([] { return L_add(0x7FFFFFF0, 0x100); }), 0x7FFFFFFF, true},
        {"L_sub saturates", ov([] { return L_sub(INT32_MIN, 1); }), INT32_MIN, true},
        {"L_shl saturates", ov([] { return L_shl(0x40000000, 1); }), 0x7FFFFFFF, true},
        {"L_shl negative count", ov([] { return L_shl(-1024, -4); }), -64, false},
        {"L_shr at most 31", ov([] { return L_shr(-7, 50); }), -1, false},
        {"L_shr negative count", ov([] { return L_shr(5, -3); }), 40, false},
        {"norm_s(0)", ov([] { return norm_s(0); }), 0, false},
        {"norm_s(-1)", ov([] { return norm_s(-1); }), 15, false},
        {"norm_s(1)", ov([] { return norm_s(1); }), 14, false},
        {"norm_l(0)", ov([] { return norm_l(0); }), 0, false},
        {"norm_l(-1)", ov([] { return norm_l(-1); }), 31, false},
        {"norm_l(1)", ov([] { return norm_l(1); }), 30, false},
        {"abs_s of the most negative", ov([] { return abs_s(-32768); }), 32767, false},
        {"L_abs of the most negative", ov([] { return L_abs(INT32_MIN); }), 0x7FFFFFFF, false},
        {"extract_h", ov([] { return extract_h(0x12345678); }), 0x1234, false},
        {"extract_l", ov([] { return extract_l(0x12345678); }), 0x5678, false},
        {"round", ov([] { return round(0x00018000); }), 2, false},
        {"saturate", ov([] { return saturate(-70000); }), -32768, true},
        {"divide_s(n, n)", ov([] { return divide_s(1234, 1234); }), 32767, false},
        {"divide_s(1, 2)", ov([] { return divide_s(1, 2); }), 16384, false},
        {"ISqrt32 of a square", ov([] { return static_cast<long long>(ISqrt32(1u << 30)); }), 32768, false},
        {"ISqrt32 floors", ov([] { return static_cast<long long>(ISqrt32(99)); }), 9, false},
        {"ISqrt32 of the largest", ov([] { return static_cast<long long>(ISqrt32(0xFFFFFFFFu)); }), 65535, false},
        {"ICbrt32 of a cube", ov([] { return static_cast<long long>(ICbrt32(1000000)); }), 100, false},
        {"ICbrt32 floors", ov([] { return static_cast<long long>(ICbrt32(26)); }), 2, false},
        {"ICbrt32 of the largest", ov([] { return static_cast<long long>(ICbrt32(0xFFFFFFFFu)); }), 1625, false},
        {"Mpy_32_16 halves by one", ov([] { return Mpy_32_16(1 << 20, 16384); }), 1 << 19, false},
        {"MultQ 0.1 of Q9", ov([] { return MultQ(3277, 5120, 15, 9, 9); }), 512, false},
        {"Sqrt16 in Q6", ov([] { return Sqrt16(64 * 9, 6); }), 192, false},
        {"Sqrt16 of 0", ov([] { return Sqrt16(0, 6); }), 0, false},
        {"div_s_i", ov([] { return div_s_i(7, 2); }), (3 << 16) | 0x8000, false},
    };
    for (const auto& c : cases) {
        // The row's name is printed on failure, as all rows share these two checks.
        EXPECT_EQ(c.r.first, c.want) << c.what;
        EXPECT_EQ(c.r.second, c.overflow) << c.what;
    }
}

// Bad arguments must give 0, raise ArithmeticFault and leave their message as the last report,
// with the program still running.
TEST(BasicOp, DivisionErrorsAreReportedNotFatal) {
    // Reports go to a temporary file, which keeps the expected errors out of the test's output.
    std::FILE* sink = std::tmpfile();
    SetReportStream(sink);
    ArithmeticFault = false;
    EXPECT_EQ(divide_s(1, 0), 0);
    EXPECT_TRUE(ArithmeticFault);
    EXPECT_NE(LastReport().find("Division by 0 in divide_s(), Fatal error"), std::string::npos);
    // Lowered by hand, since a successful division does not clear it either.
    ArithmeticFault = false;
    EXPECT_EQ(divide_s(-1, 5), 0);
    EXPECT_NE(LastReport().find("Division Error in divide_s() : num or denom is below zero!"), std::string::npos);
    EXPECT_EQ(div_s_i(5, 0), 0);
    EXPECT_NE(LastReport().find("Division by 0 in div_s_i(), Fatal error"), std::string::npos);
    EXPECT_TRUE(ArithmeticFault);
    ArithmeticFault = false;
    // The stream is reset before the file is closed, so that no later report writes to a closed
    // file.
    SetReportStream(nullptr);
    std::fclose(sink);
}

TEST(BasicOp, LogarithmsMatchTheFormula) {
    // The inputs cover exact powers of two, values between them and both ends of the positive
    // range.
    for (int32_t x : {1, 2, 3, 10, 1000, 65536, 123456789, 0x7FFFFFFF}) {
        // The result is cut, not rounded, so it may fall almost one whole unit short: 0x7FFFFFFF
        // gives 15871 where the formula is just under 15872.
        EXPECT_NEAR(Log2Q9(x), 512 * std::log2(static_cast<double>(x)), 1.01) << x;
        Word16 e = 0, f = 0;
        Log2Norm(x, &e, &f);
        // The fraction counts in units of 1/32768, so the tolerance is two units.
        EXPECT_NEAR(e + f / 32768.0, std::log2(static_cast<double>(x)), 1.0 / 16384) << x;
    }
    // Below 1: the previous result again; Log2Norm gives 0 and 0.
    const int32_t before = Log2Q9(1024);
    // Log2Q9(1024) is 10 x 512 = 5120, and the call with 0 returns that again.
    EXPECT_EQ(Log2Q9(0), before);
    // Starting from 5 shows that the zeros are really written and not left over.
    Word16 e = 5, f = 5;
    Log2Norm(0, &e, &f);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(f, 0);
}

TEST(BasicOp, BlockNormFillsTheWord) {
    Word16 a[3] = {100, -200, 50};
    // The magnitudes 100, 199 (the complement of -200) and 50 combine to 247, which needs 7 shifts
    // to reach 0x4000 or more; -200 x 128 is then -25600.
    EXPECT_EQ(BlockNorm16(a, 3), 7);
    EXPECT_EQ(a[1], -25600);
    Word32 b[2] = {3, -1};
    // Here -1 adds nothing to the peak, so 3 alone decides: 29 shifts bring it to 0x60000000.
    EXPECT_EQ(BlockNorm32(b, 2), 29);
    Word16 z[4] = {};
    // An all-zero buffer has no top bit to move and reports a shift of 0.
    EXPECT_EQ(BlockNorm16(z, 4), 0);
}

}  // namespace
}  // namespace easr
