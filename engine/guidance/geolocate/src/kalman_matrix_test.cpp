/*
 * Tests the matrix functions on small cases whose results can be worked out by hand, and checks
 * that broken conditions return false and are logged. Matrices come from a helper object that
 * frees them when the test ends. Tests that search the log text raise the log level first and
 * capture standard output around the failing calls.
 */
#include "engine/guidance/geolocate/src/kalman_matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vi/vos/vsi/VLog.h"

namespace {

using namespace navi;

// The conditions are reported through the engine log, whose lines are debug
// lines: shown while one of these lives.
struct DebugLog {
    DebugLog() { _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kDebug); }
    // Sets the info level outright instead of restoring an earlier one, so nesting two of these
    // would end the debug output with the inner one.
    ~DebugLog() { _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kInfo); }
};

// Frees its matrices at the end of a test.
struct Matrices {
    // Holds copies of the records that share their rows with the test's own variables, so a test
    // must not free a matrix it got from here.
    std::vector<Matrix> all;
    Matrix operator()(int r, int c) {
        all.push_back(alloc_matrix(r, c));
        return all.back();
    }
    ~Matrices() {
        for (auto& m : all) free_matrix(m);
    }
};

TEST(KalmanMatrix, FreshMatrixHoldsZeros) {
    Matrices mk;
    Matrix m = mk(4, 1);
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(m.rows, 4);
    EXPECT_EQ(m.cols, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.data[i][0], 0.0);
    // Captured only to keep a possible log line out of the test output; the text is dropped.
    testing::internal::CaptureStdout();
    Matrix bad = alloc_matrix(0, 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bad.data, nullptr);
    // Freeing a matrix that was never allocated must do nothing.
    free_matrix(bad);
}

TEST(KalmanMatrix, InverseCases) {
    Matrices mk;
    {
        // A zero pivot: the rows are swapped.
        Matrix in = mk(2, 2), out = mk(2, 2);
        set_matrix(in, 0, 1, 1, 0);
        ASSERT_TRUE(destructive_invert_matrix(in, out));
        EXPECT_EQ(out.data[0][0], 0.0);
        EXPECT_EQ(out.data[0][1], 1.0);
        EXPECT_EQ(out.data[1][0], 1.0);
        EXPECT_EQ(out.data[1][1], 0.0);
        // The input is left as the identity.
        EXPECT_EQ(in.data[0][0], 1.0);
        EXPECT_EQ(in.data[0][1], 0.0);
        EXPECT_EQ(in.data[1][1], 1.0);
    }
    {
        Matrix in = mk(2, 2), out = mk(2, 2);
        // Row 1 is twice row 0. Clearing column 0 leaves 4 - 2 x 2 = 0 as the second pivot, with
        // no lower row to swap in.
        set_matrix(in, 1, 2, 2, 4);
        EXPECT_FALSE(destructive_invert_matrix(in, out));
    }
    {
        // A general 4 x 4: the inverse times the original is the identity.
        const double v[16] = {4, 1, 0, 2, 1, 3, 1, 0, 0, 1, 5, 1, 2, 0, 1, 6};
        Matrix in = mk(4, 4), keep = mk(4, 4), out = mk(4, 4), prod = mk(4, 4);
        set_matrix_values(in, v, 16);
        // The inversion destroys in, so the product below needs a second copy of the values.
        set_matrix_values(keep, v, 16);
        ASSERT_TRUE(destructive_invert_matrix(in, out));
        ASSERT_TRUE(multiply_matrix(keep, out, prod));
        // Divisions in the elimination round, so the product is compared within a tolerance, not
        // exactly.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(prod.data[i][j], i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
    }
}

TEST(KalmanMatrix, ProductsAndSums) {
    DebugLog debug;
    Matrices mk;
    Matrix a = mk(3, 3), b = mk(3, 1), c = mk(3, 1), wrong = mk(3, 3);
    set_matrix(a, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    // Each product is the row's first value minus its third: 1 - 3, 4 - 6 and 7 - 9 all give -2.
    set_matrix(b, 1, 0, -1);
    ASSERT_TRUE(multiply_matrix(a, b, c));
    EXPECT_EQ(c.data[0][0], -2.0);
    EXPECT_EQ(c.data[1][0], -2.0);
    EXPECT_EQ(c.data[2][0], -2.0);

    testing::internal::CaptureStdout();
    // The row counts agree here, so the column test, 1 against 3, is the first to fail and the one
    // logged.
    EXPECT_FALSE(multiply_matrix(a, b, wrong));
    // The shapes all fit; the call is refused only because the result is also an operand.
    EXPECT_FALSE(multiply_matrix(a, a, a));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("multiply_matrix: engine/guidance/geolocate/src/kalman_matrix: b.cols == c.cols"), std::string::npos)
        << log;

    Matrix s = mk(3, 3);
    ASSERT_TRUE(add_matrix(a, a, s));
    EXPECT_EQ(s.data[2][1], 16.0);
    testing::internal::CaptureStdout();
    // a and b both have three rows, so the failure is first seen in the columns, 3 against 1.
    EXPECT_FALSE(add_matrix(a, b, s));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("a.cols == b.cols"), std::string::npos);
}

TEST(KalmanMatrix, ArgumentConditionsAreReported) {
    DebugLog debug;
    Matrices mk;
    Matrix m = mk(2, 3);
    Matrix none = {0, 0, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(set_identity_matrix(m));
    EXPECT_FALSE(set_matrix(m, 1, 2, 3));  // six values needed
    EXPECT_FALSE(swap_rows(m, 1, 1));
    // Row 2 is one past the end of a two-row matrix.
    EXPECT_FALSE(swap_rows(m, 0, 2));
    EXPECT_FALSE(scale_row(m, 0, 0.0));
    EXPECT_FALSE(shear_row(m, 0, 0, 2.0));
    EXPECT_FALSE(set_identity_matrix(none));
    // The shape is tested before the shared data, so the log names the squareness condition
    // although input and output are the same matrix.
    EXPECT_FALSE(destructive_invert_matrix(m, m));
    std::string log = testing::internal::GetCapturedStdout();
    for (const char* cond : {"m.rows == m.cols", "r1 != r2", "scalar != 0.0", "m.data != NULL", "input.rows == input.cols"})
        EXPECT_NE(log.find(cond), std::string::npos) << cond;

    // Swapping gives {4, 5, 6} and {1, 2, 3}; halving the first gives {2, 2.5, 3}; taking it twice
    // from the second leaves {-3, -3, -3}.
    ASSERT_TRUE(set_matrix(m, 1, 2, 3, 4, 5, 6));
    ASSERT_TRUE(swap_rows(m, 0, 1));
    ASSERT_TRUE(scale_row(m, 0, 0.5));
    ASSERT_TRUE(shear_row(m, 1, 0, -2.0));
    EXPECT_EQ(m.data[0][0], 2.0);
    EXPECT_EQ(m.data[0][2], 3.0);
    EXPECT_EQ(m.data[1][0], -3.0);
    EXPECT_EQ(m.data[1][2], -3.0);
}

}  // namespace
