#pragma once
// What every screen asks about offline data: the list of all items with
// their state, the downloaded and still-downloading items, whether the
// data for offline use is there; and the requests, forwarded to the
// download engine adapter. Lists are used on the main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "app/offline/BaseModel.h"
#include "app/offline/CityResInfo.h"

class OfflineDownloadEngine;

class OfflineResModel : public BaseModel {
public:
    static OfflineResModel* getInstance();
    static void releaseInstance();

    // A model over the given adapter (not owned; null drops every request).
    explicit OfflineResModel(OfflineDownloadEngine* engine);
    const char* ClassName() const override { return "OfflineResModel"; }

    void initConfigInfo();
    // Each item's state from the missions, and its name and sizes from the
    // engine's table again: the sizes change when the data service answers
    // an item's file list (a download or an update).
    void updateAllCities();
    // The two mission lists again, their names and sizes as the engine's
    // table gives them now.
    void updateDownloadCity();
    void updateCityInfoStatus(CityResInfo* item);
    void updateCityInfoOfMainPage(const std::string& id);
    void updateCityInfoOfSubPage(const std::string& id);
    void resetCityInfoStatus(const std::string& id);
    static CityResInfo* findCityFromCityList(std::vector<CityResInfo>* list, const std::string& id);
    int getDownloadingCount() const { return static_cast<int>(downloadingCity.size()); }
    int getDownloadedCount() const { return static_cast<int>(downloadedCity.size()); }
    std::vector<CityResInfo> getDownloadedCity();
    std::vector<CityResInfo>& getAllCity() { return allCities; }

    void add(const std::string& id);
    bool start(const std::string& id);
    bool startAll(int flag);
    bool stop(const std::string& id);
    bool stopAll(int kind);
    using BaseModel::update;  // the delegate's refresh, beside the province update
    bool update(const std::string& id);
    bool updateAll();
    // False when the engine refused it or the data could not be deleted.
    bool remove(const std::string& id);
    bool import(const std::string& id, int32_t size);
    void saveDownloadStatusStorage();
    void releaseTheLock(bool release);
    void refreshUpdateStatusAccordingEngine();

    bool isDataReady() const;
    bool isProvinceDownloaded(const std::string& id) const;
    bool checkImportData(const std::string& id) const;
    bool hasOtherMission() const;
    bool hasMissionUpdating() const;
    bool hasMissionNeedUpdate() const;
    bool isAllMissionStart() const;
    bool isAllMissionPause() const;
    bool isAllMissionNeedUpdate() const;

    std::vector<CityResInfo> allCities;
    std::vector<CityResInfo> downloadedCity;
    std::vector<CityResInfo> downloadingCity;

private:
    // Names and sizes of the items of allCities from the engine's table,
    // their states kept.
    void refreshNamesAndSizes();
    OfflineDownloadEngine* _engine;
};
