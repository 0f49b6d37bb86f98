#pragma once
// Stand-in for the favourites page (not a map page).
#include "app/shell/pages/QStandInPage.h"

class QFavoriteViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QFavoriteViewController, qnavi::QStandInPage)
public:
    QFavoriteViewController() : QStandInPage("收藏夹") {}
    // Where the page was opened from (0: the home screen).
    void setControllerFrom(int from) { controllerFrom_ = from; }
    int controllerFrom() const { return controllerFrom_; }

private:
    int controllerFrom_ = 0;
};
