#pragma once
// Helpers of the track tests: UTF-16 paths and the engine clock set to a
// given tick.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviLog.h"
#include "platform/clock/ProcessClock.h"

namespace tamor_track_test {

inline std::vector<unsigned short> W(const std::string& s) {
    std::vector<unsigned short> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// Moves the manual process clock so that the engine tick reads t.
inline void SetEngineTick(uint32_t t) {
    const int32_t delta = static_cast<int32_t>(t - NGetTickCount());
    tamor_platform::ProcessClock::Set(tamor_platform::ProcessClock::NowMs() + delta);
}

}  // namespace tamor_track_test
