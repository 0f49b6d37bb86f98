/*
 * Sends each line to the sink if one is set, else to standard error at debug level.
 */
#include "app/common/AppLog.h"

#include <cstdio>
#include <mutex>

#include "vi/vos/vsi/VLog.h"

namespace {
std::mutex g_lock;
AppLogSink g_sink;
}  // namespace

void SetAppLogSink(AppLogSink sink) {
    std::lock_guard<std::mutex> g(g_lock);
    g_sink = std::move(sink);
}

void AppLog(const std::string& line) {
    AppLogSink sink;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Copied so the sink runs unlocked and may itself call AppLog.
        sink = g_sink;
    }
    if (sink) {
        sink(line);
        return;
    }
    if (!_tamor_vi::VLogShows(_tamor_vi::CVLog::kDebug)) return;
    std::fprintf(stderr, "[App] %s\n", line.c_str());
}
