#pragma once
// Speech for training and measuring the recogniser: Mandarin text spoken by
// espeak-ng (a voice variant, a speed, a pitch), brought to 8 kHz mono,
// framed by quiet and mixed with seeded white or pink noise, or the babble
// of other voices, at a chosen signal-to-noise ratio.
#include <cstdint>
#include <string>
#include <vector>

namespace tamor_asrtrain {

struct SpeakingStyle {
    std::string voice = "cmn-latn-pinyin";  // espeak-ng voice, "cmn-latn-pinyin" or "cmn-latn-pinyin+VARIANT"
    int rate = 160;                         // words per minute
    int pitch = 50;                         // 0 to 100
};

enum class Noise { None, White, Pink, Babble };
const char* NoiseText(Noise n);

struct Mixing {
    int leadMs = 400, tailMs = 400;  // quiet before and after the speech
    Noise noise = Noise::None;
    double snrDb = 20;  // speech power over noise power
    // For Babble: the crowd (other voices talking at once), repeated as
    // long as needed from a seeded start.
    const std::vector<int16_t>* babble = nullptr;
    double gain = 1.0;  // applied to the speech before the noise
    uint64_t seed = 1;  // of the noise
};

// The text spoken at 8 kHz in this process; false with the reason (an
// unknown voice, no espeak-ng data). The same sentences in the same order
// from a fresh process give the same samples; no other thread of the
// process may use espeak-ng meanwhile.
bool SpeakAt8k(const std::string& text, const SpeakingStyle& style, std::vector<int16_t>* out, std::string* error);

// Several sentences spoken at once, each by another voice, each voice
// repeating its sentence without pause from its own point: the babble of a
// crowd that never falls silent (8 s at 8 kHz, to be looped). False with
// the reason.
bool SpeakBabble(const std::vector<std::string>& texts, const std::vector<std::string>& voices,
                 std::vector<int16_t>* out, std::string* error);

// Speech framed by quiet and mixed with noise. speechStart and speechEnd get
// the first and past the last sample of the audible speech in the result.
std::vector<int16_t> MixSpeech(const std::vector<int16_t>& speech, const Mixing& m, int* speechStart = nullptr,
                               int* speechEnd = nullptr);

// The first and past the last sample whose magnitude reaches the threshold
// (0, 0 when none does).
void AudibleSpan(const std::vector<int16_t>& x, int threshold, int* first, int* end);

// The voice variants training uses by default, and those kept apart for
// measuring.
const std::vector<std::string>& TrainingVoices();
const std::vector<std::string>& HeldOutVoices();

}  // namespace tamor_asrtrain
