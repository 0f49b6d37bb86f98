/*
 * Opens an ALSA PCM and settles its hardware parameters one request after another, stopping at the
 * first refusal. A label set before each request lets the error text name the one that failed. The
 * caller owns the returned handle; after a failure it is already closed.
 */
#include "platform/audio/Alsa.h"

#include <mutex>

namespace tamor_platform {

namespace {

void Quiet(const char*, int, const char*, int, const char*, ...) {}

std::string Reason(const std::string& name, const char* what, int err) {
    return "audio device \"" + name + "\": " + what + ": " + snd_strerror(err);
}

}  // namespace

snd_pcm_t* OpenAlsaPcm(const std::string& name, snd_pcm_stream_t stream, unsigned rate, unsigned long periodFrames,
                       unsigned periods, std::string* error) {
    static std::once_flag once;
    // The error handler is global to the process, so it is replaced once, whichever thread opens a
    // device first.
    std::call_once(once, [] { snd_lib_error_set_handler(Quiet); });
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, name.c_str(), stream, 0);
    if (err < 0) {
        if (error) *error = Reason(name, "cannot open", err);
        return nullptr;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_malloc(&hw);
    const char* step = "no hardware parameters";
    // A failed allocation joins the same chain as -ENOMEM, so it is reported and closes the PCM
    // like a refusal.
    err = hw ? snd_pcm_hw_params_any(pcm, hw) : -ENOMEM;
    if (err >= 0) {
        step = "no interleaved access";
        err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    }
    if (err >= 0) {
        step = "no 16-bit little-endian samples";
        err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    }
    if (err >= 0) {
        step = "no mono";
        err = snd_pcm_hw_params_set_channels(pcm, hw, 1);
    }
    if (err >= 0) {
        step = "sample rate not available";
        // The rate must match exactly, or sounds would change pitch and speed. The period requests
        // below settle for the nearest value.
        err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    }
    if (err >= 0) {
        step = "period size not available";
        snd_pcm_uframes_t frames = periodFrames;
        int dir = 0;
        err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &frames, &dir);
    }
    if (err >= 0) {
        step = "period count not available";
        unsigned n = periods;
        int dir = 0;
        err = snd_pcm_hw_params_set_periods_near(pcm, hw, &n, &dir);
    }
    if (err >= 0) {
        step = "parameters refused";
        err = snd_pcm_hw_params(pcm, hw);
    }
    if (hw) snd_pcm_hw_params_free(hw);
    if (err < 0) {
        if (error) *error = Reason(name, step, err);
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

}  // namespace tamor_platform
