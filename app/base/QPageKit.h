#pragma once
// The look the list and settings pages share: the grey of a colour, the
// patterned page background, the table under the page's own bar and the
// application's window that overlays go to.
#include <memory>

#include "app/base/QBaseViewController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace qpage {

// An opaque grey of that white level (0 to 1).
tamor_platform::Color grey(double white);
// The pages' grey background with the "common_bg" pattern over it, at the
// back of the view and following its size.
void addPatternBackground(tamor_platform::View* view);
// A clear table filling the page under its 44-point bar, over the rows of
// the source; the bar stays in front.
std::shared_ptr<tamor_platform::TableView> addTableUnderBar(qnavi::QBaseViewController& page,
                                                            tamor_platform::TableDataSource* source);
// The application's window (overlays go there): the key window at the
// normal level, else the first window at that level; null when none.
tamor_platform::Window* appWindow();
// A page no longer on its navigation stack: the user went back before an
// answer it waited for came (its slide out may still hold it). False for
// null (an asker that is not a page).
bool leftItsStack(const tamor_platform::ViewController* page);

}  // namespace qpage
