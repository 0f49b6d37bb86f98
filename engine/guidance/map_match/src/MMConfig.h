#pragma once
// Every tunable of positioning and map matching, with the defaults the
// matcher was tuned for, and its file "MMConfig.cfg" (JSON) in the data
// folder, which an update check against the configuration service can
// replace. Written on the engine thread at start; read by the engine and
// geolocation threads afterwards. The HTTP events of the update arrive on the
// socket manager's thread and touch only the download state and the files.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/guidance/util/NaviAString.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

// Yaw weight thresholds of one road level for links up to gpsBias.
struct _Link_Yaw_Weight_Threshold_t {
    int32_t gpsBias = 0;
    _tamor_vi::CVArray<double> thresholdsList;
};

// Link-weight factors for fixes slower than speed.
struct _Match_Speed_Weight_Factor_t {
    double gpsDiffAngleFac;
    double projectDisFac;
    double gpsLineDiffAngleFac;
    double speed;  // m/s
};

// Route-link weight factor for a nearest crossing closer than disToCross.
struct _Position_Weight_Factor_t {
    int32_t disToCross;  // m
    double factor;
};

using YawThresholdList = _tamor_vi::CVArray<_Link_Yaw_Weight_Threshold_t>;

class CMMConfig : public CVHttpEventObserver {
public:
    // Outcome of the update check (RequestVersion), in the order it can
    // reach them.
    enum UpdateResult {
        kUpdateNone = 0,            // not asked (no service configured, or not yet)
        kUpdateRunning = 1,         // a request is out
        kUpdateUpToDate = 2,        // the service announces the version we have
        kUpdateReplaced = 3,        // a new file replaced "MMConfig.cfg" (used from the next start)
        kUpdateDigestMismatch = 4,  // the file's MD5 differs from the announced digest
        kUpdateInvalidFile = 5,     // the file does not load completely, or a value is out of range
        kUpdateFailed = 6,          // no usable answer (network, status, time-out, unreadable reply, write)
    };
    // "up to date", "replaced" ...; "unknown update result" for other numbers.
    static const char* UpdateResultText(int result);
    // Load's results: 0 the file cannot be read or is no JSON, 1 loaded
    // (see GetBlocksResult), 2 "ver" or "config" missing or mistyped. The
    // blocks answer 1 all read, 2 a key missing or mistyped, 0 an array
    // element of the wrong kind.
    static const char* LoadResultText(int result);
    static const char* BlocksResultText(int result);

    static constexpr int kVersionSize = 32;  // with the zero byte
    static constexpr int kModelSize = 256;
    static constexpr int kBufferStep = 102400;
    static constexpr int kBlockSize = 20480;
    static constexpr int kRequestType = 400;
    static constexpr int kTimeOutMs = 60000;
    // A configuration is a few kilobytes; a file or an answer beyond this is
    // refused rather than held in memory.
    static constexpr int kMaxFileBytes = 1024 * 1024;

    // Defaults, version "1.0", the phone model and gpsPrecision from the
    // device information. No socket is taken until RequestVersion, so a
    // configuration used only for its values (a download being checked)
    // costs no connection.
    CMMConfig();
    // Ends the update's request; no event reaches this object afterwards.
    // Not on the socket manager's worker when RequestVersion was called.
    ~CMMConfig() override;
    CMMConfig(const CMMConfig&) = delete;
    CMMConfig& operator=(const CMMConfig&) = delete;

    // The engine's data folder; "MMConfig.cfg" and "MMConfig.tmp" are in it.
    // A final "/" is added when missing.
    void SetDataFolder(const _tamor_vi::CVString& folder);
    const _tamor_vi::CVString& GetDataFolder() const { return m_dataFolder; }
    const _tamor_vi::CVString& GetConfigPath() const { return m_configPath; }
    const _tamor_vi::CVString& GetTempPath() const { return m_tempPath; }

    // Reads "MMConfig.cfg" over the current values: 0, 1 or 2 (see
    // LoadResultText). Blocks are read in order up to the first that fails;
    // values read before it stay. Failures are recorded (V_FAIL) with the
    // path, the block and the key.
    int Load();
    // The same on the text of a file (length bytes, no zero needed).
    int LoadText(const char* text, int length);
    // How far the last load got through the blocks of "config": 1 every
    // block read, else the failing block's 2 or 0; -1 before any load that
    // reached the blocks.
    int GetBlocksResult() const { return m_blocksResult; }
    // Radii, counts and distances positive, every number finite, the factor
    // lists and each level's thresholds in strictly ascending order: 1; 0
    // with why (may be null) saying which value is wrong.
    int CheckValues(std::string* why) const;

    // The version text (at most 31 characters): 1, or 0 when out is null or
    // size is too small for it and its zero byte.
    int GetVersion(char* out, unsigned size) const;
    // The phone model as the device reports it, in the engine's code page.
    const char* GetPhoneModel() const { return m_phoneModel; }

    // The configuration service: the base URL that "/version.txt" and
    // "/MMConfig.cfg" are appended to (final "/" removed). Empty by default,
    // and then nothing is ever requested.
    void SetServiceUrl(const char* baseUrl);
    const CNaviAString& GetServiceUrl() const { return m_serviceUrl; }
    // A second address of the service, kept for the owner; empty by default.
    void SetBackupAddress(const char* address) { m_backupAddress = address ? address : ""; }
    const CNaviAString& GetBackupAddress() const { return m_backupAddress; }
    // The client's time-out per attempt (kTimeOutMs unless set).
    void SetTimeOut(int ms);

    // Asks the service for its version; when it announces another one, the
    // file follows, is checked (digest, a complete load into a temporary
    // configuration, CheckValues) and replaces "MMConfig.cfg" with one
    // rename. The values in use stay until the next Load. 1 when the request
    // went out; 0 without a service URL or while an update runs.
    int RequestVersion();
    int GetUpdateResult() const;
    // Waits until the update is no longer running, at most maxWaitMs; the
    // result then.
    int WaitForUpdate(int maxWaitMs);
    // What the last update found, in words (the reason of a failure).
    std::string GetUpdateDetail() const;

    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // The values the file sets, in the order of their blocks: key, block,
    // and the member (one of the three pointers is set).
    struct ValueField {
        const char* key;
        const char* block;  // "common", "special_gps" or "special_sensor"
        int32_t CMMConfig::*i;
        double CMMConfig::*d;
        float CMMConfig::*f;
    };
    static const ValueField* ValueFields(int* count);

    // ---- common -----------------------------------------------------------
    int32_t arrive1RadiusHighwayOnRoute = 500;  // m, arrival 1 on highway main roads
    int32_t arrive1RadiusFastwayOnRoute = 300;  // m, on urban-expressway main roads
    int32_t arrive1RadiusCommonOnRoute = 100;   // m, on other roads
    int32_t arrive2Radius = 50;                 // m
    int32_t arrive1DiffRadiusOffRoute = 50;     // m added off the route
    double matchSpeedBoundary = 0.5;            // fixes at or below (m/s) are not matched
    int32_t fetchReRouteLinkDist = 150;         // m
    int32_t isUseAroundRoad = 0;
    double gpsConfidenceFactor = 1.0;
    int32_t crossWaitDisThreshold = 30;          // m after a junction; shortest link that waits
    int32_t fishboneRoadNetworkUpdateDist = 500;
    int32_t dummyLinkLength = 20;
    int32_t aveSpeedCalcMaxTime = 10000;  // ms of route extrapolation
    int32_t gpsCalcMaxJudgeLinkCnt = 10;  // links route extrapolation may walk

    // ---- special_gps --------------------------------------------------------
    int32_t maxYawDistance = 100;  // projDist (1e-5 degree units) above which a fix is far
    int32_t maxYawGpsCnt = 10;     // far fixes before a forced yaw
    int32_t freqYawMinInterval = 30000;  // ms
    int32_t freqYawMinDistance = 100;    // m
    int32_t pastMatchPointCnt = 5;       // history results the yaw weight rule checks
    double weightDatumDist = 50.0;       // divisor of the projection term
    int32_t optimalMatchDistThreshold = 30;
    int32_t optimalMatchAngleThreshold = 30;
    int32_t optimalMatchSpeedThreshold = 3;
    double waitWeightThreshold = 3.0;
    double gpsLinkMatchRadius = 0.001;  // degrees, first route-link search radius
    float iosGPSPrecision = 31.0f;
    float androidGPSPrecision = 101.0f;
    // Road level -> thresholds by gpsBias (ascending).
    _tamor_vi::CVMap<int, int, YawThresholdList> yawThresholds;
    _tamor_vi::CVArray<_Match_Speed_Weight_Factor_t> matchWeightFactors;  // ascending speed
    _tamor_vi::CVArray<_Position_Weight_Factor_t> posWeightFactors;       // ascending disToCross

    // ---- special_sensor -----------------------------------------------------
    int32_t insCalcMaxTime = 10000;  // ms dead reckoning may stand in

    // ---- not in the file ----------------------------------------------------
    double storedDistance = 50.0;
    float gpsPrecision = 101.0f;  // chosen at construction from the built-in defaults
    double goodEnoughScore = 1.0;  // on-route score below which no yaw is considered
    double storedScore = 2.6;
    double bestBranchScore = 0.5;  // branch score that counts as best
    int32_t fishTreeDepthDist = 100;  // m
    int32_t storedCount = 60;
    int32_t prevLinkSearchDist = 30;  // m
    double roadMatchTriggerWeight = 2.0;  // weight above which road matching runs

    // Types the phone model maps to (from "phoneType"; 0 until loaded).
    int32_t gpsTypeID = 0;
    int32_t sensorTypeID = 0;

    // The thresholds of a road level, or null when it has none.
    const YawThresholdList* GetYawThresholds(int roadLevel) const;

private:
    // The text of a file named name (for messages) over the current values.
    int Parse(const char* text, int length, const char* name);
    // Starts a GET of the service URL + path with requestParam.
    int Get(const char* path, int requestParam);
    // Ends the update with result: the buffer is emptied, waiters woken.
    // Under m_updateMutex.
    void EndLocked(int result, const std::string& detail);
    // Appends body bytes; under m_updateMutex.
    void AppendLocked(const char* data, int length);
    // The answers of the two requests; under m_updateMutex.
    void OnVersionReplyLocked();
    void OnFileReplyLocked();
    // Writes the checked file to "MMConfig.tmp" and renames it over
    // "MMConfig.cfg": 1, or 0 with why.
    int ReplaceFile(const char* data, int length, std::string* why);

    char m_version[kVersionSize];
    char m_phoneModel[kModelSize];
    _tamor_vi::CVString m_dataFolder;
    _tamor_vi::CVString m_configPath;
    _tamor_vi::CVString m_tempPath;
    CNaviAString m_serviceUrl;
    CNaviAString m_backupAddress;
    int m_blocksResult = -1;

    // ---- the update: written on the socket manager's worker, and by
    // RequestVersion while no request is out --------------------------------
    _tamor_vi::CVHttpClient m_client;
    bool m_clientReady = false;
    int m_timeOutMs = kTimeOutMs;
    mutable std::mutex m_updateMutex;  // guards everything below
    std::condition_variable m_updateEnded;
    int m_stage = 0;  // 0 idle, 1 version asked (parameter 0), 2 file asked (parameter 1)
    int m_updateResult = kUpdateNone;
    std::string m_updateDetail;
    CNaviAString m_expectedDigest;  // up to 32 characters after ";"
    char* m_buffer = nullptr;
    int m_capacity = 0;
    int m_received = 0;
    bool m_tooLong = false;  // the answer passed kMaxFileBytes
};

}  // namespace navi
