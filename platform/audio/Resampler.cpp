/*
 * Averages interleaved frames into floats, converts them with libsamplerate when the rates differ,
 * and appends rounded 16-bit samples to the caller's vector. The calls go Start, then Feed for
 * each block, then Finish; a new Start drops the converter and the counts. The two counts run over
 * the whole sound, so its final length follows from the total input and not from how it was split
 * into blocks.
 */
#include "platform/audio/Resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace tamor_platform {

namespace {

bool ResampleFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Speech keeps its band up to 90 % of the new half rate.
constexpr int kConverter = SRC_SINC_MEDIUM_QUALITY;

}  // namespace

MonoResampler::~MonoResampler() {
    if (src_) src_delete(src_);
}

bool MonoResampler::Start(int inRate, int channels, int outRate, std::string* error) {
    // src_delete returns null, so the pointer is cleared along with the old converter.
    if (src_) src_ = src_delete(src_);
    if (inRate < 1 || outRate < 1 || channels < 1)
        return ResampleFail(error, "cannot resample " + std::to_string(inRate) + " Hz with " +
                                       std::to_string(channels) + " channel(s) to " + std::to_string(outRate) + " Hz");
    const double ratio = static_cast<double>(outRate) / inRate;
    if (!src_is_valid_ratio(ratio))
        return ResampleFail(error,
                            "cannot resample " + std::to_string(inRate) + " Hz to " + std::to_string(outRate) + " Hz");
    inRate_ = inRate;
    outRate_ = outRate;
    channels_ = channels;
    framesIn_ = samplesOut_ = 0;
    if (inRate == outRate) return true;  // only the channels are averaged
    int err = 0;
    // One channel is enough, since Feed mixes down before the converter sees the samples.
    src_ = src_new(kConverter, 1, &err);
    if (!src_) return ResampleFail(error, std::string("resampler: ") + src_strerror(err));
    return true;
}

void MonoResampler::Append(const float* x, std::size_t n, std::vector<int16_t>* out) {
    // Never more than the whole output may hold.
    const uint64_t total = framesIn_ * static_cast<uint64_t>(outRate_) / static_cast<uint64_t>(inRate_);
    // 1000 frames from 44100 to 16000 Hz allow 362 samples; a surplus is cut off. The comparison
    // keeps the unsigned subtraction from wrapping.
    n = static_cast<std::size_t>(std::min<uint64_t>(n, total > samplesOut_ ? total - samplesOut_ : 0));
    for (std::size_t i = 0; i < n; ++i)
        out->push_back(static_cast<int16_t>(std::lround(std::clamp(x[i], -32768.0f, 32767.0f))));
    samplesOut_ += n;
}

bool MonoResampler::Feed(const int16_t* samples, std::size_t frames, std::vector<int16_t>* out, std::string* error) {
    if (channels_ < 1) return ResampleFail(error, "resampler not started");
    in_.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        int32_t sum = 0;
        for (int c = 0; c < channels_; ++c) sum += samples[f * static_cast<std::size_t>(channels_) + c];
        // Stays a float, so that rounding happens once, in Append: 100 and 103 give 101.5 here.
        in_[f] = static_cast<float>(sum) / static_cast<float>(channels_);
    }
    // Must come before Append runs, which takes its limit from this count.
    framesIn_ += frames;
    if (!src_) {
        Append(in_.data(), frames, out);
        return true;
    }
    return Run(frames, false, out, error);
}

bool MonoResampler::Finish(std::vector<int16_t>* out, std::string* error) {
    if (channels_ < 1) return ResampleFail(error, "resampler not started");
    if (src_ && !Run(0, true, out, error)) return false;
    // The converter's last samples may fall one short: silence makes it whole.
    const uint64_t total = framesIn_ * static_cast<uint64_t>(outRate_) / static_cast<uint64_t>(inRate_);
    for (; samplesOut_ < total; ++samplesOut_) out->push_back(0);
    return true;
}

bool MonoResampler::Run(std::size_t frames, bool last, std::vector<int16_t>* out, std::string* error) {
    const double ratio = static_cast<double>(outRate_) / inRate_;
    // The floor of 256 frames gives the final pass, which has no input, room to drain: at a ratio
    // of 1/3 that is 86 + 64 = 150 samples.
    out_.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(std::max<std::size_t>(frames, 256)) * ratio)) +
                64);
    SRC_DATA d{};
    d.data_in = in_.data();
    d.input_frames = static_cast<long>(frames);
    d.src_ratio = ratio;
    d.end_of_input = last ? 1 : 0;
    for (;;) {
        d.data_out = out_.data();
        d.output_frames = static_cast<long>(out_.size());
        if (const int err = src_process(src_, &d); err != 0)
            return ResampleFail(error, std::string("resampler: ") + src_strerror(err));
        Append(out_.data(), static_cast<std::size_t>(d.output_frames_gen), out);
        // One call may take just part of the input, so the next goes on where it stopped.
        d.data_in += d.input_frames_used;
        d.input_frames -= d.input_frames_used;
        // Done when the input is taken and, at the end, the converter is empty.
        if (d.input_frames == 0 && (!last || d.output_frames_gen == 0)) return true;
    }
}

}  // namespace tamor_platform
