// The number-and-unit label: distances and durations as the driver reads
// them, the paired duration, and the layout of the two labels.
#include "app/navigation/QNaviDistTimeView.h"

#include <gtest/gtest.h>

namespace {

// The values sit on both sides of each change of unit, such as 999 and 1,000 m or 3,599 and 3,600
// s, and of the point where the tenth appears, 1,099 and 1,100 m.
TEST(QNaviDistTimeView, FormatsDistancesAndDurations) {
    // Columns: type, value, number, unit.
    const struct {
        int type, value;
        const char *number, *unit;
    } cases[] = {
        {0, 0, "0", "米"},          {0, 999, "999", "米"},    {0, 1000, "1", "公里"},     {0, 1099, "1", "公里"},
        {0, 1100, "1.1", "公里"},   {0, 1999, "1.9", "公里"}, {0, 99999, "99.9", "公里"}, {0, 100000, "100", "公里"},
        {0, 123456, "123", "公里"}, {1, 59, "59", "秒"},      {1, 60, "1", "分"},         {1, 3599, "59", "分"},
        {1, 3600, "1", "小时"},     {1, 86399, "23", "小时"}, {1, 86400, "1", "天"},
    };
    for (const auto& c : cases) {
        QNaviDistTimeView v(c.type);
        v.setNumericValue(c.value);
        EXPECT_EQ(v.numericLabel()->text(), c.number) << c.type << " " << c.value;
        EXPECT_EQ(v.unitLabel()->text(), c.unit) << c.type << " " << c.value;
        EXPECT_EQ(v.getRemainDist(), std::string(c.number) + c.unit);
    }
}

TEST(QNaviDistTimeView, NegativeValuesAndOtherTypesKeepTheTexts) {
    QNaviDistTimeView v(0);
    v.setNumericValue(1500);
    // Returns before touching the labels, so the 1.5 from 1,500 m must remain.
    v.setNumericValue(-1);
    EXPECT_EQ(v.getRemainDist(), "1.5公里");
    // Type 7 matches neither branch of the formatter, so 20 finds no unit and the texts are kept.
    v.setCalcType(7);
    v.setNumericValue(20);
    EXPECT_EQ(v.getRemainDist(), "1.5公里");
}

TEST(QNaviDistTimeView, LabelsSitSideBySideOnOneBottom) {
    QNaviDistTimeView v(0);
    // The 5 x 5 size is there to be replaced, while the origin (10, 20) has to survive the resize.
    v.setFrame(tamor_platform::Rect(10, 20, 5, 5));
    v.setNumericValue(123456);
    const auto n = v.numericLabel()->frame(), u = v.unitLabel()->frame(), f = v.frame();
    EXPECT_EQ(f.x(), 10);
    EXPECT_EQ(f.y(), 20);
    EXPECT_EQ(f.width(), n.width() + u.width() + 1);
    EXPECT_EQ(f.height(), std::max(n.height(), u.height()));
    EXPECT_EQ(n.x(), 0);
    EXPECT_EQ(u.x(), n.width() + 1);
    EXPECT_EQ(n.y() + n.height(), f.height());
    EXPECT_EQ(u.y() + u.height(), f.height());
    // Without different heights the two bottom checks above would also pass for labels aligned at
    // the top.
    EXPECT_LT(u.height(), n.height());
}

// 90,061 s is one day, one hour, one minute and one second, of which only the first two are shown.
// Totals under an hour, such as 1,500 s, have no second text even where seconds could be left
// over.
TEST(QNaviDistTimeView, PairedDurationShowsTheTwoLargestUnits) {
    // Columns: seconds, first text, second text ("" hidden).
    const struct {
        int t;
        const char *first, *second;
    } cases[] = {
        {3725, "1小时", "2分"}, {3630, "1小时", ""}, {90061, "1天", "1小时"},
        {1500, "25分", ""},     {86400, "1天", ""},  {45, "45秒", ""},
    };
    for (const auto& c : cases) {
        QNaviDistTimeView a(1), b(1);
        QNaviDistTimeView::setPairedDuration(a, b, c.t);
        EXPECT_FALSE(a.hidden());
        EXPECT_EQ(a.getRemainDist(), c.first) << c.t;
        // The second text is compared only when one is expected; otherwise the hidden flag alone
        // decides.
        if (*c.second) EXPECT_EQ(b.getRemainDist(), c.second) << c.t;
        EXPECT_EQ(b.hidden(), !*c.second) << c.t;
    }
}

}  // namespace
