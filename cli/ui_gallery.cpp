// `tamor-navi ui-gallery`: a small tour of the UI toolkit (a page with a
// laid-out bar, buttons, an image and a block that animates; a pushed table
// of 60 rows; an alert), or its widgets (a table of sections whose rows can
// be swiped away, a rich-text label, a view that fades out), driven by a
// script and written out as shots.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli/Command.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/ui/Host.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/ScriptedScreen.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowHost.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

using namespace tamor_platform;

// The texts after tap-text are the titles that GalleryRootController and its alert put on their
// buttons, so the two must change together. A wait-idle stands before the shots that need a page
// at rest. The exception is "wait 250", which catches the 500 ms slide of the block halfway, at
// about x 100 on its way from 0 to 200. The Escape has to leave the pushed table before the root
// page's next button can be tapped.
const char* const kDefaultScript =
    "shot 01-root\n"
    "tap-text 下一页\n"
    "wait-idle\n"
    "shot 02-pushed\n"
    "drag 160,400 160,100 300\n"
    "wait-idle\n"
    "shot 03-scrolled\n"
    "key Escape\n"
    "wait-idle\n"
    "tap-text 提示框\n"
    "wait-idle\n"
    "shot 04-alert\n"
    "tap-text 确定\n"
    "wait-idle\n"
    "tap-text 动画\n"
    "wait 250\n"
    "shot 05-animating\n"
    "wait-idle\n"
    "shot 06-animated\n"
    "orient 3\n"
    "wait-idle\n"
    "shot 07-landscape\n"
    "quit\n";

// The widgets set: a row of 乙 swiped away, then the block faded out.
const char* const kWidgetsScript =
    "shot w1-sections\n"
    "drag 260,418 80,418 200\n"
    "wait-idle\n"
    "tap-text 删除\n"
    "wait-idle\n"
    "shot w2-deleted\n"
    "tap-text 渐隐\n"
    "wait 150\n"
    "shot w3-fading\n"
    "wait 300\n"
    "shot w4-faded\n"
    "quit\n";

// The controller is the table's data source itself. The table holds it by plain pointer, so the
// controller must stay alive as long as the table may ask for rows.
class GalleryTableController : public ViewController, public TableDataSource {
    TAMOR_UI_CONTROLLER(GalleryTableController)
public:
    GalleryTableController() { SetTitle("表格"); }
    int NumberOfRows(TableView&) override { return 60; }
    // The text is set on every call, because a reused cell still shows the row it served before.
    // Rows count from 0 and the text from 1: row 0 reads 第1行 and row 59 reads 第60行.
    std::shared_ptr<TableViewCell> CellForRow(TableView& t, int row) override {
        auto cell = t.DequeueReusableCell("row");
        if (!cell) cell = std::make_shared<TableViewCell>("row");
        cell->textLabel().SetText("第" + std::to_string(row + 1) + "行");
        return cell;
    }
    // The orientation asked about is ignored, so the page turns to any of them.
    bool ShouldAutorotate(int) const override { return true; }

protected:
    // The screen's bounds are only a first size for the table. The base LoadView has to run before
    // view() is used, and then the table takes the real size of the page's view. The mask keeps it
    // filling that view when the view is resized later, for instance on a turn of the screen.
    void LoadView() override {
        auto table = std::make_shared<TableView>(Screen::Main().Bounds());
        table->dataSource = this;
        table_ = table;
        ViewController::LoadView();
        view()->AddSubview(table);
        table->SetFrame(Rect(0, 0, view()->bounds().width(), view()->bounds().height()));
        table->SetAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    }
    // Loading the rows here rather than in LoadView reads them afresh at each appearance. If the
    // table is already gone, the lock gives null and nothing happens.
    void ViewWillAppear(bool) override {
        if (auto t = table_.lock()) t->ReloadData();
    }

private:
    // The view tree owns the table; a weak pointer here lets it go together with the views.
    std::weak_ptr<TableView> table_;
};

// Sections 甲, 乙 and 丙 of five rows each under a rich-text line, and a
// block that fades out over 300 ms on 渐隐.
class GalleryWidgetsController : public ViewController, public TableDataSource {
    TAMOR_UI_CONTROLLER(GalleryWidgetsController)
public:
    // Fills the rows as 甲1 to 甲5, then 乙 and 丙 likewise. ViewForHeader has its own list of the
    // three names in the same order, so a section added here needs a name there too.
    GalleryWidgetsController() {
        SetTitle("控件");
        for (const char* name : {"甲", "乙", "丙"}) {
            sections_.emplace_back();
            for (int i = 1; i <= 5; ++i) sections_.back().push_back(std::string(name) + std::to_string(i));
        }
    }
    int NumberOfSections(TableView&) override { return static_cast<int>(sections_.size()); }
    // Read from the live list, so the count is already one lower when CommitEditing reports a
    // deletion.
    int NumberOfRowsInSection(TableView&, int s) override { return static_cast<int>(sections_[s].size()); }
    // The built-in widgets script drags at a fixed height on the screen. A change to this value,
    // to the header height or to the table's top puts a different row under that drag.
    double HeightForRowAt(TableView&, IndexPath) override { return 36; }
    double HeightForHeader(TableView&, int) override { return 22; }
    ViewRef ViewForHeader(TableView&, int s) override {
        static const char* const names[] = {"甲", "乙", "丙"};
        auto header = std::make_shared<View>(Rect(0, 0, 320, 22));
        header->SetBackgroundColor(Color::Rgb(230, 230, 235));
        auto name = std::make_shared<Label>(Rect(15, 0, 290, 22), names[s]);
        name->SetFont("", 14);
        name->SetAutoresizingMask(kFlexibleWidth);
        header->AddSubview(name);
        return header;
    }
    // As in the plain table, a cell may come back with old text, so the text is written whether
    // the cell is new or reused.
    std::shared_ptr<TableViewCell> CellForRowAt(TableView& t, IndexPath ip) override {
        auto cell = t.DequeueReusableCell("row");
        if (!cell) cell = std::make_shared<TableViewCell>("row");
        cell->textLabel().SetText(sections_[ip.section][ip.row]);
        return cell;
    }
    bool CanEditRow(TableView&, IndexPath) override { return true; }
    // Every editing style is taken as a deletion. The row leaves sections_ before the table is
    // told, so that the counts the table asks for agree with the deletion. With section 1 and row
    // 1, 乙2 goes and 乙3 becomes row 1. A row outside the section changes nothing, and a section
    // that loses its last row stays, with its header.
    void CommitEditing(TableView& t, EditingStyle, IndexPath ip) override {
        auto& rows = sections_[ip.section];
        if (ip.row < 0 || ip.row >= static_cast<int>(rows.size())) return;
        rows.erase(rows.begin() + ip.row);
        t.DeleteRows({ip}, RowAnimation::Top);
    }

protected:
    // The page is stacked by fixed positions: the rich text from y 6, the block and the button
    // from 36 to 70, and the table from 76 to the bottom. A taller upper part needs the table's 76
    // changed in both places where it is used.
    void ViewDidLoad() override {
        View& v = *view();
        const double w = v.bounds().width();
        auto rich = std::make_shared<RichTextLabel>(
            Rect(10, 6, w - 20, 24),
            "<font size=16 color='#666666'>左转进入</font><font size=16 color='#333333'><b>人民路，</b></font>");
        // The first frame gives the text the width it may use, w - 20. The label is then cut to
        // the size it reports for its text.
        const Size fit = rich->OptimumSize();
        rich->SetFrame(Rect(10, 6, fit.width, fit.height));
        v.AddSubview(rich);
        auto block = std::make_shared<View>(Rect(10, 36, 100, 34));
        // The button's handler finds the block by this number, so both places must use the same
        // one.
        block->SetTag(601);
        block->SetBackgroundColor(Color::Rgb(240, 120, 0));
        v.AddSubview(block);
        auto fade = std::make_shared<Button>(Rect(130, 36, 90, 34));
        fade->SetTitle("渐隐");
        fade->SetTitleColor(Color::White());
        // Of the 10 by 10 image, 4 at each edge keep their shape and the middle 2 stretch, which
        // lets one small image cover the 90 by 34 button.
        fade->SetBackgroundImage(Image::Filled(Color::Rgb(40, 160, 90), {10, 10}, 2)->Resizable({4, 4, 4, 4}));
        // The block is looked up at the press, and a press without one does nothing. The fade is
        // linear, so 150 ms into the 300 the block is about half faded, which is what the shot
        // w3-fading shows. Nothing brings the alpha back, so a second press has no visible effect.
        fade->AddTarget(this, kTouchUpInside, [this](Control&, unsigned) {
            if (View* b = view()->ViewWithTag(601))
                View::Animate(
                    300, [b] { b->SetAlpha(0); }, nullptr, View::Curve::Linear);
        });
        v.AddSubview(fade);
        // A view lower than 76 would give a negative height, so the height stops at 0. A view 480
        // high leaves 404 for the table.
        auto table = std::make_shared<TableView>(Rect(0, 76, w, std::max(0.0, v.bounds().height() - 76)));
        table->SetAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
        // The source has to be set before ReloadData, which takes the sections and rows from it.
        // This page loads them once, here, and later changes go through DeleteRows.
        table->dataSource = this;
        v.AddSubview(table);
        table->ReloadData();
    }

private:
    std::vector<std::vector<std::string>> sections_;
};

// The first page of the tour. Its buttons all lead to Pressed with their index, and the page is
// the alert's delegate without overriding any of the delegate's methods, so the defaults apply.
class GalleryRootController : public ViewController, public AlertDelegate {
    TAMOR_UI_CONTROLLER(GalleryRootController)
public:
    GalleryRootController() { SetTitle("界面"); }
    bool ShouldAutorotate(int) const override { return true; }

protected:
    void ViewDidLoad() override {
        View& v = *view();
        const double w = v.bounds().width();
        // The bar leaves 50 free on both sides: a view 320 wide gives a bar of 220. Since bar and
        // label both have a flexible width, the margins stay and the text remains centred when the
        // page gets wider.
        auto bar = std::make_shared<View>(Rect(50, 0, w - 100, 44));
        bar->SetTag(501);
        bar->SetAutoresizingMask(kFlexibleWidth);
        bar->SetBackgroundColor(Color::Rgb(52, 120, 246));
        auto label = std::make_shared<Label>(Rect(0, 0, w - 100, 44), "布局");
        label->SetAlignment(TextAlignment::Center);
        label->SetTextColor(Color::White());
        label->SetAutoresizingMask(kFlexibleWidth);
        bar->AddSubview(label);
        v.AddSubview(bar);

        const char* titles[] = {"下一页", "提示框", "动画"};
        // The buttons start at x 20, 115 and 210, each 90 wide with a gap of 5, so the last one
        // ends at 300. The position in titles is the number Pressed acts on, so reordering the
        // titles changes what each button does.
        for (int i = 0; i < 3; ++i) {
            auto b = std::make_shared<Button>(Rect(20 + i * 95, 60, 90, 44));
            b->SetTitle(titles[i]);
            b->SetTitleColor(Color::White());
            b->SetTitleColor(Color::Rgb(200, 200, 200), kStateHighlighted);
            b->SetBackgroundImage(Image::Filled(Color::Rgb(40, 160, 90), {10, 10}, 2)->Resizable({4, 4, 4, 4}));
            // The index is captured by value, since the loop variable is long gone when the button
            // is pressed.
            b->AddTarget(this, kTouchUpInside, [this, i](Control&, unsigned) { Pressed(i); });
            v.AddSubview(b);
        }
        auto image = std::make_shared<ImageView>(Rect(20, 130, 64, 64), Badge());
        v.AddSubview(image);
        // The block starts at x 0; Pressed finds it by its tag and slides it to the right.
        auto block = std::make_shared<View>(Rect(0, 300, 100, 40));
        block->SetTag(502);
        block->SetBackgroundColor(Color::Rgb(230, 80, 60));
        v.AddSubview(block);
    }

private:
    // A round badge drawn here, so that the gallery needs no files.
    static ImageRef Badge() {
        // With 2 pixels to a point, 128 pixels come to the 64 points of the image view, so the
        // badge is shown without scaling.
        const int n = 128;
        // Four bytes a pixel, all zero at first: the pixels the loop skips outside the circle stay
        // fully transparent.
        std::vector<uint8_t> px(static_cast<size_t>(n) * n * 4, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // The 0.5 measures from the middle of the pixel, which keeps the circle symmetric.
                // Pixel 0,0 lies about 89.8 from the centre, beyond the radius of 64, and is
                // skipped; pixel 64,64 lies about 0.7 away and is painted.
                const double d = std::hypot(x + 0.5 - n / 2.0, y + 0.5 - n / 2.0);
                if (d > n / 2.0) continue;
                uint8_t* p = &px[(static_cast<size_t>(y) * n + x) * 4];
                // The product is divided as an int and stays within a byte: x 0 gives 0 and x 127
                // gives 253. The third byte runs the other way down the image, from 255 at y 0 to
                // 2 at y 127.
                p[0] = static_cast<uint8_t>(255 * x / n);
                p[1] = 140;
                p[2] = static_cast<uint8_t>(255 - 255 * y / n);
                p[3] = 255;
            }
        return Image::FromPixels(n, n, 2, std::move(px))->Renamed("badge");
    }

    // Numbers follow the order of the titles in ViewDidLoad. Any number other than 0 and 1 means
    // the block, and nothing happens if the view has none.
    void Pressed(int which) {
        if (which == 0) {
            // This needs the page to sit in a navigation controller, as RunUiGallery arranges.
            // Each press makes a new table page, so no scroll position carries over from the last
            // one.
            navigationController()->Push(std::make_shared<GalleryTableController>(), true);
        } else if (which == 1) {
            auto alert = std::make_shared<AlertView>("提示", "", std::vector<std::string>{"确定"});
            alert->delegate = this;
            alert->Show();
        } else if (View* block = view()->ViewWithTag(502)) {
            // The target x is fixed at 200 while y and size are kept, so a second press after the
            // slide moves nothing. The change captures f and block by reference and therefore has
            // to run inside the call to Animate.
            const Rect f = block->frame();
            View::Animate(
                500, [&] { block->SetFrame(Rect(200, f.y(), f.width(), f.height())); }, nullptr, View::Curve::Linear);
        }
    }
};

// Only names and help texts are set here. Which options exclude or need each other is checked in
// RunUiGallery.
OptionSpec UiGallerySpec() {
    OptionSpec s("ui-gallery", "show the UI toolkit's gallery page, run a script over it and take shots");
    s.Flag("headless", "render offscreen (the default when no display is present)")
        .Flag("window", "show it in a window (needs a display)")
        .Value("screen", "WxH@S", kScreenOptionHelp)
        .Value("set", "NAME", "the pages: tour (the default) or widgets")
        .Value("script", "FILE", "commands to run, one a line (default: the set's built-in script)")
        .Value("screenshot", "DIR", "write the shots as DIR/NAME.png")
        .Flag("dump", "with --screenshot, also write DIR/NAME.json describing the views")
        .Notes(std::string("The script's commands, one a line ('#' starts a comment):\n") + ScriptRunner::Help());
    return s;
}

// The script of --script FILE; false after printing why.
bool ReadScript(const std::string& path, std::string* script) {
    std::string why;
    if (ReadScriptFile(path, script, &why)) return true;
    std::fprintf(stderr, "tamor-navi ui-gallery: %s\n", why.c_str());
    return false;
}

// The screen the gallery draws on: a window that writes its screenshots
// into dir, or a headless GL context. Null after printing why.
std::unique_ptr<Host> CreateHost(bool windowed, const std::string& dir) {
    std::string error;
    std::unique_ptr<Host> host;
    if (windowed) {
        // The shot folder can be set only through the WindowHost type, so the pointer is passed on
        // as a plain Host afterwards. A window that could not be made moves on as null and is
        // reported below with the headless case.
        std::unique_ptr<WindowHost> window = WindowHost::Create("tamor-navi ui-gallery", &error);
        if (window) window->SetShotFolder(dir);
        host = std::move(window);
    } else {
        host = HeadlessHost::Create(&error);
    }
    if (!host)
        std::fprintf(stderr, "tamor-navi ui-gallery: %s: %s\n", windowed ? "no window" : "no GL context",
                     error.c_str());
    return host;
}

// The options are checked first, so a usage error leaves no folder or window behind. Then come the
// screen, the clock, the host, the script and last the views, each needing what was set up before
// it. A script that does not parse ends with 2; a missing file, folder, display or host, or a
// failing script, gives 1.
int RunUiGallery(const Args& a) {
    const OptionSpec spec = UiGallerySpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (a.Has("headless") && a.Has("window")) return UsageError(spec, "--headless and --window exclude each other");
    if (a.Has("dump") && !a.Has("screenshot")) return UsageError(spec, "--dump needs --screenshot DIR");
    DisplayInfo display;
    int orientation = kPortrait;
    std::string why;
    if (a.Has("screen") && !ParseScreenText(a.Get("screen"), &display, &orientation, &why))
        return UsageError(spec, "--screen: " + why);
    const std::string set = a.Has("set") ? a.Get("set") : "tour";
    if (set != "tour" && set != "widgets") return UsageError(spec, "--set: \"" + set + "\" is not tour or widgets");
    // The built-in script of the set is the starting value, and --script replaces it whole. The
    // set still decides which page is opened.
    std::string script = set == "widgets" ? kWidgetsScript : kDefaultScript;
    if (a.Has("script") && !ReadScript(a.Get("script"), &script)) return 1;
    std::string dir = a.Get("screenshot");
    if (a.Has("screenshot")) {
        if (dir.empty()) return UsageError(spec, "--screenshot: the folder name is empty");
        if (!MakeShotFolder(dir)) {
            std::fprintf(stderr, "tamor-navi ui-gallery: %s: cannot create the folder\n", dir.c_str());
            return 1;
        }
    }
    // Without either flag a display decides: a window if there is one, offscreen if not. An
    // explicit --window without a display is an error below instead of a silent change to
    // offscreen.
    const bool windowed = a.Has("window") || (!a.Has("headless") && WindowHost::DisplayAvailable());
    if (a.Has("window") && !WindowHost::DisplayAvailable()) {
        std::fprintf(stderr, "tamor-navi ui-gallery: --window: no display (DISPLAY is not set)\n");
        return 1;
    }
    // This has to come before the views are made, because the window takes its size from
    // Screen::Main().
    UsePhoneScreen(display, orientation);
    // Offscreen the clock is stepped, so that every run shows the same
    // frames; a window runs on real time.
    std::optional<ManualClockScope> clock;
    // The optional lets the stepped clock last to the end of the function while leaving it out
    // altogether for a window.
    if (!windowed) clock.emplace(0);
    std::string error;
    std::unique_ptr<Host> host = CreateHost(windowed, dir);
    if (!host) return 1;
    bool closed = false;
    auto last = std::chrono::steady_clock::now();
    if (windowed) {
        // The window shows every frame the run loop turns, and takes input.
        RunLoop::Main().SetFrameHook([&] {
            // Events are taken on every turn, even when the frame is not drawn. Closing the window
            // only sets the flag, which is looked at after the script has run.
            if (!host->PumpEvents()) closed = true;
            const auto now = std::chrono::steady_clock::now();
            // Limits drawing to one frame in 16 ms of real time. After a frame at 0 ms, a turn at
            // 10 ms draws nothing and one at 20 ms draws.
            if (now - last < std::chrono::milliseconds(16)) return;
            last = now;
            host->Present();
        });
    }
    ScriptRunner runner(*host, dir, a.Has("dump"));
    // Draws after each script step without the 16 ms limit, so the result of a step is seen even
    // if the hook has just skipped a frame.
    if (windowed) runner.afterStep = [&] { host->Present(); };
    // The whole script is parsed before any view exists, so a mistake in its last line stops the
    // run before the first shot.
    if (!runner.Parse(script, &error)) {
        std::fprintf(stderr, "tamor-navi ui-gallery: %s: %s\n", a.Has("script") ? a.Get("script").c_str() : "script",
                     error.c_str());
        return 2;
    }
    int status = 0;
    {
        auto window = View::Make<Window>(Screen::Main().Bounds());
        std::shared_ptr<ViewController> first;
        if (set == "widgets")
            first = std::make_shared<GalleryWidgetsController>();
        else
            first = std::make_shared<GalleryRootController>();
        auto nav = std::make_shared<NavigationController>(first);
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
        Application::Shared().Launch();
        // A failing step ends the script but not the function: the views are still taken down and
        // the shots written so far are listed.
        if (!runner.Run(&error)) {
            std::fprintf(stderr, "tamor-navi ui-gallery: %s\n", error.c_str());
            status = 1;
        }
        // A script that does not quit leaves the window to the user.
        if (windowed && status == 0 && !runner.quitSeen()) {
            std::fprintf(stderr, "tamor-navi ui-gallery: close the window to end\n");
            while (!closed) RunLoop::Main().RunFor(16);
            Application::Shared().Terminate();
        }
        // A script may quit in the middle of an animation, so what still runs is brought to its
        // end while its views exist. Then the window lets go of the controllers before it is
        // destroyed itself.
        View::FinishAnimations();
        window->SetRootViewController(nullptr);
    }
    // The hook refers to local variables of this function, so it is removed before they go.
    RunLoop::Main().SetFrameHook(nullptr);
    // Standard output carries only the paths of the shots, while messages go to standard error, so
    // the list can be piped on.
    for (const auto& shot : runner.shotsWritten()) std::printf("%s\n", shot.c_str());
    return FinishOutput(status, "ui-gallery");
}

}  // namespace

TamorCommand uiGalleryCmd("ui-gallery", UiGallerySpec, RunUiGallery);

}  // namespace tamor_cli
