#pragma once
// A camera over a Video4Linux device, read through libv4l2 (which turns the
// device's own pixel format into RGB24): frames are read on a thread of
// their own while the camera is open, and the newest waits for the main
// thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/CameraView.h"

namespace tamor_platform {

class V4L2CameraSource : public CameraSource {
public:
    // The device ("/dev/video0") and the frame size asked of it (the
    // driver may give another).
    explicit V4L2CameraSource(std::string device, int width = 640, int height = 480);
    ~V4L2CameraSource() override;
    V4L2CameraSource(const V4L2CameraSource&) = delete;
    V4L2CameraSource& operator=(const V4L2CameraSource&) = delete;

    // False, with the reason in error(), when the device cannot be opened or
    // gives no RGB24 frames.
    bool Open() override;
    void Close() override;
    ImageRef TakeFrame() override;
    const std::string& error() const { return error_; }

    // RGB24 rows (`stride` bytes apart, top row first) as an opaque image;
    // null when the bytes are too few for the size.
    static ImageRef FrameFromRgb24(const uint8_t* data, size_t size, int width, int height, size_t stride);

private:
    void ReadLoop();
    std::string device_, error_;
    int width_, height_;
    size_t stride_ = 0, frameBytes_ = 0;
    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;  // guards frame_
    ImageRef frame_;
};

}  // namespace tamor_platform
