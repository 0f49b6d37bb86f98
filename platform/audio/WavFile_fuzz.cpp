// The WAV reader on arbitrary bytes: recordings and sounds come from outside.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tamor_platform::WavInfo info;
    std::string why;
    if (tamor_platform::ParseWav(data, size, &info, &why)) {
        // Every sample the reader promises is there.
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < info.dataBytes; ++i) sink = sink ^ data[info.dataOffset + i];
        (void)sink;
    }
    return 0;
}
