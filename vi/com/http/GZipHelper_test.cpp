/*
 * Checks one-shot gzip decoding, streamed decoding, exact-size zlib inflation and the compress
 * wrappers against bodies built in memory. The table-driven gzip cases go through Decode, which,
 * while the default size limit is in force, also runs the input through GZipStream in four piece
 * sizes and compares the verdict and text with Ungzip, so one row covers both decoders. The
 * inflater test keeps one object for its whole table, because reuse after a refusal is part of
 * what it proves. The decoded-size limit is process-wide state, so the test that lowers it puts
 * the default back at its end.
 */
#include "vi/com/http/GZipHelper.h"

#include "devkit/net/Gzip.h"
#include "vi/vos/vsi/VMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace _tamor_vi {
namespace {

using tamor_devkit::GzipMember;
using tamor_devkit::GzipOptions;

// Runs GZipStream fed in pieces of `piece` bytes; its verdict and what the
// sink got.
bool StreamDecode(const std::string& in, size_t piece, std::string* text, long long limit = 0) {
    // The sink below appends, so text left from an earlier run would be counted as decoded output.
    text->clear();
    GZipStream stream(
        [text](const unsigned char* p, size_t n) {
            text->append(reinterpret_cast<const char*>(p), n);
            return true;
        },
        limit);
    bool ok = true;
    // A body of 15 bytes in pieces of 7 is fed as 7, 7 and 1; the loop ends at the first refused
    // piece. An empty body is not fed at all and is judged by Finish alone.
    for (size_t at = 0; ok && at < in.size(); at += piece)
        ok = stream.Feed(reinterpret_cast<const unsigned char*>(in.data()) + at, std::min(piece, in.size() - at));
    // A body that was merely cut short can pass each Feed, so the verdict also needs Finish.
    return ok && stream.Finish();
}

// Runs Ungzip; returns its result and the decoded text. The stream decoder
// must agree with it, fed whole, byte by byte and in odd pieces.
int Decode(const std::string& in, std::string* text) {
    // StreamDecode runs without a limit here, so under a lowered process-wide limit it would
    // accept bodies Ungzip refuses, and the two could not be compared. The size bound keeps the
    // byte-by-byte pass short.
    if (GZipHelper::GetMaxDecodedSize() == GZipHelper::kDefaultMaxDecodedSize && in.size() < 200000) {
        // One more than the size feeds the body whole, 1 splits even the two magic bytes, 7 cuts
        // inside the ten-byte header, and 4099 drifts against 4096-byte windows.
        for (size_t piece : {in.size() + 1, size_t{1}, size_t{7}, size_t{4099}}) {
            std::string streamed;
            const bool ok = StreamDecode(in, piece, &streamed);
            const std::string whole = in;
            void* out = nullptr;
            unsigned n = 0;
            const int rc = GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(whole.data()),
                                              static_cast<int>(whole.size()), &out, &n);
            EXPECT_EQ(ok, rc == 1) << "pieces of " << piece;
            // Text is compared only for an accepted body: the stream may have handed good pieces
            // to its sink before it met the damage.
            if (rc == 1) EXPECT_TRUE(streamed == std::string(static_cast<const char*>(out), n)) << piece;
            VFREE(out);
        }
    }
    // The outputs start as a non-null pointer and a non-zero length, so the checks on refusal
    // prove that Ungzip clears them itself. Starting from null and 0 would prove nothing.
    void* out = reinterpret_cast<void*>(1);
    unsigned n = 12345;
    int rc = GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()), &out,
                                &n);
    if (rc == 1) {
        const char* p = static_cast<const char*>(out);
        // The length is passed on its own because decoded data may hold zero bytes. On refusal
        // text keeps what the caller had in it.
        text->assign(p, n);
        EXPECT_EQ(p[n], '\0') << "a zero byte follows the data";
        VFREE(out);
    } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0u);
    }
    return rc;
}

// Text that compresses poorly enough to span several 4 KB windows both ways.
std::string Noise(size_t n) {
    // The seed is fixed, so equal lengths give equal text and a shorter text is a prefix of a
    // longer one. Expected values can therefore be built by a second call.
    std::string s;
    uint32_t x = 12345;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so the letter comes from the upper
        // half. The first step gives x = 3554416254, x >> 16 = 54236, a multiple of 26, hence 'a'.
        s.push_back(static_cast<char>('a' + (x >> 16) % 26));
    }
    return s;
}

TEST(GZipHelper, PlainBytesPassThrough) {
    std::string text;
    ASSERT_EQ(Decode("not gzip at all", &text), 1);
    EXPECT_EQ(text, "not gzip at all");
    // In the streamed runs this is the first half of the magic: it has to be held back while
    // undecided and still come out once Finish shows that nothing follows.
    ASSERT_EQ(Decode("\x1f", &text), 1);  // one byte cannot hold the magic
    EXPECT_EQ(text, "\x1f");
}

TEST(GZipHelper, MembersWithOptionalHeaderFields) {
    GzipOptions extra;
    extra.hasExtra = true;
    // The explicit length keeps the zero byte inside the field; built from the literal alone, the
    // string would end after "ab".
    extra.extra = std::string("ab\0c", 4);
    GzipOptions named;
    named.name = "a.txt";
    GzipOptions commented;
    commented.comment = "a comment";
    GzipOptions everything = extra;
    everything.name = "b.txt";
    everything.comment = "c";
    everything.headerCrc = true;
    GzipOptions stored;
    // Level 0 makes deflate copy its input into stored blocks, a block type the compressed cases
    // need not contain.
    stored.level = 0;

    struct Case {
        const char* what;
        std::string input;
        std::string expected;
    } cases[] = {
        {"one member", GzipMember("hello"), "hello"},
        {"empty member", GzipMember(""), ""},
        {"extra field", GzipMember("x1", extra), "x1"},
        {"file name", GzipMember("x2", named), "x2"},
        {"comment", GzipMember("x3", commented), "x3"},
        {"all fields and header crc", GzipMember("x4", everything), "x4"},
        {"stored blocks", GzipMember("x5", stored), "x5"},
        {"three members", GzipMember("one ") + GzipMember("two ", named) + GzipMember("three", everything),
         "one two three"},
        {"large member", GzipMember(Noise(100000)), Noise(100000)},
        {"large members", GzipMember(Noise(9000)) + GzipMember(Noise(5000)), Noise(9000) + Noise(5000)},
    };
    for (const auto& c : cases) {
        std::string text;
        ASSERT_EQ(Decode(c.input, &text), 1) << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

TEST(GZipHelper, DamagedStreamsFail) {
    const std::string good = GzipMember("some body text that matters");
    // Works on a copy, so good stays whole for the other rows. XOR with the non-zero 0x55 is sure
    // to change the byte.
    auto flip = [&](size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x55);
        return s;
    };
    GzipOptions named;
    named.name = "name";
    // The fixed gzip header takes 10 bytes and the name follows it, so 13 bytes end after "nam",
    // before the zero byte that would close the field.
    std::string unterminatedName = GzipMember("x", named).substr(0, 13);
    std::string badMethod = good;
    // Byte 2 of a member is the compression method, where 8 means deflate; byte 3 holds the flags,
    // whose three highest bits are reserved.
    badMethod[2] = 7;
    std::string reservedFlag = good;
    reservedFlag[3] = static_cast<char>(0x20);

    // A member ends with a 4-byte CRC and a 4-byte length, low byte first: size - 8 is the CRC's
    // first byte and size - 1 the length's highest. The 0xff bytes start the deflate data with
    // block type 3, which deflate does not define.
    struct Case {
        const char* what;
        std::string input;
    } cases[] = {
        {"crc mismatch", flip(good.size() - 8)},
        {"length mismatch", flip(good.size() - 1)},
        {"inflate error", good.substr(0, 10) + std::string("\xff\xff\xff\xff\xff\xff", 6) + good.substr(16)},
        {"cut in the deflate data", good.substr(0, 14)},
        {"cut in the trailer", good.substr(0, good.size() - 3)},
        {"cut in the header", good.substr(0, 6)},
        {"unterminated name", unterminatedName},
        {"method other than deflate", badMethod},
        {"reserved flag bit", reservedFlag},
        {"damaged second member", good + flip(good.size() - 8)},
        {"trailing bytes that are no member", good + "garbage"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(Decode(c.input, &text), 0) << c.what;
    }
}

TEST(GZipHelper, ZeroPaddingAfterACompleteMemberIsAccepted) {
    const std::string member = GzipMember("padded body");
    std::string damaged = member;
    // One flipped CRC bit leaves the text itself decodable, so the zeros behind this member must
    // not turn a failed check into success.
    damaged[damaged.size() - 8] ^= 0x01;  // the CRC
    // bytes, result, decoded text
    const struct {
        const char* name;
        std::string bytes;
        int rc;
        const char* text;
    } cases[] = {
        {"one zero byte", member + std::string(1, '\0'), 1, "padded body"},
        {"a block of zeros", member + std::string(4096, '\0'), 1, "padded body"},
        {"two members, then zeros", member + member + std::string(7, '\0'), 1, "padded bodypadded body"},
        {"a damaged member, then zeros", damaged + std::string(16, '\0'), 0, ""},
        {"zeros, then something else", member + std::string(4, '\0') + "x", 0, ""},
        {"a cut member, then zeros", member.substr(0, member.size() - 6) + std::string(16, '\0'), 0, ""},
    };
    // In the cut member the zeros fall where the trailer's last 6 bytes belong: they complete it
    // with a length of 0 against 11 decoded bytes, so they cannot pass as padding.
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(Decode(c.bytes, &text), c.rc) << c.name;
        // The expected text of a refused row is empty because Decode leaves the fresh string
        // untouched on failure.
        EXPECT_EQ(text, c.rc ? c.text : "") << c.name;
    }
}

TEST(GZipHelper, DecodedSizeIsCapped) {
    // A limit of n takes a body of n bytes and refuses n + 1, whatever the
    // pieces the decoder works in (4,096 bytes) and however many members.
    EXPECT_EQ(GZipHelper::GetMaxDecodedSize(), 512LL * 1024 * 1024);
    const std::string text = Noise(10000);
    const std::string member = GzipMember(text);
    std::string out;
    // 10000 is the exact size and 9999 one byte short of it; 8192 and 4096 end on a window
    // boundary, where a slip of one would show.
    for (long long limit : {10000LL, 8192LL, 4096LL, 9999LL}) {
        GZipHelper::SetMaxDecodedSize(limit);
        EXPECT_EQ(Decode(member, &out), limit >= 10000 ? 1 : 0) << limit;
    }
    // 15000 has room for the first member's 10000 bytes but not for both members' 20000, so a
    // count restarted per member would wrongly pass.
    GZipHelper::SetMaxDecodedSize(15000);
    EXPECT_EQ(Decode(member + member, &out), 0) << "the limit counts every member";
    GZipHelper::SetMaxDecodedSize(20000);
    ASSERT_EQ(Decode(member + member, &out), 1);
    EXPECT_TRUE(out == text + text);
    GZipHelper::SetMaxDecodedSize(5);
    EXPECT_EQ(Decode("plain text", &out), 0) << "plain bytes count as decoded";
    // A value below 1 restores the default. Without this the lowered limit would reach later tests
    // in the process and switch off Decode's comparison with the stream.
    GZipHelper::SetMaxDecodedSize(0);
    EXPECT_EQ(GZipHelper::GetMaxDecodedSize(), 512LL * 1024 * 1024);
}

TEST(GZipHelper, StreamStopsAtItsLimitAndAtARefusingSink) {
    // 64 MiB of zeros in about 64 KiB: the limit ends the decoding long
    // before the body would be whole.
    const std::string member = GzipMember(std::string(64u << 20, '\0'));
    std::string text;
    GZipStream limited([&](const unsigned char*, size_t n) { return text.size() + n < 100000; }, 65536);
    EXPECT_FALSE(limited.Feed(reinterpret_cast<const unsigned char*>(member.data()), member.size()));
    EXPECT_TRUE(limited.TooLarge());
    EXPECT_LE(limited.Produced(), 65536);
    EXPECT_FALSE(limited.Finish());

    int calls = 0;
    // The sink accepts its first two calls and refuses the third, so a count of exactly 3 shows
    // that decoding ended at the refusal.
    GZipStream refused([&](const unsigned char*, size_t) { return ++calls < 3; });
    EXPECT_FALSE(refused.Feed(reinterpret_cast<const unsigned char*>(member.data()), member.size()));
    // TooLarge has to tell the two reasons for stopping apart: here the sink ended the decoding,
    // not a limit.
    EXPECT_FALSE(refused.TooLarge());
    EXPECT_EQ(calls, 3) << "nothing more after the sink refused";
    // Failure is final: a further byte is refused although the byte itself is sound.
    EXPECT_FALSE(refused.Feed(reinterpret_cast<const unsigned char*>(member.data()), 1));

    void* out = nullptr;
    unsigned n = 0;
    bool tooLarge = false;
    // The limit of 1000 is given for this call and leaves the process-wide value alone.
    EXPECT_EQ(GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(member.data()), static_cast<int>(member.size()),
                                 &out, &n, 1000, &tooLarge),
              0);
    EXPECT_TRUE(tooLarge);
    EXPECT_EQ(out, nullptr);
}

TEST(GZipHelper, LargeBodyDecodesWithoutCopyingPerKilobyte) {
    // 32 MiB of zeros from a member of about 32 KiB: grown in 1 KiB steps
    // the buffer is copied some 32,000 times (under the sanitizer that never
    // ends); grown by doubling it takes moments.
    const size_t size = 32u << 20;
    const std::string member = GzipMember(std::string(size, '\0'));
    void* out = nullptr;
    unsigned n = 0;
    ASSERT_EQ(GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(member.data()), static_cast<int>(member.size()),
                                 &out, &n),
              1);
    EXPECT_EQ(n, size);
    const unsigned char* p = static_cast<const unsigned char*>(out);
    size_t nonZero = 0;
    // The bound is inclusive on purpose: p[size] is the zero byte that follows the data. Counting
    // first needs one check instead of 32 million.
    for (size_t i = 0; i <= size; ++i) nonZero += p[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    VFREE(out);
}

// Each call spoils one argument and leaves the others usable, so a single missing check would
// show.
TEST(GZipHelper, BadArguments) {
    const unsigned char byte = 'a';
    void* out = nullptr;
    unsigned n = 0;
    EXPECT_EQ(GZipHelper::Ungzip(nullptr, 1, &out, &n), 0);
    EXPECT_EQ(GZipHelper::Ungzip(&byte, 0, &out, &n), 0);
    EXPECT_EQ(GZipHelper::Ungzip(&byte, 1, nullptr, &n), 0);
    EXPECT_EQ(GZipHelper::Ungzip(&byte, 1, &out, nullptr), 0);
}

TEST(GZipHelper, CompressAndUncompress) {
    const std::string text = Noise(5000) + std::string(5000, 'z');
    // compressBound gives the worst-case packed size, so the packing cannot fail for lack of room.
    std::vector<unsigned char> packed(compressBound(text.size()));
    // The length goes in as the room available and comes back as the bytes written; the unpacking
    // below relies on the second meaning.
    unsigned long packedLen = packed.size();
    ASSERT_EQ(GZipHelper::Compress(packed.data(), &packedLen, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size()),
              1);
    std::vector<unsigned char> back(text.size());
    unsigned long backLen = back.size();
    ASSERT_EQ(GZipHelper::Uncompress(back.data(), &backLen, packed.data(), packedLen), 1);
    EXPECT_EQ(std::string(back.begin(), back.begin() + backLen), text);

    unsigned long tooSmall = 10;
    EXPECT_EQ(GZipHelper::Uncompress(back.data(), &tooSmall, packed.data(), packedLen), 0);
    const unsigned char junk[] = {1, 2, 3, 4, 5};
    // The refused call above took its own length variable; this one is set to the full room again,
    // so that only the junk can cause the failure.
    backLen = back.size();
    EXPECT_EQ(GZipHelper::Uncompress(back.data(), &backLen, junk, sizeof junk), 0);
}

// One inflater for streams one after another, each of which must give
// exactly the size asked for; a refused stream leaves it ready for the next.
TEST(ZlibInflater, StreamsOfKnownSizeOneAfterAnother) {
    auto pack = [](const std::string& text) {
        std::vector<unsigned char> packed(compressBound(text.size()));
        unsigned long n = packed.size();
        EXPECT_EQ(
            GZipHelper::Compress(packed.data(), &n, reinterpret_cast<const unsigned char*>(text.data()), text.size()),
            1);
        // Cut to the bytes really written, so that size() is the stream's length; the row that
        // cuts 5 bytes off counts from it.
        packed.resize(n);
        return packed;
    };
    const std::string a = Noise(70000) + std::string(30000, 'a');  // beyond zlib's 32 KiB window
    const std::string b = std::string(3000, 'b') + Noise(900);
    const std::vector<unsigned char> pa = pack(a), pb = pack(b);
    std::vector<unsigned char> damaged = pa;
    // A byte in the middle lies in the compressed data, away from both the two-byte header and the
    // closing checksum.
    damaged[damaged.size() / 2] ^= 0x55;
    std::vector<unsigned char> trailing = pb;
    trailing.insert(trailing.end(), {1, 2, 3});
    const std::vector<unsigned char> junk = {1, 2, 3, 4, 5};

    struct Case {
        const char* what;
        const std::vector<unsigned char>* stream;
        size_t srcLength;  // bytes of the stream handed in
        size_t destLength;
        const std::string* expect;  // null: refused
    };
    // what, stream, bytes handed in, size asked for, expected text
    const Case cases[] = {
        {"whole", &pa, pa.size(), a.size(), &a},
        {"asks one byte less", &pa, pa.size(), a.size() - 1, nullptr},
        {"asks one byte more", &pa, pa.size(), a.size() + 1, nullptr},
        {"the next stream after a refusal", &pb, pb.size(), b.size(), &b},
        {"cut short", &pa, pa.size() - 5, a.size(), nullptr},
        {"damaged", &damaged, damaged.size(), a.size(), nullptr},
        {"bytes after the end", &trailing, trailing.size(), b.size(), &b},
        {"not zlib", &junk, junk.size(), b.size(), nullptr},
        {"no bytes handed in", &pb, 0, b.size(), nullptr},
        {"again the first", &pa, pa.size(), a.size(), &a},
    };
    // Made once, outside the loop: the order of the rows matters, since sound streams come after
    // refused ones and must still inflate.
    ZlibInflater inflater;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One byte more than asked for, filled with 0xEE, stands guard behind the output and shows
        // an overrun even where the stream is refused.
        std::vector<unsigned char> out(c.destLength + 1, 0xEE);
        const int rc = inflater.InflateExact(out.data(), c.destLength, c.stream->data(), c.srcLength);
        EXPECT_EQ(rc, c.expect ? 1 : 0);
        // Never a byte beyond the size asked for.
        EXPECT_EQ(out[c.destLength], 0xEE);
        if (c.expect) EXPECT_EQ(std::string(out.begin(), out.begin() + c.destLength), *c.expect);
    }
    unsigned char byte = 0;
    EXPECT_EQ(inflater.InflateExact(nullptr, 1, pa.data(), pa.size()), 0);
    EXPECT_EQ(inflater.InflateExact(&byte, 1, nullptr, 1), 0);
}

}  // namespace
}  // namespace _tamor_vi
