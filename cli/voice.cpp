// `tamor-navi voice`: spoken prompts. `voice expand` and `voice compose`
// show how prompts are written as token strings and what they expand to;
// `voice say` speaks one through the voice prompt queue, the text-to-speech
// manager and the speech kit, as guidance prompts are spoken, into a WAV
// file and/or on an audio device.
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/common/QNaviNotifications.h"
#include "app/tts/NaviTTS.h"
#include "app/tts/QNaviTTSPlayManager.h"
#include "cli/Command.h"
#include "cli/Failure.h"
#include "engine/guidance/driver_guide/src/routeguide_voice.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviPlatform.h"
#include "engine/voice/src/voice_control.h"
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

// The longest a prompt may speak before it is cut.
constexpr auto kMaxSpeaking = std::chrono::seconds(30);
// The voice type of a prompt spoken by `voice say` unless --type says
// otherwise: that of the manoeuvre prompts.
constexpr int kDefaultVoiceType = 21;

// The text as the engine holds it; false when it is not UTF-8: a byte that
// begins no character is kept as a lone surrogate 0xDC80-0xDCFF, and the
// round trip through UTF-16 changes nothing else.
bool ToEngineText(const std::string& utf8, CVString* out) {
    if (!CVCMMap::Utf8ToString(*out, reinterpret_cast<const unsigned char*>(utf8.data()),
                               static_cast<int>(utf8.size())))
        return false;
    const unsigned short* units = out->GetBuffer();
    for (int i = 0; i < out->GetLength(); ++i) {
        const bool high = units[i] >= 0xD800 && units[i] < 0xDC00;
        const bool low = units[i] >= 0xDC00 && units[i] < 0xE000;
        if (high && i + 1 < out->GetLength() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            ++i;  // a pair: one character beyond U+FFFF
        else if (high || low)
            return false;
    }
    std::vector<unsigned char> back(static_cast<std::size_t>(CVCMMap::StringToUtf8(*out, nullptr, 0)) + 1, 0);
    CVCMMap::StringToUtf8(*out, back.data(), static_cast<int>(back.size()));
    return utf8 == reinterpret_cast<const char*>(back.data());
}

std::string ToUtf8(const CVString& s) {
    std::vector<unsigned char> buf(static_cast<std::size_t>(CVCMMap::StringToUtf8(s, nullptr, 0)) + 1, 0);
    CVCMMap::StringToUtf8(s, buf.data(), static_cast<int>(buf.size()));
    return reinterpret_cast<const char*>(buf.data());
}

// ---- prompt items, shared by compose and say ----

void DeclarePromptItems(OptionSpec& s) {
    s.Value("code", "N", "the phrase of voice code N (0 to 245)")
        .Value("text", "TEXT", "a free text, UTF-8 (road names and the like)")
        .Value("number", "N", "the word of a number (0 to 10, the tens to 90, the fifties from 100 to 950)")
        .Value("ordinal", "N", "第N, N from 1 to 9")
        .Value("distance", "M", "a distance of M metres to a manoeuvre, rounded")
        .Value("precision", "P", "right after --distance: that distance at precision P (0 to 3), not rounded")
        .Value("total", "M", "the length of a whole route, M metres")
        .Value("duration", "S", "a travel time of S seconds");
}

constexpr const char* kItemNotes =
    "The items are appended in the order they are given, each may repeat. Values that have\n"
    "no words (a number such as 11, an ordinal above 9) add nothing. A distance at precision 0\n"
    "says metres exactly and tenths of kilometres, 1 tens of metres, 2 hundreds of metres (both\n"
    "with tenths of kilometres), 3 metres exactly and whole kilometres; lower places are dropped.\n";

// Appends the prompt items of a (and, with tokens, --tokens as written) to
// out in command-line order. False with why for a bad value.
bool ComposeItems(const Args& a, bool withTokens, CVString* out, std::string* why) {
    long long pending = -1;  // a --distance that a --precision may follow
    auto flush = [&] {
        if (pending >= 0) CRGVCContainer::AppendDistance(*out, static_cast<unsigned>(pending));
        pending = -1;
    };
    for (const auto& item : a.Ordered()) {
        const std::string& name = item.first;
        const std::string& value = item.second;
        long long n = 0;
        auto number = [&](long long min, long long max) {
            if (ParseInteger(value, min, max, &n)) return true;
            *why = "--" + name + ": \"" + value + "\" is not a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max);
            return false;
        };
        if (name == "precision") {
            if (pending < 0) {
                *why = "--precision P must follow a --distance M directly";
                return false;
            }
            if (!number(0, 3)) return false;
            CRGVCContainer::AppendDistanceWithPrecision(*out, static_cast<int>(n), static_cast<unsigned>(pending));
            pending = -1;
            continue;
        }
        flush();
        if (name == "code") {
            if (!number(0, CRGVCContainer::kCodeCount - 1)) return false;
            CRGVCContainer::AppendVoiceCode(*out, static_cast<int>(n));
        } else if (name == "text" || (withTokens && name == "tokens")) {
            CVString text;
            if (!ToEngineText(value, &text)) {
                *why = "--" + name + ": the text is not UTF-8";
                return false;
            }
            if (name == "text")
                CRGVCContainer::AppendText(*out, text);
            else
                *out += text;
        } else if (name == "number" || name == "ordinal" || name == "distance" || name == "total" ||
                   name == "duration") {
            if (!number(0, UINT_MAX)) return false;
            const auto u = static_cast<unsigned>(n);
            if (name == "number") CRGVCContainer::AppendNumber(*out, u);
            if (name == "ordinal") CRGVCContainer::AppendOrdinal(*out, u);
            if (name == "distance") pending = n;
            if (name == "total") CRGVCContainer::AppendTotalDistance(*out, u);
            if (name == "duration") CRGVCContainer::AppendDuration(*out, u);
        }
    }
    flush();
    return true;
}

// The text of a token string (voice mode 1), without its terminator.
bool Expand(const CVString& tokens, CVString* text) {
    static const CRGVCContainer container;
    unsigned short* units = nullptr;
    int length = 0;
    int rc = container.GetVoice(1, tokens, &units, &length);
    if (rc != CRGVCContainer::kVoiceDone) {
        std::fprintf(stderr, "tamor-navi voice: the prompt cannot be expanded: %s (%d)\n",
                     CRGVCContainer::ResultText(rc), rc);
        return false;
    }
    text->Empty();
    if (length > 0) {
        *text = units;
        NFree(units);
    }
    return true;
}

int PrintExpansion(const CVString& tokens, const char* command) {
    CVString text;
    if (!Expand(tokens, &text)) return 1;
    std::printf("%s\n%s\n", ToUtf8(tokens).c_str(), ToUtf8(text).c_str());
    return FinishOutput(0, command);
}

// ---- voice expand ----

OptionSpec VoiceExpandSpec() {
    OptionSpec s("voice expand", "print the text a prompt token string expands to");
    s.Positional("TOKENS", {"TOKENS  a token string: <C:N> for voice code N, <S:U,U,...> for a text of UTF-16 units"})
        .Notes(
            "Prints the token string, then its text. A token that is neither a code of the table nor a\n"
            "text ends the text there (the engine log says so on standard error with TAMOR_LOG_LEVEL=debug).\n");
    return s;
}

int RunVoiceExpand(const Args& a) {
    const OptionSpec spec = VoiceExpandSpec();
    if (a.Positional().empty()) return UsageError(spec, "no token string given");
    if (a.Positional().size() > 1) return UsageError(spec, "give the token string as one argument (quote it)");
    CVString tokens;
    if (!ToEngineText(a.Positional()[0], &tokens)) return UsageError(spec, "the token string is not UTF-8");
    return PrintExpansion(tokens, "voice expand");
}

// ---- voice compose ----

OptionSpec VoiceComposeSpec() {
    OptionSpec s("voice compose", "compose a prompt from items as guidance does and print its tokens and text");
    DeclarePromptItems(s);
    s.Notes(std::string(kItemNotes) + "Prints the token string, then its text.\n");
    return s;
}

int RunVoiceCompose(const Args& a) {
    const OptionSpec spec = VoiceComposeSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (a.Ordered().empty()) return UsageError(spec, "no items given (--code N, --text T, --distance M ...)");
    CVString tokens;
    std::string why;
    if (!ComposeItems(a, false, &tokens, &why)) return UsageError(spec, why);
    CVString text;
    if (!Expand(tokens, &text)) return 1;
    if (text.IsEmpty())
        return UsageError(spec, "the items make no words (such as a distance of 0 m or a number without a word)");
    std::printf("%s\n%s\n", ToUtf8(tokens).c_str(), ToUtf8(text).c_str());
    return FinishOutput(0, "voice compose");
}

// ---- voice say ----

// What became of the prompt the voice queue handed to the text-to-speech
// manager (on the voice thread).
struct SayOutcome {
    std::atomic<int> handed{0};   // the queue called the player
    std::atomic<int> refused{0};  // the manager refused the text
    std::atomic<int> silent{0};   // it took the text, but nothing plays
};
SayOutcome g_say;

// The manager's entries as the queue's text-to-speech player calls them,
// noting what happened, since the queue drops a refused prompt silently.
int SayPlayText(CVString text, int interrupt) {
    g_say.handed = 1;
    int rc = NaviTTS_PlayText(text, interrupt);
    if (rc != 0)
        g_say.refused = 1;
    else if (!NaviTTS_IsPlaying() && !AudioOutput::Shared().AnyPlaying())
        g_say.silent = 1;
    return rc;
}

bool SayIsPlaying() { return NaviTTS_IsPlaying(); }

OptionSpec VoiceSaySpec() {
    OptionSpec s("voice say",
                 "speak a prompt through the voice queue as guidance does, into a WAV file or on an audio device");
    DeclarePromptItems(s);
    s.Value("tokens", "T", "a token string as it stands (see voice expand), also an item")
        .Value("type", "N", "the prompt's voice type (default 21, a manoeuvre prompt)")
        .Value("wav", "FILE", "write what is heard to FILE (16-bit PCM, 22050 Hz mono)")
        .Value("device", "NAME",
               "play on the ALSA device NAME (\"default\", \"plughw:0\"; \"null\" needs no sound card)")
        .Flag("progress", "say on standard error that it is speaking, also when it is not a terminal")
        .Notes(std::string(kItemNotes) +
               "A text beginning with 叮 plays the ding. At least one of --wav and --device is needed.\n"
               "The voice, speed and pitch come from the resource TTSPlayConfig.plist; speaking stops\n"
               "after 30 s.\n");
    return s;
}

// The outputs of the prompt: a WAV file and/or a sound device.
struct SayOutputs {
    std::string wav, device;

    // Opened once the kit and the queue run, so that the WAV starts with
    // the prompt rather than with their start-up. false after printing why.
    bool Open(AudioOutput& output) {
        std::string why;
        if (!wav.empty() && !output.OpenWav(wav, &why)) {
            std::fprintf(stderr, "tamor-navi voice say: %s\n", why.c_str());
            return false;
        }
        if (!device.empty() && !output.OpenDevice(device, &why)) {
            std::fprintf(stderr, "tamor-navi voice say: %s\n", why.c_str());
            return false;
        }
        return true;
    }
};

// Waits while the prompt is spoken; false after printing why it failed or
// was cut.
bool WaitSpoken(AudioOutput& output, const std::atomic<bool>& kitError, Progress& progress) {
    progress.StartTicking("speaking");
    const auto deadline = std::chrono::steady_clock::now() + kMaxSpeaking;
    while ((NaviTTS_IsPlaying() || output.AnyPlaying()) && !kitError && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    progress.StopTicking();
    progress.Done();
    if (kitError) {
        std::fprintf(stderr, "tamor-navi voice say: the speech kit reported an error (see the log above)\n");
        return false;
    }
    if (NaviTTS_IsPlaying() || output.AnyPlaying()) {
        NaviTTS_Stop();
        std::fprintf(stderr, "tamor-navi voice say: still speaking after %d s: cut there\n",
                     static_cast<int>(kMaxSpeaking.count()));
        return false;
    }
    return true;
}

// The prompt handed to the voice queue and spoken; false after printing why
// it was not.
bool Speak(CVoiceIF* voice, QNaviTTSPlayManager* manager, long long type, const CVString& text, const std::string& utf8,
           AudioOutput& output, const std::atomic<bool>& kitError, Progress& progress) {
    voice->SelectPlayer(CVoiceControl::kPlayerTTS);
    int rc = voice->Play(static_cast<int>(type), NGetTickCount(), text.GetBuffer(), text.GetLength());
    // Returns once the queue has handed the prompt to the player.
    voice->Stop();
    if (rc != 0 || !g_say.handed) {
        std::fprintf(stderr, "tamor-navi voice say: the voice queue did not take the prompt (%d)\n", rc);
        return false;
    }
    if (g_say.refused) {
        std::fprintf(stderr, "tamor-navi voice say: the text was refused (a prompt or a call is on)\n");
        return false;
    }
    if (g_say.silent) {
        if (manager->isDingVoice(utf8.c_str()))
            std::fprintf(stderr, "tamor-navi voice say: the ding sound is missing or damaged (see the log above)\n");
        else
            std::fprintf(stderr, "tamor-navi voice say: the speech kit did not take the text (see the log above)\n");
        return false;
    }
    return WaitSpoken(output, kitError, progress);
}

// What was spoken, and where.
void PrintSpoken(const std::string& utf8, const SayOutputs& outputs) {
    std::printf("%s\n", utf8.c_str());
    if (!outputs.wav.empty()) {
        tamor_platform::PcmSound sound;
        std::string why;
        if (tamor_platform::LoadWavFile(outputs.wav, &sound, &why))
            std::printf("%s: %.2f s, %d Hz mono\n", outputs.wav.c_str(),
                        static_cast<double>(sound.Frames()) / sound.rate, sound.rate);
    }
    if (!outputs.device.empty()) std::printf("played on %s\n", outputs.device.c_str());
}

int RunVoiceSay(const Args& a) {
    const OptionSpec spec = VoiceSaySpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    CVString tokens;
    std::string why;
    if (!ComposeItems(a, true, &tokens, &why)) return UsageError(spec, why);
    long long type = kDefaultVoiceType;
    if (a.Has("type") && !ParseInteger(a.Get("type"), INT_MIN, INT_MAX, &type))
        return UsageError(spec, "--type: \"" + a.Get("type") + "\" is not a whole number");
    if (a.Has("wav") && a.Get("wav").empty()) return UsageError(spec, "--wav: the file name is empty");
    if (a.Has("device") && a.Get("device").empty()) return UsageError(spec, "--device: the device name is empty");
    SayOutputs outputs;
    outputs.wav = a.Get("wav"), outputs.device = a.Get("device");
    if (tokens.IsEmpty()) return UsageError(spec, "nothing to speak (--text TEXT, --tokens T, --code N ...)");
    CVString text;
    if (!Expand(tokens, &text)) return 1;
    if (text.IsEmpty()) return UsageError(spec, "nothing to speak: the prompt expands to no text");
    if (outputs.wav.empty() && outputs.device.empty())
        return UsageError(spec, "nothing to speak into: give --wav FILE and/or --device NAME");
    const std::string utf8 = ToUtf8(text);

    AudioOutput& output = AudioOutput::Shared();
    std::atomic<bool> kitError{false};
    const auto errorToken =
        NotificationCenter::Default().AddObserver(kPlayTTSError, [&](const std::string&) { kitError = true; });
    int status = 0;
    QNaviTTSPlayManager* manager = QNaviTTSPlayManager::getInstance();
    Progress progress("voice say", a.Has("progress"));
    // The queue as the logic layer sets it up: its text-to-speech player
    // speaks through the manager.
    CVoiceTTS::SetSpeechEntries(&SayPlayText, &SayIsPlaying);
    char root[256];
    NGetResourceRootPath(root, sizeof(root));
    CVoiceIF* voice = CVoiceIF::Create((std::string(root) + "Resource.dat").c_str());
    // NaviTTS_Start drops the result; the manager's own start tells why.
    if (!manager->start()) {
        std::fprintf(stderr, "tamor-navi voice say: the speech kit did not start: %s\n", FailureText().c_str());
        status = 1;
    } else if (!voice || !voice->Start()) {
        std::fprintf(stderr, "tamor-navi voice say: the voice queue did not start\n");
        status = 1;
    } else if (!outputs.Open(output) || !Speak(voice, manager, type, text, utf8, output, kitError, progress)) {
        status = 1;
    }
    if (voice) CVoiceIF::Release(voice);
    CVoiceTTS::SetSpeechEntries(nullptr, nullptr);
    QNaviTTSPlayManager::releaseInstance();
    NotificationCenter::Default().RemoveObserver(errorToken);
    // A failure leaves no file that looks like the spoken text, and the file
    // that was at the path, if any, as it was.
    if (status != 0) output.DiscardWav();
    if (!output.Close(&why)) {
        std::fprintf(stderr, "tamor-navi voice say: %s\n", why.c_str());
        status = 1;
    }
    if (status != 0) {
        return status;
    }
    PrintSpoken(utf8, outputs);
    return FinishOutput(status, "voice say");
}

}  // namespace

TamorCommand voiceExpandCmd("voice expand", VoiceExpandSpec, RunVoiceExpand);
TamorCommand voiceComposeCmd("voice compose", VoiceComposeSpec, RunVoiceCompose);
TamorCommand voiceSayCmd("voice say", VoiceSaySpec, RunVoiceSay);

}  // namespace tamor_cli
