#include "app/guide/QNaviViewControllerDelegate.h"

#include "app/guide/QNaviModel.h"
#include "logic/src/navi_logic_msg.h"
#include "vi/vos/vsi/VMsg.h"

QNaviViewControllerDelegate::~QNaviViewControllerDelegate() { stopObserving(); }

void QNaviViewControllerDelegate::startObserving() {
    if (observing_) return;
    observing_ = true;
    tamor_platform::NotificationCenter::Default().AddObserver(
        this, navi::kNotificationMapRequest, nullptr,
        [this](const tamor_platform::Notification& note) { handleNotification(note); });
}

void QNaviViewControllerDelegate::stopObserving() {
    if (!observing_) return;
    observing_ = false;
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
}

void QNaviViewControllerDelegate::handleNotification(const tamor_platform::Notification& note) {
    if (!note.object) return;
    const auto* m = static_cast<const _tamor_vi::_MsgParam_t*>(note.object);
    onMsgProc(static_cast<int>(m->msgId), static_cast<int>(m->param1), static_cast<int>(m->param2));
}

void QNaviViewControllerDelegate::onMsgProc(int msgId, int wParam, int /*lParam*/) {
    QNaviModel* model = QNaviModel::getInstance();
    switch (msgId) {
        case 4098:
            if (wParam == 2)
                model->onhandleBeginYawing();
            else if (wParam == 3)
                model->onHandleRerouteEnd();
            else if (wParam == 4)
                model->onHandleNaviEnd1();
            else if (wParam == 5)
                model->onHandleNaviEnd2();
            break;
        case 4099:
            model->onHandleRoutePlanResult();
            break;
        case 4100:
        case 4112:
        case 4113:
            model->onHandleSimpleTips();
            break;
        case 4101:
        case 4102:
        case 4103:
            model->onHandleExpandRoadMap(false);
            break;
        case 4104:
        case 4105:
        case 4106:
            model->onHandleExtentSimpleTips();
            break;
        case 4107:
            model->onHandleRemainInfoUpdate();
            break;
        case 4108:
            model->onHandleCurRoadNameUpdate();
            break;
        case 4109:
        case 4110:
        case 4111:
            model->onHandleExpandRoadMap(true);
            break;
        case 4115:
            if (wParam == 4) model->onHandleStartNavi();
            break;
        case 4116:
            model->onHandleGPSChange(wParam != 0);
            break;
        case 4197:
            handleMapRequestStart();
            break;
        case 7001:
            switch (wParam) {
                case 0:
                    model->onHandleSaveLevelAndZoomout();
                    break;
                case 1:
                    model->onHandleRestoreLevelAndZoomin();
                    break;
                case 2:
                    model->onHandleNaviRouteUpdate();
                    break;
                case 3:
                    model->onHandleNaviCarUpdate();
                    break;
                case 4:
                case 5:
                case 6:
                case 7:
                case 8:
                case 9:
                    model->onHandleNaviNodeUpdate();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}
