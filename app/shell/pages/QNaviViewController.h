#pragma once
// Stand-in for the turn-by-turn guidance page: a map page, one shared
// instance, that hands the engine's messages to its event delegate (and
// keeps the latest of them) and tells whether it holds running guidance.
#include <memory>
#include <vector>

#include "app/guide/QNaviViewControllerDelegate.h"
#include "app/shell/pages/QStandInPage.h"

class QNaviViewController : public qnavi::QStandInMapPage {
    QNAVI_PAGE_CLASS(QNaviViewController, qnavi::QStandInMapPage)
public:
    struct Message {
        int id, wParam, lParam;
    };
    static const std::shared_ptr<QNaviViewController>& getInstance();
    QNaviViewController();

    void onMsgProc(int msgId, int wParam, int lParam) override;
    // Running guidance: none until the guidance model lands.
    bool containsNavi() const { return naviRunning_; }
    void setNaviRunning(bool on) { naviRunning_ = on; }
    // The latest messages received, oldest first.
    const std::vector<Message>& messages() const { return messages_; }
    void clearMessages() { messages_.clear(); }

    QNaviViewControllerDelegate& delegate() { return delegate_; }

private:
    QNaviViewControllerDelegate delegate_;
    bool naviRunning_ = false;
    std::vector<Message> messages_;
};
