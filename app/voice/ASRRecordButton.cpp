/*
 * Builds the record button from a microphone picture and two animations laid over it, and paints
 * the voice pages' background. The constructor makes the three views once; setRecordState then
 * goes back to the ready look and applies what the new state changes on top of it.
 */
#include "app/voice/ASRRecordButton.h"

#include <string>
#include <vector>

#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"
#include "app/voice/ASRWidgetImages.h"

using tamor_platform::ImageRef;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::View;

void asrPageBackground(View& view) {
    view.SetBackgroundColor(tamor_platform::Color::Rgb(242, 242, 242));
    if (auto bg = qnavi::pageImage("common_bg")) {
        auto pattern = View::Make<ImageView>(view.bounds(), bg);
        pattern->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
        pattern->SetUserInteractionEnabled(false);
        // Index 0 puts the pattern behind the subviews the page already has.
        view.InsertSubview(pattern, 0);
    }
}

namespace {

constexpr uint64_t kCycleMs = 1000;
constexpr unsigned kKeepCentred = tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleRightMargin |
                                  tamor_platform::kFlexibleTopMargin | tamor_platform::kFlexibleBottomMargin;

// Numbers run from 1, and a picture that cannot be had is left out, so the result may be shorter
// than count or empty.
std::vector<ImageRef> Frames(const std::string& stem, int count) {
    std::vector<ImageRef> frames;
    for (int i = 1; i <= count; ++i)
        if (auto image = qnavi::pageImage(stem + std::to_string(i))) frames.push_back(image);
    return frames;
}

}  // namespace

ASRRecordButton::ASRRecordButton() : Button(Rect(0, 0, 300, 55)) {
    SetBackgroundImage(qnavi::stretchedPageImage("asr_record"));
    SetBackgroundImage(qnavi::stretchedPageImage("asr_record_pressed"), tamor_platform::kStateHighlighted);

    microphoneView_ = View::Make<ImageView>(Rect(0, 0, 0, 0));
    microphoneView_->SetImage(qnavi::pageImage("Voice_Pop up_icon_speak"));
    const tamor_platform::Size mic = microphoneView_->SizeThatFits({});
    // The frame takes the picture's own size first; the centre set next puts it at x 150, y 27 of
    // the 300 by 55 button.
    microphoneView_->SetFrame(Rect(0, 0, mic.width, mic.height));
    microphoneView_->SetCenter({bounds().width() / 2, 27});
    microphoneView_->SetAutoresizingMask(kKeepCentred);
    microphoneView_->SetUserInteractionEnabled(false);
    AddSubview(microphoneView_);

    // 80 wide at x 110 is centred in 300: (300 - 80) / 2 = 110. The dots below, 8 high at y 23,
    // have their centre at 27, level with the microphone's.
    recordingView_ = View::Make<ImageView>(Rect(110, 12, 80, 32));
    recordingView_->SetAnimationImages(Frames("Voice_Pop up_icon_speak_enter", 8), kCycleMs);
    recognizingView_ = View::Make<ImageView>(Rect(110, 23, 80, 8));
    recognizingView_->SetAnimationImages(Frames("Voice_Pop up_icon_speak_discern", 9), kCycleMs);
    for (const auto& v : {recordingView_, recognizingView_}) {
        v->SetAutoresizingMask(kKeepCentred);
        v->SetUserInteractionEnabled(false);
        v->SetHidden(true);
        AddSubview(v);
    }
    // Comes last because setRecordState uses all three views.
    setRecordState(kReady);
}

void ASRRecordButton::setRecordState(int state) {
    // A state outside the enum is stored as it is and looks like ready, since no branch below
    // matches it.
    recordState_ = state;
    // A hidden animation keeps running: only what shows changes.
    recordingView_->SetHidden(true);
    recognizingView_->SetHidden(true);
    // Enabling and the plain microphone are restored before the branches, so leaving kDisabled
    // needs no branch of its own.
    SetEnabled(true);
    microphoneView_->SetImage(qnavi::pageImage("Voice_Pop up_icon_speak"));
    if (state == kRecording) {
        recordingView_->SetHidden(false);
        recordingView_->StartAnimating();
    } else if (state == kRecognising) {
        recognizingView_->SetHidden(false);
        recognizingView_->StartAnimating();
    } else if (state == kDisabled) {
        SetEnabled(false);
        microphoneView_->SetImage(qnavi::pageImage("Voice_Pop up_icon_speak_disabled"));
    }
}
