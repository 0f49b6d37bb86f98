#pragma once
// The offline pages' own record of every download: an ordered list of
// missions kept in the offline-data store under "kDownloadManagerStorageKey"
// and brought in step with the engine's item tables at start. The download
// engine adapter is its only writer besides that start-up reconciliation.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/offline/CityResInfo.h"
#include "app/offline/DownloadMission.h"
#include "platform/plist/PlistValue.h"

class QNaviOfflineStorage;

// The provinces whose data the data generator wrote into the Documents
// folder (navi/datagen.stamp), each while its entry in the Documents
// folder's data configuration is still the one the application package
// ships (an import or a download of another province leaves it so): they
// count as downloaded.
std::set<int> generatedProvinces();
// Deletes the data the generator wrote for a province (its folder under
// "navi/", while a file the generator's record lists for it is there,
// counted or not), which the engine's own removal does not know of, so
// that a deleted province stays deleted. True when nothing of it is left
// (also when it had none); false with the path and the system's reason.
bool removeGeneratedProvince(int province, std::string* why);

class DownloadManager {
public:
    // The shared store over the shared offline-data store, made (and its
    // missions read) on first use.
    static DownloadManager* sharedInstance();
    static void releaseInstance();

    // A store over the given offline-data store; reads the stored missions
    // and reconciles them with the engine as the shared one does.
    explicit DownloadManager(QNaviOfflineStorage* storage);
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Keys of the update dictionary.
    static const char* const kMissionID;        // "missionID"
    static const char* const kDownloadAction;   // "downloadAction"
    static const char* const kMissionProgress;  // "missionProgress"
    static const char* const kMissionSize;      // "missionSize"
    // The update dictionary of an action (id empty: the actions on every mission).
    static tamor_platform::PlistValue::Dictionary request(const std::string& id, int action, int progress = 0,
                                                          uint64_t size = 0);

    // Applies one action 0..12; true when something changed, and then the
    // store has been written.
    bool updateData(const tamor_platform::PlistValue::Dictionary& d);

    std::optional<DownloadMission> getValue(const std::string& id) const;
    bool hasMission(const std::string& id) const;
    void addMission(const std::string& id);
    bool setMissionStatusDownloading(const std::string& id);
    bool haveOtherMissionDownloading(const std::string& id) const;
    void importMission(const std::string& id, int32_t size);
    // Kept for the callers that set it before an import: every operation
    // takes and releases the lock in a scope, so there is nothing to do.
    void releaseTheLock(bool release);

    std::vector<std::string> getExecutableMission(int kind) const;
    std::vector<std::string> getAllMissionID() const;
    std::vector<DownloadMission> allMissions() const;

    bool isMissionPausable(const std::string& id) const;
    bool isMissionNeedUpdate(const std::string& id) const;
    bool isMissionFinish(const std::string& id) const;
    bool isMissionUpdating(const std::string& id) const;
    bool isMissionAllStart() const;
    bool isMissionAllPause() const;
    bool isMissionAllNeedUpdate() const;
    bool isMissionUpdating() const;
    bool isMissionNeedUpdate() const;
    bool isDataReady() const;
    bool hasOtherMission() const;

    // Writes the list into the offline-data store and saves it.
    bool storageDownloadStatus();
    // Appends the stored missions, reconciles with the engine and pauses
    // whatever was running or waiting.
    void readDownloadStatus();
    void reviseDownloadStatusAccordingEngine();
    void refreshUpdateStatusAccordingEngine();

    // Mission status → item status for single items and the two lists.
    static int convertStatus(int missionStatus);
    // Mission status → item status for the list of all items.
    static int convertStatusForAll(int missionStatus, int itemStatus);
    bool getDownloadDataContext(std::vector<CityResInfo>* finished, std::vector<CityResInfo>* loading) const;
    bool getAllDataContext(std::vector<CityResInfo>* items) const;
    bool getCityInfoContext(CityResInfo* item) const;

private:
    DownloadMission* find(const std::string& id);
    const DownloadMission* find(const std::string& id) const;
    DownloadMission& findOrAppendByNumber(int id);
    template <class Test>
    bool any(Test t) const;
    template <class Test>
    bool setAll(Test t, int status);

    QNaviOfflineStorage* storage_;
    mutable std::recursive_mutex lock_;
    std::vector<DownloadMission> missions_;
};
