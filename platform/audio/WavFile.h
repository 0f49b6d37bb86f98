#pragma once
// WAV files of 16-bit PCM: reading (every count checked against the bytes
// that are there) and a writer that streams samples and completes the
// header when closed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/audio/PcmSound.h"

namespace tamor_platform {

struct WavInfo {
    int format = 0;  // 1 for PCM
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::size_t dataOffset = 0;  // the first sample byte
    std::size_t dataBytes = 0;   // whole frames only
};

// Reads the RIFF/WAVE layout of a file's bytes: the "fmt " chunk and where
// the "data" chunk lies. Only 16-bit PCM is taken. False with the reason in
// *error for anything else, or when a chunk runs past the end.
bool ParseWav(const uint8_t* bytes, std::size_t size, WavInfo* info, std::string* error);

// Loads a whole 16-bit PCM WAV file. The reason starts with the path.
bool LoadWavFile(const std::string& path, PcmSound* sound, std::string* error);

// Writes a 16-bit PCM WAV file as samples arrive; the sizes in the header are
// filled in by Close. Anything that fails leaves the writer failed, with the
// reason kept for Close.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or replaces) the file and writes a header with zero sizes.
    bool Open(const std::string& path, int rate, int channels, std::string* error);
    bool IsOpen() const { return file_ != nullptr; }
    // Appends interleaved samples.
    void Write(const int16_t* samples, std::size_t count);
    // Completes the header and closes the file; false with the reason when
    // any write failed or the file would pass the 4 GB the format can hold.
    bool Close(std::string* error);
    uint64_t SamplesWritten() const { return samples_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string failure_;
    uint64_t samples_ = 0;
    int channels_ = 1;
};

}  // namespace tamor_platform
