/*
 * Speaks one prompt at a time and reports on it through callbacks. The hci_ functions forward to a
 * single Kit: Start checks a prompt and puts it in current_, and a worker thread synthesises it,
 * hands the sound to AudioOutput, watches for its end and delivers the queued events. The kit must
 * be initialised before the player, and the player before a prompt is started. One mutex guards
 * the shared state and is let go during synthesis and callbacks, so the worker checks afterwards
 * that its player and prompt are still the current ones.
 */
#include "platform/speechkit/SpeechKit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/audio/AudioOutput.h"
#include "platform/speechkit/EspeakSynth.h"
#include "platform/speechkit/HciConfig.h"

using tamor_platform::AudioOutput;
using tamor_platform::HciConfig;
using tamor_platform::PcmSound;
using tamor_platform::SynthParams;

namespace {

// How often the kit's thread looks at the clock while a prompt sounds, in
// real time (a manual clock moves without telling).
constexpr auto kClockPoll = std::chrono::milliseconds(2);
// Prompts are sentences; a longer text is refused.
constexpr std::size_t kMaxTextBytes = 64 * 1024;

// Decodes each sequence to its code point, so that the value can be checked as well as the byte
// pattern: E4 BD A0 gives 4, then 0x13D, then 0x4F60, while C0 80 decodes to 0 and is refused as
// overlong.
bool IsUtf8(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        int n = 0;
        uint32_t cp = 0;
        if (*p < 0x80) {
            ++p;
            continue;
        } else if ((*p & 0xE0) == 0xC0) {
            n = 1, cp = *p & 0x1F;
        } else if ((*p & 0xF0) == 0xE0) {
            n = 2, cp = *p & 0x0F;
        } else if ((*p & 0xF8) == 0xF0) {
            n = 3, cp = *p & 0x07;
        } else {
            return false;
        }
        ++p;
        for (int i = 0; i < n; ++i, ++p) {
            // The terminating zero fails this test too, so a sequence cut off at the end of the
            // text is not read past it.
            if ((*p & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
    }
    return true;
}

// Characters (code points) of UTF-8 text, for the progress range.
int CodePoints(const std::string& s) {
    int n = 0;
    // Continuation bytes (10xxxxxx) are skipped: one ASCII letter and one three-byte character
    // make 4 bytes but count as 2.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// pcm is set once synthesised is true. sound is 0 until then and while paused, so a zero sound
// alone does not mean that the prompt is over.
struct Prompt {
    uint64_t id = 0;
    std::string text;
    SynthParams params;
    int state = kHciStatePlaying;  // playing or paused
    bool synthesised = false;
    std::shared_ptr<const PcmSound> pcm;
    AudioOutput::SoundId sound = 0;  // while it sounds
    uint64_t playedMs = 0;           // before the last pause
};

// The numbers depend on the kind: State uses a for the event code, Progress passes all three,
// Error passes a and b with the result code in b. The prompt's id is carried along because
// current_ may be empty or hold another prompt by the time of the report.
struct Event {
    enum Kind { State, Progress, Error } kind;
    uint64_t prompt;
    int a, b, c;
};

// The prompt whose callback this thread is running (0 for none).
thread_local uint64_t t_reporting = 0;

// m_ guards the members. StoppableLocked, StopCurrent, Sound and RetireIfEnded expect the caller
// to hold it; Cancelled takes it itself and so must not be called with it held.
class Kit {
public:
    static Kit& Get() {
        // Never destroyed: at exit, the destructor of a worker_ still joinable would call
        // std::terminate.
        static Kit* kit = new Kit;  // lives as long as the process, like the synthesiser
        return *kit;
    }

    int Init(const char* config) {
        HciConfig c;
        if (!tamor_platform::ParseHciConfig(config, &c)) return kHciErrConfig;
        // The synthesiser starts once per process, under its own lock and
        // before the kit's: its callbacks take the kit's lock under theirs.
        const bool started = tamor_platform::EspeakSynth::Start(nullptr);
        std::lock_guard<std::mutex> g(m_);
        if (inited_) return kHciErrAlreadyInit;
        if (!started) return kHciErrEngine;
        inited_ = true;
        return kHciOk;
    }

    int Release() {
        {
            std::lock_guard<std::mutex> g(m_);
            if (!inited_) return kHciErrNotInit;
        }
        // Takes the lock itself and may wait for the worker, which needs the lock to finish, so
        // the lock is not held here. Its result is ignored, as having no player is no error.
        PlayerRelease();
        std::lock_guard<std::mutex> g(m_);
        // The synthesiser stays for the process: it cannot be started twice.
        inited_ = false;
        return kHciOk;
    }

    int PlayerInit(const char* config, const HciPlayerCallbacks* callbacks) {
        HciConfig c;
        if (!tamor_platform::ParseHciConfig(config, &c)) return kHciErrConfig;
        std::string voices = tamor_platform::HciConfigValue(c, "initCapKeys");
        if (voices.empty()) voices = "cmn";
        // The synthesiser's lock comes before the kit's (its sample
        // callback asks the kit): voices are looked up first.
        std::size_t pos = 0;
        bool voicesOk = true;
        // Splits at ';' and skips empty items. For "cmn" end is 3 and pos becomes 4, past the
        // size, which ends the loop.
        while (pos <= voices.size()) {
            std::size_t end = voices.find(';', pos);
            if (end == std::string::npos) end = voices.size();
            const std::string v = voices.substr(pos, end - pos);
            if (!v.empty() && !tamor_platform::EspeakSynth::HasVoice(v)) voicesOk = false;
            pos = end + 1;
        }
        std::lock_guard<std::mutex> g(m_);
        if (!inited_) return kHciErrNotInit;
        if (playerInited_) return kHciErrAlreadyInit;
        // Reported only now, so that a wrong state takes precedence over a missing voice.
        if (!voicesOk) return kHciErrVoice;
        // The struct is copied, so the caller's may go away after this call; what its user
        // pointers point to must last as long as the player.
        callbacks_ = callbacks ? *callbacks : HciPlayerCallbacks();
        playerInited_ = true;
        current_.reset();
        events_.clear();
        ++generation_;
        // The new thread waits for m_ until this call returns. worker_ is not joinable here,
        // because PlayerRelease moved the last thread out; assigning over a joinable one would end
        // the process.
        worker_ = std::thread(&Kit::Run, this, generation_);
        return kHciOk;
    }

    int PlayerRelease() {
        std::unique_lock<std::mutex> lock(m_);
        if (!playerInited_) return kHciErrPlayerNotInit;
        StopCurrent();
        playerInited_ = false;
        ++generation_;  // the thread of this player ends
        events_.clear();
        wake_.notify_all();
        // Moved out under the lock, so that a PlayerInit running after the unlock can store its
        // own thread.
        std::thread worker = std::move(worker_);
        lock.unlock();
        if (worker.get_id() == std::this_thread::get_id()) {
            // Released from one of its own callbacks: the thread ends by
            // itself when the callback returns.
            worker.detach();
        } else if (worker.joinable()) {
            // Waits for a callback still running, or for a synthesis to notice at its next block
            // of samples that its prompt is gone. With the lock held, neither could finish.
            worker.join();
        }
        return kHciOk;
    }

    int Start(const char* text, const char* config) {
        if (!text || !*text || std::strlen(text) > kMaxTextBytes || !IsUtf8(text)) return kHciErrText;
        HciConfig c;
        if (!tamor_platform::ParseHciConfig(config, &c)) return kHciErrConfig;
        Prompt p;
        int speed = 5, pitch = 5, volume = 9;
        if (!tamor_platform::HciScaleValue(c, "speed", 5, &speed) ||
            !tamor_platform::HciScaleValue(c, "pitch", 5, &pitch) ||
            !tamor_platform::HciScaleValue(c, "volume", 9, &volume))
            return kHciErrConfig;
        p.params.voice = tamor_platform::HciConfigValue(c, "capKey");
        if (p.params.voice.empty()) p.params.voice = "cmn";
        p.params.rate = tamor_platform::HciSpeedToRate(speed);
        p.params.pitch = tamor_platform::HciPitchToPitch(pitch);
        p.params.amplitude = tamor_platform::HciVolumeToAmplitude(volume);
        // Asked before taking m_, and for a voice not asked about before it may wait for a
        // synthesis under way.
        if (!tamor_platform::EspeakSynth::HasVoice(p.params.voice)) return kHciErrVoice;
        p.text = text;
        std::lock_guard<std::mutex> g(m_);
        if (!playerInited_) return kHciErrPlayerNotInit;
        // The worker may not have noticed yet that the last sound ended; without this, a new
        // prompt could be refused just after the old one finished.
        RetireIfEnded();
        if (current_) return kHciErrState;
        // Ids begin at 1, because 0 means no prompt in t_reporting and synthesising_.
        p.id = nextPrompt_++;
        current_ = std::move(p);
        wake_.notify_all();
        return kHciOk;
    }

    int GetState() {
        std::lock_guard<std::mutex> g(m_);
        if (!playerInited_) return kHciStateNotInit;
        RetireIfEnded();
        return current_ ? current_->state : kHciStateIdle;
    }

    int Pause() {
        std::lock_guard<std::mutex> g(m_);
        if (!playerInited_) return kHciErrPlayerNotInit;
        RetireIfEnded();
        if (!current_ || current_->state != kHciStatePlaying) return kHciErrState;
        // No sound yet means that synthesis is still running; it goes on, and the worker keeps the
        // result silent until Resume.
        if (current_->sound) {
            // Added up, since each Resume plays only the rest: pauses after 400 ms and another 300
            // ms make 700.
            current_->playedMs += AudioOutput::Shared().Stop(current_->sound);
            current_->sound = 0;
        }
        current_->state = kHciStatePaused;
        return kHciOk;
    }

    int Resume() {
        std::lock_guard<std::mutex> g(m_);
        if (!playerInited_) return kHciErrPlayerNotInit;
        if (!current_ || current_->state != kHciStatePaused) return kHciErrState;
        current_->state = kHciStatePlaying;
        // If synthesis is still under way, the worker starts the sound when it is done.
        if (current_->synthesised) Sound(*current_);
        // While paused the worker waits without a time limit; it must wake to watch for the end
        // again.
        wake_.notify_all();
        return kHciOk;
    }

    int CanStop() {
        std::lock_guard<std::mutex> g(m_);
        return StoppableLocked() ? 1 : 0;
    }

    int Stop() {
        std::lock_guard<std::mutex> g(m_);
        if (!playerInited_) return kHciErrPlayerNotInit;
        if (!StoppableLocked()) return kHciErrState;
        StopCurrent();
        return kHciOk;
    }

private:
    // A prompt to stop: the current one, and from a callback only when it is
    // the prompt being reported.
    bool StoppableLocked() {
        if (!playerInited_) return false;
        RetireIfEnded();
        if (!current_) return false;
        // If prompt 4 has been started while the callback for prompt 3 runs, that callback cannot
        // stop 4; threads outside a callback have 0 here and can.
        return t_reporting == 0 || t_reporting == current_->id;
    }

    // Queues no end event. Emptying current_ also makes Cancelled answer true, which ends a
    // synthesis under way.
    void StopCurrent() {
        if (!current_) return;
        if (current_->sound) AudioOutput::Shared().Stop(current_->sound);
        current_.reset();
        wake_.notify_all();
    }

    // Plays the rest of a synthesised prompt from where it was paused.
    void Sound(Prompt& p) {
        const PcmSound& pcm = *p.pcm;
        const uint64_t skip =
            static_cast<uint64_t>(tamor_platform::FramesOfMs(static_cast<int64_t>(p.playedMs), pcm.rate));
        if (skip == 0) {
            p.sound = AudioOutput::Shared().Play(pcm);
            return;
        }
        PcmSound rest;
        rest.rate = pcm.rate;
        rest.channels = 1;
        // The sound is mono, so a frame count is also a sample index. A skip past the end leaves
        // rest empty.
        if (skip < pcm.samples.size())
            rest.samples.assign(pcm.samples.begin() + static_cast<std::ptrdiff_t>(skip), pcm.samples.end());
        p.sound = AudioOutput::Shared().Play(rest);
    }

    // A prompt whose sound has passed on the clock is over: its end is
    // queued for the kit's thread to report, and the player is free.
    void RetireIfEnded() {
        // Prompts being synthesised or paused have no sound either, and must not be taken for
        // finished ones.
        if (!current_ || !current_->synthesised || current_->state != kHciStatePlaying) return;
        if (current_->sound && AudioOutput::Shared().IsPlaying(current_->sound)) return;
        events_.push_back({Event::State, current_->id, kHciEventEnd, 0, 0});
        current_.reset();
        wake_.notify_all();
    }

    void Run(uint64_t generation) {
        std::unique_lock<std::mutex> lock(m_);
        while (generation_ == generation) {
            if (current_ && !current_->synthesised && synthesising_ != current_->id) {
                // Copied, because current_ may be emptied or replaced once the lock is released.
                const uint64_t id = current_->id;
                const std::string text = current_->text;
                const SynthParams params = current_->params;
                synthesising_ = id;
                // The sample callback takes m_ through Cancelled, so holding it here would
                // deadlock; it would also block the other calls for the whole synthesis.
                lock.unlock();
                const std::function<bool()> cancelled = [this, id] { return Cancelled(id); };
                auto pcm = std::make_shared<PcmSound>();
                std::string why;
                const bool ok = tamor_platform::EspeakSynth::Synthesize(text, params, cancelled, pcm.get(), &why);
                lock.lock();
                synthesising_ = 0;
                // The player was released meanwhile, and perhaps a new one set up: current_ and
                // events_ are no longer this thread's to touch.
                if (generation_ != generation) break;
                // Tested before ok, since a stopped prompt's synthesis fails as "cancelled" and
                // must not be reported as an error. The loop then picks up a newer prompt, if
                // there is one.
                if (!current_ || current_->id != id) continue;  // stopped meanwhile
                if (!ok) {
                    events_.push_back({Event::Error, id, 0, kHciErrSynthesis, 0});
                    current_.reset();
                } else {
                    current_->pcm = std::move(pcm);
                    current_->synthesised = true;
                    if (current_->state == kHciStatePlaying) {
                        Sound(*current_);
                        // Queued under the same lock as the start of the sound, so an end event
                        // cannot get ahead of these two.
                        events_.push_back({Event::State, id, kHciEventBegin, 0, 0});
                        events_.push_back({Event::Progress, id, 0, 0, CodePoints(text)});
                    }
                }
            }
            RetireIfEnded();
            if (!events_.empty()) {
                Deliver(lock, generation);
                continue;
            }
            // The clock gives no signal when a sound ends, so only then is the wait timed. No
            // wake-up is lost otherwise: the lock is held from the checks above until the wait.
            const bool sounding = current_ && current_->synthesised && current_->state == kHciStatePlaying;
            if (sounding)
                wake_.wait_for(lock, kClockPoll);
            else
                wake_.wait(lock);
        }
    }

    // Runs inside the synthesis with the synthesiser's lock held. A different id means that the
    // prompt was stopped and another started.
    bool Cancelled(uint64_t id) {
        std::lock_guard<std::mutex> g(m_);
        return !current_ || current_->id != id || !playerInited_;
    }

    // Reports the queued events in order, without the lock.
    void Deliver(std::unique_lock<std::mutex>& lock, uint64_t generation) {
        // The generation is checked again after each callback, so once a callback has released the
        // player, no further event is delivered.
        while (!events_.empty() && generation_ == generation) {
            const Event e = events_.front();
            events_.pop_front();
            // Copied under the lock, as a new PlayerInit may replace callbacks_ while the callback
            // runs.
            const HciPlayerCallbacks cb = callbacks_;
            lock.unlock();
            t_reporting = e.prompt;
            switch (e.kind) {
                case Event::State:
                    if (cb.onStateChange) cb.onStateChange(e.a, cb.stateUser);
                    break;
                case Event::Progress:
                    if (cb.onProgress) cb.onProgress(e.a, e.b, e.c, cb.progressUser);
                    break;
                case Event::Error:
                    if (cb.onError) cb.onError(e.a, e.b, cb.errorUser);
                    break;
            }
            t_reporting = 0;
            lock.lock();
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    bool inited_ = false;
    bool playerInited_ = false;
    HciPlayerCallbacks callbacks_;
    std::optional<Prompt> current_;
    std::deque<Event> events_;
    uint64_t nextPrompt_ = 1;
    uint64_t synthesising_ = 0;
    uint64_t generation_ = 0;  // of the player; its thread runs while it holds
    // Joinable only while a player is initialised.
    std::thread worker_;
};

}  // namespace

// Returns string literals, which the caller must not free; an unlisted code gets a text as well,
// never null.
const char* HciResultText(int code) {
    switch (code) {
        case kHciOk:
            return "success";
        case kHciErrConfig:
            return "bad configuration string";
        case kHciErrNotInit:
            return "speech kit not initialised";
        case kHciErrAlreadyInit:
            return "already initialised";
        case kHciErrPlayerNotInit:
            return "player not initialised";
        case kHciErrState:
            return "not possible in the player's state";
        case kHciErrVoice:
            return "voice not installed";
        case kHciErrText:
            return "no text, or text that is not UTF-8";
        case kHciErrEngine:
            return "synthesiser did not start";
        case kHciErrSynthesis:
            return "synthesis failed";
    }
    return "unknown result";
}

int hci_init(const char* config) { return Kit::Get().Init(config); }
int hci_release() { return Kit::Get().Release(); }
int hci_tts_player_init(const char* config, const HciPlayerCallbacks* callbacks) {
    return Kit::Get().PlayerInit(config, callbacks);
}
int hci_tts_player_release() { return Kit::Get().PlayerRelease(); }
int hci_tts_player_start(const char* text, const char* config) { return Kit::Get().Start(text, config); }
int hci_tts_player_get_state() { return Kit::Get().GetState(); }
int hci_tts_player_pause() { return Kit::Get().Pause(); }
int hci_tts_player_resume() { return Kit::Get().Resume(); }
int hci_tts_player_can_stop() { return Kit::Get().CanStop(); }
int hci_tts_player_stop() { return Kit::Get().Stop(); }

const HciKit& HciDefaultKit() {
    // Filled by position, so the order here must follow the order of HciKit's members.
    static const HciKit kit = {hci_init,
                               hci_release,
                               hci_tts_player_init,
                               hci_tts_player_release,
                               hci_tts_player_start,
                               hci_tts_player_get_state,
                               hci_tts_player_pause,
                               hci_tts_player_resume,
                               hci_tts_player_can_stop,
                               hci_tts_player_stop};
    return kit;
}
