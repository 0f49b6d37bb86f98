#pragma once
// Crash capture: a fatal signal (SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS,
// SIGPIPE) or an uncaught C++ exception leaves a text report in the crash
// file of the statistics data folder, and the process then ends the default
// way by the same signal (SIGABRT for an exception). The next start turns
// each report into an exception record of the statistics log.
//
// What runs inside a crash is async-signal-safe: the report's head (with the
// head tag) is formatted and the crash file opened when capture is switched
// on; the handler, on its own signal stack, only writes the time, the head,
// the stack lines (backtrace_symbols_fd) and the tail, restores the default
// actions and raises the signal again. It takes no lock and allocates
// nothing, so a crash inside an upload never waits for the log.
//
// Crash file: one entry per crash, the time in ms since 1970 and a line
// feed, then the stored text, then a NUL byte.
#include <functional>
#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"

class TamorMobStatExceptionHandler {
public:
    // Installs the handlers (replacing any before them) and hands every
    // report left by an earlier crash to the record sink.
    static void registerUncaughtExceptionHandler();
    // Removes the exception handler and gives the six signals their
    // default action.
    static void unregisterUncaughtExceptionHandler();
    // Stores the head tag in the user defaults ("" removes it) and formats
    // the report head again.
    static void setHeadErrorTag(const std::string& tag);
    // The stored head tag; none when unset.
    std::optional<std::string> getHeadErrorTag() const;
    // Runs in a crash once the handlers are removed and before the report
    // is written; nothing to save in this application.
    void validateAndSaveCriticalApplicationData() {}

    // Where exception records ({"t": ms, "c": text}) go: the log store's
    // putException. Without a sink, reports wait in the crash file.
    using RecordSink = std::function<void(const tamor_platform::PlistValue& record)>;
    static void setRecordSink(RecordSink sink);
    // Hands the reports of the crash file to the sink and empties it; the
    // number of records handed over.
    static int collectPendingReports();
    // The text stored for a report: "tag：" + tag + "\n" (when a tag is
    // set) followed by the report of reason and stack lines.
    static std::string storedText(const std::optional<std::string>& tag, const std::string& reason,
                                  const std::string& stackLines);
    static std::string crashFilePath();

    // For tests: sets the crash counter (calls above 10 do nothing), and a
    // function run inside a crash once the report is written.
    static void setCrashCountForTesting(int count);
    static void setCrashHookForTesting(void (*hook)());
};

// The two functions the system calls: the terminate handler for an uncaught
// exception, and the handler of the six signals.
[[noreturn]] void TamorMobStatUncaughtExceptionHandler();
void TamorMobStatSignalHandler(int sig);
