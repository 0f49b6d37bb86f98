// The junction picture: its height and the board's rectangle for the
// picture's shape, the approach bar and the distance, hiding with and
// without the slide, a new pair over the shown one, and what a missing or
// damaged picture package does. The pictures are read from packages that
// the data generator writes into a Documents folder of the test's own.
#include "app/navigation/QNaviExpandRoadView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/common/QNaviLiteStorage.h"
#include "app/navigation/QNaviGridMapDataProvider.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/JunctionPackageWriter.h"

namespace {

using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;
using tamor_platform::Rect;

const char* const kKeys[] = {"q_navi_expand_road_view_hidden", "q_navi_expand_settohidden", "q_navi_expand_directboard",
                             "q_navi_expand_baseid",           "q_navi_expand_roadiconid",  "q_navi_expand_maxprocess",
                             "q_navi_expand_processValue",     "q_navi_expand_distance",    "q_navi_expand_height",
                             "q_navi_turn_around_title"};

// Counts what the panel tells the page.
struct Delegate : QNaviPanelDelegate {
    int hiddenChanges = 0, clicks = 0;
    void onExpandRoadViewHidenChange() override { ++hiddenChanges; }
    void onExpandRoadViewClicked() override { ++clicks; }
};

class ExpandRoadView : public ::testing::Test {
protected:
    ExpandRoadView() : docs_("TAMOR_DOCUMENTS", dir_.path().c_str()) {}
    void SetUp() override {
        Clear();
        QNaviGridMapDataProvider::releaseInstance();
        // Package "wide": 2 : 1 pictures; "square": 1 : 1; each with an arrow.
        Write("wide", {{"w_bg", tamor_datagen::JunctionBackgroundPng(400, 200, 0), false},
                       {"w_arrow", tamor_datagen::JunctionArrowPng(400, 200), false}});
        Write("square", {{"s_bg", tamor_datagen::JunctionBackgroundPng(300, 300, 1), false},
                         {"s_arrow", tamor_datagen::JunctionArrowPng(300, 300), false}});
        page_->AddSubview(view_);
        view_->setDelegate(&delegate_);
    }
    void TearDown() override {
        view_->setDelegate(nullptr);
        tamor_platform::View::FinishAnimations();
        tamor_platform::Application::Shared().SetOrientation(1, true);
        Clear();
        QNaviGridMapDataProvider::releaseInstance();
    }
    void Write(const std::string& package, const std::vector<tamor_datagen::JunctionPicture>& pictures) {
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteJunctionPackage(dir_.path() + "/navi", package, pictures, &why)) << why;
    }
    static void Clear() {
        for (const char* k : kKeys) G().removeValueForKey(k);
    }
    static QMutableDictionary& G() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
    static void Refresh() {
        const PlistValue names{std::string("QNaviExpandRoadView")};
        NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, &names);
    }
    // What the model stores for a show record.
    static void Show(const std::string& base, const std::string& arrow, bool board = false, int length = 200,
                     int rest = 150) {
        G().setValue(PlistValue::Boolean(board), "q_navi_expand_directboard");
        G().setValue(PlistValue::Boolean(false), "q_navi_expand_settohidden");
        G().setValue(PlistValue::Integer(length), "q_navi_expand_maxprocess");
        G().setValue(PlistValue::Integer(rest), "q_navi_expand_distance");
        G().setValue(PlistValue(base), "q_navi_expand_baseid");
        G().setValue(PlistValue(arrow), "q_navi_expand_roadiconid");
        G().setValue(PlistValue::Integer(0), "q_navi_expand_processValue");
        G().setValue(PlistValue(std::string("0")), "q_navi_expand_road_view_hidden");
        Refresh();
    }
    // What the model stores for a hide record.
    static void Hide() {
        G().setValue(PlistValue::Boolean(true), "q_navi_expand_settohidden");
        G().setValue(PlistValue(std::string("1")), "q_navi_expand_road_view_hidden");
        Refresh();
    }

    tamor_test::TempDir dir_;
    tamor_test::ScopedEnv docs_;
    // On a page-sized view, as on the guidance page (the slide needs both).
    std::shared_ptr<tamor_platform::View> page_ =
        tamor_platform::View::Make<tamor_platform::View>(Rect(0, 0, 320, 480));
    std::shared_ptr<QNaviExpandRoadView> view_ = tamor_platform::View::Make<QNaviExpandRoadView>();
    Delegate delegate_;
};

TEST_F(ExpandRoadView, PictureHeightAndBoardRectangleFollowThePicturesShape) {
    // On 320 x 480 in portrait. Columns: the pair, a direction board, the
    // picture height, where the pair is drawn.
    const struct {
        const char *base, *arrow;
        bool board;
        int height;
        Rect pair;
    } cases[] = {
        {"wide&w_bg", "wide&w_arrow", false, 160, Rect(0, 0, 320, 160)},
        {"square&s_bg", "square&s_arrow", false, 240, Rect(0, 0, 320, 240)},
        {"wide&w_bg", "wide&w_arrow", true, 160, Rect(40, 30, 240, 120)},
        // 240 wide and as tall, capped by 480 / 2 - 60.
        {"square&s_bg", "square&s_arrow", true, 240, Rect(40, 30, 240, 180)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + (c.board ? " board" : " junction"));
        G().setValue(PlistValue(std::string("Elm Road")), "q_navi_turn_around_title");
        const int before = delegate_.hiddenChanges;
        Show(c.base, c.arrow, c.board);
        ASSERT_FALSE(view_->hidden());
        EXPECT_EQ(delegate_.hiddenChanges, before + 1);
        EXPECT_EQ(view_->height(), c.height);
        EXPECT_EQ(G().intValueForKey("q_navi_expand_height", -1), c.height);
        EXPECT_EQ(view_->frame(), Rect(0, 0, 320, c.height + 8));
        EXPECT_EQ(view_->baseImgView()->frame(), c.pair);
        EXPECT_EQ(view_->roadIconImgView()->frame(), c.pair);
        EXPECT_TRUE(view_->baseImgView()->image());
        EXPECT_TRUE(view_->roadIconImgView()->image());
        // The strip on the picture's bottom, the bar under it.
        EXPECT_EQ(view_->barBgView()->frame(), Rect(0, c.height - 30, 320, 30));
        EXPECT_EQ(view_->processBarBg()->frame(), Rect(0, c.height, 320, 8));
        EXPECT_EQ(view_->nextRoadLabel()->text(), "Elm Road");
        Hide();
        EXPECT_TRUE(view_->hidden());
    }
}

TEST_F(ExpandRoadView, TheArrowKeepsItsTransparency) {
    Show("wide&w_bg", "wide&w_arrow");
    const auto& arrow = view_->roadIconImgView()->image();
    ASSERT_TRUE(arrow);
    size_t clear = 0;
    for (size_t i = 3; i < arrow->pixels().size(); i += 4) clear += arrow->pixels()[i] == 0;
    // Most of the arrow picture is see-through: the background shows.
    EXPECT_GT(clear, arrow->pixels().size() / 4 / 2);
}

TEST_F(ExpandRoadView, ApproachBarAndDistance) {
    // Columns: approach length, metres covered, the fill's width on the
    // 320-point bar (-1: not drawn).
    const struct {
        int max, covered;
        double fill;
    } cases[] = {{200, 50, 80}, {200, 200, 320}, {100, 0, 0}, {0, 30, -1}, {-5, 30, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.covered));
        Show("wide&w_bg", "wide&w_arrow", false, c.max);
        G().setValue(PlistValue::Integer(c.covered), "q_navi_expand_processValue");
        Refresh();
        if (c.fill < 0) {
            EXPECT_TRUE(view_->processView()->hidden());
        } else {
            EXPECT_FALSE(view_->processView()->hidden());
            EXPECT_EQ(view_->processView()->frame(), Rect(0, 0, c.fill, 8));
        }
        Hide();
    }
    // The distance in metres, or nothing without one.
    Show("wide&w_bg", "wide&w_arrow", false, 200, 85);
    EXPECT_EQ(view_->distLabel()->text(), "85米");
    G().removeValueForKey("q_navi_expand_distance");
    Refresh();
    EXPECT_EQ(view_->distLabel()->text(), "");
}

TEST_F(ExpandRoadView, LandscapeTakesTheLeftHalfAndFillsTheBarFromTheBottom) {
    view_->setNeedLandscape(true);
    tamor_platform::Application::Shared().SetOrientation(3, true);
    Show("wide&w_bg", "wide&w_arrow", true, 200);
    G().setValue(PlistValue::Integer(50), "q_navi_expand_processValue");
    Refresh();
    // 480 / 2 wide, the screen's short side less 20 high; the bar along the
    // right edge, a quarter filled from the bottom.
    EXPECT_EQ(view_->frame(), Rect(0, 0, 240, 300));
    EXPECT_EQ(view_->baseImgView()->frame(), Rect(5, 40, 235, 160));
    EXPECT_EQ(view_->barBgView()->frame(), Rect(0, 270, 240, 30));
    EXPECT_EQ(view_->distLabel()->frame(), Rect(147, 0, 85, 30));
    EXPECT_EQ(view_->processBarBg()->frame(), Rect(240, 0, 8, 300));
    EXPECT_EQ(view_->processView()->frame(), Rect(0, 225, 8, 75));
    // A junction view fills the panel.
    Hide();
    Show("wide&w_bg", "wide&w_arrow", false, 200);
    EXPECT_EQ(view_->baseImgView()->frame(), Rect(0, 0, 240, 300));
}

TEST_F(ExpandRoadView, HidingSlidesAwayOnceAndATapAlsoReportsTheClick) {
    Show("wide&w_bg", "wide&w_arrow");
    ASSERT_EQ(delegate_.hiddenChanges, 1);
    Hide();
    EXPECT_TRUE(view_->hidden());
    EXPECT_TRUE(view_->HasAnimation("hideExpandRoadView"));
    EXPECT_EQ(delegate_.hiddenChanges, 2);
    EXPECT_TRUE(G().boolValueForKey("q_navi_expand_road_view_hidden", false));
    EXPECT_FALSE(G().boolValueForKey("q_navi_expand_settohidden", true));
    EXPECT_TRUE(view_->strBaseID().empty());
    EXPECT_EQ(view_->maxProcessValue(), 0);
    tamor_platform::View::FinishAnimations();
    // Hidden in the store with nothing asked: no slide, no call.
    Refresh();
    EXPECT_TRUE(view_->hidden());
    EXPECT_FALSE(view_->HasAnimation("hideExpandRoadView"));
    EXPECT_EQ(delegate_.hiddenChanges, 2);

    // A tap takes it away with the slide and reports both.
    Show("wide&w_bg", "wide&w_arrow");
    view_->handleGesture();
    EXPECT_TRUE(view_->hidden());
    EXPECT_TRUE(view_->HasAnimation("hideExpandRoadView"));
    EXPECT_EQ(delegate_.hiddenChanges, 4);
    EXPECT_EQ(delegate_.clicks, 1);
    EXPECT_TRUE(G().boolValueForKey("q_navi_expand_road_view_hidden", false));
}

TEST_F(ExpandRoadView, ANewPairReplacesTheShownOne) {
    Show("wide&w_bg", "wide&w_arrow", false, 300, 250);
    G().setValue(PlistValue::Integer(100), "q_navi_expand_processValue");
    Refresh();
    ASSERT_EQ(view_->height(), 160);
    // The next junction's record before the first was hidden.
    Show("square&s_bg", "square&s_arrow", false, 200, 200);
    EXPECT_FALSE(view_->hidden());
    EXPECT_EQ(view_->strBaseID(), "square&s_bg");
    EXPECT_EQ(view_->strIconID(), "square&s_arrow");
    EXPECT_EQ(view_->height(), 240);
    EXPECT_EQ(view_->baseImgView()->image()->pixelWidth(), 300);
    EXPECT_EQ(view_->curProcessValue(), 0);
    EXPECT_EQ(delegate_.hiddenChanges, 2);
    // An update of the same pair changes only the distance and the bar.
    G().setValue(PlistValue::Integer(150), "q_navi_expand_distance");
    G().setValue(PlistValue::Integer(50), "q_navi_expand_processValue");
    Refresh();
    EXPECT_EQ(delegate_.hiddenChanges, 2);
    EXPECT_EQ(view_->distLabel()->text(), "150米");
    EXPECT_EQ(view_->processView()->frame().width(), 80);
}

TEST_F(ExpandRoadView, AnUnreadablePairHidesThePanelAndSaysSo) {
    // A package whose arrow's compressed bytes are damaged.
    Write("broken", {{"b_bg", tamor_datagen::JunctionBackgroundPng(40, 20, 0), false},
                     {"b_arrow", tamor_datagen::JunctionArrowPng(40, 20), false}});
    const std::string file = dir_.path() + "/navi/broken/broken.gd";
    CNaviGridMapData reader;
    reader.SetResPath((dir_.path() + "/navi/").c_str());
    std::vector<CNaviGridMapData::Entry> entries;
    ASSERT_EQ(reader.ListResources("broken", &entries), 1);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& e : entries) {
        if (e.name != "b_arrow") continue;
        f.seekp(e.dataOffset + 12);
        f.write("\x5a\x5a\x5a\x5a", 4);
    }
    f.close();
    // A package holding text where a picture belongs: read, but no image.
    Write("text", {{"t_bg", {'n', 'o', ' ', 'p', 'n', 'g'}, false},
                   {"t_arrow", tamor_datagen::JunctionArrowPng(40, 20), false}});

    // Columns: background name, arrow name, why it fails.
    const struct {
        const char *base, *arrow, *why;
    } cases[] = {
        {"gone&x_bg", "gone&x_arrow", "no such package"},
        {"wide&w_bg", "wide&nothing", "no such picture"},
        {"broken&b_bg", "broken&b_arrow", "damaged zlib data"},
        {"text&t_bg", "text&t_arrow", "not an image"},
        {"wide_w_bg", "wide&w_arrow", "a name without &"},
        {"../navi/wide&w_bg", "wide&w_arrow", "a package name leaving the folder"},
        {"", "wide&w_arrow", "an empty name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Show(c.base, c.arrow);
        EXPECT_TRUE(view_->hidden());
        EXPECT_TRUE(G().boolValueForKey("q_navi_expand_road_view_hidden", false));
        EXPECT_TRUE(view_->strBaseID().empty());
        EXPECT_EQ(delegate_.hiddenChanges, 0);
    }
    // The next show record of a good pair is shown.
    Show("wide&w_bg", "wide&w_arrow");
    EXPECT_FALSE(view_->hidden());
}

TEST_F(ExpandRoadView, NoDocumentsFolderMeansNoPicture) {
    // A plain file where the Documents folder would be.
    const std::string file = dir_.path() + "/file";
    std::ofstream(file) << "x";
    tamor_test::ScopedEnv docs("TAMOR_DOCUMENTS", file.c_str());
    QNaviGridMapDataProvider::releaseInstance();
    EXPECT_EQ(QNaviGridMapDataProvider::getInstance()->naviGridMapDataSource(), nullptr);
    EXPECT_TRUE(QNaviGridMapDataProvider::getInstance()->getEnlargeImages("wide&w_bg", "wide&w_arrow").empty());
}

}  // namespace
