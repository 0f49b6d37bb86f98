#pragma once
// Interleaved 16-bit sound of any rate and channel count to mono at another
// rate, block by block: the channels are averaged, then a band-limited sinc
// interpolator (libsamplerate) changes the rate, so that nothing above the
// new rate's half folds back into the band.
#include <cstdint>
#include <string>
#include <vector>

struct SRC_STATE_tag;  // libsamplerate's converter

namespace tamor_platform {

class MonoResampler {
public:
    MonoResampler() = default;
    ~MonoResampler();
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    // False with the reason for rates or channels out of range.
    bool Start(int inRate, int channels, int outRate, std::string* error);
    // Converts `frames` interleaved frames and appends the mono samples that
    // are ready to *out.
    bool Feed(const int16_t* samples, std::size_t frames, std::vector<int16_t>* out, std::string* error);
    // The input has ended: appends the rest, so that the whole output holds
    // frames in × outRate / inRate samples (rounded down).
    bool Finish(std::vector<int16_t>* out, std::string* error);

private:
    bool Run(std::size_t frames, bool last, std::vector<int16_t>* out, std::string* error);
    void Append(const float* x, std::size_t n, std::vector<int16_t>* out);

    ::SRC_STATE_tag* src_ = nullptr;
    int inRate_ = 0, outRate_ = 0, channels_ = 0;
    uint64_t framesIn_ = 0, samplesOut_ = 0;
    std::vector<float> in_, out_;
};

}  // namespace tamor_platform
