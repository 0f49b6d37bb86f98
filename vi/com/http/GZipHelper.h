#pragma once
// Gzip bodies of HTTP answers and zlib's one-call compression, over zlib.
#include <zlib.h>

#include <cstddef>
#include <functional>
#include <string>

namespace _tamor_vi {

// Decodes a gzip body while its bytes arrive and hands every decoded piece
// to a sink, so that a body of any size needs only a window in memory. The
// rules are Ungzip's: concatenated members, each checked (header, CRC,
// length); zero bytes after the last complete member are padding; a body
// that does not start with the gzip magic is handed on unchanged.
class GZipStream {
public:
    // The sink returns false to stop the decoding (a write failed).
    using Sink = std::function<bool(const unsigned char* data, size_t length)>;
    // limit: the most bytes handed to the sink (0: no limit). Decoding stops
    // at the first byte beyond it, so a small body that inflates to a huge
    // one costs no more than the limit.
    explicit GZipStream(Sink sink, long long limit = 0);
    ~GZipStream();
    GZipStream(const GZipStream&) = delete;
    GZipStream& operator=(const GZipStream&) = delete;

    // False once the body is damaged, passed the limit or the sink refused;
    // every later call is false too.
    bool Feed(const unsigned char* data, size_t length);
    // True when what was fed ends where a body may end (after a complete
    // member or its padding, or plain bytes); false when it was cut short
    // or failed before.
    bool Finish();
    // The decoding stopped because the body passed the limit.
    bool TooLarge() const { return tooLarge_; }
    long long Produced() const { return produced_; }

private:
    enum State { kStart, kPlain, kMember, kBetween, kPadding, kFailed };
    bool Hand(const unsigned char* data, size_t length);
    bool Inflate(const unsigned char* data, size_t length);
    bool Fail();

    Sink sink_;
    long long limit_;
    long long produced_ = 0;
    bool tooLarge_ = false;
    State state_ = kStart;
    std::string head_;  // the first byte while the magic is undecided
    z_stream zs_{};
    bool zsReady_ = false;
};

// Inflates zlib streams whose inflated size is known, one after another,
// with one inflate state: reset between streams instead of made and freed
// for each, and each stream inflated in a single call so that zlib keeps no
// copy of the output's end in a window (uncompress does both for every
// stream).
class ZlibInflater {
public:
    ZlibInflater() = default;
    ~ZlibInflater();
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    // Inflates the stream in src into dest. 1 when the stream is valid,
    // complete and gives exactly destLength bytes (bytes after its end are
    // not looked at, as uncompress does); 0 for a damaged or cut stream, one
    // of any other length, bad arguments, or when zlib's state cannot be
    // made.
    int InflateExact(unsigned char* dest, unsigned long destLength, const unsigned char* src, unsigned long srcLength);

private:
    z_stream zs_{};
    bool ready_ = false;
};

class GZipHelper {
public:
    // Decodes the concatenated gzip members in data[0, length). Data that does
    // not start with the gzip magic is handed back unchanged. On success *out
    // is a new engine-allocator block (VFREE) holding *outLength bytes and one
    // zero byte after them. Returns 0 for bad arguments, exhausted memory, or a
    // damaged stream (bad header, inflate error, truncation, CRC or length
    // mismatch): a damaged body is never handed on as if it were whole.
    // Zero bytes after the last complete, verified member are padding and
    // accepted. A body that would decode to more than the decoded-size limit
    // fails like a damaged one.
    static int Ungzip(const unsigned char* data, int length, void** out, unsigned* outLength);
    // Ungzip with a limit of its own (below 1: the process-wide one); when
    // the body is refused for passing it, *tooLarge (may be null) is set.
    static int Ungzip(const unsigned char* data, int length, void** out, unsigned* outLength, long long limit,
                      bool* tooLarge);

    // The most bytes Ungzip hands back (512 MiB unless set): a small answer
    // can inflate to any size. Process-wide; values below 1 restore the
    // default.
    static void SetMaxDecodedSize(long long bytes);
    static long long GetMaxDecodedSize();
    enum : long long { kDefaultMaxDecodedSize = 512LL * 1024 * 1024 };

    // zlib's uncompress and compress; 1 when zlib reports success.
    static int Uncompress(unsigned char* dest, unsigned long* destLength, const unsigned char* src,
                          unsigned long srcLength);
    static int Compress(unsigned char* dest, unsigned long* destLength, const unsigned char* src,
                        unsigned long srcLength);
};

}  // namespace _tamor_vi
