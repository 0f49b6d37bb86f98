// libFuzzer target: a sensor track file as the engine's player reads it,
// sample by sample up to a GPS tick and then to the end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine-test-tool/src/sensor_track.h"
#include "vi/vos/VOS.h"

using namespace navi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = "/tmp/tamor_sensor_track_fuzz_" + std::to_string(getpid()) + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::vector<unsigned short> wide(path.begin(), path.end());
    wide.push_back(0);
    CGLSensorTrack track;
    if (track.Open(wide.data())) {
        for (size_t i = 0; i < size + 2; ++i) {
            _NE_Sensor_Info_t s;
            int end = 0;
            // Up to a middling tick first, then everything.
            const int got = i < 64 ? track.GetRecordUntil(&s, &end, 5000) : track.GetRecord(&s, &end, 0);
            if (got == 1 && end) break;
        }
    }
    std::remove(path.c_str());
    return 0;
}
