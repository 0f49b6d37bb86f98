/*
 * Keeps a bounded log in memory and hands it out over the portal. User text and system readings
 * both go through addLog into g_log, and each request takes everything gathered so far, so an
 * entry is delivered once and a second reader sees only later ones. The first request also queues
 * the start of the repeating timer that records system readings.
 */
#include "debugportal/loadLogController.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "debugportal/DeviceHardware.h"
#include "debugportal/MemoryModel.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/RunLoop.h"

namespace lvw {

using namespace tamor_platform;

namespace {

std::mutex g_logMutex;
std::vector<JsonPtr> g_log;  // oldest first; under g_logMutex

// The timer lives on the main run loop; only the main thread touches it.
RunLoop::Id g_timer = 0;
std::atomic<bool> g_timerAsked{false};

void StartTimer() {
    // Leaves a running timer alone, so a second call does not double the readings.
    if (g_timer && RunLoop::Main().TimerActive(g_timer)) return;
    // The first reading of the CPU figures is over the time from here on.
    CPUUsage();
    g_timer = RunLoop::Main().AddTimer(loadLogController::kSystemInfoIntervalMs, true,
                                       [] { loadLogController::LVWLogSystemInfo(); });
}

}  // namespace

double NowSince1970() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

JsonPtr loadLogController::handleRequest(const PortalRequest& /*request*/) {
    // The request arrives on a server thread; the timer belongs on the main
    // run loop.
    if (!g_timerAsked.exchange(true)) MainQueue::Async(StartTimer);
    JsonPtr out(cJSON_CreateObject());
    cJSON_AddStringToObject(out.get(), "code", "200");
    cJSON_AddItemToObject(out.get(), "content", loadLog().release());
    return out;
}

void loadLogController::addLog(JsonPtr entry) {
    if (!entry) return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    // The swap in loadLog leaves a vector without capacity, so the space is reserved again after
    // each drain.
    if (g_log.capacity() == 0) g_log.reserve(100);
    g_log.push_back(std::move(entry));
    // Drops the oldest kTrimBy entries in one go, so a full log does not shift its whole contents
    // on every add. kTrimBy must not exceed kMaxEntries + 1, or the range would run past the end.
    if (g_log.size() > kMaxEntries) g_log.erase(g_log.begin(), g_log.begin() + kTrimBy);
}

JsonPtr loadLogController::loadLog() {
    std::vector<JsonPtr> taken;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        // The swap keeps the lock short: the array is built afterwards, while other threads can go
        // on logging.
        taken.swap(g_log);
    }
    JsonPtr out(cJSON_CreateArray());
    for (JsonPtr& e : taken) cJSON_AddItemToArray(out.get(), e.release());
    return out;
}

size_t loadLogController::count() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log.size();
}

void loadLogController::LVWLogWithObject(const std::string& text) {
    JsonPtr e(cJSON_CreateObject());
    cJSON_AddStringToObject(e.get(), "type", "userlog");
    cJSON_AddStringToObject(e.get(), "content", text.c_str());
    cJSON_AddNumberToObject(e.get(), "date", NowSince1970());
    addLog(std::move(e));
}

std::string FormatText(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // real pass. For "abc" n is 3: the buffer grows to 4 to hold the terminator, then shrinks back
    // to 3. An error or empty output yields an empty string.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    return text;
}

void loadLogController::LVWLogWithFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatText(format, args);
    va_end(args);
    LVWLogWithObject(text);
}

void loadLogController::LVWLogSystemInfo() {
    const MemoryModel& m = MemoryModel::currentMemory();
    JsonPtr e(cJSON_CreateObject());
    cJSON_AddStringToObject(e.get(), "type", "systeminfo");
    cJSON_AddNumberToObject(e.get(), "cpu", CPUUsage());
    // Memory in use is the total less the free part, in the unit MemoryModel reports.
    cJSON_AddNumberToObject(e.get(), "memory", m.realMemory() - m.freeMemory());
    cJSON_AddNumberToObject(e.get(), "date", NowSince1970());
    addLog(std::move(e));
}

// Belongs on the main thread, since it touches g_timer. Clearing g_timerAsked lets the next
// request start the timer again; entries already logged stay.
void loadLogController::ResetTimerForTesting() {
    if (g_timer) RunLoop::Main().CancelTimer(g_timer);
    g_timer = 0;
    g_timerAsked.store(false);
}

}  // namespace lvw
