#pragma once
// The statistics library's public face (TamorMobStat) and the logic behind
// it (TamorMobStatController with TamorMobStatSession): starting once with
// an app key, the current session across background and foreground, page
// views, plain, timed and duration events, and the send policy that decides
// when the log store uploads. Main thread only, except successSendLong,
// which the upload thread calls.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"
#include "platform/ui/RunLoop.h"
#include "stats/TamorMobStatDeviceEnvironment.h"

class TamorMobStatSession {
public:
    // now: ms since 1970.
    void start(double now);
    void end(double now);
    // Adds an open page view, without its "s".
    void addPageView(const tamor_platform::PlistValue& pageView);
    tamor_platform::PlistValue dictionaryRepresentation() const;
    double sStart() const { return sStart_; }
    double sEnd() const { return sEnd_; }
    const std::string& Id() const { return id_; }
    const tamor_platform::PlistValue::Array& pageViews() const { return pageViews_; }
    int logSentCount() const { return logSentCount_.load(); }
    void setLogSentCount(int count) { logSentCount_.store(count); }

private:
    double sStart_ = -1;
    double sEnd_ = -1;
    std::string id_;
    tamor_platform::PlistValue::Array pageViews_;
    std::atomic<int> logSentCount_{0};
};

class TamorMobStat;

class TamorMobStatController {
public:
    // log must outlive the controller. Observes the application's
    // background and foreground notifications and the log's upload success.
    explicit TamorMobStatController(TamorMobStatLogManager* log);
    ~TamorMobStatController();
    TamorMobStatController(const TamorMobStatController&) = delete;
    TamorMobStatController& operator=(const TamorMobStatController&) = delete;

    static TamorMobStatController& sharedController();

    // The clock, ms since 1970 (tests set a manual one).
    void setClock(std::function<double()> nowMs);
    double now() const;

    // False, with the console message, when no app key was given.
    bool checkAppKey() const;
    void setAppId(const std::string& appId);
    void startSession();
    void endSession();
    void startPageView(const std::string& name);
    void endPageView(const std::string& name, bool syncToCache);
    void logEventStart(const std::string& eventId, const std::string& label);
    void logEventEnd(const std::string& eventId, const std::string& label);
    void logEvent(const std::string& eventId, const std::string& label);
    void logEventWithDurationTime(const std::string& eventId, const std::string& label, unsigned long duration);
    void startSendTimer();
    // The timer's action.
    void sendLog();
    void successSendLong();
    void enteredBackground();
    void enteredForeground();

    void setStatTracker(TamorMobStat* tracker) { statTracker_ = tracker; }
    TamorMobStat* statTracker() const { return statTracker_; }
    const std::string& appId() const { return appId_; }
    bool started() const { return started_; }
    TamorMobStatSession* session() const { return session_.get(); }
    const std::optional<tamor_platform::PlistValue>& currentPageView() const { return currentPageView_; }
    const std::vector<tamor_platform::PlistValue>& eventArray() const { return eventArray_; }
    // The send timer of policy 2 and its interval in seconds (0: none).
    tamor_platform::RunLoop::Id timerSendStats() const { return timer_; }
    int timerIntervalSeconds() const { return timerSeconds_; }
    // The current session's start in ms, 0 without one (any thread).
    double currentSessionStartMs() const { return sessionStartMs_.load(); }

private:
    TamorMobStatLogManager* log_;
    TamorMobStat* statTracker_ = nullptr;
    std::function<double()> clock_;
    std::string appId_;
    bool started_ = false;
    std::shared_ptr<TamorMobStatSession> session_;
    std::optional<tamor_platform::PlistValue> currentPageView_;
    std::vector<tamor_platform::PlistValue> eventArray_;
    tamor_platform::RunLoop::Id timer_ = 0;
    int timerSeconds_ = 0;
    std::atomic<double> sessionStartMs_{0};
    std::vector<unsigned long> observers_;
};

class TamorMobStat {
public:
    // The shared instance: made with the shared controller and the log store
    // over the standard user defaults and the device's values.
    static TamorMobStat& defaultStat();
    // A facade over the given controller (tests); cuid taken from TamorUDID.
    explicit TamorMobStat(TamorMobStatController* controller);

    void startWithAppId(const std::string& appId);
    void setEnableExceptionLog(bool enable);
    bool enableExceptionLog() const { return exceptionLogEnabled_; }
    void setErrorWithTag(const std::string& tag);
    void pageviewStartWithName(const std::string& name);
    void pageviewEndWithName(const std::string& name);
    void logEvent(const std::string& eventId, const std::string& label);
    void eventStart(const std::string& eventId, const std::string& label);
    void eventEnd(const std::string& eventId, const std::string& label);
    void logEventWithDurationTime(const std::string& eventId, const std::string& label, unsigned long duration);

    int logStrategy = 0;      // 0 at start, 1 at most daily, 2 by interval
    int logSendInterval = 1;  // hours, policy 2
    std::atomic<bool> logSendWifiOnly{false};
    void setSessionResumeInterval(int seconds);
    int sessionResumeInterval() const { return sessionResumeInterval_; }
    void setChannelId(const std::string& channel);
    std::optional<std::string> channelId() const;
    std::string cuid;
    std::string shortAppVersion;

private:
    TamorMobStatController* controller_;
    bool exceptionLogEnabled_ = false;
    int sessionResumeInterval_ = 30;
    mutable std::mutex channelMutex_;  // read by the upload thread
    std::optional<std::string> channel_;
};

// The upload header's facade values: channel, identifier, Wi-Fi-only and the
// current session's start.
class TamorMobStatFacadeEnvironment : public TamorMobStatDeviceEnvironment {
public:
    std::optional<std::string> channelId() override;
    std::optional<std::string> cuid() override;
    bool logSendWifiOnly() override;
    double currentSessionStartMs() override;
    void setFacade(TamorMobStat* facade, TamorMobStatController* controller);

private:
    std::atomic<TamorMobStat*> facade_{nullptr};
    std::atomic<TamorMobStatController*> controller_{nullptr};
};
