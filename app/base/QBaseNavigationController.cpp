/*
 * Decides which pages leave the stack before a push and how many leave on a pop, then lets
 * NavigationController make the change. Push runs beforePushViewController first, which can pop
 * pages through popViewControllers or Pop. The rules ask isKindOfPage, which also accepts
 * ancestors, except contains, which wants the exact class name. The pops clear the shared map
 * view's delegate before the stack changes.
 */
#include "app/base/QBaseNavigationController.h"

#include <algorithm>
#include <cstring>

#include "app/base/QBaseViewController.h"
#include "app/base/QSharedMapViewHooks.h"

namespace qnavi {

bool isMapPage(const ViewController* vc) { return isKindOfPage(vc, "QBaseMapViewController"); }

const std::shared_ptr<QBaseNavigationController>& QBaseNavigationController::GetInstance() {
    // Held through a pointer that is not deleted, so the controller is still there while other
    // statics are destroyed at exit.
    static auto* shared = new std::shared_ptr<QBaseNavigationController>(std::make_shared<QBaseNavigationController>());
    return *shared;
}

QBaseNavigationController::QBaseNavigationController(std::shared_ptr<ViewController> root)
    : NavigationController(std::move(root)) {}

void QBaseNavigationController::initWithRootViewController(std::shared_ptr<ViewController> root) {
    std::vector<std::shared_ptr<ViewController>> stack;
    if (root) stack.push_back(std::move(root));
    SetStack(std::move(stack), false);
}

void QBaseNavigationController::LoadView() {
    NavigationController::LoadView();
    // Pages draw their own bar.
    SetBarHidden(true);
}

void QBaseNavigationController::Push(std::shared_ptr<ViewController> vc, bool animated) {
    // Compares pointers: another object of a class already on the stack passes and is left to
    // beforePushViewController.
    if (!vc || std::find(stack().begin(), stack().end(), vc) != stack().end()) return;
    // Comes before mapToMap is worked out, because it can pop pages and so change top().
    beforePushViewController(vc.get());
    const bool mapToMap = isMapPage(top()) && isMapPage(vc.get());
    NavigationController::Push(std::move(vc), mapToMap ? false : animated);
}

bool QBaseNavigationController::beforePushViewController(const ViewController* vc) {
    if (isKindOfPage(vc, "QAroundViewController") || isKindOfPage(vc, "QNaviViewController"))
        return popViewControllers(vc);
    if (isKindOfPage(vc, "QPOIPickerViewController") && isKindOfPage(top(), "QSearchViewController")) {
        Pop(false);
        return true;
    }
    return false;
}

ViewController* QBaseNavigationController::contains(const ViewController* vc) const {
    if (!vc) return nullptr;
    for (const auto& p : stack())
        if (std::strcmp(p->ClassName(), vc->ClassName()) == 0) return p.get();
    return nullptr;
}

bool QBaseNavigationController::popViewControllers(const ViewController* vc) {
    ViewController* same = contains(vc);
    if (!same) return false;
    sharedMapViewClearDelegate();
    // The base versions are called because this class's Pop could take one more page along; the
    // delegate is therefore cleared here directly.
    NavigationController::PopTo(same, false);
    NavigationController::Pop(false);
    return true;
}

bool QBaseNavigationController::containsNavi() const {
    return std::any_of(stack().begin(), stack().end(),
                       [](const auto& p) { return isKindOfPage(p.get(), "QNaviViewController"); });
}

std::shared_ptr<ViewController> QBaseNavigationController::Pop(bool animated) {
    sharedMapViewClearDelegate();
    const auto& s = stack();
    if (!isMapPage(top()) || s.size() < 2) return NavigationController::Pop(animated);
    std::shared_ptr<ViewController> popped;
    if (isKindOfPage(top(), "QMapDetailViewController")) {
        const ViewController* below = s[s.size() - 2].get();
        if (isKindOfPage(below, "QMapPickViewController") || isKindOfPage(below, "QFavoriteViewController") ||
            isKindOfPage(below, "QPOIPickerViewController")) {
            popped = NavigationController::Pop(false);
            // s refers to the live stack, so the size is already one less. If the page below was
            // the root, it stays and only the detail page is returned.
            if (s.size() < 2) return popped;
        }
    }
    const bool belowIsMap = isMapPage(s[s.size() - 2].get());
    // For home, favourites, detail: detail has gone without animation, home is no map page, so
    // favourites leaves with the animation asked for and is returned.
    auto last = NavigationController::Pop(belowIsMap ? false : animated);
    return last ? last : popped;
}

void QBaseNavigationController::PopTo(const ViewController* vc, bool animated) {
    sharedMapViewClearDelegate();
    const bool mapToMap = isMapPage(top()) && isMapPage(vc);
    NavigationController::PopTo(vc, mapToMap ? false : animated);
}

void QBaseNavigationController::PopToRoot(bool animated) {
    sharedMapViewClearDelegate();
    // Skips this class's PopTo, so the animation asked for is passed on even between two map
    // pages.
    if (!stack().empty()) NavigationController::PopTo(stack().front().get(), animated);
}

void QBaseNavigationController::popViewControllersBeforeIWillGo() {
    if (isKindOfPage(top(), "QNaviViewController")) return;
    const auto& s = stack();
    int navi = -1, willGo = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        if (isKindOfPage(s[i].get(), "QNaviViewController")) navi = static_cast<int>(i);
        if (isKindOfPage(s[i].get(), "QIWillGoViewController")) willGo = static_cast<int>(i);
    }
    // willGo is -1 or lower than navi when there is nothing to drop. Past this line it is at least
    // 1, so the root is not copied twice.
    if (navi < 0 || willGo <= navi) return;
    sharedMapViewClearDelegate();
    std::vector<std::shared_ptr<ViewController>> kept{s.front()};
    kept.insert(kept.end(), s.begin() + willGo, s.end());
    SetStack(std::move(kept), false);
}

unsigned QBaseNavigationController::supportedInterfaceOrientations() const {
    return isNeedLandscape() ? kInterfaceOrientationMaskAll : kInterfaceOrientationMaskPortrait;
}

bool QBaseNavigationController::ShouldAutorotate(int orientation) const {
    // The range test comes first so that the shift count is valid.
    return orientation >= tamor_platform::kPortrait && orientation <= tamor_platform::kLandscapeLeft &&
           (supportedInterfaceOrientations() & (1u << orientation)) != 0 &&
           NavigationController::ShouldAutorotate(orientation);
}

}  // namespace qnavi
