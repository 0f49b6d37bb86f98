/*
 * Speaks guidance prompts through the voice queue and the speech manager while the audio output
 * records to a WAV file. Open starts the manager, makes the queue and opens the file; Speak and
 * Take hand texts to the queue; Pass and Drain run it in slices of the process clock, which this
 * code advances itself. After a queue run the clock is held until a prompt handed over can be
 * heard, and Close takes everything down again. The count of prompts is shared by the whole
 * process.
 */
#include "app/tts/SpokenOutput.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "app/tts/NaviTTS.h"
#include "app/tts/QNaviTTSPlayManager.h"
#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/driver_guide/src/routeguide_voice.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviPlatform.h"
#include "engine/voice/src/voice_control.h"
#include "platform/audio/AudioOutput.h"
#include "platform/clock/ProcessClock.h"
#include "vi/vos/vsi/VError.h"

namespace {

// Prompts the speech kit took to play: the queue may drop or replace what
// it was handed, so the count of what was spoken is taken here.
int g_played = 0;

// Stands between the queue and the manager. Only a result of 0 counts; a text refused because of a
// playing prompt or a call does not.
int CountedPlayText(_tamor_vi::CVString text, int interrupt) {
    const int r = NaviTTS_PlayText(text, interrupt);
    if (r == 0) ++g_played;
    return r;
}

}  // namespace

bool SpokenOutput::Open(const std::string& wav, std::string* why) {
    if (!QNaviTTSPlayManager::getInstance()->start()) {
        const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
        *why = std::string("the speech kit did not start: ") + (f.message[0] ? f.message : "reason unknown");
        return false;
    }
    m_manager = true;
    // The queue as the logic layer sets it up: its text-to-speech player
    // speaks through the manager.
    g_played = 0;
    CVoiceTTS::SetSpeechEntries(&CountedPlayText, &NaviTTS_IsPlaying);
    char root[256];
    NGetResourceRootPath(root, sizeof(root));
    m_voice = NNew(CVoiceControl, 1);
    if (!m_voice || !m_voice->Init((std::string(root) + "Resource.dat").c_str())) {
        *why = "the voice queue could not be made (no memory)";
        return false;
    }
    m_voice->SelectPlayer(CVoiceControl::kPlayerTTS);
    // The queue is given this object's address, so the object must stay in place until Close
    // deletes the queue.
    m_voice->SetRoutePositionSource(&SpokenOutput::RoutePositionOf, this);
    m_voice->SetRestateSource(&CRGVCContainer::RestateDistance);
    if (!tamor_platform::AudioOutput::Shared().OpenWav(wav, why)) return false;
    m_path = wav;
    return true;
}

void SpokenOutput::Speak(int voiceType, const unsigned short* text, int units, int targetPos, int fromPos) {
    if (!active() || !text || units < 1) return;
    // Without a target the start is dropped too: target 0 with start 200 becomes -1 and the
    // current route position, while target 500 with start 200 keeps both.
    if (targetPos <= 0) targetPos = fromPos = -1;
    m_voice->PlayAbout(voiceType, NGetTickCount(), text, units, fromPos >= 0 ? fromPos : m_routePos, targetPos);
}

int SpokenOutput::spoken() const { return g_played; }

void SpokenOutput::Take(const navi::CRGEvent* e) {
    if (!active() || navi::CRouteGuide::GetEventType(e) != 1) return;
    navi::CRGVoiceData v;
    navi::CRouteGuide::GetEventVoice(e, &v);
    // Four characters and the terminator are 10 bytes, so 10 / 2 - 1 = 4 units; an empty text
    // gives 0 and Speak drops it.
    Speak(v.voiceType, v.text, v.textBytes / 2 - 1);  // without the terminator
}

void SpokenOutput::Pass(double ms) {
    m_rest += ms;
    if (!active()) {
        const auto whole = static_cast<uint64_t>(m_rest);
        tamor_platform::ProcessClock::Advance(whole);
        // The fraction is carried over: 17.1 ms advances the clock by 17 and leaves 0.1 for the
        // next call.
        m_rest -= static_cast<double>(whole);
        return;
    }
    while (m_rest >= kSliceMs) {
        Slice();
        m_rest -= kSliceMs;
    }
}

void SpokenOutput::Drain() {
    if (!active()) return;
    for (int i = 0; i < 60000 / kSliceMs; ++i) {
        if (m_voice->RunOnce() == 0 && !NaviTTS_IsPlaying()) break;
        WaitForSound();
        tamor_platform::ProcessClock::Advance(kSliceMs);
    }
}

bool SpokenOutput::Close(std::string* why) {
    if (m_voice) {
        // The queue goes first, as it speaks through the entries and the manager taken down next.
        NDelete(m_voice);
        m_voice = nullptr;
    }
    CVoiceTTS::SetSpeechEntries(nullptr, nullptr);
    if (m_manager) {
        QNaviTTSPlayManager::releaseInstance();
        m_manager = false;
    }
    std::string failure;
    uint64_t frames = 0;
    tamor_platform::AudioOutput& out = tamor_platform::AudioOutput::Shared();
    const bool ok = out.Close(&failure, &frames);
    if (frames) m_seconds = static_cast<double>(frames) / out.rate();
    if (!ok && why) *why = failure;
    return ok;
}

void SpokenOutput::Discard() {
    tamor_platform::AudioOutput::Shared().DiscardWav();
    Close(nullptr);
}

void SpokenOutput::Slice() {
    m_voice->RunOnce();
    WaitForSound();
    tamor_platform::ProcessClock::Advance(kSliceMs);
}

// The kit synthesises on its own thread; the clock waits for the prompt to
// sound, so that it starts where the queue handed it over.
void SpokenOutput::WaitForSound() {
    // Measured in real time, because the process clock stands still during this wait and a
    // deadline on it would never come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (NaviTTS_IsPlaying() && !tamor_platform::AudioOutput::Shared().AnyPlaying() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
