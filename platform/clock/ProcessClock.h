#pragma once
// The process's one clock of milliseconds. Every tick the system reads (the
// base library's and the engine's tick counts, the map's animations, the run
// loop's timers, audio pacing) comes from here, so a drive simulation or a
// test can switch the whole process to a manual clock and step time instead
// of sleeping. Real by default: a monotonic count that never goes back.
// Thread-safe; reads are lock-free.
#include <cstdint>

namespace tamor_platform {

class ProcessClock {
public:
    // Milliseconds on the current clock: real (monotonic, since an arbitrary
    // start) or the manual value.
    static uint64_t NowMs();

    // Switches to the manual clock, starting from the current reading so that
    // differences taken across the switch stay right.
    static void UseManual();
    // Switches to the manual clock at startMs.
    static void UseManual(uint64_t startMs);
    // Back to the real clock.
    static void UseReal();
    static bool IsManual();

    // Manual clock only (ignored on the real one): set the reading, or move
    // it forward by ms.
    static void Set(uint64_t ms);
    static void Advance(uint64_t ms);

    // The date and time of day (seconds since 1970, UTC) the local-time
    // readers see. Real by default; a simulation on the manual clock that
    // replays a drive of another day pins it to the drive's start, and it
    // then moves with the manual clock, so that what depends on the time
    // of day (historical speeds of route planning) comes out the same on
    // every run. Back to real with UseReal or ClearWallClock.
    static int64_t WallSeconds();
    static void PinWallClock(int64_t unixSeconds);
    static void ClearWallClock();
    static bool WallClockPinned();
};

// Switches to the manual clock for its lifetime (tests, simulators); the real
// clock comes back when it ends.
class ManualClockScope {
public:
    explicit ManualClockScope(uint64_t startMs) { ProcessClock::UseManual(startMs); }
    ManualClockScope() { ProcessClock::UseManual(); }
    ~ManualClockScope() { ProcessClock::UseReal(); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;
};

}  // namespace tamor_platform
