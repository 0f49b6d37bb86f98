#pragma once
// A pager that shows one page at a time between a left and a right arrow
// button: the arrows and a swipe step through the pages (wrapping at both
// ends), a tap on the page reports the page. The pages, their number and
// the banner's height for each come from the delegate. In state 1 the
// arrows are gone and swipes do nothing; taps still reach the delegate.
#include <memory>
#include <optional>

#include "platform/ui/Controls.h"

class QRouteSegBannerView;

class QRouteSegBannerViewDelegate {
public:
    virtual ~QRouteSegBannerViewDelegate() = default;
    virtual int numberOfViewInBannerView(QRouteSegBannerView& banner) = 0;
    // The page view, or null.
    virtual tamor_platform::ViewRef bannerViewViewForIndex(QRouteSegBannerView& banner, int index) = 0;
    // The banner's height for the page; nullopt leaves it.
    virtual std::optional<double> bannerViewHeightForIndex(QRouteSegBannerView&, int) { return std::nullopt; }
    virtual void bannerViewWillShowViewAtIndex(QRouteSegBannerView&, int) {}
    virtual void bannerViewDidSelectIndex(QRouteSegBannerView&, int) {}
};

class QRouteSegBannerView : public tamor_platform::View {
    TAMOR_UI_CLASS(QRouteSegBannerView, View)
public:
    explicit QRouteSegBannerView(const tamor_platform::Rect& frame);

    // Shows page index: nothing when it is not below viewCount or the
    // delegate gives no view for it.
    void setCurrentIndex(int index);
    int currentIndex() const { return _currentIndex; }
    // 0 arrows shown (faded in over 0.3 s), 1 arrows faded out and hidden;
    // other values do nothing.
    void setBannerState(int state);
    int bannerState() const { return _bannerState; }
    // Shows the current page again.
    void reloadData();
    int viewCount();
    // The previous page (from 0 the last) and the next (from the last 0).
    void pressLeftBtn();
    void pressRightBtn();
    // The swipes: right shows the previous page, left the next, in state 0.
    void gestureRecognizeReceive(tamor_platform::SwipeRecognizer& swipe);

    QRouteSegBannerViewDelegate* delegate() const { return _delegate; }
    void setDelegate(QRouteSegBannerViewDelegate* d) { _delegate = d; }
    tamor_platform::Button* leftBtn() const { return _leftBtn; }
    tamor_platform::Button* rightBtn() const { return _rightBtn; }
    tamor_platform::View* contentView() const { return _contentView.get(); }
    // The banner's own recognisers (two swipes and the page's tap), which
    // a recogniser of the page may wait for.
    const std::vector<std::shared_ptr<tamor_platform::GestureRecognizer>>& ownRecognizers() const {
        return _recognizers;
    }

private:
    tamor_platform::Button* _leftBtn = nullptr;   // held by the view tree
    tamor_platform::Button* _rightBtn = nullptr;  // held by the view tree
    std::shared_ptr<tamor_platform::View> _contentView;
    std::vector<std::shared_ptr<tamor_platform::GestureRecognizer>> _recognizers;
    int _currentIndex = 0;
    int _bannerState = 0;
    QRouteSegBannerViewDelegate* _delegate = nullptr;  // not owned
    // Deferred work checks the banner still lives through this.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
