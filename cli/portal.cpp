// `tamor-navi portal`: the debug portal on a small headless screen (a window
// with a navigation stack and a page of labels and buttons), serving its web
// page and API on 127.0.0.1 behind an access token, logging one line a
// second, until the time is up or SIGINT or SIGTERM arrives.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/Command.h"
#include "debugportal/LVW.h"
#include "platform/ui/Host.h"
#include "platform/ui/Image.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

namespace tamor_cli {

namespace {

using namespace tamor_platform;

// Runs the portal in one pass: the options are checked, a drawing host is made if a PNG is wanted,
// the window, its page and the web server are started, and the main run loop turns in short slices
// until a stop condition holds. A repeating timer on that loop updates the page and the log. The
// signal handler and the loop share only g_stopSignal. Stopping cancels the timer and the server
// before the optional picture is taken, while the window still has its page.
volatile std::sig_atomic_t g_stopSignal = 0;

// Storing into a volatile sig_atomic_t is all a handler may portably do here; printing and
// teardown wait for the loop in RunPortal to see a non-zero value.
void OnStopSignal(int sig) { g_stopSignal = sig; }

class PortalPage : public ViewController {
    TAMOR_UI_CONTROLLER(PortalPage)
public:
    PortalPage() { SetTitle("调试"); }
    // The running time on the page: the tree changes once a second, so a
    // browser's long poll is answered within a second.
    void ShowSeconds(int seconds) {
        // clock_ is null until ViewDidLoad has run, so an earlier call changes nothing.
        if (clock_) clock_->SetText("已运行 " + std::to_string(seconds) + " 秒");
    }

protected:
    void ViewDidLoad() override {
        View& v = *view();
        // Widths leave 20 on both sides: a 360-wide view gives labels of 320.
        const double w = v.bounds().width();
        auto title = std::make_shared<Label>(Rect(20, 20, w - 40, 30), "调试门户");
        title->SetFont("", 20);
        title->SetAutoresizingMask(kFlexibleWidth);
        v.AddSubview(title);
        auto hint = std::make_shared<Label>(Rect(20, 56, w - 40, 24), "视图树可在浏览器中查看");
        hint->SetFont("", 14);
        hint->SetTextColor(Color::Rgb(90, 90, 90));
        hint->SetAutoresizingMask(kFlexibleWidth);
        v.AddSubview(hint);
        clock_ = std::make_shared<Label>(Rect(20, 156, w - 40, 24), "已运行 0 秒");
        clock_->SetFont("", 14);
        clock_->SetAutoresizingMask(kFlexibleWidth);
        v.AddSubview(clock_);
        const char* titles[] = {"开始", "停止"};
        for (int i = 0; i < 2; ++i) {
            // The step of 110 exceeds the width of 100, so the buttons start at x 20 and 130 with
            // a gap of 10.
            auto b = std::make_shared<Button>(Rect(20 + i * 110, 100, 100, 44));
            b->SetTitle(titles[i]);
            b->SetTitleColor(Color::White());
            b->SetBackgroundImage(Image::Filled(Color::Rgb(40, 120, 200), {10, 10}, 2)->Resizable({4, 4, 4, 4}));
            v.AddSubview(b);
        }
    }

private:
    std::shared_ptr<Label> clock_;
};

OptionSpec PortalSpec() {
    OptionSpec s("portal",
                 "serve the debug portal (view tree, view moves and highlights, log) of a small headless screen on "
                 "127.0.0.1 behind an access token");
    s.Value("port", "P", "the port to listen on, 0 to 65535 (default 8080; 0: any free port)")
        .Value("token", "T", "the access token, letters, digits and -._~ (default: a new random one)")
        .Value("seconds", "N", "stop after N seconds, 1 to 31536000 (default: at SIGINT or SIGTERM)")
        .Value("out", "FILE.png", "write the screen as a PNG when stopping");
    return s;
}

bool TokenChars(const std::string& t) {
    for (char c : t) {
        // These are the characters a URL query carries without escaping, so the token can go into
        // ?token= as typed. Bytes of non-ASCII text fail.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == '~';
        if (!ok) return false;
    }
    // An empty text passes the loop and is refused here; 256 characters are accepted, 257 are not.
    return !t.empty() && t.size() <= 256;
}

int RunPortal(const Args& a) {
    const OptionSpec spec = PortalSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    // Defaults stand when an option is absent. Zero seconds means no time limit, and cannot be
    // typed since --seconds starts at 1.
    long long port = lvw::LVWWebServer::kDefaultPort, seconds = 0;
    if (a.Has("port") && !ParseInteger(a.Get("port"), 0, 65535, &port))
        return UsageError(spec, "--port takes 0 to 65535");
    if (a.Has("token") && !TokenChars(a.Get("token")))
        return UsageError(spec, "--token takes 1 to 256 letters, digits and -._~");
    if (a.Has("seconds") && !ParseInteger(a.Get("seconds"), 1, 31536000, &seconds))
        return UsageError(spec, "--seconds takes 1 to 31536000");
    if (a.Has("out") && a.Get("out").empty()) return UsageError(spec, "--out: the file name is empty");

    // Made before the server starts, so a missing GL context ends the command early, and declared
    // outside the block below so that it outlives the window and page.
    std::unique_ptr<HeadlessHost> host;
    if (a.Has("out")) {
        std::string error;
        host = HeadlessHost::Create(&error);
        if (!host) {
            std::fprintf(stderr, "tamor-navi portal: no GL context for --out: %s\n", error.c_str());
            return 1;
        }
    }

    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // Installed before the server starts: a signal during start-up is remembered and the loop then
    // ends without a turn.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int status = 0;
    {
        auto window = View::Make<Window>(Screen::Main().Bounds());
        auto page = std::make_shared<PortalPage>();
        auto nav = std::make_shared<NavigationController>(page);
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
        Application::Shared().Launch();

        lvw::LVWWebServer& server = lvw::LVW::sharedWebServer();
        // The cast loses nothing, as the port was checked to be 0 to 65535.
        server.setPort(static_cast<uint16_t>(port));
        if (a.Has("token")) server.setToken(a.Get("token"));
        if (!lvw::LVW::startServer()) {
            std::fprintf(stderr, "tamor-navi portal: the portal could not listen on 127.0.0.1:%lld\n", port);
            status = 1;
        } else {
            // The port is read back from the server because a request for port 0 leaves the choice
            // open.
            std::printf("address http://127.0.0.1:%u/\n", static_cast<unsigned>(server.port()));
            std::printf("token %s\n", server.token().c_str());
            // Piped output is normally held in a buffer, and a program waiting for the address
            // would not see it while the portal runs.
            std::fflush(stdout);
            std::fprintf(stderr, "tamor-navi portal: open http://127.0.0.1:%u/?token=<token>; %s\n",
                         static_cast<unsigned>(server.port()),
                         seconds ? ("stopping after " + std::to_string(seconds) + " s").c_str() : "stop with Ctrl-C");
            int ticks = 0;
            // ticks is captured by reference, so the timer must be cancelled before this block
            // ends; page is held by a shared pointer copy.
            const RunLoop::Id timer = RunLoop::Main().AddTimer(1000, true, [&ticks, page] {
                ++ticks;
                page->ShowSeconds(ticks);
                lvw::LVW::logWithFormat("portal running for %d s", ticks);
            });
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            // With seconds at 0, end is already past, hence the test for 0 first. Both conditions
            // are looked at only between slices, so stopping can lag by one.
            while (!g_stopSignal && (seconds == 0 || std::chrono::steady_clock::now() < end))
                RunLoop::Main().RunFor(50);
            RunLoop::Main().CancelTimer(timer);
            lvw::LVW::stopServer();
            std::printf("stopped after %d s\n", ticks);
        }
        // Skipped when listening failed. Animations are finished and layout is done before
        // presenting, so the snapshot shows settled views.
        if (status == 0 && host) {
            View::FinishAnimations();
            Screen::Main().LayoutAll();
            host->Present();
            int w = 0, h = 0;
            const std::vector<uint8_t> px = host->Snapshot(&w, &h);
            std::string why;
            if (!WritePng(a.Get("out"), w, h, px, &why)) {
                std::fprintf(stderr, "tamor-navi portal: %s: %s\n", a.Get("out").c_str(), why.c_str());
                status = 1;
            } else {
                std::printf("%s\n", a.Get("out").c_str());
            }
        }
        // Reached after a failed start or a failed PNG as well, so teardown is the same on each of
        // these paths.
        Application::Shared().Terminate();
        window->SetRootViewController(nullptr);
    }
    return FinishOutput(status, "portal");
}

}  // namespace

TamorCommand portalCmd("portal", PortalSpec, RunPortal);

}  // namespace tamor_cli
