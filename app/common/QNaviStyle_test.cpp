/*
 * Checks the digit count, emoji, folder and clock tools, then the day and night style with its
 * colours and its loaded and composed pictures, largely through tables of inputs and expected
 * results. The style tests share a fixture that puts up a window and navigation stack, because the
 * style reads the key window and a process-wide store. Folders are redirected to temporary ones
 * through environment variables, which have to be set before the code under test asks for a path.
 * Test pictures differ in pixel width, so a width tells which file was opened.
 */
#include "app/common/QNaviStyle.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviTool.h"
#include "platform/device/Device.h"
#include "platform/ui/Window.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

using namespace qnavi;
using tamor_platform::Image;
using tamor_platform::ViewController;

// Zero has no digits by this count. INT32_MIN is there because its magnitude, 2147483648, does not
// fit in 32 bits.
TEST(QNaviTool, DigitCounts) {
    // number, digits
    const struct {
        int32_t n;
        int digits;
    } cases[] = {{-12345, 5}, {0, 0}, {9, 1}, {10, 2}, {INT32_MAX, 10}, {INT32_MIN, 10}};
    for (const auto& c : cases) EXPECT_EQ(QNaviTool::getCountForDigit(c.n), c.digits) << c.n;
}

// The rows cover the detector's separate paths: single units by range, surrogate pairs by code
// point, and longer sequences by their second unit. The flag is one sequence of four units, judged
// by its first pair.
TEST(QNaviTool, Emoji) {
    // text, holds an emoji
    const struct {
        const char* text;
        bool emoji;
    } cases[] = {
        {"abc123", false},
        {"前方右转", false},
        {"1\u20E3", true},                           // keycap one
        {"a\xF0\x9F\x98\x80", true},                 // U+1F600
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", true},  // a flag: U+1F1E8 U+1F1F3
        {"\u2764", true},                            // heavy heart
        {"\u00A9", true},
        {"\u2B50", true},
        {"\u3030", true},
        {"e\u0301", false},           // an accent joins its letter
        {"\u00A9\uFE0F", false},      // two units whose second is no keycap
        {"\xF0\x9D\x84\x9E", true},   // U+1D11E, in the musical range
        {"\xF0\xA0\x80\x80", false},  // U+20000, a CJK character
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(QNaviTool::IsStringContainsEmoji(c.text), c.emoji) << c.text;
}

TEST(QNaviTool, FoldersAndBackupExclusion) {
    tamor_test::TempDir dir;
    EXPECT_FALSE(QNaviTool::createDirectory(""));
    EXPECT_TRUE(QNaviTool::createDirectory(dir.file("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
    EXPECT_TRUE(QNaviTool::createDirectory(dir.file("a/b/c")));  // already there
    // A plain file now stands in the way, first as the path itself and then as a parent of it.
    tamor_test::WriteFileText(dir.file("file"), "x");
    EXPECT_FALSE(QNaviTool::createDirectory(dir.file("file")));
    EXPECT_FALSE(QNaviTool::createDirectory(dir.file("file/below")));

    tamor_test::ScopedEnv docs("TAMOR_DOCUMENTS", dir.file("Documents").c_str());
    // The variable is set without a final slash, so the slash before "navi" has to come from
    // Device::DocumentsDirectory.
    EXPECT_EQ(QNaviTool::naviDocumentPath(), dir.file("Documents") + "/navi/");
    EXPECT_TRUE(QNaviTool::addSkipBackupAttributeToDocuments());
    // No earlier step made "vmp", so finding it shows that the marking call creates the folder
    // itself.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("Documents/vmp")));
    EXPECT_TRUE(QNaviTool::addSkipBackupAttributeToItemAtURL(dir.file("file")));
    EXPECT_FALSE(QNaviTool::addSkipBackupAttributeToItemAtURL(dir.file("nothing")));
}

TEST(QNaviTool, ClockAndSystem) {
    {
        // LC_ALL overrides the other locale variables, so the machine's own settings do not affect
        // the result.
        tamor_test::ScopedEnv lc("LC_ALL", "C");
        EXPECT_TRUE(QNaviTool::getSystemHourFormatterStyle());  // "%H:%M:%S"
    }
    // Taken before the call under test. Only the year is compared with it, so a second passing in
    // between matters only at the turn of a year.
    const time_t before = time(nullptr);
    const std::tm t = QNaviTool::getCurTime();
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(t.tm_year, local.tm_year + 1900);
    EXPECT_GE(t.tm_mon, 1);
    EXPECT_LE(t.tm_mon, 12);
    // This field normally holds the offset from UTC in seconds; here it carries milliseconds,
    // hence the range 0 to 999.
    EXPECT_GE(t.tm_gmtoff, 0);
    EXPECT_LE(t.tm_gmtoff, 999);
    // Each caller gets its own record.
    std::tm mine = QNaviTool::getCurTime();
    // The year 1 can't be the current one, so a record shared between callers would show up in the
    // next line.
    mine.tm_year = 1;
    EXPECT_NE(QNaviTool::getCurTime().tm_year, mine.tm_year);

    // The two limits lie far apart, so the test does not depend on the exact system version.
    EXPECT_TRUE(QNaviTool::systemVersionAbove(1.0f));
    EXPECT_FALSE(QNaviTool::systemVersionAbove(1000.0f));
    tamor_platform::DisplayInfo d;
    d.scale = 2;
    tamor_platform::Device::SetDisplay(d);
    EXPECT_TRUE(QNaviTool::isRetinaScreen());
    // A denser screen still gives false, because the test is for a scale equal to 2 and not for at
    // least 2.
    d.scale = 3;
    tamor_platform::Device::SetDisplay(d);
    EXPECT_FALSE(QNaviTool::isRetinaScreen());
    // The display record is shared by the whole process, so the default one is put back for later
    // tests.
    tamor_platform::Device::SetDisplay(tamor_platform::DisplayInfo{});
}

TEST(UIColorQNaviExtension, Hex) {
    const QColor red = colorWithHex(0x80FF0000);
    EXPECT_FLOAT_EQ(red.a, 128 / 255.0f);
    EXPECT_FLOAT_EQ(red.r, 1);
    EXPECT_FLOAT_EQ(red.g, 0);
    EXPECT_FLOAT_EQ(red.b, 0);
    // The start value -1 lies outside the range 0 to 1, so an output left unwritten would be
    // noticed. Red and blue are passed as null to show that they are skipped.
    float g = -1, a = -1;
    colorWithHex(0x12345678, nullptr, &g, nullptr, &a);
    EXPECT_FLOAT_EQ(g, 0x56 / 255.0f);
    EXPECT_FLOAT_EQ(a, 0x12 / 255.0f);
}

// Pages by class name, as the style looks for the guidance page.
class QNaviViewController : public ViewController {
public:
    // The style goes by this text and not by the C++ type, so returning it is all that makes this
    // class the guidance page.
    const char* ClassName() const override { return "QNaviViewController"; }
};
class QSearchViewController : public ViewController {
public:
    const char* ClassName() const override { return "QSearchViewController"; }
};

// Gives each test a key window. A test calls Show to choose the top page and writes through
// global() to choose the settings; night needs both the guidance page and the stored value.
class NightStyle : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_shared<tamor_platform::Window>(tamor_platform::Screen::Main().Bounds());
        window_->MakeKeyAndVisible();
    }
    void TearDown() override {
        // The store is a singleton, so values left in it would carry over into the next test.
        global().removeValueForKey(kNaviDayNightMode);
        global().removeValueForKey(kQNaviConfigSatelliteMap);
        window_->SetRootViewController(nullptr);
        window_.reset();
    }
    static QMutableDictionary& global() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
    // Puts the page above a bare controller, so that the top of the stack and its bottom differ
    // and topPageName has to pick the right one. With a null page the bare controller stays on
    // top. Each call builds a new stack, so pages from an earlier call are gone.
    void Show(std::shared_ptr<ViewController> page) {
        nav_ = std::make_shared<tamor_platform::NavigationController>(std::make_shared<ViewController>());
        window_->SetRootViewController(nav_);
        if (page) nav_->Push(page, false);
    }
    std::shared_ptr<tamor_platform::Window> window_;
    std::shared_ptr<tamor_platform::NavigationController> nav_;
};

TEST_F(NightStyle, OnlyOnTheGuidancePage) {
    // top page, "naviDayNightMode", "q_navi_config_satellite_map" (null: not stored), night
    const struct {
        bool guidance;
        const char* night;
        const char* satellite;
        bool result;
    } cases[] = {
        {true, "1", nullptr, true},  {true, "1", "0", true},          {true, "1", "1", false},
        {true, "0", nullptr, false}, {true, nullptr, nullptr, false}, {false, "1", nullptr, false},
        {false, "1", "0", false},
    };
    for (const auto& c : cases) {
        Show(c.guidance ? std::shared_ptr<ViewController>(std::make_shared<QNaviViewController>())
                        : std::make_shared<QSearchViewController>());
        // A null in the row means that the key is not stored, so the previous row's values have to
        // be removed first.
        global().removeValueForKey(kNaviDayNightMode);
        global().removeValueForKey(kQNaviConfigSatelliteMap);
        if (c.night) global().setValue(c.night, kNaviDayNightMode);
        if (c.satellite) global().setValue(c.satellite, kQNaviConfigSatelliteMap);
        EXPECT_EQ(QNaviStyle::isNightMode(), c.result)
            << c.guidance << " " << (c.night ? c.night : "-") << " " << (c.satellite ? c.satellite : "-");
        // One colour is read along with the mode, to show that the getters follow the same
        // decision.
        EXPECT_EQ(QNaviStyle::getNaviMapScaleViewContentColor(),
                  c.result ? QColor::Rgb(178, 178, 178) : QColor::Black());
    }
    // The last row left the night setting at "1" and the satellite setting at "0", so only the
    // missing page makes this day.
    window_->SetRootViewController(nullptr);
    EXPECT_EQ(QNaviStyle::topPageName(), "");
    EXPECT_FALSE(QNaviStyle::isNightMode());
}

TEST_F(NightStyle, PanelColours) {
    Show(std::make_shared<QNaviViewController>());
    // Stored as a boolean here and as text in the test above; both forms have to read as true.
    global().setValue(tamor_platform::PlistValue::Boolean(true), kNaviDayNightMode);
    // Stops the test here if night is not reached, since the night column below would be compared
    // with day colours.
    ASSERT_TRUE(QNaviStyle::isNightMode());
    // getter, day, night
    const struct {
        QColor (*get)();
        QColor day, night;
    } cases[] = {
        {QNaviStyle::getNaviTurnAroundIconViewTextColor, QColor::Rgb(64, 255, 162), QColor::Rgb(64, 255, 162)},
        {QNaviStyle::getNaviTurnAroundIconViewTextShadowColor, QColor{0, 0, 0, 0.5f}, QColor{0, 0, 0, 0.5f}},
        {QNaviStyle::getNaviTurnAroundTextViewProgressBarBackgroundColor, QColor::Rgb(114, 114, 114),
         QColor::Rgb(153, 153, 153)},
        {QNaviStyle::getNaviSummaryViewTitleTextColor, colorWithHex(0xffc8c8c8), colorWithHex(0xffc8c8c8)},
        {QNaviStyle::getNaviSummaryViewNumberTextColor, QColor::White(), colorWithHex(0xffd9d9d9)},
        {QNaviStyle::getNaviSummaryViewAddressTextColor, QColor::White(), colorWithHex(0xffd9d9d9)},
        {QNaviStyle::getNaviMenuViewTitleTextColor, QColor::White(), QColor::Rgb(242, 242, 242)},
        {QNaviStyle::getNaviMenuViewButtonTextColor, QColor::Black(), QColor::Black()},
        {QNaviStyle::getNaviNoticeTipsViewTipsColor, QColor::White(), colorWithHex(0xffc7c7c7)},
        {QNaviStyle::getNaviExtendTipsViewProgressColor, QColor::Rgb(242, 29, 29), QColor::Rgb(242, 29, 29)},
    };
    // The pointer difference prints the row number on a failure. The same getters are read again
    // after the switch to day, so a colour kept from the first loop would fail there.
    for (const auto& c : cases) EXPECT_EQ(c.get(), c.night) << &c - cases;
    global().setValue(tamor_platform::PlistValue::Boolean(false), kNaviDayNightMode);
    for (const auto& c : cases) EXPECT_EQ(c.get(), c.day) << &c - cases;
}

// A bundle folder with PNGs of a given pixel width, to tell them apart.
void Png(const std::string& path, int width) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The height is fixed at 4 rows and a pixel takes 4 bytes, so the buffer needs width * 16
    // bytes, 128 for a width of 8. A failed ASSERT_TRUE leaves only this helper, not the test that
    // called it.
    ASSERT_TRUE(tamor_platform::WritePng(path, width, 4, std::vector<uint8_t>(static_cast<size_t>(width) * 16, 255)));
}

TEST_F(NightStyle, ImagesFromTheDayOrNightBundle) {
    tamor_test::TempDir pkg;
    tamor_test::ScopedEnv env("TAMOR_APP_PACKAGE", pkg.path().c_str());
    const std::string day = pkg.file("naviDaystyleImage.bundle/"), night = pkg.file("naviNightstyleImage.bundle/");
    EXPECT_EQ(dayStyleBundle(), day);
    Png(day + "turn@2x.png", 8);
    Png(day + "turn.png", 5);
    Png(day + "plain.png", 6);
    Png(day + "limitcamera.png", 7);
    // The night bundle holds just a plain "turn", which has to win over the day's
    // double-resolution one; "plain" is left out to force the fall back to day.
    Png(night + "turn.png", 9);

    // name, bundle, pixel width (0: none)
    const struct {
        const char* name;
        std::string bundle;
        int width;
    } cases[] = {
        {"turn", day, 8},      // the double-resolution file first
        {"turn.png", day, 8},  // ".png" taken off
        {"plain", day, 6},     // then the plain one
        {"plain.png.png", day, 6}, {"turn", night, 9}, {"missing", day, 0}, {"", day, 0}, {"turn", "", 0},
    };
    for (const auto& c : cases) {
        ImageRef img = loadImageFromBundle(c.name, c.bundle);
        EXPECT_EQ(img ? img->pixelWidth() : 0, c.width) << c.name << " in " << c.bundle;
    }
    EXPECT_EQ(loadImageFromBundle("turn", day)->scale(), 2);

    // loadImage: the night bundle while it is night, the day bundle for what
    // it lacks.
    Show(std::make_shared<QNaviViewController>());
    // Nothing is stored yet, so even the guidance page takes the day picture.
    EXPECT_EQ(loadImage("turn")->pixelWidth(), 8);
    global().setValue("1", kNaviDayNightMode);
    EXPECT_EQ(loadImage("turn")->pixelWidth(), 9);
    EXPECT_EQ(loadImage("plain")->pixelWidth(), 6);
    EXPECT_EQ(loadImage(""), nullptr);
    global().setValue("0", kNaviDayNightMode);

    EXPECT_EQ(imageWithSpeed(60)->pixelWidth(), 7);
    using tamor_platform::PlistValue;
    // 60000 is above 999, so the speed picture comes back although the record has no name.
    EXPECT_EQ(imageWithObject(PlistValue(PlistValue::Dictionary{{"speed", PlistValue::Integer(60000)}}))->pixelWidth(),
              7);
    // The text "999" is read as a number and is not above the limit, so the name decides, with its
    // spaces trimmed.
    EXPECT_EQ(imageWithObject(PlistValue(PlistValue::Dictionary{{"speed", "999"}, {"name", " plain "}}))->pixelWidth(),
              6);
    EXPECT_EQ(imageWithObject(PlistValue("plain")), nullptr);

    // Stretch caps: the point's first coordinate is the top, its second the left.
    ImageRef s = loadImageStretch("plain", {1, 2}, {3, 1});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->capInsets().top, 1);
    EXPECT_EQ(s->capInsets().left, 2);
    // The 4 is the height that Png gives its files, and the 6 below is the width of "plain".
    EXPECT_EQ(s->capInsets().bottom, 4 - 1 - 1);
    EXPECT_EQ(s->capInsets().right, 6 - 2 - 3);
}

TEST_F(NightStyle, ComposedImages) {
    tamor_test::TempDir pkg;
    tamor_test::ScopedEnv env("TAMOR_APP_PACKAGE", pkg.path().c_str());
    const std::string day = pkg.file("naviDaystyleImage.bundle/");
    Png(day + "l.png", 3);
    Png(day + "m.png", 4);
    Png(day + "r.png", 5);
    using tamor_platform::PlistValue;
    // At scale 1 the parts are 3, 4 and 5 points wide, 12 in all.
    const PlistValue::Dictionary names{{"left", "l"}, {"middle", "m"}, {"right", "r"}};
    // target width, result width (points at scale 1)
    ImageRef wide = getComposeStretchImageViewWithImageNameDic(names, {30, 10}, {}, {});
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), (Size{30, 10}));
    ImageRef narrow = getComposeStretchImageViewWithImageNameDic(names, {5, 10}, {}, {});
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->size(), (Size{12, 10}));  // never narrower than its parts
    ImageRef noMiddle = getComposeStretchImageViewWithImageNameDic({{"left", "l"}, {"right", "r"}, {"middle", "nope"}},
                                                                   {30, 2}, {}, {});
    ASSERT_TRUE(noMiddle);
    // "nope" loads nothing, so no part can stretch and the width stays at 3 + 5 = 8 despite the
    // target of 30.
    EXPECT_EQ(noMiddle->size(), (Size{8, 2}));
    EXPECT_EQ(getComposeStretchImageViewWithImageNameDic({}, {30, 2}, {}, {}), nullptr);
    EXPECT_EQ(imageWithColor(QColor::White(), {3, 2})->size(), (Size{3, 2}));
}

}  // namespace
