/*
 * Works out a sound's length, and its mono form by one whole pass through MonoResampler.
 */
#include "platform/audio/PcmSound.h"

#include "platform/audio/Resampler.h"

namespace tamor_platform {

uint64_t PcmSound::DurationMs() const {
    if (rate <= 0) return 0;
    // Adding rate - 1 rounds up: 1 frame at 44100 Hz gives 45099 / 44100 = 1 ms.
    return (Frames() * 1000 + static_cast<uint64_t>(rate) - 1) / static_cast<uint64_t>(rate);
}

PcmSound PcmSound::ToMono(int outRate) const {
    PcmSound out;
    if (!Valid() || outRate <= 0) return out;
    MonoResampler r;
    if (!r.Start(rate, channels, outRate, nullptr) || !r.Feed(samples.data(), Frames(), &out.samples, nullptr) ||
        !r.Finish(&out.samples, nullptr))
        return PcmSound();
    out.rate = outRate;
    out.channels = 1;
    return out;
}

}  // namespace tamor_platform
