#pragma once
// The synthesiser under the speech kit: espeak-ng, started once for the
// whole process (it cannot be stopped and started again) and used by one
// caller at a time.
#include <functional>
#include <string>

#include "platform/audio/PcmSound.h"

namespace tamor_platform {

struct SynthParams {
    std::string voice = "cmn";
    int rate = 175;       // words per minute
    int pitch = 50;       // 0 to 100
    int amplitude = 100;  // 0 to 200
};

class EspeakSynth {
public:
    // Starts espeak-ng on first use; false with the reason when its data
    // cannot be found. Later calls answer the first result.
    static bool Start(std::string* error);
    // Whether the voice is installed.
    static bool HasVoice(const std::string& voice);
    // Speaks UTF-8 text into a mono sound at the synthesiser's rate.
    // cancelled() is asked between blocks of samples; when it answers true
    // the synthesis ends early (false, reason "cancelled").
    static bool Synthesize(const std::string& text, const SynthParams& params, const std::function<bool()>& cancelled,
                           PcmSound* out, std::string* error);
};

}  // namespace tamor_platform
