// libFuzzer target: an offline city package opened by the package reader
// (CQVMDFrame) and every unit of a few levels and places read from it. The
// input is the whole ".dat" file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/mapdata/vmap/QVMDFrame.h"

using namespace _tamor_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string folder = [] {
        char tmpl[] = "/tmp/qvmdframe_fuzz_XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    const std::string path = folder + "/p.dat";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CQVDBBuffer buffer;
    CQVMDFrame frame(1);
    if (!frame.Init(_tamor_vi::CVString(folder.c_str()), 16, &buffer, nullptr)) return 0;
    const _tamor_vi::CVString name("p");
    if (!frame.Open(name, 0)) return 0;
    const int gx0 = frame.info.gridMinX, gy0 = frame.info.gridMinY;
    const long long w = static_cast<long long>(frame.info.gridMaxX) - gx0;
    const long long h = static_cast<long long>(frame.info.gridMaxY) - gy0;
    for (int level : {frame.info.lowLevel, frame.info.highLevel})
        for (int i = 0; i < 8; ++i) {
            const int x = static_cast<int>(gx0 + w * i / 8), y = static_cast<int>(gy0 + h * ((i * 3) % 8) / 8);
            const _tamor_vi::CVRect r(x, y + 1, x + 1, y);
            frame.HasUnitData(name, 0, level, &r);
            delete frame.ReadUnit(name, 0, level, &r);
        }
    return 0;
}
