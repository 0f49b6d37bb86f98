#pragma once
// Stand-in for the voice commands page.
#include "app/shell/pages/QStandInPage.h"

class QASRViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QASRViewController, qnavi::QStandInPage)
public:
    QASRViewController() : QStandInPage("语音命令") {}
};
