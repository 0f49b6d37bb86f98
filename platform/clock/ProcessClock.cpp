/*
 * Gives the process one millisecond reading, taken from the monotonic system clock or from a
 * counter moved by hand, and wall-clock seconds that can be pinned to follow that counter. The
 * state is process-wide and atomic. A pin is anchored at the counter's current reading and counts
 * only in manual mode, so UseManual comes before PinWallClock.
 */
#include "platform/clock/ProcessClock.h"

#include <atomic>
#include <ctime>

namespace tamor_platform {

namespace {

std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualMs{0};
// The pinned wall clock: seconds at the manual reading g_wallAtMs.
std::atomic<bool> g_wallPinned{false};
std::atomic<int64_t> g_wallSeconds{0};
std::atomic<uint64_t> g_wallAtMs{0};

uint64_t RealMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

uint64_t ProcessClock::NowMs() { return g_manual.load(std::memory_order_acquire) ? g_manualMs.load() : RealMs(); }

// Starts from the current reading, so time does not jump at the switch.
void ProcessClock::UseManual() { UseManual(NowMs()); }

void ProcessClock::UseManual(uint64_t startMs) {
    // Stored before the flag: a reader that sees manual mode also sees this start value.
    g_manualMs.store(startMs);
    g_manual.store(true, std::memory_order_release);
}

void ProcessClock::UseReal() {
    g_manual.store(false, std::memory_order_release);
    ClearWallClock();
}

bool ProcessClock::IsManual() { return g_manual.load(std::memory_order_acquire); }

void ProcessClock::Set(uint64_t ms) {
    if (IsManual()) g_manualMs.store(ms);
}

void ProcessClock::Advance(uint64_t ms) {
    if (IsManual()) g_manualMs.fetch_add(ms);
}

int64_t ProcessClock::WallSeconds() {
    if (g_wallPinned.load(std::memory_order_acquire) && IsManual()) {
        const uint64_t now = g_manualMs.load(), at = g_wallAtMs.load();
        // Pinned at 5000 ms, a reading of 7999 adds 2 whole seconds; a counter set back before the
        // pin adds 0 instead of wrapping around.
        const int64_t passed = now >= at ? static_cast<int64_t>((now - at) / 1000u) : 0;
        return g_wallSeconds.load() + passed;
    }
    return static_cast<int64_t>(std::time(nullptr));
}

void ProcessClock::PinWallClock(int64_t unixSeconds) {
    g_wallSeconds.store(unixSeconds);
    g_wallAtMs.store(g_manualMs.load());
    g_wallPinned.store(true, std::memory_order_release);
}

void ProcessClock::ClearWallClock() { g_wallPinned.store(false, std::memory_order_release); }

bool ProcessClock::WallClockPinned() { return g_wallPinned.load(std::memory_order_acquire) && IsManual(); }

}  // namespace tamor_platform
