#pragma once
// Horizontally paging scroll views: QPagingScrollView holds its pages in a
// container as wide as all of them; VSPageView asks its delegate for page
// views and keeps the current page and its neighbours loaded.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

namespace qnavi {

class QPagingScrollView : public tamor_platform::ScrollView {
    TAMOR_UI_CLASS(QPagingScrollView, ScrollView)
public:
    explicit QPagingScrollView(const tamor_platform::Rect& frame = {});
    void setPageCount(int32_t count);
    int32_t pageCount() const { return _pageCount; }
    const tamor_platform::ViewRef& containerView() const { return _containerView; }
    void setContainerView(tamor_platform::ViewRef v);
    // The container and the content: bounds width x page count wide, the
    // bounds' height high.
    void resizeContentSize();

protected:
    void LayoutSubviews() override { resizeContentSize(); }

private:
    tamor_platform::ViewRef _contentView;  // kept for the pages' owners; unused here
    tamor_platform::ViewRef _containerView;
    int32_t _pageCount = 0;
};

class VSPageView;

class VSPageViewDelegate {
public:
    virtual ~VSPageViewDelegate() = default;
    virtual tamor_platform::ViewRef pageViewViewForPageAtIndex(VSPageView&, int32_t index) = 0;
    virtual void pageViewIndexChanged(VSPageView&, int32_t /*index*/) {}
};

class VSPageView : public tamor_platform::ScrollView, private tamor_platform::ScrollDelegate {
    TAMOR_UI_CLASS(VSPageView, ScrollView)
public:
    explicit VSPageView(const tamor_platform::Rect& frame = {});
    ~VSPageView() override;
    // Refused without a page delegate (logs "pageDelegate should not be
    // nil"); false then.
    bool setPageCount(int32_t count);
    int32_t pageCount() const { return pageCount_; }
    // Ignored when equal, negative or not below the page count.
    void setCurrentIndex(int32_t index);
    int32_t currentIndex() const { return currentIndex_; }
    VSPageViewDelegate* pageDelegate() const { return pageDelegate_; }
    void setPageDelegate(VSPageViewDelegate* d) { pageDelegate_ = d; }
    tamor_platform::Size contentViewOffset() const { return contentViewOffset_; }
    void setContentViewOffset(tamor_platform::Size s) { contentViewOffset_ = s; }
    // Drops every cached page but the current one and its neighbours.
    void cleanCaches();
    const std::map<std::string, tamor_platform::ViewRef>& cachedViews() const { return cachedViewsDict_; }

    void scrollViewDidScroll();

private:
    void DidScroll(tamor_platform::ScrollView&) override { scrollViewDidScroll(); }
    void _changePageTo(int32_t index);
    void _loadPageContentAtIndex(int32_t index);
    void _cleanUnusedViews();
    void _cleanCachedViewsExcept(int32_t first, int32_t count);

    std::map<std::string, tamor_platform::ViewRef> cachedViewsDict_;
    int32_t currentIndex_ = 0, pageCount_ = 0;
    VSPageViewDelegate* pageDelegate_ = nullptr;  // not owned
    tamor_platform::Size contentViewOffset_;
};

}  // namespace qnavi
