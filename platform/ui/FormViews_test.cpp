// The web view's document subset, links and pictures; the one-column
// picker; the multi-line text view's placeholder and insert hook.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/TextView.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "testsupport/TempDir.h"

namespace tamor_platform {
namespace {

class FormViewsTest : public ::testing::Test {
protected:
    // The members declared below are already built when this body runs, the clock first, so the
    // window is created under the manual clock. With the status bar hidden, the tests can use
    // points of the root view directly as screen points.
    FormViewsTest() {
        MainQueue::RunPending();
        Application::Shared().SetStatusBarHidden(true);
        window->SetRootViewController(page);
        window->MakeKeyAndVisible();
    }
    // Animations are finished and the run loop turned once while the page is still in the window.
    // The status bar setting belongs to the shared application, so it is put back for later tests.
    ~FormViewsTest() override {
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        window->SetRootViewController(nullptr);
        Application::Shared().SetStatusBarHidden(false);
    }
    View& root() { return *page->view(); }
    void Tap(Point p) {
        // Moves the manual clock on before each touch, so that two taps in one test do not fall at
        // the same time.
        ProcessClock::Advance(1000);
        Screen::Main().TouchBegan(1, p);
        Screen::Main().TouchEnded(1, p);
    }
    ManualClockScope clock{1000};
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
    std::shared_ptr<ViewController> page = std::make_shared<ViewController>();
};

// The blocks as text: heading level, bullet, runs ("*bold*", "[text](href)",
// "<img src>").
std::vector<std::string> Outline(const std::string& html) {
    std::vector<std::string> out;
    for (const WebView::Block& b : WebView::Parse(html)) {
        // A heading of 0 means none. No space is added after the bullet, so the one in "• 甲" has
        // to come from the parser.
        std::string line = (b.heading ? "h" + std::to_string(b.heading) + " " : "") + b.bullet;
        for (const WebView::Run& r : b.runs) {
            // The order decides what shows: an image hides any text or link of its run, and a bold
            // link prints as a plain link.
            if (!r.image.empty())
                line += "<img " + r.image + ">";
            else if (!r.href.empty())
                line += "[" + r.text + "](" + r.href + ")";
            else
                line += r.bold ? "*" + r.text + "*" : r.text;
        }
        out.push_back(line);
    }
    return out;
}

// Besides tags, the cases pin down text handling: decimal and hex character references are decoded
// and an unknown entity stays as written. Runs of white space shrink to one space, leading space
// goes, one trailing space stays, and a paragraph of spaces gives no block.
TEST(WebViewParse, TheSubsetBecomesBlocksOfRuns) {
    // html | the blocks
    const struct {
        const char* html;
        std::vector<std::string> blocks;
    } cases[] = {
        {"<h1>条款</h1><p>一 <b>二</b> 三</p>", {"h1 条款", "一 *二* 三"}},
        {"<ul><li>甲</li><li>乙</li></ul><ol><li>a</li><li>b</li></ol>", {"• 甲", "• 乙", "1. a", "2. b"}},
        {"<p>see <a href='x.html'>here</a>.</p>", {"see [here](x.html)."}},
        {"<p>a&amp;b &lt;c&gt; &#20013;&#x6587; &bogus;</p>", {"a&b <c> 中文 &bogus;"}},
        {"<p>line<br>next</p>", {"line\nnext"}},
        {"<html><head><title>t</title><style>p{}</style></head><body><script>x()</script><p>only</p></body></html>",
         {"only"}},
        {"<!-- <p>hidden</p> --><p>  spaced \n  out  </p><p>   </p>", {"spaced out "}},
        {"<p><img src=\"pic.png\"> tail", {"<img pic.png> tail"}},
        // Cut off: what came before the broken tag stays.
        {"<p>kept</p><a href=", {"kept"}},
    };
    // The html is printed on failure, since every case shares this one line.
    for (const auto& c : cases) EXPECT_EQ(Outline(c.html), c.blocks) << c.html;
}

TEST_F(FormViewsTest, ATappedLinkGoesToTheHookAndARelativePageLoadsInTheView) {
    tamor_test::TempDir dir;
    { std::ofstream(dir.file("next.html")) << "<p>第二页</p>"; }
    auto web = View::Make<WebView>(Rect(0, 0, 320, 400));
    root().AddSubview(web);
    std::vector<std::string> asked;
    bool allowLinks = false;
    web->shouldStartLoad = [&](WebView&, const std::string& url, WebView::NavigationType t) {
        // Noted before the answer is given, so refused links are listed as well.
        asked.push_back((t == WebView::NavigationType::LinkClicked ? "link " : "load ") + url);
        // Loads pass in any case; link taps pass once allowLinks is set.
        return t != WebView::NavigationType::LinkClicked || allowLinks;
    };
    int finished = 0;
    web->didFinishLoad = [&](WebView&) { ++finished; };
    web->LoadHTMLString("<p>前往 <a href=\"next.html\">下一页</a></p><p><a href=\"http://e.x/\">外</a></p>",
                        dir.path());
    root().LayoutIfNeeded();
    // The run loop has not been turned since the load, so the load must have finished by now.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(web->DocumentText(), "前往 下一页\n外");
    const WebView::Piece* link = nullptr;
    for (const auto& p : web->pieces())
        if (p.href == "next.html") link = &p;
    ASSERT_NE(link, nullptr);
    // Copied out, so that the taps below do not need the piece after the page has changed.
    const Point at = link->frame.center();
    // Refused: the page stays.
    Tap(at);
    EXPECT_EQ(web->DocumentText(), "前往 下一页\n外");
    allowLinks = true;
    // The same point works again because the refused tap left the page as it was.
    Tap(at);
    EXPECT_EQ(web->DocumentText(), "第二页");
    EXPECT_EQ(finished, 2);
    // The page given as a string is asked about as about:blank. The hook sees the href as written,
    // not the resolved path, and the accepted link brings no second "load" question.
    EXPECT_EQ(asked, (std::vector<std::string>{"load about:blank", "link next.html", "link next.html"}));
    // A tap beside the text is no link.
    EXPECT_FALSE(web->TapLinkAt({300, 380}));
}

TEST_F(FormViewsTest, ReferencesResolveOnlyInsideTheBaseFolder) {
    auto web = View::Make<WebView>(Rect(0, 0, 320, 400));
    // Loaded for its base folder; the text does not matter. Nothing here creates /pkg, so the
    // answers cannot depend on the files being there.
    web->LoadHTMLString("<p>x</p>", "/pkg");
    // reference | the path ("" refused)
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", "/pkg/a.png"},
        {"img/./b.png", "/pkg/img/b.png"},
        {"img/../c.png", "/pkg/c.png"},
        {"../etc/passwd", ""},
        {"img/../../x", ""},
        {"/etc/passwd", ""},
        {"http://e.x/a.png", ""},
        {"file:a.png", ""},
        {"d.html#part", "/pkg/d.html"},
    };
    // A ".." is fine while the path stays inside: img/../c.png gives /pkg/c.png, but img/../../x
    // climbs one folder too far. Absolute paths and references with a scheme are refused, and a
    // fragment is cut off.
    for (const auto& [ref, path] : cases) EXPECT_EQ(web->ResolveInBase(ref), path) << ref;
}

TEST_F(FormViewsTest, APickerRowTappedIsChosenAndTold) {
    auto picker = View::Make<PickerView>(Rect(0, 200, 320, 180));
    picker->SetTitles({"甲", "乙", "丙", "丁", "戊", "己"});
    root().AddSubview(picker);
    root().LayoutIfNeeded();
    std::vector<int> told;
    picker->onSelect = [&](PickerView&, int row) { told.push_back(row); };
    // -1 stands for no row chosen, the state before the first tap.
    EXPECT_EQ(picker->selectedRow(), -1);
    // Rows are 30 high, so six fill the 180 of the picker. This is the middle of the last row, y
    // 365; the next tap is 2 points below the top edge of row 1, y 232.
    Tap({160, 200 + 30 * 5 + 15});
    Tap({160, 200 + 30 * 1 + 2});
    EXPECT_EQ(told, (std::vector<int>{5, 1}));
    EXPECT_EQ(picker->selectedRow(), 1);
    // The rows' labels are what a finger finds, and they send it on.
    EXPECT_EQ(Screen::Main().FindVisibleText("己")->superview(), picker.get());
    // Only rows 0 to 5 exist; a row out of range clears the choice instead of keeping row 1.
    picker->SelectRow(9);
    EXPECT_EQ(picker->selectedRow(), -1);
}

TEST_F(FormViewsTest, TextViewShowsItsPlaceholderAndAsksBeforeInserting) {
    auto text = View::Make<TextView>(Rect(10, 10, 300, 100));
    text->placeholder = "写点什么";
    root().AddSubview(text);
    std::vector<std::string> log;
    // One handler serves three events and tells them apart by testing the bits of e.
    text->AddTarget(this, kEditingDidBegin | kEditingChanged | kEditingDidEnd, [&](Control&, unsigned e) {
        log.push_back(e & kEditingDidBegin ? "began" : e & kEditingChanged ? "changed" : "ended");
    });
    // Returning false keeps the typed text out, but the hook may change the view itself: "!" is
    // dropped and "?" is appended in its place.
    text->shouldInsertText = [](TextView& v, const std::string& s) {
        if (s != "!") return true;
        v.SetText(v.text() + "?");
        return false;
    };
    EXPECT_EQ(text->VisibleText(), "写点什么");
    Tap({100, 50});
    // Stops the test here if the tap did not start editing, as the typing below needs it.
    ASSERT_TRUE(text->editing());
    Screen::Main().Text("地图");
    Screen::Main().Key("Return");
    Screen::Main().Text("!");
    EXPECT_EQ(text->text(), "地图\n?");
    // Takes away the "?" set by the hook, so the insertion point must be at the end after SetText.
    Screen::Main().Key("Backspace");
    EXPECT_EQ(text->text(), "地图\n");
    text->EndEditing();
    // Four edits but three "changed": typing, Return and Backspace are reported, the SetText
    // inside the hook is not.
    EXPECT_EQ(log, (std::vector<std::string>{"began", "changed", "changed", "changed", "ended"}));
}

}  // namespace
}  // namespace tamor_platform
