// `tamor-navi stats crash`: starts the statistics library's crash capture
// as the application does and crashes by SIGSEGV, leaving the report in DIR
// for the next start to upload.
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/Command.h"
#include "stats/TamorMobStatExceptionHandler.h"
#include "stats/TamorStatPaths.h"

namespace tamor_cli {

namespace {

// Registers a command that checks its arguments, points the statistics library at a folder,
// installs the crash handler and then raises SIGSEGV in its own process. The order counts: the
// folder is set and checked before the handler is registered, and the report's path is printed
// before the signal, since nothing after it is expected to run.
OptionSpec StatsCrashSpec() {
    OptionSpec s("stats crash",
                 "start crash capture as the application does (head tag \"TamorNavi_V2.0\") and crash by SIGSEGV; "
                 "the report waits in DIR for the next start");
    s.Value("data", "DIR", "the statistics data folder (user defaults, identifier, crash file); made when missing");
    return s;
}

int RunStatsCrash(const Args& a) {
    const OptionSpec spec = StatsCrashSpec();
    const std::string dir = a.Get("data");
    if (dir.empty()) return UsageError(spec, "--data is required");
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument '" + a.Positional()[0] + "'");
    TamorStatSetDataDirectory(dir);
    // An empty folder name read back is how a failure to make the folder shows.
    if (TamorStatDataDirectory().empty()) {
        std::fprintf(stderr, "tamor-navi stats crash: %s: the folder cannot be made\n", dir.c_str());
        return 1;
    }
    TamorMobStatExceptionHandler::setHeadErrorTag("TamorNavi_V2.0");
    TamorMobStatExceptionHandler::registerUncaughtExceptionHandler();
    std::fprintf(stderr, "stats crash: raising SIGSEGV; the report goes to %s\n",
                 TamorMobStatExceptionHandler::crashFilePath().c_str());
    // Death by a signal skips the normal flush of stdio, so text still in the buffer would be
    // lost.
    std::fflush(stderr);
    std::raise(SIGSEGV);
    std::fprintf(stderr, "tamor-navi stats crash: the process survived SIGSEGV\n");
    return 1;
}

TamorCommand g_statsCrash("stats crash", StatsCrashSpec, RunStatsCrash);

}  // namespace

}  // namespace tamor_cli
