#pragma once
// The one place through which the application reports usage: numbered
// events with a label, events with a duration and page views go to the
// usage-statistics library (TamorMobStat), and every event is also written
// to the debug log with its readable description.
//
// Until a statistics library is installed with QNaviMobStat::setDefaultStat
// (the application shell installs TamorMobStatLibrary, the statistics
// library of stats/, at launch), the built-in one only logs what it is
// given.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

// What the application calls of the usage-statistics library. A label may
// be absent (nullopt); the library ignores empty page names.
class TamorMobStatIF {
public:
    virtual ~TamorMobStatIF() = default;
    virtual void setEnableExceptionLog(bool enable) = 0;
    virtual void setChannelId(const std::string& channel) = 0;
    // Starts recording usage.
    virtual void startWithAppId(const std::string& appKey) = 0;
    // The text put at the head of crash reports.
    virtual void setErrorWithTag(const std::string& tag) = 0;
    virtual void logEvent(const std::string& eventId, const std::optional<std::string>& label) = 0;
    virtual void logEventWithDurationTime(const std::string& eventId, const std::optional<std::string>& label,
                                          unsigned long durationMs) = 0;
    virtual void pageviewStartWithName(const std::string& name) = 0;
    virtual void pageviewEndWithName(const std::string& name) = 0;
};

// Where log lines go: one line, without its newline.
using QNaviStatisticsLogSink = std::function<void(const std::string&)>;

namespace QNaviMobStat {
// The installed library; the built-in logging one until another is set.
TamorMobStatIF* defaultStat();
// Installs a library (null restores the built-in one); the caller keeps
// ownership. Set before the statistics front end's first use, the shared
// front end starts it; set later, the shared front end starts it then and
// reports to it from there on.
void setDefaultStat(TamorMobStatIF* stat);
// Whether a library other than the built-in one is installed.
bool hasInstalledStat();
}  // namespace QNaviMobStat

// The built-in library: records nothing, writes each call as a
// "[MobStat] ..." line.
class LoggingMobStat : public TamorMobStatIF {
public:
    explicit LoggingMobStat(QNaviStatisticsLogSink sink = {});
    void setEnableExceptionLog(bool enable) override;
    void setChannelId(const std::string& channel) override;
    void startWithAppId(const std::string& appKey) override;
    void setErrorWithTag(const std::string& tag) override;
    void logEvent(const std::string& eventId, const std::optional<std::string>& label) override;
    void logEventWithDurationTime(const std::string& eventId, const std::optional<std::string>& label,
                                  unsigned long durationMs) override;
    void pageviewStartWithName(const std::string& name) override;
    void pageviewEndWithName(const std::string& name) override;

private:
    void write(const std::string& line) const;
    QNaviStatisticsLogSink sink_;
};

// The usage-statistics library of stats/ (the TamorMobStat facade) behind
// the application's interface. A missing label goes out as "" (the library
// then ignores the event, as it ignores empty labels).
class TamorMobStatLibrary : public TamorMobStatIF {
public:
    void setEnableExceptionLog(bool enable) override;
    void setChannelId(const std::string& channel) override;
    void startWithAppId(const std::string& appKey) override;
    void setErrorWithTag(const std::string& tag) override;
    void logEvent(const std::string& eventId, const std::optional<std::string>& label) override;
    void logEventWithDurationTime(const std::string& eventId, const std::optional<std::string>& label,
                                  unsigned long durationMs) override;
    void pageviewStartWithName(const std::string& name) override;
    void pageviewEndWithName(const std::string& name) override;
};

// The start parameters given to the library, read from the resources'
// "statistics.json" ({"channel", "appKey", "errorTag", "exceptionLog"});
// a missing file or key keeps the default below.
struct QNaviStatisticsSettings {
    bool exceptionLog = true;
    std::string channel = "d2005";
    std::string appKey = "3e7a2c85d9";
    std::string errorTag = "TamorNavi_V2.0";

    // False with a reason when the text is not a JSON object or a key has
    // the wrong type; out is then left with the defaults.
    static bool Parse(const std::string& json, QNaviStatisticsSettings* out, std::string* why);
    // A missing file gives the defaults and true.
    static bool Load(const std::string& path, QNaviStatisticsSettings* out, std::string* why);
    // The resources' "statistics.json", or what SetPath names (tests).
    static std::string Path();
    static void SetPath(const std::string& path);
};

struct QNaviStatisticsDescription {
    int id;
    const char* text;
};
// The pairs the description table is built from, in their listed order.
const QNaviStatisticsDescription* QNaviStatisticsDescriptionPairs(size_t* count);

class QNaviStatisticsManager {
public:
    // The shared instance, made once (thread-safe); making it starts the
    // installed library with the settings file's parameters.
    static QNaviStatisticsManager* defaultManager();

    // An instance over another library (tests); starts it like the shared
    // one: exception log, channel, application key, error tag.
    QNaviStatisticsManager(TamorMobStatIF* stat, const QNaviStatisticsSettings& settings,
                           QNaviStatisticsLogSink sink = {});
    QNaviStatisticsManager(const QNaviStatisticsManager&) = delete;
    QNaviStatisticsManager& operator=(const QNaviStatisticsManager&) = delete;

    // Nothing to do: the library was started when the instance was made.
    void start() {}
    // With the label "default".
    void logEventWithID(int eventId);
    // A null label is passed on as it is.
    void logEventWithID(int eventId, const std::optional<std::string>& label);
    // An empty or null label is sent as "default".
    void logEventWithDurationTime(int eventId, const std::optional<std::string>& label, unsigned long durationMs);
    void logPageShownWithName(const std::string& pageName);
    void logPageHiddenWithName(const std::string& pageName);

    // Event id as decimal text → description; built once for the process.
    static const std::map<std::string, std::string>& descriptionDict();

    // Starts the given library with the settings the instance was made
    // with and reports to it from then on (the shared instance, when a
    // library is installed after its first use).
    void useStat(TamorMobStatIF* stat);

private:
    void log(const std::string& line) const;
    void startStat(TamorMobStatIF* stat) const;
    std::atomic<TamorMobStatIF*> stat_;
    QNaviStatisticsSettings settings_;
    QNaviStatisticsLogSink sink_;
};
