// The guidance page's tips: the notice tip taking the junction picture
// away, the planning box that stays while it loads and closes a second
// after, the route summary's three seconds restarted by every refresh, its
// zero values, the warning gauges' column and what each gauge shows and
// draws.
#include "app/navigation/QNaviTipsPanels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStyle.h"
#include "app/navigation/PanelImages_test.h"
#include "app/navigation/QNaviExpandRoadView.h"
#include "platform/clock/ProcessClock.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::Color;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::RunLoop;

// The store is a process-wide singleton, so a key left behind would change the next test. A key
// that a new test writes has to be added here, including keys of other panels such as the turn
// panel's.
const char* const kTipsKeys[] = {"q_navi_notice_tips_view_hidden",
                                 "q_navi_notice_tips_view_text",
                                 "q_navi_notice_tips_view_loading",
                                 "q_navi_mb_notice_tips_view_hidden",
                                 "q_navi_mb_notice_tips_view_text",
                                 "q_navi_mb_notice_tips_view_loading",
                                 "q_navi_mb_notice_tips_view_close_button_hidden",
                                 "q_navi_summary_view_hidden",
                                 "q_navi_summary_distance",
                                 "q_navi_summary_time",
                                 "q_navi_summary_address",
                                 "q_navi_extend_tips_hidden",
                                 "q_navi_extend_tips_array",
                                 "q_navi_turn_around_hidden",
                                 "q_navi_expand_road_view_hidden",
                                 "q_navi_expand_settohidden"};

// Counts the reports, so that the tests can tell a single close from a repeated one.
struct TipsDelegate : QNaviPanelDelegate {
    int summaryCloses = 0, boxCloses = 0, closeButtons = 0;
    void onSummaryViewClicked() override { ++summaryCloses; }
    void onMBNoticeTipsViewClicked() override { ++boxCloses; }
    void onMBNoticeTipsViewCloseClicked() override { ++closeButtons; }
};

// Each test builds its panel as a local, writes keys as the model would, posts a refresh and reads
// the views. The fixture's members outlive those locals.
class TipsPanels : public ::testing::Test {
protected:
    TipsPanels() : package_("TAMOR_APP_PACKAGE", navigation_test::PanelImagesFolder().c_str()) {}
    void SetUp() override { Clear(); }
    void TearDown() override {
        // The junction test can end with the slide still under way; finishing it first keeps it
        // out of the next test.
        tamor_platform::View::FinishAnimations();
        Clear();
    }
    static void Clear() {
        for (const char* k : kTipsKeys) G().removeValueForKey(k);
    }
    static QMutableDictionary& G() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
    // Writes strings, so flags set this way are "0" or "1". The tests store other flags as
    // booleans, and the panels read both forms.
    static void Set(const char* key, const std::string& v) { G().setValue(PlistValue(v), key); }
    static void SetInt(const char* key, int v) { G().setValue(PlistValue::Integer(v), key); }
    // Posts without names, so that all the panels refresh, unlike the notice tip's own post, which
    // names the junction picture.
    static void RefreshAll() { NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews); }
    static void Wait(uint64_t ms) { RunLoop::Main().RunFor(ms); }
    // A warning entry as the model writes it.
    static PlistValue Tip(int type, const char* name, int speed, double progress, bool isUpdate = false) {
        PlistValue::Dictionary d;
        // The panel does not read type or name itself; it hands the whole entry to imageWithObject
        // to find the picture.
        d["type"] = PlistValue::Integer(type);
        d["name"] = PlistValue(std::string(name));
        // A thousand times the number shown, with -1 for a warning that has no limit.
        d["speed"] = PlistValue::Integer(speed);
        d["progress"] = PlistValue::Real(progress);
        d["isUpdate"] = PlistValue::Boolean(isUpdate);
        return PlistValue(d);
    }

    // Time starts at 1000 on a manual clock, so the waits below need not take real time.
    tamor_platform::ManualClockScope clock_{1000};
    tamor_test::ScopedEnv package_;
    TipsDelegate delegate_;
};

TEST_F(TipsPanels, ANoticeTipTakesTheJunctionPictureAway) {
    QNaviNoticeTipsView tip;
    auto page = tamor_platform::View::Make<tamor_platform::View>(Rect(0, 0, 320, 480));
    auto shown = tamor_platform::View::Make<QNaviExpandRoadView>();
    page->AddSubview(shown);
    QNaviExpandRoadView& junction = *shown;
    junction.SetHidden(false);
    // Both junction keys start as "0", so the tip finds the picture showing. Without the first of
    // them the missing key would count as hidden, and the tip would leave the picture alone.
    Set("q_navi_expand_road_view_hidden", "0");
    Set("q_navi_expand_settohidden", "0");
    Set("q_navi_notice_tips_view_hidden", "0");
    Set("q_navi_notice_tips_view_text", "GPS信号弱");
    G().setValue(PlistValue::Boolean(true), "q_navi_notice_tips_view_loading");
    // One post covers both steps: the tip refreshes, and its nested post makes the junction
    // picture slide away before this call returns.
    RefreshAll();
    EXPECT_FALSE(tip.hidden());
    EXPECT_EQ(tip.tipsLabel()->text(), "GPS信号弱");
    EXPECT_TRUE(tip.indicator()->isAnimating());
    EXPECT_FALSE(tip.indicator()->hidden());
    // The picture slid away and the store says so.
    EXPECT_TRUE(junction.hidden());
    // The view counts as hidden while its animation is still attached, so both checks are needed
    // to tell a slide from a plain hide.
    EXPECT_TRUE(junction.HasAnimation("hideExpandRoadView"));
    EXPECT_TRUE(G().boolValueForKey("q_navi_expand_road_view_hidden", false));
    // 0.2 W to 0.8 W, under the turn panel while it is shown.
    EXPECT_EQ(tip.frame(), Rect(64, 20, 192, 36));
    Set("q_navi_turn_around_hidden", "0");
    G().setValue(PlistValue::Boolean(false), "q_navi_notice_tips_view_loading");
    RefreshAll();
    // The turn panel moves the centre from y = 38 to 138, and half the height of 36 comes off: 138
    // - 18 = 120.
    EXPECT_EQ(tip.frame(), Rect(64, 120, 192, 36));
    EXPECT_FALSE(tip.indicator()->isAnimating());
    EXPECT_TRUE(tip.indicator()->hidden());
    // With no text stored, the default.
    G().removeValueForKey("q_navi_notice_tips_view_text");
    RefreshAll();
    EXPECT_EQ(tip.tipsLabel()->text(), "GPS获取中哦,亲");
}

TEST_F(TipsPanels, ALoadingBoxStaysAndClosesASecondAfterLoadingEnds) {
    QNaviMBNoticeTipsView box;
    // The delegate has to be a QNaviPanelDelegate, since the box finds it by a dynamic_cast and
    // reports nothing when that gives null.
    box.setDelegate(&delegate_);
    Set("q_navi_mb_notice_tips_view_hidden", "0");
    Set("q_navi_mb_notice_tips_view_text", "重新算路中...");
    G().setValue(PlistValue::Boolean(true), "q_navi_mb_notice_tips_view_loading");
    G().setValue(PlistValue::Boolean(false), "q_navi_mb_notice_tips_view_close_button_hidden");
    RefreshAll();
    // From the 320 by 480 screen: (320 - 180) / 2 = 70 across and (480 - 50) / 2 - 80 = 135 down.
    EXPECT_EQ(box.frame(), Rect(70, 135, 180, 50));
    EXPECT_FALSE(box.closeButton()->hidden());
    EXPECT_TRUE(box.indicator()->isAnimating());
    // Five times the closing delay, which shows that no close was armed while the loading flag was
    // set.
    Wait(5000);
    EXPECT_FALSE(box.hidden());
    // The result: loading off, refreshed.
    Set("q_navi_mb_notice_tips_view_text", "偏航规划成功");
    G().setValue(PlistValue::Boolean(false), "q_navi_mb_notice_tips_view_loading");
    RefreshAll();
    EXPECT_EQ(box.tipsLabel()->text(), "偏航规划成功");
    // The two waits bracket the delay of 1000 ms, counted from the refresh above: still open at
    // 900, closed by 1100.
    Wait(900);
    EXPECT_FALSE(box.hidden());
    Wait(200);
    EXPECT_TRUE(box.hidden());
    // The box writes its own key on closing. That is why the refresh below, which reads the key
    // again, does not reopen it or arm another close.
    EXPECT_EQ(G().stringValueForKey("q_navi_mb_notice_tips_view_hidden", "", 2), "1");
    EXPECT_EQ(delegate_.boxCloses, 1);
    // Closed, the next refresh leaves it closed; the close button reports.
    RefreshAll();
    Wait(2000);
    EXPECT_TRUE(box.hidden());
    EXPECT_EQ(delegate_.boxCloses, 1);
    // The action is sent straight to the button, so the hidden box does not matter. It raises only
    // the button's count, as the handler does not close the box.
    box.closeButton()->SendActions(tamor_platform::kTouchUpInside);
    EXPECT_EQ(delegate_.closeButtons, 1);
    box.setDelegate(nullptr);
}

TEST_F(TipsPanels, EveryRefreshRestartsTheSummarysThreeSeconds) {
    QNaviSummaryView summary;
    summary.setDelegate(&delegate_);
    Set("q_navi_summary_view_hidden", "0");
    // 12345 m is shown in kilometres to one decimal, 12.3. The 3720 s below are 3600 + 120, which
    // fills both time views.
    SetInt("q_navi_summary_distance", 12345);
    SetInt("q_navi_summary_time", 3720);
    // The spaces on either side are part of the test: the label is expected without them.
    Set("q_navi_summary_address", "  West Gate  ");
    RefreshAll();
    EXPECT_FALSE(summary.hidden());
    EXPECT_EQ(summary.distText()->getRemainDist(), "12.3公里");
    EXPECT_EQ(summary.timeText1()->getRemainDist(), "1小时");
    EXPECT_EQ(summary.timeText2()->getRemainDist(), "2分");
    EXPECT_EQ(summary.addressLabel()->text(), "West Gate");
    // Centred box; the labels in a row after the title.
    EXPECT_EQ(summary.bkImageView()->frame(), Rect(45, 191.5, 230, 97));
    const Rect title = summary.textLabel()->frame(), dist = summary.distText()->frame();
    EXPECT_EQ(title.origin, (Point{15, 10}));
    EXPECT_EQ(dist.origin, (Point{title.width() + 20, 5}));
    // Positions are checked against the neighbour's edge and not as fixed numbers, because the
    // widths depend on the font.
    EXPECT_EQ(summary.timeText1()->frame().x(), dist.maxX() + 5);
    EXPECT_EQ(summary.timeText2()->frame().x(), summary.timeText1()->frame().maxX() + 5);
    // Six seconds pass in all, twice the closing delay, but never more than two since the last
    // refresh. If a refresh left the old delayed call in place, the summary would close in the
    // second round.
    for (int i = 0; i < 3; ++i) {
        Wait(2000);
        RefreshAll();
    }
    EXPECT_FALSE(summary.hidden());
    EXPECT_EQ(delegate_.summaryCloses, 0);
    // Counted from the loop's last refresh: open at 2900 ms, closed by 3100.
    Wait(2900);
    EXPECT_FALSE(summary.hidden());
    Wait(200);
    EXPECT_TRUE(summary.hidden());
    EXPECT_EQ(G().stringValueForKey("q_navi_summary_view_hidden", "", 2), "1");
    EXPECT_EQ(delegate_.summaryCloses, 1);
    // A tap closes it at once.
    Set("q_navi_summary_view_hidden", "0");
    RefreshAll();
    summary.singleTap();
    EXPECT_TRUE(summary.hidden());
    EXPECT_EQ(delegate_.summaryCloses, 2);
    // Goes past the three seconds armed by the last refresh. The count stays at 2 because the tap
    // cancelled that call.
    Wait(4000);
    EXPECT_EQ(delegate_.summaryCloses, 2);
    summary.setDelegate(nullptr);
}

TEST_F(TipsPanels, SummaryZeroAndMissingValues) {
    // No delegate is set and no time passes, so only the texts are under test here.
    QNaviSummaryView summary;
    Set("q_navi_summary_view_hidden", "0");
    // Columns: stored distance and time (missing when INT32_MIN), shown.
    const struct {
        int dist, time;
        const char *distText, *timeText;
    } cases[] = {
        {0, 0, "0米", "0秒"},
        {-20, -5, "0米", "0秒"},
        {850, 59, "850米", "59秒"},
        {INT32_MIN, INT32_MIN, "0米", "0秒"},
    };
    // All the rows share one summary, so each also checks the step from the row before. The first
    // shows that 0 is written to a fresh view, the second that negative values clamp to the same
    // text, and the last that removed keys replace 850 and 59 with zeros.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distText);
        // INT32_MIN only marks the row and is never stored.
        if (c.dist == INT32_MIN) {
            G().removeValueForKey("q_navi_summary_distance");
            G().removeValueForKey("q_navi_summary_time");
        } else {
            SetInt("q_navi_summary_distance", c.dist);
            SetInt("q_navi_summary_time", c.time);
        }
        RefreshAll();
        EXPECT_EQ(summary.distText()->getRemainDist(), c.distText);
        EXPECT_EQ(summary.timeText1()->getRemainDist(), c.timeText);
        // Each of these times fits in one unit, so the second time view has nothing to show.
        EXPECT_TRUE(summary.timeText2()->hidden());
    }
    // No address was ever stored in this test, so the default appears.
    EXPECT_EQ(summary.addressLabel()->text(), "未知地点");
}

TEST_F(TipsPanels, WarningGaugesColumn) {
    QNaviExtendTipsView tips;
    Set("q_navi_extend_tips_hidden", "0");
    // Columns: entries, the panel's height (0: empty).
    const struct {
        int n;
        double height;
    } cases[] = {{1, 45}, {2, 99}, {3, 153}, {4, 0}, {0, 0}};
    // One panel goes through all the counts in turn. The step from 3 to 4 checks that gauges
    // already in use collapse again, not just that new ones stay empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        PlistValue::Array a;
        for (int i = 0; i < c.n; ++i) a.push_back(Tip(i, "tunnel", -1, 0.1 * i));
        G().setValue(PlistValue(a), "q_navi_extend_tips_array");
        RefreshAll();
        EXPECT_EQ(tips.frame().height(), c.height);
        for (int i = 0; i < 3; ++i) {
            const bool used = c.height > 0 && i < c.n;
            // Gauges are 54 apart, 45 for the circle and 9 for the gap, so the third starts at 108
            // and ends at 153.
            EXPECT_EQ(tips.imageView(i)->frame(), used ? Rect(0, 54 * i, 45, 45) : Rect()) << i;
        }
    }
    // Left of the screen, below the turn panel while it shows; away while
    // the junction picture is shown.
    G().setValue(PlistValue(PlistValue::Array{Tip(1, "tunnel", -1, 0.5)}), "q_navi_extend_tips_array");
    RefreshAll();
    EXPECT_EQ(tips.frame(), Rect(6, 57, 45, 45));
    Set("q_navi_turn_around_hidden", "0");
    RefreshAll();
    EXPECT_EQ(tips.frame(), Rect(6, 177, 45, 45));
    EXPECT_FALSE(tips.hidden());
    // The panel's own hidden key is still "0" here, so it is the junction picture alone that hides
    // the column.
    Set("q_navi_expand_road_view_hidden", "0");
    RefreshAll();
    EXPECT_TRUE(tips.hidden());
}

TEST_F(TipsPanels, AGaugeShowsTheCameraAndItsLimitOrNoNumber) {
    QNaviExtendTipsView tips;
    Set("q_navi_extend_tips_hidden", "0");
    // The three entries cover a two-digit limit, no limit and a three-digit limit, in the order of
    // the gauges from the top.
    G().setValue(PlistValue(PlistValue::Array{Tip(8, "othercamera", 60000, 0.3), Tip(3, "tunnel", -1, 0.6),
                                              Tip(9, "bridge", 120000, 0.1)}),
                 "q_navi_extend_tips_array");
    RefreshAll();
    // The panel keeps the same three gauges for its whole life, so this reference still holds
    // after the second refresh and can show what an update leaves unchanged.
    const QNaviCircularProgressView& camera = *tips.imageView(0);
    ASSERT_TRUE(camera.bgImage());
    EXPECT_EQ(camera.bgImage()->pixels(), qnavi::loadImage("limitcamera")->pixels());
    EXPECT_FALSE(camera.textView()->hidden());
    EXPECT_EQ(camera.textView()->text(), "60");
    EXPECT_EQ(camera.textView()->fontSize(), 24);
    EXPECT_EQ(camera.layer().trackColor, QNaviStyle::getNaviExtendTipsViewProgressColor());
    const QNaviCircularProgressView& tunnel = *tips.imageView(1);
    // The speed of -1 becomes 0 when divided by 1000, and a gauge given 0 hides its number.
    EXPECT_TRUE(tunnel.textView()->hidden());
    EXPECT_EQ(tunnel.bgImage()->pixels(), qnavi::loadImage("tunnel")->pixels());
    // Three digits take the small size.
    EXPECT_EQ(tips.imageView(2)->textView()->text(), "120");
    EXPECT_EQ(tips.imageView(2)->textView()->fontSize(), 15);
    // An update keeps the picture and the number, moves the progress.
    G().setValue(PlistValue(PlistValue::Array{Tip(8, "", -1, 0.4, true)}), "q_navi_extend_tips_array");
    RefreshAll();
    // The update carries a speed of -1, which would have hidden the number if it had been applied;
    // the 60 comes from the first refresh.
    EXPECT_EQ(camera.textView()->text(), "60");
    EXPECT_FALSE(camera.textView()->hidden());
    EXPECT_FLOAT_EQ(camera.progress(), 0.4f);
    EXPECT_EQ(camera.bgImage()->pixels(), qnavi::loadImage("limitcamera")->pixels());
}

// The colour drawn at a point of the gauge (points; 2 pixels a point).
Color At(const tamor_platform::Canvas& c, double x, double y) {
    const auto& px = const_cast<tamor_platform::Canvas&>(c).pixels();
    // Four bytes a pixel, row by row. On the 90-pixel canvas the point (22.5, 22.5) is pixel (45,
    // 45), so its index is (45 * 90 + 45) * 4 = 16380.
    const size_t i = (static_cast<size_t>(y * 2) * c.pixelWidth() + static_cast<size_t>(x * 2)) * 4;
    return Color::Rgb(px[i], px[i + 1], px[i + 2]);
}

TEST_F(TipsPanels, AGaugeFillsClockwiseFromTheTopAndRisesSmoothly) {
    QNaviCircularProgressView gauge(Rect(0, 0, 45, 45));
    const Color red = Color::Rgb(242, 29, 29);
    gauge.setTrackColor(red);
    gauge.setTintColor(Color::Rgb(0, 0, 255));
    auto draw = [&] {
        // 45 points at 2 pixels a point make 90 pixels a side, the scale that At assumes.
        tamor_platform::Canvas c(90, 90, 2);
        gauge.Draw(c);
        return c;
    };
    // Points 12 from the centre in the middle of each quarter, clockwise
    // from the top right; r = 19.5.
    const double o = 12 / std::sqrt(2.0);
    const Point quarter[4] = {{22.5 + o, 22.5 - o}, {22.5 + o, 22.5 + o}, {22.5 - o, 22.5 + o}, {22.5 - o, 22.5 - o}};
    // Columns: progress set, quarters in the track colour.
    const struct {
        float progress;
        int quarters;
    } cases[] = {{0.25f, 1}, {0.5f, 2}, {1.5f, 4}, {0.1f, 0}, {-1, 0}};
    // The samples lie at 45, 135, 225 and 315 degrees from the top, and one turns red once the
    // sweep passes it. Progress 0.25 sweeps 90 degrees and reaches only the first, while 0.1
    // sweeps 36 and reaches none. Values outside 0 to 1 are clamped, so 1.5 fills the circle and
    // -1 empties it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        gauge.setProgress(c.progress);
        // Longer than the quarter second of a rising sweep, so the final state is drawn.
        Wait(300);
        EXPECT_FALSE(gauge.animating());
        const auto canvas = draw();
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(At(canvas, quarter[q].x, quarter[q].y), q < c.quarters ? red : Color::Rgb(0, 0, 255)) << q;
        // Outside the circle nothing is drawn.
        EXPECT_EQ(const_cast<tamor_platform::Canvas&>(canvas).pixels()[3], 0);
    }
    // The last row set -1, so this checks the clamped value itself and gives the sweep below its
    // start at 0.
    EXPECT_FLOAT_EQ(gauge.progress(), 0);
    // Rising sweeps over a quarter second; falling is drawn at once.
    gauge.setProgress(0.8f);
    EXPECT_TRUE(gauge.animating());
    EXPECT_FLOAT_EQ(gauge.layer().presentationProgress, 0);
    Wait(120);
    // The bounds are wide on purpose of the check: roughly halfway through the sweep, any value
    // clearly between 0 and 0.8 will do, whatever the curve.
    EXPECT_GT(gauge.layer().presentationProgress, 0.1f);
    EXPECT_LT(gauge.layer().presentationProgress, 0.7f);
    Wait(200);
    EXPECT_FALSE(gauge.animating());
    EXPECT_FLOAT_EQ(gauge.layer().presentationProgress, 0.8f);
    // Set with no wait afterwards, so the drawn value has to follow within the call itself.
    gauge.setProgress(0.2f);
    EXPECT_FALSE(gauge.animating());
    EXPECT_FLOAT_EQ(gauge.layer().presentationProgress, 0.2f);
}

}  // namespace
