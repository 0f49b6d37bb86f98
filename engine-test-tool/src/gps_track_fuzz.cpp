// libFuzzer target: a GPS track file as the engine's player reads it, every
// record to the end, and the same file measured by the track player's list.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine-test-tool/src/gps_track.h"
#include "vi/vos/VOS.h"

using namespace navi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = "/tmp/tamor_gps_track_fuzz_" + std::to_string(getpid()) + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::vector<unsigned short> wide(path.begin(), path.end());
    wide.push_back(0);
    CGLGPSTrack track(0);
    if (track.Open(wide.data())) {
        // Every call consumes a line or ends the track: size + 2 calls reach the end.
        for (size_t i = 0; i < size + 2; ++i) {
            _GL_GPS_Track_Item_t r;
            int end = 0;
            if (track.GetRecord(&r, &end, 0) == 1 && end) break;
            const _GPS_Item_t g = GL_TrackItemGps(r);
            (void)g;
        }
    }
    std::remove(path.c_str());
    return 0;
}
