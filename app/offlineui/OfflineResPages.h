#pragma once
// The import tutorial page (one long picture that scrolls) and the
// stand-alone empty-state page of the offline data screens.
#include <memory>

#include "app/base/QBaseViewController.h"
#include "app/offlineui/OfflineResGuideView.h"

class OfflineResImportTutorialsPage : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(OfflineResImportTutorialsPage, qnavi::QBaseViewController)
public:
    OfflineResImportTutorialsPage();
    bool ShouldAutorotate(int orientation) const override { return orientation == tamor_platform::kPortrait; }
    void WillAnimateRotation(int to, uint64_t durationMs) override;
    // The content is the screen's width by the picture's height + 20; the
    // picture centred across it.
    void fitContent();
    tamor_platform::ScrollView* scrollImageView() const { return _scrollImageView.get(); }
    tamor_platform::ImageView* imageView() const { return _imageView.get(); }

protected:
    void ViewDidLoad() override;

private:
    std::shared_ptr<tamor_platform::ScrollView> _scrollImageView;
    std::shared_ptr<tamor_platform::ImageView> _imageView;
};

class OfflineResNoResoucePage : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(OfflineResNoResoucePage, qnavi::QBaseViewController)
public:
    bool ShouldAutorotate(int orientation) const override { return orientation == tamor_platform::kPortrait; }
    const OfflineResGuideView& guide() const { return m_guide; }

protected:
    void ViewDidLoad() override;

private:
    OfflineResGuideView m_guide;
};
