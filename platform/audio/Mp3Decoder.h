#pragma once
// MP3 files decoded with libmpg123 into 16-bit PCM.
#include <string>

#include "platform/audio/PcmSound.h"

namespace tamor_platform {

// Decodes the whole file. False with the reason (starting with the path) for
// a file that cannot be opened, holds no MP3 audio, changes its format in
// the middle, or decodes to more than ten minutes.
bool DecodeMp3File(const std::string& path, PcmSound* sound, std::string* error);

}  // namespace tamor_platform
