/*
 * Brings camera frames to the screen by polling. A running session asks its source for a frame
 * from a display link on the main run loop, keeps the newest one and calls frameArrived, which
 * makes the preview ask for a redraw. Drawing then reads the frame back from the session, turns it
 * for the orientation and scales it to cover the view. The last frame stays with the session after
 * it stops.
 */
#include "platform/ui/CameraView.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/Canvas.h"
#include "platform/ui/V4L2Camera.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

namespace {
CaptureSession::SourceFactory& Factory() {
    static CaptureSession::SourceFactory f;
    return f;
}
}  // namespace

void CaptureSession::SetDefaultSourceFactory(SourceFactory factory) { Factory() = std::move(factory); }

std::shared_ptr<CameraSource> CaptureSession::DefaultSource() {
    // A factory's answer is final: when it returns null, the setting is not tried.
    if (Factory()) return Factory()();
    // The setting names a Video4Linux device; none: no camera.
    const char* device = std::getenv("TAMOR_CAMERA");
    if (device && *device) return std::make_shared<V4L2CameraSource>(device);
    return nullptr;
}

CaptureSession::~CaptureSession() { StopRunning(); }

bool CaptureSession::AddInput(std::shared_ptr<CameraSource> source) {
    if (input_ || !source) return false;
    input_ = std::move(source);
    return true;
}

void CaptureSession::StartRunning() {
    if (running_) return;
    // Set before opening, so a session whose source fails to open still counts as running, and
    // another start does nothing until it is stopped.
    running_ = true;
    opened_ = input_ && input_->Open();
    if (!opened_) return;
    link_ = RunLoop::Main().AddDisplayLink(2, [this](uint64_t) {
        if (ImageRef f = input_->TakeFrame()) {
            frame_ = std::move(f);
            if (frameArrived) frameArrived();
        }
    });
}

void CaptureSession::StopRunning() {
    if (!running_) return;
    running_ = false;
    // The link goes before the source is closed, so no poll reaches a closed source.
    if (link_) RunLoop::Main().RemoveDisplayLink(link_);
    link_ = 0;
    if (opened_) input_->Close();
    opened_ = false;
}

CameraPreviewView::CameraPreviewView(std::shared_ptr<CaptureSession> session, const Rect& frame)
    : View(frame), session_(std::move(session)) {
    SetBackgroundColor(Color::Black());
    // The session has one callback slot, so the preview made last on it is the one told of new
    // frames.
    if (session_) session_->frameArrived = [this] { SetNeedsDisplay(); };
}

void CameraPreviewView::SetVideoOrientation(int o) {
    if (o < 1 || o > 4 || o == videoOrientation_) return;
    videoOrientation_ = o;
    SetNeedsDisplay();
}

ImageRef CameraPreviewView::Turned(const ImageRef& frame, int orientation) {
    if (!frame || orientation == kLandscapeRight || orientation < 1 || orientation > 4) return frame;
    const int w = frame->pixelWidth(), h = frame->pixelHeight();
    const bool quarter = orientation != kLandscapeLeft;
    const int tw = quarter ? h : w, th = quarter ? w : h;
    const std::vector<uint8_t>& in = frame->pixels();
    std::vector<uint8_t> out(in.size());
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            // The frame's pixel that lands at (x, y).
            int sx = 0, sy = 0;
            // For a 40 by 20 frame held in portrait, the output is 20 by 40: its pixel (0, 0)
            // comes from (0, 19), the bottom left, and (19, 0) from (0, 0).
            switch (orientation) {
                case kPortrait:  // clockwise: the left column becomes the top row
                    sx = y, sy = h - 1 - x;
                    break;
                case kPortraitUpsideDown:  // anticlockwise: the right column on top
                    sx = w - 1 - y, sy = x;
                    break;
                default:  // half a turn
                    sx = w - 1 - x, sy = h - 1 - y;
                    break;
            }
            const size_t from = (static_cast<size_t>(sy) * w + sx) * 4, to = (static_cast<size_t>(y) * tw + x) * 4;
            std::copy(in.begin() + from, in.begin() + from + 4, out.begin() + to);
        }
    }
    return Image::FromPixels(tw, th, frame->scale(), std::move(out));
}

void CameraPreviewView::Draw(Canvas& c) {
    const Rect b = bounds();
    c.FillRect(b, Color::Black());
    const ImageRef raw = session_ ? session_->latestFrame() : nullptr;
    if (!raw || raw->size().width <= 0 || raw->size().height <= 0) return;
    // Turning copies every pixel, so it is redone only for another frame object or another
    // orientation.
    if (raw != turnedFrom_ || videoOrientation_ != turnedFor_) {
        turnedFrom_ = raw;
        turnedFor_ = videoOrientation_;
        turned_ = Turned(raw, videoOrientation_);
    }
    const ImageRef f = turned_;
    // The turned frame fills the view, the middle kept (what does not fit
    // is cut off).
    const Size s = f->size();
    // The larger ratio covers both sides. A 40 by 20 frame in a 20 by 20 view gives k = 1 and is
    // drawn from x = -10, losing 10 at each side.
    const double k = std::max(b.width() / s.width, b.height() / s.height);
    const double w = s.width * k, h = s.height * k;
    c.DrawImage(*f, Rect(b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h));
}

}  // namespace tamor_platform
