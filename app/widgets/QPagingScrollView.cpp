/*
 * Two ways of paging sideways. QPagingScrollView stretches one container over all its pages.
 * VSPageView is its own scroll delegate: scrolling yields a page index, setCurrentIndex stores it,
 * loads that page and its neighbours through the page delegate, then reports the change. Loaded
 * pages stay in a map keyed by index until cleanCaches drops the distant ones. The page delegate
 * must be set before setPageCount.
 */
#include "app/widgets/QPagingScrollView.h"

#include <cmath>

#include "app/widgets/WidgetLog.h"

namespace qnavi {

using tamor_platform::Color;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::View;
using tamor_platform::ViewRef;

QPagingScrollView::QPagingScrollView(const Rect& frame) : ScrollView(frame) {
    pagingEnabled = true;
    _containerView = std::make_shared<View>(Rect(0, 0, bounds().width(), bounds().height()));
    AddSubview(_containerView);
}

void QPagingScrollView::setContainerView(ViewRef v) {
    // The old container leaves first, unless the same view is set again.
    if (_containerView && _containerView != v) _containerView->RemoveFromSuperview();
    _containerView = std::move(v);
    if (_containerView && _containerView->superview() != this) AddSubview(_containerView);
    resizeContentSize();
}

void QPagingScrollView::setPageCount(int32_t count) {
    _pageCount = count;
    resizeContentSize();
}

void QPagingScrollView::resizeContentSize() {
    const Size s{bounds().width() * _pageCount, bounds().height()};
    if (_containerView) {
        Rect f = _containerView->frame();
        _containerView->SetFrame(Rect(f.x(), f.y(), s.width, s.height));
    }
    SetContentSize(s);
}

VSPageView::VSPageView(const Rect& frame) : ScrollView(frame) {
    pagingEnabled = true;
    bounces = true;
    scrollEnabled = true;
    delegate = this;
    SetBackgroundColor(Color::Clear());
}

VSPageView::~VSPageView() { delegate = nullptr; }

bool VSPageView::setPageCount(int32_t count) {
    // Without a delegate there is nothing to page: refused, nothing thrown.
    if (!pageDelegate_) {
        WidgetLog("pageDelegate should not be nil");
        return false;
    }
    pageCount_ = count;
    const Rect f = frame();
    SetContentSize({f.width() * count, f.height()});
    // Loads the pages around the current index at once, without waiting for a scroll.
    _changePageTo(currentIndex_);
    return true;
}

void VSPageView::setCurrentIndex(int32_t index) {
    if (index == currentIndex_ || index < 0 || index >= pageCount_) return;
    // Stored before loading and reporting, so a nested call with the same index returns early. The
    // content offset is not moved here.
    currentIndex_ = index;
    _changePageTo(index);
    if (pageDelegate_) pageDelegate_->pageViewIndexChanged(*this, index);
}

void VSPageView::_changePageTo(int32_t index) {
    for (int32_t i = index - 1; i <= index + 1; ++i) _loadPageContentAtIndex(i);
}

void VSPageView::_loadPageContentAtIndex(int32_t index) {
    if (index < 0 || index >= pageCount_ || !pageDelegate_) return;
    const std::string key = std::to_string(index);
    auto it = cachedViewsDict_.find(key);
    if (it != cachedViewsDict_.end()) {
        // A cached page keeps the frame from its first load; a later setContentViewOffset does not
        // move it.
        if (it->second->superview() != this) AddSubview(it->second);
        return;
    }
    ViewRef v = pageDelegate_->pageViewViewForPageAtIndex(*this, index);
    if (!v) return;
    v->SetBackgroundColor(Color::Clear());
    const Rect f = v->frame();
    v->SetFrame(
        Rect(contentViewOffset_.width + index * frame().width(), contentViewOffset_.height, f.width(), f.height()));
    AddSubview(v);
    cachedViewsDict_[key] = v;
}

void VSPageView::scrollViewDidScroll() {
    const Point o = contentOffset();
    // Stops the content from being pulled past its left edge.
    if (o.x < 0) {
        SetContentOffset({0, o.y});
        return;
    }
    const double w = frame().width();
    if (w <= 0) return;
    // The page changes at the halfway point: with width 320, offset 150 gives -1 + 1 = 0 and
    // offset 170 gives 0 + 1 = 1.
    const int32_t page = static_cast<int32_t>(std::floor((o.x - w / 2) / w)) + 1;
    setCurrentIndex(page);
}

void VSPageView::_cleanCachedViewsExcept(int32_t first, int32_t count) {
    for (auto it = cachedViewsDict_.begin(); it != cachedViewsDict_.end();) {
        const int32_t i = std::stoi(it->first);
        if (i >= first && i < first + count) {
            ++it;
            continue;
        }
        it->second->RemoveFromSuperview();
        it = cachedViewsDict_.erase(it);
    }
}

// Current page 5 keeps 4, 5 and 6; page 0 keeps 0 and 1.
void VSPageView::_cleanUnusedViews() { _cleanCachedViewsExcept(currentIndex_ - 1, 3); }

void VSPageView::cleanCaches() { _cleanUnusedViews(); }

}  // namespace qnavi
