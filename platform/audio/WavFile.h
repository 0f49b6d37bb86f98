#pragma once
// WAV files of 16-bit PCM: reading (every count checked against the bytes
// that are there) and a writer that streams samples and completes the
// header when closed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/PcmSound.h"
#include "platform/audio/Resampler.h"
#include "platform/file/FileReplacer.h"

namespace tamor_platform {

struct WavInfo {
    int format = 0;  // 1 for PCM
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::size_t dataOffset = 0;  // the first sample byte
    std::size_t dataBytes = 0;   // whole frames only
    bool toEnd = false;          // a stream with an open data size: read to its end (dataBytes 0)
    bool held = false;           // a filled-in data size (no streaming mark): fewer bytes are a cut recording
};

// Reads the RIFF/WAVE layout of a file's bytes: the "fmt " chunk and where
// the "data" chunk lies. Only 16-bit PCM is taken. A data size that writers
// who stream leave (0x7ffff000, 0xFFFFFFFF, or more than the file holds
// under a RIFF size that is such a mark) means the samples run to the end of
// the file; any other is held to, whatever the RIFF size says. False with
// the reason in *error for anything else, or when a chunk runs past the end
// (a cut file, whatever chunks follow the cut). A chunk of odd size may lack
// its pad byte.
bool ParseWav(const uint8_t* bytes, std::size_t size, WavInfo* info, std::string* error);
// The same from the first `have` bytes of a file of fileSize bytes: the
// chunk heads before the samples must lie in them (other chunks are skipped
// by their sizes). Exactly one format chunk is taken.
bool ParseWavHead(const uint8_t* bytes, std::size_t have, uint64_t fileSize, WavInfo* info, std::string* error);

// A 16-bit PCM WAV file read block by block; chunks of any size before the
// samples are skipped. A stream (a pipe such as /dev/stdin) is read once, to
// its end. Reasons start with the path.
class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Opens the file and reads its header; the next Read gives the first
    // samples.
    bool Open(const std::string& path, std::string* error);
    const WavInfo& info() const { return info_; }
    // Up to maxFrames frames of interleaved samples into *out; empty at the
    // end of the samples.
    bool Read(std::size_t maxFrames, std::vector<int16_t>* out, std::string* error);
    // Back to the first sample; a stream only before its first Read.
    bool Rewind(std::string* error);
    void Close();
    bool IsStream() const { return stream_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    WavInfo info_;
    uint64_t left_ = 0;  // sample bytes not yet read
    bool stream_ = false, read_ = false;
    std::vector<uint8_t> buffer_;
};

// Loads a whole 16-bit PCM WAV file. The reason starts with the path.
bool LoadWavFile(const std::string& path, PcmSound* sound, std::string* error);

// A 16-bit PCM WAV file of any rate and channel count read block by block
// as mono at one rate (MonoResampler): what a recogniser of 8 kHz mono
// takes from a recording of 16 or 44.1 kHz stereo.
class WavMonoReader {
public:
    bool Open(const std::string& path, int rate, std::string* error);
    const WavInfo& info() const { return wav_.info(); }
    // Up to n samples into *out (n unless the file ends); empty at the end.
    bool Read(std::size_t n, std::vector<int16_t>* out, std::string* error);
    bool Rewind(std::string* error);

private:
    WavReader wav_;
    MonoResampler resampler_;
    int rate_ = 0;
    std::vector<int16_t> pending_;  // converted, not yet handed out from at_ on
    std::size_t at_ = 0;
    bool ended_ = false;
};

// Writes a 16-bit PCM WAV file as samples arrive; the sizes in the header are
// filled in by Close. The file is written beside its name and put in place
// by Close only when whole (a FIFO or a device named is refused). Anything
// that fails leaves the writer failed, with the reason kept for Close.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or replaces) the file and writes a header with zero sizes.
    bool Open(const std::string& path, int rate, int channels, std::string* error);
    bool IsOpen() const { return file_.Stream() != nullptr; }
    // Appends interleaved samples.
    void Write(const int16_t* samples, std::size_t count);
    // Completes the header and closes the file; false with the reason when
    // any write failed or the file would pass the 4 GB the format can hold.
    bool Close(std::string* error);
    // Drops what was written; a file already at the path stays as it was.
    void Abandon() { file_.Abandon(); }
    uint64_t SamplesWritten() const { return samples_; }

private:
    FileReplacer file_;
    std::string path_;
    std::string failure_;
    uint64_t samples_ = 0;
    int channels_ = 1;
};

}  // namespace tamor_platform
