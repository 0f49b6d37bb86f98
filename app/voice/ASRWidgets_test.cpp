// The record button's states and the speech bubble's text budget and arrow.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/voice/ASRChatBubbleView.h"
#include "app/voice/ASRRecordButton.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PageImageWriter.h"

namespace {

using tamor_platform::Rect;
using tamor_platform::View;

// The widgets over the pictures appdata gen writes into the package.
// Written once for the suite.
class ASRWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        package = new tamor_test::TempDir;
        std::string why;
        written = tamor_datagen::WritePageImages(package->path(), &why);
    }
    static void TearDownTestSuite() {
        delete package;
        package = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(written); }
    static tamor_test::TempDir* package;
    static bool written;
    tamor_test::ScopedEnv env{"TAMOR_APP_PACKAGE", package->path().c_str()};
};
tamor_test::TempDir* ASRWidgetTest::package = nullptr;
bool ASRWidgetTest::written = false;

TEST_F(ASRWidgetTest, RecordButtonStatesShowTheirPictures) {
    auto button = View::Make<ASRRecordButton>();
    EXPECT_EQ(button->frame().width(), 300);
    EXPECT_EQ(button->frame().height(), 55);
    EXPECT_EQ(button->recordState(), ASRRecordButton::kReady);

    button->setRecordState(ASRRecordButton::kDisabled);
    EXPECT_FALSE(button->enabled());
    EXPECT_EQ(button->microphoneView().ImageName(), "Voice_Pop up_icon_speak_disabled");
    button->setRecordState(ASRRecordButton::kReady);
    EXPECT_TRUE(button->enabled());
    EXPECT_EQ(button->microphoneView().ImageName(), "Voice_Pop up_icon_speak");
    EXPECT_TRUE(button->recordingView().hidden());
    EXPECT_TRUE(button->recognizingView().hidden());

    button->setRecordState(ASRRecordButton::kRecording);
    EXPECT_FALSE(button->recordingView().hidden());
    EXPECT_TRUE(button->recordingView().animating());
    EXPECT_TRUE(button->recognizingView().hidden());
    button->setRecordState(ASRRecordButton::kRecognising);
    EXPECT_TRUE(button->recordingView().hidden());
    EXPECT_FALSE(button->recognizingView().hidden());
    EXPECT_TRUE(button->recognizingView().animating());
    // The hidden animation is not stopped, only hidden.
    EXPECT_TRUE(button->recordingView().animating());
}

TEST_F(ASRWidgetTest, BubbleTextBudgets) {
    auto bubble = View::Make<ASRChatBubbleView>(Rect(10, 5, 300, 50));
    const std::string longText = "<font color='#333333'>" + std::string(60, 'x') + "</font>";
    // Columns: icon, where the text starts, the widest it may be.
    const struct {
        bool icon;
        double left, width;
    } cases[] = {{true, 47, 253}, {false, 10, 290}};
    for (const auto& c : cases) {
        bubble->updateWithText(longText, c.icon);
        EXPECT_FALSE(bubble->textLabel().hidden());
        EXPECT_EQ(bubble->iconView().hidden(), !c.icon);
        EXPECT_EQ(bubble->textLabel().frame().x(), c.left) << c.icon;
        EXPECT_LE(bubble->textLabel().frame().width(), c.width) << c.icon;
        EXPECT_GT(bubble->textLabel().frame().width(), c.width - 20) << c.icon;
    }
    // A short text takes only its own width.
    bubble->updateWithText("<font color='#333333'>请说目的地</font>", true);
    EXPECT_LT(bubble->textLabel().frame().width(), 120);
    EXPECT_EQ(bubble->textLabel().VisibleText(), "请说目的地");

    // An empty text leaves no label; the speaker alone when asked.
    bubble->updateWithText("", true);
    EXPECT_TRUE(bubble->textLabel().hidden());
    EXPECT_FALSE(bubble->iconView().hidden());
    bubble->updateWithText("", false);
    EXPECT_TRUE(bubble->textLabel().hidden());
    EXPECT_TRUE(bubble->iconView().hidden());
}

TEST_F(ASRWidgetTest, TheKeywordButtonsArrow) {
    auto button = View::Make<ASRChatBubbleView>(Rect(210, 5, 100, 50));
    EXPECT_TRUE(button->arrowView().hidden());
    auto angle = [&] {
        const auto& t = button->arrowView().transform();
        return std::atan2(t.b, t.a) * 180 / M_PI;
    };
    EXPECT_NEAR(angle(), -90, 1e-9);
    button->setEnabled(false);
    EXPECT_TRUE(button->arrowView().hidden());
    button->setEnabled(true);
    EXPECT_FALSE(button->arrowView().hidden());
    // Set, not added: selecting twice still points down.
    for (int i = 0; i < 2; ++i) {
        button->setSelected(true);
        EXPECT_NEAR(angle(), 90, 1e-9);
    }
    button->setSelected(false);
    EXPECT_NEAR(angle(), -90, 1e-9);
    // With the arrow the text budget is the keyword button's: 100 less the
    // arrow's 30.
    button->updateWithText(std::string(40, 'x'), false);
    EXPECT_EQ(button->textLabel().frame().x(), 10);
    EXPECT_LE(button->textLabel().frame().width(), 60);
    EXPECT_EQ(button->textLabel().fontSize(), 15);
}

}  // namespace
