// Version strings of the data and the application.
#include "QNaviTool.h"

#include <gtest/gtest.h>

TEST(Versions, ComparedNumberByNumber) {
    // columns: a, b, compareVersions(a, b)
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"2.10", "2.1", 1},   {"2.1", "2.10", -1}, {"2.1", "2.1.0", 0}, {"2.9", "2.10", -1},
        {"0.1.0", "2.1", -1}, {"3", "2.99.99", 1}, {"", "0", 0},        {"2.1b", "2.1", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(qnavi::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}
