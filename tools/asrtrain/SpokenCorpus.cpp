#include "tools/asrtrain/SpokenCorpus.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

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
    }
    return "?";
}

const std::vector<std::string>& TrainingVoices() {
    static const std::vector<std::string> v = {"cmn",    "cmn+m1", "cmn+m2", "cmn+m3",    "cmn+m6",
                                               "cmn+f1", "cmn+f2", "cmn+f3", "cmn+klatt", "cmn+klatt3"};
    return v;
}

const std::vector<std::string>& HeldOutVoices() {
    static const std::vector<std::string> v = {"cmn+m4", "cmn+m5", "cmn+f4", "cmn+f5", "cmn+klatt2", "cmn+m7"};
    return v;
}

namespace {

bool SpeakHere(const std::string& text, const SpeakingStyle& style, std::vector<int16_t>* out, std::string* error) {
    tamor_platform::SynthParams p;
    p.voice = style.voice;
    p.rate = style.rate;
    p.pitch = style.pitch;
    tamor_platform::PcmSound sound;
    // espeak-ng draws from the C library's generator (breath and noise).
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

bool WriteAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

bool SpeakAt8k(const std::string& text, const SpeakingStyle& style, std::vector<int16_t>* out, std::string* error) {
    out->clear();
    // espeak-ng carries its generator's phases from one sentence to the
    // next, so the same call sounds a little different each time. Each
    // sentence is spoken by a child of this process instead, which starts
    // from the state the synthesiser had when it was started here.
    if (!tamor_platform::EspeakSynth::Start(error)) return false;
    // The Mandarin dictionary is loaded here once (asking for a voice
    // loads it), so that the children do not each load it again.
    static const bool primed = tamor_platform::EspeakSynth::HasVoice("cmn");
    (void)primed;
    int fds[2];
    if (pipe(fds) != 0) {
        if (error) *error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        if (error) *error = std::string("no process for the synthesiser: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        std::vector<int16_t> x;
        std::string why;
        const int32_t ok = SpeakHere(text, style, &x, &why) ? 1 : 0;
        const uint64_t n = ok ? x.size() : why.size();
        const bool sent =
            WriteAll(fds[1], &ok, sizeof ok) && WriteAll(fds[1], &n, sizeof n) &&
            (ok ? WriteAll(fds[1], x.data(), x.size() * sizeof(int16_t)) : WriteAll(fds[1], why.data(), n));
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    int32_t ok = 0;
    uint64_t n = 0;
    bool got = ReadAll(fds[0], &ok, sizeof ok) && ReadAll(fds[0], &n, sizeof n) && n < (uint64_t{1} << 32);
    std::string why;
    if (got && ok) {
        out->resize(static_cast<std::size_t>(n));
        got = ReadAll(fds[0], out->data(), out->size() * sizeof(int16_t));
    } else if (got) {
        why.resize(static_cast<std::size_t>(n));
        got = ReadAll(fds[0], why.data(), why.size());
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out->clear();
        if (error) *error = "the synthesiser's process failed";
        return false;
    }
    if (!ok) {
        if (error) *error = why;
        return false;
    }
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
            if (m.noise == Noise::White) {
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
        np /= static_cast<double>(noise.size());
        const double k = std::sqrt(power / (np * std::pow(10.0, m.snrDb / 10.0)));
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
