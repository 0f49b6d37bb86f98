#pragma once
// What the offline controllers ask of their page. Every call is optional:
// a page answers the ones it shows and leaves the others empty. The lists
// handed over are the model's own arrays, shared, not copies.
#include <string>
#include <vector>

#include "app/offline/CityResInfo.h"

class OfflineResControllerDelegate {
public:
    virtual ~OfflineResControllerDelegate() = default;
    // ---- the download manager page ----
    virtual void getDownloadingCities(std::vector<CityResInfo>* /*cities*/) {}
    virtual void getDownloadedCities(std::vector<CityResInfo>* /*cities*/) {}
    virtual void updateDownloadCityList(std::vector<CityResInfo>* /*downloaded*/,
                                        std::vector<CityResInfo>* /*downloading*/) {}
    virtual void updateDownloadingCityListCell(int /*row*/) {}
    virtual void updateDownloadedCityListCell(int /*row*/) {}
    virtual void displayOfflineResUseGuide() {}
    virtual void displayTableViewOfDownloadRecord() {}
    virtual void displayDeleteAlertView() {}
    virtual void displayCannotDeleteBasicAlertView() {}
    // A deletion the engine refused or the disk would not carry out.
    virtual void displayDeleteFailedAlertView() {}
    virtual void displayDiskFullAlertView() {}
    virtual void displayNetworkErrorAlertView() {}
    virtual void displayDownloadFailAlertView() {}
    virtual void displayDownloadMD5ErrorAlertView() {}
    // ---- both pages ----
    // The mobile-network question under the tag; false from a page that
    // does not ask it.
    virtual bool displayWarningOfNoWifiAlertView(int /*tag*/) { return false; }
    virtual void displayNotifyMessage(const std::string& /*message*/) {}
    // ---- the province list page ----
    virtual void updateLocationList(const std::string& /*cityID*/) {}
    virtual void updateAllLocationList(std::vector<CityResInfo>* /*cities*/) {}
};
