/*
 * Pulls 16-bit samples from libmpg123 in blocks and appends them to the caller's sound until the
 * stream is done or a reason to stop turns up. That reason is gathered in one string, so once the
 * decoder handle exists, success and failure run through the same release of handle and
 * descriptor. The sound grows while decoding goes on and is emptied again when a reason was set.
 */
#include "platform/audio/Mp3Decoder.h"

#include <mpg123.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace tamor_platform {

namespace {

// Prompts and status sounds are seconds long; this bounds what a damaged
// or hostile file can make us hold.
constexpr long kMaxSeconds = 600;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool DecodeMp3File(const std::string& path, PcmSound* sound, std::string* error) {
    *sound = PcmSound();
    static std::once_flag once;
    // Runs the library's set-up a single time, even when several threads decode their first file
    // together.
    std::call_once(once, [] { mpg123_init(); });
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, path + ": " + std::strerror(errno));
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) {
        ::close(fd);
        return Fail(error, path + ": decoder: " + mpg123_plain_strerror(err));
    }
    // Every rate and channel count, always as signed 16-bit samples; no
    // messages of the library on standard error.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the default formats first, so that signed 16-bit is the sole encoding left and
    // halving the byte count below gives samples.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t nRates = 0;
    mpg123_rates(&rates, &nRates);
    for (size_t i = 0; i < nRates; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::string why;
    if (mpg123_open_fd(mh, fd) != MPG123_OK) {
        why = std::string("decoder: ") + mpg123_strerror(mh);
    } else {
        long rate = 0;
        int channels = 0, encoding = 0;
        unsigned char buf[16384];
        for (;;) {
            size_t got = 0;
            const int r = mpg123_read(mh, buf, sizeof buf, &got);
            if (r == MPG123_NEW_FORMAT) {
                long newRate = 0;
                int newChannels = 0;
                mpg123_getformat(mh, &newRate, &newChannels, &encoding);
                if (rate != 0 && (newRate != rate || newChannels != channels)) {
                    why = "the format changes in the middle of the file";
                    break;
                }
                rate = newRate;
                channels = newChannels;
                sound->rate = static_cast<int>(rate);
                sound->channels = channels;
            }
            if (got > 0) {
                const std::size_t n = got / 2;
                const std::size_t old = sound->samples.size();
                sound->samples.resize(old + n);
                std::memcpy(sound->samples.data() + old, buf, n * 2);
                // Checked per block, so memory passes the limit by one buffer at most: at 44100 Hz
                // it lies at 26460000 frames.
                if (rate > 0 && channels > 0 &&
                    sound->samples.size() / static_cast<std::size_t>(channels) >
                        static_cast<std::size_t>(rate) * kMaxSeconds) {
                    why = "longer than " + std::to_string(kMaxSeconds) + " s";
                    break;
                }
            }
            // Tested after the append, because a read that reports the end may still bring
            // samples.
            if (r == MPG123_DONE) break;
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
                why = std::string("damaged MP3 file: ") + mpg123_strerror(mh);
                break;
            }
        }
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    ::close(fd);
    // Drops a partial last frame: 5 stereo samples are 2 frames, so 4 samples stay.
    if (why.empty() && sound->channels > 0) sound->samples.resize(sound->Frames() * sound->channels);
    if (why.empty() && (sound->samples.empty() || !sound->Valid())) why = "no MP3 audio in the file";
    if (!why.empty()) {
        *sound = PcmSound();
        return Fail(error, path + ": " + why);
    }
    return true;
}

}  // namespace tamor_platform
