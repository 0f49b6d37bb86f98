// `tamor-navi settings`: the user's settings as the settings store keeps
// them in the common and global stores. `list` prints each setting's key,
// store and value; `set` starts the engine as the application does, changes
// one setting through the store and prints each effect in order (store
// write, save, engine call with its result, idle timer, notification).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/navi/QNaviDayNightTimer.h"
#include "app/settings/QSettingManager.h"
#include "cli/Command.h"
#include "cli/EngineLaunch.h"
#include "cli/HeldStores.h"
#include "cli/Text.h"
#include "logic/src/AppMan.h"
#include "platform/device/Device.h"

namespace tamor_cli {

namespace {

// The eight settings: name (the getter), store, key, whether it is a
// switch, and the accessors.
struct Setting {
    // The word the user types after `set`, matched by FindSetting with exact case. It is also the
    // key in the JSON listing and the label in the final "NAME = value" line.
    const char* name;
    // Store and key are only printed by `list`. Values are read and written through the accessors
    // below, so changing these texts does not move a setting to another store or key.
    const char* store;
    const char* key;
    // Selects which pair of accessors is usable: the bool pair when true, the int pair when false.
    // The other pair is null in the table, and calling through it would be undefined, so check
    // this flag before each call.
    bool isBool;
    bool (QSettingManager::*getBool)() const;
    void (QSettingManager::*setBool)(bool);
    int (QSettingManager::*getInt)() const;
    void (QSettingManager::*setInt)(int);
};

// The order here is the order of both listings. A new entry must fill the pair of accessors that
// its isBool names, and its name must also be added to the help text in SettingsSpec, which is
// written by hand.
const Setting kSettings[] = {
    {"showAnnounces", "common", "q_navi_config_show_declaration", true, &QSettingManager::showAnnounces,
     &QSettingManager::setShowAnnounces, nullptr, nullptr},
    {"keepScreenUnlock", "common", "q_navi_config_screen_light", true, &QSettingManager::keepScreenUnlock,
     &QSettingManager::setKeepScreenUnlock, nullptr, nullptr},
    {"canLandscape", "common", "q_navi_config_orientation", true, &QSettingManager::canLandscape,
     &QSettingManager::setCanLandscape, nullptr, nullptr},
    {"overSpeedWarning", "global", "q_navi_config_show_over_speed", true, &QSettingManager::overSpeedWarning,
     &QSettingManager::setOverSpeedWarning, nullptr, nullptr},
    {"straightWarning", "global", "q_navi_config_show_straight", true, &QSettingManager::straightWarning,
     &QSettingManager::setStraightWarning, nullptr, nullptr},
    {"dayNightType", "global", "q_navi_config_daynight", false, nullptr, nullptr, &QSettingManager::dayNightType,
     &QSettingManager::setDayNightType},
    {"calcNetMode", "global", "q_navi_config_calcnetmode", false, nullptr, nullptr, &QSettingManager::calcNetMode,
     &QSettingManager::setCalcNetMode},
    {"trafficMode", "global", "q_navi_config_trafficmode", false, nullptr, nullptr, &QSettingManager::trafficMode,
     &QSettingManager::setTrafficMode},
};

OptionSpec SettingsSpec() {
    OptionSpec s("settings", "list the user's settings or change one with its effects");
    s.Value("docs", "DIR", "the Documents folder (required)")
        .Value("package", "DIR", "the application package, as `appdata gen --package` writes it (required)")
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("at", "HH:MM", "the time of day in China for the automatic day/night style (default: now)")
        .Flag("json", "list as one JSON object {NAME: value}")
        .Positional("(list | set NAME VALUE)",
                    {"list            each setting's name, store, key and value",
                     "set NAME VALUE  change a setting: true or false (YES, NO, 1, 0) for a switch, a whole",
                     "                number for dayNightType, calcNetMode and trafficMode"})
        .Notes(
            "NAME is showAnnounces, keepScreenUnlock, canLandscape (common store), overSpeedWarning,\n"
            "straightWarning, dayNightType (0 automatic, 1 day, 2 night), calcNetMode (0 offline first, 1 online\n"
            "first) or trafficMode (0 real-time, 1 historical) (global store). `set` starts the engine on the\n"
            "Documents folder and prints each effect on its own line, then NAME = value. Every change is saved\n"
            "at once. `set` is refused while a run of the application holds the Library folder.");
    return s;
}

// Returns a pointer into the constant table, so the caller does not own it and it stays valid. An
// unknown name gives null, which RunSettings turns into a usage error.
const Setting* FindSetting(const std::string& name) {
    for (const Setting& s : kSettings)
        if (name == s.name) return &s;
    return nullptr;
}

// Accepts just these six spellings, case included: "yes" or "True" is refused. On false, *out is
// left as it was.
bool ParseSwitch(const std::string& v, bool* out) {
    if (v == "true" || v == "YES" || v == "1") {
        *out = true;
        return true;
    }
    if (v == "false" || v == "NO" || v == "0") {
        *out = false;
        return true;
    }
    return false;
}

// Reads the value through the manager at the time of the call. The result is true, false or a
// decimal number, each a valid JSON literal, which is why the JSON listing prints it without
// quotes.
std::string ValueText(const QSettingManager& m, const Setting& s) {
    if (s.isBool) return (m.*s.getBool)() ? "true" : "false";
    return std::to_string((m.*s.getInt)());
}

// Seconds since 1970 of today's hour:minute in China.
std::time_t ChinaTimeToday(int hour, int minute) {
    // China keeps UTC+8 all year, so a fixed offset is enough and the machine's own time zone
    // plays no part.
    constexpr std::time_t kOffset = 8 * 3600;
    const std::time_t china = std::time(nullptr) + kOffset;
    // Cuts the shifted time back to midnight, adds the time of day, then undoes the shift. At
    // 20:00 UTC it is already 04:00 the next day in China, so 07:30 gives 23:30 UTC of the current
    // UTC day.
    return china - china % 86400 + hour * 3600 + minute * 60 - kOffset;
}

int RunSettings(const Args& a) {
    const OptionSpec spec = SettingsSpec();
    if (!a.Has("docs") || !a.Has("package")) return UsageError(spec, "--docs DIR and --package DIR are required");
    const std::string docs = a.Get("docs"), package = a.Get("package");
    // An option given with an empty value passes the Has test above and is stopped here, before
    // the empty path could reach the environment.
    if (docs.empty() || package.empty()) return UsageError(spec, "--docs and --package take folders");
    if (a.Has("library") && a.Get("library").empty()) return UsageError(spec, "--library takes a folder");
    const std::vector<std::string>& words = a.Positional();
    if (words.empty()) return UsageError(spec, "no action given (list or set NAME VALUE)");
    const bool list = words[0] == "list";
    if (list && words.size() != 1) return UsageError(spec, "list takes no words after it");
    // Past this check, !list means `set`; the tests below rely on that.
    if (!list && words[0] != "set") return UsageError(spec, "unknown action " + words[0] + " (list or set)");
    if (!list && words.size() != 3) return UsageError(spec, "set takes NAME VALUE");
    if (!list && a.Has("json")) return UsageError(spec, "--json goes with list");
    // Stays null for `list`, which returns before the first use that would dereference it.
    const Setting* setting = nullptr;
    bool boolValue = false;
    long long intValue = 0;
    if (!list) {
        setting = FindSetting(words[1]);
        if (!setting) return UsageError(spec, "no setting " + words[1] + " (see tamor-navi settings --help)");
        if (setting->isBool && !ParseSwitch(words[2], &boolValue))
            return UsageError(spec, words[1] + " takes true or false, not " + words[2]);
        // The 32-bit bounds make the later cast of intValue to int lossless.
        if (!setting->isBool && !ParseInteger(words[2], INT32_MIN, INT32_MAX, &intValue))
            return UsageError(spec, words[1] + " takes a whole number, not " + words[2]);
    }
    // An hour of -1 means --at was not given. Midnight is hour 0, so the test further down is hour
    // >= 0.
    int hour = -1, minute = 0;
    if (a.Has("at") && !ParseClockTime(a.Get("at"), &hour, &minute))
        return UsageError(spec, "--at takes HH:MM, 00:00 to 23:59");

    // The application's folders are settings of the platform.
    setenv("TAMOR_DOCUMENTS", docs.c_str(), 1);
    setenv("TAMOR_APP_PACKAGE", package.c_str(), 1);
    if (a.Has("library")) setenv("TAMOR_LIBRARY", a.Get("library").c_str(), 1);
    // Comes after the environment is set, because the stores' folder lies under the Library folder
    // chosen there. An empty path ends the command before either store is asked for.
    if (QCommonLiteStorage::getCommonDBPath().empty()) {
        std::fprintf(stderr, "tamor-navi settings: the stores' folder cannot be made under the Library folder\n");
        return 1;
    }

    QNaviDayNightTimer::Sources sources;
    // Replaces the timer's clock only when --at was given. The date is worked out again at each
    // call, while the hour and minute stay fixed.
    if (hour >= 0) sources.now = [hour, minute] { return ChinaTimeToday(hour, minute); };
    QNaviDayNightTimer timer(QNaviLiteStorage::getInstance(), sources);
    // The manager is given the timer's address, so the timer is declared first and is destroyed
    // after it.
    QSettingManager manager(QCommonLiteStorage::getInstance(), QNaviLiteStorage::getInstance(), &timer);

    // Listing returns before the stores are held or the engine is started, so it is not refused
    // while the application runs.
    if (list) {
        if (a.Has("json")) {
            std::printf("{");
            for (std::size_t i = 0; i < std::size(kSettings); ++i)
                std::printf("%s%s:%s", i ? "," : "", JsonQuoted(kSettings[i].name).c_str(),
                            ValueText(manager, kSettings[i]).c_str());
            std::printf("}\n");
        } else {
            for (const Setting& s : kSettings)
                std::printf("%-17s %-6s %-31s %s\n", s.name, s.store, s.key, ValueText(manager, s).c_str());
        }
        return FinishOutput(0, "settings");
    }

    // The hold must be obtained before the engine starts and before anything is changed; failure
    // exits with 1.
    if (!HoldStores("settings", tamor_platform::Device::LibraryDirectory())) return 1;
    PrepareEngine({docs, package, a.Get("library")}, "settings");
    StartEngine("settings");
    CAppMan* app = CAppMan::GetInstance();
    // A missing engine only gives a warning: the setter below still runs.
    if (!app->GetGuidanceHandle())
        std::fprintf(stderr, "tamor-navi settings: no engine on %s: the engine calls do nothing\n", docs.c_str());
    const auto print = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    // The traces are attached after the engine has started, so the lines printed come from the
    // change itself and not from start-up.
    manager.trace = print;
    timer.trace = print;
    if (setting->isBool) {
        (manager.*setting->setBool)(boolValue);
    } else {
        (manager.*setting->setInt)(static_cast<int>(intValue));
    }
    // Reads the setting back instead of echoing the argument: `set canLandscape YES` ends with
    // "canLandscape = true" once the manager holds it.
    std::printf("%s = %s\n", setting->name, ValueText(manager, *setting).c_str());

    // The application never releases the engine; the command does, so that
    // its threads end before the process does.
    ShutdownEngine();
    return FinishOutput(0, "settings");
}

}  // namespace

TamorCommand settingsCmd("settings", SettingsSpec, RunSettings);

}  // namespace tamor_cli
