/*
 * Reads RGB24 frames from a capture device on a background thread and hands the newest one over as
 * an RGBA image. Open settles the format with the driver and starts ReadLoop, which converts each
 * frame and replaces frame_ under lock_; TakeFrame moves that image out for the caller. Close must
 * join the thread before it closes the descriptor, because the loop uses fd_ without a lock.
 */
#include "platform/ui/V4L2Camera.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/select.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tamor_platform {

V4L2CameraSource::V4L2CameraSource(std::string device, int width, int height)
    : device_(std::move(device)), width_(width), height_(height) {}

V4L2CameraSource::~V4L2CameraSource() { Close(); }

bool V4L2CameraSource::Open() {
    Close();
    error_.clear();
    fd_ = v4l2_open(device_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) {
        error_ = device_ + ": " + std::strerror(errno);
        return false;
    }
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<uint32_t>(width_);
    fmt.fmt.pix.height = static_cast<uint32_t>(height_);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may change the request and still report success, so the format it wrote back is
    // checked too.
    if (v4l2_ioctl(fd_, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24) {
        error_ = device_ + ": no RGB24 frames";
        Close();
        return false;
    }
    width_ = static_cast<int>(fmt.fmt.pix.width);
    height_ = static_cast<int>(fmt.fmt.pix.height);
    // A driver may report no row length or one that is too small: at 640 pixels wide the stride is
    // then 1920 bytes.
    stride_ = std::max<size_t>(fmt.fmt.pix.bytesperline, static_cast<size_t>(width_) * 3);
    frameBytes_ = std::max<size_t>(fmt.fmt.pix.sizeimage, stride_ * static_cast<size_t>(height_));
    if (width_ <= 0 || height_ <= 0) {
        error_ = device_ + ": an empty frame size";
        Close();
        return false;
    }
    // Close has just set this flag, and the new thread would end at once if it stayed set.
    stop_ = false;
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
}

void V4L2CameraSource::Close() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) v4l2_close(fd_);
    fd_ = -1;
    std::lock_guard<std::mutex> hold(lock_);
    frame_.reset();
}

void V4L2CameraSource::ReadLoop() {
    std::vector<uint8_t> buf(frameBytes_);
    while (!stop_) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd_, &set);
        // A short wait so that closing is never held up for long.
        timeval wait{0, 100000};
        const int ready = select(fd_ + 1, &set, nullptr, nullptr, &wait);
        if (ready < 0 && errno != EINTR) break;
        // A timeout or an interrupted wait goes back to test stop_.
        if (ready <= 0) continue;
        const ssize_t n = v4l2_read(fd_, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            break;
        }
        ImageRef f = FrameFromRgb24(buf.data(), static_cast<size_t>(n), width_, height_, stride_);
        // A short read gives no image, and the frame already waiting stays.
        if (!f) continue;
        std::lock_guard<std::mutex> hold(lock_);
        frame_ = std::move(f);
    }
}

ImageRef V4L2CameraSource::TakeFrame() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::move(frame_);
}

ImageRef V4L2CameraSource::FrameFromRgb24(const uint8_t* data, size_t size, int width, int height, size_t stride) {
    if (!data || width <= 0 || height <= 0 || stride < static_cast<size_t>(width) * 3) return nullptr;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // The last row needs only its own pixels, not a whole stride.
    if (size < stride * (h - 1) + w * 3) return nullptr;
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* in = data + y * stride;
        uint8_t* out = &rgba[y * w * 4];
        for (size_t x = 0; x < w; ++x) {
            out[x * 4] = in[x * 3];
            out[x * 4 + 1] = in[x * 3 + 1];
            out[x * 4 + 2] = in[x * 3 + 2];
            out[x * 4 + 3] = 255;
        }
    }
    return Image::FromPixels(width, height, 1, std::move(rgba));
}

}  // namespace tamor_platform
