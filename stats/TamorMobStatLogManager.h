#pragma once
// The usage-statistics log: kept in the user defaults, merged and limited as
// records arrive, and uploaded as gzip JSON by HTTP POST to "/app.gif" on the
// statistics host. Each put and each send runs on a thread of its own (a
// crash report on the caller's), all under one recursive lock, network
// requests included.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/location/LocationService.h"
#include "platform/plist/PlistValue.h"

// What the log needs of the user defaults.
class TamorMobStatDefaults {
public:
    virtual ~TamorMobStatDefaults() = default;
    // Null when the key holds nothing.
    virtual tamor_platform::PlistValue objectForKey(const std::string& key) = 0;
    virtual void setObject(const std::string& key, const tamor_platform::PlistValue& value) = 0;
    virtual void synchronize() = 0;
};

// Defaults in memory only (tests).
class TamorMobStatMemoryDefaults : public TamorMobStatDefaults {
public:
    tamor_platform::PlistValue objectForKey(const std::string& key) override;
    void setObject(const std::string& key, const tamor_platform::PlistValue& value) override;
    void synchronize() override { ++synchronizeCount; }
    std::atomic<int> synchronizeCount{0};  // also counted on the log's worker thread

private:
    std::mutex mutex_;
    std::map<std::string, tamor_platform::PlistValue> values_;
};

// The device and facade values an upload header carries, and the clock.
// nullopt leaves a key out of the header.
class TamorMobStatEnvironment {
public:
    virtual ~TamorMobStatEnvironment() = default;
    // Milliseconds since 1970 UTC.
    virtual double nowMs();
    virtual std::optional<std::string> channelId() { return std::nullopt; }
    virtual std::optional<std::string> cuid() { return std::nullopt; }
    virtual bool logSendWifiOnly() { return false; }
    // Start of the current session in ms; 0 without one.
    virtual double currentSessionStartMs() { return 0; }
    virtual std::string nop() { return ""; }
    virtual std::optional<std::string> macAddress() { return std::nullopt; }
    virtual std::optional<std::string> bundleVersion() { return std::nullopt; }
    // "wifi" or "".
    virtual std::string internetConnection() { return ""; }
    // From uname: machine, system name and release.
    virtual std::optional<std::string> platform();
    virtual std::optional<std::string> systemName();
    virtual std::optional<std::string> systemVersion();
    // Pixels.
    virtual double screenWidth() { return 0; }
    virtual double screenHeight() { return 0; }
};

class TamorMobStatLogManager : public tamor_platform::LocationServiceDelegate {
public:
    static constexpr const char* kLogKey = "TamorMobStatLogKey";
    static constexpr const char* kOldLogKey = "TamorMobStatLogOldKey";
    static constexpr const char* kInprogressSessionKey = "TamorMobStatLogInprogressSession";
    static constexpr const char* kLastSendKey = "TamorMobStatLogLastTS";
    static constexpr const char* kIndexPerSessionKey = "TamorMobStatLogIndexPerSession";
    static constexpr const char* kErrorHeadTagKey = "TamorMobStatLogErrorHeadTag";
    // Posted on the sending thread after each successful upload.
    static constexpr const char* kSuccessNotification = "TamoMobStatSuccessSendLong";
    static constexpr const char* kPath = "/app.gif";
    static constexpr int kRolloverBytes = 204800;
    static constexpr int kExceptionBytes = 5120;
    static constexpr int kSendTimeOutMs = 10000;
    // The most an answer may inflate to: only its status is read.
    static constexpr int kMaxReplyBytes = 64 * 1024;

    // The process's manager, over the standard user defaults and the
    // device's values until setDefaults / setEnvironment give others.
    static TamorMobStatLogManager& sharedManager();

    // Stores a blank log when the defaults hold none. Both must outlive the
    // manager.
    TamorMobStatLogManager(TamorMobStatDefaults* defaults, TamorMobStatEnvironment* environment);
    // Waits for the puts and sends still running.
    ~TamorMobStatLogManager() override;
    TamorMobStatLogManager(const TamorMobStatLogManager&) = delete;
    TamorMobStatLogManager& operator=(const TamorMobStatLogManager&) = delete;

    void setDefaults(TamorMobStatDefaults* defaults);
    void setEnvironment(TamorMobStatEnvironment* environment);
    TamorMobStatDefaults* defaults() const { return defaults_; }

    // "host" or "host:port" of the statistics service; empty (the default)
    // sends nothing: a send attempt then only stores its time.
    void setStatHost(const std::string& host);
    std::string statHost() const;

    // Session record (its "i" the session id), event records: stored on a
    // new thread each; the call returns at once.
    void putSession(const tamor_platform::PlistValue& session);
    void putEvent(const tamor_platform::PlistValue& event);
    void putEventWithDurationTime(const tamor_platform::PlistValue& event);
    // Crash report record: stored at once on the caller's thread.
    void putException(const tamor_platform::PlistValue& exception);
    void putInprogressSession(const std::string& sessionId);
    // The current log's record of the stored session id; Null when there is
    // none.
    tamor_platform::PlistValue getInprogressSession();
    // Uploads every log on a new thread (the flag is not used).
    void sendLog(bool flag = false);
    // Returns once no put or send started here is running any more.
    void waitUntilIdle();

    // The work itself, on the calling thread.
    void syncPutSession(const tamor_platform::PlistValue& session);
    void syncPutEvent(const tamor_platform::PlistValue& event);
    void syncPutEventWithDurationTime(const tamor_platform::PlistValue& event);
    void syncPutException(const tamor_platform::PlistValue& exception);
    void syncSendAllLog();
    bool syncSendLog(const tamor_platform::PlistValue& log);

    static tamor_platform::PlistValue createBlankLog();
    tamor_platform::PlistValue createLogHeader();
    // Bytes of the current log's JSON text.
    int logSize();
    // Bytes of the JSON text of a dictionary, array or string; 0 for others
    // and when it cannot be written.
    static int getOBJSizeForJSON(const tamor_platform::PlistValue& object);
    // Empty data comes back unchanged; nullopt when zlib fails.
    static std::optional<std::string> gzipDeflate(const std::string& data);
    static std::optional<std::string> gzipInflate(const std::string& data);

    // -1 when never stored.
    double lastSendTimestamp();
    void setLastSendTimestamp(double ms);
    int logSentIndexPerSession();
    void setLogSentIndexPerSession(int index);
    void resetLogSentIndexPerSession();

    std::string appId() const;
    void setAppId(const std::string& appId);

    // Asks the location service for one fix (100 m); the fix, or a failure,
    // is kept and a send runs on a background thread. The position enters
    // no upload.
    void asyncGetLocation();
    void LocationServiceDidUpdate(const tamor_platform::LocationFix* fix) override;
    void LocationServiceDidFail(const tamor_platform::LocationError& error) override;
    // Latitude, longitude of the last fix; (0, 0) after a failure.
    std::pair<double, double> currentLocation() const;
    // Seconds of the last fix; -1 after a failure, 0 before any.
    double locationTimestamp() const;

private:
    void runInBackground(std::function<void()> work);
    void storeLog(const tamor_platform::PlistValue& log);
    tamor_platform::PlistValue currentLog();

    TamorMobStatDefaults* defaults_;
    TamorMobStatEnvironment* environment_;
    std::recursive_mutex lock_;  // over the log, for a whole put or send
    mutable std::mutex fieldsMutex_;
    std::string appId_;
    std::unique_ptr<tamor_platform::LocationService> locationManager_;
    std::pair<double, double> currentLoc_{0, 0};
    double timestamp_ = 0;
    std::string host_;
    std::mutex idleMutex_;
    std::condition_variable idle_;
    int running_ = 0;
};
