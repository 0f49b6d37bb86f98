#pragma once
// The two district tables between the application's province numbers (0 to
// 33) and the engine's province ids (1 to 32, 2909, 2910): the logic layer
// translates every district argument with them, and the data generator
// numbers the provinces of its search data by them.
#include <cstdint>

namespace navi_engine_search {

constexpr int kSEProvinceCount = 34;

// Application number -> engine id.
constexpr int32_t kSEDistrictForward[kSEProvinceCount] = {
    1,  3,  14, 25, 10, 22, 19, 9,  2,  5,  18, 29, 23, 16, 31, 8,    30,
    15, 26, 7,  17, 21, 4,  32, 24, 28, 13, 27, 6,  11, 20, 12, 2910, 2909,
};

// Engine id -> application number: entry e (1 to 32) for engine id e,
// entry 33 for 2909, entry 34 for 2910; entry 0 is 0.
constexpr int32_t kSEDistrictInverse[kSEProvinceCount + 1] = {
    0,  0, 8,  1,  22, 9,  28, 19, 15, 7,  4,  29, 31, 26, 2,  17, 13, 20,
    10, 6, 30, 21, 5,  12, 24, 3,  18, 27, 25, 11, 16, 14, 23, 33, 32,
};

// The engine id of application province n (0 to 33), 0 outside.
constexpr int32_t SEEngineProvinceId(int n) { return n >= 0 && n < kSEProvinceCount ? kSEDistrictForward[n] : 0; }

// The application number of an engine province id, -1 for another id.
constexpr int SEAppProvinceNumber(int32_t engineId) {
    return engineId == 2909                  ? kSEDistrictInverse[33]
           : engineId == 2910                ? kSEDistrictInverse[34]
           : engineId >= 1 && engineId <= 32 ? kSEDistrictInverse[engineId]
                                             : -1;
}

}  // namespace navi_engine_search
