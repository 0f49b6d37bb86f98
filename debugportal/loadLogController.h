#pragma once
// "loadLog": the log entries gathered since the previous call, from any
// caller: texts logged through the portal and, every second once the service
// has been called, the application's CPU use and the memory in use. The list
// is process-wide, bounded and locked.
#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "debugportal/WebServiceBaseController.h"

namespace lvw {

class loadLogController : public WebServiceBaseController {
public:
    // Starts the system-information timer on the first call; then
    // {"code": "200", "content": the entries taken by loadLog}.
    JsonPtr handleRequest(const PortalRequest& request) override;

    // Appends an entry (null is ignored); at 251 entries the 50 oldest go.
    static void addLog(JsonPtr entry);
    // Every entry, oldest first; the list is emptied.
    static JsonPtr loadLog();
    static size_t count();
    // {"type": "userlog", "content": text, "date": now}.
    static void LVWLogWithObject(const std::string& text);
    // The same with a printf-style text.
    static void LVWLogWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // {"type": "systeminfo", "cpu": CPU use in percent, "memory": physical
    // minus free memory in MB, "date": now}. Main thread.
    static void LVWLogSystemInfo();

    static constexpr size_t kMaxEntries = 250;
    static constexpr size_t kTrimBy = 50;
    static constexpr uint64_t kSystemInfoIntervalMs = 1000;

    // Tests: cancels the timer, so that the next request starts it again.
    // Main thread.
    static void ResetTimerForTesting();
};

// The printf-style text of format and its arguments.
std::string FormatText(const char* format, va_list args);

// Seconds since 1970 with their fraction.
double NowSince1970();

}  // namespace lvw
