#include "platform/audio/WavFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace tamor_platform {

namespace {

// Little-endian fields of a byte block; reads past the end give 0 and are
// caught by the callers' size checks before they happen.
uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void PutU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, v);
    PutU16(p + 2, v >> 16);
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kHeaderBytes = 44;

}  // namespace

bool ParseWav(const uint8_t* bytes, std::size_t size, WavInfo* info, std::string* error) {
    *info = WavInfo();
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return Fail(error, "not a WAV file (no RIFF/WAVE header)");
    bool haveFmt = false, haveData = false;
    std::size_t pos = 12;
    // The RIFF size is not trusted (streaming writers leave it open); the
    // chunks are walked up to the real end.
    while (size - pos >= 8 && !(haveFmt && haveData)) {
        const uint8_t* head = bytes + pos;
        const uint32_t chunkSize = U32At(head + 4);
        pos += 8;
        const std::size_t left = size - pos;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (chunkSize < 16 || chunkSize > left) return Fail(error, "damaged WAV file: short format chunk");
            const uint8_t* f = bytes + pos;
            uint16_t format = U16At(f);
            if (format == kFormatExtensible) {
                // The sub-format's first two bytes name the coding.
                if (chunkSize < 40) return Fail(error, "damaged WAV file: short extensible format chunk");
                format = U16At(f + 24);
            }
            info->format = format;
            info->channels = U16At(f + 2);
            info->rate = static_cast<int>(U32At(f + 4) > 0x7fffffffu ? 0 : U32At(f + 4));
            info->bits = U16At(f + 14);
            const uint16_t blockAlign = U16At(f + 12);
            if (format != kFormatPcm) return Fail(error, "WAV file is not PCM (format " + std::to_string(format) + ")");
            if (info->bits != 16)
                return Fail(error, "WAV file has " + std::to_string(info->bits) + "-bit samples; only 16-bit is read");
            if (info->channels < 1 || info->channels > 16 || blockAlign != info->channels * 2)
                return Fail(error, "damaged WAV file: " + std::to_string(info->channels) + " channels, block size " +
                                       std::to_string(blockAlign));
            if (info->rate < 1 || info->rate > 768000)
                return Fail(error, "damaged WAV file: sample rate " + std::to_string(U32At(f + 4)));
            haveFmt = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (chunkSize > left)
                return Fail(error, "truncated WAV file: the data chunk holds " + std::to_string(chunkSize) +
                                       " bytes, " + std::to_string(left) + " are there");
            info->dataOffset = pos;
            info->dataBytes = chunkSize;
            haveData = true;
        } else if (chunkSize > left) {
            return Fail(error, "truncated WAV file: a chunk runs past the end");
        }
        pos += chunkSize;
        if (chunkSize % 2 && pos < size) ++pos;  // chunks are padded to even sizes
    }
    if (!haveFmt) return Fail(error, "damaged WAV file: no format chunk");
    if (!haveData) return Fail(error, "damaged WAV file: no data chunk");
    const std::size_t frame = static_cast<std::size_t>(info->channels) * 2;
    info->dataBytes -= info->dataBytes % frame;
    return true;
}

bool LoadWavFile(const std::string& path, PcmSound* sound, std::string* error) {
    *sound = PcmSound();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, path + ": " + std::strerror(errno));
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(error, path + ": read failed");
    WavInfo info;
    std::string why;
    if (!ParseWav(bytes.data(), bytes.size(), &info, &why)) return Fail(error, path + ": " + why);
    sound->rate = info.rate;
    sound->channels = info.channels;
    sound->samples.resize(info.dataBytes / 2);
    const uint8_t* p = bytes.data() + info.dataOffset;
    for (std::size_t i = 0; i < sound->samples.size(); ++i) sound->samples[i] = static_cast<int16_t>(U16At(p + 2 * i));
    return true;
}

WavWriter::~WavWriter() {
    if (file_) Close(nullptr);
}

bool WavWriter::Open(const std::string& path, int rate, int channels, std::string* error) {
    if (file_) Close(nullptr);
    failure_.clear();
    samples_ = 0;
    channels_ = channels;
    path_ = path;
    if (rate <= 0 || channels <= 0) return Fail(error, path + ": no sample rate or channels");
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return Fail(error, path + ": cannot create: " + std::strerror(errno));
    uint8_t h[kHeaderBytes] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    PutU16(h + 20, kFormatPcm);
    PutU16(h + 22, static_cast<uint32_t>(channels));
    PutU32(h + 24, static_cast<uint32_t>(rate));
    PutU32(h + 28, static_cast<uint32_t>(rate * channels * 2));
    PutU16(h + 32, static_cast<uint32_t>(channels * 2));
    PutU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) failure_ = path + ": write failed: " + std::strerror(errno);
    return true;
}

void WavWriter::Write(const int16_t* samples, std::size_t count) {
    if (!file_ || !failure_.empty() || count == 0) return;
    if ((samples_ + count) * 2 + kHeaderBytes - 8 > 0xffffffffu) {
        failure_ = path_ + ": longer than a WAV file can hold";
        return;
    }
    std::vector<uint8_t> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) PutU16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        failure_ = path_ + ": write failed: " + std::strerror(errno);
        return;
    }
    samples_ += count;
}

bool WavWriter::Close(std::string* error) {
    if (!file_) return Fail(error, "no WAV file open");
    const uint32_t dataBytes = static_cast<uint32_t>(samples_ * 2);
    uint8_t size[4];
    if (failure_.empty()) {
        PutU32(size, dataBytes + static_cast<uint32_t>(kHeaderBytes) - 8);
        if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file_) != 4)
            failure_ = path_ + ": header not completed: " + std::strerror(errno);
    }
    if (failure_.empty()) {
        PutU32(size, dataBytes);
        if (std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file_) != 4)
            failure_ = path_ + ": header not completed: " + std::strerror(errno);
    }
    if (std::fclose(file_) != 0 && failure_.empty()) failure_ = path_ + ": write failed: " + std::strerror(errno);
    file_ = nullptr;
    if (!failure_.empty()) return Fail(error, failure_);
    return true;
}

}  // namespace tamor_platform
