/*
 * Builds the shared parts of a page in back-to-front order, pattern, table, then bar, and answers
 * two questions about where a page or overlay belongs. The views made here are handed to the
 * page's view, which they resize with.
 */
#include "app/base/QPageKit.h"

#include <algorithm>

#include "app/common/QNaviStyle.h"

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::Window;

namespace qpage {

Color grey(double white) {
    // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. Nothing is clamped, so white must
    // stay within 0 to 1.
    const int v = static_cast<int>(white * 255 + 0.5);
    return Color::Rgb(v, v, v);
}

void addPatternBackground(View* view) {
    view->SetBackgroundColor(Color::Rgb(242, 242, 242));
    // Without the image the plain grey remains.
    if (auto bg = qnavi::pageImage("common_bg")) {
        auto pattern = View::Make<ImageView>(view->bounds(), bg);
        pattern->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
        view->InsertSubview(pattern, 0);
    }
}

std::shared_ptr<tamor_platform::TableView> addTableUnderBar(qnavi::QBaseViewController& page,
                                                            tamor_platform::TableDataSource* source) {
    View* view = page.view().get();
    const Rect b = view->bounds();
    auto table = View::Make<tamor_platform::TableView>(Rect(0, 44, b.width(), b.height() - 44));
    table->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    table->SetBackgroundColor(Color::Clear());
    table->dataSource = source;
    view->AddSubview(table);
    // The table was added last and would otherwise lie above the bar.
    if (const auto& bar = page.customNavigationBar()) view->BringSubviewToFront(bar.get());
    return table;
}

Window* appWindow() {
    if (Window* w = Screen::Main().keyWindow(); w && w->level == tamor_platform::kWindowLevelNormal) return w;
    for (Window* w : Screen::Main().Windows())
        if (w->level == tamor_platform::kWindowLevelNormal) return w;
    return nullptr;
}

bool leftItsStack(const tamor_platform::ViewController* page) {
    if (!page) return false;
    const tamor_platform::NavigationController* nav = page->navigationController();
    // A page without a navigation controller counts as gone.
    if (!nav) return true;
    const auto& stack = nav->stack();
    return std::none_of(stack.begin(), stack.end(), [page](const auto& p) { return p.get() == page; });
}

}  // namespace qpage
