/*
 * Supplies the engine's tick count, measured from the first call, and its log, which builds each
 * line in a stack buffer and writes it with one call.
 */
#include "engine/guidance/util/NaviLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock/ProcessClock.h"
#include "vi/vos/vsi/VLog.h"

namespace {

constexpr char kNaviLogPrefix[] = "<<<Navi>>>--->";
constexpr int kNaviLogMax = 512;

}  // namespace

uint32_t NGetTickCount() {
    static std::once_flag once;
    static uint32_t first;
    uint32_t now = static_cast<uint32_t>(tamor_platform::ProcessClock::NowMs());
    std::call_once(once, [now] { first = now; });
    // Unsigned arithmetic keeps the count continuous across the wrap.
    return now - first + 1000u;
}

void NLog(int level, const char* format, ...) {
    // The limit here is on the format itself; the expanded message is cut separately by vsnprintf.
    if (level < 5 || !format || std::strlen(format) >= static_cast<std::size_t>(kNaviLogMax)) return;
    if (!_tamor_vi::VLogShows(_tamor_vi::CVLog::kDebug)) return;
    char line[sizeof(kNaviLogPrefix) + kNaviLogMax + 1];
    std::memcpy(line, kNaviLogPrefix, sizeof(kNaviLogPrefix) - 1);
    char* msg = line + sizeof(kNaviLogPrefix) - 1;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(msg, kNaviLogMax, format, ap);
    va_end(ap);
    if (n < 0) return;
    // Measured again because vsnprintf returns the untruncated length. The line feed may overwrite
    // the terminator, so fwrite gets an explicit length.
    std::size_t len = std::strlen(msg);
    if (len == 0 || msg[len - 1] != '\n') msg[len++] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(msg - line) + len, _tamor_vi::VLogStream());
}
