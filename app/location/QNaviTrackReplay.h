#pragma once
// Track replay into the guidance engine instead of live sensors, for trying
// guidance at the desk. No page creates these managers; a test build or the
// `replay` command starts them through getInstance.
//
// QNaviTimerManager replays "gpstest.txt" of the application package one
// record a second through the engine's GPS track reader: each GPS position
// goes, as WGS-84, to NL_Guidance_TriggerGPSPosChange.
//
// QNaviTrackPlaybackManager hands "gpstest.txt", "sensortest.txt" and
// "nematest.txt" of the application package to the engine's test tool,
// whose player thread calls back with fixes, precision pairs and sensor
// samples; they go straight to the guidance API (whose state the guidance
// control's mutex guards).
#include <cstdint>
#include <string>

#include "engine-test-tool/src/gps_track.h"
#include "engine-test-tool/src/naviengine_test_tool.h"

// Declares nothing the manager calls; kept for its owner.
class QNaviTimerManagerDelegate {
public:
    virtual ~QNaviTimerManagerDelegate() = default;
};

class QNaviTimerManager {
public:
    static constexpr uint64_t kIntervalMs = 1000;

    static QNaviTimerManager* getInstance();
    // stop, then release.
    static void releaseInstance();

    // Starts the 1 s timer and opens the current file of the list in the
    // application package with the process's reader.
    QNaviTimerManager();
    ~QNaviTimerManager();
    QNaviTimerManager(const QNaviTimerManager&) = delete;
    QNaviTimerManager& operator=(const QNaviTimerManager&) = delete;

    void checkpoint();
    // The next record: a GPS position (kind 2) goes to the guidance API;
    // at the end of the track only the file index changes, which chooses
    // the file of the next creation.
    void postTestGPS();
    // A new 1 s timer, the reader where it was.
    void start();
    void stop();
    bool isOn() const;

    QNaviTimerManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(QNaviTimerManagerDelegate* d) { m_delegate = d; }

    // The process's one reader, in play mode; lives until the process ends.
    static navi::CGLGPSTrack& reader();
    // The index (0 or 1) into the file list ["gpstest.txt", "gpstest.txt"].
    static int fileIndex();

private:
    QNaviTimerManagerDelegate* m_delegate = nullptr;
    unsigned long m_timer = 0;
};

class QNaviTrackPlaybackManager {
public:
    static QNaviTrackPlaybackManager* getInstance();
    static void releaseInstance();

    QNaviTrackPlaybackManager();
    // Stops the test tool and releases it.
    ~QNaviTrackPlaybackManager();
    QNaviTrackPlaybackManager(const QNaviTrackPlaybackManager&) = delete;
    QNaviTrackPlaybackManager& operator=(const QNaviTrackPlaybackManager&) = delete;

    // Creates and configures the test tool unless there is one: the start
    // record, then the one entry of the three files.
    void initInternal();
    // The test tool's replay thread: 1 when it was asked, 0 without a tool.
    int start();
    int stop();
    bool hasTestTool() const { return m_pclNaviEngineTestToolIF != nullptr; }

    // What the record callback does with one player message: kind 5 (a fix,
    // GCJ-02) to NL_Guidance_TriggerGPSPosChange as WGS-84, 6 (vertical
    // then horizontal precision) to NL_Guidance_TriggerGPSPrecisionInfo, 7
    // (a sensor sample) to NL_Guidance_TriggerSensorInfo, each returning the
    // API's answer; any other kind makes no call and returns the kind.
    static int handleRecord(const navi::_TrackPlay_Message_t& message);
    // The test tool's callback (its player thread).
    static void recordCallback(intptr_t context, uint32_t sequence, const navi::_TrackPlay_Message_t* message);

private:
    navi::CNaviEngineTestToolIF* m_pclNaviEngineTestToolIF = nullptr;
};

// The application package folder without a final "/" (the files' folder).
std::string QNaviBundleFolder();
