#pragma once
// The voice page's large button that starts and stops listening. Its
// picture says whether the recogniser is unusable (0), ready (1),
// recording (2: the level animation) or recognising (3: the dots).
#include <memory>

#include "platform/ui/Controls.h"

class ASRRecordButton : public tamor_platform::Button {
    TAMOR_UI_CLASS(ASRRecordButton, Button)
public:
    enum State { kDisabled = 0, kReady = 1, kRecording = 2, kRecognising = 3 };
    // 300 x 55, ready.
    ASRRecordButton();

    int recordState() const { return recordState_; }
    void setRecordState(int state);

    tamor_platform::ImageView& microphoneView() { return *microphoneView_; }
    tamor_platform::ImageView& recordingView() { return *recordingView_; }
    tamor_platform::ImageView& recognizingView() { return *recognizingView_; }

private:
    std::shared_ptr<tamor_platform::ImageView> microphoneView_, recordingView_, recognizingView_;
    int recordState_ = kReady;
};
