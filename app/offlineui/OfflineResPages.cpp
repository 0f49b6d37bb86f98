/*
 * Builds two pages of the offline data screens as their views load: one holds a tall picture in a
 * scroll view, the other a guide view with its icon shown. Both start their content 44 points down
 * and insert it below the navigation bar, so the bar stays on top. The scrolling page measures its
 * content in fitContent, which runs once the views exist and again at each rotation.
 */
#include "app/offlineui/OfflineResPages.h"

#include <cmath>

#include "app/common/QNaviStyle.h"
#include "platform/ui/Window.h"

using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

constexpr double kPagesBarHeight = 44;

}  // namespace

OfflineResImportTutorialsPage::OfflineResImportTutorialsPage() { SetTitle("导入教程"); }

void OfflineResImportTutorialsPage::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    view()->SetBackgroundColor(Color::Rgb(247, 247, 247));
    const Rect b = view()->bounds();
    _scrollImageView =
        View::Make<tamor_platform::ScrollView>(Rect(0, kPagesBarHeight, b.width(), b.height() - kPagesBarHeight));
    _scrollImageView->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    _scrollImageView->SetBackgroundColor(Color::Clear());
    _scrollImageView->SetClipsToBounds(true);
    _scrollImageView->scrollEnabled = true;
    view()->InsertSubviewBelow(_scrollImageView, _customNavigationBar.get());
    auto picture = qnavi::loadImageStretch("navi_res_tutorial_img", {1, 1}, {1, 1});
    _imageView = View::Make<tamor_platform::ImageView>(Rect(), picture);
    // Without a picture the frame stays empty, and fitContent then gives a content height of 0 +
    // 20 = 20.
    if (picture) _imageView->SetFrame(Rect(0, 0, picture->size().width, picture->size().height));
    _scrollImageView->AddSubview(_imageView);
    fitContent();
}

void OfflineResImportTutorialsPage::fitContent() {
    // A rotation can call this before ViewDidLoad has made the views.
    if (!_scrollImageView) return;
    const tamor_platform::Application& app = tamor_platform::Application::Shared();
    const Rect screen = tamor_platform::Screen::Main().Bounds();
    const bool landscape =
        app.orientation() == tamor_platform::kLandscapeLeft || app.orientation() == tamor_platform::kLandscapeRight;
    // The bounds are taken as the portrait ones in either orientation: for 320 x 480, landscape
    // gives a width of 480 and a centre at x = 240.
    const double width = landscape ? screen.height() : screen.width();
    const double h = _imageView->bounds().height();
    _scrollImageView->SetContentSize({width, h + 20});
    _imageView->SetCenter({width / 2, _imageView->center().y});
}

void OfflineResImportTutorialsPage::WillAnimateRotation(int to, uint64_t durationMs) {
    QBaseViewController::WillAnimateRotation(to, durationMs);
    fitContent();
}

void OfflineResNoResoucePage::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    m_guide = OfflineResGuideView::make(Rect(0, kPagesBarHeight, b.width(), b.height() - kPagesBarHeight));
    m_guide.showIcon();
    view()->InsertSubviewBelow(m_guide.view, _customNavigationBar.get());
}
