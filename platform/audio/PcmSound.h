#pragma once
// A sound in memory: signed 16-bit samples, channels interleaved.
#include <cstdint>
#include <vector>

namespace tamor_platform {

struct PcmSound {
    int rate = 0;      // frames per second
    int channels = 0;  // 1 mono, 2 stereo, ...
    std::vector<int16_t> samples;

    bool Valid() const { return rate > 0 && channels > 0 && samples.size() % static_cast<unsigned>(channels) == 0; }
    uint64_t Frames() const { return channels > 0 ? samples.size() / static_cast<unsigned>(channels) : 0; }
    // Whole milliseconds the sound lasts, rounded up (0 for no frames).
    uint64_t DurationMs() const;
    // The same sound as mono at rate: channels averaged, then resampled
    // (MonoResampler). Invalid sounds give an empty one.
    PcmSound ToMono(int rate) const;
};

// Frames that ms milliseconds take at rate, rounded down.
inline int64_t FramesOfMs(int64_t ms, int rate) { return ms * rate / 1000; }

}  // namespace tamor_platform
