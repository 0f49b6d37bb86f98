#pragma once
// A player of one sound file (MP3 or 16-bit PCM WAV, told apart by their
// first bytes) on an audio output, as the phone's audio-file player.
#include <memory>
#include <string>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/PcmSound.h"

namespace tamor_platform {

class AudioPlayer {
public:
    // Decodes the file. Null with the reason (starting with the path) when
    // it is missing or cannot be decoded.
    static std::unique_ptr<AudioPlayer> FromFile(const std::string& path, std::string* error,
                                                 AudioOutput* output = &AudioOutput::Shared());
    // Stops the sound.
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Plays from the start (a sound still playing is cut first).
    bool Play();
    void Stop();
    bool IsPlaying() const;
    uint64_t DurationMs() const { return sound_.DurationMs(); }

private:
    AudioPlayer(PcmSound sound, AudioOutput* output) : sound_(std::move(sound)), output_(output) {}
    PcmSound sound_;
    AudioOutput* output_;
    AudioOutput::SoundId id_ = 0;
};

// Reads a sound file: MP3 or WAV by its first bytes.
bool LoadSoundFile(const std::string& path, PcmSound* sound, std::string* error);

}  // namespace tamor_platform
