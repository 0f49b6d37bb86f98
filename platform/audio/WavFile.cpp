#include "platform/audio/WavFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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

bool WavFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kHeaderBytes = 44;
// Data sizes that writers who stream leave in the header.
constexpr uint32_t kStreamingSize = 0x7ffff000u;
constexpr uint32_t kUnknownSize = 0xffffffffu;
// What is read at once: blocks of samples.
constexpr std::size_t kReadFrames = 16 * 1024;
constexpr uint64_t kNoPosition = ~uint64_t{0};

uint64_t Tell(std::FILE* f) {
    const long at = std::ftell(f);
    return at < 0 ? kNoPosition : static_cast<uint64_t>(at);
}

}  // namespace

namespace {

// Where the walk over the chunks reads from: a block of bytes, or a file
// that may be a stream (a pipe), which is then skipped by reading.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // Exactly n bytes; false at the end.
    virtual bool Read(uint8_t* p, std::size_t n) = 0;
    // Past n bytes; false when fewer are there.
    virtual bool Skip(uint64_t n) = 0;
    // The bytes after the current position, or kNoPosition for a stream.
    virtual uint64_t Left() const = 0;
    // The bytes read or skipped so far.
    virtual uint64_t Position() const = 0;
};

class BytesSource : public ChunkSource {
public:
    BytesSource(const uint8_t* b, std::size_t have, uint64_t size) : b_(b), have_(have), size_(size) {}
    bool Read(uint8_t* p, std::size_t n) override {
        if (n > have_ - std::min<uint64_t>(pos_, have_)) return false;
        std::memcpy(p, b_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool Skip(uint64_t n) override {
        if (n > size_ - pos_) return false;
        pos_ += n;
        return true;
    }
    uint64_t Left() const override { return size_ - pos_; }
    uint64_t Position() const override { return pos_; }

private:
    const uint8_t* b_;
    std::size_t have_;
    uint64_t size_, pos_ = 0;
};

class FileSource : public ChunkSource {
public:
    // size: the file's size, or kNoPosition for a stream.
    FileSource(std::FILE* f, uint64_t size) : f_(f), size_(size) {}
    bool Read(uint8_t* p, std::size_t n) override {
        const std::size_t got = std::fread(p, 1, n, f_);
        pos_ += got;
        return got == n;
    }
    bool Skip(uint64_t n) override {
        if (size_ != kNoPosition) {
            if (n > size_ - std::min(pos_, size_) || n > static_cast<uint64_t>(LONG_MAX) ||
                std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0)
                return false;
            pos_ += n;
            return true;
        }
        uint8_t block[4096];
        while (n > 0) {
            const std::size_t step = static_cast<std::size_t>(std::min<uint64_t>(n, sizeof block));
            if (!Read(block, step)) return false;
            n -= step;
        }
        return true;
    }
    uint64_t Left() const override { return size_ == kNoPosition ? kNoPosition : size_ - std::min(pos_, size_); }
    uint64_t Position() const override { return pos_; }
    bool Failed() const { return std::ferror(f_) != 0; }

private:
    std::FILE* f_;
    uint64_t size_, pos_ = 0;
};

// The format chunk's first 16 bytes (40 when extensible) into *info.
bool ParseFormat(const uint8_t* f, uint32_t chunkSize, WavInfo* info, std::string* error) {
    uint16_t format = U16At(f);
    if (format == kFormatExtensible) {
        // The sub-format's first two bytes name the coding.
        if (chunkSize < 40) return WavFail(error, "damaged WAV file: short extensible format chunk");
        format = U16At(f + 24);
    }
    info->format = format;
    info->channels = U16At(f + 2);
    info->rate = static_cast<int>(U32At(f + 4) > 0x7fffffffu ? 0 : U32At(f + 4));
    info->bits = U16At(f + 14);
    const uint16_t blockAlign = U16At(f + 12);
    if (format != kFormatPcm) return WavFail(error, "WAV file is not PCM (format " + std::to_string(format) + ")");
    if (info->bits != 16)
        return WavFail(error, "WAV file has " + std::to_string(info->bits) + "-bit samples; only 16-bit is read");
    if (info->channels < 1 || info->channels > 16 || blockAlign != info->channels * 2)
        return WavFail(error, "damaged WAV file: " + std::to_string(info->channels) + " channels, block size " +
                                  std::to_string(blockAlign));
    if (info->rate < 1 || info->rate > 768000)
        return WavFail(error, "damaged WAV file: sample rate " + std::to_string(U32At(f + 4)));
    return true;
}

// Whether the bytes after a data chunk of size 0 are another chunk (an
// empty recording with its tags) rather than samples: a tag of letters,
// digits, blanks or '_' and a size a tag chunk could have. Quiet samples
// (near zero) are never read as one.
bool ChunkHeadFollows(const uint8_t* head) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = head[i];
        const bool tagByte =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_';
        if (!tagByte) return false;
    }
    return U32At(head + 4) < (1u << 24);
}

// Walks the chunks up to the first sample: the format chunk (exactly one)
// and the data chunk; every other chunk is skipped, whatever its size.
// *dataAt is where the samples begin (the walk may have looked past it).
bool WalkChunks(ChunkSource* src, WavInfo* info, uint64_t* dataAt, std::string* error) {
    *info = WavInfo();
    uint8_t riff[12];
    if (!src->Read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return WavFail(error, "not a WAV file (no RIFF/WAVE header)");
    bool haveFmt = false;
    const uint32_t riffSize = U32At(riff + 4);
    // Chunks are padded to even sizes with a zero byte, which some writers
    // leave out: a byte that is not zero is then the first of the next
    // chunk's tag. The pad of the last chunk may be missing too.
    int carried = -1;
    auto skipPad = [&](uint32_t chunkSize) {
        uint8_t pad = 0;
        if (chunkSize % 2 && src->Read(&pad, 1) && pad != 0) carried = pad;
    };
    // The RIFF size is not trusted (streaming writers leave it open); the
    // chunks are walked up to the real end.
    for (;;) {
        uint8_t head[8];
        if (carried >= 0) head[0] = static_cast<uint8_t>(carried);
        const bool haveHead = carried >= 0 ? src->Read(head + 1, 7) : src->Read(head, 8);
        carried = -1;
        if (!haveHead) break;
        const uint32_t chunkSize = U32At(head + 4);
        const uint64_t left = src->Left();
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (haveFmt) return WavFail(error, "damaged WAV file: two format chunks");
            uint8_t f[40] = {};
            const uint32_t take = std::min<uint32_t>(chunkSize, sizeof f);
            if (chunkSize < 16 || !src->Read(f, take)) return WavFail(error, "damaged WAV file: short format chunk");
            if (!ParseFormat(f, chunkSize, info, error)) return false;
            if (!src->Skip(chunkSize - take)) return WavFail(error, "damaged WAV file: short format chunk");
            skipPad(chunkSize);
            haveFmt = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFmt) return WavFail(error, "damaged WAV file: no format chunk");
            // Writers that stream cannot know the size: they leave a mark
            // (0x7ffff000, 0xFFFFFFFF), and the samples run to the end of
            // the input; under a RIFF size that is such a mark, the data
            // size is a guess the input may fall short of. Any other data
            // size was filled in by a writer that knew it,
            // whatever the RIFF size says (some fill in only the data size,
            // leaving 0 or 36 there): fewer bytes are a recording cut
            // short, refused from a file as from a pipe rather than heard as
            // another command.
            const bool mark = chunkSize == kStreamingSize || chunkSize == kUnknownSize;
            const bool guess = !mark && riffSize >= kStreamingSize;
            const bool open = mark || (guess && left != kNoPosition && chunkSize > left);
            info->held = !mark && !guess;
            if (info->held && left != kNoPosition && chunkSize > left)
                return WavFail(error, "truncated WAV file: the data chunk holds " + std::to_string(left) + " of its " +
                                          std::to_string(chunkSize) + " bytes");
            *dataAt = src->Position();
            // A recorder writes its header with the sizes 0 and fills them
            // in when it stops: samples after a data size of 0 are a
            // recording that was never finished (the recorder killed), cut
            // like any other, not silence.
            if (info->held && chunkSize == 0) {
                uint8_t next[8];
                const uint64_t before = src->Position();
                const bool whole = src->Read(next, sizeof next);
                const bool follows = left != kNoPosition ? left > 0 : src->Position() > before;
                if (follows && !(whole && ChunkHeadFollows(next)))
                    return WavFail(error,
                                   "truncated WAV file: its data size is 0 but samples follow it (a recording whose "
                                   "header was never filled in)");
            }
            info->toEnd = open && left == kNoPosition;
            info->dataBytes = static_cast<std::size_t>(!open ? chunkSize : info->toEnd ? 0 : left);
            const std::size_t frame = static_cast<std::size_t>(info->channels) * 2;
            info->dataBytes -= info->dataBytes % frame;
            return true;
        } else if (!src->Skip(chunkSize)) {
            return WavFail(error, "truncated WAV file: a chunk runs past the end");
        } else {
            skipPad(chunkSize);
        }
    }
    if (!haveFmt) return WavFail(error, "damaged WAV file: no format chunk");
    return WavFail(error, "damaged WAV file: no data chunk");
}

}  // namespace

bool ParseWav(const uint8_t* bytes, std::size_t size, WavInfo* info, std::string* error) {
    return ParseWavHead(bytes, size, size, info, error);
}

bool ParseWavHead(const uint8_t* bytes, std::size_t have, uint64_t fileSize, WavInfo* info, std::string* error) {
    if (have > fileSize) have = static_cast<std::size_t>(fileSize);
    if (!bytes) {
        *info = WavInfo();
        return WavFail(error, "not a WAV file (no RIFF/WAVE header)");
    }
    BytesSource src(bytes, have, fileSize);
    uint64_t dataAt = 0;
    if (!WalkChunks(&src, info, &dataAt, error)) return false;
    info->dataOffset = static_cast<std::size_t>(dataAt);
    return true;
}

WavReader::~WavReader() { Close(); }

bool WavReader::Open(const std::string& path, std::string* error) {
    Close();
    path_ = path;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return WavFail(error, path + ": " + std::strerror(errno));
    // A pipe or a terminal cannot seek: it is read once, to its end.
    uint64_t fileSize = kNoPosition;
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        fileSize = Tell(file_);
        if (fileSize == kNoPosition || std::fseek(file_, 0, SEEK_SET) != 0) {
            Close();
            return WavFail(error, path + ": read failed: " + std::strerror(errno));
        }
    }
    stream_ = fileSize == kNoPosition;
    FileSource src(file_, fileSize);
    std::string why;
    uint64_t dataAt = 0;
    const bool ok = WalkChunks(&src, &info_, &dataAt, &why);
    if (src.Failed()) {
        Close();
        return WavFail(error, path + ": read failed: " + std::strerror(errno));
    }
    if (!ok) {
        Close();
        return WavFail(error, path + ": " + why);
    }
    info_.dataOffset = static_cast<std::size_t>(dataAt);
    left_ = info_.toEnd ? ~uint64_t{0} : info_.dataBytes;
    read_ = false;
    return true;
}

bool WavReader::Rewind(std::string* error) {
    if (!file_) return WavFail(error, path_ + ": not open");
    if (stream_) {
        if (!read_) return true;
        return WavFail(error, path_ + ": a stream cannot be read a second time");
    }
    if (std::fseek(file_, static_cast<long>(info_.dataOffset), SEEK_SET) != 0)
        return WavFail(error, path_ + ": read failed: " + std::strerror(errno));
    left_ = info_.dataBytes;
    return true;
}

bool WavReader::Read(std::size_t maxFrames, std::vector<int16_t>* out, std::string* error) {
    out->clear();
    if (!file_) return WavFail(error, path_ + ": not open");
    read_ = true;
    const std::size_t frameBytes = static_cast<std::size_t>(info_.channels) * 2;
    const std::size_t bytes = std::min<uint64_t>(left_, static_cast<uint64_t>(maxFrames) * frameBytes);
    buffer_.resize(bytes);
    const std::size_t got = std::fread(buffer_.data(), 1, bytes, file_);
    if (got < bytes && std::ferror(file_)) return WavFail(error, path_ + ": read failed: " + std::strerror(errno));
    // A filled-in data size that the file or stream does not hold is a
    // cut recording; with a streaming mark the input ends where it ends
    // (a file that shrank under the reader too).
    const bool cut = info_.held;
    if (got < bytes && cut)
        return WavFail(error, path_ + ": truncated WAV file: the data chunk holds " +
                                  std::to_string(info_.dataBytes - left_ + got) + " of its " +
                                  std::to_string(info_.dataBytes) + " bytes");
    left_ = got < bytes ? 0 : left_ - bytes;
    const std::size_t whole = got - got % frameBytes;
    out->resize(whole / 2);
    for (std::size_t i = 0; i < out->size(); ++i) (*out)[i] = static_cast<int16_t>(U16At(buffer_.data() + 2 * i));
    return true;
}

void WavReader::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    left_ = 0;
    stream_ = read_ = false;
}

bool LoadWavFile(const std::string& path, PcmSound* sound, std::string* error) {
    *sound = PcmSound();
    WavReader r;
    if (!r.Open(path, error)) return false;
    sound->rate = r.info().rate;
    sound->channels = r.info().channels;
    sound->samples.reserve(r.info().dataBytes / 2);
    std::vector<int16_t> block;
    do {
        if (!r.Read(kReadFrames, &block, error)) return false;
        sound->samples.insert(sound->samples.end(), block.begin(), block.end());
    } while (!block.empty());
    return true;
}

bool WavMonoReader::Open(const std::string& path, int rate, std::string* error) {
    rate_ = rate;
    return wav_.Open(path, error) && Rewind(error);
}

bool WavMonoReader::Rewind(std::string* error) {
    pending_.clear();
    at_ = 0;
    ended_ = false;
    return wav_.Rewind(error) && resampler_.Start(wav_.info().rate, wav_.info().channels, rate_, error);
}

bool WavMonoReader::Read(std::size_t n, std::vector<int16_t>* out, std::string* error) {
    out->clear();
    std::vector<int16_t> block;
    while (pending_.size() - at_ < n && !ended_) {
        if (at_ > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at_));
            at_ = 0;
        }
        if (!wav_.Read(kReadFrames, &block, error)) return false;
        if (block.empty()) {
            ended_ = true;
            if (!resampler_.Finish(&pending_, error)) return false;
        } else if (!resampler_.Feed(block.data(), block.size() / static_cast<std::size_t>(wav_.info().channels),
                                    &pending_, error)) {
            return false;
        }
    }
    const std::size_t take = std::min(n, pending_.size() - at_);
    out->assign(pending_.begin() + static_cast<std::ptrdiff_t>(at_),
                pending_.begin() + static_cast<std::ptrdiff_t>(at_ + take));
    at_ += take;
    return true;
}

WavWriter::~WavWriter() {
    if (IsOpen()) Close(nullptr);
}

bool WavWriter::Open(const std::string& path, int rate, int channels, std::string* error) {
    if (IsOpen()) Close(nullptr);
    failure_.clear();
    samples_ = 0;
    channels_ = channels;
    path_ = path;
    if (rate <= 0 || channels <= 0) return WavFail(error, path + ": no sample rate or channels");
    if (!file_.Begin(path)) return WavFail(error, path + ": cannot create: " + file_.Reason());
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
    if (!file_.Write(h, sizeof h)) failure_ = path + ": write failed: " + std::strerror(errno);
    return true;
}

void WavWriter::Write(const int16_t* samples, std::size_t count) {
    if (!IsOpen() || !failure_.empty() || count == 0) return;
    if ((samples_ + count) * 2 + kHeaderBytes - 8 > 0xffffffffu) {
        failure_ = path_ + ": longer than a WAV file can hold";
        return;
    }
    std::vector<uint8_t> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) PutU16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
    if (!file_.Write(bytes.data(), bytes.size())) {
        failure_ = path_ + ": write failed: " + std::strerror(errno);
        return;
    }
    samples_ += count;
}

bool WavWriter::Close(std::string* error) {
    if (!IsOpen()) return WavFail(error, "no WAV file open");
    const uint32_t dataBytes = static_cast<uint32_t>(samples_ * 2);
    uint8_t size[4];
    std::FILE* f = file_.Stream();
    if (failure_.empty()) {
        PutU32(size, dataBytes + static_cast<uint32_t>(kHeaderBytes) - 8);
        if (std::fseek(f, 4, SEEK_SET) != 0 || std::fwrite(size, 1, 4, f) != 4)
            failure_ = path_ + ": header not completed: " + std::strerror(errno);
    }
    if (failure_.empty()) {
        PutU32(size, dataBytes);
        if (std::fseek(f, 40, SEEK_SET) != 0 || std::fwrite(size, 1, 4, f) != 4)
            failure_ = path_ + ": header not completed: " + std::strerror(errno);
    }
    if (!failure_.empty()) {
        file_.Abandon();
        return WavFail(error, failure_);
    }
    if (!file_.Commit()) {
        failure_ = path_ + ": write failed: " + file_.Reason();
        return WavFail(error, failure_);
    }
    return true;
}

}  // namespace tamor_platform
