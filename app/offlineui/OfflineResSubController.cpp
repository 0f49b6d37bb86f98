/*
 * Turns taps on the province list into download or update requests to the shared model, and
 * download notifications into redrawn rows and messages. A tap passes the status check and the
 * network check before its request goes out; on a mobile network it waits for an alert, whose
 * answer comes back through Clicked. A copy of the tapped item is kept for that answer. When a
 * notification calls for it, the model is brought up to date before the page is told, because the
 * page draws from the model's list. The page is a delegate that is not owned.
 */
#include "app/offlineui/OfflineResSubController.h"

#include <cstdlib>

#include "app/common/QNaviStatisticsManager.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/QNaviOfflineNetworkManager.h"

using tamor_platform::Notification;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

const char* const kOfflineNoNetworkMessage = "请连接网络后继续下载!";
const char* const kOfflineNoPackageText = "暂无数据";
const char* const kOfflineNoPackageMessage = "该地区暂无资源包!";

namespace {

constexpr const char* kRequestFailed = "下载资源包失败!";

}  // namespace

// The action may come as text or as a number: "5" and 5 both give 5, while "5x" and an empty text
// are refused. On false neither output is written. A missing id, or one that is not text, still
// returns true and leaves *id empty, which callers take to mean the whole list.
bool offlineDownloadUpdateOf(const Notification& note, std::optional<std::string>* id, int* action) {
    // The object is cast without a check of its type, so a sender must post a dictionary or null.
    const auto* d = static_cast<const PlistValue::Dictionary*>(note.object);
    if (!d) return false;
    auto a = d->find("currentAction");
    if (a == d->end()) return false;
    if (a->second.isString()) {
        const std::string& text = a->second.stringValue();
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end) return false;
        *action = static_cast<int>(v);
    } else if (a->second.isNumber()) {
        *action = static_cast<int>(a->second.integerValue());
    } else {
        return false;
    }
    auto i = d->find("currentID");
    if (i != d->end() && i->second.isString())
        *id = i->second.stringValue();
    else
        id->reset();
    return true;
}

OfflineResSubController::OfflineResSubController() {
    OfflineResModel* model = OfflineResModel::getInstance();
    // getOfflineResModel searches the registered models, so the other methods find nothing to work
    // on until this is done.
    registerModel(model);
    model->updateAllCities();
    // The callback captures this, so it must not outlive the controller; the destructor removes it
    // by the same key.
    NotificationCenter::Default().AddObserver(this, kNaviNotificationOfflineResDownloadUpdate, nullptr,
                                              [this](const Notification& n) { onEngineMessage(n); });
}

OfflineResSubController::~OfflineResSubController() {
    NotificationCenter::Default().RemoveObserversOf(this);
    // An alert still on screen must not answer to a controller that is gone.
    if (tamor_platform::AlertView* a = tamor_platform::AlertView::Current(); a && a->delegate == this)
        a->delegate = nullptr;
    _offlineSubPageDelegate = nullptr;
}

OfflineResModel* OfflineResSubController::getOfflineResModel() const {
    for (BaseModel* m : _modelList)
        if (auto* r = dynamic_cast<OfflineResModel*>(m)) return r;
    return nullptr;
}

void OfflineResSubController::updateAllCities() {
    if (OfflineResModel* model = getOfflineResModel()) model->updateAllCities();
}

void OfflineResSubController::notifyToUpdateCityListOfSubPage(const std::string* id) {
    OfflineResModel* model = getOfflineResModel();
    if (!model || !_offlineSubPageDelegate) return;
    // The page receives a pointer to the model's own vector, not a copy, so later changes in the
    // model reach the rows on their next reload.
    if (!id)
        _offlineSubPageDelegate->updateAllLocationList(&model->allCities);
    else
        _offlineSubPageDelegate->updateLocationList(*id);
}

void OfflineResSubController::onSelectedCity(CityResInfo* item, int viewStatus) {
    OfflineResModel* model = getOfflineResModel();
    if (!model || !item) return;
    const char* said = nullptr;
    // Statuses 0 to 3 end in a message. Of the rest, 5 leads to an update and the others to a new
    // download.
    switch (item->status) {
        case 0:
            said = "该资源包正在下载!";
            break;
        case 1:
            said = "该资源包等待下载!";
            break;
        case 2:
            said = "该资源包已经暂停下载!";
            break;
        case 3:
            said = "该资源包已下载完成!";
            break;
        default:
            break;
    }
    // A status message takes precedence; the missing package is only mentioned when the status had
    // nothing to say.
    if (!said && item->hasNoPackage()) said = kOfflineNoPackageMessage;
    if (said) {
        const std::string message = said;
        commandDisplayNotifyMessage(&message);
        return;
    }
    // Stored before the network check, because the alert's answer brings only a tag and a button
    // and takes the item from here. As a copy it stays valid if the list is rebuilt meanwhile.
    _selectCity = *item;
    _viewStatus = viewStatus;
    // Nothing in the item has changed yet, so a refused question leaves the row as it was.
    if (displayNetStatusAlertView()) return;
    if (item->status == 5) {
        if (!model->update(item->cityID)) {
            const std::string message = kRequestFailed;
            commandDisplayNotifyMessage(&message);
        }
        return;
    }
    // Status 8 is set and drawn before the request. While it lasts, the page ignores taps on the
    // row and on its download button, and onEngineMessage uses it to tell whether a failure
    // concerns a waiting row.
    item->status = 8;
    notifyToUpdateCityListOfSubPage(&item->cityID);
    model->add(item->cityID);
}

bool OfflineResSubController::displayNetStatusAlertView() {
    switch (QNaviOfflineNetworkManager::getInstance()->netStatus()) {
        case QNaviOfflineNetworkManager::kMobile:
            // Without a delegate nobody can be asked, so this is false and the request goes on.
            // With no network the result is true even if no message could be shown.
            return _offlineSubPageDelegate && _offlineSubPageDelegate->displayWarningOfNoWifiAlertView(1);
        case QNaviOfflineNetworkManager::kNotReachable: {
            const std::string message = kOfflineNoNetworkMessage;
            commandDisplayNotifyMessage(&message);
            return true;
        }
        default:
            return false;
    }
}

void OfflineResSubController::commandDisplayNotifyMessage(const std::string* message) {
    if (message && _offlineSubPageDelegate) _offlineSubPageDelegate->displayNotifyMessage(*message);
}

void OfflineResSubController::onEngineMessage(const Notification& note) {
    OfflineResModel* model = getOfflineResModel();
    std::optional<std::string> id;
    int action = 0;
    if (!model || !offlineDownloadUpdateOf(note, &id, &action)) return;
    const std::string* idp = id ? &*id : nullptr;
    switch (action) {
        case 1: {
            // The failure is said for the row that waits for it (请求下载中),
            // as its row gives up; the base package's list, asked for on
            // the way to a province, ends without a word of its own.
            const CityResInfo* item = id ? OfflineResModel::findCityFromCityList(&model->allCities, *id) : nullptr;
            // Read before the reset below: item points into the model's list, where the reset may
            // change the status.
            const bool waiting = item && item->status == 8;
            if (id) model->resetCityInfoStatus(*id);
            notifyToUpdateCityListOfSubPage(idp);
            if (waiting) {
                const std::string message = kRequestFailed;
                commandDisplayNotifyMessage(&message);
            }
            break;
        }
        case 2:
        case 4:
            // Without an id no single item can be refreshed, and the null pointer makes the page
            // reload the whole list.
            if (id) model->updateCityInfoOfSubPage(*id);
            notifyToUpdateCityListOfSubPage(idp);
            break;
        case 5:
            // Every item is read again here, so the whole list is redrawn even if the notification
            // names one id.
            model->updateAllCities();
            notifyToUpdateCityListOfSubPage(nullptr);
            break;
        case 8:
            if (_offlineSubPageDelegate) _offlineSubPageDelegate->displayDownloadFailAlertView();
            break;
        case 9:
            if (_offlineSubPageDelegate) _offlineSubPageDelegate->displayDownloadMD5ErrorAlertView();
            break;
        default:
            break;
    }
}

void OfflineResSubController::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    alertViewClickedButtonAtIndex(alert.tag(), buttonIndex);
}

void OfflineResSubController::alertViewClickedButtonAtIndex(int tag, int buttonIndex) {
    OfflineResModel* model = getOfflineResModel();
    // Tag 1 is the one displayNetStatusAlertView asks with; answers to other alerts are ignored.
    if (!model || tag != 1) return;
    if (buttonIndex == 1) {
        QNaviStatisticsManager::defaultManager()->logEventWithID(1264);
        return;
    }
    // Button 0 goes ahead with the kept item. Button 1 above is only logged, and any other index
    // does nothing.
    if (buttonIndex != 0) return;
    QNaviStatisticsManager::defaultManager()->logEventWithID(1263);
    if (!_selectCity) return;
    // This is the status at the time of the tap. The network is not checked again, since the user
    // has just accepted it, and here a successful update gets a message too.
    if (_selectCity->status == 5) {
        const std::string message =
            model->update(_selectCity->cityID) ? "您选择的资源包已经加入下载队列" : kRequestFailed;
        commandDisplayNotifyMessage(&message);
    } else {
        model->add(_selectCity->cityID);
    }
}
