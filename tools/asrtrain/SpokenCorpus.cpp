#include "tools/asrtrain/SpokenCorpus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/audio/Resampler.h"
#include "platform/speechkit/EspeakSynth.h"
#include "tools/datagen/Rng.h"

namespace tamor_asrtrain {

const char* NoiseText(Noise n) {
    switch (n) {
        case Noise::None:
            return "quiet";
        case Noise::White:
            return "white";
        case Noise::Pink:
            return "pink";
        case Noise::Babble:
            return "babble";
    }
    return "?";
}

// The Mandarin voice that reads pinyin with Mandarin sounds and tones (the
// plain "cmn" voice spells much of it out as English letters).
const char* const kMandarin = "cmn-latn-pinyin";

namespace {

std::vector<std::string> Variants(std::initializer_list<const char*> names) {
    std::vector<std::string> v;
    for (const char* n : names) v.push_back(*n ? std::string(kMandarin) + "+" + n : std::string(kMandarin));
    return v;
}

}  // namespace

const std::vector<std::string>& TrainingVoices() {
    // Men, women and the formant synthesiser's own voices, over a wide
    // range of pitch and timbre.
    static const std::vector<std::string> v =
        Variants({"",       "m1",     "m2",    "m3",   "m6",    "m8",      "f1",      "f2",      "f3",       "klatt",
                  "klatt3", "klatt4", "adam",  "Alex", "Andy",  "Annie",   "aunty",   "belinda", "benjamin", "david",
                  "ed",     "edward", "Gene",  "iven", "john",  "linda",   "max",     "Michael", "paul",     "quincy",
                  "rob",    "robert", "steph", "zac",  "anika", "grandma", "norbert", "travis"});
    return v;
}

const std::vector<std::string>& HeldOutVoices() {
    static const std::vector<std::string> v =
        Variants({"m4", "m5", "m7", "f4", "f5", "klatt2", "klatt5", "Mike", "caleb", "Lee", "shelby", "victor"});
    return v;
}

bool SpeakAt8k(const std::string& text, const SpeakingStyle& style, std::vector<int16_t>* out, std::string* error) {
    out->clear();
    tamor_platform::SynthParams p;
    p.voice = style.voice;
    p.rate = style.rate;
    p.pitch = style.pitch;
    tamor_platform::PcmSound sound;
    // espeak-ng draws from the C library's generator (breath and noise).
    // Its wave generator's phases run on from one sentence to the next, so
    // a sentence sounds as the ones spoken before it left the generator: a
    // fixed order of sentences in a fresh process gives the same samples.
    std::srand(1);
    if (!tamor_platform::EspeakSynth::Synthesize(
            text, p, [] { return false; }, &sound, error))
        return false;
    if (sound.rate == 8000) {
        *out = std::move(sound.samples);
        return true;
    }
    tamor_platform::MonoResampler r;
    return r.Start(sound.rate, 1, 8000, error) && r.Feed(sound.samples.data(), sound.samples.size(), out, error) &&
           r.Finish(out, error);
}

bool SpeakBabble(const std::vector<std::string>& texts, const std::vector<std::string>& voices,
                 std::vector<int16_t>* out, std::string* error) {
    // Every voice talks all the time: its sentence without the quiet around
    // it, over and over, each from another point of its sentence. Summing
    // the sentences once would leave the crowd thinning to one voice and
    // falling silent as the shorter sentences end, and then, at a given
    // ratio to the speech, the last voices would talk all the louder.
    constexpr std::size_t kCrowdSamples = 8 * 8000;
    std::vector<double> sum(kCrowdSamples, 0.0);
    bool any = false;
    for (std::size_t i = 0; i < texts.size() && !voices.empty(); ++i) {
        SpeakingStyle style;
        style.voice = voices[i % voices.size()];
        std::vector<int16_t> x;
        if (!SpeakAt8k(texts[i], style, &x, error)) return false;
        int a = 0, b = 0;
        AudibleSpan(x, 64, &a, &b);
        if (b <= a) continue;
        const std::size_t n = static_cast<std::size_t>(b - a), from = i * n / texts.size();
        for (std::size_t k = 0; k < kCrowdSamples; ++k) sum[k] += x[static_cast<std::size_t>(a) + (from + k) % n];
        any = true;
    }
    if (!any) {
        if (error) *error = "the crowd says nothing";
        return false;
    }
    double peak = 0;
    for (double v : sum) peak = std::max(peak, std::abs(v));
    const double gain = std::min(0.5, 32000 / peak);
    out->resize(sum.size());
    for (std::size_t k = 0; k < sum.size(); ++k) (*out)[k] = static_cast<int16_t>(std::lround(sum[k] * gain));
    return true;
}

void AudibleSpan(const std::vector<int16_t>& x, int threshold, int* first, int* end) {
    *first = *end = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(static_cast<int>(x[i])) >= threshold) {
            if (*end == 0) *first = static_cast<int>(i);
            *end = static_cast<int>(i) + 1;
        }
}

std::vector<int16_t> MixSpeech(const std::vector<int16_t>& speech, const Mixing& m, int* speechStart, int* speechEnd) {
    // Only the audible part of the synthesiser's output, so that the quiet
    // around it is what the mixing says.
    int a = 0, b = 0;
    AudibleSpan(speech, 64, &a, &b);
    const std::size_t lead = static_cast<std::size_t>(m.leadMs) * 8, tail = static_cast<std::size_t>(m.tailMs) * 8;
    const std::size_t n = static_cast<std::size_t>(b - a);
    std::vector<double> x(lead + n + tail, 0.0);
    double power = 0;
    for (std::size_t i = 0; i < n; ++i) {
        x[lead + i] = m.gain * speech[static_cast<std::size_t>(a) + i];
        power += x[lead + i] * x[lead + i];
    }
    power = n ? power / static_cast<double>(n) : 0;
    if (m.noise != Noise::None && power > 0) {
        tamor_datagen::Rng rng(m.seed);
        std::vector<double> noise(x.size());
        // Pink: white noise through a sum of first-order sections whose
        // poles spread over the band (a 1/f slope within half a decibel).
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        double np = 0;
        for (double& v : noise) {
            const double w = rng.Gauss();
            if (m.noise == Noise::Babble) {
                v = 0;
            } else if (m.noise == Noise::White) {
                v = w;
            } else {
                b0 = 0.99886 * b0 + w * 0.0555179;
                b1 = 0.99332 * b1 + w * 0.0750759;
                b2 = 0.96900 * b2 + w * 0.1538520;
                b3 = 0.86650 * b3 + w * 0.3104856;
                b4 = 0.55000 * b4 + w * 0.5329522;
                b5 = -0.7616 * b5 - w * 0.0168980;
                v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
                b6 = w * 0.115926;
            }
            np += v * v;
        }
        if (m.noise == Noise::Babble && m.babble && !m.babble->empty()) {
            const std::size_t n = m.babble->size(), start = static_cast<std::size_t>(rng.Below(static_cast<int>(n)));
            np = 0;
            for (std::size_t i = 0; i < noise.size(); ++i) {
                noise[i] = (*m.babble)[(start + i) % n];
                np += noise[i] * noise[i];
            }
        }
        np /= static_cast<double>(noise.size());
        const double k = np > 0 ? std::sqrt(power / (np * std::pow(10.0, m.snrDb / 10.0))) : 0;
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += k * noise[i];
    }
    std::vector<int16_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::round(x[i]))));
    if (speechStart) *speechStart = static_cast<int>(lead);
    if (speechEnd) *speechEnd = static_cast<int>(lead + n);
    return out;
}

}  // namespace tamor_asrtrain
