// `tamor-navi voice`: the application's speech output. `voice say` speaks a
// text through the text-to-speech manager and the speech kit, as the
// guidance prompts are spoken, into a WAV file and/or on an audio device.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/common/QNaviNotifications.h"
#include "app/tts/NaviTTS.h"
#include "app/tts/QNaviTTSPlayManager.h"
#include "cli/Command.h"
#include "cli/Failure.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/WavFile.h"
#include "platform/ui/NotificationCenter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_cli {

namespace {

using _tamor_vi::CVCMMap;
using _tamor_vi::CVString;
using tamor_platform::AudioOutput;
using tamor_platform::NotificationCenter;

// The longest a text may speak before it is cut.
constexpr auto kMaxSpeaking = std::chrono::seconds(30);

// The text as the engine holds it; false when it is not UTF-8 (the round
// trip through UTF-16 changes it).
bool ToEngineText(const std::string& utf8, CVString* out) {
    if (!CVCMMap::Utf8ToString(*out, reinterpret_cast<const unsigned char*>(utf8.data()),
                               static_cast<int>(utf8.size())))
        return false;
    std::vector<unsigned char> back(static_cast<std::size_t>(CVCMMap::StringToUtf8(*out, nullptr, 0)) + 1, 0);
    CVCMMap::StringToUtf8(*out, back.data(), static_cast<int>(back.size()));
    return utf8 == reinterpret_cast<const char*>(back.data());
}

OptionSpec VoiceSaySpec() {
    OptionSpec s("voice say", "speak a text as a guidance prompt, into a WAV file or on an audio device");
    s.Value("text", "TEXT", "the text to speak, UTF-8 (required; a text beginning with 叮 plays the ding)")
        .Value("wav", "FILE", "write what is heard to FILE (16-bit PCM, 22050 Hz mono)")
        .Value("device", "NAME",
               "play on the ALSA device NAME (\"default\", \"plughw:0\"; \"null\" needs no sound card)")
        .Flag("progress", "say on standard error that it is speaking, also when it is not a terminal")
        .Notes(
            "At least one of --wav and --device is needed. The voice, speed and pitch come from the\n"
            "resource TTSPlayConfig.plist; speaking stops after 30 s.\n");
    return s;
}

int RunVoiceSay(const Args& a) {
    const OptionSpec spec = VoiceSaySpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    const std::string text = a.Get("text");
    if (text.empty()) return UsageError(spec, "no text given (--text TEXT)");
    CVString engineText;
    if (!ToEngineText(text, &engineText)) return UsageError(spec, "the text is not UTF-8");
    if (a.Has("wav") && a.Get("wav").empty()) return UsageError(spec, "--wav: the file name is empty");
    if (a.Has("device") && a.Get("device").empty()) return UsageError(spec, "--device: the device name is empty");
    const std::string wav = a.Get("wav"), device = a.Get("device");
    if (wav.empty() && device.empty())
        return UsageError(spec, "nothing to speak into: give --wav FILE and/or --device NAME");

    // The speech kit starts first (loading the voice takes a while), so the
    // file begins when the prompt does rather than with that wait.
    AudioOutput& output = AudioOutput::Shared();
    std::string why;
    bool wavOpen = false;  // only a file this run began is removed on failure
    auto openOutputs = [&]() {
        if (!wav.empty() && !(wavOpen = output.OpenWav(wav, &why))) return false;
        return device.empty() || output.OpenDevice(device, &why);
    };
    std::atomic<bool> kitError{false};
    const auto errorToken =
        NotificationCenter::Default().AddObserver(kPlayTTSError, [&](const std::string&) { kitError = true; });
    int status = 0;
    QNaviTTSPlayManager* manager = QNaviTTSPlayManager::getInstance();
    Progress progress("voice say", a.Has("progress"));
    // NaviTTS_Start drops the result; the manager's own start tells why.
    if (!manager->start()) {
        std::fprintf(stderr, "tamor-navi voice say: the speech kit did not start: %s\n", FailureText().c_str());
        status = 1;
    } else if (!openOutputs()) {
        std::fprintf(stderr, "tamor-navi voice say: %s\n", why.c_str());
        status = 1;
    } else if (NaviTTS_PlayText(engineText, 0) != 0) {
        std::fprintf(stderr, "tamor-navi voice say: the text was refused (a prompt or a call is on)\n");
        status = 1;
    } else if (!NaviTTS_IsPlaying() && !output.AnyPlaying()) {
        if (manager->isDingVoice(text.c_str()))
            std::fprintf(stderr, "tamor-navi voice say: the ding sound is missing or damaged (see the log above)\n");
        else
            std::fprintf(stderr, "tamor-navi voice say: the speech kit did not take the text (see the log above)\n");
        status = 1;
    } else {
        progress.StartTicking("speaking");
        const auto deadline = std::chrono::steady_clock::now() + kMaxSpeaking;
        while ((NaviTTS_IsPlaying() || output.AnyPlaying()) && !kitError && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        progress.StopTicking();
        progress.Done();
        if (kitError) {
            std::fprintf(stderr, "tamor-navi voice say: the speech kit reported an error (see the log above)\n");
            status = 1;
        } else if (NaviTTS_IsPlaying() || output.AnyPlaying()) {
            NaviTTS_Stop();
            std::fprintf(stderr, "tamor-navi voice say: still speaking after %d s: cut there\n",
                         static_cast<int>(kMaxSpeaking.count()));
            status = 1;
        }
    }
    QNaviTTSPlayManager::releaseInstance();
    NotificationCenter::Default().RemoveObserver(errorToken);
    if (!output.Close(&why)) {
        std::fprintf(stderr, "tamor-navi voice say: %s\n", why.c_str());
        status = 1;
    }
    // A failure leaves no file that looks like the spoken text.
    if (status != 0) {
        if (wavOpen) std::remove(wav.c_str());
        return status;
    }
    if (!wav.empty()) {
        tamor_platform::PcmSound sound;
        if (tamor_platform::LoadWavFile(wav, &sound, &why))
            std::printf("%s: %.2f s, %d Hz mono\n", wav.c_str(), static_cast<double>(sound.Frames()) / sound.rate,
                        sound.rate);
    }
    if (!device.empty()) std::printf("played on %s\n", device.c_str());
    return status;
}

}  // namespace

TamorCommand voiceSayCmd("voice say", VoiceSaySpec, RunVoiceSay);

}  // namespace tamor_cli
