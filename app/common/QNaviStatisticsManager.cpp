/*
 * Reports events, timed events and page views to the installed statistics library and writes a
 * readable log line for the events. A call enters through QNaviStatisticsManager and goes to the
 * library its atomic pointer names; for an event, the id is then looked up in a description table
 * for the log. The installed library and the shared manager are kept in two process-wide atomics:
 * installing a library before the manager exists only stores the pointer, while installing it
 * later also starts the library and switches the manager over. The settings file is read when the
 * shared manager is made, so a path set afterwards does not affect it.
 */
#include "app/common/QNaviStatisticsManager.h"

#include <cJSON.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/common/QNaviSettingsFile.h"
#include "platform/device/Device.h"
#include "stats/TamorMobStat.h"
#include "vi/vos/vsi/VLog.h"

namespace {

// Without a sink of its own, the statistics' trace goes to the debug log.
void WriteToDebugLog(const std::string& line) { _tamor_vi::CVLog::Log(_tamor_vi::CVLog::kDebug, "%s\n", line.c_str()); }

// Made on the first call and kept, so defaultStat() hands out the same address each time it falls
// back to it. useStat compares addresses and so recognises the built-in library as already in use.
LoggingMobStat& BuiltInStat() {
    static LoggingMobStat stat;
    return stat;
}

std::atomic<TamorMobStatIF*> g_stat{nullptr};
// Null until defaultManager() has made the shared instance. setDefaultStat reads this rather than
// calling defaultManager(), which would create the instance and read the settings file just
// because a library was installed.
std::atomic<QNaviStatisticsManager*> g_shared{nullptr};

std::mutex g_pathMutex;
std::string g_statisticsPath;

// A present label is quoted and an absent one is not, so a label that reads null and no label at
// all look different in the log.
std::string LabelText(const std::optional<std::string>& label) { return label ? "\"" + *label + "\"" : "null"; }

}  // namespace

TamorMobStatIF* QNaviMobStat::defaultStat() {
    TamorMobStatIF* s = g_stat.load();
    return s ? s : &BuiltInStat();
}

void QNaviMobStat::setDefaultStat(TamorMobStatIF* stat) {
    g_stat.store(stat);
    // The library is fetched again through defaultStat() so that null becomes the built-in one;
    // useStat ignores a null argument and would leave the manager on the previous library.
    if (QNaviStatisticsManager* shared = g_shared.load()) shared->useStat(QNaviMobStat::defaultStat());
}

// Tests the raw pointer, because defaultStat() substitutes the built-in library and never returns
// null.
bool QNaviMobStat::hasInstalledStat() { return g_stat.load() != nullptr; }

LoggingMobStat::LoggingMobStat(QNaviStatisticsLogSink sink) : sink_(std::move(sink)) {}

void LoggingMobStat::write(const std::string& line) const {
    if (sink_)
        sink_(line);
    else
        WriteToDebugLog(line);
}

void LoggingMobStat::setEnableExceptionLog(bool enable) {
    write(std::string("[MobStat] exception log ") + (enable ? "on" : "off"));
}

void LoggingMobStat::setChannelId(const std::string& channel) { write("[MobStat] channel " + channel); }

// The key itself stays out of the log.
void LoggingMobStat::startWithAppId(const std::string& appKey) {
    write(appKey.empty() ? "[MobStat] start without an application key" : "[MobStat] start");
}

void LoggingMobStat::setErrorWithTag(const std::string& tag) { write("[MobStat] error tag " + tag); }

void LoggingMobStat::logEvent(const std::string& eventId, const std::optional<std::string>& label) {
    write("[MobStat] event " + eventId + " label " + LabelText(label));
}

void LoggingMobStat::logEventWithDurationTime(const std::string& eventId, const std::optional<std::string>& label,
                                              unsigned long durationMs) {
    write("[MobStat] event " + eventId + " label " + LabelText(label) + " duration " + std::to_string(durationMs));
}

void LoggingMobStat::pageviewStartWithName(const std::string& name) {
    if (!name.empty()) write("[MobStat] page start " + name);
}

void LoggingMobStat::pageviewEndWithName(const std::string& name) {
    if (!name.empty()) write("[MobStat] page end " + name);
}

// This and the forwards below keep no state of their own: they all go to
// TamorMobStat::defaultStat(), so two TamorMobStatLibrary objects act on the same library.
void TamorMobStatLibrary::setEnableExceptionLog(bool enable) {
    TamorMobStat::defaultStat().setEnableExceptionLog(enable);
}

void TamorMobStatLibrary::setChannelId(const std::string& channel) {
    TamorMobStat::defaultStat().setChannelId(channel);
}

void TamorMobStatLibrary::startWithAppId(const std::string& appKey) {
    TamorMobStat::defaultStat().startWithAppId(appKey);
}

void TamorMobStatLibrary::setErrorWithTag(const std::string& tag) { TamorMobStat::defaultStat().setErrorWithTag(tag); }

void TamorMobStatLibrary::logEvent(const std::string& eventId, const std::optional<std::string>& label) {
    TamorMobStat::defaultStat().logEvent(eventId, label.value_or(""));
}

void TamorMobStatLibrary::logEventWithDurationTime(const std::string& eventId, const std::optional<std::string>& label,
                                                   unsigned long durationMs) {
    TamorMobStat::defaultStat().logEventWithDurationTime(eventId, label.value_or(""), durationMs);
}

void TamorMobStatLibrary::pageviewStartWithName(const std::string& name) {
    TamorMobStat::defaultStat().pageviewStartWithName(name);
}

void TamorMobStatLibrary::pageviewEndWithName(const std::string& name) {
    TamorMobStat::defaultStat().pageviewEndWithName(name);
}

// Values are gathered in s and copied to out only after every check has passed, so a refusal never
// leaves a mixture. With {"exceptionLog":"yes","channel":"c"} the channel is already in s when the
// flag is refused, yet out keeps the default channel. Unknown keys are ignored.
bool QNaviStatisticsSettings::Parse(const std::string& json, QNaviStatisticsSettings* out, std::string* why) {
    *out = QNaviStatisticsSettings();
    cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
    if (!cJSON_IsObject(root)) {
        // root is null when the text could not be parsed. cJSON_Delete accepts null, so unparsable
        // text and a non-object such as [1] can share this exit.
        cJSON_Delete(root);
        *why = "not a JSON object";
        return false;
    }
    QNaviStatisticsSettings s;
    bool ok = true;
    const struct {
        const char* key;
        std::string* to;
    } texts[] = {{"channel", &s.channel}, {"appKey", &s.appKey}, {"errorTag", &s.errorTag}};
    for (const auto& t : texts) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(root, t.key);
        if (!v) continue;
        if (!cJSON_IsString(v) || !v->valuestring) {
            *why = std::string("\"") + t.key + "\" must be a text";
            ok = false;
            break;
        }
        *t.to = v->valuestring;
    }
    const cJSON* e = cJSON_GetObjectItemCaseSensitive(root, "exceptionLog");
    // ok comes first so that an error found in a text key is not overwritten in why by one about
    // the flag.
    if (ok && e) {
        if (!cJSON_IsBool(e)) {
            *why = "\"exceptionLog\" must be true or false";
            ok = false;
        } else {
            s.exceptionLog = cJSON_IsTrue(e);
        }
    }
    // The texts were copied into the strings of s, so nothing refers to the tree any more.
    cJSON_Delete(root);
    if (ok) *out = s;
    return ok;
}

bool QNaviStatisticsSettings::Load(const std::string& path, QNaviStatisticsSettings* out, std::string* why) {
    return LoadSettingsFile(path, out, why);
}

// Returns a copy made under the lock, so a concurrent SetPath cannot change the text in the
// caller's hands. The file name is appended without a separator, so the directory must end with
// its own.
std::string QNaviStatisticsSettings::Path() {
    std::lock_guard<std::mutex> hold(g_pathMutex);
    if (!g_statisticsPath.empty()) return g_statisticsPath;
    return tamor_platform::Device::ResourcesDirectory() + "statistics.json";
}

void QNaviStatisticsSettings::SetPath(const std::string& path) {
    std::lock_guard<std::mutex> hold(g_pathMutex);
    g_statisticsPath = path;
}

QNaviStatisticsManager* QNaviStatisticsManager::defaultManager() {
    static std::once_flag once;
    static QNaviStatisticsManager* shared = nullptr;
    std::call_once(once, [] {
        QNaviStatisticsSettings settings;
        std::string why;
        // A refused file does not stop the start: Parse has left settings at the defaults, and the
        // manager is made with those.
        if (!QNaviStatisticsSettings::Load(QNaviStatisticsSettings::Path(), &settings, &why))
            std::fprintf(stderr, "[Statistics] settings refused (%s); using the defaults\n", why.c_str());
        shared = new QNaviStatisticsManager(QNaviMobStat::defaultStat(), settings);
        // Published only after the constructor has finished, so setDefaultStat cannot reach a
        // manager that is still being built.
        g_shared.store(shared);
    });
    return shared;
}

// stat is called at once without a null check, so it must not be null, and it must outlive the
// manager, which keeps only the pointer.
QNaviStatisticsManager::QNaviStatisticsManager(TamorMobStatIF* stat, const QNaviStatisticsSettings& settings,
                                               QNaviStatisticsLogSink sink)
    : stat_(stat), settings_(settings), sink_(std::move(sink)) {
    startStat(stat);
}

// The exception flag and the channel are set before startWithAppId, so both are in place when
// recording starts.
void QNaviStatisticsManager::startStat(TamorMobStatIF* stat) const {
    stat->setEnableExceptionLog(settings_.exceptionLog);
    stat->setChannelId(settings_.channel);
    stat->startWithAppId(settings_.appKey);
    stat->setErrorWithTag(settings_.errorTag);
}

// Starts the new library before storing it, so an event logged meanwhile from another thread still
// goes to the old library and not to one that has not been started. Passing the library already in
// use does nothing, which avoids starting it twice.
void QNaviStatisticsManager::useStat(TamorMobStatIF* stat) {
    if (!stat || stat == stat_.load()) return;
    startStat(stat);
    stat_.store(stat);
}

void QNaviStatisticsManager::log(const std::string& line) const {
    if (sink_)
        sink_(line);
    else
        WriteToDebugLog(line);
}

void QNaviStatisticsManager::logEventWithID(int eventId) { logEventWithID(eventId, std::string("default")); }

// An id missing from the table is still sent; its log line then shows only the number, as in
// "EventID:1284", and leaves out the label.
void QNaviStatisticsManager::logEventWithID(int eventId, const std::optional<std::string>& label) {
    const std::string id = std::to_string(eventId);
    stat_.load()->logEvent(id, label);
    const auto& table = descriptionDict();
    auto it = table.find(id);
    if (it == table.end())
        log("[Statistics] EventID:" + id);
    else
        log("[Statistics] " + it->second + (label ? " arg:" + *label : std::string()));
}

// The label goes to the library but not into the log line, which ends with the duration: 1500
// gives ",duration time = 1500".
void QNaviStatisticsManager::logEventWithDurationTime(int eventId, const std::optional<std::string>& label,
                                                      unsigned long durationMs) {
    const std::string id = std::to_string(eventId);
    // An event without a label of its own is counted under "default".
    const std::string sent = label && !label->empty() ? *label : std::string("default");
    stat_.load()->logEventWithDurationTime(id, sent, durationMs);
    const auto& table = descriptionDict();
    auto it = table.find(id);
    const std::string head = it == table.end() ? "EventID:" + id : it->second;
    log("[Statistics] " + head + ",duration time = " + std::to_string(durationMs));
}

void QNaviStatisticsManager::logPageShownWithName(const std::string& pageName) {
    stat_.load()->pageviewStartWithName(pageName);
}

void QNaviStatisticsManager::logPageHiddenWithName(const std::string& pageName) {
    stat_.load()->pageviewEndWithName(pageName);
}

const std::map<std::string, std::string>& QNaviStatisticsManager::descriptionDict() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        size_t n = 0;
        const QNaviStatisticsDescription* pairs = QNaviStatisticsDescriptionPairs(&n);
        // Assignment lets a later pair replace an earlier one with the same id, so an id listed
        // twice yields one entry.
        for (size_t i = 0; i < n; ++i) t[std::to_string(pairs[i].id)] = pairs[i].text;
        return t;
    }();
    return table;
}
