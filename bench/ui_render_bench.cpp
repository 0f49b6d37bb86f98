// Composing a page of 200 views (colour blocks, labels, images; content
// cached as textures after the first frame) at 640 x 960 pixels, against a
// baseline measured in the same run: a clear plus one full-screen textured
// quad, the least any frame costs. Prints ms per frame and the ratio.
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/device/Device.h"
#include "platform/ui/Host.h"
#include "platform/ui/Window.h"

using namespace tamor_platform;

namespace {

// Holds the GL context, the window and the baseline's texture, which both benchmarks share.
// Without a context the constructor returns early: host stays null, texture stays 0 and no window
// is made, so a user of the fixture has to test host first.
struct Fixture {
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> page = std::make_shared<ViewController>();
    unsigned texture = 0;

    Fixture() {
        // The display is set before the host and the window are made, because the window takes its
        // frame from the screen's bounds. 320 x 480 points at scale 2 give the 640 x 960 pixels of
        // the baseline's viewport.
        DisplayInfo d;  // 320 x 480 points at scale 2
        Device::SetDisplay(d);
        std::string error;
        host = HeadlessHost::Create(&error);
        if (!host) {
            std::fprintf(stderr, "ui_render: no GL context: %s\n", error.c_str());
            return;
        }
        window = std::make_shared<Window>(Screen::Main().Bounds());
        window->SetRootViewController(page);
        window->MakeKeyAndVisible();
        View& root = *page->view();
        std::vector<uint8_t> px(32 * 32 * 4, 200);
        auto img = Image::FromPixels(32, 32, 2, px);
        for (int i = 0; i < 200; ++i) {
            // Ten columns by twenty rows of 32 x 24 point cells fill the screen, each view leaving
            // a gap of 2 points. View 199 starts at x = 9 * 32 = 288, y = 19 * 24 = 456 and ends
            // at 318, 478, still inside 320 x 480.
            const Rect f((i % 10) * 32, (i / 10) * 24, 30, 22);
            ViewRef v;
            // Remainder 1 makes a label, 2 an image view, 0 and 3 a plain colour block: 50, 50 and
            // 100 of them. Each label's text carries its own index, so no two labels show the same
            // string.
            if (i % 4 == 1) {
                auto l = std::make_shared<Label>(f, "第" + std::to_string(i) + "项");
                l->SetFont("", 10);
                v = l;
            } else if (i % 4 == 2) {
                v = std::make_shared<ImageView>(f, img);
            } else {
                v = std::make_shared<View>(f);
            }
            v->SetBackgroundColor(Color::Rgb(i % 256, (i * 7) % 256, (i * 13) % 256, 0.9f));
            root.AddSubview(v);
        }
        // The baseline's texture: one screen of pixels.
        std::vector<uint8_t> full(1024 * 1024 * 4, 128);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // GL's default minifying filter reads mipmaps, and this texture has level 0 only. Without
        // GL_LINEAR it would be incomplete and the quad would be drawn untextured.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, full.data());
    }
};

// Built by whichever benchmark asks first, before its timed loop starts, and never deleted, so
// none of its destructors run at exit.
Fixture& F() {
    static Fixture* f = new Fixture;
    return *f;
}

void BM_Baseline_ClearAndQuad(benchmark::State& state) {
    Fixture& f = F();
    if (!f.host) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        glViewport(0, 0, 640, 960);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, f.texture);
        const GLfloat xy[] = {0, 0, 1, 0, 0, 1, 1, 1};
        // The screen covers only part of the 1024 x 1024 texture: 640 / 1024 = 0.625 and 960 /
        // 1024 = 0.9375, so one texel falls on each pixel.
        const GLfloat uv[] = {0, 0, 0.625f, 0, 0, 0.9375f, 0.625f, 0.9375f};
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, xy);
        glTexCoordPointer(2, GL_FLOAT, 0, uv);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_TEXTURE_2D);
        // GL may merely queue the commands above. Waiting for them here puts the drawing itself
        // into the measured time, and the page benchmark has to do the same for the ratio to
        // compare like with like.
        glFinish();
    }
}
BENCHMARK(BM_Baseline_ClearAndQuad)->Unit(benchmark::kMillisecond);

void BM_Page200Views(benchmark::State& state) {
    Fixture& f = F();
    if (!f.host) return state.SkipWithError("no GL context");
    f.host->Present();  // first frame draws the content textures
    for (auto _ : state) {
        f.host->Present();
        glFinish();
    }
}
BENCHMARK(BM_Page200Views)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const double ms = r.GetAdjustedRealTime();  // in the run's unit (ms)
            // The benchmarks are recognised by a part of their names, so renaming one means
            // changing the text here too.
            if (r.benchmark_name().find("Baseline") != std::string::npos) base_ = ms;
            if (r.benchmark_name().find("Page200") != std::string::npos) page_ = ms;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A time stays 0 when a filter leaves its benchmark out; then no ratio is printed and
        // nothing is divided by zero. A page of 3 ms against a quad of 1.5 ms prints 2.00.
        if (base_ > 0 && page_ > 0)
            std::printf("ui_render: 200-view page %.3f ms, clear + full-screen quad %.3f ms, ratio %.2f\n", page_,
                        base_, page_ / base_);
    }

private:
    double base_ = 0, page_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
