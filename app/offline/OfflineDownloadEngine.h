#pragma once
// Where the offline pages meet the engine's data manager: requests become
// logic-layer calls and mission changes; the engine's download messages
// become mission changes on the main thread and one screen notification,
// "NaviNotificationOfflineResDownloadUpdate", whose object is a dictionary
// {"currentID": id or null, "currentAction": the action as a decimal string}.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/offline/CityResInfo.h"
#include "platform/plist/PlistValue.h"

class DownloadManager;

extern const char* const kNaviNotificationOfflineResDownloadUpdate;  // "NaviNotificationOfflineResDownloadUpdate"
extern const char* const kNotificationDataDownloadComplete;          // "qnavi_NotificationDataDownloadComplete"
extern const char* const kNotificationDataUpdateComplete;            // "qnavi_NotificationDataUpdateComplete"
extern const char* const kNotificationDataUpdateStart;               // "qnavi_NotificationDataUpdateStart"
extern const char* const kNeedRestartEngine;                         // "q_navi_config_need_restart_engine"
extern const char* const kNeedWaitEngineInit;                        // "q_navi_config_need_wait_engine_init"

class OfflineDownloadEngine {
public:
    static OfflineDownloadEngine* sharedInstance();
    static void releaseInstance();

    // An adapter over the given store (not owned), registered for the
    // engine's download notification.
    explicit OfflineDownloadEngine(DownloadManager* store);
    ~OfflineDownloadEngine();
    OfflineDownloadEngine(const OfflineDownloadEngine&) = delete;
    OfflineDownloadEngine& operator=(const OfflineDownloadEngine&) = delete;

    void registerNotification();
    void unregisterNotification();

    bool start(const std::string& id);
    bool addDownloadMission(const std::string& id);
    bool startAll(int flag);
    bool pause(const std::string& id);
    bool pauseAll(int kind);
    bool update(const std::string& id);
    bool updateAll();
    bool remove(const std::string& id);
    bool reset(const std::string& id);
    void importMission(const std::string& id, int32_t size);
    // Asks the engine for the item's download list ("0"'s first while the
    // base is unfinished) on a background queue: the request blocks until
    // the data service answers. Message 4135 then starts the download.
    void downloadDataRequest(const std::string& id);
    bool checkCityDownloaded(const std::string& id) const;
    bool isDataReady() const;
    bool hasOtherMission() const;
    bool hasMissionUpdating() const;
    bool hasMissionNeedUpdate() const;
    bool isAllMissionStart() const;
    bool isAllMissionPause() const;
    bool isAllMissionNeedUpdate() const;
    void saveDownloadStatusStorage();
    void reviseDownloadStatusAccordingEngine();
    void refreshUpdateStatusAccordingEngine();
    void releaseTheLock(bool release);
    bool getDownloadDataContext(std::vector<CityResInfo>* finished, std::vector<CityResInfo>* loading) const;
    bool getAllDataContext(std::vector<CityResInfo>* items) const;
    bool getCityInfoContext(CityResInfo* item) const;
    // The finished items, sorted by initial letter.
    bool getDownloadDataContext(std::vector<CityResInfo>* finished) const;
    bool checkImportCityData(const std::string& id) const;

    // The engine's message (message id, item id, value), applied on the
    // main queue.
    void updateDownloadStatus(uint32_t msgId, uint32_t itemId, int32_t value);
    // Applies one message dictionary {"missionID", "missionStatus", "missionProgress"}.
    void onHandleUpdateData(const tamor_platform::PlistValue::Dictionary& d);
    // Moves a finished download into place; runs off the main thread.
    void downloadFinishHandle(const std::string& id);
    // The list of all items from the engine, sorted by pinyin, "0"
    // first and "22" no later than the fifth place.
    void initConfigInfo(std::vector<CityResInfo>* list) const;
    // The order of item lists: empty names first, then by the whole pinyin
    // (the initial letter alone when no Chinese collation can be had).
    static bool compareByInitial(const CityResInfo& a, const CityResInfo& b);
    static void sortByInitial(std::vector<CityResInfo>* list);

    // The free bytes of the data file system; -1 when unreadable.
    std::function<int64_t()> availableDiskSpace;
    // Posts the screen notification.
    void onNotifyDownloadStatus(const std::string& id, int action);
    // Waits for the threads that move finished downloads into place.
    void waitForFinishHandlers();

private:
    void diskCheck(const std::string& id);
    bool startedWhilePaused(const std::string& id) const;
    bool setDownloading(const std::string& id);
    // The mission's size becomes the item's base size in the engine's table.
    void syncMissionSize(const std::string& id);

    DownloadManager* store_;
    bool registered_ = false;
    std::vector<std::thread> finishThreads_;
    std::mutex threadsLock_;
};
