/*
 * Keeps at most one alert open for the whole process. Both public forms gather their button
 * titles, cancel first, and hand them to show, which closes the previous alert before it builds
 * and shows the next. The lock covers creating and deleting the instance, not the calls made on
 * it.
 */
#include "app/widgets/QAlertViewManager.h"

#include "app/common/QNaviStatisticsManager.h"

namespace qnavi {

namespace {
std::mutex& ClassLock() {
    static std::mutex m;
    return m;
}
QAlertViewManager*& Instance() {
    static QAlertViewManager* instance = nullptr;
    return instance;
}
// The title whose two-button alert is counted.
const char* const kNoMapDataTitle = "缺少地图数据";
constexpr int kNoMapDataEvent = 2248;
}  // namespace

QAlertViewManager* QAlertViewManager::getInstance() {
    std::lock_guard<std::mutex> lock(ClassLock());
    if (!Instance()) Instance() = new QAlertViewManager();
    return Instance();
}

// Pointers handed out earlier are invalid after this, and the next getInstance makes a new
// manager.
void QAlertViewManager::releaseInstance() {
    std::lock_guard<std::mutex> lock(ClassLock());
    delete Instance();
    Instance() = nullptr;
}

void QAlertViewManager::dismiss() {
    if (!_alertView) return;
    // The member is emptied before Dismiss reports to the delegate, so a delegate that calls back
    // finds no current alert and a nested dismiss returns at once.
    auto alert = std::move(_alertView);
    if (alert->visible()) alert->Dismiss(-1, false);
}

void QAlertViewManager::show(int tag, const std::string& title, const std::string& message,
                             tamor_platform::AlertDelegate* delegate, std::vector<std::string> buttons) {
    dismiss();
    _alertView = std::make_shared<tamor_platform::AlertView>(title, message, buttons);
    // Set before Show, along with the tag, so both are in place once the alert is up.
    _alertView->delegate = delegate;
    _alertView->SetTag(tag);
    _alertView->Show();
}

void QAlertViewManager::showAlertViewWithTag(int tag, const std::string& title, const std::string& message,
                                             tamor_platform::AlertDelegate* delegate,
                                             const std::string& cancelButtonTitle,
                                             const std::string* otherButtonTitles) {
    std::vector<std::string> buttons{cancelButtonTitle};
    if (otherButtonTitles) buttons.push_back(*otherButtonTitles);
    show(tag, title, message, delegate, std::move(buttons));
}

void QAlertViewManager::showAlertViewWithTag(int tag, const std::string& title, const std::string& message,
                                             tamor_platform::AlertDelegate* delegate,
                                             const std::string& cancelButtonTitle, const std::string* otherButtonTitle1,
                                             const std::string* otherButtonTitle2) {
    // Counted per request, before show closes the previous alert, and whatever button is pressed
    // later.
    if (title == kNoMapDataTitle) {
        QNaviStatisticsManager* stats = stats_ ? stats_ : QNaviStatisticsManager::defaultManager();
        stats->logEventWithID(kNoMapDataEvent);
    }
    std::vector<std::string> buttons{cancelButtonTitle};
    if (otherButtonTitle1) buttons.push_back(*otherButtonTitle1);
    if (otherButtonTitle2) buttons.push_back(*otherButtonTitle2);
    show(tag, title, message, delegate, std::move(buttons));
}

}  // namespace qnavi
