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
    // The head of a longer file read block by block: the samples it
    // promises lie within the file's size.
    for (uint64_t fileSize : {static_cast<uint64_t>(size), static_cast<uint64_t>(size) + 4096}) {
        tamor_platform::WavInfo head;
        if (tamor_platform::ParseWavHead(data, size, fileSize, &head, &why) &&
            (head.dataOffset > fileSize || head.dataBytes > fileSize - head.dataOffset))
            __builtin_trap();
    }
    return 0;
}
