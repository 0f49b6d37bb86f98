/*
 * Loads a sound file whole into memory and plays it on an AudioOutput, holding the id of its
 * latest sound, where 0 means none.
 */
#include "platform/audio/AudioPlayer.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/audio/Mp3Decoder.h"
#include "platform/audio/WavFile.h"

namespace tamor_platform {

bool LoadSoundFile(const std::string& path, PcmSound* sound, std::string* error) {
    char head[4] = {};
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            if (error) *error = path + ": " + std::strerror(errno);
            return false;
        }
        in.read(head, sizeof head);
    }
    // A file shorter than four bytes leaves zeros in head, so it goes to the MP3 decoder, which
    // then gives the reason for refusing it.
    if (std::memcmp(head, "RIFF", 4) == 0) return LoadWavFile(path, sound, error);
    return DecodeMp3File(path, sound, error);
}

std::unique_ptr<AudioPlayer> AudioPlayer::FromFile(const std::string& path, std::string* error, AudioOutput* output) {
    PcmSound sound;
    if (!LoadSoundFile(path, &sound, error)) return nullptr;
    return std::unique_ptr<AudioPlayer>(new AudioPlayer(std::move(sound), output));
}

AudioPlayer::~AudioPlayer() { Stop(); }

bool AudioPlayer::Play() {
    // Cutting the old sound first keeps one player from overlapping itself, and its id would be
    // lost once overwritten.
    Stop();
    id_ = output_->Play(sound_);
    return id_ != 0;
}

void AudioPlayer::Stop() {
    if (id_) output_->Stop(id_);
    id_ = 0;
}

bool AudioPlayer::IsPlaying() const { return id_ != 0 && output_->IsPlaying(id_); }

}  // namespace tamor_platform
