/*
 * Decodes HTTP bodies that may or may not be gzip, and wraps zlib's own format for whole buffers.
 * GZipStream takes a body in pieces of any size: the first two bytes choose between passing it on
 * unchanged and inflating it, and output goes through Hand, which enforces the size limit before
 * calling the sink. Feed is called for the pieces in order and Finish once at the end, as only
 * Finish can tell that a gzip body was cut short. Ungzip runs that stream over one buffer and
 * collects the result in an OutBuffer. ZlibInflater keeps one zlib state across calls.
 */
#include "vi/com/http/GZipHelper.h"

#include "vi/vos/vsi/VMem.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

namespace _tamor_vi {

namespace {

constexpr size_t kWindow = 4096;
constexpr size_t kGrowStep = 1024;

// Process-wide cap on decoded size. Ungzip reads it once at its start, so a change affects later
// calls and not one already running.
std::atomic<long long> g_maxDecoded{GZipHelper::kDefaultMaxDecodedSize};

// Output buffer from the engine allocator; one zero byte always follows the
// data so that callers may read a text body as a C string.
struct OutBuffer {
    unsigned char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    // Starts with 1024 data bytes plus the zero byte, so even an empty body yields a valid empty
    // string.
    bool Init() {
        data = static_cast<unsigned char*>(VMALLOC(kGrowStep + 1));
        if (!data) return false;
        std::memset(data, 0, kGrowStep + 1);
        capacity = kGrowStep + 1;
        return true;
    }
    // Room for `need` bytes of data plus the zero byte. The buffer at least
    // doubles, so a large body costs a few copies, not one per kilobyte.
    bool Reserve(size_t need) {
        // Strictly less, because the zero byte needs a place too. With a capacity of 1025, need
        // 1024 fits; need 1025 computes 2049, which doubling raises to 2050. Capacity stops at
        // INT_MAX, and a need that does not fit under it fails.
        if (need < capacity) return true;
        size_t newCap = (need / kGrowStep + 1) * kGrowStep + 1;
        if (newCap < 2 * capacity) newCap = 2 * capacity;
        if (newCap > static_cast<size_t>(INT_MAX)) newCap = static_cast<size_t>(INT_MAX);
        if (newCap <= need) return false;
        void* p = VREALLOC(data, newCap);
        // On failure data still holds the old pointer, which the caller releases through Free.
        if (!p) return false;
        data = static_cast<unsigned char*>(p);
        // Clearing the new tail keeps the bytes after the data zero, so the terminator never has
        // to be written.
        std::memset(data + capacity, 0, newCap - capacity);
        capacity = newCap;
        return true;
    }
    void Free() {
        VFREE(data);
        data = nullptr;
    }
};

}  // namespace

GZipStream::GZipStream(Sink sink, long long limit) : sink_(std::move(sink)), limit_(limit > 0 ? limit : 0) {}

GZipStream::~GZipStream() {
    if (zsReady_) inflateEnd(&zs_);
}

// Failure is final: later Feed calls return false at once, and Finish does too.
bool GZipStream::Fail() {
    state_ = kFailed;
    return false;
}

// Hands decoded (or plain) bytes on, stopping at the limit.
bool GZipStream::Hand(const unsigned char* data, size_t length) {
    if (length == 0) return true;
    // Comparing with what is left avoids overflowing a sum. With a limit of 10 and 8 produced, 2
    // more bytes pass; 3 are refused as a whole and none reach the sink. A limit of 0 means no
    // limit.
    if (limit_ > 0 && static_cast<long long>(length) > limit_ - produced_) {
        tooLarge_ = true;
        return Fail();
    }
    produced_ += static_cast<long long>(length);
    return sink_(data, length) || Fail();
}

bool GZipStream::Feed(const unsigned char* data, size_t length) {
    if (state_ == kFailed) return false;
    if (length == 0) return true;
    if (!data) return Fail();
    if (state_ == kStart) {
        // Two bytes tell whether the body is gzip at all.
        if (head_.empty() && length < 2) {
            head_.assign(reinterpret_cast<const char*>(data), length);
            return true;
        }
        std::string first = head_;
        head_.clear();
        const size_t take = 2 - first.size();
        first.append(reinterpret_cast<const char*>(data), take);
        const unsigned char* rest = data + take;
        const size_t restLength = length - take;
        const bool magic = static_cast<unsigned char>(first[0]) == 0x1F && static_cast<unsigned char>(first[1]) == 0x8B;
        if (!magic) {
            state_ = kPlain;
            // The two examined bytes belong to the body, so they go out before the rest.
            return Hand(reinterpret_cast<const unsigned char*>(first.data()), first.size()) && Hand(rest, restLength);
        }
        // 16 + 15: zlib reads and checks the gzip header and trailer.
        if (inflateInit2(&zs_, 16 + 15) != Z_OK) return Fail();
        // Set only after a successful init, since the destructor calls inflateEnd on the strength
        // of it.
        zsReady_ = true;
        state_ = kMember;
        return Inflate(reinterpret_cast<const unsigned char*>(first.data()), first.size()) && Inflate(rest, restLength);
    }
    if (state_ == kPlain) return Hand(data, length);
    return Inflate(data, length);
}

// Inflates one piece, which may end inside a member, contain several members or carry padding. The
// zlib state and state_ hold the position between calls.
bool GZipStream::Inflate(const unsigned char* data, size_t length) {
    unsigned char window[4 * kWindow];
    while (length > 0) {
        if (state_ == kPadding || state_ == kBetween) {
            // After a member: zero bytes are padding to the end; anything
            // else must start the next member.
            if (state_ == kPadding || data[0] == 0) {
                // Once padding has begun, a non-zero byte fails the stream, also when it arrives
                // in a later piece.
                for (size_t i = 0; i < length; ++i)
                    if (data[i] != 0) return Fail();
                state_ = kPadding;
                return true;
            }
            if (inflateReset(&zs_) != Z_OK) return Fail();
            state_ = kMember;
        }
        // avail_in is a uInt, so larger pieces go in by steps of at most 2^30 bytes.
        const uInt in = static_cast<uInt>(length < (1u << 30) ? length : (1u << 30));
        zs_.next_in = const_cast<Bytef*>(data);
        zs_.avail_in = in;
        int rc = Z_OK;
        do {
            zs_.next_out = window;
            zs_.avail_out = sizeof window;
            rc = inflate(&zs_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Fail();
            // A full window may mean that zlib holds more output, so the loop goes on even without
            // input. If there was none, the extra call returns Z_BUF_ERROR with no input left,
            // which is not a failure.
            if (!Hand(window, sizeof window - zs_.avail_out)) return false;
        } while (rc == Z_OK && (zs_.avail_in > 0 || zs_.avail_out == 0));
        // A member can end before the input does: if 60 of 100 bytes were used, the remaining 40
        // are examined at the top of the loop as padding or a new member.
        const size_t used = in - zs_.avail_in;
        data += used;
        length -= used;
        if (rc == Z_STREAM_END) {
            state_ = kBetween;
        } else if (rc == Z_BUF_ERROR && zs_.avail_in > 0) {
            return Fail();
        }
    }
    return true;
}

bool GZipStream::Finish() {
    if (state_ == kStart) {
        // Fewer than two bytes in all: plain.
        std::string first;
        first.swap(head_);
        state_ = kPlain;
        return Hand(reinterpret_cast<const unsigned char*>(first.data()), first.size());
    }
    // A stream still inside a member was cut off, so it counts as failed even though its output
    // has already reached the sink.
    return state_ == kPlain || state_ == kBetween || state_ == kPadding;
}

int GZipHelper::Ungzip(const unsigned char* data, int length, void** out, unsigned* outLength) {
    return Ungzip(data, length, out, outLength, 0, nullptr);
}

int GZipHelper::Ungzip(const unsigned char* data, int length, void** out, unsigned* outLength, long long limit,
                       bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    if (!data || length < 1 || !out || !outLength) return 0;
    *out = nullptr;
    *outLength = 0;
    OutBuffer buf;
    if (!buf.Init()) return 0;
    const long long max = GetMaxDecodedSize();
    GZipStream stream(
        [&buf](const unsigned char* piece, size_t n) {
            if (!buf.Reserve(buf.length + n)) return false;
            std::memcpy(buf.data + buf.length, piece, n);
            buf.length += n;
            return true;
        },
        limit > 0 && limit < max ? limit : max);
    // The sink writes into buf by reference, so buf has to outlive the stream. On success the
    // buffer passes to the caller; on failure it is freed and the outputs stay null and 0.
    const bool ok = stream.Feed(data, static_cast<size_t>(length)) && stream.Finish();
    if (tooLarge) *tooLarge = stream.TooLarge();
    if (!ok) {
        buf.Free();
        return 0;
    }
    *out = buf.data;
    *outLength = static_cast<unsigned>(buf.length);
    return 1;
}

void GZipHelper::SetMaxDecodedSize(long long bytes) {
    g_maxDecoded = bytes > 0 ? bytes : static_cast<long long>(kDefaultMaxDecodedSize);
}

long long GZipHelper::GetMaxDecodedSize() {
    long long v = g_maxDecoded.load();
    // The result's length is an int further on.
    return v < INT_MAX - 16 ? v : INT_MAX - 16;
}

int GZipHelper::Uncompress(unsigned char* dest, unsigned long* destLength, const unsigned char* src,
                           unsigned long srcLength) {
    if (!dest || !destLength || !src) return 0;
    // destLength is the room in dest on entry and the length zlib reports on return, also written
    // when the call fails.
    uLongf n = *destLength;
    int rc = uncompress(dest, &n, src, srcLength);
    *destLength = n;
    return rc == Z_OK ? 1 : 0;
}

ZlibInflater::~ZlibInflater() {
    if (ready_) inflateEnd(&zs_);
}

// Succeeds only if the stream ends and fills dest completely: 8 decoded bytes for a destLength of
// 10 return 0. dest may be partly written on failure. The zlib state is set up once and reset for
// each later call, which also clears the effects of an earlier failed stream.
int ZlibInflater::InflateExact(unsigned char* dest, unsigned long destLength, const unsigned char* src,
                               unsigned long srcLength) {
    if (!dest || !src || destLength > UINT_MAX || srcLength > UINT_MAX) return 0;
    if (!ready_) {
        zs_ = z_stream{};
        if (inflateInit(&zs_) != Z_OK) return 0;
        ready_ = true;
    } else if (inflateReset(&zs_) != Z_OK) {
        return 0;
    }
    zs_.next_in = const_cast<Bytef*>(src);
    zs_.avail_in = static_cast<uInt>(srcLength);
    zs_.next_out = dest;
    zs_.avail_out = static_cast<uInt>(destLength);
    // A stream that wants more room than dest, or more input than src,
    // stops with Z_BUF_ERROR; one that ends early leaves room unfilled.
    const int rc = inflate(&zs_, Z_FINISH);
    return rc == Z_STREAM_END && zs_.avail_out == 0 ? 1 : 0;
}

// Output is in zlib format, not gzip. Returns 0 when dest is too small; compressBound(srcLength)
// bytes are enough.
int GZipHelper::Compress(unsigned char* dest, unsigned long* destLength, const unsigned char* src,
                         unsigned long srcLength) {
    if (!dest || !destLength || !src) return 0;
    uLongf n = *destLength;
    int rc = compress(dest, &n, src, srcLength);
    *destLength = n;
    return rc == Z_OK ? 1 : 0;
}

}  // namespace _tamor_vi
