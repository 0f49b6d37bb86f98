/*
 * Turns text into 16-bit mono samples with espeak-ng running synchronously: espeak_Synth returns
 * once the whole text is spoken, and until then hands blocks of samples to OnSamples, which
 * collects them through the caller's Job. Voice, rate, pitch and volume are global to the library,
 * so Synthesize holds the one lock from choosing the voice to the last block. HasVoice and
 * Synthesize both go through Start, whose result stands for the whole process.
 */
#include "platform/speechkit/EspeakSynth.h"

#include <espeak-ng/speak_lib.h>

#include <cstring>
#include <map>
#include <mutex>

namespace tamor_platform {

namespace {

// espeak-ng keeps global state: one caller at a time.
std::mutex& SynthLock() {
    static std::mutex m;
    return m;
}

int g_rate = 0;  // sample rate after a successful start
std::string g_startError;

// Borrowed pointers to a local and an argument of Synthesize; they outlive the job because
// espeak_Synth does not return before its last callback.
struct Job {
    std::vector<int16_t>* samples;
    const std::function<bool()>* cancelled;
    bool stopped;
};

int OnSamples(short* wav, int count, espeak_EVENT* events) {
    Job* job = events ? static_cast<Job*>(events->user_data) : nullptr;
    if (!job) return 0;
    if (wav && count > 0) job->samples->insert(job->samples->end(), wav, wav + count);
    // An empty std::function throws when called, so it is tested first.
    if (*job->cancelled && (*job->cancelled)()) {
        job->stopped = true;
        return 1;  // ends the synthesis
    }
    return 0;
}

}  // namespace

bool EspeakSynth::Start(std::string* error) {
    static std::once_flag once;
    // The lambda returns normally on failure too, so a failed start is not tried again.
    std::call_once(once, [] {
        std::lock_guard<std::mutex> g(SynthLock());
        // DONT_EXIT: missing data is reported, not ended with exit().
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) {
            g_startError = "espeak-ng did not start (its data is missing?)";
            return;
        }
        espeak_SetSynthCallback(OnSamples);
        g_rate = rate;
    });
    if (g_rate <= 0 && error) *error = g_startError;
    return g_rate > 0;
}

bool EspeakSynth::HasVoice(const std::string& voice) {
    if (!Start(nullptr) || voice.empty()) return false;
    // Remembered, so that asking does not wait for a synthesis under way.
    static std::mutex known;
    static std::map<std::string, bool> answers;
    {
        std::lock_guard<std::mutex> g(known);
        auto it = answers.find(voice);
        if (it != answers.end()) return it->second;
    }
    bool has;
    {
        // The map's lock is not held here, so known answers stay quick to get. The voice this
        // selects does not matter later: Synthesize sets its own.
        std::lock_guard<std::mutex> g(SynthLock());
        has = espeak_SetVoiceByName(voice.c_str()) == EE_OK;
    }
    std::lock_guard<std::mutex> g(known);
    answers[voice] = has;
    return has;
}

bool EspeakSynth::Synthesize(const std::string& text, const SynthParams& params, const std::function<bool()>& cancelled,
                             PcmSound* out, std::string* error) {
    *out = PcmSound();
    if (!Start(error)) return false;
    std::lock_guard<std::mutex> g(SynthLock());
    if (espeak_SetVoiceByName(params.voice.c_str()) != EE_OK) {
        if (error) *error = "voice \"" + params.voice + "\" is not installed";
        return false;
    }
    espeak_SetParameter(espeakRATE, params.rate, 0);
    espeak_SetParameter(espeakPITCH, params.pitch, 0);
    espeak_SetParameter(espeakVOLUME, params.amplitude, 0);
    std::vector<int16_t> samples;
    Job job{&samples, &cancelled, false};
    const espeak_ERROR r = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                        espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, &job);
    // Looked at before r, so a cancelled synthesis gets its own reason whatever espeak-ng
    // returned.
    if (job.stopped) {
        if (error) *error = "cancelled";
        return false;
    }
    if (r != EE_OK) {
        if (error) *error = "synthesis failed (espeak-ng error " + std::to_string(static_cast<int>(r)) + ")";
        return false;
    }
    out->rate = g_rate;
    out->channels = 1;
    out->samples = std::move(samples);
    return true;
}

}  // namespace tamor_platform
