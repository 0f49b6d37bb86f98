/*
 * Computes MD5 digests and writes them as 32 lowercase hex digits, for one block of data or for
 * data that arrives in pieces. The work is done on a local context that is initialised, fed and
 * finished in that order. The object form keeps the same state, bit count and buffer in its
 * members: Reset sets their start values, Update copies them into a context and back, and a digest
 * can be taken at any point between updates.
 */
#include "vi/com/util/MD5.h"

#include <cstdint>
#include <cstring>

namespace _tamor_vi {

namespace {

// The hashing context lives only for one call.
struct Md5Context {
    uint32_t state[4];
    uint32_t count[2];  // bit count, low word first
    // Holds the bytes that do not yet fill a block. Their number is not stored but follows from
    // the bit count: (count / 8) mod 64.
    unsigned char buffer[64];
};

// n must be 1 to 31, as a shift by 32 is undefined. The shifts in use run from 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Building the word byte by byte, lowest first, gives the same value on machines of either byte
// order.
uint32_t Load32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Store32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void Transform(uint32_t state[4], const unsigned char block[64]) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = Load32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // g picks the message word for the step, in another order for each round of 16: step 16
        // takes word (80 + 1) & 15 = 1 and step 17 takes word 6.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The old d is saved because it becomes the next a. The old a is still needed for the new
        // b, so a is overwritten last.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + K[i] + x[g], S[i]);
        a = t;
    }
    // The result is added to the state, not stored over it, so each block builds on those before
    // it. The sums wrap at 32 bits.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5Init(Md5Context& ctx) {
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    ctx.count[0] = ctx.count[1] = 0;
}

// With 10 bytes waiting and 130 coming in, the first 54 complete the buffer, the next 64 are
// hashed straight from the input, and the last 12 stay in the buffer for the next call.
void Md5Update(Md5Context& ctx, const unsigned char* in, std::size_t len) {
    std::size_t index = (ctx.count[0] >> 3) & 0x3f;
    // Adding in 64 bits carries from the low word of the count into the high one.
    uint64_t bits = (uint64_t(ctx.count[1]) << 32 | ctx.count[0]) + (uint64_t(len) << 3);
    ctx.count[0] = static_cast<uint32_t>(bits);
    ctx.count[1] = static_cast<uint32_t>(bits >> 32);
    std::size_t part = 64 - index;
    std::size_t i = 0;
    if (len >= part) {
        std::memcpy(ctx.buffer + index, in, part);
        Transform(ctx.state, ctx.buffer);
        for (i = part; i + 63 < len; i += 64) Transform(ctx.state, in + i);
        index = 0;
    }
    std::memcpy(ctx.buffer + index, in + i, len - i);
}

void Md5Final(unsigned char digest[16], Md5Context& ctx) {
    unsigned char bits[8];
    // The length has to be saved before the padding goes in, since Md5Update counts the padding as
    // well.
    Store32(bits, ctx.count[0]);
    Store32(bits + 4, ctx.count[1]);
    static const unsigned char kPadding[64] = {0x80};
    std::size_t index = (ctx.count[0] >> 3) & 0x3f;
    // Padding leaves 8 bytes free in the last block for the length. With 3 bytes waiting it is 53
    // long; with 60 there is no room left, so it is 60 long and runs into another block.
    std::size_t padLen = index < 56 ? 56 - index : 120 - index;
    Md5Update(ctx, kPadding, padLen);
    Md5Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i) Store32(digest + 4 * i, ctx.state[i]);
    std::memset(&ctx, 0, sizeof ctx);
}

// out needs room for 33 bytes, the closing zero included.
void HexOf(const unsigned char digest[16], char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[32] = '\0';
}

}  // namespace

// When an argument is null or the length is not positive, out is left as it was, without even a
// closing zero.
void MD5::HexDigest(char* out, const char* data, int len) {
    // A negative length would read far past the buffer.
    if (!out || !data || len <= 0) return;
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(len));
    unsigned char digest[16];
    Md5Final(digest, ctx);
    HexOf(digest, out);
}

void MD5::Reset() {
    Md5Context ctx;
    Md5Init(ctx);
    std::memcpy(m_state, ctx.state, sizeof m_state);
    m_count[0] = m_count[1] = 0;
    std::memset(m_buffer, 0, sizeof m_buffer);
}

// Because of the buffer, the digest depends only on the bytes and their order, not on how they are
// split between calls.
void MD5::Update(const void* data, int len) {
    if (!data || len <= 0) return;
    Md5Context ctx;
    std::memcpy(ctx.state, m_state, sizeof m_state);
    std::memcpy(ctx.count, m_count, sizeof m_count);
    std::memcpy(ctx.buffer, m_buffer, sizeof m_buffer);
    Md5Update(ctx, static_cast<const unsigned char*>(data), static_cast<std::size_t>(len));
    std::memcpy(m_state, ctx.state, sizeof m_state);
    std::memcpy(m_count, ctx.count, sizeof m_count);
    std::memcpy(m_buffer, ctx.buffer, sizeof m_buffer);
}

void MD5::HexDigestSoFar(char* out) const {
    if (!out) return;
    // Finishing works on a copy: the running state stays open.
    Md5Context ctx;
    std::memcpy(ctx.state, m_state, sizeof m_state);
    std::memcpy(ctx.count, m_count, sizeof m_count);
    std::memcpy(ctx.buffer, m_buffer, sizeof m_buffer);
    unsigned char digest[16];
    Md5Final(digest, ctx);
    HexOf(digest, out);
}

}  // namespace _tamor_vi
