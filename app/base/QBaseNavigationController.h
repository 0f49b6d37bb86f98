#pragma once
// The application's one navigation controller. It keeps the stack free of
// duplicate pages, hands the single map view from page to page (the map
// page shown next takes the view's delegate over, so every pop clears it),
// moves between map pages without animation, and pops related pages
// together. Pages are recognised by class name: a map page is a
// "QBaseMapViewController" or derives from one.
#include <atomic>
#include <memory>
#include <vector>

#include "platform/ui/Window.h"

namespace qnavi {

using tamor_platform::NavigationController;
using tamor_platform::ViewController;

class QBaseNavigationController : public NavigationController {
    TAMOR_UI_CONTROLLER(QBaseNavigationController)
public:
    // The shared instance, made empty on first call; the application gives
    // it its root page with initWithRootViewController.
    static const std::shared_ptr<QBaseNavigationController>& GetInstance();

    explicit QBaseNavigationController(std::shared_ptr<ViewController> root = nullptr);
    // The stack becomes the one page, without animation.
    void initWithRootViewController(std::shared_ptr<ViewController> root);

    // A controller already on the stack is ignored; between two map pages
    // there is no animation.
    void Push(std::shared_ptr<ViewController> vc, bool animated) override;
    // The controller popped last (the result page and the page it was
    // opened from leave together), or null.
    std::shared_ptr<ViewController> Pop(bool animated) override;
    void PopTo(const ViewController* vc, bool animated) override;
    void PopToRoot(bool animated) override;

    // Makes room for the controller about to be pushed; true when pages
    // were popped for it.
    bool beforePushViewController(const ViewController* vc);
    // The first controller on the stack of the same class as vc, or null.
    ViewController* contains(const ViewController* vc) const;
    // When a controller of vc's class is on the stack: pops back to it and
    // it too, without animation, and answers true.
    bool popViewControllers(const ViewController* vc);
    // A guidance page ("QNaviViewController") is on the stack.
    bool containsNavi() const;
    // Before a new route plan: when a quick-navigation page lies above the
    // last guidance page, the pages between the root and it are dropped.
    void popViewControllersBeforeIWillGo();

    bool isNeedLandscape() const { return _isNeedLandscape.load(); }
    void setIsNeedLandscape(bool on) { _isNeedLandscape.store(on); }
    unsigned supportedInterfaceOrientations() const;
    // Its own flag, and the top page's answer.
    bool ShouldAutorotate(int orientation) const override;

protected:
    void LoadView() override;

private:
    std::atomic<bool> _isNeedLandscape{true};
};

// A "QBaseMapViewController" or a page derived from one.
bool isMapPage(const ViewController* vc);

}  // namespace qnavi
