#include "vi/vos/vsi/VError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace _tamor_vi;

int FailHere(const char* path) { return V_FAIL(7, "%s: broken at %d", path, 12); }

TEST(VLastFailure, RecordsCodePlaceAndMessageAndReturnsTheCode) {
    VClearLastFailure();
    EXPECT_EQ(VLastFailure().code, 0);
    EXPECT_STREQ(VLastFailure().message, "");
    const int line = __LINE__ - 6;  // the V_FAIL in FailHere
    EXPECT_EQ(FailHere("a/b.rp"), 7);
    EXPECT_EQ(VLastFailure().code, 7);
    EXPECT_STREQ(VLastFailure().file, "VError_test.cpp");
    EXPECT_EQ(VLastFailure().line, line);
    EXPECT_STREQ(VLastFailure().message, "a/b.rp: broken at 12");

    // Outside text is data, never a format; an overlong message is cut.
    const std::string percent = "%s%n%x";
    V_FAIL(1, "%s", percent.c_str());
    EXPECT_EQ(std::string(VLastFailure().message), percent);
    const std::string longText(2000, 'x');
    V_FAIL(1, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(VLastFailure().message), sizeof VLastFailure().message - 1);

    // Each failure counts, so a caller can tell a fresh one from an old one.
    const unsigned long before = VLastFailure().serial;
    VClearLastFailure();
    EXPECT_EQ(VLastFailure().serial, before);
    FailHere("x");
    EXPECT_GT(VLastFailure().serial, before);
}

TEST(VLastFailure, BelongsToItsThread) {
    VClearLastFailure();
    FailHere("main");
    std::string seen, own;
    std::thread t([&] {
        seen = VLastFailure().message;
        FailHere("worker");
        own = VLastFailure().message;
    });
    t.join();
    EXPECT_EQ(seen, "");
    EXPECT_EQ(own, "worker: broken at 12");
    EXPECT_STREQ(VLastFailure().message, "main: broken at 12");
}

}  // namespace
