// `tamor-navi stats demo`: starts the statistics library as the application
// shell does (crash capture, channel "d2005", the app key, head tag
// "TamorNavi_V2.0"), runs a session with page views and events, goes to the
// background and back (resume interval 0: a new session, and the log is
// sent), waits for every store and send, and prints the stored log.
#include <cstdio>
#include <string>

#include "app/common/QNaviStatisticsManager.h"
#include "cli/Command.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "stats/TamorMobStat.h"
#include "stats/TamorMobStatExceptionHandler.h"
#include "stats/TamorStatPaths.h"
#include "stats/TamorUserDefaults.h"

namespace tamor_cli {

namespace {

OptionSpec StatsDemoSpec() {
    OptionSpec s("stats demo",
                 "run a statistics session as the application does and print the stored log; uploads go to --host "
                 "only (none without it)");
    s.Value("data", "DIR", "the statistics data folder (user defaults, identifier, crash file); made when missing")
        .Value("host", "HOST:PORT", "the statistics host (default: none, nothing is sent)")
        .Value("policy", "N", "the send policy: 0 at start and at a new session, 1 at most daily, 2 hourly (default 0)")
        .Flag("wifi-only", "send only over Wi-Fi (the network as TAMOR_NETWORK sets it)");
    return s;
}

bool HostAndPort(const std::string& host) {
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == host.size()) return false;
    const std::string port = host.substr(colon + 1);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const long p = std::stol(port);
    return p >= 1 && p <= 65535;
}

int RunStatsDemo(const Args& a) {
    const OptionSpec spec = StatsDemoSpec();
    const std::string dir = a.Get("data"), host = a.Get("host"), policy = a.Get("policy");
    if (dir.empty()) return UsageError(spec, "--data is required");
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument '" + a.Positional()[0] + "'");
    if (!host.empty() && !HostAndPort(host))
        return UsageError(spec, "--host takes HOST:PORT with a port from 1 to 65535, not '" + host + "'");
    if (!policy.empty() && policy != "0" && policy != "1" && policy != "2")
        return UsageError(spec, "--policy must be 0, 1 or 2");
    TamorStatSetDataDirectory(dir);
    if (TamorStatDataDirectory().empty()) {
        std::fprintf(stderr, "tamor-navi stats demo: %s: the folder cannot be made\n", dir.c_str());
        return 1;
    }
    TamorUserDefaults::standardUserDefaults().reload();

    TamorMobStat& stat = TamorMobStat::defaultStat();
    TamorMobStatLogManager& log = TamorMobStatLogManager::sharedManager();
    log.setStatHost(host);
    stat.logStrategy = policy.empty() ? 0 : std::stoi(policy);
    stat.logSendWifiOnly = a.Has("wifi-only");
    stat.setSessionResumeInterval(0);

    // As the application shell: its front end over the library.
    static TamorMobStatLibrary library;
    QNaviMobStat::setDefaultStat(&library);
    QNaviStatisticsManager* manager = QNaviStatisticsManager::defaultManager();
    // The upload at start ends before the session's events are logged, so
    // what each upload holds does not depend on thread timing.
    log.waitUntilIdle();
    manager->logPageShownWithName("QMapViewController");
    for (int i = 0; i < 3; ++i) manager->logEventWithID(2208);
    stat.eventStart("1876", "route");
    stat.eventEnd("1876", "route");
    manager->logEventWithDurationTime(1877, std::string("default"), 1500);
    manager->logPageHiddenWithName("QMapViewController");
    manager->logPageShownWithName("QSearchViewController");

    auto& center = tamor_platform::NotificationCenter::Default();
    center.Post(tamor_platform::kAppDidEnterBackground);
    log.waitUntilIdle();
    center.Post(tamor_platform::kAppWillEnterForeground);
    log.waitUntilIdle();

    // The log store lives in the user defaults: a store that could not be
    // written holds nothing a later run would find.
    const std::string failure = TamorUserDefaults::standardUserDefaults().writeFailure();
    if (!failure.empty()) {
        std::fprintf(stderr, "tamor-navi stats demo: %s\n", failure.c_str());
        TamorMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
        return 1;
    }
    TamorUserDefaults::standardUserDefaults().reload();
    std::printf("%s\n", TamorUserDefaults::ToJson(
                            TamorUserDefaults::standardUserDefaults().objectForKey(TamorMobStatLogManager::kLogKey))
                            .c_str());
    TamorMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
    return 0;
}

TamorCommand g_statsDemo("stats demo", StatsDemoSpec, RunStatsDemo);

}  // namespace

}  // namespace tamor_cli
