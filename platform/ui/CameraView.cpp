#include "platform/ui/CameraView.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/Canvas.h"
#include "platform/ui/V4L2Camera.h"

namespace tamor_platform {

namespace {
CaptureSession::SourceFactory& Factory() {
    static CaptureSession::SourceFactory f;
    return f;
}
}  // namespace

void CaptureSession::SetDefaultSourceFactory(SourceFactory factory) { Factory() = std::move(factory); }

std::shared_ptr<CameraSource> CaptureSession::DefaultSource() {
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
    if (link_) RunLoop::Main().RemoveDisplayLink(link_);
    link_ = 0;
    if (opened_) input_->Close();
    opened_ = false;
}

CameraPreviewView::CameraPreviewView(std::shared_ptr<CaptureSession> session, const Rect& frame)
    : View(frame), session_(std::move(session)) {
    SetBackgroundColor(Color::Black());
    if (session_) session_->frameArrived = [this] { SetNeedsDisplay(); };
}

void CameraPreviewView::SetVideoOrientation(int o) {
    if (o < 1 || o > 4 || o == videoOrientation_) return;
    videoOrientation_ = o;
    SetNeedsDisplay();
}

void CameraPreviewView::Draw(Canvas& c) {
    const Rect b = bounds();
    c.FillRect(b, Color::Black());
    const ImageRef f = session_ ? session_->latestFrame() : nullptr;
    if (!f || f->size().width <= 0 || f->size().height <= 0) return;
    // A camera's frames are landscape: a portrait screen shows the middle
    // of the frame, filled (what does not fit is cut off).
    const Size s = f->size();
    const double k = std::max(b.width() / s.width, b.height() / s.height);
    const double w = s.width * k, h = s.height * k;
    c.DrawImage(*f, Rect(b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h));
}

}  // namespace tamor_platform
