#pragma once
// A camera's picture on screen: a capture session that runs a source of
// frames, and a preview view that draws the latest frame over its bounds
// (filled, the picture's aspect kept). Without a source the session has no
// input and the preview stays black. Main thread.
#include <functional>
#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/Image.h"
#include "platform/ui/RunLoop.h"

namespace tamor_platform {

// A camera: opened while a session runs, asked for its newest frame.
class CameraSource {
public:
    virtual ~CameraSource() = default;
    // False when the camera cannot be used (gone, busy, no permission).
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // The newest frame, null when none arrived since the last call.
    virtual ImageRef TakeFrame() = 0;
};

class CaptureSession {
public:
    // The source a new session is given: the factory's when one is set,
    // else the Video4Linux device the setting TAMOR_CAMERA names
    // ("/dev/video0"), else none.
    using SourceFactory = std::function<std::shared_ptr<CameraSource>()>;
    static void SetDefaultSourceFactory(SourceFactory factory);
    static std::shared_ptr<CameraSource> DefaultSource();

    CaptureSession() = default;
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // A session has at most one input; false when it has one already.
    bool AddInput(std::shared_ptr<CameraSource> source);
    bool hasInput() const { return static_cast<bool>(input_); }
    // Opens the input and polls it once a frame; running also without an
    // input (nothing arrives then).
    void StartRunning();
    void StopRunning();
    bool isRunning() const { return running_; }
    ImageRef latestFrame() const { return frame_; }
    // Called with each new frame.
    std::function<void()> frameArrived;

private:
    std::shared_ptr<CameraSource> input_;
    bool running_ = false, opened_ = false;
    RunLoop::Id link_ = 0;
    ImageRef frame_;
};

class CameraPreviewView : public View {
    TAMOR_UI_CLASS(CameraPreviewView, View)
public:
    explicit CameraPreviewView(std::shared_ptr<CaptureSession> session, const Rect& frame = {});
    const std::shared_ptr<CaptureSession>& session() const { return session_; }
    // 1 portrait, 2 upside down, 3 and 4 landscape: the frame is turned to
    // stand upright on a screen held that way (see Turned).
    int videoOrientation() const { return videoOrientation_; }
    void SetVideoOrientation(int o);

    // A camera's frame as a screen held in the orientation shows it. The
    // frames come as a phone's rear camera gives them: upright with the
    // phone held sideways, its bottom edge to the right (3). Held upright
    // (1) the frame is turned a quarter clockwise, upside down (2) a
    // quarter anticlockwise, the other way sideways (4) half a turn.
    static ImageRef Turned(const ImageRef& frame, int orientation);

    bool HasContent() const override { return true; }
    void Draw(Canvas& canvas) override;

private:
    std::shared_ptr<CaptureSession> session_;
    int videoOrientation_ = 1;
    // The last frame turned, kept for redraws without a new frame.
    ImageRef turnedFrom_, turned_;
    int turnedFor_ = 0;
};

}  // namespace tamor_platform
