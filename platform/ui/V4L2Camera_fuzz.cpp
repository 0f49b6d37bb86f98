// A camera frame turned into a picture, on arbitrary bytes: the first five
// bytes give the width, height and row padding the driver reported, the
// rest is the frame as read.
#include <cstddef>
#include <cstdint>

#include "platform/ui/V4L2Camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int width = data[0] | (data[1] & 0x0f) << 8, height = data[2] | (data[3] & 0x0f) << 8;
    const size_t stride = static_cast<size_t>(width) * 3 + data[4];
    tamor_platform::V4L2CameraSource::FrameFromRgb24(data + 5, size - 5, width, height, stride);
    return 0;
}
