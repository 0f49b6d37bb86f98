#include "vi/com/http/GZipHelper.h"

#include "vi/vos/vsi/VMem.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace _tamor_vi {

namespace {

constexpr size_t kWindow = 4096;  // input window and output piece
constexpr size_t kGrowStep = 1024;

std::atomic<long long> g_maxDecoded{GZipHelper::kDefaultMaxDecodedSize};

// Output buffer from the engine allocator; one zero byte always follows the
// data so that callers may read a text body as a C string.
struct OutBuffer {
    unsigned char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;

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
        if (need < capacity) return true;
        size_t newCap = (need / kGrowStep + 1) * kGrowStep + 1;
        if (newCap < 2 * capacity) newCap = 2 * capacity;
        if (newCap > static_cast<size_t>(INT_MAX)) newCap = static_cast<size_t>(INT_MAX);
        if (newCap <= need) return false;
        void* p = VREALLOC(data, newCap);
        if (!p) return false;
        data = static_cast<unsigned char*>(p);
        std::memset(data + capacity, 0, newCap - capacity);
        capacity = newCap;
        return true;
    }
    void Free() {
        VFREE(data);
        data = nullptr;
    }
};

uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool HasMagic(const unsigned char* p, size_t left) { return left >= 2 && p[0] == 0x1F && p[1] == 0x8B; }

bool AllZero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Skips one member header at *pos; false when it is malformed or cut short.
bool SkipMemberHeader(const unsigned char* d, size_t len, size_t* pos) {
    size_t p = *pos;
    if (len - p < 10 || !HasMagic(d + p, len - p)) return false;
    unsigned method = d[p + 2];
    unsigned flags = d[p + 3];
    if (method != 8 || (flags & 0xE0) != 0) return false;
    p += 10;  // magic, method, flags, time, extra flags, operating system
    if (flags & 4) {  // FEXTRA
        if (len - p < 2) return false;
        size_t xlen = d[p] | (static_cast<size_t>(d[p + 1]) << 8);
        p += 2;
        if (len - p < xlen) return false;
        p += xlen;
    }
    for (unsigned bit : {8u, 16u}) {  // FNAME, FCOMMENT: zero-terminated
        if (!(flags & bit)) continue;
        const void* zero = std::memchr(d + p, 0, len - p);
        if (!zero) return false;
        p = static_cast<size_t>(static_cast<const unsigned char*>(zero) - d) + 1;
    }
    if (flags & 2) {  // FHCRC
        if (len - p < 2) return false;
        p += 2;
    }
    *pos = p;
    return true;
}

// Inflates one member body starting at *pos into out and checks its trailer.
bool InflateMember(z_stream* zs, const unsigned char* d, size_t len, size_t* pos, OutBuffer* out, size_t limit) {
    if (inflateReset(zs) != Z_OK) return false;
    size_t p = *pos;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint32_t produced = 0;  // modulo 2^32, as the trailer stores it
    zs->avail_in = 0;
    for (;;) {
        if (zs->avail_in == 0) {
            if (p >= len) return false;  // cut short inside the deflate data
            size_t window = len - p < kWindow ? len - p : kWindow;
            zs->next_in = const_cast<Bytef*>(d + p);
            zs->avail_in = static_cast<uInt>(window);
            p += window;
        }
        // Room for one byte beyond the limit, no more: a byte there means
        // the body is too large, and it is never decoded further.
        size_t room = limit - out->length + 1;
        size_t piece = room < kWindow ? room : kWindow;
        if (!out->Reserve(out->length + piece)) return false;
        zs->next_out = out->data + out->length;
        zs->avail_out = static_cast<uInt>(piece);
        int rc = inflate(zs, Z_NO_FLUSH);
        size_t got = piece - zs->avail_out;
        crc = crc32(crc, out->data + out->length, static_cast<uInt>(got));
        out->length += got;
        produced += static_cast<uint32_t>(got);
        if (out->length > limit) return false;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs->avail_in == 0)) return false;
    }
    p -= zs->avail_in;  // give back what follows the deflate data
    zs->avail_in = 0;
    if (len - p < 8) return false;
    if (ReadLe32(d + p) != static_cast<uint32_t>(crc) || ReadLe32(d + p + 4) != produced) return false;
    *pos = p + 8;
    return true;
}

}  // namespace

int GZipHelper::Ungzip(const unsigned char* data, int length, void** out, unsigned* outLength) {
    if (!data || length < 1 || !out || !outLength) return 0;
    *out = nullptr;
    *outLength = 0;
    size_t len = static_cast<size_t>(length);
    OutBuffer buf;
    if (!buf.Init()) return 0;

    if (!HasMagic(data, len)) {
        if (len > static_cast<size_t>(GetMaxDecodedSize()) || !buf.Reserve(len)) {
            buf.Free();
            return 0;
        }
        std::memcpy(buf.data, data, len);
        buf.length = len;
    } else {
        z_stream zs{};
        if (inflateInit2(&zs, -15) != Z_OK) {
            buf.Free();
            return 0;
        }
        size_t pos = 0;
        bool ok = true;
        size_t limit = static_cast<size_t>(GetMaxDecodedSize());
        // Every byte must belong to a complete, verified member, but for
        // zero bytes after the last one (padding some servers add).
        while (ok && pos < len) {
            if (pos > 0 && AllZero(data + pos, len - pos)) break;
            ok = SkipMemberHeader(data, len, &pos) && InflateMember(&zs, data, len, &pos, &buf, limit);
        }
        inflateEnd(&zs);
        if (!ok) {
            buf.Free();
            return 0;
        }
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
    uLongf n = *destLength;
    int rc = uncompress(dest, &n, src, srcLength);
    *destLength = n;
    return rc == Z_OK ? 1 : 0;
}

int GZipHelper::Compress(unsigned char* dest, unsigned long* destLength, const unsigned char* src,
                         unsigned long srcLength) {
    if (!dest || !destLength || !src) return 0;
    uLongf n = *destLength;
    int rc = compress(dest, &n, src, srcLength);
    *destLength = n;
    return rc == Z_OK ? 1 : 0;
}

}  // namespace _tamor_vi
