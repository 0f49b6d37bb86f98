#include "platform/audio/PcmSound.h"

namespace tamor_platform {

uint64_t PcmSound::DurationMs() const {
    if (rate <= 0) return 0;
    return (Frames() * 1000 + static_cast<uint64_t>(rate) - 1) / static_cast<uint64_t>(rate);
}

PcmSound PcmSound::ToMono(int outRate) const {
    PcmSound out;
    if (!Valid() || outRate <= 0) return out;
    out.rate = outRate;
    out.channels = 1;
    const uint64_t frames = Frames();
    std::vector<int16_t> mono(frames);
    for (uint64_t f = 0; f < frames; ++f) {
        int32_t sum = 0;
        for (int c = 0; c < channels; ++c) sum += samples[f * channels + c];
        mono[f] = static_cast<int16_t>(sum / channels);
    }
    if (outRate == rate) {
        out.samples = std::move(mono);
        return out;
    }
    const uint64_t outFrames = frames * static_cast<uint64_t>(outRate) / static_cast<uint64_t>(rate);
    out.samples.resize(outFrames);
    for (uint64_t i = 0; i < outFrames; ++i) {
        // Position of output frame i in input frames, as a whole part and a
        // fraction of `outRate`.
        const uint64_t num = i * static_cast<uint64_t>(rate);
        const uint64_t k = num / static_cast<uint64_t>(outRate);
        const int64_t frac = static_cast<int64_t>(num % static_cast<uint64_t>(outRate));
        const int64_t a = mono[k];
        const int64_t b = k + 1 < frames ? mono[k + 1] : a;
        out.samples[i] = static_cast<int16_t>(a + (b - a) * frac / outRate);
    }
    return out;
}

}  // namespace tamor_platform
