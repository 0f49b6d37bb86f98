#pragma once
// The province and city list page's controller: a tap on an item requests
// its download or its update after the network check, or says why not.
// Main thread only.
#include <optional>
#include <string>

#include "app/offline/OfflineResModel.h"
#include "app/offlineui/BaseController.h"
#include "app/offlineui/OfflineResControllerDelegate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NotificationCenter.h"

class OfflineResSubController : public BaseController, public tamor_platform::AlertDelegate {
public:
    // Registers the shared model, re-reads every item and observes the
    // download notification.
    OfflineResSubController();
    ~OfflineResSubController() override;

    OfflineResModel* getOfflineResModel() const;
    void updateAllCities();
    // The whole list for none, else the row of the id.
    void notifyToUpdateCityListOfSubPage(const std::string* id);
    // A tap on an item: a message for items under way or done, else the
    // network check and the request (the item shows "请求下载中" at once).
    void onSelectedCity(CityResInfo* item, int viewStatus);
    // The network check with the tag 1; true tells the caller to stop.
    bool displayNetStatusAlertView();
    void commandDisplayNotifyMessage(const std::string* message);
    void onEngineMessage(const tamor_platform::Notification& note);
    // The answer to the mobile-network question (tag 1).
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(int tag, int buttonIndex);
    // There is no current-city item.
    CityResInfo* getCurrentCity() const { return nullptr; }

    OfflineResControllerDelegate* delegate() const { return _offlineSubPageDelegate; }
    void setDelegate(OfflineResControllerDelegate* d) { _offlineSubPageDelegate = d; }
    // A copy of the item of the last tap that passed the status check.
    const std::optional<CityResInfo>& selectedCity() const { return _selectCity; }
    void setSelectedCity(std::optional<CityResInfo> item) { _selectCity = std::move(item); }
    int viewStatus() const { return _viewStatus; }

private:
    std::optional<CityResInfo> _selectCity;
    int _viewStatus = 0;
    OfflineResControllerDelegate* _offlineSubPageDelegate = nullptr;  // not owned
};

// The action and id of the download notification's object; false when it
// carries none.
bool offlineDownloadUpdateOf(const tamor_platform::Notification& note, std::optional<std::string>* id, int* action);
// The network check's message.
extern const char* const kOfflineNoNetworkMessage;  // "请连接网络后继续下载!"
// A row with no package to download, and the answer to a tap on it.
extern const char* const kOfflineNoPackageText;     // "暂无数据"
extern const char* const kOfflineNoPackageMessage;  // "该地区暂无资源包!"
