#pragma once
// The full-screen guide of four swipeable pictures and a blank fifth page:
// swiping onto the blank page closes it with a slide to the left.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/widgets/QPagingScrollView.h"

namespace qnavi {

class SBGuideView : public tamor_platform::View, private VSPageViewDelegate {
    TAMOR_UI_CLASS(SBGuideView, View)
public:
    // A guide of the screen's size on the view (on the main window).
    static std::shared_ptr<SBGuideView> showGuideOnView(tamor_platform::View* view);
    static std::shared_ptr<SBGuideView> showGuide();
    // Hides the status bar and loads the first pages.
    explicit SBGuideView(const tamor_platform::Rect& frame);
    ~SBGuideView() override;

    void doClosePage();
    void doNextPage();
    void onClick() { doClosePage(); }
    void hideAnimationDidStop();

    const std::vector<std::string>& pages() const { return pages_; }
    int32_t currentIndex() const { return currentIndex_; }
    VSPageView* pageView() const { return pageView_.get(); }
    // The picture names for a screen of that many pixels.
    static std::vector<std::string> pageNamesFor(int pixelWidth, int pixelHeight);

private:
    tamor_platform::ViewRef pageViewViewForPageAtIndex(VSPageView&, int32_t index) override;
    void pageViewIndexChanged(VSPageView&, int32_t index) override;

    std::shared_ptr<VSPageView> pageView_;
    std::vector<std::string> pages_;
    int32_t currentIndex_ = 0;
    bool closing_ = false;
};

}  // namespace qnavi
