#pragma once
// What playback and capture share of ALSA.
#include <alsa/asoundlib.h>

#include <string>

namespace tamor_platform {

// Opens a PCM of 16-bit mono at rate on the named device (any name ALSA
// knows: "default", "null", "plughw:0", ...), with periods of periodFrames
// and `periods` of them in the buffer. Null with the reason in *error.
// ALSA's own messages on standard error are silenced: the reason is given
// here instead.
snd_pcm_t* OpenAlsaPcm(const std::string& name, snd_pcm_stream_t stream, unsigned rate, unsigned long periodFrames,
                       unsigned periods, std::string* error);

}  // namespace tamor_platform
