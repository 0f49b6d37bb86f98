#include "platform/clock/ProcessClock.h"

#include <atomic>
#include <ctime>

namespace tamor_platform {

namespace {

std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualMs{0};

uint64_t RealMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

uint64_t ProcessClock::NowMs() { return g_manual.load(std::memory_order_acquire) ? g_manualMs.load() : RealMs(); }

void ProcessClock::UseManual() { UseManual(NowMs()); }

void ProcessClock::UseManual(uint64_t startMs) {
    g_manualMs.store(startMs);
    g_manual.store(true, std::memory_order_release);
}

void ProcessClock::UseReal() { g_manual.store(false, std::memory_order_release); }

bool ProcessClock::IsManual() { return g_manual.load(std::memory_order_acquire); }

void ProcessClock::Set(uint64_t ms) {
    if (IsManual()) g_manualMs.store(ms);
}

void ProcessClock::Advance(uint64_t ms) {
    if (IsManual()) g_manualMs.fetch_add(ms);
}

}  // namespace tamor_platform
