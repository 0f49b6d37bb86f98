/*
 * Turns taps, alert answers and notifications from the engine and the network into calls on the
 * shared offline model, then tells the page what to draw. A row action takes two steps: a
 * setSelectCell call stores the item's id in _selectedCityID, and the action call that follows
 * works on that id. On a mobile network a start or update is held back while the page asks under a
 * tag, and the answer returns through Clicked to the model. The page holds pointers to the model's
 * own vectors, so the model is refreshed before a redraw is asked for.
 */
#include "app/offlineui/OfflineResMainController.h"

#include "app/common/QNaviStatisticsManager.h"
#include "app/common/StorePaths.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/offlineui/OfflineResSubController.h"

using tamor_platform::Notification;
using tamor_platform::NotificationCenter;

namespace {

// The first item of the list with the id; -1 when none has it.
int indexOf(const std::vector<CityResInfo>& list, const std::string& id) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].cityID == id) return static_cast<int>(i);
    return -1;
}

}  // namespace

const char* const kDeletedListNotKeptMessage = "数据已删除，但存储空间已满或无法写入，下载列表未能保存";

// The model is registered before the observers are added, so a notification finds it together with
// a current _netStatus to compare with. Both callbacks capture this, which is also the key the
// destructor removes them by.
OfflineResMainController::OfflineResMainController() {
    OfflineResModel* model = OfflineResModel::getInstance();
    registerModel(model);
    model->updateDownloadCity();
    _netStatus = QNaviOfflineNetworkManager::getInstance()->netStatus();
    NotificationCenter& nc = NotificationCenter::Default();
    nc.AddObserver(this, kNaviNotificationOfflineResDownloadUpdate, nullptr,
                   [this](const Notification& n) { onEngineMessage(n); });
    nc.AddObserver(this, kNaviNotificationOfflineResWifiStatus, nullptr,
                   [this](const Notification&) { onNotificationWifiStatus(); });
}

OfflineResMainController::~OfflineResMainController() {
    NotificationCenter::Default().RemoveObserversOf(this);
    // An alert still on screen must not answer to a controller that is gone.
    if (tamor_platform::AlertView* a = tamor_platform::AlertView::Current(); a && a->delegate == this)
        a->delegate = nullptr;
    _offlineMainPageDelegate = nullptr;
}

// The loop has no early exit, so a later model of the type replaces an earlier one. The result can
// be null, which is why the actions test it first.
OfflineResModel* OfflineResMainController::getOfflineResModel() const {
    OfflineResModel* found = nullptr;
    for (BaseModel* m : _modelList)
        if (auto* r = dynamic_cast<OfflineResModel*>(m)) found = r;
    return found;
}

// The page runs this twice: from its constructor, where only the list pointers have an effect, and
// from ViewDidLoad, where the views exist too.
void OfflineResMainController::initController() {
    OfflineResModel* model = getOfflineResModel();
    if (!model) return;
    model->updateDownloadCity();
    const int d = model->getDownloadingCount(), f = model->getDownloadedCount();
    OfflineResControllerDelegate* page = _offlineMainPageDelegate;
    if (!page) return;
    if (d + f < 1) {
        page->displayOfflineResUseGuide();
        return;
    }
    // The pointers go over before the display call, because that call reloads the table from them.
    // With 1 downloading and 0 downloaded items only the first list is handed over.
    if (d >= 1) page->getDownloadingCities(&model->downloadingCity);
    if (f >= 1) page->getDownloadedCities(&model->downloadedCity);
    page->displayTableViewOfDownloadRecord();
}

// The id is stored, not the position, so the selection still names the same item after the lists
// are re-read. An index past the end leaves the former selection in place.
void OfflineResMainController::setSelectCellOfDownloadingList(unsigned index) {
    OfflineResModel* model = getOfflineResModel();
    if (model && index < model->downloadingCity.size()) _selectedCityID = model->downloadingCity[index].cityID;
}

void OfflineResMainController::setSelectCellOfDownloadedList(unsigned index) {
    OfflineResModel* model = getOfflineResModel();
    if (model && index < model->downloadedCity.size()) _selectedCityID = model->downloadedCity[index].cityID;
}

void OfflineResMainController::startSelectedCity() {
    OfflineResModel* model = getOfflineResModel();
    if (!model || !_selectedCityID) return;
    // True means the user has already been asked or told, so nothing starts here. On a mobile
    // network the question carries tag 12, and consent starts the download from
    // alertViewClickedButtonAtIndex; updates use 13 so that consent leads to model->update
    // instead.
    if (displayNetStatusAlertView(12)) return;
    model->start(*_selectedCityID);
}

void OfflineResMainController::stopDownloadingOfSelectedCity() {
    OfflineResModel* model = getOfflineResModel();
    if (!model || !_selectedCityID) return;
    model->stop(*_selectedCityID);
}

void OfflineResMainController::updateSelectedCity() {
    OfflineResModel* model = getOfflineResModel();
    if (!model || !_selectedCityID) return;
    if (displayNetStatusAlertView(13)) return;
    model->update(*_selectedCityID);
}

void OfflineResMainController::removeSelectedCity() {
    OfflineResModel* model = getOfflineResModel();
    if (!model || !_selectedCityID) return;
    // The removal saves the download list: where the disk does not keep it
    // the files are gone all the same, and that is what the user is told.
    qnavi::StoreNotKeptSaidHere listNotKept;
    if (!model->remove(*_selectedCityID)) {
        if (_offlineMainPageDelegate) _offlineMainPageDelegate->displayDeleteFailedAlertView();
        return;
    }
    // This is read after the removal, because listNotKept has to be in place while remove saves
    // the list. The message doesn't end the method: the item is gone, so the guide must still
    // appear if it was the last one.
    if (!listNotKept.notKept().empty() && _offlineMainPageDelegate)
        _offlineMainPageDelegate->displayNotifyMessage(kDeletedListNotKeptMessage);
    if (model->downloadedCity.empty() && model->downloadingCity.empty() && _offlineMainPageDelegate)
        _offlineMainPageDelegate->displayOfflineResUseGuide();
}

void OfflineResMainController::startAllDownload() {
    OfflineResModel* model = getOfflineResModel();
    if (!model) return;
    if (displayNetStatusAlertView(11)) return;
    model->startAll(0);
}

void OfflineResMainController::stopAllDownload() {
    if (OfflineResModel* model = getOfflineResModel()) model->stopAll(0);
}

bool OfflineResMainController::isAllMissionStart() const {
    OfflineResModel* model = getOfflineResModel();
    return model && model->isAllMissionStart();
}

bool OfflineResMainController::isAllMissionPause() const {
    OfflineResModel* model = getOfflineResModel();
    return model && model->isAllMissionPause();
}

void OfflineResMainController::notifyToDisplayDeleteAlert() {
    OfflineResModel* model = getOfflineResModel();
    if (!model || !_offlineMainPageDelegate) return;
    // The id is compared as text, so the refusal applies to exactly "0". Nothing is deleted here:
    // the confirmation comes back under tag 9.
    if (model->hasOtherMission() && _selectedCityID && *_selectedCityID == "0")
        _offlineMainPageDelegate->displayCannotDeleteBasicAlertView();
    else
        _offlineMainPageDelegate->displayDeleteAlertView();
}

bool OfflineResMainController::displayNetStatusAlertView(int tag) {
    // The manager is asked afresh, since _netStatus changes only when a notification arrives.
    // Mobile returns true even without a page to ask, so the caller still holds back.
    switch (QNaviOfflineNetworkManager::getInstance()->netStatus()) {
        case QNaviOfflineNetworkManager::kMobile:
            if (_offlineMainPageDelegate) _offlineMainPageDelegate->displayWarningOfNoWifiAlertView(tag);
            return true;
        case QNaviOfflineNetworkManager::kNotReachable: {
            const std::string message = kOfflineNoNetworkMessage;
            commandDisplayNotifyMessage(&message);
            return true;
        }
        default:
            return false;
    }
}

void OfflineResMainController::commandDisplayNotifyMessage(const std::string* message) {
    if (message && _offlineMainPageDelegate) _offlineMainPageDelegate->displayNotifyMessage(*message);
}

void OfflineResMainController::notifyToUpdateCityListOfMainPage(const std::string* id) {
    OfflineResModel* model = getOfflineResModel();
    OfflineResControllerDelegate* page = _offlineMainPageDelegate;
    if (!model || !page) return;
    if (!id) {
        page->updateDownloadCityList(&model->downloadedCity, &model->downloadingCity);
        return;
    }
    // Row 0 of each section is its header: item i sits on row i + 1. An
    // item being updated is in both lists and both rows are redrawn.
    if (const int i = indexOf(model->downloadingCity, *id); i >= 0) {
        // The list is handed over before its row is redrawn, since the page checks the row against
        // the list it holds. Index 2 becomes row 3.
        page->getDownloadingCities(&model->downloadingCity);
        page->updateDownloadingCityListCell(i + 1);
    }
    if (const int j = indexOf(model->downloadedCity, *id); j >= 0) {
        page->getDownloadedCities(&model->downloadedCity);
        page->updateDownloadedCityListCell(j + 1);
    }
}

void OfflineResMainController::onEngineMessage(const Notification& note) {
    OfflineResModel* model = getOfflineResModel();
    std::optional<std::string> id;
    int action = 0;
    if (!model || !offlineDownloadUpdateOf(note, &id, &action)) return;
    const std::string* idp = id ? &*id : nullptr;
    OfflineResControllerDelegate* page = _offlineMainPageDelegate;
    switch (action) {
        case 2:
            if (id) model->updateCityInfoOfMainPage(*id);
            break;
        case 4:
        case 5:
            // After a re-read the items may sit on other rows than before, so both lists are
            // redrawn instead of single rows.
            model->updateDownloadCity();
            notifyToUpdateCityListOfMainPage(nullptr);
            return;
        case 6:
            if (page) page->displayDiskFullAlertView();
            break;
        case 7:
            if (page) page->displayNetworkErrorAlertView();
            break;
        case 8:
            if (page) page->displayDownloadFailAlertView();
            break;
        case 9:
            if (page) page->displayDownloadMD5ErrorAlertView();
            break;
        default:
            break;
    }
    // Without an id (which only action 5 brings) this redraws both lists.
    notifyToUpdateCityListOfMainPage(idp);
}

void OfflineResMainController::onNotificationWifiStatus() {
    OfflineResModel* model = getOfflineResModel();
    if (!model) return;
    const unsigned p = _netStatus, c = QNaviOfflineNetworkManager::getInstance()->netStatus();
    using M = QNaviOfflineNetworkManager;
    // Wi-Fi to mobile calls stopAll(1) and the way back startAll(1); Wi-Fi to no network calls
    // stopAll(2) and the way back startAll(2). A repeated notification with the same status
    // neither pauses nor resumes.
    if (p != c) {
        if (c == M::kWiFi)
            model->startAll(p == M::kMobile ? 1 : 2);  // back on Wi-Fi: what the change paused
        else if (c == M::kMobile)
            model->stopAll(1);
        else
            model->stopAll(2);
    }
    _netStatus = c;
}

void OfflineResMainController::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    alertViewClickedButtonAtIndex(alert.tag(), buttonIndex);
}

// Index 0 goes ahead. Tags 11 to 13 call the model directly, because startSelectedCity and its
// like would check the network again and, still on mobile, repeat the question. The item acted on
// is the one selected when the answer arrives, not when the alert was shown.
void OfflineResMainController::alertViewClickedButtonAtIndex(int tag, int buttonIndex) {
    OfflineResModel* model = getOfflineResModel();
    if (!model) return;
    switch (tag) {
        case 9:
            if (buttonIndex == 0) removeSelectedCity();
            break;
        case 11:
            if (buttonIndex == 0) model->startAll(0);
            break;
        case 12:
            if (buttonIndex == 0) {
                QNaviStatisticsManager::defaultManager()->logEventWithID(1263);
                if (_selectedCityID) model->start(*_selectedCityID);
            } else if (buttonIndex == 1) {
                QNaviStatisticsManager::defaultManager()->logEventWithID(1264);
            }
            break;
        case 13:
            if (buttonIndex == 0 && _selectedCityID) model->update(*_selectedCityID);
            break;
        default:
            break;
    }
}
