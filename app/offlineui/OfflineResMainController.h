#pragma once
// The download manager page's controller: the downloading and downloaded
// lists of the shared offline model, the row actions (start, pause,
// update, delete) on the selected item, start all and pause all, the
// network check before a download, and the pause and resume of every
// download when the network changes. Main thread only.
#include <optional>
#include <string>

#include "app/offline/OfflineResModel.h"
#include "app/offlineui/BaseController.h"
#include "app/offlineui/OfflineResControllerDelegate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NotificationCenter.h"

// Said when a province's files were deleted but the download list that no
// longer holds it could not be saved (a full or read-only Library).
extern const char* const kDeletedListNotKeptMessage;

class OfflineResMainController : public BaseController, public tamor_platform::AlertDelegate {
public:
    // Registers the shared model, re-reads its lists, takes the network
    // status and observes the download and network notifications.
    OfflineResMainController();
    ~OfflineResMainController() override;

    // The first display: the guide without any item, else the lists.
    void initController();
    // The registered offline model (the last of several), else null.
    OfflineResModel* getOfflineResModel() const;
    void setSelectCellOfDownloadingList(unsigned index);
    void setSelectCellOfDownloadedList(unsigned index);
    void startSelectedCity();
    void stopDownloadingOfSelectedCity();
    void updateSelectedCity();
    void removeSelectedCity();
    void startAllDownload();
    void stopAllDownload();
    bool isAllMissionStart() const;
    bool isAllMissionPause() const;
    // The cannot-delete alert for the base package "0" while others exist,
    // else the delete confirmation.
    void notifyToDisplayDeleteAlert();
    // The network check: true tells the caller to stop (a mobile network
    // asks the question under the tag, none shows a message).
    bool displayNetStatusAlertView(int tag);
    void commandDisplayNotifyMessage(const std::string* message);
    // Redraws the rows of the id, or both lists for none.
    void notifyToUpdateCityListOfMainPage(const std::string* id);
    void onEngineMessage(const tamor_platform::Notification& note);
    void onNotificationWifiStatus();
    // Answers of the delete (9) and mobile-network (11, 12, 13) alerts.
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(int tag, int buttonIndex);

    OfflineResControllerDelegate* delegate() const { return _offlineMainPageDelegate; }
    void setDelegate(OfflineResControllerDelegate* d) { _offlineMainPageDelegate = d; }
    unsigned netStatus() const { return _netStatus; }
    const std::optional<std::string>& selectedCityID() const { return _selectedCityID; }
    void setSelectedCityID(std::optional<std::string> id) { _selectedCityID = std::move(id); }

private:
    std::optional<std::string> _selectedCityID;
    unsigned _netStatus = 0;
    OfflineResControllerDelegate* _offlineMainPageDelegate = nullptr;  // not owned
};
