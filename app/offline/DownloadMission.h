#pragma once
// One offline data package the user downloads, has paused, finished or
// imported, as the offline pages keep it across launches.
#include <cstdint>
#include <string>

#include "platform/plist/PlistValue.h"

class DownloadMission {
public:
    // Mission statuses.
    enum {
        kPaused = 0,   // by the user or a general pause; with ratio 100: update paused
        kWaiting = 1,  // behind a running mission
        kRunning = 2,  // downloading, or updating with ratio 100
        kFinished = 3,
        kPausedMobile = 4,  // the network changed to a mobile connection
        kPausedNoNet = 5,   // the network was lost
        kUpdateUnfinished = 6,
        kHasUpdate = 7,  // finished, an update package is available
    };

    DownloadMission() = default;
    explicit DownloadMission(std::string id) : missionID(std::move(id)) {}

    std::string missionID;
    int ratio = 0;
    uint64_t size = 0;
    int status = 0;
    int missionUpdateRatio = 0;
    uint64_t missionUpdateSize = 0;

    bool isExecutable() const { return status == 1; }
    bool isNeedUpdate() const { return status == 6 || status == 7; }
    bool isPausable() const { return status != 3 && status != 6 && status != 7; }
    bool isRunning() const { return status == 2; }
    bool isFinish() const { return status == 3 || status == 7 || ratio > 99; }
    bool isNotRunning() const { return status == 0 || status == 4 || status == 5; }
    bool isNotPause() const { return status == 1 || status == 2; }
    bool isErrStatus() const { return status == 4 || status == 5; }
    bool isUpdatePausing() const { return ratio >= 100 && status == 0; }
    bool isUpdateWaiting() const { return ratio >= 100 && status == 1; }
    bool isUpdating() const { return ratio >= 100 && status == 2; }

    // The stored form: a dictionary of the six keys and "$class".
    tamor_platform::PlistValue encode() const;
    // false (and m untouched) for anything that is not such a dictionary.
    static bool decode(const tamor_platform::PlistValue& v, DownloadMission* m);
};
