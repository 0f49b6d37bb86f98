/*
 * Shows a paged guide over the whole screen and takes itself down at the end. The constructor
 * picks the picture names by screen size, then hands them to a page view, which calls back for
 * each page's view and reports page changes. Reaching the last, unnamed page starts the closing
 * slide, after which the guide leaves its superview. The status bar is hidden from construction
 * until closing begins.
 */
#include "app/widgets/SBGuideView.h"

#include <cmath>

#include "platform/device/Device.h"
#include "platform/ui/Window.h"

namespace qnavi {

using tamor_platform::Application;
using tamor_platform::Color;
using tamor_platform::Image;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::ViewRef;

namespace {
constexpr double kPageWidth = 320;
constexpr uint64_t kCloseMs = 700;
}  // namespace

std::vector<std::string> SBGuideView::pageNamesFor(int pixelWidth, int pixelHeight) {
    // The tall pictures for the 4-inch screen only.
    const bool tall = pixelWidth == 640 && pixelHeight == 1136;
    // Five names result, the last one empty: a 640 x 1136 screen gives guide01-568h to
    // guide04-568h and then the blank page.
    std::vector<std::string> names;
    for (int i = 1; i <= 4; ++i) names.push_back("guide0" + std::to_string(i) + (tall ? "-568h" : ""));
    names.push_back("");
    return names;
}

SBGuideView::SBGuideView(const Rect& frame) : View(frame) {
    Application::Shared().SetStatusBarHidden(true);
    const Rect screen = Screen::Main().Bounds();
    const double scale = Screen::Main().scale();
    // Names are matched on pixels, so points are multiplied by the scale: 320 x 568 at scale 2 is
    // 640 x 1136. The names must be ready before the page count is set, because the page callback
    // indexes them.
    pages_ = pageNamesFor(static_cast<int>(std::lround(screen.width() * scale)),
                          static_cast<int>(std::lround(screen.height() * scale)));
    pageView_ = std::make_shared<VSPageView>(Rect(0, 0, frame.width(), frame.height()));
    pageView_->setPageDelegate(this);
    pageView_->SetBackgroundColor(Color::Clear());
    AddSubview(pageView_);
    pageView_->setPageCount(static_cast<int32_t>(pages_.size()));
}

// The page view is shared and may outlive the guide, so its pointer back is cleared.
SBGuideView::~SBGuideView() { pageView_->setPageDelegate(nullptr); }

std::shared_ptr<SBGuideView> SBGuideView::showGuideOnView(View* view) {
    const Rect screen = Screen::Main().Bounds();
    auto guide = std::make_shared<SBGuideView>(Rect(0, 0, screen.width(), screen.height()));
    guide->SetBackgroundColor(Color::Clear());
    if (view) view->AddSubview(guide);
    return guide;
}

std::shared_ptr<SBGuideView> SBGuideView::showGuide() { return showGuideOnView(Screen::Main().keyWindow()); }

ViewRef SBGuideView::pageViewViewForPageAtIndex(VSPageView&, int32_t index) {
    // This is the page last asked for, and doNextPage scrolls to it.
    currentIndex_ = index;
    const tamor_platform::Window* w = Screen::Main().keyWindow();
    const Rect b = w ? w->bounds() : Screen::Main().Bounds();
    auto page = std::make_shared<ImageView>(Rect(0, 0, b.width(), b.height()));
    const std::string& name = pages_[static_cast<size_t>(index)];
    page->SetUserInteractionEnabled(false);
    if (name.empty()) return page;
    // Full-screen pictures in pixels of the screen.
    const std::string path = tamor_platform::Device::AppPackageDirectory() + name + ".jpg";
    if (auto img = Image::FromFile(path, Screen::Main().scale())) page->SetImage(img->Renamed(name));
    page->SetContentMode(tamor_platform::ContentMode::ScaleToFill);
    // The last picture takes touches.
    page->SetUserInteractionEnabled(index == static_cast<int32_t>(pages_.size()) - 2);
    return page;
}

void SBGuideView::pageViewIndexChanged(VSPageView&, int32_t index) {
    if (index == static_cast<int32_t>(pages_.size()) - 1) doClosePage();
}

void SBGuideView::doClosePage() {
    // A swipe and a click can both ask to close; the second request is dropped.
    if (closing_) return;
    closing_ = true;
    Application::Shared().SetStatusBarHidden(false);
    // Held by the completion callback, so the guide lives until the slide has ended.
    auto self = shared_from_this();
    View::Animate(
        kCloseMs,
        [this] {
            SetBackgroundColor(Color::Clear());
            const Rect f = pageView_->frame();
            pageView_->SetFrame(Rect(f.x() - kPageWidth, f.y(), f.width(), f.height()));
        },
        [self](bool) { static_cast<SBGuideView*>(self.get())->hideAnimationDidStop(); }, View::Curve::EaseIn);
}

void SBGuideView::hideAnimationDidStop() { RemoveFromSuperview(); }

void SBGuideView::doNextPage() {
    // Brings the page of the current index fully into view.
    const double x = std::min(currentIndex_ * kPageWidth, pageView_->MaxOffset().x);
    // Index 2 gives x = 640, limited to the range from 0 to the largest offset.
    pageView_->SetContentOffset({std::max(0.0, x), pageView_->contentOffset().y}, true);
}

}  // namespace qnavi
