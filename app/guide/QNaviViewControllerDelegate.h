#pragma once
// The guidance page's event delegate: engine messages by id and first
// argument to the guidance model's handlers, and the map-data request
// notification into the same dispatch. Main thread.
#include "platform/ui/NotificationCenter.h"

class QNaviViewControllerDelegate {
public:
    QNaviViewControllerDelegate() = default;
    virtual ~QNaviViewControllerDelegate();
    QNaviViewControllerDelegate(const QNaviViewControllerDelegate&) = delete;
    QNaviViewControllerDelegate& operator=(const QNaviViewControllerDelegate&) = delete;

    // lParam is not used.
    void onMsgProc(int msgId, int wParam, int lParam);
    // A notification whose object is the engine message (_MsgParam_t).
    void handleNotification(const tamor_platform::Notification& note);
    // Follows "Notification_Map_Request" until stopObserving.
    void startObserving();
    void stopObserving();

    // A map-data request started (the page's network indicator).
    virtual void handleMapRequestStart() {}

private:
    bool observing_ = false;
};
